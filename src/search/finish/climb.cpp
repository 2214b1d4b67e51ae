// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/climb.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "alignment/matrix.h"
#include "parsimony/cpu.h"
#include "parsimony/site_patterns.h"
#include "support/fatal.h"
#include "support/memory.h"

namespace {

constexpr long PLANES = 5;
typedef std::uint64_t Word;

// The columns of one weighting as bit planes: equal columns merged, weight
// 0 dropped, each 64-bit word holding patterns of one weight; spare bits
// hold every state, so they never count a change.
struct Layout {
    Encoded_rows rows{nullptr, 0, 0}; // the leaves' sets, the columns' source
    long n = 0, words = 0;            // words per plane
    long planes = PLANES;             // 4 when every set holding the fifth state holds all five
    long constant = 0;                // the changes of the columns left out: the same on every tree
    std::vector<Word> leaf;           // per object, PLANES * words
    std::vector<long> weight;         // per word
    long stride() const { return PLANES * words; }
    const Word *leaf_set(long o) const { return leaf.data() + o * stride(); }
    long estride() const { return planes * words; } // words of an edge set
};

// Heaviest first, and within a weight the columns that change most first
// (on a tree, by changes, or, without one, by a guess: the objects whose sets
// lack the state most of them hold), so that a count that stops at a bound
// stops soonest.
void order_patterns(const Encoded_rows &rows, std::vector<Pattern> &pat, const long *changes)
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

// changes, when not null, gives each column's changes on a tree, which
// orders the columns of a weight.
Layout make_layout(const Encoded_rows &rows, const long *weights, const long *changes = nullptr)
{
    PXN_ASSERT(rows.row != nullptr);
    Layout lay;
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

// The hot kernels, the walks' steps and the reconnections' counts, are
// built for AVX2 too, and that copy runs where the CPU has it.
#if defined(__x86_64__)
#define POLISH_X86 1
#else
#define POLISH_X86 0
#endif

// Sites of a word where a and b share no state: ~any, into any (W words).
void meet_words(long W, const Word *a, const Word *b, Word *any)
{
    for (long w = 0; w < W; w++)
        any[w] = a[w] & b[w];
    for (long s = 1; s < PLANES; s++)
        for (long w = 0; w < W; w++)
            any[w] |= a[s * W + w] & b[s * W + w];
}

#if POLISH_X86
__attribute__((target("popcnt"))) long weigh_popcnt(const Layout &lay, const Word *any)
{
    long cost = 0;
    for (long w = 0; w < lay.words; w++)
        cost += __builtin_popcountll(~any[w]) * lay.weight[w];
    return cost;
}
#endif

// Whether weigh may count with POPCNT: set where the kernels are chosen.
bool weigh_by_popcnt = false;

// The weighted count of the sites whose bit of any is clear.
long weigh(const Layout &lay, const Word *any)
{
#if POLISH_X86
    if (weigh_by_popcnt)
        return weigh_popcnt(lay, any);
#endif
    long cost = 0;
    for (long w = 0; w < lay.words; w++)
        cost += std::popcount(~any[w]) * lay.weight[w];
    return cost;
}

// Scratch for the kernels, one record's words.
Word *scratch_words(long W)
{
    static std::vector<Word> buf;
    if (static_cast<long>(buf.size()) < 2 * PLANES * W)
        buf.resize(static_cast<std::size_t>(2 * PLANES * W));
    return buf.data();
}

void join_words(long W, const Word *a, const Word *b, const Word *any, Word *out)
{
    for (long s = 0; s < PLANES; s++)
        for (long w = 0; w < W; w++) {
            const Word x = a[s * W + w], y = b[s * W + w];
            out[s * W + w] = (x & y) | ((x | y) & ~any[w]);
        }
}

// The Fitch set of two subtrees joined into out; returns the weighted
// changes of the join.
long combine(const Layout &lay, const Word *a, const Word *b, Word *out)
{
    Word *any = scratch_words(lay.words);
    meet_words(lay.words, a, b, any);
    join_words(lay.words, a, b, any, out);
    return weigh(lay, any);
}

long join_cost(const Layout &lay, const Word *a, const Word *b)
{
    Word *any = scratch_words(lay.words);
    meet_words(lay.words, a, b, any);
    return weigh(lay, any);
}

// Edge sets are kept four words at a time: the P planes of four words side
// by side, so that a reconnection's count, which mostly stops within its
// first words, reads one stretch of memory and takes four words per vector.
// The words past the last are zero and weigh nothing. P planes: the fifth is
// left out where it never decides a change.
constexpr long at_word(long w, long p, long P) { return (w >> 2) * 4 * P + p * 4 + (w & 3); }

// The set of the edge between two subtrees, from their sets.
template <long P>
[[gnu::always_inline]] inline void edge_body(long W, const Word *a, const Word *b, Word *e)
{
    for (long w = 0; w < W; w++) {
        Word any = 0;
        for (long p = 0; p < P; p++)
            any |= a[p * W + w] & b[p * W + w];
        for (long p = 0; p < P; p++) {
            const Word x = a[p * W + w], y = b[p * W + w];
            e[at_word(w, p, P)] = (x & y) | ((x | y) & ~any);
        }
    }
}

// One step of a walk over one side of a cut, on the groups of four words
// listed in dirty only: into side the join of up and other (the pruned tree
// on one side of an edge), into e the set of that edge, the join of side and
// child. The groups where the new side still differs from whole, the whole
// tree's set there, go into still, and their count is returned; with whole
// null (the edge to a leaf, where the walk ends) none do.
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
            Word meet_any = 0;
            Word set[P];
            for (long p = 0; p < P; p++) {
                const Word x = up[p * W + w], y = other[p * W + w];
                set[p] = (x & y) | ((x | y) & ~any);
                side[p * W + w] = set[p];
                differ |= whole != nullptr ? set[p] ^ whole[p * W + w] : 0;
                meet_any |= set[p] & child[p * W + w];
            }
            for (long p = 0; p < P; p++) {
                const Word x = set[p], y = child[p * W + w];
                e[at_word(w, p, P)] = (x & y) | ((x | y) & ~meet_any);
            }
        }
        still[ns] = static_cast<std::int32_t>(g);
        ns += differ != 0 ? 1 : 0;
    }
    return ns;
}

