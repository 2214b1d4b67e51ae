// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fatal errors. Both print to stdout, run the end-of-run report, exit 1.

[[noreturn]] void crash(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void pxn_assertion_fail(const char *test, const char *file, int line);

// What a layer above must put in order when the run ends on an error: crash
// calls it once, after its message and before the end-of-run report. The tree
// file registers its own here, so the fatal path needs nothing above it.
void crash_settle_with(void (*settle)(void));

// Always compiled in. The condition's text is the message, so write it as the
// message must read; __FILE_NAME__ keeps the build directory out of it.
#define PXN_ASSERT(cond) ((cond) ? (void)0 : pxn_assertion_fail(#cond, __FILE_NAME__, __LINE__))
