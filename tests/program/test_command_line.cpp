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
    // Exit status of the shell line, or -1 if the shell did not exit by itself. A refused option
    // gives 2, a fault in the input 1.
    int status;
    // Has been through mask_clock, so that outputs of two runs can be compared byte for byte; err
    // is kept raw.
    std::string out;
    std::string err;
    Files files; // every file of the directory afterwards, by its path there
};

// Runs pxn with args in a fresh directory holding files; answers are its
// standard input, unless feed is a shell command whose output is. setup is
// shell run in the directory first.
Outcome run_with(const Files &files, const std::vector<std::string> &args,
                 const std::string &answers = "", const std::string &feed = "",
                 const std::string &setup = "")
{
    namespace fs = std::filesystem;
    // Each call has its own directory, so two runs within one test cannot see each other's
    // outtree. The results are copied into strings before dir goes out of scope.
    Temp_dir dir;
    for (const auto &[name, text] : files) {
        // A name may be a path, as in "results/keep", so its parent is made before the file. For a
        // plain name the parent is the temporary directory itself, and create_directories accepts
        // one that exists.
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        write_file(dir.file(name), text);
    }
    // Written even when answers is empty: pxn then meets end-of-file at once instead of waiting on
    // the standard input of the test program.
    write_file(dir.file(".answers"), answers);
    // The shell binds a pipe tighter than &&, so cd and setup finish first and feed then runs
    // beside pxn in the same directory. A failing setup keeps pxn from starting, and its status is
    // what the test sees. The redirections belong to pxn alone. With feed "cat aln.fa" the line
    // reads: cd 'DIR' && cat aln.fa | 'pxn' ARGS > .stdout 2> .stderr.
    const std::string cmd = "cd '" + dir.path() + "' && " + (setup.empty() ? "" : setup + " && ") +
                            (feed.empty() ? "" : feed + " | ") + "'" PXN_BINARY "'" +
                            shell_words(args) + (feed.empty() ? " < .answers" : "") +
                            " > .stdout 2> .stderr";
    const int rc = std::system(cmd.c_str());
    Outcome r;
    // system returns a wait status, not an exit code: on Linux an exit with 2 comes back as 512,
    // so it must be unpacked before a test compares it.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = mask_clock(read_file(dir.file(".stdout")));
    r.err = read_file(dir.file(".stderr"));
    for (const auto &e : fs::recursive_directory_iterator(dir.path())) {
        const std::string rel = fs::relative(e.path(), dir.path()).string();
        // The type is tested because setup may leave a FIFO, and opening that for reading would
        // wait for a writer. Files that setup makes under plain names, such as aln.fa.gz, do
        // count, so tests with a setup compare outtree and not the whole map.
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
    // Searched from the end, so that if this question were printed more than once the cut would
    // still reach past the last of them.
    const std::string last = "or press RETURN for no bootstrapping:\n\n";
    const std::size_t to = out.rfind(last);
    // Without this test a missing end mark would go unnoticed: npos + last.size() wraps round to
    // last.size() - 1 and the wrong text is spliced in. The marked text returned instead makes the
    // caller's comparison fail and shows the whole output.
    if (from == std::string::npos || to == std::string::npos)
        return "(no dialogue in)\n" + out;
    // last is 39 characters long, so with from = 40 and to = 300 the result is characters 0 to 39
    // followed by everything from 339 on.
    return out.substr(0, from) + out.substr(to + last.size());
}

// names[i] belongs to rows[i]; the tests use this pairing to write the same alignment in other
// formats.
struct Alignment {
    std::vector<std::string> names; // without trailing blanks
    std::vector<std::string> rows;
};

// The shipped alignments hold one sequence a line.
Alignment rows_of(const std::string &phylip)
{
    std::istringstream in(phylip);
    std::string line;
    // The first line holds the counts, not a sequence. Callers work the counts out again from
    // rows.
    std::getline(in, line);
    Alignment a;
    while (std::getline(in, line)) {
        // Strict PHYLIP gives the name the first 10 columns, so a line this short can hold no
        // bases. Empty lines go the same way.
        if (line.size() <= 10)
            continue;
        std::string name = line.substr(0, 10), bases;
        // A line "Lemur     ACGT AC" yields the name "Lemur" and the bases "ACGTAC". For ten
        // blanks find_last_not_of returns npos, npos + 1 is 0, and the name becomes empty.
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
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. from must not be empty,
    // since an empty string matches at each position and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(CommandLine, OptionsRunAsTheDialogueAnsweredAlike)
{
    // answers holds five lines in the order of the questions: layout (S or I), gaps (U, or F for a
    // fifth state), seed, search (F, or S for slow), bootstrap replicates. args says the same with
    // options and leaves out what is the default.
    struct Case {
        const char *infile;
        const char *answers;
        std::vector<std::string> args;
    };
    // Between them the cases cover small letters, an empty line and 0 for no bootstrapping, both
    // ends of the seed range, and options in another order than the questions. Reading
    // primates.phy as interleaved works because it has one line a sequence and so forms a single
    // block.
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
        // The dialogue run is the yardstick, so the case stops here if it failed; two runs that
        // failed alike would otherwise pass the comparison.
        ASSERT_EQ(dialogue.status, 0) << dialogue.out;
        EXPECT_EQ(options.status, 0);
        EXPECT_EQ(options.err, "");
        // The map holds infile too, so this also shows that neither run changed it or left another
        // file behind.
        EXPECT_EQ(options.files, dialogue.files); // outtree, byte for byte
        EXPECT_EQ(options.out, without_dialogue(dialogue.out));
    }
}

TEST(CommandLine, ClockSeedIsShownAsInTheDialogue)
{
    // No --seed here, so the value shown cannot be known beforehand: the text looked for ends
    // right after "seed                 = ".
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
    // message is the bare sentence; the check adds the "pxn: " in front and the usage behind.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Numbers are tried just outside their range (900000001, 1000001, 10001, 257) and once far
    // beyond 64 bits, where a conversion that wraps could land inside it. Short options are
    // reported by their long name, as -T by --threads. Repeating an option is refused even with
    // the same value, and "./outtree" shows that file names are compared by the file they mean,
    // not by spelling.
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
        {{"--format", "genbank"},
         "--format wants phylip, relaxed, fasta or nexus, but was given 'genbank'"},
        {{"--format=nexus", "--interleaved"},
         "--interleaved is a PHYLIP layout; a NEXUS file has none (--format nexus)"},
        {{"--seed=1", "--seed", "1"}, "--seed is given twice"},
        {{"--keep", "0"},
         "--keep wants an integer in the range 1 to 10000 inclusive, but was given '0'"},
        {{"--keep=10001"},
         "--keep wants an integer in the range 1 to 10000 inclusive, but was given '10001'"},
        {{"-T", "0"},
         "--threads wants an integer in the range 1 to 256 inclusive, but was given '0'"},
        {{"-T", "257"},
         "--threads wants an integer in the range 1 to 256 inclusive, but was given '257'"},
        {{"--threads"}, "--threads wants a value"},
        {{"--quiet", "--quiet"}, "--quiet is given twice"},
        {{"--format", "fasta", "--interleaved"},
         "--interleaved is a PHYLIP layout; a FASTA file has none (--format fasta)"},
        {{"--slow", "--seed", "1", "--slow"}, "--slow is given twice"},
        {{"--seed", "1", "--help"}, "--help stands alone, but was given after '--seed'"},
        {{"-o", "infile"}, "the alignment 'infile' and the tree file 'infile' are the same file"},
        {{"-i", "./outtree"},
         "the alignment './outtree' and the tree file 'outtree' are the same file"},
        {{"-i", "a.phy", "b.phy"}, "the alignment is given twice, as 'a.phy' and as 'b.phy'"},
        {{"outtree"}, "the alignment 'outtree' and the tree file 'outtree' are the same file"},
        {{"--fast"}, "unknown argument '--fast'"},
        {{"--ratchet", "0"},
         "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given '0'"},
        {{"--ratchet", "7x"},
         "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given '7x'"},
        {{"--polish", "--ratchet"},
         "--polish and --ratchet are one choice; --ratchet was given after the other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const Files before = {{"infile", "not an alignment\n"}, {"outtree", "old trees\n"}};
        // The answers are there so that a run which slipped into the dialogue would get through it
        // and be caught by its output and status.
        const Outcome r = run_with(before, c.args, "S\nU\n1\nF\n\n");
        EXPECT_EQ(r.status, 2);
        // Usage faults go to standard error with status 2; faults found in an alignment go to
        // standard output with status 1, as the tests further down expect.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pxn: " + c.message + "\n" + pxn_usage);
        EXPECT_EQ(r.files, before);
    }
}

TEST(CommandLine, OtherFileNamesAreReadWrittenAndNamed)
{
    const std::string alignment = example("examples/primates.phy");
    // Reference run under the default names; the named run must differ from it in the tree file's
    // name and in nothing else.
    const Outcome plain = run_with({{"infile", alignment}}, {"--seed", "4"});
    ASSERT_EQ(plain.status, 0) << plain.out;
    // The empty "results/keep" is there to make run_with create the directory results, where the
    // tree file is to go. The blank in "my gene.phy" tests that a name is taken whole.
    const Outcome named =
        run_with({{"data/my gene.phy", alignment}, {"results/keep", ""}},
                 {"-i", "data/my gene.phy", "-o", "results/trees.nwk", "--seed", "4"});
    ASSERT_EQ(named.status, 0) << named.out;
    EXPECT_EQ(named.out, replace_all(plain.out, "'outtree'", "'results/trees.nwk'"));
    // The whole map is compared, so an outtree written under its default name besides trees.nwk
    // would fail here.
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
    // The file is FASTA but --format says phylip: the option must win over what the contents look
    // like, and the message must then name both ways out.
    const Outcome fasta =
        run_with({{"aln.fa", ">a\nACGT\n"}}, {"-i", "aln.fa", "--format", "phylip"});
    EXPECT_EQ(fasta.status, 1);
    EXPECT_NE(fasta.out.find("\nERROR: aln.fa is in FASTA format (it begins with '>'), not in "
                             "PHYLIP format.\n"),
              std::string::npos)
        << fasta.out;
    EXPECT_NE(fasta.out.find("\npxn reads it as it is without --format, or with --format fasta.\n"),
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

    // The header is worked out from the parsed rows, since the strict file's own first line was
    // dropped by rows_of.
    std::string relaxed =
        std::to_string(a.rows.size()) + " " + std::to_string(a.rows[0].size()) + "\n";
    std::string relaxed_blocks = relaxed;
    std::string fasta;
    std::map<std::string, std::string> longer; // strict name: its Newick form when longer
    for (std::size_t i = 0; i < a.names.size(); i++) {
        // A name Newick must quote, longer than 10 characters.
        const std::string name = a.names[i] + "_sp.'" + std::to_string(i) + ":x";
        longer[a.names[i]] = "'" + a.names[i] + "_sp.''" + std::to_string(i) + ":x'";
        // The row is broken after 100 bases to test that a sequence goes on over the next line,
        // and the name is set off by blanks and a tab. substr(100) throws if a row is shorter than
        // 100, so the example must have at least that many columns.
        relaxed += name + " \t " + a.rows[i].substr(0, 100) + "\n" + a.rows[i].substr(100) + "\n";
        // First block of the interleaved form: names are indented and followed by a tab alone,
        // unlike in the sequential text.
        relaxed_blocks += "  " + name + "\t" + a.rows[i].substr(0, 100) + "\n";
        // Mixes what FASTA files bring along: a description after the name, carriage returns
        // before some line ends, and an empty line inside a sequence.
        fasta += ">" + name + " a description\r\n" + a.rows[i].substr(0, 60) + "\r\n\n" +
                 a.rows[i].substr(60) + "\n";
    }
    std::string want, token;
    // Turns the strict run's trees into the expected ones by copying punctuation and translating
    // what stands between. "(Homo,\n" becomes "('Homo_sp.''3:x',\n".
    for (const char c : base.files.at("outtree")) {
        if (std::string("(),;\n").find(c) == std::string::npos) {
            token += c;
            continue;
        }
        // Two punctuation marks in a row leave an empty token, which must not be looked up. at
        // throws for a token that is no strict name, so a label or a branch length in outtree
        // would end the test rather than slip through.
        want += token.empty() ? token : longer.at(token);
        want += c;
        token.clear();
    }
    // The second block, after an empty line.
    for (std::size_t i = 0; i < a.names.size(); i++) {
        // For the first row this newline makes the empty line between the blocks, because the
        // block before already ended its last line; for later rows it ends the row before. Rows of
        // this block carry no name.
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
        // Apart from the layout line the output must be the same to the byte, which holds only if
        // the search took the same course under the longer names.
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
    // Several of these files have fewer than 5 sequences and still get their own message, so the
    // faults they show are reported before the count. The four-sequence case is otherwise well
    // formed for that reason. Names end at the first blank: ">b x" is b, and ">a desc" collides
    // with ">a".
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
        // Even a run that fails on its input prints its closing line, so the message is not the
        // end of the output.
        EXPECT_NE(r.out.find("\nEnding at: "), std::string::npos);
        EXPECT_EQ(r.files, before);
    }
}

// The alignment of a strict PHYLIP file in the other forms pxn reads: the
// same trees from each, whatever the source.
TEST(CommandLine, EveryFormatAndSourceGivesTheSameTrees)
{
    const std::string strict = example("examples/primates.phy");
    const Alignment a = rows_of(strict);
    // No --format is given: pxn has to find out by itself that this is strict PHYLIP, and reports
    // it as SEQUENTIAL.
    const Outcome base = run_with({{"aln.phy", strict}}, {"aln.phy", "--seed", "6"});
    ASSERT_EQ(base.status, 0) << base.out;
    std::string fasta, nexus_seq, nexus_blocks;
    const std::string dims = "dimensions ntax=" + std::to_string(a.rows.size()) +
                             " nchar=" + std::to_string(a.rows[0].size()) + ";\n";
    // The two NEXUS texts differ in layout, in the case of the keywords and in having a comment,
    // so that one pass over the cases tests these together. Names are written without quotes,
    // which needs names free of blanks.
    nexus_seq = "#NEXUS\n[a comment]\nbegin data;\n" + dims +
                "format datatype=dna missing=? gap=-;\nmatrix\n";
    nexus_blocks = "#nexus\nBEGIN DATA;\n" + dims +
                   "FORMAT DATATYPE=DNA INTERLEAVE MISSING=? GAP=-;\nMATRIX\n";
    for (std::size_t i = 0; i < a.names.size(); i++) {
        fasta += ">" + a.names[i] + "\n" + a.rows[i] + "\n";
        nexus_seq += a.names[i] + " " + a.rows[i] + "\n";
        nexus_blocks += a.names[i] + " " + a.rows[i].substr(0, 100) + "\n";
    }
    nexus_blocks += "\n";
    // NEXUS repeats the name in the second block, where the relaxed PHYLIP text above leaves it
    // out.
    for (std::size_t i = 0; i < a.names.size(); i++)
        nexus_blocks += a.names[i] + " " + a.rows[i].substr(100) + "\n";
    nexus_seq += ";\nend;\n";
    nexus_blocks += ";\nEND;\n";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string feed, setup;
        const char *format_line;
    };
    // gzip -k keeps the plain file beside the packed one. The writer to the FIFO must run in the
    // background: opening a FIFO for writing waits for a reader, so without the & setup would not
    // end and pxn would not start. A FIFO cannot be rewound either, so telling the format and
    // reading the data have to work in one pass.
    const Case cases[] = {
        {"FASTA found", {"aln.fa"}, "", "", "FASTA"},
        {"FASTA gzip", {"-i", "aln.fa.gz"}, "", "gzip -k aln.fa", "FASTA"},
        {"FASTA on standard input", {"-"}, "cat aln.fa", "", "FASTA"},
        {"PHYLIP gzip through a FIFO",
         {"-i", "fifo"},
         "",
         "gzip -k aln.phy && mkfifo fifo && (cat aln.phy.gz > fifo &)",
         "SEQUENTIAL"},
        {"NEXUS", {"aln.nex"}, "", "", "NEXUS"},
        {"NEXUS interleaved, named", {"--format=nexus", "-i", "blocks.nex"}, "", "", "NEXUS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seed", "6"});
        // The four texts are present in each case; args, feed and setup pick the one that is read.
        const Outcome r = run_with({{"aln.fa", fasta},
                                    {"aln.phy", strict},
                                    {"aln.nex", nexus_seq},
                                    {"blocks.nex", nexus_blocks}},
                                   args, "", c.feed, c.setup);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.files.at("outtree"), base.files.at("outtree"));
        EXPECT_EQ(r.out, replace_all(base.out, "= SEQUENTIAL\n",
                                     std::string("= ") + c.format_line + "\n"));
    }
}

