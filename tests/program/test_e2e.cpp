// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the built pxn in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "pxn_version.h"
#include "support.h"

namespace {

// Answers: layout, gaps, seed (empty for the clock), duration, bootstraps.
std::string answers(const std::string &layout, const std::string &gaps, const std::string &seed,
                    const std::string &duration, const std::string &boots)
{
    // An empty seed or boots still yields its own blank line, so five answers always reach the
    // program: "S", "U", "17", "F", "" become "S\nU\n17\nF\n\n".
    return layout + "\n" + gaps + "\n" + seed + "\n" + duration + "\n" + boots + "\n";
}

// The two vectors run in parallel: index i in both is one sequence. That index is the row number
// that tree leaves carry and that splits are made of.
struct Alignment {
    std::vector<std::string> names; // trailing blanks removed
    std::vector<std::string> rows;
};

// Reads the one-line-per-sequence layout of the shipped alignments.
Alignment read_simple_phylip(const std::string &text)
{
    std::istringstream in(text);
    long n = 0, m = 0;
    in >> n >> m;
    std::string line;
    // The two extractions stop before the header's line break. This call takes the rest of that
    // line, so the loop starts at the first sequence.
    std::getline(in, line);
    Alignment a;
    while (std::getline(in, line) && static_cast<long>(a.rows.size()) < n) {
        if (line.empty())
            continue;
        // The name is the first ten columns, and blanks inside it stay. A line that is not empty
        // must have at least ten characters, since substr(10) below throws on a shorter one.
        std::string name = line.substr(0, 10);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        std::string bases;
        // Bases are made upper case because the table in state_set has no lower-case keys. The
        // cast to unsigned char keeps toupper defined for bytes above 127.
        for (char c : line.substr(10))
            if (c != ' ' && c != '\r')
                bases += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        a.names.push_back(name);
        a.rows.push_back(bases);
    }
    return a;
}

// Turns a base code into a bit set, A 1, C 2, G 4, T 8 and gap 16, so that Fitch's intersection
// and union become & and |. R is 5, which is A or G. A character outside the table makes at()
// throw and so fails the test.
unsigned state_set(char c, bool fifth)
{
    static const std::map<char, unsigned> table = {
        {'A', 1}, {'C', 2},  {'G', 4},  {'T', 8},  {'U', 8},  {'R', 5},  {'Y', 10},
        {'M', 3}, {'K', 12}, {'S', 6},  {'W', 9},  {'B', 14}, {'D', 13}, {'H', 11},
        {'V', 7}, {'N', 15}, {'X', 15}, {'?', 31}, {'O', 16}};
    // A gap cannot sit in the table because its meaning depends on the run. As a fifth state it is
    // the bit 16 alone; otherwise it is 31, which meets every other set and so adds no change.
    if (c == '-')
        return fifth ? 16U : 31U;
    return table.at(c);
}

// A parsed Newick tree: children lists, leaves carry a row index.
struct Node {
    // Stays -1 on an inner node; a leaf gets its index into Alignment::rows.
    int row = -1;
    std::vector<int> kids;
};

struct Newick {
    std::vector<Node> nodes; // node 0 is the outermost
};

// Recursive descent over one subtree. On entry pos is at the subtree's first character, on return
// just past its last, at the ',', ')' or ';' that follows. The result is an index into t.nodes. A
// node is appended before its children, so a parent's index is lower than theirs, which splits
// relies on.
int parse_node(const std::string &s, std::size_t &pos, Newick &t,
               const std::map<std::string, int> &rows)
{
    // The node is kept as an index and looked up afresh each time: the recursion appends to
    // t.nodes, which may move the elements and leave a reference dangling.
    const int id = static_cast<int>(t.nodes.size());
    t.nodes.emplace_back();
    if (s[pos] == '(') {
        pos++;
        for (;;) {
            const int kid = parse_node(s, pos, t, rows);
            t.nodes[id].kids.push_back(kid);
            if (s[pos] == ',') {
                pos++;
                continue;
            }
            EXPECT_EQ(s[pos], ')');
            pos++;
            break;
        }
    } else {
        // A leaf's label runs to the next ',' or ')'. Quotes get no special treatment here, so
        // this parser suits alignments whose names are written bare; leaf_labels below reads
        // quoted ones.
        std::size_t end = s.find_first_of(",)", pos);
        const std::string name = s.substr(pos, end - pos);
        pos = end;
        EXPECT_TRUE(rows.count(name)) << name;
        // EXPECT_TRUE records the failure and goes on, so an unknown name falls back to row 0,
        // which keeps the index valid for the code that follows.
        t.nodes[id].row = rows.count(name) ? rows.at(name) : 0;
    }
    return id;
}

std::vector<Newick> parse_outtree(const std::string &text, const Alignment &a)
{
    // Maps the trimmed names to their rows. Names must differ, since a later duplicate would
    // replace the earlier row.
    std::map<std::string, int> rows;
    for (std::size_t i = 0; i < a.names.size(); i++)
        rows[a.names[i]] = static_cast<int>(i);
    std::string flat;
    // A tree may be broken over several lines. With the line breaks gone, each tree starts right
    // after the previous ';', and the loop below can run from one to the next by pos alone.
    for (char c : text)
        if (c != '\n')
            flat += c;
    std::vector<Newick> trees;
    std::size_t pos = 0;
    while (pos < flat.size()) {
        Newick t;
        parse_node(flat, pos, t, rows);
        EXPECT_EQ(flat[pos], ';');
        pos++;
        trees.push_back(t);
    }
    return trees;
}

// Plain Fitch: the set of a node and the changes below it, for one column.
unsigned fitch(const Newick &t, int id, const Alignment &a, std::size_t col, bool fifth,
               long &changes)
{
    const Node &nd = t.nodes[id];
    // A leaf costs nothing: its set comes straight from the alignment.
    if (nd.kids.empty())
        return state_set(a.rows[nd.row][col], fifth);
    // Children are folded in one after another, so the three at the outermost node count as two
    // joins, as if the root lay on the last child's branch. An unrooted tree's length does not
    // depend on where the root is put. Sets 1, 1 and 2 give 1 & 1 = 1 at no cost, then 1 & 2 = 0,
    // hence the union 3 and one change.
    unsigned acc = fitch(t, nd.kids[0], a, col, fifth, changes);
    for (std::size_t k = 1; k < nd.kids.size(); k++) {
        const unsigned s = fitch(t, nd.kids[k], a, col, fifth, changes);
        if ((acc & s) != 0U) {
            acc &= s;
        } else {
            acc |= s;
            changes++;
        }
    }
    return acc;
}

// Counts the length from the alignment and the tree alone, so that check_trees can hold the
// program's printed figure against it. The one counter runs on through all columns, and the rows
// must be equally long.
long fitch_length(const Newick &t, const Alignment &a, bool fifth)
{
    long changes = 0;
    for (std::size_t col = 0; col < a.rows[0].size(); col++)
        fitch(t, 0, a, col, fifth, changes);
    return changes;
}

// The splits of an unrooted tree, each as the side without row 0.
std::set<std::vector<int>> splits(const Newick &t, std::size_t nrows)
{
    // Sorted sides in an ordered set make the result independent of how the tree text orders
    // children, so two writings of one tree compare equal.
    std::set<std::vector<int>> out;
    std::vector<std::vector<int>> below(t.nodes.size());
    // Children have higher indexes than their parent, so going downwards each below[kid] is
    // complete before the parent copies it. Upwards, parents would collect empty lists.
    for (int id = static_cast<int>(t.nodes.size()) - 1; id >= 0; id--) {
        if (t.nodes[id].kids.empty())
            below[id] = {t.nodes[id].row};
        for (int kid : t.nodes[id].kids)
            below[id].insert(below[id].end(), below[kid].begin(), below[kid].end());
    }
    // Node 0 has every row below it and divides nothing, so the loop starts at 1.
    for (std::size_t id = 1; id < t.nodes.size(); id++) {
        std::vector<int> side = below[id];
        // A side of one row, or of all but one, merely cuts off a leaf and occurs in every tree.
        // With 5 rows, sides of 2 and 3 are kept while 1 and 4 are skipped.
        if (side.size() < 2 || side.size() + 2 > nrows)
            continue;
        // The same branch can be seen from either side, depending on where the text puts the root.
        // Taking the complement when row 0 is inside gives one form: of 5 rows, {0, 1} becomes {2,
        // 3, 4}.
        if (std::find(side.begin(), side.end(), 0) != side.end()) {
            std::vector<int> other;
            for (int r = 0; r < static_cast<int>(nrows); r++)
                if (std::find(side.begin(), side.end(), r) == side.end())
                    other.push_back(r);
            side = other;
        }
        std::sort(side.begin(), side.end());
        out.insert(side);
    }
    return out;
}

// Looks for the singular summary, then the plural, and reads the number after it; atol stops at
// the first character that is no digit. Without either summary the result is -1, which no counted
// length can equal.
long printed_length(const std::string &out)
{
    for (const char *key :
         {"most parsimonious tree of length ", "equally parsimonious trees of length "}) {
        const std::size_t at = out.find(key);
        if (at != std::string::npos)
            return std::atol(out.c_str() + at + std::strlen(key));
    }
    return -1;
}

std::string example(const std::string &name) { return read_file(source_path("examples/" + name)); }

// Every tree of outtree is binary, has the printed length and differs from
// every other.
void check_trees(const Run_result &r, const std::string &infile, bool fifth)
{
    // The ASSERT macros return from this function alone, so a calling test carries on after a
    // failure here.
    ASSERT_TRUE(r.outtree.has_value());
    const Alignment a = read_simple_phylip(infile);
    const std::vector<Newick> trees = parse_outtree(*r.outtree, a);
    ASSERT_FALSE(trees.empty());
    const long want = printed_length(r.out);
    std::set<std::set<std::vector<int>>> seen;
    for (const Newick &t : trees) {
        // An unrooted binary tree is written with three branches at its outermost node.
        EXPECT_EQ(t.nodes[0].kids.size(), 3U);
        EXPECT_EQ(t.nodes[t.nodes[0].kids[0]].row, 0) << "each tree starts with object 0";
        EXPECT_EQ(fitch_length(t, a, fifth), want);
        const auto s = splits(t, a.rows.size());
        // An unrooted binary tree of n leaves has n - 3 inner branches, so 5 rows must give 2
        // splits. Fewer would mean a node that is not fully resolved.
        EXPECT_EQ(s.size(), a.rows.size() - 3);
        // Trees are compared by their splits, so two that differ merely in the order of their
        // branches count as the same tree.
        EXPECT_TRUE(seen.insert(s).second) << "a tree is written twice";
    }
}

} // namespace

