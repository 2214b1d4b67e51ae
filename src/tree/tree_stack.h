// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Best-tree stack: distinct trees of n objects and m columns, each with its
// root. Reads only what it is handed (a popped tree's leaf sets, the names it
// prints); writes only the stacks, split_hash's work areas and the limit
// flag.
#include <cstdint>
#include <cstdio>

#include "literal_forms.h"
#include "tree/tree_array.h"

// The fast form keeps a stored tree as its links only, packed (about 3 bytes
// a record up to 16385 objects, 6 beyond), with a hash of its splits; the
// literal form keeps a full tree array.
struct Treestack_element {
    Branch *tree;       // owned by the stack; literal form only
    std::int32_t root;  // UNSET until a tree is stored
    void *packed;       // owned by the stack; fast form only
    std::uint64_t hash; // of the stored tree's splits
    std::int32_t chain; // next element in the same hash bucket, or UNSET
};

// Elements next..size-1 are spare and keep their arrays, so a cleared stack
// refills without allocating.
struct Treestack {
    std::int32_t size;
    std::int32_t next;
    Treestack_element *stack;
    std::int32_t *bucket;    // first element of each hash bucket, or UNSET
    std::int32_t nbuckets;   // a power of two, 0 before the first push
    bool literal;            // which form holds the trees
    long n, m;               // of every tree it holds
    long limit;              // most trees held: MAX_TREES unless the owner lowers it
    bool full = false;       // a push was refused for the limit since the last clear
    bool unfinished = false; // its owner stopped adding trees it knew of before it had all
};

// An empty stack for trees of n objects and m columns, of the build's form or
// of the one asked for, holding at most MAX_TREES.
Treestack treestack_new(long n, long m, bool literal = LITERAL_FORMS);
// 1 if pushed; 0 if a tree with the same splits is already stored, or the
// stack already holds limit trees.
long treestack_push(Treestack *sp, const Branch *barray, long root);
// The top tree into barray and its root; 0 if empty. Its leaves get their
// sets from leaf_rows (one row of m sets per object).
long treestack_pop(Branch *barray, long *root, Treestack *sp, unsigned char *const *leaf_rows);
// Tree i of the stack (0 <= i < next, in the order pushed) into barray's
// links, and its root; the sets are not loaded. The stack is not changed.
void treestack_peek(const Treestack *sp, long i, Branch *barray, long *root);
// Every tree, rooted at object 0, in Newick form with names[object].
long treestack_print(Treestack *sp, FILE *outfp, char *const *names);
void treestack_clear(Treestack *sp);
void treestack_free(Treestack *sp);
void treestack_transfer(Treestack *destp, Treestack *sourcep);
// PXN_TRUE once any push of the run was refused because a stack was full.
Pxn_bool treestack_limit_reached(void);

// As treestack_push, for a tree whose split hash is known: h must be
// treestack_hash(barray, root, sp->n).
long treestack_push_hashed(Treestack *sp, const Branch *barray, long root, std::uint64_t h);
std::uint64_t treestack_hash(const Branch *barray, long root, long n);

// As treestack_push, for the tree that split_hash.h tracks.
long treestack_push_tracked(Treestack *sp, const Branch *barray, long root);
