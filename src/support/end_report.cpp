// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/end_report.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// Closes the run's output: the flush comes before the error flag is read, so a failure to write
// buffered text counts too.
Pxn_bool cleanup(void)
{
    const std::time_t now = std::time(nullptr);
    const char *text = std::ctime(&now);
    std::printf("\n");
    // ctime's text ends in a newline, so the fallback brings its own.
    std::printf("Ending at: %s", text != nullptr ? text : "(time unknown)\n");
    std::printf("\n");
    std::fflush(stdout);
    return std::ferror(stdout) ? PXN_TRUE : PXN_FALSE;
}

void report_lost_stdout(const char *what)
{
    std::fputs("pxn: standard output could not be written; ", stderr);
    const char *end = what + std::strlen(what);
    while (end > what && (end[-1] == '\n' || end[-1] == ' '))
        end--;
    for (const char *c = what; c < end; c++)
        std::fputc(*c == '\n' ? ' ' : *c, stderr);
    std::fputc('\n', stderr);
}
