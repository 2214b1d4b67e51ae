// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/phylip/phylip_file.h"

#include <climits>

#include "alignment/phylip/reader_state.h"
#include "alignment/phylip/sequences.h"
#include "support/files.h"

void dnapars_wrapper(FILE *f)
{
    infile = f;
    doinit();
    inputdata(chars);
    clnclose(infile, infile_name);
    infile = nullptr;
}

void doinit(void)
{
    inputnumbers(&spp, &chars);
    allocrest();
}

// A header count can be anything a long holds; the request must not wrap
// round into a size that looks sound.
static long request_size(long count, long size)
{
    long bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        return count < 0 ? LONG_MIN : LONG_MAX;
    return bytes;
}

void allocrest(void)
{
    y = static_cast<sequence>(mymalloc(request_size(spp, sizeof(char *))));
    // Every row is the same request, judged here before any name is read;
    // inputdata takes each row only when it reaches that sequence. A header
    // may promise millions of sequences the file does not hold, and a row for
    // each would exhaust the machine before the first missing name shows it.
    if (spp > 0)
        check_request(chars);
    nayme = static_cast<naym *>(mymalloc(request_size(spp, sizeof(naym))));
    if (relaxed)
        whole_names = static_cast<char **>(mymalloc(request_size(spp, sizeof(char *))));
}
