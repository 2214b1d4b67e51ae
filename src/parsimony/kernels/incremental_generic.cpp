// SPDX-License-Identifier: GPL-3.0-or-later
// The portable kernel: 64-bit words and popcount. A record's set is the
// intersection of its children's where that is not empty, else their union,
// which counts a change; any = 0 marks the changes.
#include <bit>
#include <cstdint>

#include "parsimony/fitch_internal.h"
#include "parsimony/fitch_join.h"

namespace fitch_parts {
namespace {

long weigh(const Layout &lay, const std::uint64_t *c, long b)
{
    long cnt = 0;
    for (long t = lay.first_term[b]; t < lay.first_term[b + 1]; t++) {
        long k = 0;
        for (long w = 0; w < WORDS; w++)
            k += std::popcount(c[w] & lay.term_mask[t * WORDS + w]);
        cnt += k * static_cast<long>(lay.term_mult[t]);
    }
    return cnt;
}

// Word w of one block: the node's set into set (P planes, WORDS apart);
// returns any.
template <long P>
inline std::uint64_t node_word(const std::uint64_t *l, const std::uint64_t *r, long w,
                               std::uint64_t *set)
{
    std::uint64_t any = 0;
    for (long s = 0; s < P; s++)
        any |= l[s * WORDS + w] & r[s * WORDS + w];
    for (long s = 0; s < P; s++)
        set[s * WORDS] = fitch_join(l[s * WORDS + w], r[s * WORDS + w], any);
    return any;
}

template <long P>
long step(const Layout &lay, std::uint64_t *dst, const std::uint64_t *l, const std::uint64_t *r,
          const std::uint64_t *old, Pxn_bool *differs)
{
    long cnt = 0;
    std::uint64_t diff = 0;
    for (long b = 0; b < lay.nblk; b++) {
        std::uint64_t c[WORDS];
        for (long w = 0; w < WORDS; w++) {
            c[w] = ~node_word<P>(l, r, w, dst + w);
            for (long s = 0; s < P; s++)
                diff |= dst[s * WORDS + w] ^ old[s * WORDS + w];
        }
        cnt += weigh(lay, c, b);
        dst += P * WORDS, l += P * WORDS, r += P * WORDS, old += P * WORDS;
    }
    *differs = diff != 0 ? PXN_TRUE : PXN_FALSE;
    return cnt;
}

template <long P>
long root(const Layout &lay, const std::uint64_t *l, const std::uint64_t *r,
          const std::uint64_t *own)
{
    long cnt = 0;
    for (long b = 0; b < lay.nblk; b++) {
        std::uint64_t c1[WORDS], c2[WORDS];
        for (long w = 0; w < WORDS; w++) {
            std::uint64_t set[P * WORDS];
            c1[w] = ~node_word<P>(l, r, w, set);
            std::uint64_t meet = 0;
            for (long s = 0; s < P; s++)
                meet |= own[s * WORDS + w] & set[s * WORDS];
            c2[w] = ~meet;
        }
        cnt += weigh(lay, c1, b) + weigh(lay, c2, b);
        l += P * WORDS, r += P * WORDS, own += P * WORDS;
    }
    return cnt;
}

} // namespace
} // namespace fitch_parts

Fitch_passes fitch_passes_generic(long planes)
{
    using namespace fitch_parts;
    return passes_for<step<4>, root<4>, step<5>, root<5>>(planes);
}
