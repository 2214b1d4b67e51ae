// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "pxn.h"
#include "random/draws.h"
#include "random/ranmar.h"
#include "support.h"

// The generator as published, written out plainly and seeded with its four
// small seeds directly, so that rinit's reduction of one seed is checked
// against a stream that does not share its code.
class Reference_ranmar {
  public:
    Reference_ranmar(int i, int j, int k, int l)
    {
        for (double &entry : u) {
            double s = 0.0, t = 0.5;
            for (int bit = 0; bit < 24; bit++) {
                const int m = (((i * j) % 179) * k) % 179;
                i = j;
                j = k;
                k = m;
                l = (53 * l + 1) % 169;
                if ((l * m) % 64 >= 32)
                    s += t;
                t *= 0.5;
            }
            entry = s;
        }
    }
    double next()
    {
        double r = u[i97] - u[j97];
        if (r < 0.0)
            r += 1.0;
        u[i97] = r;
        i97 = i97 == 0 ? 96 : i97 - 1;
        j97 = j97 == 0 ? 96 : j97 - 1;
        c -= cd;
        if (c < 0.0)
            c += cm;
        r -= c;
        if (r < 0.0)
            r += 1.0;
        return r;
    }

  private:
    std::array<double, 97> u{};
    int i97 = 96, j97 = 32;
    double c = 362436.0 / 16777216.0;
    const double cd = 7654321.0 / 16777216.0;
    const double cm = 16777213.0 / 16777216.0;
};

constexpr double TWO_24 = 16777216.0;

TEST(Myuni, PublishedTestValues)
{
    rinit(54217137);
    for (int k = 0; k < 20000; k++)
        uni();
    const double want[] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
    for (const double w : want)
        EXPECT_EQ(uni() * 4096.0 * 4096.0, w);
}

TEST(Myuni, SeedsReduceToTheirFourSmallSeeds)
{
    struct Case {
        int seed, i, j, k, l;
    };
    // The published seed, both ends of the range, and the seeds around the
    // first carry from kl into ij (kl = 30081 is the largest kl).
    const Case cases[] = {{54217137, 12, 34, 56, 78},   {0, 2, 2, 1, 0},
                          {900000000, 171, 7, 40, 133}, {30081, 2, 2, 178, 168},
                          {30082, 2, 3, 1, 0},          {1, 2, 2, 1, 1}};
    // Cases run one after another, so each rinit also has to wipe the state
    // the previous stream left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        Reference_ranmar ref(c.i, c.j, c.k, c.l);
        rinit(c.seed);
        for (int n = 0; n < 1000; n++)
            ASSERT_EQ(uni(), ref.next()) << "draw " << n;
    }
}

TEST(Myuni, DrawsAreMultiplesOfTwoToTheMinus24InTheUnitInterval)
{
    rinit(0);
    for (int n = 0; n < 200000; n++) {
        const double u = uni();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(std::floor(u * TWO_24), u * TWO_24);
    }
}

// Streams found by search that reach the extreme draws early.
constexpr int SEED_WITH_ZERO = 4471, DRAWS_BEFORE_ZERO = 297;
constexpr int SEED_WITH_MAX = 5056, DRAWS_BEFORE_MAX = 1974;
constexpr double MAX_DRAW = 1.0 - 1.0 / TWO_24;

static void skip_draws(int seed, int count)
{
    rinit(seed);
    for (int n = 0; n < count; n++)
        uni();
}

TEST(Myuni, ExtremeDrawsAreZeroAndOneMinusTwoToTheMinus24)
{
    skip_draws(SEED_WITH_ZERO, DRAWS_BEFORE_ZERO);
    EXPECT_EQ(uni(), 0.0);
    skip_draws(SEED_WITH_MAX, DRAWS_BEFORE_MAX);
    EXPECT_EQ(uni(), MAX_DRAW);
}

TEST(MyuniDeathTest, SeedsOutsideTheRangeAreFatal)
{
    for (const int seed : {-1, 900000001}) {
        const std::string want = "^\nFATAL ERROR: rinit: ijkl = " + std::to_string(seed) +
                                 " -- out of range\n\n\n\nEnding at: ";
        EXPECT_EXIT(stdout_to_stderr([seed] { rinit(seed); }), testing::ExitedWithCode(1), want);
    }
}

TEST(MyuniDeathTest, DrawBeforeSeedingIsAnInternalFault)
{
    // A fresh process: earlier tests in this one have seeded the stream.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stdout_to_stderr([] { uni(); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'ranmar.cpp' line [0-9]+: "
                "rinit_called != PXN_FALSE\n");
}

TEST(Randpint, ZeroStillTakesOneDraw)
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
TEST(Randpint, RoundsTheScaledDrawHalfUp)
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

TEST(Randpint, ExtremeDrawsStayWithinTheBound)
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

TEST(RandpintDeathTest, NegativeBoundIsAnInternalFault)
{
    rinit(1);
    EXPECT_EXIT(stdout_to_stderr([] { randpint(-1); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'draws.cpp' line [0-9]+: upper >= 0\n");
}
