// SPDX-License-Identifier: GPL-3.0-or-later
// The run's shared records, defined once in the library, so that the
// program, the tests, the benchmarks and the fuzzing harnesses all link the
// same ones.
#include "alignment/matrix.h"
#include "run/replicate.h"

Dataptr matrix = nullptr;
Treestack bstack_overall;
