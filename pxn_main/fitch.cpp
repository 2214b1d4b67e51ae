// SPDX-License-Identifier: GPL-3.0-or-later
#include "fitch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "err.h"
#include "mops.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FITCH_X86 1
#else
#define FITCH_X86 0
#endif

// One block: 256 sites in four words per state plane. Five planes (A, C, G,
// T, fifth state), or four when every set that holds the fifth state holds
// all five: such a set stays the full set through every intersection and
// union, so its fifth bit never decides a change.
constexpr long WORDS = 4;
constexpr long BLOCK_SITES = 64 * WORDS;

// Patterns and weights of the current evaluator.
static long planes = 5;
static long block_words = 0;           // planes * WORDS
static long nblk = 0;                  // blocks per record
static long rec_words = 0;             // nblk * block_words
static long npatterns = 0;
static std::uint64_t *leaf_sets;       // per object, rec_words each
// A block's change count is the sum over its terms of the multiplier times
// the number of changes among the sites of the term's mask: one term of the
// block's weight when all its sites weigh the same, else one per bit of the
// weights.
static std::uint64_t *term_mask;       // WORDS words per term
static std::uint64_t *term_mult;
static long *first_term;               // per block, and one past the last
static std::uint64_t *block_mult;      // per block: its weight if it has one, else 0
static long nterms = 0;
// Consecutive blocks of one weight, at most RUN_BLOCKS, counted together
// from their byte counts; a run of mult 0 is one block counted by its terms.
// Spare sites of the last block hold every state in every leaf, so they
// never count a change.
struct Run {
    long first, blocks;
    std::uint64_t mult;
};
constexpr long RUN_BLOCKS = 15; // two counts of at most 8 per byte and block
static Run *runs;
static long nruns = 0;
static long uniform_base = 0; // each run's mult times its sites, summed

// Per tree record: its current sets and count, and a spare buffer that the
// next recomputation fills (so that undoing it is a swap back); a leaf has
// its own sets in both and count 0. The marks hold for the current epoch
// only: on the first changed path, rewired (new children), set changed by
// the latest recomputation. Kept together, so that the walk up a path reads
// one line per record.
struct Rec {
    std::uint64_t *cur, *spare;
    long cnt, spare_cnt;
    std::uint32_t mark, rewired, changed;
};
static long nrec = 0;
static Rec *rec;
static std::uint32_t epoch = 1;
static std::uint64_t *int_sets; // two buffers per internal record
static long total = 0; // changes summed over the internal records
// What the patterns left out add to every tree's length.
static long fixed_len = 0;
static long nrecomputed = 0;
static long saved_total = 0;
// The root's own contribution and what it was computed from.
static long root_len = 0, root_at = UNSET, root_l = UNSET, root_r = UNSET;
static long saved_root[4];

// Where the changed paths start (at most two: a subtree move changes the
// path above its new place and the one above its old place).
constexpr long MAX_SEGMENTS = 2;
static long seg_node[MAX_SEGMENTS];
static long nseg = 0;
// Work list of fitch_start.
static std::int32_t *dirty;
// Records switched by the last fitch_length.
static std::int32_t *flipped;
static long nflipped = 0;

static void *raw_block = nullptr; // everything above, one allocation

// The widest kernel allowed (tests and benchmarks ask for narrower ones).
static Fitch_kernel allowed_kernel = Fitch_kernel::AVX512;
static Fitch_kernel kernel = Fitch_kernel::GENERIC;

// ---------------------------------------------------------------------------
// Kernels. A record's set is the intersection of its children's where that
// is not empty, else their union, which counts a change; any = 0 marks the
// changes.

static long weigh_generic(const std::uint64_t *c, long b)
{
    long cnt = 0;
    for (long t = first_term[b]; t < first_term[b + 1]; t++) {
        long k = 0;
        for (long w = 0; w < WORDS; w++)
            k += std::popcount(c[w] & term_mask[t * WORDS + w]);
        cnt += k * static_cast<long>(term_mult[t]);
    }
    return cnt;
}

// Word w of one block: the node's set into set (P planes, WORDS apart);
// returns any.
template <long P>
static inline std::uint64_t node_word(const std::uint64_t *l, const std::uint64_t *r, long w,
                                      std::uint64_t *set)
{
    std::uint64_t any = 0;
    for (long s = 0; s < P; s++)
        any |= l[s * WORDS + w] & r[s * WORDS + w];
    for (long s = 0; s < P; s++) {
        const std::uint64_t both = l[s * WORDS + w] & r[s * WORDS + w];
        set[s * WORDS] = both | ((l[s * WORDS + w] | r[s * WORDS + w]) & ~any);
    }
    return any;
}

