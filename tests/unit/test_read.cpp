// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alignment/matrix.h"
#include "alignment/phylip/reader_state.h"
#include "alignment/read.h"
#include "support.h"

namespace {

// Exercises the PHYLIP reader from outside. Each text is written as infile in a temporary
// directory, the process changes into it, and the reader is called. What a successful read returns
// is copied into an Alignment and compared with expected names and rows; a refusal runs in a death
// test's child, whose exit code and printed message are matched. The reader keeps its state in
// globals (y, nayme, spp, chars, infile) that outlive a call, so the helpers here free or reset
// them between reads.
struct Alignment {
    std::vector<std::string> names;
    std::vector<std::string> rows;
    // Compares the strings exactly, so the blanks that pad a name to ten characters count: "Eps"
    // and "Eps       " differ.
    bool operator==(const Alignment &) const = default;
};

// GoogleTest picks this up to print both sides of a failed EXPECT_EQ; without it the values would
// appear as raw bytes.
std::ostream &operator<<(std::ostream &os, const Alignment &a)
{
    // Indexes rows by the count of names, so an Alignment must hold at least as many rows as
    // names. The brackets make leading and trailing blanks of a name visible.
    for (std::size_t i = 0; i < a.names.size(); i++)
        os << "\n[" << a.names[i] << "] " << a.rows[i];
    return os;
}

// Builds the CRLF twin of a text: "A\nB" becomes "A\r\nB". Carriage returns already in the text
// stay as they are, and a last line without a newline gets nothing added.
static std::string with_crlf(const std::string &text)
{
    std::string out;
    for (const char ch : text) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

// What a read leaves in the lower layer is never freed by the program; free
// it here, and put the counts back to 0 as a new process has them.
static void forget_reader_state(void)
{
    // The rows are counted by spp, so this loop has to run before spp is cleared below. The null
    // test guards the indexing, not the free calls, which accept a null pointer.
    if (y != nullptr)
        for (long i = 0; i < spp; i++)
            std::free(y[i]);
    std::free(y);
    std::free(nayme);
    // Cleared so that a second call finds nothing to free; a stale pointer here would be freed
    // twice.
    y = nullptr;
    nayme = nullptr;
    spp = 0;
    chars = 0;
}

// Works from the inside out: n and rowtitle are read from the structure itself, so the titles go
// first, then their array, and the structure last.
static void free_matrix(Dataptr mat)
{
    rowfree(mat);
    for (long i = 0; i < mat->n; i++)
        std::free(mat->rowtitle[i]);
    std::free(mat->rowtitle);
    std::free(mat);
}

// The reader always reads ./infile.
class In_dir {
  public:
    // Remembers the current directory before leaving it; the || fixes that order, and chdir is not
    // tried when getcwd fails. Aborting keeps a test from going on in the wrong directory, where
    // it would read some other infile or none.
    explicit In_dir(const std::string &dir)
    {
        if (getcwd(old_, sizeof old_) == nullptr || chdir(dir.c_str()) != 0)
            std::abort();
    }
    // Goes back however the scope is left, a failed ASSERT included. A destructor has no way to
    // return an error, and later relative paths would resolve wrongly, hence the abort.
    ~In_dir()
    {
        if (chdir(old_) != 0)
            std::abort();
    }
    // A copy would change the directory back a second time, at a moment that belongs to another
    // scope.
    In_dir(const In_dir &) = delete;
    In_dir &operator=(const In_dir &) = delete;

  private:
    char old_[PATH_MAX];
};

// Runs one whole read in this process: writes the text, reads it, copies names and rows into
// strings, checks the ends of the arrays, then frees both what the reader keeps and the matrix.
// The caller therefore owns nothing but the returned value.
static Alignment read_text(const std::string &text, Pxn_bool ileaved)
{
    Temp_dir dir;
    write_file(dir.file("infile"), text);
    Dataptr mat;
    {
        // The inner block limits the stay in the temporary directory to the read itself, so the
        // process has left it before dir is destroyed.
        In_dir in(dir.path());
        mat = phylip_dna_matrin(Alignment_source{}, ileaved);
    }
    Alignment a;
    for (long i = 0; i < mat->n; i++) {
        // Copies up to the terminating NUL, so the result no longer depends on the matrix, which
        // is freed below.
        a.names.push_back(mat->rowtitle[i]);
        a.rows.push_back(mat->row[i]);
    }
    // Both arrays have one entry more than there are sequences, and it must be null, so code can
    // walk them without knowing n.
    EXPECT_EQ(mat->row[mat->n], nullptr);
    EXPECT_EQ(mat->rowtitle[mat->n], nullptr);
    // Has to come before forget_reader_state, which sets chars to 0.
    EXPECT_EQ(mat->m, chars);
    forget_reader_state();
    free_matrix(mat);
    return a;
}

// Parses the file without the reader, so that the expected value does not come from the code under
// test. It takes only the plainest layout: a header line, then one line per sequence with a
// ten-character name and unbroken bases, every line, the last included, ended by a newline.
static Alignment alignment_of_file(const std::string &path)
{
    const std::string text = read_file(path);
    // Skips the header line, whose counts are not used; the tests check the sizes themselves.
    std::size_t at = text.find('\n') + 1;
    Alignment a;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        a.names.push_back(text.substr(at, 10));
        // The length leaves out the name. After the header "5 4\n" the line "Alpha     ACGT" has
        // at = 4 and end = 18, so 18 - 4 - 10 = 4 bases are taken from offset 14.
        a.rows.push_back(text.substr(at + 10, end - at - 10));
        at = end + 1;
    }
    return a;
}

// Blocks of `width` bases in groups of ten, names in the first block only,
// blocks parted alternately by nothing, an empty line and a line of blanks.
static std::string interleaved_text(const Alignment &a, std::size_t width)
{
    // Takes the first row's length for all rows, so there must be at least one row and they must
    // be equally long.
    const std::size_t m = a.rows[0].size();
    std::string text = std::to_string(a.rows.size()) + " " + std::to_string(m) + "\n";
    for (std::size_t start = 0, block = 0; start < m; start += width, block++) {
        // Block 1 follows block 0 directly, block 2 comes after an empty line, block 3 after a
        // line of blanks, and block 4 directly again. With 232 sites at width 50 there are blocks
        // 0 to 4, so each kind of parting occurs.
        if (block > 0)
            text += block % 3 == 1 ? "" : block % 3 == 2 ? "\n" : "    \n";
        for (std::size_t i = 0; i < a.rows.size(); i++) {
            // Later blocks are indented by two blanks in place of the name, which the reader has
            // to skip before the bases.
            text += block == 0 ? a.names[i] : std::string("  ");
            // substr stops at the end of the row, so the last block is shorter when width does not
            // divide m.
            const std::string part = a.rows[i].substr(start, width);
            // Cuts the part into tens with a blank between them, none at the end: 32 bases become
            // groups of 10, 10, 10 and 2.
            for (std::size_t k = 0; k < part.size(); k += 10) {
                if (k > 0)
                    text += ' ';
                text += part.substr(k, 10);
            }
            text += "\n";
        }
    }
    return text;
}

// Each sequence over lines of `width` bases, lower case, with position
// numbers in front and an empty line inside.
static std::string multiline_sequential_text(const Alignment &a, std::size_t width)
{
    // As in interleaved_text, the first row's length stands for all rows. Here width must also be
    // less than m: otherwise the empty line would follow a complete sequence, and the reader would
    // look for the next name there and refuse the file.
    const std::size_t m = a.rows[0].size();
    std::string text = std::to_string(a.rows.size()) + " " + std::to_string(m) + "\n";
    for (std::size_t i = 0; i < a.rows.size(); i++) {
        text += a.names[i];
        for (std::size_t start = 0; start < m; start += width) {
            std::string part = a.rows[i].substr(start, width);
            // The cast matters because tolower is defined only for EOF and values that fit an
            // unsigned char, while a plain char may be negative.
            for (char &ch : part)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The number is the 1-based position of the line's first base: at width 60 the lines
            // after the first start with 61, 121 and 181. The first line has none, since the bases
            // must follow the name directly.
            text += (start > 0 ? std::to_string(start + 1) + " " : "") + part + "\n";
            // Puts the empty line after the first part, while the sequence still lacks bases and
            // the reader is not yet looking for a name.
            if (start == 0)
                text += "\n";
        }
    }
    return text;
}

// Each text is read as written and again with CRLF line ends, and both reads must give the same
// names and rows. Names are expected with their padding, bases in upper case.
TEST(Read, ReadsBothLayoutsAndTheirEdgeCasesAlikeWithEitherLineEnd)
{
    struct Case {
        const char *label;
        Pxn_bool ileaved;
        std::string text;
        Alignment want;
    };
    // Padded to exactly ten characters, as the reader returns them, not trimmed.
    const std::vector<std::string> names = {"Alpha     ", "Beta      ", "Gamma     ", "Delta     ",
                                            "Eps       "};
    const std::vector<Case> cases = {
        {"option letter after the counts; lower case, blanks and digits among bases",
         PXN_FALSE,
         "5 6 I\n"
         "Alpha     acg tac\n"
         "Beta      1 ACGTAA\n"
         "Gamma     12 a c g t 34 a g\n"
         "Delta     ACGT?-\n"
         "Eps       NOXRYM\n",
         {names, {"ACGTAC", "ACGTAA", "ACGTAG", "ACGT?-", "NOXRYM"}}},
        {"counts on two lines; a sequence over lines with empty and blank lines among them",
         PXN_FALSE,
         "5\n6\n"
         "Alpha     AC\n"
         "  \n"
         "\n"
         "GT\n"
         "   AG\n"
         "Beta      ACGTAA\n"
         "Gamma     ACG\n"
         "TAG\n"
         "Delta     A\nC\nG\nT\nA\nC\n"
         "Eps       ACGTAC\n",
         {names, {"ACGTAG", "ACGTAA", "ACGTAG", "ACGTAC", "ACGTAC"}}},
        {"short names filled by bases; leading blanks kept on the first name only; odd names",
         PXN_FALSE,
         "5 4\n"
         "  first   ACGT\n"
         "   Second    ACGT\n"
         "S3ACGTACGTTTTT\n"
         "a b-c.(1) CCCC\n"
         "S\r5        GGGG",
         {{"  first   ", "Second    ", "S3ACGTACGT", "a b-c.(1) ", "S\r5       "},
          {"ACGT", "ACGT", "TTTT", "CCCC", "GGGG"}}},
        {"anything after the last base of the last sequence",
         PXN_FALSE,
         "5 2\nAlpha     AC\nBeta      AC\nGamma     AC\nDelta     AC\nEps       ACGT xx\n.\t\n",
         {names, {"AC", "AC", "AC", "AC", "AC"}}},
        {"blocks parted by nothing, an empty line and a line of blanks",
         PXN_TRUE,
         "5 7\n"
         "Alpha     AC\nBeta      GT\nGamma     AC\nDelta     GT\nEps       AC\n"
         "GG\nTT\nCC\nAA\nGG\n"
         "\n"
         "a1\nc2\ng3\nt4\na5\n"
         "   \n"
         " A C\n 4 G T\nAC\nAC\nAC",
         {names, {"ACGGAAC", "GTTTCGT", "ACCCGAC", "GTAATAC", "ACGGAAC"}}},
        {"last block: more bases on the last line and lines after it are ignored",
         PXN_TRUE,
         "5 4\n"
         "Alpha     AC\nBeta      AC\nGamma     AC\nDelta     AC\nEps       AC\n"
         "GT\nGT\nGT\nGT\nGTTTT\n\n\nrubbish.\n",
         {names, {"ACGT", "ACGT", "ACGT", "ACGT", "ACGT"}}},
        {"one line per sequence reads as one block",
         PXN_TRUE,
         "5 3\nAlpha     ACG\nBeta      ACG\nGamma     ACG\nDelta     ACG\nEps       ACG\n",
         {names, {"ACG", "ACG", "ACG", "ACG", "ACG"}}},
        {"names that differ only in case, in their tenth character or in a leading blank",
         PXN_FALSE,
         "5 1\n Alpha    A\nalpha     C\nAlpha     G\nAlpha_0001T\nAlpha_0002A\n",
         {{" Alpha    ", "alpha     ", "Alpha     ", "Alpha_0001", "Alpha_0002"},
          {"A", "C", "G", "T", "A"}}},
        {"empty lines, blanks and a tab before the counts; '>' and '#' after them",
         PXN_FALSE,
         "\n \t\n 5 2 >#NEXUS\n"
         "Alpha     AC\nBeta      AC\nGamma     AC\nDelta     AC\nEps       AC\n",
         {names, {"AC", "AC", "AC", "AC", "AC"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read_text(c.text, c.ileaved), c.want);
        // Adds to the label above rather than replacing it, and applies only to what follows, so a
        // failure tells which of the two reads went wrong.
        SCOPED_TRACE("with carriage returns before the newlines");
        EXPECT_EQ(read_text(with_crlf(c.text), c.ileaved), c.want);
    }
}

// One alignment is laid out in several ways and has to come back identical each time. The expected
// value is parsed by alignment_of_file, so an error common to all the reads would still show.
TEST(Read, RealAlignmentReadsAlikeInEveryLayout)
{
    const std::string path = source_path("tests/data/reader/primates.phy");
    const Alignment want = alignment_of_file(path);
    // These are ASSERTs because the lines below index rows[0] and the layouts rely on the known
    // length.
    ASSERT_EQ(want.rows.size(), 14U);
    ASSERT_EQ(want.rows[0].size(), 232U);
    const std::string one_line = read_file(path);
    // With one line per sequence the file is valid both as sequential and as a single interleaved
    // block, so both modes are tried on the same text.
    EXPECT_EQ(read_text(one_line, PXN_FALSE), want);
    EXPECT_EQ(read_text(one_line, PXN_TRUE), want);
    EXPECT_EQ(read_text(with_crlf(one_line), PXN_TRUE), want);
    // 232 = 4 x 50 + 32: the last block is a short one.
    EXPECT_EQ(read_text(interleaved_text(want, 50), PXN_TRUE), want);
    EXPECT_EQ(read_text(with_crlf(interleaved_text(want, 50)), PXN_TRUE), want);
    // Width 60 spreads the 232 sites over lines of 60, 60, 60 and 52 bases.
    EXPECT_EQ(read_text(multiline_sequential_text(want, 60), PXN_FALSE), want);
    EXPECT_EQ(read_text(with_crlf(multiline_sequential_text(want, 60)), PXN_FALSE), want);
}

TEST(Read, DimsReadsOnlyTheHeaderAndPutsTheHandleBack)
{
    // A failed first count also stops the second from being read: "x 3" leaves both at 42, while
    // "7 three" changes n alone. The header may run over several lines, and text after the second
    // count is ignored.
    struct Case {
        const char *text;
        long want_n, want_m;
    };
    // A count that cannot be read keeps the value it had (42 here).
    const Case cases[] = {{"7 12 x\nno names here", 7, 12},
                          {"\n 7\n\n 12", 7, 12},
                          {"7 12\r\n", 7, 12},
                          {"-2 0\n", -2, 0},
                          {"x 3\n", 42, 42},
                          {"7 three\n", 7, 42},
                          {"", 42, 42}};
    Temp_dir dir;
    // Declared after dir, so it is destroyed first and the process leaves the directory before dir
    // goes.
    In_dir in(dir.path());
    // Any handle that is not null would do; it is only compared, to show that the reader's own
    // infile does not stay in the global.
    FILE *const before = stdin;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file("infile", c.text);
        // Set anew for each case, since a count that cannot be read must leave its variable alone,
        // and a value from the case before would hide that.
        long n = 42, m = 42;
        infile = before;
        Alignment_source src;
        phylip_mat_dims_in(&src, &n, &m);
        // Called before infile is compared, so the check covers the pair of calls together and
        // does not say which of them puts the handle back.
        alignment_unload();
        EXPECT_EQ(n, c.want_n);
        EXPECT_EQ(m, c.want_m);
        EXPECT_EQ(infile, before);
    }
    // Leaves the global null, so that no later test starts with stdin as its input.
    infile = nullptr;
}

// A carriage return is part of the line end only right before a newline.
TEST(Read, CharacterHelpersFoldOnlyACarriageReturnBeforeANewline)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("a\r\nb\rc\r\r\n\r", f);
    std::rewind(f);
    infile = f;
    spp = chars = 0;
    // Reads from the global infile and so moves the stream, which is why it is rewound once more
    // before the characters are checked.
    inputnumbers(&spp, &chars); // a fresh stream starts with nothing read ahead
    std::rewind(f);
    // Ten bytes give eight characters and then EOF, as two CR LF pairs fold into one newline each.
    // In "\r\r\n" only the second carriage return folds; the first, the one between b and c, and
    // the one at the end of the file come through.
    const int want[] = {'a', '\n', 'b', '\r', 'c', '\r', '\n', '\r', EOF};
    for (const int ch : want) {
        SCOPED_TRACE(ch);
        // The end of the file counts as the end of a line too, so a last line without a newline is
        // still closed.
        EXPECT_EQ(eoln(f), ch == '\n' || ch == EOF);
        EXPECT_EQ(eoff(f), ch == EOF);
        // Looking ahead twice changes nothing.
        EXPECT_EQ(eoln(f), ch == '\n' || ch == EOF);
        const int got = readch(f);
        EXPECT_EQ(got, ch);
        // A character can be put back and read again unchanged. That includes a folded newline,
        // which must return as a newline and not as its carriage return, and EOF.
        unreadch(got, f);
        EXPECT_EQ(readch(f), ch);
    }
    std::fclose(f);
    // The stream is closed, so the global must not keep pointing at it.
    infile = nullptr;
    char c = 'q';
    uppercase(&c);
    EXPECT_EQ(c, 'Q');
    // In ASCII '{' comes right after 'z', so this catches a range test that reaches one character
    // too far.
    c = '{';
    uppercase(&c);
    EXPECT_EQ(c, '{');
}

// What the child finds under the name infile: the case's text, nothing at all, or a directory,
// which exists but cannot be read as a file.
enum class Setup { TEXT, NO_FILE, DIRECTORY };
// How far the child goes: the header alone, the whole read, or the read followed by matchange on
// its result.
enum class Call { MATRIN, DIMS, MATCHANGE };

// The defaults let the usual case, a text given to the full reader and tried with both line ends,
// be written with its first four members only.
struct Death_case {
    const char *label;
    std::string text;
    Pxn_bool ileaved;
    std::string want; // a regular expression for the whole output
    Setup setup = Setup::TEXT;
    Call call = Call::MATRIN;
    bool crlf_twin = true; // its CRLF twin must fail alike
};

// The lower layer prints its message, then ends through crash("see above").
static std::string after_message(const std::string &message)
{
    // With ^ and $ the pattern has to cover the whole output, so an extra line before or after the
    // message fails the test. The message goes through quote because it holds characters such as
    // *, ( and . that have a meaning in a regular expression.
    std::string re = "^";
    re += quote(message);
    re += "\nFATAL ERROR: see above\n" ENDING_AT "$";
    return re;
}

// Takes the size as text because it can be negative or as large as LONG_MAX. The table below
// expects -16 for -2 sequences at 8 bytes each; 2305843009213693952 is 2 to the 61st, which times
// 8 would wrap to 0, so LONG_MAX is expected instead.
static std::string bad_size(const std::string &bytes)
{
    return after_message("ERROR: a function asked for an inappropriate amount of memory -- " +
                         bytes +
                         " bytes\n"
                         "       This can mean one of three things:\n"
                         "       1.  There is a bug in the program;\n"
                         "       2.  The data matrix is not a DNA matrix in PHYLIP 3.6 format; or\n"
                         "       3.  The input file is corrupt -- i.e. not saved as text-only.\n");
}

// What the dialogue reads, said after each refusal of another kind of file.
static const std::string phylip_only =
    "Answering the questions, pxn reads PHYLIP files only: a first line with the\n"
    "numbers of sequences and sites, then every sequence as a name of exactly 10\n"
    "characters (padded with blanks) and its bases, sequential or interleaved.\n";

// The refusal of a file of another kind (format) that options would read.
static std::string not_phylip(const std::string &why, const std::string &format)
{
    // The argument why completes the sentence begun by "infile", and format fills the hint about
    // the command line. The gzip case calls this directly, having no starting characters to quote.
    return after_message("ERROR: infile " + why + "\n" + phylip_only +
                         "Given on the command line, a " + format +
                         " file is read as it is: pxn -i infile\n"
                         "(with options for the answers: see pxn --help).\n");
}

// The argument start brings its own quotes, as it is shown in the message exactly as passed.
static std::string another_format(const std::string &format, const std::string &start)
{
    return not_phylip("is in " + format + " format (it begins with " + start +
                          "), not in PHYLIP format.",
                      format);
}

static std::string fasta_file() { return another_format("FASTA", "'>'"); }

static std::string nexus_file() { return another_format("NEXUS", "'#NEXUS'"); }

static std::string byte_order_mark()
{
    // Expected only when the mark is not followed by the start of a FASTA or NEXUS file; those are
    // reported by their format, mark or no mark. The doubled backslashes make the sed command
    // print the escapes as text, not as the three bytes.
    return after_message(
        "ERROR: infile begins with a UTF-8 byte-order mark (text saved as \"UTF-8 with\n"
        "BOM\"), which a PHYLIP file does not have.\n" +
        phylip_only +
        "Save the file as plain text without the mark, or remove it with\n"
        "  sed -i '1s/^\\xEF\\xBB\\xBF//' infile\n");
}

static std::string same_name(long first, long second, const std::string &written)
{
    // Rows are counted from 1, and written is the name as it would be output, so "S 1" is expected
    // inside single quotes. The message comes straight from fatal, without the "see above" ending
    // that after_message adds.
    return fatal("sequences " + std::to_string(first) + " and " + std::to_string(second) +
                 " have the same name \"" + written +
                 "\": a name is the first 10 characters of its line, without the blanks at its "
                 "end, so names must differ within those 10");
}

// Relaxed PHYLIP: Sequence_01 to Sequence_NN, a blank, the bases.
static std::string relaxed_names(int count)
{
    std::string text = std::to_string(count) + " 4\n";
    // The zero keeps every name up to 99 at 11 characters, one too many. Cut to ten, rows 1 to 9
    // all become "Sequence_0" and rows 10 to 14 "Sequence_1", so the first clash is rows 1 and 2.
    // The digit cut off falls among the bases, where digits are skipped, so the names are the only
    // fault.
    for (int i = 1; i <= count; i++)
        text += std::string("Sequence_") + (i < 10 ? "0" : "") + std::to_string(i) + " ACG" +
                "ACGT"[i % 4] + "\n";
    return text;
}

static std::string five(const std::string &bases)
{
    std::string text;
    // Name and padding make exactly ten characters. With four bases a line is 15 bytes long, so
    // substr(0, 60) on the result keeps just the first four sequences.
    for (int i = 1; i <= 5; i++) {
        text += 'S';
        text += std::to_string(i);
        text += "        ";
        text += bases;
        text += '\n';
    }
    return text;
}

// In the death test's child: the reader reads ./infile.
static void run_case(const std::string &dir, Call call, Pxn_bool ileaved)
{
    // Exit code 7 differs from the expected 1, so a failed setup cannot pass for a refusal by the
    // reader. The change of directory needs no undoing, as the child ends here.
    if (chdir(dir.c_str()) != 0)
        std::exit(7);
    spp = chars = 0; // as in a new process
    long n = 0, m = 0;
    switch (call) {
    // The braces close the scope of src; without them the later case labels would jump past its
    // initialization, which C++ does not allow.
    case Call::DIMS: {
        Alignment_source src;
        phylip_mat_dims_in(&src, &n, &m);
        break;
    }
    case Call::MATRIN:
        phylip_dna_matrin(Alignment_source{}, ileaved);
        break;
    case Call::MATCHANGE:
        matchange(phylip_dna_matrin(Alignment_source{}, ileaved));
        break;
    }
    // Reached only if the input was accepted; code 0 then fails the test, which expects 1.
    std::exit(0);
}

// Runs each case in a child of its own, because a refusal ends the process, and checks the exit
// code as well as the text of the message.
TEST(ReadDeathTest, EveryMalformedFileEndsWithItsOwnMessage)
{
    // One row beyond the limit; the loop runs to MAX_N inclusive to match the header. The names
    // are all equal, so the case also shows that the count is checked before the names are
    // compared.
    std::string many_rows = std::to_string(MAX_N + 1) + " 1\n";
    for (long i = 0; i <= MAX_N; i++)
        many_rows += "name      A\n";
    // Five rows of MAX_M + 1 bases, one site over the limit. These names are equal as well, so the
    // site limit too has to be reported ahead of them.
    std::string long_rows = "5 " + std::to_string(MAX_M + 1) + "\n";
    for (int i = 0; i < 5; i++)
        long_rows += "name      " + std::string(MAX_M + 1, 'A') + "\n";

    // Kept as an array so that sizeof sees past the embedded NUL; the string is then built with
    // that length less the terminator. Built from a plain pointer it would end after "AC".
    const char nul_text[] = "5 4\nS1        AC\0GT\n";
    // Positions in the messages count bases of a sequence from 1, not characters of a line: with
    // "AC" in the first block, the star in "G*" is base 4. Rows and species are counted from 1
    // too.
    const std::vector<Death_case> cases = {
        {"a bad base, after upper-casing, counted over lines",
         "5 4\nS1        ACGT\nS2        A\n\njGT\n", PXN_FALSE,
         after_message("ERROR: BAD BASE: J AT POSITION     2 OF SPECIES   2\n")},
        {"a bad base counted over blocks", "5 4\n" + five("AC") + "GT\nGT\nGT\nGT\nG*\n", PXN_TRUE,
         after_message("ERROR: BAD BASE: * AT POSITION     4 OF SPECIES   5\n")},
        {"a tab", "5 4\nS1        AC\tGT\n", PXN_FALSE,
         after_message("ERROR: BAD BASE: \t AT POSITION     3 OF SPECIES   1\n")},
        {"a lone carriage return", "5 4\nS1        AC\rGT\n", PXN_FALSE,
         after_message("ERROR: BAD BASE: \r AT POSITION     3 OF SPECIES   1\n")},
        // The output is matched only up to the NUL byte it prints.
        {"a NUL byte", std::string(nul_text, sizeof nul_text - 1), PXN_FALSE,
         "^ERROR: BAD BASE: $"},
        {"a period", "5 4\nS1        A.GT\n", PXN_FALSE,
         after_message("ERROR: BAD BASE: . AT POSITION     2 OF SPECIES   1\n"
                       "Note: periods (.) may not be used as gap characters.\n"
                       "The correct gap character is (-).\n"
                       "Also, periods (.) may not be used to represent 'same\n"
                       "base as first sequence'. Give the single-letter code\n"
                       "for each base of each sequence.\n")},
        {"an empty line before the first name", "5 4\n\n" + five("ACGT"), PXN_FALSE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 1\n")},
        {"an empty line between two sequences", "5 4\nS1        ACGT\n\nS2        ACGT\n",
         PXN_FALSE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 2\n")},
        {"a blank after the last base of a sequence", "5 4\nS1        ACGT \nS2        ACGT\n",
         PXN_FALSE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 2\n")},
        {"a name cut by its line end", "5 4\nS1\nACGT\n", PXN_FALSE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 1\n")},
        {"a name cut by the end of the file", "5 4\n" + five("ACGT").substr(0, 60) + "S5   ",
         PXN_FALSE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 5\n")},
        {"a header and nothing else", "5 4", PXN_TRUE,
         after_message("ERROR: end-of-line or end-of-file in the middle of species name for "
                       "species 1\n")},
        {"a sequential file that ends early", "5 4\n" + five("ACGT").substr(0, 60) + "S5        AC",
         PXN_FALSE, after_message("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 2.\n")},
        {"an interleaved line shorter than the first", "5 4\n" + five("AC") + "GT\nGT\nG\n",
         PXN_TRUE, after_message("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 3.\n")},
        {"an interleaved line longer than the first, not in the last block",
         "5 6\n" + five("AC") + "GT\nGTA\n", PXN_TRUE,
         after_message("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 5.\n")},
        {"a longer line in the last block runs into the next sequence",
         "5 4\n" + five("AC") + "GT\nGTAC\nGT\nGT\nGT\n", PXN_TRUE,
         after_message("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 3.\n")},
        {"two empty lines between blocks", "5 4\n" + five("AC") + "\n\n" + "GT\nGT\nGT\nGT\nGT\n",
         PXN_TRUE, after_message("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 4.\n")},
        {"an interleaved file that ends after a block",
         "5 8\n" + five("AC") + "GT\nGT\nGT\nGT\nGT\n", PXN_TRUE,
         fatal("file 'infile' ends after 4 of 8 sites")},
        {"an interleaved file that ends after a block and an empty line",
         "5 8\n" + five("ACGT") + "\n", PXN_TRUE, fatal("file 'infile' ends after 4 of 8 sites")},
        {"four sequences", "4 2\nS1        AC\nS2        AC\nS3        AC\nS4        AC\n",
         PXN_FALSE, fatal("The data matrix must have at least 5 sequences.")},
        {"a header that is not numeric", "five 4\n" + five("ACGT"), PXN_FALSE, bad_size("0")},
        // Files of other formats, told apart before the header is read.
        {"a FASTA file", ">S1\nACGT\n>S2\nACGT\n", PXN_FALSE, fasta_file()},
        {"a FASTA file after an empty line", "\n>S1\nACGT\n", PXN_FALSE, fasta_file(), Setup::TEXT,
         Call::DIMS},
        {"a FASTA file saved with a byte-order mark", "\xEF\xBB\xBF>S1\nACGT\n", PXN_FALSE,
         fasta_file()},
        {"a NEXUS file", "#NEXUS\nbegin data;\n", PXN_FALSE, nexus_file(), Setup::TEXT, Call::DIMS},
        {"a NEXUS file in lower case", "#nexus\n", PXN_FALSE, nexus_file()},
        {"a gzip stream", std::string("\x1f\x8b\x08\x00\x00\x00", 6), PXN_FALSE,
         not_phylip("is compressed with gzip, so it is not a PHYLIP text file.", "gzip"),
         Setup::TEXT, Call::DIMS},
        {"a NEXUS file in mixed case with a byte-order mark", "\xEF\xBB\xBF#NeXuS\n", PXN_TRUE,
         nexus_file()},
        {"a byte-order mark before the counts",
         "\xEF\xBB\xBF"
         "5 4\n" +
             five("ACGT"),
         PXN_FALSE, byte_order_mark(), Setup::TEXT, Call::DIMS},
        {"a byte-order mark before a comment", "\xEF\xBB\xBF#NEXT\n" + five("ACGT"), PXN_FALSE,
         byte_order_mark()},
        {"a byte-order mark and nothing else", "\xEF\xBB\xBF", PXN_FALSE, byte_order_mark()},
        // Look-alikes keep the message of a header that cannot be read, even
        // where the bytes after them would make counts.
        {"a '#' line that is not NEXUS", "#NEXT 5 4\n" + five("ACGT"), PXN_FALSE, bad_size("0")},
        {"a '#' before counts", "#5 4\n" + five("ACGT"), PXN_FALSE, bad_size("0")},
        {"'#NEXU' and the end of the file", "#NEXU", PXN_FALSE, bad_size("0")},
        {"half a byte-order mark before counts",
         "\xEF\xBB"
         "5 4\n" +
             five("ACGT"),
         PXN_FALSE, bad_size("0")},
        {"a byte 0xEF before counts",
         "\xEF"
         "5 4\n" +
             five("ACGT"),
         PXN_FALSE, bad_size("0")},
        {"a site count that is not numeric", "5 four\n" + five("ACGT"), PXN_FALSE, bad_size("0")},
        {"zero sites", "5 0\n" + five(""), PXN_FALSE, bad_size("0")},
        {"a negative count of sequences", "-2 4\n", PXN_FALSE, bad_size("-16")},
        {"a count whose storage would wrap round", "2305843009213693952 4\n", PXN_FALSE,
         bad_size(std::to_string(LONG_MAX))},
        {"a row beyond the storage limit", "5 1000000001\n", PXN_FALSE, bad_size("1000000001")},
        // Names as outtree would hold them must differ; reported are the
        // first two rows of the name that repeats first.
        {"relaxed names longer than 10 characters", relaxed_names(14), PXN_FALSE,
         same_name(1, 2, "Sequence_0")},
        {"two equal short names among others",
         "6 2\nAlpha     AC\nBeta      AC\nGamma     AC\nDelta     AC\nBeta      AG\n"
         "Eps       AC\n",
         PXN_FALSE, same_name(2, 5, "Beta")},
        {"lines that differ only in the blanks after the name",
         "5 2\nAlpha     AC\nBeta      AC\nBeta        A C\nDelta     AC\nEps       AC\n",
         PXN_FALSE, same_name(2, 3, "Beta")},
        {"the pair whose second row comes first, of a name three times",
         "6 1\nx         A\nA         C\nB         A\nB         C\nA         A\nA         G\n",
         PXN_FALSE, same_name(3, 4, "B")},
        {"names written alike in quotes",
         "5 1\nS 1       A\nO'B       C\nS 1       G\nD         A\nE         A\n", PXN_FALSE,
         same_name(1, 3, "'S 1'")},
        // Only the first name can be all blanks; a NUL byte ends a name too.
        {"names written as nothing",
         std::string("5 1\n          A\nB         C\n") + '\0' +
             "         A\nD         A\nE   "
             "      A\n",
         PXN_TRUE, same_name(1, 3, "")},
        {"interleaved, names in the first block",
         "5 4\nAlpha     AC\nBeta      AC\nGamma     AC\nDelta     AC\nAlpha     AC\n"
         "GT\nGT\nGT\nGT\nGT\n",
         PXN_TRUE, same_name(1, 5, "Alpha")},
        {"more sequences than the limit before equal names", many_rows, PXN_FALSE,
         fatal("The data matrix must have no more than 100000 sequences."), Setup::TEXT,
         Call::MATRIN, false},
        {"every column constant", "5 3\n" + five("A-N"), PXN_FALSE,
         fatal("after constant columns are ignored, data matrix has\n0 columns, which is less "
               "than PXN's lower limit of\n1 columns.\n"),
         Setup::TEXT, Call::MATCHANGE},
        {"no infile", "", PXN_FALSE, fatal("cannot open file 'infile' for reading"), Setup::NO_FILE,
         Call::MATRIN, false},
        {"no infile for the header", "", PXN_FALSE, fatal("cannot open file 'infile' for reading"),
         Setup::NO_FILE, Call::DIMS, false},
        {"infile a directory", "", PXN_FALSE, fatal("file error on file 'infile'"),
         Setup::DIRECTORY, Call::DIMS, false},
        {"one sequence too many", many_rows, PXN_FALSE,
         fatal("The data matrix must have no more than 100000 sequences."), Setup::TEXT,
         Call::MATRIN, false},
        {"one site too many", long_rows, PXN_FALSE,
         fatal("The data matrix must have no more than 5000000 sites."), Setup::TEXT, Call::MATRIN,
         false},
    };
    for (const Death_case &c : cases) {
        for (const bool crlf : {false, true}) {
            // The twin is left out where there is no text to convert and for the very large files.
            if (crlf && !c.crlf_twin)
                continue;
            SCOPED_TRACE(testing::Message() << c.label << (crlf ? " (CRLF)" : ""));
            // Created anew for each run, so an infile from the run before cannot be picked up.
            Temp_dir dir;
            // NO_FILE matches neither branch, which leaves the directory empty as that case needs.
            if (c.setup == Setup::TEXT) {
                write_file(dir.file("infile"), crlf ? with_crlf(c.text) : c.text);
            } else if (c.setup == Setup::DIRECTORY) {
                // Checked with ASSERT because without the directory the child would report a
                // missing file instead.
                ASSERT_EQ(mkdir(dir.file("infile").c_str(), 0700), 0);
            }
            // A death test matches only what the child writes to stderr, so the program's standard
            // output is redirected there.
            EXPECT_EXIT(stdout_to_stderr([&] { run_case(dir.path(), c.call, c.ileaved); }),
                        testing::ExitedWithCode(1), c.want);
        }
    }
}

TEST(ReadDeathTest, RefusedStorageIsReportedByTheLowerLayer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap ignores the address-space limit";
#else
    Temp_dir dir;
    // The site count stays just below the 1000000001 that the table above expects to be refused by
    // size, so the request gets as far as the allocation, where a row of about a thousand million
    // bytes cannot fit.
    write_file(dir.file("infile"), "5 999999999\n");
    EXPECT_EXIT(stdout_to_stderr([&dir] {
                    // Soft and hard limit are both 256 MiB. They are set inside the child, so the
                    // test process and later tests keep their full address space.
                    const rlimit limit = {256UL << 20, 256UL << 20};
                    // Code 5 is neither the expected 1 nor the 7 of run_case, so the exit status
                    // tells which step of the setup failed.
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        std::exit(5);
                    run_case(dir.path(), Call::MATRIN, PXN_FALSE);
                }),
                testing::ExitedWithCode(1), after_message("Error allocating memory\n"));
#endif
}

// A header may promise far more sequences than the file holds: the rows are
// taken as the reading reaches them, so the file's own error is reported,
// not a heap exhausted by millions of rows before the first name.
TEST(ReadDeathTest, AHeaderPromisingMillionsOfSequencesCostsNoRowsItDoesNotHold)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap ignores the address-space limit";
#else
    Temp_dir dir;
    // Promises 40 million sequences and holds one. The first is read in full, then the file ends
    // where the name of the second should be, which gives the message expected below.
    write_file(dir.file("infile"), "40000000 1\nS1        A\n");
    EXPECT_EXIT(stdout_to_stderr([&dir] {
                    // Room for the row pointers and the names, not for 40 million rows.
                    const rlimit limit = {1536UL << 20, 1536UL << 20};
                    // The limit of 1536 MiB leaves about 40 bytes for each promised sequence. If
                    // rows were again allocated for every one in advance, the child would run out
                    // of memory and print the allocation message instead.
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        std::exit(5);
                    run_case(dir.path(), Call::MATRIN, PXN_FALSE);
                }),
                testing::ExitedWithCode(1),
                after_message("ERROR: end-of-line or end-of-file in the middle of species name "
                              "for species 2\n"));
#endif
}

} // namespace
