// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "support/memory.h"

TEST(Memory, ZeroBytesIsNullAndAnEmptyStringOneByte)
{
    testing::internal::CaptureStdout();
    void *none = alloc(0, "nothing");
    Malloc_ptr<char> text(salloc(0, "empty name"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(text.get(), nullptr);
    text.get()[0] = '\0'; // the sanitizer build checks the byte is there
    EXPECT_EQ(printed, "");
}

TEST(MemoryDeathTest, RequestsBeyondTheLimitAreRefusedAsOutOfMemory)
{
    // Never handed to the heap: these would be granted on many machines.
    for (const std::size_t bytes : {std::size_t{2147483646}, std::size_t{SIZE_MAX}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EXIT(stdout_to_stderr([bytes] { alloc(bytes, "state sets"); }),
                    testing::ExitedWithCode(1),
                    fatal("out of memory: cannot allocate for state sets"));
    }
}

TEST(MemoryDeathTest, HeapRefusalIsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap ignores the address-space limit";
#else
    EXPECT_EXIT(stdout_to_stderr([] {
                    const rlimit limit = {256UL << 20, 256UL << 20};
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        std::exit(5);
                    alloc(2147483645, "row pointers");
                }),
                testing::ExitedWithCode(1),
                fatal("out of memory: cannot allocate for row pointers"));
#endif
}

TEST(MemoryDeathTest, NegativeStringLengthIsAnInternalFault)
{
    EXPECT_EXIT(stdout_to_stderr([] { salloc(-1, "name"); }), testing::ExitedWithCode(1),
                "^\nFATAL ERROR: assertion failed at 'memory\\.cpp' line [0-9]+: len >= 0\n");
}
