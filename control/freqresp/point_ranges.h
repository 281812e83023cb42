// Spreads the evaluation of independent points over the host's
// computational threads. Each point's result depends on that point alone and
// is written only by the range that holds it, so the outputs are those of
// one pass in order, whatever the split.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstddef>

#include "sv_services.h"
#include "threading_pin.h"

namespace freqresp {

// Below this many root evaluations (points times roots) a call runs on the
// calling thread: starting the workers would cost more than it saves.
constexpr double kParallelWork = 2.0e4;

// Calls fn(begin, end) on ranges that cover [0, n) once. fn must not raise
// host errors or allocate from the host: the ranges run on worker threads.
template <class Fn>
void forEachPointRange(size_t n, size_t rootsPerPoint, Fn&& fn) {
    const int threads = services::threading::getNumComputationalThreads();
    if (threads < 2 || n < 2 || double(n) * double(rootsPerPoint + 1) < kParallelWork) {
        fn(size_t(0), n);
        return;
    }
    imagethreads::pinForParallelWork();
    // Pieces of a few microseconds at least, several per thread so that
    // points that take the slower logarithmic path even out.
    const size_t grain = rootsPerPoint >= 64 ? 4 : 64 / (rootsPerPoint + 1) * 4;
    tbb::task_arena arena(threads);
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain),
                          [&](const tbb::blocked_range<size_t>& r) { fn(r.begin(), r.end()); });
    });
}

}  // namespace freqresp
