#include "fitch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "err.h"
#include "mops.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FITCH_X86 1
#else
#define FITCH_X86 0
#endif

// One block: 256 sites, five planes (A, C, G, T, fifth state) of four words.
constexpr long PLANES = 5;
constexpr long WORDS = 4;
constexpr long BLOCK_WORDS = PLANES * WORDS;
constexpr long BLOCK_SITES = 64 * WORDS;

// Patterns and weights of the current evaluator.
static long nblk = 0;                  // blocks per record
static long rec_words = 0;             // nblk * BLOCK_WORDS
static long npatterns = 0;
static std::uint64_t *leaf_sets;       // per object, rec_words each
static std::uint64_t *wplane;          // weight bit planes, WORDS words each
static long *woff;                     // first weight plane of each block
static unsigned char *nwp;             // weight planes of each block

// Per tree record: its internal slot (UNSET for a leaf) and its dirty mark.
static long nrec = 0;
static std::int32_t *slot_of;
static std::uint32_t *mark;
static std::uint32_t epoch = 1;
// Per internal slot: two buffers of sets and counts, and which is current.
static std::uint64_t *int_sets;
static long *chg;
static unsigned char *sel;
static long total = 0; // changes summed over the internal records
static long saved_total = 0;

// Marked records in the order marked; a later segment is computed first.
static std::int32_t *dirty;
static long ndirty = 0;
constexpr long MAX_SEGMENTS = 4;
static long seg_start[MAX_SEGMENTS];
static long nseg = 0;
// Slots switched by the last fitch_length.
static std::int32_t *flipped;
static long nflipped = 0;

static void *raw_block = nullptr; // everything above, one allocation

static Pxn_bool force_generic = PXN_FALSE;

// ---------------------------------------------------------------------------
// Kernels

static long weigh_generic(const std::uint64_t *c, long b)
{
    const std::uint64_t *wp = wplane + woff[b] * WORDS;
    long cnt = 0;
    for (long j = 0; j < nwp[b]; j++, wp += WORDS) {
        long k = 0;
        for (long w = 0; w < WORDS; w++)
            k += std::popcount(c[w] & wp[w]);
        cnt += k << j;
    }
    return cnt;
}

static long step_generic(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r)
{
    long cnt = 0;
    for (long b = 0; b < nblk; b++, dst += BLOCK_WORDS, l += BLOCK_WORDS, r += BLOCK_WORDS) {
        std::uint64_t c[WORDS];
        for (long w = 0; w < WORDS; w++) {
            std::uint64_t any = 0;
            for (long s = 0; s < PLANES; s++)
                any |= l[s * WORDS + w] & r[s * WORDS + w];
            for (long s = 0; s < PLANES; s++) {
                const std::uint64_t both = l[s * WORDS + w] & r[s * WORDS + w];
                dst[s * WORDS + w] = both | ((l[s * WORDS + w] | r[s * WORDS + w]) & ~any);
            }
            c[w] = ~any;
        }
        cnt += weigh_generic(c, b);
    }
    return cnt;
}

static long root_generic(const std::uint64_t *l, const std::uint64_t *r, const std::uint64_t *own)
{
    long cnt = 0;
    for (long b = 0; b < nblk; b++, l += BLOCK_WORDS, r += BLOCK_WORDS, own += BLOCK_WORDS) {
        std::uint64_t c1[WORDS], c2[WORDS];
        for (long w = 0; w < WORDS; w++) {
            std::uint64_t any = 0;
            for (long s = 0; s < PLANES; s++)
                any |= l[s * WORDS + w] & r[s * WORDS + w];
            std::uint64_t meet = 0;
            for (long s = 0; s < PLANES; s++) {
                const std::uint64_t both = l[s * WORDS + w] & r[s * WORDS + w];
                const std::uint64_t set = both | ((l[s * WORDS + w] | r[s * WORDS + w]) & ~any);
                meet |= own[s * WORDS + w] & set;
            }
            c1[w] = ~any;
            c2[w] = ~meet;
        }
        cnt += weigh_generic(c1, b) + weigh_generic(c2, b);
    }
    return cnt;
}

#if FITCH_X86
#define FITCH_AVX2 __attribute__((target("avx2,popcnt")))

FITCH_AVX2 static inline long popcnt256(__m256i v)
{
    return static_cast<long>(_mm_popcnt_u64(static_cast<std::uint64_t>(_mm256_extract_epi64(v, 0))) +
                             _mm_popcnt_u64(static_cast<std::uint64_t>(_mm256_extract_epi64(v, 1))) +
                             _mm_popcnt_u64(static_cast<std::uint64_t>(_mm256_extract_epi64(v, 2))) +
                             _mm_popcnt_u64(static_cast<std::uint64_t>(_mm256_extract_epi64(v, 3))));
}

