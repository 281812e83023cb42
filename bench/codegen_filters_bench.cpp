// The filter blocks' generated code against their simulation, frame by frame
// on the same frames: decimblock (64 taps, D = 4, tap delay), interpblock
// (96 taps, L = 4) and cascadeblock (six direct-form II transposed sections),
// all double, one rate, on one channel and on eight.
//
// Before timing, the generated code runs beside the simulation
// (host::codegen::SideBySide) over a few frames and must give the same bits.
// The simulation then steps through the block simulator; the generated C,
// compiled by the host's harness as --check-codegen compiles it (-O2, no
// sanitizers), runs its output function on copies of the block's buffers
// taken after set-up, the frame copied into its input buffer at every step
// as the simulator copies it into the port. One step per iteration; seven
// repetitions, of which the minimum counts (best of 7). On a loaded machine
// interleave them:
//
//     build-bench/bench/codegen_filters_bench --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "biquad_data.h"
#include "best_of.h"
#include "calvora_test.h"
#include "codegen_check.h"
#include "multirate_data.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Signal;

struct Case {
    const char* module;
    std::vector<std::string> dialog;
    Signal frame;
};

std::string taps(int n, int factor, bool polyphase) {
    // interpblock takes phase m's tap j (h[j*L + m]) at m*P + j.
    const int P = n / factor;
    std::string s = "[";
    char buf[32];
    for (int k = 0; k < n; ++k) {
        const int h = polyphase ? (k % P) * factor + k / P : k;
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", multirate_bench::tapValue(h));
        s += buf;
    }
    return s + "]";
}

// Dialogs: one rate, columns as channels, double (the fixed-point settings
// are not used).
Case decimCase(int channels) {
    return {"decimblock",
            {"1", taps(64, 4, false), "4", "1", "1", "0", "0", "1", "0", "16", "15", "[]", "[]", "[]", "[]", "0",
             "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"},
            multirate_bench::frame(4096, channels, false)};
}

Case interpCase(int channels) {
    return {"interpblock",
            {"1", taps(96, 4, true), "4", "1", "1", "0", "0", "16", "15", "[]", "[]", "[]", "[]", "0", "16", "15",
             "5", "32", "30", "5", "40", "30", "2", "16", "15", "3", "1"},
            multirate_bench::frame(1024, channels, false)};
}

Case cascadeCase(int channels) {
    Case c{"cascadeblock", biquad_bench::cascadeDialog(), {}};
    const int rows = 1000;
    c.frame.type = host::sim::TypeSpec::builtIn(0);
    c.frame.dims = {rows, channels};
    c.frame.bytes.resize(size_t(rows) * size_t(channels) * 8);
    for (int ch = 0; ch < channels; ++ch)
        for (int r = 0; r < rows; ++r) {
            const double v = biquad_bench::sample(r, ch);
            std::memcpy(&c.frame.bytes[8 * (size_t(ch) * rows + r)], &v, 8);
        }
    return c;
}

std::unique_ptr<Block> setUp(benchmark::State& state, const Case& c) {
    auto b = Block::load(c.module, CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    for (const std::string& v : c.dialog) params.push_back(calvora_test::lit(v));
    b->setDialogParams(std::move(params));
    b->setInputFrames(0, {c.frame}, true);
    b->setCapture(false);
    b->setInputCheck(false);  // the host does not compare the input port after each step
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return nullptr;
    }
    return b;
}

// The generated code gives the simulation's bits over a few frames (the
// filter's states carried from one to the next).
bool sameBits(benchmark::State& state, const Case& c) {
    auto b = setUp(state, c);
    if (!b) return false;
    host::codegen::CheckOptions options;
    options.compile.sanitize = false;
    host::codegen::SideBySide side(*b, c.module, options);
    if (!b->step(4) || !side.result().match || side.result().steps == 0) {
        state.SkipWithError(("generated code differs: " + side.result().detail).c_str());
        return false;
    }
    return true;
}

void simulation(benchmark::State& state, const Case& c) {
    if (!sameBits(state, c)) return;
    auto b = setUp(state, c);
    if (!b) return;
    for (auto _ : state)
        if (!b->step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * c.frame.dims[0] * c.frame.dims[1]);
}

void generated(benchmark::State& state, const Case& c) {
    if (!sameBits(state, c)) return;
    auto b = setUp(state, c);
    if (!b) return;
    host::codegen::CompileOptions options;
    options.sanitize = false;
    host::codegen::GeneratedBlock gen(host::codegen::shapeOf(*b, c.module), host::codegen::generateC(*b, c.module),
                                      options);
    const auto rtps = b->runTimeParams();
    for (size_t k = 0; k < rtps.size(); ++k)
        if (rtps[k].defined) std::memcpy(gen.rtp(int(k)).data(), rtps[k].data, rtps[k].bytes);
    const auto dworks = b->workVectors();
    for (size_t k = 0; k < dworks.size(); ++k) std::memcpy(gen.dwork(int(k)).data(), dworks[k].data, dworks[k].bytes);
    gen.init();
    std::vector<uint8_t>& in = gen.input(0);
    for (auto _ : state) {
        std::memcpy(in.data(), c.frame.bytes.data(), in.size());
        gen.step(0);
    }
    benchmark::DoNotOptimize(gen.output(0).data());
    state.SetItemsProcessed(int64_t(state.iterations()) * c.frame.dims[0] * c.frame.dims[1]);
}

#define FILTER_PAIR(name, make, channels)                                                                        \
    void BM_##name##_##channels##ch_simulation(benchmark::State& s) { simulation(s, make(channels)); }           \
    void BM_##name##_##channels##ch_generated(benchmark::State& s) { generated(s, make(channels)); }             \
    BENCHMARK(BM_##name##_##channels##ch_simulation)                                                              \
        ->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7)->ComputeStatistics("min", benchstat::minOf);       \
    BENCHMARK(BM_##name##_##channels##ch_generated)                                                               \
        ->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7)->ComputeStatistics("min", benchstat::minOf);

FILTER_PAIR(decimblock, decimCase, 1)
FILTER_PAIR(decimblock, decimCase, 8)
FILTER_PAIR(interpblock, interpCase, 1)
FILTER_PAIR(interpblock, interpCase, 8)
FILTER_PAIR(cascadeblock, cascadeCase, 1)
FILTER_PAIR(cascadeblock, cascadeCase, 8)

}  // namespace

BENCHMARK_MAIN();
