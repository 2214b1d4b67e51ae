// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the built pxn with options instead of the dialogue, and the inputs
// only options reach: relaxed PHYLIP and FASTA.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support.h"

namespace {

using Files = std::map<std::string, std::string>;

struct Outcome {
    int status;
    std::string out;
    std::string err;
    Files files; // every file of the directory afterwards, by its path there
};

// Runs pxn with args in a fresh directory holding files; answers are its
// standard input.
Outcome run_with(const Files &files, const std::vector<std::string> &args,
                 const std::string &answers = "")
{
    namespace fs = std::filesystem;
    Temp_dir dir;
    for (const auto &[name, text] : files) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        write_file(dir.file(name), text);
    }
    write_file(dir.file(".answers"), answers);
    const std::string cmd = "cd '" + dir.path() + "' && '" PXN_BINARY "'" + shell_words(args) +
                            " < .answers > .stdout 2> .stderr";
    const int rc = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = mask_clock(read_file(dir.file(".stdout")));
    r.err = read_file(dir.file(".stderr"));
    for (const auto &e : fs::recursive_directory_iterator(dir.path())) {
        const std::string rel = fs::relative(e.path(), dir.path()).string();
        if (e.is_regular_file() && rel[0] != '.')
            r.files[rel] = read_file(e.path().string());
    }
    return r;
}

std::string example(const std::string &file) { return read_file(source_path(file)); }

// What the dialogue prints, from its first question to the empty line after
// the last answer: the one part of the output that options leave out.
std::string without_dialogue(const std::string &out)
{
    const std::size_t from = out.find("The data matrix must be in a file named 'infile'");
    const std::string last = "or press RETURN for no bootstrapping:\n\n";
    const std::size_t to = out.rfind(last);
    if (from == std::string::npos || to == std::string::npos)
        return "(no dialogue in)\n" + out;
    return out.substr(0, from) + out.substr(to + last.size());
}

struct Alignment {
    std::vector<std::string> names; // without trailing blanks
    std::vector<std::string> rows;
};

// The shipped alignments hold one sequence a line.
Alignment rows_of(const std::string &phylip)
{
    std::istringstream in(phylip);
    std::string line;
    std::getline(in, line);
    Alignment a;
    while (std::getline(in, line)) {
        if (line.size() <= 10)
            continue;
        std::string name = line.substr(0, 10), bases;
        name.erase(name.find_last_not_of(' ') + 1);
        for (const char c : line.substr(10))
            if (c != ' ')
                bases += c;
        a.names.push_back(name);
        a.rows.push_back(bases);
    }
    return a;
}

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

const std::string usage =
    "Usage: pxn   (asks five questions; reads 'infile', writes 'outtree')\n"
    "       pxn [-i FILE] [-o FILE] [--format phylip|relaxed|fasta] [--interleaved]\n"
    "           [--gap-fifth] [--seed N] [--slow] [--bootstrap N] [--polish | --ratchet [N]]\n"
    "           [--threads N]\n"
    "'pxn --help' or 'man pxn' tells more.\n";

} // namespace

TEST(CommandLine, OptionsRunAsTheDialogueAnsweredAlike)
{
    struct Case {
        const char *infile;
        const char *answers;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"examples/primates.phy", "S\nU\n1\nF\n\n", {"--seed", "1"}},
        {"examples/primates.phy",
         "I\nF\n2\nF\n\n",
         {"--interleaved", "--gap-fifth", "--seed", "2"}},
        {"examples/primates.phy", "s\nu\n3\nf\n0\n", {"--bootstrap", "0", "--seed", "3"}},
        {"tests/data/gappy10.phy", "S\nU\n8\nS\n\n", {"--slow", "--seed", "8"}},
        {"tests/data/gappy10.phy",
         "S\nF\n0\nF\n5\n",
         {"--seed", "0", "--gap-fifth", "--bootstrap", "5"}},
        {"tests/data/gappy10.phy",
         "S\nU\n900000000\nS\n2\n",
         {"--format", "phylip", "--slow", "--bootstrap", "2", "--seed", "900000000"}},
    };
    for (const Case &c : cases) {
        std::string trace = c.answers;
        for (const std::string &a : c.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        const Files files = {{"infile", example(c.infile)}};
        const Outcome dialogue = run_with(files, {}, c.answers);
        const Outcome options = run_with(files, c.args);
        ASSERT_EQ(dialogue.status, 0) << dialogue.out;
        EXPECT_EQ(options.status, 0);
        EXPECT_EQ(options.err, "");
        EXPECT_EQ(options.files, dialogue.files); // outtree, byte for byte
        EXPECT_EQ(options.out, without_dialogue(dialogue.out));
    }
}

