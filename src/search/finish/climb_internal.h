// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the finish's climbs and collection lend the ratchet and the sectors:
// only the finishing search's own files (and their tests) include this
// header.
#include <cstdint>
#include <vector>

#include "alignment/matrix.h"
#include "parsimony/word_layout.h"
#include "search/finish/moves.h"
#include "search/finish/unrooted_tree.h"
#include "tree/tree_stack.h"

// Climbs by the first shorter move found, going on from where the last one
// was, until a whole pass finds none: subtree moves while they shorten the
// tree, then the reconnections within reach (moves.h). Returns the length;
// adds the moves scored to *work when work is not null. The cuts are scored
// on threads threads, in blocks, and the first in their order that shortens
// the tree taken: the same climb for any number, so each move's search
// takes up to threads as the pool has idle then (climbs side by side share
// them, and one whose neighbours have ended gets theirs).
long climb(Unrooted_tree &t, const Word_layout &lay, long reach, long *work = nullptr,
           long threads = 1);

// A tree's key among the trees held, as the stack keys it; scratch holds a
// tree of t.n objects.
std::uint64_t tree_hash(const Unrooted_tree &t, Branch *scratch);

// Into sp every distinct tree of the optima's length that rearrangements of
// that length reach from them, breadth first, up to sp->limit (sp->full
// when a tree was left out for it): each is scanned for its neighbours,
// threads at a time, and none of those scanned has a shorter one. A shorter
// tree met on the way is climbed from, and the collection begins again from
// it. The scans stop once they have scored budget moves (sp->unfinished
// then, if trees were left unscanned). best is the optima's length; returns the
// length of the trees put in.
long collect(Treestack *sp, std::vector<Unrooted_tree> queue, const Word_layout &lay, long best,
             long threads, long budget);

// The moves the collection may score after a search that scored work: as
// many again, so that counting the trees found costs no more than finding
// them, and at least about a second's worth.
long collect_budget(long work);

// The climbs from the stack's trees that both finishes begin with.
struct Climbed {
    std::vector<long> changes; // each column's, on the first start
    Word_layout lay;
    std::vector<Unrooted_tree> optima;
    long best;
    long work = 0; // moves scored by the climbs
};

// Empties sp; climbs from up to four of its trees (one beyond 1000 objects),
// threads at a time.
Climbed climb_starts(Treestack *sp, const Encoded_rows &rows, const long *weights, long threads);
