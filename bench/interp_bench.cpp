// interpblock through the block simulator, one rate, one frame per step, as
// scipy.signal.upfirdn interpolates the same data in interp_peer.py: factor
// L = 4 with 96 taps over 4 channels and over 1 channel of 1e6 samples, a
// short filter (8 taps) and a long one (512 taps), and 16-bit fixed point
// over fewer samples. Each step writes every output into the output port.
// The Gmac counter gives 1e9 multiply-adds per second (its inverse is
// nanoseconds per multiply-add: taps per input sample).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "multirate_data.h"

namespace {

using multirate_bench::frame;
using multirate_bench::runBlock;
using multirate_bench::tapValue;

const int kFactor = 4;

// The block's coefficients: phase m's tap j is h[j*L + m], at m*P + j.
std::string coefficients(int taps) {
    const int P = taps / kFactor;
    std::string s = "[";
    char buf[32];
    for (int m = 0; m < kFactor; ++m)
        for (int j = 0; j < P; ++j) {
            std::snprintf(buf, sizeof buf, "%s%.17g", m + j ? " " : "", tapValue(j * kFactor + m));
            s += buf;
        }
    return s + "]";
}

// Dialog parameters: one rate, frame based; fixed point: 16-bit
// coefficients (Q15), full-precision products and accumulator, output at the
// input's lengths, floor rounding, wrapping.
std::vector<std::string> dialog(int taps) {
    return {"1",  coefficients(taps), std::to_string(kFactor), "1", "1", "0", "0", "16", "15", "[]", "[]", "[]", "[]",
            "0",  "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"};
}

void run(benchmark::State& state, int taps, int channels, int64_t rows, bool fixed) {
    runBlock(state, "interpblock", dialog(taps), frame(rows, channels, fixed), double(rows) * channels * taps);
}

void BM_interpblock_double_96taps_4ch(benchmark::State& s) { run(s, 96, 4, 1000000, false); }
void BM_interpblock_double_96taps_1ch(benchmark::State& s) { run(s, 96, 1, 1000000, false); }
void BM_interpblock_double_8taps_4ch(benchmark::State& s) { run(s, 8, 4, 1000000, false); }
void BM_interpblock_double_512taps_1ch(benchmark::State& s) { run(s, 512, 1, 200000, false); }
void BM_interpblock_fixed16_96taps_4ch(benchmark::State& s) { run(s, 96, 4, 50000, true); }

}  // namespace

BENCHMARK(BM_interpblock_double_96taps_4ch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_interpblock_double_96taps_1ch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_interpblock_double_8taps_4ch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_interpblock_double_512taps_1ch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_interpblock_fixed16_96taps_4ch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
