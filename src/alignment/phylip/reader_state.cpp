// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/phylip/reader_state.h"

#include <cstdlib>

#include "support/fatal.h"

FILE *infile = nullptr;
const char *infile_name = "infile";
bool relaxed = false;
char **whole_names = nullptr;
bool options_given = false;
long spp = 0;
long chars = 0;
bool interleaved = false;
sequence y = nullptr;
naym *nayme = nullptr;

// A carriage return that readch took off the stream to look at the byte
// behind it. stdio promises only one ungetc, and that byte already used it.
static bool cr_pending = false;

// The rest of each message about a file of another format: what the
// dialogue reads.
static void phylip_only(void)
{
    std::printf("Answering the questions, pxn reads PHYLIP files only: a first line with the\n");
    std::printf("numbers of sequences and sites, then every sequence as a name of exactly 10\n");
    std::printf("characters (padded with blanks) and its bases, sequential or interleaved.\n");
}

// The dialogue's end for a file of another kind: pxn reads PHYLIP, and
// reads the file as it is when it is given on the command line.
[[noreturn]] static void read_as_it_is(const char *kind)
{
    phylip_only();
    std::printf("Given on the command line, a %s file is read as it is: pxn -i %s\n", kind,
                infile_name);
    std::printf("(with options for the answers: see pxn --help).\n");
    exxit(-1);
}

// pxn reads FASTA and NEXUS itself when the file is named on its command
// line; only the questions and an explicit --format phylip or relaxed hold it
// to PHYLIP.
[[noreturn]] static void another_format(const char *format, const char *start, const char *option)
{
    std::printf("ERROR: %s is in %s format (it begins with %s), not in PHYLIP format.\n",
                infile_name, format, start);
    if (options_given) {
        std::printf("pxn reads it as it is without --format, or with --format %s.\n", option);
        exxit(-1);
    }
    read_as_it_is(format);
}

// Only the dialogue meets these bytes: with options, zlib has read the
// stream before the reader does.
[[noreturn]] static void gzip_file(void)
{
    std::printf("ERROR: %s is compressed with gzip, so it is not a PHYLIP text file.\n",
                infile_name);
    read_as_it_is("gzip");
}

[[noreturn]] static void byte_order_mark(void)
{
    std::printf("ERROR: %s begins with a UTF-8 byte-order mark (text saved as \"UTF-8 with\n",
                infile_name);
    std::printf("BOM\"), which a PHYLIP file does not have.\n");
    phylip_only();
    std::printf("Save the file as plain text without the mark, or remove it with\n");
    std::printf("  sed -i '1s/^\\xEF\\xBB\\xBF//' %s\n", infile_name);
    exxit(-1);
}

// What fscanf's %ld skips before a number.
static bool header_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Files of other formats, told by their first bytes before the header read
// takes them for counts that cannot be read. Only blanks and bytes that no
// count begins with are read, and the byte that settles it is put back.
// Returns false when a '#', a 0xEF or a 0x1F stood where the first count
// belongs: the formatted read would have failed on it.
static bool check_format(FILE *f)
{
    int c;
    do
        c = getc_unlocked(f);
    while (header_space(c));
    bool bom = false;
    if (c == 0xEF) {
        c = getc_unlocked(f);
        if (c == 0xBB) {
            c = getc_unlocked(f);
            bom = c == 0xBF;
            if (bom)
                do
                    c = getc_unlocked(f);
                while (header_space(c));
        }
        if (!bom) {
            std::ungetc(c, f);
            return false;
        }
    }
    if (c == '>')
        another_format("FASTA", "'>'", "fasta");
    if (c == 0x1F && !bom) {
        const int next = getc_unlocked(f);
        if (next == 0x8B)
            gzip_file();
        std::ungetc(next, f);
        return false;
    }
    if (c == '#') {
        static const char nexus[] = "NEXUS";
        for (const char *p = nexus; *p != '\0'; p++) {
            c = getc_unlocked(f);
            if (c == EOF || (c != *p && c != *p - 'A' + 'a')) {
                if (bom)
                    byte_order_mark();
                std::ungetc(c, f);
                return false;
            }
        }
        another_format("NEXUS", "'#NEXUS'", "nexus");
    }
    if (bom)
        byte_order_mark();
    std::ungetc(c, f);
    return true;
}

