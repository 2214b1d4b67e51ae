// SPDX-License-Identifier: GPL-3.0-or-later
#include "phylip.h"

#include <cstdlib>

#include "err.h"

FILE *infile = nullptr;
long spp = 0;
long chars = 0;
bool interleaved = false;
sequence y = nullptr;
naym *nayme = nullptr;

// A carriage return that readch took off the stream to look at the byte
// behind it. stdio promises only one ungetc, and that byte already used it.
static bool cr_pending = false;

void inputnumbers(long *spp_p, long *chars_p)
{
    // A fresh stream: nothing read ahead from an earlier one counts.
    cr_pending = false;
    // Unread counts keep their values; the storage guard reports them.
    std::fscanf(infile, "%ld%ld", spp_p, chars_p);
    std::fscanf(infile, "%*[^\n]");
}

void initname(long i)
{
    for (int k = 0; k < 10; k++) {
        if (eoff(infile) || eoln(infile)) {
            std::printf("ERROR: end-of-line or end-of-file");
            std::printf(" in the middle of species name for species %ld\n", i + 1);
            exxit(-1);
        }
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
