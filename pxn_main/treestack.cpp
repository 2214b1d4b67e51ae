#include "treestack.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <cstdlib>

#include "err.h"
#include "mops.h"

// Set when a distinct tree was refused because its stack was full.
static Pxn_bool limit_reached = PXN_FALSE;

Pxn_bool treestack_limit_reached(void) { return limit_reached; }

Treestack treestack_new(void) { return Treestack{0, 0, nullptr, nullptr, 0}; }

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
#if PXN_LITERAL
        e.tree = treealloc(brcnt(matrix->n), matrix->m);
#else
        e.tree = nullptr;
#endif
        e.links = nullptr; // the fast build takes it when a tree is first stored here
        e.root = UNSET;
        e.hash = 0;
        e.chain = UNSET;
    }
}

void treestack_free(Treestack *sp)
{
    for (long i = 0; i < sp->size; i++) {
        std::free(sp->stack[i].tree);
        std::free(sp->stack[i].links);
        sp->stack[i].tree = nullptr;
        sp->stack[i].links = nullptr;
        sp->stack[i].root = UNSET;
    }
    std::free(sp->stack);
    std::free(sp->bucket);
    *sp = treestack_new();
}

#if PXN_LITERAL

static void dopush(Treestack *sp, const Branch *barray, long root)
{
    PXN_ASSERT(sp->next <= sp->size);
    if (sp->next == sp->size)
        upsize(sp);
    treecopy(sp->stack[sp->next].tree, barray);
    sp->stack[sp->next].root = static_cast<std::int32_t>(root);
    sp->next++;
}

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

// The stored tree's links in a full tree array, for printing.
static void load_for_print(Branch *scratch, const Treestack_element &e)
{
    treecopy(scratch, e.tree);
}

void treestack_clear(Treestack *sp) { sp->next = 0; }

void treestack_transfer(Treestack *destp, Treestack *sourcep)
{
    Branch *scratch = treealloc(brcnt(matrix->n), matrix->m);
    long root;
    while (treestack_pop(scratch, &root, sourcep) == 1)
        treestack_push(destp, scratch, root);
    std::free(scratch);
}

#else

// A stored tree is compared without copying it or its candidate: each tree
// is read through a view of its links.
struct Branch_view {
    const Branch *b;
    std::int32_t parent(long i) const { return b[i].parent; }
    std::int32_t left(long i) const { return b[i].left; }
    std::int32_t right(long i) const { return b[i].right; }
    std::int32_t object(long i) const { return b[i].object; }
};

// A stored tree keeps left, right and object per record; parents follow from
// the children, and only a stored tree compared as the candidate needs them.
constexpr long LINK_FIELDS = 3;

// A record's left, right and object lie side by side, so each record is
// copied with one 16-byte move; its fourth word is overwritten by the next
// record's. A long search copies every new best tree, 12 bytes a record.
static_assert(offsetof(Branch, right) == offsetof(Branch, left) + 4 &&
              offsetof(Branch, object) == offsetof(Branch, left) + 8 &&
              offsetof(Branch, left) + 16 <= sizeof(Branch));
static void copy_links(std::int32_t *links, const Branch *b, long nb)
{
    const std::size_t at = offsetof(Branch, left);
    for (long i = 0; i + 1 < nb; i++)
        std::memcpy(links + LINK_FIELDS * i, reinterpret_cast<const char *>(b + i) + at, 16);
    if (nb > 0)
        std::memcpy(links + LINK_FIELDS * (nb - 1), reinterpret_cast<const char *>(b + nb - 1) + at, 12);
}

struct Links_view {
    const std::int32_t *l;
    const std::int32_t *par = nullptr; // from parents_of
    std::int32_t parent(long i) const { return par[i]; }
    std::int32_t left(long i) const { return l[LINK_FIELDS * i]; }
    std::int32_t right(long i) const { return l[LINK_FIELDS * i + 1]; }
    std::int32_t object(long i) const { return l[LINK_FIELDS * i + 2]; }
};

// Work arrays for one comparison or hash, sized for the largest tree.
static std::int32_t order[MAX_BRANCHES];
static std::int32_t lo[MAX_BRANCHES], hi[MAX_BRANCHES], cnt[MAX_BRANCHES];
static std::int32_t up_lo[MAX_BRANCHES], up_hi[MAX_BRANCHES], up_cnt[MAX_BRANCHES];
static bool has_ref[MAX_BRANCHES];
static std::int32_t label[MAX_N];
static std::int64_t keys_a[MAX_SSET_SIZE], keys_b[MAX_SSET_SIZE];
static std::int32_t link_parent[MAX_BRANCHES];

