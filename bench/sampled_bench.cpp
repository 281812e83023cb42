// Sampled responses and simulations through the host, on the data that
// bench/sampled_peer.py hands to scipy.signal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "host_testing.h"
#include "module_run.h"

namespace {

using calvora_test::makeDouble;
using Mat = std::vector<double>;

// This is the length of every input signal and the MaxSample option. run() reports it as the items
// processed per iteration, so items per second reads as samples per second.
constexpr size_t kSamples = 100000;

// M(i, j) = scale * sin(0.37 i + 1.1 j + phase), the formula of sampled_peer.py.
Mat formula(size_t rows, size_t cols, double phase, double scale) {
    // Column-major: (i, j) is stored at i + j * rows. The scale bounds every entry, so statewalk's
    // A with scale 0.12 has no entry above 0.12 in magnitude.
    Mat v(rows * cols);
    for (size_t j = 0; j < cols; ++j)
        for (size_t i = 0; i < rows; ++i) v[i + j * rows] = scale * std::sin(0.37 * i + 1.1 * j + phase);
    return v;
}
// u(k, j) = sin(0.01 k + j) + 0.3 cos(0.37 k).
Mat input(size_t n, size_t m) {
    // An n x m column-major signal with sample k in row k and channel j in column j; for example
    // u(0, 1) = sin(1) + 0.3.
    Mat u(n * m);
    for (size_t j = 0; j < m; ++j)
        for (size_t k = 0; k < n; ++k) u[k + j * n] = std::sin(0.01 * k + j) + 0.3 * std::cos(0.37 * k);
    return u;
}
// A size with a zero dimension goes through a reshape literal so that its shape is kept. For
// example, mat(0, 1, {}) becomes the literal reshape([], [0 1]); every other size is built by
// makeDouble.
host::Array mat(size_t r, size_t c, const Mat& v) {
    if (r * c == 0) return calvora_test::lit("reshape([], [" + std::to_string(r) + " " + std::to_string(c) + "])");
    return makeDouble({r, c}, v);
}
// Turns the r x c column-major v into c x r by moving entry (i, j) to (j, i). statewalk uses this
// to pass its input as m rows by kSamples columns.
host::Array transpose(size_t r, size_t c, const Mat& v) {
    Mat t(v.size());
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j) t[j + i * c] = v[i + j * r];
    return mat(c, r, t);
}
// The builders take ownership of the raw arrays they are given.
vxArray* M(size_t r, size_t c, const Mat& v) { return mat(r, c, v).release(); }
using Fields = std::vector<std::pair<const char*, vxArray*>>;
// Array k of v goes into cell k, counted in column-major linear order.
vxArray* cellOf(std::vector<vxArray*> v, size_t r, size_t c) {
    vxArray* a = vxCreateCellMatrix(r, c);
    for (size_t k = 0; k < v.size(); ++k) vxSetCell(a, k, v[k]);
    return a;
}
// Declared ahead so that structOf can wrap S's result in a host::Array. S itself returns a raw
// array for nesting inside other builders.
vxArray* S(Fields f);
host::Array structOf(Fields f) { return host::Array(S(std::move(f))); }
// Builds a 1 x 1 struct whose fields follow the order of f, and sets field k from f[k].second.
vxArray* S(Fields f) {
    std::vector<const char*> names;
    for (auto& x : f) names.push_back(x.first);
    vxArray* s = vxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (size_t k = 0; k < f.size(); ++k) vxSetFieldByNumber(s, 0, static_cast<int>(k), f[k].second);
    return s;
}
// Works like S, but the result is an "lti" object array from the testing helper, held in a
// host::Array from the start.
host::Array object(Fields f) {
    std::vector<std::string> names;
    for (auto& x : f) names.push_back(x.first);
    host::Array o(host::testing::newObjectArray("lti", 1, 1, names));
    for (size_t k = 0; k < f.size(); ++k) vxSetFieldByNumber(o.get(), 0, static_cast<int>(k), f[k].second);
    return o;
}

