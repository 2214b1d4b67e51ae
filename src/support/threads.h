// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Independent work items on several threads. Each item writes only its own
// results, which the caller reads in item order once all have ended: the
// results are the same on any number of threads.

// The most threads a run may ask for.
constexpr long MAX_THREADS = 256;

// call(ctx, i) for every i in [0, count), on up to threads threads, the
// calling one among them and the rest from a pool kept for the run (a climb
// asks for threads once a move, too often to start them anew); returns once
// every item has ended. The pool never holds more than threads - 1 of the
// largest threads asked for: an item's own items take the pool's idle
// threads, or run on the item's.
void run_pooled(long count, long threads, void (*call)(void *, long), void *ctx);

// How many of the pool's threads wait for work now, the pool first grown to
// threads - 1: a caller whose items end the same on any number of threads,
// allowed threads, may take more when others are done.
long idle_threads(long threads);

// f(i) for every i in [0, count), as run_pooled.
template <class F> void run_items(long count, long threads, F f)
{
    if (threads <= 1 || count <= 1) {
        for (long i = 0; i < count; i++)
            f(i);
        return;
    }
    run_pooled(
        count, threads, [](void *ctx, long i) { (*static_cast<F *>(ctx))(i); }, &f);
}
