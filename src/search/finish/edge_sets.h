// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every directed edge's Fitch sets on one finishing-search tree, from the
// two passes over it, and its edges in depth-first order. Reads the tree
// and the layout; writes only the sets.
#include <array>
#include <cstdint>
#include <vector>

#include "parsimony/kernels/edges.h"
#include "parsimony/word_layout.h"
#include "search/finish/unrooted_tree.h"

// The whole tree's edges in depth-first order from object 0's leaf: edge i
// joins x[i] to y[i], y[i] the farther, with the whole tree's set[i]; the
// edges beyond node c, away from object 0, are first[c] to last[c]
// (exclusive), and c's own edge comes just before them. parent[c] is c's
// neighbour towards object 0.
struct Edge_order {
    std::vector<std::int32_t> x, y, first, last, parent;
    std::vector<Edge_set> set;
};

// at(v, k) is the set of the subtree at v's k-th neighbour, seen from v
// (PLANES planes, W words apart); edge(v, k) the set of the edge from v to
// that neighbour, in groups of four words (at_word).
struct Sets {
    explicit Sets(const Word_layout &l) : lay(&l), k(edge_kernels(l.planes)) {}
    const Word_layout *lay;
    Edge_kernels k; // chosen once for the layout
    std::vector<Word> d, e;
    std::vector<long> chg;     // the changes of the join that gave at(v, k)
    std::vector<Word> scratch; // one set's room, for update_sets
    Edge_order order;
    long work = 0; // subtree moves and reconnections scored on these sets
    Word *at(long v, int s) { return d.data() + (v * 3 + s) * lay->stride(); }
    long estride() const { return lay->estride(); }
    Word *edge(long v, int s) { return e.data() + (v * 3 + s) * estride(); }
};

// Both passes from object 0's leaf, every edge's set and the order; returns
// the tree's length.
long compute_sets(const Unrooted_tree &t, Sets &st);
// The same for t, from st's sets of the tree was (its neighbour lists)
// that one rearrangement made t: only the sets whose subtree changed
// are worked out again, and the passes stop where a set comes out as it was.
long update_sets(const Unrooted_tree &t, Sets &st,
                 const std::vector<std::array<std::int32_t, 3>> &was);
