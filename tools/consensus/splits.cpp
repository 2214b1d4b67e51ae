// SPDX-License-Identifier: GPL-3.0-or-later
#include "splits.h"

#include <algorithm>

// SplitMix64's finaliser: consecutive inputs give unrelated keys.
static std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void Split_keys::make(long n, int bits)
{
    const std::uint64_t mask =
        bits >= 0 && bits < 64 ? (std::uint64_t{1} << bits) - 1 : ~std::uint64_t{0};
    lo_.resize(n);
    hi_.resize(n);
    all_ = {0, 0, static_cast<std::uint32_t>(n)};
    for (long i = 0; i < n; i++) {
        lo_[i] = mix(2 * static_cast<std::uint64_t>(i)) & mask;
        hi_[i] = mix(2 * static_cast<std::uint64_t>(i) + 1) & mask;
        all_.lo ^= lo_[i];
        all_.hi += hi_[i];
    }
}

void tree_splits(const Parsed_tree &t, const Split_keys &keys, long n, Tree_splits &out)
{
    const long nn = static_cast<long>(t.parent.size());
    std::vector<Split_key> &below = out.below;
    below.assign(nn, Split_key{0, 0, 0});
    out.size.assign(nn, 1);
    out.has0.assign(nn, 0);
    out.node.clear();
    out.key.clear();
    // Children come after their parent, so a backward pass sees every node
    // after everything below it.
    for (long i = nn - 1; i >= 0; i--) {
        if (t.leaf[i] >= 0) {
            below[i] = keys.leaf(t.leaf[i]);
            out.has0[i] = t.leaf[i] == 0;
        } else {
            const long side = out.has0[i] ? n - below[i].size : below[i].size;
            if (side >= 2 && side <= n - 2) {
                out.node.push_back(static_cast<std::int32_t>(i));
                out.key.push_back(out.has0[i] ? keys.other_side(below[i]) : below[i]);
            }
        }
        const std::int32_t p = t.parent[i];
        if (p >= 0) {
            below[p].lo ^= below[i].lo;
            below[p].hi += below[i].hi;
            below[p].size += below[i].size;
            out.has0[p] |= out.has0[i];
            out.size[p] += out.size[i];
        }
    }
    std::reverse(out.node.begin(), out.node.end());
    std::reverse(out.key.begin(), out.key.end());

    // One split shows on two nodes only below a node of one child, or as
    // the two children of a root of two: keep the first node of each.
    if (!t.has_unary && !(nn > 0 && t.nkids[0] == 2))
        return;
    std::size_t k = 0;
    for (std::size_t i = 0; i < out.node.size(); i++) {
        const std::int32_t v = out.node[i], p = t.parent[v];
        if (t.nkids[p] == 1 || (p == 0 && t.nkids[0] == 2 && v != 1))
            continue;
        out.node[k] = v;
        out.key[k] = out.key[i];
        k++;
    }
    out.node.resize(k);
    out.key.resize(k);
}

void clade_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
                  std::vector<std::int32_t> &out)
{
    out.clear();
    const long nn = static_cast<long>(t.parent.size());
    const long first = node, last = node + ts.size[node];
    auto take = [&](long from, long to) {
        for (long i = from; i < to; i++)
            if (t.leaf[i] >= 0)
                out.push_back(t.leaf[i]);
    };
    if (ts.has0[node]) {
        take(0, first);
        take(last, nn);
    } else {
        take(first, last);
    }
}

void split_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
                  std::vector<std::int32_t> &out)
{
    clade_leaves(t, ts, node, out);
    std::sort(out.begin(), out.end());
}

void hang_from_leaf0(const Parsed_tree &t, const Tree_splits &ts, const Split_keys &keys,
                     Hung_tree &h)
{
    const auto nn = static_cast<std::int32_t>(t.parent.size());
    // Off the path from leaf 0 to the root a node keeps its parent; on it,
    // the path's next node towards leaf 0 becomes its parent's child.
    static std::vector<std::int32_t> up;
    up.resize(nn);
    std::int32_t top = -1;
    for (std::int32_t i = 0; i < nn; i++) {
        up[i] = ts.has0[i] ? -1 : t.parent[i];
        if (t.leaf[i] == 0)
            top = i;
    }
    for (std::int32_t i = 0; i < nn; i++)
        if (ts.has0[i] && t.parent[i] >= 0)
            up[t.parent[i]] = i;
    h.key.resize(nn);
    for (std::int32_t i = 0; i < nn; i++)
        h.key[i] = !ts.has0[i] ? ts.below[i]
                   : i == top  ? keys.all()
                               : keys.other_side(ts.below[up[i]]);
    // Up above holds, on the path, the child the node hangs from: turned
    // around, every node but the top hangs from up[i].
    h.start.assign(nn + 1, 0);
    for (std::int32_t i = 0; i < nn; i++)
        if (i != top)
            h.start[up[i] + 1]++;
    for (std::int32_t i = 0; i < nn; i++)
        h.start[i + 1] += h.start[i];
    h.kids.resize(nn > 0 ? nn - 1 : 0);
    static std::vector<std::int32_t> fill;
    fill.assign(h.start.begin(), h.start.end() - 1);
    for (std::int32_t i = 0; i < nn; i++)
        if (i != top)
            h.kids[fill[up[i]]++] = i;
    h.order.clear();
    static std::vector<std::int32_t> stack;
    stack.assign(1, top);
    while (!stack.empty()) {
        const std::int32_t v = stack.back();
        stack.pop_back();
        h.order.push_back(v);
        for (std::int32_t k = h.start[v]; k < h.start[v + 1]; k++)
            stack.push_back(h.kids[k]);
    }
    std::reverse(h.order.begin(), h.order.end());
}
