// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tree built from compatible splits, and written as Newick.
#include <cstdint>
#include <string>
#include <vector>

#include "newick.h"
#include "splits.h"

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
    // Each item's children, in the order of their least leaf: item v's are
    // kids[start[v] .. start[v + 1]).
    void children(std::vector<std::int32_t> &start, std::vector<std::int32_t> &kids) const;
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
