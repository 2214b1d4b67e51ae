// SPDX-License-Identifier: GPL-3.0-or-later
#include "consensus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Which item of the consensus holds each split written, by the split's
// number in the table, and the label of each chosen by support. The greedy
// rest is joined from its leaves, and the check after it reads no label.
constexpr int NOT_CHOSEN = -2;
struct Chosen {
    std::vector<int> label;
    std::vector<std::int32_t> item;
};

// Joins to the consensus the chosen clades of the tree read last; a clade
// already held must be the one held under its hash, leaf for leaf.
void join_chosen(Input &in, const Split_table &table, Chosen &c, Clade_tree &tree, long tree_no,
                 bool verify_only)
{
    hang_from_leaf0(in.t, in.ts, in.keys, in.h);
    std::uint32_t seq = 0;
    join_clades(
        in.t, in.h, in.n, tree,
        [&](const Split_key &key, int &label) {
            const Split_entry *e = table.find(key);
            if (e == nullptr)
                return false;
            seq = e->seq;
            label = c.label[seq];
            return verify_only ? c.item[seq] >= 0 : label != NOT_CHOSEN;
        },
        [&](const Split_key &, std::int32_t item) {
            if (item < 0 || (c.item[seq] >= 0 && c.item[seq] != item))
                hash_clash(in.rd.path(), "tree", tree_no + 1);
            c.item[seq] = item;
        });
}

// Every tree read again, joining the chosen clades or only checking them:
// each split written must be, in every tree that holds its hash, the very
// clade written, so that no two splits that share a hash are counted as one.
void join_all(Input &in, const Split_table &table, Chosen &c, Clade_tree &tree, bool verify_only)
{
    in.rd.seek(in.offset[0]);
    for (long i = 0; i < in.trees(); i++) {
        in.read_next(i);
        join_chosen(in, table, c, tree, i, verify_only);
    }
}

// The clades of a fully resolved tree of n leaves.
long most_clades(long n) { return n >= 4 ? n - 3 : 0; }

// Whether split e is in the consensus by its support alone, before any
// greedy rest: above the support asked for (half by default), or in every
// tree for the strict consensus.
bool chosen_split(const Counts &c, const Options &o, const Split_entry &e)
{
    if (!o.labels())
        return e.count == c.trees;
    const long long above =
        o.min_support >= 0.0 ? std::llround(o.min_support * PER_PERCENT) : 50 * PER_PERCENT;
    return c.support(e) > above;
}

struct Want {
    Split_key key;
    std::uint32_t seq;
    std::uint32_t index;
};

// Hands found(index, leaves) the leaves of every wanted split, reading again
// only the trees where one of them was seen first.
template <class F> void recover(Input &in, std::vector<Want> &wanted, F found)
{
    std::sort(wanted.begin(), wanted.end(),
              [](const Want &a, const Want &b) { return a.seq < b.seq; });
    std::vector<std::int32_t> leaves;
    for (std::size_t a = 0; a < wanted.size();) {
        const long tree =
            std::upper_bound(in.first_seq.begin(), in.first_seq.end(), wanted[a].seq) -
            in.first_seq.begin() - 1;
        const std::uint32_t next = tree + 1 < in.trees() ? in.first_seq[tree + 1] : UINT32_MAX;
        std::size_t b = a;
        while (b < wanted.size() && wanted[b].seq < next)
            b++;
        std::sort(wanted.begin() + static_cast<long>(a), wanted.begin() + static_cast<long>(b),
                  [](const Want &x, const Want &y) { return x.key < y.key; });
        in.read_again(tree);
        std::size_t got = 0;
        for (std::size_t k = 0; k < in.ts.key.size(); k++) {
            const auto it = std::lower_bound(
                wanted.begin() + static_cast<long>(a), wanted.begin() + static_cast<long>(b),
                in.ts.key[k], [](const Want &w, const Split_key &key) { return w.key < key; });
            if (it == wanted.begin() + static_cast<long>(b) || !(it->key == in.ts.key[k]))
                continue;
            split_leaves(in.t, in.ts, in.ts.node[k], leaves);
            found(it->index, leaves);
            got++;
        }
        if (got != b - a)
            fail("%s changed while it was read", in.rd.path().c_str());
        a = b;
    }
}

// The splits of a consensus by support, or of the strict one: chosen ones
// labelled, the others left for the greedy consensus. from lists the trees
// where a chosen split was seen first.
void choose(const Input &in, const Counts &c, const Options &o, Chosen &chosen,
            std::vector<Want> &rest, std::vector<long> &from)
{
    for (const Split_entry &e : c.table.slots()) {
        if (e.count == 0)
            continue;
        if (chosen_split(c, o, e)) {
            chosen.label[e.seq] = o.labels() ? percent(c.support(e)) : -1;
            from.push_back(std::upper_bound(in.first_seq.begin(), in.first_seq.end(), e.seq) -
                           in.first_seq.begin() - 1);
        } else {
            rest.push_back(Want{e.key, e.seq, 0});
        }
    }
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
}

