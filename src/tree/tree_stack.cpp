// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/tree_stack.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/fatal.h"
#include "support/memory.h"
#include "tree/newick_out.h"
#include "tree/split_hash.h"

// Set when a distinct tree was refused because its stack was full.
static Pxn_bool limit_reached = PXN_FALSE;

Pxn_bool treestack_limit_reached(void) { return limit_reached; }

Treestack treestack_new(long n, long m, bool literal)
{
    return Treestack{0, 0, nullptr, nullptr, 0, literal, n, m, MAX_TREES};
}

// Adds one element, with its storage, to a full stack.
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
        Treestack_element &e = sp->stack[i];
        e.tree = sp->literal ? treealloc(brcnt(sp->n), sp->m) : nullptr;
        e.packed = nullptr; // the fast form takes it when a tree is first stored here
        e.root = UNSET;
        e.hash = 0;
        e.chain = UNSET;
    }
}

void treestack_free(Treestack *sp)
{
    for (long i = 0; i < sp->size; i++) {
        std::free(sp->stack[i].tree);
        std::free(sp->stack[i].packed);
        sp->stack[i].tree = nullptr;
        sp->stack[i].packed = nullptr;
        sp->stack[i].root = UNSET;
    }
    std::free(sp->stack);
    std::free(sp->bucket);
    const long limit = sp->limit;
    *sp = treestack_new(sp->n, sp->m, sp->literal);
    sp->limit = limit;
}

// ---------------------------------------------------------------------------
// The literal form: full tree arrays, each push compared with every stored
// tree by its sorted split lists.

static void dopush(Treestack *sp, const Branch *barray, long root)
{
    PXN_ASSERT(sp->next <= sp->size);
    if (sp->next == sp->size)
        upsize(sp);
    treecopy(sp->stack[sp->next].tree, barray, brcnt(sp->n), sp->m);
    sp->stack[sp->next].root = static_cast<std::int32_t>(root);
    sp->next++;
}

static long push_literal(Treestack *sp, const Branch *barray, long root)
{
    for (long i = sp->next - 1; i >= 0; i--)
        if (treecmp(sp->stack[i].tree, sp->stack[i].root, barray, root, brcnt(sp->n), sp->m) ==
            SAME)
            return 0;
    if (sp->next >= sp->limit) {
        limit_reached = PXN_TRUE;
        sp->full = true;
        return 0;
    }
    dopush(sp, barray, root);
    return 1;
}

static long pop_literal(Branch *barray, long *root, Treestack *sp)
{
    if (sp->next <= 0)
        return 0;
    sp->next--;
    treecopy(barray, sp->stack[sp->next].tree, brcnt(sp->n), sp->m);
    *root = sp->stack[sp->next].root;
    return 1;
}

// As popping each tree and pushing it, top first.
static void transfer_by_copies(Treestack *destp, Treestack *sourcep)
{
    Branch *scratch = treealloc(brcnt(sourcep->n), sourcep->m);
    long root;
    while (pop_literal(scratch, &root, sourcep) == 1)
        treestack_push(destp, scratch, root);
    std::free(scratch);
}

// ---------------------------------------------------------------------------
// The fast form: packed links and split hashes (split_hash.h) in a hash index.

static void index_insert(Treestack *sp, long i)
{
    Treestack_element &e = sp->stack[i];
    const long slot = static_cast<long>(e.hash & static_cast<std::uint64_t>(sp->nbuckets - 1));
    e.chain = sp->bucket[slot];
    sp->bucket[slot] = static_cast<std::int32_t>(i);
}

// Keeps at least as many buckets as trees; elements are reinserted in stack
// order, so the top tree always heads its bucket and pops in constant time.
static void index_reserve(Treestack *sp, long want)
{
    if (want <= sp->nbuckets)
        return;
    long nbuckets = sp->nbuckets > 0 ? sp->nbuckets : 64;
    while (nbuckets < want)
        nbuckets *= 2;
    std::free(sp->bucket);
    sp->bucket =
        static_cast<std::int32_t *>(alloc(nbuckets * sizeof(std::int32_t), "best tree stack"));
    sp->nbuckets = static_cast<std::int32_t>(nbuckets);
    std::fill(sp->bucket, sp->bucket + nbuckets, UNSET);
    for (long i = 0; i < sp->next; i++)
        index_insert(sp, i);
}

// The stored tree equal to the candidate, or UNSET. view() gives the
// candidate's view; it is called only for a stored tree of the same hash.
template <class F> static long find_tree(const Treestack *sp, long root, std::uint64_t h, F view)
{
    if (sp->nbuckets == 0)
        return UNSET;
    for (long i = sp->bucket[h & static_cast<std::uint64_t>(sp->nbuckets - 1)]; i != UNSET;
         i = sp->stack[i].chain) {
        const Treestack_element &e = sp->stack[i];
        if (e.hash == h && same_splits(Unpacked_view{&unpack(0, e.packed, e.root, sp->n)}, e.root,
                                       view(), root, sp->n))
            return i;
    }
    return UNSET;
}

// Pushes the candidate unless an equal tree is stored or the stack is full;
// store(e) puts the candidate's packed links into element e.
template <class F, class S>
static long push_candidate(Treestack *sp, long root, std::uint64_t h, F view, S store)
{
    if (find_tree(sp, root, h, view) != UNSET)
        return 0;
    if (sp->next >= sp->limit) {
        limit_reached = PXN_TRUE;
        sp->full = true;
        return 0;
    }
    PXN_ASSERT(sp->next <= sp->size);
    if (sp->next == sp->size)
        upsize(sp);
    index_reserve(sp, sp->next + 1);
    Treestack_element &e = sp->stack[sp->next];
    store(e);
    e.root = static_cast<std::int32_t>(root);
    e.hash = h;
    index_insert(sp, sp->next);
    sp->next++;
    return 1;
}

