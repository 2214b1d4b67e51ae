// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/tree_array.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "literal_forms.h"
#include "random/draws.h"
#include "random/ranmar.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "tree/tree_array_internal.h"

// ---------------------------------------------------------------------------
// Arrays, copies and the consistency reports

long brcnt(long n) { return 2 * n - 3; }

// Records and state sets share one block, so the size is per record plus m set bytes: 7 records
// with m = 10 take 7 * sizeof(Branch) + 70 bytes.
static long tree_bytes(long nbranches, long m)
{
    return nbranches * (static_cast<long>(sizeof(Branch)) + m);
}

static void make_dirty_tree(Branch *tree, long nb, long m)
{
    // All m bytes are zeroed, though a zero first byte alone is what marks a set dirty elsewhere
    // in these functions.
    for (long i = 0; i < nb; i++)
        std::memset(tree[i].sset, 0, static_cast<std::size_t>(m));
}

// One allocation holds the records and then their sets, so a single std::free of the returned
// pointer releases the whole tree, as treecmp does. Links and objects are left for the caller to
// fill, with treeclear or treecopy.
Branch *treealloc(long nbranches, long m)
{
    PXN_ASSERT(nbranches >= MIN_BRANCHES);
    PXN_ASSERT(nbranches <= MAX_BRANCHES);
    Branch *barray = static_cast<Branch *>(
        alloc(static_cast<std::size_t>(tree_bytes(nbranches, m)), "tree with statesets"));
    unsigned char *area = reinterpret_cast<unsigned char *>(barray + nbranches);
    // Record i owns the m bytes at area + i * m. treecopy relies on this gapless record order when
    // it moves every set with one memcpy.
    for (long i = 0; i < nbranches; i++)
        barray[i].sset = area + i * m;
    make_dirty_tree(barray, nbranches, m);
    return barray;
}

// Resets links, object and change count but keeps the sset pointer, which must already point to
// the record's own bytes. A zero first byte is enough to mark the set dirty.
void nodeclear(Branch *barray, long brnch)
{
    barray[brnch].parent = UNSET;
    barray[brnch].left = UNSET;
    barray[brnch].right = UNSET;
    barray[brnch].object = UNSET;
    barray[brnch].changes = UNSET;
    barray[brnch].sset[0] = 0U;
}

void treeclear(Branch *barray, long nbranches)
{
    for (long i = 0; i < nbranches; i++)
        nodeclear(barray, i);
}

// Both trees must have been allocated with the same nbranches and m, and must not be the same
// tree, since memcpy does not allow overlap.
void treecopy(Branch *dest, const Branch *src, long nbranches, long m)
{
    const long nb = nbranches;
    for (long i = 0; i < nb; i++) {
        // The struct assignment also overwrites sset. Without putting dest's own pointer back,
        // both trees would write into the sets of src.
        unsigned char *own = dest[i].sset;
        dest[i] = src[i];
        dest[i].sset = own;
    }
    // The sets lie in record order without gaps, so one copy moves them all.
    std::memcpy(dest[0].sset, src[0].sset, static_cast<std::size_t>(nb * m));
}

// Only the two pointers and the two root indices change places, so the cost does not depend on
// tree size. A root index is meaningful only with its own array, hence they move together.
void treeswap(Branch **tree1, long *root1, Branch **tree2, long *root2)
{
    Branch *tmp_tree = *tree1;
    *tree1 = *tree2;
    *tree2 = tmp_tree;
    const long tmp_root = *root1;
    *root1 = *root2;
    *root2 = tmp_root;
}

[[noreturn]] static void crash_parent_lacks_child(const Branch *barray, long branch);

// Returns UNSET for the root, which has no parent. A parent that does not name the record as
// either child means broken links and ends the run.
long getsister(const Branch *barray, long branch)
{
    const long p = barray[branch].parent;
    if (p == UNSET)
        return UNSET;
    if (barray[p].left == branch)
        return barray[p].right;
    if (barray[p].right == branch)
        return barray[p].left;
    crash_parent_lacks_child(barray, branch);
}

// A record with an object gets that object's row of the matrix. The root holds an object too, so
// it is filled as a leaf, while internal records are marked dirty to be computed later.
void ss_init(Branch *tree, unsigned char **enc_mat, long nbranches, long m)
{
    for (long i = 0; i < nbranches; i++) {
        if (tree[i].object != UNSET)
            std::memcpy(tree[i].sset, enc_mat[tree[i].object], static_cast<std::size_t>(m));
        else
            tree[i].sset[0] = 0U;
    }
}

