// decimblock through the block simulator: 96 taps, factor 4, one frame of
// every channel per step (one rate), on 4 channels and on 1:
// - double, 1e6 samples a channel, as scipy.signal.upfirdn filters the same
//   data in decim_peer.py (the block's output is written for the peer to
//   check, block_bench.h);
// - 16-bit fixed point (Q15 input and coefficients, full-precision products
//   and sums, the output at the input's lengths, floor, wrap), 2.5e5
//   samples a channel, against a plain C loop with a 64-bit accumulator
//   that gives the same bits (_plain) and against the block's generated
//   code (_generated, the tap-delay algorithm, the only one it generates);
//   both are checked bit for bit against the block's output first.
// The coefficients are given in the block's own layout, so that its filter
// is upfirdn's h in either algorithm: tap delay (algorithm 1) coefficient
// p*L + j = h[j*D + D-1-p], partial sums (algorithm 2) coefficient
// p*L + k = h[k*D + p].
// Best of ten single passes (one step each); the counter ns_per_mac gives
// nanoseconds per multiply-add (24 per input sample).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_bench.h"
#include "multirate_data.h"

namespace {

using namespace multirate_bench;

const int kTaps = 96, kFactor = 4, kPhaseLength = kTaps / kFactor;
const int64_t kDoubleRows = 1000000, kFixedRows = 250000;

// The block's coefficient vector for algorithm 1 or 2 (see above).
std::vector<double> blockCoefficients(int algorithm) {
    std::vector<double> c(kTaps);
    for (int p = 0; p < kFactor; ++p)
        for (int j = 0; j < kPhaseLength; ++j)
            c[size_t(p * kPhaseLength + j)] =
                tapValue(algorithm == 1 ? j * kFactor + kFactor - 1 - p : j * kFactor + p);
    return c;
}

// Dialog parameters: one rate, frame based, phase 0, the algorithm popup;
// fixed point: 16-bit coefficients (Q15), full-precision products and
// accumulator, output at the input's lengths, floor rounding, wrapping.
std::vector<std::string> dialog(int algorithm) {
    return {"1", literalOf(blockCoefficients(algorithm)), std::to_string(kFactor), "1", "1", "0", "0",
            std::to_string(algorithm), "0", "16", "15", "[]", "[]", "[]", "[]", "0", "16", "15", "5", "32", "30", "5",
            "40", "30", "2", "16", "15", "3", "1"};
}

// y[m] = sum over k of h[k] x[mD - k] in a 64-bit accumulator (Q30), then
// floor to Q15 and wrap to 16 bits: the block's output for the settings
// above, every channel of one frame from a zero history.
void decimatePlain(const int16_t* x, int64_t rows, int channels, const int16_t* h, int16_t* y) {
    const int64_t outRows = rows / kFactor;
    for (int c = 0; c < channels; ++c) {
        const int16_t* xc = x + c * rows;
        int16_t* yc = y + c * outRows;
        for (int64_t m = 0; m < outRows; ++m) {
            const int64_t n = m * kFactor;
            const int64_t last = n < kTaps - 1 ? n : kTaps - 1;
            int64_t acc = 0;
            for (int64_t k = 0; k <= last; ++k) acc += int32_t(h[k]) * xc[n - k];
            yc[m] = static_cast<int16_t>(acc >> 15);
        }
    }
}

std::string caseName(const char* what, int channels) {
    return std::string("decimblock_") + what + "/channels:" + std::to_string(channels);
}

void registerCases(int channels) {
    const double macsDouble = double(kDoubleRows) * channels * kPhaseLength;
    const double macsFixed = double(kFixedRows) * channels * kPhaseLength;
    for (int algorithm : {1, 2}) {
        const char* alg = algorithm == 1 ? "tapdelay" : "partialsums";
        const std::string name = caseName((std::string("double_") + alg).c_str(), channels);
        block_bench::bestOf(name, [=](benchmark::State& state) {
            const host::sim::Signal in = frame(kDoubleRows, channels, false);
            auto b = setUpBlock(state, "decimblock", dialog(algorithm), in);
            if (!b || !b->step(1)) return;
            const host::sim::Signal out = b->readOutput(0);
            block_bench::writeOutput(name, out.bytes.data(), out.bytes.size());
            timeSteps(state, *b, macsDouble);
        });
        block_bench::bestOf(caseName((std::string("fixed16_") + alg).c_str(), channels), [=](benchmark::State& state) {
            const host::sim::Signal in = frame(kFixedRows, channels, true);
            auto b = setUpBlock(state, "decimblock", dialog(algorithm), in);
            if (!b || !b->step(1)) return;
            std::vector<int16_t> want(size_t(kFixedRows / kFactor) * channels);
            decimatePlain(words16(in).data(), kFixedRows, channels, tapWords(kTaps).data(), want.data());
            if (!outputIs(*b, want)) {
                state.SkipWithError("the block's output differs from the plain loop's");
                return;
            }
            timeSteps(state, *b, macsFixed);
        });
    }
    // The plain loop on the same frames, its output made afresh into the
    // same memory at every pass (under the name of either algorithm, for
    // the side-by-side script).
    for (const char* alg : {"tapdelay", "partialsums"})
        block_bench::bestOf(caseName((std::string("fixed16_") + alg + "_plain").c_str(), channels),
                            [=](benchmark::State& state) {
                                const std::vector<int16_t> x = words16(frame(kFixedRows, channels, true));
                                const std::vector<int16_t> h = tapWords(kTaps);
                                std::vector<int16_t> y(size_t(kFixedRows / kFactor) * channels);
                                for (auto _ : state) {
                                    decimatePlain(x.data(), kFixedRows, channels, h.data(), y.data());
                                    benchmark::DoNotOptimize(y.data());
                                }
                                block_bench::perUnit(state, "ns_per_mac", macsFixed);
                            });
    // The generated code of the tap-delay block.
    for (bool fixed : {false, true}) {
        const int64_t rows = fixed ? kFixedRows : kDoubleRows;
        const double macs = fixed ? macsFixed : macsDouble;
        block_bench::bestOf(caseName(fixed ? "fixed16_tapdelay_generated" : "double_tapdelay_generated", channels),
                            [=](benchmark::State& state) {
                                const host::sim::Signal in = frame(rows, channels, fixed);
                                if (auto b = setUpBlock(state, "decimblock", dialog(1), in))
                                    timeGenerated(state, *b, "decimblock", in, macs);
                            });
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int channels : {4, 1}) registerCases(channels);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
