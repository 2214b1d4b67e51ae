// SPDX-License-Identifier: GPL-3.0-or-later
// pxn-consensus run whole on small tree files whose consensus is worked out
// by hand.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>

#include "pxn_version.h"
#include "support.h"

using namespace std::string_literals;

namespace {

// Unlike Outcome in the pxn tests this holds no files: a test that wants to see a written file
// puts it in a directory of its own and gives its absolute path.
struct Result {
    int status;
    std::string out, err;
};

// Runs pxn-consensus with args (shell words) in a fresh directory holding
// the files given; "t.tre" is the usual tree file.
Result run_consensus(const std::map<std::string, std::string> &files, const std::string &args,
                     const std::string &before = "")
{
    Temp_dir dir;
    for (const auto &[name, text] : files)
        write_file(dir.file(name), text);
    // before stands directly in front of the program's name, so it can be a pipe ("cat t.tre | "),
    // a variable ("PXN_CONSENSUS_WEAK_HASH=0 ") or a command ("ln r.log hard.log && "), and must
    // bring its own blank or operator at the end. Standard input is /dev/null just when before is
    // empty, because a redirection would take the place of a pipe. args goes in unquoted, so
    // callers quote their paths.
    const std::string cmd = "cd '" + dir.path() + "' && " + before + "'" PXN_CONSENSUS_BINARY "' " +
                            args + " > stdout.txt 2> stderr.txt" +
                            (before.empty() ? " < /dev/null" : "");
    const int rc = std::system(cmd.c_str());
    Result r;
    // -1 stands for a shell that did not exit by itself, and matches no status the tests expect.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(dir.file("stdout.txt"));
    r.err = read_file(dir.file("stderr.txt"));
    return r;
}

// Side without A: CDEF in trees 1 and 2, EF in 1 and 3, and CD, CE, DF,
// BDEF, BD once each.
const char THREE[] = "((A,B),(C,D),(E,F));\n"
                     "((A,B),(C,E),(D,F));\n"
                     "((A,C),(B,D),(E,F));\n";

// The same tree rooted, unrooted, reordered, with lengths, labels and
// comments.
const char SAME[] = "[&R] ((A:1,B:1)x:1,(C:0.5,(D:1e-3,E:1)'0.9':1):1);\n"
                    "((B,A),((E,D),C)) [a comment];\n"
                    "(A,B,\n  (C,(D,E)));\n";

// Five leaves: DE in three trees, BDE in two, CDE and BCE and CE in one.
const char FOUR[] = "((A,B),C,(D,E));\n"
                    "((A,C),B,(D,E));\n"
                    "((A,D),B,(C,E));\n"
                    "((A,C),B,(D,E));\n";

// Replicates of 1, 2 and 1 trees: DE weighs 2.5 of 3, BDE 1.5, CDE 1.
const char FOUR_REPORT[] = "Replicate:      Rearrangements: Trees:          Length:\n"
                           "1               3317            1               10\n"
                           "2               3101            2               11\n"
                           "3               3130            1               10\n"
                           "\n"
                           "Total rearrangements tried across all replicates: 9548\n";

TEST(Consensus, HandWorkedCases)
{
    // trees becomes t.tre; args picks the mode and may name the other files, which are the same in
    // each case.
    struct Case {
        const char *trees;
        std::string args;
        const char *want;
    };
    // Without a mode the result is the strict consensus, which keeps splits found in every tree
    // and prints no support; the other tree outputs label clades with rounded percentages. The
    // limit is compared before rounding: EF has 2 of 3, or 66.67, so it passes 66.6 and fails 67
    // although its label reads 67. With the report, trees 2 and 3 share replicate 2 and count a
    // half each: DE gets 1 + 0.5 + 1 = 2.5 of 3, or 83, and BDE gets 0.5 + 1 = 1.5, exactly half,
    // which --majority leaves out and --greedy takes.
    const Case cases[] = {
        {THREE, "t.tre", "(A,\nB,\nC,\nD,\nE,\nF);\n"},
        {THREE, "--majority t.tre", "(A,\nB,\n(C,\nD,\n(E,\nF)67)67);\n"},
        {THREE, "--min-support 66.6 t.tre", "(A,\nB,\n(C,\nD,\n(E,\nF)67)67);\n"},
        {THREE, "--min-support=67 t.tre", "(A,\nB,\nC,\nD,\nE,\nF);\n"},
        // CD is the first of the splits in one tree and fits; the others cross it.
        {THREE, "--greedy t.tre", "(A,\nB,\n((C,\nD)33,\n(E,\nF)67)67);\n"},
        {THREE, "--support-on s.tre t.tre", "(A,\n((B,\nD)33,\n(E,\nF)67)33,\nC);\n"},
        {THREE, "--support-on=s.tre t.tre", "(A,\n((B,\nD)33,\n(E,\nF)67)33,\nC);\n"},
        // Every tree of the file, in order, whatever its leaf order.
        {THREE, "--support-on s3.tre t.tre",
         "(A,\n((B,\nD)33,\n(E,\nF)67)33,\nC);\n(A,\nB,\n((C,\nD)33,\n(E,\nF)67)67);\n"
         "(A,\nB,\nC,\nD,\nE,\nF);\n"},
        {SAME, "t.tre", "(A,\nB,\n(C,\n(D,\nE)));\n"},
        {SAME, "--majority t.tre", "(A,\nB,\n(C,\n(D,\nE)100)100);\n"},
        // The first tree numbers the leaves: its first leaf starts the output.
        {"((C,D),(A,B),E);\n(C,(D,E),(A,B));\n", "t.tre", "(C,\nD,\n(A,\nB),\nE);\n"},
        // Half is not more than half.
        {FOUR, "--majority t.tre", "(A,\nB,\nC,\n(D,\nE)75);\n"},
        {FOUR, "--greedy t.tre", "(A,\n(B,\n(D,\nE)75)50,\nC);\n"},
        {FOUR, "--majority --report pxn.log t.tre", "(A,\nB,\nC,\n(D,\nE)83);\n"},
        {FOUR, "--majority --report=pxn.log t.tre", "(A,\nB,\nC,\n(D,\nE)83);\n"},
        {FOUR, "--greedy --report pxn.log t.tre", "(A,\n(B,\n(D,\nE)83)50,\nC);\n"},
        {FOUR, "--report pxn.log t.tre", "(A,\nB,\nC,\nD,\nE);\n"},
        // Equal support: the split seen first is kept. Leaves are numbered in
        // the first tree's order, which orders the children.
        {"(A,B,(C,(D,E)));\n(A,B,(D,(C,E)));\n", "--greedy t.tre",
         "(A,\nB,\n(C,\n(D,\nE)50)100);\n"},
        {"(A,B,(D,(C,E)));\n(A,B,(C,(D,E)));\n", "--greedy t.tre",
         "(A,\nB,\n(D,\n(C,\nE)50)100);\n"},
        // Names as a Newick reader must read them back.
        {"('O''Brien',Homo_sapiens,('C d ',D));\n(Homo_sapiens,'O''Brien',(D,'C d '));\n", "t.tre",
         "('O''Brien',\nHomo_sapiens,\n('C d',\nD));\n"},
        {"(Homo sap,B,(C,D));\n(B,Homo sap,(C,D));\n", "t.tre", "('Homo sap',\nB,\n(C,\nD));\n"},
        {"(A\x7f,B,(C,D));\n", "t.tre", "('A\x7f',\nB,\n(C,\nD));\n"},
        {"(A,B,C);\n(B,C,A);\n", "--greedy t.tre", "(A,\nB,\nC);\n"},
        {THREE, "--splits t.tre",
         "2\t66.67\tC D E F\n1\t33.33\tC D\n2\t66.67\tE F\n1\t33.33\tC E\n1\t33.33\tD F\n"
         "1\t33.33\tB D E F\n1\t33.33\tB D\n"},
        {FOUR, "--splits --report pxn.log t.tre",
         "1\t33.33\tC D E\n3\t83.33\tD E\n2\t50.00\tB D E\n1\t16.67\tB C E\n1\t16.67\tC E\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args + "\n" + c.trees);
        // s.tre holds the third tree of THREE alone. s3.tre adds the first one with its leaves
        // reversed and a tree without inner splits, so that the printed order can be seen to come
        // from t.tre.
        const Result r = run_consensus(
            {{"t.tre", c.trees},
             {"s.tre", "((A,C),(B,D),(E,F));\n"},
             {"s3.tre", "((A,C),(B,D),(E,F));\n((F,E),(D,C),(B,A));\n(A,B,C,D,E,F);\n"},
             {"pxn.log", FOUR_REPORT}},
            c.args);
        EXPECT_EQ(r.status, 0);
        // Checked as well as the status, so that a warning on a good input does not go unnoticed.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.want);
    }
}

TEST(Consensus, PipeOrFileGiveTheSameTree)
{
    // "-" as TREEFILE means standard input, which here is the pipe.
    const Result piped = run_consensus({{"t.tre", THREE}}, "--greedy -", "cat t.tre | ");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "(A,\nB,\n((C,\nD)33,\n(E,\nF)67)67);\n");

    Temp_dir dir;
    write_file(dir.file("t.tre"), THREE);
    // The paths are absolute because run_consensus changes into a fresh directory of its own; it
    // gets no files, since both lie in dir. The quotes directly after "--output=" are joined to it
    // by the shell.
    for (const std::string o : {"-o ", "--output ", "--output="}) {
        const Result to_file = run_consensus({}, "--majority " + o + "'" + dir.file("c.tre") +
                                                     "' '" + dir.file("t.tre") + "'");
        EXPECT_EQ(to_file.status, 0);
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(read_file(dir.file("c.tre")), "(A,\nB,\n(C,\nD,\n(E,\nF)67)67);\n");
        // Removed so that the next spelling of the option cannot pass on the file this one wrote.
        std::remove(dir.file("c.tre").c_str());
    }
}

TEST(Consensus, BadInputNamesWhereAndLeavesTheOutputAlone)
{
    struct Case {
        std::string trees;
        std::string args;
        const char *message;
    };
    // Lines and columns count from 1: in "(C,,D));" the second comma is column 4. Texts with a NUL
    // need the s suffix, because a plain literal turned into a string would end at the first NUL
    // and the case would test something else.
    const Case cases[] = {
        {"(A,B,(C,D));\n(A,B,\n(C,,D));\n", "t.tre",
         "t.tre: line 3, column 4: expected a name or '('"},
        {"(A,B,(C,D);\n", "t.tre", "t.tre: line 1, column 11: ';' before every '(' is closed"},
        {"(A,B,(C,D)));\n", "t.tre", "t.tre: line 1, column 12: ')' without its '('"},
        {"(A,B,(C,D))\n", "t.tre",
         "t.tre: line 2, column 1: the file ends inside a tree: the last tree is incomplete"},
        // A file cut while it was written: inside a name, or before its ';'.
        {"(A,B,(C,D));\n(A,B,\n(Ca", "t.tre",
         "t.tre: line 3, column 4: the file ends inside a tree: the last tree is incomplete"},
        {"(A,B,(C,D));\n(A,B,\n(C,D))", "t.tre",
         "t.tre: line 3, column 7: the file ends inside a tree: the last tree is incomplete"},
        // A NUL is no Newick text, wherever it stands: after a tree, as in a
        // file whose end was never written, in a name, or a length.
        {"(A,B,(C,D));\n\0\0\0"s, "t.tre",
         "t.tre: line 2, column 1: a NUL byte (0x00), which Newick text never holds"},
        {"(A,B,(C\0,D));\n"s, "t.tre",
         "t.tre: line 1, column 8: a NUL byte (0x00), which Newick text never holds"},
        {"(A,B,(C,'D\0'));\n"s, "t.tre",
         "t.tre: line 1, column 11: a NUL byte (0x00), which Newick text never holds"},
        {"(A,B,(C,D:1\0));\n"s, "t.tre",
         "t.tre: line 1, column 12: a NUL byte (0x00), which Newick text never holds"},
        {"(A,B:,(C,D));\n", "t.tre", "t.tre: line 1, column 6: expected a branch length after ':'"},
        {"(A,B,(C,D)) [open\n;", "t.tre", "t.tre: line 1, column 13: comment not closed by ']'"},
        {"(A,'B,(C,D));\n", "t.tre", "t.tre: line 1, column 4: quoted name not closed by '"},
        {"(A,B,(C,D));\n(A,B,C);\n", "t.tre",
         "t.tre: tree 2 (line 2): leaf 'D' of tree 1 is missing"},
        {"(A,B,(C,D));\n (A,B,(C,X));\n", "t.tre",
         "t.tre: tree 2, line 2, column 10: leaf 'X' is not in tree 1"},
        {"(A,B,(C,D));\n(A,B,(C,A));\n", "t.tre",
         "t.tre: tree 2, line 2, column 9: leaf 'A' appears twice"},
        {"(A,A,(C,D));\n", "t.tre", "t.tre: tree 1, line 1, column 4: leaf 'A' appears twice"},
        {" [nothing]\n", "t.tre", "t.tre holds no tree"},
        {"(A,B,(C,D));\n", "--support-on s.tre t.tre",
         "s.tre: tree 1, line 1, column 11: leaf 'E' is not in tree 1 of t.tre"},
        // A fault in a later tree writes none of them.
        {"((A,C),B,(D,E));\n", "--support-on s.tre t.tre",
         "s.tre: tree 2 (line 2): leaf 'E' of tree 1 of t.tre is missing"},
        {FOUR, "--report short.log t.tre",
         "the replicate table of short.log lists 3 trees in 2 replicates, but t.tre holds 4 trees"},
        {FOUR, "--report t.tre t.tre",
         "t.tre holds no replicate table: no line 'Replicate: Rearrangements: Trees: Length:' "
         "as a bootstrap run of pxn prints it"},
        {FOUR, "missing.tre", "cannot open missing.tre: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args + "\n" + c.trees);
        // c.tre lies in a directory of the test's own, not in the one run_consensus makes, so that
        // it can be read after the run.
        Temp_dir dir;
        const std::string before = "(old);\n";
        write_file(dir.file("c.tre"), before);
        // The first tree of s.tre has the leaf E, the second has not. Against a four-leaf t.tre
        // the first already fails; against a five-leaf one it passes, and the fault shows up in
        // the second. short.log lists 1 + 2 trees where FOUR has 4.
        const Result r =
            run_consensus({{"t.tre", c.trees},
                           {"s.tre", "((A,C),(B,E),D);\n((A,C),(B,D));\n"},
                           {"short.log", "Replicate:      Rearrangements: Trees:          Length:\n"
                                         "1               3317            1               10\n"
                                         "2               3101            2               11\n"}},
                          "-o '" + dir.file("c.tre") + "' " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("pxn-consensus: ") + c.message + "\n");
        // The old text must still be there in full, so the output file may not be opened for
        // writing before the whole input has been found good.
        EXPECT_EQ(read_file(dir.file("c.tre")), before);
    }
}

std::string leaf_t(int i)
{
    std::string s = "t";
    s += std::to_string(i);
    return s;
}

// (t1, t2, (t3, (t4, ... (tn-1, tn)))): the deepest unrooted tree, each
// clade labelled when label is not empty.
std::string caterpillar_from_t1(int n, const std::string &label)
{
    // For n = 5 and the label "100" the result is "(t1,\nt2,\n(t3,\n(t4,\nt5)100)100);\n", the
    // form in which pxn-consensus prints such a tree, one leaf a line. n must be at least 3 for
    // the three branches at the root.
    std::string s = "(t1,\nt2,\n";
    for (int i = 3; i < n; i++) {
        s += '(';
        s += leaf_t(i);
        s += ",\n";
    }
    s += leaf_t(n);
    // Runs as often as the loop above, n - 3 times, and so closes each clade that was opened
    // there; the root's own bracket follows after it.
    for (int i = 3; i < n; i++) {
        s += ')';
        s += label;
    }
    s += ");\n";
    return s;
}

TEST(Consensus, DeepTreesUnderAnyRooting)
{
    // The same caterpillar rooted at its first leaf, at its last, and
    // unrooted at its middle.
    const int n = 3000;
    // Leaves from..to (to < from: downwards) hung on one spine, as text.
    auto spine = [](int from, int to) {
        // A spine opens one bracket for each leaf after the first and closes one behind each:
        // spine(1, 3) is "((t1,t2),t3)" and spine(3, 1) is "((t3,t2),t1)".
        std::string s(static_cast<std::size_t>(std::abs(to - from)), '(');
        s += leaf_t(from);
        for (int i = from; i != to;) {
            // i moves before its leaf is written, since from was written ahead of the loop; this
            // way the last leaf written is to, in either direction.
            i += to > from ? 1 : -1;
            s += ',';
            s += leaf_t(i);
            s += ')';
        }
        return s;
    };
    // With n = 3000 these nest 2999 brackets deep, so work done by one function call a level would
    // need a very deep call stack.
    const std::string first = spine(1, n), last = spine(n, 1);
    // The middle form has three branches at its root: leaves 1 to 1499, leaf 1500 alone, and 3000
    // down to 1501. Together they hold each leaf once.
    std::string mid = "(";
    mid += spine(1, n / 2 - 1);
    mid += ',';
    mid += leaf_t(n / 2);
    mid += ',';
    mid += spine(n, n / 2 + 1);
    mid += ')';
    const std::string trees = first + ";\n" + last + ";\n" + mid + ";\n";
    struct Case {
        std::string args, want;
    };
    // The three texts are one unrooted tree, so each split is in 100 percent of them and the modes
    // must agree but for the labels, which the strict consensus leaves out. With --support-on the
    // tree comes from mid yet is printed from t1 on, because t.tre sets the order of the leaves.
    const Case cases[] = {
        {"t.tre", caterpillar_from_t1(n, "")},
        {"--majority t.tre", caterpillar_from_t1(n, "100")},
        {"--greedy t.tre", caterpillar_from_t1(n, "100")},
        {"--support-on s.tre t.tre", caterpillar_from_t1(n, "100")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run_consensus({{"t.tre", trees}, {"s.tre", mid + ";\n"}}, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // EXPECT_EQ would print both strings, thousands of lines each, when it fails; this shows
        // the first 200 characters instead.
        EXPECT_TRUE(r.out == c.want) << r.out.substr(0, 200);
    }
}

// With hashes cut to nothing every split of two leaves shares one: CD and
// CE below. A consensus is checked leaf for leaf, so it stops rather than
// count them as one.
TEST(Consensus, SplitsThatShareAHashAreNotCountedAsOne)
{
    // The first tree has the one inner split CD, the second CE. Taken for the same split they
    // would seem to be in both trees, and even the strict consensus would print a clade that tree
    // 2 does not have.
    for (const char *args : {"t.tre", "--majority t.tre", "--greedy t.tre"}) {
        SCOPED_TRACE(args);
        const Result r = run_consensus({{"t.tre", "(A,B,(C,D),E);\n(A,B,(C,E),D);\n"}}, args,
                                       "PXN_CONSENSUS_WEAK_HASH=0 ");
        EXPECT_EQ(r.status, 1);
        // The collision is met at tree 2, and nothing may have been printed by then.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pxn-consensus: t.tre: tree 2 holds a split other than the one written "
                         "under the same hash; the support cannot be trusted, so nothing was "
                         "written (please report this)\n");
    }
}

// FOUR weighed by FOUR_REPORT: a replicate weighs 773867207393280000 units.
const char FOUR_TALLY[] = "#pxn-consensus tally 1\n"
                          "leaves 5\n'A'\n'B'\n'C'\n'D'\n'E'\n"
                          "trees 4\nreplicates 3\nweight 2321601622179840000\nsplits 5\n"
                          "1 773867207393280000 c1\n"
                          "3 1934668018483200000 81\n"
                          "2 1160800811089920000 a1\n"
                          "1 386933603696640000 61\n"
                          "1 386933603696640000 41\n"
                          "end\n";

// One tree, ((E,D),(C,B),A), leaves in its own order: CBA is DE seen from
// the other side, CB is BC.
const char OTHER_TALLY[] = "#pxn-consensus tally 1\n"
                           "leaves 5\n'E'\n'D'\n'C'\n'B'\n'A'\n"
                           "trees 1\nreplicates 1\nweight 773867207393280000\nsplits 2\n"
                           "1 773867207393280000 c1\n"
                           "1 773867207393280000 c0\n"
                           "end\n";

TEST(Consensus, TalliesStandForTheirTrees)
{
    // both.tre puts the tree of OTHER_TALLY behind the four of FOUR, and both.log gives it a
    // fourth replicate. The trees with their report thus carry the same weights as the two
    // tallies, and the results can be compared.
    const std::map<std::string, std::string> files = {
        {"t.tre", FOUR},
        {"pxn.log", FOUR_REPORT},
        {"four.tally", FOUR_TALLY},
        {"other.tally", OTHER_TALLY},
        {"both.tally", std::string(FOUR_TALLY) + OTHER_TALLY},
        {"both.tre", std::string(FOUR) + "((E,D),(C,B),A);\n"},
        {"both.log", "Replicate:      Rearrangements: Trees:          Length:\n"
                     "1  1  1  10\n2  1  2  11\n3  1  1  10\n4  1  1  10\n\n"}};
    // The report puts two trees into replicate 2, so each weighs half of 773867207393280000, which
    // is 386933603696640000 and still a whole number. DE in trees 1, 2 and 4 adds up to
    // 1934668018483200000.
    const Result tally = run_consensus(files, "--tally --report pxn.log t.tre");
    EXPECT_EQ(tally.status, 0) << tally.err;
    EXPECT_EQ(tally.out, FOUR_TALLY);
    // Leaves are matched by name, as the second tally lists them in another order. Its split CBA
    // is the other side of DE, which so rises from 2.5 of 3 to 3.5 of 4, or 87.50, in 3 + 1 = 4
    // trees. BC is new, with 1 of 4. The others keep their weight over a larger total: BDE has 1.5
    // of 4, or 37.50.
    const Result splits = run_consensus(files, "--splits four.tally other.tally");
    EXPECT_EQ(splits.out, "1\t25.00\tC D E\n4\t87.50\tD E\n2\t37.50\tB D E\n1\t12.50\tB C "
                          "E\n1\t12.50\tC E\n1\t25.00\tB C\n");
    // Every mode gives over the tallies, one by one or in one file, what it
    // gives over the trees.
    for (const std::string mode :
         {"", "--majority", "--min-support 80", "--greedy", "--splits", "--support-on t.tre"}) {
        SCOPED_TRACE(mode);
        // The run over the trees is the yardstick for both runs over the tallies, two files or one
        // file with two tallies in a row. Its status is checked here, so that empty output on both
        // sides cannot pass for agreement.
        const Result trees = run_consensus(files, mode + " --report both.log both.tre");
        EXPECT_EQ(trees.status, 0) << trees.err;
        EXPECT_EQ(run_consensus(files, mode + " four.tally other.tally").out, trees.out);
        EXPECT_EQ(run_consensus(files, mode + " both.tally").out, trees.out);
    }
    // Merging tallies into a new tally must give the same text as counting the trees at once, so
    // tallies can be merged in steps.
    EXPECT_EQ(run_consensus(files, "--tally four.tally other.tally").out,
              run_consensus(files, "--tally --report both.log both.tre").out);
}

TEST(Consensus, BadTalliesAreRefused)
{
    std::string cut = FOUR_TALLY, strange = OTHER_TALLY, fewer = OTHER_TALLY;
    cut.resize(cut.size() - 4);
    strange.replace(strange.find("'E'"), 3, "'F'");
    fewer.replace(fewer.find("leaves 5"), 8, "leaves 4");
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"cut.tally", 1, "cut.tally: line 17: the file ends inside a tally: it is incomplete"},
        {"four.tally strange.tally", 1,
         "strange.tally: line 3: leaf 'F' is not among the leaves of four.tally"},
        {"four.tally fewer.tally", 1,
         "fewer.tally: line 2: the tally has 4 leaves, where four.tally has 5"},
        {"four.tally t.tre", 1,
         "t.tre is not a tally of pxn-consensus: its first line is not '#pxn-consensus tally 1'"},
        {"PXN_CONSENSUS_WEAK_HASH=0", 1,
         "four.tally: line 14 holds a split other than the one written under the same hash; the "
         "support cannot be trusted, so nothing was written (please report this)"},
        {"--tally --majority t.tre", 2, "--tally goes with no other choice of output"},
        {"--report pxn.log four.tally", 2,
         "--report goes with a TREEFILE, not with tallies, which hold their weights"},
        {"--distinct four.tally", 2, "--distinct reads a TREEFILE, not tallies"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // A case whose args begin with PXN is not an argument but a variable to set, so it moves
        // in front of the program and four.tally is read instead.
        const bool weak = c.args.rfind("PXN", 0) == 0;
        const Result r = run_consensus({{"t.tre", FOUR},
                                        {"pxn.log", FOUR_REPORT},
                                        {"four.tally", FOUR_TALLY},
                                        {"cut.tally", cut},
                                        {"strange.tally", strange},
                                        {"fewer.tally", fewer}},
                                       weak ? "four.tally" : c.args, weak ? c.args + " " : "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Just the first line is compared, because bad options are followed by the usage text and
        // bad tallies are not.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "pxn-consensus: " + c.message);
    }
}

TEST(Consensus, DistinctKeepsEachUnrootedTreeOnceAsWritten)
{
    // SAME is one tree three ways; FOUR has tree 2 twice.
    const Result same = run_consensus({{"t.tre", SAME}}, "--distinct t.tre");
    EXPECT_EQ(same.status, 0) << same.err;
    // The tree comes out with its own comment, lengths and labels and on one line, unlike the
    // consensus output: the first copy's text is passed on and not written anew.
    EXPECT_EQ(same.out, "[&R] ((A:1,B:1)x:1,(C:0.5,(D:1e-3,E:1)'0.9':1):1);\n");
    const Result four = run_consensus({{"t.tre", FOUR}}, "--distinct t.tre");
    // Tree 4 of FOUR repeats tree 2 and is dropped; the others stay in the order of the file.
    EXPECT_EQ(four.out, "((A,B),C,(D,E));\n((A,C),B,(D,E));\n((A,D),B,(C,E));\n");
    const Result bad = run_consensus({{"t.tre", FOUR}}, "--distinct --majority t.tre");
    // --distinct is a choice of output by itself, so a second one beside it is a usage fault.
    EXPECT_EQ(bad.status, 2);
}

TEST(Consensus, BadCommandLineShowsTheUsage)
{
    // before makes a hard or a symbolic link where a case needs one; the other cases leave it
    // empty.
    struct Case {
        std::string args;
        const char *message;
        std::string before = "";
    };
    // The range of --min-support includes 50 but not 100, and 49.9 and 100 lie just outside it. An
    // empty value after "=" is refused too. The link cases show that the output is compared with
    // the inputs as files and not as names, through hard and symbolic links alike.
    const Case cases[] = {
        {"", "no TREEFILE given"},
        {"t.tre t.tre", "one TREEFILE only, not 't.tre' and 't.tre'"},
        {"--strict t.tre", "unknown option '--strict'"},
        {"--min-support 100 t.tre",
         "--min-support wants a percentage from 50 up to but not including 100, not '100'"},
        {"--min-support 49.9 t.tre",
         "--min-support wants a percentage from 50 up to but not including 100, not '49.9'"},
        {"t.tre -o", "option '-o' needs a value"},
        {"--report= t.tre", "option '--report' needs a value"},
        {"--min-support= t.tre",
         "--min-support wants a percentage from 50 up to but not including 100, not ''"},
        {"-x t.tre", "unknown option '-x'"},
        {"--help=1", "option '--help' takes no value"},
        {"--majority=yes t.tre", "option '--majority' takes no value"},
        {"-o ./t.tre t.tre", "-o ./t.tre would overwrite TREEFILE"},
        // Every input, under any name: the output would empty it first.
        {"--report r.log -o r.log t.tre", "-o r.log would overwrite the --report file"},
        {"--support-on s.tre -o s.tre t.tre", "-o s.tre would overwrite the --support-on file"},
        {"--report r.log -o hard.log t.tre", "-o hard.log would overwrite the --report file",
         "ln r.log hard.log && "},
        {"-o soft.tre --support-on s.tre t.tre",
         "-o soft.tre would overwrite the --support-on file", "ln -s s.tre soft.tre && "},
        {"-o soft.tre t.tre", "-o soft.tre would overwrite TREEFILE", "ln -s t.tre soft.tre && "},
        {"--support-on s.tre --greedy t.tre",
         "--support-on goes with neither --majority, --min-support, --greedy nor --splits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run_consensus(
            {{"t.tre", THREE}, {"s.tre", "((A,C),(B,D),(E,F));\n"}, {"r.log", FOUR_REPORT}}, c.args,
            c.before);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The message, the usage line and the hint must be the whole of standard error, so nothing
        // else may be reported along with the first fault.
        EXPECT_EQ(r.err, std::string("pxn-consensus: ") + c.message +
                             "\nusage: pxn-consensus [OPTION]... TREEFILE | TALLY...\n"
                             "Try 'pxn-consensus --help' for more information.\n");
    }
}

TEST(Consensus, HelpAndVersion)
{
    // These runs get no files. Even "t.tre -h" below must print the help, so the options are
    // looked at before the tree file is opened.
    const Result help = run_consensus({}, "--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the start alone, so this says that the output begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("usage: pxn-consensus [OPTION]... TREEFILE | TALLY...\n", 0), 0U);
    // Pins a line break and its indent in the help text; rewrapping that paragraph means changing
    // this string as well.
    EXPECT_NE(help.out.find("Without it every tree\n                     counts 1"),
              std::string::npos);
    const Result version = run_consensus({}, "--version");
    EXPECT_EQ(version.status, 0);
    // The expected number is taken from the same header as the build's, so a new version needs no
    // change here.
    EXPECT_EQ(version.out, std::string("pxn-consensus ") + PXN_VERSION + "\n");
    // The short forms, wherever they stand.
    EXPECT_EQ(run_consensus({}, "t.tre -h").out, help.out);
    EXPECT_EQ(run_consensus({}, "-V").out, version.out);
}

} // namespace