[[noreturn]] static void crash_no_record_holds(const Branch *barray, long obj)
{
    crash("internal error: in tree array %p, no branch is associated\n"
          "with proposed root object %ld",
          static_cast<const void *>(barray), obj);
}

[[noreturn]] static void crash_two_records_hold(const Branch *barray, long obj)
{
    crash("internal error in tree array %p, 2 branch records claim\nobject %ld",
          static_cast<const void *>(barray), obj);
}

[[noreturn]] static void crash_parent_lacks_child(const Branch *barray, long branch)
{
    const long p = barray[branch].parent;
    crash("internal error in tree array %p: branch record %ld says\n"
          "it has parent %ld, but branch record %ld has left child %ld\n"
          "and right child %ld",
          static_cast<const void *>(barray), branch, p, p, static_cast<long>(barray[p].left),
          static_cast<long>(barray[p].right));
}

// ---------------------------------------------------------------------------
// Random trees

// Leaf mask of the tree being built, and the object numbers already given out.
static Pxn_bool *isleaf = nullptr, *used = nullptr;
static long isleaf_held = 0, used_held = 0;

// Grows the links by splitting leaves: each split adds two records and one net leaf. For 5 objects
// the counts go from 3 records and 3 leaves to 5 and 4, then 7 and 5, which is brcnt(5). Leaf
// links are not written here, so the array must have been cleared. The returned mask is the static
// array, overwritten by the next call.
static Pxn_bool *randtopology(Branch *barray, long nobjs)
{
    const long nbranches = brcnt(nobjs);
    work_reserve(isleaf, isleaf_held, nbranches, "random tree");
    for (long i = 0; i < nbranches; i++)
        isleaf[i] = PXN_FALSE;

    barray[0].parent = UNSET;
    barray[0].left = 1;
    barray[0].right = 2;
    barray[1].parent = 0;
    barray[2].parent = 0;
    // Record 0 has two children and still counts as a leaf, because the root carries an object as
    // well.
    isleaf[0] = isleaf[1] = isleaf[2] = PXN_TRUE;
    long leaves = 3;
    long nextfree = 3;

    while (leaves < nobjs) {
        // Redraw until a leaf comes up; record 0 is out of range, so the
        // root is never split.
        long togrow;
        // With nextfree at 3 the draw gives record 1 or 2; in general it covers 1 to nextfree - 1,
        // the records linked so far apart from the root.
        do
            togrow = randpint(nextfree - 2) + 1;
        while (!isleaf[togrow]);
        barray[nextfree].parent = static_cast<std::int32_t>(togrow);
        barray[togrow].left = static_cast<std::int32_t>(nextfree);
        isleaf[nextfree] = PXN_TRUE;
        barray[nextfree + 1].parent = static_cast<std::int32_t>(togrow);
        barray[togrow].right = static_cast<std::int32_t>(nextfree + 1);
        isleaf[nextfree + 1] = PXN_TRUE;
        isleaf[togrow] = PXN_FALSE;
        nextfree += 2;
        leaves++;
    }
    return isleaf;
}

// Gives each leaf a random object not handed out yet, redrawing on a repeat. The redraw ends
// because the mask holds exactly objs leaves, so a free number remains for each of them.
static void randleaf(Branch *barray, const Pxn_bool *leafmask, long objs)
{
    const long nbranches = brcnt(objs);
    work_reserve(used, used_held, objs, "random tree");
    for (long k = 0; k < objs; k++)
        used[k] = PXN_FALSE;
    long assigned = 0;
    for (long i = 0; i < nbranches; i++) {
        if (!leafmask[i])
            continue;
        long candidate;
        do
            candidate = randpint(objs - 1);
        while (used[candidate]);
        barray[i].object = static_cast<std::int32_t>(candidate);
        used[candidate] = PXN_TRUE;
        assigned++;
    }
    PXN_ASSERT(assigned == objs);
}

// The order matters: clearing sets the UNSET links and objects that randtopology leaves untouched,
// and randleaf needs the finished mask. The root of the result is record 0.
void randtree(Branch *barray, long n)
{
    treeclear(barray, brcnt(n));
    const Pxn_bool *leafmask = randtopology(barray, n);
    randleaf(barray, leafmask, n);
}

