// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "search/anneal.h"
#include "support.h"
#include "tree/tree_array.h"
#include "tree/tree_stack.h"

namespace {

// Runs anneal on a small matrix of eight sequences, checking when a run ends, what it stores, what
// it logs and which temperatures it refuses. SetUp installs the global matrix, encodes it, seeds
// the generator and builds one random start tree, which the tests hand to anneal mostly through
// the run helper. Each test makes and frees its own tree stack and keeps its own proposal counter.
// The random stream is shared state that moves on with use, so tests comparing two runs reseed
// before each one.
class Anneal : public testing::Test {
  protected:
    void SetUp() override
    {
        use_matrix({"ACGTACGTAA", "ACGAACGTAC", "AGGTCCGAAA", "CCGTAAGTTA", "ACTTGAGTAA",
                    "TCGTAGCTAA", "GGGTCAGTAC", "AAGTCCGTCA"});
        nb = brcnt(matrix->n);
        enc = encode_matrix(PXN_FALSE);
        weights.assign(matrix->m, 1);
        // Seeding comes before randtree, so the start tree does not depend on which tests ran
        // earlier.
        rinit(99);
        start.reset(treealloc(nb, matrix->m));
        randtree(start.get(), matrix->n);
        ss_init(start.get(), enc.rows.data(), nb, matrix->m);
    }
    void TearDown() override { drop_matrix(); }

    // Starts from root 0 of the fixture's tree. Without a log, stdout is passed only to fill the
    // argument and the last flag is PXN_FALSE; giving a log turns that flag on.
    long run(Treestack *st, double t0, double t1, long maxaccept, long maxpropose, long maxfail,
             long *iter, std::FILE *log = nullptr)
    {
        return anneal(st, start.get(), 0, t0, t1, maxaccept, maxpropose, maxfail,
                      log != nullptr ? log : stdout, matrix->m, matrix->n, weights.data(), iter,
                      log != nullptr ? PXN_TRUE : PXN_FALSE);
    }

    long nb = 0;
    Encoded enc;
    std::vector<long> weights;
    // Released with the fixture object, which is after TearDown has dropped the matrix.
    Malloc_ptr<Branch> start;
};

} // namespace

TEST_F(Anneal, RunEndsAfterMaxfailStepsOfMaxproposeProposals)
{
    // maxaccept cannot be reached and the walk sits at the floor, where no
    // step counts as hot, so every step fails after maxpropose proposals.
    for (long maxfail : {1L, 3L}) {
        Treestack st = treestack_new(matrix->n, matrix->m);
        long iter = 0;
        run(&st, PXN_EPS, PXN_EPS, 1000000, 10, maxfail, &iter);
        // With maxfail 3, three failed steps of 10 proposals leave the counter at 30.
        EXPECT_EQ(iter, 10 * maxfail);
        treestack_free(&st);
    }
}

TEST_F(Anneal, HotExhaustedStepsAreNoFailureButTheRunEndsAtTheFloor)
{
    // At t = 1 nearly every uphill proposal is taken, so the first steps are
    // hot and cannot end the run even with maxfail 1; halving t each step
    // reaches the floor after 27 steps, and the floor step fails.
    Treestack st = treestack_new(matrix->n, matrix->m);
    long iter = 0;
    run(&st, 1.0, 0.5, 1000000, 10, 1, &iter);
    // More than 10 proposals means the first step did not end the run, although one failure would
    // have.
    EXPECT_GT(iter, 10);
    // 27 cooling steps and the floor step make 28 steps of 10 proposals, so 280 is the limit.
    EXPECT_LE(iter, 280);
    // maxaccept is out of reach, so a step can only end by using up its 10 proposals.
    EXPECT_EQ(iter % 10, 0);
    treestack_free(&st);
}

TEST_F(Anneal, BothFormsDrawScoreAndStoreAlike)
{
    struct Case {
        double t0, t1;
        long maxaccept, maxpropose, maxfail;
    };
    // One cool case and one hot case, both with a small maxaccept so that steps can also end by
    // acceptances.
    for (const Case c : {Case{0.01, 0.001, 5, 200, 5}, Case{1.0, 0.5, 3, 50, 2}}) {
        std::string printed[2];
        long best[2], iters[2];
        for (int literal = 0; literal < 2; literal++) {
            // Both forms get the same stream, so a draw added, dropped or reordered in one of them
            // shows up as a different result.
            rinit(4242);
            Treestack st = treestack_new(matrix->n, matrix->m);
            long iter = 0;
            std::FILE *log = std::tmpfile();
            best[literal] = (literal != 0 ? anneal_literal : anneal)(
                &st, start.get(), 0, c.t0, c.t1, c.maxaccept, c.maxpropose, c.maxfail, log,
                matrix->m, matrix->n, weights.data(), &iter, PXN_TRUE);
            iters[literal] = iter;
            std::FILE *out = std::tmpfile();
            treestack_print(&st, out, matrix->rowtitle);
            // The progress log and the stored trees are joined, so one string comparison covers
            // both.
            printed[literal] = close_and_read(log) + close_and_read(out);
            treestack_free(&st);
        }
        EXPECT_EQ(best[0], best[1]);
        EXPECT_EQ(iters[0], iters[1]);
        EXPECT_EQ(printed[0], printed[1]);
        // Two runs that did nothing would also compare equal; this rules that out.
        EXPECT_GT(iters[0], 0);
    }
}