// The parent of every record of a stored tree, into link_parent.
static const std::int32_t *parents_of(const std::int32_t *links, long nb)
{
    std::fill(link_parent, link_parent + nb, UNSET);
    for (long i = 0; i < nb; i++)
        if (links[LINK_FIELDS * i] != UNSET) {
            link_parent[links[LINK_FIELDS * i]] = static_cast<std::int32_t>(i);
            link_parent[links[LINK_FIELDS * i + 1]] = static_cast<std::int32_t>(i);
        }
    return link_parent;
}

// Records in preorder from the root, left subtree before right.
template <class V> static void preorder(const V &t, long root, long nb)
{
    long top = 0, k = 0;
    order[top++] = static_cast<std::int32_t>(root);
    while (top > 0) {
        const std::int32_t v = order[--top];
        lo[k++] = v; // lo doubles as the output while the walk runs
        if (t.left(v) != UNSET) {
            order[top++] = t.right(v);
            order[top++] = t.left(v);
        }
    }
    PXN_ASSERT(k == nb);
    std::copy(lo, lo + nb, order);
}

static std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Each object's key, and all n keys combined, formed once per n.
static std::uint64_t object_key[MAX_N];
static long keyed_n = 0;
static std::uint64_t all_keys = 0;

static void make_keys(long n)
{
    if (n == keyed_n)
        return;
    all_keys = 0;
    for (long o = 0; o < n; o++) {
        object_key[o] = mix(static_cast<std::uint64_t>(o));
        all_keys ^= object_key[o];
    }
    keyed_n = n;
}

// Per record: the keys of the objects below it combined, whether object 0 is
// below it, and its term of the split hash (0 for a leaf and for the root).
struct Tracked {
    std::uint64_t below, part;
    bool ref;
};

static std::uint64_t split_part(const Tracked &t) { return mix(t.ref ? all_keys ^ t.below : t.below); }

// A hash of the tree's splits, each taken as the side without object 0, so
// that every rooting and numbering of one tree hashes alike; each record's
// share into parts.
template <class V> static std::uint64_t form_parts(const V &t, long root, long nb, Tracked *parts)
{
    preorder(t, root, nb);
    make_keys(matrix->n);
    std::uint64_t h = 0;
    for (long i = nb - 1; i >= 0; i--) {
        const std::int32_t v = order[i];
        Tracked &p = parts[v];
        if (t.object(v) != UNSET) {
            p = Tracked{object_key[t.object(v)], 0, t.object(v) == 0};
        } else {
            const Tracked &l = parts[t.left(v)], &r = parts[t.right(v)];
            p.below = l.below ^ r.below;
            p.ref = l.ref || r.ref;
            p.part = split_part(p);
            h += p.part;
        }
    }
    return h;
}

static Tracked hash_parts[MAX_BRANCHES];

template <class V> static std::uint64_t split_hash(const V &t, long root, long nb)
{
    return form_parts(t, root, nb, hash_parts);
}

