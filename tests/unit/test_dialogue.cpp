// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "run/dialogue.h"
#include "search/schedule.h"
#include "support.h"

// The dialogue's texts, each printed once before its first prompt.
constexpr const char *LAYOUT_INTRO =
    "The data matrix must be in a file named 'infile', in PHYLIP 3.6 format.\n"
    "Are the aligned sequences INTERLEAVED or SEQUENTIAL?\n";
constexpr const char *LAYOUT_PROMPT = "Enter I for INTERLEAVED or S for SEQUENTIAL:\n";
constexpr const char *GAPS_INTRO =
    "\nPlease choose treatment of gaps represented by '-' in the data matrix.\n"
    "These should usually be treated as UNKNOWN.\n";
constexpr const char *GAPS_PROMPT = "Enter U for UNKNOWN or F for FIFTH STATE:\n";
constexpr const char *SEED_INTRO =
    "\nPlease specify a random number seed, or use default.\n"
    "The default varies (it is taken from the system clock) and is recommended.\n";
constexpr const char *SEED_PROMPT =
    "Enter an integer in the range 0 to 900000000 inclusive,\nor press RETURN for default:\n";
constexpr const char *DURATION_INTRO =
    "\nPlease choose the duration of the analysis.\n"
    "If the data matrix contains a large number of sequences, a SLOW analysis\n"
    "might find a shorter tree.\n";
constexpr const char *DURATION_PROMPT = "Enter F for FAST or S for SLOW:\n";
constexpr const char *BOOT_INTRO = "\nPlease indicate whether you require bootstrapping.";
constexpr const char *BOOT_PROMPT = "\nEnter the number of bootstrap replicates required\n"
                                    "as an integer in the range 1 to 1000000 inclusive,\n"
                                    "or press RETURN for no bootstrapping:\n";

// How often each question is asked.
struct Asked {
    int layout = 1, gaps = 1, seed = 1, duration = 1, boot = 1;
};

static std::string repeat(const char *text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

// The complete text of a dialogue that ends normally.
static std::string transcript(const Asked &n)
{
    return LAYOUT_INTRO + repeat(LAYOUT_PROMPT, n.layout) + GAPS_INTRO +
           repeat(GAPS_PROMPT, n.gaps) + SEED_INTRO + repeat(SEED_PROMPT, n.seed) + DURATION_INTRO +
           repeat(DURATION_PROMPT, n.duration) + BOOT_INTRO + repeat(BOOT_PROMPT, n.boot) + "\n";
}

constexpr const char *EOF_END =
    "\nFATAL ERROR: end-of-file on standard input\n\nEnding at: <clock>\n\n";

struct Dialogue {
    int status;      // exit status of the child, -1 if it did not exit
    std::string out; // its standard output, clock masked
    Params prms;     // as the dialogue left it, when status is 0
};

// Runs getparam in a child whose standard input is a pipe already holding
// the answers and closed behind them, or the file at stdin_path.
static Dialogue run_dialogue(const std::string &answers, const char *stdin_path = nullptr)
{
    Temp_dir dir;
    const std::string out_path = dir.file("stdout"), prms_path = dir.file("params");
    int fds[2];
    if (pipe(fds) != 0)
        ADD_FAILURE() << "pipe";
    // All written before the child starts: it must fit the pipe.
    EXPECT_LT(answers.size(), 65536U);
    EXPECT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(fds[1]);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = stdin_path != nullptr ? open(stdin_path, O_RDONLY) : fds[0];
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(9);
        std::clearerr(stdin);
        Params prms;
        getparam(&prms);
        std::fflush(stdout);
        FILE *fp = std::fopen(prms_path.c_str(), "wb");
        if (fp == nullptr || std::fwrite(&prms, sizeof prms, 1, fp) != 1 || std::fclose(fp) != 0)
            _exit(8);
        _exit(0);
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Dialogue d{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, mask_clock(read_file(out_path)), {}};
    const std::string raw = read_file(prms_path);
    if (raw.size() == sizeof d.prms)
        std::memcpy(&d.prms, raw.data(), sizeof d.prms);
    return d;
}

TEST(Dialogue, PlainAnswersGiveTheFullTranscriptAndRecord)
{
    const Dialogue d = run_dialogue("s\nu\n12345\nf\n\n");
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.out, transcript({}));
    EXPECT_EQ(d.prms.interleaved, PXN_FALSE);
    EXPECT_EQ(d.prms.fifthstate, PXN_FALSE);
    EXPECT_EQ(d.prms.seed, 12345);
    EXPECT_EQ(d.prms.trees, 30000);
    EXPECT_EQ(d.prms.bootstraps, 0);
    EXPECT_EQ(d.prms.verbose, 0);
    // The schedule is left to params_change.
    EXPECT_EQ(d.prms.runs, -1);
    EXPECT_EQ(d.prms.t0, -1.0);
    EXPECT_EQ(d.prms.t1, -1.0);
    EXPECT_EQ(d.prms.maxaccept, -1);
    EXPECT_EQ(d.prms.maxpropose, -1);
    EXPECT_EQ(d.prms.maxfail, -1);
}

