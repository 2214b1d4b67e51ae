// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "literal_forms.h"
#include "parsimony/fitch_reference.h"
#include "random/draws.h"
#include "random/ranmar.h"
#include "support.h"
#include "tree/tree_array_internal.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

// The links and object of a record without its change count and set, so that whole expected trees
// can be written as literals and compared with ==.
struct Rec {
    int parent, left, right, object;
    bool operator==(const Rec &) const = default;
};

// Lets a failed comparison print records in the same order as the literals: parent, left, right,
// object.
std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    return os << "{" << r.parent << "," << r.left << "," << r.right << "," << r.object << "}";
}

// Root 0 over (1, 2), record 1 over leaves 5 and 6, record 2 over leaves 3 and
// 4; objects 0 to 4 at records 0, 3, 4, 5 and 6.
const std::vector<Rec> example_tree = {{-1, 1, 2, 0},  {0, 5, 6, -1},  {0, 3, 4, -1},
                                       {2, -1, -1, 1}, {2, -1, -1, 2}, {1, -1, -1, 3},
                                       {1, -1, -1, 4}};

// Copies the links of the first nb records in record order. Unset links come out as -1, which is
// how the expected trees write them.
std::vector<Rec> links(const Branch *t, long nb)
{
    std::vector<Rec> r;
    for (long i = 0; i < nb; i++)
        r.push_back({t[i].parent, t[i].left, t[i].right, t[i].object});
    return r;
}

// A record counts as dirty when the first byte of its set is zero. The numbers come out in
// ascending order, so they can be compared with a literal list.
std::vector<long> dirty_records(const Branch *t, long nb)
{
    std::vector<long> d;
    for (long i = 0; i < nb; i++)
        if (t[i].sset[0] == 0U)
            d.push_back(i);
    return d;
}

// Everything a tree holds but its set pointers.
struct Image {
    std::vector<Rec> recs;
    std::vector<int> changes;
    // The sets of all records one after another, m bytes each, so trees at different addresses
    // compare equal when their contents do.
    std::vector<unsigned char> bytes;
    bool operator==(const Image &) const = default;
};

// Takes the record count and set width from the current matrix, so the matrix that t was allocated
// for must still be in use.
Image image(const Branch *t)
{
    const long nb = brcnt(matrix->n);
    Image im{links(t, nb), {}, {}};
    for (long i = 0; i < nb; i++) {
        im.changes.push_back(t[i].changes);
        im.bytes.insert(im.bytes.end(), t[i].sset, t[i].sset + matrix->m);
    }
    return im;
}

// The first seed from which the draws in pred come out as pred wants, and the
// uniform number that follows them: an operation that makes exactly those
// draws leaves the stream there.
struct Found {
    int seed;
    double next;
};

// Tries seeds from 1 upwards and lets pred make its draws from a freshly seeded stream. If no seed
// fits, the test is marked as failed and a zero result is returned.
template <class Pred> Found seed_where(Pred pred)
{
    for (int seed = 1; seed < 200000; seed++) {
        rinit(seed);
        if (pred()) {
            const double next = uni();
            // Seeds again because pred and the extra draw have used up part of the stream; the
            // operation under test has to start from its beginning.
            rinit(seed);
            return {seed, next};
        }
    }
    ADD_FAILURE() << "no seed found";
    return {0, 0.0};
}

// Checks every shape rule of a tree array and that all records hang from root.
void expect_shape(const Branch *t, long root)
{
    const long n = matrix->n;
    const long nb = brcnt(n);
    // A failed ASSERT leaves only this function, so a caller that must stop as well has to ask for
    // the failure itself.
    ASSERT_TRUE(root >= 0 && root < nb);
    EXPECT_EQ(t[root].parent, UNSET);
    EXPECT_NE(t[root].object, UNSET);
    std::vector<int> seen(n, 0);
    long internal = 0;
    for (long i = 0; i < nb; i++) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const Branch &b = t[i];
        if (b.object != UNSET) {
            ASSERT_TRUE(b.object >= 0 && b.object < n);
            seen[b.object]++;
            if (i != root) {
                EXPECT_EQ(b.left, UNSET);
                EXPECT_EQ(b.right, UNSET);
            }
        } else {
            internal++;
        }
        // The root is the one record with both an object and children; other records have one or
        // the other.
        if (b.object == UNSET || i == root) {
            ASSERT_TRUE(b.left >= 0 && b.left < nb);
            ASSERT_TRUE(b.right >= 0 && b.right < nb);
            EXPECT_EQ(t[b.left].parent, i);
            EXPECT_EQ(t[b.right].parent, i);
        }
        if (i != root) {
            ASSERT_TRUE(b.parent >= 0 && b.parent < nb);
            EXPECT_TRUE(t[b.parent].left == i || t[b.parent].right == i);
        }
    }
    // There are 2n - 3 records and n of them carry an object, which leaves n - 3: for n = 5, 7
    // records and 2 internal ones.
    EXPECT_EQ(internal, n - 3);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
    // Each record is some parent's child once, so a walk from the root that
    // meets every record proves there is no cycle.
    long reached = 0;
    std::vector<long> todo = {root};
    // The bound on reached ends the walk if the links form a cycle: with 7 records it stops after
    // 8 visits, and the count below then fails.
    while (!todo.empty() && reached <= nb) {
        const long i = todo.back();
        todo.pop_back();
        reached++;
        if (t[i].left != UNSET)
            todo.push_back(t[i].left);
        if (t[i].right != UNSET)
            todo.push_back(t[i].right);
    }
    EXPECT_EQ(reached, nb);
}