TEST(E2e, FastRunWritesDistinctTreesOfThePrintedLength)
{
    const std::string infile = example("primates.phy");
    const Run_result r = run_pxn(infile.c_str(), answers("S", "U", "17", "F", ""));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nRearrangement: Length:\n0              "), std::string::npos);
    EXPECT_NE(r.out.find("\nRearrangements tried: "), std::string::npos);
    check_trees(r, infile, false);
}

TEST(E2e, RunsOnLongTreesEndOnlyOnceTheWalkHasCooled)
{
    // Random data make long trees: the first steps of the walk take most
    // longer proposals and must not count as failures. Runs that ended
    // while still hot reached 21347 (FAST) and 21185 (SLOW) here.
    const std::string infile = read_file(source_path("tests/data/random40x1000.phy"));
    struct Case {
        const char *duration;
        long below;
    };
    // Each bound lies below the length that a run ended too early reached: 21300 against 21347,
    // and 21000 against 21185.
    for (const Case c : {Case{"F", 21300}, Case{"S", 21000}}) {
        SCOPED_TRACE(c.duration);
        const Run_result r = run_pxn(infile.c_str(), answers("S", "U", "17", c.duration, ""));
        ASSERT_EQ(r.status, 0) << r.err;
        // A missing summary would give -1 and pass this line, but check_trees then fails, as the
        // counted length cannot be negative.
        EXPECT_LT(printed_length(r.out), c.below);
        check_trees(r, infile, false);
    }
}

