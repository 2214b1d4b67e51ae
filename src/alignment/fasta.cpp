// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/fasta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <htslib/kseq.h>

#include "alignment/phylip/reader_state.h"
#include "alignment/phylip/sequences.h"
#include "support/fatal.h"

// Through a stdio stream over the loaded bytes.
static int read_stream(FILE *f, void *buf, int len)
{
    return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(len), f));
}

KSEQ_INIT(FILE *, read_stream)

// Every message of this reader is printed whole before the run ends.
[[noreturn]] static void see_above(void) { crash("see above"); }

// What kseq would read past or split wrongly: text of another format would
// be read as no records at all, a byte-order mark would hide the first '>',
// and lines ended by carriage returns alone would run into one.
static void check_start(const Alignment_source &src)
{
    const char *b = alignment_bytes();
    const long size = alignment_size();
    long k = 0;
    while (k < size && (b[k] == ' ' || b[k] == '\t' || b[k] == '\n' || b[k] == '\r'))
        k++;
    if (size - k >= 3 && std::memcmp(b + k, "\xEF\xBB\xBF", 3) == 0) {
        std::printf("ERROR: %s begins with a UTF-8 byte-order mark (text saved as \"UTF-8 with\n",
                    src.name);
        std::printf("BOM\"), which a FASTA file does not have. Save the file as plain text\n");
        std::printf("without the mark, or remove it with\n");
        std::printf("  sed -i '1s/^\\xEF\\xBB\\xBF//' %s\n", src.name);
        see_above();
    }
    if (k >= size || b[k] != '>') {
        std::printf("ERROR: %s does not begin with '>', so it is not in FASTA format.\n", src.name);
        std::printf("A FASTA record is a line '>name', then the bases of that sequence on the\n");
        std::printf("lines below it. A PHYLIP file is read without --format fasta.\n");
        see_above();
    }
    const void *cr = std::memchr(b + k, '\r', static_cast<std::size_t>(size - k));
    if (cr != nullptr && std::memchr(b + k, '\n', static_cast<std::size_t>(size - k)) == nullptr) {
        std::printf("ERROR: %s ends its lines with carriage returns alone (as old Mac files\n",
                    src.name);
        std::printf("do), so its records cannot be told apart. Line ends of a newline, or of a\n");
        std::printf("carriage return and a newline, are read. Convert it with\n");
        std::printf("  tr '\\r' '\\n' < %s > aligned.fasta\n", src.name);
        see_above();
    }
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
        see_above();
    }
    if (got >= 0 && seq->last_char == '@') {
        std::printf("ERROR: the line after sequence %ld ('%s') begins with '@', as a FASTQ\n",
                    records, seq->name.s);
        std::printf("record does; pxn reads FASTA alignments only.\n");
        see_above();
    }
    if (got < -1)
        memerror();
}

void fasta_dims_in(const Alignment_source &src, long *species_ptr, long *sites_ptr)
{
    check_start(src);
    FILE *f = alignment_pass(src);
    kseq_t *seq = kseq_init(f);
    long records = 0;
    long first = 0;
    while (kseq_read(seq) >= 0) {
        if (records++ == 0)
            first = base_count(seq->seq);
    }
    kseq_destroy(seq);
    std::fclose(f);
    *species_ptr = records;
    *sites_ptr = first;
}

// Room for one more row and name, doubled as the records come.
static void grow(Named_rows &r, long *room)
{
    if (r.n < *room)
        return;
    *room = *room == 0 ? 64 : 2 * *room;
    const std::size_t bytes = static_cast<std::size_t>(*room) * sizeof(char *);
    r.rows = static_cast<char **>(std::realloc(r.rows, bytes));
    r.names = static_cast<char **>(std::realloc(r.names, bytes));
    if (r.rows == nullptr || r.names == nullptr)
        memerror();
}

// The record's bases into a row of r.m; fatal at a bad base or another
// length than the first record's.
static char *take_bases(const Named_rows &r, const kseq_t *seq, long count)
{
    const long i = r.n - 1;
    // Checked before the length, so a bad base is named where it stands.
    char *row = static_cast<char *>(mymalloc(r.m));
    long j = 0;
    for (std::size_t k = 0; k < seq->seq.l; k++) {
        char ch = seq->seq.s[k];
        if (!counted(ch))
            continue;
        uppercase(&ch);
        if (!is_base_char(ch)) {
            std::free(row);
            bad_base(ch, j + 1, i + 1);
        }
        if (j < r.m)
            row[j] = ch;
        j++;
    }
    if (count != r.m) {
        std::printf("ERROR: sequence %ld ('%s') has %ld bases, but sequence 1 ('%s') has "
                    "%ld.\n",
                    i + 1, r.names[i], count, r.names[0], r.m);
        std::printf("The sequences of an alignment all have the same length: align them "
                    "first,\nwith gaps as '-'.\n");
        std::free(row);
        see_above();
    }
    return row;
}

// The records read so far, kept where a fatal error leaves them reachable.
static Named_rows taken;

Named_rows fasta_read(const Alignment_source &src)
{
    check_start(src);
    FILE *f = alignment_pass(src);
    kseq_t *seq = kseq_init(f);
    Named_rows &r = taken;
    r = Named_rows{};
    long room = 0;
    int got;
    while ((got = kseq_read(seq)) >= 0) {
        if (seq->name.l == 0) {
            std::printf("ERROR: sequence %ld has no name: a blank, or the line end, follows its "
                        "'>'.\n",
                        r.n + 1);
            see_above();
        }
        const long count = base_count(seq->seq);
        if (r.n == 0) {
            if (count == 0) {
                std::printf("ERROR: sequence 1 ('%s') has no bases.\n", seq->name.s);
                see_above();
            }
            r.m = count;
        }
        grow(r, &room);
        char *name = static_cast<char *>(mymalloc(static_cast<long>(seq->name.l) + 1));
        std::memcpy(name, seq->name.s, seq->name.l + 1);
        r.names[r.n] = name;
        r.rows[r.n] = nullptr;
        r.n++;
        r.rows[r.n - 1] = take_bases(r, seq, count);
        fastq_is_fatal(seq, got, r.n);
    }
    fastq_is_fatal(seq, got, r.n);
    kseq_destroy(seq);
    std::fclose(f);
    const Named_rows whole = r;
    r = Named_rows{};
    return whole;
}
