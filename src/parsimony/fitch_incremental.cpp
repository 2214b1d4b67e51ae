// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsimony/fitch_incremental.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "parsimony/cpu.h"
#include "parsimony/fitch_internal.h"
#include "parsimony/site_patterns.h"
#include "support/fatal.h"
#include "support/memory.h"

using namespace fitch_parts;

// ---------------------------------------------------------------------------
// Laying out the evaluator

static void choose_kernel(Fitch &ev)
{
    // Below AVX2 the portable passes: they have no POPCNT form.
    ev.kernel = isa_allowed() < Isa::AVX2 ? Isa::GENERIC : isa_allowed();
    // Each table of passes is picked by the number of planes, so the layout must be sized before
    // this is called.
    if (ev.kernel == Isa::AVX512)
        ev.passes = fitch_passes_avx512(ev.lay.planes);
    else if (ev.kernel == Isa::AVX2)
        ev.passes = fitch_passes_avx2(ev.lay.planes);
    else
        ev.passes = fitch_passes_generic(ev.lay.planes);
}

// Blocks of the patterns, heaviest first, so the first site of a block has
// its largest weight: a block of one weight has one term, another one term
// per bit of its largest weight.
static long block_end(const Layout &lay, long b)
{
    // The last block may be partly filled, so its end is cut to the number of patterns.
    return std::min(lay.npatterns, (b + 1) * BLOCK_SITES);
}

static bool uniform_block(const Layout &lay, const Pattern *pat, long b)
{
    // As the weights only fall within a block, an equal first and last weight means that all are
    // equal. A block with no patterns counts as uniform, which keeps pat from being read past its
    // end.
    return b * BLOCK_SITES >= lay.npatterns ||
           pat[b * BLOCK_SITES].weight == pat[block_end(lay, b) - 1].weight;
}

static long weight_bits(const Layout &lay, const Pattern *pat, long b)
{
    // A largest weight of 5 is 101 in binary and so needs 3 terms, worth 1, 2 and 4.
    return b * BLOCK_SITES >= lay.npatterns
               ? 0L
               : static_cast<long>(
                     std::bit_width(static_cast<unsigned long>(pat[b * BLOCK_SITES].weight)));
}

// Sizes the layout for npatterns patterns of planes planes.
static void size_layout(Layout &lay, const Pattern *pat)
{
    // At least one block, so that no array is empty; spare sites weigh 0.
    lay.nblk = std::max(1L, (lay.npatterns + BLOCK_SITES - 1) / BLOCK_SITES);
    // A block holds WORDS words of the first plane, then WORDS of the next; a record is nblk such
    // blocks in a row.
    lay.block_words = lay.planes * WORDS;
    lay.rec_words = lay.nblk * lay.block_words;
    lay.nterms = 0;
    // Must count as build_terms does, since the term tables are allocated from this sum. A block
    // with weights 5, 3 and 1 adds 3 terms; one whose weights are all 7 adds 1.
    for (long b = 0; b < lay.nblk; b++)
        lay.nterms += uniform_block(lay, pat, b) ? 1 : weight_bits(lay, pat, b);
}

// Carves aligned arrays out of one block, so that one free releases them.
struct Carver {
    unsigned char *at;
    template <class T> T *take(long count)
    {
        // Rounds up to the next multiple of 64: an address of 100 becomes 128, and 128 stays. Up
        // to 63 bytes are lost per array, which the allocation must allow for.
        at = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(at) + 63U) &
                                               ~static_cast<std::uintptr_t>(63U));
        T *p = reinterpret_cast<T *>(at);
        at += static_cast<std::size_t>(count) * sizeof(T);
        return p;
    }
};