// The ratchet's rows end with the seconds so far: the one column a clock
// sets.
std::string mask_seconds(const std::string &out)
{
    std::istringstream in(out);
    std::string line, kept;
    // True from a line starting with "Round:" to the next empty line. Rows in between are cut
    // after column 48, where the seconds stand; the heading itself and the text outside the table
    // stay as they are.
    bool rounds = false;
    while (std::getline(in, line)) {
        if (line.rfind("Round:", 0) == 0)
            rounds = true;
        else if (line.empty())
            rounds = false;
        else if (rounds)
            line = line.substr(0, 48) + "<seconds>";
        // Every line gets a line break, even a last one that had none. Both outputs of a
        // comparison pass through here, so this does not make them differ.
        kept += line + "\n";
    }
    return kept;
}

TEST(E2e, FinishedRunsRepeatTheirBytesAndWriteTreesOfThePrintedLength)
{
    const std::string infile = example("examl49.phy");
    const std::vector<std::vector<std::string>> runs = {
        {"--seed", "3", "--polish"},
        {"--seed", "3", "--ratchet", "3"},
        {"--seed", "5", "--bootstrap", "2", "--ratchet", "2"}};
    // The same arguments run twice must give the same trees and, once the clock's parts are
    // masked, the same output. The settings come from the arguments, so standard input is empty.
    for (const auto &args : runs) {
        SCOPED_TRACE(args.back());
        const Run_result a = run_pxn(infile.c_str(), "", std::nullopt, args);
        const Run_result b = run_pxn(infile.c_str(), "", std::nullopt, args);
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(a.outtree, b.outtree);
        EXPECT_EQ(mask_seconds(mask_clock(a.out)), mask_seconds(mask_clock(b.out)));
        EXPECT_NE(
            a.out.find("Each search was finished by subtree moves and reconnections until none was "
                       "shorter"),
            std::string::npos);
        // Bootstrap replicates are searched on resampled columns, so their trees need not share
        // one length on the given alignment, and check_trees would not fit them.
        if (args.size() == 3 || args[2] != "--bootstrap")
            check_trees(a, infile, false);
    }
    // The finish never makes a run longer than the search alone.
    const Run_result plain = run_pxn(infile.c_str(), "", std::nullopt, {"--seed", "3"});
    const Run_result polished =
        run_pxn(infile.c_str(), "", std::nullopt, {"--seed", "3", "--polish"});
    EXPECT_LE(printed_length(polished.out), printed_length(plain.out));
    // A bare --ratchet goes on until its rounds by the data's size (100 for
    // 49) have found no shorter tree in a row, in whole batches of 8, the
    // rounds starting afresh each time 25 in a row found nothing shorter
    // than their start's best; the table shows the shortest of all starts.
    const Run_result bare = run_pxn(infile.c_str(), "", std::nullopt, {"--seed", "3", "--ratchet"});
    EXPECT_NE(bare.out.find("then by the parsimony ratchet until 100 rounds in a row found no "
                            "shorter tree, starting afresh from a tree built by stepwise addition "
                            "each time 25 rounds in a row found none shorter than their start's "
                            "best."),
              std::string::npos)
        << bare.out;
    std::vector<std::array<long, 2>> rows; // each round's number and length
    // Reading starts at the table's heading, which the next getline drops. The loop then ends at
    // the first line that does not begin with two numbers, such as the blank one after the table.
    std::istringstream table(bare.out.substr(bare.out.find("Round:")));
    std::string line;
    std::getline(table, line);
    long round = 0, len = 0;
    while (std::getline(table, line) && std::sscanf(line.c_str(), "%ld %ld", &round, &len) == 2)
        rows.push_back({round, len});
    const long last = static_cast<long>(rows.size());
    // The last 100 rounds without a gain come in batches of 8, and 13 batches are the fewest that
    // hold them: 13 * 8 = 104.
    ASSERT_GE(last, 104);
    // The last row's own number must match the count of rows read, so a skipped or repeated row
    // would show.
    EXPECT_EQ(rows.back()[0], last);
    EXPECT_EQ(last % 8, 0);
    // Rounds count from 1 and rows from 0, so at(1) reads rows[0]; the final [1] picks the length.
    const auto at = [&](long r) { return rows[static_cast<std::size_t>(r - 1)][1]; };
    // No shorter tree in the last 100 rounds or more, and none longer shown
    // when a start gives way to a new one.
    EXPECT_EQ(at(last - 104), at(last));
    for (long r = 2; r <= last; r++)
        EXPECT_LE(at(r), at(r - 1)) << r;
    // The summary may be shorter than the last row, but must not be longer than what the table
    // already showed.
    EXPECT_LE(printed_length(bare.out), at(last));
}

