// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "support.h"
#include "support/checked_math.h"

// Checks the wrappers around exp, log and pow: a usable result must equal the library's own, and a
// fault must end the process with a message naming the function and its arguments. The ordinary
// results are checked in the test process itself, while each fault runs in a child whose exit code
// and output are matched. Together the cases mark the border between a tiny but valid result and
// an underflow.
TEST(CheckedMath, ResultsInRangeAreTheLibraryValues)
{
    EXPECT_EQ(exp_wrapper(0.0), 1.0);
    EXPECT_EQ(exp_wrapper(1.5), std::exp(1.5));
    EXPECT_EQ(log_wrapper(1.0), 0.0);
    EXPECT_EQ(log_wrapper(1e-8), std::log(1e-8));
    EXPECT_EQ(pow_wrapper(2.0, 10.0), 1024.0);
    EXPECT_EQ(pow_wrapper(0.99, 250.0), std::pow(0.99, 250.0));
    // A zero that is the exact answer must not be taken for an underflow.
    EXPECT_EQ(pow_wrapper(0.0, 3.0), 0.0);
    // A negative base is allowed with a whole exponent; the fault cases below use 0.5 instead.
    EXPECT_EQ(pow_wrapper(-2.0, 3.0), -8.0);
}

TEST(CheckedMath, AnErrnoLeftByAnEarlierCallIsNoFault)
{
    for (const std::function<double()> &call : std::initializer_list<std::function<double()>>{
             [] { return exp_wrapper(1.5); }, [] { return log_wrapper(2.0); },
             [] { return pow_wrapper(2.0, 0.5); }}) {
        // Set anew before each call, so a wrapper that trusted errno without clearing it would
        // report a domain error here.
        errno = EDOM;
        EXPECT_GT(call(), 0.0);
    }
}

TEST(CheckedMath, DenormalResultsAreNotUnderflows)
{
    // About 4.9e-324, the smallest positive double; at -746 the result rounds to zero and counts
    // as an underflow.
    const double tiny = exp_wrapper(-745.0);
    EXPECT_GT(tiny, 0.0);
    EXPECT_LT(tiny, DBL_MIN);
    const double small = pow_wrapper(10.0, -320.0);
    EXPECT_GT(small, 0.0);
    EXPECT_LT(small, DBL_MIN);
}

TEST(CheckedMathDeathTest, FaultsEndTheRunWithTheirMessage)
{
    struct Case {
        std::function<void()> call;
        const char *message;
    };
    // exp overflows a double just below 710. pow of 0 and 0 is a fault here, although the library
    // function returns 1.
    const Case cases[] = {
        {[] { exp_wrapper(-746.0); },
         "internal error detected in function exp_wrapper():\nunderflow. x is -746"},
        {[] { exp_wrapper(710.0); },
         "internal error detected in function exp_wrapper():\nrange error. x is 710"},
        // The only message that carries its own line end.
        {[] { log_wrapper(0.0); },
         "internal error detected in function log_wrapper():\ndomain error. x is 0\n"},
        {[] { log_wrapper(-1.0); },
         "internal error detected in function log_wrapper():\ndomain error. x is -1\n"},
        {[] { log_wrapper(NAN); },
         "internal error detected in function log_wrapper():\ndomain error. x is nan\n"},
        {[] { pow_wrapper(0.0, 0.0); },
         "internal error detected in function pow_wrapper():\ndomain error. x is 0, y is 0"},
        {[] { pow_wrapper(-2.0, 0.5); },
         "internal error detected in function pow_wrapper():\ndomain error. x is -2, y is 0.5"},
        {[] { pow_wrapper(10.0, 400.0); },
         "internal error detected in function pow_wrapper():\nrange error. x is 10, y is 400"},
        {[] { pow_wrapper(10.0, -400.0); },
         "internal error detected in function pow_wrapper():\nunderflow. x is 10, y is -400"},
        // Outside what callers pass, still never an infinity or a silent result.
        {[] { pow_wrapper(0.0, -1.0); },
         "internal error detected in function pow_wrapper():\ndomain error. x is 0, y is -1"},
        {[] { pow_wrapper(-10.0, 401.0); },
         "internal error detected in function pow_wrapper():\nrange error. x is -10, y is 401"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The leading anchor allows no output before the message. The log messages end in a
        // newline of their own, so they are followed by one more line end than the others.
        EXPECT_EXIT(stdout_to_stderr(c.call), testing::ExitedWithCode(1),
                    "^\nFATAL ERROR: " + quote(c.message) + "\n\nEnding at: ");
    }
}