// Weighted count of the sites where any is 0.
FITCH_AVX2 static inline long weigh_avx2(__m256i any, long b)
{
    const std::uint64_t *wp = wplane + woff[b] * WORDS;
    long cnt = 0;
    for (long j = 0; j < nwp[b]; j++, wp += WORDS) {
        const __m256i wv = _mm256_load_si256(reinterpret_cast<const __m256i *>(wp));
        cnt += popcnt256(_mm256_andnot_si256(any, wv)) << j;
    }
    return cnt;
}

FITCH_AVX2 static long step_avx2(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r)
{
    long cnt = 0;
    for (long b = 0; b < nblk; b++, dst += BLOCK_WORDS, l += BLOCK_WORDS, r += BLOCK_WORDS) {
        __m256i lv[PLANES], rv[PLANES], both[PLANES];
        __m256i any = _mm256_setzero_si256();
        for (long s = 0; s < PLANES; s++) {
            lv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l + s * WORDS));
            rv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(r + s * WORDS));
            both[s] = _mm256_and_si256(lv[s], rv[s]);
            any = _mm256_or_si256(any, both[s]);
        }
        for (long s = 0; s < PLANES; s++) {
            const __m256i either = _mm256_or_si256(lv[s], rv[s]);
            const __m256i set = _mm256_or_si256(both[s], _mm256_andnot_si256(any, either));
            _mm256_store_si256(reinterpret_cast<__m256i *>(dst + s * WORDS), set);
        }
        cnt += weigh_avx2(any, b);
    }
    return cnt;
}

FITCH_AVX2 static long root_avx2(const std::uint64_t *l, const std::uint64_t *r,
                                 const std::uint64_t *own)
{
    long cnt = 0;
    for (long b = 0; b < nblk; b++, l += BLOCK_WORDS, r += BLOCK_WORDS, own += BLOCK_WORDS) {
        __m256i lv[PLANES], rv[PLANES], both[PLANES];
        __m256i any = _mm256_setzero_si256();
        for (long s = 0; s < PLANES; s++) {
            lv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l + s * WORDS));
            rv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(r + s * WORDS));
            both[s] = _mm256_and_si256(lv[s], rv[s]);
            any = _mm256_or_si256(any, both[s]);
        }
        __m256i meet = _mm256_setzero_si256();
        for (long s = 0; s < PLANES; s++) {
            const __m256i either = _mm256_or_si256(lv[s], rv[s]);
            const __m256i set = _mm256_or_si256(both[s], _mm256_andnot_si256(any, either));
            const __m256i ov = _mm256_load_si256(reinterpret_cast<const __m256i *>(own + s * WORDS));
            meet = _mm256_or_si256(meet, _mm256_and_si256(ov, set));
        }
        cnt += weigh_avx2(any, b) + weigh_avx2(meet, b);
    }
    return cnt;
}
#endif

typedef long (*Step_fn)(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r);
typedef long (*Root_fn)(const std::uint64_t *l, const std::uint64_t *r, const std::uint64_t *own);
static Step_fn step = step_generic;
static Root_fn root_step = root_generic;

static Pxn_bool cpu_has_avx2(void)
{
#if FITCH_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? PXN_TRUE
                                                                             : PXN_FALSE;
#else
    return PXN_FALSE;
#endif
}

static void choose_kernel(void)
{
#if FITCH_X86
    if (!force_generic && cpu_has_avx2()) {
        step = step_avx2;
        root_step = root_avx2;
        return;
    }
#endif
    step = step_generic;
    root_step = root_generic;
}

void fitch_use_generic(Pxn_bool generic)
{
    force_generic = generic;
    choose_kernel();
}

Pxn_bool fitch_vector_kernel(void) { return step == step_generic ? PXN_FALSE : PXN_TRUE; }

// ---------------------------------------------------------------------------
// Patterns

// Carves aligned arrays out of one block, so that fitch_end frees once.
struct Carver {
    unsigned char *at;
    template <class T> T *take(long count)
    {
        at = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(at) + 31U) &
                                               ~static_cast<std::uintptr_t>(31U));
        T *p = reinterpret_cast<T *>(at);
        at += static_cast<std::size_t>(count) * sizeof(T);
        return p;
    }
};

struct Pattern {
    long column; // first column with this pattern
    long weight; // summed over the merged columns
};

static Pxn_bool same_column(const unsigned char *const *row, long n, long a, long b)
{
    for (long o = 0; o < n; o++)
        if (row[o][a] != row[o][b])
            return PXN_FALSE;
    return PXN_TRUE;
}

