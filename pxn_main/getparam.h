// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run parameters: defaults, the five questions, the configured schedule.
#include "pxn.h"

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

// Defaults, then the dialogue on stdin.
void getparam(Params *prms);
// The schedule fields from self-configuration; runs doubled for SLOW.
void params_change(Params *prms);
