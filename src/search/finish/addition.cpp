// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/addition.h"

#include <climits>
#include <cstring>
#include <vector>

#include "parsimony/kernels/edges.h"
#include "random/draws.h"
#include "support/fatal.h"

namespace {

// The tree of the objects added so far, rooted at the first: each node's
// set below it (down) and of the rest of the tree seen from it (up), by two
// passes after every addition.
struct Growing {
    const Word_layout &lay;
    Edge_kernels k;
    Unrooted_tree t;
    std::vector<Word> down, up, edge;
    std::vector<std::int32_t> order, parent;
    Word *at(std::vector<Word> &s, long v) { return s.data() + v * lay.stride(); }

    void passes(long root);
    long cheapest(long leaf);
};

void Growing::passes(long root)
{
    breadth_first(t, root, order, parent);
    const std::size_t bytes = static_cast<std::size_t>(lay.stride()) * sizeof(Word);
    for (std::size_t i = order.size(); i-- > 1;) {
        const long v = order[i];
        if (t.leaf(v)) {
            std::memcpy(at(down, v), lay.leaf_set(v), bytes);
            continue;
        }
        const Word *c[2];
        int n = 0;
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(v)])
            if (w != parent[static_cast<std::size_t>(v)])
                c[n++] = at(down, w);
        k.combine(lay.words, lay.weight.data(), c[0], c[1], at(down, v));
    }
    // The root's one neighbour sees the root's own set; every other node
    // the join of its parent's rest and its sibling's subtree.
    std::memcpy(at(up, order[1]), lay.leaf_set(root), bytes);
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i];
        if (t.leaf(v))
            continue;
        std::int32_t c[2];
        int n = 0;
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(v)])
            if (w != parent[static_cast<std::size_t>(v)])
                c[n++] = w;
        k.combine(lay.words, lay.weight.data(), at(up, v), at(down, c[1]), at(up, c[0]));
        k.combine(lay.words, lay.weight.data(), at(up, v), at(down, c[0]), at(up, c[1]));
    }
}

// The node below the edge whose join with leaf costs least (the first in
// order of several), each edge's cost from its set.
long Growing::cheapest(long leaf)
{
    long least = LONG_MAX, below = -1;
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i];
        k.combine(lay.words, lay.weight.data(), at(down, v), at(up, v), edge.data());
        const long cost =
            k.join_cost(lay.words, lay.weight.data(), lay.leaf_set(leaf), edge.data());
        if (cost < least) {
            least = cost;
            below = v;
        }
    }
    return below;
}

} // namespace

Unrooted_tree addition_tree(const Word_layout &lay, std::uint64_t &state)
{
    const long n = lay.n;
    PXN_ASSERT(n >= 3);
    std::vector<std::int32_t> objects(static_cast<std::size_t>(n));
    for (long i = 0; i < n; i++)
        objects[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
    for (long i = n - 1; i > 0; i--)
        std::swap(objects[static_cast<std::size_t>(i)],
                  objects[static_cast<std::size_t>(splitmix64(state) %
                                                   static_cast<std::uint64_t>(i + 1))]);
    Growing g{lay, edge_kernels(lay.planes), {}, {}, {}, {}, {}, {}};
    g.t.n = n;
    g.t.nb.assign(static_cast<std::size_t>(g.t.nodes()), {-1, -1, -1});
    const std::size_t room = static_cast<std::size_t>(g.t.nodes() * lay.stride());
    g.down.resize(room);
    g.up.resize(room);
    g.edge.resize(static_cast<std::size_t>(lay.stride()));
    const std::int32_t first = static_cast<std::int32_t>(n);
    for (int s = 0; s < 3; s++) {
        const std::int32_t leaf = objects[static_cast<std::size_t>(s)];
        g.t.nb[static_cast<std::size_t>(first)][static_cast<std::size_t>(s)] = leaf;
        g.t.nb[static_cast<std::size_t>(leaf)][0] = first;
    }
    for (long i = 3; i < n; i++) {
        g.passes(objects[0]);
        const std::int32_t leaf = objects[static_cast<std::size_t>(i)];
        const long v = g.cheapest(leaf);
        const std::int32_t p = g.parent[static_cast<std::size_t>(v)];
        const std::int32_t w = static_cast<std::int32_t>(n + i - 2);
        g.t.relink(p, v, w);
        g.t.relink(v, p, w);
        g.t.nb[static_cast<std::size_t>(w)] = {p, static_cast<std::int32_t>(v), leaf};
        g.t.nb[static_cast<std::size_t>(leaf)][0] = w;
    }
    return std::move(g.t);
}
