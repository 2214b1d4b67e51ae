// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a fuzzing harness accepts as the end of a run. The program ends either
// normally or through crash, which prints "\nFATAL ERROR: ", its message and
// the "Ending at:" report, and exits with status 1. The harness sends
// standard output to memory and, when the process ends, checks that text;
// anything else (a message that no error of the program prints, text out of
// place, an exit that bypasses crash) aborts the process, and the fuzzer
// records the input as a crash.
#include <string_view>

// The text a fatal end printed: everything before "\nFATAL ERROR: ", and the
// message itself.
using Fatal_check = bool (*)(std::string_view before, std::string_view message);

// Sends standard output to memory and arms the check at exit.
void outcome_begin(Fatal_check check);
// The output so far.
std::string_view outcome_text(void);
// The harness checked its normal end: exit with status 0.
[[noreturn]] void outcome_normal_end(void);
// Shows why the run is refused, and the output, on standard error; aborts.
[[noreturn]] void outcome_refuse(const char *why);

// Small parsers for the checks: each takes what it matches off the front.
bool take(std::string_view &s, std::string_view literal);
// Blanks (as %5ld pads), an optional minus sign, then at least one digit.
bool take_number(std::string_view &s);
