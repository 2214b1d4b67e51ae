// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/checked_math.h"

#include <cerrno>
#include <cmath>

#include "support/fatal.h"

// Wraps exp, log and pow so that a bad argument or result ends the run through crash, which
// reports the arguments. The wrappers clear errno before the library call and test it for EDOM
// afterwards; exp and pow also test the result for overflow and for zero.
double exp_wrapper(double x)
{
    errno = 0; // a stale EDOM from elsewhere is no fault here
    const double val = std::exp(x);
    if (errno == EDOM)
        crash("internal error detected in function exp_wrapper():\ndomain error. x is %g", x);
    // exp(710) is past the range of a double and comes back as HUGE_VAL.
    if (val == HUGE_VAL || val == -HUGE_VAL)
        crash("internal error detected in function exp_wrapper():\nrange error. x is %g", x);
    if (val == 0.0)
        crash("internal error detected in function exp_wrapper():\nunderflow. x is %g", x);
    return val;
}

double log_wrapper(double x)
{
    // Negated so that a NaN, for which every comparison is false, stops here too.
    if (!(x > 0.0))
        crash("internal error detected in function log_wrapper():\ndomain error. x is %g\n", x);
    errno = 0;
    const double val = std::log(x);
    if (errno == EDOM)
        crash("internal error detected in function log_wrapper():\ndomain error. x is %g\n", x);
    return val;
}

double pow_wrapper(double x, double y)
{
    // A negative base with a whole exponent gets the same checks as a
    // positive one; no caller passes it.
    if (x < 0.0) {
        // Only a whole y passes: -8 with y 3 goes on to give -512, with y 0.5 it stops.
        if (std::ceil(y) != y || std::floor(y) != y)
            crash("internal error detected in function pow_wrapper():\n"
                  "domain error. x is %g, y is %g",
                  x, y);
    } else if (x == 0.0) {
        // An exact zero, returned before the underflow test below could reject it.
        if (y > 0.0)
            return 0.0;
        crash("internal error detected in function pow_wrapper():\ndomain error. x is %g, y is %g",
              x, y);
    }
    errno = 0;
    const double val = std::pow(x, y);
    if (errno == EDOM)
        crash("internal error detected in function pow_wrapper():\ndomain error. x is %g, y is %g",
              x, y);
    if (val == HUGE_VAL || val == -HUGE_VAL)
        crash("internal error detected in function pow_wrapper():\nrange error. x is %g, y is %g",
              x, y);
    if (val == 0.0)
        crash("internal error detected in function pow_wrapper():\nunderflow. x is %g, y is %g", x,
              y);
    return val;
}