// Encoded rows, owned by the fixtures, in the form ss_init takes.
struct Enc {
    std::vector<std::vector<unsigned char>> rows;
    std::vector<unsigned char *> ptrs;
    // Encodes the matrix row by row, so row i belongs to object i. The pointers are taken last,
    // because growing a row can move its buffer.
    void from_matrix()
    {
        rows.assign(matrix->n, {});
        for (long i = 0; i < matrix->n; i++)
            for (long k = 0; k < matrix->m; k++)
                rows[i].push_back(base_code(matrix->row[i][k], PXN_FALSE));
        point();
    }
    // Must be called again after rows are added or resized, since ptrs holds plain addresses into
    // their buffers.
    void point()
    {
        ptrs.clear();
        for (auto &r : rows)
            ptrs.push_back(r.data());
    }
};

// Five objects, the smallest tree: every fault of the rewiring shows on it.
class TreeArray : public testing::Test {
  protected:
    // The matrix comes first because the record count, the encoded rows and both allocations are
    // sized from it. The fixed seed gives each test the same random stream.
    void SetUp() override
    {
        use_matrix({"ACGTA", "ACGAA", "AGGTC", "CCGTA", "ACTTG"});
        nb = brcnt(matrix->n);
        enc.from_matrix();
        tree.reset(treealloc(nb, matrix->m));
        other.reset(treealloc(nb, matrix->m));
        rinit(1);
    }
    void TearDown() override { drop_matrix(); }

    // Fills t with the links of recs, loads the leaves, internal records dirty.
    void build(Branch *t, const std::vector<Rec> &recs)
    {
        // Clearing first also resets the change counts, which the loop below does not touch.
        treeclear(t, brcnt(matrix->n));
        for (long i = 0; i < nb; i++) {
            t[i].parent = recs[i].parent;
            t[i].left = recs[i].left;
            t[i].right = recs[i].right;
            t[i].object = recs[i].object;
        }
        // Has to follow the links: a leaf's set is the row of the object it names, so the objects
        // must already be in place.
        ss_init(t, enc.ptrs.data(), nb, matrix->m);
    }
    // Marks every internal record clean, as if evaluated.
    void clean_internals(Branch *t)
    {
        for (long i = 0; i < nb; i++) {
            if (t[i].object == UNSET) {
                // Any nonzero first byte makes a record clean. The count of 3 differs from UNSET,
                // so a test can see whether an operation reset it.
                std::memset(t[i].sset, 1, static_cast<std::size_t>(matrix->m));
                t[i].changes = 3;
            }
        }
    }

    long nb = 0;
    Enc enc;
    // Two trees of the same size, so one can be the source of a copy, swap or rearrangement and
    // the other its destination.
    Tree_ptr tree, other;
};

TEST_F(TreeArray, BrcntAndTreeallocLimits)
{
    EXPECT_EQ(brcnt(5), 7);
    EXPECT_EQ(brcnt(100000), 199997);
    struct Case {
        long n, m;
    };
    // These are the two ends of the accepted range, 7 and 199997 records; the death test shows
    // that 6 and 199998 are refused.
    for (const Case c : {Case{5, 3}, Case{100000, 2}}) {
        SCOPED_TRACE(c.n);
        use_matrix(std::vector<std::string>(c.n, std::string(c.m, 'A')));
        // Hides the fixture's member of the same name, which keeps describing the five-object
        // matrix.
        const long nb = brcnt(c.n);
        Tree_ptr t(treealloc(nb, c.m));
        // The sets follow the records at once, in record order, all zero.
        const auto *area = reinterpret_cast<const unsigned char *>(t.get() + nb);
        for (long i = 0; i < nb; i++)
            ASSERT_EQ(t.get()[i].sset, area + i * c.m);
        EXPECT_TRUE(std::all_of(area, area + nb * c.m, [](unsigned char b) { return b == 0U; }));
        drop_matrix();
    }
}

TEST_F(TreeArray, TreeclearUnsetsEveryFieldAndDirtiesEveryRecord)
{
    build(tree.get(), example_tree);
    treeclear(tree.get(), brcnt(matrix->n));
    for (long i = 0; i < nb; i++) {
        EXPECT_EQ(links(tree.get(), nb)[i], (Rec{-1, -1, -1, -1}));
        EXPECT_EQ(tree.get()[i].changes, UNSET);
        EXPECT_EQ(tree.get()[i].sset[0], 0U);
    }
}