template <long P>
static long step_generic(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
                         const std::uint64_t *old, Pxn_bool *differs)
{
    long cnt = 0;
    std::uint64_t diff = 0;
    for (long b = 0; b < nblk; b++) {
        std::uint64_t c[WORDS];
        for (long w = 0; w < WORDS; w++) {
            c[w] = ~node_word<P>(l, r, w, dst + w);
            for (long s = 0; s < P; s++)
                diff |= dst[s * WORDS + w] ^ old[s * WORDS + w];
        }
        cnt += weigh_generic(c, b);
        dst += P * WORDS, l += P * WORDS, r += P * WORDS, old += P * WORDS;
    }
    *differs = diff != 0 ? PXN_TRUE : PXN_FALSE;
    return cnt;
}

template <long P>
static long root_generic(const std::uint64_t *l, const std::uint64_t *r, const std::uint64_t *own)
{
    long cnt = 0;
    for (long b = 0; b < nblk; b++) {
        std::uint64_t c1[WORDS], c2[WORDS];
        for (long w = 0; w < WORDS; w++) {
            std::uint64_t set[P * WORDS];
            c1[w] = ~node_word<P>(l, r, w, set);
            std::uint64_t meet = 0;
            for (long s = 0; s < P; s++)
                meet |= own[s * WORDS + w] & set[s * WORDS];
            c2[w] = ~meet;
        }
        cnt += weigh_generic(c1, b) + weigh_generic(c2, b);
        l += P * WORDS, r += P * WORDS, own += P * WORDS;
    }
    return cnt;
}

#define FITCH_INLINE __attribute__((always_inline)) inline

#if FITCH_X86
#define FITCH_AVX2 __attribute__((target("avx2,popcnt")))

// Bits set in each byte, by nibble lookup.
FITCH_AVX2 static inline __m256i popcnt_bytes(__m256i v)
{
    const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                         2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i lo = _mm256_and_si256(v, low);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
    return _mm256_add_epi8(_mm256_shuffle_epi8(lut, lo), _mm256_shuffle_epi8(lut, hi));
}

// The bytes of each 64-bit lane, summed.
FITCH_AVX2 static inline __m256i byte_sums(__m256i v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }

// acc plus mult times the counts, lane by lane (both fit in 32 bits). Every
// kernel weighs its counts here.
FITCH_AVX2 static inline __m256i add_weighted(__m256i acc, __m256i per_lane, std::uint64_t mult)
{
    return _mm256_add_epi64(acc, _mm256_mul_epu32(per_lane, _mm256_set1_epi64x(static_cast<long long>(mult))));
}

// Adds to acc (four 64-bit lanes) the weighted count of the sites where any
// is 0.
FITCH_AVX2 static inline __m256i weigh_avx2(__m256i acc, __m256i any, long b)
{
    for (long t = first_term[b]; t < first_term[b + 1]; t++) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i *>(term_mask + t * WORDS));
        acc = add_weighted(acc, byte_sums(popcnt_bytes(_mm256_andnot_si256(any, mask))), term_mult[t]);
    }
    return acc;
}

FITCH_AVX2 static inline long lanes_sum(__m256i v)
{
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<long>(_mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1));
}

// One block of the node: its planes into set; returns any.
template <long P>
FITCH_AVX2 static inline __m256i node_block_avx2(const std::uint64_t *l, const std::uint64_t *r,
                                                 __m256i *set)
{
    __m256i both[P], either[P];
    __m256i any = _mm256_setzero_si256();
    for (long s = 0; s < P; s++) {
        const __m256i lv = _mm256_load_si256(reinterpret_cast<const __m256i *>(l + s * WORDS));
        const __m256i rv = _mm256_load_si256(reinterpret_cast<const __m256i *>(r + s * WORDS));
        both[s] = _mm256_and_si256(lv, rv);
        either[s] = _mm256_or_si256(lv, rv);
        any = _mm256_or_si256(any, both[s]);
    }
    for (long s = 0; s < P; s++)
        set[s] = _mm256_or_si256(both[s], _mm256_andnot_si256(any, either[s]));
    return any;
}

// One block of a record: its sets into dst, the bits that differ from old
// into diff; returns any.
template <long P>
FITCH_AVX2 static inline __m256i block_avx2(std::uint64_t *dst, const std::uint64_t *l,
                                            const std::uint64_t *r, const std::uint64_t *old,
                                            __m256i &diff)
{
    __m256i set[P];
    const __m256i any = node_block_avx2<P>(l, r, set);
    for (long s = 0; s < P; s++) {
        const __m256i was = _mm256_load_si256(reinterpret_cast<const __m256i *>(old + s * WORDS));
        diff = _mm256_or_si256(diff, _mm256_xor_si256(set[s], was));
        _mm256_store_si256(reinterpret_cast<__m256i *>(dst + s * WORDS), set[s]);
    }
    return any;
}

