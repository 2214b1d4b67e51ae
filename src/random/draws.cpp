// SPDX-License-Identifier: GPL-3.0-or-later
#include "random/draws.h"

#include "random/ranmar.h"
#include "support/fatal.h"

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
