// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "parsimony/fitch_incremental.h"
#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "support.h"
#include "tree/tree_array.h"

namespace {

// Every kernel this CPU runs, narrowest first. Says once which ones run and
// which this CPU lacks, so that a log shows what a pass covered.
std::vector<Isa> kernels_here()
{
    static bool told = false;
    std::vector<Isa> ks;
    std::string ran, skipped;
    for (Isa k : {Isa::GENERIC, Isa::AVX2, Isa::AVX512}) {
        std::string &to = k <= cpu_isa() ? ran : skipped;
        to += std::string(to.empty() ? "" : ", ") + (k == Isa::GENERIC ? "generic"
                                                     : k == Isa::AVX2  ? "AVX2"
                                                                       : "AVX-512");
        if (k <= cpu_isa())
            ks.push_back(k);
    }
    if (!told)
        std::printf("kernels run: %s; skipped, this CPU lacks them: %s\n", ran.c_str(),
                    skipped.empty() ? "none" : skipped.c_str());
    told = true;
    return ks;
}

using Tree_ptr = Malloc_ptr<Branch>;

// The literal evaluator on a copy with every internal record dirty.
long getplen_full(Branch *scratch, const Branch *t, long root, const std::vector<long> &w)
{
    treecopy(scratch, t, brcnt(matrix->n), matrix->m);
    for (long i = 0; i < brcnt(matrix->n); i++)
        if (scratch[i].object == UNSET)
            scratch[i].sset[0] = 0U;
    return getplen(scratch, root, matrix->m, matrix->n, w.data());
}

// Random data over n objects and m columns, some columns repeated so that
// patterns merge, and a random tree over it.
class FitchIncremental : public testing::Test {
  protected:
    void TearDown() override
    {
        fitch_free(ev);
        drop_matrix();
        isa_cap(Isa::AVX512);
    }

    // max_set 0: columns near constant, as real data have many: mostly one
    // state, with full sets, other states and ambiguity codes here and there;
    // -1: the same without the fifth state.
    void make(long n_, long m_, unsigned seed, int max_weight, int max_set)
    {
        n = n_;
        m = m_;
        gen.seed(seed);
        use_matrix(std::vector<std::string>(n, std::string(m, 'A')));
        nb = brcnt(n);
        rows.assign(n, std::vector<unsigned char>(m));
        for (long k = 0; k < m; k++) {
            // About a third of the columns copy an earlier one.
            const long from = k > 0 && gen() % 3 == 0 ? static_cast<long>(gen() % k) : -1;
            const unsigned nstates = max_set < 0 ? 4U : 5U; // -1: no fifth state
            const unsigned char base = static_cast<unsigned char>(1U << (gen() % nstates));
            for (long o = 0; o < n; o++) {
                if (from >= 0) {
                    rows[o][k] = rows[o][from];
                } else if (max_set > 0) {
                    rows[o][k] = static_cast<unsigned char>(
                        std::uniform_int_distribution<int>(1, max_set)(gen));
                } else {
                    const unsigned u = static_cast<unsigned>(gen() % 100);
                    rows[o][k] =
                        u < 70   ? base
                        : u < 85 ? 31U
                        : u < 95
                            ? static_cast<unsigned char>(1U << (gen() % nstates))
                            : static_cast<unsigned char>(1U + gen() % (nstates == 4 ? 15 : 31));
                }
            }
        }
        ptrs.clear();
        for (auto &r : rows)
            ptrs.push_back(r.data());
        w.assign(m, 1);
        for (auto &x : w)
            x = std::uniform_int_distribution<long>(0, max_weight)(gen);
        tree.reset(treealloc(nb, m));
        scratch.reset(treealloc(nb, m));
        rinit(static_cast<int>(seed));
        randtree(tree.get(), matrix->n);
        ss_init(tree.get(), ptrs.data(), nb, m);
    }

    long n = 0, m = 0, nb = 0;
    Fitch *ev = fitch_new();
    std::mt19937 gen;
    std::vector<std::vector<unsigned char>> rows;
    std::vector<unsigned char *> ptrs;
    std::vector<long> w;
    Tree_ptr tree, scratch;
};

TEST_F(FitchIncremental, StartEqualsGetplenForEveryKernel)
{
    struct Case {
        long n, m;
        int max_weight, max_set;
    };
    // Sets 1..15 are bases and ambiguity codes; 31 adds the fifth state.
    const Case cases[] = {{5, 1, 1, 15},       {7, 300, 1, 31},    {30, 513, 3, 31},
                          {64, 256, 1000, 15}, {120, 1000, 2, 31}, {9, 40, 0, 31}};
    rinit(77);
    for (const Case &c : cases) {
        for (Isa k : kernels_here()) {
            SCOPED_TRACE(testing::Message() << c.n << "x" << c.m << " w<=" << c.max_weight
                                            << " kernel " << static_cast<int>(k));
            make(c.n, c.m, static_cast<unsigned>(c.n * 1000 + c.m), c.max_weight, c.max_set);
            isa_cap(k);
            const long want = getplen_full(scratch.get(), tree.get(), 0, w);
            EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()), want);
            ASSERT_EQ(fitch_kernel(ev), k);
            EXPECT_LE(fitch_patterns(ev), m);
            drop_matrix();
        }
    }
}

