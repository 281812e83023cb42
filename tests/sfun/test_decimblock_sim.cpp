// decimblock simulating through the block simulator: floating point bit for
// bit against the step-by-step model for every element-type combination,
// algorithm, framing, rate and phase offset, under single-tasking and both
// multitasking schedules; floating input with min/max logging gives the same
// bits and logs; fixed point against the exact model; the logs merged and
// published at termination.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "decim_block_run.h"

namespace {

using decim_test::Config;
using decim_test::Model;
using decim_test::sameBits;
using host::sim::Block;
using host::sim::CapturedOutput;
using host::sim::Signal;
using host::sim::Tasking;
using host::sim::TypeSpec;
using namespace decim_test;

// One floating-point run: the block's read-outs under each schedule and
// with min/max logging against the model's, bit for bit.
template <class X, class C, class Y>
void runFloat(Config cfg, unsigned seed) {
    SCOPED_TRACE(cfg.name());
    std::mt19937 g(seed);
    std::vector<C> h(size_t(cfg.N));
    for (auto& v : h) v = decim_test::draw<C>(g);
    std::vector<Y> ic(g() % 2 ? 1 : size_t(cfg.channels) * cfg.inFrame);
    for (auto& v : ic) v = decim_test::draw<Y>(g);
    const int steps = cfg.D * (cfg.sampleSet() ? 5 : 3);
    std::vector<std::vector<X>> frames(size_t(steps), std::vector<X>(size_t(cfg.channels) * cfg.inFrame));
    for (auto& f : frames)
        for (auto& v : f) v = decim_test::draw<X>(g);
    const std::string coeffs = literalOf(h), icText = literalOf(ic);

    for (Tasking tasking : kTaskings) {
        for (int logging : {0, 1}) {
            if (logging && tasking != Tasking::Single) continue;
            SCOPED_TRACE(std::string(taskingName(tasking)) + (logging ? ", min/max logging" : ""));
            cfg.multitasking = tasking != Tasking::Single;
            Model<X, C, Y> model(cfg, h, ic);
            auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
            b->setDialogParams(dialog(cfg, coeffs, icText));
            b->setTasking(tasking);
            b->setMinMaxOverflowLogging(logging);
            std::vector<Signal> signals;
            for (const auto& f : frames) signals.push_back(floatFrame(f, inputDims(cfg)));
            b->setInputFrames(0, signals, cfg.frameBased);
            ASSERT_TRUE(b->setup()) << reportsOf(*b);
            ASSERT_TRUE(b->step(steps)) << reportsOf(*b);
            b->flushPending();
            const std::vector<CapturedOutput> got = b->takeCaptured();
            size_t k = 0;
            for (int s = 0; s < steps; ++s) {
                model.input(frames[size_t(s)]);
                if (cfg.multirate && s % cfg.D != 0) continue;
                ASSERT_LT(k, got.size());
                EXPECT_EQ(got[k].tick, s);
                ASSERT_TRUE(sameBits(model.readOut(), elements<Y>(got[k].value))) << "read-out at step " << s;
                ++k;
            }
            EXPECT_EQ(k, got.size());
            b->terminate();
            EXPECT_EQ(b->logRecords().empty(), logging == 0);
        }
    }
}

// Algorithms, framings and rates, each with a few phase offsets.
std::vector<Config> blockConfigs() {
    std::vector<Config> out;
    struct Pair {
        int algorithm, D, N;
    };
    for (const Pair& p : {Pair{1, 3, 9}, Pair{1, 3, 7}, Pair{2, 3, 9}, Pair{2, 2, 4}, Pair{3, 3, 3}}) {
        for (int layout = 0; layout < 4; ++layout) {
            Config c;
            c.algorithm = p.algorithm;
            c.D = p.D;
            c.N = p.N;
            c.channels = 2;
            if (layout == 0) {  // one rate, frames of 4 groups
                c.inFrame = 4 * p.D;
                c.outFrame = 4;
            } else if (layout == 1) {  // one rate, long frames: whole groups at once
                c.inFrame = 12 * p.D;
                c.outFrame = 12;
            } else if (layout == 2) {  // multirate frames
                c.multirate = true;
                c.inFrame = c.outFrame = 5;
            } else {  // the sample set: three channels of one sample
                c.multirate = true;
                c.frameBased = false;
                c.channels = 3;
            }
            for (int phase : p.algorithm == 1 ? std::vector<int>{0, 1, -1} : std::vector<int>{0}) {
                c.phaseOffset = phase;
                out.push_back(c);
            }
        }
    }
    // D = 1: every sample makes an output (the frame set, also sample based).
    Config one;
    one.algorithm = 1;
    one.D = 1;
    one.N = 4;
    one.channels = 3;
    one.frameBased = false;
    out.push_back(one);
    one.algorithm = 2;
    out.push_back(one);
    return out;
}

template <class E>
class DecimBlockSimByType : public ::testing::Test {};
TYPED_TEST_SUITE(DecimBlockSimByType, decim_test::ElementCombos);

TYPED_TEST(DecimBlockSimByType, MatchesTheModelUnderEverySchedule) {
    unsigned seed = 100 * TypeParam::index + 1;
    for (const Config& c : blockConfigs()) {
        runFloat<typename TypeParam::In, typename TypeParam::Coeff, typename TypeParam::Out>(c, seed++);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Min/max logging makes the fixed-point object over floating data, except in
// simulation modes 2 and 3; either way the outputs are the floating ones.
TEST(DecimBlockSim, LoggingPicksTheObjectButNotTheBits) {
    for (int simMode : {0, 1, 2, 3}) {
        SCOPED_TRACE("simulation mode " + std::to_string(simMode));
        Config c;
        c.D = 2;
        c.N = 4;
        c.inFrame = 4;
        c.outFrame = 2;
        auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(c, "[0.1 0.2 0.3 0.4]", "0"));
        b->setMinMaxOverflowLogging(1);
        b->setSimMode(simMode);
        b->setInputFrames(0, {floatFrame(std::vector<double>{1, 2, 3, 4}, {4, 1})}, true);
        ASSERT_TRUE(b->setup()) << reportsOf(*b);
        ASSERT_TRUE(b->step(2));
        const auto got = b->takeCaptured();
        ASSERT_EQ(got.size(), 2u);
        Model<double, double, double> model(c, {0.1, 0.2, 0.3, 0.4}, {0.0});
        for (const auto& hit : got) {
            model.input({1, 2, 3, 4});
            EXPECT_TRUE(sameBits(model.readOut(), elements<double>(hit.value)));
        }
        b->terminate();
        EXPECT_EQ(b->logRecords().empty(), simMode == 2 || simMode == 3);
    }
}

// Sample-based multirate input loads no initial condition: with the phase
// offset delaying the first group, the first read-out is 0, not the
// initial condition 7; the next one is the group's sum.
TEST(DecimBlockSim, SampleBasedMultirateIgnoresTheInitialCondition) {
    Config c;
    c.algorithm = 1;
    c.D = 2;
    c.N = 2;
    c.channels = 2;
    c.multirate = true;
    c.frameBased = false;
    c.phaseOffset = 1;
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, "[1 10]", "7"));
    std::vector<Signal> frames;
    for (double v : {1.0, 2.0, 3.0, 4.0}) frames.push_back(floatFrame(std::vector<double>{v, -v}, {2, 1}));
    b->setInputFrames(0, frames, false);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    ASSERT_TRUE(b->step(4));
    const auto got = b->takeCaptured();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(elements<double>(got[0].value), (std::vector<double>{0, 0}));
    // h = [10 1]: the group completed by the second sample.
    EXPECT_EQ(elements<double>(got[1].value), (std::vector<double>{10 * 2 + 1, -(10 * 2 + 1)}));
}