TEST(Dialogue, LetterAnswersInEitherCase)
{
    struct Case {
        const char *answers;
        Pxn_bool interleaved, fifthstate;
        long trees;
    };
    const Case cases[] = {{"I\nU\n\nF\n\n", PXN_TRUE, PXN_FALSE, 30000},
                          {"i\nf\n\ns\n\n", PXN_TRUE, PXN_TRUE, 500000},
                          {"S\nF\n\nS\n\n", PXN_FALSE, PXN_TRUE, 500000},
                          {"s\nu\n\nf\n\n", PXN_FALSE, PXN_FALSE, 30000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        const Dialogue d = run_dialogue(c.answers);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.out, transcript({}));
        EXPECT_EQ(d.prms.interleaved, c.interleaved);
        EXPECT_EQ(d.prms.fifthstate, c.fifthstate);
        EXPECT_EQ(d.prms.trees, c.trees);
    }
}

// Only the prompt is repeated, never the text before it; the bootstrap
// question repeats both its lines.
TEST(Dialogue, InvalidAnswersAskAgainWithoutAMessage)
{
    const std::string answers = "ss\n s\n\nS \nS\r\nx\ni\n" // layout, 7 times
                                "\nuu\nF\n"                 // gaps, 3 times
                                "-1\n900000001\n\n"         // seed, 3 times
                                "FAST\nslow\n f\nF\n"       // duration, 4 times
                                "-5\n1000001\n2\n";         // bootstraps, 3 times
    const Dialogue d = run_dialogue(answers);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.out, transcript({7, 3, 3, 4, 3}));
    EXPECT_EQ(d.prms.interleaved, PXN_TRUE);
    EXPECT_EQ(d.prms.fifthstate, PXN_TRUE);
    EXPECT_EQ(d.prms.trees, 30000);
    EXPECT_EQ(d.prms.bootstraps, 2);
}

// Numbers are read as strtol reads them and then compared as unsigned
// 64-bit values, so negative answers are out of range like large ones.
TEST(Dialogue, SeedAnswers)
{
    struct Case {
        const char *answer;
        bool accepted;
        int seed;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"900000000", true, 900000000},
        {"900000001", false, 0},
        {"-1", false, 0},
        {"4294967301", false, 0}, // 2^32 + 5: would pass as 5 if cut to 32 bits
        {"99999999999999999999", false, 0},
        {"-99999999999999999999", false, 0},
        {"abc", true, 0},
        {"123abc", true, 123},
        {"   77", true, 77},
        {"\t+8 9", true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const Dialogue d = run_dialogue(std::string("s\nu\n") + c.answer + "\n42\nf\n\n");
        ASSERT_EQ(d.status, 0);
        // A refused answer leaves 42 to be the seed; after an accepted one
        // 42 is a wrong answer to the duration question.
        Asked asked;
        asked.seed = c.accepted ? 1 : 2;
        asked.duration = c.accepted ? 2 : 1;
        EXPECT_EQ(d.out, transcript(asked));
        EXPECT_EQ(d.prms.seed, c.accepted ? c.seed : 42);
    }
}

