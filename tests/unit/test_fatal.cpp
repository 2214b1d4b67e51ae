// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"
#include "support/fatal.h"

TEST(FatalDeathTest, CrashPrintsItsMessageOnALineOfItsOwnThenTheReport)
{
    struct Case {
        const char *before, *want;
    };
    // An unfinished line is ended; after a finished one an empty line stands.
    const Case cases[] = {{"", "^\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"},
                          {"partial", "^partial\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"},
                          {"done\n", "^done\n\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EXIT(stdout_to_stderr([&c] {
                        std::printf("%s", c.before);
                        crash("bad %s %ld", "thing", 42L);
                    }),
                    testing::ExitedWithCode(1), c.want);
    }
}

// Fails its check when asked to; otherwise tells the line the check is on.
static int check_line(bool fail) { return fail ? (PXN_ASSERT(1 + 1 == 3), 0) : __LINE__; }

TEST(FatalDeathTest, FailedCheckNamesTheBareFileTheLineAndTheCondition)
{
    EXPECT_EXIT(stdout_to_stderr([] { check_line(true); }), testing::ExitedWithCode(1),
                fatal("assertion failed at 'test_fatal.cpp' line " +
                      std::to_string(check_line(false)) + ": 1 + 1 == 3"));
}

// A layer above puts its things in order once, between the message and the
// report, and a failure inside that step does not call it again.
static int settled = 0;
static void settle_then_fail(void)
{
    std::printf("settled %d\n", ++settled);
    if (settled == 1)
        crash("inside the settle step");
}

TEST(FatalDeathTest, TheRegisteredSettleStepRunsOnceBetweenMessageAndReport)
{
    EXPECT_EXIT(
        stdout_to_stderr([] {
            crash_settle_with(settle_then_fail);
            crash("outer");
        }),
        testing::ExitedWithCode(1),
        "^\nFATAL ERROR: outer\nsettled 1\n\nFATAL ERROR: inside the settle step\n" ENDING_AT "$");
}
