// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "support.h"
#include "tree/split_hash.h"
#include "tree/tree_array.h"
#include "tree/tree_stack.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

// Gives each test a matrix of seven objects, its encoded rows and freshly seeded random numbers,
// so a test's trees don't depend on which tests ran before it. random_tree reads matrix, nb and
// enc together: a test that calls use_matrix for another size must also set nb and enc again
// before it makes a tree.
class TreeStack : public testing::Test {
  protected:
    void SetUp() override
    {
        use_matrix({"ACGTAC", "ACGAAC", "AGGTCC", "CCGTAA", "ACTTGA", "TCGTAG", "GGGTCA"});
        nb = brcnt(matrix->n);
        enc = encode_matrix(PXN_FALSE);
        rinit(1234);
    }
    void TearDown() override { drop_matrix(); }

    // A random tree over the matrix, with its leaves loaded.
    Tree_ptr random_tree()
    {
        Tree_ptr t(treealloc(nb, matrix->m));
        randtree(t.get(), matrix->n);
        ss_init(t.get(), enc.rows.data(), nb, matrix->m);
        return t;
    }
    // A tree that differs from every tree in others.
    Tree_ptr distinct_tree(const std::vector<const Branch *> &others)
    {
        // Draws until a tree differs from all the given ones, so it would never return if others
        // held every possible tree. Seven objects have 945 unrooted binary trees and callers pass
        // at most three, so a few draws are enough. With an empty list the first draw is returned.
        for (;;) {
            Tree_ptr t = random_tree();
            bool fresh = true;
            for (const Branch *o : others)
                fresh =
                    fresh && treecmp(o, 0, t.get(), 0, brcnt(matrix->n), matrix->m) == DIFFERENT;
            if (fresh)
                return t;
        }
    }
    std::string print_all(Treestack *sp, long *count)
    {
        std::FILE *fp = std::tmpfile();
        *count = treestack_print(sp, fp, matrix->rowtitle);
        return close_and_read(fp);
    }
    // Prints one tree through a stack of its own, which gives the expected text for that tree
    // inside a larger stack's output.
    std::string print_one(const Branch *t, long root)
    {
        Treestack one = treestack_new(matrix->n, matrix->m);
        treestack_push(&one, t, root);
        long count;
        std::string text = print_all(&one, &count);
        treestack_free(&one);
        return text;
    }

    // The stack's top tree pops with exactly the links and root of want.
    void expect_pops_as(Treestack *sp, const Branch *want, long want_root)
    {
        // Compares record by record, because treecmp would also accept the same tree with other
        // rooting or numbering. The pop takes the tree off the stack. A failed ASSERT here leaves
        // only this helper; the calling test goes on.
        Tree_ptr got(treealloc(nb, matrix->m));
        long root = UNSET;
        ASSERT_EQ(treestack_pop(got.get(), &root, sp, enc.rows.data()), 1);
        EXPECT_EQ(root, want_root);
        for (long i = 0; i < nb; i++) {
            const Branch &g = got.get()[i], &w = want[i];
            ASSERT_EQ(g.parent, w.parent) << i;
            ASSERT_EQ(g.left, w.left) << i;
            ASSERT_EQ(g.right, w.right) << i;
            ASSERT_EQ(g.object, w.object) << i;
        }
    }

    // Number of Branch records in a tree over the current matrix; it sizes the allocations and
    // bounds the loops over records.
    long nb = 0;
    Encoded enc;
};

// The same behaviour from both forms of the stack: false the fast one,
// true the literal one.
class TreeStackForms : public TreeStack, public testing::WithParamInterface<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Forms, TreeStackForms, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             // The name replaces the default index in the test's name, so a
                             // failure says which form broke.
                             return std::string(info.param ? "literal" : "fast");
                         });

