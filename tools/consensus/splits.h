// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The splits of a tree, each known by its hashes, and the tree hung from
// its first leaf.
#include <cstdint>
#include <string>
#include <vector>

#include "newick.h"

// A split is taken as the side without leaf 0, its clade. Its key holds two
// hashes of the clade's leaves under independent 64-bit keys per leaf, one
// the XOR of its leaves' keys, the other their sum, and the number of its
// leaves, which no hash can confuse.
struct Split_key {
    std::uint64_t lo, hi;
    std::uint32_t size;
    bool operator==(const Split_key &o) const { return lo == o.lo && hi == o.hi && size == o.size; }
    bool operator<(const Split_key &o) const
    {
        return lo != o.lo ? lo < o.lo : hi != o.hi ? hi < o.hi : size < o.size;
    }
};

class Split_keys {
  public:
    // bits < 64 keeps only that many low bits of each leaf's keys, so that
    // the tests can make splits share a hash.
    void make(long n, int bits = 64);
    Split_key leaf(long i) const { return {lo_[i], hi_[i], 1}; }
    Split_key all() const { return all_; }
    // The key of these leaves.
    Split_key of(const std::vector<std::int32_t> &leaves) const
    {
        Split_key k{0, 0, static_cast<std::uint32_t>(leaves.size())};
        for (const std::int32_t l : leaves) {
            k.lo ^= lo_[l];
            k.hi += hi_[l];
        }
        return k;
    }
    // The key of the leaves not in k.
    Split_key other_side(const Split_key &k) const
    {
        return {all_.lo ^ k.lo, all_.hi - k.hi, all_.size - k.size};
    }

  private:
    std::vector<std::uint64_t> lo_, hi_;
    Split_key all_{0, 0, 0};
};

// The non-trivial splits of one tree, each once, in preorder of the node
// that shows it first.
struct Tree_splits {
    std::vector<std::int32_t> node;
    std::vector<Split_key> key;
    // Per node: nodes below it (itself included), whether leaf 0 is there,
    // and the key of the leaves there.
    std::vector<std::int32_t> size;
    std::vector<std::uint8_t> has0;
    std::vector<Split_key> below;
};

void tree_splits(const Parsed_tree &t, const Split_keys &keys, long n, Tree_splits &out);

// The leaves on the side without leaf 0 of the split that node shows; the
// time is that of the nodes on that side.
void clade_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
                  std::vector<std::int32_t> &out);
// The same in increasing order.
void split_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
                  std::vector<std::int32_t> &out);

// A tree hung from leaf 0, so that every clade is the leaves below one
// node; nodes keep their numbers.
struct Hung_tree {
    std::vector<std::int32_t> start, kids; // node v's: kids[start[v] .. start[v + 1])
    std::vector<std::int32_t> order;       // every node after the nodes below it
    std::vector<Split_key> key;            // per node: its clade's
};

void hang_from_leaf0(const Parsed_tree &t, const Tree_splits &ts, const Split_keys &keys,
                     Hung_tree &h);
