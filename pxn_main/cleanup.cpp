// SPDX-License-Identifier: GPL-3.0-or-later
#include "cleanup.h"

#include <cstdio>
#include <ctime>

// Prints the end time, or a fixed text if ctime returns null, then flushes so that ferror sees
// late write failures.
Pxn_bool cleanup(void)
{
    const std::time_t now = std::time(nullptr);
    const char *text = std::ctime(&now);
    std::printf("\n");
    std::printf("Ending at: %s", text != nullptr ? text : "(time unknown)\n");
    std::printf("\n");
    std::fflush(stdout);
    return std::ferror(stdout) ? PXN_TRUE : PXN_FALSE;
}
