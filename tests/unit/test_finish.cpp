// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "parsimony/cpu.h"
#include "parsimony/fitch_reference.h"
#include "parsimony/word_layout.h"
#include "random/ranmar.h"
#include "search/finish/addition.h"
#include "search/finish/climb.h"
#include "search/finish/climb_internal.h"
#include "search/finish/edge_sets.h"
#include "search/finish/fuse.h"
#include "search/finish/moves.h"
#include "search/finish/sectors.h"
#include "support.h"
#include "tree/tree_array.h"
#include "tree/tree_stack.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

// The leaves' encoded rows, as the search reads them.
std::vector<unsigned char *> leaf_sets;

// An unrooted tree of its own, with a Fitch count of its own, so that the
// check owes nothing to the code it checks: leaves 0..n-1, inner nodes after.
struct Adj {
    long n;
    std::vector<std::vector<int>> nb;
};

Adj adjacency(const Branch *b, long root, long n)
{
    Adj t{n, std::vector<std::vector<int>>(static_cast<std::size_t>(2 * n - 2))};
    const long nb = brcnt(n);
    std::vector<int> node(static_cast<std::size_t>(nb));
    int inner = static_cast<int>(n);
    for (long i = 0; i < nb; i++)
        node[i] = b[i].object != UNSET && i != root ? b[i].object : inner++;
    auto link = [&](int x, int y) {
        t.nb[x].push_back(y);
        t.nb[y].push_back(x);
    };
    link(b[root].object, node[root]);
    for (long i = 0; i < nb; i++)
        if (i != root)
            link(node[i], node[b[i].parent]);
    return t;
}

// Fitch sets as bit masks per column, from v away from from.
long fitch(const Adj &t, int v, int from, const std::vector<long> &w, std::vector<unsigned> &set)
{
    if (v < t.n) {
        for (long k = 0; k < matrix->m; k++)
            set[k] = leaf_sets[v][k];
        return 0;
    }
    std::vector<unsigned> a(set.size()), c(set.size());
    long len = 0;
    bool first = true;
    for (int x : t.nb[v]) {
        if (x == from)
            continue;
        len += fitch(t, x, v, w, first ? a : c);
        first = false;
    }
    for (std::size_t k = 0; k < set.size(); k++) {
        const unsigned both = a[k] & c[k];
        set[k] = both != 0U ? both : a[k] | c[k];
        len += both != 0U ? 0 : w[k];
    }
    return len;
}

long length(const Adj &t, const std::vector<long> &w)
{
    std::vector<unsigned> set(static_cast<std::size_t>(matrix->m));
    long len = fitch(t, t.nb[0][0], 0, w, set);
    for (long k = 0; k < matrix->m; k++)
        len += (set[k] & leaf_sets[0][k]) != 0U ? 0 : w[k];
    return len;
}

void unlink(Adj &t, int x, int y)
{
    std::erase(t.nb[x], y);
    std::erase(t.nb[y], x);
}

void link(Adj &t, int x, int y)
{
    t.nb[x].push_back(y);
    t.nb[y].push_back(x);
}

// The edges of the part holding x, each once; none for a lone leaf.
std::vector<std::array<int, 2>> edges_from(const Adj &t, int x)
{
    std::vector<std::array<int, 2>> out;
    std::vector<int> seen(t.nb.size(), 0), todo{x};
    seen[x] = 1;
    while (!todo.empty()) {
        const int a = todo.back();
        todo.pop_back();
        for (int b : t.nb[a]) {
            if (seen[b] == 0) {
                seen[b] = 1;
                todo.push_back(b);
                out.push_back({a, b});
            }
        }
    }
    return out;
}

