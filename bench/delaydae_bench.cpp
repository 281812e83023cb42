// Delay descriptor responses and wavelet-network evaluation through the host
// loader: a four-state model with two internal delays (step response to a
// fixed end, step response with the stop rule, simulation driven by 2000
// input samples) and a network of 20 units on 100000 regressor rows.
#include <benchmark/benchmark.h>

#include <random>

#include "calvora_test.h"
#include "delay_model.h"

using namespace calvora_test;
using namespace delay_test;

namespace {

// Every case uses this one model and differs only in the breakpoint vector it passes in; tau has
// two entries, one for each of the nz = 2 internal delays, and B2 and C2 hold eight values each,
// four states times two delays.
Model fourStates(std::vector<double> bp) {
    Model m;
    m.nx = 4;
    m.nz = 2;
    m.resize();
    // A chain of lags with delayed feedback from the last state to the first.
    m.A = {-1.0, 0.5, 0.0, 0.0, 0.0, -0.8, 0.6, 0.0, 0.0, 0.0, -1.2, 0.7, 0.0, 0.0, 0.0, -0.9};
    m.B1 = {1.0, 0.0, 0.0, 0.0};
    m.B2 = {-0.3, 0.0, 0.0, 0.0, 0.0, 0.2, 0.0, 0.0};
    m.C1 = {0.0, 0.0, 0.0, 1.0};
    m.C2 = {0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    m.tau = {0.7, 0.25};
    m.breakpoints = std::move(bp);
    return m;
}

host::Array stepOptions(double finalValue) {
    host::Array c(vxCreateCellMatrix(1, 4));
    vxSetCell(c.get(), 0, vxCreateDoubleScalar(finalValue));
    vxSetCell(c.get(), 1, vxCreateDoubleMatrix(0, 0, vxREAL));
    vxSetCell(c.get(), 2, vxCreateDoubleScalar(1e6));
    vxSetCell(c.get(), 3, vxCreateDoubleScalar(1e6));
    return c;
}

// One full module call per iteration; the first failing call ends the loop and marks the case
// skipped with the module's error text, so a broken module reports no time. DoNotOptimize on the
// first output keeps each call's result live.
void runOrFail(benchmark::State& state, host::Module& mod, int nlhs, const std::vector<const vxArray*>& in) {
    for (auto _ : state) {
        auto r = mod.call(nlhs, in);
        if (!r.ok) {
            state.SkipWithError(r.errorText.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.outputs[0].get());
    }
}

void BM_lagstepFixedEnd(benchmark::State& state) {
    auto mod = loadModule("lagstep");
    // The same tolerance array is passed as both the third and the fourth argument.
    host::Array s = modelStruct({fourStates({0.0, 40.0})}), o = stepOptions(0), tol = lit("1e-6");
    runOrFail(state, *mod, 3, {s.get(), o.get(), tol.get(), tol.get()});
}
BENCHMARK(BM_lagstepFixedEnd)->Unit(benchmark::kMicrosecond);

void BM_lagstepStopRule(benchmark::State& state) {
    auto mod = loadModule("lagstep");
    host::Array s = modelStruct({fourStates({0.0, std::numeric_limits<double>::infinity()})}), o = stepOptions(0.5),
                tol = lit("1e-6");
    runOrFail(state, *mod, 3, {s.get(), o.get(), tol.get(), tol.get()});
}
BENCHMARK(BM_lagstepStopRule)->Unit(benchmark::kMicrosecond);

void BM_lagadvance2000Samples(benchmark::State& state) {
    auto mod = loadModule("lagadvance");
    const size_t N = 2000;
    std::vector<double> U(N);
    // A slow sine plus a square wave of period 200 samples, which is 1 for the first 100 samples
    // of each period and 0 for the rest.
    for (size_t i = 0; i < N; ++i) U[i] = std::sin(0.01 * double(i)) + (i % 200 < 100 ? 1.0 : 0.0);
    // The end breakpoint matches the input's time span: 2000 samples at dt = 0.01 put the last
    // sample at (2000 - 1) * 0.01 = 19.99.
    host::Array s = modelStruct({fourStates({0.0, 19.99})}), u = matrix(N, 1, U), dt = lit("0.01"),
                tol = lit("1e-6");
    runOrFail(state, *mod, 1, {s.get(), u.get(), dt.get(), tol.get(), tol.get()});
}
BENCHMARK(BM_lagadvance2000Samples)->Unit(benchmark::kMicrosecond);

void BM_dilatenet(benchmark::State& state) {
    auto mod = loadModule("dilatenet");
    const size_t N = 100000, R = 4, M = 3, L = 4, Us = 10, Uw = 10;
    // The fixed seed gives every run the same parameters and regressors.
    std::mt19937 g(7);
    std::normal_distribution<double> n;
    auto fill = [&](size_t r, size_t c) {
        std::vector<double> v(r * c);
        for (auto& x : v) x = n(g);
        return matrix(r, c, v);
    };
    const char* names[11] = {"RegressorMean",   "NonLinearSubspace", "LinearSubspace",     "OutputOffset",
                             "LinearCoef",      "ScalingCoef",       "WaveletCoef",        "ScalingDilation",
                             "WaveletDilation", "ScalingTranslation", "WaveletTranslation"};
    host::Array p(vxCreateStructMatrix(1, 1, 11, names));
    host::Array f[11] = {fill(1, R),  fill(R, M),  fill(R, L),  fill(1, 1),  fill(L, 1), fill(Us, 1),
                         fill(Uw, 1), fill(Us, 1), fill(Uw, 1), fill(Us, M), fill(Uw, M)};
    // Each field array gives up its contents to p through release(), so after this loop p alone
    // holds them.
    for (int k = 0; k < 11; ++k) vxSetFieldByNumber(p.get(), 0, k, f[k].release());
    host::Array est = lit("object('wavenetEstimator', 'Parameters', " + host::formatLiteral(p.get()) + ")");
    host::Array X = fill(N, R);
    runOrFail(state, *mod, 1, {est.get(), X.get()});
    // Throughput counts regressor rows, 100000 per call.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(N));
}
BENCHMARK(BM_dilatenet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
