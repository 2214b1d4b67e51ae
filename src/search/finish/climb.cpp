// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/climb.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "search/finish/climb_internal.h"
#include "search/finish/edge_sets.h"
#include "search/finish/moves.h"
#include "support/fatal.h"

// Each column's changes on t, unweighted, by a plain Fitch count.
static std::vector<long> column_changes(const Encoded_rows &rows, const Unrooted_tree &t)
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

long climb(Unrooted_tree &t, const Word_layout &lay, bool tbr)
{
    Sets st(lay);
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
static long push_tree(Treestack *sp, const Unrooted_tree &t, Branch *scratch,
                      const Encoded_rows &rows)
{
    to_branches(t, scratch);
    if (sp->literal)
        ss_init(scratch, rows.row, brcnt(t.n), rows.m);
    return treestack_push(sp, scratch, 0);
}

namespace {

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

} // namespace

std::uint64_t tree_hash(const Unrooted_tree &t, Branch *scratch)
{
    to_branches(t, scratch);
    return treestack_hash(scratch, 0, t.n);
}

// Climbs from each of starts; returns the optima of the best length, and
// that length in best.
static std::vector<Unrooted_tree> climb_all(std::vector<Unrooted_tree> starts,
                                            const Word_layout &lay, long &best)
{
    best = LONG_MAX;
    std::vector<Unrooted_tree> optima;
    for (Unrooted_tree &t : starts) {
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

long collect(Treestack *sp, std::vector<Unrooted_tree> queue, const Word_layout &lay, long best)
{
    Branch *scratch = treealloc(brcnt(lay.n), lay.rows.m);
    Sets st(lay);
    treestack_clear(sp);
    std::unordered_set<std::uint64_t> queued;
    for (const Unrooted_tree &t : queue)
        queued.insert(tree_hash(t, scratch));
    for (std::size_t i = 0, scans = 0;
         i < queue.size() && scans < (lay.n > LARGE ? 0 : MAX_SCANS) && sp->next < MAX_TREES; i++) {
        Unrooted_tree cur = queue[i];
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
            Unrooted_tree moved = cur;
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
static constexpr long MAX_STARTS = 4;

// Empties sp; the trees that start a climb, top first, taken apart only
// when chosen.
static std::vector<Unrooted_tree> take_starts(Treestack *sp, const Encoded_rows &rows)
{
    const long n = rows.n, count = sp->next;
    const long starts = std::min(count, n > LARGE ? 1 : MAX_STARTS);
    Branch *scratch = treealloc(brcnt(n), rows.m);
    std::vector<Unrooted_tree> trees;
    long root;
    for (long j = 0; treestack_pop(scratch, &root, sp, rows.row) == 1; j++)
        if (static_cast<long>(trees.size()) < starts &&
            j == static_cast<long>(trees.size()) * count / starts)
            trees.push_back(from_branches(scratch, root, n));
    std::free(scratch);
    return trees;
}

Climbed climb_starts(Treestack *sp, const Encoded_rows &rows, const long *weights)
{
    std::vector<Unrooted_tree> starts = take_starts(sp, rows);
    PXN_ASSERT(!starts.empty());
    Climbed c;
    c.changes = column_changes(rows, starts.front());
    c.lay = make_word_layout(rows, weights, c.changes.data());
    c.optima = climb_all(std::move(starts), c.lay, c.best);
    return c;
}

long polish(Treestack *sp, const Encoded_rows &rows, const long *weights)
{
    Climbed c = climb_starts(sp, rows, weights);
    return collect(sp, std::move(c.optima), c.lay, c.best);
}