// Joins the leaves of rest[order[pos .. end)] as long as the tree is not
// fully resolved; q holds their supports.
void join_batch(Input &in, const std::vector<Want> &rest, const std::vector<std::uint32_t> &order,
                const std::vector<long long> &q, std::size_t pos, std::size_t end, long most,
                Chosen &chosen, Clade_tree &tree)
{
    std::vector<Want> part;
    for (std::size_t i = pos; i < end; i++)
        part.push_back(
            Want{rest[order[i]].key, rest[order[i]].seq, static_cast<std::uint32_t>(i - pos)});
    std::vector<std::vector<std::int32_t>> got(end - pos);
    recover(in, part,
            [&](std::uint32_t i, const std::vector<std::int32_t> &leaves) { got[i] = leaves; });
    for (std::size_t i = pos; i < end && tree.clades() < most; i++) {
        const long before = tree.items();
        const std::vector<std::int32_t> &leaves = got[i - pos];
        const std::uint32_t seq = rest[order[i]].seq;
        const std::int32_t item = tree.join(leaves.data(), leaves.size(), percent(q[order[i]]));
        if (item >= before)
            chosen.item[seq] = item;
    }
}

// After the majority: every other split in order of support, ties to the
// one seen first, kept if it fits those kept.
void greedy_rest(Input &in, const Counts &c, const std::vector<Want> &rest, Chosen &chosen,
                 Clade_tree &tree)
{
    const long n = in.n;
    const long most = most_clades(n);
    std::vector<long long> q(rest.size());
    std::vector<std::uint32_t> order(rest.size());
    for (std::size_t i = 0; i < rest.size(); i++) {
        q[i] = c.support(*c.table.find(rest[i].key));
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return q[a] != q[b] ? q[a] > q[b] : rest[a].seq < rest[b].seq;
    });
    // Leaf lists are recovered a batch at a time, each batch at most about
    // 2^23 leaves, and stop once the tree is fully resolved.
    const std::size_t cap = std::max<std::size_t>(16, (std::size_t{1} << 23) / n);
    std::size_t batch = std::max<std::size_t>(16, (std::size_t{1} << 20) / n);
    for (std::size_t pos = 0; pos < order.size() && tree.clades() < most;) {
        const std::size_t end = std::min(order.size(), pos + batch);
        join_batch(in, rest, order, q, pos, end, most, chosen, tree);
        pos = end;
        batch = std::min(cap, 2 * batch);
    }
}

} // namespace

void consensus_tree(Input &in, const Counts &c, const Options &o, Clade_tree &tree)
{
    Chosen chosen{std::vector<int>(c.table.size(), NOT_CHOSEN),
                  std::vector<std::int32_t>(c.table.size(), -1)};
    std::vector<Want> rest;
    std::vector<long> from;
    choose(in, c, o, chosen, rest, from);
    // Splits in more than half the weight are compatible two by two. The
    // greedy consensus checks every split once it has them all.
    if (o.greedy) {
        for (const long i : from) {
            in.read_again(i);
            join_chosen(in, c.table, chosen, tree, i, false);
        }
        if (tree.clades() < most_clades(in.n))
            greedy_rest(in, c, rest, chosen, tree);
    } else {
        join_all(in, c.table, chosen, tree, false);
    }
    std::size_t written = 0;
    for (const std::int32_t item : chosen.item)
        written += item >= 0;
    if (static_cast<long>(written) != tree.clades())
        fail("%s changed while it was read", in.rd.path().c_str());
    if (o.greedy)
        join_all(in, c.table, chosen, tree, true);
}

void consensus_of_sets(const Leaves &lv, const Counts &c, const Split_sets &sets, const Options &o,
                       Clade_tree &tree)
{
    std::vector<const Split_entry *> chosen, rest;
    for (const Split_entry &e : c.table.slots()) {
        if (e.count == 0)
            continue;
        (chosen_split(c, o, e) ? chosen : rest).push_back(&e);
    }
    // Greedy order: support, then the split seen first.
    auto first = [&](const Split_entry *a, const Split_entry *b) {
        const long long qa = c.support(*a), qb = c.support(*b);
        return qa != qb ? qa > qb : a->seq < b->seq;
    };
    std::sort(chosen.begin(), chosen.end(), first);
    std::sort(rest.begin(), rest.end(), first);
    const long most = most_clades(lv.n);
    std::vector<std::int32_t> leaves;
    for (const Split_entry *e : chosen) {
        sets.leaves(e->seq, leaves);
        if (!tree.add(leaves, o.labels() ? percent(c.support(*e)) : -1))
            fail("internal error: two chosen splits do not fit one tree");
    }
    for (std::size_t i = 0; o.greedy && i < rest.size() && tree.clades() < most; i++) {
        sets.leaves(rest[i]->seq, leaves);
        tree.add(leaves, percent(c.support(*rest[i])));
    }
}

void support_trees(Leaves &lv, const std::string &ref, const Counts &c, const std::string &path,
                   std::string &text)
{
    Reader rd(path);
    Parsed_tree t;
    Tree_splits ts;
    Hung_tree h;
    long k = 0;
    while (read_tree(rd, lv.names, k + 1, ref.c_str(), t)) {
        k++;
        tree_splits(t, lv.keys, lv.n, ts);
        hang_from_leaf0(t, ts, lv.keys, h);
        Clade_tree tree(lv.n);
        join_clades(
            t, h, lv.n, tree,
            [&](const Split_key &key, int &label) {
                const Split_entry *e = c.table.find(key);
                label = percent(e == nullptr ? 0 : c.support(*e));
                return true;
            },
            [](const Split_key &, std::int32_t) {});
        tree.write(text, lv.names);
    }
    if (k == 0)
        fail("%s holds no tree", path.c_str());
}
