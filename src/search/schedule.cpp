// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/schedule.h"

#include <array>
#include <cstddef>

#include "literal_forms.h"
#include "support/checked_math.h"
#include "support/fatal.h"

// Candidate schedules. The temperatures are 10^(-k/5) to six digits, kept as
// written: computing them would change the chosen schedule's bits.
constexpr std::array<double, 21> t0_arr = {
    1.0,        0.630957,  0.398107,    0.251189,    0.158489,    0.1,         0.0630957,
    0.0398107,  0.0251189, 0.0158489,   0.01,        0.00630957,  0.00398107,  0.00251189,
    0.00158489, 0.001,     0.000630957, 0.000398107, 0.000251189, 0.000158489, 0.0001};
constexpr std::array<double, 16> t1_to_t0_arr = {0.99,  0.5,   0.099,   0.05,  0.04,  0.03,
                                                 0.02,  0.016, 0.015,   0.014, 0.013, 0.012,
                                                 0.011, 0.01,  0.00995, 0.0099};
constexpr std::array<long, 15> maxpropose_arr = {50,  100, 200,  300,  400,  500,  600, 700,
                                                 800, 900, 1000, 2000, 3000, 4000, 5000};
constexpr std::array<long, 2> maxaccept_arr = {5, 50};
constexpr std::array<long, 15> maxfail_arr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 40, 60, 80, 100};
constexpr std::array<long, 10> runs_arr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Rows of the fitted models, in the order they are summed. The variables are
// T = ln t0, R = ln(t0/t1), P = ln maxpropose, F = ln maxfail, N = runs.
enum Row { CONST, N, T, R, P, F, TR, TP, TF, RP, RF, PF, TRP, TRF, TPF, RPF, TRPF, N_ROWS };

// Columns a, b, c, d; a 0 marks a row that partial sum leaves out.
using Coefs = std::array<std::array<double, 4>, N_ROWS>;

constexpr Coefs steps_coefs = {{
    {8.7739, 0.95173, 0.05133, 0.03721},
    {-0.00375, 0, 0, 0},
    {-0.017079, -0.017762, 0.008893, -0.002316},
    {-0.01829, -0.03933, 0.00415, 0.00283},
    {-0.003342, 0.014908, -0.009604, -0.00637},
    {-0.01106, 0.03144, -0.01421, -0.010373},
    {-0.002349, -0.00504, -0.002896, -0.001547},
    {0.006575, 0.002415, -0.000586, 0.000658},
    {0.007075, 0.001022, -0.00076, 0.000694},
    {0.009346, 0.005693, 0.004311, -0.000753},
    {0.014286, 0.003745, 0.006561, 0.003334},
    {-0.001108, -0.004006, 0.001863, 0.001743},
    {0.000863, 0.000658, 0.001012, 0.000286},
    {0.00125, 0.00055, 0.001254, 0.000244},
    {-0.000709, 0.000134, 0.000069, 0},
    {-0.000343, 0.000025, -0.002669, -0.000673},
    {0.000039, 0, -0.000297, 0},
}};

constexpr Coefs trees_coefs = {{
    {-0.3007, -0.0809, -0.4297, -0.2173},
    {0.25613, 0, 0, 0},
    {-0.07438, 0.03292, -0.13979, -0.0028},
    {-0.2418, -0.00803, -0.28009, -0.03429},
    {1.03934, 0.00477, 0.0872, 0.03971},
    {1.09576, 0.01127, 0.14833, 0.04485},
    {-0.001081, 0.019227, 0.00107, 0.022414},
    {-0.006515, -0.011291, 0.012504, -0.00153},
    {0.012133, -0.011838, 0.02639, -0.005449},
    {0.011791, -0.001976, 0.021015, 0.00401},
    {-0.0018, -0.05312, -0.00114, -0.0517},
    {-0.008501, 0.001011, -0.021647, -0.007646},
    {-0.002036, -0.003102, -0.002718, -0.004063},
    {-0.001389, -0.005459, -0.003037, -0.006983},
    {0.001517, 0.002257, -0.002744, 0.000412},
    {0.009295, 0.011372, 0.009566, 0.011459},
    {0.000396, 0.000544, 0.000855, 0.000976},
}};

// Each row's variables multiplied left to right, so T x R x P is (T*R)*P.
static void row_values(double ln_t0, double ln_t1_to_t0, double ln_maxpropose, double ln_maxfail,
                       long runs, std::array<double, N_ROWS> &v)
{
    const double t = ln_t0, r = ln_t1_to_t0, p = ln_maxpropose, f = ln_maxfail;
    v[CONST] = 1.0; // not used: the constant row has no variable
    v[N] = static_cast<double>(runs);
    v[T] = t;
    v[R] = r;
    v[P] = p;
    v[F] = f;
    v[TR] = t * r;
    v[TP] = t * p;
    v[TF] = t * f;
    v[RP] = r * p;
    v[RF] = r * f;
    v[PF] = p * f;
    v[TRP] = t * r * p;
    v[TRF] = t * r * f;
    v[TPF] = t * p * f;
    v[RPF] = r * p * f;
    v[TRPF] = t * r * p * f;
}

