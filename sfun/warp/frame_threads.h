// The worker threads of the geometric-transform block's simulation: a frame
// large enough is cut into pieces of its column walk that oneTBB threads
// draw, up to the host's computational thread count. The threads are kept
// in a task arena that lives with the simulation object, so a frame does
// not pay for setting one up.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <memory>

#include "parallel_ranges.h"
#include "threading_pin.h"

namespace warp {

class FrameThreads {
public:
    // Below this many output elements (pixels times planes) a frame is
    // drawn on the calling thread: waking the workers and merging their
    // scratch values costs tens of microseconds, about what one thread
    // needs for that much of a bilinear frame.
    static constexpr double kParallelWork = 24576;

    // The threads to draw a frame of `work` output elements with.
    static int threadsFor(double work) {
        const size_t host = imagethreads::hostThreads();
        return work < kParallelWork || host < 2 ? 1 : static_cast<int>(host);
    }

    // Calls fn(piece, slot) for every piece in [0, pieces), each once, on up
    // to `threads` threads (the calling thread among them); slot, in
    // [0, threads), tells the thread's scratch apart from the others'. It
    // returns when every piece is done.
    template <class Fn>
    void run(int threads, size_t pieces, Fn&& fn) {
        if (!arena_ || arenaThreads_ != threads) {
            imagethreads::pinThreadingLibrary();
            arena_ = std::make_unique<tbb::task_arena>(threads);
            arenaThreads_ = threads;
        }
        arena_->execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1), [&](const tbb::blocked_range<size_t>& r) {
                const int slot = tbb::this_task_arena::current_thread_index();
                for (size_t p = r.begin(); p != r.end(); ++p) fn(p, slot);
            });
        });
    }

private:
    std::unique_ptr<tbb::task_arena> arena_;
    int arenaThreads_ = 0;
};

}  // namespace warp