// ---------------------------------------------------------------------------
// Rearrangements

void make_dirty_below(Branch *tree, long dirty_node)
{
    // The starting record must be internal and below the root, as the asserts demand; callers
    // check for the root first.
    const long dirty_parent = tree[dirty_node].parent;
    PXN_ASSERT(dirty_parent != UNSET);
    PXN_ASSERT(tree[dirty_node].object == UNSET);
    // The root is left clean: its set is leaf data.
    do {
        // Every record on the way up is marked, since each one's set depends on the subtree that
        // changed. The walk does not stop early at a record that is already dirty.
        tree[dirty_node].sset[0] = 0U;
        dirty_node = tree[dirty_node].parent;
    } while (tree[dirty_node].parent != UNSET);
}

// Climbs from the candidate's parent, so a record does not count as its own descendant. The cost
// is the candidate's depth, not the size of the subtree.
Pxn_bool is_descendant(const Branch *tree, [[maybe_unused]] long root, long ancestor,
                       long candidate)
{
    for (long b = tree[candidate].parent; b != UNSET; b = tree[b].parent)
        if (b == ancestor)
            return PXN_TRUE;
    return PXN_FALSE;
}

// Saves whole records before a rearrangement writes to them, replacing what the log held. The
// state set bytes lie outside the record, so only the pointer to them is saved and links_restore
// does not bring the bytes back. A null log skips the work.
static void log_records(Link_log *log, const Branch *tree, std::initializer_list<long> recs)
{
    if (log == nullptr)
        return;
    log->cnt = 0;
    for (long r : recs) {
        log->idx[log->cnt] = static_cast<std::int32_t>(r);
        log->rec[log->cnt] = tree[r];
        log->cnt++;
    }
}

void links_restore(Branch *tree, const Link_log *log)
{
    // Backwards, so that a record logged twice ends as it was first seen.
    for (long k = log->cnt - 1; k >= 0; k--)
        tree[log->idx[k]] = log->rec[k];
}

// Swaps one child of a random internal record v with v's sister s and returns v. The parent p
// keeps the same objects below it, but v does not, so the caller must mark v and the records above
// it dirty. An internal record besides the root must exist, which takes at least 4 objects, or the
// draw would never end.
long nni_in_place(Branch *tree, long root, Link_log *log, long nbranches)
{
    const long nb = nbranches;
    long v;
    do
        v = randpint(nb - 1);
    while (v == root || tree[v].object != UNSET);

    const std::int32_t a = tree[v].left;
    const std::int32_t b = tree[v].right;
    const std::int32_t p = tree[v].parent;
    const Pxn_bool v_is_left = tree[p].left == v;
    const std::int32_t s = v_is_left ? tree[p].right : tree[p].left;
    // A reference to the slot of p that holds s, so the writes below replace s on whichever side
    // it hangs.
    std::int32_t &s_slot = v_is_left ? tree[p].right : tree[p].left;
    // These five records cover both outcomes, so the log is taken before the draw decides; one of
    // a and b then stays unchanged.
    log_records(log, tree, {v, a, b, p, s});

    // With v = (a,b) beside s, the first branch gives v = (a,s) beside b and the second v = (b,s)
    // beside a. These are the only two other ways to join the three subtrees, each taken half the
    // time.
    if (uni() < 0.5) {
        s_slot = b;
        tree[v].right = s;
        tree[s].parent = static_cast<std::int32_t>(v);
        tree[b].parent = p;
    } else {
        s_slot = a;
        tree[v].left = b;
        tree[v].right = s;
        tree[s].parent = static_cast<std::int32_t>(v);
        tree[a].parent = p;
    }
    return v;
}

// Works on a copy, so the source tree stays as it was. One dirty walk from the returned record is
// enough, because a swap changes subtrees on a single path.
void mutate_nni(Branch *desttree, const Branch *sourcetree, long root, long nbranches, long m)
{
    treecopy(desttree, sourcetree, nbranches, m);
    make_dirty_below(desttree, nni_in_place(desttree, root, nullptr, nbranches));
}

