// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files are opened and closed only here (outtree's temporary file in
// tree/tree_file.cpp), so no caller tests for failure.
#include <cstdio>

FILE *clnopen(const char *nam, const char *mod);
// Does nothing for null; a stream error from any earlier write is fatal here.
void clnclose(FILE *fp, const char *fnam);
// Flushes stdout; fatal if that fails or stdout is in an error state.
void check_stdout(void);
