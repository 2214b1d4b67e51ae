// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pxn.h"
#include "random/ranmar.h"
#include "support.h"

constexpr double TWO_24 = 16777216.0;

TEST(Ranmar, PublishedTestValues)
{
    rinit(54217137);
    for (int k = 0; k < 20000; k++)
        uni();
    const double want[] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
    for (const double w : want)
        EXPECT_EQ(uni() * 4096.0 * 4096.0, w);
}

// The one seed reduces to the generator's four small seeds: the published
// seed gives the published values above; these streams, recorded from this
// generator, pin the reduction at both ends of the range and around the
// first carry from kl into ij (kl = 30081 is the largest kl). Each case
// follows another, so each rinit also has to wipe the state left behind.
TEST(Ranmar, SeedsGiveTheirRecordedStreams)
{
    struct Case {
        int seed;
        double first[4];
        double thousandth;
    };
    const Case cases[] = {{0, {5790094, 1344571, 2990437, 11091400}, 5354761},
                          {900000000, {16372688, 1224487, 12507212, 14323516}, 15046573},
                          {30081, {12226601, 16442205, 15624719, 7461950}, 4456483},
                          {30082, {6742990, 15849413, 4153564, 10408528}, 16330116},
                          {1, {14384805, 14504063, 16102888, 14841874}, 10527956}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        rinit(c.seed);
        for (const double want : c.first)
            EXPECT_EQ(uni() * TWO_24, want);
        for (int n = 4; n < 999; n++)
            uni();
        EXPECT_EQ(uni() * TWO_24, c.thousandth);
    }
}

TEST(Ranmar, DrawsAreMultiplesOfTwoToTheMinus24InTheUnitInterval)
{
    rinit(0);
    for (int n = 0; n < 200000; n++) {
        const double u = uni();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(std::floor(u * TWO_24), u * TWO_24);
    }
}

constexpr double MAX_DRAW = 1.0 - 1.0 / TWO_24;

TEST(Ranmar, ExtremeDrawsAreZeroAndOneMinusTwoToTheMinus24)
{
    skip_draws(SEED_WITH_ZERO, DRAWS_BEFORE_ZERO);
    EXPECT_EQ(uni(), 0.0);
    skip_draws(SEED_WITH_MAX, DRAWS_BEFORE_MAX);
    EXPECT_EQ(uni(), MAX_DRAW);
}

TEST(RanmarDeathTest, SeedsOutsideTheRangeAreFatal)
{
    for (const int seed : {-1, 900000001}) {
        const std::string want = "^\nFATAL ERROR: rinit: ijkl = " + std::to_string(seed) +
                                 " -- out of range\n\n\n\nEnding at: ";
        EXPECT_EXIT(stdout_to_stderr([seed] { rinit(seed); }), testing::ExitedWithCode(1), want);
    }
}

TEST(RanmarDeathTest, DrawBeforeSeedingIsAnInternalFault)
{
    // A fresh process: earlier tests in this one have seeded the stream.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stdout_to_stderr([] { uni(); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'ranmar.cpp' line [0-9]+: "
                "rinit_called != PXN_FALSE\n");
}
