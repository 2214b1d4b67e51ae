// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// End-of-run report, shared by the normal end and every fatal path.
#include "pxn.h"

// Prints the "Ending at:" report and flushes stdout; PXN_TRUE if stdout is in
// an error state.
Pxn_bool cleanup(void);
