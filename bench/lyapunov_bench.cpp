// axbsolve and gramsolve at n = 200 through the host, on the matrices that
// bench/lyapunov_peer.py hands to scipy.linalg.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "module_run.h"

namespace {

// Every matrix argument of these cases is kN x kN, both the generated ones and the ones matrix()
// wraps.
const int kN = 200;

// Deterministic test matrices, the same formulas as lyapunov_peer.py:
// M(i, j) = sin(0.37 i + 1.1 j + phase) / sqrt(n); A = M - 3 I is stable.
std::vector<double> formula(int n, double phase, double shift) {
    // Stored column-major, so entry (i, j) sits at i + j * n. Each off-diagonal entry has
    // magnitude at most 1/sqrt(200), about 0.071, and the diagonal also loses `shift`: shift 3
    // makes A = M - 3 I, while shift 0 leaves M as it is.
    std::vector<double> v(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            v[i + static_cast<size_t>(j) * n] = std::sin(0.37 * i + 1.1 * j + phase) / std::sqrt(double(n)) - (i == j ? shift : 0.0);
    return v;
}
// The vector is taken by value and returned, so the caller's copy stays unchanged. For each i < j,
// the upper entry (i, j) takes the lower entry (j, i), and the diagonal is untouched.
std::vector<double> symmetric(std::vector<double> v, int n) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) v[i + static_cast<size_t>(j) * n] = v[j + static_cast<size_t>(i) * n];
    return v;
}
host::Array matrix(const std::vector<double>& re, const std::vector<double>& im = {}) {
    return calvora_test::makeDouble({size_t(kN), size_t(kN)}, re, im);
}

void BM_axbsolve_real(benchmark::State& state, const char* domain) {
    std::vector<host::Array> a;
    a.push_back(calvora_test::lit(std::string("'") + domain + "'"));
    a.push_back(matrix(formula(kN, 0.5, 3.0)));
    a.push_back(matrix(formula(kN, 1.5, 2.0)));
    a.push_back(matrix(formula(kN, 2.5, 0.0)));
    runModule(state, "axbsolve", 1, a);
}
// The real parts are those of the real case. Each imaginary part uses the phase plus 0.2 and no
// diagonal shift.
void BM_axbsolve_complex(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(calvora_test::lit("'C'"));
    a.push_back(matrix(formula(kN, 0.5, 3.0), formula(kN, 0.7, 0.0)));
    a.push_back(matrix(formula(kN, 1.5, 2.0), formula(kN, 1.7, 0.0)));
    a.push_back(matrix(formula(kN, 2.5, 0.0), formula(kN, 2.7, 0.0)));
    runModule(state, "axbsolve", 1, a);
}
void BM_gramsolve_real(benchmark::State& state, const char* domain) {
    std::vector<host::Array> a;
    a.push_back(calvora_test::lit(std::string("'") + domain + "'"));
    // Domain D: A / 4 has spectral radius below 1.
    auto A = formula(kN, 0.5, 3.0);
    if (domain[0] == 'D')
        for (double& x : A) x /= 4.0;
    a.push_back(matrix(A));
    // The second argument is the empty literal, placed between A and the symmetric right-hand
    // matrix.
    a.push_back(calvora_test::lit("[]"));
    a.push_back(matrix(symmetric(formula(kN, 2.5, 0.0), kN)));
    runModule(state, "gramsolve", 1, a);
}
// Only A is complex here. The symmetric third matrix is the same real one as in the real case.
void BM_gramsolve_complex(benchmark::State& state) {
    std::vector<host::Array> a;
    a.push_back(calvora_test::lit("'C'"));
    a.push_back(matrix(formula(kN, 0.5, 3.0), formula(kN, 0.7, 0.0)));
    a.push_back(calvora_test::lit("[]"));
    a.push_back(matrix(symmetric(formula(kN, 2.5, 0.0), kN)));
    runModule(state, "gramsolve", 1, a);
}

}  // namespace

// The captured "C" or "D" is passed as `domain` and names the case, as in BM_axbsolve_real/C.
// Every case takes the best of its calls through bestOfCalls and reports in milliseconds.
BENCHMARK_CAPTURE(BM_axbsolve_real, C, "C")->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_axbsolve_real, D, "D")->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_axbsolve_complex)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gramsolve_real, C, "C")->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_gramsolve_real, D, "D")->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gramsolve_complex)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