// An edge set as a part holds it: group g (four words) from own where bit g
// of mask is set, else from base, the whole tree's set. Past 64 groups own
// is whole, and base is own.
struct Edge_set {
    const Word *base;
    const Word *own;
    std::uint64_t mask;
    const Word *group(long g, long P) const
    {
        return (g < 64 && ((mask >> g) & 1U) != 0U ? own : base) + g * 4 * P;
    }
};

// The first of the sets b[from..to) whose join with a costs less than limit
// (into cost), or to.
template <long P>
[[gnu::always_inline]] inline long scan_body(long W, const long *weight, const Word *a,
                                             const Edge_set *b, long from, long to, long limit,
                                             long *cost)
{
    for (long j = from; j < to; j++) {
        long c = 0;
        for (long g = 0; g < W / 4 && c < limit; g++) {
            const Word *s = b[j].group(g, P);
            for (long i = 0; i < 4; i++) {
                Word meet = 0;
                for (long p = 0; p < P; p++)
                    meet |= a[at_word(4 * g + i, p, P)] & s[p * 4 + i];
                c += __builtin_popcountll(~meet) * weight[4 * g + i];
            }
        }
        if (c < limit) {
            *cost = c;
            return j;
        }
    }
    return to;
}

#if POLISH_X86
template <long P>
__attribute__((target("avx2"))) void edge_avx2(long W, const Word *a, const Word *b, Word *e)
{
    edge_body<P>(W, a, b, e);
}

__attribute__((target("avx2"), always_inline)) inline __m256i load(const Word *q)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
}
__attribute__((target("avx2"), always_inline)) inline void store(Word *q, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), v);
}

// dirty_body a group a vector; without SIDE only e (for an edge to a leaf,
// where the walk ends).
template <long P, bool SIDE>
__attribute__((target("avx2"))) long
dirty_avx2_of(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
              const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    long ns = 0;
    for (long i = 0; i < nd; i++) {
        const long g = dirty[i], w = 4 * g;
        __m256i any = _mm256_setzero_si256();
        for (long p = 0; p < P; p++)
            any = _mm256_or_si256(any,
                                  _mm256_and_si256(load(up + p * W + w), load(other + p * W + w)));
        __m256i meet_any = _mm256_setzero_si256(), differ = _mm256_setzero_si256();
        __m256i set[P];
        for (long p = 0; p < P; p++) {
            const __m256i x = load(up + p * W + w), y = load(other + p * W + w);
            set[p] = _mm256_or_si256(_mm256_and_si256(x, y),
                                     _mm256_andnot_si256(any, _mm256_or_si256(x, y)));
            if constexpr (SIDE) {
                store(side + p * W + w, set[p]);
                differ = _mm256_or_si256(differ, _mm256_xor_si256(set[p], load(whole + p * W + w)));
            }
            meet_any = _mm256_or_si256(meet_any, _mm256_and_si256(set[p], load(child + p * W + w)));
        }
        for (long p = 0; p < P; p++) {
            const __m256i y = load(child + p * W + w);
            store(e + g * 4 * P + p * 4,
                  _mm256_or_si256(_mm256_and_si256(set[p], y),
                                  _mm256_andnot_si256(meet_any, _mm256_or_si256(set[p], y))));
        }
        if constexpr (SIDE) {
            still[ns] = static_cast<std::int32_t>(g);
            ns += _mm256_testz_si256(differ, differ) == 0 ? 1 : 0;
        }
    }
    return ns;
}

// whole null: the edge to a leaf, whose side no walk reads.
template <long P>
__attribute__((target("avx2"))) long
dirty_avx2(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
           const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    return whole != nullptr
               ? dirty_avx2_of<P, true>(W, dirty, nd, up, other, child, whole, side, e, still)
               : dirty_avx2_of<P, false>(W, dirty, nd, up, other, child, whole, side, e, still);
}

template <long P>
__attribute__((target("popcnt"))) long scan_popcnt(long W, const long *weight, const Word *a,
                                                   const Edge_set *b, long from, long to,
                                                   long limit, long *cost)
{
    return scan_body<P>(W, weight, a, b, from, to, limit, cost);
}

