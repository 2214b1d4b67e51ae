// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsimony/word_layout.h"

#include <algorithm>
#include <utility>

#include "parsimony/site_patterns.h"
#include "support/fatal.h"

// Heaviest first, and within a weight the columns that change most first
// (on a tree, by changes, or, without one, by a guess: the objects whose sets
// lack the state most of them hold), so that a count that stops at a bound
// stops soonest.
static void order_patterns(const Encoded_rows &rows, std::vector<Pattern> &pat, const long *changes)
{
    std::vector<std::pair<long, Pattern>> by(pat.size());
    for (std::size_t q = 0; q < pat.size(); q++) {
        const long k = pat[q].column;
        long spread;
        if (changes != nullptr) {
            spread = changes[k];
        } else {
            long holds[PLANES] = {};
            for (long o = 0; o < rows.n; o++)
                for (long st = 0; st < PLANES; st++)
                    holds[st] += (rows.row[o][k] >> st) & 1U;
            spread = rows.n - *std::max_element(holds, holds + PLANES);
        }
        by[q] = {spread, pat[q]};
    }
    std::stable_sort(by.begin(), by.end(), [](const auto &a, const auto &b) {
        return a.second.weight != b.second.weight ? a.second.weight > b.second.weight
                                                  : a.first > b.first;
    });
    for (std::size_t q = 0; q < pat.size(); q++)
        pat[q] = by[q].second;
}

Word_layout make_word_layout(const Encoded_rows &rows, const long *weights, const long *changes)
{
    PXN_ASSERT(rows.row != nullptr);
    Word_layout lay;
    lay.rows = rows;
    lay.n = rows.n;
    // The evaluator's patterns: the columns whose changes are the same on
    // every tree are left out, and their changes kept in constant.
    std::vector<Pattern> pat(static_cast<std::size_t>(std::max(1L, rows.m)));
    const long found = find_patterns(rows.row, rows.m, rows.n, weights, pat.data());
    // A full set stays full through every join, so its fifth bit never
    // decides a change where no other set holds it: the walks and counts
    // leave that plane out.
    lay.planes = planes_needed(rows.row, rows.m, rows.n);
    pat.resize(static_cast<std::size_t>(
        drop_uninformative(rows.row, rows.n, lay.planes, pat.data(), found, &lay.constant)));
    order_patterns(rows, pat, changes);
    // Word and bit of each pattern: a new word wherever the weight changes.
    std::vector<std::pair<long, long>> at(pat.size());
    long w = -1, bit = 64;
    for (std::size_t p = 0; p < pat.size(); p++) {
        if (bit == 64 || pat[p].weight != lay.weight.back()) {
            w++;
            bit = 0;
            lay.weight.push_back(pat[p].weight);
        }
        at[p] = {w, bit++};
    }
    // Whole groups of four words: the ones past the last pattern hold every
    // state and weigh nothing.
    lay.words = std::max(4L, (w + 1 + 3) / 4 * 4);
    if (lay.weight.empty())
        lay.weight.push_back(0);
    lay.weight.resize(static_cast<std::size_t>(lay.words), 0);
    lay.leaf.assign(static_cast<std::size_t>(lay.n * lay.stride()), ~Word{0});
    for (long o = 0; o < lay.n; o++) {
        Word *set = lay.leaf.data() + o * lay.stride();
        for (std::size_t p = 0; p < pat.size(); p++) {
            const unsigned s = rows.row[o][pat[p].column];
            const Word mask = Word{1} << at[p].second;
            for (long pl = 0; pl < PLANES; pl++)
                if (((s >> pl) & 1U) == 0U)
                    set[pl * lay.words + at[p].first] &= ~mask;
        }
    }
    return lay;
}
