// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run parameters: defaults, the five questions, the configured schedule.
#include "pxn.h"

constexpr long MAX_BOOTSTRAPS = 1000000;

struct Params {
    int seed;
    long verbose;
    long runs;
    long trees; // FAST_TREES or SLOW_TREES: the only record of the duration
    long bootstraps;
    double t0;
    double t1;
    long maxaccept;
    long maxpropose;
    long maxfail;
    Pxn_bool interleaved;
    Pxn_bool fifthstate;
};

constexpr long FINISH_NONE = -1, FINISH_POLISH = 0, RATCHET_BY_SIZE = -2;

// The five answers as the command line gives them; a seed of -1 keeps the
// clock's. The dialogue runs no finish.
struct Answers {
    Pxn_bool interleaved;
    Pxn_bool fifthstate;
    long seed;
    long trees;
    long bootstraps;
    // After each replicate's search: FINISH_NONE, FINISH_POLISH, N rounds of
    // --ratchet, or RATCHET_BY_SIZE for a bare --ratchet.
    long finish = FINISH_NONE;
    long threads = 1; // of the finish, 1 to MAX_THREADS
};
// The most rounds a command may ask for.
constexpr long MAX_RATCHET_ROUNDS = 100000;

// Defaults, then the dialogue on stdin.
void getparam(Params *prms);
// Defaults, then the given answers: the record the dialogue leaves when
// answered alike, and nothing is asked.
void getparam_answered(Params *prms, const Answers *answers);
// The schedule fields from self-configuration; runs doubled for SLOW.
void params_change(Params *prms);
