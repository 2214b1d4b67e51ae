// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "support.h"
#include "tree/tree_array_internal.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

struct Rec {
    int parent, left, right, object;
};

// Root record 0 holds object 4; record 1 is over the leaves of objects 0 and
// 1, record 2 over those of objects 2 and 3.
const std::vector<Rec> five = {{-1, 1, 2, 4},  {0, 3, 4, -1},  {0, 5, 6, -1}, {1, -1, -1, 0},
                               {1, -1, -1, 1}, {2, -1, -1, 2}, {2, -1, -1, 3}};

// The Fitch set of the subtree below b, adding its changes to *len.
std::vector<unsigned char> fitch_below(const Branch *t, long b, const std::vector<long> &w,
                                       long *len)
{
    if (t[b].left == UNSET)
        return std::vector<unsigned char>(t[b].sset, t[b].sset + w.size());
    const auto l = fitch_below(t, t[b].left, w, len);
    const auto r = fitch_below(t, t[b].right, w, len);
    std::vector<unsigned char> s(w.size());
    for (std::size_t k = 0; k < w.size(); k++) {
        s[k] = l[k] & r[k];
        if (s[k] == 0U) {
            s[k] = l[k] | r[k];
            *len += w[k];
        }
    }
    return s;
}

// An independent length: the root's node scored over its children and its leaf.
long oracle_length(const Branch *t, long root, const std::vector<long> &w)
{
    long len = 0;
    const auto s = fitch_below(t, root, w, &len);
    for (std::size_t k = 0; k < w.size(); k++)
        if ((s[k] & t[root].sset[k]) == 0U)
            len += w[k];
    return len;
}

class FitchReference : public testing::Test {
  protected:
    void TearDown() override { drop_matrix(); }

    // A matrix of the size of rows, the encoded rows (one per object) and an
    // empty tree for them.
    void load(const std::vector<std::vector<unsigned char>> &rows)
    {
        n = static_cast<long>(rows.size());
        m = static_cast<long>(rows[0].size());
        use_matrix(std::vector<std::string>(n, std::string(m, 'A')));
        nb = brcnt(n);
        enc = rows;
        ptrs.clear();
        for (auto &r : enc)
            ptrs.push_back(r.data());
        tree.reset(treealloc(nb, m));
    }
    // A tree of recs over rows.
    void make(const std::vector<Rec> &recs, const std::vector<std::vector<unsigned char>> &rows)
    {
        load(rows);
        treeclear(tree.get(), brcnt(matrix->n));
        for (long i = 0; i < nb; i++) {
            tree.get()[i].parent = recs[i].parent;
            tree.get()[i].left = recs[i].left;
            tree.get()[i].right = recs[i].right;
            tree.get()[i].object = recs[i].object;
        }
        ss_init(tree.get(), ptrs.data(), nb, m);
    }
    long length(const std::vector<long> &w) { return getplen(tree.get(), root, m, n, w.data()); }
    long dirty_count() const
    {
        long d = 0;
        for (long i = 0; i < nb; i++)
            d += tree.get()[i].sset[0] == 0U;
        return d;
    }

    long n = 0, m = 0, nb = 0, root = 0;
    std::vector<std::vector<unsigned char>> enc;
    std::vector<unsigned char *> ptrs;
    Tree_ptr tree;
};

TEST_F(FitchReference, WorkedExampleWithWeights)
{
    const long cases[][2] = {{1, 2}, {3, 6}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        make(five, {{1}, {1}, {2}, {2}, {4}}); // {A}, {A}, {C}, {C}, root {G}
        EXPECT_EQ(length({c[0]}), c[1]);
        EXPECT_EQ(tree.get()[1].changes, 0);
        EXPECT_EQ(tree.get()[2].changes, 0);
        EXPECT_EQ(tree.get()[1].sset[0], 1U);
        EXPECT_EQ(tree.get()[2].sset[0], 2U);
        EXPECT_EQ(dirty_count(), 0);
    }
}

TEST_F(FitchReference, CleanRecordsAreTakenFromTheCache)
{
    make(five, {{1}, {1}, {2}, {2}, {4}});
    EXPECT_EQ(length({1}), 2);
    EXPECT_EQ(length({1}), 2);
    // A recomputation would undo these: record 1 now claims {C} and 5 changes.
    tree.get()[1].sset[0] = 2;
    tree.get()[1].changes = 5;
    EXPECT_EQ(length({1}), 5 + 1); // children agree on {C}; the root's {G} does not
    EXPECT_EQ(tree.get()[1].changes, 5);
}

// Each column one case, from the objects' sets to the length with weight 1.
TEST_F(FitchReference, AmbiguousSetsChangeOnlyWhereDisjoint)
{
    struct Column {
        unsigned char sets[5];
        long want;
    };
    const Column cols[] = {
        {{1, 1, 2, 2, 4}, 2},    // worked example
        {{3, 1, 5, 1, 1}, 0},    // every set meets the others in A
        {{3, 6, 12, 8, 1}, 2},   // children {C} and {T}; root {A} outside both
        {{3, 4, 10, 9, 2}, 2},   // left disjoint, root's children disjoint, root inside
        {{1, 1, 2, 2, 15}, 1},   // an ambiguous root meets the union
        {{16, 16, 16, 1, 31}, 1} // fifth state
    };
    const long ncols = std::size(cols);
    std::vector<std::vector<unsigned char>> rows(5);
    for (long obj = 0; obj < 5; obj++)
        for (const Column &c : cols)
            rows[obj].push_back(c.sets[obj]);
    long total = 0;
    std::vector<long> all(ncols);
    for (long k = 0; k < ncols; k++) {
        SCOPED_TRACE(k);
        std::vector<long> w(ncols, 0);
        w[k] = 1;
        make(five, rows);
        EXPECT_EQ(length(w), cols[k].want);
        all[k] = k + 1;
        total += (k + 1) * cols[k].want;
    }
    make(five, rows);
    EXPECT_EQ(length(all), total);
}

