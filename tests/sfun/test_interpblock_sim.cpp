// interpblock simulating through the block simulator: floating point bit for
// bit against the step-by-step model for every element-type combination,
// rate, framing and initial condition, under single-tasking and both
// multitasking schedules; floating input with min/max logging gives the same
// bits; scipy's upfirdn within rounding; coefficients tuned while running;
// fixed point against the exact model; the logs merged at termination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <utility>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "calvora_test.h"
#include "interp/upfir_record.h"
#include "interp_reference.h"
#include "multirate_block_run.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::CapturedOutput;
using host::sim::Signal;
using host::sim::Tasking;
using host::sim::TypeSpec;
using interp_test::Config;
using interp_test::Model;
using interp_test::sameBits;
using namespace multirate_test;

// The dialog parameters of a configuration: coefficients and initial
// condition as given, the fixed-point settings of `f` (every length from
// the dialog), the filter-object settings unused.
std::vector<host::Array> dialog(const Config& c, const std::string& coeffs, const std::string& ic,
                                const FixedSettings& f = FixedSettings()) {
    const std::string values[27] = {
        "1", coeffs, std::to_string(c.L), c.multirate ? "2" : "1", c.frameBased ? "1" : "2", ic, "0", "16", "15",
        "[]", "[]", "[]", "[]", "0", std::to_string(f.coeffW), std::to_string(f.coeffF), "0",
        std::to_string(f.prodW), std::to_string(f.prodF), "0", std::to_string(f.accW), std::to_string(f.accF), "0",
        std::to_string(f.outW), std::to_string(f.outF), std::to_string(f.roundingPopup),
        std::to_string(f.overflowPopup)};
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    return params;
}

// Output hits per input hit.
int outputsPerInput(const Config& c) { return c.runsMultirate() ? c.L : 1; }

// Runs `frames` through a block set up by `b` and answers its output hits.
std::vector<CapturedOutput> runFrames(Block& b, const Config& c, std::vector<Signal> frames, int inputHits) {
    b.setInputFrames(0, std::move(frames), c.frameBased);
    if (!b.setup()) {
        ADD_FAILURE() << reportsOf(b);
        return {};
    }
    if (!b.step(int64_t(inputHits) * outputsPerInput(c))) ADD_FAILURE() << reportsOf(b);
    b.flushPending();
    return b.takeCaptured();
}

// Checks the block's output hits against the model fed the same frames.
template <class X, class C, class Y>
void expectModelOutputs(const std::vector<CapturedOutput>& got, Model<X, C, Y>& model,
                        const std::vector<std::vector<X>>& frames) {
    const int per = outputsPerInput(model.cfg);
    ASSERT_EQ(got.size(), frames.size() * size_t(per));
    size_t k = 0;
    for (size_t s = 0; s < frames.size(); ++s) {
        const std::vector<Y> single = model.input(frames[s]);
        for (int o = 0; o < per; ++o, ++k) {
            const std::vector<Y> want = model.cfg.runsMultirate() ? model.readOut() : single;
            ASSERT_TRUE(sameBits(want, elements<Y>(got[k].value)))
                << "output hit " << k << " (input frame " << s << ")";
        }
    }
}