// Runs the shared timed loop, then records kSamples items for each iteration that ran.
void run(benchmark::State& state, const std::string& fn, int nlhs, std::vector<host::Array> args) {
    runModule(state, fn, nlhs, args);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}

// kNum is shared by ratiowalk and ratiotime, while kDen is used only by ratiowalk.
const Mat kNum = {0.2, 0.3, 0.1}, kDen = {1.0, -1.1, 0.6, -0.1, 0.02};

// statewalk: 8 states, 2 inputs, 2 outputs.
void BM_statewalk(benchmark::State& state) {
    const size_t n = 8, m = 2, p = 2;
    // The initial conditions are n zero states, two empty 0 x 1 cells each for the inputs and the
    // outputs, and an empty 0 x 1 cell for Internal.
    auto cond = structOf({{"State", M(n, 1, Mat(n, 0.0))},
                          {"Input", cellOf({M(0, 1, {}), M(0, 1, {})}, 2, 1)},
                          {"Output", cellOf({M(0, 1, {}), M(0, 1, {})}, 2, 1)},
                          {"Internal", cellOf({}, 0, 1)}});
    std::vector<host::Array> args;
    // A is scaled by 0.12, while B, C and D use scale 1 with phases 1.5, 2.5 and 3.5.
    args.push_back(mat(n, n, formula(n, n, 0.5, 0.12)));
    args.push_back(mat(n, m, formula(n, m, 1.5, 1.0)));
    args.push_back(mat(p, n, formula(p, n, 2.5, 1.0)));
    args.push_back(mat(p, m, formula(p, m, 3.5, 1.0)));
    args.push_back(mat(0, 0, {}));
    // The input is passed transposed, as m x kSamples.
    args.push_back(transpose(kSamples, m, input(kSamples, m)));
    args.push_back(std::move(cond));
    run(state, "statewalk", 1, std::move(args));
}
BENCHMARK(BM_statewalk)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

// ratiowalk: one channel, numerator order 2, denominator order 4.
void BM_ratiowalk(benchmark::State& state) {
    std::vector<host::Array> args;
    // Each coefficient row vector is wrapped in a 1 x 1 cell, one cell per channel.
    args.emplace_back(cellOf({M(1, kNum.size(), kNum)}, 1, 1));
    args.emplace_back(cellOf({M(1, kDen.size(), kDen)}, 1, 1));
    args.push_back(mat(1, 1, {0.0}));
    args.push_back(mat(kSamples, 1, input(kSamples, 1)));
    // Both the input and the output histories start as four zeros.
    args.push_back(structOf({{"Input", M(4, 1, Mat(4, 0.0))}, {"Output", M(4, 1, Mat(4, 0.0))}}));
    run(state, "ratiowalk", 1, std::move(args));
}
BENCHMARK(BM_ratiowalk)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

// pzgwalk: one channel, zeros 0.3 and -0.5, poles 0.6 +- 0.3i and 0.5 +- 0.1i.
void BM_pzgwalk(benchmark::State& state) {
    std::vector<host::Array> args;
    args.emplace_back(cellOf({M(2, 1, {0.3, -0.5})}, 1, 1));
    // The real and imaginary parts give the conjugate poles 0.6 +- 0.3i and 0.5 +- 0.1i. release()
    // hands the array to the cell.
    args.emplace_back(cellOf({makeDouble({4, 1}, {0.6, 0.6, 0.5, 0.5}, {0.3, -0.3, 0.1, -0.1}).release()}, 1, 1));
    args.push_back(mat(1, 1, {1.5}));
    args.push_back(mat(1, 1, {0.0}));
    args.push_back(mat(kSamples, 1, input(kSamples, 1)));
    args.push_back(structOf({{"Input", M(4, 1, Mat(4, 0.0))}, {"Output", M(4, 1, Mat(4, 0.0))}}));
    run(state, "pzgwalk", 1, std::move(args));
}
BENCHMARK(BM_pzgwalk)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

