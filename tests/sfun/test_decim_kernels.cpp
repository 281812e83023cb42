// The floating-point step routines of the decimation block, driven directly:
// bit for bit against the step-by-step model over every element-type
// combination, algorithm, framing, rate and phase offset, and against
// scipy's FIR filtering followed by downsampling within a stated tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decim_kernel_run.h"
#include "decim_reference.h"

namespace {

using decim_test::Config;
using decim_test::KernelRun;
using decim_test::Model;
using decim_test::sameBits;
using cd = std::complex<double>;
using cf = std::complex<float>;

// Input hits every step; the output every step at one rate, every D steps
// multirate, the input processed first.
bool outputHit(const Config& cfg, int step) { return !cfg.multirate || step % cfg.D == 0; }

// Runs the model and the kernels side by side and compares every read-out
// and every work vector after every step.
template <class X, class C, class Y>
void compareWithModel(const Config& cfg, int steps, unsigned seed, const std::vector<X>& specials = {}) {
    SCOPED_TRACE(cfg.name());
    std::mt19937 g(seed);
    std::vector<C> h(size_t(cfg.N));
    for (auto& v : h) v = decim_test::draw<C>(g);
    std::vector<Y> ic(g() % 2 ? 1 : size_t(cfg.outWidth()));
    for (auto& v : ic) v = decim_test::draw<Y>(g);
    Model<X, C, Y> model(cfg, h, ic);
    KernelRun<X, C, Y> run(model);
    std::vector<X> frame(size_t(cfg.channels) * cfg.inFrame);
    for (int s = 0; s < steps; ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        for (auto& v : frame) v = decim_test::draw<X>(g);
        for (size_t k = 0; k < specials.size() && k < frame.size(); ++k) {
            if (g() % 3 == 0) frame[g() % frame.size()] = specials[k];
        }
        model.input(frame);
        run.input(frame);
        if (outputHit(cfg, s)) {
            ASSERT_TRUE(sameBits(model.readOut(), run.readOut()));
        }
        ASSERT_TRUE(sameBits(model.outBuff, run.outBuff));
        ASSERT_TRUE(sameBits(model.sums, run.sums));
        ASSERT_TRUE(sameBits(model.taps, run.taps));
        ASSERT_TRUE(sameBits(model.partial, run.partial));
        ASSERT_EQ(model.phaseIdx, run.phaseIdx);
        ASSERT_EQ(model.coeffIdx, run.coeffIdx);
        ASSERT_EQ(model.tapDelayIndex, run.tapDelayIndex);
        ASSERT_EQ(model.outIdx, run.outIdx);
        ASSERT_EQ(model.wrtBufIdx, run.wrtBufIdx);
        ASSERT_EQ(model.readBufIdx, run.readBufIdx);
    }
}

// Each algorithm's (D, N) pairs, then every framing and rate, and for the
// tap-delay algorithm the phase offsets. Frames of 20 groups and more take
// the whole-group path of algorithm 1; frames that are no multiple of D
// start it mid-frame. Algorithms 2 and 3 take whole groups at once wherever
// one starts in the frame; L = 20 fills their vector sums.
std::vector<Config> configs() {
    std::vector<Config> out;
    struct Pair {
        int algorithm, D, N;
    };
    const Pair pairs[] = {{1, 3, 9}, {1, 3, 7}, {1, 4, 10}, {1, 1, 5}, {1, 2, 2}, {1, 5, 24},
                          {2, 3, 9}, {2, 3, 6}, {2, 3, 10}, {2, 1, 4}, {2, 4, 20}, {2, 2, 41},
                          {3, 3, 3}, {3, 4, 5}, {3, 1, 1}};
    struct Layout {
        int inGroups;  // frame length in groups (single rate) or samples (multirate)
        bool multirate, frameBased, big;
    };
    const Layout layouts[] = {{4, false, true, false}, {5, true, true, false}, {1, true, false, false},
                              {20, false, true, true}, {41, true, true, true}};
    for (const Pair& p : pairs) {
        for (const Layout& l : layouts) {
            Config c;
            c.algorithm = p.algorithm;
            c.D = p.D;
            c.N = p.N;
            c.channels = l.big ? 2 : 3;
            c.multirate = l.multirate;
            c.frameBased = l.frameBased;
            if (!l.multirate) {
                c.inFrame = p.D * l.inGroups;
                c.outFrame = l.inGroups;
            } else if (l.frameBased) {
                if (p.D == 1) continue;  // multirate by a factor 1 is one rate
                c.inFrame = c.outFrame = l.big ? l.inGroups * p.D / 2 + 1 : l.inGroups;
            } else {
                if (p.D == 1) continue;  // the sample set needs D >= 2
                c.inFrame = c.outFrame = 1;
            }
            std::vector<int> phases = {0};
            if (p.algorithm == 1) phases = {0, 1, p.D - 1, -1, 2 * p.D + 1};
            else phases = {0, 2};  // ignored
            for (int ph : phases) {
                c.phaseOffset = ph;
                out.push_back(c);
            }
        }
    }
    return out;
}

int stepsFor(const Config& c) { return c.sampleSet() ? 6 * c.D + 3 : 2 * c.D + 3; }

template <class E>
class DecimKernelsByType : public ::testing::Test {};
TYPED_TEST_SUITE(DecimKernelsByType, decim_test::ElementCombos);

TYPED_TEST(DecimKernelsByType, MatchTheStepByStepModel) {
    unsigned seed = 100 * (TypeParam::index + 1);
    for (const Config& c : configs()) {
        compareWithModel<typename TypeParam::In, typename TypeParam::Coeff, typename TypeParam::Out>(
            c, stepsFor(c), seed++);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Infinities and NaN in the input: complex products recover infinite
// results, and the whole-group path keeps the model's bits.
TEST(DecimKernels, NonFiniteInputsKeepTheModelsBits) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Config& c : configs()) {
        compareWithModel<cd, cd, cd>(c, stepsFor(c), 900, {cd(inf, inf), cd(nan, 1), cd(-inf, 0)});
        compareWithModel<double, double, double>(c, stepsFor(c), 901, {inf, -inf, nan});
        compareWithModel<float, cf, cf>(c, stepsFor(c), 902, {float(inf), float(nan)});
        if (HasFatalFailure()) return;
    }
}

// (inf + i inf) x (0 + i): the plain formula gives NaN in both parts.
TEST(DecimKernels, ComplexProductRecoversInfinity) {
    Config c;
    c.algorithm = 3;
    c.D = c.N = 1;
    c.inFrame = c.outFrame = 1;
    const double inf = std::numeric_limits<double>::infinity();
    Model<cd, cd, cd> model(c, {cd(0, 1)}, {cd()});
    KernelRun<cd, cd, cd> run(model);
    run.input({cd(inf, inf)});
    const cd y = run.readOut()[0];
    EXPECT_EQ(y.real(), -inf);
    EXPECT_EQ(y.imag(), inf);
}

// N = 7, D = 3, phase 0, coefficients 1..7, constant input 1: the first
// output is the FIR h[3j + 2 - p] = c[2p + j] at the first sample, c[4] = 5.
TEST(DecimKernels, FirstTapDelayOutputReadsItsRowFromTheStart) {
    Config c;
    c.algorithm = 1;
    c.D = 3;
    c.N = 7;
    c.inFrame = 3;
    c.outFrame = 1;
    Model<double, double, double> model(c, {1, 2, 3, 4, 5, 6, 7}, {0.0});
    EXPECT_EQ(model.coeffIdx, 4);
    KernelRun<double, double, double> run(model);
    run.input({1, 1, 1});
    EXPECT_EQ(run.readOut()[0], 5.0);
    run.input({1, 1, 1});
    EXPECT_EQ(run.readOut()[0], 1.0 + 3 + 5 + 6);  // x[1..3] meet rows 0..2, x[0] tap 1 of row 2
    run.input({1, 1, 1});
    EXPECT_EQ(run.readOut()[0], 1.0 + 2 + 3 + 4 + 5 + 6);  // coefficient 7 is never read
}

// ---- scipy golden data ------------------------------------------------------------------------

struct GoldenCase {
    const char* name;
    int algorithm, D, N, phase, channels, samples;
    bool xComplex, hComplex;
    std::vector<double> xRe, xIm, hRe, hIm;  // x column-major, samples x channels
    int outputs;                             // per channel
    std::vector<double> yRe, yIm, mag;       // outputs x channels; mag: the sum of |terms|
};

const GoldenCase kGolden[] = {
#include "decim_golden.inc"
};

template <class T>
T element(const std::vector<double>& re, const std::vector<double>& im, size_t k) {
    if constexpr (decim::IsComplex<T>::value) {
        using R = typename T::value_type;
        return T(R(re[k]), R(im.empty() ? 0.0 : im[k]));
    } else {
        return T(re[k]);
    }
}

template <class T>
double re(T v) {
    return double(std::real(v));
}
template <class T>
double im(T v) {
    return double(std::imag(v));
}

// Runs one golden case in one framing and compares the read-out stream of
// each channel with scipy's decimated output, after the block's latency:
// the initial-condition frame of multirate frames, and in the sample set a
// zero read before a group completes when the phase offset delays it.
template <class X, class C, class Y>
void compareWithGolden(const GoldenCase& gc, Config cfg) {
    SCOPED_TRACE(std::string(gc.name) + ": " + cfg.name());
    const double eps = sizeof(std::real(Y())) == 4 ? 0x1p-23 : 0x1p-52;
    cfg.algorithm = gc.algorithm;
    cfg.D = gc.D;
    cfg.N = gc.N;
    cfg.channels = gc.channels;
    cfg.phaseOffset = gc.phase;
    std::vector<C> h(size_t(gc.N));
    for (size_t k = 0; k < h.size(); ++k) h[k] = element<C>(gc.hRe, gc.hIm, k);
    const Y icValue = element<Y>({0.25}, {-0.5}, 0);
    Model<X, C, Y> model(cfg, h, {icValue});
    KernelRun<X, C, Y> run(model);

    const int M = cfg.channels, Fi = cfg.inFrame, Fo = cfg.outFrame;
    std::vector<std::vector<Y>> stream{size_t(M)};
    const int frames = gc.samples / Fi;
    for (int f = 0; f < frames; ++f) {
        std::vector<X> frame(size_t(M) * Fi);
        for (int c = 0; c < M; ++c)
            for (int i = 0; i < Fi; ++i)
                frame[size_t(c * Fi + i)] = element<X>(gc.xRe, gc.xIm, size_t(c * gc.samples + f * Fi + i));
        run.input(frame);
        if (!outputHit(cfg, f)) continue;
        const std::vector<Y> out = run.readOut();
        for (int c = 0; c < M; ++c)
            for (int o = 0; o < Fo; ++o) stream[size_t(c)].push_back(out[size_t(c * Fo + o)]);
    }
    // Leading read-outs that precede the filtered data.
    size_t lead = 0;
    if (cfg.multirate && !cfg.sampleSet()) lead = size_t(Fo);
    if (cfg.sampleSet() && gc.algorithm == 1 && cfg.phase() != 0) lead = 1;
    for (int c = 0; c < M; ++c) {
        const auto& s = stream[size_t(c)];
        ASSERT_GT(s.size(), lead);
        for (size_t k = 0; k < lead; ++k) {
            const Y expected = cfg.sampleSet() ? Y() : icValue;
            EXPECT_EQ(re(s[k]), re(expected));
            EXPECT_EQ(im(s[k]), im(expected));
        }
        for (size_t k = lead; k < s.size(); ++k) {
            const size_t m = k - lead;
            ASSERT_LT(m, size_t(gc.outputs));
            const size_t at = size_t(c) * gc.outputs + m;
            // Recursive summation of N products: each sum and product
            // rounded once, four products and two sums per complex term.
            const double tol = 8.0 * gc.N * eps * gc.mag[at] + 1e-300;
            EXPECT_NEAR(re(s[k]), gc.yRe[at], tol) << "channel " << c << " output " << m;
            if (!gc.yIm.empty()) {
                EXPECT_NEAR(im(s[k]), gc.yIm[at], tol) << "channel " << c << " output " << m;
            }
        }
    }
}

template <class X, class C, class Y>
void goldenAllFramings(const GoldenCase& gc) {
    Config single;  // one rate, frames of 4 groups
    single.inFrame = 4 * gc.D;
    single.outFrame = 4;
    compareWithGolden<X, C, Y>(gc, single);
    Config big = single;  // frames long enough for the whole-group path
    big.inFrame = 12 * gc.D;
    big.outFrame = 12;
    compareWithGolden<X, C, Y>(gc, big);
    if (gc.D >= 2) {
        Config multi;  // multirate frames: one frame of latency
        multi.multirate = true;
        multi.inFrame = multi.outFrame = 6;
        compareWithGolden<X, C, Y>(gc, multi);
        Config sample;  // the sample set
        sample.multirate = true;
        sample.frameBased = false;
        compareWithGolden<X, C, Y>(gc, sample);
    }
}

TEST(DecimKernels, MatchScipyFilteringThenDownsampling) {
    for (const GoldenCase& gc : kGolden) {
        if (!gc.xComplex && !gc.hComplex) {
            goldenAllFramings<double, double, double>(gc);
            goldenAllFramings<float, float, float>(gc);
        } else if (!gc.xComplex) {
            goldenAllFramings<double, cd, cd>(gc);
            goldenAllFramings<float, cf, cf>(gc);
        } else if (!gc.hComplex) {
            goldenAllFramings<cd, double, cd>(gc);
            goldenAllFramings<cf, float, cf>(gc);
        } else {
            goldenAllFramings<cd, cd, cd>(gc);
            goldenAllFramings<cf, cf, cf>(gc);
        }
    }
}

}  // namespace
