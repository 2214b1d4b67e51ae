// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX2 kernel, compiled for AVX2 and POPCNT and run only where the CPU
// has them. A block is one 256-bit vector per plane; a run's counts are kept
// per byte (at most 8 per block, twice at the root) and summed per lane once.
#include <cstdint>

#include "parsimony/fitch_internal.h"

#if defined(__AVX2__) && defined(__POPCNT__)
#include "parsimony/fitch_join.h"
#include "parsimony/kernels/incremental_simd.h"

namespace fitch_parts {
namespace {

// Bits set in each byte, by nibble lookup.
inline __m256i popcnt_bytes(__m256i v)
{
    const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2,
                                         1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i lo = _mm256_and_si256(v, low);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
    return _mm256_add_epi8(_mm256_shuffle_epi8(lut, lo), _mm256_shuffle_epi8(lut, hi));
}

// The bytes of each 64-bit lane, summed.
inline __m256i byte_sums(__m256i v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }

// One block of the node: its planes into set; returns any.
template <long P>
inline __m256i node_block(const std::uint64_t *l, const std::uint64_t *r, __m256i *set)
{
    __m256i lv[P], rv[P];
    __m256i any = _mm256_setzero_si256();
    for (long s = 0; s < P; s++) {
        lv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l + s * WORDS));
        rv[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(r + s * WORDS));
        any = _mm256_or_si256(any, _mm256_and_si256(lv[s], rv[s]));
    }
    for (long s = 0; s < P; s++)
        set[s] = fitch_join(lv[s], rv[s], any);
    return any;
}

struct Avx2 {
    typedef __m256i Acc;
    typedef __m256i Diff;
    static Acc acc_zero() { return _mm256_setzero_si256(); }
    static Acc acc_add(Acc acc, __m256i any) { return _mm256_add_epi8(acc, popcnt_bytes(any)); }
    static Acc acc_add2(Acc acc, __m256i any, __m256i meet)
    {
        return _mm256_add_epi8(acc, _mm256_add_epi8(popcnt_bytes(any), popcnt_bytes(meet)));
    }
    static __m256i acc_lanes(Acc acc) { return byte_sums(acc); }
    static __m256i lane_counts(__m256i v) { return byte_sums(popcnt_bytes(v)); }
    static Diff diff_zero() { return _mm256_setzero_si256(); }
    static bool differs(Diff diff) { return !_mm256_testz_si256(diff, diff); }

    // One block of a record: its sets into dst, the bits that differ from
    // old into diff; returns any.
    template <long P>
    static __m256i block(std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
                         const std::uint64_t *old, Diff &diff)
    {
        __m256i set[P];
        const __m256i any = node_block<P>(l, r, set);
        for (long s = 0; s < P; s++) {
            const __m256i was =
                _mm256_load_si256(reinterpret_cast<const __m256i *>(old + s * WORDS));
            diff = _mm256_or_si256(diff, _mm256_xor_si256(set[s], was));
            _mm256_store_si256(reinterpret_cast<__m256i *>(dst + s * WORDS), set[s]);
        }
        return any;
    }

    // The root's node, whose set is not kept: returns any, and in meet the
    // sites where the set shares a state with own.
    template <long P>
    static __m256i root_block(const std::uint64_t *l, const std::uint64_t *r,
                              const std::uint64_t *own, __m256i &meet)
    {
        __m256i set[P];
        const __m256i any = node_block<P>(l, r, set);
        meet = _mm256_setzero_si256();
        for (long s = 0; s < P; s++) {
            const __m256i ov =
                _mm256_load_si256(reinterpret_cast<const __m256i *>(own + s * WORDS));
            meet = _mm256_or_si256(meet, _mm256_and_si256(ov, set[s]));
        }
        return any;
    }
};

} // namespace
} // namespace fitch_parts

Fitch_passes fitch_passes_avx2(long planes)
{
    return fitch_parts::simd_passes<fitch_parts::Avx2>(planes);
}
#else
Fitch_passes fitch_passes_avx2(long planes) { return fitch_passes_generic(planes); }
#endif
