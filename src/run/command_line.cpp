// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "alignment/matrix.h"
#include "alignment/phylip/reader_state.h"
#include "alignment/read.h"
#include "literal_forms.h"
#include "pxn_version.h"
#include "search/anneal.h"
#include "search/schedule.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"
#include "support/threads.h"
#include "tree/tree_array.h"
#include "tree/tree_file.h"

static const char usage_hint[] =
    "Usage: pxn   (asks five questions; reads 'infile', writes 'outtree')\n"
    "       pxn [-i FILE] [-o FILE] [--format phylip|relaxed|fasta] [--interleaved]\n"
    "           [--gap-fifth] [--seed N] [--slow] [--bootstrap N] [--polish | --ratchet [N]]\n"
    "           [--threads N]\n"
    "'pxn --help' or 'man pxn' tells more.\n";

static void print_usage(void)
{
    std::printf(
        "Usage: pxn\n"
        "       pxn [-i FILE] [-o FILE] [--format phylip|relaxed|fasta] [--interleaved]\n"
        "           [--gap-fifth] [--seed N] [--slow] [--bootstrap N] [--polish | --ratchet [N]]\n"
        "           [--threads N]\n"
        "       pxn --help | --version\n"
        "\n"
        "pxn reads an alignment of DNA sequences, searches for its most parsimonious\n"
        "trees and writes them in Newick form.\n"
        "\n"
        "With no arguments it reads the file 'infile' in the current directory, in\n"
        "PHYLIP format (sequential or interleaved, names of exactly 10 characters),\n"
        "writes the file 'outtree' there, and asks five questions on standard input,\n"
        "one answer a line:\n"
        "\n"
        "  1. layout: I for INTERLEAVED or S for SEQUENTIAL\n"
        "  2. gaps '-': U for UNKNOWN or F for FIFTH STATE\n"
        "  3. random number seed: 0 to 900000000, or RETURN for one from the clock\n"
        "  4. duration: F for FAST or S for SLOW\n"
        "  5. bootstrap replicates: 1 to 1000000, or RETURN for none\n"
        "\n"
        "For example: printf 'S\\nU\\n17\\nF\\n\\n' | pxn\n"
        "\n"
        "With options it asks nothing; what is not given is the first choice above:\n"
        "\n"
        "  -i FILE            read the alignment from FILE (default infile)\n"
        "  -o FILE            write the trees to FILE (default outtree)\n"
        "  --format phylip    PHYLIP, names of exactly 10 characters (the default)\n"
        "  --format relaxed   PHYLIP, each name running to the first blank\n"
        "  --format fasta     FASTA, each name running to the first blank after '>'\n"
        "  --interleaved      the PHYLIP file is interleaved (default sequential)\n"
        "  --gap-fifth        '-' is a fifth state (default unknown)\n"
        "  --seed N           0 to 900000000 (default from the clock)\n"
        "  --slow             a SLOW analysis (default FAST)\n"
        "  --bootstrap N      N replicates, 1 to 1000000 (default 0, none)\n"
        "  --polish           after each search, subtree moves and reconnections (TBR)\n"
        "                     until none is shorter\n"
        "  --ratchet [N]      --polish, then N rounds of the parsimony ratchet (default:\n"
        "                     100, or 40000 / sequences above 400 sequences, at least 10)\n"
        "  -T, --threads N    run the finish on N threads, 1 to 256 (default 1); the\n"
        "                     trees are the same for every N\n"
        "\n"
        "For example: pxn -i primates.phy --seed 17, as the answers above.\n"
        "\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "\n"
        "The manual page (man pxn) has the file formats, every message and what to do\n"
        "about it.\n");
}

// Before the banner, so that neither infile nor outtree is touched.
static void end_command_line(int status)
{
    std::fflush(stdout);
    std::exit(std::ferror(stdout) ? 1 : status);
}

