// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The evaluator's state and the passes over a tree, shared by the units that
// compile the passes once per instruction set. Only the evaluator includes
// this header. Everything defined here has internal linkage, so that no unit
// compiled for a wider instruction set lends its copy to another.
#include <cstdint>

#include "parsimony/cpu.h"
#include "parsimony/fitch_incremental.h"

namespace fitch_parts {

// One block: 256 sites in four words per state plane. Five planes (A, C, G,
// T, fifth state), or four when every set that holds the fifth state holds
// all five: such a set stays the full set through every intersection and
// union, so its fifth bit never decides a change.
constexpr long WORDS = 4;
constexpr long BLOCK_SITES = 64 * WORDS;
// Consecutive blocks of one weight counted together from byte counts: two
// counts of at most 8 per byte and block must stay under 256.
constexpr long RUN_BLOCKS = 15;
// Where the changed paths start (at most two: a subtree move changes the
// path above its new place and the one above its old place).
constexpr long MAX_SEGMENTS = 2;

// A run: consecutive blocks of one weight, at most RUN_BLOCKS; a run of mult
// 0 is one block counted by its terms.
struct Run {
    long first, blocks;
    std::uint64_t mult;
};

// How the patterns are laid out and weighed; all a kernel reads besides the
// sets. A block's change count is the sum over its terms of the multiplier
// times the number of changes among the sites of the term's mask: one term
// of the block's weight when all its sites weigh the same, else one per bit
// of the weights. Spare sites of the last block hold every state in every
// leaf, so they never count a change.
struct Layout {
    long planes = 5;
    long block_words = 0; // planes * WORDS
    long nblk = 0;        // blocks per record
    long rec_words = 0;   // nblk * block_words
    long npatterns = 0;
    std::uint64_t *term_mask = nullptr; // WORDS words per term
    std::uint64_t *term_mult = nullptr;
    long *first_term = nullptr;          // per block, and one past the last
    std::uint64_t *block_mult = nullptr; // per block: its weight if it has one, else 0
    long nterms = 0;
    Run *runs = nullptr;
    long nruns = 0;
    long uniform_base = 0; // each run's mult times its sites, summed
};

// Per tree record: its current sets and count, and a spare buffer that the
// next recomputation fills (so that undoing it is a swap back); a leaf has
// its own sets in both and count 0. The marks hold for the current epoch
// only: on the first changed path, rewired (new children), set changed by
// the latest recomputation. Kept together, so that the walk up a path reads
// one line per record.
struct Rec {
    std::uint64_t *cur, *spare;
    long cnt, spare_cnt;
    std::uint32_t mark, rewired, changed;
};

// A kernel's two operations: a record's sets from its children's, with its
// change count and whether the sets differ from old; and the root's count
// from its node's children and its own leaf.
typedef long (*Step_fn)(const Layout &lay, std::uint64_t *dst, const std::uint64_t *l,
                        const std::uint64_t *r, const std::uint64_t *old, Pxn_bool *differs);
typedef long (*Root_fn)(const Layout &lay, const std::uint64_t *l, const std::uint64_t *r,
                        const std::uint64_t *own);

} // namespace fitch_parts

struct Fitch;

// The passes one instruction set compiles: the length after fitch_mark, and
// every record of an order followed by the root's part.
struct Fitch_passes {
    long (*length)(Fitch &ev, const Branch *tree, long root);
    long (*full)(Fitch &ev, const Branch *tree, long root, const std::int32_t *order, long count);
};
Fitch_passes fitch_passes_generic(long planes);
// Those of a kernel this build lacks fall back to the generic passes.
Fitch_passes fitch_passes_avx2(long planes);
Fitch_passes fitch_passes_avx512(long planes);

struct Fitch {
    fitch_parts::Layout lay;
    std::uint64_t *leaf_sets = nullptr; // per object, rec_words each
    std::uint64_t *int_sets = nullptr;  // two buffers per internal record
    fitch_parts::Rec *rec = nullptr;
    long nrec = 0;
    std::uint32_t epoch = 1;
    long total = 0;     // changes summed over the internal records
    long fixed_len = 0; // what the patterns left out add to every tree's length
    long nrecomputed = 0;
    long saved_total = 0;
    // The root's own contribution and what it was computed from.
    long root_len = 0, root_at = UNSET, root_l = UNSET, root_r = UNSET;
    long saved_root[4] = {0, 0, 0, 0};
    long seg_node[fitch_parts::MAX_SEGMENTS] = {0, 0};
    long nseg = 0;
    std::int32_t *dirty = nullptr;   // work list of fitch_start
    std::int32_t *flipped = nullptr; // records switched by the last fitch_length
    long nflipped = 0;
    void *raw_block = nullptr; // everything above, one allocation
    Isa kernel = Isa::GENERIC;
    Fitch_passes passes{nullptr, nullptr};
};

