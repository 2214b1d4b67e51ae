// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line, the start-up check and the search of one replicate.
#include "pxn.h"
#include "run/dialogue.h"
#include "tree/tree_stack.h"

// The replicate's best trees, owned by main and filled by getsoln.
extern Treestack bstack_overall;

// With no arguments returns false at once: the dialogue asks. --help or
// --version alone prints the usage or the version and exits 0. Options set
// the answers, the file names and the input format and return true; a bad
// one prints an error and the usage and exits 2, all before anything is read
// or written.
bool command_line(int argc, char **argv, Answers *answers);
void pxn_initialize(void);
// Leaves the replicate's best trees in bstack_overall; returns their length.
long getsoln(Params rcstruct, const long *weight_arr, long *iter_p, Pxn_bool log_progress);