// Every new path refuses bad input with one clear message and exit status
// 1, and leaves the old tree file as it was.
TEST(CommandLine, InputFaultsAreNamedAndTouchNothing)
{
    // Read as strict PHYLIP the first name is cut to "longer_nam", and "e1 ACGTACGT" is left over
    // as bases.
    const std::string five = "5 8\nlonger_name1 ACGTACGT\nlonger_name2 ACGTACGA\n"
                             "longer_name3 ACGTACCA\nlonger_name4 ACGAACCA\n"
                             "longer_name5 ACGAACCT\n";
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> args;
        std::string setup, message;
    };
    const std::string relaxed_hint =
        "\nThe file reads as relaxed PHYLIP, where each name runs to the first blank or\n"
        "tab and may be longer than 10 characters: give pxn --format relaxed.\n";
    // The five names Sequence_01 to Sequence_05 all become Sequence_0 when cut to 10 characters.
    // The last case has no --format, so the clash with --interleaved shows only once the file is
    // read: it ends with status 1, while --format=nexus with --interleaved is a usage fault with
    // status 2.
    const Case cases[] = {
        {"gzip cut short",
         five,
         {"-i", "cut.gz"},
         "gzip -c aln > full.gz && head -c 30 full.gz > cut.gz",
         "FATAL ERROR: file 'cut.gz' ends inside its gzip stream: it was cut short"},
        {"names longer than 10", five, {"aln"}, "", relaxed_hint},
        {"a tab after a name",
         "5 4\na\tACGT\nb\tACGA\nc\tACCA\nd\tAGCA\ne\tTGCA\n",
         {"aln"},
         "",
         relaxed_hint},
        {"names that collide once cut",
         "5 2\nSequence_01 AC\nSequence_02 AG\nSequence_03 CC\nSequence_04 CG\nSequence_05 GG\n",
         {"aln"},
         "",
         "have the same name \"Sequence_0\""},
        {"NEXUS of proteins",
         "#NEXUS\nbegin data; dimensions ntax=5 nchar=2; format datatype=protein;\nmatrix\n"
         "a KL\nb KL\nc LK\nd KK\ne LL\n;\nend;\n",
         {"aln"},
         "",
         "DATATYPE=Protein, and pxn reads DATATYPE=DNA, RNA or NUCLEOTIDE."},
        {"NEXUS without a matrix",
         "#NEXUS\nbegin taxa; dimensions ntax=2; taxlabels a b;\nend;\n",
         {"aln"},
         "",
         "holds no DATA or CHARACTERS block with a MATRIX"},
        {"NEXUS that is not whole",
         "#NEXUS\nbegin data; dimensions ntax=5 nchar=2;\nmatrix\na AC\n",
         {"aln"},
         "",
         "is not a NEXUS file pxn can read:\n"},
        {"FASTA with a byte-order mark",
         "\xEF\xBB\xBF>a\nACGT\n",
         {"aln"},
         "",
         "ERROR: aln begins with a UTF-8 byte-order mark"},
        {"FASTA with lone carriage returns",
         ">a\rACGT\r>b\rACGT\r",
         {"aln"},
         "",
         "ERROR: aln ends its lines with carriage returns alone"},
        {"NEXUS with --interleaved",
         "#NEXUS\nbegin data; dimensions ntax=5 nchar=2; format datatype=dna;\nmatrix\na AC\nb AG\n"
         "c CC\nd CG\ne GG\n;\nend;\n",
         {"aln", "--interleaved"},
         "",
         "FATAL ERROR: aln is in NEXUS format, which has no layout to choose"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seed", "1"});
        const Files before = {{"aln", c.text}, {"outtree", "old trees\n"}};
        const Outcome r = run_with(before, args, "", "", c.setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Just outtree is compared, since the setup of the gzip case adds full.gz and cut.gz to
        // the directory.
        EXPECT_EQ(r.files.at("outtree"), "old trees\n");
    }
}

// woodmouse holds 36 equally short trees: --keep holds fewer, every store of
// the run obeys it, and the note names the limit that was reached.
TEST(CommandLine, KeepHoldsAtMostNTreesAndTheNoteNamesIt)
{
    const Files files = {{"infile", example("examples/woodmouse.phy")}};
    // Without --keep this gives the full set, against which the limited run is checked tree by
    // tree below.
    const Outcome all = run_with(files, {"--seed", "5"});
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find("\n36 equally parsimonious trees of length "), std::string::npos);
    const Outcome five = run_with(files, {"--seed", "5", "--keep", "5"});
    ASSERT_EQ(five.status, 0) << five.out;
    EXPECT_NE(five.out.find("\ntrees held at most   = 5\n"), std::string::npos) << five.out;
    EXPECT_NE(five.out.find("\n5 equally parsimonious trees of length "), std::string::npos);
    EXPECT_NE(five.out.find("\nNote: the limit of 5 trees held at once was reached; other trees "
                            "of the same length may exist.\n"),
              std::string::npos);
    // Each of the five is one of the 36.
    std::istringstream trees(five.files.at("outtree"));
    const std::string every = all.files.at("outtree");
    std::string tree, line;
    long count = 0;
    while (std::getline(trees, line)) {
        tree += line + "\n";
        // A tree is spread over several lines, so lines are gathered until one ends in ';'. The
        // gathered text, line ends included, must then occur as it stands in the full run's file.
        if (line.back() == ';') {
            EXPECT_NE(every.find(tree), std::string::npos) << tree;
            tree.clear();
            count++;
        }
    }
    EXPECT_EQ(count, 5);
    // One tree a replicate: the table says so row by row.
    const Outcome boot = run_with(files, {"--seed", "5", "--bootstrap", "3", "--keep", "1"});
    ASSERT_EQ(boot.status, 0) << boot.out;
    EXPECT_NE(boot.out.find("\n3 trees written to file 'outtree'\n"), std::string::npos)
        << boot.out;
}

