// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/source.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"

static char *bytes = nullptr;
static long size = 0;
static bool loaded = false;

// The buffer grows by doubling; alloc's cap is the largest alignment held.
static void append(const char *chunk, long len, long *room)
{
    if (size + len + 1 > *room) {
        long grown = *room == 0 ? 65536 : *room;
        while (size + len + 1 > grown)
            grown *= 2;
        char *next = static_cast<char *>(alloc(static_cast<std::size_t>(grown), "the alignment"));
        if (size > 0)
            std::memcpy(next, bytes, static_cast<std::size_t>(size));
        std::free(bytes);
        bytes = next;
        *room = grown;
    }
    std::memcpy(bytes + size, chunk, static_cast<std::size_t>(len));
    size += len;
}

// The dialogue's 'infile', through stdio as it always was: a directory
// opens and its read fails, which clnclose reports.
static void load_plain(const char *name)
{
    FILE *f = clnopen(name, "r");
    char chunk[65536];
    long room = 0;
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        append(chunk, static_cast<long>(got), &room);
    clnclose(f, name);
}

// zlib reads a plain file as it is and a gzip stream (or several, one after
// another) decompressed.
static void load_gzip(const char *name)
{
    const bool stdin_ = std::strcmp(name, "-") == 0;
    gzFile g = stdin_ ? gzdopen(dup(STDIN_FILENO), "rb") : gzopen(name, "rb");
    if (g == nullptr)
        crash("cannot open file '%s' for reading", name);
    gzbuffer(g, 1 << 17);
    char chunk[65536];
    long room = 0;
    int got;
    while ((got = gzread(g, chunk, sizeof chunk)) > 0)
        append(chunk, got, &room);
    // A stream cut short reads as far as it goes: only the error state tells.
    int code = Z_OK;
    gzerror(g, &code);
    gzclose_r(g);
    if (code == Z_BUF_ERROR)
        crash("file '%s' ends inside its gzip stream: it was cut short (a download or a copy that "
              "did not finish)",
              name);
    if (code == Z_DATA_ERROR)
        crash("file '%s' is not a whole gzip stream: its compressed data are damaged", name);
    if (got < 0)
        crash("file error on file '%s'", name);
}

static bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

Input_format alignment_format_found(void)
{
    long k = 0;
    while (k < size && blank(bytes[k]))
        k++;
    // A byte-order mark hides the format from no one: the format's reader
    // names it.
    if (size - k >= 3 && std::memcmp(bytes + k, "\xEF\xBB\xBF", 3) == 0) {
        k += 3;
        while (k < size && blank(bytes[k]))
            k++;
    }
    if (k < size && bytes[k] == '>')
        return Input_format::FASTA;
    static const char nexus[] = "#NEXUS";
    bool is_nexus = size - k >= 6;
    for (long j = 0; is_nexus && j < 6; j++)
        is_nexus = (bytes[k + j] & ~0x20) == (nexus[j] & ~0x20);
    return is_nexus ? Input_format::NEXUS : Input_format::PHYLIP;
}

void alignment_load(const Alignment_source &src)
{
    if (loaded)
        return;
    if (src.options)
        load_gzip(src.name);
    else
        load_plain(src.name);
    loaded = true;
}

const char *alignment_bytes(void) { return bytes; }

long alignment_size(void) { return size; }

FILE *alignment_pass(const Alignment_source &src)
{
    PXN_ASSERT(loaded);
    // fmemopen takes no empty buffer everywhere: an empty file is one byte
    // that the stream never reaches.
    static char nothing[1] = {0};
    FILE *f =
        size > 0 ? fmemopen(bytes, static_cast<std::size_t>(size), "r") : fmemopen(nothing, 1, "r");
    if (f == nullptr)
        crash("cannot open file '%s' for reading", src.name);
    if (size == 0)
        std::fgetc(f);
    return f;
}

void alignment_unload(void)
{
    std::free(bytes);
    bytes = nullptr;
    size = 0;
    loaded = false;
}
