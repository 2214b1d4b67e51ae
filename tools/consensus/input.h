// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trees of TREEFILE: read once to count their splits, and again where
// the leaves of a split are wanted.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "clade_tree.h"
#include "newick.h"
#include "split_table.h"
#include "splits.h"

// The trees of the input, and where to find each again.
struct Input {
    explicit Input(const std::string &path) : rd(path) {}
    Reader rd;
    Leaf_names names;
    Split_keys keys;
    long n = 0;
    std::vector<std::int64_t> offset;     // per tree
    std::vector<std::uint32_t> first_seq; // per tree: the first split it showed first
    Parsed_tree t;
    Tree_splits ts;
    Hung_tree h;
    long trees() const { return static_cast<long>(offset.size()); }

    void read_again(long tree)
    {
        rd.seek(offset[tree]);
        read_next(tree);
    }
    // The tree after the one read last.
    void read_next(long tree)
    {
        if (!read_tree(rd, names, tree + 1, "tree 1", t))
            fail("%s changed while it was read", rd.path().c_str());
        tree_splits(t, keys, n, ts);
    }
};

// Support is held as an integer in parts per 10^9 of the total weight, so
// that equal supports compare equal whatever order their weights were added
// in, and thresholds are exact.
constexpr double SCALE = 1e9;
constexpr long long PER_PERCENT = 10000000;

// Every distinct split of the trees, with the trees and weight that hold it.
struct Counts {
    Split_table table;
    double total = 0;                 // trees, or replicates that wrote a tree
    std::vector<Split_key> tree_keys; // --distinct: per tree, of all its splits
    long long support(const Split_entry &e) const { return std::llround(e.weight / total * SCALE); }
};

// Whole percent, a half up.
inline int percent(long long q) { return static_cast<int>((q + PER_PERCENT / 2) / PER_PERCENT); }

// Reads every tree of in. With reps (trees per replicate, from report) each
// of a replicate's k trees weighs 1/k, else every tree 1. whole_trees keeps
// a key per tree of its whole split set.
void count_splits(Input &in, const std::vector<long> &reps, const std::string &report,
                  bool whole_trees, Counts &c);