// Cuts out the subtree at src and puts it back on the branch above dest. Two paths change: the one
// above the returned record, where src now hangs, and the one above *parents_par_p, where it was
// removed. The caller has to update both.
long spr_in_place(Branch *tree, long root, Link_log *log, long *parents_par_p, long nbranches)
{
    const long nb = nbranches;
    long src;
    // A child of the root is not drawn, since its parent record would be the root, which cannot be
    // freed for reuse. This needs at least 4 objects.
    do
        src = randpint(nb - 1);
    while (src == root || src == tree[root].left || src == tree[root].right);
    const long src_parent = tree[src].parent;
    PXN_ASSERT(src_parent != UNSET);
    const long src_sister = getsister(tree, src);
    PXN_ASSERT(src_sister != UNSET);

    long dest;
    do
        dest = randpint(nb - 1);
    // Grafting at src_parent or src_sister would give the same tree again, the root has no branch
    // above it, and a target inside src would tie the subtree into a loop. A target is always
    // left: the parent of src_parent, or src_parent's sister when that parent is the root.
    while (dest == src || dest == src_parent || dest == src_sister || dest == root ||
           is_descendant(tree, root, src, dest));
    // Pruning leaves dest's parent alone: it is neither src_parent nor src.
    log_records(log, tree,
                {src, src_parent, src_sister, tree[src_parent].parent, dest, tree[dest].parent});

    // Prune: src_sister takes the place of src_parent, whose record is freed.
    if (tree[src_parent].left == src)
        tree[src_parent].left = UNSET;
    else if (tree[src_parent].right == src)
        tree[src_parent].right = UNSET;
    else
        crash_parent_lacks_child(tree, src);
    tree[src].parent = UNSET;

    // Exists because src is not a child of the root, so src_parent is not the root itself. It must
    // be read before nodeclear wipes the record.
    const long parents_par = tree[src_parent].parent;
    PXN_ASSERT(parents_par != UNSET);
    if (tree[parents_par].left == src_parent)
        tree[parents_par].left = static_cast<std::int32_t>(src_sister);
    else
        tree[parents_par].right = static_cast<std::int32_t>(src_sister);
    tree[src_sister].parent = static_cast<std::int32_t>(parents_par);
    // Also clears object and the first set byte, so the reused record is internal and dirty when
    // it is grafted in.
    nodeclear(tree, src_parent);

    // Regraft: the freed record becomes the node between dest and its parent.
    const long dest_parent = tree[dest].parent;
    // The new node must take the side on which dest hung, so that the other child of dest_parent
    // stays in place.
    if (tree[dest_parent].left == dest)
        tree[dest_parent].left = static_cast<std::int32_t>(src_parent);
    else if (tree[dest_parent].right == dest)
        tree[dest_parent].right = static_cast<std::int32_t>(src_parent);
    else
        crash("destination %ld is not a child of it's parent %ld\n", dest, dest_parent);
    const long orig_child = dest;
    PXN_ASSERT(orig_child != UNSET);
    tree[src_parent].parent = static_cast<std::int32_t>(dest_parent);
    // dest becomes the left child and src the right, whichever sides they held before.
    tree[src_parent].left = static_cast<std::int32_t>(orig_child);
    tree[src_parent].right = static_cast<std::int32_t>(src);
    tree[dest].parent = static_cast<std::int32_t>(src_parent);
    tree[src].parent = static_cast<std::int32_t>(src_parent);

    *parents_par_p = parents_par;
    return src_parent;
}

void mutate_spr(Branch *desttree, const Branch *sourcetree, long root, long nbranches, long m)
{
    treecopy(desttree, sourcetree, nbranches, m);
    long parents_par;
    const long src_parent = spr_in_place(desttree, root, nullptr, &parents_par, nbranches);
    make_dirty_below(desttree, src_parent);
    // This record lost src from its subtree, so its path needs marking as well. When it is the
    // root there is nothing to mark, and make_dirty_below would fail its assert on a record
    // without a parent.
    if (parents_par != root)
        make_dirty_below(desttree, parents_par);
}

// ---------------------------------------------------------------------------
// Rerooting

static void dirty_internals(Branch *barray, long nb)
{
    // The root holds an object, so it is skipped along with the leaves and their matrix data
    // survives.
    for (long i = 0; i < nb; i++)
        if (barray[i].object == UNSET)
            barray[i].sset[0] = 0U;
}

[[noreturn]] static void crash_reroot_path(long current, long parnt)
{
    crash("internal error in function pxn_reroot(): current\n"
          "branch %ld has old parent %ld, but old parent does not\n"
          "have it as a child",
          current, parnt);
}