// N = 7, D = 3, phase 0, coefficients 1..7, constant input 1: the first
// output is 5 (the first group reads row 2 from its start, CoeffIdx 4).
TEST(DecimBlockSim, FirstTapDelayOutputIsTheFirstFirSample) {
    Config c;
    c.algorithm = 1;
    c.D = 3;
    c.N = 7;
    c.inFrame = 3;
    c.outFrame = 1;
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, "[1 2 3 4 5 6 7]", "0"));
    b->setInputFrames(0, {floatFrame(std::vector<double>{1, 1, 1}, {3, 1})}, true);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    ASSERT_TRUE(b->step(3));
    const auto got = b->takeCaptured();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(elements<double>(got[0].value), std::vector<double>{5});
    EXPECT_EQ(elements<double>(got[1].value), std::vector<double>{15});
    EXPECT_EQ(elements<double>(got[2].value), std::vector<double>{21});
}

// ---- fixed point ------------------------------------------------------------------------------

// Without min/max logging on the buffers' words, with it on the host's
// values.
TEST(DecimBlockSim, FixedPointMatchesTheExactModelUnderEverySchedule) {
    const auto cases = decim_test::loadFixptCases(CALVORA_DECIM_FIXPT_BLOCK_CASES);
    ASSERT_GE(cases.size(), 10u);
    for (const auto& fc : cases) {
        SCOPED_TRACE(fc.name);
        for (Tasking tasking : kTaskings) {
            for (int logging : {0, 1}) {
                SCOPED_TRACE(std::string(taskingName(tasking)) + (logging ? ", min/max logging" : ""));
                auto b = fixedBlock(fc, tasking);
                b->setMinMaxOverflowLogging(logging);
                ASSERT_TRUE(b->setup()) << reportsOf(*b);
                ASSERT_TRUE(b->step(int64_t(fc.run.size()))) << reportsOf(*b);
                b->flushPending();
                const auto got = b->takeCaptured();
                size_t k = 0;
                for (size_t s = 0; s < fc.run.size(); ++s) {
                    if (!fc.run[s].readOut) continue;
                    ASSERT_LT(k, got.size());
                    EXPECT_EQ(words(got[k].value), fc.run[s].outputs) << "read-out at step " << s;
                    ++k;
                }
                EXPECT_EQ(k, got.size());
            }
        }
    }
}

