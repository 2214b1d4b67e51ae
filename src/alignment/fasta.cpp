// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/fasta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <htslib/kseq.h>

#include "alignment/phylip/reader_state.h"
#include "alignment/phylip/sequences.h"
#include "support/files.h"

// Through the stdio stream that clnopen gave, so that open, read and close
// errors are reported as for a PHYLIP file.
static int read_stream(FILE *f, void *buf, int len)
{
    return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(len), f));
}

KSEQ_INIT(FILE *, read_stream)

// kseq skips anything before the first '>', so text of another format would
// be read as no records at all: the first byte after white space must be it.
static FILE *open_fasta(void)
{
    FILE *f = clnopen(infile_name, "r");
    int c;
    do
        c = std::getc(f);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c != '>') {
        std::printf("ERROR: %s does not begin with '>', so it is not in FASTA format.\n",
                    infile_name);
        std::printf("A FASTA record is a line '>name', then the bases of that sequence on the\n");
        std::printf("lines below it. A PHYLIP file is read without --format fasta.\n");
        exxit(-1);
    }
    std::ungetc(c, f);
    return f;
}

// The bases of a record as PHYLIP counts them; a carriage return is part of
// the line end that kseq has split the lines at.
static bool counted(char c) { return c != ' ' && c != '\r' && !(c >= '0' && c <= '9'); }

static long base_count(const kstring_t &text)
{
    long count = 0;
    for (std::size_t k = 0; k < text.l; k++)
        count += counted(text.s[k]);
    return count;
}

// A record kseq read as FASTQ, or the '@' header of one after it.
static void fastq_is_fatal(const kseq_t *seq, int got, long records)
{
    if (got == -2 || seq->qual.l > 0) {
        std::printf("ERROR: sequence %ld ('%s') is followed by a line that begins with '+', as\n",
                    records, seq->name.s);
        std::printf("in FASTQ; pxn reads FASTA alignments only.\n");
        exxit(-1);
    }
    if (got >= 0 && seq->last_char == '@') {
        std::printf("ERROR: the line after sequence %ld ('%s') begins with '@', as a FASTQ\n",
                    records, seq->name.s);
        std::printf("record does; pxn reads FASTA alignments only.\n");
        exxit(-1);
    }
    if (got < -1)
        memerror();
}

void fasta_dims_in(long *species_ptr, long *sites_ptr)
{
    FILE *f = open_fasta();
    kseq_t *seq = kseq_init(f);
    long records = 0;
    long first = 0;
    int got;
    while ((got = kseq_read(seq)) >= 0) {
        if (records++ == 0)
            first = base_count(seq->seq);
    }
    kseq_destroy(seq);
    clnclose(f, infile_name);
    *species_ptr = records;
    *sites_ptr = first;
}

// Room for one more row and name, doubled as the records come.
static void grow(long *room)
{
    if (spp < *room)
        return;
    *room = *room == 0 ? 64 : 2 * *room;
    const std::size_t bytes = static_cast<std::size_t>(*room) * sizeof(char *);
    y = static_cast<sequence>(std::realloc(y, bytes));
    whole_names = static_cast<char **>(std::realloc(whole_names, bytes));
    if (y == nullptr || whole_names == nullptr)
        memerror();
}

void fasta_read(void)
{
    infile = open_fasta();
    kseq_t *seq = kseq_init(infile);
    spp = 0;
    chars = 0;
    long room = 0;
    int got;
    while ((got = kseq_read(seq)) >= 0) {
        const long i = spp;
        if (seq->name.l == 0) {
            std::printf("ERROR: sequence %ld has no name: a blank, or the line end, follows its "
                        "'>'.\n",
                        i + 1);
            exxit(-1);
        }
        const long count = base_count(seq->seq);
        if (i == 0) {
            if (count == 0) {
                std::printf("ERROR: sequence 1 ('%s') has no bases.\n", seq->name.s);
                exxit(-1);
            }
            chars = count;
        }
        grow(&room);
        char *name = static_cast<char *>(mymalloc(static_cast<long>(seq->name.l) + 1));
        std::memcpy(name, seq->name.s, seq->name.l + 1);
        whole_names[i] = name;
        y[i] = nullptr;
        spp++;
        // Checked before the length, so a bad base is named where it stands.
        char *row = static_cast<char *>(mymalloc(chars));
        y[i] = row;
        long j = 0;
        for (std::size_t k = 0; k < seq->seq.l; k++) {
            char ch = seq->seq.s[k];
            if (!counted(ch))
                continue;
            uppercase(&ch);
            if (!is_base_char(ch))
                bad_base(ch, j + 1, i + 1);
            if (j < chars)
                row[j] = ch;
            j++;
        }
        if (count != chars) {
            std::printf("ERROR: sequence %ld ('%s') has %ld bases, but sequence 1 ('%s') has "
                        "%ld.\n",
                        i + 1, name, count, whole_names[0], chars);
            std::printf("The sequences of an alignment all have the same length: align them "
                        "first,\nwith gaps as '-'.\n");
            exxit(-1);
        }
        fastq_is_fatal(seq, got, spp);
    }
    fastq_is_fatal(seq, got, spp);
    kseq_destroy(seq);
    clnclose(infile, infile_name);
    infile = nullptr;
}