// One allocation for the sets, the term tables, the runs and the records.
static void allocate(Fitch &ev, long n, long nb)
{
    Layout &lay = ev.lay;
    const long nint = nb - n;
    // Each internal record has two buffers, its current set and a spare; a leaf has one set, which
    // does not change with the tree.
    const std::size_t words = static_cast<std::size_t>(
        n * lay.rec_words + 2 * nint * lay.rec_words + lay.nterms * (WORDS + 1));
    // The closing 16 * 64 bytes pay for the alignment. Ten arrays are carved below, each losing at
    // most 63 bytes, so an eleventh to sixteenth would still fit; its own size must be added to
    // the sum.
    const std::size_t bytes =
        words * sizeof(std::uint64_t) + static_cast<std::size_t>(lay.nblk + 1) * sizeof(long) +
        static_cast<std::size_t>(lay.nblk) * (sizeof(std::uint64_t) + sizeof(Run)) +
        static_cast<std::size_t>(nb) * (sizeof(Rec) + 2 * sizeof(std::int32_t)) + 16 * 64;
    ev.raw_block = alloc(bytes, "site patterns");
    Carver cv{static_cast<unsigned char *>(ev.raw_block)};
    ev.leaf_sets = cv.take<std::uint64_t>(n * lay.rec_words);
    ev.int_sets = cv.take<std::uint64_t>(2 * nint * lay.rec_words);
    lay.term_mask = cv.take<std::uint64_t>(lay.nterms * WORDS);
    lay.term_mult = cv.take<std::uint64_t>(lay.nterms);
    lay.first_term = cv.take<long>(lay.nblk + 1);
    lay.block_mult = cv.take<std::uint64_t>(lay.nblk);
    lay.runs = cv.take<Run>(lay.nblk);
    ev.rec = cv.take<Rec>(nb);
    ev.dirty = cv.take<std::int32_t>(nb);
    ev.flipped = cv.take<std::int32_t>(nb);
    std::memset(ev.leaf_sets, 0,
                static_cast<std::size_t>(n * lay.rec_words) * sizeof(std::uint64_t));
    // The first computation compares with the buffers too.
    std::memset(ev.int_sets, 0,
                static_cast<std::size_t>(2 * nint * lay.rec_words) * sizeof(std::uint64_t));
    // build_terms only sets bits in the masks, so they must start at zero.
    std::memset(lay.term_mask, 0,
                static_cast<std::size_t>(lay.nterms * WORDS) * sizeof(std::uint64_t));
}

static void build_terms(Layout &lay, const Pattern *pat)
{
    long t = 0;
    for (long b = 0; b < lay.nblk; b++) {
        // The terms of block b run from first_term[b] up to, but not including, first_term[b + 1].
        lay.first_term[b] = t;
        const long lo = b * BLOCK_SITES, hi = block_end(lay, b);
        // Zero marks a block of mixed weights; the uniform case below overwrites it with the
        // common weight.
        lay.block_mult[b] = 0U;
        if (uniform_block(lay, pat, b)) {
            lay.term_mult[t] = lo < lay.npatterns ? static_cast<std::uint64_t>(pat[lo].weight) : 0U;
            lay.block_mult[b] = lay.term_mult[t];
            // Only real sites get a mask bit, so the spare sites of a last block weigh nothing in
            // its term.
            for (long q = lo; q < hi; q++)
                lay.term_mask[t * WORDS + (q % BLOCK_SITES) / 64] |= std::uint64_t{1} << (q % 64);
            t++;
            continue;
        }
        // A site is in term j when bit j of its weight is set. Weight 5 is in the terms worth 1
        // and 4, so adding the terms gives 5 back.
        for (long j = 0; j < weight_bits(lay, pat, b); j++, t++) {
            lay.term_mult[t] = std::uint64_t{1} << j;
            for (long q = lo; q < hi; q++)
                if ((static_cast<unsigned long>(pat[q].weight) >> j) & 1U)
                    lay.term_mask[t * WORDS + (q % BLOCK_SITES) / 64] |= std::uint64_t{1}
                                                                         << (q % 64);
        }
    }
    // One entry past the last block, so that its terms have an end too.
    lay.first_term[lay.nblk] = t;
}

static void build_runs(Layout &lay)
{
    lay.nruns = 0;
    lay.uniform_base = 0;
    for (long b = 0; b < lay.nblk; b++) {
        Run *last = lay.nruns > 0 ? lay.runs + lay.nruns - 1 : nullptr;
        // Neighbouring blocks of one common weight join into a run of at most RUN_BLOCKS. A mixed
        // block has a multiplier of 0, never joins another, and makes a run of its own.
        if (lay.block_mult[b] != 0U && last != nullptr && last->mult == lay.block_mult[b] &&
            last->blocks < RUN_BLOCKS)
            last->blocks++;
        else
            lay.runs[lay.nruns++] = Run{b, 1, lay.block_mult[b]};
        // Counts whole blocks, spare sites included: two uniform blocks of weight 3 add 6 *
        // BLOCK_SITES. Mixed blocks add 0.
        lay.uniform_base += static_cast<long>(lay.block_mult[b]) * BLOCK_SITES;
    }
}

