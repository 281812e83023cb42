// statetrajectory, pzgtime and ratiotime through the host loader: the stop
// rule against a reference written over the stored sequences, closed forms
// of first-order systems, plain recurrences with delays, and step and
// impulse responses computed by scipy.signal (golden_responses.inc).
#include <cmath>
#include <functional>
#include <limits>

#include "calvora_test.h"
#include "sampled_helpers.h"

using namespace calvora_test;
using namespace sampled_test;

namespace {

#include "golden_responses.inc"

// Runs the three sampled-response modules through the host loader and checks what they return:
// pzgtime takes zpk objects, ratiotime takes tf objects, and statetrajectory takes arrays of ss
// objects. Each test loads a module and builds a model with zpk1, tf or ssArray. It calls the
// module with the model, a response-type string, an options record from sampled_helpers
// (threshold, budget, output count, column count, final values) and an optional x0, then unpacks
// the outputs with outcome. The expected samples come from closed forms, referenceStop,
// referenceSs, hand-run recurrences or the golden tables, usually compared bit for bit.
const double kInf = std::numeric_limits<double>::infinity();
// NaN serves two purposes: it is a final value passed to the stop rule, and it is the kept length
// that outcome reports when the call returns no second output.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unpacked result of one call. y holds every sample of every channel, and the extra slab at k = N
// holds the final values, which the tests compare with ref.final, 3.0, +Inf or NaN.
struct Outcome {
    // p channels of output, q columns (inputs or models), N samples before the final-value slab.
    size_t p, q, N;
    std::vector<double> y;  // p*q*(N+1), column-major
    // Second output of the call: 20 after a normal stop, 0 when the budget ran out and -1 on
    // divergence, as the tests below assert.
    double kept;
    // Column-major index over p, q and N+1. For example, with p = 2 and q = 3, at(1, 2, 4) reads
    // y[1 + 2 * (2 + 3 * 4)] = y[29].
    double at(size_t i, size_t j, size_t k) const { return y[i + p * (j + q * k)]; }
};

// Takes the sizes from the dims of the first output. A missing second dim counts as q = 1. A
// missing third dim counts as one slab, so N = 0. For dims {1, 1, 51} this gives p = 1, q = 1 and
// N = 50.
Outcome outcome(const host::CallResult& r) {
    Outcome o{};
    auto d = dims(r.outputs[0].get());
    o.p = d[0];
    o.q = d.size() > 1 ? d[1] : 1;
    o.N = (d.size() > 2 ? d[2] : 1) - 1;
    o.y = re(r.outputs[0].get());
    // Calls made with one output, or outputs whose second handle is null, leave kept as NaN.
    o.kept = r.outputs.size() > 1 && r.outputs[1] ? re(r.outputs[1].get())[0] : kNaN;
    return o;
}

// Builds the Delay struct shared by zpk and tf models. IO is p x m, Input is m x 1 and Output is p
// x 1. As the test of combined delays shows, the delay of channel (i, j) is IO(i, j) + Input(j) +
// Output(i).
host::Array ioDelays(size_t p, size_t m, const Mat& io, const Mat& in, const Mat& out) {
    std::vector<Field> f;
    f.emplace_back("IO", mat(p, m, io));
    f.emplace_back("Input", mat(m, 1, in));
    f.emplace_back("Output", mat(p, 1, out));
    return structOf(std::move(f));
}

// Single-channel zero-pole-gain model; roots as (re, im) lists.
host::Array zpk1(const Mat& zr, const Mat& zi, const Mat& pr, const Mat& pi, double k, double delay = 0,
                 double Ts = 1.0) {
    // An empty real list gives a 0 x 1 root column, and an empty imaginary list gives a real
    // column. Otherwise the column is complex, so zi must have as many entries as zr.
    auto col = [](const Mat& r, const Mat& i) {
        if (r.empty()) return mat(0, 1, {});
        return i.empty() ? makeDouble({r.size(), 1}, r) : makeDouble({r.size(), 1}, r, i);
    };
    std::vector<host::Array> z, p;
    z.push_back(col(zr, zi));
    p.push_back(col(pr, pi));
    std::vector<Field> f;
    f.emplace_back("z", cells(1, 1, std::move(z)));
    f.emplace_back("p", cells(1, 1, std::move(p)));
    f.emplace_back("k", scalar(k));
    // The single delay goes into IO, while the input and output delays stay 0, so the channel
    // delay equals the argument.
    f.emplace_back("Delay", ioDelays(1, 1, {delay}, {0}, {0}));
    f.emplace_back("Ts", scalar(Ts));
    return object("zpk", std::move(f));
}

// The num and den lists give one row-vector polynomial per channel, in the column-major order that
// cells(p, m) lays out. The test of per-channel delays confirms this order through its expected
// samples.
host::Array tf(size_t p, size_t m, const std::vector<Mat>& num, const std::vector<Mat>& den, const Mat& io,
               const Mat& in, const Mat& out, double Ts = 1.0) {
    std::vector<host::Array> n, d;
    for (auto& v : num) n.push_back(mat(1, v.size(), v));
    for (auto& v : den) d.push_back(mat(1, v.size(), v));
    std::vector<Field> f;
    f.emplace_back("num", cells(p, m, std::move(n)));
    f.emplace_back("den", cells(p, m, std::move(d)));
    f.emplace_back("Delay", ioDelays(p, m, io, in, out));
    f.emplace_back("Ts", scalar(Ts));
    return object("tf", std::move(f));
}

// A state-space model record of statetrajectory.
struct SsModel {
    // n states, p outputs and r internal delays, which sets the size of every matrix below.
    size_t n, p, r;
    // With no input, the model carries no input column in b and d, and its Input delay is an empty
    // 0 x 1 array.
    bool hasInput;
    // All four matrices are stored column-major, as referenceSs reads them, for example c[i + (p +
    // r) * j].
    Mat a, b, c, d;  // b: n x (in + r), c: (p + r) x n, d: (p + r) x (in + r)
    // Read only when hasInput is set. referenceSs truncates it to whole samples.
    double inDelay;
    Mat outDelay, internal;
};

std::vector<Field> ssFields(const SsModel& s, double Ts) {
    // Columns of b and d: one for the input, if any, plus one for each internal delay. For
    // example, model m0 below has 1 + 1 = 2.
    const size_t bc = (s.hasInput ? 1 : 0) + s.r;
    std::vector<Field> dl;
    dl.emplace_back("Output", mat(s.p, 1, s.outDelay));
    // Without an input the Input delay is an empty 0 x 1 array, never a scalar.
    dl.emplace_back("Input", s.hasInput ? scalar(s.inDelay) : mat(0, 1, {}));
    dl.emplace_back("Internal", mat(s.r, 1, s.internal));
    std::vector<Field> f;
    f.emplace_back("a", mat(s.n, s.n, s.a));
    f.emplace_back("b", mat(s.n, bc, s.b));
    f.emplace_back("c", mat(s.p + s.r, s.n, s.c));
    f.emplace_back("d", mat(s.p + s.r, bc, s.d));
    f.emplace_back("Delay", structOf(std::move(dl)));
    f.emplace_back("Ts", scalar(Ts));
    return f;
}

// Builds one ss object array, one entry per SsModel. Every model in the array shares the same Ts.
host::Array ssArray(const std::vector<SsModel>& ms, double Ts = 1.0) {
    std::vector<std::vector<Field>> f;
    for (auto& m : ms) f.push_back(ssFields(m, Ts));
    return objects("ss", std::move(f));
}

// Plain recurrence of one model: x(k+1) = a x + b v, z = c x + d v with
// v = [u(k); z_{p+i}(k - l_i)], row by row; returns the p outputs per sample
// before output delays, and the states.
void referenceSs(const SsModel& s, const std::function<double(long)>& u, long K, const Mat& x0,
                 std::vector<Mat>& y, std::vector<Mat>& X) {
    // zr rows of z: the first p are outputs, and the last r feed the internal delay lines.
    const size_t bc = (s.hasInput ? 1 : 0) + s.r, zr = s.p + s.r;
    // All past rows of z are kept, so delayed feedback z_{p+i}(k - l) can be read back at any lag.
    std::vector<Mat> z(K, Mat(zr));
    y.assign(K, Mat(s.p));
    X.assign(K + 1, Mat(s.n));
    // An empty x0 starts every state at zero.
    X[0] = x0.empty() ? Mat(s.n, 0.0) : x0;
    for (long k = 0; k < K; ++k) {
        Mat v;
        // The input is read at k - inDelay, with the delay truncated to whole samples. stepInput
        // returns 0 for negative times, so a delay of 3 gives zeros at samples 0 to 2.
        if (s.hasInput) v.push_back(u(k - static_cast<long>(s.inDelay)));
        for (size_t i = 0; i < s.r; ++i) {
            // Lags are truncated to whole samples. With l = 0, the row z[k] is still all zeros at
            // this point, so the reference reads 0 and never solves an algebraic loop. The
            // zero-delay test therefore compares against hand-solved models.
            const long l = static_cast<long>(s.internal[i]);
            v.push_back(k >= l ? z[k - l][s.p + i] : 0.0);
        }
        // Outputs and delay-line signals use the current state X[k] before the update below, which
        // is the z = c x + d v half of the recurrence.
        for (size_t i = 0; i < zr; ++i) {
            double acc = 0;
            for (size_t j = 0; j < s.n; ++j) acc += s.c[i + zr * j] * X[k][j];
            for (size_t j = 0; j < bc; ++j) acc += s.d[i + zr * j] * v[j];
            z[k][i] = acc;
        }
        for (size_t i = 0; i < s.n; ++i) {
            double acc = 0;
            for (size_t j = 0; j < s.n; ++j) acc += s.a[i + s.n * j] * X[k][j];
            for (size_t j = 0; j < bc; ++j) acc += s.b[i + s.n * j] * v[j];
            X[k + 1][i] = acc;
        }
        // Only the first p rows are returned. The caller applies output delays by shifting these
        // samples.
        for (size_t i = 0; i < s.p; ++i) y[k][i] = z[k][i];
    }
}

// The tolerance mixes absolute and relative terms. For expected 0 it is rel, and for expected 100
// it is 101 * rel. An expected NaN demands a NaN result, because EXPECT_NEAR would fail on any
// NaN.
void expectNear(double expected, double actual, double rel, const std::string& where) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << where;
        return;
    }
    // Compares within the mixed bound set above.
    EXPECT_NEAR(expected, actual, rel * (1.0 + std::fabs(expected))) << where;
}

