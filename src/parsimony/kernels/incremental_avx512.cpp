// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX-512 kernel, compiled for AVX-512 F, VL and VPOPCNTDQ and run only
// where the CPU has them. A block is two 512-bit vectors, planes 0-1 and 2-3,
// and plane 4 in 256 bits when there are five; three-input logic folds the
// choice and the comparison into one operation per vector.
#include <cstdint>

#include "parsimony/fitch_internal.h"

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512VPOPCNTDQ__)
// g++ 12 warns in its own headers about their undefined pass-through operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "parsimony/kernels/incremental_simd.h"

namespace fitch_parts {
namespace {

// Truth tables of _mm512_ternarylogic_epi64(a, b, c, imm).
constexpr int TL_AND_OR = 0xea; // (a & b) | c
constexpr int TL_CHOOSE = 0xd4; // (a & b) | ((a | b) & ~c)
constexpr int TL_OR_XOR = 0xf6; // a | (b ^ c)

// One block of the node: its planes into set (and set4); returns any.
template <long P>
inline __m256i node_block(const std::uint64_t *l, const std::uint64_t *r, __m512i *set,
                          __m256i &set4)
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

struct Avx512 {
    typedef __m256i Acc;
    struct Diff {
        __m512i d;
        __m256i d4;
    };
    static Acc acc_zero() { return _mm256_setzero_si256(); }
    static Acc acc_add(Acc acc, __m256i any)
    {
        return _mm256_add_epi64(acc, _mm256_popcnt_epi64(any));
    }
    static Acc acc_add2(Acc acc, __m256i any, __m256i meet)
    {
        return _mm256_add_epi64(
            acc, _mm256_add_epi64(_mm256_popcnt_epi64(any), _mm256_popcnt_epi64(meet)));
    }
    static __m256i acc_lanes(Acc acc) { return acc; }
    static __m256i lane_counts(__m256i v) { return _mm256_popcnt_epi64(v); }
    static Diff diff_zero() { return Diff{_mm512_setzero_si512(), _mm256_setzero_si256()}; }
    static bool differs(const Diff &diff)
    {
        return _mm512_test_epi64_mask(diff.d, diff.d) != 0 || !_mm256_testz_si256(diff.d4, diff.d4);
    }

    template <long P>
    static __m256i block(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
                         const std::uint64_t *old, Diff &diff)
    {
        __m512i set[2];
        __m256i set4;
        const __m256i any = node_block<P>(l, r, set, set4);
        diff.d = _mm512_ternarylogic_epi64(diff.d, set[0], _mm512_loadu_si512(old), TL_OR_XOR);
        diff.d = _mm512_ternarylogic_epi64(diff.d, set[1], _mm512_loadu_si512(old + 8), TL_OR_XOR);
        _mm512_storeu_si512(dst, set[0]);
        _mm512_storeu_si512(dst + 8, set[1]);
        if constexpr (P == 5) {
            diff.d4 = _mm256_ternarylogic_epi64(
                diff.d4, set4, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(old + 16)),
                TL_OR_XOR);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 16), set4);
        }
        return any;
    }

    template <long P>
    static __m256i root_block(const std::uint64_t *l, const std::uint64_t *r,
                              const std::uint64_t *own, __m256i &meet)
    {
        __m512i set[2];
        __m256i set4;
        const __m256i any = node_block<P>(l, r, set, set4);
        const __m512i both = _mm512_ternarylogic_epi64(
            _mm512_loadu_si512(own), set[0], _mm512_and_si512(_mm512_loadu_si512(own + 8), set[1]),
            TL_AND_OR);
        meet = _mm256_or_si256(_mm512_castsi512_si256(both), _mm512_extracti64x4_epi64(both, 1));
        if constexpr (P == 5)
            meet = _mm256_ternarylogic_epi64(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(own + 16)), set4, meet,
                TL_AND_OR);
        return any;
    }
};

} // namespace
} // namespace fitch_parts

Fitch_passes fitch_passes_avx512(long planes)
{
    return fitch_parts::simd_passes<fitch_parts::Avx512>(planes);
}
#pragma GCC diagnostic pop
#else
Fitch_passes fitch_passes_avx512(long planes) { return fitch_passes_avx2(planes); }
#endif
