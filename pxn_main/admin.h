// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up check and the search of one replicate.
#include "getparam.h"
#include "pxn.h"
#include "treestack.h"

// The replicate's best trees, owned by main and filled by getsoln.
extern Treestack bstack_overall;

void pxn_initialize(void);
// Leaves the replicate's best trees in bstack_overall; returns their length.
long getsoln(Params rcstruct, const long *weight_arr, long *iter_p, Pxn_bool log_progress);
