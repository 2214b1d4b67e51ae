// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsimony/cpu.h"

#include <algorithm>

// The tests go from narrow to wide, so a CPU without POPCNT is GENERIC whatever else it has, and
// one lacking any AVX-512 part falls back to AVX2.
static Isa probe(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("popcnt"))
        return Isa::GENERIC;
    if (!__builtin_cpu_supports("avx2"))
        return Isa::POPCNT;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vpopcntdq"))
        return Isa::AVX512;
    return Isa::AVX2;
#else
    return Isa::GENERIC;
#endif
}

// Starts at the widest level, so nothing is held back until isa_cap is called.
static Isa cap = Isa::AVX512;

Isa cpu_isa(void)
{
    // A local static, so the probe runs at the first call only.
    static const Isa widest = probe();
    return widest;
}

Isa isa_allowed(void) { return std::min(cap, cpu_isa()); }

void isa_cap(Isa widest) { cap = widest; }
