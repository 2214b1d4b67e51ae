// SPDX-License-Identifier: GPL-3.0-or-later
// pxn: most parsimonious trees of a DNA alignment by simulated annealing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "alignment/matrix.h"
#include "alignment/read.h"
#include "pxn_version.h"
#include "random/ranmar.h"
#include "run/command_line.h"
#include "run/dialogue.h"
#include "run/replicate.h"
#include "search/finish/climb.h"
#include "search/schedule.h"
#include "support/end_report.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"
#include "tree/tree_file.h"
#include "tree/tree_stack.h"

// Column weights of the current replicate, allocated once for the reduced
// matrix and refilled in place, so no replicate allocates.
static long *weight_arr = nullptr;

static void logstim(void)
{
    // The text from ctime ends in its own newline, so the format adds none.
    const std::time_t now = std::time(nullptr);
    std::printf("Starting at: %s", std::ctime(&now));
}

// Runs after the alignment is loaded, since src.format may be settled only then. The layout is
// printed for the two PHYLIP formats alone; FASTA and NEXUS have none to name.
static void writeinf(Params prms, const Alignment_source &src, long keep)
{
    std::printf("\n");
    std::printf("format               = ");
    if (src.format == Input_format::FASTA)
        std::printf("FASTA\n");
    else if (src.format == Input_format::NEXUS)
        std::printf("NEXUS\n");
    else if (src.format == Input_format::RELAXED)
        std::printf("RELAXED %s\n", prms.interleaved == PXN_TRUE ? "INTERLEAVED" : "SEQUENTIAL");
    else if (prms.interleaved == PXN_TRUE)
        std::printf("INTERLEAVED\n");
    else if (prms.interleaved == PXN_FALSE)
        std::printf("SEQUENTIAL\n");
    else
        PXN_ASSERT(0);
    std::printf("treatment of '-'     = %s\n",
                prms.fifthstate == PXN_TRUE ? "FIFTH STATE" : "UNKNOWN");
    std::printf("seed                 = %d\n", prms.seed);
    std::printf("duration             = %s\n", prms.trees == FAST_TREES ? "FAST" : "SLOW");
    std::printf("bootstrap replicates = %ld\n", prms.bootstraps);
    // Printed only when it differs from MAX_TREES.
    if (keep != MAX_TREES)
        std::printf("trees held at most   = %ld\n", keep);
}

static void functionality_check(void)
{
    // time gives -1 when there is no clock to read. Testing this first means that logstim can
    // format its time later without a test of its own.
    if (std::time(nullptr) == static_cast<std::time_t>(-1))
        crash("cannot get system time");
}

static void pxn_initialize(void)
{
    // Both steps come before the questions, the alignment and the output tree file, so a missing
    // clock ends the run before any work is done.
    functionality_check();
    outtree_catch_signals();
}

static void banner(void)
{
    std::printf("\n* This is %s version %s %s, written by Quarnel *\n", "pxn", PXN_VERSION,
                PXN_RELEASE_DATE);
    std::printf("\nReference:\n");
    std::printf("Kirkpatrick, S., Gelatt, C. D. and Vecchi, M. P. (1983) Optimization by\n");
    std::printf("simulated annealing. Science 220:671-680.\n");
    std::printf("\n");
}

// What the replicate loop leaves for the summary.
struct Run_totals {
    // A double, as it sums the counts of all replicates; each replicate's own count is a long.
    double total_iter = 0.0;
    long trees_found = 0;
    // Each replicate overwrites it, so after a bootstrap it holds the last one's length. The
    // summary therefore names a length only for a single tree or a run without bootstrapping.
    long final_length = 0;
    bool finish_store_full = false; // a finish's store reached its limit
    bool finish_unfinished = false; // a finish stopped collecting before it had every tree
};

