// distmap and distmapfast speed on a 2048 x 2048 random mask (10% of the
// elements true, bench/image_data.h, the generator of the peer script),
// distmapfast with uint32 labels (each element's linear index + 1),
// nearest-feature labels asked for; on one thread and on the host's thread
// count; distmap also with the square roots taken afterwards (the peers
// return distances). Peers: bench/distance_peers.py on the same mask and
// under the same case names; bench/images_side_by_side.py runs both in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "best_of.h"
#include "calvora_test.h"
#include "image_data.h"

namespace {

constexpr size_t kSide = 2048;

host::Array randomMask() {
    host::Array m(vxCreateLogicalMatrix(kSide, kSide));
    auto* p = reinterpret_cast<uint8_t*>(vxGetLogicals(m.get()));
    for (size_t q = 0; q < kSide * kSide; ++q) p[q] = benchdata::unitAt(q) < 0.1;
    return m;
}

// sqrtToo: the caller then takes the square roots (on the calling thread),
// to get the distances the peers return.
void runDistmap(benchmark::State& state, int threads, bool sqrtToo) {
    static auto mod = calvora_test::loadModule("distmap");
    host::testing::setNumComputationalThreads(threads);
    host::Array mask = randomMask();
    for (auto _ : state) {
        auto r = mod->call(1, {mask.get()});
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        if (sqrtToo) {
            float* d = static_cast<float*>(r.outputs[0]->pr);
            for (size_t q = 0; q < kSide * kSide; ++q) d[q] = std::sqrt(d[q]);
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    host::testing::setNumComputationalThreads(0);
}

void runDistmapfast(benchmark::State& state, int threads) {
    static auto mod = calvora_test::loadModule("distmapfast");
    host::testing::setNumComputationalThreads(threads);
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
    host::testing::setNumComputationalThreads(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string side = std::to_string(kSide);
    for (int threads : {1, 0}) {
        const std::string t = std::string("/threads:") + (threads ? "1" : "all");
        for (bool sqrtToo : {false, true})
            benchmark::RegisterBenchmark(("distmap_" + side + (sqrtToo ? "_sqrt" : "") + t).c_str(),
                                         [=](benchmark::State& s) { runDistmap(s, threads, sqrtToo); })
                ->Apply(benchstat::bestOfCalls)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("distmapfast_" + side + "_uint32" + t).c_str(),
                                     [=](benchmark::State& s) { runDistmapfast(s, threads); })
            ->Apply(benchstat::bestOfCalls)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
