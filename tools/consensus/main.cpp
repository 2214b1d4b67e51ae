// SPDX-License-Identifier: GPL-3.0-or-later
// pxn-consensus: one tree, with support, from a file of Newick trees.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "newick.h"
#include "pxn_version.h"
#include "splits.h"

namespace {

// Support is held as an integer in parts per 10^9 of the total weight, so
// that equal supports compare equal whatever order their weights were added
// in, and thresholds are exact.
constexpr double SCALE = 1e9;
constexpr long long PER_PERCENT = 10000000;

const char USAGE[] = "usage: pxn-consensus [OPTION]... TREEFILE\n";

[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void usage_error(const char *fmt, ...)
{
    std::fputs("pxn-consensus: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\n%sTry 'pxn-consensus --help' for more information.\n", USAGE);
    std::exit(2);
}

void print_help(void)
{
    std::fputs(USAGE, stdout);
    std::fputs(
        "Reads the Newick trees of TREEFILE (pxn's outtree, for instance; - for standard\n"
        "input), all over the same leaves, rooted or not, and writes one tree in Newick\n"
        "form, from the first leaf of the first tree.\n"
        "\n"
        "  (no option)        the strict consensus: the splits found in every tree\n"
        "  --majority         the majority-rule consensus: the splits found in more than\n"
        "                     half of the trees, each labelled with its support in percent\n"
        "  --min-support P    the splits found in more than P percent of the trees\n"
        "                     (50 <= P < 100), labelled likewise\n"
        "  --greedy           after those, every other split in order of support (ties:\n"
        "                     the one seen first), kept if it fits all the splits kept\n"
        "  --support-on TREE  the one tree of file TREE, each of its splits labelled with\n"
        "                     its support in the trees of TREEFILE\n"
        "  --distinct         instead of a consensus, every distinct tree of TREEFILE once,\n"
        "                     as written, in order: a tree met again under another rooting\n"
        "                     or order of its leaves is left out\n"
        "  --splits           instead of a tree, one line per split found: the number of\n"
        "                     trees that hold it, its support in percent and the leaves on\n"
        "                     its side without the first leaf\n"
        "  --report FILE      FILE is pxn's standard output of the bootstrap run that wrote\n"
        "                     TREEFILE: each of the k trees of a replicate counts 1/k, so\n"
        "                     that every replicate weighs the same. Without it every tree\n"
        "                     counts 1, and a replicate that found 3 trees counts 3 times.\n"
        "  -o FILE            write to FILE instead of standard output\n"
        "  --help             show this help and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "Support is rounded to the nearest percent, a half up. Exit status: 0 on success,\n"
        "1 for input that cannot be read or is wrong, 2 for a wrong command line.\n",
        stdout);
}

struct Options {
    std::string input, output, report, support_on;
    bool majority = false, greedy = false, splits = false, distinct = false;
    double min_support = -1.0;
};

// The same file under any name, through links too: -o would empty an input
// before it is read.
void refuse_overwrite(const std::string &output, const std::string &input, const char *what)
{
    struct stat in_st, out_st;
    if (!output.empty() && !input.empty() && stat(input.c_str(), &in_st) == 0 &&
        stat(output.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino)
        usage_error("-o %s would overwrite %s", output.c_str(), what);
}

Options parse_args(int argc, char **argv)
{
    Options o;
    std::vector<std::string> files;
    bool only_files = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (only_files || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_files = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            has_value = true;
        }
        auto take = [&]() {
            if (has_value)
                return value;
            if (i + 1 >= argc)
                usage_error("option '%s' needs a value", name.c_str());
            return std::string(argv[++i]);
        };
        auto flag = [&](bool &b) {
            if (has_value)
                usage_error("option '%s' takes no value", name.c_str());
            b = true;
        };
        bool seen = false;
        if (name == "--help") {
            flag(seen);
            print_help();
            std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
        } else if (name == "--version") {
            flag(seen);
            std::printf("pxn-consensus %s\n", PXN_VERSION);
            std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
        } else if (name == "--majority") {
            flag(o.majority);
        } else if (name == "--greedy") {
            flag(o.greedy);
        } else if (name == "--splits") {
            flag(o.splits);
        } else if (name == "--distinct") {
            flag(o.distinct);
        } else if (name == "--min-support") {
            const std::string v = take();
            char *end = nullptr;
            errno = 0;
            const double p = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || errno != 0 || !(p >= 50.0 && p < 100.0))
                usage_error("--min-support wants a percentage from 50 up to but not including "
                            "100, not '%s'",
                            v.c_str());
            o.min_support = p;
        } else if (name == "--support-on") {
            o.support_on = take();
        } else if (name == "--report") {
            o.report = take();
        } else if (name == "-o" || name == "--output") {
            o.output = take();
        } else {
            usage_error("unknown option '%s'", arg.c_str());
        }
    }
    if (files.empty())
        usage_error("no TREEFILE given");
    if (files.size() > 1)
        usage_error("one TREEFILE only, not '%s' and '%s'", files[0].c_str(), files[1].c_str());
    o.input = files[0];
    refuse_overwrite(o.output, o.input, "TREEFILE");
    refuse_overwrite(o.output, o.report, "the --report file");
    refuse_overwrite(o.output, o.support_on, "the --support-on file");
    const bool thresholds = o.majority || o.greedy || o.min_support >= 0.0;
    if (!o.support_on.empty() && (thresholds || o.splits))
        usage_error("--support-on goes with neither --majority, --min-support, --greedy nor "
                    "--splits");
    if (o.splits && thresholds)
        usage_error("--splits goes with neither --majority, --min-support nor --greedy");
    if (o.distinct && (thresholds || o.splits || !o.support_on.empty() || !o.report.empty()))
        usage_error("--distinct goes with no other choice of output, nor --report");
    return o;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        const std::size_t s = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        if (i > s)
            w.push_back(line.substr(s, i - s));
    }
    return w;
}

