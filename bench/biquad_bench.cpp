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
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

const int kSections = 6, kChannels = 8, kFrameRows = 1000;

// The data of the peer script: six stable sections and a sum of two sines
// per channel (biquad_peer.py computes the same formulas).
std::vector<double> sosRows()
{
    std::vector<double> sos;  // M x 6, row-major here
    for (int m = 0; m < kSections; ++m) {
        const double r = 0.5 + 0.08 * m, th = 0.4 + 0.45 * m;
        sos.insert(sos.end(), {0.3 + 0.1 * m, -0.2, 0.1, 1.0, -2 * r * std::cos(th), r * r});
    }
    return sos;
}
double sample(long n, int c) { return 0.5 * std::sin(0.001 * n * (c + 1)) + 0.4 * std::sin(0.37 * n + c); }

std::string num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The block: structure 3, the sections from the dialog, columns as channels;
// fixed-point settings of 16-bit data, 32-bit products, 40-bit accumulators.
std::unique_ptr<Block> cascade()
{
    const std::vector<double> sos = sosRows();
    std::string m = "[";
    for (int r = 0; r < kSections; ++r) {
        for (int c = 0; c < 6; ++c) m += num(sos[static_cast<size_t>(6 * r + c)]) + (c < 5 ? " " : "");
        m += r + 1 < kSections ? "; " : "]";
    }
    const char* rest[] = {"1", "1", "16", "15", "14", "14", "2", "2", "16", "13", "16", "13", "2", "16", "13",
                          "28", "32", "13", "0", "16", "14", "0", "32", "28", "0", "40", "32", "0", "16", "13",
                          "0", "16", "13", "4", "2"};  // parameters 9 to 43
    std::vector<host::Array> params;
    for (const char* p : {"1", "3"}) params.push_back(calvora_test::lit(p));
    params.push_back(calvora_test::lit(m));
    for (const char* p : {"1", "0", "1", "0", "0", "0"}) params.push_back(calvora_test::lit(p));
    for (const char* p : rest) params.push_back(calvora_test::lit(p));
    auto b = Block::load("cascadeblock", CALVORA_MODULE_DIR);
    b->setDialogParams(std::move(params));
    b->setCapture(false);
    return b;
}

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
