// decimblock's generated code (mdlQGWCG, the tap-delay algorithm) compiled by
// the code-construction harness and run beside the simulation on the same
// inputs: bit for bit in floating point (every element-type combination)
// and fixed point (the exact model's cases), single rate, multirate frames
// and the sample set, under single-tasking and both multitasking schedules.
// The generated initialization sets the work vectors exactly as
// mdlInitializeConditions does; the output code is grouped in task sections
// as the rates ask; a missing code-generation object fails generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "codegen_check.h"
#include "decim_block_run.h"

namespace {

using namespace decim_test;
using host::codegen::CheckResult;
using host::codegen::CodegenPass;
using host::codegen::GeneratedBlock;
using host::codegen::SideBySide;

// A tap-delay configuration: frames of Fi x M, or M elements (sample based).
Config config(int D, int N, int M, int Fi, bool multirate, bool frameBased = true, int phase = 0) {
    Config c;
    c.algorithm = 1;
    c.D = D;
    c.N = N;
    c.channels = M;
    c.inFrame = Fi;
    c.outFrame = multirate ? Fi : Fi / D;
    c.multirate = multirate;
    c.frameBased = frameBased;
    c.phaseOffset = phase;
    return c;
}

// A set-up block of random floating data: coefficients, an initial
// condition of one value or one per input element, and frames enough for a
// few output frames.
template <class X, class C, class Y>
std::unique_ptr<Block> floatBlock(const Config& cfg, Tasking tasking, unsigned seed, bool scalarIC, int* steps) {
    std::mt19937 g(seed);
    std::vector<C> h(size_t(cfg.N));
    for (auto& v : h) v = draw<C>(g);
    std::vector<Y> ic(scalarIC ? 1 : size_t(cfg.channels) * cfg.inFrame);
    for (auto& v : ic) v = draw<Y>(g);
    *steps = cfg.D * (cfg.sampleSet() ? 5 : 3) + 1;
    std::vector<Signal> frames;
    for (int s = 0; s < *steps; ++s) {
        std::vector<X> f(size_t(cfg.channels) * cfg.inFrame);
        for (auto& v : f) v = draw<X>(g);
        frames.push_back(floatFrame(f, inputDims(cfg)));
    }
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, literalOf(h), literalOf(ic)));
    b->setTasking(tasking);
    b->setInputFrames(0, frames, cfg.frameBased);
    EXPECT_TRUE(b->setup()) << reportsOf(*b);
    return b;
}

// Steps the block with its generated code beside it.
void expectMatch(Block& b, int steps) {
    std::unique_ptr<SideBySide> side;
    try {
        side = std::make_unique<SideBySide>(b, "decimblock");
    } catch (const host::HostError& e) {
        FAIL() << e.id() << ": " << e.text();
    }
    SideBySide& run = *side;
    ASSERT_TRUE(b.step(steps)) << reportsOf(b);
    b.flushPending();
    const CheckResult r = run.result();
    EXPECT_TRUE(r.match) << r.detail << "\n" << run.source();
    EXPECT_GE(r.steps, 2);
}

// The configurations the generated code must follow, each under the
// schedules that can change it (one rate has one task).
struct Layout {
    Config cfg;
    bool scalarIC;
};
std::vector<Layout> layouts() {
    return {
        {config(3, 9, 2, 12, false), false},                   // one rate, four groups a frame
        {config(3, 9, 2, 12, false, true, -1), true},          // phase 2: the first group is short
        {config(2, 6, 2, 24, false), false},                   // long frames: the whole-group path
        {config(3, 7, 1, 6, false, true, 1), false},           // N not a multiple of D
        {config(2, 2, 1, 2, false), true},                     // one output sample: scalar port
        {config(3, 9, 2, 5, true, true, 1), false},            // multirate frames
        {config(4, 4, 1, 4, true, true, 0), true},             // L = 1
        {config(3, 9, 3, 1, true, false, 0), false},           // the sample set
        {config(2, 6, 1, 1, true, false, -1), true},           // the sample set, one channel: scalars
        {config(1, 4, 3, 1, true, false), false},              // D = 1: every sample an output
    };
}

template <class E>
class DecimCodegenFloat : public ::testing::Test {};
TYPED_TEST_SUITE(DecimCodegenFloat, ElementCombos);

