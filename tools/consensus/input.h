// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trees of TREEFILE: read once to count their splits, and again where
// the leaves of a split are wanted.
#include <cstdint>
#include <string>
#include <vector>

#include "newick.h"
#include "split_sets.h"
#include "split_table.h"
#include "splits.h"

// The leaves of the input, numbered from the first tree (or tally), and
// their keys.
struct Leaves {
    Leaf_names names;
    Split_keys keys;
    long n = 0;
    // The leaves are those named so far, once the first tree (or tally)
    // has named them all: their number fixed and their keys made.
    void stop_growing();
};

// The trees of the input, and where to find each again.
struct Input : Leaves {
    explicit Input(const std::string &path) : rd(path) {}
    Reader rd;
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

// Every distinct split of the trees, with the trees and weight that hold it.
// Support is held as an integer in parts per 10^9 of the total weight, so
// that equal supports compare equal and thresholds are exact.
struct Counts {
    Split_table table;
    Wide total = 0; // trees, or replicates that wrote a tree, in units
    std::uint64_t trees = 0;
    std::vector<Split_key> tree_keys; // --distinct: per tree, of all its splits
    long long support(const Split_entry &e) const { return parts_of(e.weight.wide(), total); }
};

// Ends the run: two different splits have the same key.
[[noreturn]] void hash_clash(const std::string &path, const char *where, long number);

// Reads every tree of in. With reps (trees per replicate, from report) each
// of a replicate's k trees weighs 1/k, else every tree 1. whole_trees keeps
// a key per tree of its whole split set.
// one_replicate weighs the file as one replicate: each of its k trees 1/k.
void count_splits(Input &in, const std::vector<long> &reps, const std::string &report,
                  bool whole_trees, bool one_replicate, Counts &c);

// The leaves of every split, taken from the tree that showed it first;
// then every tree is read again and each split in it checked, leaf for
// leaf, against them.
void split_sets_of(Input &in, const Counts &c, Split_sets &sets);
