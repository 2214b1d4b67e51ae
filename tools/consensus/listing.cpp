// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

void write_splits(const Leaves &lv, const Counts &c, const Split_sets &sets, Output &out)
{
    // slots() is not in the order of the split numbers. The numbers run from 0 without gaps, so
    // placing each entry at its own number sorts them and fills every element; slots with count 0
    // are empty.
    std::vector<const Split_entry *> by_seq(c.table.size());
    for (const Split_entry &e : c.table.slots())
        if (e.count != 0)
            by_seq[e.seq] = &e;
    std::string text;
    std::vector<std::int32_t> leaves;
    for (std::uint32_t seq = 0; seq < by_seq.size(); seq++) {
        const Split_entry &e = *by_seq[seq];
        // Rounds to the nearest hundredth of a percent in integers, by adding half a hundredth
        // before dividing. Support of 2/3 is about 666666667 parts, which gives 6667 and prints as
        // 66.67.
        const long long hundredths = (c.support(e) + PER_PERCENT / 200) / (PER_PERCENT / 100);
        char head[64];
        std::snprintf(head, sizeof head, "%llu\t%lld.%02lld\t",
                      static_cast<unsigned long long>(e.count), hundredths / 100, hundredths % 100);
        text += head;
        sets.leaves(seq, leaves);
        for (std::size_t j = 0; j < leaves.size(); j++) {
            if (j > 0)
                text += ' ';
            append_name(text, lv.names.name(leaves[j]));
        }
        text += '\n';
        // Text goes out in pieces of about 1 MiB, so memory does not grow with the size of the
        // listing.
        if (text.size() >= (1U << 20)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
}

Split_key whole_tree_key(const Tree_splits &ts)
{
    std::vector<Split_key> keys = ts.key;
    // The mixing below depends on the order of the keys. Sorting them and dropping repeats first
    // makes the result depend on the set alone, not on the order of the nodes or on a split met
    // twice.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    Split_key h{0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0};
    for (const Split_key &k : keys) {
        h.lo = (h.lo ^ k.lo ^ k.size) * 0x100000001b3ULL + (h.lo >> 29);
        h.hi = (h.hi ^ k.hi) * 0xff51afd7ed558ccdULL + (h.hi >> 31);
    }
    h.size = static_cast<std::uint32_t>(keys.size());
    return h;
}

void write_distinct(Input &in, const std::vector<Split_key> &tree_keys, Output &out)
{
    // A stream of its own, read byte by byte, because the trees are copied as they stand and not
    // rebuilt from their parsed form.
    std::FILE *fp = std::fopen(in.rd.path().c_str(), "rb");
    if (fp == nullptr)
        fail("cannot read %s again: %s", in.rd.path().c_str(), std::strerror(errno));
    std::set<Split_key> seen;
    std::string tree;
    for (long i = 0; i < in.trees(); i++) {
        // Only keys are compared, and the first tree with a given key is the one kept.
        if (!seen.insert(tree_keys[static_cast<std::size_t>(i)]).second)
            continue;
        const std::int64_t from = in.offset[static_cast<std::size_t>(i)];
        // A tree's bytes run up to the offset where the next one begins. The last has no next, so
        // -1 makes the loop below run to the end of the file.
        const std::int64_t to =
            i + 1 < in.trees() ? in.offset[static_cast<std::size_t>(i + 1)] : -1;
        if (std::fseek(fp, static_cast<long>(from), SEEK_SET) != 0)
            fail("cannot read %s again: %s", in.rd.path().c_str(), std::strerror(errno));
        tree.clear();
        for (std::int64_t at = from; to < 0 || at < to; at++) {
            const int c = std::getc(fp);
            if (c == EOF)
                break;
            tree += static_cast<char>(c);
        }
        // Trims the blanks left between trees and whatever follows the closing ';'. Not finding
        // both ends means the bytes are no longer those counted.
        const std::size_t first = tree.find_first_not_of(" \t\r\n");
        const std::size_t end = tree.find_last_of(';');
        if (first == std::string::npos || end == std::string::npos)
            fail("%s changed while it was read", in.rd.path().c_str());
        out.write(tree.substr(first, end + 1 - first) + "\n");
    }
    std::fclose(fp);
}
