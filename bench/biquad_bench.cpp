// cascadeblock through the block simulator, frame by frame, as a simulation
// runs it: a six-section direct-form II transposed cascade on 8 channels
// and on 1, frames of 1000 rows, states carried:
// - doubles, 1e6 samples a channel, as scipy's sosfilt filters the whole
//   signal in biquad_peer.py (the block's output of a pass is written for
//   the peer to check, block_bench.h);
// - 16-bit fixed point (the dialog's section, product, accumulator and
//   state types), 1e5 samples a channel;
// and the block's generated code (mdlQGWCG, compiled by the
// code-construction harness at -O2) over the same frames (_generated),
// each frame copied into its input buffer as the simulator copies it into
// the port, checked against the simulation's first frame.
// Best of ten single passes; the counter ns_per_unit divides the time of a
// pass by samples x channels x sections.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "biquad_data.h"
#include "calvora_test.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

using biquad_bench::cascade;
using biquad_bench::kSections;
using biquad_bench::sample;

const int kFrameRows = 1000;

// Frames of kFrameRows x channels: doubles, or Q15 stored integers.
std::vector<Signal> frames(long rows, int channels, bool fixedPoint) {
    std::vector<Signal> out;
    for (long r0 = 0; r0 < rows; r0 += kFrameRows) {
        Signal s;
        s.type = fixedPoint ? TypeSpec::fixedPoint(true, 16, 15) : TypeSpec::builtIn(0);
        s.dims = {kFrameRows, channels};
        s.bytes.resize(static_cast<size_t>(kFrameRows * channels) * (fixedPoint ? 2 : 8));
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < kFrameRows; ++k) {
                const double v = sample(r0 + k, c);
                const size_t e = static_cast<size_t>(c * kFrameRows + k);
                if (fixedPoint) {
                    const int16_t q = static_cast<int16_t>(std::lround(v * 32768.0 * 0.999));
                    std::memcpy(&s.bytes[2 * e], &q, 2);
                } else {
                    std::memcpy(&s.bytes[8 * e], &v, 8);
                }
            }
        out.push_back(std::move(s));
    }
    return out;
}

std::string caseName(const char* what, int channels) {
    return std::string("cascadeblock_df2t_") + what + "/channels:" + std::to_string(channels);
}

void setUnits(benchmark::State& state, long rows, int channels) {
    block_bench::perUnit(state, "ns_per_unit", double(rows) * channels * kSections);
}

// One pass of a fresh block over the data with its outputs captured,
// column-major over the whole signal, written for the peer script.
void writePass(const std::string& name, const std::vector<Signal>& data, long rows, int channels) {
    if (!std::getenv("CALVORA_BENCH_OUTPUTS")) return;
    auto b = cascade();
    b->setInputFrames(0, data, true);
    if (!b->setup() || !b->step(static_cast<int64_t>(data.size()))) return;
    std::vector<double> y(static_cast<size_t>(rows) * channels);
    long r0 = 0;
    for (const auto& hit : b->takeCaptured()) {
        for (int c = 0; c < channels; ++c)
            std::memcpy(&y[static_cast<size_t>(c * rows + r0)], hit.value.bytes.data() + 8 * c * kFrameRows,
                        8 * kFrameRows);
        r0 += kFrameRows;
    }
    block_bench::writeOutput(name, y.data(), y.size() * sizeof(double));
}

// A block offered the frames, outputs not captured, set up; null with the
// benchmark skipped when the set-up fails.
std::unique_ptr<Block> setUpBlock(benchmark::State& state, const std::vector<Signal>& data) {
    auto b = cascade();
    b->setInputFrames(0, data, true);
    b->setCapture(false);
    b->setInputCheck(false);  // the host does not compare the input port after each step
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return nullptr;
    }
    return b;
}

void registerCases(int channels, long rows, bool fixedPoint) {
    const std::string type = fixedPoint ? "fixed16" : "double";
    const std::string name = caseName(type.c_str(), channels);
    block_bench::bestOf(name, [=](benchmark::State& state) {
        const std::vector<Signal> data = frames(rows, channels, fixedPoint);
        if (!fixedPoint) writePass(name, data, rows, channels);
        auto b = setUpBlock(state, data);
        if (!b) return;
        for (auto _ : state)
            if (!b->step(static_cast<int64_t>(data.size()))) {
                state.SkipWithError("a step failed");
                break;
            }
        setUnits(state, rows, channels);
    });
    block_bench::bestOf(caseName((type + "_generated").c_str(), channels), [=](benchmark::State& state) {
        const std::vector<Signal> data = frames(rows, channels, fixedPoint);
        auto b = setUpBlock(state, data);
        if (!b) return;
        block_bench::Generated gen(*b, "cascadeblock");
        gen.step(data[0]);
        if (!b->step(1) || std::memcmp(b->readOutput(0).bytes.data(), gen.output().data(), data[0].bytes.size()) != 0) {
            state.SkipWithError("the generated code's output differs from the block's");
            return;
        }
        for (auto _ : state)
            for (const Signal& frame : data) gen.step(frame);
        setUnits(state, rows, channels);
    });
}

}  // namespace

int main(int argc, char** argv) {
    for (int channels : {8, 1}) {
        registerCases(channels, 1000000, false);
        registerCases(channels, 100000, true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
