// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "support/fatal.h"
#include "tree/tree_file.h"

namespace {

// OLD and REP1 differ, so comparing a file's whole content tells the file from before the run
// apart from the new run's output.
const std::string OLD = "old trees\n";
const std::string REP1 = "(S0,S1,(S2,S3));\n";
// A replicate cut short: more than the stream buffers, so part of it is in
// the file already when the run stops.
const std::string REP2_PART = std::string(10000, 'x');

// Tests that call chdir in their own process save this first and go back to it, since later tests
// share the working directory. If getcwd fails, the root directory stands in.
std::string cwd(void)
{
    char path[4096];
    return getcwd(path, sizeof path) != nullptr ? path : "/";
}

// Leaving out the two dot entries makes an empty directory give an empty list. Names are sorted
// because readdir promises no order, so a list to compare with must be in sorted order too.
std::vector<std::string> entries(const Temp_dir &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.path().c_str());
    while (const dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole of a death test's output: text, then a regular expression.
std::string whole(const std::string &text, const std::string &re = "")
{
    // The anchors make the match cover all of the output, so one extra message fails the test.
    // Only text is quoted; re is appended as it stands and keeps its meaning as an expression.
    std::string all = "^";
    all += quote(text);
    all += re;
    all += "$";
    return all;
}

// In the child of a death test: one finished replicate, then part of another.
FILE *write_one_and_a_half(const Temp_dir &dir, bool finish_one)
{
    // Status 5 is none that the death tests expect, so a failed chdir can't pass for the ending
    // under test. The parent's directory is untouched, as this runs in the child.
    if (chdir(dir.path().c_str()) != 0)
        std::exit(5);
    outtree_catch_signals();
    FILE *fp = outtree_open(outtree_name);
    if (finish_one) {
        std::fputs(REP1.c_str(), fp);
        // Puts REP1 in the file, not just in the stream's buffer, before the replicate is declared
        // finished.
        std::fflush(fp);
        outtree_replicate_done(fp);
    }
    // No outtree_replicate_done follows, so this text counts as unfinished and must not turn up in
    // outtree or outtree.partial after an early end.
    std::fputs(REP2_PART.c_str(), fp);
    return fp;
}

} // namespace

TEST(TreeFile, ReplacesTheOldFileOnlyWhenClosed)
{
    Temp_dir dir;
    write_file(dir.file("outtree"), OLD);
    chmod(dir.file("outtree").c_str(), 0640);
    const std::string here = cwd();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FILE *fp = outtree_open(outtree_name);
    std::fputs(REP1.c_str(), fp);
    std::fflush(fp);
    outtree_replicate_done(fp);
    // The replicate is flushed and declared finished, yet the name outtree must still show the old
    // content until outtree_close.
    EXPECT_EQ(read_file(dir.file("outtree")), OLD);
    EXPECT_EQ(entries(dir).size(), 2U) << "outtree and the file being written";
    outtree_close(fp);
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("outtree")), REP1);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"outtree"});
    struct stat st;
    ASSERT_EQ(stat(dir.file("outtree").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. With the common umask 022 a newly
    // created file would have 0644, so 0640 shows that the mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640U) << "the old file's permissions";
}

TEST(TreeFile, WritesThroughALink)
{
    Temp_dir dir;
    write_file(dir.file("target"), OLD);
    // A relative link target is resolved from the link's own directory, so this names the file
    // written just above.
    ASSERT_EQ(symlink("target", dir.file("outtree").c_str()), 0);
    const std::string here = cwd();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FILE *fp = outtree_open(outtree_name);
    std::fputs(REP1.c_str(), fp);
    outtree_close(fp);
    ASSERT_EQ(chdir(here.c_str()), 0);
    // readlink adds no terminating null. The zeroed array and the byte held back, 63 of 64 at
    // most, keep link a valid string.
    char link[64] = {};
    ASSERT_GT(readlink(dir.file("outtree").c_str(), link, sizeof link - 1), 0);
    // Had the link itself been replaced by a regular file, readlink would have failed and target
    // would still hold OLD.
    EXPECT_STREQ(link, "target");
    EXPECT_EQ(read_file(dir.file("target")), REP1);
}

// How a run that ends early leaves outtree, outtree.partial and the
// temporary file: by its own fatal path, by a failed write, by a signal.
TEST(TreeFileDeathTest, WhatARunThatEndsEarlyLeaves)
{
    enum How { FATAL, FAILED_WRITE, SIGNAL };
    struct Case {
        const char *what;
        How how;
        bool old, finished_one;
        std::string err; // regular expression
        // nullopt means the file must not exist, while an empty string means it must exist and be
        // empty, as in the third case.
        std::optional<std::string> outtree, partial;
    };
    const std::string failed = "\nFATAL ERROR: file error when writing unrooted tree\n";
    const Case cases[] = {
        {"fatal error: the finished replicates are put in place", FATAL, true, true,
         fatal("every tree has length 0"), REP1, std::nullopt},
        {"fatal error before a replicate finished: the old file is kept", FATAL, true, false,
         whole("\nFATAL ERROR: every tree has length 0\nThe file 'outtree' was left as it was "
               "before the run.\n",
               ENDING_AT),
         OLD, std::nullopt},
        {"fatal error before a replicate finished, no old file", FATAL, false, false,
         fatal("every tree has length 0"), "", std::nullopt},
        {"failed write: the old file is kept", FAILED_WRITE, true, true,
         whole(failed + "The file 'outtree' was left as it was before the run.\n", ENDING_AT), OLD,
         std::nullopt},
        {"failed write, no old file", FAILED_WRITE, false, true,
         whole(failed + "No file 'outtree' was written.\n", ENDING_AT), std::nullopt, std::nullopt},
        {"signal: the finished replicates go to outtree.partial", SIGNAL, true, true,
         whole("pxn: stopped by SIGTERM; 'outtree' was left as it was; the trees of 1 "
               "finished replicate are in 'outtree.partial'\n"),
         OLD, REP1},
        {"signal before a replicate finished", SIGNAL, false, false,
         whole("pxn: stopped by SIGTERM; no 'outtree' was written; no replicate had finished\n"),
         std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Temp_dir dir;
        if (c.old)
            write_file(dir.file("outtree"), OLD);
        const auto child = [&c, &dir] {
            FILE *fp = write_one_and_a_half(dir, c.finished_one);
            // If the signal did not end the process, control would reach the last crash call, and
            // the check for death by SIGTERM would fail.
            if (c.how == SIGNAL)
                std::raise(SIGTERM);
            if (c.how == FAILED_WRITE) {
                std::fgetc(fp); // sets the stream's error indicator, as a failed write does
                crash("file error when writing unrooted tree");
            }
            crash("every tree has length 0");
        };
        // Exiting with a status after catching the signal isn't enough: the process must die of
        // SIGTERM itself, so that its parent sees the true cause.
        if (c.how == SIGNAL)
            EXPECT_EXIT(stdout_to_stderr(child), testing::KilledBySignal(SIGTERM), c.err);
        else
            EXPECT_EXIT(stdout_to_stderr(child), testing::ExitedWithCode(1), c.err);
        // Filled in sorted order, outtree before outtree.partial, to match what entries returns.
        std::vector<std::string> want;
        if (c.outtree) {
            want.push_back("outtree");
            EXPECT_EQ(read_file(dir.file("outtree")), *c.outtree);
        }
        if (c.partial) {
            want.push_back("outtree.partial");
            EXPECT_EQ(read_file(dir.file("outtree.partial")), *c.partial);
        }
        EXPECT_EQ(entries(dir), want) << "nothing else is left, no temporary file";
    }
}

// A signal the run was started with ignored (nohup) stays ignored.
TEST(TreeFileDeathTest, AnIgnoredSignalStaysIgnored)
{
    Temp_dir dir;
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            FILE *fp = write_one_and_a_half(dir, true);
            std::raise(SIGHUP);
            outtree_close(fp);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
    // A normal close keeps everything written, the undeclared part included: 17 bytes of REP1 and
    // 10000 of REP2_PART.
    EXPECT_EQ(read_file(dir.file("outtree")), REP1 + REP2_PART);
}