// --quiet leaves out the progress lines and keeps everything else, with the
// time the run took; the trees are the same.
TEST(CommandLine, QuietKeepsTheSettingsTheTableAndTheSummary)
{
    const Files files = {{"infile", example("examples/primates.phy")}};
    // Plain search, bootstrap and ratchet print different progress lines, so each is run both
    // ways.
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--bootstrap", "2"},
          std::vector<std::string>{"--ratchet", "2"}}) {
        std::vector<std::string> args = {"--seed", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome loud = run_with(files, args);
        args.push_back("--quiet");
        const Outcome quiet = run_with(files, args);
        ASSERT_EQ(quiet.status, 0) << quiet.out;
        EXPECT_EQ(quiet.files, loud.files);
        EXPECT_EQ(quiet.out.find("Rearrangement: Length:"), std::string::npos) << quiet.out;
        EXPECT_EQ(quiet.out.find("Round:"), std::string::npos);
        const std::size_t took = quiet.out.find("\nThe run took ");
        ASSERT_NE(took, std::string::npos) << quiet.out;
        // Everything quiet prints, the line of the time aside, loud prints too.
        std::istringstream lines(quiet.out);
        // Looks lines up one at a time and not in order, so it shows that quiet adds nothing but
        // the time; an empty line matches trivially.
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("The run took ", 0) != 0) {
                EXPECT_NE(loud.out.find(l), std::string::npos) << l;
            }
        }
    }
}

// A standard output that takes nothing ends the run before any replicate
// has finished: the old tree file stays, and standard error says why.
TEST(CommandLine, AFailedStandardOutputKeepsTheOldTreeFile)
{
    const Files before = {{"aln", example("examples/primates.phy")}, {"outtree", "precious\n"}};
    namespace fs = std::filesystem;
    // run_with sends standard output to a file of its own, so this test builds its directory and
    // command itself.
    Temp_dir dir;
    for (const auto &[name, text] : before)
        write_file(dir.file(name), text);
    // /dev/full is a Linux device on which each write fails as if the disk were full.
    const std::string cmd =
        "cd '" + dir.path() + "' && '" PXN_BINARY "' aln --seed 5 > /dev/full 2> .stderr";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
    EXPECT_EQ(read_file(dir.file("outtree")), "precious\n");
    EXPECT_NE(read_file(dir.file(".stderr")).find("pxn: standard output could not be written"),
              std::string::npos);
    // A name that starts with "outtree." would be a work file left beside the tree file; outtree
    // itself has no dot and passes.
    for (const auto &e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind("outtree.", 0), std::string::npos) << e.path();
}