TEST(CommandLine, ClockSeedIsShownAsInTheDialogue)
{
    const Outcome r = run_with({{"infile", example("examples/primates.phy")}}, {"--gap-fifth"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\ntreatment of '-'     = FIFTH STATE\nseed                 = "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Enter "), std::string::npos);
}

// Nothing is read or written: an infile that any read would refuse, and an
// outtree that must stay.
TEST(CommandLine, BadValuesEndWithTheUsageBeforeAnythingIsTouched)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--seed", "900000001"},
         "--seed wants an integer in the range 0 to 900000000 inclusive, but was given "
         "'900000001'"},
        {{"--seed", "-1"},
         "--seed wants an integer in the range 0 to 900000000 inclusive, but was given '-1'"},
        // The dialogue would take these as 0 and 17: a script means something else.
        {{"--seed", "abc"},
         "--seed wants an integer in the range 0 to 900000000 inclusive, but was given 'abc'"},
        {{"--seed", "17x"},
         "--seed wants an integer in the range 0 to 900000000 inclusive, but was given '17x'"},
        {{"--seed", "99999999999999999999999"},
         "--seed wants an integer in the range 0 to 900000000 inclusive, but was given "
         "'99999999999999999999999'"},
        {{"--bootstrap", "1000001"},
         "--bootstrap wants an integer in the range 1 to 1000000 inclusive (0 for none), but "
         "was given '1000001'"},
        {{"--bootstrap", ""},
         "--bootstrap wants an integer in the range 1 to 1000000 inclusive (0 for none), but was "
         "given ''"},
        {{"--seed"}, "--seed wants a value"},
        {{"--seed", "1", "-o"}, "-o wants a value"},
        {{"-i", ""}, "-i wants a file name, but was given ''"},
        {{"--format", "nexus"}, "--format wants phylip, relaxed or fasta, but was given 'nexus'"},
        {{"--format", "fasta", "--interleaved"},
         "--interleaved is a PHYLIP layout; a FASTA file has none (--format fasta)"},
        {{"--slow", "--seed", "1", "--slow"}, "--slow is given twice"},
        {{"--seed", "1", "--help"}, "--help stands alone, but was given after '--seed'"},
        {{"-o", "infile"}, "the alignment 'infile' and the tree file 'infile' are the same file"},
        {{"-i", "./outtree"},
         "the alignment './outtree' and the tree file 'outtree' are the same file"},
        {{"--seed", "1", "aln.phy"},
         "unknown argument 'aln.phy' (an alignment is given as -i aln.phy)"},
        {{"--fast"}, "unknown argument '--fast'"},
        {{"--ratchet", "0"},
         "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given '0'"},
        {{"--ratchet", "7x"},
         "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given '7x'"},
        {{"--threads", "0"},
         "--threads wants an integer in the range 1 to 256 inclusive, but was given '0'"},
        {{"-T", "257"}, "-T wants an integer in the range 1 to 256 inclusive, but was given '257'"},
        {{"--threads"}, "--threads wants a value"},
        {{"--polish", "--ratchet"},
         "--polish and --ratchet are one choice; --ratchet was given after the other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const Files before = {{"infile", "not an alignment\n"}, {"outtree", "old trees\n"}};
        const Outcome r = run_with(before, c.args, "S\nU\n1\nF\n\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "pxn: " + c.message + "\n" + usage);
        EXPECT_EQ(r.files, before);
    }
}