// The trees of an outtree as sets of splits, to compare stores whose trees
// are printed from different records.
std::set<std::set<std::vector<int>>> tree_set(const Run_result &r, const std::string &infile)
{
    // Order drops out twice: splits ignores the order of branches, and the outer set ignores the
    // order of trees. A run without outtree gives the empty set.
    const Alignment a = read_simple_phylip(infile);
    std::set<std::set<std::vector<int>>> out;
    for (const Newick &t : parse_outtree(r.outtree.value_or(""), a))
        out.insert(splits(t, a.rows.size()));
    return out;
}

// woodmouse has 36 shortest trees, which a FAST run writes; the finish,
// which counts every tree of its length that reconnections keeping it
// reach, writes the same 36.
TEST(E2e, FinishWritesEveryTreeOfItsLength)
{
    const std::string infile = example("woodmouse.phy");
    const Run_result fast = run_pxn(infile.c_str(), "", std::nullopt, {"--seed", "1"});
    ASSERT_EQ(fast.status, 0) << fast.out;
    // An ASSERT, because this run is the yardstick for the others: comparing against a wrong set
    // of trees would say nothing.
    ASSERT_NE(fast.out.find("36 equally parsimonious trees of length 68"), std::string::npos);
    // The first element spells out its type so that the type of the braced list can be deduced;
    // the second is converted to it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--seed", "1", "--ratchet"}, {"--seed", "2", "--polish"}}) {
        SCOPED_TRACE(args.back());
        const Run_result r = run_pxn(infile.c_str(), "", std::nullopt, args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("36 equally parsimonious trees of length 68"), std::string::npos)
            << r.out;
        // Sets of trees are compared rather than bytes, since these runs may write the same trees
        // in another order.
        EXPECT_EQ(tree_set(r, infile), tree_set(fast, infile));
    }
}

