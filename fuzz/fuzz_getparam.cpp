// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing harness of the dialogue: getparam on the input as standard input.
// A normal end must leave a record within its invariants and a transcript
// made of the dialogue's own texts; a fatal end must be the end of the input
// (or a read error) after such a transcript.
//   fuzz_getparam [FILE]   the answers from FILE, or from standard input
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "outcome.h"
#include "run/dialogue.h"

constexpr std::string_view LAYOUT_INTRO =
    "The data matrix must be in a file named 'infile', in PHYLIP 3.6 format.\n"
    "Are the aligned sequences INTERLEAVED or SEQUENTIAL?\n";
constexpr std::string_view LAYOUT_PROMPT = "Enter I for INTERLEAVED or S for SEQUENTIAL:\n";
constexpr std::string_view GAPS_INTRO =
    "\nPlease choose treatment of gaps represented by '-' in the data matrix.\n"
    "These should usually be treated as UNKNOWN.\n";
constexpr std::string_view GAPS_PROMPT = "Enter U for UNKNOWN or F for FIFTH STATE:\n";
constexpr std::string_view SEED_INTRO =
    "\nPlease specify a random number seed, or use default.\n"
    "The default varies (it is taken from the system clock) and is recommended.\n";
constexpr std::string_view SEED_PROMPT =
    "Enter an integer in the range 0 to 900000000 inclusive,\nor press RETURN for default:\n";
constexpr std::string_view DURATION_INTRO =
    "\nPlease choose the duration of the analysis.\n"
    "If the data matrix contains a large number of sequences, a SLOW analysis\n"
    "might find a shorter tree.\n";
constexpr std::string_view DURATION_PROMPT = "Enter F for FAST or S for SLOW:\n";
constexpr std::string_view BOOT_INTRO = "\nPlease indicate whether you require bootstrapping.";
constexpr std::string_view BOOT_PROMPT = "\nEnter the number of bootstrap replicates required\n"
                                         "as an integer in the range 1 to 1000000 inclusive,\n"
                                         "or press RETURN for no bootstrapping:\n";

// Takes one question (its text, then its prompt once or more) off the front;
// false if the text is not there. A question that was asked but never
// answered ends the transcript: *last is then true.
static bool take_question(std::string_view &s, std::string_view intro, std::string_view prompt,
                          bool *last)
{
    if (!take(s, intro) || !take(s, prompt))
        return false;
    while (take(s, prompt)) {
    }
    *last = s.empty();
    return true;
}

// The dialogue's texts in order, as far as they go; complete is true when
// all five questions and the closing empty line are there.
static bool transcript(std::string_view s, bool *complete)
{
    bool last = false;
    *complete = false;
    const std::string_view q[5][2] = {{LAYOUT_INTRO, LAYOUT_PROMPT},
                                      {GAPS_INTRO, GAPS_PROMPT},
                                      {SEED_INTRO, SEED_PROMPT},
                                      {DURATION_INTRO, DURATION_PROMPT},
                                      {BOOT_INTRO, BOOT_PROMPT}};
    for (const auto &question : q) {
        if (!take_question(s, question[0], question[1], &last))
            return false;
        if (last)
            return true;
    }
    *complete = s == "\n";
    return *complete;
}

static bool dialogue_fatal(std::string_view before, std::string_view message)
{
    bool complete;
    return (message == "end-of-file on standard input" ||
            message == "file error on standard input") &&
           transcript(before, &complete) && !complete;
}

static void check(bool ok, const char *why)
{
    if (!ok)
        outcome_refuse(why);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::freopen(argv[1], "rb", stdin) == nullptr)
        std::exit(2);
    outcome_begin(dialogue_fatal);
    Params prms;
    getparam(&prms);
    bool complete;
    check(transcript(outcome_text(), &complete) && complete, "a transcript out of order");
    check(prms.seed >= 0 && prms.seed <= MAX_SEED, "a seed out of range");
    check(prms.trees == 30000 || prms.trees == 500000, "a duration that was not offered");
    check(prms.bootstraps >= 0 && prms.bootstraps <= 1000000, "replicates out of range");
    check(prms.interleaved == PXN_TRUE || prms.interleaved == PXN_FALSE, "no layout");
    check(prms.fifthstate == PXN_TRUE || prms.fifthstate == PXN_FALSE, "no gap treatment");
    check(prms.verbose == 0 && prms.runs == -1 && prms.maxfail == -1, "schedule fields set");
    outcome_normal_end();
}
