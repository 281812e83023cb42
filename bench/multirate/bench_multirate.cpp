// polyresample and decimtaps on 1e6 x 4 signals, called through the host
// as Calvora calls them, each the best of 7 repetitions. The Gmac counter
// gives 1e9 multiply-adds per second (its inverse is nanoseconds per
// multiply-add), to compare with multirate_peer.py on the same sizes:
// polyresample makes its output at every call on both sides, decimtaps
// writes into the caller's arrays and upfirdn into memory it gets back.
#include <benchmark/benchmark.h>

#include <random>

#include "block_bench.h"
#include "calvora_test.h"

namespace {

const size_t kRows = 1000000, kChan = 4;

std::vector<double> uniform(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (auto& e : v) e = u(g);
    return v;
}

host::Array scalar(double v) { return host::Array(vxCreateDoubleScalar(v)); }

void BM_polyresample_128taps_p3_q2(benchmark::State& state) {
    auto m = calvora_test::loadModule("polyresample");
    const size_t Lh = 128, p = 3, q = 2;
    auto x = calvora_test::makeDouble({kRows, kChan}, uniform(kRows * kChan, 1));
    auto h = calvora_test::makeDouble({Lh, 1}, uniform(Lh, 2));
    std::vector<host::Array> in;
    in.push_back(std::move(x));
    in.push_back(std::move(h));
    for (double v : {double(p), double(q), double(kRows), double(Lh), 1.0, double(kChan)}) in.push_back(scalar(v));
    // Multiply-adds: output n uses the taps of branch (n q) mod p.
    const size_t rows = ((kRows - 1) * p + Lh + q - 1) / q;
    double macs = 0;
    for (size_t n = 0; n < rows; ++n) {
        size_t t = n * q / p, u = n * q % p;
        size_t taps = (Lh - u + p - 1) / p;
        size_t newest = t < kRows ? t : kRows - 1;
        size_t oldest = t >= taps - 1 ? t - (taps - 1) : 0;
        if (newest >= oldest) macs += static_cast<double>(newest + 1 - oldest);
    }
    macs *= kChan;
    for (auto _ : state) {
        auto r = calvora_test::call(*m, 1, in);
        if (!r.ok) state.SkipWithError(r.errorText.c_str());
        benchmark::DoNotOptimize(r.outputs[0].get());
    }
    state.counters["Gmac"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_polyresample_128taps_p3_q2)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(block_bench::bestOfSeven);

void BM_decimtaps_96taps_factor4(benchmark::State& state) {
    auto m = calvora_test::loadModule("decimtaps");
    const uint32_t M = 4;
    const size_t P = 24;
    std::vector<host::Array> in;
    in.push_back(calvora_test::makeDouble({M * P, 1}, uniform(M * P, 3)));
    host::Array factor(vxCreateNumericMatrix(1, 1, vxUINT32_CLASS, vxREAL));
    *static_cast<uint32_t*>(factor->pr) = M;
    in.push_back(std::move(factor));
    in.push_back(calvora_test::makeDouble({kRows, kChan}, uniform(kRows * kChan, 4)));
    in.emplace_back(vxCreateDoubleMatrix(M * P, kChan, vxREAL));  // circular buffers
    in.emplace_back(vxCreateDoubleMatrix(1, kChan, vxREAL));      // accumulators
    host::Array phase(vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL));
    *static_cast<int32_t*>(phase->pr) = M - 1;
    in.push_back(std::move(phase));
    in.emplace_back(vxCreateNumericMatrix(1, M, vxUINT32_CLASS, vxREAL));
    in.emplace_back(vxCreateDoubleMatrix(kRows / M, kChan, vxREAL));
    const double macs = double(kRows) * kChan * P;
    for (auto _ : state) {
        // Whole blocks per call: the phase is back at M - 1 after each one.
        auto r = calvora_test::call(*m, 0, in);
        if (!r.ok) state.SkipWithError(r.errorText.c_str());
    }
    state.counters["Gmac"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_decimtaps_96taps_factor4)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(block_bench::bestOfSeven);

}  // namespace

BENCHMARK_MAIN();
