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
#include <cstdint>
#include <memory>

#include "sv_services.h"
#include "threading_pin.h"

namespace warp {

class FrameThreads {
public:
    // A frame is drawn on several threads from this many output elements
    // (pixels times planes) of nearest-neighbour interpolation, half as
    // many bilinear and a quarter as many bicubic (their cost per element
    // about doubles with each step); a smaller one costs one thread less
    // than waking the workers and merging their scratch values, some tens
    // of microseconds.
    static constexpr double kParallelWork = 65536;

    // The least number of output elements drawn on several threads, for an
    // interpolation whose interior box has border `margin` (0, 1 or 2).
    static double parallelElements(int32_t margin) { return kParallelWork / double(int32_t(1) << margin); }

    // The threads to draw a frame of `elements` output elements with.
    static int threadsFor(double elements, int32_t margin) {
        const int host = services::threading::getNumComputationalThreads();
        return elements < parallelElements(margin) || host < 2 ? 1 : host;
    }

    // Calls fn(piece, slot) for every piece in [0, pieces), each once, on up
    // to `threads` threads (the calling thread among them); slot, in
    // [0, threads), tells the thread's scratch apart from the others'. It
    // returns when every piece is done.
    template <class Fn>
    void run(int threads, std::size_t pieces, Fn&& fn) {
        if (!arena_ || arenaThreads_ != threads) {
            imagethreads::pinForParallelWork();
            arena_ = std::make_unique<tbb::task_arena>(threads);
            arenaThreads_ = threads;
        }
        arena_->execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces, 1), [&](const auto& r) {
                const int slot = tbb::this_task_arena::current_thread_index();
                for (std::size_t p = r.begin(); p != r.end(); ++p) fn(p, slot);
            });
        });
    }

private:
    std::unique_ptr<tbb::task_arena> arena_;
    int arenaThreads_ = 0;
};

}  // namespace warp
