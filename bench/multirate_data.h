// The data of the multirate filter blocks' benchmarks and of their scipy
// peers (decim_peer.py, interp_peer.py): x[n, c] and the filter h[k] from one
// integer recurrence, multiples of 2^-10 in [-1, 1); and the benchmarks' run
// of a block through the simulator.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"

namespace multirate_bench {

inline double sampleValue(int64_t n, int c) { return double((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0; }
inline double tapValue(int k) { return double((k * 613) % 2048 - 1024) / 1024.0; }

// One frame of `rows` samples of every channel: double, or 16-bit Q15
// (saturated at the top).
inline host::sim::Signal frame(int64_t rows, int channels, bool fixed) {
    host::sim::Signal s;
    s.type = fixed ? host::sim::TypeSpec::fixedPoint(true, 16, 15) : host::sim::TypeSpec::builtIn(0);
    s.dims = {int(rows), channels};
    const size_t n = size_t(rows) * size_t(channels);
    s.bytes.resize(n * (fixed ? 2 : 8));
    for (int c = 0; c < channels; ++c)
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

// Loads `module` with the dialog `values`, offers it one input frame per step
// without capturing outputs, and times one step per iteration. The Gmac
// counter divides macsPerStep multiply-adds by the time of a step.
inline void runBlock(benchmark::State& state, const char* module, const std::vector<std::string>& values,
                     const host::sim::Signal& input, double macsPerStep) {
    auto b = host::sim::Block::load(module, CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    b->setDialogParams(std::move(params));
    b->setInputFrames(0, {input}, true);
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
    state.counters["Gmac"] = benchmark::Counter(macsPerStep * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace multirate_bench