TEST(Dialogue, ReturnKeepsTheClockSeedTakenWhenTheDialogueBegan)
{
    const unsigned long before = static_cast<unsigned long>(std::time(nullptr)) % 900000001;
    const Dialogue d = run_dialogue("s\nu\n\nf\n\n");
    const unsigned long after = static_cast<unsigned long>(std::time(nullptr)) % 900000001;
    ASSERT_EQ(d.status, 0);
    EXPECT_GE(static_cast<unsigned long>(d.prms.seed), before);
    EXPECT_LE(static_cast<unsigned long>(d.prms.seed), after);
}

TEST(Dialogue, BootstrapAnswers)
{
    struct Case {
        const char *answer;
        bool accepted;
        long bootstraps;
    };
    const Case cases[] = {{"", true, 0},
                          {"0", true, 0},
                          {"1000000", true, 1000000},
                          {"1000001", false, 0},
                          {"-1", false, 0},
                          {"-4294967296", false, 0},
                          {"none", true, 0},
                          {"17 replicates", true, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const Dialogue d = run_dialogue(std::string("s\nu\n\nf\n") + c.answer + "\n3\n");
        ASSERT_EQ(d.status, 0);
        Asked asked;
        asked.boot = c.accepted ? 1 : 2;
        EXPECT_EQ(d.out, transcript(asked));
        EXPECT_EQ(d.prms.bootstraps, c.accepted ? c.bootstraps : 3);
    }
}

// A line longer than 1999 characters is taken in pieces of 1999, each
// piece one answer.
TEST(Dialogue, LongLinesAreReadInPieces)
{
    const std::string pieces = std::string(1999, 'x') + std::string(1999, 'y') + "S\n";
    const Dialogue d = run_dialogue(pieces + "u\n\nf\n\n");
    ASSERT_EQ(d.status, 0);
    Asked asked;
    asked.layout = 3;
    EXPECT_EQ(d.out, transcript(asked));
    EXPECT_EQ(d.prms.interleaved, PXN_FALSE);
}

// A NUL ends an answer's text, so the letter before it stands alone.
TEST(Dialogue, NulByteEndsTheAnswer)
{
    const Dialogue d = run_dialogue(std::string("I\0\n", 3) + "S\nu\n\nf\n\n");
    ASSERT_EQ(d.status, 0);
    Asked asked;
    asked.layout = 2;
    EXPECT_EQ(d.out, transcript(asked));
    EXPECT_EQ(d.prms.interleaved, PXN_FALSE);
}

TEST(Dialogue, EndOfInputIsFatal)
{
    struct Case {
        const char *answers;
        std::string want;
    };
    const std::string to_seed = std::string(LAYOUT_INTRO) + LAYOUT_PROMPT + GAPS_INTRO +
                                GAPS_PROMPT + SEED_INTRO + SEED_PROMPT;
    const std::string to_boot =
        to_seed + DURATION_INTRO + DURATION_PROMPT + BOOT_INTRO + BOOT_PROMPT;
    const Case cases[] = {
        {"", std::string(LAYOUT_INTRO) + LAYOUT_PROMPT + EOF_END},
        {"s\nu\n", to_seed + EOF_END},
        {"s\nu\n\nf\n", to_boot + EOF_END},
        // Read, but without its line end: still the end of the input.
        {"s\nu\n\nf\n3", to_boot + EOF_END},
        {"s\nu\n7", to_seed + EOF_END},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        const Dialogue d = run_dialogue(c.answers);
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.out, c.want);
    }
}

// A read that fails would fail again on every retry: the dialogue stops.
TEST(Dialogue, ReadErrorIsFatal)
{
    Temp_dir dir;
    const Dialogue d = run_dialogue("", dir.path().c_str());
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, std::string(LAYOUT_INTRO) + LAYOUT_PROMPT +
                         "\nFATAL ERROR: file error on standard input\n\nEnding at: <clock>\n\n");
}

