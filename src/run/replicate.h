// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search of one replicate: the annealing runs and the finish after them,
// on the rows encoded once for the replicate.
#include <cstdint>

#include "alignment/matrix.h"
#include "run/dialogue.h"
#include "tree/tree_stack.h"

// The replicate's best trees, owned by main and filled by getsoln.
extern Treestack bstack_overall;

// Leaves the replicate's best trees in bstack_overall; returns the length
// of the last run's best trees. Fatal when no column needs a change.
long getsoln(Params rcstruct, const Encoded_rows &enc, const long *weight_arr, long *iter_p,
             Pxn_bool log_progress);

// The finish the command line asked for (FINISH_POLISH, or rounds of the
// ratchet) on bstack_overall, on the threads of the parameters getsoln was
// last given; returns the length of the trees it leaves.
// The ratchet's stream is seeded from seed and the replicate, so the
// annealing's draws are untouched.
long finish_replicate(const Encoded_rows &enc, const long *weight_arr, long finish, int seed,
                      long replicate_no, Pxn_bool log_progress);
