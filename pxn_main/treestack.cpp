#include "treestack.h"

#include <cstdlib>

#include "err.h"
#include "mops.h"

// Set when a distinct tree was refused because its stack was full.
static Pxn_bool limit_reached = PXN_FALSE;

Pxn_bool treestack_limit_reached(void) { return limit_reached; }

static void upsize(Treestack *sp)
{
    sp->size++;
    if (sp->stack == nullptr) {
        sp->stack = static_cast<Treestack_element *>(
            alloc(sp->size * sizeof(Treestack_element), "initial best tree stack"));
        sp->next = 0;
        PXN_ASSERT(sp->size == 1);
    } else {
        void *grown = std::realloc(sp->stack, sp->size * sizeof(Treestack_element));
        if (grown == nullptr)
            crash("out of memory: cannot increase allocation for\nbest tree stack to %ld elements",
                  static_cast<long>(sp->size));
        sp->stack = static_cast<Treestack_element *>(grown);
    }
    for (long i = sp->next; i < sp->size; i++) {
        sp->stack[i].tree = treealloc(brcnt(matrix->n), matrix->m);
        sp->stack[i].root = UNSET;
    }
}

static void dopush(Treestack *sp, const Branch *barray, long root)
{
    PXN_ASSERT(sp->next <= sp->size);
    if (sp->next == sp->size)
        upsize(sp);
    treecopy(sp->stack[sp->next].tree, barray);
    sp->stack[sp->next].root = static_cast<std::int32_t>(root);
    sp->next++;
}

Treestack treestack_new(void) { return Treestack{0, 0, nullptr}; }

long treestack_push(Treestack *sp, const Branch *barray, long root)
{
    for (long i = sp->next - 1; i >= 0; i--)
        if (treecmp(sp->stack[i].tree, sp->stack[i].root, barray, root) == SAME)
            return 0;
    if (sp->next >= MAX_TREES) {
        limit_reached = PXN_TRUE;
        return 0;
    }
    dopush(sp, barray, root);
    return 1;
}

long treestack_pop(Branch *barray, long *root, Treestack *sp)
{
    if (sp->next <= 0)
        return 0;
    sp->next--;
    treecopy(barray, sp->stack[sp->next].tree);
    *root = sp->stack[sp->next].root;
    return 1;
}

long treestack_print(Treestack *sp, FILE *outfp)
{
    Branch *scratch = treealloc(brcnt(matrix->n), matrix->m);
    for (long i = 0; i < sp->next; i++) {
        treecopy(scratch, sp->stack[i].tree);
        const long r = objreroot(scratch, sp->stack[i].root, 0);
        pxn_treeprint(outfp, scratch, r);
    }
    if (std::fflush(outfp) != 0)
        crash("file write error when writing best trees");
    std::free(scratch);
    return sp->next;
}

void treestack_clear(Treestack *sp) { sp->next = 0; }

void treestack_free(Treestack *sp)
{
    for (long i = 0; i < sp->size; i++) {
        std::free(sp->stack[i].tree);
        sp->stack[i].tree = nullptr;
        sp->stack[i].root = UNSET;
    }
    std::free(sp->stack);
    sp->stack = nullptr;
    sp->size = 0;
    sp->next = 0;
}

void treestack_transfer(Treestack *destp, Treestack *sourcep)
{
    Branch *scratch = treealloc(brcnt(matrix->n), matrix->m);
    long root;
    while (treestack_pop(scratch, &root, sourcep) == 1)
        treestack_push(destp, scratch, root);
    std::free(scratch);
}
