// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: options in place of the dialogue's answers.
#include "pxn.h"
#include "run/dialogue.h"

// With no arguments returns false at once: the dialogue asks. --help or
// --version alone prints the usage or the version and exits 0. Options set
// the answers, the file names and the input format and return true; a bad
// one prints an error and the usage and exits 2, all before anything is read
// or written.
bool command_line(int argc, char **argv, Answers *answers);
