// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/unrooted_tree.h"

// Turns rooted tree records into unrooted neighbour lists and back, and rearranges and walks those
// lists. The root record stands for two nodes, a leaf and the inner node beside it, so n objects
// take 2n-3 records but 2n-2 nodes, and both conversions treat the root apart. A rearrangement
// first takes the ends of the cut edge out, then puts them in elsewhere; the lists agree at both
// ends of every edge again only once that is done.
Unrooted_tree from_branches(const Branch *b, long root, long n)
{
    Unrooted_tree t;
    t.n = n;
    t.nb.assign(static_cast<std::size_t>(t.nodes()), {-1, -1, -1});
    const long nb = brcnt(n);
    // Leaves by object; inner records in record order; the root's own node last.
    std::vector<std::int32_t> node(static_cast<std::size_t>(nb));
    long inner = n;
    for (long i = 0; i < nb; i++)
        if (i != root)
            node[static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>(b[i].object != UNSET ? b[i].object : inner++);
    // With n = 5 the two other inner records get 5 and 6, and the root's node gets 7.
    node[static_cast<std::size_t>(root)] = static_cast<std::int32_t>(inner);
    PXN_ASSERT(inner == 2 * n - 3);
    std::vector<int> used(static_cast<std::size_t>(t.nodes()), 0);
    auto link = [&](long x, long y) {
        t.nb[static_cast<std::size_t>(x)]
            [static_cast<std::size_t>(used[static_cast<std::size_t>(x)]++)] =
            static_cast<std::int32_t>(y);
        t.nb[static_cast<std::size_t>(y)]
            [static_cast<std::size_t>(used[static_cast<std::size_t>(y)]++)] =
            static_cast<std::int32_t>(x);
    };
    // The root's children name its record as parent, which maps to this inner node, so its leaf
    // needs a link of its own.
    link(b[root].object, inner);
    for (long i = 0; i < nb; i++)
        if (i != root)
            link(node[static_cast<std::size_t>(i)], node[static_cast<std::size_t>(b[i].parent)]);
    return t;
}

// Needs n of at least 3, since leaf 0's neighbour is expanded as an inner node.
void to_branches(const Unrooted_tree &t, Branch *b)
{
    const long nb = brcnt(t.n);
    long next = 0;
    struct Item {
        std::int32_t node, from, rec;
    };
    std::vector<Item> stack;
    const std::int32_t c0 = t.nb[0][0];
    b[0].parent = UNSET;
    b[0].object = 0;
    b[0].changes = UNSET;
    stack.push_back({c0, 0, 0});
    next = 1;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        // it.rec holds node it.node's place: its children are the other two.
        std::int32_t kids[2];
        int k = 0;
        for (int s = 0; s < 3; s++)
            if (t.nb[static_cast<std::size_t>(it.node)][static_cast<std::size_t>(s)] != it.from)
                kids[k++] = t.nb[static_cast<std::size_t>(it.node)][static_cast<std::size_t>(s)];
        std::int32_t rec[2];
        for (int c = 0; c < 2; c++) {
            rec[c] = static_cast<std::int32_t>(next++);
            Branch &r = b[rec[c]];
            r.parent = it.rec;
            r.changes = UNSET;
            if (t.leaf(kids[c])) {
                r.object = kids[c];
                r.left = r.right = UNSET;
            } else {
                r.object = UNSET;
                stack.push_back({kids[c], it.node, rec[c]});
            }
        }
        // Both children were numbered together, so right is left + 1 and a parent's record always
        // comes before its children's.
        b[it.rec].left = rec[0];
        b[it.rec].right = rec[1];
    }
    PXN_ASSERT(next == nb);
}

// Takes v out from between its two neighbours other than u, which it joins.
static void take_out(Unrooted_tree &t, long v, long u)
{
    // v's own two slots keep their old values, and its link with u stays; put_in finds its place
    // by that link and overwrites the other two.
    int k[2], c = 0;
    for (int s = 0; s < 3; s++)
        if (t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)] != u)
            k[c++] = s;
    const std::int32_t a = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k[0])];
    const std::int32_t b = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k[1])];
    t.relink(a, v, b);
    t.relink(b, v, a);
}

// Puts v, hanging from u, into the edge x-y.
static void put_in(Unrooted_tree &t, long v, long u, std::int32_t x, std::int32_t y)
{
    t.relink(x, y, v);
    t.relink(y, x, v);
    auto &nb = t.nb[static_cast<std::size_t>(v)];
    const int ku = t.slot(v, u);
    nb[static_cast<std::size_t>((ku + 1) % 3)] = x;
    nb[static_cast<std::size_t>((ku + 2) % 3)] = y;
}

void apply(Unrooted_tree &t, const Move &mv)
{
    // Both ends come out before either goes in, because x-y and p-q are edges of the separated
    // parts, possibly ones that only taking out has joined; relink crashes on an edge that isn't
    // there. u must be an inner node.
    take_out(t, mv.u, mv.v);
    if (!t.leaf(mv.v))
        take_out(t, mv.v, mv.u);
    put_in(t, mv.u, mv.v, mv.x, mv.y);
    if (!t.leaf(mv.v))
        put_in(t, mv.v, mv.u, mv.p, mv.q);
}

void breadth_first(const Unrooted_tree &t, long root, std::vector<std::int32_t> &order,
                   std::vector<std::int32_t> &parent)
{
    parent.assign(static_cast<std::size_t>(t.nodes()), -1);
    order.clear();
    order.reserve(static_cast<std::size_t>(t.nodes()));
    order.push_back(static_cast<std::int32_t>(root));
    for (std::size_t i = 0; i < order.size(); i++) {
        const long v = order[i];
        for (int k = 0; k < (t.leaf(v) ? 1 : 3); k++) {
            const std::int32_t w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
            // In a tree the only way back to a visited node is through the parent, so this test
            // replaces a visited mark.
            if (w != parent[static_cast<std::size_t>(v)]) {
                parent[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(v);
                order.push_back(w);
            }
        }
    }
}
