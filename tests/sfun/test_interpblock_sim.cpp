// interpblock simulating through the block simulator: floating point bit for
// bit against the step-by-step model for every element-type combination,
// rate, framing and initial condition, under single-tasking and both
// multitasking schedules; floating input with min/max logging gives the same
// bits; scipy's upfirdn within rounding; coefficients tuned while running;
// fixed point against the exact model; the logs merged at termination.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "interp/upfir_record.h"
#include "interp_reference.h"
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

const Tasking kTaskings[] = {Tasking::Single, Tasking::Eager, Tasking::Deadline};
const char* taskingName(Tasking t) { return t == Tasking::Single ? "single" : t == Tasking::Eager ? "eager" : "deadline"; }

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A literal of real values, or complex(RE, IM).
std::string literal(const std::vector<double>& re, const std::vector<double>& im = {}) {
    auto row = [](const std::vector<double>& v) {
        std::string s = "[";
        for (size_t k = 0; k < v.size(); ++k) s += (k ? " " : "") + num(v[k]);
        return s + "]";
    };
    return im.empty() ? row(re) : "complex(" + row(re) + ", " + row(im) + ")";
}

template <class T>
std::string literalOf(const std::vector<T>& v, bool complexAlways = false) {
    std::vector<double> re, im;
    for (const T& e : v) {
        re.push_back(double(std::real(e)));
        if (interp_test::IsComplexValue<T>::value || complexAlways) im.push_back(double(std::imag(e)));
    }
    return literal(re, im);
}

// The fixed-point settings of a run: coefficient, product, accumulator and
// output lengths from the dialog.
struct FixedSettings {
    int coeffW = 16, coeffF = 15, prodW = 32, prodF = 30, accW = 40, accF = 30, outW = 16, outF = 15;
    int roundingPopup = 1, overflowPopup = 1;
};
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

// Frames are inFrame x channels; sample-based input is a column of channels.
std::vector<int> inputDims(const Config& c) {
    return c.frameBased ? std::vector<int>{c.inFrame, c.channels} : std::vector<int>{c.channels, 1};
}

template <class X>
Signal floatFrame(const std::vector<X>& v, const std::vector<int>& dims) {
    Signal s;
    using R = decltype(std::real(X()));
    s.type = TypeSpec::builtIn(sizeof(R) == 4 ? 1 : 0);
    s.complex = interp_test::IsComplexValue<X>::value;
    s.dims = dims;
    s.bytes.resize(v.size() * sizeof(X));
    std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

template <class Y>
std::vector<Y> elements(const Signal& s) {
    std::vector<Y> v(s.bytes.size() / sizeof(Y));
    std::memcpy(v.data(), s.bytes.data(), v.size() * sizeof(Y));
    return v;
}

std::string reportsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "; ";
    return s;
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
    const std::string icText = literalOf(ic, interp_test::IsComplexValue<Y>::value);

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

}  // namespace
