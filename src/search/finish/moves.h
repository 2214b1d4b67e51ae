// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every subtree move (SPR) and reconnection (TBR) of a finishing-search
// tree, scored a cut at a time: each part of the cut tree gets its edges'
// sets by a walk from the cut, and a reconnection costs the join of one
// edge's set of each part. Reads the tree and its sets; writes only its own
// work areas.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parsimony/kernels/edges.h"
#include "parsimony/word_layout.h"
#include "search/finish/edge_sets.h"
#include "search/finish/unrooted_tree.h"

// One part of a cut tree, with the set of each of its edges.
struct Part {
    long estride = 0; // words of an edge set
    long count = 0;
    std::vector<std::int32_t> x, y;
    std::vector<Edge_set> set_of;
    std::vector<Word> sets;
    void reset(long edges, long es)
    {
        estride = es;
        count = 0;
        x.resize(static_cast<std::size_t>(edges));
        y.resize(static_cast<std::size_t>(edges));
        set_of.resize(static_cast<std::size_t>(edges));
        sets.resize(static_cast<std::size_t>(edges * es));
    }
    void add(long a, long b, const Edge_set &set)
    {
        x[static_cast<std::size_t>(count)] = static_cast<std::int32_t>(a);
        y[static_cast<std::size_t>(count)] = static_cast<std::int32_t>(b);
        set_of[static_cast<std::size_t>(count++)] = set;
    }
    // Edges from to to of the whole tree's order, with its sets.
    void add(const Edge_order &o, long from, long to)
    {
        const std::size_t n = static_cast<std::size_t>(to - from);
        std::copy_n(o.x.begin() + from, n, x.begin() + count);
        std::copy_n(o.y.begin() + from, n, y.begin() + count);
        std::copy_n(o.set.begin() + from, n, set_of.begin() + count);
        count += to - from;
    }
    // Room for the next edge's own set.
    Word *room() { return sets.data() + count * estride; }
    // An edge whose set is all the part's own.
    Word *add(long a, long b)
    {
        Word *own = room();
        add(a, b, Edge_set{own, own, ~std::uint64_t{0}});
        return own;
    }
    const Edge_set &set(long i) const { return set_of[static_cast<std::size_t>(i)]; }
    // Edge i's set in one piece, in out unless it is one already.
    const Word *whole_set(long i, long P, Word *out) const
    {
        const Edge_set &e = set(i);
        if (e.base == e.own)
            return e.own;
        std::memcpy(out, e.base, static_cast<std::size_t>(estride) * sizeof(Word));
        for (std::uint64_t m = e.mask; m != 0U; m &= m - 1) {
            const long g = std::countr_zero(m);
            std::memcpy(out + g * 4 * P, e.own + g * 4 * P,
                        static_cast<std::size_t>(4 * P) * sizeof(Word));
        }
        return out;
    }
};

// Walks one part from x, entered from p, up the part's set on p's side:
// the set of every edge beyond x goes into part. A word of up equal to the
// whole tree's set of p's side seen from x gives that word of every set
// beyond x as the whole tree has it, so only the groups of four words that
// differ (dirty, nd of them) are worked out, and the edges take the rest
// from the whole tree's sets.
struct Walker {
    const Unrooted_tree &t;
    Sets &st;
    Part *part;
    void walk(long x, long p, const Word *up, Word *pool, const std::int32_t *dirty, long nd);
    // The edges beyond x, entered from p, where every set is the whole tree's.
    void beyond(long x, long p);
    // The part on node's side of the cut from from: node taken out, its
    // other two neighbours joined (a leaf is a part of one edge, its own).
    // pool is scratch for the walks, (t.nodes() + 2) * (stride + W) words.
    void cut(long node, long from, Word *pool);
};

// How far from the cut a reconnection may reroot a part, in edges between
// the edge it is rerooted at and the one that closes the cut: none for
// subtree moves alone, any for every reconnection.
constexpr long SUBTREE_MOVES = 0, EVERY_RECONNECTION = LONG_MAX;

// Work areas of the cuts scored on one thread, and the reconnections
// scored with them.
struct Cut_work {
    std::vector<Word> pool, rowset;
    Part ru, sv;
    long scored = 0;
    // The nodes near the cut being scored are those stamped with its number.
    std::vector<std::uint32_t> stamp;
    std::vector<std::int32_t> queue;
    std::uint32_t cut_no = 0;
    // Stamps, as a new cut, the nodes of each part of the cut of the edge
    // from u to v within reach of the edge that closes it.
    void near_cut(const Unrooted_tree &t, long u, long v, long reach);
    // Whether edge f of part p lies within that reach.
    bool near(const Part &p, long f) const
    {
        return stamp[static_cast<std::size_t>(p.x[static_cast<std::size_t>(f)])] == cut_no &&
               stamp[static_cast<std::size_t>(p.y[static_cast<std::size_t>(f)])] == cut_no;
    }
    void fit(const Unrooted_tree &t, const Word_layout &lay)
    {
        stamp.resize(static_cast<std::size_t>(t.nodes()), 0);
        pool.resize(static_cast<std::size_t>((t.nodes() + 2) * (lay.stride() + lay.words)));
        ru.reset(2 * t.n, lay.estride());
        sv.reset(2 * t.n, lay.estride());
        rowset.resize(static_cast<std::size_t>(lay.estride()));
    }
};

