// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws: whole numbers from the annealing's stream, and streams of their own
// for the finishing search.
#include <cstdint>

// frand x upper rounded half up: 0 and upper are half as likely as inner
// values. Exactly one uni() per call, also for upper 0.
long randpint(long upper);

// The next draw of a splitmix64 stream whose state is state: a stream of its
// own, apart from the annealing's, for the finishing search.
std::uint64_t splitmix64(std::uint64_t &state);
