// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/read.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alignment/fasta.h"
#include "alignment/nexus.h"
#include "alignment/phylip/phylip_file.h"
#include "alignment/phylip/reader_state.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "support/newick_name.h"

// The lower layer reads the PHYLIP file of src through its own state.
static void hand_down(const Alignment_source &src)
{
    infile_name = src.name;
    options_given = src.options;
    relaxed = src.format == Input_format::RELAXED;
}

void phylip_mat_dims_in(Alignment_source *src, long *species_ptr, long *sites_ptr)
{
    alignment_load(*src);
    if (!src->format_given)
        src->format = alignment_format_found();
    if (src->format == Input_format::FASTA) {
        fasta_dims_in(*src, species_ptr, sites_ptr);
        return;
    }
    if (src->format == Input_format::NEXUS) {
        nexus_dims_in(*src, species_ptr, sites_ptr);
        return;
    }
    hand_down(*src);
    FILE *const saved = infile;
    infile = alignment_pass(*src);
    inputnumbers(species_ptr, sites_ptr);
    std::fclose(infile);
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
static void check_names_differ(Dataptr mat, Input_format format)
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
    if (format == Input_format::PHYLIP)
        crash("sequences %ld and %ld have the same name \"%s\": a name is the first 10 "
              "characters of its line, without the blanks at its end, so names must differ "
              "within those 10",
              first + 1, second + 1, written);
    crash("sequences %ld and %ld have the same name \"%s\": a name runs to the first blank, and "
          "names must differ",
          first + 1, second + 1, written);
}

// The PHYLIP reader's state as rows with names: whole names as they are,
// the 10-character fields of strict PHYLIP as strings. The rows go over as
// they are, so the alignment is never held twice.
static Named_rows from_lower_layer(void)
{
    Named_rows r;
    r.n = spp;
    r.m = chars;
    r.rows = y;
    if (whole_names != nullptr) {
        r.names = whole_names;
    } else {
        r.names = static_cast<char **>(
            alloc(static_cast<std::size_t>(std::max(spp, 1L)) * sizeof(char *), "sequence names"));
        for (long i = 0; i < spp; i++) {
            r.names[i] = salloc(10, "sequence names");
            std::memcpy(r.names[i], nayme[i], 10);
            r.names[i][10] = '\0';
        }
    }
    std::free(nayme);
    y = nullptr;
    nayme = nullptr;
    whole_names = nullptr;
    return r;
}

// ---------------------------------------------------------------------------
// A strict PHYLIP file that relaxed PHYLIP reads: said when the strict read
// fails with options given. The relaxed read is tried in a child process
// whose output goes nowhere, so nothing of the failing run is touched.

static const Alignment_source *failing = nullptr;
static Pxn_bool failing_layout = PXN_FALSE;

static bool reads_as_relaxed(void)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        crash_settle_with(nullptr);
        // A relaxed read hints at nothing, so there is no trial of a trial.
        Alignment_source relaxed_src = *failing;
        relaxed_src.format = Input_format::RELAXED;
        relaxed_src.format_given = true;
        // The failed read's state is left to the parent; only read afresh.
        y = nullptr;
        nayme = nullptr;
        whole_names = nullptr;
        long n = 0, m = 0;
        phylip_mat_dims_in(&relaxed_src, &n, &m);
        phylip_dna_matrin(relaxed_src, failing_layout);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void suggest_relaxed(void)
{
    if (failing == nullptr || !reads_as_relaxed())
        return;
    std::printf("The file reads as relaxed PHYLIP, where each name runs to the first blank or\n");
    std::printf("tab and may be longer than 10 characters: give pxn --format relaxed.\n");
}

// ---------------------------------------------------------------------------

static Named_rows read_rows(const Alignment_source &src, Pxn_bool ileaved)
{
    if (src.format == Input_format::FASTA)
        return fasta_read(src);
    if (src.format == Input_format::NEXUS)
        return nexus_read(src);
    hand_down(src);
    interleaved = ileaved == PXN_TRUE;
    const bool hint = src.options && src.format == Input_format::PHYLIP;
    if (hint) {
        failing = &src;
        failing_layout = ileaved;
        crash_settle_with(suggest_relaxed);
    }
    // The hook stays until the names are checked: relaxed names may be
    // what makes strict ones collide.
    dnapars_wrapper(alignment_pass(src));
    return from_lower_layer();
}

Dataptr phylip_dna_matrin(const Alignment_source &src, Pxn_bool ileaved)
{
    const bool other_format =
        src.format == Input_format::FASTA || src.format == Input_format::NEXUS;
    if (other_format && ileaved == PXN_TRUE)
        crash("%s is in %s format, which has no layout to choose: --interleaved is for PHYLIP "
              "files",
              src.name, src.format == Input_format::FASTA ? "FASTA" : "NEXUS");
    alignment_load(src);
    Named_rows r = read_rows(src, ileaved);
    if (r.n < MIN_N)
        crash("The data matrix must have at least %ld sequences.", MIN_N);
    if (r.n > MAX_N)
        crash("The data matrix must have no more than %ld sequences.", MAX_N);
    if (r.m > MAX_M)
        crash("The data matrix must have no more than %ld sites.", MAX_M);

    Dataptr mat = matalloc(r.n);
    // Row by row as the matrix takes it, so the alignment is held twice for
    // one row only, not for the whole run.
    for (long i = 0; i < r.n; i++) {
        mat->rowtitle[i] = r.names[i];
        mat->row[i] = salloc(r.m, "sequences");
        std::memcpy(mat->row[i], r.rows[i], static_cast<std::size_t>(r.m));
        mat->row[i][r.m] = '\0';
        std::free(r.rows[i]);
        r.rows[i] = nullptr;
    }
    std::free(r.rows);
    std::free(r.names);
    mat->m = r.m;
    mat->n = r.n;
    check_names_differ(mat, src.format);
    if (failing != nullptr) {
        crash_settle_with(nullptr);
        failing = nullptr;
    }
    alignment_unload();
    return mat;
}
