// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include <pthread.h>

#include "support/threads.h"

// Checks the parallel loop: nested runs must visit each index exactly once, and worker threads
// must hold back the signals that end a run. Items write to separate vector elements, so no lock
// is needed.
TEST(Threads, EveryItemRunsOnceItsOwnItemsToo)
{
    for (const long threads : {1L, 2L, 8L}) {
        SCOPED_TRACE(threads);
        std::vector<int> ran(16 * 100, 0);
        run_items(16, threads, [&](long i) {
            run_items(100, threads, [&](long k) { ran[static_cast<std::size_t>(i * 100 + k)]++; });
        });
        EXPECT_EQ(ran, std::vector<int>(ran.size(), 1));
    }
}

TEST(Threads, SignalsThatEndARunReachOnlyTheCallingThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> elsewhere(64, 0), held(64, 0);
    run_items(64, 8, [&](long i) {
        sigset_t now;
        // With a null new set this call changes nothing and just reads the thread's current mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        elsewhere[static_cast<std::size_t>(i)] = std::this_thread::get_id() != caller ? 1 : 0;
        held[static_cast<std::size_t>(i)] =
            sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGTERM) == 1 ? 1 : 0;
    });
    for (std::size_t i = 0; i < held.size(); i++) {
        // Items that the calling thread ran itself are skipped.
        if (elsewhere[i] != 0) {
            EXPECT_EQ(held[i], 1) << "item " << i;
        }
    }
}
