// SPDX-License-Identifier: GPL-3.0-or-later
#include "random/ranmar.h"

#include "pxn.h"
#include "support/fatal.h"

// Indexed 1..97, as the generator is published; entry 0 is never used.
static double uni_u[98];
static double uni_c, uni_cd, uni_cm;
static int uni_ui, uni_uj;
static Pxn_bool rinit_called = PXN_FALSE;

static void rstart(int i, int j, int k, int l)
{
    for (int ii = 1; ii <= 97; ii++) {
        double s = 0.0;
        double t = 0.5;
        for (int jj = 1; jj <= 24; jj++) {
            // 179 is prime and i, j and k start in 1..178, so m stays in 1..178 and never becomes
            // 0.
            const int m = (((i * j) % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            // Each pass settles one binary digit of s, from 0.5 down to 2^-24, so every entry is a
            // multiple of 2^-24 below 1.
            if ((l * m) % 64 >= 32)
                s += t;
            t *= 0.5;
        }
        uni_u[ii] = s;
    }
    uni_c = 362436.0 / 16777216.0;
    uni_cd = 7654321.0 / 16777216.0;
    uni_cm = 16777213.0 / 16777216.0;
    uni_ui = 97;
    uni_uj = 33;
}

void rinit(int ijkl)
{
    rinit_called = PXN_TRUE;
    if (ijkl < 0 || ijkl > MAX_SEED)
        crash("rinit: ijkl = %d -- out of range\n\n", ijkl);
    const int ij = ijkl / 30082;
    const int kl = ijkl - 30082 * ij;
    // For ijkl 900000000, ij is 29918 and kl 6724, giving i 171, j 7, k 40 and l 133.
    const int i = ((ij / 177) % 177) + 2;
    const int j = (ij % 177) + 2;
    const int k = ((kl / 169) % 178) + 1;
    const int l = kl % 169;
    rstart(i, j, k, l);
}

double uni(void)
{
    PXN_ASSERT(rinit_called != PXN_FALSE);
    double luni = uni_u[uni_ui] - uni_u[uni_uj];
    if (luni < 0.0)
        luni += 1.0;
    // The difference modulo 1 overwrites the oldest entry, so both indices must step down together
    // to keep their distance around the table.
    uni_u[uni_ui] = luni;
    if (--uni_ui == 0)
        uni_ui = 97;
    if (--uni_uj == 0)
        uni_uj = 97;
    uni_c -= uni_cd;
    if (uni_c < 0.0)
        uni_c += uni_cm;
    // Taking off the second sequence, again modulo 1, leaves a result that can be 0 but never 1.
    luni -= uni_c;
    if (luni < 0.0)
        luni += 1.0;
    return luni;
}
