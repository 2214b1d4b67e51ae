// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing harness of the alignment reader. The input's first byte chooses the
// layout ('I' or 'i' interleaved, anything else sequential); the rest is
// written to ./infile. The harness then does what the program does with it
// before the search: reads the header, reads the matrix, checks that the two
// agree, removes the constant columns and encodes the state sets. A fault is
// a sanitizer report, a check of this harness that fails (abort), or an end
// that is neither a clean matrix nor one of the reader's fatal messages.
//   fuzz_reader [FILE]     the input from FILE, or from standard input
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "alignment/matrix.h"
#include "alignment/read.h"
#include "outcome.h"

// The alphabet allowed in a stored matrix. It has capitals only, so a lower-case letter left in a
// row fails is_base. The same list tells lower_layer_message which characters can't be reported as
// bad.
constexpr std::string_view BASES = "ABCDGHKMNRSTUVWXY?O-";

static bool is_base(char ch) { return ch != '\0' && BASES.find(ch) != std::string_view::npos; }

// What the lower layer prints before "see above".
static bool lower_layer_message(std::string_view s)
{
    // Each take that matches moves s past the matched text, so the closing comparison covers the
    // whole rest and extra output is refused. The chain of tests relies on a failed take leaving s
    // as it was.
    if (take(s, "ERROR: a function asked for an inappropriate amount of memory -- "))
        return take_number(s) &&
               s == " bytes\n"
                    "       This can mean one of three things:\n"
                    "       1.  There is a bug in the program;\n"
                    "       2.  The data matrix is not a DNA matrix in PHYLIP 3.6 format; or\n"
                    "       3.  The input file is corrupt -- i.e. not saved as text-only.\n";
    if (s == "Error allocating memory\n")
        return true;
    // Files of other formats: the first line names the format, the last says
    // what to do.
    if (take(s, "ERROR: infile is in FASTA format (it begins with '>'), not in PHYLIP format.\n") ||
        take(s, "ERROR: infile is in NEXUS format (it begins with '#NEXUS'), not in PHYLIP "
                "format.\n"))
        return s.ends_with("\n(with options for the answers: see pxn --help).\n");
    if (take(s, "ERROR: infile is compressed with gzip, so it is not a PHYLIP text file.\n"))
        return s.ends_with("\n(with options for the answers: see pxn --help).\n");
    // The doubled backslashes are C++ escapes: the text compared holds a backslash followed by
    // xEF, not the byte itself.
    if (take(s, "ERROR: infile begins with a UTF-8 byte-order mark"))
        return s.ends_with("\n  sed -i '1s/^\\xEF\\xBB\\xBF//' infile\n");
    if (take(s, "ERROR: end-of-line or end-of-file in the middle of species name for species "))
        return take_number(s) && s == "\n";
    if (take(s, "ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION "))
        return take_number(s) && s == ".\n";
    if (take(s, "ERROR: BAD BASE: ")) {
        // The text may stop right after the prefix, and s[0] needs at least one character.
        if (s.empty())
            return false;
        const char ch = s[0];
        s.remove_prefix(1);
        // A base, a blank, a digit or a lower-case letter is never bad.
        if (is_base(ch) || ch == ' ' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
            ch == '\n')
            return false;
        // For example "E AT POSITION 3 OF SPECIES 2" and a line end passes: E is not in BASES,
        // both numbers are taken and nothing is left. With A in place of E it is refused above.
        if (!take(s, " AT POSITION ") || !take_number(s) || !take(s, " OF SPECIES ") ||
            !take_number(s) || !take(s, "\n"))
            return false;
        // Only a period brings the explanatory note, and then the whole note must follow. After
        // another character the line end must be the last thing printed.
        if (ch != '.')
            return s.empty();
        return s == "Note: periods (.) may not be used as gap characters.\n"
                    "The correct gap character is (-).\n"
                    "Also, periods (.) may not be used to represent 'same\n"
                    "base as first sequence'. Give the single-letter code\n"
                    "for each base of each sequence.\n";
    }
    return false;
}

// Judges a fatal end: before is what was printed until then, message the fatal text itself. exxit
// passes only "see above", so in that case the reason has to be found in before; with other
// messages nothing may have been printed.
static bool reader_fatal(std::string_view before, std::string_view message)
{
    if (message == "see above")
        return lower_layer_message(before);
    if (!before.empty())
        return false;
    // The tests below consume this copy, while message stays whole for the fixed texts at the end.
    std::string_view s = message;
    if (take(s, "file 'infile' ends after "))
        return take_number(s) && take(s, " of ") && take_number(s) && s == " sites";
    if (take(s, "out of memory: cannot allocate for "))
        return !s.empty();
    if (take(s, "sequences ")) {
        // The tail starts with the quote that closes the name. Whatever stands between the quotes
        // is accepted, since the name comes from the input.
        constexpr std::string_view tail = "\": a name is the first 10 characters of its line, "
                                          "without the blanks at its end, so names must differ "
                                          "within those 10";
        return take_number(s) && take(s, " and ") && take_number(s) &&
               take(s, " have the same name \"") && s.ends_with(tail);
    }
    // These texts spell out the limits as digits, so a changed limit or wording in the reader must
    // be changed here too, or a proper refusal counts as a fault.
    return message == "The data matrix must have at least 5 sequences." ||
           message == "The data matrix must have no more than 100000 sequences." ||
           message == "The data matrix must have no more than 5000000 sites." ||
           message == "after constant columns are ignored, data matrix has\n0 columns, which is "
                      "less than PXN's lower limit of\n1 columns.\n" ||
           message == "file error on file 'infile'";
}