// Reads the parameters and the alignment, and prints the settings: everything
// before the search.
static void start_run(bool options, Options *given, Params *rcstruct)
{
    pxn_initialize();
    // With options the answers come from the command line; without them the dialogue asks. Either
    // way rcstruct is filled before the alignment is read.
    if (options)
        getparam_answered(rcstruct, &given->answers);
    else
        getparam(rcstruct);
    long n = 0, m = 0;
    // The first pass: n takes the species and m the sites. It may also set the format in
    // given->alignment, which the second pass and writeinf then use.
    phylip_mat_dims_in(&given->alignment, &n, &m);
    logstim();
    params_change(rcstruct);
    matrix = phylip_dna_matrin(given->alignment, rcstruct->interleaved);
    // Both passes read the same kept bytes, so the finished matrix must have the counts that the
    // first pass gave.
    PXN_ASSERT((matrix->m == m) && (matrix->n == n));
    writeinf(*rcstruct, given->alignment, given->keep);
}

// One pass without bootstrapping, one per replicate with it.
static void run_replicates(const Params &rcstruct, const Options &given, Run_totals *totals)
{
    // Taken before matchange, which reduces the matrix. The difference is the number of columns
    // left out: if 1000 columns became 400, the bootstrap is told of 600 more.
    const long m_including_constcols = matrix->m;
    matchange(matrix);
    bstack_overall = treestack_new(matrix->n, matrix->m);
    bstack_overall.limit = given.keep;
    // Sized after matchange, so there is one weight for each column that is left.
    weight_arr = static_cast<long *>(
        alloc(static_cast<std::size_t>(matrix->m) * sizeof(long), "column weights"));
    // Seeded once, before the loop, and not again here for later replicates. The finish is also
    // handed the seed and the replicate number.
    rinit(rcstruct.seed);
    const long finish = given.answers.finish;
    // A bootstrap prints one table row per replicate, and progress lines would break up that
    // table, so they are off there as well as in a quiet run.
    const Pxn_bool log_progress = rcstruct.bootstraps > 0 || given.quiet ? PXN_FALSE : PXN_TRUE;
    if (rcstruct.bootstraps > 0)
        std::printf("\nReplicate:      Rearrangements: Trees:          Length:\n");

    // Opened once, so the trees of all replicates go to the same file one after another.
    FILE *outtreefp = outtree_open(given.outtree);
    long replicate_no = 0;
    // The test is at the end, so a run with 0 bootstraps still makes one pass: replicate_no
    // becomes 1, and 1 < 0 is false. With 3 bootstraps the passes are numbered 0, 1 and 2.
    do {
        long iter = 0;
        // The weights must be set before the search, as the search and the finish both read them.
        // Without bootstrapping each column counts once.
        if (rcstruct.bootstraps > 0)
            get_bootstrap_weights(weight_arr, matrix->m, m_including_constcols - matrix->m);
        else
            for (long k = 0; k < matrix->m; k++)
                weight_arr[k] = 1;
        // Encoded once for the replicate's searches and its finish.
        Encoded_rows enc = encode_rows(matrix, rcstruct.fifthstate);
        // The trees are not returned but left in the shared bstack_overall, from which they are
        // printed below.
        totals->final_length = getsoln(rcstruct, enc, weight_arr, &iter, log_progress);
        if (finish != FINISH_NONE) {
            // The finish's length replaces the search's, as its trees are the ones written.
            // replicate_no still counts from 0 here.
            totals->final_length =
                finish_replicate(enc, weight_arr, finish, rcstruct.seed, replicate_no,
                                 given.answers.threads, log_progress);
            // Gathered with "or", so one replicate that reached the limit is remembered even if
            // later ones did not. They are read here, before the store is cleared for the next
            // replicate.
            totals->finish_store_full = totals->finish_store_full || bstack_overall.full;
            totals->finish_unfinished = totals->finish_unfinished || bstack_overall.unfinished;
        }
        // Freed only now, because the search and the finish share the encoding. Bootstrap weights
        // are kept apart from it in weight_arr.
        free_encoded_rows(&enc);
        const long trees_found = treestack_print(&bstack_overall, outtreefp, matrix->rowtitle);
        outtree_replicate_done(outtreefp);
        totals->trees_found += trees_found;
        // Emptied after printing, so the next replicate does not write these trees again.
        treestack_clear(&bstack_overall);
        // Raised before the row is printed, so the table numbers replicates from 1.
        replicate_no++;
        if (rcstruct.bootstraps > 0) {
            // The first three fields are 16 wide, as are the headings printed above the loop.
            std::printf("%-16ld%-16ld%-16ld%ld\n", replicate_no, iter, trees_found,
                        totals->final_length);
            totals->total_iter += static_cast<double>(iter);
        } else {
            std::printf("\nRearrangements tried: %ld\n", iter);
        }
    } while (replicate_no < rcstruct.bootstraps);
    // Closed before the summary says that the trees were written.
    outtree_close(outtreefp);
}

