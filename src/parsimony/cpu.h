// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one probe of the instruction sets this CPU runs, and the one cap on
// them. Every kernel, the evaluator's and the finish's, is chosen through
// isa_allowed when its user starts, so a test that lowers the cap holds the
// narrower kernels to the results of the wider ones.

// Narrowest first. AVX2 is counted only with POPCNT, AVX-512 only with its
// F, VL and VPOPCNTDQ parts.
enum class Isa { GENERIC = 0, POPCNT = 1, AVX2 = 2, AVX512 = 3 };

// The widest set this CPU runs, probed once.
Isa cpu_isa(void);
// The widest set kernels chosen from now on may use: the CPU's, or the cap
// if that is narrower.
Isa isa_allowed(void);
// Caps isa_allowed at widest (Isa::AVX512 lifts the cap).
void isa_cap(Isa widest);