TEST_P(TreeStackForms, RefusesTreesWithTheSameSplits)
{
    Treestack st = treestack_new(matrix->n, matrix->m, GetParam());
    Tree_ptr t = random_tree();
    EXPECT_EQ(treestack_push(&st, t.get(), 0), 1);
    EXPECT_EQ(st.size, 1);
    EXPECT_EQ(st.next, 1);

    Tree_ptr rerooted(treealloc(nb, matrix->m));
    // arbreroot changes the tree in place, so it works on a copy and t stays valid with root 0.
    // The root it returns belongs to the copy and must go with it into each push.
    treecopy(rerooted.get(), t.get(), brcnt(matrix->n), matrix->m);
    const long r = arbreroot(rerooted.get(), 0, brcnt(matrix->n));
    EXPECT_EQ(treestack_push(&st, t.get(), 0), 0);
    EXPECT_EQ(treestack_push(&st, rerooted.get(), r), 0);
    // Records without an object are the inner ones. Swapping their two children changes the
    // drawing of the tree but none of its splits, so the push must still be refused.
    for (long i = 0; i < nb; i++)
        if (rerooted.get()[i].object == UNSET)
            std::swap(rerooted.get()[i].left, rerooted.get()[i].right);
    EXPECT_EQ(treestack_push(&st, rerooted.get(), r), 0);
    EXPECT_EQ(st.next, 1);
    EXPECT_EQ(st.size, 1);
    treestack_free(&st);
    EXPECT_EQ(st.size, 0);
    EXPECT_EQ(st.stack, nullptr);
}

TEST_P(TreeStackForms, ClearedStackReusesItsElements)
{
    Tree_ptr t1 = random_tree();
    // The trees must differ pairwise, or a push would return 0 as a duplicate and the counts below
    // would not hold.
    Tree_ptr t2 = distinct_tree({t1.get()});
    Tree_ptr t3 = distinct_tree({t1.get(), t2.get()});
    Tree_ptr t4 = distinct_tree({t1.get(), t2.get(), t3.get()});
    Treestack st = treestack_new(matrix->n, matrix->m, GetParam());
    for (const Branch *t : {t1.get(), t2.get(), t3.get()})
        EXPECT_EQ(treestack_push(&st, t, 0), 1);
    // Clearing sets next to 0 but keeps the elements: three more pushes leave size at 3, and only
    // the fourth tree raises it to 4. The pushes must return 1 again, so cleared trees no longer
    // count as duplicates.
    treestack_clear(&st);
    EXPECT_EQ(st.next, 0);
    for (const Branch *t : {t1.get(), t2.get(), t3.get()})
        EXPECT_EQ(treestack_push(&st, t, 0), 1);
    EXPECT_EQ(st.size, 3);
    EXPECT_EQ(treestack_push(&st, t4.get(), 0), 1);
    EXPECT_EQ(st.size, 4);
    treestack_free(&st);
}

TEST_P(TreeStackForms, PopOfEmptyStackChangesNothing)
{
    Treestack st = treestack_new(matrix->n, matrix->m, GetParam());
    Tree_ptr t = random_tree();
    Tree_ptr before(treealloc(nb, matrix->m));
    treecopy(before.get(), t.get(), brcnt(matrix->n), matrix->m);
    // An unrooted binary tree of seven leaves has 12 nodes, so 77 can't be a real root, and any
    // write to root by the failed pop shows.
    long root = 77;
    EXPECT_EQ(treestack_pop(t.get(), &root, &st, enc.rows.data()), 0);
    EXPECT_EQ(root, 77);
    EXPECT_EQ(treecmp(t.get(), 0, before.get(), 0, brcnt(matrix->n), matrix->m), SAME);

    treestack_push(&st, before.get(), 0);
    EXPECT_EQ(treestack_pop(t.get(), &root, &st, enc.rows.data()), 1);
    EXPECT_EQ(root, 0);
    // The pop lowers next only; size still counts the element, which stays allocated for the next
    // push.
    EXPECT_EQ(st.next, 0);
    EXPECT_EQ(st.size, 1);
    treestack_free(&st);
}

