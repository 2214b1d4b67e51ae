// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tree arrays as unrooted Newick text, as outtree holds them.
#include <cstdio>

#include "tree/tree_array.h"

// The tree from root, each leaf named names[object] as newick_name writes
// it, a line break after every comma and ";" and a line break at the end.
// Fatal when the stream has failed by the end of the tree.
void pxn_treeprint(FILE *stream, const Branch *barray, long root, char *const *names);
