// interpblock through the block simulator, one rate, one frame of every
// channel per step, factor L = 4:
// - double, as scipy.signal.upfirdn interpolates the same data in
//   interp_peer.py: 96 taps on 4 channels and on 1 of 1e6 samples, 8 taps
//   on 4 channels and on 1 of 1e6 samples, 512 taps on 1 channel of 2e5
//   (the block's output is written for the peer to check, block_bench.h);
// - 16-bit fixed point (Q15 input and coefficients, full-precision products
//   and sums, the output at the input's lengths, floor, wrap), 96 taps on 4
//   channels and on 1 of 2.5e5 samples, against a plain C loop with a
//   64-bit accumulator that gives the same bits (_plain) and against the
//   block's generated code (_generated); both are checked bit for bit
//   against the block's output first.
// The coefficients go phase by phase (phase m's tap j, h[j*L + m], at
// m*P + j), so that the block's filter is upfirdn's h. Best of ten single
// passes (one step each); the counter ns_per_mac gives nanoseconds per
// multiply-add (taps per input sample).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_bench.h"
#include "multirate_data.h"

namespace {

using namespace multirate_bench;

const int kFactor = 4;

std::vector<double> blockCoefficients(int taps) {
    const int P = taps / kFactor;
    std::vector<double> c(static_cast<size_t>(taps));
    for (int m = 0; m < kFactor; ++m)
        for (int j = 0; j < P; ++j) c[size_t(m * P + j)] = tapValue(j * kFactor + m);
    return c;
}

// Dialog parameters: one rate, frame based; fixed point: 16-bit
// coefficients (Q15), full-precision products and accumulator, output at
// the input's lengths, floor rounding, wrapping.
std::vector<std::string> dialog(int taps) {
    return {"1", literalOf(blockCoefficients(taps)), std::to_string(kFactor), "1", "1", "0", "0", "16", "15", "[]",
            "[]", "[]", "[]", "0", "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"};
}

// y[iL + m] = sum over j of h[jL + m] x[i - j] in a 64-bit accumulator
// (Q30), then floor to Q15 and wrap to 16 bits: the block's output for the
// settings above, every channel of one frame from a zero history.
void interpolatePlain(const int16_t* x, int64_t rows, int channels, const int16_t* h, int taps, int16_t* y) {
    const int P = taps / kFactor;
    for (int c = 0; c < channels; ++c) {
        const int16_t* xc = x + c * rows;
        int16_t* yc = y + c * rows * kFactor;
        for (int64_t i = 0; i < rows; ++i)
            for (int m = 0; m < kFactor; ++m) {
                const int64_t last = i < P - 1 ? i : P - 1;
                int64_t acc = 0;
                for (int64_t j = 0; j <= last; ++j) acc += int32_t(h[j * kFactor + m]) * xc[i - j];
                yc[i * kFactor + m] = static_cast<int16_t>(acc >> 15);
            }
    }
}

std::string caseName(const std::string& type, int taps, int channels, const std::string& peer = "") {
    return "interpblock_" + type + "_" + std::to_string(taps) + "taps" + peer + "/channels:" + std::to_string(channels);
}

void registerDouble(int taps, int channels, int64_t rows) {
    const std::string name = caseName("double", taps, channels);
    block_bench::bestOf(name, [=](benchmark::State& state) {
        const host::sim::Signal in = frame(rows, channels, false);
        auto b = setUpBlock(state, "interpblock", dialog(taps), in);
        if (!b || !b->step(1)) return;
        const host::sim::Signal out = b->readOutput(0);
        block_bench::writeOutput(name, out.bytes.data(), out.bytes.size());
        timeSteps(state, *b, double(rows) * channels * taps);
    });
}

void registerFixed(int taps, int channels, int64_t rows) {
    const double macs = double(rows) * channels * taps;
    block_bench::bestOf(caseName("fixed16", taps, channels), [=](benchmark::State& state) {
        const host::sim::Signal in = frame(rows, channels, true);
        auto b = setUpBlock(state, "interpblock", dialog(taps), in);
        if (!b || !b->step(1)) return;
        std::vector<int16_t> want(size_t(rows * kFactor) * channels);
        interpolatePlain(words16(in).data(), rows, channels, tapWords(taps).data(), taps, want.data());
        if (!outputIs(*b, want)) {
            state.SkipWithError("the block's output differs from the plain loop's");
            return;
        }
        timeSteps(state, *b, macs);
    });
    // The plain loop on the same frames, its output made afresh into the
    // same memory at every pass.
    block_bench::bestOf(caseName("fixed16", taps, channels, "_plain"), [=](benchmark::State& state) {
        const std::vector<int16_t> x = words16(frame(rows, channels, true)), h = tapWords(taps);
        std::vector<int16_t> y(size_t(rows * kFactor) * channels);
        for (auto _ : state) {
            interpolatePlain(x.data(), rows, channels, h.data(), taps, y.data());
            benchmark::DoNotOptimize(y.data());
        }
        block_bench::perUnit(state, "ns_per_mac", macs);
    });
}

// The generated code.
void registerGenerated(int taps, int channels, int64_t rows, bool fixed) {
    const double macs = double(rows) * channels * taps;
    block_bench::bestOf(caseName(fixed ? "fixed16" : "double", taps, channels, "_generated"),
                        [=](benchmark::State& state) {
                            const host::sim::Signal in = frame(rows, channels, fixed);
                            if (auto b = setUpBlock(state, "interpblock", dialog(taps), in))
                                timeGenerated(state, *b, "interpblock", in, macs);
                        });
}

}  // namespace

int main(int argc, char** argv) {
    for (int channels : {4, 1}) {
        registerDouble(96, channels, 1000000);
        registerDouble(8, channels, 1000000);
        registerFixed(96, channels, 250000);
        registerGenerated(96, channels, 250000, true);
        registerGenerated(96, channels, 1000000, false);
    }
    registerDouble(512, 1, 200000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
