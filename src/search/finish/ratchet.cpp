// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/finish/ratchet.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "random/draws.h"
#include "search/finish/addition.h"
#include "search/finish/climb_internal.h"
#include "search/finish/fuse.h"
#include "search/finish/sectors.h"
#include "support/threads.h"

namespace {

// Rounds run side by side, each from the optima held when its batch began:
// a fixed number, so that the rounds and what they find are the same on any
// number of threads.
constexpr long ROUND_BATCH = 8;

// A round's sectors: regions of about 40 inner nodes, each rebuilt from
// three trees of its own built by stepwise addition, small enough that a
// region's climbs cost little beside the whole tree's.
constexpr long SECTOR_SIZE = 40, SECTOR_STARTS = 3;

// A round's reconnections reroot a part at most three edges from the cut: a
// pass over every reconnection costs a fifth of a round on 500 objects and
// seldom shortens a round's tree, one this near (at most 28 edges a part) a
// third of that; the optima kept are tried with all of them at the end.
constexpr long ROUND_REACH = 3;

// Two batches in a row without a shorter tree, and the rounds of the next
// begin by a jump of four such regions, twice as large.
constexpr long STUCK_BATCHES = 2, JUMP_SECTORS = 4;

// Round r's own stream, from the run's seed and r alone.
std::uint64_t round_stream(std::uint64_t seed, long r)
{
    std::uint64_t state = seed ^ (static_cast<std::uint64_t>(r) * 0xd1b54a32d192ed03ULL);
    splitmix64(state);
    return state;
}

// What a round starts from, drawn from its stream when its batch begins.
struct Round_start {
    std::uint64_t state;
    std::vector<long> heavy; // the weights its first climb goes by
    Unrooted_tree tree;
};

struct Round {
    Unrooted_tree tree;
    long len = 0;
    long work = 0; // moves scored
};

} // namespace

long ratchet_rounds(long n) { return std::clamp(40000 / std::max(n, 1L), 10L, 100L); }

bool ratchet_restarts(long n) { return n <= 1000; }

namespace {

// One ratchet run's state: the optima of the best length it holds, their
// keys, and what the rounds share.
struct Run {
    Treestack *sp;
    const Encoded_rows &rows;
    const long *weights;
    const std::vector<long> &changes;
    const Word_layout &lay;
    std::vector<Unrooted_tree> &optima;
    long best;
    long work;
    std::FILE *progress;
    Branch *scratch;
    std::unordered_set<std::uint64_t> held;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // The optima of the starts ended so far, and their keys: a start is the
    // rounds from the annealing's trees or from one built by stepwise
    // addition, whose optima are those above.
    std::vector<Unrooted_tree> kept{};
    long kept_best = LONG_MAX;
    std::unordered_set<std::uint64_t> kept_held{};