void inputnumbers(long *spp_p, long *chars_p)
{
    // A fresh stream: nothing read ahead from an earlier one counts.
    cr_pending = false;
    if (!check_format(infile)) {
        // A '#' or a stray 0xEF where the first count belongs: neither count
        // can be read, as if the formatted read had failed there.
        std::fscanf(infile, "%*[^\n]");
        return;
    }
    // Unread counts keep their values; the storage guard reports them.
    std::fscanf(infile, "%ld%ld", spp_p, chars_p);
    std::fscanf(infile, "%*[^\n]");
}

[[noreturn]] static void cut_name(long i)
{
    std::printf("ERROR: end-of-line or end-of-file");
    std::printf(" in the middle of species name for species %ld\n", i + 1);
    exxit(-1);
}

// A relaxed name: blanks and tabs before it skipped, then every byte up to
// the first blank or tab, which ends it; the blanks and tabs after it are
// skipped, so a name is never empty.
static void relaxed_name(long i)
{
    int c;
    do
        c = readch(infile);
    while (c == ' ' || c == '\t');
    std::size_t len = 0, size = 16;
    char *name = static_cast<char *>(mymalloc(static_cast<long>(size)));
    for (; c != ' ' && c != '\t'; c = readch(infile)) {
        if (c == '\n' || c == EOF)
            cut_name(i);
        if (len + 1 == size) {
            name = static_cast<char *>(std::realloc(name, size *= 2));
            if (name == nullptr)
                memerror();
        }
        name[len++] = static_cast<char>(c);
    }
    name[len] = '\0';
    whole_names[i] = name;
    do
        c = readch(infile);
    while (c == ' ' || c == '\t');
    unreadch(c, infile);
}

void initname(long i)
{
    if (relaxed) {
        relaxed_name(i);
        return;
    }
    for (int k = 0; k < 10; k++) {
        if (eoff(infile) || eoln(infile))
            cut_name(i);
        nayme[i][k] = static_cast<char>(readch(infile));
    }
}

int eoff(FILE *f)
{
    if (cr_pending)
        return 0;
    if (std::feof(f))
        return 1;
    const int ch = getc_unlocked(f);
    if (ch == EOF)
        return 1;
    std::ungetc(ch, f);
    return 0;
}

int eoln(FILE *f)
{
    const int ch = readch(f);
    unreadch(ch, f);
    return ch == '\n' || ch == EOF;
}

void uppercase(char *ch)
{
    if (*ch >= 'a' && *ch <= 'z')
        *ch = static_cast<char>(*ch - 'a' + 'A');
}

int readch(FILE *f)
{
    if (cr_pending) {
        cr_pending = false;
        return '\r';
    }
    const int ch = getc_unlocked(f);
    if (ch != '\r')
        return ch;
    const int next = getc_unlocked(f);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        std::ungetc(next, f);
    return '\r';
}

void unreadch(int ch, FILE *f)
{
    if (ch == '\r')
        cr_pending = true;
    else if (ch != EOF)
        std::ungetc(ch, f);
}

void check_request(long x)
{
    if (x < 1 || x > 1000000000L)
        odd_malloc(x);
}

void *mymalloc(long x)
{
    check_request(x);
    void *p = std::calloc(static_cast<std::size_t>(x), 1);
    if (p == nullptr)
        memerror();
    return p;
}

void odd_malloc(long x)
{
    std::printf("ERROR: a function asked for an inappropriate amount of memory ");
    std::printf("-- %ld bytes\n", x);
    std::printf("       This can mean one of three things:\n");
    std::printf("       1.  There is a bug in the program;\n");
    std::printf("       2.  The data matrix is not a DNA matrix in PHYLIP 3.6 format; or\n");
    std::printf("       3.  The input file is corrupt -- i.e. not saved as text-only.\n");
    exxit(-1);
}

void memerror(void)
{
    std::printf("Error allocating memory\n");
    exxit(-1);
}

void exxit(int exitcode)
{
    // The reader leaves early only on an error, whatever the code.
    (void)exitcode;
    crash("see above");
}
