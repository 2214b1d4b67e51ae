// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/sectors.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "random/draws.h"
#include "search/finish/addition.h"
#include "search/finish/climb_internal.h"
#include "search/finish/edge_sets.h"
#include "support/fatal.h"

Unrooted_tree random_tree(long n, std::uint64_t &state)
{
    PXN_ASSERT(n >= 3);
    Unrooted_tree t;
    t.n = n;
    t.nb.assign(static_cast<std::size_t>(t.nodes()), {-1, -1, -1});
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (long i = 0; i < n; i++)
        order[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
    for (long i = n - 1; i > 0; i--)
        std::swap(
            order[static_cast<std::size_t>(i)],
            order[static_cast<std::size_t>(splitmix64(state) % static_cast<std::uint64_t>(i + 1))]);
    std::vector<std::array<std::int32_t, 2>> edges;
    const std::int32_t first = static_cast<std::int32_t>(n);
    for (int k = 0; k < 3; k++) {
        const std::int32_t leaf = order[static_cast<std::size_t>(k)];
        t.nb[static_cast<std::size_t>(first)][static_cast<std::size_t>(k)] = leaf;
        t.nb[static_cast<std::size_t>(leaf)][0] = first;
        edges.push_back({leaf, first});
    }
    for (long i = 3; i < n; i++) {
        const std::size_t e = static_cast<std::size_t>(splitmix64(state) % edges.size());
        const auto [x, y] = edges[e];
        const std::int32_t v = static_cast<std::int32_t>(n + i - 2);
        const std::int32_t leaf = order[static_cast<std::size_t>(i)];
        t.relink(x, y, v);
        t.relink(y, x, v);
        t.nb[static_cast<std::size_t>(v)] = {x, y, leaf};
        t.nb[static_cast<std::size_t>(leaf)][0] = v;
        edges[e] = {x, v};
        edges.push_back({v, y});
        edges.push_back({leaf, v});
    }
    return t;
}

namespace {

// A sector of a tree: its inner nodes (region), and the tree of its own it
// is searched as, whose leaves 0..L-1 are the subtrees around it (outside[j],
// hung from attached[j]), each holding its set, and inner node L + i
// region[i].
struct Sector {
    std::vector<std::int32_t> region, outside, attached, index;
    Word_layout sub;
    Unrooted_tree cur;
    long leaves() const { return static_cast<long>(region.size()) + 2; }
    // The node of the whole tree that node y of the sector's tree stands for.
    std::int32_t big(std::int32_t y) const
    {
        const long L = leaves();
        return y >= L ? region[static_cast<std::size_t>(y - L)]
                      : outside[static_cast<std::size_t>(y)];
    }
};

// The inner nodes nearest a drawn one, breadth first, up to size of them;
// index[v] is v's place among them, -1 for the rest.
void grow(const Unrooted_tree &t, std::uint64_t &state, long size, Sector &sec)
{
    const long inner = t.nodes() - t.n;
    std::fill(sec.index.begin(), sec.index.end(), -1);
    sec.region.assign(
        1, static_cast<std::int32_t>(
               t.n + static_cast<long>(splitmix64(state) % static_cast<std::uint64_t>(inner))));
    sec.index[static_cast<std::size_t>(sec.region[0])] = 0;
    for (std::size_t i = 0; i < sec.region.size(); i++)
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(sec.region[i])])
            if (!t.leaf(w) && sec.index[static_cast<std::size_t>(w)] < 0 &&
                static_cast<long>(sec.region.size()) < size) {
                sec.index[static_cast<std::size_t>(w)] =
                    static_cast<std::int32_t>(sec.region.size());
                sec.region.push_back(w);
            }
}

