// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One simulated-annealing run. Reads the starting tree, the weights, the
// random stream and the global matrix (its minimum length normalises the
// energy); writes the run's best trees into the stack, its proposals into
// *current_iter and its progress lines into lenfp. The search holds its own
// length evaluator.
#include <cstdio>

#include "pxn.h"
#include "tree/tree_array.h"
#include "tree/tree_stack.h"

constexpr double PXN_EPS = 1e-8;

// Both forms draw, score, push and print alike.
long anneal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
            long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
            const long *weights, long *current_iter, Pxn_bool log_progress);
long anneal_literal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
                    long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
                    const long *weights, long *current_iter, Pxn_bool log_progress);
