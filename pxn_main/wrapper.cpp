// SPDX-License-Identifier: GPL-3.0-or-later
#include "wrapper.h"

#include <cstring>

#include "dnapars.h"
#include "err.h"
#include "fops.h"
#include "mops.h"
#include "phylip.h"

// Reads infile through the parser's globals and hands back a matrix with storage of its own. The
// counts-only call borrows the global infile and restores the caller's stream afterwards. The full
// read sets interleaved before dnapars_wrapper runs, then takes spp, chars, nayme and y as its
// results.
void phylip_mat_dims_in(long *species_ptr, long *sites_ptr)
{
    FILE *const saved = infile;
    infile = clnopen("infile", "r");
    inputnumbers(species_ptr, sites_ptr);
    clnclose(infile, "infile");
    infile = saved;
}

Dataptr phylip_dna_matrin(Pxn_bool ileaved)
{
    interleaved = ileaved == PXN_TRUE;
    dnapars_wrapper();
    if (spp < MIN_N)
        crash("The data matrix must have at least %ld sequences.", MIN_N);
    if (spp > MAX_N)
        crash("The data matrix must have no more than %ld sequences.", MAX_N);
    if (chars > MAX_M)
        crash("The data matrix must have no more than %ld sites.", MAX_M);

    Dataptr mat = matalloc(spp);
    for (long i = 0; i < spp; i++) {
        mat->rowtitle[i] = salloc(10, "sequence names");
        mat->row[i] = salloc(chars, "sequences");
    }
    for (long i = 0; i < spp; i++) {
        // Names are copied as fixed fields of 10 bytes, padding included, so the terminator must
        // be added by hand at index 10.
        std::memcpy(mat->rowtitle[i], nayme[i], 10);
        mat->rowtitle[i][10] = '\0';
    }
    for (long i = 0; i < spp; i++) {
        std::memcpy(mat->row[i], y[i], static_cast<std::size_t>(chars));
        mat->row[i][chars] = '\0';
    }
    mat->m = chars;
    mat->n = spp;
    return mat;
}
