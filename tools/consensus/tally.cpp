// SPDX-License-Identifier: GPL-3.0-or-later
#include "tally.h"

#include <cstring>
#include <memory>

namespace {

const char HEX[] = "0123456789abcdef";

// The lines of a file of tallies, counted for messages.
struct Tally_lines {
    Reader &rd;
    long line_no = 0;
    std::string line;

    [[noreturn]] void bad(const std::string &what) const
    {
        fail("%s: line %ld: %s", rd.path().c_str(), line_no, what.c_str());
    }
    // The next line, without its line end; false at the end of the file.
    bool next()
    {
        line.clear();
        if (rd.peek() == EOF)
            return false;
        line_no++;
        int ch;
        while ((ch = rd.get()) != EOF && ch != '\n')
            line += static_cast<char>(ch);
        if (ch == EOF)
            bad("the file ends inside a line: the tally is incomplete");
        return true;
    }
    void expect()
    {
        if (next())
            return;
        line_no++;
        bad("the file ends inside a tally: it is incomplete");
    }
    // A line "word N".
    Wide number(const std::string &word)
    {
        expect();
        Wide v = 0;
        if (line.rfind(word + " ", 0) != 0 || !wide_of(line.substr(word.size() + 1), v))
            bad("expected '" + word + "' and a number");
        return v;
    }
};

// A name in single quotes, each quote inside doubled.
std::string quoted_name(const Tally_lines &r)
{
    const std::string &s = r.line;
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'')
        r.bad("expected a leaf name in single quotes");
    std::string name;
    for (std::size_t i = 1; i + 1 < s.size(); i++) {
        if (s[i] == '\'' && (i + 2 >= s.size() || s[++i] != '\''))
            r.bad("a quote inside a leaf name must be doubled");
        name += s[i];
    }
    return name;
}

// The leaves of a tally: the first one names and numbers them, every later
// one must have the same. to[i] is the number of its leaf i.
void read_leaves(Tally_lines &r, bool first, const std::string &first_path, Leaves &lv,
                 std::vector<std::int32_t> &to)
{
    const Wide n = r.number("leaves");
    if (n < 1 || n > (Wide{1} << 30))
        r.bad("a tally holds from 1 to 2^30 leaves");
    if (!first && n != static_cast<Wide>(lv.n))
        r.bad("the tally has " + wide_text(n) + " leaves, where " + first_path + " has " +
              std::to_string(lv.n));
    // Grown name by name, so that a count no file bears out costs nothing.
    to.clear();
    std::vector<char> seen(first ? 0 : static_cast<std::size_t>(lv.n), 0);
    for (Wide i = 0; i < n; i++) {
        r.expect();
        const std::string name = quoted_name(r);
        const long id = lv.names.find_or_add(name);
        if (id < 0)
            r.bad("leaf '" + name + "' is not among the leaves of " + first_path);
        if (first ? id != static_cast<long>(i) : seen[id] != 0)
            r.bad("leaf '" + name + "' appears twice");
        if (!first)
            seen[id] = 1;
        to.push_back(static_cast<std::int32_t>(id));
    }
}

// The leaves of a split line's hex digits, numbered as the first tally
// numbers them, on the side without its first leaf.
void split_of(const Tally_lines &r, const std::string &hex, const std::vector<std::int32_t> &to,
              long n, std::vector<std::int32_t> &leaves)
{
    if (hex.size() != (to.size() + 3) / 4)
        r.bad("expected " + std::to_string((to.size() + 3) / 4) + " hex digits of leaves");
    std::vector<char> in(static_cast<std::size_t>(n), 0);
    for (std::size_t j = 0; j < hex.size(); j++) {
        const char *d = hex[j] == '\0' ? nullptr : std::strchr(HEX, hex[j]);
        if (d == nullptr)
            r.bad("expected hex digits 0-9 and a-f for the leaves of a split");
        for (std::size_t b = 0; b < 4; b++)
            if ((d - HEX) >> b & 1) {
                if (4 * j + b >= to.size() || 4 * j + b == 0)
                    r.bad("the leaves of a split hold the first leaf or leaves beyond the last");
                in[to[4 * j + b]] = 1;
            }
    }
    const bool flip = in[0] != 0; // the first tally's first leaf is on this side
    leaves.clear();
    for (long l = 0; l < n; l++)
        if ((in[l] != 0) != flip)
            leaves.push_back(static_cast<std::int32_t>(l));
    if (leaves.size() < 2 || static_cast<long>(leaves.size()) > n - 2)
        r.bad("a split must have two leaves or more on each side");
}