// One column's sum, rows added in table order starting from the constant.
static double partial_sum(const Coefs &coefs, std::size_t col, const std::array<double, N_ROWS> &v)
{
    double sum = coefs[CONST][col];
    for (std::size_t row = CONST + 1; row < N_ROWS; row++)
        if (coefs[row][col] != 0.0)
            sum += coefs[row][col] * v[row];
    return sum;
}

static void abcd(const Coefs &coefs, double ln_t0, double ln_t1_to_t0, double ln_maxpropose,
                 double ln_maxfail, long runs, double *a_p, double *b_p, double *c_p, double *d_p)
{
    std::array<double, N_ROWS> v;
    row_values(ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, runs, v);
    *a_p = partial_sum(coefs, 0, v);
    *b_p = partial_sum(coefs, 1, v);
    *c_p = partial_sum(coefs, 2, v);
    *d_p = partial_sum(coefs, 3, v);
}

static void abcd_lnsteps(double ln_t0, double ln_t1_to_t0, double ln_maxpropose, double ln_maxfail,
                         long runs, double *a_lnsteps_p, double *b_lnsteps_p, double *c_lnsteps_p,
                         double *d_lnsteps_p)
{
    abcd(steps_coefs, ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, runs, a_lnsteps_p, b_lnsteps_p,
         c_lnsteps_p, d_lnsteps_p);
}

static void abcd_lntrees(double ln_t0, double ln_t1_to_t0, double ln_maxpropose, double ln_maxfail,
                         long runs, double *a_lntrees_p, double *b_lntrees_p, double *c_lntrees_p,
                         double *d_lntrees_p)
{
    abcd(trees_coefs, ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, runs, a_lntrees_p, b_lntrees_p,
         c_lntrees_p, d_lntrees_p);
}

// The logarithm of the response; the models were fitted separately for
// small and large maxaccept.
static double estimate_response(long maxaccept, double a, double b, double c, double d)
{
    if (maxaccept <= 27)
        return a + b + c + d;
    return a + b - c - d;
}

// The fitted response from the logarithms of its variables.
static double fitted_from_logs(Response_type resp, double ln_t0, double ln_t1_to_t0,
                               double ln_maxpropose, double ln_maxfail, long maxaccept, long runs)
{
    using enum Response_type;
    PXN_ASSERT((resp == TREES) || (resp == STEPS));
    double a, b, c, d;
    if (resp == STEPS)
        abcd_lnsteps(ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, runs, &a, &b, &c, &d);
    else
        abcd_lntrees(ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, runs, &a, &b, &c, &d);
    return exp_wrapper(estimate_response(maxaccept, a, b, c, d));
}

static double get_fitted_value(double t0, double t1, long maxpropose, long maxaccept, long maxfail,
                               long runs, Response_type resp)
{
    const double ln_t0 = log_wrapper(t0);
    const double ln_t1_to_t0 = log_wrapper(t0 / t1);
    const double ln_maxpropose = log_wrapper(static_cast<double>(maxpropose));
    const double ln_maxfail = log_wrapper(static_cast<double>(maxfail));
    return fitted_from_logs(resp, ln_t0, ln_t1_to_t0, ln_maxpropose, ln_maxfail, maxaccept, runs);
}

double get_predicted_length(double t0, double t1, long maxpropose, long maxaccept, long maxfail,
                            long runs)
{
    return get_fitted_value(t0, t1, maxpropose, maxaccept, maxfail, runs, Response_type::STEPS);
}

double get_predicted_trees(double t0, double t1, long maxpropose, long maxaccept, long maxfail,
                           long runs)
{
    return get_fitted_value(t0, t1, maxpropose, maxaccept, maxfail, runs, Response_type::TREES);
}

// One model at one (t0, t1, maxpropose, maxfail), for every maxaccept and
// runs: b, c, d and the rows of a without runs are formed once. The
// operations and their order are those of a direct call, so every value has
// the same bits.
struct Model_cell {
    double b, c, d;
    std::array<double, N_ROWS> a_rows; // coefficient times product, from row T on
};

static void make_cell(const Coefs &coefs, const std::array<double, N_ROWS> &v, Model_cell &cell)
{
    cell.b = partial_sum(coefs, 1, v);
    cell.c = partial_sum(coefs, 2, v);
    cell.d = partial_sum(coefs, 3, v);
    for (std::size_t row = T; row < N_ROWS; row++)
        cell.a_rows[row] = coefs[row][0] * v[row];
}