TYPED_TEST(DecimCodegenFloat, GeneratedCodeMatchesTheSimulation) {
    using X = typename TypeParam::In;
    using C = typename TypeParam::Coeff;
    using Y = typename TypeParam::Out;
    unsigned seed = 7 + 50 * TypeParam::index;
    // Real double and complex single data run every layout, two rates under
    // every schedule. The element types change only the arithmetic, so the
    // other combinations run one rate, multirate frames and the sample set,
    // two rates under one schedule each, in turn.
    const bool everyLayout = TypeParam::index == 0 || TypeParam::index == 7;
    const std::vector<Layout> all = layouts();
    for (size_t n = 0; n < all.size(); ++n) {
        const Layout& l = all[n];
        if (!everyLayout && n != 0 && n != 5 && n != 7) continue;
        const bool twoRates = l.cfg.multirate && l.cfg.D > 1;
        for (Tasking tasking : kTaskings) {
            if (!twoRates && tasking != Tasking::Single) continue;
            if (twoRates && !everyLayout && tasking != kTaskings[(TypeParam::index + n) % 3]) continue;
            SCOPED_TRACE(l.cfg.name() + ", " + taskingName(tasking));
            int steps = 0;
            auto b = floatBlock<X, C, Y>(l.cfg, tasking, seed++, l.scalarIC, &steps);
            if (::testing::Test::HasFailure()) return;
            expectMatch(*b, steps);
        }
    }
}

// The exact model's block cases of the tap-delay algorithm. Those with words
// above 64 bits (which generated C cannot hold) fail generation cleanly.
TEST(DecimCodegenFixed, GeneratedCodeMatchesTheSimulation) {
    const auto cases = loadFixptCases(CALVORA_DECIM_FIXPT_BLOCK_CASES);
    int ran = 0, refused = 0;
    for (const auto& fc : cases) {
        if (fc.alg != 1) continue;
        const Config c = configOf(fc);
        const bool twoRates = c.multirate && c.D > 1;
        const bool wide = std::max({fc.in.W, fc.coeff.W, fc.coeff.prodW, fc.acc.W, fc.out.W}) > 64;
        for (Tasking tasking : kTaskings) {
            if (!twoRates && tasking != Tasking::Single) continue;
            SCOPED_TRACE(fc.name + ", " + taskingName(tasking));
            auto b = fixedBlock(fc, tasking);
            ASSERT_TRUE(b->setup()) << reportsOf(*b);
            if (wide) {
                // Generated C holds at most 64 bits: generation fails cleanly.
                try {
                    host::codegen::generateC(*b, "decimblock");
                    ADD_FAILURE() << "code of a " << fc.acc.W << "-bit accumulator";
                } catch (const host::HostError& e) {
                    EXPECT_NE(std::string(e.text()).find("Calvora:codegen:wordLength"), std::string::npos) << e.text();
                }
                EXPECT_TRUE(b->step(2)) << reportsOf(*b);
                ++refused;
                break;
            }
            expectMatch(*b, int(fc.run.size()));
            ++ran;
        }
    }
    EXPECT_GE(ran, 6);
    EXPECT_GE(refused, 1);
}

// Complex samples times complex coefficients with infinite parts: the
// generated taps recover infinite products as the simulation does, in both
// precisions; (inf + i inf)(0 + i) is -inf + i inf, not NaN.
template <class T>
void infiniteProducts() {
    using Z = std::complex<T>;
    const T inf = std::numeric_limits<T>::infinity();
    const Config c = config(1, 2, 1, 3, false);
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, "complex([0 1], [1 0.5])", "0"));
    std::vector<Signal> frames = {floatFrame(std::vector<Z>{Z(inf, inf), Z(1, 2), Z(-inf, 3)}, inputDims(c)),
                                  floatFrame(std::vector<Z>{Z(2, 0), Z(0, -inf), Z(1, 1)}, inputDims(c))};
    b->setInputFrames(0, frames, true);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    expectMatch(*b, 2);
}
TEST(DecimCodegenFloatSpecial, InfiniteComplexProductsRecover) {
    infiniteProducts<double>();
    infiniteProducts<float>();
}