// As block_avx2 for the root's node, whose set is not kept: returns any, and
// in meet the sites where the set shares a state with own.
template <long P>
FITCH_AVX2 static inline __m256i root_block_avx2(const std::uint64_t *l, const std::uint64_t *r,
                                                 const std::uint64_t *own, __m256i &meet)
{
    __m256i set[P];
    const __m256i any = node_block_avx2<P>(l, r, set);
    meet = _mm256_setzero_si256();
    for (long s = 0; s < P; s++) {
        const __m256i ov = _mm256_load_si256(reinterpret_cast<const __m256i *>(own + s * WORDS));
        meet = _mm256_or_si256(meet, _mm256_and_si256(ov, set[s]));
    }
    return any;
}

template <long P>
FITCH_AVX2 static long step_avx2(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
                                 const std::uint64_t *old, Pxn_bool *differs)
{
    constexpr long BW = P * WORDS;
    // Weighted sites without a change in the runs of one weight, taken from
    // their share of uniform_base; weighted changes in the other blocks.
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    __m256i diff = _mm256_setzero_si256();
    for (const Run *run = runs; run != runs + nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            __m256i bytes = _mm256_setzero_si256();
            for (long b = b0; b < b1; b++) {
                const __m256i any = block_avx2<P>(dst + b * BW, l + b * BW, r + b * BW, old + b * BW, diff);
                bytes = _mm256_add_epi8(bytes, popcnt_bytes(any));
            }
            kept = add_weighted(kept, byte_sums(bytes), run->mult);
        } else {
            for (long b = b0; b < b1; b++)
                extra = weigh_avx2(extra, block_avx2<P>(dst + b * BW, l + b * BW, r + b * BW, old + b * BW, diff), b);
        }
    }
    *differs = _mm256_testz_si256(diff, diff) ? PXN_FALSE : PXN_TRUE;
    return uniform_base - lanes_sum(kept) + lanes_sum(extra);
}

template <long P>
FITCH_AVX2 static long root_avx2(const std::uint64_t *l, const std::uint64_t *r,
                                 const std::uint64_t *own)
{
    constexpr long BW = P * WORDS;
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    for (const Run *run = runs; run != runs + nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            __m256i bytes = _mm256_setzero_si256();
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any = root_block_avx2<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(popcnt_bytes(any), popcnt_bytes(meet)));
            }
            kept = add_weighted(kept, byte_sums(bytes), run->mult);
        } else {
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any = root_block_avx2<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                extra = weigh_avx2(weigh_avx2(extra, any, b), meet, b);
            }
        }
    }
    return 2 * uniform_base - lanes_sum(kept) + lanes_sum(extra);
}

// With AVX-512 a block is two 512-bit vectors, planes 0-1 and 2-3, and plane
// 4 in 256 bits when there are five; three-input logic folds the choice and
// the comparison into one operation per vector.
// g++ 12 warns in its own headers about their undefined pass-through operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define FITCH_AVX512 __attribute__((target("avx2,popcnt,avx512f,avx512vl,avx512vpopcntdq")))

// Truth tables of _mm512_ternarylogic_epi64(a, b, c, imm).
constexpr int TL_AND_OR = 0xea;    // (a & b) | c
constexpr int TL_CHOOSE = 0xd4;    // (a & b) | ((a | b) & ~c)
constexpr int TL_OR_XOR = 0xf6;    // a | (b ^ c)

// One block of the node: its planes into set (and set4); returns any.
template <long P>
FITCH_AVX512 static inline __m256i node_block_avx512(const std::uint64_t *l, const std::uint64_t *r,
                                                     __m512i *set, __m256i &set4)
{
    const __m512i l0 = _mm512_loadu_si512(l), l1 = _mm512_loadu_si512(l + 8);
    const __m512i r0 = _mm512_loadu_si512(r), r1 = _mm512_loadu_si512(r + 8);
    // Each half: the intersections of two planes, then of all four.
    const __m512i pairs = _mm512_ternarylogic_epi64(l1, r1, _mm512_and_si512(l0, r0), TL_AND_OR);
    __m512i any = _mm512_or_si512(pairs, _mm512_shuffle_i64x2(pairs, pairs, 0x4e));
    __m256i any4 = _mm512_castsi512_si256(any);
    if constexpr (P == 5) {
        const __m256i l4 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(l + 16));
        const __m256i r4 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + 16));
        any4 = _mm256_ternarylogic_epi64(l4, r4, any4, TL_AND_OR);
        any = _mm512_broadcast_i64x4(any4);
        set4 = _mm256_ternarylogic_epi64(l4, r4, any4, TL_CHOOSE);
    }
    set[0] = _mm512_ternarylogic_epi64(l0, r0, any, TL_CHOOSE);
    set[1] = _mm512_ternarylogic_epi64(l1, r1, any, TL_CHOOSE);
    return any4;
}