// Exact comparison in memory linear in n. A's leaves are numbered in
// preorder from its root object a0, so each split of A, taken as the side
// without a0, is an interval of numbers; B has the same splits exactly when
// each of its splits, taken so too, is an interval and the intervals agree.
template <class VA, class VB>
static bool same_splits(const VA &a, long ra, const VB &b, long rb, long nb, long n)
{
    const std::int32_t a0 = a.object(ra);
    preorder(a, ra, nb);
    std::int32_t next_label = 0;
    for (long i = 1; i < nb; i++)
        if (a.object(order[i]) != UNSET)
            label[a.object(order[i])] = next_label++;
    long ka = 0;
    for (long i = nb - 1; i >= 1; i--) {
        const std::int32_t v = order[i];
        if (a.object(v) != UNSET) {
            lo[v] = hi[v] = label[a.object(v)];
        } else {
            lo[v] = lo[a.left(v)];
            hi[v] = hi[a.right(v)];
            keys_a[ka++] = static_cast<std::int64_t>(lo[v]) * n + hi[v];
        }
    }

    preorder(b, rb, nb);
    for (long i = nb - 1; i >= 1; i--) {
        const std::int32_t v = order[i];
        const std::int32_t o = b.object(v);
        if (o == a0) {
            lo[v] = INT32_MAX, hi[v] = INT32_MIN, cnt[v] = 0, has_ref[v] = true;
        } else if (o != UNSET) {
            lo[v] = hi[v] = label[o], cnt[v] = 1, has_ref[v] = false;
        } else {
            const std::int32_t l = b.left(v), r = b.right(v);
            lo[v] = std::min(lo[l], lo[r]), hi[v] = std::max(hi[l], hi[r]);
            cnt[v] = cnt[l] + cnt[r];
            has_ref[v] = has_ref[l] || has_ref[r];
        }
    }
    // Records above a0's leaf: their side without a0 is everything not below.
    const std::int32_t b0 = b.object(rb);
    long kb = 0;
    for (long i = 1; i < nb; i++) {
        const std::int32_t v = order[i];
        if (has_ref[v]) {
            const std::int32_t p = b.parent(v);
            const std::int32_t s = b.left(p) == v ? b.right(p) : b.left(p);
            if (p == rb) {
                up_lo[v] = std::min(lo[s], label[b0]), up_hi[v] = std::max(hi[s], label[b0]);
                up_cnt[v] = cnt[s] + 1;
            } else {
                up_lo[v] = std::min(up_lo[p], lo[s]), up_hi[v] = std::max(up_hi[p], hi[s]);
                up_cnt[v] = up_cnt[p] + cnt[s];
            }
        }
        if (b.object(v) != UNSET)
            continue;
        const std::int32_t l0 = has_ref[v] ? up_lo[v] : lo[v];
        const std::int32_t h0 = has_ref[v] ? up_hi[v] : hi[v];
        const std::int32_t c0 = has_ref[v] ? up_cnt[v] : cnt[v];
        if (h0 - l0 + 1 != c0)
            return false;
        keys_b[kb++] = static_cast<std::int64_t>(l0) * n + h0;
    }
    if (ka != kb)
        return false;
    std::sort(keys_a, keys_a + ka);
    std::sort(keys_b, keys_b + kb);
    return std::equal(keys_a, keys_a + ka, keys_b);
}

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

// The stored tree equal to the given one, or UNSET.
template <class V> static long find_tree(const Treestack *sp, const V &t, long root, std::uint64_t h)
{
    if (sp->nbuckets == 0)
        return UNSET;
    const long nb = brcnt(matrix->n);
    for (long i = sp->bucket[h & static_cast<std::uint64_t>(sp->nbuckets - 1)]; i != UNSET;
         i = sp->stack[i].chain) {
        const Treestack_element &e = sp->stack[i];
        if (e.hash == h && same_splits(Links_view{e.links}, e.root, t, root, nb, matrix->n))
            return i;
    }
    return UNSET;
}

// With steal, t is the links array *steal, which the stack takes over in
// exchange for its spare one instead of copying it.
template <class V>
static long push_view(Treestack *sp, const V &t, long root, std::uint64_t h,
                      std::int32_t **steal = nullptr)
{
    if (find_tree(sp, t, root, h) != UNSET)
        return 0;
    if (sp->next >= MAX_TREES) {
        limit_reached = PXN_TRUE;
        return 0;
    }
    PXN_ASSERT(sp->next <= sp->size);
    if (sp->next == sp->size)
        upsize(sp);
    index_reserve(sp, sp->next + 1);
    Treestack_element &e = sp->stack[sp->next];
    const long nb = brcnt(matrix->n);
    if (steal != nullptr) {
        std::swap(e.links, *steal);
    } else {
        if (e.links == nullptr)
            e.links = static_cast<std::int32_t *>(
                alloc(LINK_FIELDS * nb * sizeof(std::int32_t), "tree with statesets"));
        if constexpr (std::is_same_v<V, Branch_view>) {
            copy_links(e.links, t.b, nb);
        } else {
            for (long i = 0; i < nb; i++) {
                e.links[LINK_FIELDS * i] = t.left(i);
                e.links[LINK_FIELDS * i + 1] = t.right(i);
                e.links[LINK_FIELDS * i + 2] = t.object(i);
            }
        }
    }
    e.root = static_cast<std::int32_t>(root);
    e.hash = h;
    index_insert(sp, sp->next);
    sp->next++;
    return 1;
}

std::uint64_t treestack_hash(const Branch *barray, long root)
{
    return split_hash(Branch_view{barray}, root, brcnt(matrix->n));
}

long treestack_push(Treestack *sp, const Branch *barray, long root)
{
    return push_view(sp, Branch_view{barray}, root, treestack_hash(barray, root));
}

long treestack_push_hashed(Treestack *sp, const Branch *barray, long root, std::uint64_t h)
{
    return push_view(sp, Branch_view{barray}, root, h);
}

