// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the alignment comes from and what it is: its bytes, read once, so a
// pipe, a FIFO or standard input serves both passes of the reader; and its
// format, as given or as its first bytes tell. Options also read gzip
// streams and "-" (standard input); the dialogue reads its plain 'infile'.

#include <cstdio>

enum class Input_format { PHYLIP = 0, RELAXED = 1, FASTA = 2, NEXUS = 3 };

struct Alignment_source {
    const char *name = "infile";                // as messages name it; "-" is standard input
    Input_format format = Input_format::PHYLIP; // strict PHYLIP unless told or found otherwise
    bool format_given = true;                   // false: found from the bytes at the first pass
    bool options = false; // given on the command line: gzip, "-", and messages that suggest options
};

// The bytes of src, read at the first call and kept until alignment_unload.
// Fatal as clnopen and clnclose are ("cannot open file 'NAME' for reading",
// "file error on file 'NAME'"), and for a gzip stream cut short.
void alignment_load(const Alignment_source &src);
// The format the loaded bytes begin like: '>' is FASTA, #NEXUS (any case)
// NEXUS, anything else strict PHYLIP.
Input_format alignment_format_found(void);
// The loaded bytes and their count.
const char *alignment_bytes(void);
long alignment_size(void);
// A stream over the loaded bytes from their start, one per pass; the caller
// closes it with std::fclose.
FILE *alignment_pass(const Alignment_source &src);
void alignment_unload(void);
