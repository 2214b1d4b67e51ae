// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/sectors.h"

#include <climits>
#include <cstring>
#include <vector>

#include "random/draws.h"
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

long search_sectors(Unrooted_tree &t, const Word_layout &lay, std::uint64_t &state, long count,
                    long size, long starts, long *work, bool force)
{
    Sets st(lay);
    long len = compute_sets(t, st);
    const long inner = t.nodes() - t.n, stride = lay.stride();
    if (inner < 2 * size)
        return len; // a sector would be most of the tree
    std::vector<std::int32_t> region, outside, attached, index(static_cast<std::size_t>(t.nodes()));
    for (long s = 0; s < count; s++) {
        // The inner nodes nearest a drawn one, breadth first.
        std::fill(index.begin(), index.end(), -1);
        region.assign(
            1, static_cast<std::int32_t>(
                   t.n + static_cast<long>(splitmix64(state) % static_cast<std::uint64_t>(inner))));
        index[static_cast<std::size_t>(region[0])] = 0;
        for (std::size_t i = 0; i < region.size(); i++)
            for (const std::int32_t w : t.nb[static_cast<std::size_t>(region[i])])
                if (!t.leaf(w) && index[static_cast<std::size_t>(w)] < 0 &&
                    static_cast<long>(region.size()) < size) {
                    index[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(region.size());
                    region.push_back(w);
                }
        // The sector as a tree of its own: leaves 0..L-1 the subtrees around
        // it, each holding its set, inner node L + i region[i].
        const long R = static_cast<long>(region.size()), L = R + 2;
        Word_layout sub;
        sub.rows = Encoded_rows{nullptr, L, 0};
        sub.n = L;
        sub.words = lay.words;
        sub.planes = lay.planes;
        sub.weight = lay.weight;
        sub.leaf.resize(static_cast<std::size_t>(L * stride));
        Unrooted_tree cur;
        cur.n = L;
        cur.nb.assign(static_cast<std::size_t>(cur.nodes()), {-1, -1, -1});
        outside.clear();
        attached.clear();
        for (long i = 0; i < R; i++) {
            const std::size_t r = static_cast<std::size_t>(region[static_cast<std::size_t>(i)]);
            for (int k = 0; k < 3; k++) {
                const std::int32_t w = t.nb[r][static_cast<std::size_t>(k)];
                auto &slot = cur.nb[static_cast<std::size_t>(L + i)][static_cast<std::size_t>(k)];
                if (index[static_cast<std::size_t>(w)] >= 0) {
                    slot = static_cast<std::int32_t>(L + index[static_cast<std::size_t>(w)]);
                    continue;
                }
                const long j = static_cast<long>(outside.size());
                outside.push_back(w);
                attached.push_back(static_cast<std::int32_t>(r));
                std::memcpy(sub.leaf.data() + j * stride, st.at(static_cast<long>(r), k),
                            static_cast<std::size_t>(stride) * sizeof(Word));
                slot = static_cast<std::int32_t>(j);
                cur.nb[static_cast<std::size_t>(j)][0] = static_cast<std::int32_t>(L + i);
            }
        }
        PXN_ASSERT(static_cast<long>(outside.size()) == L);
        long was;
        {
            Sets sst(sub);
            was = compute_sets(cur, sst);
        }
        // The first start that is no longer than the sector was, or a
        // shorter one after it: an equally short resolution moves the search
        // along the trees of its length.
        Unrooted_tree found;
        long shortest = force ? LONG_MAX : was;
        for (long a = 0; a < starts; a++) {
            Unrooted_tree r = random_tree(L, state);
            const long l = climb(r, sub, true, work);
            if (l < shortest || (l == shortest && found.n == 0)) {
                shortest = l;
                found = std::move(r);
            }
        }
        if (found.n == 0)
            continue;
        // The sector's shorter tree in place of its own.
        const std::vector<std::array<std::int32_t, 3>> old = t.nb;
        auto big = [&](std::int32_t y) {
            return y >= L ? region[static_cast<std::size_t>(y - L)]
                          : outside[static_cast<std::size_t>(y)];
        };
        for (long x = L; x < 2 * L - 2; x++)
            for (int k = 0; k < 3; k++)
                t.nb[static_cast<std::size_t>(region[static_cast<std::size_t>(x - L)])]
                    [static_cast<std::size_t>(k)] =
                    big(found.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(k)]);
        for (long j = 0; j < L; j++)
            t.relink(outside[static_cast<std::size_t>(j)], attached[static_cast<std::size_t>(j)],
                     big(found.nb[static_cast<std::size_t>(j)][0]));
        const long before = len;
        len = update_sets(t, st, old);
        PXN_ASSERT(len == before + shortest - was);
    }
    return len;
}
