// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The finish's vector kernels, written once for the units that compile them
// per instruction set (AVX2, or AVX-512, which counts bits and folds the
// joins' logic in single instructions): a walk's steps and the
// reconnections' counts a group of four words a vector; the rest is the
// portable code. Everything here has internal linkage.
#include <immintrin.h>

#include "parsimony/kernels/edges_internal.h"

namespace {

inline __m256i load(const Word *q)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
}
inline void store(Word *q, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), v); }

// The set bits of each 64-bit lane: one instruction where AVX-512 has it,
// else by nibble lookup.
inline __m256i lane_counts(__m256i v)
{
#if defined(__AVX512VL__) && defined(__AVX512VPOPCNTDQ__)
    return _mm256_popcnt_epi64(v);
#else
    const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                             1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i count = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low)),
        _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    return _mm256_sad_epu8(count, _mm256_setzero_si256());
#endif
}

// dirty_body a group a vector; without SIDE only e (for an edge to a leaf,
// where the walk ends).
template <long P, bool SIDE>
long dirty_of(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
              const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    long ns = 0;
    for (long i = 0; i < nd; i++) {
        const long g = dirty[i], w = 4 * g;
        __m256i any = _mm256_setzero_si256();
        for (long p = 0; p < P; p++)
            any = _mm256_or_si256(any,
                                  _mm256_and_si256(load(up + p * W + w), load(other + p * W + w)));
        __m256i meet_any = _mm256_setzero_si256(), differ = _mm256_setzero_si256();
        __m256i set[P];
        for (long p = 0; p < P; p++) {
            set[p] = fitch_join(load(up + p * W + w), load(other + p * W + w), any);
            if constexpr (SIDE) {
                store(side + p * W + w, set[p]);
                differ = _mm256_or_si256(differ, _mm256_xor_si256(set[p], load(whole + p * W + w)));
            }
            meet_any = _mm256_or_si256(meet_any, _mm256_and_si256(set[p], load(child + p * W + w)));
        }
        for (long p = 0; p < P; p++)
            store(e + g * 4 * P + p * 4, fitch_join(set[p], load(child + p * W + w), meet_any));
        if constexpr (SIDE) {
            still[ns] = static_cast<std::int32_t>(g);
            ns += _mm256_testz_si256(differ, differ) == 0 ? 1 : 0;
        }
    }
    return ns;
}

template <long P>
long dirty_kernel(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
                  const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    return whole != nullptr
               ? dirty_of<P, true>(W, dirty, nd, up, other, child, whole, side, e, still)
               : dirty_of<P, false>(W, dirty, nd, up, other, child, whole, side, e, still);
}

// scan_body a group a vector: the counts of each 64-bit lane, weighed and
// summed, checked against limit after every group.
template <long P>
long scan_kernel(long W, const long *weight, const Word *a, const Edge_set *b, long from, long to,
                 long limit, long *cost)
{
    const long groups = W / 4;
    const __m256i ones = _mm256_set1_epi8(-1);
    for (long j = from; j < to; j++) {
        __m256i sum = _mm256_setzero_si256();
        long c = 0;
        for (long g = 0; g < groups && c < limit; g++) {
            const Word *s = b[j].group(g, P);
            __m256i meet = _mm256_setzero_si256();
            for (long p = 0; p < P; p++)
                meet = _mm256_or_si256(
                    meet, _mm256_and_si256(load(a + g * 4 * P + p * 4), load(s + p * 4)));
            const __m256i lanes = lane_counts(_mm256_xor_si256(meet, ones));
            const __m256i wv =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight + g * 4));
            sum = _mm256_add_epi64(sum, _mm256_mul_epu32(lanes, wv));
            const __m128i half =
                _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
            c = _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
        }
        if (c < limit) {
            *cost = c;
            return j;
        }
    }
    return to;
}

template <long P> Edge_kernels kernels_of()
{
    return {edge_kernel<P>, dirty_kernel<P>, scan_kernel<P>, combine_kernel, join_cost_kernel};
}

} // namespace
