// SPDX-License-Identifier: GPL-3.0-or-later
#include "clade_tree.h"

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

void Clade_tree::children(std::vector<std::int32_t> &start, std::vector<std::int32_t> &kids) const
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
    start.assign(items + 1, 0);
    kids.resize(order.size());
    for (const std::int32_t v : order)
        start[parent_[v] + 1]++;
    for (std::int32_t v = 0; v < items; v++)
        start[v + 1] += start[v];
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (const std::int32_t v : order)
        kids[fill[parent_[v]]++] = v;
}

void Clade_tree::write(std::string &out, const Leaf_names &names) const
{
    const auto root = static_cast<std::int32_t>(n_);
    std::vector<std::int32_t> start, kids;
    children(start, kids);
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
