// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The replicate table of pxn's saved standard output.
#include <string>
#include <vector>

// The number of trees of each replicate, from the first replicate table of
// the file; a file without one ends the run.
std::vector<long> read_report(const std::string &path);
