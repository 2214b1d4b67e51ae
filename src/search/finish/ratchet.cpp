// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/ratchet.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "random/draws.h"
#include "search/finish/climb_internal.h"

long ratchet_rounds(long n) { return std::clamp(40000 / std::max(n, 1L), 10L, 100L); }

long ratchet(Treestack *sp, const Encoded_rows &rows, const long *weights, long rounds,
             std::uint64_t seed, std::FILE *progress)
{
    // The rounds keep the distinct optima of the best length; the trees of
    // that length around them are collected once, at the end.
    Climbed c = climb_starts(sp, rows, weights);
    const std::vector<long> &changes = c.changes;
    const Word_layout &lay = c.lay;
    std::vector<Unrooted_tree> &optima = c.optima;
    long best = c.best;
    const long m = rows.m, n = rows.n;
    Branch *scratch = treealloc(brcnt(n), m);
    std::unordered_set<std::uint64_t> held;
    auto hold = [&](const Unrooted_tree &t) { return held.insert(tree_hash(t, scratch)).second; };
    std::erase_if(optima, [&](const Unrooted_tree &t) { return !hold(t); });
    std::vector<long> heavy(weights, weights + m);
    std::uint64_t state = seed;
    const auto start = std::chrono::steady_clock::now();
    for (long round = 1; round <= rounds; round++) {
        // Each column twice as heavy with probability 1/4: the climb is led
        // off the optimum along the columns that now weigh more.
        for (long k = 0; k < m; k++)
            heavy[k] = weights[k] * ((splitmix64(state) & 3U) == 0U ? 2 : 1);
        // From one of the optima held, drawn: rounds from different optima
        // reach further than rounds from the latest.
        Unrooted_tree t = optima[splitmix64(state) % optima.size()];
        climb(t, make_word_layout(rows, heavy.data(), changes.data()), false);
        // Reconnections, whose last pass costs most of a round, only for a
        // tree that subtree moves bring to the best length or below: the
        // others are not kept.
        long len = climb(t, lay, false);
        if (len <= best)
            len = climb(t, lay, true);
        if (len < best) {
            best = len;
            optima.clear();
            held.clear();
        }
        if (len == best && static_cast<long>(optima.size()) < MAX_TREES && hold(t))
            optima.push_back(std::move(t));
        if (progress != nullptr) {
            std::fprintf(
                progress, "%-16ld%-16ld%-16ld%.2f\n", round, best, static_cast<long>(optima.size()),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::fflush(progress); // a round can take seconds: show it as it ends
        }
    }
    // The latest optima first: the scans start from them.
    std::reverse(optima.begin(), optima.end());
    best = collect(sp, std::move(optima), lay, best);
    std::free(scratch);
    return best;
}
