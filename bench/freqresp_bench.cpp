// Frequency responses through the host, on the data that
// bench/freqresp_peer.py hands to numpy / scipy.signal, under the same case
// names; each case is the best of ten single calls (bench/best_of.h), and
// bench/images_side_by_side.py freqresp runs both in turn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "host_testing.h"
#include "module_run.h"

namespace {

// M(i, j) = sin(0.37 i + 1.1 j + phase) / sqrt(cols) - shift [i == j], the
// formula of freqresp_peer.py.
std::vector<double> formula(int rows, int cols, double phase, double shift) {
    std::vector<double> v(static_cast<size_t>(rows) * cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            v[i + static_cast<size_t>(j) * rows] =
                std::sin(0.37 * i + 1.1 * j + phase) / std::sqrt(double(cols)) - (i == j ? shift : 0.0);
    return v;
}
host::Array matrix(int rows, int cols, double phase, double shift) {
    return calvora_test::makeDouble({size_t(rows), size_t(cols)}, formula(rows, cols, phase, shift));
}
// nf points j w, w = 10^(-2 + 4 k / (nf - 1)).
host::Array imaginaryPoints(int nf) {
    std::vector<double> re(nf, 0.0), im(nf);
    for (int k = 0; k < nf; ++k) im[k] = std::pow(10.0, -2.0 + 4.0 * k / (nf - 1));
    return calvora_test::makeDouble({size_t(nf), 1}, re, im);
}
host::Array frequencies(int nf) {
    std::vector<double> w(nf);
    for (int k = 0; k < nf; ++k) w[k] = std::pow(10.0, -2.0 + 4.0 * k / (nf - 1));
    return calvora_test::makeDouble({size_t(nf), 1}, w);
}
// Roots r_k = -(0.1 + k / count) + j sin(1.3 k) (stable, distinct).
host::Array roots(int count, double offset) {
    std::vector<double> re(count), im(count);
    for (int k = 0; k < count; ++k) {
        re[k] = -(0.1 + offset + double(k) / count);
        im[k] = std::sin(1.3 * k + offset);
    }
    return calvora_test::makeDouble({1, size_t(count)}, re, im);
}

// statefreq: n = 100, 2 inputs, 2 outputs, 200 points.
void BM_statefreq(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(matrix(100, 100, 0.5, 3.0));
    a.push_back(matrix(100, 2, 1.5, 0.0));
    a.push_back(matrix(2, 100, 2.5, 0.0));
    a.push_back(matrix(2, 2, 3.5, 0.0));
    a.push_back(calvora_test::lit("[]"));
    a.push_back(imaginaryPoints(200));
    runModule(state, "statefreq", 1, a);
}
// freqcore: n = 200 general A, 2 inputs, 2 outputs, one point, all outputs.
void BM_freqcore(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(matrix(200, 200, 0.5, 3.0));
    a.push_back(matrix(200, 2, 1.5, 0.0));
    a.push_back(matrix(2, 200, 2.5, 0.0));
    a.push_back(matrix(2, 2, 3.5, 0.0));
    a.push_back(calvora_test::lit("[]"));
    a.push_back(calvora_test::lit("complex(0, 1)"));
    runModule(state, "freqcore", 4, a);
}
// pzgfreq: 40 zeros, 50 poles, 10000 points.
void BM_pzgfreq(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(roots(40, 0.0));
    a.push_back(roots(50, 0.05));
    a.push_back(calvora_test::lit("2"));
    a.push_back(imaginaryPoints(10000));
    runModule(state, "pzgfreq", 1, a);
}
// pzgmagphase: the same model, 10000 frequencies, magnitude and phase, on
// the host's computational threads (argument: their count, 0 = all cores).
void BM_pzgmagphase(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(roots(40, 0.0));
    a.push_back(roots(50, 0.05));
    a.push_back(calvora_test::lit("2"));
    a.push_back(calvora_test::lit("0"));
    a.push_back(frequencies(10000));
    host::testing::setNumComputationalThreads(static_cast<int>(state.range(0)));
    runModule(state, "pzgmagphase", 2, a);
    host::testing::setNumComputationalThreads(0);
}
// phaselag: 12 x 12 pages with 4 delays, 1000 points.
void BM_phaselag(benchmark::State& state) {
    const int r = 12, nf = 1000;
    std::vector<double> re(static_cast<size_t>(r) * r * nf), im(re.size());
    for (int f = 0; f < nf; ++f) {
        auto pr = formula(r, r, 0.01 * f, 0.0), pi = formula(r, r, 0.5 + 0.01 * f, 0.0);
        std::copy(pr.begin(), pr.end(), re.begin() + static_cast<size_t>(f) * r * r);
        std::copy(pi.begin(), pi.end(), im.begin() + static_cast<size_t>(f) * r * r);
    }
    std::vector<host::Array> a;
    a.push_back(calvora_test::makeDouble({size_t(r), size_t(r), size_t(nf)}, re, im));
    a.push_back(imaginaryPoints(nf));
    a.push_back(calvora_test::lit("[0.1 0.2 0.3 0.4]"));
    runModule(state, "phaselag", 1, a);
}

}  // namespace

BENCHMARK(BM_statefreq)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_freqcore)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pzgfreq)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pzgmagphase)->Arg(1)->Arg(0)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_phaselag)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
