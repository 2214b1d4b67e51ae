// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "newick.h"

namespace {

// Reads the replicate table by splitting each line into words: lines are skipped until the four
// column titles match, then rows are taken until one is not four plain numbers. The result holds
// the third column, with replicate r at index r - 1.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        const std::size_t s = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        if (i > s)
            w.push_back(line.substr(s, i - s));
    }
    return w;
}

bool all_digits(const std::string &s)
{
    // At most 18 digits, so that strtol cannot overflow a 64-bit long.
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<long> read_report(const std::string &path)
{
    std::FILE *fp = std::fopen(path.c_str(), "r");
    if (fp == nullptr)
        fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    std::vector<long> trees;
    bool in_table = false;
    long line_no = 0;
    char *buf = nullptr;
    std::size_t cap = 0;
    ssize_t len;
    while ((len = getline(&buf, &cap, fp)) >= 0) {
        line_no++;
        const std::vector<std::string> w = words(std::string(buf, static_cast<std::size_t>(len)));
        if (!in_table) {
            in_table =
                w == std::vector<std::string>{"Replicate:", "Rearrangements:", "Trees:", "Length:"};
            continue;
        }
        if (w.size() != 4 || !std::all_of(w.begin(), w.end(), all_digits))
            break;
        const long rep = std::strtol(w[0].c_str(), nullptr, 10);
        // Replicates must run 1, 2, 3 without a gap, because only the position in trees records
        // the number: after two rows the next must say 3.
        if (rep != static_cast<long>(trees.size()) + 1)
            fail("%s: line %ld: replicate %ld where %ld was expected", path.c_str(), line_no, rep,
                 static_cast<long>(trees.size()) + 1);
        trees.push_back(std::strtol(w[2].c_str(), nullptr, 10));
    }
    // getline returns -1 for an error as for the end, so the two are told apart here, before
    // fclose ends the stream. It is reported first, since a broken read can look like a missing
    // table.
    const bool bad = std::ferror(fp);
    std::free(buf);
    std::fclose(fp);
    if (bad)
        fail("cannot read %s", path.c_str());
    if (!in_table)
        fail("%s holds no replicate table: no line 'Replicate: Rearrangements: Trees: Length:' "
             "as a bootstrap run of pxn prints it",
             path.c_str());
    if (trees.empty())
        fail("%s: the replicate table has no rows", path.c_str());
    return trees;
}
