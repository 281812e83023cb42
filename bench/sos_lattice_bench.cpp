// Section cascades and lattices on 1e6 x 8 doubles, called through the host
// as Calvora calls them. Six sections for directtwotr_cascade (and its
// single twin) and biquadrun, reported in nanoseconds per section-sample;
// ladderpole (10 stages) and ladderpz (10 stages, 11 ladder taps) in
// nanoseconds per sample. bench/sos_lattice_peer.py times scipy's sosfilt
// and the equivalent lfilter calls on the same sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <random>

#include "calvora_test.h"

namespace {

const size_t kRows = 1000000, kChan = 8, kSections = 6, kStages = 10;

std::vector<double> uniform(size_t n, unsigned seed, double scale = 1.0) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(n);
    for (auto& e : v) e = u(g);
    return v;
}

// Six stable normalised sections: poles r e^{+-i th}, r in [0.5, 0.9].
struct Sections {
    std::vector<double> b, a1, a2;
};
Sections sections() {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0, 1);
    Sections s;
    for (size_t m = 0; m < kSections; ++m) {
        double r = 0.5 + 0.4 * u(g), th = 3.0 * u(g);
        for (int j = 0; j < 3; ++j) s.b.push_back(2 * u(g) - 1);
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
    in.push_back(toClass({kRows, kChan}, uniform(kRows * kChan, 1), single));
    in.push_back(toClass({2 * nSections, kChan}, std::vector<double>(2 * nSections * kChan, 0.0), single));
    run(state, *m, 2, in, double(kRows * kChan * std::max<size_t>(nSections, 1)));
}

void BM_directtwotr_cascade(benchmark::State& state) { cascade(state, "directtwotr_cascade", false); }
void BM_directtwotr_cascade_s(benchmark::State& state) { cascade(state, "directtwotr_cascade_s", true); }
// No sections: what a call costs besides filtering (output array, copies).
void BM_directtwotr_cascade_nosections(benchmark::State& state) {
    cascade(state, "directtwotr_cascade", false, 0);
}

void BM_biquadrun(benchmark::State& state) {
    auto m = calvora_test::loadModule("biquadrun");
    Sections s = sections();
    std::vector<double> sos;
    for (size_t k = 0; k < kSections; ++k)
        sos.insert(sos.end(), {-s.a1[k], -s.a2[k], s.b[3 * k], s.b[3 * k + 1], s.b[3 * k + 2]});
    std::vector<host::Array> in;
    in.push_back(calvora_test::makeDouble({5, kSections}, sos));
    in.push_back(calvora_test::makeDouble({kRows, kChan}, uniform(kRows * kChan, 1)));
    run(state, *m, 1, in, double(kRows * kChan * kSections));
}

// Reflection coefficients in (-0.9, 0.9) with K2 = K: a stable real lattice.
void lattice(benchmark::State& state, const char* name, bool ladder) {
    auto m = calvora_test::loadModule(name);
    std::vector<double> k = uniform(kStages, 5, 0.9);
    std::vector<host::Array> in;
    in.push_back(calvora_test::makeDouble({1, kStages}, k));
    in.push_back(calvora_test::makeDouble({1, kStages}, k));
    if (ladder) in.push_back(calvora_test::makeDouble({1, kStages + 1}, uniform(kStages + 1, 6)));
    in.push_back(calvora_test::makeDouble({kRows, kChan}, uniform(kRows * kChan, 1)));
    const size_t S = ladder ? kStages + 1 : kStages;
    in.push_back(calvora_test::makeDouble({S, kChan}, std::vector<double>(S * kChan, 0.0)));
    run(state, *m, 2, in, double(kRows * kChan));
}

void BM_ladderpole(benchmark::State& state) { lattice(state, "ladderpole", false); }
void BM_ladderpz(benchmark::State& state) { lattice(state, "ladderpz", true); }

}  // namespace

BENCHMARK(BM_directtwotr_cascade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_directtwotr_cascade_s)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_directtwotr_cascade_nosections)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_biquadrun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ladderpole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ladderpz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