// Row by row, so that each object's row is read from one place, and a word
// of each plane at a time.
static void fill_leaf_sets(Fitch &ev, const unsigned char *const *row, long n, const Pattern *pat)
{
    const Layout &lay = ev.lay;
    for (long o = 0; o < n; o++) {
        const unsigned char *r = row[o];
        std::uint64_t *own = ev.leaf_sets + o * lay.rec_words;
        for (long q0 = 0; q0 < lay.nblk * BLOCK_SITES; q0 += 64) {
            std::uint64_t word[5] = {0, 0, 0, 0, 0};
            const long q1 = std::min(lay.npatterns, q0 + 64);
            for (long q = q0; q < q1; q++) {
                // Bit s of the site's state set goes to plane s. A set of 5 (binary 101) at site
                // 66 puts a 1 at bit 2 of the second word in planes 0 and 2.
                const std::uint64_t set = r[pat[q].column];
                for (long s = 0; s < 5; s++)
                    word[s] |= ((set >> s) & 1U) << (q - q0);
            }
            if (q1 < q0 + 64) {
                // Spare sites hold every state, so they meet any other set and never cost a
                // change. With 70 patterns, the word from 64 gets bits 6 to 63; for the word from
                // 128, q1 is still 70, and the max makes the shift 0, filling the whole word.
                const std::uint64_t spare = ~std::uint64_t{0} << (std::max(q0, q1) - q0);
                for (long s = 0; s < 5; s++)
                    word[s] |= spare;
            }
            std::uint64_t *dst =
                own + (q0 / BLOCK_SITES) * lay.block_words + (q0 % BLOCK_SITES) / 64;
            for (long s = 0; s < lay.planes; s++)
                dst[s * WORDS] = word[s];
        }
    }
}

static void init_records(Fitch &ev, const Branch *tree, long nb)
{
    const long rw = ev.lay.rec_words;
    ev.nrec = nb;
    long ns = 0;
    for (long i = 0; i < nb; i++) {
        Rec &x = ev.rec[i];
        if (tree[i].object != UNSET) {
            // A leaf's set is found by its object, not by its place in the tree. Both pointers
            // name the same set, as a leaf is never recomputed.
            x.cur = x.spare = ev.leaf_sets + tree[i].object * rw;
        } else {
            x.cur = ev.int_sets + 2 * ns * rw;
            x.spare = x.cur + rw;
            ns++;
        }
        x.cnt = x.spare_cnt = 0;
        // The epoch starts at 1, so a mark of 0 belongs to no epoch and nothing counts as marked.
        x.mark = x.rewired = x.changed = 0;
    }
    ev.epoch = 1;
    ev.total = 0;
    ev.nrecomputed = 0;
    ev.nseg = ev.nflipped = 0;
    ev.root_at = UNSET;
}

// Every internal record into dirty, children before parents: preorder,
// reversed. Returns how many.
static long children_first(Fitch &ev, const Branch *tree, long root)
{
    long nord = 0, top = 0;
    std::int32_t *stack = ev.flipped; // free until the first fitch_length
    // The root is itself a leaf with an object, so the walk starts at its two children; the cost
    // at the root comes back from the passes separately.
    stack[top++] = tree[root].left;
    stack[top++] = tree[root].right;
    while (top > 0) {
        const std::int32_t i = stack[--top];
        if (tree[i].object != UNSET)
            continue;
        ev.dirty[nord++] = i;
        stack[top++] = tree[i].left;
        stack[top++] = tree[i].right;
    }
    // The walk lists a node before anything below it, so the reversed list has both children ready
    // when their parent is computed.
    std::reverse(ev.dirty, ev.dirty + nord);
    return nord;
}

// ---------------------------------------------------------------------------
// The evaluator

static void drop(Fitch &ev)
{
    std::free(ev.raw_block);
    ev.raw_block = nullptr;
    // The layout's tables lie inside the block just freed, so their pointers must go with it.
    ev.lay = Layout{};
    ev.nrec = 0;
}

static void next_epoch(Fitch &ev)
{
    // Moving to a new epoch makes all old marks stale without touching the records. When the
    // counter wraps to 0, marks from long ago could match again, so they are cleared and counting
    // restarts at 1.
    if (++ev.epoch == 0) {
        for (long i = 0; i < ev.nrec; i++)
            ev.rec[i].mark = ev.rec[i].rewired = ev.rec[i].changed = 0;
        ev.epoch = 1;
    }
}

// Built in place in memory from alloc, so it must be released by fitch_free and not by delete.
Fitch *fitch_new(void) { return new (alloc(sizeof(Fitch), "site patterns")) Fitch(); }

void fitch_free(Fitch *ev)
{
    if (ev == nullptr)
        return;
    drop(*ev);
    ev->~Fitch();
    std::free(ev);
}

// The patterns of the leaves' rows under weights, laid out in ev.lay; the
// rows are those of tree's leaves.
static Pattern *lay_out_patterns(Fitch &ev, const unsigned char *const *row, long m, long n,
                                 const long *weights)
{
    // Room for one pattern per column, the most there can be, and for one entry when m is 0. The
    // caller frees it.
    Pattern *pat = static_cast<Pattern *>(
        alloc(static_cast<std::size_t>(std::max(1L, m)) * sizeof(Pattern), "site patterns"));
    Layout &lay = ev.lay;
    lay.npatterns = find_patterns(row, m, n, weights, pat);
    lay.planes = planes_needed(row, m, n);
    ev.fixed_len = 0;
    // The length that the dropped patterns add is the same on every tree. It goes into fixed_len
    // once and is added to each result.
    lay.npatterns = drop_uninformative(row, n, lay.planes, pat, lay.npatterns, &ev.fixed_len);
    size_layout(lay, pat);
    return pat;
}

