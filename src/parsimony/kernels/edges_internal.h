// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The finish's kernels written once in portable code, for the units that
// compile them per instruction set. Only those units include this header;
// everything here has internal linkage, so that no unit built for a wider
// instruction set lends its copy to another.
#include <bit>
#include <cstdint>

#include "parsimony/fitch_join.h"
#include "parsimony/kernels/edges.h"

namespace {

// Reads planes W words apart but writes groups of four words, so e needs storage apart from a and
// b. With P 4 a fifth plane is not read.
template <long P>
[[gnu::always_inline]] inline void edge_body(long W, const Word *a, const Word *b, Word *e)
{
    for (long w = 0; w < W; w++) {
        Word any = 0;
        for (long p = 0; p < P; p++)
            any |= a[p * W + w] & b[p * W + w];
        // A site with planes 0 and 1 set in a, and 1 and 2 in b, has its any bit set and keeps
        // plane 1 alone; with 0 against 2 any is clear and both are set.
        for (long p = 0; p < P; p++)
            e[at_word(w, p, P)] = fitch_join(a[p * W + w], b[p * W + w], any);
    }
}

// Groups not listed in dirty keep what side and e held, and with P 4 side's fifth plane is not
// written. side must not be whole: it is stored before the comparison, which would then find no
// difference.
template <long P>
[[gnu::always_inline]] inline long
dirty_body(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
           const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    long ns = 0;
    for (long i = 0; i < nd; i++) {
        const long g = dirty[i];
        Word differ = 0;
        for (long w = 4 * g; w < 4 * g + 4; w++) {
            Word any = 0;
            for (long p = 0; p < P; p++)
                any |= up[p * W + w] & other[p * W + w];
            // The second join needs this complete over all P planes, so the first join's planes
            // wait in set and e is written in a loop of its own.
            Word meet_any = 0;
            Word set[P];
            for (long p = 0; p < P; p++) {
                set[p] = fitch_join(up[p * W + w], other[p * W + w], any);
                if (whole != nullptr) {
                    side[p * W + w] = set[p];
                    differ |= set[p] ^ whole[p * W + w];
                }
                meet_any |= set[p] & child[p * W + w];
            }
            for (long p = 0; p < P; p++)
                e[at_word(w, p, P)] = fitch_join(set[p], child[p * W + w], meet_any);
        }
        // Written unconditionally, kept only if ns advances. For groups 2, 5, 7 where just 5
        // differs, still[0] takes 2, then 5, still[1] takes 7, and 1 is returned. So still needs
        // room for nd entries, and for one even when whole is null.
        still[ns] = static_cast<std::int32_t>(g);
        ns += differ != 0 ? 1 : 0;
    }
    return ns;
}

template <long P>
[[gnu::always_inline]] inline long scan_body(long W, const long *weight, const Word *a,
                                             const Edge_set *b, long from, long to, long limit,
                                             long *cost)
{
    for (long j = from; j < to; j++) {
        long c = 0;
        // Weights must not be negative: a partial sum that reaches limit then rules the set out.
        // With limit 5 and groups costing 3 and 4, c is 7 after the second and the rest are
        // skipped. A cost equal to limit fails too, and cost stays unwritten if no set passes.
        for (long g = 0; g < W / 4 && c < limit; g++) {
            const Word *s = b[j].group(g, P);
            for (long i = 0; i < 4; i++) {
                Word meet = 0;
                for (long p = 0; p < P; p++)
                    meet |= a[at_word(4 * g + i, p, P)] & s[p * 4 + i];
                // One weight serves all 64 sites of a word: 3 sites without a shared state at
                // weight 2 add 6.
                c += std::popcount(~meet) * weight[4 * g + i];
            }
        }
        if (c < limit) {
            *cost = c;
            return j;
        }
    }
    return to;
}

// Every plane of a subtree's set, the fifth too: a set of a four-plane
// layout that holds the fifth state holds all five, so it joins alike.
[[gnu::always_inline]] inline long combine_body(long W, const long *weight, const Word *a,
                                                const Word *b, Word *out)
{
    long cost = 0;
    for (long w = 0; w < W; w++) {
        // Gathered from every plane before word w of out is written, which is what lets out be a
        // or b.
        Word any = 0;
        for (long p = 0; p < PLANES; p++)
            any |= a[p * W + w] & b[p * W + w];
        for (long p = 0; p < PLANES; p++)
            out[p * W + w] = fitch_join(a[p * W + w], b[p * W + w], any);
        cost += std::popcount(~any) * weight[w];
    }
    return cost;
}

// Gives the same sum as combine_body for the same sets, but stores nothing.
[[gnu::always_inline]] inline long join_cost_body(long W, const long *weight, const Word *a,
                                                  const Word *b)
{
    long cost = 0;
    for (long w = 0; w < W; w++) {
        Word any = 0;
        for (long p = 0; p < PLANES; p++)
            any |= a[p * W + w] & b[p * W + w];
        cost += std::popcount(~any) * weight[w];
    }
    return cost;
}

long combine_kernel(long W, const long *weight, const Word *a, const Word *b, Word *out)
{
    return combine_body(W, weight, a, b, out);
}

long join_cost_kernel(long W, const long *weight, const Word *a, const Word *b)
{
    return join_cost_body(W, weight, a, b);
}

template <long P> void edge_kernel(long W, const Word *a, const Word *b, Word *e)
{
    edge_body<P>(W, a, b, e);
}

} // namespace