TEST_F(TreeArray, TreecopyIsExactAndKeepsTheDestinationsSets)
{
    build(tree.get(), example_tree);
    // Record 1 is dirty but gets a change count, so the test also shows that a copy carries the
    // count of a dirty record.
    tree.get()[1].changes = 7;
    tree.get()[2].sset[0] = 5; // a clean internal record with a cached set
    tree.get()[2].sset[4] = 9;
    // The destination starts with other links and objects, so a field that the copy left out would
    // show up as a difference.
    build(other.get(), {{-1, 2, 1, 4},
                        {0, 6, 5, -1},
                        {0, 4, 3, -1},
                        {2, -1, -1, 3},
                        {2, -1, -1, 1},
                        {1, -1, -1, 0},
                        {1, -1, -1, 2}});
    std::vector<unsigned char *> own;
    for (long i = 0; i < nb; i++)
        own.push_back(other.get()[i].sset);

    treecopy(other.get(), tree.get(), brcnt(matrix->n), matrix->m);
    EXPECT_EQ(image(other.get()), image(tree.get()));
    // The images leave the set pointers out, so this loop checks apart that the destination still
    // points at its own sets and did not take over the source's.
    for (long i = 0; i < nb; i++)
        EXPECT_EQ(other.get()[i].sset, own[i]);
    // The dirty state travels with the set bytes: record 2 was made clean in the source by its
    // first byte of 5, so record 1 alone is dirty in the copy.
    EXPECT_EQ(dirty_records(other.get(), nb), std::vector<long>{1});
}

TEST_F(TreeArray, TreeswapTwiceRestoresBoth)
{
    Branch *a = tree.get(), *b = other.get();
    long ra = 0, rb = 5;
    // Exchanges the two pointers and the two root numbers; the arrays themselves stay where they
    // are.
    treeswap(&a, &ra, &b, &rb);
    EXPECT_EQ(a, other.get());
    EXPECT_EQ(b, tree.get());
    EXPECT_EQ(ra, 5);
    EXPECT_EQ(rb, 0);
    treeswap(&a, &ra, &b, &rb);
    EXPECT_EQ(a, tree.get());
    EXPECT_EQ(b, other.get());
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 5);
}

