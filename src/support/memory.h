// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory: never null for a non-zero request; the owner frees with std::free.
#include <cstddef>
#include <cstdlib>

// Null for 0 bytes; fatal "out of memory" when the heap refuses, and for
// requests above 2147483645 bytes, which are never passed to the heap.
void *alloc(std::size_t bytes, const char *msg);
// Room for len characters and the terminator.
char *salloc(long len, const char *msg);

// Makes the work array p hold at least need elements, allocating only when it
// must grow: work arrays are sized by the data of the run, not by the largest
// data allowed, so a small run needs little memory. What p held is lost when
// it grows.
template <class T> void work_reserve(T *&p, long &held, long need, const char *msg)
{
    if (need <= held)
        return;
    std::free(p);
    p = static_cast<T *>(alloc(static_cast<std::size_t>(need) * sizeof(T), msg));
    held = need;
}
