// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/anneal.h"

#include <cfloat>
#include <cstdlib>

#include "alignment/matrix.h"
#include "parsimony/fitch_incremental.h"
#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "support/checked_math.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "tree/split_hash.h"

static void lenlog(FILE *lengthfp, long iteration, long length)
{
    std::fprintf(lengthfp, "%-15ld%ld\n", iteration, length);
    if (std::ferror(lengthfp))
        crash("file error when logging search progress");
}

// The temperature schedule and the acceptance rule, shared by both forms of
// the search so that they draw and cool alike.
struct Schedule {
    double t0, t1_to_t0, ln_eps, ln_t0, ln_t1_to_t0;
    long maxaccept, maxpropose, maxfail;
    double t;
    long t_n = 0, proposed = 0, accepted = 0, failedcnt = 0;
    // Longer proposals of this step, and how many of them were taken: a step
    // that still takes many uphill moves has not cooled, whatever it found.
    long up_proposed = 0, up_accepted = 0;

    Schedule(double t0_, double t1, long maxaccept_, long maxpropose_, long maxfail_)
        : t0(t0_), t1_to_t0(t1 / t0_), ln_eps(log_wrapper(PXN_EPS)), ln_t0(log_wrapper(t0_)),
          ln_t1_to_t0(log_wrapper(t1_to_t0)), maxaccept(maxaccept_), maxpropose(maxpropose_),
          maxfail(maxfail_), t(t0_)
    {
    }

    // Whether a longer proposal is taken; exactly one draw either way.
    bool accept_longer(double deltah)
    {
        up_proposed++;
        if (-deltah < t * ln_eps) {
            uni(); // far too unlikely to accept, but the draw keeps the stream in step
            return false;
        }
        const double pacc = exp_wrapper(-deltah / t);
        if (!(pacc > uni()))
            return false;
        up_accepted++;
        return true;
    }

    // Counts one proposal; false once maxfail steps in a row have failed.
    bool after_proposal(Pxn_bool newtree)
    {
        proposed++;
        if (newtree)
            accepted++;
        if (accepted < maxaccept) {
            if (proposed < maxpropose)
                return true;
            // On long trees the normalised energy makes the walk hot for
            // many steps: ending there would report a near-random tree.
            if (4 * up_accepted > up_proposed && t > PXN_EPS)
                failedcnt = 0;
            else if (++failedcnt >= maxfail)
                return false;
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
        up_proposed = 0;
        up_accepted = 0;
        return true;
    }
};

// The energy change of a proposal from len to lendash, at most 1.
static inline double delta_h(double r_lenmin, long len, long lendash)
{
    const double d = r_lenmin / static_cast<double>(len) - r_lenmin / static_cast<double>(lendash);
    return d > 1.0 ? 1.0 : d;
}

// The first tree pushed, and before a run's first iteration the progress
// table's header.
static void begin_run(Treestack *bstackp, const Branch *inittree, long root, FILE *lenfp,
                      long iteration, Pxn_bool log_progress)
{
    treestack_push(bstackp, inittree, root);
    if (log_progress && iteration == 0)
        std::fprintf(lenfp, "\nRearrangement: Length:\n");
}

// The literal form: a full copy of the tree per proposal, scored whole.
long anneal_literal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
                    long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
                    const long *weights, long *current_iter, Pxn_bool log_progress)
{
    Branch *x = treealloc(brcnt(n), m);
    Branch *xdash = treealloc(brcnt(n), m);
    treecopy(x, inittree, brcnt(n), m);
    long len = getplen(x, root, m, n, weights);

    PXN_ASSERT((t0 >= PXN_EPS) && (t1 >= PXN_EPS) && (t1 <= t0) && (t0 <= 1.0));
    Schedule sched(t0, t1, maxaccept, maxpropose, maxfail);

    long lenbest = len;
    begin_run(bstackp, inittree, root, lenfp, *current_iter, log_progress);

    const double r_lenmin = static_cast<double>(getminlen(matrix));
    long prev_len = -1;
    long rootdash = root;

    for (long k = 0;; k++) {
        if (log_progress && (len != prev_len || *current_iter % 100000 == 0))
            lenlog(lenfp, *current_iter, len);
        ++*current_iter;
        prev_len = len;
        if (*current_iter % 50 == 0)
            root = arbreroot(x, root, brcnt(n));

        const double t = sched.t;
        PXN_ASSERT(t > DBL_EPSILON);
        Pxn_bool newtree = PXN_FALSE;
        rootdash = root;
        if (k % 2 == 0)
            mutate_nni(xdash, x, root, brcnt(n), m);
        else
            mutate_spr(xdash, x, root, brcnt(n), m);

        const long lendash = getplen(xdash, rootdash, m, n, weights);
        PXN_ASSERT(lendash >= 1L);

        const long deltalen = lendash - len;

        if (deltalen <= 0) {
            if (lendash < lenbest)
                treestack_clear(bstackp);
            if (lendash <= lenbest && treestack_push(bstackp, xdash, rootdash) == 1)
                newtree = PXN_TRUE;
            treeswap(&x, &root, &xdash, &rootdash);
            len = lendash;
            if (lendash < lenbest)
                lenbest = lendash;
        } else if (sched.accept_longer(delta_h(r_lenmin, len, lendash))) {
            treeswap(&x, &root, &xdash, &rootdash);
            len = lendash;
        }

        if (!sched.after_proposal(newtree))
            break;
    }

    std::free(x);
    std::free(xdash);
    return lenbest;
}