// The sector's tree and layout, its leaves' sets those of st.
void build(const Unrooted_tree &t, Sets &st, const Word_layout &lay, Sector &sec)
{
    const long R = static_cast<long>(sec.region.size()), L = R + 2, stride = lay.stride();
    sec.sub = Word_layout{};
    sec.sub.rows = Encoded_rows{nullptr, L, 0};
    sec.sub.n = L;
    sec.sub.words = lay.words;
    sec.sub.planes = lay.planes;
    sec.sub.weight = lay.weight;
    sec.sub.leaf.resize(static_cast<std::size_t>(L * stride));
    sec.cur = Unrooted_tree{};
    sec.cur.n = L;
    sec.cur.nb.assign(static_cast<std::size_t>(sec.cur.nodes()), {-1, -1, -1});
    sec.outside.clear();
    sec.attached.clear();
    for (long i = 0; i < R; i++) {
        const std::size_t r = static_cast<std::size_t>(sec.region[static_cast<std::size_t>(i)]);
        for (int k = 0; k < 3; k++) {
            const std::int32_t w = t.nb[r][static_cast<std::size_t>(k)];
            auto &slot = sec.cur.nb[static_cast<std::size_t>(L + i)][static_cast<std::size_t>(k)];
            if (sec.index[static_cast<std::size_t>(w)] >= 0) {
                slot = static_cast<std::int32_t>(L + sec.index[static_cast<std::size_t>(w)]);
                continue;
            }
            const long j = static_cast<long>(sec.outside.size());
            sec.outside.push_back(w);
            sec.attached.push_back(static_cast<std::int32_t>(r));
            std::memcpy(sec.sub.leaf.data() + j * stride, st.at(static_cast<long>(r), k),
                        static_cast<std::size_t>(stride) * sizeof(Word));
            slot = static_cast<std::int32_t>(j);
            sec.cur.nb[static_cast<std::size_t>(j)][0] = static_cast<std::int32_t>(L + i);
        }
    }
    PXN_ASSERT(static_cast<long>(sec.outside.size()) == L);
}

// The sector's tree found in place of its own in t.
void put_back(Unrooted_tree &t, const Sector &sec, const Unrooted_tree &found)
{
    const long L = sec.leaves();
    for (long x = L; x < 2 * L - 2; x++)
        for (int k = 0; k < 3; k++)
            t.nb[static_cast<std::size_t>(sec.region[static_cast<std::size_t>(x - L)])]
                [static_cast<std::size_t>(k)] =
                sec.big(found.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(k)]);
    for (long j = 0; j < L; j++)
        t.relink(sec.outside[static_cast<std::size_t>(j)],
                 sec.attached[static_cast<std::size_t>(j)],
                 sec.big(found.nb[static_cast<std::size_t>(j)][0]));
}

} // namespace

long search_sectors(Unrooted_tree &t, const Word_layout &lay, std::uint64_t &state, long count,
                    long size, long starts, long *work, bool force)
{
    Sets st(lay);
    long len = compute_sets(t, st);
    if (t.nodes() - t.n < 2 * size)
        return len; // a sector would be most of the tree
    Sector sec;
    sec.index.resize(static_cast<std::size_t>(t.nodes()));
    for (long s = 0; s < count; s++) {
        grow(t, state, size, sec);
        build(t, st, lay, sec);
        long was;
        {
            Sets sst(sec.sub);
            was = compute_sets(sec.cur, sst);
        }
        // The first start that is no longer than the sector was, or a
        // shorter one after it: an equally short resolution moves the search
        // along the trees of its length.
        Unrooted_tree found;
        long shortest = force ? LONG_MAX : was;
        for (long a = 0; a < starts; a++) {
            // Built by stepwise addition, its order drawn, it climbs in a
            // fraction of a random tree's moves; a jump's is random, to land
            // far from where the tree was.
            Unrooted_tree r =
                force ? random_tree(sec.leaves(), state) : addition_tree(sec.sub, state);
            const long l = climb(r, sec.sub, EVERY_RECONNECTION, work);
            if (l < shortest || (l == shortest && found.n == 0)) {
                shortest = l;
                found = std::move(r);
            }
        }
        if (found.n == 0)
            continue;
        const std::vector<std::array<std::int32_t, 3>> old = t.nb;
        put_back(t, sec, found);
        const long before = len;
        len = update_sets(t, st, old);
        PXN_ASSERT(len == before + shortest - was);
    }
    return len;
}
