// sortform speed: 15 x 15 median of a 2048 x 2048 uint8 image (sliding
// histogram) and 5 x 5 median of 2048 x 2048 double and single images
// (selection network), on the host's thread count and on one thread. The
// image is padded by the domain's half-size on every side, as the caller
// does. Peers: bench/sortform_peers.py on the same sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "calvora_test.h"

namespace {

using calvora_test::loadModule;

struct MedianCase {
    host::Array image, order, offsets, start, outsize, domainsize;
};

MedianCase makeCase(vxClassID cls, size_t n, size_t d) {
    const size_t pad = d / 2, M = n + 2 * pad;
    size_t dimsA[2] = {M, M};
    MedianCase c;
    c.image.reset(vxCreateNumericArray(2, dimsA, cls, vxREAL));
    std::mt19937 rng(1);
    if (cls == vxUINT8_CLASS) {
        auto* p = static_cast<uint8_t*>(c.image->pr);
        for (size_t i = 0; i < M * M; ++i) p[i] = static_cast<uint8_t>(rng());
    } else if (cls == vxSINGLE_CLASS) {
        auto* p = static_cast<float*>(c.image->pr);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (size_t i = 0; i < M * M; ++i) p[i] = u(rng);
    } else {
        auto* p = static_cast<double*>(c.image->pr);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (size_t i = 0; i < M * M; ++i) p[i] = u(rng);
    }
    std::vector<double> off;
    for (size_t col = 0; col < d; ++col)
        for (size_t r = 0; r < d; ++r)
            off.push_back((double(r) - double(pad)) + (double(col) - double(pad)) * double(M));
    c.order = calvora_test::makeDouble({1, 1}, {double((d * d + 1) / 2)});
    c.offsets = calvora_test::makeDouble({1, off.size()}, off);
    c.start = calvora_test::makeDouble({1, 2}, {double(pad + 1), double(pad + 1)});
    c.outsize = calvora_test::makeDouble({1, 2}, {double(n), double(n)});
    c.domainsize = calvora_test::makeDouble({1, 2}, {double(d), double(d)});
    return c;
}

void runMedian(benchmark::State& state, vxClassID cls, size_t d) {
    static auto mod = loadModule("sortform");
    const int threads = static_cast<int>(state.range(0));
    host::testing::setNumComputationalThreads(threads);
    MedianCase c = makeCase(cls, 2048, d);
    std::vector<const vxArray*> in = {c.image.get(), c.order.get(), c.offsets.get(),
                                      c.start.get(), c.outsize.get(), c.domainsize.get()};
    for (auto _ : state) {
        auto r = mod->call(1, in);
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    host::testing::setNumComputationalThreads(0);
}

void BM_Median15x15_uint8_2048(benchmark::State& s) { runMedian(s, vxUINT8_CLASS, 15); }
void BM_Median5x5_double_2048(benchmark::State& s) { runMedian(s, vxDOUBLE_CLASS, 5); }
// The same with single data, the class OpenCV's 5 x 5 median takes.
void BM_Median5x5_single_2048(benchmark::State& s) { runMedian(s, vxSINGLE_CLASS, 5); }

}  // namespace

// Argument: thread count (0 = the host's default, all hardware threads).
BENCHMARK(BM_Median15x15_uint8_2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median5x5_double_2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median5x5_single_2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
