// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Weighted Fitch length; recomputes only the dirty internal records.
#include "tree/tree_array.h"

long getplen(Branch *barray, const long root, const long m, const long n, const long *weights);