// One floating-point configuration under every schedule, and with min/max
// logging (the fixed-point object over floating data).
template <class X, class C, class Y>
void runFloat(Config cfg, unsigned seed) {
    SCOPED_TRACE(cfg.name());
    std::mt19937_64 g(seed);
    std::vector<C> h(size_t(cfg.N));
    for (auto& v : h) v = interp_test::draw<C>(g);
    const size_t half = size_t(cfg.L) * cfg.inFrame * cfg.channels;
    std::vector<Y> ic(g() % 2 ? 1 : half);
    for (auto& v : ic) v = interp_test::draw<Y>(g);
    std::vector<std::vector<X>> frames(4, std::vector<X>(size_t(cfg.channels) * cfg.inFrame));
    for (auto& f : frames)
        for (auto& v : f) v = interp_test::draw<X>(g);
    const std::string coeffs = literalOf(h);
    const std::string icText = literalOf(ic, filter_elements::IsComplex<Y>::value);

    for (Tasking tasking : kTaskings) {
        for (int logging : {0, 1}) {
            if (logging && tasking == Tasking::Eager) continue;
            SCOPED_TRACE(std::string(taskingName(tasking)) + (logging ? ", min/max logging" : ""));
            cfg.multitasking = tasking != Tasking::Single;
            Model<X, C, Y> model(cfg, h, ic);
            auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
            b->setDialogParams(dialog(cfg, coeffs, icText));
            b->setTasking(tasking);
            b->setMinMaxOverflowLogging(logging);
            std::vector<Signal> signals;
            for (const auto& f : frames) signals.push_back(floatFrame(f, inputDims(cfg)));
            const auto got = runFrames(*b, cfg, signals, int(frames.size()));
            expectModelOutputs(got, model, frames);
            b->terminate();
            EXPECT_EQ(b->userData(), nullptr);
            EXPECT_EQ(b->logRecords().empty(), logging == 0);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Rates, framings and filter shapes.
std::vector<Config> floatConfigs() {
    std::vector<Config> out;
    auto add = [&](int L, int N, int channels, int inFrame, bool multirate, bool frameBased) {
        Config c;
        c.L = L;
        c.N = N;
        c.channels = channels;
        c.inFrame = inFrame;
        c.multirate = multirate;
        c.frameBased = frameBased;
        out.push_back(c);
    };
    add(3, 12, 2, 4, false, true);  // single rate: 12 rows per channel
    add(4, 10, 1, 3, false, true);  // N not a multiple of L: the last coefficients unused
    add(5, 15, 2, 2, false, true);  // one group of four phases and one more
    add(3, 12, 2, 4, true, true);   // multirate frames
    add(4, 32, 3, 1, true, true);   // multirate frames of one row
    add(2, 6, 3, 1, true, false);   // multirate sample based: three channels
    add(4, 4, 2, 1, true, false);   // P = 1
    add(9, 27, 1, 2, true, true);   // two whole vectors of phases in single precision and more
    add(1, 5, 3, 1, true, false);   // L = 1: single rate whatever the option, sample based
    add(1, 5, 2, 3, false, true);   // L = 1 frames: a plain FIR filter
    return out;
}

template <class E>
class InterpBlockSimByType : public ::testing::Test {};
TYPED_TEST_SUITE(InterpBlockSimByType, interp_test::ElementCombos);

TYPED_TEST(InterpBlockSimByType, MatchesTheModelUnderEverySchedule) {
    unsigned seed = 100 * TypeParam::index + 1;
    for (const Config& c : floatConfigs()) {
        runFloat<typename TypeParam::In, typename TypeParam::Coeff, typename TypeParam::Out>(c, seed++);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Min/max logging makes the fixed-point object over floating data, except in
// simulation modes 2 and 3; either way the outputs are the floating ones.
TEST(InterpBlockSim, LoggingPicksTheObjectButNotTheBits) {
    Config c;
    c.L = 3;
    c.N = 6;
    c.inFrame = 2;
    c.multirate = true;
    const std::vector<double> h = {0.1, 0.2, 0.3, -0.4, 0.5, 0.7}, x = {1.5, -2.25};
    for (int simMode : {0, 1, 2, 3}) {
        SCOPED_TRACE("simulation mode " + std::to_string(simMode));
        auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(c, literalOf(h), "0"));
        b->setMinMaxOverflowLogging(1);
        b->setSimMode(simMode);
        Model<double, double, double> model(c, h, {0.0});
        expectModelOutputs(runFrames(*b, c, {floatFrame(x, {2, 1})}, 2), model, {x, x});
        b->terminate();
        EXPECT_EQ(b->logRecords().empty(), simMode == 2 || simMode == 3);
    }
}

// Coefficients tuned while the block runs are checked, converted into the
// run-time parameter and used from the next input hit on, under every
// schedule; a refused value leaves the old ones.
TEST(InterpBlockSim, TunedCoefficientsTakeEffectAtTheNextStep) {
    for (bool multirate : {false, true}) {
        for (Tasking tasking : kTaskings) {
            Config c;
            c.L = 2;
            c.N = 6;
            c.channels = 2;
            c.inFrame = 3;
            c.multirate = multirate;
            c.multitasking = tasking != Tasking::Single;
            SCOPED_TRACE(c.name() + " " + taskingName(tasking));
            const std::vector<double> h1 = {1, 0.5, -0.25, 2, -1, 0.125}, h2 = {-3, 0.75, 0.5, 1, 4, -0.5};
            std::vector<std::vector<double>> frames = {{1, 2, 3, 4, 5, 6}, {-1, 0.5, 2, 7, -3, 1}};
            auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
            b->setDialogParams(dialog(c, literalOf(h1), "0.5"));
            b->setTasking(tasking);
            std::vector<Signal> signals;
            for (const auto& f : frames) signals.push_back(floatFrame(f, inputDims(c)));
            b->setInputFrames(0, signals, true);
            ASSERT_TRUE(b->setup()) << reportsOf(*b);
            Model<double, double, double> model(c, h1, {0.5});
            std::vector<std::vector<double>> fed;
            const int per = outputsPerInput(c);
            for (int s = 0; s < 4; ++s) {
                if (s == 2) {
                    EXPECT_FALSE(b->setDialogParam(1, calvora_test::lit("int8([1 2 3 4 5 6])")));
                    ASSERT_TRUE(b->setDialogParam(1, calvora_test::lit(literalOf(h2)))) << reportsOf(*b);
                    model.coeff = h2;
                }
                ASSERT_TRUE(b->step(per)) << reportsOf(*b);
                fed.push_back(frames[size_t(s % 2)]);
            }
            b->flushPending();
            const auto got = b->takeCaptured();
            ASSERT_EQ(got.size(), size_t(4 * per));
            // The model takes the same frames with the coefficients switched
            // before the third.
            Model<double, double, double> check(c, h1, {0.5});
            size_t k = 0;
            for (int s = 0; s < 4; ++s) {
                if (s == 2) check.coeff = h2;
                const std::vector<double> single = check.input(fed[size_t(s)]);
                for (int o = 0; o < per; ++o, ++k)
                    EXPECT_TRUE(sameBits(multirate ? check.readOut() : single, elements<double>(got[k].value)))
                        << "output hit " << k;
            }
        }
    }
}

// Fewer coefficients than L leave polyphase filters of no taps: every output
// is 0 and nothing is stored.
TEST(InterpBlockSim, FewerCoefficientsThanTheFactorGiveZeros) {
    Config c;
    c.L = 4;
    c.N = 3;
    c.inFrame = 2;
    auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, "[1 2 3]", "0"));
    const auto got = runFrames(*b, c, {floatFrame(std::vector<double>{1, 2}, {2, 1})}, 2);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& hit : got) EXPECT_EQ(elements<double>(hit.value), std::vector<double>(8, 0.0));
}

// ---- scipy's upfirdn ---------------------------------------------------------------------------

struct Golden {
    const char* name;
    int L, N, channels, samples;
    bool xComplex, hComplex;
    std::vector<double> xRe, xIm, hRe, hIm, yRe, yIm, mag;
};
const Golden kGolden[] = {
#include "interp_golden.inc"
};

template <class T>
std::vector<T> joinParts(const std::vector<double>& re, const std::vector<double>& im) {
    std::vector<T> v(re.size());
    for (size_t k = 0; k < v.size(); ++k) {
        if constexpr (filter_elements::IsComplex<T>::value)
            v[k] = T(typename T::value_type(re[k]), typename T::value_type(im.empty() ? 0.0 : im[k]));
        else
            v[k] = T(re[k]);
    }
    return v;
}

// One golden case through the block in one layout: the outputs of every
// channel, read in order, are scipy's (after the L frames of initial
// conditions that multitasking multirate puts first) within a rounding bound
// of the filter of magnitudes.
template <class X, class C, class Y>
void runGolden(const Golden& gd, Config c, Tasking tasking) {
    using R = decltype(std::real(Y()));
    SCOPED_TRACE(std::string(gd.name) + ", " + c.name() + ", " + taskingName(tasking));
    c.N = gd.N;
    c.L = gd.L;
    c.channels = gd.channels;
    const std::vector<X> x = joinParts<X>(gd.xRe, gd.xIm);
    const std::vector<C> h = joinParts<C>(gd.hRe, gd.hIm);
    const Y ic = Y(R(0.75));
    auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, literalOf(h), filter_elements::IsComplex<Y>::value ? "complex(0.75, 0)" : "0.75"));
    b->setTasking(tasking);
    // Frames of c.inFrame samples of every channel.
    std::vector<Signal> frames;
    const int hits = gd.samples / c.inFrame;
    for (int s = 0; s < hits; ++s) {
        std::vector<X> f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.inFrame; ++i) f.push_back(x[size_t(ch * gd.samples + s * c.inFrame + i)]);
        frames.push_back(floatFrame(f, inputDims(c)));
    }
    const auto got = runFrames(*b, c, frames, hits);
    ASSERT_EQ(got.size(), size_t(hits * outputsPerInput(c)));
    std::vector<std::vector<Y>> stream(size_t(c.channels));
    const int rows = c.frameBased ? c.outFrame() : 1;
    for (const auto& hit : got) {
        const std::vector<Y> v = elements<Y>(hit.value);
        for (int ch = 0; ch < c.channels; ++ch)
            stream[size_t(ch)].insert(stream[size_t(ch)].end(), v.begin() + ch * rows, v.begin() + (ch + 1) * rows);
    }
    const size_t latency = c.runsMultirate() && tasking != Tasking::Single ? size_t(c.L) * c.inFrame : 0;
    const std::vector<Y> y = joinParts<Y>(gd.yRe, gd.yIm);
    const double eps = std::numeric_limits<R>::epsilon();
    const size_t perChannel = size_t(gd.samples) * gd.L;
    for (int ch = 0; ch < c.channels; ++ch) {
        const std::vector<Y>& s = stream[size_t(ch)];
        ASSERT_EQ(s.size(), size_t(hits) * c.inFrame * c.L);
        for (size_t k = 0; k < s.size(); ++k) {
            if (k < latency) {
                ASSERT_EQ(s[k], ic) << "channel " << ch << ", output " << k;
                continue;
            }
            const size_t e = size_t(ch) * perChannel + (k - latency);
            const double tol = 4.0 * (c.P() + 1) * eps * gd.mag[e];
            ASSERT_LE(std::abs(std::complex<double>(s[k]) - std::complex<double>(y[e])), tol)
                << "channel " << ch << ", output " << k;
        }
    }
}

