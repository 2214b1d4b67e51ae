// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <initializer_list>
#include <ios>
#include <vector>

#include "search/schedule.h"

// Checks how a tree budget is turned into an annealing schedule, once against fixed schedules and
// numbers and once against a plain grid search. Schedules are compared field by field with exact
// equality, so the two predictions must agree to the last bit. Expected schedules get their
// predictions from the models themselves, which leaves those tests to check the choice; the models
// are checked apart, against literal values. The grid fixture builds its candidates once for its
// suite and searches them again for each budget.
static void expect_same(const Anneal_params_struct &got, const Anneal_params_struct &want)
{
    EXPECT_EQ(got.t0, want.t0);
    EXPECT_EQ(got.t1, want.t1);
    EXPECT_EQ(got.maxpropose, want.maxpropose);
    EXPECT_EQ(got.maxaccept, want.maxaccept);
    EXPECT_EQ(got.maxfail, want.maxfail);
    EXPECT_EQ(got.runs, want.runs);
    // Bit for bit: shown in hexadecimal, where a last-digit difference shows.
    EXPECT_EQ(got.predicted_length, want.predicted_length)
        << std::hexfloat << got.predicted_length << " vs " << want.predicted_length;
    EXPECT_EQ(got.predicted_trees, want.predicted_trees)
        << std::hexfloat << got.predicted_trees << " vs " << want.predicted_trees;
}

// Works on a copy, so a caller can pass a literal with zeros in the last two fields and get it
// back with both predictions filled in from its other six.
static Anneal_params_struct with_predictions(Anneal_params_struct s)
{
    s.predicted_length =
        get_predicted_length(s.t0, s.t1, s.maxpropose, s.maxaccept, s.maxfail, s.runs);
    s.predicted_trees =
        get_predicted_trees(s.t0, s.t1, s.maxpropose, s.maxaccept, s.maxfail, s.runs);
    return s;
}

TEST(Schedule, FastAndSlowBudgetsGiveTheirSchedules)
{
    struct Case {
        long budget;
        Anneal_params_struct want;
    };
    // The end temperature is written as a product because the comparison is exact: a rounded
    // literal could differ in the last bit from factor times t0.
    const Case cases[] = {{30000, {0.0001, 0.99 * 0.0001, 1000, 5, 3, 1, 0, 0}},
                          {500000, {0.0001, 0.99 * 0.0001, 2000, 5, 40, 1, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.budget);
        const Anneal_params_struct got = self_configure(c.budget);
        expect_same(got, with_predictions(c.want));
        EXPECT_LT(got.predicted_trees, static_cast<double>(c.budget));
    }
}

TEST(Schedule, ConfiguredScheduleIsTheSearchsOwnForEveryBudget)
{
    // Besides the two named budgets this takes one that no schedule meets, an arbitrary one and
    // the direct neighbour of a named one; each must equal a fresh search.
    for (const long budget : {FAST_TREES, SLOW_TREES, 1L, 12345L, FAST_TREES + 1}) {
        SCOPED_TRACE(budget);
        expect_same(configured_schedule(budget), self_configure(budget));
    }
}

TEST(Schedule, UnmetBudgetGivesTheDefaultWithItsOwnPredictions)
{
    // No schedule is predicted to cost less than one tree, so the default comes back even though
    // its own cost is above the budget.
    const Anneal_params_struct got = self_configure(1);
    expect_same(got, with_predictions({0.0001, 9.9e-07, 50, 5, 1, 1, 0, 0}));
    EXPECT_GT(got.predicted_trees, 1.0);
}

// Values worked out apart from this code, from the coefficient tables, with
// the same order of operations; a wrong coefficient shows here.
TEST(Schedule, ModelsMatchValuesWorkedOutIndependently)
{
    struct Case {
        double t0, f;
        long maxpropose, maxaccept, maxfail, runs;
        double length, trees;
    };
    // The fourth and fifth rows differ only in maxaccept, 27 against 28, yet the length goes from
    // about 10117 to 12936, so both forms of the model are covered.
    const Case cases[] = {
        {1.0, 0.99, 50, 5, 1, 1, 17915.078912027617, 44.89320689296796},
        {0.0001, 0.0099, 50, 5, 1, 1, 19210.47840568544, 53.91562081910449},
        {0.0251189, 0.016, 700, 50, 20, 7, 20891.796939941072, 71679.51886767939},
        {0.00158489, 0.5, 5000, 27, 100, 10, 10117.245857294232, 34320058.31128451},
        {0.00158489, 0.5, 5000, 28, 100, 10, 12935.86291717269, 6519767.32786},
        {0.1, 0.00995, 3000, 50, 9, 4, 24340.058937997455, 52848.05540562169},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << " " << c.f << " " << c.maxpropose << " "
                                        << c.maxaccept << " " << c.maxfail << " " << c.runs);
        const double t1 = c.f * c.t0;
        // EXPECT_DOUBLE_EQ allows a few units in the last place, unlike the exact comparison used
        // between schedules.
        EXPECT_DOUBLE_EQ(
            get_predicted_length(c.t0, t1, c.maxpropose, c.maxaccept, c.maxfail, c.runs), c.length);
        EXPECT_DOUBLE_EQ(
            get_predicted_trees(c.t0, t1, c.maxpropose, c.maxaccept, c.maxfail, c.runs), c.trees);
    }
}

