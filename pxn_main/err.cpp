// SPDX-License-Identifier: GPL-3.0-or-later
#include "err.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cleanup.h"

void crash(const char *fmt, ...)
{
    std::printf("%s: ", "\nFATAL ERROR");
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
    cleanup();
    std::exit(1); // flushes and closes every stream, an open outtree included
}

void pxn_assertion_fail(const char *test, const char *file, int line)
{
    crash("assertion failed at '%s' line %d: %s", file, line, test);
}