template <class R>
void runGoldenCase(const Golden& gd) {
    using CR = std::complex<R>;
    Config single, multi, samples;
    single.inFrame = 4;
    multi.inFrame = 3;
    multi.multirate = true;
    samples.inFrame = 1;
    samples.multirate = true;
    samples.frameBased = false;
    for (auto run : {std::make_pair(single, Tasking::Single), std::make_pair(multi, Tasking::Single),
                     std::make_pair(multi, Tasking::Deadline), std::make_pair(samples, Tasking::Eager)}) {
        if (gd.xComplex && gd.hComplex)
            runGolden<CR, CR, CR>(gd, run.first, run.second);
        else if (gd.xComplex)
            runGolden<CR, R, CR>(gd, run.first, run.second);
        else if (gd.hComplex)
            runGolden<R, CR, CR>(gd, run.first, run.second);
        else
            runGolden<R, R, R>(gd, run.first, run.second);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(InterpBlockSim, MatchesScipyUpfirdnWithinRounding) {
    for (const Golden& gd : kGolden) {
        runGoldenCase<double>(gd);
        if (HasFatalFailure()) return;
        runGoldenCase<float>(gd);
        if (HasFatalFailure()) return;
    }
}

// ---- fixed point ------------------------------------------------------------------------------

struct TypeLine {
    int W = 0, F = 0;
    bool isSigned = true, isComplex = false;
};
struct FixedStep {
    std::vector<int64_t> inputs, outputs;
};
struct FixedCase {
    std::string name;
    int L = 1, N = 1, M = 1, Fi = 1, multirate = 0, frameBased = 1, steps = 0, rounding = 0, overflow = 0;
    TypeLine in, coeff, prod, acc, out;
    std::vector<int64_t> coeffs, ic;
    std::vector<FixedStep> run;
};

std::vector<int64_t> readInts(std::istream& is, size_t n) {
    std::vector<int64_t> v(n);
    for (auto& e : v) is >> e;
    return v;
}

// The cases interp_fixpt_cases.py writes (see its description of the format).
std::vector<FixedCase> loadFixedCases(const std::string& path) {
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::vector<FixedCase> cases;
    std::string tok;
    while (f >> tok) {
        EXPECT_EQ(tok, "case");
        FixedCase c;
        f >> c.name >> c.L >> c.N >> c.M >> c.Fi >> c.multirate >> c.frameBased >> c.steps >> c.rounding >>
            c.overflow;
        for (TypeLine* t : {&c.in, &c.coeff, &c.prod, &c.acc, &c.out}) {
            int s, x;
            f >> tok >> tok >> t->W >> t->F >> s >> x;
            t->isSigned = s != 0;
            t->isComplex = x != 0;
        }
        f >> tok;
        c.coeffs = readInts(f, size_t(c.N) * (c.coeff.isComplex ? 2 : 1));
        size_t icCount;
        f >> tok >> icCount;
        c.ic = readInts(f, icCount * (c.out.isComplex ? 2 : 1));
        for (int s = 0; s < c.steps; ++s) {
            FixedStep st;
            f >> tok;
            st.inputs = readInts(f, size_t(c.M) * c.Fi * (c.in.isComplex ? 2 : 1));
            f >> tok;
            st.outputs = readInts(f, size_t(c.M) * c.Fi * c.L * (c.out.isComplex ? 2 : 1));
            c.run.push_back(std::move(st));
        }
        f >> tok;
        EXPECT_EQ(tok, "end") << c.name;
        cases.push_back(std::move(c));
    }
    return cases;
}

// The expected output hits of a case: the frames' outputs at a single rate;
// multirate, L read-outs per frame from per-channel queues, which start with
// the initial conditions under multitasking.
std::vector<std::vector<int64_t>> expectedHits(const FixedCase& fc, bool multitasking) {
    const size_t parts = fc.out.isComplex ? 2 : 1, run = size_t(fc.L) * fc.Fi;
    const bool multirate = fc.multirate && fc.L != 1;
    std::vector<std::vector<int64_t>> hits;
    std::vector<std::deque<std::vector<int64_t>>> queue(size_t(fc.M));
    if (multirate && multitasking)
        for (size_t c = 0; c < queue.size(); ++c)
            for (size_t r = 0; r < run; ++r) {
                const size_t e = fc.ic.size() == parts ? 0 : c * run + r;
                queue[c].push_back({fc.ic.begin() + long(e * parts), fc.ic.begin() + long((e + 1) * parts)});
            }
    for (const FixedStep& st : fc.run) {
        if (!multirate) {
            hits.push_back(st.outputs);
            continue;
        }
        for (size_t c = 0; c < queue.size(); ++c)
            for (size_t r = 0; r < run; ++r) {
                const size_t e = c * run + r;
                queue[c].push_back({st.outputs.begin() + long(e * parts), st.outputs.begin() + long((e + 1) * parts)});
            }
        for (int o = 0; o < fc.L; ++o) {
            std::vector<int64_t> hit;
            for (auto& q : queue)
                for (int r = 0; r < fc.Fi; ++r) {
                    hit.insert(hit.end(), q.front().begin(), q.front().end());
                    q.pop_front();
                }
            hits.push_back(hit);
        }
    }
    return hits;
}

TEST(InterpBlockSim, FixedPointMatchesTheExactModelUnderEverySchedule) {
    const auto cases = loadFixedCases(CALVORA_INTERP_FIXPT_CASES);
    ASSERT_GE(cases.size(), 20u);
    for (const FixedCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        Config c;
        c.L = fc.L;
        c.N = fc.N;
        c.channels = fc.M;
        c.inFrame = fc.Fi;
        c.multirate = fc.multirate != 0;
        c.frameBased = fc.frameBased != 0;
        FixedSettings f;
        f.coeffW = fc.coeff.W;
        f.coeffF = fc.coeff.F;
        f.prodW = fc.prod.W;
        f.prodF = fc.prod.F;
        f.accW = fc.acc.W;
        f.accF = fc.acc.F;
        f.outW = fc.out.W;
        f.outF = fc.out.F;
        f.roundingPopup = roundingPopup(fc.rounding);
        f.overflowPopup = fc.overflow + 1;
        const std::string coeffs = scaled(fc.coeffs, fc.coeff.isComplex, fc.coeff.F);
        const std::string ic = scaled(fc.ic, fc.out.isComplex, fc.out.F);
        // Without min/max logging on the buffers' words, with it on the
        // host's values.
        for (Tasking tasking : kTaskings) {
            for (int logging : {0, 1}) {
                SCOPED_TRACE(std::string(taskingName(tasking)) + (logging ? ", min/max logging" : ""));
                auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
                b->setDialogParams(dialog(c, coeffs, ic, f));
                b->setTasking(tasking);
                b->setMinMaxOverflowLogging(logging);
                std::vector<Signal> frames;
                for (const auto& st : fc.run) frames.push_back(fixedFrame(fc.in, st.inputs, inputDims(c)));
                const auto got = runFrames(*b, c, frames, int(fc.run.size()));
                const auto want = expectedHits(fc, tasking != Tasking::Single);
                ASSERT_EQ(got.size(), want.size());
                for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(words(got[k].value), want[k]) << "output hit " << k;
                b->terminate();
            }
        }
    }
}

// Random configurations and fixed-point types, every rounding and overflow
// code, and in half the trials fraction lengths at the ends of the 32-bit
// range: the block without a log (on its buffers' words) gives the bits of
// the block with one (on the host's values), at one rate and multirate, in
// frames and samples, filters of no taps included.
TEST(InterpBlockSim, WordsGiveTheBitsOfTheValuesOnRandomTypes) {
    std::mt19937_64 g(48);
    auto pick = [&](int lo, int hi) { return lo + int(g() % uint64_t(hi - lo + 1)); };
    for (int trial = 0; trial < 160; ++trial) {
        Config c;
        c.L = pick(1, 4);
        c.N = g() % 8 == 0 ? pick(1, c.L) : c.L * pick(1, 5);
        if (c.N < 2) c.N = 2;
        c.channels = pick(1, 3);
        c.frameBased = g() % 4 != 0;
        c.inFrame = c.frameBased ? pick(1, 4) : 1;
        c.multirate = !c.frameBased || g() % 2;  // samples change rate only multirate
        const RandomFixed r = trial < 80 ? randomFixed(g) : withExtremeFractions(g, randomFixed(g));
        SCOPED_TRACE(c.name() + describe(r));
        const std::string coeffs = scaled(randomWords(g, true, r.f.coeffW, size_t(c.N)), false, r.f.coeffF);
        const int inputs = 4;
        const std::vector<Signal> frames = randomFrames(g, r, inputs, size_t(c.channels * c.inFrame), inputDims(c));
        block_test::expectLoggingKeepsTheBits(
            [&] {
                auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
                b->setDialogParams(dialog(c, coeffs, "0", r.f));
                b->setInputFrames(0, frames, c.frameBased);
                return b;
            },
            int64_t(inputs) * outputsPerInput(c), r.narrow);
        if (HasFailure()) return;
    }
}

// A product too wide for the host stops the fixed-point set-up of the object:
// the record stays without one, and termination frees the record alone.
TEST(InterpBlockSim, AFailedFixedPointSetUpLeavesTheRecordWithoutAnObject) {
    Config c;
    c.L = 2;
    c.N = 4;
    c.inFrame = 3;
    FixedSettings f;
    f.coeffW = 100;
    f.coeffF = 90;
    auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
    std::vector<host::Array> params = dialog(c, "[0.5 0.5 1 0]", "0", f);
    params[16] = calvora_test::lit("5");  // full-precision products: 200 bits
    b->setDialogParams(std::move(params));
    TypeLine in;
    in.W = 100;
    in.F = 90;
    b->setInputFrames(0, {fixedFrame(in, {1, 2, 3}, {3, 1})}, true);
    EXPECT_FALSE(b->setup());
    bool ruleReported = false;
    for (const auto& r : b->reports()) ruleReported |= r.id == "Calvora:fixpt:prodOutInternalRule";
    EXPECT_TRUE(ruleReported) << reportsOf(*b);
    // The simulator terminates a block whose set-up failed: the record goes
    // (no leftover allocation is noticed) and the object was never started.
    const auto& calls = b->callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "mdlTerminate"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "mdlStart"), 0);
    EXPECT_EQ(b->userData(), nullptr);
    for (const auto& r : b->reports()) EXPECT_TRUE(r.error) << r.id << ": " << r.text;
}