TEST_F(TreeArray, Getsister)
{
    build(tree.get(), example_tree);
    // The root has no parent and so no sister, which is reported as UNSET.
    const long cases[][2] = {{0, UNSET}, {1, 2}, {2, 1}, {3, 4}, {4, 3}, {5, 6}, {6, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(getsister(tree.get(), c[0]), c[1]) << "record " << c[0];
}

TEST_F(TreeArray, SsInitLoadsEveryLeafAndDirtiesOnlyInternals)
{
    build(tree.get(), example_tree);
    for (long i = 0; i < nb; i++) {
        const Branch &b = tree.get()[i];
        if (b.object != UNSET) {
            EXPECT_EQ(0, std::memcmp(b.sset, enc.ptrs[b.object], matrix->m)) << "record " << i;
        }
    }
    EXPECT_EQ(dirty_records(tree.get(), nb), (std::vector<long>{1, 2}));
}

// --- Random trees ---

TEST_F(TreeArray, RandtreeFollowsTheDrawsOfTheWorkedExample)
{
    // Topology draws 1, 1 (rejected: record 2 is no longer a leaf), 0; then
    // one randpint(4) per leaf, redrawn while the number is taken.
    std::vector<long> objects;
    // The predicate repeats the draws that randtree is expected to make. Topology draw d names
    // record d + 1: the draw 1 gives record 2 the children 3 and 4, and the draw 0 later gives
    // record 1 the children 5 and 6.
    const Found f = seed_where([&] {
        if (randpint(1) != 1 || randpint(3) != 1 || randpint(3) != 0)
            return false;
        // The predicate runs once per seed, so objects left from a rejected seed have to be
        // removed.
        objects.clear();
        std::vector<bool> taken(5, false);
        for (int leaf = 0; leaf < 5; leaf++) {
            long o;
            do
                o = randpint(4);
            while (taken[o]);
            taken[o] = true;
            objects.push_back(o);
        }
        return true;
    });
    randtree(tree.get(), matrix->n);
    // Objects are handed out in record order to the records that carry one: 0, 3, 4, 5, 6.
    const std::vector<Rec> want = {{-1, 1, 2, int(objects[0])},
                                   {0, 5, 6, -1},
                                   {0, 3, 4, -1},
                                   {2, -1, -1, int(objects[1])},
                                   {2, -1, -1, int(objects[2])},
                                   {1, -1, -1, int(objects[3])},
                                   {1, -1, -1, int(objects[4])}};
    EXPECT_EQ(links(tree.get(), nb), want) << "seed " << f.seed;
    // The next number matches only if randtree used up exactly the predicted draws, neither more
    // nor fewer.
    EXPECT_EQ(uni(), f.next);
    for (long i = 0; i < nb; i++)
        EXPECT_EQ(tree.get()[i].changes, UNSET);
}

TEST_F(TreeArray, RandomTreesKeepTheShapeOfConstruction)
{
    for (long n : {5L, 6L, 17L, 64L}) {
        use_matrix(std::vector<std::string>(n, "A"));
        const long nb = brcnt(n);
        Tree_ptr t(treealloc(nb, 1)), again(treealloc(nb, 1));
        for (int seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
            rinit(seed);
            randtree(t.get(), matrix->n);
            expect_shape(t.get(), 0);
            EXPECT_EQ(t.get()[0].left, 1);
            EXPECT_EQ(t.get()[0].right, 2);
            for (long i = 0; i < nb; i++)
                if (t.get()[i].object == UNSET) {
                    // Children are made in pairs of neighbouring records, left before right, so
                    // this holds for every internal record of a new tree.
                    EXPECT_EQ(t.get()[i].right, t.get()[i].left + 1);
                }
            // The same seed must give the same tree again, even in an array that still holds the
            // previous one.
            rinit(seed);
            randtree(again.get(), matrix->n);
            EXPECT_EQ(links(again.get(), nb), links(t.get(), nb));
        }
        drop_matrix();
    }
}

TEST_F(TreeArray, RandtreeOfMaxN)
{
    use_matrix(std::vector<std::string>(MAX_N, "A"));
    Tree_ptr t(treealloc(brcnt(MAX_N), 1));
    rinit(7);
    randtree(t.get(), matrix->n);
    expect_shape(t.get(), 0);
    drop_matrix();
}

// --- Rearrangements ---

TEST_F(TreeArray, InterchangeWorkedExample)
{
    struct Case {
        bool low_x;
        std::vector<Rec> want;
    };
    // Record 2 is chosen and its sister is record 1. Below one half, right child 4 moves up into
    // the sister's place; otherwise left child 3 does. The child that stays becomes the left child
    // of record 2, and record 1 its right child.
    const Case cases[] = {
        {true,
         {{-1, 4, 2, 0},
          {2, 5, 6, -1},
          {0, 3, 1, -1},
          {2, -1, -1, 1},
          {0, -1, -1, 2},
          {1, -1, -1, 3},
          {1, -1, -1, 4}}},
        {false,
         {{-1, 3, 2, 0},
          {2, 5, 6, -1},
          {0, 4, 1, -1},
          {0, -1, -1, 1},
          {2, -1, -1, 2},
          {1, -1, -1, 3},
          {1, -1, -1, 4}}},
    };
    build(tree.get(), example_tree);
    clean_internals(tree.get());
    const Image source = image(tree.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.low_x);
        // The first draw names the root or a leaf and is redrawn.
        const Found f = seed_where([&] {
            const long first = randpint(6);
            return first != 1 && first != 2 && randpint(6) == 2 && (uni() < 0.5) == c.low_x;
        });
        mutate_nni(other.get(), tree.get(), 0, brcnt(matrix->n), matrix->m);
        EXPECT_EQ(links(other.get(), nb), c.want) << "seed " << f.seed;
        // Record 1 was moved with its whole subtree, so its cached set still holds; just the
        // objects below record 2 have changed.
        EXPECT_EQ(dirty_records(other.get(), nb), std::vector<long>{2});
        EXPECT_EQ(uni(), f.next);
        EXPECT_EQ(image(tree.get()), source);
    }
}

TEST_F(TreeArray, SubtreeMoveWorkedExample)
{
    build(tree.get(), example_tree);
    clean_internals(tree.get());
    const Image source = image(tree.get());
    // src: the root and the root's children are redrawn; dest: src, its
    // parent, its sister and the root are redrawn.
    const Found f = seed_where([] {
        // Draws 0 to 2 name the root or its children and are rejected, then 3 becomes the source.
        // Of the destination draws 0, 2, 3 and 4 are rejected, and 5 is taken.
        const long s = randpint(6);
        if (s > 2 || randpint(6) != 3)
            return false;
        const long d = randpint(6);
        return (d == 0 || d == 2 || d == 3 || d == 4) && randpint(6) == 5;
    });
    mutate_spr(other.get(), tree.get(), 0, brcnt(matrix->n), matrix->m);
    // Taking out leaf 3 frees its parent, record 2, and sister 4 moves up to the root. Record 2 is
    // then placed between records 1 and 5, with the destination 5 on its left and the moved leaf 3
    // on its right.
    const std::vector<Rec> want = {{-1, 1, 4, 0},  {0, 2, 6, -1},  {1, 5, 3, -1}, {2, -1, -1, 1},
                                   {0, -1, -1, 2}, {2, -1, -1, 3}, {1, -1, -1, 4}};
    EXPECT_EQ(links(other.get(), nb), want) << "seed " << f.seed;
    // Record 1 is dirty because the leaf has arrived below it, and record 2 because it has new
    // children.
    EXPECT_EQ(dirty_records(other.get(), nb), (std::vector<long>{1, 2}));
    EXPECT_EQ(other.get()[2].changes, UNSET); // the record was freed and reused
    EXPECT_EQ(uni(), f.next);
    EXPECT_EQ(image(tree.get()), source);
}

TEST_F(TreeArray, SubtreeMoveOfALeafReachesOnlyTheLegalBranches)
{
    build(tree.get(), example_tree);
    std::set<long> dests;
    for (int seed = 1; seed <= 400; seed++) {
        rinit(seed);
        mutate_spr(other.get(), tree.get(), 0, brcnt(matrix->n), matrix->m);
        // Moving leaf 3 reuses its parent, record 2, with the leaf on the right.
        if (other.get()[2].right == 3)
            dests.insert(other.get()[2].left);
    }
    // Of the seven records, four are ruled out for leaf 3: the root 0, its parent 2, itself and
    // its sister 4.
    EXPECT_EQ(dests, (std::set<long>{1, 5, 6}));
}

TEST_F(TreeArray, IsDescendantAndMakeDirtyBelow)
{
    build(tree.get(), example_tree);
    for (long x = 0; x < nb; x++) {
        // The relation is strict: no record is its own descendant, not even the root.
        EXPECT_FALSE(is_descendant(tree.get(), 0, x, x));
        if (x != 0) {
            EXPECT_TRUE(is_descendant(tree.get(), 0, 0, x));
        }
    }
    EXPECT_TRUE(is_descendant(tree.get(), 0, 2, 3));
    EXPECT_FALSE(is_descendant(tree.get(), 0, 1, 3));
    EXPECT_FALSE(is_descendant(tree.get(), 0, 3, 2));

    clean_internals(tree.get());
    // The starting record itself is marked too, while the root, which carries an object, stays
    // clean.
    make_dirty_below(tree.get(), 1);
    EXPECT_EQ(dirty_records(tree.get(), nb), std::vector<long>{1});
}

TEST_F(TreeArray, MakeDirtyBelowWalksToTheRoot)
{
    // A caterpillar: root 0 over (1, 2), then each internal record over a
    // leaf on the left and the next internal record on the right.
    use_matrix(std::vector<std::string>(7, "A"));
    const long nb = brcnt(7);
    Tree_ptr t(treealloc(nb, 1));
    treeclear(t.get(), brcnt(matrix->n));
    const std::vector<Rec> recs = {{-1, 1, 2, 0},  {0, -1, -1, 1}, {0, 3, 4, -1}, {2, -1, -1, 2},
                                   {2, 5, 6, -1},  {4, -1, -1, 3}, {4, 7, 8, -1}, {6, -1, -1, 4},
                                   {6, 9, 10, -1}, {8, -1, -1, 5}, {8, -1, -1, 6}};
    for (long i = 0; i < nb; i++) {
        t.get()[i].parent = recs[i].parent;
        t.get()[i].left = recs[i].left;
        t.get()[i].right = recs[i].right;
        t.get()[i].object = recs[i].object;
        // Makes every record clean, leaves included, so each zero found later was written by the
        // call under test.
        t.get()[i].sset[0] = 1;
    }
    make_dirty_below(t.get(), 6);
    // From record 6 the walk goes up through 4 and 2. Record 8 hangs below the start and keeps its
    // cached set.
    EXPECT_EQ(dirty_records(t.get(), nb), (std::vector<long>{2, 4, 6}));
    drop_matrix();
}

// --- Rerooting ---

TEST_F(TreeArray, RerootWorkedExampleAndItsInverse)
{
    // Both forms give the same links; the fast one marks dirty only record
    // 1, the one on the path between the roots (record 2 keeps its subtree
    // and its cached set), the literal one every internal record.
    for (long (*reroot)(Branch *, long, long, long) : {pxn_reroot_literal, pxn_reroot}) {
        // When LITERAL_FORMS is set, pxn_reroot too is expected to mark every internal record
        // dirty.
        const bool literal = reroot == pxn_reroot_literal || LITERAL_FORMS;
        SCOPED_TRACE(literal ? "literal" : "fast");
        build(tree.get(), example_tree);
        clean_internals(tree.get());
        // Saved because leaf 5 becomes the root, and its own set must come through the change
        // unaltered.
        const std::vector<unsigned char> leaf5(tree.get()[5].sset, tree.get()[5].sset + matrix->m);
        EXPECT_EQ(reroot(tree.get(), 0, 5, nb), 0);
        // The path 0, 1, 5 is turned over: record 5 takes its former parent 1 and sister 6 as
        // children, and record 1 takes the old root 0 and its former sister 2. Record 2 only gets
        // a new parent.
        const std::vector<Rec> want = {{1, -1, -1, 0}, {5, 0, 2, -1}, {1, 3, 4, -1}, {2, -1, -1, 1},
                                       {2, -1, -1, 2}, {-1, 1, 6, 3}, {5, -1, -1, 4}};
        EXPECT_EQ(links(tree.get(), nb), want);
        const std::vector<long> dirty = literal ? std::vector<long>{1, 2} : std::vector<long>{1};
        EXPECT_EQ(dirty_records(tree.get(), nb), dirty);
        EXPECT_EQ(std::vector<unsigned char>(tree.get()[5].sset, tree.get()[5].sset + matrix->m),
                  leaf5);
        expect_shape(tree.get(), 5);

        // Going back restores even the left and right order of the children, since the links are
        // compared exactly.
        reroot(tree.get(), 5, 0, nb);
        EXPECT_EQ(links(tree.get(), nb), example_tree);
    }
}

TEST_F(TreeArray, ObjrerootAndArbreroot)
{
    build(tree.get(), example_tree);
    clean_internals(tree.get());
    // Already at the root: no link moves, but the internals still go dirty.
    EXPECT_EQ(objreroot(tree.get(), 0, 0, brcnt(matrix->n)), 0);
    EXPECT_EQ(links(tree.get(), nb), example_tree);
    EXPECT_EQ(dirty_records(tree.get(), nb), (std::vector<long>{1, 2}));

    // The argument is an object but the result is a record: object 3 sits at record 5.
    EXPECT_EQ(objreroot(tree.get(), 0, 3, brcnt(matrix->n)), 5);
    expect_shape(tree.get(), 5);
    // No target is given here: arbreroot picks the new root itself and returns its record.
    EXPECT_EQ(arbreroot(tree.get(), 5, brcnt(matrix->n)), 0);
    EXPECT_EQ(arbreroot(tree.get(), 0, brcnt(matrix->n)), 3);
    expect_shape(tree.get(), 3);
}

// --- Comparison by splits ---

TEST_F(TreeArray, SplitsOfTheExampleInPreorderThenCanonical)
{
    build(tree.get(), example_tree);
    // Three places are enough: a split leaves out the root's object and at least one more of the
    // five.
    std::int32_t a[3], b[3];
    // One set for each of the n - 3 = 2 internal records; the counts stay unset until fillsets
    // writes them.
    Objset sets[2] = {{a, UNSET}, {b, UNSET}};
    fillsets(sets, tree.get(), 0);
    auto members = [](const Objset &s) { return std::vector<int>(s.set, s.set + s.cnt); };
    EXPECT_EQ(members(sets[0]), (std::vector<int>{3, 4})); // record 1
    EXPECT_EQ(members(sets[1]), (std::vector<int>{1, 2})); // record 2
    sort(sets, 2);
    // Both sets have two members, so the smaller first member decides the order.
    EXPECT_EQ(members(sets[0]), (std::vector<int>{1, 2}));
    EXPECT_EQ(members(sets[1]), (std::vector<int>{3, 4}));
}

TEST_F(TreeArray, OsetcmpOrdersBySizeThenMembers)
{
    struct Case {
        std::vector<std::int32_t> x, y;
        int want;
    };
    // Size comes before content, so {4} precedes {0, 1}. With equal sizes the first differing
    // member decides: {1, 2, 9} precedes {1, 3, 4} although 9 is larger than 4.
    const Case cases[] = {{{4}, {0, 1}, -1},   {{0, 1}, {4}, 1},           {{0, 5}, {1, 2}, -1},
                          {{1, 2}, {0, 5}, 1}, {{1, 2, 9}, {1, 3, 4}, -1}, {{2, 7}, {2, 7}, 0}};
    for (Case c : cases) {
        const Objset x = {c.x.data(), std::int32_t(c.x.size())};
        const Objset y = {c.y.data(), std::int32_t(c.y.size())};
        EXPECT_EQ(osetcmp(&x, &y), c.want)
            << testing::PrintToString(c.x) << " vs " << testing::PrintToString(c.y);
    }
}

// --- Properties over random trees ---

// A copy of t with its records renumbered by a random permutation and the
// children of every record swapped with probability one half.
long shuffled_copy(Branch *dest, const Branch *t, long root, std::mt19937 &gen)
{
    // perm[i] is the new number of record i. Every link goes through the same map, with UNSET kept
    // as it is, so the copy is the same tree in another order; the root's new number is returned.
    const long nb = brcnt(matrix->n);
    std::vector<long> perm(nb);
    std::iota(perm.begin(), perm.end(), 0L);
    std::shuffle(perm.begin(), perm.end(), gen);
    auto map = [&](long i) { return i == UNSET ? UNSET : static_cast<std::int32_t>(perm[i]); };
    for (long i = 0; i < nb; i++) {
        Branch &d = dest[perm[i]];
        d.parent = map(t[i].parent);
        d.left = map(t[i].left);
        d.right = map(t[i].right);
        if (gen() % 2 != 0)
            std::swap(d.left, d.right);
        d.object = t[i].object;
        d.changes = t[i].changes;
        std::memcpy(d.sset, t[i].sset, static_cast<std::size_t>(matrix->m));
    }
    return perm[root];
}

// The length when every internal record is recomputed, and the copy holding it.
long full_length(Branch *scratch, const Branch *t, long root, const long *w)
{
    // Works on a copy, so the caller's cached sets survive. With every internal record dirty, the
    // length cannot rest on an old set.
    treecopy(scratch, t, brcnt(matrix->n), matrix->m);
    for (long i = 0; i < brcnt(matrix->n); i++)
        if (scratch[i].object == UNSET)
            scratch[i].sset[0] = 0U;
    return getplen(scratch, root, matrix->m, matrix->n, w);
}

TEST_F(TreeArray, RandomRearrangementsKeepShapeLengthAndSplits)
{
    // This generator sets sizes, data and test choices, while rinit seeds the stream of the tree
    // operations. Standard distributions and std::shuffle may give different values in different
    // libraries, so the rounds can vary between platforms.
    std::mt19937 gen(20260101);
    rinit(4242);
    for (int round = 0; round < 12; round++) {
        const long n = std::uniform_int_distribution<long>(20, 200)(gen);
        const long m = std::uniform_int_distribution<long>(1, 40)(gen);
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " m " << m);
        use_matrix(std::vector<std::string>(n, std::string(m, 'A')));
        const long nb = brcnt(n);
        Enc enc;
        enc.rows.assign(n, std::vector<unsigned char>(m));
        // Codes run from 1 to 31 and leave out zero, because a zero first byte would mark a leaf
        // as dirty.
        for (auto &r : enc.rows)
            for (auto &b : r)
                b = static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 31)(gen));
        enc.point();
        std::vector<long> w(m);
        for (auto &x : w)
            x = std::uniform_int_distribution<long>(0, 4)(gen);

        Tree_ptr cur(treealloc(nb, m)), prop(treealloc(nb, m)), full(treealloc(nb, m)),
            alt(treealloc(nb, m));
        randtree(cur.get(), matrix->n);
        ss_init(cur.get(), enc.ptrs.data(), nb, m);
        long root = 0;
        // Fills the cached sets of the first tree, so the later steps start from clean records and
        // depend on the right ones being marked dirty.
        getplen(cur.get(), root, m, n, w.data());

        for (int step = 0; step < 150; step++) {
            SCOPED_TRACE(step);
            // Of every five steps, two are interchanges (0 and 2), one is a subtree move (1), and
            // two reroot a copy (3 by arbreroot, 4 at a random object).
            const int kind = step % 5;
            long proot = root;
            if (kind == 3) {
                treecopy(prop.get(), cur.get(), brcnt(matrix->n), matrix->m);
                proot = arbreroot(prop.get(), root, brcnt(matrix->n));
            } else if (kind == 4) {
                treecopy(prop.get(), cur.get(), brcnt(matrix->n), matrix->m);
                proot = objreroot(prop.get(), root, long(gen() % n), brcnt(matrix->n));
            } else if (kind % 2 == 0) {
                mutate_nni(prop.get(), cur.get(), root, brcnt(matrix->n), matrix->m);
            } else {
                mutate_spr(prop.get(), cur.get(), root, brcnt(matrix->n), matrix->m);
            }
            expect_shape(prop.get(), proot);
            // Stops the test at the first broken tree, since evaluating one with wrong links could
            // fail in unrelated ways.
            if (HasFatalFailure() || HasFailure())
                return;

            // Recomputes just what the operation marked dirty; a record wrongly left clean would
            // make this length or its cached sets differ from the full recomputation.
            const long len = getplen(prop.get(), proot, m, n, w.data());
            ASSERT_EQ(len, full_length(full.get(), prop.get(), proot, w.data()));
            // Not only the total: every cached set and count is as fresh.
            ASSERT_EQ(image(prop.get()), image(full.get()));

            if (step % 10 == 0) {
                const Image before = image(prop.get());
                long r = shuffled_copy(alt.get(), prop.get(), proot, gen);
                // Splits do not depend on record numbers, child order or root, so the comparison
                // must still report the same tree after all three have changed.
                r = objreroot(alt.get(), r, long(gen() % n), brcnt(matrix->n));
                EXPECT_EQ(treecmp(prop.get(), proot, alt.get(), r, brcnt(matrix->n), matrix->m),
                          SAME);
                EXPECT_EQ(treecmp(alt.get(), r, prop.get(), proot, brcnt(matrix->n), matrix->m),
                          SAME);
                // An interchange replaces one split by another, so the result can never have the
                // same splits as its source. It keeps the root record, which is why proot serves
                // for both trees.
                mutate_nni(alt.get(), prop.get(), proot, brcnt(matrix->n), matrix->m);
                EXPECT_EQ(treecmp(prop.get(), proot, alt.get(), proot, brcnt(matrix->n), matrix->m),
                          DIFFERENT);
                EXPECT_EQ(image(prop.get()), before);
            }
            // Takes over about two proposals in three; the others are overwritten by the next
            // step.
            if (gen() % 3 != 0) {
                // The swap works on plain pointers, so both owners let go first. Otherwise the
                // first reset would free an array that the other pointer still names.
                Branch *c = cur.release(), *p = prop.release();
                treeswap(&c, &root, &p, &proot);
                cur.reset(c);
                prop.reset(p);
            }
        }
        drop_matrix();
    }
}