// Thousands of distinct columns of weight 1, mostly A, each with two states
// twice or more: long runs of blocks of one weight, whose per-byte counts of
// sites without a change must not wrap however many blocks a run holds.
TEST_F(FitchIncremental, LongRunsOfOneWeightCountExactly)
{
    const long cols = 12000;
    make(12, cols, 5, 1, 15);
    std::set<std::string> seen;
    for (long k = 0; k < m;) {
        std::string col(static_cast<std::size_t>(n), '\1');
        int others = 0;
        for (long o = 0; o < n; o++)
            if (gen() % 4 == 0) {
                col[o] = static_cast<char>(2U << (gen() % 3));
                others++;
            }
        if (others < 2 || others > n - 2 || !seen.insert(col).second)
            continue;
        for (long o = 0; o < n; o++)
            rows[o][k] = static_cast<unsigned char>(col[o]);
        k++;
    }
    w.assign(m, 1);
    ss_init(tree.get(), ptrs.data(), nb, m);
    const long want = getplen_full(scratch.get(), tree.get(), 0, w);
    for (Isa k : kernels_here()) {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(k));
        isa_cap(k);
        EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()), want);
    }
}

TEST_F(FitchIncremental, MergesEqualColumnsAndDropsWeightZero)
{
    make(6, 8, 1, 1, 15);
    // Three columns whose length depends on the tree, and copies of them.
    const unsigned char cols[3][6] = {
        {1, 1, 2, 2, 4, 4}, {1, 2, 1, 2, 8, 8}, {5, 5, 10, 10, 31, 1}};
    for (long o = 0; o < n; o++)
        for (long k = 0; k < m; k++)
            rows[o][k] = cols[k % 3][o];
    w = {1, 2, 3, 0, 0, 0, 5, 1}; // the copies in columns 3 to 5 weigh 0
    ss_init(tree.get(), ptrs.data(), nb, m);
    const long want = getplen_full(scratch.get(), tree.get(), 0, w);
    EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()), want);
    EXPECT_EQ(fitch_patterns(ev), 3);
    w.assign(m, 0);
    w[4] = 7;
    EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()),
              getplen_full(scratch.get(), tree.get(), 0, w));
    EXPECT_EQ(fitch_patterns(ev), 1);
    w.assign(m, 0);
    EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()), 0);
    EXPECT_EQ(fitch_patterns(ev), 0);
}

// Columns whose length is the same on every tree are left out and their
// length added once; which ones, and that the total stays exact.
TEST_F(FitchIncremental, ColumnsOfOneLengthOnEveryTreeAreLeftOut)
{
    make(8, 9, 3, 1, 15);
    // A=1 C=2 G=4 T=8 R=5 Y=10 N=15 ?=31; fifth state O=16.
    const unsigned char cols[9][8] = {
        {1, 1, 1, 1, 1, 1, 1, 2},       // one leaf lacks A: 1
        {1, 5, 3, 15, 31, 1, 31, 1},    // A in every set: 0
        {1, 1, 1, 2, 4, 8, 31, 31},     // singletons C, G, T beside A: 3
        {31, 31, 31, 31, 31, 31, 2, 4}, // two bases among unknowns: 1
        {1, 1, 2, 2, 4, 31, 31, 31},    // A and C twice: depends on the tree
        {5, 5, 10, 10, 1, 2, 31, 31},   // ambiguity codes: depends
        {16, 16, 1, 1, 1, 1, 1, 1},     // fifth state twice: depends
        {16, 1, 1, 1, 1, 1, 1, 31},     // fifth state once: 1
        {1, 1, 2, 4, 4, 8, 8, 31}};     // G and T twice: depends
    for (long o = 0; o < n; o++)
        for (long k = 0; k < m; k++)
            rows[o][k] = cols[k][o];
    w = {1, 2, 3, 4, 1, 1, 1, 2, 1};
    ss_init(tree.get(), ptrs.data(), nb, m);
    EXPECT_EQ(fitch_start(ev, tree.get(), 0, m, n, w.data()),
              getplen_full(scratch.get(), tree.get(), 0, w));
    EXPECT_EQ(fitch_patterns(ev), 4);
}