bool all_digits(const std::string &s)
{
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of trees of each replicate, from the first replicate table of
// pxn's saved standard output.
std::vector<long> read_report(const std::string &path)
{
    std::FILE *fp = std::fopen(path.c_str(), "r");
    if (fp == nullptr)
        fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    std::vector<long> trees;
    bool in_table = false;
    long line_no = 0;
    char *buf = nullptr;
    std::size_t cap = 0;
    ssize_t len;
    while ((len = getline(&buf, &cap, fp)) >= 0) {
        line_no++;
        const std::vector<std::string> w = words(std::string(buf, static_cast<std::size_t>(len)));
        if (!in_table) {
            in_table =
                w == std::vector<std::string>{"Replicate:", "Rearrangements:", "Trees:", "Length:"};
            continue;
        }
        if (w.size() != 4 || !std::all_of(w.begin(), w.end(), all_digits))
            break;
        const long rep = std::strtol(w[0].c_str(), nullptr, 10);
        if (rep != static_cast<long>(trees.size()) + 1)
            fail("%s: line %ld: replicate %ld where %ld was expected", path.c_str(), line_no, rep,
                 static_cast<long>(trees.size()) + 1);
        trees.push_back(std::strtol(w[2].c_str(), nullptr, 10));
    }
    const bool bad = std::ferror(fp);
    std::free(buf);
    std::fclose(fp);
    if (bad)
        fail("cannot read %s", path.c_str());
    if (!in_table)
        fail("%s holds no replicate table: no line 'Replicate: Rearrangements: Trees: Length:' "
             "as a bootstrap run of pxn prints it",
             path.c_str());
    if (trees.empty())
        fail("%s: the replicate table has no rows", path.c_str());
    return trees;
}

// The trees of the input, and where to find each again.
struct Input {
    explicit Input(const std::string &path) : rd(path) {}
    Reader rd;
    Leaf_names names;
    Split_keys keys;
    long n = 0;
    std::vector<std::int64_t> offset;     // per tree
    std::vector<std::uint32_t> first_seq; // per tree: the first split it showed first
    Parsed_tree t;
    Tree_splits ts;
    Hung_tree h;
    long trees() const { return static_cast<long>(offset.size()); }

    void read_again(long tree)
    {
        rd.seek(offset[tree]);
        read_next(tree);
    }
    // The tree after the one read last.
    void read_next(long tree)
    {
        if (!read_tree(rd, names, tree + 1, "tree 1", t))
            fail("%s changed while it was read", rd.path().c_str());
        tree_splits(t, keys, n, ts);
    }
};

// Which item of the consensus holds each split written, by the split's
// number in the table, and with what label.
constexpr int NOT_CHOSEN = -2;
struct Chosen {
    std::vector<int> label;
    std::vector<std::int32_t> item;
};

[[noreturn]] void hash_clash(const Input &in, long tree)
{
    fail("%s: tree %ld holds a split other than the one written under the same hash; the "
         "support cannot be trusted, so nothing was written (please report this)",
         in.rd.path().c_str(), tree + 1);
}

// Joins to the consensus the chosen clades of the tree read last; a clade
// already held must be the one held under its hash, leaf for leaf.
void join_chosen(Input &in, const Split_table &table, Chosen &c, Clade_tree &tree, long tree_no,
                 bool verify_only)
{
    hang_from_leaf0(in.t, in.ts, in.keys, in.h);
    std::uint32_t seq = 0;
    join_clades(
        in.t, in.h, in.n, tree,
        [&](const Split_key &key, int &label) {
            const Split_entry *e = table.find(key);
            if (e == nullptr)
                return false;
            seq = e->seq;
            label = c.label[seq];
            return verify_only ? c.item[seq] >= 0 : label != NOT_CHOSEN;
        },
        [&](const Split_key &, std::int32_t item) {
            if (item < 0 || (c.item[seq] >= 0 && c.item[seq] != item))
                hash_clash(in, tree_no);
            c.item[seq] = item;
        });
}

// Every tree read again, joining the chosen clades or only checking them:
// each split written must be, in every tree that holds its hash, the very
// clade written, so that no two splits that share a hash are counted as one.
void join_all(Input &in, const Split_table &table, Chosen &c, Clade_tree &tree, bool verify_only)
{
    in.rd.seek(in.offset[0]);
    for (long i = 0; i < in.trees(); i++) {
        in.read_next(i);
        join_chosen(in, table, c, tree, i, verify_only);
    }
}

struct Want {
    Split_key key;
    std::uint32_t seq;
    std::uint32_t index;
};

// Hands found(index, leaves) the leaves of every wanted split, reading again
// only the trees where one of them was seen first.
template <class F> void recover(Input &in, std::vector<Want> &wanted, F found)
{
    std::sort(wanted.begin(), wanted.end(),
              [](const Want &a, const Want &b) { return a.seq < b.seq; });
    std::vector<std::int32_t> leaves;
    for (std::size_t a = 0; a < wanted.size();) {
        const long tree =
            std::upper_bound(in.first_seq.begin(), in.first_seq.end(), wanted[a].seq) -
            in.first_seq.begin() - 1;
        const std::uint32_t next = tree + 1 < in.trees() ? in.first_seq[tree + 1] : UINT32_MAX;
        std::size_t b = a;
        while (b < wanted.size() && wanted[b].seq < next)
            b++;
        std::sort(wanted.begin() + static_cast<long>(a), wanted.begin() + static_cast<long>(b),
                  [](const Want &x, const Want &y) { return x.key < y.key; });
        in.read_again(tree);
        std::size_t got = 0;
        for (std::size_t k = 0; k < in.ts.key.size(); k++) {
            const auto it = std::lower_bound(
                wanted.begin() + static_cast<long>(a), wanted.begin() + static_cast<long>(b),
                in.ts.key[k], [](const Want &w, const Split_key &key) { return w.key < key; });
            if (it == wanted.begin() + static_cast<long>(b) || !(it->key == in.ts.key[k]))
                continue;
            split_leaves(in.t, in.ts, in.ts.node[k], leaves);
            found(it->index, leaves);
            got++;
        }
        if (got != b - a)
            fail("%s changed while it was read", in.rd.path().c_str());
        a = b;
    }
}

// Standard output, or the file of -o, opened only once there is something
// to write, so that a failed run leaves the file as it was.
class Output {
  public:
    explicit Output(const std::string &path) : path_(path) {}
    void write(const std::string &text)
    {
        if (fp_ == nullptr) {
            fp_ = path_.empty() ? stdout : std::fopen(path_.c_str(), "w");
            if (fp_ == nullptr)
                fail("cannot create %s: %s", path_.c_str(), std::strerror(errno));
        }
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), fp_) != text.size())
            broken();
    }
    void close()
    {
        if (fp_ == nullptr)
            write("");
        if (std::fflush(fp_) != 0 || std::ferror(fp_))
            broken();
        if (fp_ != stdout && std::fclose(fp_) != 0)
            broken();
        fp_ = nullptr;
    }

  private:
    [[noreturn]] void broken()
    {
        fail("cannot write %s: %s", path_.empty() ? "to standard output" : path_.c_str(),
             std::strerror(errno));
    }
    std::string path_;
    std::FILE *fp_ = nullptr;
};

