// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lower layer of the alignment reader: its state and character-level helpers.
// Errors are printed here and end the program through exxit.
#include <cstdio>

typedef char naym[20];
typedef char **sequence;

// The alignment file while it is open, and its name: "infile" unless the
// command line names another.
extern FILE *infile;
extern const char *infile_name;
// Names run to the first blank or tab, any length (relaxed PHYLIP), and are
// kept whole in whole_names instead of nayme.
extern bool relaxed;
extern char **whole_names;
// The messages about files of another format suggest options, not answers.
extern bool options_given;
// The header counts; 0 until a header is read.
extern long spp;
extern long chars;
extern bool interleaved;
// spp rows of chars bases each, upper case, not terminated.
extern sequence y;
// Slot i holds the name field of sequence i + 1 in its first 10 characters.
extern naym *nayme;

// The two header counts; the rest of the header line is skipped, its line
// end stays unread. A count that cannot be read is left as it was.
void inputnumbers(long *spp_p, long *chars_p);
// The 10-character name field of sequence i (from 0) into nayme[i], or, when
// relaxed, its name up to the first blank or tab into whole_names[i].
void initname(long i);
// True at the end of the file or when the next read would meet it.
int eoff(FILE *f);
// True when a line end or the end of the file comes next.
int eoln(FILE *f);
void uppercase(char *ch);

// Every read after the header goes through these two, so that a carriage
// return before a newline is part of the line end: readch returns '\n' for
// it. A lone carriage return is an ordinary character. unreadch takes back
// what the last readch returned.
int readch(FILE *f);
void unreadch(int ch, FILE *f);

// Zero-filled; fatal for fewer than 1 or more than 1,000,000,000 bytes.
void *mymalloc(long x);
// mymalloc's size test alone.
void check_request(long x);
[[noreturn]] void odd_malloc(long x);
[[noreturn]] void memerror(void);
[[noreturn]] void exxit(int exitcode);
