// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/edge_sets.h"

#include <cstring>

// Into out the set of the subtree at node seen from from: a leaf's own, or
// the join of node's two other sides; returns the changes of that join.
static long set_away(const Unrooted_tree &t, Sets &st, long node, long from, Word *out)
{
    const Word_layout &lay = *st.lay;
    if (t.leaf(node)) {
        std::memcpy(out, lay.leaf_set(node), static_cast<std::size_t>(lay.stride()) * sizeof(Word));
        return 0;
    }
    int k[2], c = 0;
    for (int s = 0; s < 3; s++)
        if (t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(s)] != from)
            k[c++] = s;
    return st.k.combine(lay.words, lay.weight.data(), st.at(node, k[0]), st.at(node, k[1]), out);
}

// bfs: the nodes breadth first from object 0's leaf, each after parent.
static void order_edges(const Unrooted_tree &t, Sets &st, const std::vector<std::int32_t> &bfs,
                        const std::vector<std::int32_t> &parent)
{
    Edge_order &o = st.order;
    const std::size_t nodes = static_cast<std::size_t>(t.nodes()), edges = nodes - 1;
    o.x.resize(edges);
    o.y.resize(edges);
    o.set.resize(edges);
    o.first.resize(nodes);
    o.last.resize(nodes);
    o.parent = parent;
    std::vector<std::int32_t> todo{0};
    std::int32_t next = 0;
    while (!todo.empty()) {
        const std::int32_t c = todo.back();
        todo.pop_back();
        const std::int32_t p = parent[static_cast<std::size_t>(c)];
        if (p >= 0) {
            o.x[static_cast<std::size_t>(next)] = p;
            o.y[static_cast<std::size_t>(next)] = c;
            o.set[static_cast<std::size_t>(next++)] =
                Edge_set{st.edge(p, t.slot(p, c)), nullptr, 0};
        }
        o.first[static_cast<std::size_t>(c)] = next;
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(c)])
            if (w >= 0 && w != p)
                todo.push_back(w);
    }
    // A subtree of k leaves has 2k - 2 edges; object 0's holds them all.
    std::vector<std::int32_t> leaves(nodes, 0);
    for (std::size_t i = bfs.size(); i-- > 1;) {
        const std::size_t v = static_cast<std::size_t>(bfs[i]);
        leaves[v] += t.leaf(bfs[i]) ? 1 : 0;
        leaves[static_cast<std::size_t>(parent[v])] += leaves[v];
    }
    for (std::size_t c = 0; c < nodes; c++)
        o.last[c] = o.first[c] + (c == 0 ? static_cast<std::int32_t>(edges) : 2 * leaves[c] - 2);
}

long compute_sets(const Unrooted_tree &t, Sets &st)
{
    const Word_layout &lay = *st.lay;
    st.d.resize(static_cast<std::size_t>(t.nodes() * 3 * lay.stride()));
    std::vector<std::int32_t> order, parent(static_cast<std::size_t>(t.nodes()), -1);
    order.reserve(static_cast<std::size_t>(t.nodes()));
    order.push_back(0);
    for (std::size_t i = 0; i < order.size(); i++) {
        const long v = order[i];
        for (int k = 0; k < (t.leaf(v) ? 1 : 3); k++) {
            const std::int32_t w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
            if (w != parent[static_cast<std::size_t>(v)]) {
                parent[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(v);
                order.push_back(w);
            }
        }
    }
    long len = 0;
    for (std::size_t i = order.size(); i-- > 1;) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        len += set_away(t, st, v, p, st.at(p, t.slot(p, v)));
    }
    len +=
        st.k.join_cost(lay.words, lay.weight.data(), lay.leaf_set(0), st.at(0, 0)) + lay.constant;
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        set_away(t, st, p, v, st.at(v, t.slot(v, p)));
    }
    st.e.resize(static_cast<std::size_t>(t.nodes() * 3 * st.estride()));
    for (long v = 0; v < t.nodes(); v++)
        for (int s = 0; s < (t.leaf(v) ? 1 : 3); s++) {
            const long w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)];
            st.k.edge(lay.words, st.at(v, s), st.at(w, t.slot(w, v)), st.edge(v, s));
        }
    order_edges(t, st, order, parent);
    return len;
}
