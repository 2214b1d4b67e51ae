// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/end_report.h"

// Runs the fatal exit: message, hook, end report, then exit. If the report finds stdout in error,
// the message is formatted again for stderr.
static void (*settle_hook)(void) = nullptr;

void crash_settle_with(void (*settle)(void)) { settle_hook = settle; }

void crash(const char *fmt, ...)
{
    std::printf("%s: ", "\nFATAL ERROR");
    va_list ap, again;
    va_start(ap, fmt);
    // vprintf uses up ap, so the second formatting needs its own copy.
    va_copy(again, ap);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
    // Once only: a failure inside the hook ends here without it.
    void (*const settle)(void) = settle_hook;
    settle_hook = nullptr;
    if (settle != nullptr)
        settle();
    if (cleanup() == PXN_TRUE) {
        char text[512] = "fatal error: ";
        const std::size_t lead = std::strlen(text);
        // The lead takes 13 bytes, leaving 498 characters and the NUL; longer messages are cut.
        std::vsnprintf(text + lead, sizeof text - lead, fmt, again);
        report_lost_stdout(text);
    }
    va_end(again);
    std::exit(1); // flushes and closes every other stream
}

void pxn_assertion_fail(const char *test, const char *file, int line)
{
    crash("assertion failed at '%s' line %d: %s", file, line, test);
}
