// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "support/fatal.h"
#include "support/files.h"

// The line on stderr of a fatal error that standard output could not show.
static std::string lost_stdout(const std::string &message)
{
    std::string re = "^";
    re += quote("pxn: standard output could not be written; fatal error: ");
    re += quote(message);
    re += "\n$";
    return re;
}

TEST(FilesDeathTest, CheckStdoutEndsTheRunOnAFailedFlushOrAnErrorState)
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

TEST(Files, WritesAndClosesAFile)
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

TEST(FilesDeathTest, OpenFailureMessageFollowsTheWholeMode)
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

TEST(FilesDeathTest, CloseReportsAnEarlierStreamErrorUnderTheGivenName)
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

TEST(FilesDeathTest, FailedCloseIsFatal)
{
    // The buffered write reaches the device only when the stream is closed.
    EXPECT_EXIT(stdout_to_stderr([] {
                    FILE *fp = clnopen("/dev/full", "w");
                    std::fputs("(a,b,c);\n", fp);
                    clnclose(fp, "outtree");
                }),
                testing::ExitedWithCode(1), fatal("cannot close file 'outtree'"));
}