// Reads in binary and appends by length, so zero bytes and carriage returns reach the reader
// unchanged.
static std::string read_input(int argc, char **argv)
{
    FILE *in = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
    if (in == nullptr)
        std::exit(2);
    std::string bytes;
    char chunk[65536];
    for (std::size_t k; (k = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, k);
    if (in != stdin)
        std::fclose(in);
    return bytes;
}

static void check(bool ok, const char *why)
{
    if (!ok)
        outcome_refuse(why);
}

int main(int argc, char **argv)
{
    const std::string input = read_input(argc, argv);
    // An empty input has no layout byte and counts as sequential. Input "I5 8" gives an
    // interleaved run on a file that starts with "5 8".
    const Pxn_bool ileaved =
        !input.empty() && (input[0] == 'I' || input[0] == 'i') ? PXN_TRUE : PXN_FALSE;
    FILE *out = std::fopen("infile", "wb");
    if (out == nullptr)
        std::exit(2);
    // Without this guard, size() - 1 would wrap around for an empty input. The file is still
    // created, with nothing in it.
    if (input.size() > 1)
        std::fwrite(input.data() + 1, 1, input.size() - 1, out);
    // Closing flushes the buffer, so a failed write can show up only here, and the reader must
    // find all the bytes on disk.
    if (std::fclose(out) != 0)
        std::exit(2);

    outcome_begin(reader_fatal);
    long n = 0, m = 0;
    Alignment_source src;
    phylip_mat_dims_in(&src, &n, &m);
    matrix = phylip_dna_matrin(src, ileaved);
    check(matrix->n == n && matrix->m == m, "the matrix is not what the header said");
    check(n >= MIN_N && n <= MAX_N && m >= MIN_M && m <= MAX_M, "counts outside the limits");
    for (long i = 0; i < n; i++) {
        check(matrix->rowtitle[i][10] == '\0', "a name that is not 10 characters");
        for (long k = 0; k < 10; k++)
            check(matrix->rowtitle[i][k] != '\n', "a line end in a name");
        for (long k = 0; k < m; k++)
            check(is_base(matrix->row[i][k]), "a stored character that is not a base");
        // is_base refuses '\0' at every earlier position, so together these checks fix the row's
        // length at exactly m.
        check(matrix->row[i][m] == '\0', "a row that is not m bases long");
    }

    // matchange shrinks the matrix in place, so the old count is kept for comparison. Both may be
    // equal, as when no column was constant.
    const long m_before = m;
    matchange(matrix);
    m = matrix->m;
    check(m >= MIN_M && m <= m_before, "constant-column removal left a bad count");
    for (long k = 0; k < m; k++) {
        bool varies = false;
        // Compares characters with row 0, not state sets: A, A, G varies at the third row, and A
        // beside N counts as varying too.
        for (long i = 1; i < n && !varies; i++)
            varies = matrix->row[i][k] != matrix->row[0][k];
        check(varies, "a constant column was kept");
    }
    for (long i = 0; i < n; i++)
        check(std::strlen(matrix->row[i]) == static_cast<std::size_t>(m), "a row of wrong length");

    // Both gap treatments encode the same reduced matrix. Each row gets exactly m bytes with no
    // room for a terminator, so a write past the end is one a sanitizer can report.
    for (const Pxn_bool fifth : {PXN_FALSE, PXN_TRUE}) {
        unsigned char **enc = static_cast<unsigned char **>(std::calloc(n, sizeof *enc));
        for (long i = 0; i < n; i++)
            enc[i] = static_cast<unsigned char *>(std::malloc(m));
        dna_makebin(matrix, fifth, enc);
        for (long i = 0; i < n; i++) {
            for (long k = 0; k < m; k++)
                check(enc[i][k] != 0 && enc[i][k] <= 31, "a state set out of range");
            std::free(enc[i]);
        }
        std::free(enc);
    }
    // One change or more in each kept column means that 40 columns must give at least 40.
    check(getminlen(matrix) >= m, "a minimum length below one change per column");

    check(outcome_text().empty(), "the reader printed on success");
    rowfree(matrix);
    // Names go before the array that points to them, and that array before the struct it is
    // reached through.
    for (long i = 0; i < n; i++)
        std::free(matrix->rowtitle[i]);
    std::free(matrix->rowtitle);
    std::free(matrix);
    matrix = nullptr;
    outcome_normal_end();
}