static long push_branches(Treestack *sp, const Branch *barray, long root, std::uint64_t h)
{
    return push_candidate(
        sp, root, h, [barray] { return Branch_view{barray}; },
        [sp, barray, root](Treestack_element &e) {
            if (e.packed == nullptr)
                e.packed = alloc(pack_bytes(sp->n), "tree with statesets");
            pack(e.packed, barray, root, sp->n);
        });
}

std::uint64_t treestack_hash(const Branch *barray, long root, long n)
{
    return split_hash(barray, root, n);
}

long treestack_push(Treestack *sp, const Branch *barray, long root)
{
    if (sp->literal)
        return push_literal(sp, barray, root);
    return push_branches(sp, barray, root, split_hash(barray, root, sp->n));
}

long treestack_push_hashed(Treestack *sp, const Branch *barray, long root, std::uint64_t h)
{
    if (sp->literal)
        return push_literal(sp, barray, root);
    return push_branches(sp, barray, root, h);
}

long treestack_push_tracked(Treestack *sp, const Branch *barray, long root)
{
    if (sp->literal)
        return push_literal(sp, barray, root);
    return push_candidate(
        sp, root, split_track_hash(), [barray] { return Branch_view{barray}; },
        [sp](Treestack_element &e) {
            if (e.packed == nullptr)
                e.packed = alloc(pack_bytes(sp->n), "tree with statesets");
            std::memcpy(e.packed, split_track_packed(), pack_bytes(sp->n));
        });
}

// A stored tree into a full tree array; the sets of internal records are
// left to be recomputed, which gives exactly the sets the stored tree had.
static void load_packed(const Treestack *sp, Branch *barray, const Treestack_element &e,
                        unsigned char *const *leaf_rows)
{
    const long nb = brcnt(sp->n);
    const Unpacked &u = unpack(0, e.packed, e.root, sp->n);
    for (long i = 0; i < nb; i++) {
        Branch &r = barray[i];
        r.parent = u.parent[i];
        r.left = u.left[i];
        r.right = u.right[i];
        r.object = u.object[i];
        r.changes = UNSET;
        if (r.object == UNSET)
            r.sset[0] = 0U;
        else if (leaf_rows != nullptr)
            std::copy(leaf_rows[r.object], leaf_rows[r.object] + sp->m, r.sset);
    }
}

long treestack_pop(Branch *barray, long *root, Treestack *sp, unsigned char *const *leaf_rows)
{
    if (sp->literal)
        return pop_literal(barray, root, sp);
    if (sp->next <= 0)
        return 0;
    sp->next--;
    const Treestack_element &e = sp->stack[sp->next];
    sp->bucket[e.hash & static_cast<std::uint64_t>(sp->nbuckets - 1)] = e.chain;
    PXN_ASSERT(leaf_rows != nullptr);
    load_packed(sp, barray, e, leaf_rows);
    *root = e.root;
    return 1;
}

// The stored tree's links in a full tree array, for printing and peeking.
static void load_for_print(const Treestack *sp, Branch *scratch, const Treestack_element &e)
{
    if (sp->literal)
        treecopy(scratch, e.tree, brcnt(sp->n), sp->m);
    else
        load_packed(sp, scratch, e, nullptr);
}

void treestack_peek(const Treestack *sp, long i, Branch *barray, long *root)
{
    PXN_ASSERT(i >= 0 && i < sp->next);
    load_for_print(sp, barray, sp->stack[i]);
    *root = sp->stack[i].root;
}

void treestack_clear(Treestack *sp)
{
    sp->next = 0;
    sp->full = false;
    sp->unfinished = false;
    if (sp->bucket != nullptr)
        std::fill(sp->bucket, sp->bucket + sp->nbuckets, UNSET);
}

// As popping each tree and pushing it, top first; a tree that moves takes
// its links along, so the two stacks never hold two copies of it.
void treestack_transfer(Treestack *destp, Treestack *sourcep)
{
    PXN_ASSERT(destp->literal == sourcep->literal);
    if (sourcep->literal) {
        transfer_by_copies(destp, sourcep);
        return;
    }
    for (long i = sourcep->next - 1; i >= 0; i--) {
        Treestack_element &e = sourcep->stack[i];
        const Unpacked *u = nullptr;
        push_candidate(
            destp, e.root, e.hash,
            [&] {
                if (u == nullptr)
                    u = &unpack(1, e.packed, e.root, sourcep->n);
                return Unpacked_view{u};
            },
            [&e](Treestack_element &d) { std::swap(d.packed, e.packed); });
    }
    treestack_clear(sourcep);
}

long treestack_print(Treestack *sp, FILE *outfp, char *const *names)
{
    Branch *scratch = treealloc(brcnt(sp->n), sp->m);
    for (long i = 0; i < sp->next; i++) {
        load_for_print(sp, scratch, sp->stack[i]);
        const long r = objreroot(scratch, sp->stack[i].root, 0, brcnt(sp->n));
        pxn_treeprint(outfp, scratch, r, names);
    }
    if (std::fflush(outfp) != 0)
        crash("file write error when writing best trees");
    std::free(scratch);
    return sp->next;
}
