// Section cascades and lattices on 1e6 samples of one and of eight channels
// (the argument), called through the host as Calvora calls them. Six
// sections for directtwotr_cascade (and its single twin) and biquadrun,
// reported in nanoseconds per section-sample; ladderpole (10 stages) and
// ladderpz (10 stages, 11 ladder taps) in nanoseconds per sample.
// bench/sos_lattice_peer.py times scipy's sosfilt and the equivalent lfilter
// calls on the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>

#include "best_of.h"
#include "calvora_test.h"
#include "lcg_data.h"

namespace {

const size_t kRows = 1000000, kSections = 6, kStages = 10;

// The signal: kRows x K, column-major element i being element i of the lcg
// sequence.
std::vector<double> signal(size_t K) { return lcg::uniforms(kRows * K); }
// n coefficients in (-scale, scale): elements first .. first + n - 1 of the
// lcg sequence, scaled.
std::vector<double> coefficients(size_t n, uint64_t first, double scale) {
    std::vector<double> v = lcg::uniforms(n, first);
    for (auto& e : v) e *= scale;
    return v;
}

// Six stable sections, the same as sos_lattice_peer.py builds: poles
// r e^{+-i th} with r = 0.5 + 0.07 m and th = 0.3 + 0.45 m, numerators from
// the lcg sequence (elements 3m .. 3m + 2 past 10^9).
struct Sections {
    std::vector<double> b, a1, a2;
};
Sections sections() {
    Sections s;
    s.b = coefficients(3 * kSections, 1000000000, 1.0);
    for (size_t m = 0; m < kSections; ++m) {
        const double r = 0.5 + 0.07 * double(m), th = 0.3 + 0.45 * double(m);
        s.a1.push_back(-2 * r * std::cos(th));
        s.a2.push_back(r * r);
    }
    return s;
}

host::Array toClass(const std::vector<size_t>& d, const std::vector<double>& v, bool single) {
    return single ? calvora_test::makeSingle(d, v) : calvora_test::makeDouble(d, v);
}

// units: section-samples (cascades) or samples (lattices) of one call; the
// counter ns_per_unit is wall time per call divided by them.
void run(benchmark::State& state, host::Module& m, int nOut, const std::vector<host::Array>& in,
         double units) {
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = calvora_test::call(m, nOut, in);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    state.counters["ns_per_unit"] = 1e9 * seconds / (units * double(state.iterations()));
}

void cascade(benchmark::State& state, const char* name, bool single, size_t nSections = kSections) {
    const size_t K = size_t(state.range(0));
    auto m = calvora_test::loadModule(name);
    Sections s = sections();
    std::vector<double> num, den;
    for (size_t k = 0; k < nSections; ++k) {
        num.insert(num.end(), {s.b[3 * k], s.b[3 * k + 1], s.b[3 * k + 2]});
        den.insert(den.end(), {1.0, s.a1[k], s.a2[k]});
    }
    size_t fd[2] = {nSections + 1, 1};
    host::Array flags(vxCreateNumericArray(2, fd, vxUINT8_CLASS, vxREAL));
    std::vector<host::Array> in;
    in.push_back(toClass({3, nSections}, num, single));
    in.push_back(toClass({3, nSections}, den, single));
    in.push_back(toClass({0, 0}, {}, single));
    in.push_back(std::move(flags));
    in.push_back(toClass({kRows, K}, signal(K), single));
    in.push_back(toClass({2 * nSections, K}, std::vector<double>(2 * nSections * K, 0.0), single));
    run(state, *m, 2, in, double(kRows * K * std::max<size_t>(nSections, 1)));
}

void BM_directtwotr_cascade(benchmark::State& state) { cascade(state, "directtwotr_cascade", false); }
void BM_directtwotr_cascade_s(benchmark::State& state) { cascade(state, "directtwotr_cascade_s", true); }
// No sections: what a call costs besides filtering (output array, copies).
void BM_directtwotr_cascade_nosections(benchmark::State& state) {
    cascade(state, "directtwotr_cascade", false, 0);
}

void BM_biquadrun(benchmark::State& state) {
    const size_t K = size_t(state.range(0));
    auto m = calvora_test::loadModule("biquadrun");
    Sections s = sections();
    std::vector<double> sos;
    for (size_t k = 0; k < kSections; ++k)
        sos.insert(sos.end(), {-s.a1[k], -s.a2[k], s.b[3 * k], s.b[3 * k + 1], s.b[3 * k + 2]});
    std::vector<host::Array> in;
    in.push_back(calvora_test::makeDouble({5, kSections}, sos));
    in.push_back(calvora_test::makeDouble({kRows, K}, signal(K)));
    run(state, *m, 1, in, double(kRows * K * kSections));
}

// Reflection coefficients in (-0.9, 0.9) with K2 = K: a stable real lattice;
// ladder taps in (-1, 1).
void lattice(benchmark::State& state, const char* name, bool ladder) {
    const size_t K = size_t(state.range(0));
    auto m = calvora_test::loadModule(name);
    std::vector<double> k = coefficients(kStages, 2000000000, 0.9);
    std::vector<host::Array> in;
    in.push_back(calvora_test::makeDouble({1, kStages}, k));
    in.push_back(calvora_test::makeDouble({1, kStages}, k));
    if (ladder) in.push_back(calvora_test::makeDouble({1, kStages + 1}, coefficients(kStages + 1, 3000000000, 1.0)));
    in.push_back(calvora_test::makeDouble({kRows, K}, signal(K)));
    const size_t S = ladder ? kStages + 1 : kStages;
    in.push_back(calvora_test::makeDouble({S, K}, std::vector<double>(S * K, 0.0)));
    run(state, *m, 2, in, double(kRows * K));
}

void BM_ladderpole(benchmark::State& state) { lattice(state, "ladderpole", false); }
void BM_ladderpz(benchmark::State& state) { lattice(state, "ladderpz", true); }

}  // namespace

BENCHMARK(BM_directtwotr_cascade)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directtwotr_cascade_s)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directtwotr_cascade_nosections)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_biquadrun)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ladderpole)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ladderpz)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
