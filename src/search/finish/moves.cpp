// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/moves.h"

#include <algorithm>

// Depth first, with one frame of stride + W words of pool per level: the set handed on to y, then
// the list of its groups that still differ. up and dirty lie outside the current frame, so both
// turns of the loop can read them while the second reuses the first's frame.
void Walker::walk(long x, long p, const Word *up, Word *pool, const std::int32_t *dirty, long nd)
{
    if (t.leaf(x))
        return;
    const long W = st.lay->words, stride = st.lay->stride(), P = st.lay->planes;
    int ks[2], c = 0;
    for (int sl = 0; sl < 3; sl++)
        if (t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(sl)] != p)
            ks[c++] = sl;
    for (int i = 0; i < 2; i++) {
        const long y = t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(ks[i])];
        const Word *whole = st.edge(x, ks[i]);
        // Nothing differs from here on, so the recursion ends and the edges beyond are copied as
        // ranges.
        if (nd == 0) {
            part->add(x, y, Edge_set{whole, nullptr, 0});
            beyond(y, x);
            continue;
        }
        // Taken before add, which moves count on and with it what room() returns.
        Word *e = part->room();
        Edge_set set{whole, e, 0};
        if (W / 4 > 64) { // past a mask's groups: all its own
            std::memcpy(e, whole, static_cast<std::size_t>(P * W) * sizeof(Word));
            // base equal to own tells whole_set that the set is in one piece, so it leaves the
            // mask unread.
            set.base = e;
        } else {
            // W is at most 256 here, so a group number stays below 64; groups 0 and 5 give mask
            // 33.
            for (long d = 0; d < nd; d++)
                set.mask |= std::uint64_t{1} << dirty[d];
        }
        part->add(x, y, set);
        std::int32_t *still = reinterpret_cast<std::int32_t *>(pool + stride);
        // up joined with the sibling's set is what y sees on x's side. A leaf y has no edges
        // beyond it, so there is no set to compare with.
        const long ns = st.k.dirty(W, dirty, nd, up, st.at(x, ks[1 - i]), st.at(x, ks[i]),
                                   t.leaf(y) ? nullptr : st.at(y, t.slot(y, x)), pool, e, still);
        walk(y, x, pool, pool + stride + W, still, ns);
    }
}

void Walker::beyond(long x, long p)
{
    const Edge_order &o = st.order;
    const std::size_t ux = static_cast<std::size_t>(x), up = static_cast<std::size_t>(p);
    if (o.parent[ux] == p) {
        part->add(o, o.first[ux], o.last[ux]);
    } else { // all but p's edge and those beyond it
        // Here x is p's parent. With 7 edges, first[p] = 4 and last[p] = 6, p's edge is 3, and
        // edges 0 to 2 and 6 are added.
        part->add(o, 0, o.first[up] - 1);
        part->add(o, o.last[up], static_cast<long>(o.x.size()));
    }
}

void Walker::cut(long node, long from, Word *pool)
{
    const Word_layout &lay = *st.lay;
    const long W = lay.words, P = lay.planes;
    if (t.leaf(node)) {
        Word *e = part->add(-1, -1);
        const Word *s = st.at(from, t.slot(from, node));
        for (long w = 0; w < W; w++)
            for (long p = 0; p < P; p++)
                e[at_word(w, p, P)] = s[p * W + w];
        return;
    }
    int ks[2], c = 0;
    for (int sl = 0; sl < 3; sl++)
        if (t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(sl)] != from)
            ks[c++] = sl;
    const long a = t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(ks[0])];
    const long b = t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(ks[1])];
    // The closing edge has to be the part's edge 0: cut_moves joins that one for a part moved
    // whole and starts its other loops at 1.
    st.k.edge(W, st.at(node, ks[0]), st.at(node, ks[1]), part->add(a, b));
    // The list takes at most W / 4 entries, so the walks' frames can start W words on.
    std::int32_t *dirty = reinterpret_cast<std::int32_t *>(pool);
    for (int i = 0; i < 2; i++) {
        const long x = i == 0 ? a : b;
        // The groups where the side beyond the cut differs from the whole
        // tree's, which holds this part's other half and the cut-off one.
        const Word *up = st.at(node, ks[1 - i]), *whole = st.at(x, t.slot(x, node));
        long nd = 0;
        for (long g = 0; g < W / 4; g++) {
            bool same = true;
            for (long p = 0; p < P; p++)
                same = same && std::memcmp(up + p * W + 4 * g, whole + p * W + 4 * g,
                                           4 * sizeof(Word)) == 0;
            if (!same)
                dirty[nd++] = static_cast<std::int32_t>(g);
        }
        walk(x, node, up, pool + W, dirty, nd);
    }
}

void Cut_work::near_cut(const Unrooted_tree &t, long u, long v, long reach)
{
    if (++cut_no == 0) { // the stamps wrapped: none may pass for this cut's
        std::fill(stamp.begin(), stamp.end(), 0U);
        cut_no = 1;
    }
    for (const long node : {u, v}) {
        if (t.leaf(node))
            continue; // a part of one edge, rerooted nowhere else
        // Breadth first from the two ends of the closing edge, node left out.
        queue.clear();
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(node)])
            if (w != (node == u ? v : u)) {
                stamp[static_cast<std::size_t>(w)] = cut_no;
                queue.push_back(w);
            }
        std::size_t at = 0;
        // One level a pass, as end is fixed before new nodes are queued. Reach 0 stamps the two
        // ends alone; reach 3 adds at most 4 + 8 + 16 = 28 edges.
        for (long depth = 0; depth < reach; depth++)
            for (const std::size_t end = queue.size(); at < end; at++) {
                const std::int32_t x = queue[at];
                if (t.leaf(x))
                    continue;
                // Leaving out node keeps the search from crossing the cut.
                for (const std::int32_t w : t.nb[static_cast<std::size_t>(x)])
                    if (w != node && stamp[static_cast<std::size_t>(w)] != cut_no) {
                        stamp[static_cast<std::size_t>(w)] = cut_no;
                        queue.push_back(w);
                    }
            }
    }
}