// scan_body a group a vector: the counts of each 64-bit lane by nibble
// lookup, weighed and summed, checked against limit after every group.
template <long P>
__attribute__((target("avx2"))) long scan_avx2(long W, const long *weight, const Word *a,
                                               const Edge_set *b, long from, long to, long limit,
                                               long *cost)
{
    const long groups = W / 4;
    const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                             1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f), ones = _mm256_set1_epi8(-1);
    for (long j = from; j < to; j++) {
        __m256i sum = _mm256_setzero_si256();
        long c = 0;
        for (long g = 0; g < groups && c < limit; g++) {
            const Word *s = b[j].group(g, P);
            __m256i meet = _mm256_setzero_si256();
            for (long p = 0; p < P; p++) {
                const __m256i x =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + g * 4 * P + p * 4));
                const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + p * 4));
                meet = _mm256_or_si256(meet, _mm256_and_si256(x, y));
            }
            const __m256i none = _mm256_xor_si256(meet, ones);
            const __m256i count = _mm256_add_epi8(
                _mm256_shuffle_epi8(nibbles, _mm256_and_si256(none, low)),
                _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(none, 4), low)));
            const __m256i lanes = _mm256_sad_epu8(count, _mm256_setzero_si256());
            const __m256i wv =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight + g * 4));
            sum = _mm256_add_epi64(sum, _mm256_mul_epu32(lanes, wv));
            const __m128i half =
                _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
            c = _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
        }
        if (c < limit) {
            *cost = c;
            return j;
        }
    }
    return to;
}
#endif

// The kernels for one layout, chosen once: the AVX2 and POPCNT copies where
// the CPU has them, and the planes the layout needs.
struct Kernels {
    void (*edge)(long, const Word *, const Word *, Word *);
    long (*dirty)(long, const std::int32_t *, long, const Word *, const Word *, const Word *,
                  const Word *, Word *, Word *, std::int32_t *);
    long (*scan)(long, const long *, const Word *, const Edge_set *, long, long, long, long *);
};

template <long P> Kernels kernels_of()
{
    Kernels k{[](long W, const Word *a, const Word *b, Word *e) { edge_body<P>(W, a, b, e); },
              [](long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
                 const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still) {
                  return dirty_body<P>(W, dirty, nd, up, other, child, whole, side, e, still);
              },
              [](long W, const long *weight, const Word *a, const Edge_set *b, long from, long to,
                 long limit,
                 long *cost) { return scan_body<P>(W, weight, a, b, from, to, limit, cost); }};
#if POLISH_X86
    const Isa isa = isa_allowed();
    weigh_by_popcnt = isa >= Isa::POPCNT;
    if (isa >= Isa::POPCNT)
        k.scan = scan_popcnt<P>;
    if (isa >= Isa::AVX2) {
        k.edge = edge_avx2<P>;
        k.dirty = dirty_avx2<P>;
        k.scan = scan_avx2<P>;
    }
#endif
    return k;
}

Kernels kernels_for(const Layout &lay)
{
    return lay.planes == 4 ? kernels_of<4>() : kernels_of<5>();
}

// An unrooted binary tree: objects 0..n-1 are the leaves (neighbour in slot
// 0), n..2n-3 the inner nodes, three neighbours each.
struct Tree {
    long n = 0;
    std::vector<std::array<std::int32_t, 3>> nb;
    long nodes() const { return 2 * n - 2; }
    bool leaf(long v) const { return v < n; }
    int slot(long v, long to) const
    {
        for (int k = 0; k < 3; k++)
            if (nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)] == to)
                return k;
        crash("internal error in the finishing search: no edge %ld-%ld", v, to);
    }
    void relink(long v, long from, long to)
    {
        nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(slot(v, from))] =
            static_cast<std::int32_t>(to);
    }
};

Tree from_branches(const Branch *b, long root, long n)
{
    Tree t;
    t.n = n;
    t.nb.assign(static_cast<std::size_t>(t.nodes()), {-1, -1, -1});
    const long nb = brcnt(n);
    // Leaves by object; inner records in record order; the root's own node last.
    std::vector<std::int32_t> node(static_cast<std::size_t>(nb));
    long inner = n;
    for (long i = 0; i < nb; i++)
        if (i != root)
            node[static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>(b[i].object != UNSET ? b[i].object : inner++);
    node[static_cast<std::size_t>(root)] = static_cast<std::int32_t>(inner);
    PXN_ASSERT(inner == 2 * n - 3);
    std::vector<int> used(static_cast<std::size_t>(t.nodes()), 0);
    auto link = [&](long x, long y) {
        t.nb[static_cast<std::size_t>(x)]
            [static_cast<std::size_t>(used[static_cast<std::size_t>(x)]++)] =
            static_cast<std::int32_t>(y);
        t.nb[static_cast<std::size_t>(y)]
            [static_cast<std::size_t>(used[static_cast<std::size_t>(y)]++)] =
            static_cast<std::int32_t>(x);
    };
    link(b[root].object, inner);
    for (long i = 0; i < nb; i++)
        if (i != root)
            link(node[static_cast<std::size_t>(i)], node[static_cast<std::size_t>(b[i].parent)]);
    return t;
}

// The tree as records rooted at object 0's leaf, children in a fixed order.
void to_branches(const Tree &t, Branch *b)
{
    const long nb = brcnt(t.n);
    long next = 0;
    struct Item {
        std::int32_t node, from, rec;
    };
    std::vector<Item> stack;
    const std::int32_t c0 = t.nb[0][0];
    b[0].parent = UNSET;
    b[0].object = 0;
    b[0].changes = UNSET;
    stack.push_back({c0, 0, 0});
    next = 1;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        // it.rec holds node it.node's place: its children are the other two.
        std::int32_t kids[2];
        int k = 0;
        for (int s = 0; s < 3; s++)
            if (t.nb[static_cast<std::size_t>(it.node)][static_cast<std::size_t>(s)] != it.from)
                kids[k++] = t.nb[static_cast<std::size_t>(it.node)][static_cast<std::size_t>(s)];
        std::int32_t rec[2];
        for (int c = 0; c < 2; c++) {
            rec[c] = static_cast<std::int32_t>(next++);
            Branch &r = b[rec[c]];
            r.parent = it.rec;
            r.changes = UNSET;
            if (t.leaf(kids[c])) {
                r.object = kids[c];
                r.left = r.right = UNSET;
            } else {
                r.object = UNSET;
                stack.push_back({kids[c], it.node, rec[c]});
            }
        }
        b[it.rec].left = rec[0];
        b[it.rec].right = rec[1];
    }
    PXN_ASSERT(next == nb);
}

