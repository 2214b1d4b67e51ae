#pragma once
// Best-tree stack: distinct trees, each a full copy with its root.
#include <cstdint>
#include <cstdio>

#include "trops.h"

struct Treestack_element {
    Branch *tree;      // owned by the stack
    std::int32_t root; // UNSET until a tree is stored
};

// Elements next..size-1 are spare and keep their arrays, so a cleared stack
// refills without allocating.
struct Treestack {
    std::int32_t size;
    std::int32_t next;
    Treestack_element *stack;
};

Treestack treestack_new(void);
// 1 if pushed; 0 if a tree with the same splits is already stored, or the
// stack already holds MAX_TREES trees.
long treestack_push(Treestack *sp, const Branch *barray, long root);
long treestack_pop(Branch *barray, long *root, Treestack *sp);
long treestack_print(Treestack *sp, FILE *outfp);
void treestack_clear(Treestack *sp);
void treestack_free(Treestack *sp);
void treestack_transfer(Treestack *destp, Treestack *sourcep);
// PXN_TRUE once any push of the run was refused because a stack was full.
Pxn_bool treestack_limit_reached(void);