// The distinct columns of non-zero weight, heaviest first, so that most
// blocks need a single weight plane.
static long find_patterns(const unsigned char *const *row, long m, long n, const long *weights,
                          Pattern *pat)
{
    std::uint64_t *hash = static_cast<std::uint64_t *>(
        alloc(static_cast<std::size_t>(m) * sizeof(std::uint64_t), "site patterns"));
    long *cols = static_cast<long *>(alloc(static_cast<std::size_t>(m) * sizeof(long), "site patterns"));
    for (long k = 0; k < m; k++)
        hash[k] = 0xcbf29ce484222325ULL;
    for (long o = 0; o < n; o++)
        for (long k = 0; k < m; k++)
            hash[k] = (hash[k] ^ row[o][k]) * 0x100000001b3ULL;
    long ncols = 0;
    for (long k = 0; k < m; k++)
        if (weights[k] != 0)
            cols[ncols++] = k;
    std::sort(cols, cols + ncols, [hash](long a, long b) {
        return hash[a] != hash[b] ? hash[a] < hash[b] : a < b;
    });
    long np = 0;
    for (long i = 0; i < ncols;) {
        long j = i;
        const long run_first = np;
        for (; j < ncols && hash[cols[j]] == hash[cols[i]]; j++) {
            long p = run_first;
            while (p < np && !same_column(row, n, pat[p].column, cols[j]))
                p++;
            if (p == np)
                pat[np++] = Pattern{cols[j], 0};
            pat[p].weight += weights[cols[j]];
        }
        i = j;
    }
    std::sort(pat, pat + np, [](const Pattern &a, const Pattern &b) {
        return a.weight != b.weight ? a.weight > b.weight : a.column < b.column;
    });
    std::free(hash);
    std::free(cols);
    return np;
}

// ---------------------------------------------------------------------------
// The evaluator

static const std::uint64_t *set_of(const Branch *tree, long i)
{
    if (tree[i].object != UNSET)
        return leaf_sets + tree[i].object * rec_words;
    const long s = slot_of[i];
    return int_sets + (2 * s + sel[s]) * rec_words;
}

// Computes record i into its spare buffer and makes that current.
static void recompute(const Branch *tree, long i)
{
    const long s = slot_of[i];
    const long spare = 1 - sel[s];
    const std::uint64_t *l = set_of(tree, tree[i].left);
    const std::uint64_t *r = set_of(tree, tree[i].right);
    const long c = step(int_sets + (2 * s + spare) * rec_words, l, r);
    total += c - chg[2 * s + sel[s]];
    chg[2 * s + spare] = c;
    sel[s] = static_cast<unsigned char>(spare);
}

