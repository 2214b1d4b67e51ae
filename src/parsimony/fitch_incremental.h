// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The annealing search's length evaluator. Equal columns are merged into one
// site pattern with their weights summed and columns of weight 0 are dropped;
// each record's sets are held as bit planes (one per state) of 256-site
// blocks, and changes are counted by popcount, weighted per block. Only the
// records on changed paths are recomputed, into a second buffer, so that a
// rejected proposal is undone by switching back; an ancestor whose children
// kept their sets keeps its own, and so does the root's node. The result is
// always the weighted Fitch length that getplen gives for the same tree.
//
// Reads the tree's links and, in fitch_start only, the leaves' sets; writes
// nothing but its own state, all of it in the evaluator object.
#include "parsimony/cpu.h"
#include "pxn.h"
#include "tree/tree_array.h"

struct Fitch;

// An evaluator holding no tree yet; fitch_free frees it and all it holds.
Fitch *fitch_new(void);
void fitch_free(Fitch *ev);

// Builds the patterns from the leaf sets of tree (m bytes each) and weights,
// computes every internal record and returns the length of tree. The
// internal records' own sets are not read. Drops what an earlier start held.
long fitch_start(Fitch *ev, const Branch *tree, long root, long m, long n, const long *weights);
// node and every ancestor but the root have a changed subtree; the first
// nrewired of them (node, its parent, ...) have new children, the others
// only a changed descendant, and are recomputed only if a child's set has
// changed. node may be the root itself (nothing to mark).
void fitch_mark(Fitch *ev, const Branch *tree, long node, long nrewired);
// Recomputes the marked records, children first, and returns the length.
// Each call must be followed by fitch_keep or fitch_undo.
long fitch_length(Fitch *ev, const Branch *tree, long root);
void fitch_keep(Fitch *ev);
// Back to the sets and counts before the last fitch_length; the caller puts
// the links back.
void fitch_undo(Fitch *ev);

// Number of patterns after merging, records recomputed since fitch_start
// (by it too), and bytes of one record's sets.
long fitch_patterns(const Fitch *ev);
long fitch_recomputed(const Fitch *ev);
long fitch_record_bytes(const Fitch *ev);

// The kernel fitch_start chose: the widest that isa_allowed lets it use
// (Isa::GENERIC below AVX2: the portable passes have no POPCNT form).
Isa fitch_kernel(const Fitch *ev);
