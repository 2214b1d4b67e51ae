#include "admin.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "datops.h"
#include "err.h"
#include "fops.h"
#include "mops.h"
#include "outtree.h"
#include "solve.h"
#include "trops.h"

// The encoded matrix: one row of state sets per object, rebuilt per replicate.
static unsigned char **enc_mat = nullptr;

static void functionality_check(void)
{
    if (std::time(nullptr) == static_cast<std::time_t>(-1))
        crash("cannot get system time");
}

void pxn_initialize(void)
{
    functionality_check();
    outtree_catch_signals();
}

// Every tree has length 0 when no column of non-zero weight lacks a state
// common to all objects; the search's normalisation cannot work then.
static Pxn_bool some_column_needs_a_change(const long *weight_arr)
{
    for (long k = 0; k < matrix->m; k++) {
        if (weight_arr[k] == 0)
            continue;
        unsigned common = 0xffU;
        for (long i = 0; i < matrix->n && common != 0U; i++)
            common &= enc_mat[i][k];
        if (common == 0U)
            return PXN_TRUE;
    }
    return PXN_FALSE;
}

long getsoln(Params rcstruct, const long *weight_arr, long *iter_p, Pxn_bool log_progress)
{
    long treelength = -1;
    long shortest = -1; // none known yet
    long initroot = 0;
    const long n = matrix->n;
    const long m = matrix->m;

    Branch *tree = treealloc(brcnt(n), m);
    enc_mat = static_cast<unsigned char **>(
        alloc(static_cast<std::size_t>(n) * sizeof(unsigned char *), "state sets"));
    for (long i = 0; i < n; i++)
        enc_mat[i] = static_cast<unsigned char *>(alloc(m, "state sets"));
    dna_makebin(matrix, rcstruct.fifthstate, enc_mat);

    if (!some_column_needs_a_change(weight_arr))
        crash("every tree has length 0: no column of the data needs a change on any tree");

    for (long run = 0; run < rcstruct.runs; run++) {
        if (run == 0 || run < rcstruct.runs - 1) {
            randtree(tree);
            ss_init(tree, enc_mat, brcnt(n), m);
            initroot = 0;
        } else {
            // The last of several runs refines a best tree of the earlier ones.
            treestack_pop(tree, &initroot, &bstack_overall);
            treestack_push(&bstack_overall, tree, initroot);
        }
        Treestack bstack_current = treestack_new();
        check_stdout();
        treelength = anneal(&bstack_current, tree, initroot, rcstruct.t0, rcstruct.t1,
                            rcstruct.maxaccept, rcstruct.maxpropose, rcstruct.maxfail, stdout, m,
                            n, weight_arr, iter_p, log_progress);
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
    for (long i = 0; i < n; i++) {
        std::free(enc_mat[i]);
        enc_mat[i] = nullptr;
    }
    std::free(enc_mat);
    enc_mat = nullptr;
    return treelength;
}