// Fixed point over the layouts, with narrow accumulators and outputs so that
// sums and conversions overflow: every rounding popup and both overflow
// modes in turn, real and complex input and coefficients, signed and
// unsigned real input.
TEST(DecimCodegenFixed, EveryRoundingAndOverflowOnEveryLayout) {
    const Config cfgs[] = {config(3, 9, 2, 6, false), config(3, 7, 1, 3, false, true, 1),
                           config(2, 6, 2, 4, true, true, -1), config(3, 6, 3, 1, true, false, 1),
                           config(2, 4, 1, 1, true, false)};
    std::mt19937 g(11);
    int k = 0;
    for (const Config& c : cfgs) {
        for (int combo = 0; combo < 4; ++combo, ++k) {
            const bool xc = combo & 1, hc = combo & 2;
            TypeLine in;
            in.W = 16;
            in.F = 12;
            in.isSigned = xc || k % 3 != 0;
            in.isComplex = xc;
            FixedSettings f;
            f.coeffW = 16;
            f.coeffF = 14;
            f.prodW = 30;
            f.prodF = 24;
            f.accW = 24;
            f.accF = 18;
            f.outW = 12;
            f.outF = 6;
            f.roundingPopup = 1 + k % 7;
            f.overflowPopup = 1 + k % 2;
            const Tasking tasking = c.multirate && c.D > 1 ? kTaskings[k % 3] : Tasking::Single;
            SCOPED_TRACE(c.name() + (xc ? " complex input" : " real input") +
                         (hc ? ", complex coefficients" : ", real coefficients") + ", rounding popup " +
                         std::to_string(f.roundingPopup) + ", overflow popup " + std::to_string(f.overflowPopup) +
                         ", " + taskingName(tasking));
            auto word = [&](int bits, bool isSigned) {
                const int64_t span = int64_t(1) << bits;
                const int64_t v = int64_t(g() % uint64_t(span));
                return isSigned ? v - span / 2 : v;
            };
            std::vector<int64_t> h, ic;
            for (int n = 0; n < c.N * (hc ? 2 : 1); ++n) h.push_back(word(16, true));
            for (int n = 0; n < (xc || hc ? 2 : 1); ++n) ic.push_back(word(12, true));
            const int steps = c.D * (c.sampleSet() ? 5 : 3) + 1;
            std::vector<Signal> frames;
            for (int st = 0; st < steps; ++st) {
                std::vector<int64_t> w;
                for (int n = 0; n < c.channels * c.inFrame * (xc ? 2 : 1); ++n) w.push_back(word(16, in.isSigned));
                frames.push_back(fixedFrame(in, w, inputDims(c)));
            }
            auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
            b->setDialogParams(dialog(c, scaled(h, hc, f.coeffF), scaled(ic, xc || hc, f.outF), f));
            b->setTasking(tasking);
            b->setInputFrames(0, frames, c.frameBased);
            ASSERT_TRUE(b->setup()) << reportsOf(*b);
            expectMatch(*b, steps);
        }
    }
}

// The generated initialization leaves every work vector as
// mdlInitializeConditions did, starting from garbage: the indices for the
// phase offset, the cleared buffers, the read and write selectors for the
// rates and the schedule, and the initial condition in the second half of
// "OutBuff" exactly where the simulation puts it (multirate frames of two
// or more samples; never in one rate, where an initial condition of one
// value per input element would not fit a half).
TEST(DecimCodegenInit, InitializationSetsTheWorkVectorsAsTheSimulation) {
    for (const Layout& l : layouts()) {
        // Both kinds of initial condition where one is loaded.
        const bool loads = l.cfg.multirate && l.cfg.inFrame >= 2;
        for (bool scalarIC : {l.scalarIC, !l.scalarIC}) {
            if (scalarIC != l.scalarIC && !loads) continue;
            for (Tasking tasking : {Tasking::Single, Tasking::Eager}) {
                if (tasking != Tasking::Single && !(l.cfg.multirate && l.cfg.D > 1)) continue;
                SCOPED_TRACE(l.cfg.name() + (scalarIC ? ", one initial value, " : ", initial values, ") +
                             taskingName(tasking));
                int steps = 0;
                auto b = floatBlock<double, double, double>(l.cfg, tasking, 3, scalarIC, &steps);
                ASSERT_FALSE(HasFailure());
                const std::string source = host::codegen::generateC(*b, "decimblock");
                const host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "decimblock");
                GeneratedBlock gen(shape, source);
                const auto rtps = b->runTimeParams();
                for (size_t k = 0; k < rtps.size(); ++k)
                    std::memcpy(gen.rtp(int(k)).data(), rtps[k].data, rtps[k].bytes);
                const auto works = b->workVectors();
                for (size_t k = 0; k < works.size(); ++k) std::fill(gen.dwork(int(k)).begin(), gen.dwork(int(k)).end(), 0xA5);
                gen.init();
                for (size_t k = 0; k < works.size(); ++k) {
                    const auto& want = works[k];
                    const auto& got = gen.dwork(int(k));
                    ASSERT_EQ(got.size(), want.bytes);
                    EXPECT_EQ(std::memcmp(got.data(), want.data, want.bytes), 0) << want.name << "\n" << source;
                }
            }
        }
    }
}