// The literal form: every record's parent is saved before the reroot begins
// rewriting them, and every internal record is marked dirty.
static std::int32_t *oldparent = nullptr;
static long oldparent_held = 0;

// Turns the path from newroot to oldroot around: each record on it takes its old parent as left
// child and its old sister as right. With root 0 = (1,2), 1 = (3,4) and new root 3, record 3
// becomes (1,4), record 1 becomes (0,2) and record 0 a leaf. Returns oldroot, not the new root.
long pxn_reroot_literal(Branch *barray, long oldroot, long newroot, long nbranches)
{
    PXN_ASSERT(barray[newroot].object != UNSET);
    PXN_ASSERT(newroot != oldroot);
    const long nb = nbranches;
    work_reserve(oldparent, oldparent_held, nb, "rerooting");
    for (long i = 0; i < nb; i++)
        oldparent[i] = barray[i].parent;

    long current = newroot;
    long previous = UNSET;
    do {
        PXN_ASSERT(current != UNSET);
        // The saved copy is needed because the previous turn already overwrote this record's
        // parent with the record below it.
        const long parnt = oldparent[current];
        long sister;
        // The children of parnt are still the old ones here, since its own links are rewritten
        // only in the next turn.
        if (barray[parnt].left == current)
            sister = barray[parnt].right;
        else if (barray[parnt].right == current)
            sister = barray[parnt].left;
        else
            crash_reroot_path(current, parnt);
        barray[current].parent = static_cast<std::int32_t>(previous);
        barray[current].left = static_cast<std::int32_t>(parnt);
        barray[current].right = static_cast<std::int32_t>(sister);
        barray[parnt].parent = static_cast<std::int32_t>(current);
        barray[sister].parent = static_cast<std::int32_t>(current);
        previous = current;
        current = parnt;
    } while (current != oldroot);

    // The loop stops before rewriting the old root, whose parent was set in its last turn. It
    // keeps its object and becomes an ordinary leaf.
    barray[oldroot].left = UNSET;
    barray[oldroot].right = UNSET;
    dirty_internals(barray, nb);
    return oldroot;
}

// Only the path from the new root to the old one is rewired and only its
// records get new subtrees: each old parent is read just before its record
// is rewritten, and only the path is marked dirty.
static long pxn_reroot_fast(Branch *barray, long oldroot, long newroot)
{
    PXN_ASSERT(barray[newroot].object != UNSET);
    PXN_ASSERT(newroot != oldroot);

    long current = newroot;
    long previous = UNSET;
    long parnt = barray[newroot].parent;
    do {
        PXN_ASSERT(current != UNSET);
        long sister;
        if (barray[parnt].left == current)
            sister = barray[parnt].right;
        else if (barray[parnt].right == current)
            sister = barray[parnt].left;
        else
            crash_reroot_path(current, parnt);
        // Must be read before parnt's parent is overwritten below. When parnt is the old root this
        // is UNSET, but the loop then ends before using it.
        const long grandparent = barray[parnt].parent;
        barray[current].parent = static_cast<std::int32_t>(previous);
        barray[current].left = static_cast<std::int32_t>(parnt);
        barray[current].right = static_cast<std::int32_t>(sister);
        barray[parnt].parent = static_cast<std::int32_t>(current);
        barray[sister].parent = static_cast<std::int32_t>(current);
        previous = current;
        current = parnt;
        parnt = grandparent;
    } while (current != oldroot);

    barray[oldroot].left = UNSET;
    barray[oldroot].right = UNSET;
    // Marks the internal records between the two roots. If the old root now hangs straight from
    // the new one, there are none. Records off the path keep their subtrees, so their sets remain
    // valid.
    if (barray[oldroot].parent != newroot)
        make_dirty_below(barray, barray[oldroot].parent);
    return oldroot;
}

// Both forms produce the same links and differ in how many internal records they mark dirty;
// nbranches matters only to the literal one.
long pxn_reroot(Branch *barray, long oldroot, long newroot, long nbranches)
{
    return LITERAL_FORMS ? pxn_reroot_literal(barray, oldroot, newroot, nbranches)
                         : pxn_reroot_fast(barray, oldroot, newroot);
}