// Each column's changes on t, unweighted, by a plain Fitch count.
std::vector<long> column_changes(const Encoded_rows &rows, const Tree &t)
{
    const long m = rows.m;
    std::vector<long> changes(static_cast<std::size_t>(m), 0);
    std::vector<unsigned char> set(static_cast<std::size_t>(t.nodes() * m));
    std::vector<std::int32_t> order{0}, parent(static_cast<std::size_t>(t.nodes()), -1);
    for (std::size_t i = 0; i < order.size(); i++)
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(order[i])])
            if (w >= 0 && w != parent[static_cast<std::size_t>(order[i])]) {
                parent[static_cast<std::size_t>(w)] = order[i];
                order.push_back(w);
            }
    for (std::size_t i = order.size(); i-- > 0;) {
        const long v = order[i];
        unsigned char *s = set.data() + v * m;
        if (t.leaf(v)) {
            std::memcpy(s, rows.row[v], static_cast<std::size_t>(m));
            if (v != 0)
                continue;
        } else {
            std::memset(s, 31, static_cast<std::size_t>(m));
        }
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(v)]) {
            if (w < 0 || w == parent[static_cast<std::size_t>(v)])
                continue;
            const unsigned char *c = set.data() + w * m;
            for (long k = 0; k < m; k++) {
                const unsigned both = s[k] & c[k];
                changes[static_cast<std::size_t>(k)] += both == 0U ? 1 : 0;
                s[k] = static_cast<unsigned char>(both != 0U ? both : s[k] | c[k]);
            }
        }
    }
    return changes;
}

// Every directed edge's Fitch set: d(v, k) is the set of the subtree at
// v's k-th neighbour, seen from v.
// e(v, k) is the set of the edge from v to its k-th neighbour, kept a word
// at a time.
// The whole tree's edges in depth-first order from object 0's leaf: edge i
// joins x[i] to y[i], y[i] the farther, with the whole tree's set[i]; the
// edges beyond node c, away from object 0, are first[c] to last[c]
// (exclusive), and c's own edge comes just before them.
struct Edge_order {
    std::vector<std::int32_t> x, y, first, last, parent;
    std::vector<Edge_set> set;
};

// e(v, k) is the set of the edge from v to its k-th neighbour, kept a word
// at a time.
struct Sets {
    const Layout *lay;
    std::vector<Word> d, e;
    Edge_order order;
    Word *at(long v, int k) { return d.data() + (v * 3 + k) * lay->stride(); }
    long estride() const { return lay->estride(); }
    Word *edge(long v, int k) { return e.data() + (v * 3 + k) * estride(); }
};

// Into out the set of the subtree at node seen from from: a leaf's own, or
// the join of node's two other sides; returns the changes of that join.
long set_away(const Tree &t, Sets &st, long node, long from, Word *out)
{
    const Layout &lay = *st.lay;
    if (t.leaf(node)) {
        std::memcpy(out, lay.leaf_set(node), static_cast<std::size_t>(lay.stride()) * sizeof(Word));
        return 0;
    }
    int k[2], c = 0;
    for (int s = 0; s < 3; s++)
        if (t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(s)] != from)
            k[c++] = s;
    return combine(lay, st.at(node, k[0]), st.at(node, k[1]), out);
}

// bfs: the nodes breadth first from object 0's leaf, each after parent.
void order_edges(const Tree &t, Sets &st, const std::vector<std::int32_t> &bfs,
                 const std::vector<std::int32_t> &parent)
{
    Edge_order &o = st.order;
    const std::size_t nodes = static_cast<std::size_t>(t.nodes()), edges = nodes - 1;
    o.x.resize(edges);
    o.y.resize(edges);
    o.set.resize(edges);
    o.first.resize(nodes);
    o.last.resize(nodes);
    o.parent = parent;
    std::vector<std::int32_t> todo{0};
    std::int32_t next = 0;
    while (!todo.empty()) {
        const std::int32_t c = todo.back();
        todo.pop_back();
        const std::int32_t p = parent[static_cast<std::size_t>(c)];
        if (p >= 0) {
            o.x[static_cast<std::size_t>(next)] = p;
            o.y[static_cast<std::size_t>(next)] = c;
            o.set[static_cast<std::size_t>(next++)] =
                Edge_set{st.edge(p, t.slot(p, c)), nullptr, 0};
        }
        o.first[static_cast<std::size_t>(c)] = next;
        for (const std::int32_t w : t.nb[static_cast<std::size_t>(c)])
            if (w >= 0 && w != p)
                todo.push_back(w);
    }
    // A subtree of k leaves has 2k - 2 edges; object 0's holds them all.
    std::vector<std::int32_t> leaves(nodes, 0);
    for (std::size_t i = bfs.size(); i-- > 1;) {
        const std::size_t v = static_cast<std::size_t>(bfs[i]);
        leaves[v] += t.leaf(bfs[i]) ? 1 : 0;
        leaves[static_cast<std::size_t>(parent[v])] += leaves[v];
    }
    for (std::size_t c = 0; c < nodes; c++)
        o.last[c] = o.first[c] + (c == 0 ? static_cast<std::int32_t>(edges) : 2 * leaves[c] - 2);
}