// "count weight leaves": added to the counts, its leaves to the sets, or
// checked against those held under its key.
void read_split(Tally_lines &r, const std::vector<std::int32_t> &to, Wide total, Leaves &lv,
                Counts &c, Split_sets &sets)
{
    r.expect();
    const std::size_t a = r.line.find(' '), b = r.line.find(' ', a + 1);
    Wide count = 0, weight = 0;
    if (a == std::string::npos || b == std::string::npos || !wide_of(r.line.substr(0, a), count) ||
        !wide_of(r.line.substr(a + 1, b - a - 1), weight) || count < 1 || count > ~std::uint64_t{0})
        r.bad("expected a split: its trees, its weight and its leaves");
    if (weight > total + count) // k trees of 1/k each, rounded, sum to a little more
        r.bad("a split weighs more than all the trees of the tally");
    static std::vector<std::int32_t> leaves;
    split_of(r, r.line.substr(b + 1), to, lv.n, leaves);
    const std::uint32_t seq =
        c.table.add(lv.keys.of(leaves), weight, static_cast<std::uint64_t>(count));
    if (seq == sets.size()) {
        std::uint64_t *bits = sets.add();
        for (const std::int32_t l : leaves)
            set_bit(bits, l);
        return;
    }
    for (const std::int32_t l : leaves)
        if (!has_bit(sets.of(seq), l))
            hash_clash(r.rd.path(), "line", r.line_no);
}

// One tally, its first line read.
void read_tally(Tally_lines &r, bool first, const std::string &first_path, Leaves &lv, Counts &c,
                Split_sets &sets)
{
    std::vector<std::int32_t> to;
    read_leaves(r, first, first_path, lv, to);
    if (first) {
        lv.stop_growing();
        sets.reset(lv.n);
    }
    const Wide trees = r.number("trees"), replicates = r.number("replicates");
    const Wide total = r.number("weight");
    // Below 2^36 replicates in all, support in parts per 10^9 cannot overflow.
    if (trees < 1 || trees > ~std::uint64_t{0} || replicates < 1 || replicates > trees ||
        total != replicates * UNIT || c.total + total >= (Wide{1} << 96))
        r.bad("the trees, replicates and weight of the tally do not fit together");
    const Wide splits = r.number("splits");
    for (Wide i = 0; i < splits; i++)
        read_split(r, to, total, lv, c, sets);
    r.expect();
    if (r.line != "end")
        r.bad("expected 'end' after the splits of the tally");
    c.trees += static_cast<std::uint64_t>(trees);
    c.total += total;
}

} // namespace

void write_tally(const Leaves &lv, const Counts &c, const Split_sets &sets, Output &out)
{
    std::string text = TALLY_HEAD;
    text += "leaves " + std::to_string(lv.n) + "\n";
    for (long i = 0; i < lv.n; i++) {
        const std::string &name = lv.names.name(i);
        if (name.find_first_of("\r\n") != std::string::npos)
            fail("leaf '%s' holds a line end, which a tally cannot hold", name.c_str());
        text += '\'';
        for (const char ch : name)
            text += ch == '\'' ? "''" : std::string(1, ch);
        text += "'\n";
    }
    // The total is whole replicates, read or counted, and below 2^96 units.
    const auto replicates = static_cast<std::uint64_t>(c.total / UNIT);
    text += "trees " + std::to_string(c.trees) + "\nreplicates " + std::to_string(replicates) +
            "\nweight " + wide_text(c.total) + "\nsplits " + std::to_string(c.table.size()) + "\n";
    std::vector<const Split_entry *> by_seq(c.table.size());
    for (const Split_entry &e : c.table.slots())
        if (e.count != 0)
            by_seq[e.seq] = &e;
    for (std::uint32_t seq = 0; seq < by_seq.size(); seq++) {
        text +=
            std::to_string(by_seq[seq]->count) + " " + wide_text(by_seq[seq]->weight.wide()) + " ";
        const std::uint64_t *bits = sets.of(seq);
        for (long j = 0; 4 * j < lv.n; j++)
            text += HEX[(bits[j / 16] >> (4 * (j % 16))) & 15];
        text += '\n';
        if (text.size() >= (1U << 20)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text + "end\n");
}

void read_tallies(Reader &first, const std::vector<std::string> &paths, Leaves &lv, Counts &c,
                  Split_sets &sets)
{
    bool first_tally = true;
    for (std::size_t f = 0; f < paths.size(); f++) {
        std::unique_ptr<Reader> own;
        if (f > 0)
            own = std::make_unique<Reader>(paths[f]);
        Tally_lines r{f == 0 ? first : *own, 0, {}};
        if (!r.rd.starts_with(TALLY_HEAD))
            fail("%s is not a tally of pxn-consensus: its first line is not '%.*s'",
                 paths[f].c_str(), static_cast<int>(sizeof TALLY_HEAD - 2), TALLY_HEAD);
        while (r.next()) {
            if (r.line.empty())
                continue; // between tallies, as an editor may leave it
            if (r.line + "\n" != TALLY_HEAD)
                r.bad("expected the first line of a tally, or the end of the file");
            read_tally(r, first_tally, paths[0], lv, c, sets);
            first_tally = false;
        }
    }
}