// A child running getparam on the descriptors in and out (out < 0: standard
// output closed); it closes the parent's ends of the pipes.
static pid_t start_dialogue(int in, int out, int parent_in, int parent_out)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (parent_in >= 0)
            close(parent_in);
        if (parent_out >= 0)
            close(parent_out);
        if (dup2(in, STDIN_FILENO) < 0)
            _exit(9);
        if (out >= 0 ? dup2(out, STDOUT_FILENO) < 0 : close(STDOUT_FILENO) != 0)
            _exit(9);
        std::clearerr(stdin);
        Params prms;
        getparam(&prms);
        _exit(std::fflush(stdout) == 0 ? 0 : 7);
    }
    return pid;
}

static int exit_status(pid_t pid)
{
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Driven through pipes, as by another program: the first question must
// arrive while the dialogue waits for its answer, not when it ends.
TEST(Dialogue, QuestionArrivesBeforeItsAnswerIsAwaited)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = start_dialogue(in[0], out[1], in[1], out[0]);
    close(in[0]);
    close(out[1]);
    const std::string first = std::string(LAYOUT_INTRO) + LAYOUT_PROMPT;
    std::string got;
    char chunk[4096];
    while (got.size() < first.size()) {
        pollfd pfd{out[0], POLLIN, 0};
        if (poll(&pfd, 1, 60000) != 1)
            break; // never shown: kill the child below
        const ssize_t k = read(out[0], chunk, sizeof chunk);
        if (k <= 0)
            break;
        got.append(chunk, static_cast<std::size_t>(k));
    }
    EXPECT_EQ(got, first);
    const std::string answers = "s\nu\n\nf\n\n";
    if (got != first)
        kill(pid, SIGKILL);
    else
        EXPECT_EQ(write(in[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
    close(in[1]);
    for (ssize_t k; (k = read(out[0], chunk, sizeof chunk)) > 0;)
        got.append(chunk, static_cast<std::size_t>(k));
    close(out[0]);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(got, transcript({}));
}

// A standard output that takes nothing ends the run at the first question,
// before a single answer is read (and so before infile or outtree is opened).
TEST(Dialogue, UnwritableStandardOutputEndsTheDialogueBeforeAnyAnswer)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "standard output closed" : "standard output on /dev/full");
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const std::string answers = "s\nu\n\nf\n\n";
        ASSERT_EQ(write(in[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
        close(in[1]);
        const int full = closed ? -1 : open("/dev/full", O_WRONLY);
        if (!closed) {
            ASSERT_GE(full, 0);
        }
        const pid_t pid = start_dialogue(in[0], full, -1, -1);
        if (full >= 0)
            close(full);
        EXPECT_EQ(exit_status(pid), 1);
        char left[64];
        EXPECT_EQ(read(in[0], left, sizeof left), static_cast<ssize_t>(answers.size()));
        close(in[0]);
    }
}

TEST(Dialogue, ParamsChangeCopiesTheScheduleAndDoublesSlowRuns)
{
    for (const long trees : {30000L, 500000L}) {
        SCOPED_TRACE(trees);
        Params prms = {};
        prms.seed = 99;
        prms.trees = trees;
        prms.bootstraps = 5;
        params_change(&prms);
        const Anneal_params_struct s = self_configure(trees);
        EXPECT_EQ(prms.t0, s.t0);
        EXPECT_EQ(prms.t1, s.t1);
        EXPECT_EQ(prms.maxpropose, s.maxpropose);
        EXPECT_EQ(prms.maxaccept, s.maxaccept);
        EXPECT_EQ(prms.maxfail, s.maxfail);
        EXPECT_EQ(prms.runs, trees == 500000 ? 2 : 1);
        EXPECT_EQ(prms.seed, 99);
        EXPECT_EQ(prms.trees, trees);
        EXPECT_EQ(prms.bootstraps, 5);
    }
}
