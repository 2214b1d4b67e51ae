// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Types and limits shared by every module.

typedef int Pxn_bool; // may hold -1 while a field is not yet chosen
constexpr Pxn_bool PXN_FALSE = 0;
constexpr Pxn_bool PXN_TRUE = 1;

constexpr long MIN_N = 5;
constexpr long MAX_N = 100000;
constexpr long MIN_M = 1;
constexpr long MAX_M = 5000000;
constexpr long MIN_BRANCHES = 7;
constexpr long MAX_BRANCHES = 199997;
constexpr long MAX_SSET_SIZE = 99997;
constexpr long MAX_SEED = 900000000;

// Most trees one best-tree stack holds: past it a push is refused, so a
// search on data with astronomically many equally short trees still ends.
constexpr long MAX_TREES = 10000;

static_assert(MAX_BRANCHES == 2 * MAX_N - 3);
static_assert(MIN_BRANCHES == 2 * MIN_N - 3);
static_assert(MAX_SSET_SIZE == MAX_N - 3);
