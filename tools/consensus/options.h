// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pxn-consensus's command line: what to read, what to write, and how.
#include <string>

struct Options {
    std::string input, output, report, support_on;
    bool majority = false, greedy = false, splits = false, distinct = false;
    double min_support = -1.0;
    // A consensus by support, whose nodes are labelled.
    bool labels() const { return majority || greedy || min_support >= 0.0; }
};

// The options of argv. A wrong command line ends the run with status 2 and
// the usage on standard error; --help and --version end it with 0.
Options parse_args(int argc, char **argv);