// Both passes from object 0's leaf; returns the tree's length.
long compute_sets(const Tree &t, Sets &st)
{
    const Layout &lay = *st.lay;
    st.d.resize(static_cast<std::size_t>(t.nodes() * 3 * lay.stride()));
    std::vector<std::int32_t> order, parent(static_cast<std::size_t>(t.nodes()), -1);
    order.reserve(static_cast<std::size_t>(t.nodes()));
    order.push_back(0);
    for (std::size_t i = 0; i < order.size(); i++) {
        const long v = order[i];
        for (int k = 0; k < (t.leaf(v) ? 1 : 3); k++) {
            const std::int32_t w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)];
            if (w != parent[static_cast<std::size_t>(v)]) {
                parent[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(v);
                order.push_back(w);
            }
        }
    }
    long len = 0;
    for (std::size_t i = order.size(); i-- > 1;) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        len += set_away(t, st, v, p, st.at(p, t.slot(p, v)));
    }
    len += join_cost(lay, lay.leaf_set(0), st.at(0, 0)) + lay.constant;
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        set_away(t, st, p, v, st.at(v, t.slot(v, p)));
    }
    const Kernels k = kernels_for(lay);
    st.e.resize(static_cast<std::size_t>(t.nodes() * 3 * st.estride()));
    for (long v = 0; v < t.nodes(); v++)
        for (int s = 0; s < (t.leaf(v) ? 1 : 3); s++) {
            const long w = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)];
            k.edge(lay.words, st.at(v, s), st.at(w, t.slot(w, v)), st.edge(v, s));
        }
    order_edges(t, st, order, parent);
    return len;
}

// A rearrangement: the tree cut at the edge u-v; the part holding u (u
// taken out from between its other two neighbours) joined by u to its edge
// x-y, the part holding v (likewise, unless v is a leaf) by v to its edge
// p-q. With p-q the edge v was taken from, it is a subtree move (SPR).
struct Move {
    std::int32_t u, v, x, y, p, q;
    long cost; // of the join of the two parts at these edges
};

// Takes v out from between its two neighbours other than u, which it joins.
void take_out(Tree &t, long v, long u)
{
    int k[2], c = 0;
    for (int s = 0; s < 3; s++)
        if (t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(s)] != u)
            k[c++] = s;
    const std::int32_t a = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k[0])];
    const std::int32_t b = t.nb[static_cast<std::size_t>(v)][static_cast<std::size_t>(k[1])];
    t.relink(a, v, b);
    t.relink(b, v, a);
}

// Puts v, hanging from u, into the edge x-y.
void put_in(Tree &t, long v, long u, std::int32_t x, std::int32_t y)
{
    t.relink(x, y, v);
    t.relink(y, x, v);
    auto &nb = t.nb[static_cast<std::size_t>(v)];
    const int ku = t.slot(v, u);
    nb[static_cast<std::size_t>((ku + 1) % 3)] = x;
    nb[static_cast<std::size_t>((ku + 2) % 3)] = y;
}

void apply(Tree &t, const Move &mv)
{
    take_out(t, mv.u, mv.v);
    if (!t.leaf(mv.v))
        take_out(t, mv.v, mv.u);
    put_in(t, mv.u, mv.v, mv.x, mv.y);
    if (!t.leaf(mv.v))
        put_in(t, mv.v, mv.u, mv.p, mv.q);
}

// One part of a cut tree, with the set of each of its edges.
struct Part {
    long estride = 0; // words of an edge set
    long count = 0;
    std::vector<std::int32_t> x, y;
    std::vector<Edge_set> set_of;
    std::vector<Word> sets;
    void reset(long edges, long es)
    {
        estride = es;
        count = 0;
        x.resize(static_cast<std::size_t>(edges));
        y.resize(static_cast<std::size_t>(edges));
        set_of.resize(static_cast<std::size_t>(edges));
        sets.resize(static_cast<std::size_t>(edges * es));
    }
    void add(long a, long b, const Edge_set &set)
    {
        x[static_cast<std::size_t>(count)] = static_cast<std::int32_t>(a);
        y[static_cast<std::size_t>(count)] = static_cast<std::int32_t>(b);
        set_of[static_cast<std::size_t>(count++)] = set;
    }
    // Edges from to to of the whole tree's order, with its sets.
    void add(const Edge_order &o, long from, long to)
    {
        const std::size_t n = static_cast<std::size_t>(to - from);
        std::copy_n(o.x.begin() + from, n, x.begin() + count);
        std::copy_n(o.y.begin() + from, n, y.begin() + count);
        std::copy_n(o.set.begin() + from, n, set_of.begin() + count);
        count += to - from;
    }
    // Room for the next edge's own set.
    Word *room() { return sets.data() + count * estride; }
    // An edge whose set is all the part's own.
    Word *add(long a, long b)
    {
        Word *own = room();
        add(a, b, Edge_set{own, own, ~std::uint64_t{0}});
        return own;
    }
    const Edge_set &set(long i) const { return set_of[static_cast<std::size_t>(i)]; }
    // Edge i's set in one piece, in out unless it is one already.
    const Word *whole_set(long i, long P, Word *out) const
    {
        const Edge_set &e = set(i);
        if (e.base == e.own)
            return e.own;
        std::memcpy(out, e.base, static_cast<std::size_t>(estride) * sizeof(Word));
        for (std::uint64_t m = e.mask; m != 0U; m &= m - 1) {
            const long g = std::countr_zero(m);
            std::memcpy(out + g * 4 * P, e.own + g * 4 * P,
                        static_cast<std::size_t>(4 * P) * sizeof(Word));
        }
        return out;
    }
};