static void summary(const Params &rcstruct, const Options &given, const Run_totals &t,
                    double seconds)
{
    std::printf("\n");
    if (rcstruct.bootstraps > 0)
        std::printf("Total rearrangements tried across all replicates: %g\n\n", t.total_iter);
    if (t.trees_found == 1)
        std::printf("1 most parsimonious tree of length %ld written to file '%s'\n", t.final_length,
                    outtree_name);
    else if (rcstruct.bootstraps > 0)
        std::printf("%ld trees written to file '%s'\n", t.trees_found, outtree_name);
    else
        std::printf("%ld equally parsimonious trees of length %ld written to file '%s'\n",
                    t.trees_found, t.final_length, outtree_name);
    const long finish = given.answers.finish;
    // FINISH_POLISH, RATCHET_BY_SIZE and FINISH_NONE are special values; whatever else finish
    // holds is itself the number of ratchet rounds, and is printed as such.
    if (finish == FINISH_POLISH)
        std::printf("Each search was finished by subtree moves and reconnections until none was "
                    "shorter.\n");
    else if (finish == RATCHET_BY_SIZE) {
        std::printf("Each search was finished by subtree moves and reconnections until none was "
                    "shorter, then by the parsimony ratchet until %ld rounds in a row found no "
                    "shorter tree",
                    ratchet_rounds(matrix->n));
        // Restarts come after a quarter of the rounds that end the ratchet, in whole numbers: with
        // 42 rounds the text says 10.
        if (ratchet_restarts(matrix->n))
            std::printf(", starting afresh from a tree built by stepwise addition each time %ld "
                        "rounds in a row found none shorter than their start's best",
                        ratchet_rounds(matrix->n) / 4);
        std::printf(".\n");
    } else if (finish != FINISH_NONE)
        std::printf("Each search was finished by subtree moves and reconnections until none was "
                    "shorter, then by %ld "
                    "rounds of the parsimony ratchet.\n",
                    finish);
    // The note speaks of the store whose trees were written: the finish's
    // when there was one, else any of the search's.
    const bool full = finish != FINISH_NONE ? t.finish_store_full : treestack_limit_reached();
    // At most one note is printed, and a full store goes before an unfinished collection.
    if (full)
        std::printf("Note: the limit of %ld trees held at once was reached; other trees of the "
                    "same length may exist.\n",
                    given.keep);
    else if (finish != FINISH_NONE && t.finish_unfinished)
        std::printf("Note: the finish stopped collecting trees of this length after as much work "
                    "as its search; other trees of the same length may exist.\n");
    if (given.quiet)
        std::printf("The run took %.1f seconds.\n", seconds);
}

int main(int argc, char **argv)
{
    Options given;
    const bool options = command_line(argc, argv, &given);
    // Started once the command line is read, so the time covers the dialogue, the reading and the
    // search. A steady clock is not moved when the system time is changed.
    const auto began = std::chrono::steady_clock::now();
    Params rcstruct;
    banner();
    start_run(options, &given, &rcstruct);
    Run_totals totals;
    run_replicates(rcstruct, given, &totals);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    summary(rcstruct, given, totals, seconds);

    // Freed after the summary, which still reads matrix->n for the ratchet's counts.
    rowfree(matrix);
    treestack_free(&bstack_overall);
    std::free(weight_arr);
    weight_arr = nullptr;
    // PXN_FALSE is the good outcome here and gives exit status 0. Otherwise standard output was
    // lost, and the message tells the user where the trees are all the same.
    if (cleanup() == PXN_FALSE)
        return 0;
    static const char head[] = "the run finished and its trees are in '";
    // sizeof head counts the string's terminating zero, and that place stands for the closing
    // quote, so the sum is the number of characters in the message.
    char *lost = salloc(static_cast<long>(sizeof head + std::strlen(outtree_name)), "message");
    std::sprintf(lost, "%s%s'", head, outtree_name);
    report_lost_stdout(lost);
    std::free(lost);
    return 1;
}