TEST(CommandLine, OtherFileNamesAreReadWrittenAndNamed)
{
    const std::string alignment = example("examples/primates.phy");
    const Outcome plain = run_with({{"infile", alignment}}, {"--seed", "4"});
    ASSERT_EQ(plain.status, 0) << plain.out;
    const Outcome named =
        run_with({{"data/my gene.phy", alignment}, {"results/keep", ""}},
                 {"-i", "data/my gene.phy", "-o", "results/trees.nwk", "--seed", "4"});
    ASSERT_EQ(named.status, 0) << named.out;
    EXPECT_EQ(named.out, replace_all(plain.out, "'outtree'", "'results/trees.nwk'"));
    EXPECT_EQ(named.files, (Files{{"data/my gene.phy", alignment},
                                  {"results/keep", ""},
                                  {"results/trees.nwk", plain.files.at("outtree")}}));

    // Failures name the file too, and leave an old tree file as it was.
    const Outcome missing =
        run_with({{"old.nwk", "old trees\n"}}, {"-i", "missing.phy", "-o", "old.nwk"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("\nFATAL ERROR: cannot open file 'missing.phy' for reading\n"),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.files, (Files{{"old.nwk", "old trees\n"}}));
    const Outcome fasta = run_with({{"aln.fa", ">a\nACGT\n"}}, {"-i", "aln.fa"});
    EXPECT_EQ(fasta.status, 1);
    EXPECT_NE(fasta.out.find("\nERROR: aln.fa is in FASTA format (it begins with '>'), not in "
                             "PHYLIP format.\n"),
              std::string::npos)
        << fasta.out;
    EXPECT_NE(fasta.out.find("\npxn reads it as it is when given --format fasta.\n"),
              std::string::npos);
}

// The strict file's trees, with every name made longer and harder: relaxed
// PHYLIP and FASTA keep them whole, and the search is the same.
TEST(CommandLine, RelaxedAndFastaNamesAreKeptWhole)
{
    const std::string strict = example("examples/primates.phy");
    const Alignment a = rows_of(strict);
    const Outcome base = run_with({{"infile", strict}}, {"--seed", "5"});
    ASSERT_EQ(base.status, 0) << base.out;

    std::string relaxed =
        std::to_string(a.rows.size()) + " " + std::to_string(a.rows[0].size()) + "\n";
    std::string relaxed_blocks = relaxed;
    std::string fasta;
    std::map<std::string, std::string> longer; // strict name: its Newick form when longer
    for (std::size_t i = 0; i < a.names.size(); i++) {
        // A name Newick must quote, longer than 10 characters.
        const std::string name = a.names[i] + "_sp.'" + std::to_string(i) + ":x";
        longer[a.names[i]] = "'" + a.names[i] + "_sp.''" + std::to_string(i) + ":x'";
        relaxed += name + " \t " + a.rows[i].substr(0, 100) + "\n" + a.rows[i].substr(100) + "\n";
        relaxed_blocks += "  " + name + "\t" + a.rows[i].substr(0, 100) + "\n";
        fasta += ">" + name + " a description\r\n" + a.rows[i].substr(0, 60) + "\r\n\n" +
                 a.rows[i].substr(60) + "\n";
    }
    std::string want, token;
    for (const char c : base.files.at("outtree")) {
        if (std::string("(),;\n").find(c) == std::string::npos) {
            token += c;
            continue;
        }
        want += token.empty() ? token : longer.at(token);
        want += c;
        token.clear();
    }
    // The second block, after an empty line.
    for (std::size_t i = 0; i < a.names.size(); i++) {
        relaxed_blocks += '\n';
        relaxed_blocks += a.rows[i].substr(100);
    }
    relaxed_blocks += '\n';
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> args;
        const char *format_line;
    };
    const Case cases[] = {
        {"relaxed", relaxed, {"--format", "relaxed"}, "RELAXED SEQUENTIAL"},
        {"relaxed interleaved",
         relaxed_blocks,
         {"--format", "relaxed", "--interleaved"},
         "RELAXED INTERLEAVED"},
        {"fasta", fasta, {"--format", "fasta"}, "FASTA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-i", "aln", "--seed", "5"});
        const Outcome r = run_with({{"aln", c.text}}, args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.files.at("outtree"), want);
        EXPECT_EQ(r.out, replace_all(base.out, "= SEQUENTIAL\n",
                                     std::string("= ") + c.format_line + "\n"));
    }
}