template <long P>
FITCH_AVX512 static inline __m256i block_avx512(std::uint64_t *dst, const std::uint64_t *l,
                                                const std::uint64_t *r, const std::uint64_t *old,
                                                __m512i &diff, __m256i &diff4)
{
    __m512i set[2];
    __m256i set4;
    const __m256i any = node_block_avx512<P>(l, r, set, set4);
    diff = _mm512_ternarylogic_epi64(diff, set[0], _mm512_loadu_si512(old), TL_OR_XOR);
    diff = _mm512_ternarylogic_epi64(diff, set[1], _mm512_loadu_si512(old + 8), TL_OR_XOR);
    _mm512_storeu_si512(dst, set[0]);
    _mm512_storeu_si512(dst + 8, set[1]);
    if constexpr (P == 5) {
        diff4 = _mm256_ternarylogic_epi64(
            diff4, set4, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(old + 16)), TL_OR_XOR);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 16), set4);
    }
    return any;
}

template <long P>
FITCH_AVX512 static inline __m256i root_block_avx512(const std::uint64_t *l, const std::uint64_t *r,
                                                     const std::uint64_t *own, __m256i &meet)
{
    __m512i set[2];
    __m256i set4;
    const __m256i any = node_block_avx512<P>(l, r, set, set4);
    const __m512i both = _mm512_ternarylogic_epi64(
        _mm512_loadu_si512(own), set[0], _mm512_and_si512(_mm512_loadu_si512(own + 8), set[1]), TL_AND_OR);
    meet = _mm256_or_si256(_mm512_castsi512_si256(both), _mm512_extracti64x4_epi64(both, 1));
    if constexpr (P == 5)
        meet = _mm256_ternarylogic_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(own + 16)),
                                         set4, meet, TL_AND_OR);
    return any;
}

// As weigh_avx2, with a popcount per lane.
FITCH_AVX512 static inline __m256i weigh_avx512(__m256i acc, __m256i any, long b)
{
    for (long t = first_term[b]; t < first_term[b + 1]; t++) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i *>(term_mask + t * WORDS));
        acc = add_weighted(acc, _mm256_popcnt_epi64(_mm256_andnot_si256(any, mask)), term_mult[t]);
    }
    return acc;
}

template <long P>
FITCH_AVX512 static long step_avx512(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
                                     const std::uint64_t *old, Pxn_bool *differs)
{
    constexpr long BW = P * WORDS;
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    __m512i diff = _mm512_setzero_si512();
    __m256i diff4 = _mm256_setzero_si256();
    for (const Run *run = runs; run != runs + nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            __m256i ones = _mm256_setzero_si256();
            for (long b = b0; b < b1; b++)
                ones = _mm256_add_epi64(ones, _mm256_popcnt_epi64(block_avx512<P>(
                                                  dst + b * BW, l + b * BW, r + b * BW, old + b * BW, diff, diff4)));
            kept = add_weighted(kept, ones, run->mult);
        } else {
            for (long b = b0; b < b1; b++)
                extra = weigh_avx512(
                    extra, block_avx512<P>(dst + b * BW, l + b * BW, r + b * BW, old + b * BW, diff, diff4), b);
        }
    }
    const bool same = _mm512_test_epi64_mask(diff, diff) == 0 && _mm256_testz_si256(diff4, diff4);
    *differs = same ? PXN_FALSE : PXN_TRUE;
    return uniform_base - lanes_sum(kept) + lanes_sum(extra);
}

template <long P>
FITCH_AVX512 static long root_avx512(const std::uint64_t *l, const std::uint64_t *r,
                                     const std::uint64_t *own)
{
    constexpr long BW = P * WORDS;
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    for (const Run *run = runs; run != runs + nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            __m256i ones = _mm256_setzero_si256();
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any = root_block_avx512<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                ones = _mm256_add_epi64(ones, _mm256_add_epi64(_mm256_popcnt_epi64(any), _mm256_popcnt_epi64(meet)));
            }
            kept = add_weighted(kept, ones, run->mult);
        } else {
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any = root_block_avx512<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                extra = weigh_avx512(weigh_avx512(extra, any, b), meet, b);
            }
        }
    }
    return 2 * uniform_base - lanes_sum(kept) + lanes_sum(extra);
}
#pragma GCC diagnostic pop
#endif

// The widest kernel this CPU runs.
static Fitch_kernel best_kernel(void)
{
#if FITCH_X86
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt"))
        return Fitch_kernel::GENERIC;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vpopcntdq"))
        return Fitch_kernel::AVX512;
    return Fitch_kernel::AVX2;
#else
    return Fitch_kernel::GENERIC;
#endif
}

// ---------------------------------------------------------------------------
// Patterns