// The finish's threads share its work out, never its results: the same
// bytes on 1, 2 and 8 threads (but for the seconds the ratchet prints).
TEST(E2e, FinishWritesTheSameBytesOnAnyNumberOfThreads)
{
    struct Case {
        const char *infile;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"examples/examl49.phy", {"--seed", "3", "--ratchet", "12"}},
        {"examples/laura.phy", {"--seed", "4", "--polish"}},
        {"tests/data/random40x1000.phy", {"--seed", "5", "--bootstrap", "2", "--ratchet", "9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.infile);
        const std::string infile = read_file(source_path(c.infile));
        // Holds the run on one thread, the first in the list, as the reference for the runs on 2
        // and 8.
        std::optional<Run_result> one;
        for (const char *threads : {"1", "2", "8"}) {
            SCOPED_TRACE(threads);
            std::vector<std::string> args = c.args;
            // The run on 2 threads uses the short option and the others the long one, so both
            // spellings are covered.
            args.insert(args.end(), {threads[0] == '2' ? "-T" : "--threads", threads});
            const Run_result r = run_pxn(infile.c_str(), "", std::nullopt, args);
            ASSERT_EQ(r.status, 0) << r.out;
            if (!one) {
                one = r;
                continue;
            }
            EXPECT_EQ(r.outtree, one->outtree);
            EXPECT_EQ(mask_seconds(mask_clock(r.out)), mask_seconds(mask_clock(one->out)));
        }
    }
}

TEST(E2e, SameSeedSameBytes)
{
    const std::string infile = example("woodmouse.phy");
    const Run_result a = run_pxn(infile.c_str(), answers("I", "F", "4242", "F", "2"));
    const Run_result b = run_pxn(infile.c_str(), answers("I", "F", "4242", "F", "2"));
    ASSERT_EQ(a.status, 0) << a.out;
    // Masking the clock is enough here: without the ratchet there is no table with seconds.
    EXPECT_EQ(mask_clock(a.out), mask_clock(b.out));
    EXPECT_EQ(a.outtree, b.outtree);
}

// Fixed-seed runs whose complete output is recorded: any change to these
// bytes is a change of behaviour. PXN_UPDATE_GOLDEN=1 records them anew.
struct Golden {
    // Serves both as the stem of the recorded files in tests/golden and as the test's name.
    // GoogleTest wants such names unique and made of letters, digits and underscores.
    const char *name;
    const char *infile; // from the top of the source tree
    // The text for standard input, one answer a line in the order that answers() uses; an empty
    // line is an empty answer.
    const char *answers;
    bool digest = false; // the progress lines recorded as their count and hash
};

// "<rearrangements> <blanks> <length>\n"
bool is_progress(const std::string &line)
{
    // The digits lambda shares i by reference: each call moves it past a run of digits and tells
    // whether there was one.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            i++;
        return i > from;
    };
    // The end of the line is tested before line[i] is read. "12   345\n" passes, while "12\n"
    // fails for want of a blank and a second number.
    if (!digits() || i == line.size() || line[i] != ' ')
        return false;
    while (i < line.size() && line[i] == ' ')
        i++;
    // The rest must be exactly the line break, so trailing text, or a last line without a break,
    // is kept as ordinary output.
    return digits() && line.substr(i) == "\n";
}

// Long runs print a progress line per accepted tree, megabytes of them: they
// are recorded as one line giving their count and a 64-bit FNV-1a hash.
std::string digest_progress(const std::string &out)
{
    std::string kept;
    // One hash runs on through all progress lines, line breaks included, so a changed, missing or
    // swapped line alters it. The unsigned product wraps modulo 2 to the 64th, as the algorithm
    // expects.
    std::uint64_t h = 14695981039346656037ULL;
    long lines = 0;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // The piece includes its line break, so kept lines go over byte for byte. A last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(at, end - at);
        at = end;
        if (is_progress(line)) {
            for (const char c : line)
                h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            // The marker stands where the first progress line was. Later ones leave no mark of
            // their own, so their places among the other lines are not recorded.
            if (lines++ == 0)
                kept += "<progress>\n";
            continue;
        }
        kept += line;
    }
    // Room for the longest case: 12 characters of label, 20 for a 64-bit count, 13 of text, 16
    // hash digits and the line break make 62, plus the closing null.
    char tail[80];
    std::snprintf(tail, sizeof tail, "<progress>: %ld lines, hash %016llx\n", lines,
                  static_cast<unsigned long long>(h));
    return kept + tail;
}

class E2eGolden : public testing::TestWithParam<Golden> {};

TEST_P(E2eGolden, OutputAndTreesAreUnchanged)
{
    const Golden &g = GetParam();
    const std::string infile = read_file(source_path(g.infile));
    ASSERT_FALSE(infile.empty()) << g.infile;
    const Run_result r = run_pxn(infile.c_str(), g.answers);
    EXPECT_EQ(r.err, "");
    // The exit status is added to the recorded text, so that a changed status fails the comparison
    // like changed output does.
    std::string out = mask_clock(r.out) + "exit status " + std::to_string(r.status) + "\n";
    if (g.digest)
        out = digest_progress(out);
    // The placeholder keeps a run that wrote no outtree apart from one that wrote an empty file.
    const std::string tree = r.outtree.value_or("(no outtree)\n");
    const std::string base = source_path(std::string("tests/golden/") + g.name);
    // Any value of the variable counts, even an empty one. The files are written before the
    // comparisons below read them, so a recording run compares against what it has just written.
    if (std::getenv("PXN_UPDATE_GOLDEN") != nullptr) {
        write_file(base + ".out", out);
        write_file(base + ".tree", tree);
    }
    EXPECT_EQ(out, read_file(base + ".out"));
    EXPECT_EQ(tree, read_file(base + ".tree"));
}

