// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The site patterns of encoded rows, as both length counts lay them out:
// equal columns merged, the ones whose length is the same on every tree left
// out, and the state planes the rest need. Reads only what it is given.

struct Pattern {
    long column; // first column with this pattern
    long weight; // summed over the merged columns
};

// Into pat (room for m) the distinct columns of non-zero weight, heaviest
// first, ties by column; returns how many.
long find_patterns(const unsigned char *const *row, long m, long n, const long *weights,
                   Pattern *pat);

// Leaves out of pat[0..np) the patterns whose length is the same on every
// tree, adding that length, times the weight, to *fixed_len; keeps the order
// of the rest and returns how many.
long drop_uninformative(const unsigned char *const *row, long n, long planes, Pattern *pat, long np,
                        long *fixed_len);

// 4 unless some set holds the fifth state without being the full set: then 5.
long planes_needed(const unsigned char *const *row, long m, long n);