TEST_P(TreeStackForms, PrintsOldestFirstEachFromObjectZero)
{
    Treestack st = treestack_new(matrix->n, matrix->m, GetParam());
    // Starts at a value no count can have, so a print that never sets it is caught even for the
    // empty stack.
    long count = -1;
    EXPECT_EQ(print_all(&st, &count), "");
    EXPECT_EQ(count, 0);

    Tree_ptr t1 = random_tree();
    Tree_ptr t2 = distinct_tree({t1.get()});
    Tree_ptr moved(treealloc(nb, matrix->m));
    treecopy(moved.get(), t2.get(), brcnt(matrix->n), matrix->m);
    const long r2 = arbreroot(moved.get(), 0, brcnt(matrix->n)); // stored away from object 0
    treestack_push(&st, t1.get(), 0);
    treestack_push(&st, moved.get(), r2);
    const std::string text = print_all(&st, &count);
    EXPECT_EQ(count, 2);
    // The second tree is stored as moved with root r2, but its expected text comes from t2 with
    // root 0. The two agree only if the output doesn't depend on the stored rooting.
    EXPECT_EQ(text, print_one(t1.get(), 0) + print_one(t2.get(), 0));
    // With the search limited to position 0, rfind tests for a prefix.
    EXPECT_EQ(text.rfind("(S0,\n", 0), 0U);
    EXPECT_EQ(print_all(&st, &count), text) << "printing must not change the stored trees";
    treestack_free(&st);
}

TEST_P(TreeStackForms, TransferDropsTreesTheDestinationHolds)
{
    Tree_ptr t1 = random_tree();
    Tree_ptr t2 = distinct_tree({t1.get()});
    Tree_ptr t3 = distinct_tree({t1.get(), t2.get()});
    Treestack src = treestack_new(matrix->n, matrix->m, GetParam()),
              dest = treestack_new(matrix->n, matrix->m, GetParam());
    for (const Branch *t : {t1.get(), t2.get(), t3.get()})
        treestack_push(&src, t, 0);
    treestack_push(&dest, t2.get(), 0);
    // Taken from the top of src, t3 is added, t2 is refused as already held and t1 is added, so
    // dest ends with 1 + 3 - 1 = 3 trees. src must end empty although one of its trees was
    // refused.
    treestack_transfer(&dest, &src);
    EXPECT_EQ(src.next, 0);
    ASSERT_EQ(dest.next, 3);
    // Bottom first the stack holds t2, t3, t1; popping gives them top first.
    Tree_ptr out(treealloc(nb, matrix->m));
    long root;
    for (const Branch *want : {t1.get(), t3.get(), t2.get()}) {
        ASSERT_EQ(treestack_pop(out.get(), &root, &dest, enc.rows.data()), 1);
        EXPECT_EQ(treecmp(out.get(), root, want, 0, brcnt(matrix->n), matrix->m), SAME);
    }
    treestack_free(&src);
    treestack_free(&dest);
}

// Over many random trees of six objects, many of them equal, a push is
// refused exactly when the split comparison finds an equal tree stored.
TEST_P(TreeStackForms, RefusalAgreesWithTheSplitComparison)
{
    // Takes the place of the fixture's seven rows. nb and enc follow from the matrix, so both are
    // set again before the first random_tree.
    use_matrix({"ACGTAC", "ACGAAC", "AGGTCC", "CCGTAA", "ACTTGA", "TCGTAG"});
    nb = brcnt(matrix->n);
    enc = encode_matrix(PXN_FALSE);
    std::vector<Tree_ptr> kept;
    std::vector<long> kept_roots;
    Treestack st = treestack_new(matrix->n, matrix->m, GetParam());
    long refused = 0;
    for (int k = 0; k < 400; k++) {
        Tree_ptr t = random_tree();
        long root = 0;
        // Every third tree is rerooted, so equal trees also meet under different roots. The root
        // is kept beside each tree because treecmp needs both.
        if (k % 3 == 1)
            root = arbreroot(t.get(), 0, brcnt(matrix->n));
        bool seen = false;
        // The expected answer comes from a plain comparison with each kept tree, without using the
        // stack's own lookup.
        for (std::size_t j = 0; j < kept.size(); j++)
            seen = seen || treecmp(kept[j].get(), kept_roots[j], t.get(), root, brcnt(matrix->n),
                                   matrix->m) == SAME;
        EXPECT_EQ(treestack_push(&st, t.get(), root), seen ? 0 : 1) << k;
        refused += seen ? 1 : 0;
        if (!seen) {
            // t is given away only after the push has read it.
            kept.push_back(std::move(t));
            kept_roots.push_back(root);
        }
    }
    // Six objects have 105 unrooted binary trees, so of 400 pushes at least 295 must be refused.
    // The bound makes sure that the refusing path was really exercised.
    EXPECT_GT(refused, 100);
    EXPECT_EQ(st.next, static_cast<std::int32_t>(kept.size()));
    treestack_free(&st);
}

