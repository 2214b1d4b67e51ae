// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/climb.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "search/finish/climb_internal.h"
#include "search/finish/edge_sets.h"
#include "search/finish/moves.h"
#include "support/fatal.h"
#include "support/threads.h"

// Each column's changes on t, unweighted, by a plain Fitch count.
static std::vector<long> column_changes(const Encoded_rows &rows, const Unrooted_tree &t)
{
    const long m = rows.m;
    std::vector<long> changes(static_cast<std::size_t>(m), 0);
    std::vector<unsigned char> set(static_cast<std::size_t>(t.nodes() * m));
    std::vector<std::int32_t> order, parent;
    breadth_first(t, 0, order, parent);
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

// The cuts of found.size() inner nodes from first on (a place in their
// order), each node's with a see of its own (found[i]), side by side on
// threads threads, taken in their order; once a node's see is done, the
// nodes after it are left. scored[i] gets node i's reconnections.
template <class F>
static void cuts_side_by_side(const Unrooted_tree &t, Sets &st, long first, std::vector<F> &found,
                              std::vector<long> &scored, long reach, long threads)
{
    const long inner = t.nodes() - t.n, count = static_cast<long>(found.size());
    scored.assign(found.size(), 0);
    std::atomic<long> lowest{count}; // the first node whose see is done so far
    std::atomic<long> next{0};
    const long lanes = std::min(threads, count);
    run_items(lanes, lanes, [&](long) {
        Cut_work &cw = thread_cut_work(t, *st.lay);
        // A lane whose thread is late finds the cuts taken, so one thread
        // alone scores no cut past the first that is done.
        for (long i = next++; i < count && i < lowest; i = next++) {
            cw.scored = 0;
            if (cut_moves(t, st, t.n + (first + i) % inner, found[static_cast<std::size_t>(i)],
                          reach, cw)) {
                long was = lowest;
                while (i < was && !lowest.compare_exchange_weak(was, i)) {
                }
            }
            scored[static_cast<std::size_t>(i)] = cw.scored;
        }
    });
}

// What each_move finds with a Best_move that stops at its first gain, the
// cuts scored side by side: blocks of inner nodes from first on, each node's
// cuts with a Best_move of its own, which is what the one Best_move holds on
// reaching that node (no gain yet). Only the cuts up to the first gain count
// as scored. block is how many nodes the next block takes: halved after a
// gain, doubled after a block without one.
static long first_gain(const Unrooted_tree &t, Sets &st, Best_move &best, long reach, long first,
                       long threads, long &block)
{
    const long inner = t.nodes() - t.n;
    Best_move fresh;
    fresh.first = true;
    std::vector<Best_move> found;
    std::vector<long> scored;
    for (long start = 0; start < inner;) {
        const long count = std::min(block, inner - start);
        found.assign(static_cast<std::size_t>(count), fresh);
        cuts_side_by_side(t, st, first + start, found, scored, reach, threads);
        for (long i = 0; i < count; i++) {
            st.work += scored[static_cast<std::size_t>(i)];
            if (found[static_cast<std::size_t>(i)].gain > 0) {
                best = found[static_cast<std::size_t>(i)];
                block = std::max(threads, block / 2);
                return (first + start + i + 1) % inner;
            }
        }
        start += count;
        block = std::min(2 * block, 16 * threads);
    }
    return first;
}

long climb(Unrooted_tree &t, const Word_layout &lay, long reach, long *work, long threads)
{
    Sets st(lay);
    long len = compute_sets(t, st);
    bool wide = false;
    long block = threads;
    for (long at = 0;;) {
        Best_move best;
        best.first = true;
        const long now = threads > 1 ? std::min(threads, 1 + idle_threads(threads)) : 1;
        const long r = wide ? reach : SUBTREE_MOVES;
        at = now > 1 ? first_gain(t, st, best, r, at, now, block) : each_move(t, st, best, r, at);
        if (best.gain <= 0) {
            if (wide || reach == SUBTREE_MOVES) {
                if (work != nullptr)
                    *work += st.work;
                return len;
            }
            wide = true;
            continue;
        }
        wide = false;
        const std::vector<std::array<std::int32_t, 3>> before = t.nb;
        apply(t, best.mv);
        const long was = len;
        len = update_sets(t, st, before);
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
// trees of the same length, at most max_equal of them.
struct Scan {
    std::size_t max_equal = 0;
    Best_move best;
    std::vector<Move> equal;
    bool cut_short = false; // a move of the same length was left out
    bool wants(long) const { return true; }
    long limit(long base) const { return base + 1; }
    bool done() const { return best.gain > 0; }
    void operator()(const Move &m, long base)
    {
        best(m, base);
        if (m.cost == base && equal.size() < max_equal)
            equal.push_back(m);
        else if (m.cost == base)
            cut_short = true;
    }
};

// The trees of the stack scanned at a time, on as many threads as there
// are: a fixed number, so that the trees met and their order are the same
// on any number of threads.
constexpr long SCAN_BATCH = 16;

// Beyond this many objects a pass over every reconnection takes seconds:
// one tree starts the climb.
constexpr long LARGE = 1000;

// The fewest moves a collection may score: about a second of scans, which
// count every tree of its length on small data whatever the search cost.
constexpr long COLLECT_FLOOR = 1L << 27;

} // namespace

// scan's pass over every cut of t, as each_move makes it, the cuts scored on
// threads threads side by side: each inner node's cuts with a Scan of its
// own, joined in their order as the one Scan would have met them (up to the
// first shorter move). Its reconnections go to st.work.
static void scan_side_by_side(const Unrooted_tree &t, Sets &st, Scan &scan, long threads)
{
    const long inner = t.nodes() - t.n;
    std::vector<Scan> part(static_cast<std::size_t>(inner), Scan{scan.max_equal, {}, {}, false});
    std::vector<long> scored;
    cuts_side_by_side(t, st, 0, part, scored, EVERY_RECONNECTION, threads);
    for (long i = 0; i < inner; i++) {
        const Scan &p = part[static_cast<std::size_t>(i)];
        st.work += scored[static_cast<std::size_t>(i)];
        for (const Move &m : p.equal) {
            if (scan.equal.size() < scan.max_equal)
                scan.equal.push_back(m);
            else
                scan.cut_short = true;
        }
        scan.cut_short = scan.cut_short || p.cut_short;
        if (p.best.gain > 0) {
            scan.best = p.best;
            return;
        }
    }
}

std::uint64_t tree_hash(const Unrooted_tree &t, Branch *scratch)
{
    to_branches(t, scratch);
    return treestack_hash(scratch, 0, t.n);
}

// Climbs from each of starts, side by side; returns the optima of the best
// length, in the order of starts, and that length in best.
static std::vector<Unrooted_tree> climb_all(std::vector<Unrooted_tree> starts,
                                            const Word_layout &lay, long &best, long threads,
                                            long &work)
{
    std::vector<long> len(starts.size()), spent(starts.size(), 0);
    // Threads beyond one a start score the cuts of the climbs, more of them
    // for the last climbs as the others end.
    run_items(static_cast<long>(starts.size()), threads, [&](long i) {
        const std::size_t k = static_cast<std::size_t>(i);
        len[k] = climb(starts[k], lay, EVERY_RECONNECTION, &spent[k], threads);
    });
    for (const long s : spent)
        work += s;
    best = *std::min_element(len.begin(), len.end());
    std::vector<Unrooted_tree> optima;
    for (std::size_t i = 0; i < starts.size(); i++)
        if (len[i] == best)
            optima.push_back(std::move(starts[i]));
    return optima;
}

long collect_budget(long work) { return std::max(work, COLLECT_FLOOR); }

// Every scan of trees (its Scan in scans), the trees on threads at once, or
// with fewer trees than threads each tree's cuts side by side; returns the
// reconnections scored.
static long scan_all(std::vector<Unrooted_tree> &trees, std::vector<Scan> &scans,
                     const Word_layout &lay, long threads)
{
    const long count = static_cast<long>(trees.size());
    std::vector<long> spent(trees.size(), 0);
    if (count >= threads) {
        run_items(count, threads, [&](long i) {
            const std::size_t k = static_cast<std::size_t>(i);
            Sets st(lay);
            compute_sets(trees[k], st);
            each_move(trees[k], st, scans[k], EVERY_RECONNECTION);
            spent[k] = st.work;
        });
    } else {
        for (std::size_t k = 0; k < trees.size(); k++) {
            Sets st(lay);
            compute_sets(trees[k], st);
            scan_side_by_side(trees[k], st, scans[k], threads);
            spent[k] = st.work;
        }
    }
    long scored = 0;
    for (const long s : spent)
        scored += s;
    return scored;
}

// Onto sp, in scan order, the trees the scans' moves of the same length
// make, while it has room; full if a scan left such a move out.
static void take_equal(Treestack *sp, const std::vector<Unrooted_tree> &trees,
                       const std::vector<Scan> &scans, Branch *scratch, const Encoded_rows &rows)
{
    for (std::size_t i = 0; i < trees.size() && !sp->full; i++) {
        const Scan &sc = scans[i];
        for (std::size_t k = 0; k < sc.equal.size() && !sp->full; k++) {
            Unrooted_tree moved = trees[i];
            apply(moved, sc.equal[k]);
            push_tree(sp, moved, scratch, rows);
        }
        // Moves left out may lead to trees not met otherwise.
        sp->full = sp->full || sc.cut_short;
    }
}

long collect(Treestack *sp, std::vector<Unrooted_tree> queue, const Word_layout &lay, long best,
             long threads, long budget)
{
    Branch *scratch = treealloc(brcnt(lay.n), lay.rows.m);
    // The stack is the queue: its trees are scanned in the order pushed, and
    // each new tree a scan meets goes on its end.
    treestack_clear(sp);
    for (const Unrooted_tree &t : queue)
        push_tree(sp, t, scratch, lay.rows);
    std::vector<Unrooted_tree> trees;
    std::vector<Scan> scans;
    long scored = 0;
    for (long done = 0; done < sp->next && !sp->full;) {
        if (scored > budget) {
            sp->unfinished = true; // trees unscanned may have neighbours not held
            break;
        }
        const long count = std::min(SCAN_BATCH, sp->next - done);
        trees.clear();
        for (long i = 0; i < count; i++) {
            long root;
            treestack_peek(sp, done + i, scratch, &root);
            trees.push_back(from_branches(scratch, root, lay.n));
        }
        // Room for every tree the stack can still take, twice over, as many
        // moves lead to the same tree.
        const std::size_t room = static_cast<std::size_t>(2 * std::max(1L, sp->limit));
        scans.assign(static_cast<std::size_t>(count), Scan{room, {}, {}, false});
        scored += scan_all(trees, scans, lay, threads);
        const auto shorter = std::find_if(scans.begin(), scans.end(),
                                          [](const Scan &sc) { return sc.best.gain > 0; });
        if (shorter != scans.end()) {
            // A shorter tree: climb from it, and collect its length instead.
            Unrooted_tree &cur = trees[static_cast<std::size_t>(shorter - scans.begin())];
            best = climb(cur, lay, EVERY_RECONNECTION, &scored, threads);
            treestack_clear(sp);
            push_tree(sp, cur, scratch, lay.rows);
            done = 0;
            continue;
        }
        take_equal(sp, trees, scans, scratch, lay.rows);
        done += count;
    }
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
    for (long s = 0; s < starts; s++) {
        long root;
        treestack_peek(sp, count - 1 - s * count / starts, scratch, &root);
        trees.push_back(from_branches(scratch, root, n));
    }
    treestack_clear(sp);
    std::free(scratch);
    return trees;
}

Climbed climb_starts(Treestack *sp, const Encoded_rows &rows, const long *weights, long threads)
{
    std::vector<Unrooted_tree> starts = take_starts(sp, rows);
    PXN_ASSERT(!starts.empty());
    Climbed c;
    c.changes = column_changes(rows, starts.front());
    c.lay = make_word_layout(rows, weights, c.changes.data());
    c.optima = climb_all(std::move(starts), c.lay, c.best, threads, c.work);
    return c;
}

long polish(Treestack *sp, const Encoded_rows &rows, const long *weights, long threads)
{
    Climbed c = climb_starts(sp, rows, weights, threads);
    return collect(sp, std::move(c.optima), c.lay, c.best, threads, collect_budget(c.work));
}
