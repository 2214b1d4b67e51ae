// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tree arrays: one block of 2n-3 Branch records followed by their state sets,
// m bytes each in record order. The sizes come in with the tree (nbranches
// = brcnt(n)); the random stream shapes and rearranges trees; nothing else
// is read, and only the trees handed in are written (and the names printed).
#include <cstdint>

#include "pxn.h"

constexpr std::int32_t UNSET = -1;

struct Branch {
    std::int32_t parent;
    std::int32_t left;
    std::int32_t right;
    std::int32_t object;
    std::int32_t changes;
    unsigned char *sset; // dirty when sset[0] == 0
};

// A split: the objects on one side of an internal branch.
struct Objset {
    std::int32_t *set;
    std::int32_t cnt;
};

constexpr long SAME = 0;
constexpr long DIFFERENT = 1;

long brcnt(long n);
Branch *treealloc(long nbranches, long m);
void nodeclear(Branch *barray, long brnch);
void treeclear(Branch *barray, long nbranches);
void treecopy(Branch *dest, const Branch *src, long nbranches, long m);
void treeswap(Branch **tree1, long *root1, Branch **tree2, long *root2);
void ss_init(Branch *tree, unsigned char **enc_mat, long nbranches, long m);

// A random tree of n objects, its leaf sets not loaded.
void randtree(Branch *barray, long n);

void mutate_nni(Branch *desttree, const Branch *sourcetree, long root, long nbranches, long m);
void mutate_spr(Branch *desttree, const Branch *sourcetree, long root, long nbranches, long m);

// The records a rearrangement rewires, as they were before, so that the
// search can rearrange its current tree in place and undo a rejected
// proposal instead of copying the whole tree for each one.
struct Link_log {
    long cnt;
    std::int32_t idx[6];
    Branch rec[6];
};
// The same draws and the same rewiring as mutate_nni and mutate_spr, on tree
// itself and without dirty marks. nni_in_place returns the record whose
// subtree changed lowest; spr_in_place returns the new internal record and
// sets *parents_par to the lowest record above the subtree's old place.
long nni_in_place(Branch *tree, long root, Link_log *log, long nbranches);
long spr_in_place(Branch *tree, long root, Link_log *log, long *parents_par, long nbranches);
void links_restore(Branch *tree, const Link_log *log);

long objreroot(Branch *barray, long oldroot, long newrobj, long nbranches);
long arbreroot(Branch *tree, long oldroot, long nbranches);

long treecmp(const Branch *tree_1, long root_1, const Branch *tree_2, long root_2, long nbranches,
             long m);