// Returns the index of the record holding newrobj, which is the new root. The scan runs through
// all records even after a match, so that an object held twice is caught.
long objreroot(Branch *barray, long oldroot, long newrobj, long nbranches)
{
    const long nb = nbranches;
    long newroot = UNSET;
    for (long i = 0; i < nb; i++) {
        if (barray[i].object != newrobj)
            continue;
        if (newroot != UNSET)
            crash_two_records_hold(barray, newrobj);
        newroot = i;
    }
    if (newroot == UNSET)
        crash_no_record_holds(barray, newrobj);
    // Both reroot forms assert that the roots differ, so a tree already rooted at the object skips
    // the call. Its internal records are still marked dirty afterwards.
    if (newroot != oldroot)
        pxn_reroot(barray, oldroot, newroot, nb);
    dirty_internals(barray, nb);
    return newroot;
}

long arbreroot(Branch *tree, long oldroot, long nbranches)
{
    long newroot = 0;
    // Picks the lowest numbered record with an object other than the old root. There is no bounds
    // check: the search ends because even the smallest tree has leaves besides its root.
    while (tree[newroot].object == UNSET || newroot == oldroot)
        newroot++;
    pxn_reroot(tree, oldroot, newroot, nbranches);
    return newroot;
}

// ---------------------------------------------------------------------------
// Comparison by splits

// Split lists of the two trees under comparison, with their member arrays,
// allocated at the first comparison and kept.
static Objset *sset_1 = nullptr, *sset_2 = nullptr;
// What the member arrays were allocated for. n is fixed within a run, but a
// process that swaps matrices (the tests do) may need larger arrays later.
static long sset_nsets = 0, sset_setsize = 0;
// Next entry fillsets writes; UNSET between calls.
static long fill_counter = UNSET;

// The count stays UNSET until fillsets stores a set in the entry.
static void ssarralloc(Objset *nobjset, long nsets, long setsize)
{
    PXN_ASSERT(nsets <= MAX_SSET_SIZE);
    for (long i = 0; i < nsets; i++) {
        nobjset[i].set = static_cast<std::int32_t *>(alloc(
            static_cast<std::size_t>(setsize) * sizeof(std::int32_t), "object set object arrays"));
        nobjset[i].cnt = UNSET;
    }
}

// Frees only the member arrays; the list itself is freed by makesets. nsets must be the count the
// list was allocated with.
static void release_sets(Objset *nobjset, long nsets)
{
    for (long i = 0; i < nsets; i++) {
        std::free(nobjset[i].set);
        nobjset[i].set = nullptr;
    }
}

// Appends the objects below a record, left subtree first. It stops at any record with an object,
// so called on the tree's root it would yield just the root's object.
static void realgetobjs(const Branch *barray, long root, std::int32_t *objarr, std::int32_t *cnt)
{
    if (barray[root].object != UNSET) {
        objarr[(*cnt)++] = barray[root].object;
        return;
    }
    if (barray[root].left != UNSET)
        realgetobjs(barray, barray[root].left, objarr, cnt);
    if (barray[root].right != UNSET)
        realgetobjs(barray, barray[root].right, objarr, cnt);
}

static void getobjs(const Branch *barray, long root, std::int32_t *objarr, std::int32_t *cnt)
{
    *cnt = 0;
    realgetobjs(barray, root, objarr, cnt);
}

// The outer call finds fill_counter UNSET, starts it at 0 and descends from the root's children;
// the recursive calls see a set counter and each store one internal record. The result is the sets
// of all internal records except the root, without the root's object.
void fillsets(Objset *sstruct, const Branch *tree, long root)
{
    if (fill_counter == UNSET) {
        fill_counter = 0;
        if (tree[tree[root].left].object == UNSET)
            fillsets(sstruct, tree, tree[root].left);
        if (tree[tree[root].right].object == UNSET)
            fillsets(sstruct, tree, tree[root].right);
        // Puts the marker back so that the next tree starts again at entry 0.
        fill_counter = UNSET;
        return;
    }
    // Leaves are left out, as a split that cuts off a single object occurs in every tree of the
    // same objects.
    if (tree[root].left == UNSET)
        return;
    getobjs(tree, root, sstruct[fill_counter].set, &sstruct[fill_counter].cnt);
    fill_counter++;
    fillsets(sstruct, tree, tree[root].left);
    fillsets(sstruct, tree, tree[root].right);
}