// Walks one part from x, entered from p, up the part's set on p's side:
// the set of every edge beyond x goes into part. A word of up equal to the
// whole tree's set of p's side seen from x gives that word of every set
// beyond x as the whole tree has it, so only the groups of four words that
// differ (dirty, nd of them) are worked out, and the edges take the rest
// from the whole tree's sets.
struct Walker {
    const Tree &t;
    Sets &st;
    const Kernels &k;
    Part *part;
    void walk(long x, long p, const Word *up, Word *pool, const std::int32_t *dirty, long nd)
    {
        if (t.leaf(x))
            return;
        const long W = st.lay->words, stride = st.lay->stride(), P = st.lay->planes;
        int ks[2], c = 0;
        for (int sl = 0; sl < 3; sl++)
            if (t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(sl)] != p)
                ks[c++] = sl;
        for (int i = 0; i < 2; i++) {
            const long y = t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(ks[i])];
            const Word *whole = st.edge(x, ks[i]);
            if (nd == 0) {
                part->add(x, y, Edge_set{whole, nullptr, 0});
                beyond(y, x);
                continue;
            }
            Word *e = part->room();
            Edge_set set{whole, e, 0};
            if (W / 4 > 64) { // past a mask's groups: all its own
                std::memcpy(e, whole, static_cast<std::size_t>(P * W) * sizeof(Word));
                set.base = e;
            } else {
                for (long d = 0; d < nd; d++)
                    set.mask |= std::uint64_t{1} << dirty[d];
            }
            part->add(x, y, set);
            std::int32_t *still = reinterpret_cast<std::int32_t *>(pool + stride);
            const long ns = k.dirty(W, dirty, nd, up, st.at(x, ks[1 - i]), st.at(x, ks[i]),
                                    t.leaf(y) ? nullptr : st.at(y, t.slot(y, x)), pool, e, still);
            walk(y, x, pool, pool + stride + W, still, ns);
        }
    }
    // The edges beyond x, entered from p, where every set is the whole tree's.
    void beyond(long x, long p)
    {
        const Edge_order &o = st.order;
        const std::size_t ux = static_cast<std::size_t>(x), up = static_cast<std::size_t>(p);
        if (o.parent[ux] == p) {
            part->add(o, o.first[ux], o.last[ux]);
        } else { // all but p's edge and those beyond it
            part->add(o, 0, o.first[up] - 1);
            part->add(o, o.last[up], static_cast<long>(o.x.size()));
        }
    }
    // The part on node's side of the cut from from: node taken out, its
    // other two neighbours joined (a leaf is a part of one edge, its own).
    void cut(long node, long from, Word *pool)
    {
        const Layout &lay = *st.lay;
        const long W = lay.words, P = lay.planes;
        if (t.leaf(node)) {
            Word *e = part->add(-1, -1);
            const Word *s = st.at(from, t.slot(from, node));
            for (long w = 0; w < W; w++)
                for (long p = 0; p < P; p++)
                    e[at_word(w, p, P)] = s[p * W + w];
            return;
        }
        int ks[2], c = 0;
        for (int sl = 0; sl < 3; sl++)
            if (t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(sl)] != from)
                ks[c++] = sl;
        const long a = t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(ks[0])];
        const long b = t.nb[static_cast<std::size_t>(node)][static_cast<std::size_t>(ks[1])];
        k.edge(W, st.at(node, ks[0]), st.at(node, ks[1]), part->add(a, b));
        std::int32_t *dirty = reinterpret_cast<std::int32_t *>(pool);
        for (int i = 0; i < 2; i++) {
            const long x = i == 0 ? a : b;
            // The groups where the side beyond the cut differs from the whole
            // tree's, which holds this part's other half and the cut-off one.
            const Word *up = st.at(node, ks[1 - i]), *whole = st.at(x, t.slot(x, node));
            long nd = 0;
            for (long g = 0; g < W / 4; g++) {
                bool same = true;
                for (long p = 0; p < P; p++)
                    same = same && std::memcmp(up + p * W + 4 * g, whole + p * W + 4 * g,
                                               4 * sizeof(Word)) == 0;
                if (!same)
                    dirty[nd++] = static_cast<std::int32_t>(g);
            }
            walk(x, node, up, pool + W, dirty, nd);
        }
    }
};