// The closing lambda names each test after its record instead of a number. Lower-case answers and
// the highest seed the help text allows, 900000000, are covered by primates_slow; the two long
// random40 runs set digest.
INSTANTIATE_TEST_SUITE_P(
    Runs, E2eGolden,
    testing::Values(
        Golden{"primates_fast", "examples/primates.phy", "S\nU\n1\nF\n\n"},
        Golden{"primates_fifth_interleaved", "examples/primates.phy", "I\nF\n2\nF\n\n"},
        Golden{"primates_boot10", "examples/primates.phy", "S\nU\n3\nF\n10\n"},
        Golden{"primates_slow", "examples/primates.phy", "s\nu\n900000000\ns\n\n"},
        Golden{"woodmouse_fast", "examples/woodmouse.phy", "S\nU\n5\nF\n\n"},
        Golden{"woodmouse_boot3", "examples/woodmouse.phy", "S\nF\n6\nF\n3\n"},
        Golden{"woodmouse_blocks", "tests/data/woodmouse_interleaved.phy", "I\nU\n7\nF\n\n"},
        Golden{"gappy_unknown_slow", "tests/data/gappy10.phy", "S\nU\n8\nS\n\n"},
        Golden{"gappy_fifth", "tests/data/gappy10.phy", "S\nF\n8\nF\n\n"},
        Golden{"gappy_boot5", "tests/data/gappy10.phy", "S\nF\n0\nF\n5\n"},
        Golden{"examl49_fast", "examples/examl49.phy", "S\nU\n10\nF\n\n"},
        Golden{"laura_fast", "examples/laura.phy", "S\nU\n11\nF\n\n"},
        Golden{"random40_fast", "tests/data/random40x1000.phy", "S\nU\n17\nF\n\n", true},
        Golden{"random40_slow", "tests/data/random40x1000.phy", "S\nU\n17\nS\n\n", true},
        Golden{"random40_boot3", "tests/data/random40x1000.phy", "S\nU\n17\nF\n3\n"}),
    [](const testing::TestParamInfo<Golden> &info) { return std::string(info.param.name); });

TEST(E2e, OneTreeUsesTheSingularSummary)
{
    // Two columns for each of two pairs: one tree has both pairs.
    const char *infile = "5 4\n"
                         "One       AACC\n"
                         "Two       AACC\n"
                         "Three     CCAA\n"
                         "Four      CCAA\n"
                         "Five      CCCC\n";
    // Each column sets one pair apart and costs one change, 4 in all. Five leaves leave two inner
    // branches, and the two pairs fix both, so any other tree is longer.
    const Run_result r = run_pxn(infile, answers("S", "U", "3", "F", ""));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n1 most parsimonious tree of length 4 written to file 'outtree'\n"),
              std::string::npos)
        << r.out;
    ASSERT_TRUE(r.outtree.has_value());
    // Each tree ends with a ';', so counting them counts the trees.
    EXPECT_EQ(std::count(r.outtree->begin(), r.outtree->end(), ';'), 1);
}

