// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "support/end_report.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"
#include "support/text.h"

TEST(ErrDeathTest, CrashPrintsItsMessageOnALineOfItsOwnThenTheReport)
{
    struct Case {
        const char *before, *want;
    };
    // An unfinished line is ended; after a finished one an empty line stands.
    const Case cases[] = {{"", "^\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"},
                          {"partial", "^partial\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"},
                          {"done\n", "^done\n\nFATAL ERROR: bad thing 42\n" ENDING_AT "$"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EXIT(stdout_to_stderr([&c] {
                        std::printf("%s", c.before);
                        crash("bad %s %ld", "thing", 42L);
                    }),
                    testing::ExitedWithCode(1), c.want);
    }
}

// Fails its check when asked to; otherwise tells the line the check is on.
static int check_line(bool fail) { return fail ? (PXN_ASSERT(1 + 1 == 3), 0) : __LINE__; }

TEST(ErrDeathTest, FailedCheckNamesTheBareFileTheLineAndTheCondition)
{
    EXPECT_EXIT(stdout_to_stderr([] { check_line(true); }), testing::ExitedWithCode(1),
                fatal("assertion failed at 'test_fatal.cpp' line " +
                      std::to_string(check_line(false)) + ": 1 + 1 == 3"));
}

TEST(CleanupDeathTest, ReportsTheStateOfStandardOutput)
{
    EXPECT_EXIT(stdout_to_stderr([] { std::exit(cleanup() == PXN_FALSE ? 0 : 2); }),
                testing::ExitedWithCode(0), "^" ENDING_AT "$");
    // Reading a write-only stream sets its error indicator.
    EXPECT_EXIT(stdout_to_stderr([] {
                    std::fgetc(stdout);
                    std::exit(cleanup() == PXN_TRUE ? 3 : 4);
                }),
                testing::ExitedWithCode(3), "^" ENDING_AT "$");
}

// The line on stderr of a fatal error that standard output could not show.
static std::string lost_stdout(const std::string &message)
{
    std::string re = "^";
    re += quote("pxn: standard output could not be written; fatal error: ");
    re += quote(message);
    re += "\n$";
    return re;
}

TEST(FopsDeathTest, CheckStdoutEndsTheRunOnAFailedFlushOrAnErrorState)
{
    // The message cannot reach a full device: one line on stderr tells it.
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr)
                std::exit(5);
            std::printf("lost");
            check_stdout();
            std::exit(0);
        },
        testing::ExitedWithCode(1), lost_stdout("write error on standard output"));
    std::string shown = fatal("file error on standard output");
    shown.pop_back(); // the line on stderr follows
    shown += lost_stdout("file error on standard output").substr(1);
    EXPECT_EXIT(stdout_to_stderr([] {
                    std::fgetc(stdout);
                    check_stdout();
                }),
                testing::ExitedWithCode(1), shown);
}

TEST(Fops, WritesAndClosesAFile)
{
    Temp_dir dir;
    const std::string path = dir.file("outtree");
    FILE *fp = clnopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs("(a,b,c);\n", fp);
    clnclose(fp, "outtree");
    EXPECT_EQ(read_file(path), "(a,b,c);\n");
    clnclose(nullptr, "outtree"); // nothing to close, nothing to report
}

TEST(FopsDeathTest, OpenFailureMessageFollowsTheWholeMode)
{
    Temp_dir dir;
    const std::string missing = dir.file("infile");
    const std::string nodir = dir.file("none/outtree");
    struct Case {
        std::string name;
        const char *mode;
        std::string want;
    };
    const Case cases[] = {
        {missing, "r", "cannot open file '" + missing + "' for reading"},
        {nodir, "w", "cannot create file '" + nodir + "'"},
        {nodir, "a", "cannot open file '" + nodir + "' for appending to"},
        {missing, "rb", "cannot open file '" + missing + "' with mode 'rb'"},
        {nodir, "w+", "cannot open file '" + nodir + "' with mode 'w+'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EXIT(stdout_to_stderr([&c] { clnopen(c.name.c_str(), c.mode); }),
                    testing::ExitedWithCode(1), fatal(c.want));
    }
}

