// Filter structures on 1e6 samples of one and of eight channels, called
// through the host loader as the host calls them (the argument is the channel
// count). bench/lfilter_peer.py times the peer on the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "host_harness.h"
#include "lcg_data.h"

namespace {

constexpr size_t kRows = 1000000;

host::Array matrix(size_t m, size_t n, const std::vector<double>& v) {
    host::Array a(vxCreateDoubleMatrix(m, n, vxREAL));
    if (!v.empty()) std::memcpy(a->pr, v.data(), v.size() * sizeof(double));
    return a;
}

// kRows x K: column-major element i is element i of the lcg sequence, as in
// lfilter_peer.py.
const host::Array& signal(size_t K) {
    static host::Array one = matrix(kRows, 1, lcg::uniforms(kRows));
    static host::Array eight = matrix(kRows, 8, lcg::uniforms(kRows * 8));
    return K == 1 ? one : eight;
}

// Order-8 IIR: b = 1/9 each, a = (1 - 0.5 z^-1)^8 (all poles at 0.5).
std::vector<double> iirB() { return std::vector<double>(9, 1.0 / 9.0); }
std::vector<double> iirA() {
    std::vector<double> a(9);
    for (int k = 0; k <= 8; ++k) a[k] = std::tgamma(9) / (std::tgamma(k + 1) * std::tgamma(9 - k)) * std::pow(-0.5, k);
    return a;
}
// 64 symmetric taps: a Hann window, normalised (symmetric, so evenfold reads
// only its first half).
std::vector<double> firTaps() {
    std::vector<double> b(64);
    double s = 0;
    for (int k = 0; k < 64; ++k) s += b[k] = 0.5 - 0.5 * std::cos(2 * M_PI * (k + 1) / 65.0);
    for (auto& e : b) e /= s;
    return b;
}

std::shared_ptr<host::Module> load(const char* name) { return host::Module::load(name, CALVORA_MODULE_DIR); }

// A null input stands for the signal.
void run(benchmark::State& state, const char* module, int nlhs, std::vector<host::Array> in) {
    const size_t K = size_t(state.range(0));
    auto m = load(module);
    std::vector<const vxArray*> v;
    for (auto& a : in) v.push_back(a ? a.get() : signal(K).get());
    for (auto _ : state) {
        auto r = m->call(nlhs, v);
        if (!r.ok) {
            state.SkipWithError(r.errorText.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows * K));
}

host::Array tap(double t) { return host::Array(vxCreateDoubleScalar(t)); }
// Zero states of m rows for the benchmark's channels.
host::Array zeros(size_t m, const benchmark::State& s) {
    const size_t K = size_t(s.range(0));
    return matrix(m, K, std::vector<double>(m * K, 0.0));
}

void BM_directtwotr_order8(benchmark::State& s) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 9, iirB()));
    in.push_back(matrix(1, 9, iirA()));
    in.push_back(nullptr);
    in.push_back(zeros(8, s));
    run(s, "directtwotr", 2, std::move(in));
}
void BM_directtwo_order8(benchmark::State& s) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 9, iirB()));
    in.push_back(matrix(1, 9, iirA()));
    in.push_back(nullptr);
    in.push_back(zeros(9, s));
    in.push_back(tap(0));
    run(s, "directtwo", 3, std::move(in));
}
void BM_directone_order8(benchmark::State& s) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 9, iirB()));
    in.push_back(matrix(1, 9, iirA()));
    in.push_back(nullptr);
    in.push_back(zeros(9, s));
    in.push_back(zeros(8, s));
    in.push_back(tap(0));
    in.push_back(tap(0));
    run(s, "directone", 5, std::move(in));
}
void BM_directonetr_order8(benchmark::State& s) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 9, iirB()));
    in.push_back(matrix(1, 9, iirA()));
    in.push_back(nullptr);
    in.push_back(zeros(8, s));
    in.push_back(zeros(8, s));
    run(s, "directonetr", 3, std::move(in));
}
void fir64(benchmark::State& s, const char* module, bool transposed) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 64, firTaps()));
    in.push_back(nullptr);
    if (transposed) {
        in.push_back(zeros(63, s));
        run(s, module, 2, std::move(in));
    } else {
        in.push_back(zeros(64, s));
        in.push_back(tap(0));
        run(s, module, 3, std::move(in));
    }
}
// The frame's own cost: a one-tap transtap is a gain, one multiply per sample.
void BM_frame_gain(benchmark::State& s) {
    std::vector<host::Array> in;
    in.push_back(matrix(1, 1, {0.5}));
    in.push_back(nullptr);
    in.push_back(matrix(0, size_t(s.range(0)), {}));
    run(s, "transtap", 2, std::move(in));
}
void BM_tapline_64(benchmark::State& s) { fir64(s, "tapline", false); }
void BM_evenfold_64(benchmark::State& s) { fir64(s, "evenfold", false); }
void BM_transtap_64(benchmark::State& s) { fir64(s, "transtap", true); }

BENCHMARK(BM_directtwotr_order8)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directtwo_order8)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directone_order8)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directonetr_order8)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_gain)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tapline_64)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_evenfold_64)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transtap_64)->Arg(1)->Arg(8)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
