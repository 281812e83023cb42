// The statistic the benchmarks share with their peer scripts
// (bench/peer_timing.py): the best of N single calls, the first one
// included. Each repetition times one call; the "min" aggregate is the best
// of them. On a shared machine the fastest call is the figure least
// disturbed by other work.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace benchstat {

inline double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Times a benchmark as the best of ten single calls, in real time, and
// shows the aggregates only (the JSON file of --benchmark_out keeps every
// call): BENCHMARK(...)->Apply(benchstat::bestOfCalls).
inline void bestOfCalls(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(10)->ComputeStatistics("min", minOf)->DisplayAggregatesOnly(true)->UseRealTime();
}

}  // namespace benchstat
