// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/phylip/sequences.h"

#include <array>
#include <cstdio>

#include "alignment/phylip/reader_state.h"
#include "support/fatal.h"

// The characters stored as bases, after upper-casing. A table, not strchr:
// strchr would find a NUL byte too.
constexpr auto is_base = [] {
    std::array<bool, 256> t{};
    for (const char *p = "ABCDGHKMNRSTUVWXY?O-"; *p != '\0'; p++)
        t[static_cast<unsigned char>(*p)] = true;
    return t;
}();

bool is_base_char(char ch) { return is_base[static_cast<unsigned char>(ch)]; }

void bad_base(char ch, long position, long species)
{
    std::printf("ERROR: BAD BASE: %c AT POSITION %5ld OF SPECIES %3ld\n", ch, position, species);
    if (ch == '.') {
        std::printf("Note: periods (.) may not be used as gap characters.\n");
        std::printf("The correct gap character is (-).\n");
        std::printf("Also, periods (.) may not be used to represent 'same\n");
        std::printf("base as first sequence'. Give the single-letter code\n");
        std::printf("for each base of each sequence.\n");
    }
    exxit(-1);
}

// The bases of one line of sequence i (from 0) from base *j on, up to the
// line end, which stays unread, or up to chars bases.
static void read_line_bases(long i, long *j, long chars)
{
    char *const row = y[i];
    long k = *j;
    // One read per character instead of an eoln test before each one.
    while (k < chars) {
        const int c = readch(infile);
        if (c == '\n' || c == EOF) {
            unreadch(c, infile);
            break;
        }
        if (c == ' ' || (c >= '0' && c <= '9'))
            continue;
        char ch = static_cast<char>(c);
        uppercase(&ch);
        if (!is_base[static_cast<unsigned char>(ch)])
            bad_base(ch, k + 1, i + 1);
        row[k++] = ch;
    }
    *j = k;
}

// One character, normally the line end after the last base, then blanks.
static void skip_to_next_field(void)
{
    readch(infile);
    int c;
    do
        c = readch(infile);
    while (c == ' ');
    unreadch(c, infile);
}

void inputdata(long chars)
{
    long basesread = 0;
    long basesnew = 0;
    for (bool allread = false, first = true; !allread; first = false) {
        // A later block that finds nothing left would otherwise be read as
        // empty blocks for ever.
        if (!first && eoff(infile))
            crash("file '%s' ends after %ld of %ld sites", infile_name, basesread, chars);
        const int c = readch(infile);
        if (c != '\n')
            unreadch(c, infile);
        for (long i = 0; i < spp; i++) {
            if (!interleaved || basesread == 0) {
                if (y[i] == nullptr)
                    y[i] = static_cast<char *>(mymalloc(chars));
                initname(i);
            }
            long j = interleaved ? basesread : 0;
            while (!eoff(infile)) {
                read_line_bases(i, &j, chars);
                if (interleaved || j == chars)
                    break;
                readch(infile); // the line end; the bases go on below it
            }
            if (interleaved && i == 0)
                basesnew = j;
            skip_to_next_field();
            if ((interleaved && j != basesnew) || (!interleaved && j != chars)) {
                std::printf("ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION %ld.\n", j);
                exxit(-1);
            }
        }
        if (interleaved) {
            basesread = basesnew;
            allread = basesread == chars;
        } else {
            allread = true;
        }
    }
}
