// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parsimony ratchet after the finish's climbs, with sectorial searches
// and tree fusing. Reads the encoded rows it is given and the weights;
// writes only the stack and its own random streams, so the annealing's draws
// are untouched.
#include <cstdint>
#include <cstdio>

#include "alignment/matrix.h"
#include "tree/tree_stack.h"

// The rounds of a bare --ratchet for n objects, at least and in a row
// without a shorter tree: 100 up to 400 objects, then 40000 / n, at least
// 10, as a round costs more the more objects there are.
long ratchet_rounds(long n);

// Whether a bare --ratchet on n objects starts afresh, from a tree built by
// stepwise addition, each time a quarter of its rounds in a row have found no
// shorter tree: up to 1000 objects, where building one costs little beside
// the rounds (it grows with the square of the objects).
bool ratchet_restarts(long n);

// rounds rounds of the ratchet after the climb: each round weighs every
// column twice with probability 1/4 (a stream of its own, from seed and the
// round), climbs by subtree moves under those weights from one of the best
// trees held (drawn from the same stream), climbs again under the true ones,
// searches regions of the tree on their own (sectors), and reconnects; after
// two batches of rounds without a shorter tree, each round first rebuilds
// larger regions at random, kept even when longer, to leave the region of
// tree space the optima are in. The rounds run in batches of a fixed size,
// on threads threads, and after each batch a best tree takes from the
// batch's trees the clades they resolve better (fusing); the result is the
// same for any number of threads. sp ends as polish leaves it. progress,
// when not null, gets one line per round. With until_quiet the rounds go on
// past rounds, in whole batches, until rounds of them in a row have found no
// shorter tree; with ratchet_restarts too, each start (the climbed trees,
// then each tree built by stepwise addition) goes on until a quarter as many in
// a row found none shorter than its own best, and the run ends only as a
// start does. Each start's best tree and the best of those before lend each
// other their clades.
long ratchet(Treestack *sp, const Encoded_rows &rows, const long *weights, long rounds,
             std::uint64_t seed, std::FILE *progress, long threads = 1, bool until_quiet = false);