// A unit step from sample 0 on that is 0 for every negative time. referenceSs relies on those
// zeros to model input delays.
std::function<double(long)> stepInput() {
    return [](long k) { return k >= 0 ? 1.0 : 0.0; };
}

// ---------------------------------------------------------------------------
// Stop rule, through pzgtime channels whose samples are known in closed form

TEST(SampledStopRule, ConstantResponseAtItsFinalValueStopsAfterFiftySamples) {
    // A gain-only channel of 3 gives 3 at every sample. The given final value matches, so the run
    // stops at 50 samples, the final slab holds 3.0 and the kept length is 20.
    auto m = loadModule("pzgtime");
    auto r = call(*m, 2, {zpk1({}, {}, {}, {}, 3.0).get(), text("step").get(), options(1e6, 1e4, 1, 1, {3.0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    EXPECT_EQ(o.N, 50u);
    EXPECT_EQ(o.kept, 20);
    for (size_t k = 0; k < 50; ++k) EXPECT_EQ(o.at(0, 0, k), 3.0);
    EXPECT_EQ(o.at(0, 0, 50), 3.0);
}

TEST(SampledStopRule, FinalValueOutsideTheBandNeedsTenTimesTheMinimumLength) {
    auto m = loadModule("pzgtime");
    // The final value 3.5 differs from the constant samples 3.0. The run therefore continues to
    // 500 = 10 * 50 samples before stopping.
    auto r = call(*m, 2, {zpk1({}, {}, {}, {}, 3.0).get(), text("step").get(), options(1e6, 1e4, 1, 1, {3.5}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    EXPECT_EQ(o.N, 500u);
    EXPECT_EQ(o.at(0, 0, 500), 3.0);  // band 0: any difference replaces it
    EXPECT_EQ(o.kept, 20);
}

TEST(SampledStopRule, FirstOrderStepMatchesClosedFormAndReferenceRule) {
    auto m = loadModule("pzgtime");
    // The finals cover the exact limit 2, a wrong value 2.5, NaN and Inf. For each one, N, the
    // final slab and the kept length must agree with referenceStop on the same sequence.
    for (double finalValue : {2.0, 2.5, kNaN, kInf}) {
        auto r = call(*m, 2, {zpk1({}, {}, {0.5}, {}, 1.0).get(), text("step").get(),
                              options(1e6, 1e4, 1, 1, {finalValue}).get()});
        ASSERT_CALL_OK(r);
        Outcome o = outcome(r);
        // Relative degree 1 acts as one sample of delay: 0, 1, 1.5, 1.75, ...
        std::vector<double> y(4000, 0.0);
        // The recurrence gives y(k) = 2 - 2^(1-k): 0, 1, 1.5, 1.75 and so on. The 4000 stored
        // samples are the sequence referenceStop is run over.
        for (size_t k = 1; k < y.size(); ++k) y[k] = 0.5 * y[k - 1] + 1.0;
        StopOutcome ref = referenceStop({y}, {finalValue}, 1e6, 10000, 0, false);
        ASSERT_EQ(o.N, static_cast<size_t>(ref.N)) << finalValue;
        // Bit equality holds here because each sample 2 - 2^(1-k) is exact in binary until it
        // rounds to 2.
        for (size_t k = 0; k < o.N; ++k) ASSERT_EQ(o.at(0, 0, k), y[k]) << k;
        EXPECT_EQ(o.at(0, 0, o.N), ref.final[0]);
        EXPECT_EQ(o.kept, ref.kept);
    }
}

// A pole at 1.1 grows without bound, with gain 1 or -1. For T = 50 the loop stops at n = 19, since
// 13.58 <= 50 but 51.16 > 50, giving N = 20. For T = 1000 it stops at n = 49, where the value is
// about 1057, giving N = 50.
TEST(SampledStopRule, DivergenceStopsAtTheFirstCheckBeyondTheThreshold) {
    auto m = loadModule("pzgtime");
    for (double T : {50.0, 1000.0}) {
        for (double sign : {1.0, -1.0}) {
            auto r = call(*m, 2, {zpk1({}, {}, {1.1}, {}, sign).get(), text("step").get(),
                                  options(T, 1e4, 1, 1, {0.0}).get()});
            ASSERT_CALL_OK(r);
            Outcome o = outcome(r);
            // y(k) = sign * (1.1^k - 1) / 0.1; checks follow samples 9, 19, ...
            size_t n = 9;
            while ((std::pow(1.1, static_cast<double>(n)) - 1.0) / 0.1 <= T) n += 10;
            // N counts the samples up to and including the one whose check crossed the threshold.
            EXPECT_EQ(o.N, n + 1);
            EXPECT_EQ(o.kept, -1);
            // The final slab is +Inf for both signs, and kept is -1, which marks divergence.
            EXPECT_EQ(o.at(0, 0, o.N), kInf);
            for (size_t k = 0; k < o.N; ++k)
                expectNear(sign * (std::pow(1.1, static_cast<double>(k)) - 1.0) / 0.1, o.at(0, 0, k), 1e-12, "k");
        }
    }
}

// The budget S is truncated to whole samples, and any value that is not positive gives zero
// samples. So 30 gives 30, 0, -5 and NaN give 0, and 37.9 gives 37. Because the sequence never
// settles, the final values are NaN and the kept length is 0.
TEST(SampledStopRule, ExhaustedBudgetGivesNaNFinalValuesAndKeptLengthZero) {
    auto m = loadModule("pzgtime");
    // A pole at -1 alternates 1, 0, 1, ... and never settles.
    for (double S : {30.0, 0.0, -5.0, kNaN, 37.9}) {
        auto r = call(*m, 2, {zpk1({}, {}, {-1.0}, {}, 1.0).get(), text("step").get(),
                              options(1e6, S, 1, 1, {0.5}).get()});
        ASSERT_CALL_OK(r);
        Outcome o = outcome(r);
        // NaN fails S > 0, so it falls to 0 just like the negative budget.
        const size_t expectN = S > 0 ? static_cast<size_t>(S) : 0;
        EXPECT_EQ(o.N, expectN) << S;
        EXPECT_TRUE(std::isnan(o.at(0, 0, o.N)));
        EXPECT_EQ(o.kept, 0);
    }
}

// The impulse at sample 0 is 1/|Ts| = 2 when Ts = -0.5. The run still ends normally at 50 samples
// with kept 20, so sample 0 is not tested against the threshold T = 1.
TEST(SampledStopRule, ImpulseAtSampleZeroIsOutsideTheEnvelope) {
    auto m = loadModule("pzgtime");
    // Ts = -0.5: the impulse is 1/|Ts| = 2, beyond T = 1, yet no divergence.
    auto r = call(*m, 2, {zpk1({}, {}, {}, {}, 1.0, 0, -0.5).get(), text("impulse").get(),
                          options(1.0, 1e4, 1, 1, {0.0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    EXPECT_EQ(o.at(0, 0, 0), 2.0);
    EXPECT_EQ(o.N, 50u);
    EXPECT_EQ(o.kept, 20);
}

TEST(SampledStopRule, NaNChannelSettlesUntilARestartSetsItsWindowToNaN) {
    auto m = loadModule("pzgtime");
    // Builds a two-output, one-input model. Channel 0 has gain 1 and a pole at pole0, while pole0
    // == 0 means no pole at all, not a pole at zero. Channel 1 has gain NaN.
    auto model = [](double pole0) {
        std::vector<host::Array> z, p;
        z.push_back(mat(0, 1, {}));
        z.push_back(mat(0, 1, {}));
        p.push_back(pole0 == 0 ? mat(0, 1, {}) : scalar(pole0));
        p.push_back(mat(0, 1, {}));
        std::vector<Field> f;
        f.emplace_back("z", cells(2, 1, std::move(z)));
        f.emplace_back("p", cells(2, 1, std::move(p)));
        f.emplace_back("k", mat(2, 1, {1.0, kNaN}));
        f.emplace_back("Delay", ioDelays(2, 1, {0, 0}, {0}, {0, 0}));
        return object("zpk", std::move(f));
    };
    // Channel 0 constant: nothing restarts and the NaN channel counts as settled.
    auto r = call(*m, 2, {model(0).get(), text("step").get(), options(1e6, 300, 2, 1, {1.0, 5.0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    EXPECT_EQ(o.N, 50u);
    // Channel 0 keeps its own final value 1.0.
    EXPECT_EQ(o.at(0, 0, 50), 1.0);
    EXPECT_EQ(o.at(1, 0, 50), 5.0);  // a NaN distance to the last sample replaces nothing
    // Channel 0 rising: its restart gives the NaN channel a NaN window for good.
    r = call(*m, 2, {model(0.5).get(), text("step").get(), options(1e6, 300, 2, 1, {2.0, 5.0}).get()});
    ASSERT_CALL_OK(r);
    o = outcome(r);
    // The rising channel 0 restarts the rule, and after that the NaN window of channel 1 never
    // settles. The budget of 300 runs out, so the kept length is 0.
    EXPECT_EQ(o.N, 300u);
    EXPECT_EQ(o.kept, 0);
}

// ---------------------------------------------------------------------------
// pzgtime

TEST(Pzgtime, StepOfComplexPolesAndRealZeroMatchesScipy) {
    // Poles 0.6 ± 0.3i and -0.2 with a zero at 0.3 and gain 1.5. The final value passed is the
    // last golden sample. Only the shorter of N and the table length is compared, and ASSERT_GE
    // requires at least the 50-sample minimum.
    auto m = loadModule("pzgtime");
    auto model = zpk1({0.3}, {}, {0.6, 0.6, -0.2}, {0.3, -0.3, 0.0}, 1.5);
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 1e4, 1, 1, {kZpkStep.back()}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_GE(o.N, 50u);
    for (size_t k = 0; k < std::min<size_t>(o.N, kZpkStep.size()); ++k)
        expectNear(kZpkStep[k], o.at(0, 0, k), 1e-12, "sample " + std::to_string(k));
}

TEST(Pzgtime, RealRootsGivenBeforeComplexOnesAreReorderedAndPaired) {
    // Two complex zero pairs over real poles: two second-order sections
    // with complex numerators. The real zero listed first moves behind them.
    auto m = loadModule("pzgtime");
    // The real zero 0.1 comes first, before two complex conjugate pairs. All five poles are real.
    const Mat zr = {0.1, 0.2, 0.2, -0.4, -0.4}, zi = {0, 0.5, -0.5, 0.3, -0.3};
    const Mat pr = {0.5, -0.3, 0.1, 0.7, 0.2}, pi(5, 0.0);
    auto model = zpk1(zr, zi, pr, pi, 0.8, 2);
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 80, 1, 1, {0.0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    // Reference: polynomial coefficients of prod(1 - r z^-1), direct recurrence.
    auto poly = [](const Mat& re, const Mat& im) {
        std::vector<std::complex<double>> c = {1.0};
        for (size_t k = 0; k < re.size(); ++k) {
            c.push_back(0.0);
            for (size_t j = c.size() - 1; j > 0; --j) c[j] -= std::complex<double>(re[k], im[k]) * c[j - 1];
        }
        Mat out;
        for (auto& v : c) out.push_back(v.real());
        return out;
    };
    // Both polynomials have leading coefficient 1, so the recurrence below needs no division by
    // a[0].
    Mat b = poly(zr, zi), a = poly(pr, pi);
    std::vector<double> y(o.N, 0.0);
    for (size_t k = 0; k < o.N; ++k) {
        double acc = 0;
        // The numerator terms see a step that starts at sample 2, which is the model delay of 2.
        for (size_t j = 0; j < b.size(); ++j) acc += b[j] * (static_cast<long>(k - j) >= 2 ? 1.0 : 0.0);
        // Feedback uses only earlier samples of y. The guard j <= k stops it from reading before
        // y[0].
        for (size_t j = 1; j < a.size() && j <= k; ++j) acc -= a[j] * y[k - j];
        y[k] = acc;
    }
    // The model's delay is 2 plus the relative degree 0.
    for (size_t k = 0; k < o.N; ++k) expectNear(0.8 * y[k], o.at(0, 0, k), 1e-12, std::to_string(k));
}

// Four channels in column-major order. Channel (0,0) has gain 2 and delay 1 + 0 + 0 = 1. Channel
// (1,0) has gain 1, a pole at 0.5 and delay 0 + 0 + 2, plus one sample from the pole, giving 3.
// Channel (0,1) has gain -1 and delay 2 + 1 + 0 = 3. Channel (1,1) has gain 0.5 and delay 3.9 + 1
// + 2 = 6.9, truncated to 6.
TEST(Pzgtime, ChannelsCombineDelaysAndGainOnlyChannelsAreScaledSteps) {
    auto m = loadModule("pzgtime");
    std::vector<host::Array> z, p;
    for (int c = 0; c < 4; ++c) z.push_back(mat(0, 1, {}));
    p.push_back(mat(0, 1, {}));
    p.push_back(scalar(0.5));
    p.push_back(mat(0, 1, {}));
    p.push_back(mat(0, 1, {}));
    std::vector<Field> f;
    f.emplace_back("z", cells(2, 2, std::move(z)));
    f.emplace_back("p", cells(2, 2, std::move(p)));
    f.emplace_back("k", mat(2, 2, {2.0, 1.0, -1.0, 0.5}));
    // channel (i, j) delay = IO(i, j) + Input(j) + Output(i)
    f.emplace_back("Delay", ioDelays(2, 2, {1, 0, 2, 3.9}, {0, 1}, {0, 2}));
    auto model = object("zpk", std::move(f));
    // The final values {2, 2, -1, 0.5} equal each channel's limit in the same column-major order.
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 1e4, 2, 2, {2, 2, -1, 0.5}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    auto stepFrom = [](size_t k, long d) { return static_cast<long>(k) >= d ? 1.0 : 0.0; };
    for (size_t k = 0; k < o.N; ++k) {
        EXPECT_EQ(o.at(0, 0, k), 2.0 * stepFrom(k, 1));
        // From sample 3 the samples are 1, 1.5, 1.75 and so on, which is 2 - 2^(3-k), exact in
        // binary.
        EXPECT_EQ(o.at(1, 0, k), k >= 3 ? 2.0 - std::ldexp(1.0, 3 - static_cast<int>(k)) : 0.0) << k;
        EXPECT_EQ(o.at(0, 1, k), -1.0 * stepFrom(k, 3));
        EXPECT_EQ(o.at(1, 1, k), 0.5 * stepFrom(k, 6));
    }
}

// ---------------------------------------------------------------------------
// ratiotime

TEST(Ratiotime, StepAndImpulseMatchScipy) {
    auto m = loadModule("ratiotime");
    // A second-order tf with Ts = 0.25. The numerator's leading zero adds one sample of delay.
    auto model = tf(1, 1, {{0, 0.5, 0.2}}, {{1, -1.2, 0.5}}, {0}, {0}, {0}, 0.25);
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 1e4, 1, 1, {kTfStep.back()}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    for (size_t k = 0; k < std::min<size_t>(o.N, kTfStep.size()); ++k)
        expectNear(kTfStep[k], o.at(0, 0, k), 1e-12, std::to_string(k));
    r = call(*m, 2, {model.get(), text("impulse").get(), options(1e6, 1e4, 1, 1, {0}).get()});
    ASSERT_CALL_OK(r);
    o = outcome(r);
    for (size_t k = 0; k < std::min<size_t>(o.N, kTfImpulse.size()); ++k)
        expectNear(4.0 * kTfImpulse[k], o.at(0, 0, k), 1e-12, std::to_string(k));
}

// Each case lists its exact first samples. Case 0 has delay 2 from the two leading zeros, and case
// 1 has delay 1. Case 2 gives the same samples as case 0 once num and den are divided by 2.
TEST(Ratiotime, LeadingZerosBecomeDelayButTheLastTwoCoefficientsStay) {
    auto m = loadModule("ratiotime");
    struct Case {
        Mat num, den;
        std::vector<double> first;
    } cases[] = {
        {{0, 0, 1}, {1, -0.5}, {0, 0, 1, 1.5, 1.75, 1.875}},
        {{0, 1}, {1, -0.5}, {0, 1, 1.5, 1.75, 1.875}},
        {{0, 0, 2}, {2, -1}, {0, 0, 1, 1.5, 1.75, 1.875}},  // normalised by a0 = 2
    };
    for (const Case& c : cases) {
        // The type "st" is accepted, since only the first two letters decide the response type.
        auto r = call(*m, 2, {tf(1, 1, {c.num}, {c.den}, {0}, {0}, {0}).get(), text("st").get(),
                              options(1e6, 1e4, 1, 1, {2}).get()});
        ASSERT_CALL_OK(r);
        Outcome o = outcome(r);
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(o.at(0, 0, k), c.first[k]) << k;
        // Every later sample follows y(k) = u(k - d) + 0.5 y(k - 1) exactly.
        for (size_t k = c.first.size(); k < o.N; ++k) EXPECT_EQ(o.at(0, 0, k), 1.0 + 0.5 * o.at(0, 0, k - 1));
    }
}

TEST(Ratiotime, DelaysOfEachChannelAndDelaysBeyondTheBudget) {
    auto m = loadModule("ratiotime");
    // Channel (1, 0) has delay 7 + 2 = 9 > S = 8: it writes nothing.
    auto model = tf(2, 1, {{1}, {0, 3}}, {{1, -0.5}, {1}}, {1, 7}, {2}, {0, 0});
    // The budget of 8 samples ends the run before channel 1's delay, so row 1 stays zero.
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 8, 2, 1, {2, 3}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_EQ(o.N, 8u);
    // Channel 0 has delay IO 1 + Input 2 = 3, then follows 1, 1.5, 1.75 and so on from the pole at
    // 0.5.
    const double ch0[] = {0, 0, 0, 1, 1.5, 1.75, 1.875, 1.9375};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(o.at(0, 0, k), ch0[k]);
        EXPECT_EQ(o.at(1, 0, k), 0.0);
    }
}

// ---------------------------------------------------------------------------
// statetrajectory

SsModel goldenSs() {
    // Two states, two outputs and one input, with no internal delays. Column-major, d = [0.2; 0],
    // so with zero state the first step sample of output 0 is 0.2.
    return {2, 2, 0, true, {0.5, -0.3, 0.2, 0.8}, {1.0, 0.5}, {1.0, 0.3, -1.0, 2.0}, {0.2, 0.0}, 0, {0, 0}, {}};
}

// Ts = 0.1, so impulse samples are 10 times the golden table. The tables interleave the two
// outputs as g[i + 2k].
TEST(Statetrajectory, StepAndImpulseMatchScipy) {
    auto m = loadModule("statetrajectory");
    for (const char* type : {"step", "impulse"}) {
        const bool impulse = type[0] == 'i';
        const auto& g = impulse ? kSsImpulse : kSsStep;
        auto r = call(*m, 2, {ssArray({goldenSs()}, 0.1).get(), text(type).get(),
                              options(1e6, 1e4, 2, 1, {0, 0}).get()});
        ASSERT_CALL_OK(r);
        Outcome o = outcome(r);
        // Compares only up to the shorter of N and the table length.
        for (size_t k = 0; k < std::min<size_t>(o.N, g.size() / 2); ++k)
            for (size_t i = 0; i < 2; ++i)
                expectNear((impulse ? 10.0 : 1.0) * g[i + 2 * k], o.at(i, 0, k), 1e-12, type);
    }
}

TEST(Statetrajectory, DelaysAndStatesOfAModelArrayFollowThePlainRecurrence) {
    auto m = loadModule("statetrajectory");
    // Model 0: input delay 3, output delay 2 on output 0, internal delay 1
    // feeding z back. Model 1: one state, no delays. Model 2: no states,
    // internal delay 3 around the feedthrough.
    SsModel m0{2, 2, 1, true, {0.3, 0.1, -0.2, 0.4}, {1.0, 0.0, 0.5, 1.0},
               {1.0, 0.0, 0.5, 0.0, 1.0, -0.5}, {0.0, 0.5, 0.3, 0.2, 0.1, 0.4}, 3, {2, 0}, {1}};
    SsModel m1{1, 2, 0, true, {0.7}, {1.0}, {1.0, -1.0}, {0.0, 0.1}, 0, {0, 0}, {}};
    SsModel m2{0, 2, 1, true, {}, {}, {}, {1.0, 0.0, 1.0, 0.0, 0.5, 0.5}, 0, {0, 0}, {3}};
    std::vector<SsModel> models = {m0, m1, m2};
    // Three outputs are requested, so the state trajectories come back as the third output.
    auto r = call(*m, 3, {ssArray(models).get(), text("step").get(), options(1e6, 120, 2, 3, {0, 0, 0, 0, 0, 0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_GT(o.N, 10u);
    const vxArray* cellsOut = r.outputs[2].get();
    // One cell per model, each holding an n x N matrix of states.
    ASSERT_EQ(dims(cellsOut), (std::vector<size_t>{3, 1}));
    for (size_t j = 0; j < 3; ++j) {
        std::vector<Mat> y, X;
        referenceSs(models[j], stepInput(), static_cast<long>(o.N), {}, y, X);
        for (size_t i = 0; i < 2; ++i) {
            const size_t dOut = static_cast<size_t>(models[j].outDelay[i]);
            for (size_t k = 0; k < o.N; ++k) {
                // Output delays are applied here by shifting the reference, which referenceSs
                // leaves undelayed. Samples before the delay are 0.
                const double expected = k < dOut ? 0.0 : y[k - dOut][i];
                expectNear(expected, o.at(i, j, k), 1e-12, "model " + std::to_string(j) + " k " + std::to_string(k));
            }
        }
        const vxArray* Xj = vxGetCell(cellsOut, j);
        // A model with no states still gets a 0 x N cell.
        ASSERT_EQ(dims(Xj), (std::vector<size_t>{models[j].n, o.N}));
        auto xs = re(Xj);
        for (size_t k = 0; k < o.N; ++k)
            for (size_t i = 0; i < models[j].n; ++i) expectNear(X[k][i], xs[i + models[j].n * k], 1e-12, "state");
    }
    // Model 0's input delay: zero before sample 3 on output 1.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(o.at(1, 0, k), 0.0);
}

// A delay of length 0 is no delay: the model equals the one with its loop
// solved by hand, w = z = x + 0.4 w, that is w = x / 0.6.
TEST(Statetrajectory, ZeroLengthInternalDelaysAreSolvedAsAlgebraicLoops) {
    auto m = loadModule("statetrajectory");
    // The example model: a = 0.3, b = [1 0.5], c = [1; 1], d = [0 0.2; 0 0.4],
    // one internal delay of length 0. Delays below one sample truncate to 0.
    SsModel example{1, 1, 1, true, {0.3}, {1.0, 0.5}, {1.0, 1.0}, {0.0, 0.0, 0.2, 0.4}, 0, {0}, {0}};
    SsModel truncated = example;
    // A delay of 0.4 samples truncates to 0, so it must match example exactly.
    truncated.internal = {0.4};
    // Beside a delay of 2 samples on a second fed-back signal z2 = x.
    SsModel mixed{1, 1, 2, true, {0.3}, {1.0, 0.5, -0.3}, {1.0, 1.0, 1.0},
                  {0, 0, 0, 0.2, 0.4, 0, 0, 0, 0}, 0, {0}, {0, 2}};
    // Solved by hand: a = 0.3 + 0.5 / 0.6, c = 1 + 0.2 / 0.6, and the mixed
    // model keeps its delay of 2 samples.
    const double a = 0.3 + 0.5 / 0.6, c = 1.0 + 0.2 / 0.6;
    SsModel solved{1, 1, 0, true, {a}, {1.0}, {c}, {0.0}, 0, {0}, {}};
    SsModel solvedMixed{1, 1, 1, true, {a}, {1.0, -0.3}, {c, 1.0}, {0, 0, 0, 0}, 0, {0}, {2}};

    auto r = call(*m, 3, {ssArray({example, truncated, mixed}).get(), text("step").get(),
                          options(1e6, 12, 1, 3, {0, 0, 0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_EQ(o.N, 12u);
    // referenceSs reads a zero-length delay as 0 and does not solve loops, so the two loop models
    // are compared against the hand-solved forms instead.
    const std::vector<const SsModel*> references = {&solved, &solved, &solvedMixed};
    for (size_t j = 0; j < 3; ++j) {
        std::vector<Mat> y, X;
        referenceSs(*references[j], stepInput(), 12, {}, y, X);
        for (size_t k = 0; k < 12; ++k) expectNear(y[k][0], o.at(0, j, k), 1e-13, "model " + std::to_string(j));
        auto xs = re(vxGetCell(r.outputs[2].get(), j));
        for (size_t k = 0; k < 12; ++k) expectNear(X[k][0], xs[k], 1e-13, "state");
    }
    // 0, 4/3, 2.844..., as the model without the delay.
    EXPECT_EQ(o.at(0, 0, 0), 0.0);
    // x(1) = 1 from the step, and y = c * 1 = 4/3.
    EXPECT_NEAR(o.at(0, 0, 1), 4.0 / 3.0, 1e-15);
    // x(2) = a * 1 + 1, so y = c (a + 1).
    EXPECT_NEAR(o.at(0, 0, 2), c * (a + 1.0), 1e-14);

    // w = z = x + w: I - D22 is singular on the closed delay.
    SsModel singular = example;
    // d(1,1) = 1 makes w = x + w, so 1 - D22 = 0. The whole array call fails even though its first
    // model is well posed.
    singular.d = {0.0, 0.0, 0.2, 1.0};
    auto e = call(*m, 1, {ssArray({example, singular}).get(), text("step").get(), options(1e6, 12, 1, 2, {0, 0}).get()});
    EXPECT_CALL_ERROR(e, "control:SingularDelayLoop");
    EXPECT_EQ(e.errorText, "The internal delays of length 0 form a singular algebraic loop.");
}

// x0 = [1; 2] applies only to model 0. Model b has no input and starts from zero, so its output
// stays 0 throughout.
TEST(Statetrajectory, InitialResponseStartsOnlyTheFirstModelFromX0) {
    auto m = loadModule("statetrajectory");
    // a = diag(0.5, -0.5) and c = [1 1], so y(k) = 2^-k + 2 (-0.5)^k. Every sample is exact in
    // binary, which allows EXPECT_EQ.
    SsModel a{2, 1, 0, true, {0.5, 0.0, 0.0, -0.5}, {1, 1}, {1, 1}, {0}, 0, {0}, {}};
    SsModel b{1, 1, 0, false, {0.9}, {}, {1}, {}, 0, {0}, {}};
    auto r = call(*m, 2, {ssArray({a, b}).get(), text("initial").get(), options(1e6, 1e4, 1, 2, {0, 0}).get(),
                          mat(2, 1, {1.0, 2.0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    for (size_t k = 0; k < o.N; ++k) {
        EXPECT_EQ(o.at(0, 0, k), std::ldexp(1.0, -static_cast<int>(k)) + 2.0 * std::pow(-0.5, static_cast<double>(k)));
        EXPECT_EQ(o.at(0, 1, k), 0.0);
    }
}

// Models without outputs still run their states: the empty output products
// are quick returns of the library, not argument errors.
TEST(Statetrajectory, ModelsWithoutOutputsKeepTheirStateTrajectories) {
    auto m = loadModule("statetrajectory");
    // No outputs and no input: only the state x(k) = 0.5^k x0 runs.
    SsModel a{1, 0, 0, false, {0.5}, {}, {}, {}, 0, {}, {}};
    auto r = call(*m, 3, {ssArray({a}).get(), text("initial").get(), options(1e6, 1e4, 0, 1, {}).get(),
                          mat(1, 1, {4.0}).get()});
    ASSERT_CALL_OK(r);
    // lastCallXerbla is checked to be empty, so the call reported no library argument error.
    EXPECT_TRUE(host::testing::lastCallXerbla().empty());
    Outcome o = outcome(r);
    EXPECT_EQ(o.N, 50u);  // no channels: settled and in band from the first check
    EXPECT_EQ(o.kept, 20.0);
    auto xs = re(vxGetCell(r.outputs[2].get(), 0));
    ASSERT_EQ(xs.size(), o.N);
    // x0 = 4 halves at each sample, exactly.
    for (size_t k = 0; k < o.N; ++k) EXPECT_EQ(xs[k], std::ldexp(4.0, -static_cast<int>(k))) << k;
}

TEST(Statetrajectory, ResponseTypeIsReadFromItsFirstTwoLetters) {
    auto m = loadModule("statetrajectory");
    auto model = ssArray({goldenSs()});
    auto opt = options(1e6, 1e4, 2, 1, {0, 0});
    // "stepwise" starts with "st", so it runs as a step. The first sample of output 0 is d = 0.2.
    auto r = call(*m, 1, {model.get(), text("stepwise").get(), opt.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(outcome(r).at(0, 0, 0), 0.2);
    // "s" has only one letter, so it is refused, with the message checked below.
    EXPECT_CALL_ERROR(call(*m, 1, {model.get(), text("s").get(), opt.get()}), "control:InputArguments");
    auto e = call(*m, 1, {model.get(), text("s").get(), opt.get()});
    EXPECT_EQ(e.errorText, "Unknown response type");
    // A non-string type gets a message of its own.
    e = call(*m, 1, {model.get(), scalar(1).get(), opt.get()});
    EXPECT_EQ(e.errorText, "Second argument must be one of the strings 'step', 'impulse', or 'initial'.");
}

// ---------------------------------------------------------------------------
// Responses longer than the first buffer (5000 samples plus the delay bound)

TEST(SampledBufferGrowth, AlternatingResponsesRunToTheBudgetThroughTwoGrowths) {
    // A pole at -1 alternates and never settles: the budget of 12000 samples
    // ends the loop after the buffers have doubled twice.
    const size_t S = 12000;
    auto pz = loadModule("pzgtime");
    auto r = call(*pz, 2, {zpk1({}, {}, {-1.0}, {}, 1.0).get(), text("step").get(),
                           options(1e6, S, 1, 1, {0.5}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_EQ(o.N, S);
    // A pole at -1 with one sample of delay gives y(k) = u(k-1) - y(k-1): 0, 1, 0, 1 and so on up
    // to the budget.
    for (size_t k = 0; k < S; ++k) ASSERT_EQ(o.at(0, 0, k), k % 2 ? 1.0 : 0.0) << k;

    auto st = loadModule("statetrajectory");
    // x+ = -x + u with y = x alternates 0, 1, 0 and so on. Both the state cell and the output must
    // carry it.
    SsModel flip{1, 1, 0, true, {-1.0}, {1.0}, {1.0}, {0.0}, 0, {0}, {}};
    r = call(*st, 3, {ssArray({flip}).get(), text("step").get(), options(1e6, S, 1, 1, {0.5}).get()});
    ASSERT_CALL_OK(r);
    o = outcome(r);
    ASSERT_EQ(o.N, S);
    auto X = re(vxGetCell(r.outputs[2].get(), 0));
    ASSERT_EQ(X.size(), S);
    for (size_t k = 0; k < S; ++k) {
        ASSERT_EQ(X[k], k % 2 ? 1.0 : 0.0) << k;
        ASSERT_EQ(o.at(0, 0, k), X[k]) << k;
    }
}

TEST(SampledBufferGrowth, PartialSumsWrittenAheadMoveWithTheBuffer) {
    // Channel 0: y(k) = u(k) + 0.5 y(k - 6000), its feedback written 6000
    // samples ahead; channel 1 alternates so that nothing settles.
    auto rt = loadModule("ratiotime");
    // den0 = 1 - 0.5 z^-6000, so each 6000-sample block adds half of the remaining gap to 2.
    Mat den0(6001, 0.0);
    den0[0] = 1.0;
    den0[6000] = -0.5;
    auto model = tf(2, 1, {{1}, {1}}, {den0, {1, 1}}, {0, 0}, {0}, {0, 0});
    const size_t S = 30000;
    // The final values are 2 for the slow channel and 0.5 for the alternating one, which never
    // comes within band.
    auto r = call(*rt, 2, {model.get(), text("step").get(), options(1e6, S, 2, 1, {2, 0.5}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_EQ(o.N, S);
    for (size_t k = 0; k < S; ++k) {
        // Block b = k / 6000 holds 2 - 2^-b: 1, 1.5, 1.75, 1.875 and 1.9375 over the five blocks
        // of 30000 samples.
        ASSERT_EQ(o.at(0, 0, k), 2.0 - std::ldexp(1.0, -static_cast<int>(k / 6000))) << k;
        // The second channel, 1 / (1 + z^-1), gives y(k) = u(k) - y(k-1): 1, 0, 1 and so on.
        ASSERT_EQ(o.at(1, 0, k), k % 2 ? 0.0 : 1.0) << k;
    }
    // The budget runs out, so the kept length is 0.
    EXPECT_EQ(o.kept, 0);
}

// Delays longer than the first buffer and an internal delay line longer
// than its first storage: both grow as the samples come, and the samples
// are those of the plain recurrence.
TEST(SampledBufferGrowth, LongDelaysGrowWithTheSamples) {
    auto rt = loadModule("ratiotime");
    const size_t D = 100000, S = 140000;
    // The IO delay of 100000 samples comes before a pole at 0.5. The final value 2 is given, and
    // the budget is 140000.
    auto r = call(*rt, 2, {tf(1, 1, {{1}}, {{1, -0.5}}, {double(D)}, {0}, {0}).get(), text("step").get(),
                           options(1e6, S, 1, 1, {2}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    ASSERT_EQ(o.N, S);
    for (size_t k = 0; k < S; ++k)
        ASSERT_EQ(o.at(0, 0, k), k < D ? 0.0 : 2.0 - std::ldexp(1.0, -static_cast<int>(std::min<size_t>(k - D, 1100))))
            << k;

    auto st = loadModule("statetrajectory");
    // z is fed back through an internal delay of 700 samples: y(k) = u(k) +
    // 0.5 y(k - 700).
    SsModel echo{0, 1, 1, true, {}, {}, {}, {1.0, 1.0, 0.5, 0.5}, 0, {0}, {700}};
    r = call(*st, 1, {ssArray({echo}).get(), text("step").get(), options(1e6, 5000, 1, 1, {0}).get()});
    ASSERT_CALL_OK(r);
    o = outcome(r);
    std::vector<Mat> y, X;
    referenceSs(echo, stepInput(), static_cast<long>(o.N), {}, y, X);
    for (size_t k = 0; k < o.N; ++k) ASSERT_EQ(o.at(0, 0, k), y[k][0]) << k;
}

// Responses that never stop within a huge budget, and delays as long as
// the budget: nothing is sized from a delay or the budget up front, and the
// call ends with control:OutOfMemory once it holds the host's limit.
TEST(SampledMemoryBounds, RunawayResponsesEndWithTheFamilysOutOfMemoryError) {
    auto pz = loadModule("pzgtime");
    auto rt = loadModule("ratiotime");
    auto st = loadModule("statetrajectory");
    // The limit is 32 MiB, that is 33554432 bytes, for each call. The reset below is reached even
    // when a case fails, because the loop uses only EXPECT macros.
    host::testing::setCallMemoryLimit(size_t(32) << 20);
    // A budget of 1e12 samples, far beyond what the memory limit can hold.
    const double S = 1e12;
    struct Case {
        const char* what;
        host::Module* m;
        host::Array model;
    };
    SsModel flip{1, 1, 0, true, {-1.0}, {1.0}, {1.0}, {0.0}, 0, {0}, {}};
    // The input delay is infinite, so the output is zero for the whole budget.
    SsModel late{1, 1, 0, true, {0.5}, {1.0}, {1.0}, {0.0}, kInf, {0}, {}};
    // An internal delay line of 1e12 samples around a feedthrough, with no states.
    SsModel longLine{0, 1, 1, true, {}, {}, {}, {1.0, 1.0, 0.5, 0.5}, 0, {0}, {1e12}};
    Case cases[] = {
        {"pzgtime, a pole at -1", pz.get(), zpk1({}, {}, {-1.0}, {}, 1.0)},
        {"pzgtime, a delay of 1e12", pz.get(), zpk1({}, {}, {0.5}, {}, 1.0, 1e12)},
        {"pzgtime, an infinite delay", pz.get(), zpk1({}, {}, {0.5}, {}, 1.0, kInf)},
        {"ratiotime, a pole at -1", rt.get(), tf(1, 1, {{1}}, {{1, 1}}, {0}, {0}, {0})},
        {"ratiotime, a delay of 1e12", rt.get(), tf(1, 1, {{1}}, {{1, -0.5}}, {1e12}, {0}, {0})},
        {"ratiotime, an infinite delay", rt.get(), tf(1, 1, {{1}}, {{1, -0.5}}, {0}, {kInf}, {0})},
        {"statetrajectory, a pole at -1", st.get(), ssArray({flip})},
        {"statetrajectory, an infinite input delay", st.get(), ssArray({late})},
        {"statetrajectory, an internal delay of 1e12", st.get(), ssArray({longLine})},
    };
    for (const auto& c : cases) {
        // Every case is run as a step with final value 0.5. None of them can settle or end within
        // the budget, so each one must fail with the out-of-memory error.
        auto r = call(*c.m, 2, {c.model.get(), text("step").get(), options(1e6, S, 1, 1, {0.5}).get()});
        EXPECT_CALL_ERROR(r, "control:OutOfMemory") << c.what;
        EXPECT_NE(r.errorText.find("Out of memory"), std::string::npos) << c.what << ": " << r.errorText;
    }
    host::testing::setCallMemoryLimit(0);
}

// ---------------------------------------------------------------------------
// Argument errors of the three functions, in check order; wrong classes and
// shapes end in an error, never in a read outside the arrays.

TEST(SampledResponseErrors, CountsTypesAndShapes) {
    auto st = loadModule("statetrajectory");
    auto pz = loadModule("pzgtime");
    auto rt = loadModule("ratiotime");
    // Valid models and options for each module. Each case below changes one argument at a time.
    auto ssm = ssArray({goldenSs()});
    auto opt2 = options(1e6, 1e4, 2, 1, {0, 0});
    auto opt1 = options(1e6, 1e4, 1, 1, {0});
    auto zp = zpk1({}, {}, {0.5}, {}, 1);
    auto tfm = tf(1, 1, {{1}}, {{1, -0.5}}, {0}, {0}, {0});
    auto step = text("step");
    std::vector<host::Array> held;
    // Owns the arrays created inside the case table, so the raw pointers taken with get() stay
    // valid while the loop runs.
    auto keep = [&held](host::Array a) {
        held.push_back(std::move(a));
        return held.back().get();
    };
    struct Case {
        host::Module* m;
        int nlhs;
        std::vector<const vxArray*> in;
        const char* id;
        const char* text;
    } cases[] = {
        {st.get(), 4, {ssm.get(), step.get(), opt2.get()}, "Calvora:maxlhs", nullptr},
        {st.get(), 1, {ssm.get(), step.get(), opt2.get(), opt2.get(), opt2.get()}, "Calvora:maxrhs", nullptr},
        {st.get(), 1, {ssm.get(), step.get()}, "Calvora:minrhs", nullptr},
        {pz.get(), 3, {zp.get(), step.get(), opt1.get()}, "Calvora:maxlhs", nullptr},
        {pz.get(), 1, {zp.get(), step.get(), opt1.get(), opt1.get()}, "Calvora:maxrhs", nullptr},
        {rt.get(), 1, {tfm.get(), step.get()}, "Calvora:minrhs", nullptr},
        {pz.get(), 1, {zp.get(), keep(scalar(1)), opt1.get()}, "control:InputArguments",
         "Second argument must be one of the strings 'step' or 'impulse'."},
        {pz.get(), 1, {zp.get(), keep(text("in")), opt1.get()}, "control:InputArguments", "Invalid response type."},
        {rt.get(), 1, {tfm.get(), keep(text("x")), opt1.get()}, "control:InputArguments", "Invalid response type"},
        {st.get(), 1, {ssm.get(), step.get(), keep(options(1e6, 1e4, 2, 2, {0, 0, 0, 0}))}, "control:SizeMismatch",
         "Number of subsystems is incompatible with dimensions of steady-state matrix."},
        {st.get(), 1, {ssm.get(), step.get(), keep(options(1e6, 1e4, 3, 1, {0, 0, 0}))}, "control:SizeMismatch",
         "Incompatible system dimensions."},
        {st.get(), 1, {ssm.get(), keep(text("initial")), opt2.get(), keep(mat(3, 1, {1, 2, 3}))},
         "control:SizeMismatch", "Length of x0 must agree with number of states."},
        {pz.get(), 1, {zp.get(), step.get(), keep(options(1e6, 1e4, 1, 2, {0, 0}))}, "control:SizeMismatch",
         "System I/O dimensions are incompatible with steady-state value."},
        {rt.get(), 1, {tfm.get(), step.get(), keep(options(1e6, 1e4, 2, 1, {0, 0}))}, "control:SizeMismatch",
         "System I/O dimensions are incompatible with steady-state value."},
        {pz.get(), 1, {zp.get(), step.get(), keep(scalar(3))}, "control:InputArguments", nullptr},
        {rt.get(), 1, {keep(scalar(1)), step.get(), opt1.get()}, "control:InputArguments", nullptr},
        {st.get(), 1, {keep(scalar(1)), step.get(), opt2.get()}, "control:InputArguments", nullptr},
    };
    for (const Case& c : cases) {
        // Calls the module directly with the raw argument list, so the table decides the output
        // count.
        auto r = c.m->call(c.nlhs, c.in);
        EXPECT_CALL_ERROR(r, c.id) << c.m->name();
        // A null text means only the error identifier is checked.
        if (c.text) {
            EXPECT_EQ(r.errorText, c.text);
        }
    }
}

TEST(SampledResponseErrors, ModelMatricesOfTheWrongShapeOrClassAreRefused) {
    auto st = loadModule("statetrajectory");
    auto opt2 = options(1e6, 1e4, 2, 1, {0, 0});
    // b with a column too few, c with a row too few, d of class single.
    const char* props[] = {"b", "c", "d"};
    // b is 2 x 0 where 2 x 1 is needed, c is 1 x 2 where 2 x 2 is needed, and d is of class
    // single. All other fields stay as in goldenSs.
    host::Array bad[] = {mat(2, 0, {}), mat(1, 2, {1, 2}), makeSingle({2, 1}, {0.2, 0})};
    for (int k = 0; k < 3; ++k) {
        auto fields = ssFields(goldenSs(), 1.0);
        for (auto& fld : fields)
            if (fld.first == props[k]) fld.second.reset(vxDuplicateArray(bad[k].get()));
        auto model = object("ss", std::move(fields));
        auto r = call(*st, 1, {model.get(), text("step").get(), opt2.get()});
        // Only a failed call is required. The identifier is not checked.
        EXPECT_FALSE(r.ok) << props[k];
    }
}

TEST(SampledResponseErrors, ArgumentsOfOtherClassesAndShapesEndInAResultOrAnError) {
    auto st = loadModule("statetrajectory");
    auto pz = loadModule("pzgtime");
    auto rt = loadModule("ratiotime");
    // The model array carries input, output and internal delays, so the sweep also covers the
    // delay paths of statetrajectory.
    SsModel withDelays{2, 2, 1, true, {0.3, 0.1, -0.2, 0.4}, {1.0, 0.0, 0.5, 1.0},
                       {1.0, 0.0, 0.5, 0.0, 1.0, -0.5}, {0.0, 0.5, 0.3, 0.2, 0.1, 0.4}, 3, {2, 0}, {1}};
    auto ssm = ssArray({withDelays});
    auto opt2 = options(1e6, 200, 2, 1, {0, 0});
    auto opt1 = options(1e6, 200, 1, 1, {0});
    auto x0 = mat(2, 1, {1, 2});
    auto init = text("initial"), step = text("step");
    // Three outputs with the initial type and x0, so all four argument positions are swept.
    sweepOtherArguments(*st, 3, {ssm.get(), init.get(), opt2.get(), x0.get()});
    auto zp = zpk1({0.2}, {}, {0.5, 0.5}, {0.1, -0.1}, 1);
    sweepOtherArguments(*pz, 2, {zp.get(), step.get(), opt1.get()});
    auto tfm = tf(1, 1, {{1, 0.5}}, {{1, -0.5}}, {0}, {0}, {0});
    sweepOtherArguments(*rt, 2, {tfm.get(), step.get(), opt1.get()});
    // Properties and fields of other classes inside the model and options.
    for (const char* prop : {"z", "p", "k", "Delay"}) {
        for (const char* t : {"{1, 'a'}", "'abc'", "[]", "{[1 2], {3}}"}) {
            std::vector<Field> f;
            f.emplace_back("z", cells(1, 1, [] { std::vector<host::Array> v; v.push_back(scalar(0.2)); return v; }()));
            f.emplace_back("p", cells(1, 1, [] { std::vector<host::Array> v; v.push_back(scalar(0.5)); return v; }()));
            f.emplace_back("k", scalar(1));
            f.emplace_back("Delay", ioDelays(1, 1, {0}, {0}, {0}));
            for (auto& fl : f)
                if (fl.first == prop) fl.second = lit(t);
            auto model = object("zpk", std::move(f));
            auto r = call(*pz, 2, {model.get(), step.get(), opt1.get()});
            if (!r.ok) {
                // Either the call succeeds, or it fails with a module error rather than an
                // unhandled host exception.
                EXPECT_NE(r.errorId, "Calvora:host:unhandledException");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Operation order: the samples equal, bit for bit, the section and scatter
// formulas evaluated in their fixed order.

TEST(SampledOperationOrder, ZeroPoleGainSectionsInTheirFixedOrder) {
    auto m = loadModule("pzgtime");
    // The same model as the golden pzgtime test: one zero, a complex pole pair and a real pole,
    // with gain 1.5.
    auto model = zpk1({0.3}, {}, {0.6, 0.6, -0.2}, {0.3, -0.3, 0.0}, 1.5);
    auto r = call(*m, 2, {model.get(), text("step").get(), options(1e6, 300, 1, 1, {0}).get()});
    ASSERT_CALL_OK(r);
    Outcome o = outcome(r);
    // One second-order section (the single zero, the complex pole pair) and
    // one first-order section (pole -0.2, no zero left); delay 2 from the
    // relative degree.
    const double b1 = -0.3, b2 = 0.0, a1 = -2.0 * 0.6, a2 = 0.6 * 0.6 + 0.3 * 0.3, c1 = 0.2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, fx = 0, fy = 0;
    for (size_t k = 0; k < o.N; ++k) {
        double v = k >= 2 ? 1.0 : 0.0;
        // The parentheses fix the order of the additions, and bit equality depends on matching it.
        const double w = ((b1 * x1 + b2 * x2) + v) - (a1 * y1 + a2 * y2);
        // Registers shift only after w is computed, and w becomes the input of the next section.
        x2 = x1, x1 = v, y2 = y1, y1 = w, v = w;
        // The 0.0 * fx term stays so that the first-order section adds in the same order as the
        // second-order one.
        const double w2 = (0.0 * fx + v) - c1 * fy;
        fx = v, fy = w2, v = w2;
        // The gain is applied last, after both sections.
        ASSERT_EQ(o.at(0, 0, k), v * 1.5) << k;
    }
}

TEST(SampledOperationOrder, TransferFunctionContributionsAddInSampleOrder) {
    auto m = loadModule("ratiotime");
    // The leading denominator coefficient 1.3 is not 1, so every coefficient is divided by it.
    const Mat num = {0.7, -0.4, 0.25}, den = {1.3, -0.9, 0.35, 0.1};
    // The delay is IO 1 + Input 1 = 2, and Ts = 0.3 sets the impulse height to 1/0.3.
    auto model = tf(1, 1, {num}, {den}, {1}, {1}, {0}, 0.3);
    for (const char* type : {"step", "impulse"}) {
        auto r = call(*m, 2, {model.get(), text(type).get(), options(1e6, 200, 1, 1, {0}).get()});
        ASSERT_CALL_OK(r);
        Outcome o = outcome(r);
        const bool impulse = type[0] == 'i';
        const double g = 1.0 / 1.3;
        Mat b, f = {0.0};
        for (double c : num) b.push_back(g * c);
        // f[0] is a placeholder so that f[q] pairs with lag q. Feedback terms carry the opposite
        // sign of den after normalisation.
        for (size_t q = 1; q < den.size(); ++q) f.push_back(-g * den[q]);
        auto u = [&](long k) { return k == 0 ? (impulse ? 1.0 / 0.3 : 1.0) : (impulse ? 0.0 : 1.0); };
        // The numerator has no leading zero, so the delay is only the 2 from Delay.
        const long delay = 2;
        // Gather form of the scatter: y(t) collects, for k = 0, 1, ..., t in
        // order, first the numerator term of sample k, then (k < t) the
        // feedback term of y(k); zero factors add nothing.
        Mat y(o.N, 0.0);
        for (long t = 0; t < static_cast<long>(o.N); ++t) {
            double acc = 0.0;
            for (long k = 0; k <= t; ++k) {
                const long j = t - k - delay;
                if (j >= 0 && j < static_cast<long>(b.size()) && u(k) != 0.0) acc += u(k) * b[j];
                if (k < t && t - k < static_cast<long>(f.size()) && y[k] != 0.0) acc += y[k] * f[t - k];
            }
            y[t] = acc;
            // Each sample must match the gathered sum bit for bit, for both step and impulse.
            ASSERT_EQ(o.at(0, 0, t), y[t]) << type << " " << t;
        }
    }
}

}  // namespace
