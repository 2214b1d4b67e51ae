// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsimony/site_patterns.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "support/memory.h"

static bool same_column(const unsigned char *const *row, long n, long a, long b)
{
    for (long o = 0; o < n; o++)
        if (row[o][a] != row[o][b])
            return false;
    return true;
}

// The distinct columns of non-zero weight, heaviest first, so that most
// blocks need a single weight plane.
long find_patterns(const unsigned char *const *row, long m, long n, const long *weights,
                   Pattern *pat)
{
    std::uint64_t *hash = static_cast<std::uint64_t *>(
        alloc(static_cast<std::size_t>(m) * sizeof(std::uint64_t), "site patterns"));
    long *cols =
        static_cast<long *>(alloc(static_cast<std::size_t>(m) * sizeof(long), "site patterns"));
    // Only a first sort: equal hashes are compared in full. Rotations and
    // exclusive ors, so the compiler can do many columns at once.
    for (long k = 0; k < m; k++)
        hash[k] = 0;
    for (long o = 0; o < n; o++) {
        const std::uint64_t salt = (static_cast<std::uint64_t>(o) + 1U) * 0x9e3779b97f4a7c15ULL;
        for (long k = 0; k < m; k++)
            hash[k] = std::rotl(hash[k], 5) ^ (salt + row[o][k]);
    }
    long ncols = 0;
    for (long k = 0; k < m; k++)
        if (weights[k] != 0)
            cols[ncols++] = k;
    std::sort(cols, cols + ncols,
              [hash](long a, long b) { return hash[a] != hash[b] ? hash[a] < hash[b] : a < b; });
    long np = 0;
    for (long i = 0; i < ncols;) {
        long j = i;
        const long run_first = np;
        for (; j < ncols && hash[cols[j]] == hash[cols[i]]; j++) {
            long p = run_first;
            while (p < np && !same_column(row, n, pat[p].column, cols[j]))
                p++;
            if (p == np)
                pat[np++] = Pattern{cols[j], 0};
            pat[p].weight += weights[cols[j]];
        }
        i = j;
    }
    std::sort(pat, pat + np, [](const Pattern &a, const Pattern &b) {
        return a.weight != b.weight ? a.weight > b.weight : a.column < b.column;
    });
    std::free(hash);
    std::free(cols);
    return np;
}

// Leaves out the patterns whose length is the same on every tree, adding
// that length, times the weight, to *fixed_len; keeps the order of the rest.
// A leaf whose set holds every state that can decide a change costs nothing
// on any tree (it takes its neighbour's state), so such leaves are ignored.
// Of the others: if no more than one lacks some state, the length is the
// number that lack it (0 or 1); if each holds a single state and at most one
// state is held by two or more, the length is the number of states held
// less one. Fitch gives exactly these minima, on every tree.
long drop_uninformative(const unsigned char *const *row, long n, long planes, Pattern *pat, long np,
                        long *fixed_len)
{
    const long nstates = planes;
    const unsigned full = planes == 4 ? 15U : 31U;
    // Per pattern: leaves not of the full set; per pattern and state: those
    // that hold it, and those that hold it alone; whether one holds several.
    const long stride = 2 * nstates + 1;
    std::int32_t *cnt = static_cast<std::int32_t *>(
        alloc(static_cast<std::size_t>(np * stride) * sizeof(std::int32_t) + 1, "site patterns"));
    unsigned char *several =
        static_cast<unsigned char *>(alloc(static_cast<std::size_t>(np) + 1, "site patterns"));
    std::fill(cnt, cnt + np * stride, 0);
    std::fill(several, several + np, 0);
    for (long o = 0; o < n; o++) {
        const unsigned char *r = row[o];
        for (long q = 0; q < np; q++) {
            const unsigned set = r[pat[q].column] & full;
            if (set == full)
                continue;
            std::int32_t *c = cnt + q * stride;
            c[0]++;
            if (set != 0U && (set & (set - 1U)) == 0U) { // one state
                const long st = std::countr_zero(set);
                c[1 + st]++;
                c[1 + nstates + st]++;
                continue;
            }
            several[q] = 1;
            for (long st = 0; st < nstates; st++)
                c[1 + st] += static_cast<std::int32_t>((set >> st) & 1U);
        }
    }
    long kept = 0;
    for (long q = 0; q < np; q++) {
        const std::int32_t *c = cnt + q * stride;
        long fewest = n, held = 0, repeated = 0;
        for (long st = 0; st < nstates; st++) {
            fewest = std::min(fewest, static_cast<long>(c[0] - c[1 + st])); // lacking st
            held += c[1 + nstates + st] >= 1 ? 1 : 0;
            repeated += c[1 + nstates + st] >= 2 ? 1 : 0;
        }
        if (fewest <= 1)
            *fixed_len += pat[q].weight * fewest;
        else if (!several[q] && repeated <= 1)
            *fixed_len += pat[q].weight * (held - 1);
        else
            pat[kept++] = pat[q];
    }
    std::free(cnt);
    std::free(several);
    return kept;
}

// Four planes unless some set holds the fifth state without being the full set.
long planes_needed(const unsigned char *const *row, long m, long n)
{
    for (long o = 0; o < n; o++) {
        unsigned odd = 0;
        for (long k = 0; k < m; k++)
            odd |= (row[o][k] & 16U) & (row[o][k] == 31U ? 0U : 16U);
        if (odd != 0U)
            return 5;
    }
    return 4;
}
