// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The finishing search's kernels on the sets of a word layout: joins of two
// subtrees' sets, the steps of a walk over a cut tree's edges, and the
// counts of reconnections. One copy per instruction set, each unit compiled
// for its own, chosen through isa_allowed; every copy gives the same
// results.
#include <cstdint>

#include "parsimony/word_layout.h"

// W is the words per plane; a subtree's set has PLANES planes W words apart,
// an edge's set P planes (the layout's) in groups of four words (at_word).
struct Edge_kernels {
    // The set of the edge between two subtrees, from their sets.
    void (*edge)(long W, const Word *a, const Word *b, Word *e);
    // One step of a walk over one side of a cut, on the groups of four words
    // listed in dirty only: into side the join of up and other (the pruned
    // tree on one side of an edge), into e the set of that edge, the join of
    // side and child. The groups where the new side still differs from
    // whole, the whole tree's set there, go into still, and their count is
    // returned; with whole null (the edge to a leaf, where the walk ends)
    // none do, and side is not written.
    long (*dirty)(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
                  const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still);
    // The first of the sets b[from..to) whose join with the edge set a costs
    // less than limit (into cost), or to.
    long (*scan)(long W, const long *weight, const Word *a, const Edge_set *b, long from, long to,
                 long limit, long *cost);
    // The Fitch set of two subtrees joined into out (which may be a or b);
    // returns the weighted changes of the join.
    long (*combine)(long W, const long *weight, const Word *a, const Word *b, Word *out);
    // The weighted changes of that join alone.
    long (*join_cost)(long W, const long *weight, const Word *a, const Word *b);
};

// The widest kernels isa_allowed permits, for edge sets of planes planes.
Edge_kernels edge_kernels(long planes);
Edge_kernels edge_kernels_generic(long planes);
// The generic kernels where this build has no AVX2 copy.
Edge_kernels edge_kernels_avx2(long planes);
// The AVX2 kernels where this build has no AVX-512 copy.
Edge_kernels edge_kernels_avx512(long planes);
