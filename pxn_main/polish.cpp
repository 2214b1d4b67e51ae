// SPDX-License-Identifier: GPL-3.0-or-later
#include "polish.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "datops.h"
#include "err.h"
#include "mops.h"

namespace {

constexpr long PLANES = 5;
typedef std::uint64_t Word;

// The columns of one weighting as bit planes: equal columns merged, weight
// 0 dropped, each 64-bit word holding patterns of one weight; spare bits
// hold every state, so they never count a change.
struct Layout {
    long n = 0, words = 0;    // words per plane
    long planes = PLANES;     // 4 when every set holding the fifth state holds all five
    std::vector<Word> leaf;   // per object, PLANES * words
    std::vector<long> weight; // per word
    long stride() const { return PLANES * words; }
    const Word *leaf_set(long o) const { return leaf.data() + o * stride(); }
};

struct Pattern {
    long column, weight;
};

std::vector<Pattern> find_patterns(const Encoded_rows &rows, const long *weights)
{
    std::unordered_map<std::string, long> seen;
    std::vector<Pattern> pat;
    std::string key(static_cast<std::size_t>(rows.n), '\0');
    for (long k = 0; k < rows.m; k++) {
        if (weights[k] == 0)
            continue;
        for (long o = 0; o < rows.n; o++)
            key[static_cast<std::size_t>(o)] = static_cast<char>(rows.row[o][k]);
        const auto [it, fresh] = seen.emplace(key, static_cast<long>(pat.size()));
        if (fresh)
            pat.push_back(Pattern{k, 0});
        pat[static_cast<std::size_t>(it->second)].weight += weights[k];
    }
    std::stable_sort(pat.begin(), pat.end(),
                     [](const Pattern &a, const Pattern &b) { return a.weight > b.weight; });
    return pat;
}

Layout make_layout(const long *weights)
{
    const Encoded_rows rows = encoded_rows();
    PXN_ASSERT(rows.row != nullptr);
    const std::vector<Pattern> pat = find_patterns(rows, weights);
    Layout lay;
    lay.n = rows.n;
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
    lay.words = std::max(1L, w + 1);
    // A full set stays full through every join, so its fifth bit never
    // decides a change: the regraft step leaves that plane out.
    lay.planes = 4;
    for (long o = 0; o < lay.n && lay.planes == 4; o++)
        for (const Pattern &q : pat)
            if ((rows.row[o][q.column] & 16U) != 0U && rows.row[o][q.column] != 31U)
                lay.planes = PLANES;
    if (lay.weight.empty())
        lay.weight.push_back(0);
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

// The kernels run over contiguous words, so that the compiler can take
// them a vector at a time; the regraft step, the hot one, is built for AVX2
// too and that copy runs where the CPU has it.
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

// The weighted count of the sites whose bit of any is clear.
long weigh(const Layout &lay, const Word *any)
{
#if POLISH_X86
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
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

// One step of a regraft walk, in one pass over the words: into side the
// join of up and other (the pruned tree on one side of an edge); returns the
// weighted count of the sites where the subtree s shares no state with the
// join of side and child (the edge's set): the cost of moving s onto the
// edge. P planes: the fifth is left out where it never decides a change.
template <long P>
[[gnu::always_inline]] inline long walk_body(long W, const long *weight, const Word *up,
                                             const Word *other, const Word *child, const Word *s,
                                             Word *side)
{
    long cost = 0;
    for (long w = 0; w < W; w++) {
        Word any = 0;
        for (long p = 0; p < P; p++)
            any |= up[p * W + w] & other[p * W + w];
        Word meet_any = 0;
        Word set[P];
        for (long p = 0; p < P; p++) {
            const Word x = up[p * W + w], y = other[p * W + w];
            set[p] = (x & y) | ((x | y) & ~any);
            side[p * W + w] = set[p];
            meet_any |= set[p] & child[p * W + w];
        }
        Word meet = 0;
        for (long p = 0; p < P; p++) {
            const Word x = set[p], y = child[p * W + w];
            meet |= ((x & y) | ((x | y) & ~meet_any)) & s[p * W + w];
        }
        cost += __builtin_popcountll(~meet) * weight[w];
    }
    return cost;
}

#if POLISH_X86
template <long P>
__attribute__((target("avx2,popcnt"))) long walk_avx2(long W, const long *weight, const Word *up,
                                                      const Word *other, const Word *child,
                                                      const Word *s, Word *side)
{
    return walk_body<P>(W, weight, up, other, child, s, side);
}
#endif

long walk_words(const Layout &lay, const Word *up, const Word *other, const Word *child,
                const Word *s, Word *side)
{
    const long W = lay.words;
    const long *weight = lay.weight.data();
#if POLISH_X86
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (avx2)
        return lay.planes == 4 ? walk_avx2<4>(W, weight, up, other, child, s, side)
                               : walk_avx2<5>(W, weight, up, other, child, s, side);
#endif
    return lay.planes == 4 ? walk_body<4>(W, weight, up, other, child, s, side)
                           : walk_body<5>(W, weight, up, other, child, s, side);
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

// The changes of joining s to the edge between two subtrees a and b.
long insert_cost(const Layout &lay, const Word *a, const Word *b, const Word *s)
{
    const long W = lay.words;
    Word *any = scratch_words(W);
    Word *e = any + W;
    meet_words(W, a, b, any);
    join_words(W, a, b, any, e);
    meet_words(W, e, s, any);
    return weigh(lay, any);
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

// Every directed edge's Fitch set: d(v, k) is the set of the subtree at
// v's k-th neighbour, seen from v.
struct Sets {
    const Layout *lay;
    std::vector<Word> d;
    Word *at(long v, int k) { return d.data() + (v * 3 + k) * lay->stride(); }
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
    len += join_cost(lay, lay.leaf_set(0), st.at(0, 0));
    for (std::size_t i = 1; i < order.size(); i++) {
        const long v = order[i], p = parent[static_cast<std::size_t>(v)];
        set_away(t, st, p, v, st.at(v, t.slot(v, p)));
    }
    return len;
}

// A subtree move: the subtree at v, seen from u, with u taken out from
// between a and b and put into the edge x-y.
struct Move {
    std::int32_t u, v, x, y;
    long cost; // of joining the subtree at x-y
};

void apply(Tree &t, const Move &mv)
{
    int k[2], c = 0;
    for (int s = 0; s < 3; s++)
        if (t.nb[static_cast<std::size_t>(mv.u)][static_cast<std::size_t>(s)] != mv.v)
            k[c++] = s;
    const std::int32_t a = t.nb[static_cast<std::size_t>(mv.u)][static_cast<std::size_t>(k[0])];
    const std::int32_t b = t.nb[static_cast<std::size_t>(mv.u)][static_cast<std::size_t>(k[1])];
    t.relink(a, mv.u, b);
    t.relink(b, mv.u, a);
    t.relink(mv.x, mv.y, mv.u);
    t.relink(mv.y, mv.x, mv.u);
    t.nb[static_cast<std::size_t>(mv.u)][static_cast<std::size_t>(k[0])] = mv.x;
    t.nb[static_cast<std::size_t>(mv.u)][static_cast<std::size_t>(k[1])] = mv.y;
}

// The places the subtree s can move to on x's side of the pruned tree, x
// entered from p, up the set of the pruned tree on p's side. see(move) is
// told of each.
template <class F>
void regraft(const Tree &t, Sets &st, const Word *s, long x, long p, const Word *up, Word *pool,
             std::int32_t u, std::int32_t v, F &see)
{
    if (t.leaf(x))
        return;
    const long stride = st.lay->stride();
    int k[2], c = 0;
    for (int sl = 0; sl < 3; sl++)
        if (t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(sl)] != p)
            k[c++] = sl;
    for (int i = 0; i < 2; i++) {
        const long y = t.nb[static_cast<std::size_t>(x)][static_cast<std::size_t>(k[i])];
        // The pruned tree on x's side of the edge x-y.
        Word *side = pool;
        const long cost = walk_words(*st.lay, up, st.at(x, k[1 - i]), st.at(x, k[i]), s, side);
        see(Move{u, v, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), cost});
        regraft(t, st, s, y, x, side, pool + stride, u, v, see);
    }
}

// Every subtree move of t: see(move, base) with base the cost of the
// subtree where it is, for each subtree whose base see.wants.
template <class F> long each_move(const Tree &t, Sets &st, F &see, long first = 0)
{
    const long stride = st.lay->stride();
    std::vector<Word> pool(static_cast<std::size_t>((t.nodes() + 2) * stride));
    const long inner = t.nodes() - t.n;
    for (long i = 0; i < inner; i++) {
        const long u = t.n + (first + i) % inner;
        for (int kv = 0; kv < 3; kv++) {
            int k[2], c = 0;
            for (int sl = 0; sl < 3; sl++)
                if (sl != kv)
                    k[c++] = sl;
            const Word *s = st.at(u, kv);
            const long base = insert_cost(*st.lay, st.at(u, k[0]), st.at(u, k[1]), s);
            if (!see.wants(base))
                continue;
            auto one = [&](const Move &mv) { see(mv, base); };
            const std::int32_t a =
                t.nb[static_cast<std::size_t>(u)][static_cast<std::size_t>(k[0])];
            const std::int32_t b =
                t.nb[static_cast<std::size_t>(u)][static_cast<std::size_t>(k[1])];
            const std::int32_t v = t.nb[static_cast<std::size_t>(u)][static_cast<std::size_t>(kv)];
            regraft(t, st, s, a, u, st.at(u, k[1]), pool.data(), static_cast<std::int32_t>(u), v,
                    one);
            regraft(t, st, s, b, u, st.at(u, k[0]), pool.data(), static_cast<std::int32_t>(u), v,
                    one);
        }
        if (see.done())
            return (first + i + 1) % inner;
    }
    return first;
}

// The best move of each pass, taken while it is shorter.
struct Best_move {
    Move mv{-1, -1, -1, -1, 0};
    long gain = 0;
    bool first = false; // stop at the first node whose subtrees give a gain
    bool wants(long base) const { return base > gain; }
    bool done() const { return first && gain > 0; }
    void operator()(const Move &m, long base)
    {
        if (base - m.cost > gain) {
            gain = base - m.cost;
            mv = m;
        }
    }
};

// Climbs by the best move of each pass until no move is shorter; returns
// the length.
long climb(Tree &t, const Layout &lay)
{
    Sets st{&lay, {}};
    long len = compute_sets(t, st);
    // The first shorter move found, going on from where the last one was,
    // until a whole pass finds none.
    for (long at = 0;;) {
        Best_move best;
        best.first = true;
        at = each_move(t, st, best, at);
        if (best.gain <= 0)
            return len;
        apply(t, best.mv);
        const long was = len;
        len = compute_sets(t, st);
        PXN_ASSERT(len == was - best.gain);
    }
}

// Pushes t; a literal stack keeps whole trees, so it gets the leaves' sets.
long push_tree(Treestack *sp, const Tree &t, Branch *scratch)
{
    to_branches(t, scratch);
    if (sp->literal)
        ss_init(scratch, encoded_rows().row, brcnt(t.n), matrix->m);
    return treestack_push(sp, scratch, 0);
}

// What one pass over a tree finds: the best shorter move, and the moves to
// trees of the same length.
struct Scan {
    Best_move best;
    std::vector<Move> equal;
    bool wants(long) const { return true; }
    bool done() const { return false; }
    void operator()(const Move &m, long base)
    {
        best(m, base);
        if (m.cost == base)
            equal.push_back(m);
    }
};

// At most this many trees of the best length are scanned for neighbours of
// the same length: each scan costs a pass over every subtree move.
constexpr long MAX_SCANS = 8;

// The climbs from starts, then the trees of the best length met, breadth
// first from the optima: every tree put into sp is one that no subtree move
// shortens. A shorter tree met on the way is climbed from, and the search of
// its length begins again from it.
long finish(Treestack *sp, std::vector<Tree> starts, const Layout &lay)
{
    Branch *scratch = treealloc(brcnt(matrix->n), matrix->m);
    long best = LONG_MAX;
    std::vector<Tree> queue;
    for (Tree &t : starts) {
        const long len = climb(t, lay);
        if (len < best) {
            best = len;
            queue.clear();
        }
        if (len == best)
            queue.push_back(std::move(t));
    }
    treestack_clear(sp);
    std::unordered_map<std::uint64_t, char> queued;
    for (std::size_t i = 0, scans = 0;
         i < queue.size() && scans < MAX_SCANS && sp->next < MAX_TREES; i++) {
        Tree cur = queue[i];
        Sets st{&lay, {}};
        compute_sets(cur, st);
        Scan scan;
        each_move(cur, st, scan);
        scans++;
        if (scan.best.gain > 0) {
            best = climb(cur, lay);
            treestack_clear(sp);
            queued.clear();
            queue.assign(1, std::move(cur));
            i = static_cast<std::size_t>(-1);
            continue;
        }
        if (push_tree(sp, cur, scratch) == 0)
            continue;
        for (const Move &m : scan.equal) {
            Tree moved = cur;
            apply(moved, m);
            to_branches(moved, scratch);
            if (queued.emplace(treestack_hash(scratch, 0), 1).second)
                queue.push_back(std::move(moved));
        }
    }
    std::free(scratch);
    return best;
}

// At most this many of a stack's trees start a climb, spread over the
// stack: the annealing leaves up to 10000 trees of one length, mostly
// neighbours of one another, that climb to the same optima.
constexpr long MAX_STARTS = 4;

// Empties sp; the trees that start a climb, top first, taken apart only
// when chosen.
std::vector<Tree> take_starts(Treestack *sp)
{
    const long n = matrix->n, count = sp->next;
    const long starts = std::min(count, MAX_STARTS);
    Branch *scratch = treealloc(brcnt(n), matrix->m);
    std::vector<Tree> trees;
    long root;
    for (long j = 0; treestack_pop(scratch, &root, sp) == 1; j++)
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

} // namespace

long polish(Treestack *sp, const long *weights)
{
    const Layout lay = make_layout(weights);
    return finish(sp, take_starts(sp), lay);
}

long ratchet(Treestack *sp, const long *weights, long rounds, std::uint64_t seed,
             std::FILE *progress)
{
    const Layout lay = make_layout(weights);
    long best = finish(sp, take_starts(sp), lay);
    const long m = matrix->m, n = matrix->n;
    Branch *scratch = treealloc(brcnt(n), m);
    std::vector<long> heavy(weights, weights + m);
    std::uint64_t state = seed;
    const auto start = std::chrono::steady_clock::now();
    for (long round = 1; round <= rounds; round++) {
        // Each column twice as heavy with probability 1/4: the climb is led
        // off the optimum along the columns that now weigh more.
        for (long k = 0; k < m; k++)
            heavy[k] = weights[k] * ((splitmix(state) & 3U) == 0U ? 2 : 1);
        long root;
        treestack_pop(scratch, &root, sp);
        treestack_push(sp, scratch, root);
        Tree t = from_branches(scratch, root, n);
        climb(t, make_layout(heavy.data()));
        const long len = climb(t, lay);
        if (len < best) {
            std::vector<Tree> one;
            one.push_back(std::move(t));
            best = finish(sp, std::move(one), lay);
        } else if (len == best && sp->next < MAX_TREES) {
            push_tree(sp, t, scratch);
        }
        if (progress != nullptr)
            std::fprintf(
                progress, "%-16ld%-16ld%-16ld%.2f\n", round, best, static_cast<long>(sp->next),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::free(scratch);
    return best;
}