// With min/max logging the values that share a role are merged before the
// object goes: the accumulator's products and its own record, and multirate
// the output buffer's; single rate the output port's value is not merged.
TEST(InterpBlockSim, FixedPointLogsAreMergedByRoleAtTermination) {
    for (bool multirate : {false, true}) {
        SCOPED_TRACE(multirate ? "multirate" : "single rate");
        Config c;
        c.L = 2;
        c.N = 4;
        c.channels = 2;
        c.inFrame = 2;
        c.multirate = multirate;
        auto b = Block::load("interpblock", CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(c, "[0.5 -0.25 0.125 0.75]", "0"));
        b->setMinMaxOverflowLogging(1);
        TypeLine in;
        in.W = 16;
        in.F = 12;
        const auto got = runFrames(*b, c, {fixedFrame(in, {100, -200, 300, -400}, {2, 2})}, 3);
        ASSERT_EQ(got.size(), size_t(multirate ? 6 : 3));
        b->terminate();
        EXPECT_EQ(b->userData(), nullptr);
        std::vector<std::string> roles;
        const host::sim::LogRecord* output = nullptr;
        for (const auto& r : b->logRecords()) {
            roles.push_back(r.role);
            if (r.role == "Output") output = &r.record;
        }
        // Deletion order: input, output, coefficients, delay line,
        // accumulator; each product value before its owner.
        std::vector<std::string> owners;
        for (const std::string& r : roles)
            if (r != "Product output") owners.push_back(r);
        EXPECT_EQ(owners, (std::vector<std::string>{"Input", "Output", "Coefficients", "Input", "Accumulator"}));
        ASSERT_NE(output, nullptr);
        // One write per output made: 3 hits x 2 channels x 2 samples x L.
        EXPECT_EQ(output->c[2], 24u);
    }
}

}  // namespace
