// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/fuse.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "random/draws.h"
#include "search/finish/edge_sets.h"
#include "support/fatal.h"

namespace {

// Each node's clade, rooted at object 0's leaf: the set and the changes of
// the subtree beyond it, a key of its leaves (the same for the same leaves
// in any tree) and a key of its shape (the same only for the same
// resolution).
struct Clades {
    std::vector<std::int32_t> parent, order; // order: parents before children
    std::vector<Word> set;
    std::vector<long> changes;
    std::vector<std::uint64_t> leaves, shape;
};

std::uint64_t leaf_key(long o, int which)
{
    std::uint64_t state = static_cast<std::uint64_t>(o) * 2 + static_cast<std::uint64_t>(which);
    return splitmix64(state);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t state = (a < b ? a : b) * 0x9e3779b97f4a7c15ULL ^ (a < b ? b : a);
    return splitmix64(state);
}

Clades clades_of(const Unrooted_tree &t, const Word_layout &lay, const Edge_kernels &k)
{
    const std::size_t nodes = static_cast<std::size_t>(t.nodes());
    const long stride = lay.stride();
    Clades c;
    c.parent.assign(nodes, -1);
    c.order.assign(1, 0);
    for (std::size_t i = 0; i < c.order.size(); i++)
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(c.order[i])])
            if (w >= 0 && w != c.parent[static_cast<std::size_t>(c.order[i])]) {
                c.parent[static_cast<std::size_t>(w)] = c.order[i];
                c.order.push_back(w);
            }
    c.set.resize(nodes * static_cast<std::size_t>(stride));
    c.changes.assign(nodes, 0);
    c.leaves.assign(nodes, 0);
    c.shape.assign(nodes, 0);
    for (std::size_t i = c.order.size(); i-- > 1;) {
        const long v = c.order[i];
        Word *s = c.set.data() + v * stride;
        if (t.leaf(v)) {
            std::copy_n(lay.leaf_set(v), stride, s);
            c.leaves[static_cast<std::size_t>(v)] = leaf_key(v, 0);
            c.shape[static_cast<std::size_t>(v)] = leaf_key(v, 1);
            continue;
        }
        std::int32_t kid[2];
        int nk = 0;
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(v)])
            if (w != c.parent[static_cast<std::size_t>(v)])
                kid[nk++] = w;
        const std::size_t a = static_cast<std::size_t>(kid[0]),
                          b = static_cast<std::size_t>(kid[1]);
        c.changes[static_cast<std::size_t>(v)] =
            c.changes[a] + c.changes[b] +
            k.combine(lay.words, lay.weight.data(), c.set.data() + kid[0] * stride,
                      c.set.data() + kid[1] * stride, s);
        c.leaves[static_cast<std::size_t>(v)] = c.leaves[a] ^ c.leaves[b];
        c.shape[static_cast<std::size_t>(v)] = mix(c.shape[a], c.shape[b]);
    }
    return c;
}

// The inner nodes of the clade at v (v among them), parents first.
std::vector<std::int32_t> inner_of(const Unrooted_tree &t, const Clades &c, std::int32_t v)
{
    std::vector<std::int32_t> in{v};
    for (std::size_t i = 0; i < in.size(); i++)
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(in[i])])
            if (w != c.parent[static_cast<std::size_t>(in[i])] && !t.leaf(w))
                in.push_back(w);
    return in;
}

// The exchange that shortens t most: the donor's clade at from in place of
// t's clade at to, the same leaves resolved otherwise; gain 0 if none does.
struct Exchange {
    long gain = 0;
    std::int32_t from = -1, to = -1;
};

Exchange best_exchange(const Unrooted_tree &t, Sets &st, const Word_layout &lay, const Clades &c,
                       const Clades &d, const Unrooted_tree &donor)
{
    const Edge_kernels &k = st.k;
    const long W = lay.words, stride = lay.stride();
    std::unordered_map<std::uint64_t, std::int32_t> at;
    for (long v = t.n; v < t.nodes(); v++)
        at.emplace(c.leaves[static_cast<std::size_t>(v)], static_cast<std::int32_t>(v));
    Exchange best;
    for (const std::int32_t b : d.order) {
        if (donor.leaf(b))
            continue;
        const auto it = at.find(d.leaves[static_cast<std::size_t>(b)]);
        if (it == at.end())
            continue;
        const std::int32_t a = it->second;
        if (c.shape[static_cast<std::size_t>(a)] == d.shape[static_cast<std::size_t>(b)])
            continue;
        // The rest of t, seen from the clade, joins either resolution.
        const Word *rest = st.at(a, t.slot(a, c.parent[static_cast<std::size_t>(a)]));
        const long own = c.changes[static_cast<std::size_t>(a)] +
                         k.join_cost(W, lay.weight.data(), c.set.data() + a * stride, rest);
        const long taken = d.changes[static_cast<std::size_t>(b)] +
                           k.join_cost(W, lay.weight.data(), d.set.data() + b * stride, rest);
        if (own - taken > best.gain)
            best = Exchange{own - taken, b, a};
    }
    return best;
}

// The exchange made: the donor's clade's inner nodes take the numbers of
// t's, the clade's root keeping its own.
void exchange(Unrooted_tree &t, const Clades &c, const Unrooted_tree &donor, const Clades &d,
              const Exchange &x)
{
    const std::vector<std::int32_t> mine = inner_of(t, c, x.to),
                                    theirs = inner_of(donor, d, x.from);
    PXN_ASSERT(mine.size() == theirs.size());
    std::unordered_map<std::int32_t, std::int32_t> number;
    for (std::size_t i = 0; i < mine.size(); i++)
        number.emplace(theirs[i], mine[i]);
    number.emplace(d.parent[static_cast<std::size_t>(x.from)],
                   c.parent[static_cast<std::size_t>(x.to)]);
    auto renumber = [&](std::int32_t w) {
        const auto r = number.find(w);
        return r == number.end() ? w : r->second;
    };
    for (const std::int32_t v : theirs)
        for (int s = 0; s < 3; s++) {
            const std::int32_t w =
                donor.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)];
            t.nb[static_cast<std::size_t>(renumber(v))][static_cast<std::size_t>(s)] = renumber(w);
            if (donor.leaf(w))
                t.nb[static_cast<std::size_t>(w)][0] = renumber(v);
        }
}

} // namespace

long fuse(Unrooted_tree &t, const Unrooted_tree &donor, const Word_layout &lay)
{
    PXN_ASSERT(t.n == donor.n);
    Sets st(lay);
    long len = compute_sets(t, st);
    const Clades d = clades_of(donor, lay, st.k);
    for (;;) {
        const Clades c = clades_of(t, lay, st.k);
        const Exchange x = best_exchange(t, st, lay, c, d, donor);
        if (x.gain == 0)
            return len;
        const std::vector<std::array<std::int32_t, 3>> was = t.nb;
        exchange(t, c, donor, d, x);
        const long before = len;
        len = update_sets(t, st, was);
        PXN_ASSERT(len == before - x.gain);
    }
}
