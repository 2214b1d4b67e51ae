// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trees as the fast-form best-tree stack holds them: links packed into a few
// bytes a record, a hash of a tree's splits that every rooting and numbering
// of it shares, an exact comparison of splits in time and memory linear in n,
// and the tracker that keeps the search's current tree packed and hashed as
// it is rearranged. n is the tree's object count; the work arrays are kept
// for the run and sized by the largest n met, so nothing here is reentrant.
#include <cstddef>
#include <cstdint>

#include "tree/tree_array.h"

// A tree's links, read without copying them.
struct Branch_view {
    const Branch *b;
    std::int32_t parent(long i) const { return b[i].parent; }
    std::int32_t left(long i) const { return b[i].left; }
    std::int32_t right(long i) const { return b[i].right; }
    std::int32_t object(long i) const { return b[i].object; }
};

// A stored tree's links, unpacked as full fields.
struct Unpacked {
    std::int32_t *parent = nullptr, *left = nullptr, *right = nullptr, *object = nullptr;
};
struct Unpacked_view {
    const Unpacked *u;
    std::int32_t parent(long i) const { return u->parent[i]; }
    std::int32_t left(long i) const { return u->left[i]; }
    std::int32_t right(long i) const { return u->right[i]; }
    std::int32_t object(long i) const { return u->object[i]; }
};

// Bytes of one packed tree of n objects: 16-bit words while every code fits,
// else 32.
std::size_t pack_bytes(long n);
// The links of b, rooted at root, into dst (pack_bytes(n) bytes).
void pack(void *dst, const Branch *b, long root, long n);
// The links packed in src into work area which (0 or 1: two stored trees can
// be compared with each other); valid until that area is unpacked into again.
const Unpacked &unpack(int which, const void *src, long root, long n);

// The hash of the tree's splits, each taken as the side without object 0.
std::uint64_t split_hash(const Branch *tree, long root, long n);
// Whether two trees of n objects have the same splits, exactly.
template <class VB> bool same_splits(const Unpacked_view &a, long ra, const VB &b, long rb, long n);
extern template bool same_splits(const Unpacked_view &, long, const Branch_view &, long, long);
extern template bool same_splits(const Unpacked_view &, long, const Unpacked_view &, long, long);

// The split hash and the packed links of the search's current tree, kept up
// to date as the tree is rearranged in place: a rearrangement changes the
// subtrees only on the paths above the records it rewired, and the links
// only of those records. They follow the accepted rearrangements only. One
// tree at a time.
void split_track_start(const Branch *tree, long root, long n);
// Takes in the new subtrees above node, after a rearrangement; once for each
// record the rearrangement rewired lowest on its path.
void split_track_path(const Branch *tree, long node);
// Takes in the new links, after a rearrangement logged in log.
void split_track_rewired(const Branch *tree, const Link_log *log);
// After pxn_reroot from oldroot.
void split_track_rerooted(const Branch *tree, long oldroot);
std::uint64_t split_track_hash(void);
// The tracked tree packed, pack_bytes(n) bytes.
const void *split_track_packed(void);
void split_track_end(void);
