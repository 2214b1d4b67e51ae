// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/replicate.h"

#include <cstdio>
#include <cstdlib>

#include "literal_forms.h"
#include "search/anneal.h"
#include "search/finish/climb.h"
#include "support/fatal.h"
#include "support/files.h"
#include "tree/tree_array.h"

// Every tree has length 0 when no column of non-zero weight lacks a state
// common to all objects; the search's normalisation cannot work then.
static Pxn_bool some_column_needs_a_change(const Encoded_rows &enc, const long *weight_arr)
{
    unsigned char *const *enc_mat = enc.row;
    for (long k = 0; k < enc.m; k++) {
        // A column of weight 0 adds nothing to any tree's length, so it cannot make the search
        // possible.
        if (weight_arr[k] == 0)
            continue;
        // Each row's byte is a set of states, one bit each. Sets 0x01, 0x05 and 0x01 leave 0x01 in
        // common, so no change is needed; 0x01 and 0x04 leave 0, and any tree needs one.
        unsigned common = 0xffU;
        for (long i = 0; i < enc.n && common != 0U; i++)
            common &= enc_mat[i][k];
        if (common == 0U)
            return PXN_TRUE;
    }
    return PXN_FALSE;
}

// The last run's length is also the shortest: with several runs it starts from a tree in
// bstack_overall, and the annealing never returns more than its starting length. *iter_p runs on
// across the runs.
long getsoln(Params rcstruct, const Encoded_rows &enc, const long *weight_arr, long *iter_p,
             Pxn_bool log_progress)
{
    long treelength = -1;
    long shortest = -1; // none known yet
    long initroot = 0;
    const long n = enc.n;
    const long m = enc.m;

    Branch *tree = treealloc(brcnt(n), m);

    if (!some_column_needs_a_change(enc, weight_arr))
        crash("every tree has length 0: no column of the data needs a change on any tree");

    for (long run = 0; run < rcstruct.runs; run++) {
        if (run == 0 || run < rcstruct.runs - 1) {
            randtree(tree, n);
            ss_init(tree, enc.row, brcnt(n), m);
            initroot = 0;
        } else {
            // The last of several runs refines a best tree of the earlier ones.
            treestack_pop(tree, &initroot, &bstack_overall, enc.row);
            // The pop took the tree off the stack; it goes back so that the best set stays whole
            // if this run finds nothing shorter.
            treestack_push(&bstack_overall, tree, initroot);
        }
        // Each run collects into its own stack under the same limit, so a poor run cannot disturb
        // the best trees.
        Treestack bstack_current = treestack_new(n, m);
        bstack_current.limit = bstack_overall.limit;
        check_stdout();
        treelength = (LITERAL_FORMS ? anneal_literal : anneal)(
            &bstack_current, tree, initroot, rcstruct.t0, rcstruct.t1, rcstruct.maxaccept,
            rcstruct.maxpropose, rcstruct.maxfail, stdout, m, n, weight_arr, iter_p, log_progress);
        // A shorter run replaces the kept trees, an equal one adds its own, and a longer one is
        // dropped with its stack. The first run always replaces, so leftovers from an earlier
        // replicate go.
        if (shortest == -1 || treelength < shortest) {
            treestack_clear(&bstack_overall);
            treestack_transfer(&bstack_overall, &bstack_current);
            shortest = treelength;
        } else if (treelength == shortest) {
            treestack_transfer(&bstack_overall, &bstack_current);
        }
        check_stdout();
        treestack_free(&bstack_current);
    }

    std::free(tree);
    return treelength;
}

// Must not be called with FINISH_NONE, which has no branch here and would pass as a round count.
long finish_replicate(const Encoded_rows &enc, const long *weight_arr, long finish, int seed,
                      long replicate_no, long threads, Pxn_bool log_progress)
{
    if (finish == FINISH_POLISH)
        return polish(&bstack_overall, enc, weight_arr, threads);
    if (log_progress)
        std::printf("\nRound:          Length:         Trees:          Seconds:\n");
    // Seed in the high half, replicate in the low: seed 17 and replicate 3 give 17 * 2^32 + 3 =
    // 73014444035, so different pairs get different streams.
    const std::uint64_t stream =
        (static_cast<std::uint64_t>(seed) << 32) ^ static_cast<std::uint64_t>(replicate_no);
    // A bare --ratchet runs until its rounds by size in a row find nothing
    // shorter.
    const bool by_size = finish == RATCHET_BY_SIZE;
    return ratchet(&bstack_overall, enc, weight_arr, by_size ? ratchet_rounds(enc.n) : finish,
                   stream, log_progress ? stdout : nullptr, threads, by_size);
}
