// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "myuni.h"
#include "parsim.h"
#include "polish.h"
#include "support.h"
#include "treestack.h"
#include "trops.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

// The leaves' encoded rows, as the search reads them.
std::vector<unsigned char *> leaf_sets;

// An unrooted tree of its own, with a Fitch count of its own, so that the
// check owes nothing to the code it checks: leaves 0..n-1, inner nodes after.
struct Adj {
    // Number of leaves; nb has 2n-2 entries, so for n = 7 the leaves are 0 to 6 and the inner
    // nodes 7 to 11.
    long n;
    std::vector<std::vector<int>> nb;
};

// Turns the parent links of a branch array into neighbour lists. The root record stands for two
// nodes, the leaf named by its object and the inner node its children hang from, which is why
// there is one record fewer than there are nodes.
Adj adjacency(const Branch *b, long root, long n)
{
    Adj t{n, std::vector<std::vector<int>>(static_cast<std::size_t>(2 * n - 2))};
    const long nb = brcnt(n);
    std::vector<int> node(static_cast<std::size_t>(nb));
    int inner = static_cast<int>(n);
    // The root has an object too, but its record gets an inner number here; its leaf is linked
    // separately below.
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
    // A leaf costs nothing and ends the recursion.
    if (v < t.n) {
        for (long k = 0; k < matrix->m; k++)
            set[k] = leaf_sets[v][k];
        return 0;
    }
    // An inner node has three neighbours, so leaving out from gives exactly two sets, the first in
    // a and the second in c.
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
        // Masks 3 and 2 share 2, which is kept at no cost; masks 1 and 2 share nothing, so the set
        // becomes 3 and the column's weight is added.
        const unsigned both = a[k] & c[k];
        set[k] = both != 0U ? both : a[k] | c[k];
        len += both != 0U ? 0 : w[k];
    }
    return len;
}

long length(const Adj &t, const std::vector<long> &w)
{
    std::vector<unsigned> set(static_cast<std::size_t>(matrix->m));
    // Leaf 0 has a single neighbour. The count covers the whole tree seen from there, and the loop
    // below then joins leaf 0 itself, adding the weight of each column where the sets don't meet.
    long len = fitch(t, t.nb[0][0], 0, w, set);
    for (long k = 0; k < matrix->m; k++)
        len += (set[k] & leaf_sets[0][k]) != 0U ? 0 : w[k];
    return len;
}

void replace(std::vector<int> &v, int from, int to)
{
    for (int &x : v)
        if (x == from)
            x = to;
}

// The shortest tree one subtree move away from t.
long best_neighbour(const Adj &t, const std::vector<long> &w)
{
    // Stays -1 if no move exists. Otherwise each inner node u and each neighbour v of it are
    // tried: v's side is cut off together with u, then put back on every other edge of what
    // remains.
    long best = -1;
    for (int u = static_cast<int>(t.n); u < static_cast<int>(t.nb.size()); u++)
        for (int v : t.nb[u]) {
            std::vector<int> rest;
            for (int x : t.nb[u])
                if (x != v)
                    rest.push_back(x);
            Adj pruned = t;
            // Joins the two other neighbours directly, bypassing u. The list of u itself is stale
            // until the move is completed.
            replace(pruned.nb[rest[0]], u, rest[1]);
            replace(pruned.nb[rest[1]], u, rest[0]);
            // Every edge x-y not in the subtree at v, but the one it left.
            std::vector<int> side(t.nb.size(), 0), todo{rest[0], rest[1]};
            // Marks the part that remains, walking from both ends of the joined edge. The cut
            // subtree hangs on u alone, so the walk can't get into it.
            side[rest[0]] = side[rest[1]] = 1;
            while (!todo.empty()) {
                const int x = todo.back();
                todo.pop_back();
                for (int y : pruned.nb[x])
                    if (y != u && side[y] == 0) {
                        side[y] = 1;
                        todo.push_back(y);
                    }
            }
            for (int x = 0; x < static_cast<int>(t.nb.size()); x++)
                for (int y : pruned.nb[x]) {
                    // Each edge is listed at both ends; x < y takes it once.
                    if (x > y || side[x] == 0 || x == u || y == u)
                        continue;
                    // Putting the subtree back on the joined edge would only give t again.
                    if ((x == rest[0] && y == rest[1]) || (x == rest[1] && y == rest[0]))
                        continue;
                    Adj moved = pruned;
                    // Splits edge x-y with u. The list of v still names u, so it needs no change.
                    replace(moved.nb[x], y, u);
                    replace(moved.nb[y], x, u);
                    moved.nb[u] = {v, x, y};
                    const long len = length(moved, w);
                    best = best < 0 || len < best ? len : best;
                }
        }
    return best;
}

class PolishTest : public testing::Test {
  protected:
    // The order matters: encode_matrix reads the global matrix that use_matrix sets, and leaf_sets
    // must point to the new rows before any length is counted.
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
        // Every third column gets a weight from 0 to 3; the others keep 1.
        for (long k = 0; k < m; k += 3)
            w[k] = static_cast<long>(gen() % 4); // some weigh 0, some more
    }
    // This frees the encoded rows as well, so enc and leaf_sets are stale until the next make.
    void TearDown() override { drop_matrix(); }

    Encoded enc;
    std::vector<long> w;
};

} // namespace

TEST_F(PolishTest, NoSubtreeMoveShortensAPolishedTree)
{
    for (const auto &[n, m, seed] : {std::array<long, 3>{7, 30, 1}, {11, 40, 2}, {14, 25, 3}}) {
        SCOPED_TRACE(n);
        make(n, m, static_cast<unsigned>(seed));
        // Seeds the program's own generator, which is separate from the one make uses for the
        // data.
        rinit(static_cast<int>(seed));
        const long nb = brcnt(n);
        Tree_ptr t(treealloc(nb, m));
        randtree(t.get());
        ss_init(t.get(), enc.rows.data(), nb, m);
        Treestack st = treestack_new();
        // The random tree, rooted at record 0, is the starting point that polish finds on the
        // stack.
        treestack_push(&st, t.get(), 0);
        const long len = polish(&st, w.data());
        ASSERT_GE(st.next, 1);
        Tree_ptr got(treealloc(nb, m));
        long root;
        // Checks every tree left on the stack, not just the top one, reusing got for each.
        while (treestack_pop(got.get(), &root, &st) == 1) {
            for (long i = 0; i < nb; i++)
                if (got.get()[i].object == UNSET)
                    got.get()[i].sset[0] = 0;
            // The reported length has to agree with both the program's count and the separate one
            // below.
            EXPECT_EQ(getplen(got.get(), root, m, n, w.data()), len);
            const Adj a = adjacency(got.get(), root, n);
            EXPECT_EQ(length(a, w), len);
            // A neighbour of equal length is allowed; only a shorter one fails the test.
            EXPECT_GE(best_neighbour(a, w), len);
        }
        treestack_free(&st);
    }
}