// Every rearrangement of t, a cut at a time: see(move, base), base the cost
// of the join where the parts are, for each cut whose base see.wants; see
// gets only moves that cost less than see.limit(base). Subtree moves only
// unless tbr. Cuts are taken from first on (a place in the order of inner
// nodes); returns where the next call is to go on from.
template <class F> long each_move(const Tree &t, Sets &st, F &see, bool tbr, long first = 0)
{
    const Layout &lay = *st.lay;
    const Kernels k = kernels_for(lay);
    const long stride = lay.stride(), W = lay.words;
    const long *weight = lay.weight.data();
    std::vector<Word> pool(static_cast<std::size_t>((t.nodes() + 2) * (stride + W)));
    Part ru, sv;
    ru.reset(2 * t.n, lay.estride());
    sv.reset(2 * t.n, lay.estride());
    std::vector<Word> rowset(static_cast<std::size_t>(lay.estride()));
    const long inner = t.nodes() - t.n;
    for (long i = 0; i < inner; i++) {
        const long u = t.n + (first + i) % inner;
        for (int kv = 0; kv < 3; kv++) {
            const long v = t.nb[static_cast<std::size_t>(u)][static_cast<std::size_t>(kv)];
            if (!t.leaf(v) && v < u)
                continue; // an edge between inner nodes is cut from its higher end
            const long base = join_cost(lay, st.at(u, kv), st.at(v, t.slot(v, u)));
            if (!see.wants(base))
                continue;
            ru.count = sv.count = 0;
            Walker{t, st, k, &ru}.cut(u, v, pool.data());
            Walker{t, st, k, &sv}.cut(v, u, pool.data());
            // The joins of one part's edge a with the other part's edges
            // from on.
            auto row = [&](const Part &one, long a, const Part &other, long from, bool a_in_ru) {
                const Word *set = one.whole_set(a, lay.planes, rowset.data());
                for (long j = from;; j++) {
                    long cost = 0;
                    const long limit = see.limit(base);
                    j = k.scan(W, weight, set, other.set_of.data(), j, other.count, limit, &cost);
                    if (j == other.count)
                        return;
                    const long e = a_in_ru ? a : j, f = a_in_ru ? j : a;
                    see(Move{static_cast<std::int32_t>(u), static_cast<std::int32_t>(v),
                             ru.x[static_cast<std::size_t>(e)], ru.y[static_cast<std::size_t>(e)],
                             sv.x[static_cast<std::size_t>(f)], sv.y[static_cast<std::size_t>(f)],
                             cost},
                        base);
                }
            };
            // The subtree moves first: either part moved whole.
            row(sv, 0, ru, 1, false);
            row(ru, 0, sv, 1, true);
            if (tbr)
                for (long f = 1; f < sv.count; f++)
                    row(sv, f, ru, 1, false);
            if (see.done())
                return (first + i + 1) % inner;
        }
    }
    return first;
}

// The best move met, taken while it is shorter.
struct Best_move {
    Move mv{-1, -1, -1, -1, -1, -1, 0};
    long gain = 0;
    bool first = false; // stop at the first cut that gives a gain
    bool wants(long base) const { return base > gain; }
    long limit(long base) const { return base - gain; }
    bool done() const { return first && gain > 0; }
    void operator()(const Move &m, long base)
    {
        if (base - m.cost > gain) {
            gain = base - m.cost;
            mv = m;
        }
    }
};

// Climbs by the first shorter move found, going on from where the last one
// was, until a whole pass finds none: subtree moves while they shorten the
// tree, then (with tbr) every reconnection. Returns the length.
long climb(Tree &t, const Layout &lay, bool tbr)
{
    Sets st{&lay, {}, {}, {}};
    long len = compute_sets(t, st);
    bool wide = false;
    for (long at = 0;;) {
        Best_move best;
        best.first = true;
        at = each_move(t, st, best, wide, at);
        if (best.gain <= 0) {
            if (wide || !tbr)
                return len;
            wide = true;
            continue;
        }
        wide = false;
        apply(t, best.mv);
        const long was = len;
        len = compute_sets(t, st);
        PXN_ASSERT(len == was - best.gain);
    }
}

// Pushes t; a literal stack keeps whole trees, so it gets the leaves' sets.
long push_tree(Treestack *sp, const Tree &t, Branch *scratch, const Encoded_rows &rows)
{
    to_branches(t, scratch);
    if (sp->literal)
        ss_init(scratch, rows.row, brcnt(t.n), rows.m);
    return treestack_push(sp, scratch, 0);
}

// What one pass over a tree finds: the best shorter move, and the moves to
// trees of the same length.
struct Scan {
    // Enough for the scans that may follow: on trees with many edges of no
    // change nearly every reconnection of a part can cost the same.
    static constexpr std::size_t MAX_EQUAL = 64;
    Best_move best;
    std::vector<Move> equal;
    bool wants(long) const { return true; }
    long limit(long base) const { return equal.size() < MAX_EQUAL ? base + 1 : base; }
    bool done() const { return best.gain > 0; }
    void operator()(const Move &m, long base)
    {
        best(m, base);
        if (m.cost == base && equal.size() < MAX_EQUAL)
            equal.push_back(m);
    }
};

// At most this many trees of the best length are scanned for neighbours of
// the same length: each scan costs a pass over every rearrangement.
constexpr long MAX_SCANS = 8;

// Beyond this many objects a pass over every reconnection takes seconds: one
// tree starts the climb, and the optima it ends on are all that is scanned.
constexpr long LARGE = 1000;

// A tree's key among the trees held, as the stack keys it.
std::uint64_t tree_hash(const Tree &t, Branch *scratch)
{
    to_branches(t, scratch);
    return treestack_hash(scratch, 0, t.n);
}

// Climbs from each of starts; returns the optima of the best length, and
// that length in best.
std::vector<Tree> climb_all(std::vector<Tree> starts, const Layout &lay, long &best)
{
    best = LONG_MAX;
    std::vector<Tree> optima;
    for (Tree &t : starts) {
        const long len = climb(t, lay, true);
        if (len < best) {
            best = len;
            optima.clear();
        }
        if (len == best)
            optima.push_back(std::move(t));
    }
    return optima;
}

