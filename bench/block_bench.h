// Shared pieces of the block benchmarks (cascadeblock, decimblock,
// interpblock, and the simulator's and the multirate kernels' programs),
// which compare a block or module with a peer: the best-of-N registration,
// the output written for the peer script to check, and the block's
// generated code run over the same frames.
//
// Every case is the best of ten single passes (bench/best_of.h), as the
// peer scripts time theirs; run with
// --benchmark_enable_random_interleaving=true to interleave the cases. The
// block reuses its port buffers from step to step; the peer scripts keep
// the memory their outputs free for the next call
// (peer_timing.keep_freed_memory), so neither side faults its output in
// afresh.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "codegen_check.h"
#include "sim_engine.h"

namespace block_bench {

// Reports a registered benchmark as the best of 7 repetitions (the "min"
// aggregate), for cases of many iterations: ->Apply(bestOfSeven).
inline void bestOfSeven(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", benchstat::minOf)->DisplayAggregatesOnly(true);
}

// Registers fn as the best of ten single passes, in milliseconds of real
// time.
template <class F>
void bestOf(const std::string& name, F fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
}

// A counter of nanoseconds per unit of work (units per pass): its "min"
// aggregate is the best pass's.
inline void perUnit(benchmark::State& state, const char* name, double units) {
    state.counters[name] = benchmark::Counter(1e-9 * units, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// Writes a case's output (raw bytes, column-major) to
// $CALVORA_BENCH_OUTPUTS/<case>.bin, '/' and ':' in the name becoming '_',
// for the peer script to compare with its own; nothing when the variable is
// unset.
inline void writeOutput(const std::string& name, const void* data, size_t bytes) {
    const char* dir = std::getenv("CALVORA_BENCH_OUTPUTS");
    if (!dir || !*dir) return;
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    std::replace(file.begin(), file.end(), ':', '_');
    const std::string path = std::string(dir) + "/" + file + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, bytes, f);
        std::fclose(f);
    }
}

// The generated code of a block that has been set up, bound to copies of
// its run-time parameters and initialised: step() copies an input frame
// into the input buffer, as the simulator copies it into the port, and runs
// one single-tasking step.
class Generated {
public:
    Generated(host::sim::Block& block, const std::string& name) {
        const host::codegen::BlockShape shape = host::codegen::shapeOf(block, name);
        host::codegen::CompileOptions plain;
        plain.sanitize = false;
        gen_.reset(new host::codegen::GeneratedBlock(shape, host::codegen::generateC(block, name), plain));
        const auto rtps = block.runTimeParams();
        for (size_t k = 0; k < rtps.size(); ++k)
            if (rtps[k].defined) std::memcpy(gen_->rtp(static_cast<int>(k)).data(), rtps[k].data, rtps[k].bytes);
        gen_->init();
    }
    void step(const host::sim::Signal& frame) {
        std::vector<uint8_t>& in = gen_->input(0);
        std::memcpy(in.data(), frame.bytes.data(), std::min(in.size(), frame.bytes.size()));
        gen_->step(0);
    }
    const std::vector<uint8_t>& output() { return gen_->output(0); }

private:
    std::unique_ptr<host::codegen::GeneratedBlock> gen_;
};

}  // namespace block_bench
