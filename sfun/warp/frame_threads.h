// The worker threads of the geometric-transform block's simulation: a frame
// large enough is cut into pieces of its column walk that oneTBB threads
// draw, up to the host's computational thread count: handed out while the
// walk goes on (stream), or all at once (forEach). The threads are kept in a task
// arena that lives with the simulation object, so a frame does not pay for
// setting one up.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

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

    // Runs produce(submit) on the calling thread while up to `threads` - 1
    // others draw the tasks it submits; submit(task) hands over a task,
    // called once as task(slot) where slot, in [0, threads), tells the
    // thread's scratch apart from the others' (the calling thread takes tasks
    // too once produce returns). It returns when every task is done. A task
    // must stay valid to copy until then.
    template <class Produce>
    void stream(int threads, Produce&& produce) {
        arena(threads).execute([&] {
            tbb::task_group group;
            produce([&group](auto task) {
                group.run([task] { task(tbb::this_task_arena::current_thread_index()); });
            });
            group.wait();
        });
    }

    // Runs task(i, slot) for each i in [0, count) on up to `threads`
    // threads, slot as in stream. Tasks known at the start are handed out
    // by splitting their range, so the calling thread starts on the first
    // at once and the workers take halves of what is left.
    template <class Task>
    void forEach(int threads, size_t count, Task&& task) {
        arena(threads).execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<size_t>(0, count, 1),
                [&](const tbb::blocked_range<size_t>& r) {
                    const int slot = tbb::this_task_arena::current_thread_index();
                    for (size_t i = r.begin(); i != r.end(); ++i) task(i, slot);
                },
                tbb::simple_partitioner());
        });
    }

private:
    tbb::task_arena& arena(int threads) {
        if (!arena_ || arenaThreads_ != threads) {
            imagethreads::pinForParallelWork();
            arena_ = std::make_unique<tbb::task_arena>(threads);
            arenaThreads_ = threads;
        }
        return *arena_;
    }

    std::unique_ptr<tbb::task_arena> arena_;
    int arenaThreads_ = 0;
};

}  // namespace warp
