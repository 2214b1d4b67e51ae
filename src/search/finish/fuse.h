// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tree fusing: a clade that two trees share (the same leaves) but resolve
// differently is taken from the donor where its resolution makes the tree
// shorter. Reads the layout and the donor; writes only the tree.
#include "parsimony/word_layout.h"
#include "search/finish/unrooted_tree.h"

// Takes into t, one at a time, the donor's resolution of the shared clade
// that shortens t most, while one does; returns t's length.
long fuse(Unrooted_tree &t, const Unrooted_tree &donor, const Word_layout &lay);
