// A 16-bit multiply-accumulate (Q15 x Q15 products exact in 32 bits at Q30,
// summed into a saturating 40-bit Q30 accumulator) three ways: a plain
// integer loop written for this one format, the fxp_rt.h functions that
// generated code calls, and the host's Fixpt values as a block kernel uses
// them (select, owner's product, accumulate). All three give the same sum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cgrt/fxp_rt.h"
#include "fixpt.h"

namespace {

// kMax40 and kMin40 bound a signed 40-bit value: 2^39 - 1 = 549755813887 and -2^39.
const int kTaps = 4096;
const int64_t kMax40 = (int64_t(1) << 39) - 1, kMin40 = -(int64_t(1) << 39);

// Both vectors span the full int16 range, drawn from a fixed seed, so every run sums the same
// data.
struct Data {
    std::vector<int16_t> x, c;
    Data() : x(kTaps), c(kTaps) {
        std::mt19937 g(3);
        std::uniform_int_distribution<int> u(-32768, 32767);
        for (int k = 0; k < kTaps; ++k) {
            x[k] = static_cast<int16_t>(u(g));
            c[k] = static_cast<int16_t>(u(g));
        }
    }
};
// Built once on first use and shared by all three benchmarks, so each works on identical inputs.
const Data& data() {
    static Data d;
    return d;
}

// Each product fits exactly in int32: even (-32768)^2 = 2^30 fits. The clamp runs after every
// addition, not once at the end, so a running sum that saturates and later comes back in range
// gives a different result than an unclamped sum would; the other two methods must follow this
// same per-step order.
int64_t macPlain(const int16_t* x, const int16_t* c, int n) {
    int64_t acc = 0;
    for (int k = 0; k < n; ++k) {
        acc += static_cast<int32_t>(x[k]) * c[k];
        acc = acc > kMax40 ? kMax40 : acc < kMin40 ? kMin40 : acc;
    }
    return acc;
}

int64_t macRuntime(const int16_t* x, const int16_t* c, int n) {
    static const fxp_type prod = {32, 30, 1, FXP_ROUND_FLOOR, FXP_OVERFLOW_SATURATE};
    static const fxp_type accum = {40, 30, 1, FXP_ROUND_FLOOR, FXP_OVERFLOW_SATURATE};
    int64_t acc = 0;
    for (int k = 0; k < n; ++k) {
        // Q15 times Q15 gives a Q30 product, which matches prod's 30 fraction bits.
        int64_t p = fxp_mul(x[k], 15, c[k], 15, &prod, NULL);
        acc = fxp_add(acc, p, 30, &accum, NULL);
    }
    return acc;
}

struct FixptMac {
    std::unique_ptr<KRNDSPFixpt::Fixpt> x, c, acc;
    FixptMac(const int16_t* xs, const int16_t* cs, int n) {
        using namespace KRNDSPFixpt;
        auto rec = [](uint32_t W, int32_t F, const char* role) {
            return DSPDataAttributesHandle(W, F, 40, 30, 32, 30, nullptr, FXP_OVERFLOW_MODE_SATURATE,
                                           FXP_ROUNDING_FLOOR, false, true, role, "Product output", "Accumulator", 2);
        };
        x.reset(FixptFactory::createFixpt(rec(16, 15, "Input"), static_cast<const void*>(xs), n));
        c.reset(FixptFactory::createFixpt(rec(16, 15, "Coefficients"), static_cast<const void*>(cs), n));
        acc.reset(FixptFactory::createFixpt(rec(40, 30, "Accumulator"), 1, 0));
    }
    // The accumulator is cleared on each call, so repeated timed calls do not carry a sum over. It
    // is selected again before each accumulate, after x and c have been selected at k.
    double run(int n) {
        acc->select(0);
        acc->clear();
        for (int k = 0; k < n; ++k) {
            x->select(k);
            c->select(k);
            KRNDSPFixpt::Fixpt& p = KRNDSPFixpt::formProduct(*x, *c);
            acc->select(0);
            acc->accumulate(p);
        }
        return acc->getRealAsDouble();
    }
};

// Time per multiply-accumulate.
void setRate(benchmark::State& state) {
    // The iteration-invariant rate gives kTaps * iterations / time; kInvert turns it into time per
    // multiply-accumulate.
    state.counters["per_mac"] =
        benchmark::Counter(double(kTaps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mac16_PlainInteger(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(macPlain(d.x.data(), d.c.data(), kTaps));
    setRate(state);
}
BENCHMARK(BM_Mac16_PlainInteger);

void BM_Mac16_FxpRuntime(benchmark::State& state) {
    const Data& d = data();
    if (macRuntime(d.x.data(), d.c.data(), kTaps) != macPlain(d.x.data(), d.c.data(), kTaps))
        state.SkipWithError("fxp_rt.h and the plain loop differ");
    for (auto _ : state) benchmark::DoNotOptimize(macRuntime(d.x.data(), d.c.data(), kTaps));
    setRate(state);
}
BENCHMARK(BM_Mac16_FxpRuntime);

void BM_Mac16_Fixpt(benchmark::State& state) {
    const Data& d = data();
    FixptMac m(d.x.data(), d.c.data(), kTaps);
    // Scaling the Q30 integer by 2^-30 gives its real value exactly, since a 40-bit sum fits in a
    // double's 53-bit mantissa, so an exact comparison is valid.
    if (m.run(kTaps) != std::ldexp(double(macPlain(d.x.data(), d.c.data(), kTaps)), -30))
        state.SkipWithError("Fixpt and the plain loop differ");
    for (auto _ : state) benchmark::DoNotOptimize(m.run(kTaps));
    setRate(state);
}
BENCHMARK(BM_Mac16_Fixpt);

}  // namespace

BENCHMARK_MAIN();
