// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Independent work items on several threads. Each item writes only its own
// results, which the caller reads in item order once all have ended: the
// results are the same on any number of threads.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// The most threads a run may ask for.
constexpr long MAX_THREADS = 256;

// f(i) for every i in [0, count), on up to threads threads (the calling one
// among them); returns once every item has ended.
template <class F> void run_items(long count, long threads, F f)
{
    if (threads <= 1 || count <= 1) {
        for (long i = 0; i < count; i++)
            f(i);
        return;
    }
    std::atomic<long> next{0};
    auto work = [&] {
        for (long i = next++; i < count; i = next++)
            f(i);
    };
    std::vector<std::thread> pool;
    for (long t = 1; t < std::min(threads, count); t++)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
}