    bool hold(const Unrooted_tree &t) { return held.insert(tree_hash(t, scratch)).second; }
    long shortest() const { return std::min(best, kept_best); }
    long trees_of_shortest() const;
    Round_start round_start(std::uint64_t state) const;
    Round round(Round_start s, long was, bool jump, long threads) const;
    void batch(long first, long count, std::uint64_t seed, bool jump, long threads);
    void take(Round &r, bool keep, long line);
    void end_start(long threads);
    // t, of length len, the one optimum held.
    void start_from(Unrooted_tree t, long len)
    {
        best = len;
        optima.clear();
        held.clear();
        hold(t);
        optima.push_back(std::move(t));
    }
    void begin_start(std::uint64_t seed, long start_no, long threads);
};

// The distinct trees of the shortest length, kept or of this start.
long Run::trees_of_shortest() const
{
    if (best != kept_best)
        return static_cast<long>(best < kept_best ? optima.size() : kept.size());
    long more = 0;
    for (const std::uint64_t key : held)
        more += kept_held.count(key) == 0U ? 1 : 0;
    return static_cast<long>(kept.size()) + more;
}

// A round's start from its own stream: each column twice as heavy with
// probability 1/4, and one of the optima held, drawn (rounds from different
// optima reach further than rounds from the latest).
Round_start Run::round_start(std::uint64_t state) const
{
    const long m = rows.m;
    std::vector<long> heavy(static_cast<std::size_t>(m));
    for (long k = 0; k < m; k++)
        heavy[static_cast<std::size_t>(k)] = weights[k] * ((splitmix64(state) & 3U) == 0U ? 2 : 1);
    const std::size_t at = splitmix64(state) % optima.size();
    return Round_start{state, std::move(heavy), optima[at]};
}

// One round from its start, the rest of its stream its own; was is the best
// length when its batch began, and with jump the round first leaves the
// optima's region. Its climbs take up to threads as others end.
Round Run::round(Round_start s, long was, bool jump, long threads) const
{
    Unrooted_tree &t = s.tree;
    long spent = 0;
    // Stuck: first out of the region the optima are in, by regions twice a
    // sector's size rebuilt from one random tree each, kept however long.
    if (jump)
        search_sectors(t, lay, s.state, JUMP_SECTORS, 2 * SECTOR_SIZE, 1, &spent, true);
    // The climb is led off the optimum along the columns that now weigh more.
    climb(t, make_word_layout(rows, s.heavy.data(), changes.data()), SUBTREE_MOVES, &spent,
          threads);
    climb(t, lay, SUBTREE_MOVES, &spent, threads);
    // Then the tree's regions on their own, about as many as cover it once:
    // where the whole tree's moves are stuck, a region rebuilt from scratch
    // is not.
    long len = search_sectors(t, lay, s.state, std::max(1L, (rows.n - 2) / SECTOR_SIZE),
                              SECTOR_SIZE, SECTOR_STARTS, &spent);
    // Reconnections near the cut, only for a tree that the moves so far
    // bring to the best length or below: the others are not kept.
    if (len <= was)
        len = climb(t, lay, ROUND_REACH, &spent, threads);
    return Round{std::move(t), len, spent};
}

// A round's tree, or a fused one: if of the best length, among the optima
// held (a copy with keep); its line, numbered line, printed unless line is
// 0.
void Run::take(Round &r, bool keep, long line)
{
    work += r.work;
    if (r.len < best) {
        best = r.len;
        optima.clear();
        held.clear();
    }
    if (r.len == best && static_cast<long>(optima.size()) < sp->limit && hold(r.tree))
        optima.push_back(keep ? r.tree : std::move(r.tree));
    if (progress != nullptr && line != 0) {
        std::fprintf(
            progress, "%-16ld%-16ld%-16ld%.2f\n", line, shortest(), trees_of_shortest(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(progress); // a round can take seconds: show it as it ends
    }
}

// count rounds from first on, side by side, each from its own stream, taken
// in their order as they end; then the batch's trees, shorter or longer,
// lend a best tree the clades they resolve better, and a tree so made is
// taken with the last round, whose line it shows.
void Run::batch(long first, long count, std::uint64_t seed, bool jump, long threads)
{
    std::vector<Round_start> starts;
    for (long i = 0; i < count; i++)
        starts.push_back(round_start(round_stream(seed, first + i)));
    Unrooted_tree fused = optima.front();
    const long was = best;
    std::vector<Round> out(static_cast<std::size_t>(count));
    std::vector<char> ended(static_cast<std::size_t>(count), 0);
    std::mutex taking;
    long taken = 0;
    run_items(count, threads, [&](long i) {
        const std::size_t k = static_cast<std::size_t>(i);
        out[k] = round(std::move(starts[k]), was, jump, threads);
        const std::lock_guard<std::mutex> lock(taking);
        ended[k] = 1;
        // The fusing still needs the trees: the optima get copies.
        for (; taken < count - 1 && ended[static_cast<std::size_t>(taken)] != 0; taken++)
            take(out[static_cast<std::size_t>(taken)], true, first + taken);
    });
    long fused_len = was;
    for (long i = 0; i < count; i++)
        fused_len = fuse(fused, out[static_cast<std::size_t>(i)].tree, lay);
    Round &last = out.back();
    if (fused_len >= was) {
        take(last, false, first + count - 1);
        return;
    }
    long spent = 0;
    fused_len = climb(fused, lay, EVERY_RECONNECTION, &spent, threads);
    take(last, false, 0);
    Round made{std::move(fused), fused_len, spent};
    take(made, false, first + count - 1);
}

// A start ends: its best tree and the best kept lend each other their
// clades (a tree so made, if shorter than both, is climbed from and becomes
// this start's optimum), and the shortest of all are kept.
void Run::end_start(long threads)
{
    for (int way = 0; way < 2 && !kept.empty(); way++) {
        Unrooted_tree t = way == 0 ? kept.front() : optima.front();
        const long len = fuse(t, way == 0 ? optima.front() : kept.front(), lay);
        if (len >= shortest())
            continue;
        const long climbed = climb(t, lay, EVERY_RECONNECTION, &work, threads);
        start_from(std::move(t), climbed);
    }
    if (best < kept_best) {
        kept_best = best;
        kept.clear();
        kept_held.clear();
    }
    if (best == kept_best)
        for (Unrooted_tree &t : optima)
            if (static_cast<long>(kept.size()) < sp->limit &&
                kept_held.insert(tree_hash(t, scratch)).second)
                kept.push_back(std::move(t));
}

// A new start: a tree built by stepwise addition from a stream of its own,
// climbed.
void Run::begin_start(std::uint64_t seed, long start_no, long threads)
{
    std::uint64_t state = round_stream(~seed, start_no);
    Unrooted_tree t = addition_tree(lay, state);
    const long len = climb(t, lay, EVERY_RECONNECTION, &work, threads);
    start_from(std::move(t), len);
}

} // namespace

long ratchet(Treestack *sp, const Encoded_rows &rows, const long *weights, long rounds,
             std::uint64_t seed, std::FILE *progress, long threads, bool until_quiet)
{
    // The rounds keep the distinct optima of the best length; the trees of
    // that length around them are collected once, at the end.
    Climbed c = climb_starts(sp, rows, weights, threads);
    Run run{sp,       rows,   weights, c.changes, c.lay,
            c.optima, c.best, c.work,  progress,  treealloc(brcnt(rows.n), rows.m),
            {}};
    std::erase_if(c.optima, [&](const Unrooted_tree &t) { return !run.hold(t); });
    const bool restarts = until_quiet && ratchet_restarts(rows.n);
    long last_gain = 0, start_gain = 0, starts = 0;
    for (long first = 1; until_quiet || first <= rounds; first += ROUND_BATCH) {
        const long count = until_quiet ? ROUND_BATCH : std::min(ROUND_BATCH, rounds - first + 1);
        const long was = run.best, shortest_was = run.shortest();
        // Stuck: STUCK_BATCHES batches since the start's last shorter tree
        // (or its beginning), every batch but a last one being whole.
        const bool stuck = first - 1 - start_gain >= STUCK_BATCHES * ROUND_BATCH;
        run.batch(first, count, seed, stuck, threads);
        // Quiet: rounds rounds in a row without a tree shorter than every
        // start's, and the start running has ended, or with one start rounds
        // in a row without a shorter tree.
        const long done = first + count - 1;
        start_gain = run.best < was ? done : start_gain;
        last_gain = run.shortest() < shortest_was ? done : last_gain;
        const bool start_ends = restarts && done - start_gain >= rounds / 4;
        if (until_quiet && done >= rounds && done - last_gain >= rounds &&
            (!restarts || start_ends))
            break;
        if (start_ends) {
            run.end_start(threads);
            run.begin_start(seed, ++starts, threads);
            last_gain = run.shortest() < shortest_was ? done : last_gain;
            start_gain = done;
        }
    }
    if (restarts) {
        run.end_start(threads);
        c.optima = std::move(run.kept);
        run.best = run.kept_best;
    }
    // The latest optima first: the collection starts from them.
    std::reverse(c.optima.begin(), c.optima.end());
    const long best =
        collect(sp, std::move(c.optima), c.lay, run.best, threads, collect_budget(run.work));
    std::free(run.scratch);
    return best;
}