static long makesets(const Branch *tree_1, long root_1, const Branch *tree_2, long root_2, long n)
{
    // Of 2n - 3 records n hold objects, leaving n - 3 sets. The largest lacks the root's object
    // and at least one more, hence n - 2 members: 5 objects give 2 sets of at most 3.
    const long nsets = n - 3;
    const long mssz = n - 2;
    // The arrays only grow. A smaller tree uses the front part of them, which is why the count for
    // this call is returned instead of the allocated one.
    if (sset_1 == nullptr || nsets > sset_nsets || mssz > sset_setsize) {
        if (sset_1 != nullptr) {
            release_sets(sset_1, sset_nsets);
            release_sets(sset_2, sset_nsets);
        }
        std::free(sset_1);
        std::free(sset_2);
        sset_1 = sset_2 = nullptr;
        sset_nsets = sset_setsize = 0;
        sset_1 = static_cast<Objset *>(
            alloc(static_cast<std::size_t>(nsets) * sizeof(Objset), "object sets"));
        sset_2 = static_cast<Objset *>(
            alloc(static_cast<std::size_t>(nsets) * sizeof(Objset), "object sets"));
        ssarralloc(sset_1, nsets, mssz);
        ssarralloc(sset_2, nsets, mssz);
        sset_nsets = nsets;
        sset_setsize = mssz;
    }
    fillsets(sset_1, tree_1, root_1);
    fillsets(sset_2, tree_2, root_2);
    return nsets;
}

// Compares instead of subtracting, so no pair of values can overflow.
static int objnocmp(const void *o1, const void *o2)
{
    const std::int32_t a = *static_cast<const std::int32_t *>(o1);
    const std::int32_t b = *static_cast<const std::int32_t *>(o2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Shorter sets come first, then the first differing member decides: {7,8} precedes {1,2,3}, and
// {1,4} precedes {2,3}. The members must already be in ascending order.
int osetcmp(const void *oset1, const void *oset2)
{
    const Objset *s1 = static_cast<const Objset *>(oset1);
    const Objset *s2 = static_cast<const Objset *>(oset2);
    if (s1->cnt < s2->cnt)
        return -1;
    if (s1->cnt > s2->cnt)
        return 1;
    for (long j = 0; j < s1->cnt; j++) {
        if (s1->set[j] < s2->set[j])
            return -1;
        if (s1->set[j] > s2->set[j])
            return 1;
    }
    return 0;
}

void sort(Objset *oset, long nels)
{
    // Members are sorted before the list, because osetcmp compares them position by position. The
    // second qsort moves whole entries with their pointers, so each member array still belongs to
    // exactly one entry.
    for (long i = 0; i < nels; i++)
        std::qsort(oset[i].set, static_cast<std::size_t>(oset[i].cnt), sizeof(std::int32_t),
                   objnocmp);
    std::qsort(oset, static_cast<std::size_t>(nels), sizeof(Objset), osetcmp);
}

// Once both lists are in the same canonical order, equal collections match entry by entry, and the
// first mismatch settles the answer. Both lists are reordered in place.
static long setstcmp(Objset *oset_1, Objset *oset_2, long nels)
{
    sort(oset_1, nels);
    sort(oset_2, nels);
    for (long i = 0; i < nels; i++) {
        if (oset_1[i].cnt != oset_2[i].cnt)
            return DIFFERENT;
        for (long j = 0; j < oset_1[i].cnt; j++)
            if (oset_1[i].set[j] != oset_2[i].set[j])
                return DIFFERENT;
    }
    return SAME;
}

long treecmp(const Branch *tree_1, long root_1, const Branch *tree_2, long root_2, long nbranches,
             long m)
{
    // Rerooting rewrites links, so it is done on a copy and the caller's tree_2 keeps its root. m
    // is needed only to lay out the copy; no state set takes part in the comparison.
    Branch *copy_2 = treealloc(nbranches, m);
    treecopy(copy_2, tree_2, nbranches, m);
    // Rooted at the same object, every split is the side without that object.
    const long r = objreroot(copy_2, root_2, tree_1[root_1].object, nbranches);
    // Recovers the object count from the record count, so 7 records give (7 + 3) / 2 = 5 objects.
    const long nsets = makesets(tree_1, root_1, copy_2, r, (nbranches + 3) / 2);
    // The copy can go before the comparison, since the sets hold object numbers and no pointers
    // into the tree.
    std::free(copy_2);
    return setstcmp(sset_1, sset_2, nsets);
}
