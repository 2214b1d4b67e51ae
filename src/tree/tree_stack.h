// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Best-tree stack: distinct trees, each with its root. Reads the global
// matrix's sizes and names (to print) and, when a fast-form stack gives a
// tree back, the data module's encoded rows for its leaves; writes only the
// stacks, the split tracker below and the limit flag.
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
    std::int32_t *bucket;  // first element of each hash bucket, or UNSET
    std::int32_t nbuckets; // a power of two, 0 before the first push
    bool literal;          // which form holds the trees
};

// An empty stack of the build's form, or of the one asked for.
Treestack treestack_new(bool literal = LITERAL_FORMS);
// 1 if pushed; 0 if a tree with the same splits is already stored, or the
// stack already holds MAX_TREES trees.
long treestack_push(Treestack *sp, const Branch *barray, long root);
// The top tree into barray and its root; 0 if empty. Its leaves get their
// sets from leaf_rows (one row of m sets per object).
long treestack_pop(Branch *barray, long *root, Treestack *sp, unsigned char *const *leaf_rows);
long treestack_print(Treestack *sp, FILE *outfp);
void treestack_clear(Treestack *sp);
void treestack_free(Treestack *sp);
void treestack_transfer(Treestack *destp, Treestack *sourcep);
// PXN_TRUE once any push of the run was refused because a stack was full.
Pxn_bool treestack_limit_reached(void);

// As treestack_push, for a tree whose split hash is known: h must be
// treestack_hash(barray, root).
long treestack_push_hashed(Treestack *sp, const Branch *barray, long root, std::uint64_t h);
std::uint64_t treestack_hash(const Branch *barray, long root);

// The split hash and the packed links of the search's current tree, kept up
// to date as the tree is rearranged in place: a rearrangement changes the
// subtrees only on the paths above the records it rewired, and the links
// only of those records. They follow the accepted rearrangements only. One
// tree at a time.
void split_track_start(const Branch *tree, long root);
// Takes in the new subtrees above node, after a rearrangement; once for each
// record the rearrangement rewired lowest on its path.
void split_track_path(const Branch *tree, long node);
// Takes in the new links, after a rearrangement logged in log.
void split_track_rewired(const Branch *tree, const Link_log *log);
// After pxn_reroot from oldroot.
void split_track_rerooted(const Branch *tree, long oldroot);
std::uint64_t split_track_hash(void);
// As treestack_push, for the tracked tree.
long treestack_push_tracked(Treestack *sp, const Branch *barray, long root);
void split_track_end(void);