// Every tree one rearrangement away from t, to f: t cut at an edge u-v, u
// and v taken out of their parts, and put back into any edge of their own
// part, joined again by u-v (every subtree move among them).
template <class F> void each_neighbour(const Adj &t, F f)
{
    for (int u = 0; u < static_cast<int>(t.nb.size()); u++)
        for (int v : t.nb[u]) {
            if (u > v)
                continue;
            Adj cut = t;
            unlink(cut, u, v);
            // Where each end's part can take it back: a leaf takes itself.
            std::vector<std::array<int, 2>> at[2];
            const int end[2] = {u, v};
            for (int s = 0; s < 2; s++) {
                const int x = end[s];
                if (x < t.n)
                    continue;
                const std::vector<int> two = cut.nb[x];
                unlink(cut, x, two[0]);
                unlink(cut, x, two[1]);
                link(cut, two[0], two[1]);
                at[s] = edges_from(cut, two[0]);
            }
            const std::size_t nu = std::max<std::size_t>(1, at[0].size());
            const std::size_t nv = std::max<std::size_t>(1, at[1].size());
            for (std::size_t i = 0; i < nu; i++)
                for (std::size_t j = 0; j < nv; j++) {
                    Adj moved = cut;
                    for (int s = 0; s < 2; s++) {
                        if (end[s] < t.n)
                            continue;
                        const auto [x, y] = at[s][s == 0 ? i : j];
                        unlink(moved, x, y);
                        link(moved, x, end[s]);
                        link(moved, y, end[s]);
                    }
                    link(moved, u, v);
                    f(moved);
                }
        }
}

// The length of the shortest tree one rearrangement away from t.
long best_neighbour(const Adj &t, const std::vector<long> &w)
{
    long best = -1;
    each_neighbour(t, [&](const Adj &moved) {
        const long len = length(moved, w);
        best = best < 0 || len < best ? len : best;
    });
    return best;
}

// A tree as its splits, each the side without object 0, to compare trees
// whatever their records.
std::set<std::vector<int>> splits(const Adj &t)
{
    std::set<std::vector<int>> out;
    for (int u = 0; u < static_cast<int>(t.nb.size()); u++)
        for (int v : t.nb[u]) {
            Adj cut = t;
            unlink(cut, u, v);
            std::vector<int> side;
            for (const auto &[a, b] : edges_from(cut, v))
                for (int x : {a, b})
                    if (x < t.n)
                        side.push_back(x);
            if (v < t.n)
                side.push_back(v);
            std::sort(side.begin(), side.end());
            side.erase(std::unique(side.begin(), side.end()), side.end());
            if (side.size() >= 2 && side.size() + 2 <= static_cast<std::size_t>(t.n) &&
                !std::binary_search(side.begin(), side.end(), 0))
                out.insert(side);
        }
    return out;
}

class FinishTest : public testing::Test {
  protected:
    void make(long n, long m, unsigned seed)
    {
        std::mt19937 gen(seed);
        std::vector<std::string> rows(static_cast<std::size_t>(n),
                                      std::string(static_cast<std::size_t>(m), 'A'));
        for (auto &r : rows)
            for (char &c : r)
                c = "ACGT-"[gen() % 5];
        use_matrix(rows);
        enc = encode_matrix(PXN_FALSE);
        leaf_sets = enc.rows;
        w.assign(static_cast<std::size_t>(m), 1);
        for (long k = 0; k < m; k += 3)
            w[k] = static_cast<long>(gen() % 4); // some weigh 0, some more
    }
    void TearDown() override { drop_matrix(); }
    // A stack holding one random tree of the data made, drawn from seed.
    Treestack random_start(long n, long m, int seed)
    {
        rinit(seed);
        const long nb = brcnt(n);
        Tree_ptr t(treealloc(nb, m));
        randtree(t.get(), n);
        ss_init(t.get(), enc.rows.data(), nb, m);
        Treestack st = treestack_new(n, m);
        treestack_push(&st, t.get(), 0);
        return st;
    }

    Encoded enc;
    std::vector<long> w;
};

} // namespace