// The search's current tree, rearranged in place: the links, the evaluator
// holding its sets, and what the last proposal changed.
struct In_place {
    Branch *x;
    Fitch *ev;
    long nb;
    Link_log undo;
    long changed_at[2]; // the lowest rewired record of each changed path
    long npaths;
};

// Every 50 iterations the tree is rerooted at a random leaf; only the path
// between the two roots changes its subtrees.
static inline long reroot(In_place &c, long root)
{
    const long oldroot = root;
    root = arbreroot(c.x, root, c.nb);
    fitch_mark(c.ev, c.x, c.x[oldroot].parent, c.nb);
    fitch_length(c.ev, c.x, root);
    fitch_keep(c.ev);
    split_track_rerooted(c.x, oldroot);
    return root;
}

// An interchange on even iterations, a subtree move on odd ones; returns
// the proposal's length.
static inline long propose(In_place &c, long k, long root)
{
    if (k % 2 == 0) {
        c.changed_at[0] = nni_in_place(c.x, root, &c.undo, c.nb);
        fitch_mark(c.ev, c.x, c.changed_at[0], 2);
        c.npaths = 1;
    } else {
        c.changed_at[0] = spr_in_place(c.x, root, &c.undo, &c.changed_at[1], c.nb);
        fitch_mark(c.ev, c.x, c.changed_at[0], 2);
        fitch_mark(c.ev, c.x, c.changed_at[1], 1);
        c.npaths = 2;
    }
    return fitch_length(c.ev, c.x, root);
}

// Every proposal of the best length is pushed, and every one so pushed is
// accepted: the split hash follows the accepted rearrangements instead of
// being formed anew over the whole tree at each push.
static inline void track_accepted(In_place &c)
{
    for (long p = 0; p < c.npaths; p++)
        split_track_path(c.x, c.changed_at[p]);
    split_track_rewired(c.x, &c.undo);
}

// c holding inittree and the evaluator its sets; returns its length.
static long in_place_start(In_place &c, const Branch *inittree, long root, long m, long n,
                           const long *weights)
{
    c.nb = brcnt(n);
    // The evaluator keeps the sets, so x holds links only: every record's
    // set is one shared byte, the dirty mark, which only ever gets 0.
    static unsigned char no_sets[1];
    c.x = static_cast<Branch *>(
        alloc(static_cast<std::size_t>(c.nb) * sizeof(Branch), "tree with statesets"));
    for (long i = 0; i < c.nb; i++) {
        c.x[i] = inittree[i];
        c.x[i].sset = no_sets;
    }
    c.ev = fitch_new();
    return fitch_start(c.ev, inittree, root, m, n, weights);
}

// The current tree is rearranged in place: a rejected proposal gets its few
// links back from the log and the evaluator switches back to the sets it
// had, so no proposal copies the tree. Draws, lengths and pushes are those of
// the copying form.
long anneal(Treestack *bstackp, const Branch *inittree, long root, double t0, double t1,
            long maxaccept, long maxpropose, long maxfail, FILE *lenfp, long m, long n,
            const long *weights, long *current_iter, Pxn_bool log_progress)
{
    In_place c;
    long len = in_place_start(c, inittree, root, m, n, weights);

    PXN_ASSERT((t0 >= PXN_EPS) && (t1 >= PXN_EPS) && (t1 <= t0) && (t0 <= 1.0));
    Schedule sched(t0, t1, maxaccept, maxpropose, maxfail);

    long lenbest = len;
    begin_run(bstackp, inittree, root, lenfp, *current_iter, log_progress);

    const double r_lenmin = static_cast<double>(getminlen(matrix));
    long prev_len = -1;
    split_track_start(c.x, root, n);

    for (long k = 0;; k++) {
        if (log_progress && (len != prev_len || *current_iter % 100000 == 0))
            lenlog(lenfp, *current_iter, len);
        ++*current_iter;
        prev_len = len;
        if (*current_iter % 50 == 0)
            root = reroot(c, root);

        PXN_ASSERT(sched.t > DBL_EPSILON);
        Pxn_bool newtree = PXN_FALSE;
        const long lendash = propose(c, k, root);
        PXN_ASSERT(lendash >= 1L);

        const long deltalen = lendash - len;

        // A longer proposal costs one draw; the others are taken outright.
        if (deltalen > 0 && !sched.accept_longer(delta_h(r_lenmin, len, lendash))) {
            links_restore(c.x, &c.undo);
            fitch_undo(c.ev);
        } else {
            track_accepted(c);
            if (deltalen <= 0) {
                if (lendash < lenbest)
                    treestack_clear(bstackp);
                if (lendash <= lenbest && treestack_push_tracked(bstackp, c.x, root) == 1)
                    newtree = PXN_TRUE;
                if (lendash < lenbest)
                    lenbest = lendash;
            }
            fitch_keep(c.ev);
            len = lendash;
        }

        if (!sched.after_proposal(newtree))
            break;
    }

    fitch_free(c.ev);
    split_track_end();
    std::free(c.x);
    return lenbest;
}