// The search's use: rearrange in place, mark, evaluate, then keep or undo;
// every length must be the literal one, and an undo must restore both the
// links and the lengths exactly.
TEST_F(FitchIncremental, InPlaceSearchStepsMatchTheCopyingForm)
{
    struct Case {
        int max_weight, max_set;
    };
    // Sets up to 15 need four state planes, up to 31 five; weights of 1 give
    // blocks of one weight, up to 4 blocks of mixed weights.
    // Sets 0: columns near constant, many of them of one length on every tree.
    const Case cases[] = {{4, 31}, {1, 15}, {3, 0}, {1, 0}, {2, -1}};
    for (const Case &c : cases) {
        for (Isa k : kernels_here()) {
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(k)
                                            << " w<=" << c.max_weight << " sets<=" << c.max_set);
            make(60, 700, static_cast<unsigned>(7 + c.max_set + static_cast<int>(k)), c.max_weight,
                 c.max_set);
            isa_cap(k);
            rinit(1234);
            Tree_ptr copy(treealloc(nb, m));
            long root = 0;
            long len = fitch_start(ev, tree.get(), root, m, n, w.data());
            ASSERT_EQ(len, getplen_full(scratch.get(), tree.get(), root, w));
            Link_log undo;
            for (int step = 0; step < 400; step++) {
                SCOPED_TRACE(step);
                if (step % 7 == 0) {
                    const long oldroot = root;
                    root = arbreroot(tree.get(), root, brcnt(matrix->n));
                    fitch_mark(ev, tree.get(), tree.get()[oldroot].parent, nb);
                    ASSERT_EQ(fitch_length(ev, tree.get(), root), len);
                    fitch_keep(ev);
                }
                treecopy(copy.get(), tree.get(), brcnt(matrix->n), matrix->m);
                if (step % 2 == 0) {
                    fitch_mark(ev, tree.get(),
                               nni_in_place(tree.get(), root, &undo, brcnt(matrix->n)), 2);
                } else {
                    long parents_par;
                    fitch_mark(
                        ev, tree.get(),
                        spr_in_place(tree.get(), root, &undo, &parents_par, brcnt(matrix->n)), 2);
                    fitch_mark(ev, tree.get(), parents_par, 1);
                }
                const long lendash = fitch_length(ev, tree.get(), root);
                ASSERT_EQ(lendash, getplen_full(scratch.get(), tree.get(), root, w));
                if (gen() % 2 == 0) {
                    fitch_keep(ev);
                    len = lendash;
                } else {
                    links_restore(tree.get(), &undo);
                    fitch_undo(ev);
                    for (long i = 0; i < nb; i++) {
                        ASSERT_EQ(tree.get()[i].parent, copy.get()[i].parent) << i;
                        ASSERT_EQ(tree.get()[i].left, copy.get()[i].left) << i;
                        ASSERT_EQ(tree.get()[i].right, copy.get()[i].right) << i;
                        ASSERT_EQ(tree.get()[i].object, copy.get()[i].object) << i;
                    }
                    // Nothing marked: the root's node alone is scored again.
                    ASSERT_EQ(fitch_length(ev, tree.get(), root), len);
                    fitch_keep(ev);
                }
            }
        }
    }
}

// The in-place rearrangements draw the same numbers and give the same tree
// as the copying ones.
TEST_F(FitchIncremental, InPlaceRearrangementsFollowTheCopyingOnes)
{
    make(40, 3, 9, 1, 15);
    Tree_ptr a(treealloc(nb, m)), b(treealloc(nb, m));
    treecopy(a.get(), tree.get(), brcnt(matrix->n), matrix->m);
    long root = 0;
    Link_log undo;
    for (int step = 0; step < 300; step++) {
        SCOPED_TRACE(step);
        rinit(step);
        if (step % 2 == 0)
            mutate_nni(b.get(), a.get(), root, brcnt(matrix->n), matrix->m);
        else
            mutate_spr(b.get(), a.get(), root, brcnt(matrix->n), matrix->m);
        const double after_copying = uni();
        rinit(step);
        long parents_par;
        if (step % 2 == 0)
            nni_in_place(a.get(), root, &undo, brcnt(matrix->n));
        else
            spr_in_place(a.get(), root, &undo, &parents_par, brcnt(matrix->n));
        EXPECT_EQ(uni(), after_copying);
        for (long i = 0; i < nb; i++) {
            ASSERT_EQ(a.get()[i].parent, b.get()[i].parent) << i;
            ASSERT_EQ(a.get()[i].left, b.get()[i].left) << i;
            ASSERT_EQ(a.get()[i].right, b.get()[i].right) << i;
        }
        if (step % 5 == 0)
            root = arbreroot(a.get(), root, brcnt(matrix->n));
    }
}

} // namespace