TEST(FopsDeathTest, CloseReportsAnEarlierStreamErrorUnderTheGivenName)
{
    Temp_dir dir;
    const std::string path = dir.file("data");
    write_file(path, "ACGT\n");
    // A write to a stream opened for reading fails and sets the indicator.
    EXPECT_EXIT(stdout_to_stderr([&path] {
                    FILE *fp = clnopen(path.c_str(), "r");
                    std::fputc('x', fp);
                    clnclose(fp, "infile");
                }),
                testing::ExitedWithCode(1), fatal("file error on file 'infile'"));
    // A directory opens for reading; the read fails.
    EXPECT_EXIT(stdout_to_stderr([&dir] {
                    FILE *fp = clnopen(dir.path().c_str(), "r");
                    std::getc(fp);
                    clnclose(fp, "infile");
                }),
                testing::ExitedWithCode(1), fatal("file error on file 'infile'"));
}

TEST(FopsDeathTest, FailedCloseIsFatal)
{
    // The buffered write reaches the device only when the stream is closed.
    EXPECT_EXIT(stdout_to_stderr([] {
                    FILE *fp = clnopen("/dev/full", "w");
                    std::fputs("(a,b,c);\n", fp);
                    clnclose(fp, "outtree");
                }),
                testing::ExitedWithCode(1), fatal("cannot close file 'outtree'"));
}

TEST(Mops, ZeroBytesIsNullAndAnEmptyStringOneByte)
{
    testing::internal::CaptureStdout();
    void *none = alloc(0, "nothing");
    Malloc_ptr<char> text(salloc(0, "empty name"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(text.get(), nullptr);
    text.get()[0] = '\0'; // the sanitizer build checks the byte is there
    EXPECT_EQ(printed, "");
}

TEST(MopsDeathTest, RequestsBeyondTheLimitAreRefusedAsOutOfMemory)
{
    // Never handed to the heap: these would be granted on many machines.
    for (const std::size_t bytes : {std::size_t{2147483646}, std::size_t{SIZE_MAX}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EXIT(stdout_to_stderr([bytes] { alloc(bytes, "state sets"); }),
                    testing::ExitedWithCode(1),
                    fatal("out of memory: cannot allocate for state sets"));
    }
}

TEST(MopsDeathTest, HeapRefusalIsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap ignores the address-space limit";
#else
    EXPECT_EXIT(stdout_to_stderr([] {
                    const rlimit limit = {256UL << 20, 256UL << 20};
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        std::exit(5);
                    alloc(2147483645, "row pointers");
                }),
                testing::ExitedWithCode(1),
                fatal("out of memory: cannot allocate for row pointers"));
#endif
}

TEST(MopsDeathTest, NegativeStringLengthIsAnInternalFault)
{
    EXPECT_EXIT(stdout_to_stderr([] { salloc(-1, "name"); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'memory\\.cpp' line [0-9]+: len >= 0\n");
}

TEST(Sops, CistrcmpIsAnEqualityTestIgnoringCase)
{
    struct Case {
        const char *s1, *s2;
        long want;
    };
    const Case cases[] = {{"s\n", "S\n", 0},   {"S", "S\n", 1}, {"", "", 0},      {"I\n", "S\n", 1},
                          {"ab", "AB", 0},     {"ab", "ba", 1}, {"S\n", "S", 1},  {"\n", "\n", 0},
                          {"S\r\n", "S\n", 1}, {"a", "", 1},    {"AbC", "aBc", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.s1 << "\" vs \"" << c.s2 << '"');
        EXPECT_EQ(cistrcmp(c.s1, c.s2), c.want);
    }
}
