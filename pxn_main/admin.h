// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line, the start-up check and the search of one replicate.
#include "getparam.h"
#include "pxn.h"
#include "treestack.h"

// The replicate's best trees, owned by main and filled by getsoln.
extern Treestack bstack_overall;

// With no arguments returns at once. --help or --version alone prints the
// usage or the version and exits 0; anything else prints an error and the
// usage hint and exits 2.
void command_line(int argc, char **argv);
void pxn_initialize(void);
// Leaves the replicate's best trees in bstack_overall; returns their length.
long getsoln(Params rcstruct, const long *weight_arr, long *iter_p, Pxn_bool log_progress);
