/*
 * Searches for short trees by simulated annealing: each pass proposes one rearrangement, takes it
 * when it is no longer than the current tree, and otherwise takes it with a chance that shrinks as
 * the temperature falls. The shortest trees found gather in the caller's stack. PXN_LITERAL
 * chooses between two forms of anneal, one building proposals in a second tree, the other editing
 * a single tree and undoing rejections. Both must draw from uni() in the same order to follow the
 * same search.
 */
#include "solve.h"

#include <cfloat>
#include <cstdlib>

#include "datops.h"
#include "err.h"
#include "fitch.h"
#include "mops.h"
#include "mymaths.h"
#include "myuni.h"
#include "parsim.h"

static void lenlog(FILE *lengthfp, long iteration, long length)
{
    std::fprintf(lengthfp, "%-15ld%ld\n", iteration, length);
    if (std::ferror(lengthfp))
        crash("file error when logging search progress");
}

#if PXN_LITERAL
// Returns the best length seen. current_iter belongs to the caller and may start above zero, so
// logging and rerooting follow its total, whereas k restarts at zero on each call.
long anneal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
            long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
            const long *weights, long *current_iter, Pxn_bool log_progress)
{
    Branch *x = treealloc(brcnt(n), m);
    Branch *xdash = treealloc(brcnt(n), m);
    treecopy(x, inittree);
    long len = getplen(x, root, m, n, weights);

    PXN_ASSERT((t0 >= PXN_EPS) && (t1 >= PXN_EPS) && (t1 <= t0) && (t0 <= 1.0));
    const double t1_to_t0 = t1 / t0;

    long lenbest = len;
    treestack_push(bstackp, inittree, root);
    if (log_progress && *current_iter == 0)
        std::fprintf(lenfp, "\nRearrangement: Length:\n");

    const double r_lenmin = static_cast<double>(getminlen(matrix));
    const double ln_eps = log_wrapper(PXN_EPS);
    const double ln_t0 = log_wrapper(t0);
    const double ln_t1_to_t0 = log_wrapper(t1_to_t0);

    double t = t0;
    long t_n = 0;
    long proposed = 0, accepted = 0, failedcnt = 0;
    long prev_len = -1;
    long rootdash = root;

    for (long k = 0;; k++) {
        // prev_len starts at -1, so the first pass logs; later only a change in length or a
        // multiple of 100000 does.
        if (log_progress && (len != prev_len || *current_iter % 100000 == 0))
            lenlog(lenfp, *current_iter, len);
        ++*current_iter;
        prev_len = len;
        if (*current_iter % 50 == 0)
            root = arbreroot(x, root);

        PXN_ASSERT(t > DBL_EPSILON);
        Pxn_bool newtree = PXN_FALSE;
        // An accepted swap leaves the former tree's root in rootdash, so it is set afresh before
        // each proposal.
        rootdash = root;
        if (k % 2 == 0)
            mutate_nni(xdash, x, root);
        else
            mutate_spr(xdash, x, root);

        const long lendash = getplen(xdash, rootdash, m, n, weights);
        PXN_ASSERT(lendash >= 1L);

        // Positive when the proposal is longer, and scaled by the minimum length: with minimum 80,
        // going from 100 to 125 gives 0.80 - 0.64 = 0.16.
        double deltah = r_lenmin / static_cast<double>(len) - r_lenmin / static_cast<double>(lendash);
        if (deltah > 1.0)
            deltah = 1.0;
        const long deltalen = lendash - len;

        if (deltalen <= 0) {
            // lenbest still holds the old record here; lowering it before this test would leave
            // longer trees on the stack beside the new best.
            if (lendash < lenbest)
                treestack_clear(bstackp);
            if (lendash <= lenbest && treestack_push(bstackp, xdash, rootdash) == 1)
                newtree = PXN_TRUE;
            // Exchanging pointers and roots makes the proposal current without a copy. The push
            // must come first, since xdash then holds the old tree.
            treeswap(&x, &root, &xdash, &rootdash);
            len = lendash;
            if (lendash < lenbest)
                lenbest = lendash;
        } else if (-deltah < t * ln_eps) {
            uni(); // far too unlikely to accept, but the draw keeps the stream in step
        } else {
            // For a deltah of 0.16, a temperature of 0.16 accepts about 37 times in 100, and 0.08
            // about 14.
            const double pacc = exp_wrapper(-deltah / t);
            if (pacc > uni()) {
                treeswap(&x, &root, &xdash, &rootdash);
                len = lendash;
            }
        }

        proposed++;
        if (newtree)
            accepted++;

        // accepted counts trees newly stacked, not moves taken. A temperature ends after maxaccept
        // of these, or after maxpropose proposals, which counts as a failure; maxfail failures in
        // a row end the search.
        if (accepted < maxaccept) {
            if (proposed < maxpropose)
                continue;
            if (++failedcnt >= maxfail)
                break;
        } else {
            failedcnt = 0;
        }
        // Recomputed from t0 each step, never multiplied step by step.
        t_n++;
        const double ln_t = ln_t0 + static_cast<double>(t_n) * ln_t1_to_t0;
        // The floor stops t from sinking towards zero. Above it, t0 0.1 and t1 0.09 give 0.081 at
        // t_n 2.
        if (ln_t < ln_eps)
            t = PXN_EPS;
        else
            t = t0 * pow_wrapper(t1_to_t0, static_cast<double>(t_n));
        proposed = 0;
        accepted = 0;
    }

    std::free(x);
    std::free(xdash);
    return lenbest;
}

