// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "datops.h"
#include "err.h"
#include "forms.h"
#include "fops.h"
#include "mops.h"
#include "pxn_version.h"
#include "outtree.h"
#include "solve.h"
#include "trops.h"

// The encoded matrix: one row of state sets per object, rebuilt per replicate.

static void functionality_check(void)
{
    // time returns -1 when it cannot give the calendar time.
    if (std::time(nullptr) == static_cast<std::time_t>(-1))
        crash("cannot get system time");
}

void pxn_initialize(void)
{
    functionality_check();
    outtree_catch_signals();
}

static const char usage_hint[] =
    "Usage: pxn, with the alignment in 'infile'; 'pxn --help' or 'man pxn' tells more.\n";

static void print_usage(void)
{
    // This text is itself the printf format, so a literal percent sign in it must be doubled. The
    // doubled backslashes print as \n, which the shell's own printf then turns into line ends.
    std::printf("Usage: pxn\n"
                "       pxn --help | --version\n"
                "\n"
                "pxn reads an alignment of DNA sequences from the file 'infile' in the current\n"
                "directory, in PHYLIP format (sequential or interleaved, names of exactly 10\n"
                "characters), searches for its most parsimonious trees and writes them to the\n"
                "file 'outtree' there, in Newick form. It takes no file names: it asks five\n"
                "questions on standard input, one answer a line:\n"
                "\n"
                "  1. layout: I for INTERLEAVED or S for SEQUENTIAL\n"
                "  2. gaps '-': U for UNKNOWN or F for FIFTH STATE\n"
                "  3. random number seed: 0 to 900000000, or RETURN for one from the clock\n"
                "  4. duration: F for FAST or S for SLOW\n"
                "  5. bootstrap replicates: 1 to 1000000, or RETURN for none\n"
                "\n"
                "For example: printf 'S\\nU\\n17\\nF\\n\\n' | pxn\n"
                "\n"
                "  --help     show this text\n"
                "  --version  show the version\n"
                "\n"
                "The manual page (man pxn) has the file format, every message and what to do\n"
                "about it.\n");
}

// Before the banner, so that neither infile nor outtree is touched.
static void end_command_line(int status)
{
    std::fflush(stdout);
    // The flush above makes buffered write errors show up here, so help sent to a full disk exits
    // with 1 instead of 0.
    std::exit(std::ferror(stdout) ? 1 : status);
}

void command_line(int argc, char **argv)
{
    if (argc <= 1)
        return;
    const char *const first = argv[1];
    const bool help = std::strcmp(first, "--help") == 0;
    const bool version = std::strcmp(first, "--version") == 0;
    if (argc == 2 && help) {
        print_usage();
        end_command_line(0);
    }
    if (argc == 2 && version) {
        std::printf("pxn %s\n", PXN_VERSION);
        end_command_line(0);
    }
    // With one argument, both options have already exited above, so here a recognised option means
    // argc is at least 3 and argv[2] exists.
    if (help || version)
        std::printf("pxn: %s takes no further argument, but was given '%s'\n", first, argv[2]);
    else
        std::printf("pxn: unknown argument '%s' (pxn reads its alignment from the file 'infile')\n",
                    first);
    std::printf("%s", usage_hint);
    end_command_line(2);
}

// Every tree has length 0 when no column of non-zero weight lacks a state
// common to all objects; the search's normalisation cannot work then.
static Pxn_bool some_column_needs_a_change(const Encoded_rows &enc, const long *weight_arr)
{
    unsigned char *const *enc_mat = enc.row;
    for (long k = 0; k < matrix->m; k++) {
        // A column of weight 0 adds nothing to any tree's length, however much its states vary.
        if (weight_arr[k] == 0)
            continue;
        // Starts with every bit set and keeps the states shared by all objects so far. Sets 1, 5,
        // 4 give 1, 1, 0, so the column needs a change; sets 1, 5, 1 leave 1, so one state fits
        // every object.
        unsigned common = 0xffU;
        for (long i = 0; i < matrix->n && common != 0U; i++)
            common &= enc_mat[i][k];
        if (common == 0U)
            return PXN_TRUE;
    }
    return PXN_FALSE;
}

// Encodes the matrix once, then anneals from one starting tree per run. Run lengths of 120, 118
// and 118 fill bstack_overall, replace its contents, then add to them.
long getsoln(Params rcstruct, const long *weight_arr, long *iter_p, Pxn_bool log_progress)
{
    long treelength = -1;
    long shortest = -1; // none known yet
    long initroot = 0;
    const long n = matrix->n;
    const long m = matrix->m;

    // One tree buffer serves all runs; each run overwrites it with a random or a popped tree
    // before annealing.
    Branch *tree = treealloc(brcnt(n), m);
    const Encoded_rows enc = encode_rows(matrix, rcstruct.fifthstate);

    // The weights take part in this test, so a replicate can stop here even if the full matrix has
    // columns that need a change. It must follow encode_rows, whose sets it reads.
    if (!some_column_needs_a_change(enc, weight_arr))
        crash("every tree has length 0: no column of the data needs a change on any tree");

    for (long run = 0; run < rcstruct.runs; run++) {
        // With 4 runs, runs 0 to 2 start from random trees and run 3 refines; a single run is
        // random, since no earlier tree exists to pop.
        if (run == 0 || run < rcstruct.runs - 1) {
            randtree(tree);
            ss_init(tree, enc.row, brcnt(n), m);
            initroot = 0;
        } else {
            // The last of several runs refines a best tree of the earlier ones.
            treestack_pop(tree, &initroot, &bstack_overall);
            // Pushed back at once, so the tree is still among the best if this run finds nothing
            // as short.
            treestack_push(&bstack_overall, tree, initroot);
        }
        // A separate stack holds this run's trees until its length is known; those of a longer
        // result are never transferred.
        Treestack bstack_current = treestack_new();
        check_stdout();
        treelength = (LITERAL_FORMS ? anneal_literal : anneal)(
            &bstack_current, tree, initroot, rcstruct.t0, rcstruct.t1, rcstruct.maxaccept,
            rcstruct.maxpropose, rcstruct.maxfail, stdout, m, n, weight_arr, iter_p, log_progress);
        // The -1 test lets the first run through, as no length is below -1; it also clears
        // whatever bstack_overall held before this call.
        if (shortest == -1 || treelength < shortest) {
            treestack_clear(&bstack_overall);
            treestack_transfer(&bstack_overall, &bstack_current);
            shortest = treelength;
        } else if (treelength == shortest) {
            treestack_transfer(&bstack_overall, &bstack_current);
        }
        check_stdout();
        treestack_free(&bstack_current);
    }

    std::free(tree);
    // enc.row must not be read after this call.
    free_encoded_rows();
    return treelength;
}