static double cell_value(const Coefs &coefs, const Model_cell &cell, long maxaccept, long runs)
{
    double a = coefs[CONST][0];
    if (coefs[N][0] != 0.0)
        a += coefs[N][0] * static_cast<double>(runs);
    for (std::size_t row = T; row < N_ROWS; row++)
        if (coefs[row][0] != 0.0)
            a += cell.a_rows[row];
    return exp_wrapper(estimate_response(maxaccept, a, cell.b, cell.c, cell.d));
}

// b, c and d are shared by all runs only while runs appears in a alone.
static_assert(steps_coefs[N][1] == 0 && steps_coefs[N][2] == 0 && steps_coefs[N][3] == 0);
static_assert(trees_coefs[N][1] == 0 && trees_coefs[N][2] == 0 && trees_coefs[N][3] == 0);

Anneal_params_struct self_configure(long max_trees)
{
    // The logarithms of get_fitted_value, each formed once from its table entries.
    std::array<double, t0_arr.size()> ln_t0;
    std::array<std::array<double, t1_to_t0_arr.size()>, t0_arr.size()> ln_t1_to_t0;
    std::array<double, maxpropose_arr.size()> ln_maxpropose;
    std::array<double, maxfail_arr.size()> ln_maxfail;
    for (std::size_t i = 0; i < t0_arr.size(); i++) {
        ln_t0[i] = log_wrapper(t0_arr[i]);
        for (std::size_t j = 0; j < t1_to_t0_arr.size(); j++)
            ln_t1_to_t0[i][j] = log_wrapper(t0_arr[i] / (t1_to_t0_arr[j] * t0_arr[i]));
    }
    for (std::size_t i = 0; i < maxpropose_arr.size(); i++)
        ln_maxpropose[i] = log_wrapper(static_cast<double>(maxpropose_arr[i]));
    for (std::size_t i = 0; i < maxfail_arr.size(); i++)
        ln_maxfail[i] = log_wrapper(static_cast<double>(maxfail_arr[i]));

    Anneal_params_struct best = {0.0001, 0.0001 * 0.0099, 50, 5, 1, 1, 2147483647.0, 0.0};
    const double no_candidate = best.predicted_length;
    std::array<Model_cell, maxfail_arr.size()> steps, trees;

    for (std::size_t i = 0; i < t0_arr.size(); i++) {
        const double t0 = t0_arr[i];
        for (std::size_t j = 0; j < t1_to_t0_arr.size(); j++) {
            const double t1 = t1_to_t0_arr[j] * t0;
            for (std::size_t p = 0; p < maxpropose_arr.size(); p++) {
                for (std::size_t f = 0; f < maxfail_arr.size(); f++) {
                    std::array<double, N_ROWS> v;
                    row_values(ln_t0[i], ln_t1_to_t0[i][j], ln_maxpropose[p], ln_maxfail[f], 0, v);
                    make_cell(steps_coefs, v, steps[f]);
                    make_cell(trees_coefs, v, trees[f]);
                }
                for (const long maxaccept : maxaccept_arr)
                    for (std::size_t f = 0; f < maxfail_arr.size(); f++)
                        for (const long runs : runs_arr) {
                            const double length =
                                cell_value(steps_coefs, steps[f], maxaccept, runs);
                            if (!(length < best.predicted_length))
                                continue;
                            const double cost = cell_value(trees_coefs, trees[f], maxaccept, runs);
                            if (cost < static_cast<double>(max_trees))
                                best = {
                                    t0,     t1,  maxpropose_arr[p], maxaccept, maxfail_arr[f], runs,
                                    length, cost};
                        }
            }
        }
    }

    if (best.predicted_length == no_candidate) {
        best.predicted_length = get_predicted_length(best.t0, best.t1, best.maxpropose,
                                                     best.maxaccept, best.maxfail, best.runs);
        best.predicted_trees = get_predicted_trees(best.t0, best.t1, best.maxpropose,
                                                   best.maxaccept, best.maxfail, best.runs);
    }
    return best;
}

Anneal_params_struct configured_schedule(long max_trees)
{
    // The literal form searches the grid every time.
    if (LITERAL_FORMS)
        return self_configure(max_trees);
    // The grid search takes about 30 ms, much of a short run, and depends on
    // the budget alone; these are its results bit for bit (a test compares).
    struct Known {
        long budget;
        Anneal_params_struct schedule;
    };
    static constexpr Known known[] = {
        {FAST_TREES,
         {0x1.a36e2eb1c432dp-14, 0x1.9f3c70c996b77p-14, 1000, 5, 3, 1, 0x1.7a6b0bdeb7e7p+13,
          0x1.c87446fb71133p+14}},
        {SLOW_TREES,
         {0x1.a36e2eb1c432dp-14, 0x1.9f3c70c996b77p-14, 2000, 5, 40, 1, 0x1.3609bc97d0da1p+13,
          0x1.a7c8e2cd0fb0dp+18}},
    };
    for (const Known &k : known)
        if (k.budget == max_trees)
            return k.schedule;
    return self_configure(max_trees);
}
