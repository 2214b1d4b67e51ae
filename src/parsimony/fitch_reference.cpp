// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsimony/fitch_reference.h"

#include <cstdint>

#include "pxn.h"
#include "support/fatal.h"
#include "support/memory.h"

// Work lists of the dirty and the internal records, sized for the tree.
static std::int32_t *todo_arr = nullptr, *internal_arr = nullptr;
static long todo_held = 0, internal_held = 0;

// The Fitch join of two children's sets into own: their intersection where
// it is not empty, else their union and a change. Returns the weighted
// changes.
static long fitch_join(const unsigned char *lset, const unsigned char *rset, unsigned char *own,
                       long m, const long *weights)
{
    long changes = 0;
    for (long k = 0; k < m; k++) {
        const unsigned char both = lset[k] & rset[k];
        if (both != 0U) {
            own[k] = both;
        } else {
            own[k] = lset[k] | rset[k];
            changes += weights[k];
        }
    }
    return changes;
}

// Each pass computes the dirty records whose children are both clean; one
// computed earlier in the pass already counts as clean.
static void compute_dirty(Branch *barray, long todo_cnt, long branch_cnt, long m,
                          const long *weights)
{
    long done = 0;
    while (done < todo_cnt) {
        for (long t = 0; t < todo_cnt; t++) {
            Branch *rec = &barray[todo_arr[t]];
            if (rec->sset[0] != 0U)
                continue;
            const long left = rec->left;
            const long right = rec->right;
            PXN_ASSERT((left >= 0) && (left < branch_cnt));
            PXN_ASSERT((right >= 0) && (right < branch_cnt));
            const unsigned char *lset = barray[left].sset;
            const unsigned char *rset = barray[right].sset;
            if (lset[0] == 0U || rset[0] == 0U)
                continue;
            rec->changes = static_cast<std::int32_t>(fitch_join(lset, rset, rec->sset, m, weights));
            done++;
        }
    }
}

// The root's node is scored afresh every time and cached nowhere: the join
// of its children, then that set against the root's own leaf.
static long root_changes(const Branch *barray, long root, long m, const long *weights)
{
    const unsigned char *lset = barray[barray[root].left].sset;
    const unsigned char *rset = barray[barray[root].right].sset;
    const unsigned char *rootset = barray[root].sset;
    long length = 0;
    for (long k = 0; k < m; k++) {
        unsigned char s = lset[k] & rset[k];
        if (s == 0U) {
            s = lset[k] | rset[k];
            length += weights[k];
        }
        if ((rootset[k] & s) == 0U)
            length += weights[k];
    }
    return length;
}

long getplen(Branch *barray, const long root, const long m, const long n, const long *weights)
{
    const long branch_cnt = brcnt(n);
    PXN_ASSERT((n >= MIN_N) && (n <= MAX_N));
    PXN_ASSERT((m >= MIN_M) && (m <= MAX_M));
    PXN_ASSERT((root >= 0) && (root < branch_cnt));
    work_reserve(todo_arr, todo_held, branch_cnt + 1, "length work lists");
    work_reserve(internal_arr, internal_held, branch_cnt + 1, "length work lists");

    long todo_cnt = 0;
    long internal_cnt = 0;
    for (long i = 0; i < branch_cnt; i++) {
        if (barray[i].sset[0] == 0U)
            todo_arr[todo_cnt++] = static_cast<std::int32_t>(i);
        if (barray[i].object == UNSET)
            internal_arr[internal_cnt++] = static_cast<std::int32_t>(i);
    }
    PXN_ASSERT(internal_cnt == (branch_cnt - n));
    PXN_ASSERT(todo_cnt <= (n - 3));

    compute_dirty(barray, todo_cnt, branch_cnt, m, weights);
    long length = 0;
    for (long i = 0; i < internal_cnt; i++)
        length += barray[internal_arr[i]].changes;
    return length + root_changes(barray, root, m, weights);
}
