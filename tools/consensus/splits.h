// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splits of trees counted by their hashes, and a tree built from splits.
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

// The leaves on the side without leaf 0 of the split that node shows, in
// increasing order; the time is that of the nodes on that side.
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

// Count 0 marks an empty slot. seq numbers the splits in order of first
// appearance.
struct Split_entry {
    Split_key key;
    double weight;
    std::uint32_t count;
    std::uint32_t seq;
};

// Open addressing over the split hashes: 40 bytes a slot, at most 70 % full.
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
    bool add(const std::vector<std::int32_t> &leaves, int label)
    {
        const long before = items();
        return join(leaves.data(), leaves.size(), label) >= before;
    }
    // The item of the clade whose leaves are those of these disjoint items:
    // the one held, or one added with label; -1 when it crosses one held.
    std::int32_t join(const std::int32_t *items, std::size_t count, int label);
    long clades() const { return items() - n_ - 1; }
    long items() const { return static_cast<long>(parent_.size()); }
    // Newick from leaf 0, each child after the children with smaller leaves,
    // a comma and a line break between items.
    void write(std::string &out, const Leaf_names &names) const;

  private:
    long n_;
    std::vector<std::int32_t> parent_, nkids_, label_;
    std::vector<std::int32_t> hits_; // zero between calls of join
    std::vector<std::int32_t> touched_, full_;
};

// Walks h from the leaves up, holding for each node the items of tree that
// make up its leaves; where chosen(key, label) is true for its clade, they
// become one item, joined with that label or found held, and met(key, item)
// sees it (-1 for a clade that crosses one held). Linear in the tree's size.
template <class Chosen, class Met>
void join_clades(const Parsed_tree &t, const Hung_tree &h, long n, Clade_tree &tree, Chosen chosen,
                 Met met)
{
    static std::vector<std::int32_t> stack, held;
    stack.clear();
    held.assign(h.order.size(), 0);
    for (const std::int32_t v : h.order) {
        if (t.leaf[v] >= 0) {
            stack.push_back(t.leaf[v]);
            held[v] = 1;
            continue;
        }
        std::int32_t m = 0;
        for (std::int32_t k = h.start[v]; k < h.start[v + 1]; k++)
            m += held[h.kids[k]];
        held[v] = m;
        const Split_key &key = h.key[v];
        int label = -1;
        if (key.size < 2 || key.size + 2 > static_cast<std::uint64_t>(n) || !chosen(key, label))
            continue;
        const std::int32_t item = tree.join(stack.data() + stack.size() - m, m, label);
        met(key, item);
        if (item >= 0) {
            stack.resize(stack.size() - m);
            stack.push_back(item);
            held[v] = 1;
        }
    }
}
