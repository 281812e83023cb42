// cascadeblock through the block simulator, frame by frame, as a simulation
// runs it: a six-section direct-form II transposed cascade on 8 channels of
// 1e6 doubles (frames of 1000 rows, states carried), and a 16-bit
// fixed-point cascade of the same sections on 8 channels of 1e5 samples.
// Reported in nanoseconds per section-sample (counter ns_per_unit: wall time
// of a whole pass over the data divided by samples x channels x sections).
// The *_generated runs time the block's generated code (mdlQGWCG, compiled
// by the code-construction harness at -O2) over the same frames, each frame
// copied into its input buffer as the simulator copies it into the port.
// bench/biquad_peer.py times scipy's sosfilt on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "codegen_check.h"
#include "biquad_data.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

using biquad_bench::cascade;
using biquad_bench::kSections;
using biquad_bench::sample;

const int kChannels = 8, kFrameRows = 1000;

// Frames of kFrameRows x kChannels: doubles, or Q15 stored integers.
std::vector<Signal> frames(long rows, bool fixedPoint)
{
    std::vector<Signal> out;
    for (long r0 = 0; r0 < rows; r0 += kFrameRows) {
        Signal s;
        s.type = fixedPoint ? TypeSpec::fixedPoint(true, 16, 15) : TypeSpec::builtIn(0);
        s.dims = {kFrameRows, kChannels};
        s.bytes.resize(static_cast<size_t>(kFrameRows * kChannels) * (fixedPoint ? 2 : 8));
        for (int c = 0; c < kChannels; ++c)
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

void run(benchmark::State& state, long rows, bool fixedPoint)
{
    auto b = cascade();
    const std::vector<Signal> data = frames(rows, fixedPoint);
    const int64_t steps = static_cast<int64_t>(data.size());
    b->setInputFrames(0, data, true);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!b->step(steps)) {
            state.SkipWithError("a step failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_unit"] =
        1e9 * seconds / (double(rows) * kChannels * kSections * double(state.iterations()));
}

// The generated code of the same block over the same frames, its states
// and coefficients taken from the block after its set-up.
void runGenerated(benchmark::State& state, long rows, bool fixedPoint)
{
    auto b = cascade();
    const std::vector<Signal> data = frames(rows, fixedPoint);
    b->setInputFrames(0, data, true);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return;
    }
    const host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "cascadeblock");
    host::codegen::CompileOptions plain;
    plain.sanitize = false;
    host::codegen::GeneratedBlock gen(shape, host::codegen::generateC(*b, "cascadeblock"), plain);
    const auto rtps = b->runTimeParams();
    for (size_t k = 0; k < rtps.size(); ++k)
        if (rtps[k].defined) std::memcpy(gen.rtp(static_cast<int>(k)).data(), rtps[k].data, rtps[k].bytes);
    gen.init();
    std::vector<uint8_t>& in = gen.input(0);
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const Signal& frame : data) {
            std::memcpy(in.data(), frame.bytes.data(), in.size());
            gen.step(0);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(gen.output(0).data());
    state.counters["ns_per_unit"] =
        1e9 * seconds / (double(rows) * kChannels * kSections * double(state.iterations()));
}

void BM_cascadeblock_df2t_double(benchmark::State& state) { run(state, 1000000, false); }
void BM_cascadeblock_df2t_fixed16(benchmark::State& state) { run(state, 100000, true); }
void BM_cascadeblock_df2t_double_generated(benchmark::State& state) { runGenerated(state, 1000000, false); }
void BM_cascadeblock_df2t_fixed16_generated(benchmark::State& state) { runGenerated(state, 100000, true); }

}  // namespace

BENCHMARK(BM_cascadeblock_df2t_double)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_cascadeblock_df2t_fixed16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cascadeblock_df2t_double_generated)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_cascadeblock_df2t_fixed16_generated)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
