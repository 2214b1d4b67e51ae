// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The finishing search's bit-plane layout of one weighting: the columns as
// 64-bit words per state plane, equal columns merged, weight 0 dropped, each
// word holding patterns of one weight. Reads only the rows and weights it is
// given.
#include <cstdint>
#include <vector>

#include "alignment/matrix.h"

constexpr long PLANES = 5;
typedef std::uint64_t Word;

// Spare bits hold every state, so they never count a change.
struct Word_layout {
    Encoded_rows rows{nullptr, 0, 0}; // the leaves' sets, the columns' source
    long n = 0, words = 0;            // words per plane, a multiple of four
    long planes = PLANES;             // 4 when every set holding the fifth state holds all five
    long constant = 0;                // the changes of the columns left out: the same on every tree
    std::vector<Word> leaf;           // per object, PLANES * words
    std::vector<long> weight;         // per word
    long stride() const { return PLANES * words; }
    const Word *leaf_set(long o) const { return leaf.data() + o * stride(); }
    long estride() const { return planes * words; } // words of an edge set
};

// The layout of rows under weights; changes, when not null, gives each
// column's changes on a tree, which orders the columns of a weight (those
// that change most first, so that a count that stops at a bound stops
// soonest).
Word_layout make_word_layout(const Encoded_rows &rows, const long *weights,
                             const long *changes = nullptr);

// Edge sets are kept four words at a time: the P planes of four words side
// by side, so that a reconnection's count, which mostly stops within its
// first words, reads one stretch of memory and takes four words per vector.
// The words past the last are zero and weigh nothing. P planes: the fifth is
// left out where it never decides a change.
constexpr long at_word(long w, long p, long P) { return (w >> 2) * 4 * P + p * 4 + (w & 3); }

// An edge set as a part of a cut tree holds it: group g (four words) from
// own where bit g of mask is set, else from base, the whole tree's set. Past
// 64 groups own is whole, and base is own.
struct Edge_set {
    const Word *base;
    const Word *own;
    std::uint64_t mask;
    const Word *group(long g, long P) const
    {
        return (g < 64 && ((mask >> g) & 1U) != 0U ? own : base) + g * 4 * P;
    }
};
