// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sectorial searches: a region of a finishing-search tree searched on its
// own. The subtrees around the region become leaves that hold their Fitch
// sets, which gives the region's share of the length exactly, so a shorter
// region is a shorter tree. Reads the layout; writes only the tree and the
// stream it is handed.
#include <cstdint>

#include "parsimony/word_layout.h"
#include "search/finish/unrooted_tree.h"

// A random tree of n leaves: the leaves in an order drawn from state, each
// joined to an edge drawn from state.
Unrooted_tree random_tree(long n, std::uint64_t &state);

// count sectors of t, each the inner nodes nearest one drawn from state (at
// most size of them), each searched from starts trees of its own built by
// stepwise addition, by reconnections; a sector takes the shortest tree
// found unless that is longer than its own (an equally short one too, which
// drifts the search along the trees of its length). Returns t's length,
// which never grows; adds the moves scored to *work when work is not null.
// With force the starts are random trees and a sector takes the shortest
// found even when it is longer: a jump out of the region the tree is in.
long search_sectors(Unrooted_tree &t, const Word_layout &lay, std::uint64_t &state, long count,
                    long size, long starts, long *work = nullptr, bool force = false);
