// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pxn-consensus's command line: what to read, what to write, and how.
#include <string>
#include <vector>

struct Options {
    std::string input, output, report, support_on;
    std::vector<std::string> inputs; // input first: one TREEFILE, or tallies
    bool majority = false, greedy = false, splits = false, distinct = false, tally = false;
    double min_support = -1.0;
    // A consensus by support, whose nodes are labelled.
    bool labels() const { return majority || greedy || min_support >= 0.0; }
};

// The options of argv. A wrong command line ends the run with status 2 and
// the usage on standard error; --help and --version end it with 0.
Options parse_args(int argc, char **argv);

// Ends the run with the message, the usage and status 2.
[[noreturn]] void usage_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the run where the input does not go with the options: several files
// that are not tallies, or tallies with what needs trees.
void check_input(const Options &o, bool tallies);
