// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Steps of the tree-array operations that only tree_array.cpp and its tests
// use: the tests check each step on its own.
#include "tree/tree_array.h"

long getsister(const Branch *barray, long branch);
void make_dirty_below(Branch *tree, long dirty_node);
Pxn_bool is_descendant(const Branch *tree, long root, long ancestor, long candidate);
long pxn_reroot(Branch *barray, long oldroot, long newroot, long nbranches);
// The literal form of pxn_reroot: the same links, every internal record dirty.
long pxn_reroot_literal(Branch *barray, long oldroot, long newroot, long nbranches);
void fillsets(Objset *sstruct, const Branch *tree, long root);
void sort(Objset *oset, long nels);
int osetcmp(const void *oset1, const void *oset2);
