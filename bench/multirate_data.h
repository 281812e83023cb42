// The data of the multirate filter blocks' benchmarks and of their scipy
// peers (decim_peer.py, interp_peer.py): x[n, c] and the filter h[k] from one
// integer recurrence, multiples of 2^-10 in [-1, 1) (exact in Q15); and the
// benchmarks' runs of a block through the simulator.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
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

// The block `module` with the dialog `values`, offered `input` at every
// step, set up, outputs not captured (the output port is read instead);
// null with the benchmark skipped when the set-up fails.
inline std::unique_ptr<host::sim::Block> setUpBlock(benchmark::State& state, const char* module,
                                                    const std::vector<std::string>& values,
                                                    const host::sim::Signal& input) {
    auto b = host::sim::Block::load(module, CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    b->setDialogParams(std::move(params));
    b->setInputFrames(0, {input}, true);
    b->setCapture(false);
    b->setInputCheck(false);  // the host does not compare the input port after each step
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return nullptr;
    }
    return b;
}

// Runs one step of a block per pass; the counter ns_per_mac divides the
// time of a pass by its macsPerStep multiply-adds.
inline void timeSteps(benchmark::State& state, host::sim::Block& b, double macsPerStep) {
    for (auto _ : state)
        if (!b.step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    block_bench::perUnit(state, "ns_per_mac", macsPerStep);
}

// The generated code of a set-up block, one step over `input` per pass,
// checked first against the block's first step.
inline void timeGenerated(benchmark::State& state, host::sim::Block& b, const char* module,
                          const host::sim::Signal& input, double macsPerStep) {
    block_bench::Generated gen(b, module);
    gen.step(input);
    if (!b.step(1)) return;
    const host::sim::Signal out = b.readOutput(0);
    if (std::memcmp(out.bytes.data(), gen.output().data(), out.bytes.size()) != 0) {
        state.SkipWithError("the generated code's output differs from the block's");
        return;
    }
    for (auto _ : state) gen.step(input);
    block_bench::perUnit(state, "ns_per_mac", macsPerStep);
}

// The Q15 words of a fixed-point frame (frame()), and of the filter h.
inline std::vector<int16_t> words16(const host::sim::Signal& s) {
    std::vector<int16_t> v(s.bytes.size() / 2);
    std::memcpy(v.data(), s.bytes.data(), s.bytes.size());
    return v;
}
inline std::vector<int16_t> tapWords(int taps) {
    std::vector<int16_t> h(static_cast<size_t>(taps));
    for (int k = 0; k < taps; ++k) h[static_cast<size_t>(k)] = static_cast<int16_t>(tapValue(k) * 32768.0);
    return h;
}

// A literal of the values v.
inline std::string literalOf(const std::vector<double>& v) {
    std::string s = "[";
    char buf[32];
    for (size_t k = 0; k < v.size(); ++k) {
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", v[k]);
        s += buf;
    }
    return s + "]";
}

// Whether the bytes of the block's current output equal `want`.
template <class T>
bool outputIs(const host::sim::Block& b, const std::vector<T>& want) {
    const host::sim::Signal out = b.readOutput(0);
    return out.bytes.size() == want.size() * sizeof(T) &&
           std::memcmp(out.bytes.data(), want.data(), out.bytes.size()) == 0;
}

}  // namespace multirate_bench