// The trees a stack holds, as sets of splits.
std::set<std::set<std::vector<int>>> stack_trees(Treestack *sp, long n, long m)
{
    std::set<std::set<std::vector<int>>> out;
    Tree_ptr got(treealloc(brcnt(n), m));
    for (long i = 0; i < sp->next; i++) {
        long root;
        treestack_peek(sp, i, got.get(), &root);
        out.insert(splits(adjacency(got.get(), root, n)));
    }
    return out;
}

TEST(Ratchet, RoundsByTheDataSize)
{
    for (const auto &[n, rounds] :
         {std::array<long, 2>{4, 100}, {400, 100}, {401, 99}, {1000, 40}, {4000, 10}, {5000, 10}})
        EXPECT_EQ(ratchet_rounds(n), rounds) << n;
}

// Both finishes, on trees of their own: every tree kept has the length
// returned, by the search's count and by the one here, and no rearrangement
// shortens it.
TEST_F(FinishTest, NoRearrangementShortensAFinishedTree)
{
    // From 18 objects on, some of these trees have neighbours by reconnection
    // that no subtree move reaches.
    for (const long rounds : {0L, 3L})
        for (const auto &[n, m, seed] : {std::array<long, 3>{7, 30, 1},
                                         {11, 40, 2},
                                         {14, 25, 3},
                                         {16, 30, 4},
                                         {18, 30, 6},
                                         {18, 30, 7},
                                         {24, 30, 11}}) {
            SCOPED_TRACE(testing::Message() << n << " objects, " << rounds << " rounds");
            make(n, m, static_cast<unsigned>(seed));
            const long nb = brcnt(n);
            Treestack st = random_start(n, m, static_cast<int>(seed));
            const long len = rounds == 0 ? polish(&st, enc.table, w.data())
                                         : ratchet(&st, enc.table, w.data(), rounds, 7, nullptr);
            ASSERT_GE(st.next, 1);
            Tree_ptr got(treealloc(nb, m));
            long root;
            while (treestack_pop(got.get(), &root, &st, enc.rows.data()) == 1) {
                for (long i = 0; i < nb; i++)
                    if (got.get()[i].object == UNSET)
                        got.get()[i].sset[0] = 0;
                EXPECT_EQ(getplen(got.get(), root, m, n, w.data()), len);
                const Adj a = adjacency(got.get(), root, n);
                EXPECT_EQ(length(a, w), len);
                EXPECT_GE(best_neighbour(a, w), len);
            }
            treestack_free(&st);
        }
}

// The trees of a stack as pxn writes them.
std::string stack_newick(Treestack *sp)
{
    std::FILE *fp = std::tmpfile();
    treestack_print(sp, fp, matrix->rowtitle);
    return close_and_read(fp);
}

// Every kernel this CPU runs, the plain ones, the POPCNT counts and the
// widest, takes the same climbs: the same trees, in the same order.
TEST_F(FinishTest, PlainKernelsFinishAsTheWidestDo)
{
    for (const long rounds : {0L, 4L}) {
        SCOPED_TRACE(rounds);
        std::string widest;
        for (const Isa isa : {Isa::AVX512, Isa::AVX2, Isa::POPCNT, Isa::GENERIC}) {
            if (isa > cpu_isa())
                continue;
            SCOPED_TRACE(static_cast<int>(isa));
            make(30, 300, 21); // more than one group of four words
            Treestack st = random_start(30, 300, 21);
            isa_cap(isa);
            const long len = rounds == 0 ? polish(&st, enc.table, w.data())
                                         : ratchet(&st, enc.table, w.data(), rounds, 9, nullptr);
            isa_cap(Isa::AVX512);
            const std::string got = std::to_string(len) + ":" + stack_newick(&st);
            treestack_free(&st);
            if (widest.empty())
                widest = got;
            EXPECT_EQ(got, widest);
        }
    }
}

