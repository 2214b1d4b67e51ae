// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory: never null for a non-zero request; the owner frees with std::free.
#include <cstddef>

// Null for 0 bytes; fatal "out of memory" when the heap refuses, and for
// requests above 2147483645 bytes, which are never passed to the heap.
void *alloc(std::size_t bytes, const char *msg);
// Room for len characters and the terminator.
char *salloc(long len, const char *msg);