// Equal hashes do not make equal trees: only the exact comparison may
// refuse a push, and it must see through rooting and record numbering.
TEST_F(TreeStack, SameHashKeepsDifferentTreesAndRefusesTheSameTreeRenumbered)
{
    // The caller supplies the hash, so passing one value for both trees forces a clash.
    const std::uint64_t h = 42;
    Tree_ptr t1 = random_tree();
    Tree_ptr t2 = distinct_tree({t1.get()});
    Treestack st = treestack_new(matrix->n, matrix->m);
    EXPECT_EQ(treestack_push_hashed(&st, t1.get(), 0, h), 1);
    EXPECT_EQ(treestack_push_hashed(&st, t2.get(), 0, h), 1);

    // t1 rerooted, then its records renumbered in reverse.
    Tree_ptr moved(treealloc(nb, matrix->m));
    treecopy(moved.get(), t1.get(), brcnt(matrix->n), matrix->m);
    const long r = arbreroot(moved.get(), 0, brcnt(matrix->n));
    Tree_ptr renumbered(treealloc(nb, matrix->m));
    treecopy(renumbered.get(), moved.get(), brcnt(matrix->n), matrix->m);
    // Record i moves to nb - 1 - i and UNSET stays UNSET: with nb at 12, record 3 becomes 8.
    // Positions, links and the root must all go through it, or links would point at wrong records.
    // object is copied unchanged, as it names an object and not a record.
    const auto to = [this](long i) { return i == UNSET ? UNSET : nb - 1 - i; };
    for (long i = 0; i < nb; i++) {
        Branch &d = renumbered.get()[to(i)];
        const Branch &s = moved.get()[i];
        d.parent = static_cast<std::int32_t>(to(s.parent));
        d.left = static_cast<std::int32_t>(to(s.left));
        d.right = static_cast<std::int32_t>(to(s.right));
        d.object = s.object;
    }
    // Checks first that the renumbering kept the tree equal to t1; otherwise the refusal below
    // would prove nothing.
    ASSERT_EQ(treecmp(renumbered.get(), to(r), t1.get(), 0, brcnt(matrix->n), matrix->m), SAME);
    EXPECT_EQ(treestack_push_hashed(&st, renumbered.get(), to(r), h), 0);
    EXPECT_EQ(st.next, 2);

    Tree_ptr out(treealloc(nb, matrix->m));
    long root;
    // Both trees come back, the later one first, so neither the shared hash nor the refused push
    // disturbed what was stored.
    for (const Branch *want : {t2.get(), t1.get()}) {
        ASSERT_EQ(treestack_pop(out.get(), &root, &st, enc.rows.data()), 1);
        EXPECT_EQ(treecmp(out.get(), root, want, 0, brcnt(matrix->n), matrix->m), SAME);
    }
    treestack_free(&st);
}

