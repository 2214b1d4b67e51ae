// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run loops of the vector kernels, written once over a kernel's traits
// K: the unit that includes this header is compiled for K's instruction set
// (AVX2, or AVX-512), and everything here has internal linkage.
//
// K gives: Acc, a run's counts, with acc_zero, acc_add(acc, any),
// acc_add2(acc, any, meet) and acc_lanes(acc) (the counts as four 64-bit
// lanes); lane_counts(v), the set bits of v per 64-bit lane; Diff, with
// diff_zero and differs(diff); and block<P> and root_block<P>, one block of
// a record and of the root's node.
#include <immintrin.h>

#include "parsimony/fitch_internal.h"

namespace fitch_parts {
namespace {

// acc plus mult times the counts, lane by lane (both fit in 32 bits). Every
// kernel weighs its counts here.
inline __m256i add_weighted(__m256i acc, __m256i per_lane, std::uint64_t mult)
{
    return _mm256_add_epi64(
        acc, _mm256_mul_epu32(per_lane, _mm256_set1_epi64x(static_cast<long long>(mult))));
}

inline long lanes_sum(__m256i v)
{
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<long>(_mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1));
}

// Adds to acc (four 64-bit lanes) the weighted count of the sites of block
// b where any is 0.
template <class K> inline __m256i weigh(const Layout &lay, __m256i acc, __m256i any, long b)
{
    for (long t = lay.first_term[b]; t < lay.first_term[b + 1]; t++) {
        const __m256i mask =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(lay.term_mask + t * WORDS));
        acc = add_weighted(acc, K::lane_counts(_mm256_andnot_si256(any, mask)), lay.term_mult[t]);
    }
    return acc;
}

// Weighted sites without a change in the runs of one weight, taken from
// their share of uniform_base; weighted changes in the other blocks.
template <class K, long P>
long step(const Layout &lay, std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
          const std::uint64_t *old, Pxn_bool *differs)
{
    constexpr long BW = P * WORDS;
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    typename K::Diff diff = K::diff_zero();
    for (const Run *run = lay.runs; run != lay.runs + lay.nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            typename K::Acc acc = K::acc_zero();
            for (long b = b0; b < b1; b++)
                acc = K::acc_add(acc, K::template block<P>(dst + b * BW, l + b * BW, r + b * BW,
                                                           old + b * BW, diff));
            kept = add_weighted(kept, K::acc_lanes(acc), run->mult);
        } else {
            for (long b = b0; b < b1; b++)
                extra = weigh<K>(
                    lay, extra,
                    K::template block<P>(dst + b * BW, l + b * BW, r + b * BW, old + b * BW, diff),
                    b);
        }
    }
    *differs = K::differs(diff) ? PXN_TRUE : PXN_FALSE;
    return lay.uniform_base - lanes_sum(kept) + lanes_sum(extra);
}

template <class K, long P>
long root(const Layout &lay, const std::uint64_t *l, const std::uint64_t *r,
          const std::uint64_t *own)
{
    constexpr long BW = P * WORDS;
    __m256i kept = _mm256_setzero_si256();
    __m256i extra = _mm256_setzero_si256();
    for (const Run *run = lay.runs; run != lay.runs + lay.nruns; run++) {
        const long b0 = run->first, b1 = run->first + run->blocks;
        if (run->mult != 0U) {
            typename K::Acc acc = K::acc_zero();
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any =
                    K::template root_block<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                acc = K::acc_add2(acc, any, meet);
            }
            kept = add_weighted(kept, K::acc_lanes(acc), run->mult);
        } else {
            for (long b = b0; b < b1; b++) {
                __m256i meet;
                const __m256i any =
                    K::template root_block<P>(l + b * BW, r + b * BW, own + b * BW, meet);
                extra = weigh<K>(lay, weigh<K>(lay, extra, any, b), meet, b);
            }
        }
    }
    return 2 * lay.uniform_base - lanes_sum(kept) + lanes_sum(extra);
}

template <class K> Fitch_passes simd_passes(long planes)
{
    return passes_for<step<K, 4>, root<K, 4>, step<K, 5>, root<K, 5>>(planes);
}

} // namespace
} // namespace fitch_parts
