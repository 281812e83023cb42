// The block simulator's overhead per mdlOutputs call: a block that does
// nothing, stepped by the engine (one task; and two tasks, the output three
// times slower, under each multitasking schedule), against calling its
// mdlOutputs directly. Output capture is off, as in a long simulation.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include "block_bench.h"
#include "sim_engine.h"

namespace {

const int64_t kTicks = 1 << 16;

std::unique_ptr<host::sim::Block> nullBlock(double d, host::sim::Tasking tasking) {
    auto b = host::sim::Block::load("nullblock", CALVORA_BENCH_MODULE_DIR);
    std::vector<host::Array> params;
    params.emplace_back(vxCreateDoubleScalar(d));
    b->setDialogParams(std::move(params));
    b->setTasking(tasking);
    host::sim::PortOffer in;
    in.dims = {1, 1};
    in.typed = true;
    b->offerInput(0, in);
    b->setCapture(false);
    return b;
}

void stepEngine(benchmark::State& state, double d, host::sim::Tasking tasking) {
    auto b = nullBlock(d, tasking);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return;
    }
    const int64_t before = b->outputCalls();
    for (auto _ : state)
        if (!b->step(kTicks)) {
            state.SkipWithError("a step failed");
            break;
        }
    // Time per mdlOutputs call.
    state.SetItemsProcessed(b->outputCalls() - before);
}

void BM_EngineOneTask(benchmark::State& state) { stepEngine(state, 1, host::sim::Tasking::Single); }
void BM_EngineTwoTasksSingle(benchmark::State& state) { stepEngine(state, 3, host::sim::Tasking::Single); }
void BM_EngineTwoTasksEager(benchmark::State& state) { stepEngine(state, 3, host::sim::Tasking::Eager); }
void BM_EngineTwoTasksDeadline(benchmark::State& state) { stepEngine(state, 3, host::sim::Tasking::Deadline); }

// The same callback called straight through its address.
void BM_DirectCall(benchmark::State& state) {
    auto m = host::Module::load("nullblock", CALVORA_BENCH_MODULE_DIR);
    auto b = nullBlock(1, host::sim::Tasking::Single);
    b->setup();
    auto outputs = reinterpret_cast<void (*)(sysobj::SysObjAdaptorSFun*, int)>(m->symbol("mdlOutputs"));
    sysobj::SysObjAdaptorSFun* S = b->handle();
    for (auto _ : state)
        for (int64_t t = 0; t < kTicks; ++t) {
            benchmark::DoNotOptimize(S);
            outputs(S, 0);
        }
    state.SetItemsProcessed(state.iterations() * kTicks);
}

}  // namespace

// The engine and the direct call, each the best of 7 repetitions.
BENCHMARK(BM_EngineOneTask)->Apply(block_bench::bestOfSeven);
BENCHMARK(BM_EngineTwoTasksSingle)->Apply(block_bench::bestOfSeven);
BENCHMARK(BM_EngineTwoTasksEager)->Apply(block_bench::bestOfSeven);
BENCHMARK(BM_EngineTwoTasksDeadline)->Apply(block_bench::bestOfSeven);
BENCHMARK(BM_DirectCall)->Apply(block_bench::bestOfSeven);
BENCHMARK_MAIN();
