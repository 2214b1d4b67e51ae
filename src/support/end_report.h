// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-of-run report, shared by the normal end and every fatal path.
#include "pxn.h"

// Prints the "Ending at:" report and flushes stdout; PXN_TRUE if stdout is in
// an error state.
Pxn_bool cleanup(void);
// When stdout could not be written, nothing the run printed was seen: one
// line on stderr says so, with what (line ends in it become blanks).
void report_lost_stdout(const char *what);