// Random configurations and fixed-point types, every rounding and overflow
// code, and in half the trials fraction lengths at the ends of the 32-bit
// range: the block without a log (on its buffers' words) gives the bits of
// the block with one (on the host's values), in every algorithm, framing
// and rate.
TEST(DecimBlockSim, WordsGiveTheBitsOfTheValuesOnRandomTypes) {
    std::mt19937_64 g(48);
    auto pick = [&](int lo, int hi) { return lo + int(g() % uint64_t(hi - lo + 1)); };
    for (int trial = 0; trial < 160; ++trial) {
        Config c;
        c.algorithm = pick(1, 3);
        c.D = pick(1, 4);
        const int L = c.algorithm == 3 ? 1 : pick(2, 5);
        c.N = c.D * L + (c.algorithm == 1 ? pick(0, c.D - 1) : 0);
        if (c.N < 2) c.N = 2 * c.D;
        c.channels = pick(1, 3);
        c.frameBased = g() % 4 != 0;
        c.multirate = !c.frameBased || g() % 2;
        c.outFrame = c.frameBased ? pick(1, 3) : 1;
        c.inFrame = !c.frameBased ? 1 : c.multirate ? c.outFrame : c.outFrame * c.D;
        if (c.multirate && c.frameBased) c.inFrame = c.outFrame = pick(1, 4);
        c.phaseOffset = pick(-3, 3);
        const multirate_test::RandomFixed r =
            trial < 80 ? multirate_test::randomFixed(g) : multirate_test::withExtremeFractions(g, multirate_test::randomFixed(g));
        SCOPED_TRACE(c.name() + multirate_test::describe(r));
        const std::string coeffs =
            scaled(multirate_test::randomWords(g, true, r.f.coeffW, size_t(c.N)), false, r.f.coeffF);
        const int steps = c.D * 3 + 1;
        const std::vector<Signal> frames =
            multirate_test::randomFrames(g, r, steps, size_t(c.channels * c.inFrame), inputDims(c));
        block_test::expectLoggingKeepsTheBits(
            [&] {
                auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
                b->setDialogParams(dialog(c, coeffs, "0", r.f));
                b->setInputFrames(0, frames, c.frameBased);
                return b;
            },
            steps, r.narrow);
        if (HasFailure()) return;
    }
}

// With min/max logging, the values that share a role are merged before the
// object goes: the record of the output buffer counts its own writes and the
// output port's, the port keeps its own; every value publishes one record.
TEST(DecimBlockSim, FixedPointLogsAreMergedByRoleAtTermination) {
    for (int algorithm : {1, 2, 3}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm));
        Config c;
        c.algorithm = algorithm;
        c.D = 2;
        c.N = algorithm == 3 ? 2 : 6;
        c.channels = 2;
        c.inFrame = 4;
        c.outFrame = 2;
        auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(c, algorithm == 3 ? "[0.5 -0.25]" : "[0.5 -0.25 0.125 0.75 -0.5 0.25]", "0"));
        b->setMinMaxOverflowLogging(1);
        decim_test::TypeLine in;
        in.W = 16;
        in.F = 12;
        b->setInputFrames(0, {fixedFrame(in, {100, -200, 300, -400, 500, 600, -700, 800}, {4, 2})}, true);
        ASSERT_TRUE(b->setup()) << reportsOf(*b);
        const int steps = 5;
        ASSERT_TRUE(b->step(steps));
        b->terminate();
        std::vector<std::string> roles;
        const host::sim::LogRecord* outBuff = nullptr;
        const host::sim::LogRecord* outPort = nullptr;
        for (const auto& r : b->logRecords()) {
            roles.push_back(r.role);
            if (r.role == "Output") (outBuff ? outPort : outBuff) = &r.record;
        }
        // Deletion order: input, output buffer, coefficients, states, sums,
        // accumulator scratch, output port; product values before their owner.
        std::vector<std::string> owners;
        for (const std::string& r : roles)
            if (r != "Product output" && r != "Accumulator") owners.push_back(r);
        const std::vector<std::string> expected = algorithm == 1
                                                       ? std::vector<std::string>{"Input", "Output", "Coefficients",
                                                                                  "Input", "Output"}
                                                       : std::vector<std::string>{"Input", "Output", "Coefficients",
                                                                                  "Output"};
        EXPECT_EQ(owners, expected);
        ASSERT_TRUE(outBuff && outPort);
        const uint32_t outputs = uint32_t(steps * c.channels * c.outFrame);  // one write per output made
        const uint32_t readOuts = uint32_t(steps * c.channels * c.outFrame);
        EXPECT_EQ(outPort->c[2], readOuts);
        EXPECT_EQ(outBuff->c[2], outputs + readOuts);
        EXPECT_EQ(outBuff->flag, 1u);
        EXPECT_LE(outBuff->min, outBuff->max);
    }
}

}  // namespace