// The task sections: none at one rate; the input step under the input's
// task and the read-out under the output's in multirate frames; the whole
// step under the input's task in the sample set. The locals keep their
// names.
TEST(DecimCodegenTasks, TaskSectionsFollowTheRates) {
    struct Case {
        Config cfg;
        std::vector<std::string> tasks;
        std::vector<std::string> locals;
    };
    const std::vector<std::string> frameLocals = {"cffIdx", "phaseIdx", "outIdx", "curTapIdx", "curBuf", "k",
                                                  "inputIdx", "acc", "prod", "s2", "s1", "i", "tapIdx", "j",
                                                  "outputIdx"};
    const std::vector<std::string> sampleLocals = {"cffIdx", "phaseIdx", "outIdx", "curTapIdx", "k", "inputIdx",
                                                   "acc", "prod", "ii", "tapIdx", "j"};
    const Case cases[] = {
        {config(3, 9, 2, 6, false), {}, frameLocals},
        {config(3, 9, 2, 6, true), {"task 0", "task 1"}, frameLocals},
        {config(3, 9, 2, 1, true, false), {"task 0"}, sampleLocals},
    };
    for (const Case& c : cases) {
        for (Tasking tasking : kTaskings) {
            SCOPED_TRACE(c.cfg.name() + ", " + taskingName(tasking));
            int steps = 0;
            auto b = floatBlock<double, double, double>(c.cfg, tasking, 5, true, &steps);
            ASSERT_FALSE(HasFailure());
            CodegenPass pass(host::codegen::shapeOf(*b, "decimblock"));
            ASSERT_TRUE(b->generateCode(pass.qgwBlk())) << reportsOf(*b);
            ASSERT_TRUE(pass.complete());
            std::istringstream ir(pass.irDump());
            std::vector<std::string> tasks, locals;
            bool inOutput = false;
            for (std::string line; std::getline(ir, line);) {
                if (line.rfind("function ", 0) == 0) inOutput = line == "function output";
                if (line.rfind("task ", 0) == 0) tasks.push_back(line);
                if (inOutput && line.rfind("local ", 0) == 0) locals.push_back(line.substr(6));
            }
            EXPECT_EQ(tasks, c.tasks) << pass.irDump();
            EXPECT_EQ(locals, c.locals) << pass.irDump();
        }
    }
}

// Without a code-generation object the assertion is the block's error and
// no code is constructed; the generator is gone (the sanitizers see no leak).
TEST(DecimCodegenErrors, MissingCodeGenerationObjectFailsGeneration) {
    int steps = 0;
    auto b = floatBlock<double, double, double>(config(2, 4, 1, 4, false), Tasking::Single, 1, true, &steps);
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(b->generateCode(nullptr));
    ASSERT_FALSE(b->reports().empty());
    EXPECT_EQ(b->reports().back().id, "Calvora:codegen:assertion");
    EXPECT_NE(b->reports().back().text.find("_qgwBlk != NULL"), std::string::npos) << b->reports().back().text;
    // The block goes on simulating, and generates code with an object.
    EXPECT_TRUE(b->step(2)) << reportsOf(*b);
    CodegenPass pass(host::codegen::shapeOf(*b, "decimblock"));
    EXPECT_TRUE(b->generateCode(pass.qgwBlk())) << reportsOf(*b);
}

}  // namespace