// The trees of the optima's length met breadth first from them: every tree
// put into sp is one that no rearrangement shortens. A shorter tree met on
// the way is climbed from, and the search of its length begins again from
// it. best is the optima's length; returns the length of the trees put in.
long collect(Treestack *sp, std::vector<Tree> queue, const Layout &lay, long best)
{
    Branch *scratch = treealloc(brcnt(lay.n), lay.rows.m);
    Sets st{&lay, {}, {}, {}};
    treestack_clear(sp);
    std::unordered_set<std::uint64_t> queued;
    for (const Tree &t : queue)
        queued.insert(tree_hash(t, scratch));
    for (std::size_t i = 0, scans = 0;
         i < queue.size() && scans < (lay.n > LARGE ? 0 : MAX_SCANS) && sp->next < MAX_TREES; i++) {
        Tree cur = queue[i];
        compute_sets(cur, st);
        Scan scan;
        each_move(cur, st, scan, true);
        scans++;
        if (scan.best.gain > 0) {
            best = climb(cur, lay, true);
            treestack_clear(sp);
            queued.clear();
            queue.assign(1, std::move(cur));
            i = static_cast<std::size_t>(-1);
            continue;
        }
        if (push_tree(sp, cur, scratch, lay.rows) == 0)
            continue;
        for (const Move &m : scan.equal) {
            if (queue.size() >= static_cast<std::size_t>(MAX_SCANS))
                break; // no scan is left for more
            Tree moved = cur;
            apply(moved, m);
            if (queued.insert(tree_hash(moved, scratch)).second)
                queue.push_back(std::move(moved));
        }
    }
    // The scans ran out before a tree was put in (just after a shorter tree
    // was met, or on the trees given): those ended climbs, so are optima.
    for (std::size_t i = 0; sp->next == 0 && i < queue.size() && i < MAX_SCANS; i++)
        push_tree(sp, queue[i], scratch, lay.rows);
    std::free(scratch);
    return best;
}

// At most this many of a stack's trees start a climb, spread over the
// stack: the annealing leaves up to 10000 trees of one length, mostly
// neighbours of one another, that climb to the same optima.
constexpr long MAX_STARTS = 4;

// Empties sp; the trees that start a climb, top first, taken apart only
// when chosen.
std::vector<Tree> take_starts(Treestack *sp, const Encoded_rows &rows)
{
    const long n = rows.n, count = sp->next;
    const long starts = std::min(count, n > LARGE ? 1 : MAX_STARTS);
    Branch *scratch = treealloc(brcnt(n), rows.m);
    std::vector<Tree> trees;
    long root;
    for (long j = 0; treestack_pop(scratch, &root, sp, rows.row) == 1; j++)
        if (static_cast<long>(trees.size()) < starts &&
            j == static_cast<long>(trees.size()) * count / starts)
            trees.push_back(from_branches(scratch, root, n));
    std::free(scratch);
    return trees;
}

std::uint64_t splitmix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The climbs from the stack's trees that both finishes begin with.
struct Climbed {
    std::vector<long> changes; // each column's, on the first start
    Layout lay;
    std::vector<Tree> optima;
    long best;
};

Climbed climb_starts(Treestack *sp, const Encoded_rows &rows, const long *weights)
{
    std::vector<Tree> starts = take_starts(sp, rows);
    PXN_ASSERT(!starts.empty());
    Climbed c;
    c.changes = column_changes(rows, starts.front());
    c.lay = make_layout(rows, weights, c.changes.data());
    c.optima = climb_all(std::move(starts), c.lay, c.best);
    return c;
}

} // namespace

long polish(Treestack *sp, const Encoded_rows &rows, const long *weights)
{
    Climbed c = climb_starts(sp, rows, weights);
    return collect(sp, std::move(c.optima), c.lay, c.best);
}

long ratchet_rounds(long n) { return std::clamp(40000 / std::max(n, 1L), 10L, 100L); }

long ratchet(Treestack *sp, const Encoded_rows &rows, const long *weights, long rounds,
             std::uint64_t seed, std::FILE *progress)
{
    // The rounds keep the distinct optima of the best length; the trees of
    // that length around them are collected once, at the end.
    Climbed c = climb_starts(sp, rows, weights);
    const std::vector<long> &changes = c.changes;
    const Layout &lay = c.lay;
    std::vector<Tree> &optima = c.optima;
    long best = c.best;
    const long m = rows.m, n = rows.n;
    Branch *scratch = treealloc(brcnt(n), m);
    std::unordered_set<std::uint64_t> held;
    auto hold = [&](const Tree &t) { return held.insert(tree_hash(t, scratch)).second; };
    std::erase_if(optima, [&](const Tree &t) { return !hold(t); });
    std::vector<long> heavy(weights, weights + m);
    std::uint64_t state = seed;
    const auto start = std::chrono::steady_clock::now();
    for (long round = 1; round <= rounds; round++) {
        // Each column twice as heavy with probability 1/4: the climb is led
        // off the optimum along the columns that now weigh more.
        for (long k = 0; k < m; k++)
            heavy[k] = weights[k] * ((splitmix(state) & 3U) == 0U ? 2 : 1);
        // From one of the optima held, drawn: rounds from different optima
        // reach further than rounds from the latest.
        Tree t = optima[splitmix(state) % optima.size()];
        climb(t, make_layout(rows, heavy.data(), changes.data()), false);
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
