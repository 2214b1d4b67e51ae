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

void split_leaves(const Parsed_tree &t, const Tree_splits &ts, std::int32_t node,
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

Split_table::Split_table() : slots_(std::size_t{1} << 12, Split_entry{{0, 0, 0}, 0.0, 0, 0}) {}

void Split_table::grow()
{
    std::vector<Split_entry> old(slots_.size() * 2, Split_entry{{0, 0, 0}, 0.0, 0, 0});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Split_entry &e : old)
        if (e.count != 0) {
            std::size_t i = e.key.lo & mask;
            while (slots_[i].count != 0)
                i = (i + 1) & mask;
            slots_[i] = e;
        }
}

void Split_table::add(const Split_key &key, double weight)
{
    std::size_t mask = slots_.size() - 1;
    std::size_t i = key.lo & mask;
    while (slots_[i].count != 0) {
        if (slots_[i].key == key) {
            slots_[i].weight += weight;
            slots_[i].count++;
            return;
        }
        i = (i + 1) & mask;
    }
    if (10 * (static_cast<std::size_t>(used_) + 1) > 7 * slots_.size()) {
        grow();
        mask = slots_.size() - 1;
        i = key.lo & mask;
        while (slots_[i].count != 0)
            i = (i + 1) & mask;
    }
    if (used_ == UINT32_MAX)
        fail("more than %u distinct splits", UINT32_MAX - 1);
    slots_[i] = Split_entry{key, weight, 1, used_++};
}

const Split_entry *Split_table::find(const Split_key &key) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.lo & mask; slots_[i].count != 0; i = (i + 1) & mask)
        if (slots_[i].key == key)
            return &slots_[i];
    return nullptr;
}

Clade_tree::Clade_tree(long n)
    : n_(n), parent_(n + 1, static_cast<std::int32_t>(n)), nkids_(n + 1, 0), label_(n + 1, -1),
      hits_(n + 1, 0)
{
    parent_[n] = -1;
    nkids_[n] = static_cast<std::int32_t>(n);
}

// The clade's items are full; an item all of whose children are full is
// full. The clade fits exactly when one item is left partly full: it then
// becomes the parent of a new item over the full children it holds, unless
// it holds only one, which is the clade itself.
std::int32_t Clade_tree::join(const std::int32_t *items, std::size_t count, int label)
{
    touched_.clear();
    full_.assign(items, items + count);
    bool ok = true;
    for (std::size_t k = 0; k < full_.size() && ok; k++) {
        const std::int32_t p = parent_[full_[k]];
        if (p < 0) {
            ok = false; // every leaf, leaf 0 among them
            break;
        }
        if (hits_[p]++ == 0)
            touched_.push_back(p);
        if (hits_[p] == nkids_[p])
            full_.push_back(p);
    }
    std::int32_t x = -1;
    for (const std::int32_t p : touched_)
        if (hits_[p] < nkids_[p])
            x = x == -1 ? p : -2;
    std::int32_t item = -1;
    if (ok && x >= 0 && hits_[x] == 1) {
        for (const std::int32_t v : full_)
            if (parent_[v] == x)
                item = v;
    } else if (ok && x >= 0) {
        item = static_cast<std::int32_t>(parent_.size());
        const std::int32_t moved = hits_[x];
        for (const std::int32_t v : full_)
            if (parent_[v] == x)
                parent_[v] = item;
        parent_.push_back(x);
        nkids_.push_back(moved);
        label_.push_back(label);
        hits_.push_back(0);
        nkids_[x] = nkids_[x] - moved + 1;
    }
    for (const std::int32_t p : touched_)
        hits_[p] = 0;
    return item;
}

void Clade_tree::write(std::string &out, const Leaf_names &names) const
{
    const auto items = static_cast<std::int32_t>(parent_.size());
    const auto root = static_cast<std::int32_t>(n_);
    // Leaves in increasing order: the first to reach an item is its least.
    std::vector<std::int32_t> least(items, -1);
    for (std::int32_t l = 0; l < root; l++)
        for (std::int32_t v = l; v >= 0 && least[v] < 0; v = parent_[v])
            least[v] = l;
    // By least leaf, counted out: items that share one are nested, never
    // children of one item.
    std::vector<std::int32_t> at(root + 1, 0), order(items - 1);
    for (std::int32_t v = 0; v < items; v++)
        if (v != root)
            at[least[v] + 1]++;
    for (std::int32_t l = 0; l < root; l++)
        at[l + 1] += at[l];
    for (std::int32_t v = 0; v < items; v++)
        if (v != root)
            order[at[least[v]]++] = v;
    std::vector<std::int32_t> start(items + 1, 0), kids(order.size());
    for (const std::int32_t v : order)
        start[parent_[v] + 1]++;
    for (std::int32_t v = 0; v < items; v++)
        start[v + 1] += start[v];
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (const std::int32_t v : order)
        kids[fill[parent_[v]]++] = v;

    struct Frame {
        std::int32_t item, next;
    };
    std::vector<Frame> stack{{root, 0}};
    out += '(';
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.next == start[f.item + 1] - start[f.item]) {
            const std::int32_t done = f.item;
            stack.pop_back();
            if (done == root) {
                out += ");\n";
            } else {
                out += ')';
                if (label_[done] >= 0)
                    out += std::to_string(label_[done]);
            }
            continue;
        }
        const std::int32_t c = kids[start[f.item] + f.next];
        if (f.next++ > 0)
            out += ",\n";
        if (c < root) {
            append_name(out, names.name(c));
        } else {
            out += '(';
            stack.push_back({c, 0});
        }
    }
}
