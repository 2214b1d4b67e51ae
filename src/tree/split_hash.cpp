// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/split_hash.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "support/fatal.h"
#include "support/memory.h"

static long objects_of(long nb) { return (nb + 3) / 2; }

// A stored tree is packed: per record, where it hangs (2 x parent + side,
// PACK_ROOT for the root), then the object of every record that has one, in
// record order. Left and right follow from the sides and leaves from the
// records that nobody names, so the links come back exactly. Words are 16
// bits while every code fits, else 32: 5000 objects take 3 bytes a record
// instead of the 12 of left, right and object.
template <class W> constexpr W PACK_ROOT = static_cast<W>(~W{0});

static bool pack_wide(long nb) { return 2 * nb >= 0xffff; }

// One word more than the tree needs: stores that have nowhere to go land
// there, so packing a record takes no branch.
static long pack_words(long n) { return brcnt(n) + n + 1; }

std::size_t pack_bytes(long n)
{
    const long nb = brcnt(n);
    return static_cast<std::size_t>(pack_words(n)) *
           (pack_wide(nb) ? sizeof(std::uint32_t) : sizeof(std::uint16_t));
}

template <class W> static void pack_as(void *dst, const Branch *b, long root, long nb)
{
    W *code = static_cast<W *>(dst);
    W *obj = code + nb;
    const long spill = pack_words(objects_of(nb)) - 1;
    long k = 0;
    for (long i = 0; i < nb; i++) {
        const Branch &r = b[i];
        const long l = r.left < 0 ? spill : r.left;
        const long rt = r.right < 0 ? spill : r.right;
        code[l] = static_cast<W>(2 * i);
        code[rt] = static_cast<W>(2 * i + 1);
        obj[k] = static_cast<W>(r.object);
        k += r.object >= 0;
    }
    code[root] = PACK_ROOT<W>;
}

void pack(void *dst, const Branch *b, long root, long n)
{
    const long nb = brcnt(n);
    if (pack_wide(nb))
        pack_as<std::uint32_t>(dst, b, root, nb);
    else
        pack_as<std::uint16_t>(dst, b, root, nb);
}

template <class W> static void unpack_as(Unpacked &u, const void *src, long root, long nb)
{
    const W *code = static_cast<const W *>(src);
    const W *obj = code + nb;
    std::fill(u.left, u.left + nb, UNSET);
    for (long i = 0; i < nb; i++) {
        const W c = code[i];
        if (c == PACK_ROOT<W>) {
            u.parent[i] = UNSET;
            continue;
        }
        const std::int32_t p = static_cast<std::int32_t>(c >> 1);
        u.parent[i] = p;
        (c & 1 ? u.right : u.left)[p] = static_cast<std::int32_t>(i);
    }
    long k = 0;
    for (long i = 0; i < nb; i++) {
        if (u.left[i] == UNSET)
            u.right[i] = UNSET;
        u.object[i] =
            (u.left[i] == UNSET || i == root) ? static_cast<std::int32_t>(obj[k++]) : UNSET;
    }
}

// Two stored trees may be compared with each other, so two work areas.
static Unpacked unpacked[2];
static long unpacked_nb = 0;

const Unpacked &unpack(int which, const void *src, long root, long n)
{
    const long nb = brcnt(n);
    if (unpacked_nb != nb) {
        for (Unpacked &u : unpacked) {
            std::free(u.parent);
            u.parent = static_cast<std::int32_t *>(
                alloc(4 * static_cast<std::size_t>(nb) * sizeof(std::int32_t), "best tree stack"));
            u.left = u.parent + nb;
            u.right = u.left + nb;
            u.object = u.right + nb;
        }
        unpacked_nb = nb;
    }
    Unpacked &u = unpacked[which];
    if (pack_wide(nb))
        unpack_as<std::uint32_t>(u, src, root, nb);
    else
        unpack_as<std::uint16_t>(u, src, root, nb);
    return u;
}

// Work arrays for one comparison or hash, sized for the tree: nb entries per
// record, n per object (n - 3 keys per tree).
static std::int32_t *order, *lo, *hi, *cnt, *up_lo, *up_hi, *up_cnt, *label;
static bool *has_ref;
static std::int64_t *keys_a, *keys_b;
// What they were allocated for; a process that swaps matrices (the tests do)
// may need larger ones later.
static long work_nb = 0, work_n = 0;

template <class T> static void renew(T *&p, long count)
{
    std::free(p);
    p = static_cast<T *>(alloc(static_cast<std::size_t>(count) * sizeof(T), "tree comparison"));
}

