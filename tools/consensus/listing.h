// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Instead of a tree: every split with its support, or every distinct tree.
#include <vector>

#include "input.h"
#include "output.h"

// One line per split, in the order they were first seen: trees that hold
// it, its support in percent to two decimals, the leaves on its side
// without leaf 0.
void write_splits(const Leaves &lv, const Counts &c, const Split_sets &sets, Output &out);

// One key for a tree's whole split set, whatever its rooting and order.
Split_key whole_tree_key(const Tree_splits &ts);

// Each tree whose key was not met before, as its bytes stand in the file
// (from its first character to its ';'), one a line.
void write_distinct(Input &in, const std::vector<Split_key> &tree_keys, Output &out);
