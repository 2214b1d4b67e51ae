// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A consensus tree of the counted splits.
#include <string>

#include "clade_tree.h"
#include "input.h"
#include "options.h"
#include "split_table.h"
#include "splits.h"

// The strict, majority-rule, more-than-P or greedy consensus, as the
// options say; every split in it checked, leaf for leaf, in every tree.
void consensus_tree(Input &in, const Counts &c, const Options &o, Clade_tree &tree);

// The same from the leaf sets of tallies, which need no check.
void consensus_of_sets(const Leaves &lv, const Counts &c, const Split_sets &sets, const Options &o,
                       Clade_tree &tree);

// Every tree of file path in turn, each of its splits labelled with its
// support, appended to text; ref names what its leaves must be those of.
void support_trees(Leaves &lv, const std::string &ref, const Counts &c, const std::string &path,
                   std::string &text);
