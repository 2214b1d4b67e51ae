// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A finish after the annealing search: from the best trees of a stack,
// subtree moves (SPR) and then reconnections (TBR) until no neighbour is
// shorter. Reads the encoded rows it is given (their sizes are the data's)
// and the weights; writes only the stack.
#include "alignment/matrix.h"
#include "tree/tree_stack.h"

// The ratchet, which runs after these climbs: one header for every caller
// of the finish.
#include "search/finish/ratchet.h"

// Climbs from up to four trees of sp (one beyond 1000 objects); sp ends with
// every distinct tree of the best length met that rearrangements keeping
// that length reach (up to sp->limit; sp->full if that cut it short, and
// sp->unfinished if the collection's budget did), and
// that length is returned. threads: how many threads the independent climbs
// and scans run on; the result is the same for any number.
long polish(Treestack *sp, const Encoded_rows &rows, const long *weights, long threads = 1);
