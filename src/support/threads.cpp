// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

// One call's items; it lives on its caller's stack.
struct Job {
    void (*call)(void *, long);
    void *ctx;
    long count;
    long helpers_wanted; // pool threads beside the caller
    std::atomic<long> next{0};
    long helpers = 0; // pool threads on it now, under the pool's lock
};

// Takes items of j until none is left. An item that throws ends the
// process, as its threads would otherwise go on with a job that is gone.
void work(Job &j) noexcept
{
    for (long i = j.next++; i < j.count; i = j.next++)
        j.call(j.ctx, i);
}

struct Pool {
    std::mutex lock;
    std::condition_variable wake, left; // items to take; a helper left a job
    std::vector<Job *> open;            // jobs whose items may not all be taken
    long threads = 0, idle = 0;

    // A job with items left and room for one more helper, or null.
    Job *pick()
    {
        for (Job *j : open)
            if (j->next.load() < j->count && j->helpers < j->helpers_wanted) {
                j->helpers++;
                idle--;
                return j;
            }
        return nullptr;
    }

    void serve()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            Job *j = nullptr;
            wake.wait(held, [&] { return (j = pick()) != nullptr; });
            held.unlock();
            work(*j);
            held.lock();
            j->helpers--;
            idle++;
            left.notify_all();
        }
    }

    // At least total threads, as far as MAX_THREADS allows. They start with
    // the signals that end a run held, so that those reach the thread that
    // holds them while it writes the tree file, and only a write of their
    // own to a closed pipe reaches them. Called under the lock.
    void grow(long total)
    {
        total = std::min(total, MAX_THREADS);
        if (threads >= total)
            return;
        sigset_t held, before;
        sigemptyset(&held);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &before);
        for (; threads < total; threads++, idle++)
            std::thread([this] { serve(); }).detach();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
};

// Never destroyed: its threads wait for work until the process ends, which
// may be by exit from any thread.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

} // namespace

void run_pooled(long count, long threads, void (*call)(void *, long), void *ctx)
{
    Pool &p = pool();
    Job j{call, ctx, count, std::min(threads, count) - 1};
    {
        const std::lock_guard<std::mutex> held(p.lock);
        p.grow(threads - 1);
        p.open.push_back(&j);
    }
    p.wake.notify_all();
    work(j);
    std::unique_lock<std::mutex> held(p.lock);
    p.open.erase(std::find(p.open.begin(), p.open.end(), &j));
    p.left.wait(held, [&] { return j.helpers == 0; });
}

long idle_threads(long threads)
{
    Pool &p = pool();
    const std::lock_guard<std::mutex> held(p.lock);
    p.grow(threads - 1);
    return p.idle;
}