// Carves aligned arrays out of one block, so that fitch_end frees once.
struct Carver {
    unsigned char *at;
    template <class T> T *take(long count)
    {
        at = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(at) + 63U) &
                                               ~static_cast<std::uintptr_t>(63U));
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
    // Only a first sort: equal hashes are compared in full. Rotations and
    // exclusive ors, so the compiler can do many columns at once.
    for (long k = 0; k < m; k++)
        hash[k] = 0;
    for (long o = 0; o < n; o++) {
        const std::uint64_t salt = (static_cast<std::uint64_t>(o) + 1U) * 0x9e3779b97f4a7c15ULL;
        for (long k = 0; k < m; k++)
            hash[k] = std::rotl(hash[k], 5) ^ (salt + row[o][k]);
    }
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

// Leaves out the patterns whose length is the same on every tree, adding
// that length, times the weight, to fixed_len; keeps the order of the rest.
// A leaf whose set holds every state that can decide a change costs nothing
// on any tree (it takes its neighbour's state), so such leaves are ignored.
// Of the others: if no more than one lacks some state, the length is the
// number that lack it (0 or 1); if each holds a single state and at most one
// state is held by two or more, the length is the number of states held
// less one. Fitch gives exactly these minima, on every tree.
static long drop_uninformative(const unsigned char *const *row, long n, Pattern *pat, long np)
{
    const long nstates = planes;
    const unsigned full = planes == 4 ? 15U : 31U;
    // Per pattern: leaves not of the full set; per pattern and state: those
    // that hold it, and those that hold it alone; whether one holds several.
    const long stride = 2 * nstates + 1;
    std::int32_t *cnt = static_cast<std::int32_t *>(
        alloc(static_cast<std::size_t>(np * stride) * sizeof(std::int32_t) + 1, "site patterns"));
    unsigned char *several = static_cast<unsigned char *>(alloc(static_cast<std::size_t>(np) + 1, "site patterns"));
    std::fill(cnt, cnt + np * stride, 0);
    std::fill(several, several + np, 0);
    for (long o = 0; o < n; o++) {
        const unsigned char *r = row[o];
        for (long q = 0; q < np; q++) {
            const unsigned set = r[pat[q].column] & full;
            if (set == full)
                continue;
            std::int32_t *c = cnt + q * stride;
            c[0]++;
            if (set != 0U && (set & (set - 1U)) == 0U) { // one state
                const long st = std::countr_zero(set);
                c[1 + st]++;
                c[1 + nstates + st]++;
                continue;
            }
            several[q] = 1;
            for (long st = 0; st < nstates; st++)
                c[1 + st] += static_cast<std::int32_t>((set >> st) & 1U);
        }
    }
    long kept = 0;
    for (long q = 0; q < np; q++) {
        const std::int32_t *c = cnt + q * stride;
        long fewest = n, held = 0, repeated = 0;
        for (long st = 0; st < nstates; st++) {
            fewest = std::min(fewest, static_cast<long>(c[0] - c[1 + st])); // lacking st
            held += c[1 + nstates + st] >= 1 ? 1 : 0;
            repeated += c[1 + nstates + st] >= 2 ? 1 : 0;
        }
        if (fewest <= 1)
            fixed_len += pat[q].weight * fewest;
        else if (!several[q] && repeated <= 1)
            fixed_len += pat[q].weight * (held - 1);
        else
            pat[kept++] = pat[q];
    }
    std::free(cnt);
    std::free(several);
    return kept;
}

// ---------------------------------------------------------------------------
// The evaluator

// The evaluator's passes, compiled once per kernel (with its instruction
// set), so that the kernel is called directly. STEP and ROOT are a kernel's
// step and root functions.

// Computes record i into its spare buffer and makes that current; marks i
// changed if its set differs from the one it had.
template <auto STEP>
FITCH_INLINE static void recompute(const Branch *tree, long i)
{
    Rec &x = rec[i];
    Pxn_bool differs;
    const long c = STEP(x.spare, rec[tree[i].left].cur, rec[tree[i].right].cur, x.cur, &differs);
    total += c - x.cnt;
    std::swap(x.cur, x.spare);
    x.spare_cnt = x.cnt;
    x.cnt = c;
    nrecomputed++;
    if (differs)
        x.changed = epoch;
}

template <auto ROOT>
FITCH_INLINE static long root_part(const Branch *tree, long root)
{
    const long l = tree[root].left, r = tree[root].right;
    const Pxn_bool same_children = (l == root_l && r == root_r) || (l == root_r && r == root_l);
    if (root != root_at || !same_children || rec[l].changed == epoch || rec[r].changed == epoch) {
        root_len = ROOT(rec[l].cur, rec[r].cur, rec[root].cur);
        root_at = root;
        root_l = l;
        root_r = r;
    }
    return root_len;
}

