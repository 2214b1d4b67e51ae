// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splits of trees counted by a 128-bit hash, and a tree built from splits.
#include <cstdint>
#include <string>
#include <vector>

#include "newick.h"

// A split is taken as the side without leaf 0; its hash is the XOR of its
// leaves' keys, two independent 64-bit keys per leaf.
struct Split_key {
    std::uint64_t lo, hi;
    bool operator==(const Split_key &o) const { return lo == o.lo && hi == o.hi; }
    bool operator<(const Split_key &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
};

class Split_keys {
  public:
    void make(long n);
    Split_key leaf(long i) const { return {lo_[i], hi_[i]}; }
    Split_key all() const { return all_; }

  private:
    std::vector<std::uint64_t> lo_, hi_;
    Split_key all_{0, 0};
};

// The non-trivial splits of one tree, each once, in preorder of the node
// that shows it first.
struct Tree_splits {
    std::vector<std::int32_t> node;
    std::vector<Split_key> key;
    // Per node: nodes below it (itself included), and whether leaf 0 is there.
    std::vector<std::int32_t> size;
    std::vector<std::uint8_t> has0;
};

void tree_splits(const Parsed_tree &t, const Split_keys &keys, long n, Tree_splits &out);

// The leaves on the side without leaf 0 of the split that node shows.
void split_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
                  std::vector<std::int32_t> &out);

// Count 0 marks an empty slot. seq numbers the splits in order of first
// appearance.
struct Split_entry {
    Split_key key;
    double weight;
    std::uint32_t count;
    std::uint32_t seq;
};

// Open addressing over the split hashes: 32 bytes a slot, at most 70 % full.
class Split_table {
  public:
    Split_table();
    void add(const Split_key &key, double weight);
    const Split_entry *find(const Split_key &key) const;
    std::uint32_t size() const { return used_; }
    const std::vector<Split_entry> &slots() const { return slots_; }

  private:
    void grow();
    std::vector<Split_entry> slots_;
    std::uint32_t used_ = 0;
};

// An unrooted tree held as clades of the tree rooted at leaf 0: item i < n
// is leaf i, item n holds every leaf, later items are the clades added.
class Clade_tree {
  public:
    explicit Clade_tree(long n);
    // Adds the clade of these leaves (never leaf 0) when it is compatible
    // with every clade held and not held already; label -1 writes none.
    bool add(const std::vector<std::int32_t> &leaves, int label);
    long clades() const { return static_cast<long>(parent_.size()) - n_ - 1; }
    // Newick from leaf 0, each child after the children with smaller leaves,
    // a comma and a line break between items.
    void write(std::string &out, const Leaf_names &names) const;

  private:
    long n_;
    std::vector<std::int32_t> parent_, nkids_, label_;
    std::vector<std::int32_t> hits_; // zero between calls of add
    std::vector<std::int32_t> touched_, full_;
};