TEST(E2e, BootstrapTableAndSummary)
{
    const std::string infile = example("primates.phy");
    const Run_result r = run_pxn(infile.c_str(), answers("S", "U", "12", "F", "3"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t head =
        r.out.find("\nReplicate:      Rearrangements: Trees:          Length:\n1               ");
    // The row checks below search from head on, so going on without it would be meaningless.
    ASSERT_NE(head, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2               ", head), std::string::npos);
    EXPECT_NE(r.out.find("\n3               ", head), std::string::npos);
    // Three replicates were asked for, so a fourth row must not appear.
    EXPECT_EQ(r.out.find("\n4               ", head), std::string::npos);
    EXPECT_NE(r.out.find("\nTotal rearrangements tried across all replicates: "),
              std::string::npos);
    EXPECT_NE(r.out.find(" trees written to file 'outtree'\n"), std::string::npos);
    // The heading of a single search must be absent: a bootstrap run prints the table of
    // replicates in its place.
    EXPECT_EQ(r.out.find("Rearrangement: Length:"), std::string::npos);
}

TEST(E2e, FailureBeforeTheSearchLeavesOuttreeAlone)
{
    struct Case {
        const char *what;
        const char *infile; // null: no infile at all
        std::string answers;
        const char *message;
    };
    // In "input ends" two of the five answers are given; in the other cases the answers are
    // complete, so the fault lies in the infile. In "bad base" X is accepted and J, the third
    // character of the third species, is refused.
    const Case cases[] = {
        {"no infile", nullptr, answers("S", "U", "1", "F", ""),
         "\nFATAL ERROR: cannot open file 'infile' for reading\n"},
        {"bad base",
         "5 3\nA         ACG\nB         ACG\nC         AXJ\nD         ACG\nE         ACG\n",
         answers("S", "U", "1", "F", ""), "ERROR: BAD BASE: J AT POSITION     3 OF SPECIES   3\n"},
        {"input ends", "5 1\nA         A\nB         C\nC         A\nD         A\nE         A\n",
         "S\nU\n", "\nFATAL ERROR: end-of-file on standard input\n"},
        {"a FASTA file", ">S1\nACGT\n>S2\nACGT\n", answers("S", "U", "1", "F", ""),
         // Found with the header, before the start time.
         "no bootstrapping:\n\nERROR: infile is in FASTA format (it begins with '>')"},
        {"relaxed names cut to the same 10 characters",
         "5 3\nSequence_01 ACG\nSequence_02 ACT\nSequence_03 AGT\nSequence_04 CGT\n"
         "Sequence_05 AAT\n",
         answers("S", "U", "1", "F", ""),
         "\n\nFATAL ERROR: sequences 1 and 2 have the same name \"Sequence_0\": a name is"},
        {"constant columns only",
         "5 2\nA         AC\nB         AC\nC         AC\nD         AC\nE         AC\n",
         answers("S", "U", "1", "F", ""), "data matrix has\n0 columns, which is less than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The outtree is filled beforehand, so the comparison at the end of the loop shows whether
        // the run emptied or replaced it.
        const Run_result r = run_pxn(c.infile, c.answers, std::string("old trees\n"));
        EXPECT_EQ(r.status, 1);
        // Failures of a run that has begun its dialogue are reported on standard output, so
        // standard error stays empty.
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nEnding at: "), std::string::npos);
        EXPECT_EQ(r.outtree, "old trees\n");
    }
}

// Every tree is as short as every other: the search must still end.
TEST(E2e, ManyEquallyShortTreesEndAtTheLimit)
{
    struct Case {
        const char *file;
        const char *duration;
    };
    for (const Case c :
         {Case{"tests/data/short20x4.phy", "F"}, Case{"tests/data/short20x4.phy", "S"},
          Case{"tests/data/identical12of30.phy", "F"},
          Case{"tests/data/identical12of30.phy", "S"}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.duration);
        const std::string infile = read_file(source_path(c.file));
        const Run_result r = run_pxn(infile.c_str(), answers("S", "U", "21", c.duration, ""));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("equally parsimonious trees of length"), std::string::npos);
        EXPECT_NE(r.out.find("written to file 'outtree'\nNote: the limit of 10000 trees held at "
                             "once was reached; other trees of the same length may exist.\n"),
                  std::string::npos)
            << r.out;
        ASSERT_TRUE(r.outtree.has_value());
        const long trees = std::count(r.outtree->begin(), r.outtree->end(), ';');
        // The limit is on trees held at once, so the number written is merely bounded by it and
        // may be lower.
        EXPECT_LE(trees, 10000);
    }
}

TEST(E2e, NoColumnNeedingAChangeIsFatal)
{
    // Every column is variable, yet A is possible in every sequence of it.
    const char *flat =
        "5 3\nA         AAA\nB         NAR\nC         A?A\nD         RNA\nE         A-W\n";
    const Run_result r = run_pxn(flat, answers("S", "U", "1", "F", ""));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nFATAL ERROR: every tree has length 0: no column of the data needs a "
                         "change on any tree\n\nEnding at: "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Rearrangement: Length:"), std::string::npos);
    // Here outtree exists but is empty, unlike after the earlier failures: the program had already
    // opened it when it found nothing to search. A missing file would not compare equal to "".
    EXPECT_EQ(r.outtree, "");

    // One informative column among 20: a replicate that never draws it has
    // nothing to search, and the replicates before it keep their trees.
    std::string boot = "6 20\n";
    const char *names[] = {"A", "B", "C", "D", "E", "F"};
    // Column one is A in three rows and C in three; the other 19 are constant. A replicate of 20
    // draws misses column one with a chance of 0.95 to the 20th, about 0.36, so among 20
    // replicates such a one is nearly certain.
    for (int i = 0; i < 6; i++)
        boot += std::string(names[i]) + "         " + (i < 3 ? "A" : "C") + "TTTTTTTTTTTTTTTTTTT\n";
    const Run_result b = run_pxn(boot.c_str(), answers("S", "U", "3", "F", "20"));
    EXPECT_EQ(b.status, 1);
    const std::size_t fatal = b.out.find("\nFATAL ERROR: every tree has length 0");
    ASSERT_NE(fatal, std::string::npos) << b.out;
    // The case needs at least one replicate to succeed first. If a change to the random draws
    // makes the first one fail, another seed is needed here.
    const std::size_t row1 = b.out.find("\n1               ");
    ASSERT_NE(row1, std::string::npos) << "seed 3 must fail in a later replicate:\n" << b.out;
    EXPECT_LT(row1, fatal);
    ASSERT_TRUE(b.outtree.has_value());
    // A ';' with a line break after it shows that the trees of the earlier replicates were written
    // out before the run failed.
    EXPECT_NE(b.outtree->find(";\n"), std::string::npos);
}

// Arguments are answered before the banner; infile and outtree are never
// touched, and no answer is read. Refusals go to standard error.
TEST(E2e, CommandLineArgumentsAreAnsweredBeforeAnythingElse)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line; // the whole output, but for help
    };
    const Case cases[] = {
        {{"--version"}, 0, std::string("pxn ") + PXN_VERSION + "\n"},
        {{"-V"}, 0, std::string("pxn ") + PXN_VERSION + "\n"},
        {{"--help"}, 0, "Usage: pxn\n"},
        {{"-h"}, 0, "Usage: pxn\n"},
        {{"a.phy", "b.phy"}, 2, "pxn: the alignment is given twice, as 'a.phy' and as 'b.phy'\n"},
        {{"--HELP"}, 2, "pxn: unknown argument '--HELP'\n"},
        {{""}, 2, "pxn: unknown argument ''\n"},
        {{"--help", "extra"}, 2, "pxn: --help takes no further argument, but was given 'extra'\n"},
        {{"--version", "--help"},
         2,
         "pxn: --version takes no further argument, but was given '--help'\n"},
        {{"infile", "--help"}, 2, "pxn: --help stands alone, but was given after 'infile'\n"},
    };
    // An infile the reader would refuse: any read of it would show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Run_result r =
            run_pxn("not an alignment\n", "S\nU\n1\nF\n\n", std::string("old trees\n"), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.outtree, "old trees\n");
        EXPECT_EQ(r.out.find("This is pxn"), std::string::npos);
        // A refusal leaves standard output empty and puts the message, followed by the usage text,
        // on standard error, compared in full.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.first_line + pxn_usage);
            continue;
        }
        EXPECT_EQ(r.err, "");
        // Help is checked by its first line and some key words, so the rest may be reworded. The
        // version text is compared whole.
        if (c.first_line == "Usage: pxn\n") {
            // rfind with position 0 can match at the very start alone, so this tests how the text
            // begins.
            EXPECT_EQ(r.out.rfind(c.first_line, 0), 0U) << r.out;
            for (const char *word :
                 {"'infile'", "'outtree'", "I for INTERLEAVED", "U for UNKNOWN", "0 to 900000000",
                  "F for FAST", "bootstrap replicates", "man pxn"})
                EXPECT_NE(r.out.find(word), std::string::npos) << word;
        } else {
            EXPECT_EQ(r.out, c.first_line);
        }
    }
    // No arguments: the dialogue as before.
    const Run_result plain = run_pxn("not an alignment\n", "", std::nullopt, {});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out.rfind("\n* This is pxn version ", 0), 0U);
}

