// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run's one random stream: the universal generator of Marsaglia, Zaman
// and Tsang (RANMAR), reproduced bit for bit in IEEE doubles.

// Seeds the stream; ijkl in 0..MAX_SEED, anything else is fatal.
void rinit(int ijkl);
// Next uniform number in [0, 1), a multiple of 2^-24.
double uni(void);
