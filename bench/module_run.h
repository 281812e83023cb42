// The timed loop of the benchmarks that call a module through the host
// loader: one call per iteration with the same arguments; a failing call
// ends the benchmark with its error text.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "calvora_test.h"

inline void runModule(benchmark::State& state, const std::string& fn, int nlhs, const std::vector<host::Array>& args) {
    auto m = calvora_test::loadModule(fn);
    for (auto _ : state) {
        auto r = calvora_test::call(*m, nlhs, args);
        if (!r.ok) {
            state.SkipWithError(r.errorText.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0].get());
    }
}