// Few columns for many objects, so that many trees share a length: the
// finish writes every tree of its length that one rearrangement keeping
// that length reaches from a tree written, and with a lower limit no more
// than the limit, marking the stack full.
TEST_F(FinishTest, CollectionHoldsEveryTreeOfItsLengthUpToTheLimit)
{
    for (const auto &[n, m, seed] : {std::array<long, 3>{9, 6, 31}, {10, 7, 38}, {12, 5, 33}}) {
        SCOPED_TRACE(testing::Message() << n << " objects");
        make(n, m, static_cast<unsigned>(seed));
        const long nb = brcnt(n);
        for (const long limit : {MAX_TREES, 3L}) {
            Treestack st = random_start(n, m, static_cast<int>(seed));
            st.limit = limit;
            const long len = polish(&st, enc.table, w.data());
            const auto trees = stack_trees(&st, n, m);
            EXPECT_EQ(static_cast<long>(trees.size()), st.next);
            if (limit == 3) {
                EXPECT_EQ(st.next, 3);
                EXPECT_TRUE(st.full);
                treestack_free(&st);
                continue;
            }
            ASSERT_GT(st.next, 3) << "a plateau the lower limit cuts";
            EXPECT_FALSE(st.full);
            EXPECT_FALSE(st.unfinished);
            Tree_ptr got(treealloc(nb, m));
            for (long i = 0; i < st.next; i++) {
                long root;
                treestack_peek(&st, i, got.get(), &root);
                each_neighbour(adjacency(got.get(), root, n), [&](const Adj &moved) {
                    const long l = length(moved, w);
                    EXPECT_GE(l, len);
                    if (l == len) {
                        EXPECT_EQ(trees.count(splits(moved)), 1U)
                            << "a tree of the length is left out";
                    }
                });
            }
            treestack_free(&st);
        }
    }
}

// The finish's threads share out its work, never its results.
TEST_F(FinishTest, AnyNumberOfThreadsFinishesAlike)
{
    for (const auto &[n, m, seed] : {std::array<long, 3>{20, 60, 41}, {30, 200, 42}, {45, 90, 43}})
        for (const long rounds : {0L, 10L, -10L}) { // -10: until 10 quiet, with restarts
            SCOPED_TRACE(testing::Message() << n << " objects, " << rounds << " rounds");
            std::string first;
            for (const long threads : {1L, 2L, 8L}) {
                make(n, m, static_cast<unsigned>(seed));
                Treestack st = random_start(n, m, static_cast<int>(seed));
                const long len = rounds == 0 ? polish(&st, enc.table, w.data(), threads)
                                             : ratchet(&st, enc.table, w.data(), std::labs(rounds),
                                                       5, nullptr, threads, rounds < 0);
                const std::string got = std::to_string(len) + ":" + stack_newick(&st);
                treestack_free(&st);
                if (first.empty())
                    first = got;
                EXPECT_EQ(got, first) << threads << " threads";
            }
        }
}

// A sector's search and a fusion change a tree only where that shortens
// it (or, for a jump, wherever it draws), and return its length, as this
// file's own count has it.
TEST_F(FinishTest, SectorsAndFusionOnlyShorten)
{
    make(40, 50, 51);
    rinit(51);
    const long nb = brcnt(40);
    const Word_layout lay = make_word_layout(enc.table, w.data());
    std::uint64_t state = 3;
    Tree_ptr b(treealloc(nb, 50));
    auto count = [&](const Unrooted_tree &t) {
        to_branches(t, b.get());
        return length(adjacency(b.get(), 0, 40), w);
    };
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        Unrooted_tree t = random_tree(40, state), donor = random_tree(40, state);
        const long before = count(t);
        const long sectors = search_sectors(t, lay, state, 6, 8, 2);
        EXPECT_EQ(sectors, count(t));
        EXPECT_LE(sectors, before);
        // A jump takes the sectors' trees however long, and counts them.
        Unrooted_tree jumped = t;
        const long jump = search_sectors(jumped, lay, state, 2, 8, 1, nullptr, true);
        EXPECT_EQ(jump, count(jumped));
        const long climbed = climb(donor, lay, EVERY_RECONNECTION);
        const long fused = fuse(t, donor, lay);
        EXPECT_EQ(fused, count(t));
        EXPECT_LE(fused, sectors);
        // A tree fused with itself stays as it is.
        const Unrooted_tree same = t;
        EXPECT_EQ(fuse(t, same, lay), fused);
        EXPECT_EQ(t.nb, same.nb);
        EXPECT_EQ(climbed, count(donor));
    }
}

