// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Weights of trees as whole numbers of one unit, so that sums are exact in
// any order and in any grouping: a tally of a job's trees merged with
// others gives the very sums of all the trees read at once.
#include <cstdint>
#include <string>

__extension__ typedef unsigned __int128 Wide;

// A replicate weighs UNIT. Its k trees weigh UNIT / k each, rounded to the
// nearest unit, which is exact for every k up to 16 and for 20, 25, 100,
// 1000 and 10000 (a full store of best trees); elsewhere a tree is off by
// less than 10^-17 of a replicate.
constexpr std::uint64_t UNIT = 90090000ULL << 33; // 2^37 3^2 5^4 7 11 13
constexpr std::uint64_t tree_weight(std::uint64_t k) { return (UNIT + k / 2) / k; }

// Wide as two words, so that a table slot needs no 16-byte alignment.
struct Weight {
    std::uint64_t lo = 0, hi = 0;
    Weight() = default;
    Weight(Wide w) : lo(static_cast<std::uint64_t>(w)), hi(static_cast<std::uint64_t>(w >> 64)) {}
    Wide wide() const { return (static_cast<Wide>(hi) << 64) | lo; }
};

// Support in parts per 10^9 of total, rounded to the nearest, a half up.
constexpr long long SCALE = 1000000000;
constexpr long long PER_PERCENT = 10000000;
inline long long parts_of(Wide weight, Wide total)
{
    return static_cast<long long>((2 * static_cast<Wide>(SCALE) * weight + total) / (2 * total));
}

// Whole percent, a half up.
inline int percent(long long q) { return static_cast<int>((q + PER_PERCENT / 2) / PER_PERCENT); }

// Decimal text of w, and back: false for text that is not a number that fits.
std::string wide_text(Wide w);
bool wide_of(const std::string &text, Wide &w);