// The walk's next record will read its other child's set and its own
// buffers: start loading them while this one is computed.
FITCH_INLINE static void prefetch_parent(const Branch *tree, long node)
{
    const long p = tree[node].parent;
    if (tree[p].parent == UNSET)
        return;
    const long sib = tree[p].left == node ? tree[p].right : tree[p].left;
    const char *a = reinterpret_cast<const char *>(rec[sib].cur);
    const char *b = reinterpret_cast<const char *>(rec[p].cur);
    const char *c = reinterpret_cast<const char *>(rec[p].spare);
    const long bytes = rec_words * static_cast<long>(sizeof(std::uint64_t));
    for (long off = 0; off < bytes; off += 64) {
        __builtin_prefetch(a + off);
        __builtin_prefetch(b + off);
        __builtin_prefetch(c + off, 1);
    }
}

// Recomputes up the path from node, as long as there is a record with new
// children or a child whose set changed; above that nothing changes, unless
// another path joins at pending. A walk that meets marked records stops at
// the first and returns it if it must be recomputed: the walk changed a set
// below it, or it has new children (the old place of a moved subtree can
// lie on the path above its new place).
template <auto STEP>
FITCH_INLINE static long walk(const Branch *tree, long node, Pxn_bool meets, long pending)
{
    for (; tree[node].parent != UNSET; node = tree[node].parent) {
        const Rec &x = rec[node];
        const Pxn_bool child_changed =
            rec[tree[node].left].changed == epoch || rec[tree[node].right].changed == epoch
                ? PXN_TRUE
                : PXN_FALSE;
        if (meets && x.mark == epoch)
            return child_changed || x.rewired == epoch ? node : UNSET;
        if (node == pending)
            pending = UNSET;
        if (x.rewired == epoch || child_changed) {
            prefetch_parent(tree, node);
            recompute<STEP>(tree, node);
            flipped[nflipped++] = static_cast<std::int32_t>(node);
        } else if (pending == UNSET) {
            break;
        }
    }
    return UNSET;
}

template <auto STEP, auto ROOT>
FITCH_INLINE static long length_pass(const Branch *tree, long root)
{
    // The second path first, up to where it meets the first: there the
    // first one must be recomputed however little changed below.
    long pending = UNSET;
    if (nseg == 2) {
        for (long node = seg_node[0]; tree[node].parent != UNSET; node = tree[node].parent)
            rec[node].mark = epoch;
        pending = walk<STEP>(tree, seg_node[1], PXN_TRUE, UNSET);
    }
    if (nseg >= 1)
        walk<STEP>(tree, seg_node[0], PXN_FALSE, pending);
    return root_part<ROOT>(tree, root);
}

// Every record of order[0..count), in that order, then the root's part.
template <auto STEP, auto ROOT>
FITCH_INLINE static long full_pass(const Branch *tree, long root, const std::int32_t *order, long count)
{
    for (long k = 0; k < count; k++)
        recompute<STEP>(tree, order[k]);
    return root_part<ROOT>(tree, root);
}

template <long P>
static long length_generic(const Branch *tree, long root)
{
    return length_pass<step_generic<P>, root_generic<P>>(tree, root);
}

template <long P>
static long full_generic(const Branch *tree, long root, const std::int32_t *order, long count)
{
    return full_pass<step_generic<P>, root_generic<P>>(tree, root, order, count);
}

#if FITCH_X86
template <long P>
FITCH_AVX2 static long length_avx2(const Branch *tree, long root)
{
    return length_pass<step_avx2<P>, root_avx2<P>>(tree, root);
}

template <long P>
FITCH_AVX2 static long full_avx2(const Branch *tree, long root, const std::int32_t *order, long count)
{
    return full_pass<step_avx2<P>, root_avx2<P>>(tree, root, order, count);
}

template <long P>
FITCH_AVX512 static long length_avx512(const Branch *tree, long root)
{
    return length_pass<step_avx512<P>, root_avx512<P>>(tree, root);
}

template <long P>
FITCH_AVX512 static long full_avx512(const Branch *tree, long root, const std::int32_t *order, long count)
{
    return full_pass<step_avx512<P>, root_avx512<P>>(tree, root, order, count);
}
#endif

typedef long (*Length_fn)(const Branch *tree, long root);
typedef long (*Full_fn)(const Branch *tree, long root, const std::int32_t *order, long count);
static Length_fn length_fn = length_generic<5>;
static Full_fn full_fn = full_generic<5>;

static void choose_kernel(void)
{
    kernel = std::min(allowed_kernel, best_kernel());
#if FITCH_X86
    if (kernel == Fitch_kernel::AVX512) {
        length_fn = planes == 4 ? length_avx512<4> : length_avx512<5>;
        full_fn = planes == 4 ? full_avx512<4> : full_avx512<5>;
        return;
    }
    if (kernel == Fitch_kernel::AVX2) {
        length_fn = planes == 4 ? length_avx2<4> : length_avx2<5>;
        full_fn = planes == 4 ? full_avx2<4> : full_avx2<5>;
        return;
    }
#endif
    length_fn = planes == 4 ? length_generic<4> : length_generic<5>;
    full_fn = planes == 4 ? full_generic<4> : full_generic<5>;
}