// FinalValue is a p x q matrix of zeros. MaxSample caps the response at kSamples samples.
host::Array options(size_t p, size_t q) {
    return structOf({{"DivThreshold", M(1, 1, {1e300})},
                     {"MaxSample", M(1, 1, {static_cast<double>(kSamples)})},
                     {"FinalValue", M(p, q, Mat(p * q, 0.0))}});
}
// Every delay field, IO, Input and Output, is zero.
host::Array ioDelays() {
    return structOf({{"IO", M(1, 1, {0.0})}, {"Input", M(1, 1, {0.0})}, {"Output", M(1, 1, {0.0})}});
}

// Step responses that never settle (poles on the unit circle), so that
// the whole budget of samples is computed.
void BM_ratiotime_step(benchmark::State& state) {
    std::vector<host::Array> args;
    // The denominator 1, 0, 1 has its poles at +-i, each of modulus 1.
    args.push_back(object({{"num", cellOf({M(1, 3, kNum)}, 1, 1)}, {"den", cellOf({M(1, 3, {1.0, 0.0, 1.0})}, 1, 1)},
                           {"Delay", ioDelays().release()}, {"Ts", M(1, 1, {1.0})}}));
    args.push_back(host::Array(vxCreateString("step")));
    args.push_back(options(1, 1));
    run(state, "ratiotime", 2, std::move(args));
}
BENCHMARK(BM_ratiotime_step)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

void BM_pzgtime_step(benchmark::State& state) {
    std::vector<host::Array> args;
    args.push_back(object({{"z", cellOf({M(2, 1, {0.3, -0.5})}, 1, 1)},
                           {"p", cellOf({makeDouble({4, 1}, {0.0, 0.0, 0.5, 0.5}, {1.0, -1.0, 0.1, -0.1}).release()}, 1, 1)},
                           {"k", M(1, 1, {1.5})}, {"Delay", ioDelays().release()}, {"Ts", M(1, 1, {1.0})}}));
    args.push_back(host::Array(vxCreateString("step")));
    args.push_back(options(1, 1));
    run(state, "pzgtime", 2, std::move(args));
}
BENCHMARK(BM_pzgtime_step)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

// statetrajectory: 8 states (four undamped rotations), 1 input, 2 outputs.
void BM_statetrajectory_step(benchmark::State& state) {
    const size_t n = 8, p = 2;
    Mat A(n * n, 0.0);
    // The rotations form four 2 x 2 diagonal blocks with angles 0.1 + 0.3 b, that is 0.1, 0.4, 0.7
    // and 1.0. Each block is [c -s; s c], whose eigenvalues have modulus 1, and is stored
    // column-major at i + j * n.
    for (size_t b = 0; b < 4; ++b) {
        const double c = std::cos(0.1 + 0.3 * b), s = std::sin(0.1 + 0.3 * b);
        const size_t i = 2 * b;
        A[i + i * n] = c, A[i + (i + 1) * n] = -s, A[i + 1 + i * n] = s, A[i + 1 + (i + 1) * n] = c;
    }
    std::vector<host::Array> args;
    args.push_back(object({{"a", M(n, n, A)}, {"b", M(n, 1, formula(n, 1, 1.5, 1.0))},
                           {"c", M(p, n, formula(p, n, 2.5, 1.0))}, {"d", M(p, 1, {0.1, 0.0})},
                           {"Delay", S({{"Output", M(p, 1, {0, 0})}, {"Input", M(1, 1, {0.0})},
                                               {"Internal", M(0, 1, {})}})},
                           {"Ts", M(1, 1, {1.0})}}));
    args.push_back(host::Array(vxCreateString("step")));
    // The options have one FinalValue row for each of the p = 2 outputs.
    args.push_back(options(p, 1));
    run(state, "statetrajectory", 2, std::move(args));
}
BENCHMARK(BM_statetrajectory_step)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
