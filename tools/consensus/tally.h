// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tallies: the leaves, weights and splits of a file of trees, small enough to
// keep where the trees are not, and merged exactly with others of the same
// leaves. A file may hold several, one after another.
#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "output.h"
#include "split_sets.h"

// The first line of every tally.
constexpr char TALLY_HEAD[] = "#pxn-consensus tally 1\n";

// Writes the counted splits as one tally. The total is a whole number of
// units, one per replicate whose trees were counted.
void write_tally(const Leaves &lv, const Counts &c, const Split_sets &sets, Output &out);

// Reads and merges, in order, every tally of the files: the leaves of the
// first, the sums of all, and the leaves of every split. Leaves of a tally
// that differ from the first's, a fault in the text, or two splits of one
// key end the run. first is paths[0], opened and not yet read.
void read_tallies(Reader &first, const std::vector<std::string> &paths, Leaves &lv, Counts &c,
                  Split_sets &sets);