namespace {

// Every move each_move offers, however long.
struct All_moves {
    std::vector<Move> moves;
    bool wants(long) const { return true; }
    long limit(long) const { return LONG_MAX; }
    bool done() const { return false; }
    void operator()(const Move &m, long) { moves.push_back(m); }
};

} // namespace

// Sets brought up to date after a rearrangement are those worked out from
// scratch: every subtree's and edge's set, the edge order and the length,
// after subtree moves and reconnections anywhere, object 0's leaf moved too.
TEST_F(FinishTest, SetsUpdatedAfterAMoveAreThoseWorkedOutAgain)
{
    make(40, 90, 61);
    const Word_layout lay = make_word_layout(enc.table, w.data());
    std::uint64_t state = 5;
    Unrooted_tree t = random_tree(40, state);
    Sets kept(lay);
    long len = compute_sets(t, kept);
    std::mt19937 gen(61);
    for (int step = 0; step < 200; step++) {
        SCOPED_TRACE(step);
        All_moves all;
        each_move(t, kept, all, step % 2 == 1 ? EVERY_RECONNECTION : SUBTREE_MOVES);
        ASSERT_FALSE(all.moves.empty());
        const Move mv = all.moves[gen() % all.moves.size()];
        const std::vector<std::array<std::int32_t, 3>> was = t.nb;
        apply(t, mv);
        len = update_sets(t, kept, was);
        Sets fresh(lay);
        ASSERT_EQ(len, compute_sets(t, fresh));
        ASSERT_EQ(kept.d, fresh.d);
        ASSERT_EQ(kept.e, fresh.e);
        ASSERT_EQ(kept.order.x, fresh.order.x);
        ASSERT_EQ(kept.order.first, fresh.order.first);
        ASSERT_EQ(kept.order.last, fresh.order.last);
    }
}

// The moves within a reach are the reconnections that join a part at an
// edge no farther from the cut than the reach, as a walk here counts it (in
// edges from the one that closes the part): at 0 the subtree moves, beyond
// the tree's size every reconnection.
TEST_F(FinishTest, ReconnectionsWithinReachRerootAPartNearTheCut)
{
    make(30, 40, 71);
    const Word_layout lay = make_word_layout(enc.table, w.data());
    std::uint64_t state = 9;
    const Unrooted_tree t = random_tree(30, state);
    Sets st(lay);
    compute_sets(t, st);
    using Key = std::array<std::int32_t, 6>;
    auto moves = [&](long reach) {
        All_moves all;
        each_move(t, st, all, reach);
        std::set<Key> out;
        for (const Move &m : all.moves)
            out.insert(Key{m.u, m.v, m.x, m.y, m.p, m.q});
        return out;
    };
    // How far edge (x, y) of node's part, cut from from, lies from the edge
    // that closes the part.
    auto depth = [&](int node, int from, int x, int y) {
        if (x < 0)
            return 0; // a lone leaf
        std::vector<int> d(static_cast<std::size_t>(t.nodes()), -1), todo;
        for (const int w : t.nb[static_cast<std::size_t>(node)])
            if (w != from) {
                d[static_cast<std::size_t>(w)] = 0;
                todo.push_back(w);
            }
        for (std::size_t i = 0; i < todo.size(); i++)
            for (const int w : t.nb[static_cast<std::size_t>(todo[i])])
                if (w >= 0 && w != node && d[static_cast<std::size_t>(w)] < 0) {
                    d[static_cast<std::size_t>(w)] = d[static_cast<std::size_t>(todo[i])] + 1;
                    todo.push_back(w);
                }
        return std::max(d[static_cast<std::size_t>(x)], d[static_cast<std::size_t>(y)]);
    };
    const std::set<Key> every = moves(EVERY_RECONNECTION);
    for (const long reach : {0L, 1L, 2L, 3L, 100L}) {
        std::set<Key> want;
        for (const Key &k : every)
            if (std::min(depth(k[0], k[1], k[2], k[3]), depth(k[1], k[0], k[4], k[5])) <= reach)
                want.insert(k);
        EXPECT_EQ(moves(reach), want) << reach << " edges";
    }
    EXPECT_LT(moves(0).size(), moves(1).size());
    EXPECT_EQ(moves(100), every);
}

