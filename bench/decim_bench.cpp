// decimblock through the block simulator: 96 taps, factor 4, 4 channels of
// 1e6 samples in one frame per step (one rate), as scipy.signal.upfirdn
// filters them in decim_peer.py, on the same data. The Gmac counter gives
// 1e9 multiply-adds per second (its inverse is nanoseconds per multiply-add:
// 24 per input sample). The fixed-point runs take 16-bit input and
// coefficients over fewer samples.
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

const int kTaps = 96, kFactor = 4, kChannels = 4;

std::string taps() {
    std::string s = "[";
    char buf[32];
    for (int k = 0; k < kTaps; ++k) {
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", tapValue(k));
        s += buf;
    }
    return s + "]";
}

// Dialog parameters: one rate, frame based, phase 0, the given algorithm
// popup; fixed point: 16-bit coefficients (Q15), full-precision products and
// accumulator, output at the input's lengths, floor rounding, wrapping.
std::vector<std::string> dialog(int algorithm) {
    return {"1", taps(), std::to_string(kFactor), "1", "1", "0", "0", std::to_string(algorithm), "0", "16",
            "15", "[]", "[]", "[]", "[]", "0", "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"};
}

void run(benchmark::State& state, int algorithm, int64_t rows, bool fixed) {
    runBlock(state, "decimblock", dialog(algorithm), frame(rows, kChannels, fixed),
             double(rows) * kChannels * (kTaps / kFactor));
}

void BM_decimblock_double_tapdelay(benchmark::State& s) { run(s, 1, 1000000, false); }
void BM_decimblock_double_partialsums(benchmark::State& s) { run(s, 2, 1000000, false); }
void BM_decimblock_fixed16_tapdelay(benchmark::State& s) { run(s, 1, 50000, true); }
void BM_decimblock_fixed16_partialsums(benchmark::State& s) { run(s, 2, 50000, true); }

}  // namespace

BENCHMARK(BM_decimblock_double_tapdelay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decimblock_double_partialsums)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decimblock_fixed16_tapdelay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decimblock_fixed16_partialsums)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
