// SPDX-License-Identifier: GPL-3.0-or-later
#include "random/draws.h"

#include "random/ranmar.h"
#include "support/fatal.h"

long randpint(long upper)
{
    PXN_ASSERT(upper >= 0);
    const double fupper = static_cast<double>(upper);
    const double frand = uni();
    // Truncation after adding 0.5 does the rounding: with upper 3, frand 0.1 gives 0.8, hence 0,
    // and 0.2 gives 1.1, hence 1.
    long rand = static_cast<long>(frand * fupper + 0.5);
    if (rand < 0)
        rand = 0;
    if (rand > upper)
        rand = upper;
    return rand;
}

std::uint64_t splitmix64(std::uint64_t &state)
{
    // The step is odd and wraps modulo 2^64, so state takes every 64-bit value before repeating.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
