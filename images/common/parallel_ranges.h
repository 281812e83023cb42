// Splits independent work of the image functions over the host's
// computational threads with oneTBB: [0, n) is cut into contiguous pieces,
// each run once, by whichever thread is free. Each piece computes exactly
// what the serial loop computes for its indices, so results do not depend on
// the thread count.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "call_allocator.h"
#include "sv_services.h"
#include "threading_pin.h"

namespace imagethreads {

// The host's computational thread count, at least 1.
inline size_t hostThreads() {
    const int t = services::threading::getNumComputationalThreads();
    return t < 1 ? 1 : static_cast<size_t>(t);
}

// Calls fn(piece, begin, end) for pieces = 0..pieces-1, piece p covering
// [n * p / pieces, n * (p + 1) / pieces), on at most `threads` threads. One
// piece (or one thread) runs on the calling thread without the library.
template <typename Fn>
void forEachRange(size_t threads, size_t pieces, size_t n, Fn fn) {
    auto one = [&](size_t p) { fn(p, n * p / pieces, n * (p + 1) / pieces); };
    if (pieces == 1 || threads <= 1) {
        for (size_t p = 0; p < pieces; ++p) one(p);
        return;
    }
    pinForParallelWork();
    tbb::task_arena arena(static_cast<int>(threads < pieces ? threads : pieces));
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t p = r.begin(); p != r.end(); ++p) one(p);
        });
    });
}

// Runs fn() with `threads` threads available to the forEachChunk calls it
// makes (one set of threads for a sequence of parallel steps); on the
// calling thread alone when threads <= 1.
template <typename Fn>
void withThreads(size_t threads, Fn fn) {
    if (threads <= 1) {
        fn();
        return;
    }
    pinForParallelWork();
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute(fn);
}

// Inside withThreads(threads, ...): calls fn(scratch, begin, end) over
// chunks of about `grain` of the units [0, n), taken by whichever thread is
// free (a thread held up by other work on the machine delays no one). The
// scratch areas are made with make() on the calling thread before the work
// starts, one for each thread that can take part, so that they are the
// call's memory (make() may take it from the call's allocator); a thread
// claims one at its first chunk and keeps it.
template <typename Make, typename Fn>
void forEachChunk(size_t threads, size_t n, size_t grain, Make make, Fn fn) {
    if (n == 0) return;
    if (threads <= 1 || n <= grain) {
        auto scratch = make();
        fn(scratch, size_t(0), n);
        return;
    }
    using Scratch = decltype(make());
    const size_t slots = std::min<size_t>(static_cast<size_t>(tbb::this_task_arena::max_concurrency()), n);
    host::CallVector<Scratch> scratch;
    scratch.reserve(slots);
    for (size_t k = 0; k < slots; ++k) scratch.push_back(make());
    std::atomic<size_t> claimed{0};
    tbb::enumerable_thread_specific<Scratch*> mine(nullptr);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain), [&](const tbb::blocked_range<size_t>& r) {
        Scratch*& s = mine.local();
        if (!s) s = &scratch[claimed++];
        fn(*s, r.begin(), r.end());
    });
}

}  // namespace imagethreads
