// decimblock through the block simulator: 96 taps, factor 4, 4 channels of
// 1e6 samples in one frame per step (one rate), as scipy.signal.upfirdn
// filters them in decim_peer.py, on the same data. The Gmac counter gives
// 1e9 multiply-adds per second (its inverse is nanoseconds per multiply-add:
// 24 per input sample). The fixed-point runs take 16-bit input and
// coefficients over fewer samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

const int kTaps = 96, kFactor = 4, kChannels = 4;

// The data of decim_peer.py: x[n, c] and h[k] from one integer recurrence,
// multiples of 2^-10 in [-1, 1).
double sampleValue(int64_t n, int c) { return double((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0; }
double tapValue(int k) { return double((k * 613) % 2048 - 1024) / 1024.0; }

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
std::vector<host::Array> dialog(int algorithm) {
    const std::string values[29] = {"1", taps(), std::to_string(kFactor), "1", "1", "0", "0",
                                    std::to_string(algorithm), "0", "16", "15", "[]", "[]", "[]", "[]",
                                    "0", "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"};
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    return params;
}

Signal frame(int64_t rows, bool fixed) {
    Signal s;
    s.type = fixed ? TypeSpec::fixedPoint(true, 16, 15) : TypeSpec::builtIn(0);
    s.dims = {int(rows), kChannels};
    const size_t n = size_t(rows) * kChannels;
    s.bytes.resize(n * (fixed ? 2 : 8));
    for (int c = 0; c < kChannels; ++c)
        for (int64_t r = 0; r < rows; ++r) {
            const size_t k = size_t(c) * size_t(rows) + size_t(r);
            const double v = sampleValue(r, c);
            if (fixed) {
                const int16_t q = int16_t(v * 32768.0 > 32767 ? 32767 : v * 32768.0);
                std::memcpy(s.bytes.data() + 2 * k, &q, 2);
            } else {
                std::memcpy(s.bytes.data() + 8 * k, &v, 8);
            }
        }
    return s;
}

void run(benchmark::State& state, int algorithm, int64_t rows, bool fixed) {
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(algorithm));
    b->setInputFrames(0, {frame(rows, fixed)}, true);
    b->setCapture(false);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return;
    }
    for (auto _ : state)
        if (!b->step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    const double macs = double(rows) * kChannels * (kTaps / kFactor);
    state.counters["Gmac"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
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