void fitch_use_kernel(Fitch_kernel widest)
{
    allowed_kernel = widest;
    choose_kernel();
}

Fitch_kernel fitch_kernel(void) { return kernel; }

Fitch_kernel fitch_best_kernel(void) { return best_kernel(); }

static void next_epoch(void)
{
    if (++epoch == 0) {
        for (long i = 0; i < nrec; i++)
            rec[i].mark = rec[i].rewired = rec[i].changed = 0;
        epoch = 1;
    }
}

long fitch_start(const Branch *tree, long root, long m, long n, const long *weights)
{
    fitch_end();
    const long nb = brcnt(n);

    const unsigned char **row = static_cast<const unsigned char **>(
        alloc(static_cast<std::size_t>(n) * sizeof(*row), "site patterns"));
    for (long i = 0; i < nb; i++)
        if (tree[i].object != UNSET)
            row[tree[i].object] = tree[i].sset;
    Pattern *pat = static_cast<Pattern *>(
        alloc(static_cast<std::size_t>(std::max(1L, m)) * sizeof(Pattern), "site patterns"));
    npatterns = find_patterns(row, m, n, weights, pat);

    planes = 4;
    for (long o = 0; o < n && planes == 4; o++) {
        unsigned odd = 0; // a set with the fifth state that is not the full set
        for (long k = 0; k < m; k++)
            odd |= (row[o][k] & 16U) & (row[o][k] == 31U ? 0U : 16U);
        if (odd != 0U)
            planes = 5;
    }
    choose_kernel();
    fixed_len = 0;
    npatterns = drop_uninformative(row, n, pat, npatterns);

    // At least one block, so that no array is empty; spare sites weigh 0.
    nblk = std::max(1L, (npatterns + BLOCK_SITES - 1) / BLOCK_SITES);
    block_words = planes * WORDS;
    rec_words = nblk * block_words;
    auto block_end = [](long b) { return std::min(npatterns, (b + 1) * BLOCK_SITES); };
    auto uniform = [&](long b) {
        return b * BLOCK_SITES >= npatterns || pat[b * BLOCK_SITES].weight == pat[block_end(b) - 1].weight;
    };
    // Heaviest first, so the first site of a block has its largest weight.
    auto bits = [&](long b) {
        return b * BLOCK_SITES >= npatterns
                   ? 0L
                   : static_cast<long>(std::bit_width(static_cast<unsigned long>(pat[b * BLOCK_SITES].weight)));
    };
    nterms = 0;
    for (long b = 0; b < nblk; b++)
        nterms += uniform(b) ? 1 : bits(b);

    const long nint = nb - n;
    const std::size_t words = static_cast<std::size_t>(n * rec_words + 2 * nint * rec_words +
                                                       nterms * (WORDS + 1));
    const std::size_t bytes = words * sizeof(std::uint64_t) +
                              static_cast<std::size_t>(nblk + 1) * sizeof(long) +
                              static_cast<std::size_t>(nblk) * (sizeof(std::uint64_t) + sizeof(Run)) +
                              static_cast<std::size_t>(nb) * (sizeof(Rec) + 2 * sizeof(std::int32_t)) + 16 * 64;
    raw_block = alloc(bytes, "site patterns");
    Carver cv{static_cast<unsigned char *>(raw_block)};
    leaf_sets = cv.take<std::uint64_t>(n * rec_words);
    int_sets = cv.take<std::uint64_t>(2 * nint * rec_words);
    term_mask = cv.take<std::uint64_t>(nterms * WORDS);
    term_mult = cv.take<std::uint64_t>(nterms);
    first_term = cv.take<long>(nblk + 1);
    block_mult = cv.take<std::uint64_t>(nblk);
    runs = cv.take<Run>(nblk);
    rec = cv.take<Rec>(nb);
    dirty = cv.take<std::int32_t>(nb);
    flipped = cv.take<std::int32_t>(nb);

    std::memset(leaf_sets, 0, static_cast<std::size_t>(n * rec_words) * sizeof(std::uint64_t));
    // The first computation compares with the buffers too.
    std::memset(int_sets, 0, static_cast<std::size_t>(2 * nint * rec_words) * sizeof(std::uint64_t));
    std::memset(term_mask, 0, static_cast<std::size_t>(nterms * WORDS) * sizeof(std::uint64_t));
    long t = 0;
    for (long b = 0; b < nblk; b++) {
        first_term[b] = t;
        const long lo = b * BLOCK_SITES, hi = block_end(b);
        block_mult[b] = 0U;
        if (uniform(b)) {
            term_mult[t] = lo < npatterns ? static_cast<std::uint64_t>(pat[lo].weight) : 0U;
            block_mult[b] = term_mult[t];
            for (long q = lo; q < hi; q++)
                term_mask[t * WORDS + (q % BLOCK_SITES) / 64] |= std::uint64_t{1} << (q % 64);
            t++;
            continue;
        }
        for (long j = 0; j < bits(b); j++, t++) {
            term_mult[t] = std::uint64_t{1} << j;
            for (long q = lo; q < hi; q++)
                if ((static_cast<unsigned long>(pat[q].weight) >> j) & 1U)
                    term_mask[t * WORDS + (q % BLOCK_SITES) / 64] |= std::uint64_t{1} << (q % 64);
        }
    }
    first_term[nblk] = t;
    nruns = 0;
    uniform_base = 0;
    for (long b = 0; b < nblk; b++) {
        Run *last = nruns > 0 ? runs + nruns - 1 : nullptr;
        if (block_mult[b] != 0U && last != nullptr && last->mult == block_mult[b] && last->blocks < RUN_BLOCKS)
            last->blocks++;
        else
            runs[nruns++] = Run{b, 1, block_mult[b]};
        uniform_base += static_cast<long>(block_mult[b]) * BLOCK_SITES;
    }
    // Row by row, so that each object's row is read from one place, and a
    // word of each plane at a time.
    for (long o = 0; o < n; o++) {
        const unsigned char *r = row[o];
        std::uint64_t *own = leaf_sets + o * rec_words;
        for (long q0 = 0; q0 < nblk * BLOCK_SITES; q0 += 64) {
            std::uint64_t word[5] = {0, 0, 0, 0, 0};
            const long q1 = std::min(npatterns, q0 + 64);
            for (long q = q0; q < q1; q++) {
                const std::uint64_t set = r[pat[q].column];
                for (long s = 0; s < 5; s++)
                    word[s] |= ((set >> s) & 1U) << (q - q0);
            }
            if (q1 < q0 + 64) {
                const std::uint64_t spare = ~std::uint64_t{0} << (std::max(q0, q1) - q0);
                for (long s = 0; s < 5; s++)
                    word[s] |= spare;
            }
            std::uint64_t *dst = own + (q0 / BLOCK_SITES) * block_words + (q0 % BLOCK_SITES) / 64;
            for (long s = 0; s < planes; s++)
                dst[s * WORDS] = word[s];
        }
    }
    std::free(pat);
    std::free(row);

    nrec = nb;
    long ns = 0;
    for (long i = 0; i < nb; i++) {
        Rec &x = rec[i];
        if (tree[i].object != UNSET) {
            x.cur = x.spare = leaf_sets + tree[i].object * rec_words;
        } else {
            x.cur = int_sets + 2 * ns * rec_words;
            x.spare = x.cur + rec_words;
            ns++;
        }
        x.cnt = x.spare_cnt = 0;
        x.mark = x.rewired = x.changed = 0;
    }
    epoch = 1;
    total = 0;
    nrecomputed = 0;
    nseg = nflipped = 0;
    root_at = UNSET;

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
    std::reverse(dirty, dirty + nord);
    const long root_count = full_fn(tree, root, dirty, nord);
    const long len = fixed_len + total + root_count;
    next_epoch();
    return len;
}