long fitch_start(const Branch *tree, long root, long m, long n, const long *weights)
{
    fitch_end();
    choose_kernel();
    const long nb = brcnt(n);

    const unsigned char **row = static_cast<const unsigned char **>(
        alloc(static_cast<std::size_t>(n) * sizeof(*row), "site patterns"));
    for (long i = 0; i < nb; i++)
        if (tree[i].object != UNSET)
            row[tree[i].object] = tree[i].sset;
    Pattern *pat = static_cast<Pattern *>(
        alloc(static_cast<std::size_t>(m) * sizeof(Pattern), "site patterns"));
    npatterns = find_patterns(row, m, n, weights, pat);

    // At least one block, so that no array is empty; spare sites weigh 0.
    nblk = std::max(1L, (npatterns + BLOCK_SITES - 1) / BLOCK_SITES);
    rec_words = nblk * BLOCK_WORDS;
    long planes_total = 0;
    for (long b = 0; b < nblk; b++) {
        const long first = b * BLOCK_SITES;
        planes_total += first < npatterns ? std::bit_width(static_cast<unsigned long>(pat[first].weight)) : 0;
    }
    const long nint = nb - n;
    const std::size_t words = static_cast<std::size_t>(n * rec_words + planes_total * WORDS +
                                                       2 * nint * rec_words);
    const std::size_t bytes = words * sizeof(std::uint64_t) +
                              static_cast<std::size_t>(nblk) * (sizeof(long) + 1) +
                              static_cast<std::size_t>(nb) * (sizeof(std::int32_t) * 3 + sizeof(std::uint32_t)) +
                              static_cast<std::size_t>(nint) * (2 * sizeof(long) + 1) + 10 * 32;
    raw_block = alloc(bytes, "site patterns");
    Carver cv{static_cast<unsigned char *>(raw_block)};
    leaf_sets = cv.take<std::uint64_t>(n * rec_words);
    int_sets = cv.take<std::uint64_t>(2 * nint * rec_words);
    wplane = cv.take<std::uint64_t>(planes_total * WORDS);
    woff = cv.take<long>(nblk);
    nwp = cv.take<unsigned char>(nblk);
    slot_of = cv.take<std::int32_t>(nb);
    mark = cv.take<std::uint32_t>(nb);
    dirty = cv.take<std::int32_t>(nb);
    flipped = cv.take<std::int32_t>(nb);
    chg = cv.take<long>(2 * nint);
    sel = cv.take<unsigned char>(nint);

    std::memset(leaf_sets, 0, static_cast<std::size_t>(n * rec_words) * sizeof(std::uint64_t));
    std::memset(wplane, 0, static_cast<std::size_t>(planes_total * WORDS) * sizeof(std::uint64_t));
    long next_plane = 0;
    for (long b = 0; b < nblk; b++) {
        const long first = b * BLOCK_SITES;
        woff[b] = next_plane;
        nwp[b] = static_cast<unsigned char>(
            first < npatterns ? std::bit_width(static_cast<unsigned long>(pat[first].weight)) : 0);
        next_plane += nwp[b];
    }
    for (long q = 0; q < npatterns; q++) {
        const long b = q / BLOCK_SITES;
        const long w = (q % BLOCK_SITES) / 64;
        const std::uint64_t bit = std::uint64_t{1} << (q % 64);
        for (long j = 0; j < nwp[b]; j++)
            if ((static_cast<unsigned long>(pat[q].weight) >> j) & 1U)
                wplane[(woff[b] + j) * WORDS + w] |= bit;
        for (long o = 0; o < n; o++) {
            const unsigned set = row[o][pat[q].column];
            std::uint64_t *dst = leaf_sets + o * rec_words + b * BLOCK_WORDS + w;
            for (long s = 0; s < PLANES; s++)
                if ((set >> s) & 1U)
                    dst[s * WORDS] |= bit;
        }
    }
    std::free(pat);
    std::free(row);

    nrec = nb;
    long ns = 0;
    for (long i = 0; i < nb; i++) {
        slot_of[i] = tree[i].object == UNSET ? static_cast<std::int32_t>(ns++) : UNSET;
        mark[i] = 0;
    }
    for (long s = 0; s < nint; s++) {
        sel[s] = 0;
        chg[2 * s] = 0;
        chg[2 * s + 1] = 0;
    }
    epoch = 1;
    total = 0;
    ndirty = nseg = nflipped = 0;

    // Every internal record, children before parents: preorder, reversed.
    long nord = 0, top = 0;
    std::int32_t *stack = flipped; // free until the first fitch_length
    stack[top++] = tree[root].left;
    stack[top++] = tree[root].right;
    while (top > 0) {
        const std::int32_t i = stack[--top];
        if (tree[i].object != UNSET)
            continue;
        dirty[nord++] = i;
        stack[top++] = tree[i].left;
        stack[top++] = tree[i].right;
    }
    PXN_ASSERT(nord == nint);
    for (long k = nord - 1; k >= 0; k--)
        recompute(tree, dirty[k]);
    return total + root_step(set_of(tree, tree[root].left), set_of(tree, tree[root].right),
                             set_of(tree, root));
}

void fitch_mark(const Branch *tree, long node)
{
    PXN_ASSERT(nseg < MAX_SEGMENTS);
    seg_start[nseg++] = ndirty;
    for (; tree[node].parent != UNSET && mark[node] != epoch; node = tree[node].parent) {
        mark[node] = epoch;
        dirty[ndirty++] = static_cast<std::int32_t>(node);
    }
}

long fitch_length(const Branch *tree, long root)
{
    PXN_ASSERT(nflipped == 0);
    saved_total = total;
    // A later segment stops where it meets an earlier one, so it lies below
    // it and goes first; within a segment, records come bottom-up.
    for (long g = nseg - 1; g >= 0; g--) {
        const long end = g + 1 < nseg ? seg_start[g + 1] : ndirty;
        for (long k = seg_start[g]; k < end; k++) {
            recompute(tree, dirty[k]);
            flipped[nflipped++] = slot_of[dirty[k]];
        }
    }
    ndirty = nseg = 0;
    if (++epoch == 0) {
        for (long i = 0; i < nrec; i++)
            mark[i] = 0;
        epoch = 1;
    }
    return total + root_step(set_of(tree, tree[root].left), set_of(tree, tree[root].right),
                             set_of(tree, root));
}

void fitch_keep(void) { nflipped = 0; }

void fitch_undo(void)
{
    for (long k = 0; k < nflipped; k++)
        sel[flipped[k]] = static_cast<unsigned char>(1 - sel[flipped[k]]);
    nflipped = 0;
    total = saved_total;
}

void fitch_end(void)
{
    std::free(raw_block);
    raw_block = nullptr;
    nblk = rec_words = npatterns = nrec = 0;
}

long fitch_patterns(void) { return npatterns; }

long fitch_record_bytes(void) { return rec_words * static_cast<long>(sizeof(std::uint64_t)); }