TEST_F(Anneal, StackHoldsDistinctTreesOfTheBestLength)
{
    Treestack st = treestack_new(matrix->n, matrix->m);
    long iter = 0;
    Malloc_ptr<Branch> copy(treealloc(nb, matrix->m));
    // The length is measured on a copy, so start reaches anneal as SetUp left it.
    treecopy(copy.get(), start.get(), brcnt(matrix->n), matrix->m);
    const long startlen = getplen(copy.get(), 0, matrix->m, matrix->n, weights.data());
    const long best = run(&st, 0.01, 0.001, 5, 200, 5, &iter);
    EXPECT_LE(best, startlen);
    ASSERT_GE(st.next, 1);
    std::vector<Malloc_ptr<Branch>> trees;
    std::vector<long> roots;
    long root;
    // Popping goes on until treestack_pop returns 0, so the stack is used up by the check.
    while (true) {
        Malloc_ptr<Branch> t(treealloc(nb, matrix->m));
        if (treestack_pop(t.get(), &root, &st, enc.rows.data()) == 0)
            break;
        // Clears the first state word of branches without an object before the length is computed;
        // branches holding an object keep theirs.
        for (long r = 0; r < nb; r++)
            if (t.get()[r].object == UNSET)
                t.get()[r].sset[0] = 0;
        EXPECT_EQ(getplen(t.get(), root, matrix->m, matrix->n, weights.data()), best);
        // Each tree is compared with those popped before it, so three trees give three
        // comparisons. roots runs parallel to trees, because a comparison needs both.
        for (std::size_t j = 0; j < trees.size(); j++)
            EXPECT_EQ(treecmp(t.get(), root, trees[j].get(), roots[j], brcnt(matrix->n), matrix->m),
                      DIFFERENT);
        // Stored only after the comparisons, or the tree would be compared with itself.
        trees.push_back(std::move(t));
        roots.push_back(root);
    }
    treestack_free(&st);
}

TEST_F(Anneal, ProgressHeaderOnlyWhileTheCounterIsZero)
{
    std::FILE *log = std::tmpfile();
    Treestack st = treestack_new(matrix->n, matrix->m);
    long iter = 0;
    run(&st, 1.0, 1.0, 1000000, 3, 1, &iter, log);
    const std::string first = close_and_read(log);
    Malloc_ptr<Branch> copy(treealloc(nb, matrix->m));
    treecopy(copy.get(), start.get(), brcnt(matrix->n), matrix->m);
    const long len = getplen(copy.get(), 0, matrix->m, matrix->n, weights.data());
    const std::string head =
        "\nRearrangement: Length:\n0              " + std::to_string(len) + "\n";
    EXPECT_EQ(first.substr(0, head.size()), head);

    log = std::tmpfile();
    // The stack is emptied but iter is kept, so the second run starts with the counter at 3.
    treestack_clear(&st);
    run(&st, 1.0, 1.0, 1000000, 3, 1, &iter, log);
    const std::string second = close_and_read(log);
    // Searching from position 0 can match only at the very start, so a header printed first would
    // make this fail.
    EXPECT_EQ(second.rfind("3              ", 0), 0U) << second;
    treestack_free(&st);
}

TEST_F(Anneal, SameStreamSameRun)
{
    Treestack a = treestack_new(matrix->n, matrix->m), b = treestack_new(matrix->n, matrix->m);
    long ia = 0, ib = 0;
    rinit(5);
    const long la = run(&a, 0.01, 0.005, 5, 100, 3, &ia);
    // The first run has used up draws, so the stream must be set back to the same seed.
    rinit(5);
    const long lb = run(&b, 0.01, 0.005, 5, 100, 3, &ib);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(a.next, b.next);
    treestack_free(&a);
    treestack_free(&b);
}

TEST_F(Anneal, TemperatureArgumentsOutOfRangeAreFatal)
{
    struct Case {
        double t0, t1;
    };
    // Each case breaks one condition: 1.5 exceeds the cap of 1.0, 1e-9 lies below PXN_EPS, and 0.2
    // is higher than its starting value 0.1.
    for (const Case c : {Case{1.5, 0.5}, Case{0.5, 1e-9}, Case{0.1, 0.2}}) {
        SCOPED_TRACE(testing::Message() << c.t0 << " " << c.t1);
        // EXPECT_EXIT matches only standard error, so the child's standard output is sent there.
        // The child exits inside run, which is why no treestack_free follows.
        EXPECT_EXIT(stdout_to_stderr([&] {
                        Treestack st = treestack_new(matrix->n, matrix->m);
                        long iter = 0;
                        run(&st, c.t0, c.t1, 5, 10, 1, &iter);
                    }),
                    testing::ExitedWithCode(1),
                    "assertion failed at 'anneal.cpp' line [0-9]+: \\(t0 >= PXN_EPS\\) && \\(t1 >= "
                    "PXN_EPS\\) && \\(t1 <= t0\\) && \\(t0 <= 1.0\\)");
    }
}