// The current tree's records as form_parts leaves them, and its hash.
static Tracked *tracked = nullptr;
static long tracked_nb = 0;
static std::uint64_t track_h = 0;

void split_track_start(const Branch *tree, long root)
{
    const long nb = brcnt(matrix->n);
    if (tracked != nullptr && tracked_nb != nb)
        split_track_end();
    if (tracked == nullptr) {
        tracked = static_cast<Tracked *>(alloc(static_cast<std::size_t>(nb) * sizeof(Tracked), "best tree stack"));
        tracked_nb = nb;
    }
    track_h = form_parts(Branch_view{tree}, root, nb, tracked);
}

static void track_walk(const Branch *tree, long node, bool whole)
{
    for (long v = node; tree[v].parent != UNSET; v = tree[v].parent) {
        if (tree[v].object != UNSET)
            continue;
        Tracked &t = tracked[v];
        const Tracked &l = tracked[tree[v].left], &r = tracked[tree[v].right];
        const std::uint64_t below = l.below ^ r.below;
        const bool ref = l.ref || r.ref;
        if (below == t.below && ref == t.ref) {
            if (whole)
                continue;
            break;
        }
        t.below = below;
        t.ref = ref;
        track_h -= t.part;
        t.part = split_part(t);
        track_h += t.part;
    }
}

// Stopping at the first record that keeps its subtree is exact even for two
// paths: where the second walk finds a record the first left changed, it
// goes on until it finds the first walk's values agree again.
void split_track_path(const Branch *tree, long node) { track_walk(tree, node, false); }

// A reroot gives every record between the two roots new children.
void split_track_rerooted(const Branch *tree, long oldroot) { track_walk(tree, tree[oldroot].parent, true); }

std::uint64_t split_track_hash(void) { return track_h; }

void split_track_end(void)
{
    std::free(tracked);
    tracked = nullptr;
    tracked_nb = 0;
}

// Links into a full tree array; the sets of internal records are left to be
// recomputed, which gives exactly the sets the stored tree had.
static void load_links(Branch *barray, const std::int32_t *links, Pxn_bool with_leaves)
{
    const long nb = brcnt(matrix->n);
    const std::int32_t *parent = parents_of(links, nb);
    for (long i = 0; i < nb; i++) {
        Branch &r = barray[i];
        r.parent = parent[i];
        r.left = links[LINK_FIELDS * i];
        r.right = links[LINK_FIELDS * i + 1];
        r.object = links[LINK_FIELDS * i + 2];
        r.changes = UNSET;
        if (r.object == UNSET)
            r.sset[0] = 0U;
        else if (with_leaves)
            std::copy(leaf_row(r.object), leaf_row(r.object) + matrix->m, r.sset);
    }
}

long treestack_pop(Branch *barray, long *root, Treestack *sp)
{
    if (sp->next <= 0)
        return 0;
    sp->next--;
    const Treestack_element &e = sp->stack[sp->next];
    sp->bucket[e.hash & static_cast<std::uint64_t>(sp->nbuckets - 1)] = e.chain;
    load_links(barray, e.links, PXN_TRUE);
    *root = e.root;
    return 1;
}

static void load_for_print(Branch *scratch, const Treestack_element &e)
{
    load_links(scratch, e.links, PXN_FALSE);
}

void treestack_clear(Treestack *sp)
{
    sp->next = 0;
    if (sp->bucket != nullptr)
        std::fill(sp->bucket, sp->bucket + sp->nbuckets, UNSET);
}

// As popping each tree and pushing it, top first; a tree that moves takes
// its links along, so the two stacks never hold two copies of it.
void treestack_transfer(Treestack *destp, Treestack *sourcep)
{
    for (long i = sourcep->next - 1; i >= 0; i--) {
        Treestack_element &e = sourcep->stack[i];
        push_view(destp, Links_view{e.links, parents_of(e.links, brcnt(matrix->n))}, e.root, e.hash,
                  &e.links);
    }
    treestack_clear(sourcep);
}

#endif

long treestack_print(Treestack *sp, FILE *outfp)
{
    Branch *scratch = treealloc(brcnt(matrix->n), matrix->m);
    for (long i = 0; i < sp->next; i++) {
        load_for_print(scratch, sp->stack[i]);
        const long r = objreroot(scratch, sp->stack[i].root, 0);
        pxn_treeprint(outfp, scratch, r);
    }
    if (std::fflush(outfp) != 0)
        crash("file write error when writing best trees");
    std::free(scratch);
    return sp->next;
}
