// distmap and distmapfast speed on a 2048 x 2048 random mask (10% of the
// elements true), distmapfast with uint32 labels (each element's linear
// index + 1), nearest-feature labels asked for. Both run on the calling
// thread. Peers: bench/distance_peers.py on the same mask.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <random>

#include "calvora_test.h"

namespace {

constexpr size_t kSide = 2048;

host::Array randomMask() {
    host::Array m(vxCreateLogicalMatrix(kSide, kSide));
    std::mt19937 rng(1);
    std::bernoulli_distribution bit(0.1);
    auto* p = reinterpret_cast<uint8_t*>(vxGetLogicals(m.get()));
    for (size_t i = 0; i < kSide * kSide; ++i) p[i] = bit(rng);
    return m;
}

void BM_Distmap_2048(benchmark::State& state) {
    static auto mod = calvora_test::loadModule("distmap");
    host::Array mask = randomMask();
    for (auto _ : state) {
        auto r = mod->call(1, {mask.get()});
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
}

void BM_Distmapfast_2048_uint32(benchmark::State& state) {
    static auto mod = calvora_test::loadModule("distmapfast");
    host::Array mask = randomMask();
    host::Array labels(vxCreateNumericMatrix(kSide, kSide, vxUINT32_CLASS, vxREAL));
    auto* l = static_cast<uint32_t*>(vxGetData(labels.get()));
    for (size_t i = 0; i < kSide * kSide; ++i) l[i] = static_cast<uint32_t>(i + 1);
    for (auto _ : state) {
        auto r = mod->call(2, {mask.get(), labels.get()});
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[1]->pr);
    }
}

}  // namespace

// On a shared machine the fastest of several repetitions is the figure least
// disturbed by other work; run with --benchmark_repetitions=N to get it.
double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Distmap_2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK(BM_Distmapfast_2048_uint32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK_MAIN();