// maxaccept only chooses between the two forms of the model, at 27/28.
TEST(Schedule, MaxacceptSelectsTheFormOfTheModel)
{
    // Both models have the same signature, so one loop covers them through a function pointer. The
    // lambda fixes every argument but maxaccept, which is then the sole cause of a difference.
    for (auto *model : {&get_predicted_length, &get_predicted_trees}) {
        const auto at = [model](long maxaccept) {
            return model(0.01, 0.05 * 0.01, 400, maxaccept, 8, 3);
        };
        EXPECT_EQ(at(1), at(27));
        EXPECT_EQ(at(28), at(50));
        EXPECT_NE(at(27), at(28));
    }
}

// The grid search straight from the description, with every value from a
// direct call of the models. self_configure evaluates the grid its own
// faster way; for every budget it must pick the same schedule with the same
// bits.
class ScheduleGrid : public testing::Test {
  protected:
    struct Candidate {
        double t0, t1;
        long maxpropose, maxaccept, maxfail, runs;
        double length;
    };

    // Builds 21 * 16 * 15 * 2 * 15 * 10 = 1512000 candidates with their lengths. The nesting order
    // matters: among equal lengths the search keeps the candidate that comes first.
    static void SetUpTestSuite()
    {
        const double t0s[] = {
            1.0,        0.630957,  0.398107,    0.251189,    0.158489,    0.1,         0.0630957,
            0.0398107,  0.0251189, 0.0158489,   0.01,        0.00630957,  0.00398107,  0.00251189,
            0.00158489, 0.001,     0.000630957, 0.000398107, 0.000251189, 0.000158489, 0.0001};
        const double factors[] = {0.99,  0.5,   0.099, 0.05,  0.04,  0.03, 0.02,    0.016,
                                  0.015, 0.014, 0.013, 0.012, 0.011, 0.01, 0.00995, 0.0099};
        const long proposes[] = {50,  100, 200,  300,  400,  500,  600, 700,
                                 800, 900, 1000, 2000, 3000, 4000, 5000};
        // One value on each side of the 27/28 switch, so both forms of the model take part.
        const long accepts[] = {5, 50};
        const long fails[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 40, 60, 80, 100};
        grid = new std::vector<Candidate>;
        grid->reserve(1512000);
        for (const double t0 : t0s)
            for (const double f : factors)
                for (const long p : proposes)
                    for (const long a : accepts)
                        for (const long fl : fails)
                            for (long r = 1; r <= 10; r++) {
                                const double t1 = f * t0;
                                grid->push_back({t0, t1, p, a, fl, r,
                                                 get_predicted_length(t0, t1, p, a, fl, r)});
                            }
    }
    static void TearDownTestSuite()
    {
        delete grid;
        grid = nullptr;
    }

    // Keeps the shortest candidate whose cost is below the budget. The tree model is evaluated
    // only for candidates that would improve on the best so far.
    static Anneal_params_struct direct_search(long budget)
    {
        // The huge length lets a first affordable candidate win, and it also marks that none has
        // been found.
        Anneal_params_struct best = {0.0001, 9.9e-07, 50, 5, 1, 1, 2147483647.0, 0.0};
        for (const Candidate &c : *grid) {
            if (!(c.length < best.predicted_length))
                continue;
            const double trees =
                get_predicted_trees(c.t0, c.t1, c.maxpropose, c.maxaccept, c.maxfail, c.runs);
            if (trees < static_cast<double>(budget))
                best = {c.t0, c.t1, c.maxpropose, c.maxaccept, c.maxfail, c.runs, c.length, trees};
        }
        // An untouched starting length means nothing was affordable, so the default gets its real
        // predictions in place of the marker.
        return best.predicted_length == 2147483647.0 ? with_predictions(best) : best;
    }

    static std::vector<Candidate> *grid;
};

std::vector<ScheduleGrid::Candidate> *ScheduleGrid::grid = nullptr;

TEST_F(ScheduleGrid, EveryBudgetPicksTheDirectSearchsSchedule)
{
    ASSERT_EQ(grid->size(), 1512000U);
    // The budget 45 lies just above the cheapest row of the model table, about 44.89 trees, so few
    // candidates can qualify there.
    for (const long budget : {45L, 100L, 300L, 2000L, 10000L, 29213L, 30000L, 100000L, 200000L,
                              500000L, 5000000L, 100000000L, 1000000000L}) {
        SCOPED_TRACE(budget);
        expect_same(self_configure(budget), direct_search(budget));
    }
}

// The cost bound is strict: the FAST schedule stays the choice while its cost
// is below the budget and is passed over once the budget is not above it.
TEST(Schedule, CostMustBeBelowTheBudget)
{
    const Anneal_params_struct fast = self_configure(30000);
    // Truncation puts floor_cost at or below the cost and floor_cost + 1 above it, so these two
    // neighbouring budgets lie on either side of the bound.
    const long floor_cost = static_cast<long>(fast.predicted_trees);
    expect_same(self_configure(floor_cost + 1), fast);
    const Anneal_params_struct under = self_configure(floor_cost);
    EXPECT_LT(under.predicted_trees, static_cast<double>(floor_cost));
    EXPECT_GT(under.predicted_length, fast.predicted_length);
}