// The search's kept-up hash equals the hash formed over the whole tree after
// every rearrangement, undo and reroot, over 40 objects.
TEST_F(TreeStack, TrackedHashFollowsAcceptedRearrangementsAndReroots)
{
    std::vector<std::string> rows;
    for (int o = 0; o < 40; o++)
        rows.push_back(std::string(1, "ACGT"[o % 4]) + "A");
    use_matrix(rows);
    nb = brcnt(matrix->n);
    enc = encode_matrix(PXN_FALSE);
    Tree_ptr x = random_tree();
    long root = 0;
    // Tracking begins from this tree and root and lasts until split_track_end. In between, each
    // reroot and each accepted change must be reported, or the kept-up hash no longer matches the
    // tree.
    split_track_start(x.get(), root, matrix->n);
    ASSERT_EQ(split_track_hash(), treestack_hash(x.get(), root, matrix->n));
    Link_log undo;
    long changed = 0;
    // Every third proposal is rejected, as the search does: its links come
    // back and the hash is never told of it. 3000 are accepted.
    for (int k = 0; k < 4500; k++) {
        SCOPED_TRACE(k);
        if (k % 37 == 36) {
            const std::uint64_t before = split_track_hash();
            // Saved before arbreroot gives a new root, because split_track_rerooted needs the old
            // one. This branch runs first at k = 36, then at 73, and 121 times in all.
            const long oldroot = root;
            root = arbreroot(x.get(), root, brcnt(matrix->n));
            split_track_rerooted(x.get(), oldroot);
            ASSERT_EQ(split_track_hash(), before); // splits do not depend on the rooting
            ASSERT_EQ(split_track_hash(), treestack_hash(x.get(), root, matrix->n));
        }
        const std::uint64_t before = split_track_hash();
        long changed_at[2];
        // The first kind of change reports one place and the second reports two. npaths keeps the
        // loop below from reading changed_at[1] when it was never set.
        long npaths = 1;
        if (k % 2 == 0) {
            changed_at[0] = nni_in_place(x.get(), root, &undo, brcnt(matrix->n));
        } else {
            changed_at[0] = spr_in_place(x.get(), root, &undo, &changed_at[1], brcnt(matrix->n));
            npaths = 2;
        }
        // Kinds alternate by 2 and rejections by 3, so both kinds get both outcomes: k = 0 is a
        // rejected nni_in_place, 1 an accepted spr_in_place, 2 an accepted nni_in_place and 3 a
        // rejected spr_in_place.
        if (k % 3 == 0) {
            links_restore(x.get(), &undo);
            ASSERT_EQ(split_track_hash(), before);
        } else {
            // The tracker is told once the links are changed: first each changed place, then the
            // log in undo. That log must still be this proposal's, so the report comes before the
            // next proposal reuses it.
            for (long p = 0; p < npaths; p++)
                split_track_path(x.get(), changed_at[p]);
            split_track_rewired(x.get(), &undo);
            changed += split_track_hash() != before ? 1 : 0;
        }
        // Runs for rejected proposals too, where it shows that links_restore brought back a tree
        // with the earlier hash.
        ASSERT_EQ(split_track_hash(), treestack_hash(x.get(), root, matrix->n));
        if (k % 10 == 0) {
            // A push of the tracked tree stores its links as they are now.
            Treestack st = treestack_new(matrix->n, matrix->m);
            ASSERT_EQ(treestack_push_tracked(&st, x.get(), root), 1);
            expect_pops_as(&st, x.get(), root);
            treestack_free(&st);
        }
    }
    // Without this, a hash that never moved could hide behind proposals that change nothing. More
    // than 2000 of the 3000 accepted ones must alter it.
    EXPECT_GT(changed, 2000);
    split_track_end();
}

TEST_F(TreeStack, StoredLinksComeBackExactlyOnEitherSideOfTheWordWidth)
{
    // Up to 16385 objects a stored tree takes 16-bit words, beyond 32-bit.
    for (long n : {16385L, 16386L}) {
        SCOPED_TRACE(n);
        std::vector<std::string> rows;
        // One character per object is enough, as only links, objects and the root are compared.
        for (long o = 0; o < n; o++)
            rows.push_back(std::string(1, "ACGT"[o % 4]));
        use_matrix(rows);
        nb = brcnt(matrix->n);
        enc = encode_matrix(PXN_FALSE);
        Tree_ptr x = random_tree();
        const long root = arbreroot(x.get(), 0, brcnt(matrix->n));
        Treestack st = treestack_new(matrix->n, matrix->m);
        ASSERT_EQ(treestack_push(&st, x.get(), root), 1);
        expect_pops_as(&st, x.get(), root);
        treestack_free(&st);
    }
}