TEST(CommandLine, RelaxedAndFastaFaultsAreNamed)
{
    struct Case {
        const char *format;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"fasta", ">a\nAC\n>b x\nAC\n>c\nCA\n>a desc\nCA\n>e\nAA\n",
         "\nFATAL ERROR: sequences 1 and 4 have the same name \"a\": a name runs to the first "
         "blank, and names must differ\n"},
        {"relaxed", "5 2\nlong_name_1 AC\nlong_name_2 AC\nlong_name_1 CA\nd CA\ne AA\n",
         "\nFATAL ERROR: sequences 1 and 3 have the same name \"long_name_1\": a name runs to "
         "the first blank, and names must differ\n"},
        {"fasta", ">a\nACGT\n>b\nAC\nGT\n>c\nACG\n>d\nACGT\n>e\nACGT\n",
         "\nERROR: sequence 3 ('c') has 3 bases, but sequence 1 ('a') has 4.\nThe sequences of "
         "an alignment all have the same length: align them first,\nwith gaps as '-'.\n\n"
         "FATAL ERROR: see above\n"},
        {"fasta", ">a\nACGT\n>b\nACGTA\n>c\nACGT\n>d\nACGT\n>e\nACGT\n",
         "\nERROR: sequence 2 ('b') has 5 bases, but sequence 1 ('a') has 4."},
        {"fasta", ">a\nACGT\n>b\nAC.T\n",
         "\nERROR: BAD BASE: . AT POSITION     3 OF SPECIES   2\n"},
        {"fasta", "5 4\na ACGT\n",
         "\nERROR: aln does not begin with '>', so it is not in FASTA format.\n"},
        {"fasta", "", "\nERROR: aln does not begin with '>', so it is not in FASTA format.\n"},
        {"fasta", ">a\nACGT\n> b\nACGT\n", "\nERROR: sequence 2 has no name: a blank, or the line"},
        {"fasta", ">a\n\n>b\nACGT\n", "\nERROR: sequence 1 ('a') has no bases.\n"},
        {"fasta", "@a\nACGT\n+\nIIII\n",
         "\nERROR: aln does not begin with '>', so it is not in FASTA format.\n"},
        {"fasta", ">a\nACGT\n+\nIIII\n>b\nACGT\n",
         "\nERROR: sequence 1 ('a') is followed by a line that begins with '+', as\n"},
        {"fasta", ">a\nACGT\n>b\nACGT\n>c\nACGT\n>d\nACGT\n",
         "\nFATAL ERROR: The data matrix must have at least 5 sequences.\n"},
        {"relaxed", "5 2\nlong_name_1\nAC\n",
         "\nERROR: end-of-line or end-of-file in the middle of species name for species 1\n"},
        {"relaxed", ">a\nACGT\n",
         "\nERROR: aln is in FASTA format (it begins with '>'), not in "
         "PHYLIP format.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const Files before = {{"aln", c.text}, {"outtree", "old trees\n"}};
        const Outcome r = run_with(before, {"--format", c.format, "-i", "aln", "--seed", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nEnding at: "), std::string::npos);
        EXPECT_EQ(r.files, before);
    }
}