#else
// The current tree is rearranged in place: a rejected proposal gets its few
// links back from the log and the evaluator switches back to the sets it
// had, so no proposal copies the tree. Draws, lengths and pushes are those of
// the copying form.
long anneal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
            long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
            const long *weights, long *current_iter, Pxn_bool log_progress)
{
    const long nb = brcnt(n);
    // The evaluator keeps the sets, so x holds links only: every record's
    // set is one shared byte, the dirty mark, which only ever gets 0.
    static unsigned char no_sets[1];
    Branch *x = static_cast<Branch *>(
        alloc(static_cast<std::size_t>(nb) * sizeof(Branch), "tree with statesets"));
    for (long i = 0; i < nb; i++) {
        x[i] = inittree[i];
        x[i].sset = no_sets;
    }
    long len = fitch_start(inittree, root, m, n, weights);

    PXN_ASSERT((t0 >= PXN_EPS) && (t1 >= PXN_EPS) && (t1 <= t0) && (t0 <= 1.0));
    const double t1_to_t0 = t1 / t0;

    long lenbest = len;
    treestack_push(bstackp, inittree, root);
    if (log_progress && *current_iter == 0)
        std::fprintf(lenfp, "\nRearrangement: Length:\n");

    const double r_lenmin = static_cast<double>(getminlen(matrix));
    const double ln_eps = log_wrapper(PXN_EPS);
    const double ln_t0 = log_wrapper(t0);
    const double ln_t1_to_t0 = log_wrapper(t1_to_t0);

    double t = t0;
    long t_n = 0;
    long proposed = 0, accepted = 0, failedcnt = 0;
    long prev_len = -1;
    Link_log undo;

    for (long k = 0;; k++) {
        if (log_progress && (len != prev_len || *current_iter % 100000 == 0))
            lenlog(lenfp, *current_iter, len);
        ++*current_iter;
        prev_len = len;
        if (*current_iter % 50 == 0) {
            // Only the path between the two roots changes its subtrees.
            const long oldroot = root;
            root = arbreroot(x, root);
            // Marking has to follow the reroot, because it starts at the parent the old root has
            // just gained.
            fitch_mark(x, x[oldroot].parent, nb);
            // The returned length is not needed; this refreshes the sets under the new root, and
            // keeping them stops a later fitch_undo from going back past the reroot.
            fitch_length(x, root);
            fitch_keep();
        }

        PXN_ASSERT(t > DBL_EPSILON);
        Pxn_bool newtree = PXN_FALSE;
        if (k % 2 == 0) {
            fitch_mark(x, nni_in_place(x, root, &undo), 2);
        } else {
            long parents_par;
            // This call fills parents_par before the next line reads it, so the two marks cannot
            // change places.
            fitch_mark(x, spr_in_place(x, root, &undo, &parents_par), 2);
            fitch_mark(x, parents_par, 1);
        }

        const long lendash = fitch_length(x, root);
        PXN_ASSERT(lendash >= 1L);

        double deltah = r_lenmin / static_cast<double>(len) - r_lenmin / static_cast<double>(lendash);
        if (deltah > 1.0)
            deltah = 1.0;
        const long deltalen = lendash - len;

        Pxn_bool accept = PXN_FALSE;
        if (deltalen <= 0) {
            if (lendash < lenbest)
                treestack_clear(bstackp);
            if (lendash <= lenbest && treestack_push(bstackp, x, root) == 1)
                newtree = PXN_TRUE;
            accept = PXN_TRUE;
            if (lendash < lenbest)
                lenbest = lendash;
        } else if (-deltah < t * ln_eps) {
            uni(); // far too unlikely to accept, but the draw keeps the stream in step
        } else {
            const double pacc = exp_wrapper(-deltah / t);
            if (pacc > uni())
                accept = PXN_TRUE;
        }
        if (accept) {
            fitch_keep();
            len = lendash;
        } else {
            // Links and sets must go back together, or later lengths would come from sets that do
            // not match the tree.
            links_restore(x, &undo);
            fitch_undo();
        }

        proposed++;
        if (newtree)
            accepted++;

        if (accepted < maxaccept) {
            if (proposed < maxpropose)
                continue;
            if (++failedcnt >= maxfail)
                break;
        } else {
            failedcnt = 0;
        }
        // Recomputed from t0 each step, never multiplied step by step.
        t_n++;
        const double ln_t = ln_t0 + static_cast<double>(t_n) * ln_t1_to_t0;
        if (ln_t < ln_eps)
            t = PXN_EPS;
        else
            t = t0 * pow_wrapper(t1_to_t0, static_cast<double>(t_n));
        proposed = 0;
        accepted = 0;
    }

    fitch_end();
    // The records' sets all point at the static byte, so only the array itself is freed.
    std::free(x);
    return lenbest;
}
#endif