// A collection that runs out of its budget before the store is full says
// it is unfinished, not full: the note names no limit that was not reached.
TEST_F(FinishTest, CollectionCutShortByItsBudgetIsUnfinishedNotFull)
{
    make(10, 7, 38);
    Treestack st = random_start(10, 7, 38);
    Climbed c = climb_starts(&st, enc.table, w.data(), 1);
    collect(&st, std::move(c.optima), c.lay, c.best, 1, 0);
    EXPECT_TRUE(st.unfinished);
    EXPECT_FALSE(st.full);
    EXPECT_GE(st.next, 2) << "the first scan's trees are kept";
    treestack_free(&st);
}

// Stepwise addition puts each object where it lengthens the tree least: on
// columns that are the splits of one tree, each object's place is that
// tree's, and the tree built is it, one change a column. On any data the
// tree holds every object once, and one stream gives one tree.
TEST_F(FinishTest, StepwiseAdditionRebuildsTheTreeItsColumnsSplit)
{
    const long n = 30, nb = brcnt(n);
    for (std::uint64_t seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(seed);
        std::uint64_t state = seed;
        const Unrooted_tree truth = random_tree(n, state);
        Tree_ptr b(treealloc(nb, 1));
        to_branches(truth, b.get());
        const std::set<std::vector<int>> cuts = splits(adjacency(b.get(), 0, n));
        std::vector<std::string> rows(static_cast<std::size_t>(n));
        for (const std::vector<int> &side : cuts)
            for (int x = 0; x < n; x++)
                rows[static_cast<std::size_t>(x)] +=
                    std::binary_search(side.begin(), side.end(), x) ? 'A' : 'C';
        use_matrix(rows);
        enc = encode_matrix(PXN_FALSE);
        leaf_sets = enc.rows;
        w.assign(cuts.size(), 1);
        const Word_layout lay = make_word_layout(enc.table, w.data());
        std::uint64_t draw = seed * 7;
        const Unrooted_tree built = addition_tree(lay, draw);
        Tree_ptr got(treealloc(nb, static_cast<long>(cuts.size())));
        to_branches(built, got.get());
        const Adj a = adjacency(got.get(), 0, n);
        EXPECT_EQ(length(a, w), static_cast<long>(cuts.size()));
        EXPECT_EQ(splits(a), cuts);
        drop_matrix();
    }
    make(40, 60, 71);
    const Word_layout lay = make_word_layout(enc.table, w.data());
    std::uint64_t one = 9, again = 9;
    const Unrooted_tree t = addition_tree(lay, one);
    EXPECT_EQ(t.nb, addition_tree(lay, again).nb);
    Tree_ptr got(treealloc(brcnt(40), 60));
    to_branches(t, got.get());
    EXPECT_EQ(splits(adjacency(got.get(), 0, 40)).size(), 40U - 3U);
}
