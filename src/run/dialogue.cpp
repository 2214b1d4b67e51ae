// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/dialogue.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "search/schedule.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/text.h"

constexpr int BUFFER_SIZE = 2000;

// Every answer is read into this one buffer; a longer line arrives in pieces.
static char buffer[BUFFER_SIZE];

static int get_default_seed(void)
{
    const std::time_t tim = std::time(nullptr);
    PXN_ASSERT(tim != -1);
    const unsigned long ul_seed = static_cast<unsigned long>(tim) % (MAX_SEED + 1);
    PXN_ASSERT(ul_seed <= MAX_SEED);
    return static_cast<int>(ul_seed);
}

static void defaults(Params *prms)
{
    prms->runs = -1;
    prms->t0 = -1.0;
    prms->t1 = -1.0;
    prms->maxaccept = -1;
    prms->maxpropose = -1;
    prms->maxfail = -1;
    prms->interleaved = -1;
    prms->bootstraps = 0;
    prms->verbose = 0;
    prms->seed = get_default_seed();
    prms->threads = 1;
}

// A last answer without its line end is as fatal as no answer at all.
static void read_line(char *buffer)
{
    // The question must be on the screen before the answer is awaited, and a
    // standard output that takes nothing ends the run here, before infile or
    // outtree is opened: a closed one would otherwise lend its descriptor to
    // outtree and the console text would land in the trees.
    check_stdout();
    const char *got = std::fgets(buffer, BUFFER_SIZE, stdin);
    if (std::feof(stdin))
        crash("end-of-file on standard input");
    // A failed read leaves the buffer undefined and fails again on every
    // retry, so the question would be asked for ever.
    if (got == nullptr)
        crash("file error on standard input");
}

// Whole-line answers: "S\n" or "s\n", never "S \n" or "S\r\n".
static bool is_answer(const char *letter_line) { return cistrcmp(buffer, letter_line) == 0; }

// The number an answer gives, as strtol reads it; negative answers become
// huge, so one upper bound rejects them too.
static unsigned long number_answer(void)
{
    return static_cast<unsigned long>(std::strtol(buffer, nullptr, 10));
}

// Asks prompt until the answer is one of two letter lines; whether it was
// the first.
static Pxn_bool ask_choice(const char *prompt, const char *first, const char *second)
{
    do {
        std::printf("%s", prompt);
        read_line(buffer);
    } while (!is_answer(first) && !is_answer(second));
    return is_answer(first) ? PXN_TRUE : PXN_FALSE;
}

static void user_adjust(Params *prms)
{
    std::printf("The data matrix must be in a file named 'infile', in PHYLIP 3.6 format.\n"
                "Are the aligned sequences INTERLEAVED or SEQUENTIAL?\n");
    prms->interleaved = ask_choice("Enter I for INTERLEAVED or S for SEQUENTIAL:\n", "I\n", "S\n");

    std::printf("\nPlease choose treatment of gaps represented by '-' in the data matrix.\n"
                "These should usually be treated as UNKNOWN.\n");
    prms->fifthstate = ask_choice("Enter U for UNKNOWN or F for FIFTH STATE:\n", "F\n", "U\n");

    std::printf("\nPlease specify a random number seed, or use default.\n"
                "The default varies (it is taken from the system clock) and is recommended.\n");
    unsigned long seed;
    do {
        std::printf("Enter an integer in the range 0 to %ld inclusive,\n"
                    "or press RETURN for default:\n",
                    MAX_SEED);
        read_line(buffer);
        seed = is_answer("\n") ? static_cast<unsigned long>(prms->seed) : number_answer();
    } while (seed > MAX_SEED);
    prms->seed = static_cast<int>(seed);

    std::printf("\nPlease choose the duration of the analysis.\n"
                "If the data matrix contains a large number of sequences, a SLOW analysis\n"
                "might find a shorter tree.\n");
    prms->trees = ask_choice("Enter F for FAST or S for SLOW:\n", "F\n", "S\n") == PXN_TRUE
                      ? FAST_TREES
                      : SLOW_TREES;

    std::printf("\nPlease indicate whether you require bootstrapping.");
    unsigned long bootstraps;
    do {
        std::printf("\nEnter the number of bootstrap replicates required\n");
        std::printf("as an integer in the range 1 to %ld inclusive,\n"
                    "or press RETURN for no bootstrapping:\n",
                    MAX_BOOTSTRAPS);
        read_line(buffer);
        bootstraps = is_answer("\n") ? 0 : number_answer();
    } while (bootstraps > MAX_BOOTSTRAPS);
    prms->bootstraps = static_cast<long>(bootstraps);

    std::printf("\n");
}

void getparam(Params *prms)
{
    defaults(prms);
    user_adjust(prms);
}

void getparam_answered(Params *prms, const Answers *answers)
{
    defaults(prms);
    prms->interleaved = answers->interleaved;
    prms->fifthstate = answers->fifthstate;
    prms->threads = answers->threads;
    if (answers->seed != -1)
        prms->seed = static_cast<int>(answers->seed);
    prms->trees = answers->trees;
    prms->bootstraps = answers->bootstraps;
}

void params_change(Params *prms)
{
    const bool slow = prms->trees == SLOW_TREES;
    const Anneal_params_struct schedule = configured_schedule(prms->trees);
    prms->t0 = schedule.t0;
    prms->t1 = schedule.t1;
    prms->maxpropose = schedule.maxpropose;
    prms->maxaccept = schedule.maxaccept;
    prms->maxfail = schedule.maxfail;
    prms->runs = schedule.runs;
    // A slow analysis spends its larger budget on twice the runs as well.
    if (slow)
        prms->runs *= 2;
}