// The moves of the cuts at inner node u: for each edge cut there whose
// cost (base, the join of the two parts where they are) see.wants, see(m,
// base) for each move m that costs less than see.limit(base): the subtree
// moves, and the reconnections with a part rerooted within reach. Returns
// true, after the edge where it came to be, once see is done. Reads st;
// writes only cw.
template <class F>
bool cut_moves(const Unrooted_tree &t, Sets &st, long u, F &see, long reach, Cut_work &cw)
{
    const Word_layout &lay = *st.lay;
    const Edge_kernels &k = st.k;
    const long W = lay.words;
    const long *weight = lay.weight.data();
    Part &ru = cw.ru, &sv = cw.sv;
    for (int kv = 0; kv < 3; kv++) {
        const long v = t.nb[static_cast<std::size_t>(u)][static_cast<std::size_t>(kv)];
        if (!t.leaf(v) && v < u)
            continue; // an edge between inner nodes is cut from its higher end
        const long base = k.join_cost(W, weight, st.at(u, kv), st.at(v, t.slot(v, u)));
        if (!see.wants(base))
            continue;
        ru.count = sv.count = 0;
        Walker{t, st, &ru}.cut(u, v, cw.pool.data());
        Walker{t, st, &sv}.cut(v, u, cw.pool.data());
        // The joins of one part's edge a with the other part's edges from on.
        auto row = [&](const Part &one, long a, const Part &other, long from, bool a_in_ru) {
            const Word *set = one.whole_set(a, lay.planes, cw.rowset.data());
            cw.scored += other.count - from;
            for (long j = from;; j++) {
                long cost = 0;
                const long limit = see.limit(base);
                j = k.scan(W, weight, set, other.set_of.data(), j, other.count, limit, &cost);
                if (j == other.count)
                    return;
                const long e = a_in_ru ? a : j, f = a_in_ru ? j : a;
                see(Move{static_cast<std::int32_t>(u), static_cast<std::int32_t>(v),
                         ru.x[static_cast<std::size_t>(e)], ru.y[static_cast<std::size_t>(e)],
                         sv.x[static_cast<std::size_t>(f)], sv.y[static_cast<std::size_t>(f)],
                         cost},
                    base);
            }
        };
        // The subtree moves first: either part moved whole.
        row(sv, 0, ru, 1, false);
        row(ru, 0, sv, 1, true);
        if (reach == EVERY_RECONNECTION) {
            for (long f = 1; f < sv.count; f++)
                row(sv, f, ru, 1, false);
        } else if (reach > 0) {
            // Either part rerooted near the cut and joined anywhere to the
            // other; the pairs near on both sides are scored twice.
            cw.near_cut(t, u, v, reach);
            for (long f = 1; f < sv.count; f++)
                if (cw.near(sv, f))
                    row(sv, f, ru, 1, false);
            for (long e = 1; e < ru.count; e++)
                if (cw.near(ru, e))
                    row(ru, e, sv, 1, true);
        }
        if (see.done())
            return true;
    }
    return false;
}

// This thread's work areas, fitted to t: kept from call to call, as a climb
// scores cuts once a move, and on many objects clearing them anew took
// longer than the cuts scored.
inline Cut_work &thread_cut_work(const Unrooted_tree &t, const Word_layout &lay)
{
    thread_local Cut_work cw;
    cw.fit(t, lay);
    return cw;
}

// The moves of every cut (cut_moves), the inner nodes taken from first on
// (a place in their order) until see is done; returns where the next call
// is to go on from. The reconnections scored go to st.work.
template <class F>
long each_move(const Unrooted_tree &t, Sets &st, F &see, long reach, long first = 0)
{
    Cut_work &cw = thread_cut_work(t, *st.lay);
    cw.scored = 0;
    const long inner = t.nodes() - t.n;
    for (long i = 0; i < inner; i++)
        if (cut_moves(t, st, t.n + (first + i) % inner, see, reach, cw)) {
            st.work += cw.scored;
            return (first + i + 1) % inner;
        }
    st.work += cw.scored;
    return first;
}

// The best move met, taken while it is shorter.
struct Best_move {
    Move mv{-1, -1, -1, -1, -1, -1, 0};
    long gain = 0;
    bool first = false; // stop at the first cut that gives a gain
    bool wants(long base) const { return base > gain; }
    long limit(long base) const { return base - gain; }
    bool done() const { return first && gain > 0; }
    void operator()(const Move &m, long base)
    {
        if (base - m.cost > gain) {
            gain = base - m.cost;
            mv = m;
        }
    }
};
