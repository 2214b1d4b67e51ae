// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trees built by stepwise addition: a start of the finish's own, away from
// the region of tree space the annealing left it in, and a sector's. Reads
// the layout; writes only the stream it is handed.
#include <cstdint>

#include "parsimony/word_layout.h"
#include "search/finish/unrooted_tree.h"

// The objects in an order drawn from state, each joined to the edge of the
// tree of those before it that lengthens it least (the first such edge in
// a fixed order where several do).
Unrooted_tree addition_tree(const Word_layout &lay, std::uint64_t &state);