namespace fitch_parts {
namespace {

#define FITCH_INLINE __attribute__((always_inline)) inline

// Computes record i into its spare buffer and makes that current; marks i
// changed if its set differs from the one it had.
template <Step_fn STEP> FITCH_INLINE void recompute(Fitch &ev, const Branch *tree, long i)
{
    Rec &x = ev.rec[i];
    Pxn_bool differs;
    const long c =
        STEP(ev.lay, x.spare, ev.rec[tree[i].left].cur, ev.rec[tree[i].right].cur, x.cur, &differs);
    ev.total += c - x.cnt;
    std::uint64_t *const was = x.cur;
    x.cur = x.spare;
    x.spare = was;
    x.spare_cnt = x.cnt;
    x.cnt = c;
    ev.nrecomputed++;
    if (differs)
        x.changed = ev.epoch;
}

template <Root_fn ROOT> FITCH_INLINE long root_part(Fitch &ev, const Branch *tree, long root)
{
    const long l = tree[root].left, r = tree[root].right;
    const bool same_children =
        (l == ev.root_l && r == ev.root_r) || (l == ev.root_r && r == ev.root_l);
    if (root != ev.root_at || !same_children || ev.rec[l].changed == ev.epoch ||
        ev.rec[r].changed == ev.epoch) {
        ev.root_len = ROOT(ev.lay, ev.rec[l].cur, ev.rec[r].cur, ev.rec[root].cur);
        ev.root_at = root;
        ev.root_l = l;
        ev.root_r = r;
    }
    return ev.root_len;
}

// The walk's next record will read its other child's set and its own
// buffers: start loading them while this one is computed.
FITCH_INLINE void prefetch_parent(const Fitch &ev, const Branch *tree, long node)
{
    const long p = tree[node].parent;
    if (tree[p].parent == UNSET)
        return;
    const long sib = tree[p].left == node ? tree[p].right : tree[p].left;
    const char *a = reinterpret_cast<const char *>(ev.rec[sib].cur);
    const char *b = reinterpret_cast<const char *>(ev.rec[p].cur);
    const char *c = reinterpret_cast<const char *>(ev.rec[p].spare);
    const long bytes = ev.lay.rec_words * static_cast<long>(sizeof(std::uint64_t));
    for (long off = 0; off < bytes; off += 64) {
        __builtin_prefetch(a + off);
        __builtin_prefetch(b + off);
        __builtin_prefetch(c + off, 1);
    }
}

// Recomputes up the path from node, as long as there is a record with new
// children or a child whose set changed; above that nothing changes, unless
// another path joins at pending. A walk that meets marked records stops at
// the first and returns it if it must be recomputed: the walk changed a set
// below it, or it has new children (the old place of a moved subtree can
// lie on the path above its new place).
template <Step_fn STEP>
FITCH_INLINE long walk(Fitch &ev, const Branch *tree, long node, bool meets, long pending)
{
    for (; tree[node].parent != UNSET; node = tree[node].parent) {
        const Rec &x = ev.rec[node];
        const bool child_changed = ev.rec[tree[node].left].changed == ev.epoch ||
                                   ev.rec[tree[node].right].changed == ev.epoch;
        if (meets && x.mark == ev.epoch)
            return child_changed || x.rewired == ev.epoch ? node : UNSET;
        if (node == pending)
            pending = UNSET;
        if (x.rewired == ev.epoch || child_changed) {
            prefetch_parent(ev, tree, node);
            recompute<STEP>(ev, tree, node);
            ev.flipped[ev.nflipped++] = static_cast<std::int32_t>(node);
        } else if (pending == UNSET) {
            break;
        }
    }
    return UNSET;
}

template <Step_fn STEP, Root_fn ROOT> long length_pass(Fitch &ev, const Branch *tree, long root)
{
    // The second path first, up to where it meets the first: there the
    // first one must be recomputed however little changed below.
    long pending = UNSET;
    if (ev.nseg == 2) {
        for (long node = ev.seg_node[0]; tree[node].parent != UNSET; node = tree[node].parent)
            ev.rec[node].mark = ev.epoch;
        pending = walk<STEP>(ev, tree, ev.seg_node[1], true, UNSET);
    }
    if (ev.nseg >= 1)
        walk<STEP>(ev, tree, ev.seg_node[0], false, pending);
    return root_part<ROOT>(ev, tree, root);
}

// Every record of order[0..count), in that order, then the root's part.
template <Step_fn STEP, Root_fn ROOT>
long full_pass(Fitch &ev, const Branch *tree, long root, const std::int32_t *order, long count)
{
    for (long k = 0; k < count; k++)
        recompute<STEP>(ev, tree, order[k]);
    return root_part<ROOT>(ev, tree, root);
}

// The passes of a kernel for four or five planes.
template <Step_fn STEP4, Root_fn ROOT4, Step_fn STEP5, Root_fn ROOT5>
Fitch_passes passes_for(long planes)
{
    if (planes == 4)
        return {length_pass<STEP4, ROOT4>, full_pass<STEP4, ROOT4>};
    return {length_pass<STEP5, ROOT5>, full_pass<STEP5, ROOT5>};
}

} // namespace
} // namespace fitch_parts