void fitch_mark(const Branch *tree, long node, long nrewired)
{
    PXN_ASSERT(nseg < MAX_SEGMENTS);
    seg_node[nseg++] = node;
    for (; nrewired > 0 && tree[node].parent != UNSET; nrewired--, node = tree[node].parent)
        rec[node].rewired = epoch;
}

long fitch_length(const Branch *tree, long root)
{
    PXN_ASSERT(nflipped == 0);
    saved_total = total;
    saved_root[0] = root_len, saved_root[1] = root_at, saved_root[2] = root_l, saved_root[3] = root_r;
    const long root_count = length_fn(tree, root);
    nseg = 0;
    const long len = fixed_len + total + root_count;
    next_epoch();
    return len;
}

void fitch_keep(void) { nflipped = 0; }

void fitch_undo(void)
{
    for (long k = 0; k < nflipped; k++) {
        Rec &x = rec[flipped[k]];
        std::swap(x.cur, x.spare);
        std::swap(x.cnt, x.spare_cnt);
    }
    nflipped = 0;
    total = saved_total;
    root_len = saved_root[0], root_at = saved_root[1], root_l = saved_root[2], root_r = saved_root[3];
}

void fitch_end(void)
{
    std::free(raw_block);
    raw_block = nullptr;
    nblk = rec_words = npatterns = nrec = nterms = nruns = 0;
}

long fitch_patterns(void) { return npatterns; }

long fitch_recomputed(void) { return nrecomputed; }

long fitch_record_bytes(void) { return rec_words * static_cast<long>(sizeof(std::uint64_t)); }
