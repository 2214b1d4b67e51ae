// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/edge_sets.h"

#include <array>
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

// The length from the changes of every set of the pass away from object 0.
static long length_of(const Unrooted_tree &t, Sets &st, const std::vector<std::int32_t> &order,
                      const std::vector<std::int32_t> &parent)
{
    const Word_layout &lay = *st.lay;
    long len =
        st.k.join_cost(lay.words, lay.weight.data(), lay.leaf_set(0), st.at(0, 0)) + lay.constant;
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        len += st.chg[static_cast<std::size_t>(p * 3 + t.slot(p, v))];
    }
    return len;
}

// Both passes from object 0's leaf, every edge's set and the order. With
// touched null every set is worked out into its place; else only the sets
// whose node's neighbours changed (touched) or that a changed set is joined
// into, each into scratch first to see whether it came out otherwise.
static long work_out(const Unrooted_tree &t, Sets &st, const std::uint8_t *touched)
{
    const Word_layout &lay = *st.lay;
    const std::size_t bytes = static_cast<std::size_t>(lay.stride()) * sizeof(Word);
    std::vector<std::uint8_t> changed(touched == nullptr ? 0
                                                         : static_cast<std::size_t>(t.nodes() * 3));
    const auto moved = [&](long v) {
        return touched == nullptr || touched[static_cast<std::size_t>(v)] != 0;
    };
    const auto differs = [&](long v, int s) {
        return touched == nullptr || changed[static_cast<std::size_t>(v * 3 + s)] != 0;
    };
    st.scratch.resize(static_cast<std::size_t>(lay.stride()));
    // The set of the subtree at node seen from from.
    auto redo = [&](long node, long from) {
        const int s = t.slot(from, node);
        const std::size_t at = static_cast<std::size_t>(from * 3 + s);
        if (touched == nullptr) {
            st.chg[at] = set_away(t, st, node, from, st.at(from, s));
            return;
        }
        bool need = moved(node) || moved(from);
        for (int k = 0; k < (t.leaf(node) ? 0 : 3) && !need; k++)
            need = t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(k)] != from &&
                   differs(node, k);
        if (!need)
            return;
        st.chg[at] = set_away(t, st, node, from, st.scratch.data());
        Word *to = st.at(from, s);
        if (std::memcmp(to, st.scratch.data(), bytes) != 0) {
            std::memcpy(to, st.scratch.data(), bytes);
            changed[at] = 1;
        }
    };
    std::vector<std::int32_t> order, parent;
    breadth_first(t, 0, order, parent);
    for (std::size_t i = order.size(); i-- > 1;)
        redo(order[i], parent[static_cast<std::size_t>(order[i])]);
    for (std::size_t i = 1; i < order.size(); i++)
        redo(parent[static_cast<std::size_t>(order[i])], order[i]);
    for (long v = 0; v < t.nodes(); v++)
        for (int s = 0; s < (t.leaf(v) ? 1 : 3); s++) {
            const long w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)];
            const int back = t.slot(w, v);
            if (moved(v) || moved(w) || differs(v, s) || differs(w, back))
                st.k.edge(lay.words, st.at(v, s), st.at(w, back), st.edge(v, s));
        }
    order_edges(t, st, order, parent);
    return length_of(t, st, order, parent);
}

long compute_sets(const Unrooted_tree &t, Sets &st)
{
    const std::size_t slots = static_cast<std::size_t>(t.nodes() * 3);
    st.d.resize(slots * static_cast<std::size_t>(st.lay->stride()));
    st.chg.assign(slots, 0);
    st.e.resize(slots * static_cast<std::size_t>(st.estride()));
    return work_out(t, st, nullptr);
}

long update_sets(const Unrooted_tree &t, Sets &st,
                 const std::vector<std::array<std::int32_t, 3>> &was)
{
    std::vector<std::uint8_t> touched(static_cast<std::size_t>(t.nodes()));
    for (std::size_t v = 0; v < touched.size(); v++)
        touched[v] = t.nb[v] != was[v] ? 1 : 0;
    return work_out(t, st, touched.data());
}
