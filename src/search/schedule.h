// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The annealing schedule, chosen from a fixed grid by two fitted models: the
// predicted best length (STEPS) and the predicted cost in trees (TREES).

struct Anneal_params_struct {
    double t0;
    double t1; // t0 times the cooling factor
    long maxpropose;
    long maxaccept;
    long maxfail;
    long runs;
    double predicted_length;
    double predicted_trees;
};

enum class Response_type { STEPS = 0, TREES = 1 };

// The budgets of a FAST and a SLOW analysis.
constexpr long FAST_TREES = 30000;
constexpr long SLOW_TREES = 500000;

// The candidate of smallest predicted length whose predicted cost is below
// max_trees; the default schedule when none is.
Anneal_params_struct self_configure(long max_trees);
// self_configure's schedule, without its grid search for the two budgets
// above.
Anneal_params_struct configured_schedule(long max_trees);
double get_predicted_length(double t0, double t1, long maxpropose, long maxaccept, long maxfail,
                            long runs);
double get_predicted_trees(double t0, double t1, long maxpropose, long maxaccept, long maxfail,
                           long runs);