static void reserve_work(long nb, long n)
{
    if (nb <= work_nb && n <= work_n)
        return;
    nb = std::max(nb, work_nb);
    n = std::max(n, work_n);
    work_nb = work_n = 0;
    for (std::int32_t **a : {&order, &lo, &hi, &cnt, &up_lo, &up_hi, &up_cnt})
        renew(*a, nb);
    renew(has_ref, nb);
    renew(label, n);
    renew(keys_a, n);
    renew(keys_b, n);
    work_nb = nb;
    work_n = n;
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
static std::uint64_t *object_key = nullptr;
static long keyed_n = 0, keys_held = 0;
static std::uint64_t all_keys = 0;

static void make_keys(long n)
{
    if (n == keyed_n)
        return;
    work_reserve(object_key, keys_held, n, "tree comparison");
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

static std::uint64_t split_part(const Tracked &t)
{
    return mix(t.ref ? all_keys ^ t.below : t.below);
}

// A hash of the tree's splits, each taken as the side without object 0, so
// that every rooting and numbering of one tree hashes alike; each record's
// share into parts.
template <class V> static std::uint64_t form_parts(const V &t, long root, long nb, Tracked *parts)
{
    const long n = objects_of(nb);
    reserve_work(nb, n);
    preorder(t, root, nb);
    make_keys(n);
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

static Tracked *hash_parts = nullptr;
static long hash_parts_held = 0;

std::uint64_t split_hash(const Branch *tree, long root, long n)
{
    const long nb = brcnt(n);
    work_reserve(hash_parts, hash_parts_held, nb, "tree comparison");
    return form_parts(Branch_view{tree}, root, nb, hash_parts);
}

// Exact comparison in memory linear in n. A's leaves are numbered in
// preorder from its root object a0, so each split of A, taken as the side
// without a0, is an interval of numbers; B has the same splits exactly when
// each of its splits, taken so too, is an interval and the intervals agree.
// A's leaves numbered in preorder from its root object, and each split of A
// as the interval of numbers it holds, keyed into keys_a; returns how many.
static long label_a(const Unpacked_view &a, long ra, long nb, long n)
{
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
    return ka;
}

template <class VB> bool same_splits(const Unpacked_view &a, long ra, const VB &b, long rb, long n)
{
    const long nb = brcnt(n);
    const std::int32_t a0 = a.object(ra);
    reserve_work(nb, n);
    const long ka = label_a(a, ra, nb, n);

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

template bool same_splits(const Unpacked_view &, long, const Branch_view &, long, long);
template bool same_splits(const Unpacked_view &, long, const Unpacked_view &, long, long);

// ---------------------------------------------------------------------------
// The split tracker

// The current tree's records as form_parts leaves them, its hash, and its
// packed links: a push of it copies them instead of packing the whole tree.
static Tracked *tracked = nullptr;
static long tracked_nb = 0;
static std::uint64_t track_h = 0;
static void *track_packed = nullptr;

// The codes of a record's children, after its links changed.
template <class W> static void repack_children(void *dst, const Branch *tree, long v)
{
    W *code = static_cast<W *>(dst);
    if (tree[v].left != UNSET) {
        code[tree[v].left] = static_cast<W>(2 * v);
        code[tree[v].right] = static_cast<W>(2 * v + 1);
    }
    if (tree[v].parent == UNSET)
        code[v] = PACK_ROOT<W>;
}

static void repack_children(const Branch *tree, long v)
{
    if (pack_wide(tracked_nb))
        repack_children<std::uint32_t>(track_packed, tree, v);
    else
        repack_children<std::uint16_t>(track_packed, tree, v);
}

void split_track_start(const Branch *tree, long root, long n)
{
    const long nb = brcnt(n);
    if (tracked != nullptr && tracked_nb != nb)
        split_track_end();
    if (tracked == nullptr) {
        tracked = static_cast<Tracked *>(
            alloc(static_cast<std::size_t>(nb) * sizeof(Tracked), "best tree stack"));
        track_packed = alloc(pack_bytes(n), "best tree stack");
        tracked_nb = nb;
    }
    track_h = form_parts(Branch_view{tree}, root, nb, tracked);
    pack(track_packed, tree, root, n);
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

// Whatever hangs elsewhere now hangs from a record the rearrangement rewired.
void split_track_rewired(const Branch *tree, const Link_log *log)
{
    for (long k = 0; k < log->cnt; k++)
        repack_children(tree, log->idx[k]);
}

// A reroot gives every record between the two roots new children.
void split_track_rerooted(const Branch *tree, long oldroot)
{
    track_walk(tree, tree[oldroot].parent, true);
    for (long v = oldroot; v != UNSET; v = tree[v].parent)
        repack_children(tree, v);
}

std::uint64_t split_track_hash(void) { return track_h; }

const void *split_track_packed(void) { return track_packed; }

void split_track_end(void)
{
    std::free(tracked);
    std::free(track_packed);
    tracked = nullptr;
    track_packed = nullptr;
    tracked_nb = 0;
}