// One key for a tree's whole split set, whatever its rooting and order.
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

// Each tree whose key was not met before, as its bytes stand in the file
// (from its first character to its ';'), one a line.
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

int percent(long long q) { return static_cast<int>((q + PER_PERCENT / 2) / PER_PERCENT); }

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse_args(argc, argv);
    std::vector<long> reps;
    if (!o.report.empty())
        reps = read_report(o.report);

    Input in(o.input);
    Split_table table;
    std::vector<Split_key> tree_keys; // --distinct: per tree, of all its splits
    std::size_t rep = 0;
    long left = reps.empty() ? 0 : reps[0];
    for (;;) {
        const std::int64_t offset = in.rd.offset();
        if (!read_tree(in.rd, in.names, in.trees() + 1, "tree 1", in.t))
            break;
        if (in.trees() == 0) {
            in.names.growing = false;
            in.n = in.names.size();
            const char *weak = std::getenv("PXN_CONSENSUS_WEAK_HASH"); // for the tests only
            in.keys.make(in.n, weak != nullptr ? std::atoi(weak) : 64);
        }
        double weight = 1.0;
        if (!reps.empty()) {
            while (left == 0 && rep < reps.size())
                left = ++rep < reps.size() ? reps[rep] : 0;
            weight = 0.0; // past the table: the count check below ends the run
            if (rep < reps.size()) {
                weight = 1.0 / static_cast<double>(reps[rep]);
                left--;
            }
        }
        tree_splits(in.t, in.keys, in.n, in.ts);
        if (o.distinct)
            tree_keys.push_back(whole_tree_key(in.ts));
        in.offset.push_back(offset);
        in.first_seq.push_back(table.size());
        for (const Split_key &key : in.ts.key)
            table.add(key, weight);
    }
    if (in.trees() == 0)
        fail("%s holds no tree", o.input.c_str());

    // The total weight: trees, or replicates that wrote a tree.
    double total = static_cast<double>(in.trees());
    if (!reps.empty()) {
        long listed = 0, counted = 0;
        for (const long k : reps) {
            listed += k;
            counted += k > 0;
        }
        if (listed != in.trees())
            fail("the replicate table of %s lists %ld trees in %ld replicates, but %s holds %ld "
                 "trees",
                 o.report.c_str(), listed, static_cast<long>(reps.size()), o.input.c_str(),
                 in.trees());
        total = static_cast<double>(counted);
    }
    auto support = [&](const Split_entry &e) { return std::llround(e.weight / total * SCALE); };

    Output out(o.output);
    std::string text;
    const long n = in.n;

    if (o.distinct) {
        write_distinct(in, tree_keys, out);
        out.close();
        return 0;
    }

    if (o.splits) {
        // Every split at the node where it was seen first, in that order.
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
                const long long hundredths =
                    (support(*e) + PER_PERCENT / 200) / (PER_PERCENT / 100);
                char head[64];
                std::snprintf(head, sizeof head, "%u\t%lld.%02lld\t", e->count, hundredths / 100,
                              hundredths % 100);
                text += head;
                split_leaves(in.t, in.ts, in.ts.node[k], leaves);
                for (std::size_t j = 0; j < leaves.size(); j++) {
                    if (j > 0)
                        text += ' ';
                    append_name(text, in.names.name(leaves[j]));
                }
                text += '\n';
                if (text.size() >= (1U << 20)) {
                    out.write(text);
                    text.clear();
                }
            }
        }
        if (next != table.size())
            fail("%s changed while it was read", o.input.c_str());
        out.write(text);
        out.close();
        return 0;
    }

    Clade_tree tree(n);
    Chosen chosen{std::vector<int>(table.size(), NOT_CHOSEN),
                  std::vector<std::int32_t>(table.size(), -1)};
    if (!o.support_on.empty()) {
        Reader rd(o.support_on);
        Parsed_tree t;
        Tree_splits ts;
        Hung_tree h;
        const std::string ref = "tree 1 of " + o.input;
        if (!read_tree(rd, in.names, 1, ref.c_str(), t))
            fail("%s holds no tree", o.support_on.c_str());
        if (!at_end(rd))
            fail("%s: line %ld, column %ld: a second tree, where one was expected",
                 o.support_on.c_str(), rd.line(), rd.col());
        tree_splits(t, in.keys, n, ts);
        hang_from_leaf0(t, ts, in.keys, h);
        join_clades(
            t, h, n, tree,
            [&](const Split_key &key, int &label) {
                const Split_entry *e = table.find(key);
                label = percent(e == nullptr ? 0 : support(*e));
                return true;
            },
            [](const Split_key &, std::int32_t) {});
    } else {
        const bool labels = o.majority || o.greedy || o.min_support >= 0.0;
        const long long above =
            o.min_support >= 0.0 ? std::llround(o.min_support * PER_PERCENT) : 50 * PER_PERCENT;
        std::vector<Want> rest;
        std::vector<long> from; // the trees where a chosen split was seen first
        for (const Split_entry &e : table.slots()) {
            if (e.count == 0)
                continue;
            if (labels ? support(e) > above : e.count == in.trees()) {
                chosen.label[e.seq] = labels ? percent(support(e)) : -1;
                from.push_back(std::upper_bound(in.first_seq.begin(), in.first_seq.end(), e.seq) -
                               in.first_seq.begin() - 1);
            } else {
                rest.push_back(Want{e.key, e.seq, 0});
            }
        }
        // Splits in more than half the weight are compatible two by two.
        // The greedy consensus checks every split once it has them all.
        if (o.greedy) {
            std::sort(from.begin(), from.end());
            from.erase(std::unique(from.begin(), from.end()), from.end());
            for (const long i : from) {
                in.read_again(i);
                join_chosen(in, table, chosen, tree, i, false);
            }
        } else {
            join_all(in, table, chosen, tree, false);
        }

        const long most = n >= 4 ? n - 3 : 0;
        if (o.greedy && tree.clades() < most) {
            std::vector<long long> q(rest.size());
            std::vector<std::uint32_t> order(rest.size());
            for (std::size_t i = 0; i < rest.size(); i++) {
                q[i] = support(*table.find(rest[i].key));
                order[i] = static_cast<std::uint32_t>(i);
            }
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return q[a] != q[b] ? q[a] > q[b] : rest[a].seq < rest[b].seq;
            });
            // Leaf lists are recovered a batch at a time, each batch at most
            // about 2^23 leaves, and stop once the tree is fully resolved.
            const std::size_t cap = std::max<std::size_t>(16, (std::size_t{1} << 23) / n);
            std::size_t batch = std::max<std::size_t>(16, (std::size_t{1} << 20) / n);
            std::vector<std::vector<std::int32_t>> got;
            for (std::size_t pos = 0; pos < order.size() && tree.clades() < most;) {
                const std::size_t end = std::min(order.size(), pos + batch);
                std::vector<Want> part;
                for (std::size_t i = pos; i < end; i++)
                    part.push_back(Want{rest[order[i]].key, rest[order[i]].seq,
                                        static_cast<std::uint32_t>(i - pos)});
                got.assign(end - pos, {});
                recover(in, part, [&](std::uint32_t i, const std::vector<std::int32_t> &leaves) {
                    got[i] = leaves;
                });
                for (std::size_t i = pos; i < end && tree.clades() < most; i++) {
                    const long before = tree.items();
                    const std::vector<std::int32_t> &leaves = got[i - pos];
                    const std::uint32_t seq = rest[order[i]].seq;
                    chosen.label[seq] = percent(q[order[i]]);
                    const std::int32_t item =
                        tree.join(leaves.data(), leaves.size(), chosen.label[seq]);
                    if (item >= before)
                        chosen.item[seq] = item;
                }
                pos = end;
                batch = std::min(cap, 2 * batch);
            }
        }
        std::size_t written = 0;
        for (const std::int32_t item : chosen.item)
            written += item >= 0;
        if (static_cast<long>(written) != tree.clades())
            fail("%s changed while it was read", o.input.c_str());
        if (o.greedy)
            join_all(in, table, chosen, tree, true);
    }
    tree.write(text, in.names);
    out.write(text);
    out.close();
    return 0;
}
