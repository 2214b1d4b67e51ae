// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "alignment/fasta.h"
#include "alignment/phylip/phylip_file.h"
#include "alignment/phylip/reader_state.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"
#include "support/newick_name.h"

Input_format input_format = Input_format::PHYLIP;

void phylip_mat_dims_in(long *species_ptr, long *sites_ptr)
{
    if (input_format == Input_format::FASTA) {
        fasta_dims_in(species_ptr, sites_ptr);
        return;
    }
    FILE *const saved = infile;
    infile = clnopen(infile_name, "r");
    inputnumbers(species_ptr, sites_ptr);
    clnclose(infile, infile_name);
    infile = saved;
}

// Negative, 0 or positive as the name of row a sorts before, with or after
// that of row b. The written form of two names differs exactly when they
// differ without their trailing blanks.
static int name_cmp(Dataptr mat, long a, long b)
{
    const char *ta = mat->rowtitle[a];
    const char *tb = mat->rowtitle[b];
    const long la = trimmed_length(ta, static_cast<long>(std::strlen(ta)));
    const long lb = trimmed_length(tb, static_cast<long>(std::strlen(tb)));
    const int c = std::memcmp(ta, tb, static_cast<std::size_t>(std::min(la, lb)));
    if (c != 0)
        return c;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Trees whose leaves carry one name twice cannot be read back: the names as
// outtree holds them must differ. Relaxed names longer than 10 characters,
// cut to their first 10, are the usual cause.
static void check_names_differ(Dataptr mat)
{
    const long n = mat->n;
    long *order =
        static_cast<long *>(alloc(static_cast<std::size_t>(n) * sizeof(long), "name order"));
    for (long i = 0; i < n; i++)
        order[i] = i;
    // Equal names side by side, each run of them in row order.
    std::sort(order, order + n, [mat](long a, long b) {
        const int c = name_cmp(mat, a, b);
        return c != 0 ? c < 0 : a < b;
    });
    // Of every repeated name its first two rows; reported is the pair whose
    // second row comes first in the file.
    long first = -1, second = -1;
    for (long k = 1; k < n; k++) {
        const long a = order[k - 1], b = order[k];
        const bool run_start = k == 1 || name_cmp(mat, order[k - 2], a) != 0;
        if (run_start && name_cmp(mat, a, b) == 0 && (second == -1 || b < second)) {
            first = a;
            second = b;
        }
    }
    std::free(order);
    if (second == -1)
        return;
    char *written =
        salloc(2 * static_cast<long>(std::strlen(mat->rowtitle[first])) + 2, "sequence names");
    newick_name(mat->rowtitle[first], written);
    if (input_format == Input_format::PHYLIP)
        crash("sequences %ld and %ld have the same name \"%s\": a name is the first 10 "
              "characters of its line, without the blanks at its end, so names must differ "
              "within those 10",
              first + 1, second + 1, written);
    crash("sequences %ld and %ld have the same name \"%s\": a name runs to the first blank, and "
          "names must differ",
          first + 1, second + 1, written);
}

Dataptr phylip_dna_matrin(Pxn_bool ileaved)
{
    interleaved = ileaved == PXN_TRUE;
    relaxed = input_format == Input_format::RELAXED;
    if (input_format == Input_format::FASTA)
        fasta_read();
    else
        dnapars_wrapper();
    if (spp < MIN_N)
        crash("The data matrix must have at least %ld sequences.", MIN_N);
    if (spp > MAX_N)
        crash("The data matrix must have no more than %ld sequences.", MAX_N);
    if (chars > MAX_M)
        crash("The data matrix must have no more than %ld sites.", MAX_M);

    Dataptr mat = matalloc(spp);
    for (long i = 0; i < spp; i++) {
        // A whole name is taken as it is; the reader has no use for it now.
        if (whole_names != nullptr)
            mat->rowtitle[i] = whole_names[i];
        else
            mat->rowtitle[i] = salloc(10, "sequence names");
        mat->row[i] = salloc(chars, "sequences");
    }
    for (long i = 0; i < spp && whole_names == nullptr; i++) {
        std::memcpy(mat->rowtitle[i], nayme[i], 10);
        mat->rowtitle[i][10] = '\0';
    }
    std::free(whole_names);
    whole_names = nullptr;
    // The reader's copy goes row by row as the matrix takes it, so the
    // alignment is held twice for one row only, not for the whole run.
    for (long i = 0; i < spp; i++) {
        std::memcpy(mat->row[i], y[i], static_cast<std::size_t>(chars));
        mat->row[i][chars] = '\0';
        std::free(y[i]);
        y[i] = nullptr;
    }
    std::free(y);
    std::free(nayme);
    y = nullptr;
    nayme = nullptr;
    mat->m = chars;
    mat->n = spp;
    check_names_differ(mat);
    return mat;
}
