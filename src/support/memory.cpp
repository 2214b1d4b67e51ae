// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/memory.h"

#include <cstdlib>

#include "support/fatal.h"

// Allocates through malloc and ends the run on failure, so null only ever means zero bytes were
// asked for.
void *alloc(std::size_t bytes, const char *msg)
{
    if (bytes == 0)
        return nullptr;
    if (bytes > 2147483645UL)
        crash("out of memory: cannot allocate for %s", msg);
    void *p = std::malloc(bytes);
    if (p == nullptr)
        crash("out of memory: cannot allocate for %s", msg);
    return p;
}

char *salloc(long len, const char *msg)
{
    PXN_ASSERT(len >= 0);
    // With the added byte, len 0 still yields a real block.
    return static_cast<char *>(alloc(static_cast<std::size_t>(len) + 1, msg));
}
