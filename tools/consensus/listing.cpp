// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// The split's line: trees, support in hundredths of a percent, leaves.
void append_split(std::string &text, const Input &in, const Counts &c, const Split_entry &e,
                  const std::vector<std::int32_t> &leaves)
{
    const long long hundredths = (c.support(e) + PER_PERCENT / 200) / (PER_PERCENT / 100);
    char head[64];
    std::snprintf(head, sizeof head, "%u\t%lld.%02lld\t", e.count, hundredths / 100,
                  hundredths % 100);
    text += head;
    for (std::size_t j = 0; j < leaves.size(); j++) {
        if (j > 0)
            text += ' ';
        append_name(text, in.names.name(leaves[j]));
    }
    text += '\n';
}

} // namespace

void write_splits(Input &in, const Counts &c, Output &out)
{
    // Every split at the node where it was seen first, in that order.
    const Split_table &table = c.table;
    std::string text;
    std::vector<std::int32_t> leaves;
    std::uint32_t next = 0;
    for (long tree = 0; tree < in.trees() && next < table.size(); tree++) {
        const std::uint32_t end = tree + 1 < in.trees() ? in.first_seq[tree + 1] : table.size();
        if (in.first_seq[tree] == end)
            continue;
        in.read_again(tree);
        for (std::size_t k = 0; k < in.ts.key.size(); k++) {
            const Split_entry *e = table.find(in.ts.key[k]);
            if (e == nullptr || e->seq != next)
                continue;
            next++;
            split_leaves(in.t, in.ts, in.ts.node[k], leaves);
            append_split(text, in, c, *e, leaves);
            if (text.size() >= (1U << 20)) {
                out.write(text);
                text.clear();
            }
        }
    }
    if (next != table.size())
        fail("%s changed while it was read", in.rd.path().c_str());
    out.write(text);
}

Split_key whole_tree_key(const Tree_splits &ts)
{
    std::vector<Split_key> keys = ts.key;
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
    std::FILE *fp = std::fopen(in.rd.path().c_str(), "rb");
    if (fp == nullptr)
        fail("cannot read %s again: %s", in.rd.path().c_str(), std::strerror(errno));
    std::set<Split_key> seen;
    std::string tree;
    for (long i = 0; i < in.trees(); i++) {
        if (!seen.insert(tree_keys[static_cast<std::size_t>(i)]).second)
            continue;
        const std::int64_t from = in.offset[static_cast<std::size_t>(i)];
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
        const std::size_t first = tree.find_first_not_of(" \t\r\n");
        const std::size_t end = tree.find_last_of(';');
        if (first == std::string::npos || end == std::string::npos)
            fail("%s changed while it was read", in.rd.path().c_str());
        out.write(tree.substr(first, end + 1 - first) + "\n");
    }
    std::fclose(fp);
}
