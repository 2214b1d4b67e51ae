// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The finishing search's tree: an unrooted binary tree as neighbour lists,
// read from and written to tree records, and the rearrangements on it. Reads
// and writes only the trees it is handed.
#include <array>
#include <cstdint>
#include <vector>

#include "support/fatal.h"
#include "tree/tree_array.h"

// An unrooted binary tree: objects 0..n-1 are the leaves (neighbour in slot
// 0), n..2n-3 the inner nodes, three neighbours each.
struct Unrooted_tree {
    long n = 0;
    std::vector<std::array<std::int32_t, 3>> nb;
    long nodes() const { return 2 * n - 2; }
    bool leaf(long v) const { return v < n; }
    int slot(long v, long to) const
    {
        for (int k = 0; k < 3; k++)
            if (nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)] == to)
                return k;
        crash("internal error in the finishing search: no edge %ld-%ld", v, to);
    }
    void relink(long v, long from, long to)
    {
        nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(slot(v, from))] =
            static_cast<std::int32_t>(to);
    }
};

// order: the nodes breadth first from node root, each after its neighbour
// towards root, parent[v]; -1 for root and the nodes not reached.
void breadth_first(const Unrooted_tree &t, long root, std::vector<std::int32_t> &order,
                   std::vector<std::int32_t> &parent);

// The tree of records b rooted at root, for n objects.
Unrooted_tree from_branches(const Branch *b, long root, long n);
// The tree as records rooted at object 0's leaf, children in a fixed order.
void to_branches(const Unrooted_tree &t, Branch *b);

// A rearrangement: the tree cut at the edge u-v; the part holding u (u
// taken out from between its other two neighbours) joined by u to its edge
// x-y, the part holding v (likewise, unless v is a leaf) by v to its edge
// p-q. With p-q the edge v was taken from, it is a subtree move (SPR).
struct Move {
    std::int32_t u, v, x, y, p, q;
    long cost; // of the join of the two parts at these edges
};

// Makes the rearrangement mv of t.
void apply(Unrooted_tree &t, const Move &mv);
