// SPDX-License-Identifier: GPL-3.0-or-later
#include "randpint.h"

#include "err.h"
#include "myuni.h"

// Scales one uni() draw and rounds to nearest, clamping to 0..upper; upper 3 and draw 0.5 give 2.
long randpint(long upper)
{
    PXN_ASSERT(upper >= 0);
    const double fupper = static_cast<double>(upper);
    const double frand = uni();
    long rand = static_cast<long>(frand * fupper + 0.5);
    if (rand < 0)
        rand = 0;
    if (rand > upper)
        rand = upper;
    return rand;
}