TEST_F(TreeArray, TreecmpOfSmallTrees)
{
    // Every rooting of every tree of 6 objects against every other tree.
    use_matrix(std::vector<std::string>(6, "A"));
    const long nb = brcnt(6);
    std::vector<Tree_ptr> trees;
    for (int seed = 1; seed <= 60; seed++) {
        rinit(seed);
        trees.emplace_back(treealloc(nb, 1));
        randtree(trees.back().get(), matrix->n);
    }
    // Same splits iff the same set of splits, computed here independently.
    auto splits = [&](const Branch *t) {
        std::set<std::vector<int>> s;
        for (long i = 0; i < nb; i++) {
            if (t[i].object != UNSET)
                continue;
            // Collects the objects below internal record i with an explicit stack; a record with
            // an object ends its branch.
            std::vector<int> below;
            std::vector<long> todo = {i};
            while (!todo.empty()) {
                const long j = todo.back();
                todo.pop_back();
                if (t[j].object != UNSET)
                    below.push_back(t[j].object);
                else
                    todo.insert(todo.end(), {t[j].left, t[j].right});
            }
            // Normalise to the side without object 0.
            std::vector<int> side;
            // A split can be named by either side, so the side without object 0 is used: {0, 2, 3}
            // below a record is stored as {1, 4, 5}, while {4, 5} stays as it is.
            const bool has0 = std::find(below.begin(), below.end(), 0) != below.end();
            for (int o = 0; o < 6; o++)
                if ((std::find(below.begin(), below.end(), o) != below.end()) != has0)
                    side.push_back(o);
            s.insert(side);
        }
        return s;
    };
    Tree_ptr moved(treealloc(nb, 1));
    int same = 0;
    for (const auto &a : trees) {
        for (const auto &b : trees) {
            // Reroots a copy, so b is still rooted at record 0 for the following pairs.
            treecopy(moved.get(), b.get(), brcnt(matrix->n), matrix->m);
            const long r = arbreroot(moved.get(), 0, brcnt(matrix->n));
            const long want = splits(a.get()) == splits(b.get()) ? SAME : DIFFERENT;
            same += want == SAME;
            EXPECT_EQ(treecmp(a.get(), 0, moved.get(), r, brcnt(matrix->n), matrix->m), want);
        }
    }
    // Each of the 60 trees matches itself, so a larger count needs two different seeds with the
    // same tree. This makes sure that SAME is also tested between separately built trees.
    EXPECT_GT(same, int(trees.size())); // some distinct seeds gave the same tree
    drop_matrix();
}