// Record 1 is the parent of record 2, so a pass meets it while its child is
// still dirty; record 3 is computed before its parent 4 in the same pass.
TEST_F(FitchReference, ParentListedBeforeItsDirtyChild)
{
    const std::vector<Rec> recs = {{-1, 1, 4, 0},  {0, 2, 5, -1},  {1, 6, 7, -1},  {4, 8, 9, -1},
                                   {0, 3, 10, -1}, {1, -1, -1, 1}, {2, -1, -1, 2}, {2, -1, -1, 3},
                                   {3, -1, -1, 4}, {3, -1, -1, 5}, {4, -1, -1, 6}};
    std::mt19937 gen(5);
    for (int trial = 0; trial < 20; trial++) {
        std::vector<std::vector<unsigned char>> rows(7, std::vector<unsigned char>(6));
        for (auto &r : rows)
            for (auto &b : r)
                b = static_cast<unsigned char>(1U << (gen() % 4));
        make(recs, rows);
        const std::vector<long> w = {1, 2, 0, 1, 3, 1};
        EXPECT_EQ(length(w), oracle_length(tree.get(), 0, w));
        EXPECT_EQ(dirty_count(), 0);
    }
}

// Random trees and sets against an independent evaluation, first in full and
// then after two leaves trade objects and only their paths are marked.
TEST_F(FitchReference, AgreesWithAnIndependentEvaluation)
{
    std::mt19937 gen(77);
    rinit(99);
    for (int trial = 0; trial < 40; trial++) {
        const long tn = std::uniform_int_distribution<long>(5, 60)(gen);
        const long tm = std::uniform_int_distribution<long>(1, 30)(gen);
        std::vector<std::vector<unsigned char>> rows(tn, std::vector<unsigned char>(tm));
        for (auto &r : rows)
            for (auto &b : r)
                b = static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 31)(gen));
        std::vector<long> w(tm);
        for (auto &x : w)
            x = std::uniform_int_distribution<long>(0, 5)(gen);
        load(rows);
        randtree(tree.get(), matrix->n);
        ss_init(tree.get(), ptrs.data(), nb, m);
        root = 0;
        SCOPED_TRACE(testing::Message() << "n " << n << " m " << m);
        ASSERT_EQ(length(w), oracle_length(tree.get(), root, w));

        Branch *t = tree.get();
        long i = 0, j = 0;
        while (t[i].object == UNSET || i == root)
            i = long(gen() % nb);
        while (t[j].object == UNSET || j == root || j == i)
            j = long(gen() % nb);
        std::swap(t[i].object, t[j].object);
        for (long leaf : {i, j}) {
            std::memcpy(t[leaf].sset, ptrs[t[leaf].object], static_cast<std::size_t>(m));
            if (t[leaf].parent != root)
                make_dirty_below(t, t[leaf].parent);
        }
        EXPECT_EQ(length(w), oracle_length(t, root, w));
    }
}

class FitchReferenceDeathTest : public FitchReference {};

TEST_F(FitchReferenceDeathTest, ChecksItsArguments)
{
    make(five, {{1}, {1}, {2}, {2}, {4}});
    struct Case {
        long n, m, root;
        const char *text;
    };
    const Case cases[] = {
        {4, 1, 0, "\\(n >= MIN_N\\) && \\(n <= MAX_N\\)"},
        {100001, 1, 0, "\\(n >= MIN_N\\) && \\(n <= MAX_N\\)"},
        {5, 0, 0, "\\(m >= MIN_M\\) && \\(m <= MAX_M\\)"},
        {5, 5000001, 0, "\\(m >= MIN_M\\) && \\(m <= MAX_M\\)"},
        {5, 1, -1, "\\(root >= 0\\) && \\(root < branch_cnt\\)"},
        {5, 1, 7, "\\(root >= 0\\) && \\(root < branch_cnt\\)"},
    };
    const long w[] = {1};
    Branch *t = tree.get();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.m << " " << c.root);
        EXPECT_EXIT(
            stdout_to_stderr([&] { getplen(t, c.root, c.m, c.n, w); }), testing::ExitedWithCode(1),
            std::string("assertion failed at 'fitch_reference.cpp' line [0-9]+: ") + c.text);
    }
}

TEST_F(FitchReferenceDeathTest, ChecksTheTree)
{
    const long w[] = {1};
    struct Case {
        void (*spoil)(Branch *t);
        const char *text;
    };
    const Case cases[] = {
        {[](Branch *t) { t[3].sset[0] = 0U; }, "todo_cnt <= \\(n - 3\\)"},
        {[](Branch *t) { t[3].object = UNSET; }, "internal_cnt == \\(branch_cnt - n\\)"},
        {[](Branch *t) {
             t[1].sset[0] = t[2].sset[0] = 1U;
             t[3].sset[0] = 0U;
         },
         "\\(left >= 0\\) && \\(left < branch_cnt\\)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        make(five, {{1}, {1}, {2}, {2}, {4}});
        Branch *t = tree.get();
        c.spoil(t);
        EXPECT_EXIT(stdout_to_stderr([&] { getplen(t, 0, 1, 5, w); }), testing::ExitedWithCode(1),
                    std::string("assertion failed at 'fitch_reference.cpp' line [0-9]+: ") +
                        c.text);
    }
}

} // namespace
