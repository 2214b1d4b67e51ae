// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support.h"
#include "support/end_report.h"

// Turns the return value of cleanup into a child's exit code: 0 when stdout has no error, 3 when
// its error indicator is set, with other codes for a wrong answer.
TEST(EndReportDeathTest, ReportsTheStateOfStandardOutput)
{
    EXPECT_EXIT(stdout_to_stderr([] { std::exit(cleanup() == PXN_FALSE ? 0 : 2); }),
                testing::ExitedWithCode(0), "^" ENDING_AT "$");
    // Reading a write-only stream sets its error indicator.
    EXPECT_EXIT(stdout_to_stderr([] {
                    std::fgetc(stdout);
                    std::exit(cleanup() == PXN_TRUE ? 3 : 4);
                }),
                testing::ExitedWithCode(3), "^" ENDING_AT "$");
}