// --- Fatal paths ---

class TreeArrayDeathTest : public TreeArray {};

TEST_F(TreeArrayDeathTest, TreeallocRejectsBranchCountsOutsideTheLimits)
{
    // EXPECT_EXIT runs the statement in a child process and matches its standard error, so the
    // message has to be redirected there from standard output.
    EXPECT_EXIT(stdout_to_stderr([] { treealloc(6, 1); }), testing::ExitedWithCode(1),
                "assertion failed at 'tree_array.cpp' line [0-9]+: nbranches >= MIN_BRANCHES");
    EXPECT_EXIT(stdout_to_stderr([] { treealloc(199998, 1); }), testing::ExitedWithCode(1),
                "assertion failed at 'tree_array.cpp' line [0-9]+: nbranches <= MAX_BRANCHES");
}

TEST_F(TreeArrayDeathTest, InconsistentArraysAreReported)
{
    build(tree.get(), example_tree);
    Branch *t = tree.get();
    t[2].left = 6; // record 3 still names 2 as its parent
    char want[256];
    // The message contains the address of the array, so the expected text has to be put together
    // at run time.
    std::snprintf(want, sizeof want,
                  "internal error in tree array %p: branch record 3 says\nit has parent 2, but "
                  "branch record 2 has left child 6\nand right child 4",
                  static_cast<const void *>(t));
    EXPECT_EXIT(stdout_to_stderr([t] { getsister(t, 3); }), testing::ExitedWithCode(1),
                std::string("FATAL ERROR: ") + want);

    build(tree.get(), example_tree);
    // Record 6 held object 4, so this one change causes both errors below: object 2 is now claimed
    // by records 4 and 6, and object 4 by none.
    t[6].object = 2;
    std::snprintf(want, sizeof want,
                  "internal error in tree array %p, 2 branch records claim\nobject 2",
                  static_cast<const void *>(t));
    EXPECT_EXIT(stdout_to_stderr([t] { objreroot(t, 0, 2, brcnt(matrix->n)); }),
                testing::ExitedWithCode(1), std::string("FATAL ERROR: ") + want);
    std::snprintf(want, sizeof want,
                  "internal error: in tree array %p, no branch is associated\nwith proposed "
                  "root object 4",
                  static_cast<const void *>(t));
    EXPECT_EXIT(stdout_to_stderr([t] { objreroot(t, 0, 4, brcnt(matrix->n)); }),
                testing::ExitedWithCode(1), std::string("FATAL ERROR: ") + want);
}

TEST_F(TreeArrayDeathTest, RerootNeedsAnotherLeaf)
{
    build(tree.get(), example_tree);
    Branch *t = tree.get();
    EXPECT_EXIT(stdout_to_stderr([t] { pxn_reroot(t, 0, 0, brcnt(matrix->n)); }),
                testing::ExitedWithCode(1),
                "assertion failed at 'tree_array.cpp' line [0-9]+: newroot != oldroot");
    // Record 2 is internal and carries no object, so it cannot become a root.
    EXPECT_EXIT(stdout_to_stderr([t] { pxn_reroot(t, 0, 2, brcnt(matrix->n)); }),
                testing::ExitedWithCode(1),
                "assertion failed at 'tree_array.cpp' line [0-9]+: barray\\[newroot\\].object != "
                "UNSET");
}

} // namespace
