// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Fitch join of two state sets, bit-parallel, written once for the
// evaluator's kernels and the finish's: a site takes the states both sets
// hold where they share one, else every state either holds, which counts a
// change. Internal linkage, so that no unit built for a wider instruction
// set lends its copy to another.
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

// One plane of the joined set, for 64 sites; any has a site's bit set where
// x and y share a state in some plane.
[[gnu::always_inline]] inline std::uint64_t fitch_join(std::uint64_t x, std::uint64_t y,
                                                       std::uint64_t any)
{
    return (x & y) | ((x | y) & ~any);
}

#if defined(__AVX2__)
// The same for 256 sites, spelt so that the complement folds into an and-not.
[[gnu::always_inline]] inline __m256i fitch_join(__m256i x, __m256i y, __m256i any)
{
    return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_andnot_si256(any, _mm256_or_si256(x, y)));
}
#endif

} // namespace
