// SPDX-License-Identifier: GPL-3.0-or-later
#include "split_sets.h"

// Lists a split's leaves by clearing the lowest set bit each round: bit 3 of word 1 gives leaf 67.
void Split_sets::leaves(std::uint32_t seq, std::vector<std::int32_t> &out) const
{
    out.clear();
    const std::uint64_t *bits = of(seq);
    for (std::size_t w = 0; w < words_; w++)
        for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
            out.push_back(static_cast<std::int32_t>(64 * w) + __builtin_ctzll(b));
}