[[noreturn]] static void bad_argument(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void bad_argument(const char *fmt, ...)
{
    std::printf("pxn: ");
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::printf("\n%s", usage_hint);
    end_command_line(2);
    std::abort(); // not reached
}

// A number as a script writes it: decimal digits only, nothing around them,
// so that "1e6" or "17x" is refused rather than read as 1 or 17. The range
// is the dialogue's, and so is its wording.
static long whole_number(const char *opt, const char *text, long low, long high, const char *note)
{
    bool digits = *text != '\0';
    for (const char *p = text; *p != '\0'; p++)
        digits = digits && *p >= '0' && *p <= '9';
    errno = 0;
    const unsigned long v = digits ? std::strtoul(text, nullptr, 10) : 0;
    if (!digits || errno == ERANGE || v > static_cast<unsigned long>(high))
        bad_argument("%s wants an integer in the range %ld to %ld inclusive%s, but was given '%s'",
                     opt, low, high, note, text);
    return static_cast<long>(v);
}

// The same file by name, or by the file it names now.
static bool same_file(const char *a, const char *b)
{
    if (std::strcmp(a, b) == 0)
        return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool command_line(int argc, char **argv, Answers *answers)
{
    if (argc <= 1)
        return false;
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

    // The dialogue's first choices, each answer given at most once.
    answers->interleaved = PXN_FALSE;
    answers->fifthstate = PXN_FALSE;
    answers->seed = -1;
    answers->trees = FAST_TREES;
    answers->bootstraps = 0;
    answers->finish = FINISH_NONE;
    answers->threads = 1;
    const char *format = nullptr;
    const char *given[16] = {};
    int ngiven = 0;
    for (int k = 1; k < argc; k++) {
        const char *const arg = argv[k];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0)
            bad_argument(k == 1 ? "%s takes no further argument, but was given '%s'"
                                : "%s stands alone, but was given after '%s'",
                         arg, k == 1 ? argv[2] : argv[1]);
        static const char *const options[] = {
            "-i",     "-o",          "--format", "--interleaved", "--gap-fifth", "--seed",
            "--slow", "--bootstrap", "--polish", "--ratchet",     "--threads",   "-T"};
        bool known = false;
        for (const char *opt : options)
            known = known || std::strcmp(arg, opt) == 0;
        if (!known && arg[0] != '-' && arg[0] != '\0')
            bad_argument("unknown argument '%s' (an alignment is given as -i %s)", arg, arg);
        if (!known)
            bad_argument("unknown argument '%s'", arg);
        for (int g = 0; g < ngiven; g++)
            if (std::strcmp(given[g], arg) == 0)
                bad_argument("%s is given twice", arg);
        given[ngiven++] = arg;
        if (std::strcmp(arg, "--polish") == 0 || std::strcmp(arg, "--ratchet") == 0) {
            if (answers->finish != FINISH_NONE)
                bad_argument("--polish and --ratchet are one choice; %s was given after the other",
                             arg);
            answers->finish = FINISH_POLISH;
            if (arg[2] == 'r') {
                // A bare --ratchet takes rounds by the data's size; a number
                // after it is its rounds.
                const char *next = k + 1 < argc ? argv[k + 1] : "";
                const bool number = *next >= '0' && *next <= '9';
                answers->finish = number ? whole_number(arg, argv[++k], 1, MAX_RATCHET_ROUNDS, "")
                                         : RATCHET_BY_SIZE;
                if (answers->finish == 0)
                    bad_argument("--ratchet wants an integer in the range 1 to %ld inclusive, but "
                                 "was given '0'",
                                 MAX_RATCHET_ROUNDS);
            }
            continue;
        }
        const bool flag = std::strcmp(arg, "--interleaved") == 0 ||
                          std::strcmp(arg, "--gap-fifth") == 0 || std::strcmp(arg, "--slow") == 0;
        if (flag) {
            if (std::strcmp(arg, "--interleaved") == 0)
                answers->interleaved = PXN_TRUE;
            else if (std::strcmp(arg, "--gap-fifth") == 0)
                answers->fifthstate = PXN_TRUE;
            else
                answers->trees = SLOW_TREES;
            continue;
        }
        if (k + 1 >= argc)
            bad_argument("%s wants a value", arg);
        const char *const value = argv[++k];
        if (std::strcmp(arg, "-i") == 0 || std::strcmp(arg, "-o") == 0) {
            if (*value == '\0')
                bad_argument("%s wants a file name, but was given ''", arg);
            *(arg[1] == 'i' ? &infile_name : &outtree_name) = value;
        } else if (std::strcmp(arg, "--format") == 0) {
            format = value;
            if (std::strcmp(value, "phylip") == 0)
                input_format = Input_format::PHYLIP;
            else if (std::strcmp(value, "relaxed") == 0)
                input_format = Input_format::RELAXED;
            else if (std::strcmp(value, "fasta") == 0)
                input_format = Input_format::FASTA;
            else
                bad_argument("--format wants phylip, relaxed or fasta, but was given '%s'", value);
        } else if (std::strcmp(arg, "--seed") == 0) {
            answers->seed = whole_number(arg, value, 0, MAX_SEED, "");
        } else if (std::strcmp(arg, "--threads") == 0 || std::strcmp(arg, "-T") == 0) {
            answers->threads = whole_number(arg, value, 1, MAX_THREADS, "");
            if (answers->threads == 0)
                bad_argument("%s wants an integer in the range 1 to %ld inclusive, but was given "
                             "'%s'",
                             arg, MAX_THREADS, value);
        } else {
            // 0 is accepted, as RETURN is: no bootstrapping.
            answers->bootstraps = whole_number(arg, value, 1, MAX_BOOTSTRAPS, " (0 for none)");
        }
    }
    if (input_format == Input_format::FASTA && answers->interleaved == PXN_TRUE)
        bad_argument("--interleaved is a PHYLIP layout; a FASTA file has none (--format %s)",
                     format);
    // Trees written over the alignment would lose it.
    if (same_file(infile_name, outtree_name))
        bad_argument("the alignment '%s' and the tree file '%s' are the same file", infile_name,
                     outtree_name);
    return true;
}