// Computes everything afresh and returns the tree's length. It may be called again on the same
// evaluator for other weights or another matrix, as the old block is released first.
long fitch_start(Fitch *evp, const Branch *tree, long root, long m, long n, const long *weights)
{
    Fitch &ev = *evp;
    drop(ev);
    const long nb = brcnt(n);
    const unsigned char **row = static_cast<const unsigned char **>(
        alloc(static_cast<std::size_t>(n) * sizeof(*row), "site patterns"));
    // The rows are put in order of object number, so the leaf sets do not depend on where the
    // leaves sit in this tree.
    for (long i = 0; i < nb; i++)
        if (tree[i].object != UNSET)
            row[tree[i].object] = tree[i].sset;
    Pattern *pat = lay_out_patterns(ev, row, m, n, weights);
    choose_kernel(ev);
    allocate(ev, n, nb);
    build_terms(ev.lay, pat);
    build_runs(ev.lay);
    fill_leaf_sets(ev, row, n, pat);
    std::free(pat);
    std::free(row);

    init_records(ev, tree, nb);
    const long nord = children_first(ev, tree, root);
    // A broken link or an unexpected root would leave some internal record out of the list, and
    // its set would never be computed.
    PXN_ASSERT(nord == nb - n);
    const long root_count = ev.passes.full(ev, tree, root, ev.dirty, nord);
    const long len = ev.fixed_len + ev.total + root_count;
    next_epoch(ev);
    return len;
}

// Call it for each changed place before fitch_length. It marks node and then its ancestors,
// nrewired records in all: with 2, node and its parent. It stops below the root, which is never
// marked.
void fitch_mark(Fitch *evp, const Branch *tree, long node, long nrewired)
{
    Fitch &ev = *evp;
    // The list is emptied only by fitch_length, so this bounds the calls between two lengths.
    PXN_ASSERT(ev.nseg < MAX_SEGMENTS);
    ev.seg_node[ev.nseg++] = node;
    for (; nrewired > 0 && tree[node].parent != UNSET; nrewired--, node = tree[node].parent)
        ev.rec[node].rewired = ev.epoch;
}

long fitch_length(Fitch *evp, const Branch *tree, long root)
{
    Fitch &ev = *evp;
    // Changes of the last fitch_length must first be settled by fitch_keep or fitch_undo;
    // otherwise their undo list would be mixed with the new one.
    PXN_ASSERT(ev.nflipped == 0);
    // The total and the root's values are saved before the pass changes them, so that fitch_undo
    // can put them back.
    ev.saved_total = ev.total;
    ev.saved_root[0] = ev.root_len, ev.saved_root[1] = ev.root_at;
    ev.saved_root[2] = ev.root_l, ev.saved_root[3] = ev.root_r;
    const long root_count = ev.passes.length(ev, tree, root);
    ev.nseg = 0;
    const long len = ev.fixed_len + ev.total + root_count;
    next_epoch(ev);
    return len;
}

// Accepts the last change by forgetting the undo list; the older sets stay in the spare buffers,
// free to be overwritten.
void fitch_keep(Fitch *ev) { ev->nflipped = 0; }

void fitch_undo(Fitch *evp)
{
    Fitch &ev = *evp;
    // Undoing swaps pointers and counts and copies no sets. A record must be listed only once, as
    // a second swap would bring the rejected set back. The tree itself is left to the caller.
    for (long k = 0; k < ev.nflipped; k++) {
        Rec &x = ev.rec[ev.flipped[k]];
        std::swap(x.cur, x.spare);
        std::swap(x.cnt, x.spare_cnt);
    }
    ev.nflipped = 0;
    ev.total = ev.saved_total;
    ev.root_len = ev.saved_root[0], ev.root_at = ev.saved_root[1];
    ev.root_l = ev.saved_root[2], ev.root_r = ev.saved_root[3];
}

// Patterns left after the uninformative ones were dropped, so it can be 0.
long fitch_patterns(const Fitch *ev) { return ev->lay.npatterns; }

long fitch_recomputed(const Fitch *ev) { return ev->nrecomputed; }

long fitch_record_bytes(const Fitch *ev)
{
    // The size of one set, not of the two buffers that an internal record has.
    return ev->lay.rec_words * static_cast<long>(sizeof(std::uint64_t));
}

Isa fitch_kernel(const Fitch *ev) { return ev->kernel; }
