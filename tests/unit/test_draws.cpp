// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>

#include "random/draws.h"
#include "random/ranmar.h"
#include "support.h"

TEST(Draws, ZeroStillTakesOneDraw)
{
    rinit(7);
    uni();
    const double second = uni();
    rinit(7);
    EXPECT_EQ(randpint(0), 0);
    EXPECT_EQ(uni(), second);
}

// randpint(upper) is the draw scaled to upper and rounded half up: the
// nearest integer, a tie going up. Checked draw by draw against the same
// stream read through uni.
TEST(Draws, RoundsTheScaledDrawHalfUp)
{
    for (const long upper : {1L, 2L, 7L, 100L, 99997L, (1L << 29) - 1}) {
        SCOPED_TRACE(testing::Message() << "upper " << upper);
        std::array<double, 2000> draws;
        rinit(123);
        for (double &d : draws)
            d = uni();
        rinit(123);
        for (const double d : draws) {
            const long r = randpint(upper);
            const double scaled = d * static_cast<double>(upper);
            ASSERT_GE(r, 0);
            ASSERT_LE(r, upper);
            ASSERT_GT(static_cast<double>(r), scaled - 0.5) << "draw " << d;
            ASSERT_LE(static_cast<double>(r), scaled + 0.5) << "draw " << d;
            if (upper == 1) {
                ASSERT_EQ(r, d < 0.5 ? 0 : 1) << "draw " << d;
            }
        }
    }
}

TEST(Draws, ExtremeDrawsStayWithinTheBound)
{
    struct Case {
        long upper, at_zero, at_max;
    };
    // Up to 2^23 the largest draw rounds to upper itself; above, it falls short.
    const Case cases[] = {{1, 0, 1},
                          {1L << 23, 0, 1L << 23},
                          {(1L << 23) + 2, 0, (1L << 23) + 1},
                          {(1L << 29) - 1, 0, (1L << 29) - 33}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "upper " << c.upper);
        skip_draws(SEED_WITH_ZERO, DRAWS_BEFORE_ZERO);
        EXPECT_EQ(randpint(c.upper), c.at_zero);
        skip_draws(SEED_WITH_MAX, DRAWS_BEFORE_MAX);
        EXPECT_EQ(randpint(c.upper), c.at_max);
    }
}

TEST(DrawsDeathTest, NegativeBoundIsAnInternalFault)
{
    rinit(1);
    EXPECT_EXIT(stdout_to_stderr([] { randpint(-1); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'draws.cpp' line [0-9]+: upper >= 0\n");
}