// The labels of a Newick text as a reader of the standard sees them: a quoted
// label ends at a lone quote, and a doubled quote inside stands for one.
std::vector<std::vector<std::string>> leaf_labels(const std::string &text)
{
    // Starts with one empty list, and each ';' opens another, so the last list is always one too
    // many: "(a,b);" gives {a, b} and {}, and the pop at the end removes the second.
    std::vector<std::vector<std::string>> trees(1);
    for (std::size_t k = 0; k < text.size();) {
        const char c = text[k];
        if (c == ';') {
            trees.emplace_back();
            k++;
        } else if (c == '(' || c == ')' || c == ',' || c == '\n') {
            k++;
        } else if (c == '\'') {
            std::string label;
            // At a doubled quote the inner k++ adds one quote and moves to the second, which the
            // loop's own k++ then passes. 'O''Brien' thus reads as O'Brien. A lone quote ends the
            // loop with k still on it, and the k++ after the loop steps over it.
            for (k++; k < text.size(); k++) {
                if (text[k] == '\'' && k + 1 < text.size() && text[k + 1] == '\'')
                    label += text[k++];
                else if (text[k] == '\'')
                    break;
                else
                    label += text[k];
            }
            k++;
            trees.back().push_back(label);
        } else {
            // A bare label runs to the next bracket, comma, semicolon or line break; blanks in it
            // are kept, so a name that should have been quoted shows up unchanged.
            std::string label;
            while (k < text.size() && std::strchr("(),;\n", text[k]) == nullptr)
                label += text[k++];
            trees.back().push_back(label);
        }
    }
    trees.pop_back(); // after the last ';'
    return trees;
}

TEST(E2e, NamesWithBlanksQuotesAndPunctuationReadBackWhole)
{
    const std::string text = read_file(source_path("tests/data/odd_names.phy"));
    const Run_result r = run_pxn(text.c_str(), answers("S", "U", "3", "F", ""));
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(r.outtree.has_value());
    std::vector<std::string> names = read_simple_phylip(text).names;
    std::sort(names.begin(), names.end());
    const auto trees = leaf_labels(*r.outtree);
    ASSERT_GE(trees.size(), 1U);
    // Each list is taken by value so that it can be sorted. The order of leaves follows the tree's
    // shape, so both sides are sorted before they are compared.
    for (std::vector<std::string> labels : trees) {
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(labels, names);
    }
    // The first sequence opens each tree, and its name holds a quote, so the text must start with
    // the whole label in quotes and the inner quote doubled.
    EXPECT_EQ(r.outtree->rfind("('O''Brien',\n", 0), 0U);
}
