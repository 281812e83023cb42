// The block simulator driving the test block: order of the callbacks,
// schedules, propagation orders, stops, errors, variable size, fixed point,
// tuning and the code-generation entries.
#include <stdexcept>

#include "blocksim_test.h"

using namespace blocksim_test;
using host::sim::Order;
using host::sim::Tasking;

namespace {

// The test block's outputs written out directly: output 0 = gain u at every
// tick, output 1 at every D-th tick the sum of the D inputs before it (the
// initial value at the first).
std::vector<std::string> expectedHits(const std::vector<double>& u, int d, double gain, double ic, int ticks) {
    // Builds the expected hit strings as "tick:port=value", output 0 before output 1 within a
    // tick, matching the order in which the simulator publishes. Inputs repeat cyclically, so u
    // must not be empty (t % n) and d must be positive. Example with kInput, d = 3, gain 0.5,
    // initial value 10: tick 0 gives "0:0=0.5" and "0:1=10", and tick 3 gives output 0 = 0.5 * 8
    // and output 1 = 1 + 2 + 4 = 7.
    std::vector<std::string> v;
    const int n = static_cast<int>(u.size());
    for (int t = 0; t < ticks; ++t) {
        // Values go through formatSignal, the same formatting hits() applies to captured outputs,
        // so the strings compare exactly without any tolerance on the doubles.
        v.push_back(std::to_string(t) + ":0=" + host::sim::formatSignal(doubles({gain * u[t % n]})));
        // The slow output hits at every multiple of d; with d = 1 it hits every tick, alongside
        // output 0.
        if (t % d == 0) {
            double sum = ic;
            if (t > 0) {
                sum = 0;
                // The window is the d inputs before tick t, wrapping over u. At t = 6, d = 3 it
                // sums u[3..5] = 8 + 16 + 32 = 56; at t = 9 it sums u[6], u[7], u[0] = 64 + 128 +
                // 1 = 193.
                for (int k = t - d; k < t; ++k) sum += u[k % n];
            }
            v.push_back(std::to_string(t) + ":1=" + host::sim::formatSignal(doubles({sum})));
        }
    }
    return v;
}

// Powers of two make the sum of every window of inputs distinct, so a sum taken over the wrong
// ticks shows up as a wrong value.
const std::vector<double> kInput = {1, 2, 4, 8, 16, 32, 64, 128};

}  // namespace

// Setup must run the block's callbacks in one fixed order, stepping must publish the expected
// hits, and termination must run exactly once.
TEST(BlockSim, RunsTheCallbacksInTheSimulatorsOrder) {
    auto b = loadTestBlock();
    b->setInputFrames(0, scalarFrames(kInput));
    ASSERT_TRUE(b->setup()) << describe(*b);
    EXPECT_TRUE(b->running());
    ASSERT_TRUE(b->step(7));
    // The log after seven steps equals the setup sequence alone, so the call log records setup and
    // termination callbacks but not the per-tick output calls, which outputCalls() counts.
    const std::vector<std::string> expected = {
        "mdlInitializeSizes", "mdlCheckParameters", "mdlSetInputPortNumberOfDimensions",
        "mdlSetInputPortDimensionInfo", "mdlSetInputPortDimsMode", "mdlSetInputPortFrameData",
        "mdlSetInputPortComplexSignal", "mdlSetInputPortDataType", "mdlSetInputPortSampleTime",
        "mdlInitializeSampleTimes", "mdlSetWorkWidths", "mdlInitializeConditions", "mdlStart"};
    EXPECT_EQ(b->callLog(), expected);
    EXPECT_EQ(b->outputCalls(), 7);
    // The expectation assumes the default test block has D = 3, gain 0.5 and initial value 10.
    EXPECT_EQ(hits(b->takeCaptured()), expectedHits(kInput, 3, 0.5, 10, 7));
    b->terminate();
    // A second terminate must do nothing: mdlTerminate stays the last entry and is logged only
    // once.
    b->terminate();
    EXPECT_EQ(b->callLog().back(), "mdlTerminate");
    EXPECT_EQ(count(b->callLog(), "mdlTerminate"), 1);
    // After termination step reports failure instead of calling into the block.
    EXPECT_FALSE(b->step(1)) << "a terminated block does not step";
}

// Each tasking mode, several D values and both values of special must yield the same hits,
// differing only in how many output calls they take.
TEST(BlockSim, EverySchedulePublishesTheSameOutputs) {
    struct Case {
        Tasking tasking;
        int d;
        int special;
    } cases[] = {
        {Tasking::Single, 3, 1}, {Tasking::Eager, 3, 1}, {Tasking::Deadline, 3, 1},
        {Tasking::Single, 3, 0}, {Tasking::Eager, 3, 0}, {Tasking::Deadline, 3, 0},
        {Tasking::Deadline, 4, 1}, {Tasking::Eager, 1, 1}, {Tasking::Deadline, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tasking " + std::to_string(static_cast<int>(c.tasking)) + " D " + std::to_string(c.d) +
                     " special " + std::to_string(c.special));
        TestParams p;
        p.d = c.d;
        p.special = c.special;
        auto b = loadTestBlock(p);
        b->setTasking(c.tasking);
        b->setInputFrames(0, scalarFrames(kInput));
        ASSERT_TRUE(b->setup()) << describe(*b);
        // Four periods of the slow rate give slow hits at ticks 0, D, 2D and 3D.
        const int ticks = 4 * c.d;
        ASSERT_TRUE(b->step(ticks)) << describe(*b);
        // Deadline tasking can hold the last slow call until just before its next hit, so pending
        // calls are flushed before the captured hits are compared.
        b->flushPending();
        EXPECT_EQ(hits(b->takeCaptured()), expectedHits(kInput, c.d, 0.5, 10, ticks));
        // Multitasking schedules make a separate output call for each of the four slow hits; with
        // D = 1 there is no second rate and no extra call. Example: Eager, D = 3 runs 12 ticks
        // with 12 + 4 = 16 calls, while Single shares one call per tick.
        const int slowCalls = c.d > 1 ? 4 : 0;
        EXPECT_EQ(b->outputCalls(), c.tasking == Tasking::Single ? ticks : ticks + slowCalls);
        EXPECT_EQ(b->inputPort(0).sampleTime, 1.0);
        EXPECT_EQ(b->outputPort(1).sampleTime, double(c.d));
        // The scheduler creates a second task only when the slow output's period differs from the
        // base rate.
        EXPECT_EQ(b->scheduler().numTasks(), c.d > 1 ? 2 : 1);
    }
}

// A sink gets every hit in time order while the run is going, rather than at the end, and a sink
// that throws stops the run at that step.
TEST(BlockSim, ASinkReceivesTheHitsInTimeOrderAsTheRunMakesThem) {
    for (Tasking t : {Tasking::Single, Tasking::Eager, Tasking::Deadline}) {
        SCOPED_TRACE("tasking " + std::to_string(static_cast<int>(t)));
        const int d = 3, ticks = 12;
        auto b = loadTestBlock();
        b->setTasking(t);
        b->setInputFrames(0, scalarFrames(kInput));
        ASSERT_TRUE(b->setup()) << describe(*b);
        std::vector<host::sim::CapturedOutput> received;
        // Installing a sink redirects the hits, so takeCaptured is checked to stay empty
        // afterwards.
        b->setOutputSink([&](int64_t tick, int port, const Signal& v) { received.push_back({tick, port, v}); });
        const std::vector<std::string> expected = expectedHits(kInput, d, 0.5, 10, ticks);
        // After every single step, what arrived so far must be a prefix of the expected hits.
        for (int k = 1; k <= ticks; ++k) {
            ASSERT_TRUE(b->step(1));
            const std::vector<std::string> got = hits(received);
            ASSERT_LE(got.size(), expected.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "hits in time order, step " << k;
            // Every hit before the slow task still waiting (deadline: at
            // most D - 1 ticks back) has been handed on.
            const int final = t == Tasking::Deadline ? k - (d - 1) : k;
            int64_t due = 0;
            // std::stoi reads the tick from the leading digits of "tick:port=value" and stops at
            // the colon.
            for (const std::string& h : expected) due += std::stoi(h) < final;
            EXPECT_GE(static_cast<int64_t>(got.size()), due) << "step " << k;
        }
        // Flushing delivers the last slow hits that Deadline tasking held back, completing the
        // list.
        b->flushPending();
        EXPECT_EQ(hits(received), expected);
        EXPECT_TRUE(b->takeCaptured().empty()) << "a sink keeps no history";
        b->terminate();
    }
    // A sink that fails stops the run with an error at that step.
    auto b = loadTestBlock();
    b->setInputFrames(0, scalarFrames(kInput));
    ASSERT_TRUE(b->setup());
    int calls = 0;
    b->setOutputSink([&](int64_t tick, int, const Signal&) {
        ++calls;
        // Throwing on tick 2's first hit makes the fourth sink call the last one; tick 2's slow
        // hit is never delivered.
        if (tick == 2) throw std::runtime_error("disk full");
    });
    EXPECT_FALSE(b->step(5));
    EXPECT_TRUE(b->stopped());
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:outputSink"});
    // Steps count from 1, so tick 2 appears as step 3 in the report text.
    EXPECT_NE(b->reports()[0].text.find("step 3"), std::string::npos) << b->reports()[0].text;
    EXPECT_EQ(calls, 4) << "ticks 0 and 1 (two and one hits), then the failing one";
}

// Traces each task call as "tick/tid@release". Eager runs slow task 1 in the tick it is released
// (0/1@0, 3/1@3). Deadline delays it to the last tick before its next release: the call released
// at 0 runs at tick 2 and the one released at 3 runs at tick 5.
TEST(BlockSim, DeadlineRunsASlowTaskJustBeforeItsNextHit) {
    for (Tasking t : {Tasking::Eager, Tasking::Deadline}) {
        auto b = loadTestBlock();
        b->setTasking(t);
        b->setInputFrames(0, scalarFrames(kInput));
        ASSERT_TRUE(b->setup());
        std::vector<std::string> calls;
        b->setCallObserver([&](const host::sim::TaskCall& c) {
            calls.push_back(std::to_string(c.tick) + "/" + std::to_string(c.tid) + "@" + std::to_string(c.release));
        });
        // Six ticks cover two releases of the slow task, which D = 3 puts at ticks 0 and 3.
        ASSERT_TRUE(b->step(6));
        std::vector<std::string> expected =
            t == Tasking::Eager
                ? std::vector<std::string>{"0/0@0", "0/1@0", "1/0@1", "2/0@2", "3/0@3", "3/1@3", "4/0@4", "5/0@5"}
                : std::vector<std::string>{"0/0@0", "1/0@1", "2/0@2", "2/1@0", "3/0@3", "4/0@4", "5/0@5", "5/1@3"};
        EXPECT_EQ(calls, expected);
    }
}

// With the output dimensions offered first, the block sizes its input from the output rather than
// the reverse, and both orders must give the same hits.
TEST(BlockSim, OutputFirstPropagationOffersTheOutputsFirst) {
    const std::vector<Signal> frames = {doubles({1, 2, 3, 4}, {2, 2}), doubles({5, 6, 7, 8}, {2, 2})};
    std::vector<std::vector<std::string>> results;
    for (Order order : {Order::InputFirst, Order::OutputFirst}) {
        auto b = loadTestBlock();
        b->setOrder(order);
        b->setInputFrames(0, frames);
        // Both runs get the same 2x2 offer on output 0, so only the propagation order differs
        // between them.
        host::sim::PortOffer o;
        o.dims = {2, 2};
        b->offerOutput(0, o);
        ASSERT_TRUE(b->setup()) << describe(*b);
        const auto& log = b->callLog();
        // at returns the index of the first log entry with that name, or the log size when the
        // name is absent.
        auto at = [&](const char* name) { return std::find(log.begin(), log.end(), name) - log.begin(); };
        if (order == Order::OutputFirst) {
            EXPECT_LT(at("mdlSetOutputPortDimensionInfo"), at("mdlSetInputPortDimsMode"));
            EXPECT_EQ(count(log, "mdlSetInputPortDimensionInfo"), 0) << "the input was sized from the output";
        } else {
            EXPECT_EQ(count(log, "mdlSetOutputPortDimensionInfo"), 0) << "the output was sized from the input";
        }
        EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{2, 2}));
        ASSERT_TRUE(b->step(4));
        results.push_back(hits(b->takeCaptured()));
    }
    // Both propagation orders must publish identical hits from the same frames.
    EXPECT_EQ(results[0], results[1]);

    // A 2x3 output offer against 2x2 input frames cannot agree with the input, so setup must fail
    // with a port mismatch.
    auto bad = loadTestBlock();
    bad->setOrder(Order::OutputFirst);
    bad->setInputFrames(0, frames);
    host::sim::PortOffer o;
    o.dims = {2, 3};
    bad->offerOutput(0, o);
    EXPECT_FALSE(bad->setup());
    EXPECT_EQ(reportIds(*bad), std::vector<std::string>{"Calvora:sim:portMismatch"});
    // The failure comes before mdlSetWorkWidths, and in the injected-failure cases below only
    // failures from work widths on are followed by mdlTerminate.
    EXPECT_EQ(count(bad->callLog(), "mdlTerminate"), 0) << "work widths never ran";
}

// Offered output dimensions that overflow or are negative must be refused with a report that
// explains why.
TEST(BlockSim, DimensionsAPortCannotTakeAreRefusedWithTheReason) {
    const std::string refused = "ssSetOutputPortDimensionInfo: the dimensions of output port 0 are not valid: ";
    const struct {
        std::vector<int> dims;
        std::string text;
    } cases[] = {
        {{65536, 32768},
         refused + "[65536 32768] would hold 2147483648 elements, more than the 2147483647 (2^31 - 1) a port can hold."},
        {{46341, 46341, 2}, refused + "[46341 46341 2] would hold 4294976562 elements, more than the 2147483647 "
                                      "(2^31 - 1) a port can hold."},
        {{2, -3}, refused + "size -3 is negative."},
    };
    for (const auto& c : cases) {
        auto b = loadTestBlock();
        // Output-first order makes the offered output dimensions reach
        // ssSetOutputPortDimensionInfo, the call the report text names.
        b->setOrder(Order::OutputFirst);
        b->setInputFrames(0, {doubles({1, 2, 3, 4}, {2, 2})});
        host::sim::PortOffer o;
        o.dims = c.dims;
        b->offerOutput(0, o);
        EXPECT_FALSE(b->setup());
        ASSERT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:badDimensions"}) << describe(*b);
        EXPECT_EQ(b->reports()[0].text, c.text);
    }
}

// An offer that sets only dimensions leaves complexity open; the block's complexity callback runs
// once and both ports come out real.
TEST(BlockSim, AnOpenInputComplexityReachesTheBlockAsReal) {
    auto b = loadTestBlock();
    host::sim::PortOffer o;
    o.dims = {1, 1};
    b->offerInput(0, o);
    ASSERT_TRUE(b->setup()) << describe(*b);
    EXPECT_EQ(count(b->callLog(), "mdlSetInputPortComplexSignal"), 1);
    EXPECT_EQ(b->inputPort(0).complexity, 0);
    EXPECT_EQ(b->outputPort(0).complexity, 0);
}

TEST(BlockSim, APortKeepsWhatWasOfferedToIt) {
    // Output first: the output takes frame data 1, then the test block gives
    // it the input's frame data 0 while the input is offered.
    auto b = loadTestBlock();
    b->setOrder(Order::OutputFirst);
    host::sim::PortOffer in, out;
    in.dims = out.dims = {1, 1};
    in.frame = 0;
    out.frame = 1;
    b->offerInput(0, in);
    b->offerOutput(0, out);
    // The output keeps frame data 1 while the block tries to give it 0, which fails setup with a
    // port mismatch.
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:portMismatch"});
    // The failure stops setup before work widths run.
    EXPECT_EQ(count(b->callLog(), "mdlSetWorkWidths"), 0);
}

// A failure injected into a host service at its Nth call must stop setup in the callback making
// that call, with mdlTerminate run only when work widths had already been reached.
TEST(BlockSim, AnInjectedSetupFailureStopsTheSequence) {
    struct Case {
        const char* service;
        int occurrence;
        // occurrence selects which call of the service fails: the second
        // ssSetInputPortDimensionInfo call is the one made in mdlSetInputPortDimensionInfo.
        const char* lastCallback;  // before mdlTerminate, when that runs
        bool terminates;
        std::vector<std::string> reports;
    } cases[] = {
        {"registerSFunctionParams", 1, "mdlInitializeSizes", false, {"Calvora:sim:refused"}},
        {"ssSetNumInputPorts", 1, "mdlInitializeSizes", false, {"Calvora:sim:refused"}},
        {"ssSetInputPortDimensionInfo", 1, "mdlInitializeSizes", false, {"Calvora:sim:refused"}},
        {"ssSetOutputPortVectorDimension", 1, "mdlInitializeSizes", false, {"Calvora:sim:refused"}},
        {"ssSetNumDWork", 1, "mdlInitializeSizes", false, {"Calvora:sim:refused"}},
        {"ssSetInputPortDimensionInfo", 2, "mdlSetInputPortDimensionInfo", false, {"Calvora:sim:refused"}},
        {"ssSetNumRunTimeParams", 1, "mdlSetWorkWidths", true,
         {"Calvora:sim:refused", "dspshared:system:rtpAllocFailed"}},
        {"ssSetNumDWork", 2, "mdlSetWorkWidths", true,
         {"Calvora:sim:refused", "dspshared:system:memoryAllocationFailed"}},
        {"dspParam", 1, "mdlSetWorkWidths", true, {"Calvora:sim:refused"}},
        {"dspParam", 2, "mdlInitializeConditions", true, {"Calvora:sim:refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " #" + std::to_string(c.occurrence));
        auto b = loadTestBlock();
        b->setInputFrames(0, scalarFrames({1}));
        b->injectFailure(c.service, c.occurrence);
        EXPECT_FALSE(b->setup());
        EXPECT_TRUE(b->stopped());
        EXPECT_EQ(reportIds(*b), c.reports);
        std::vector<std::string> log = b->callLog();
        ASSERT_FALSE(log.empty());
        // The trailing mdlTerminate is dropped so the last remaining entry is the callback in
        // which setup stopped.
        if (c.terminates) {
            EXPECT_EQ(log.back(), "mdlTerminate");
            log.pop_back();
        }
        EXPECT_EQ(log.back(), c.lastCallback);
        // A terminate after a failed setup does not run mdlTerminate again, and never runs it when
        // setup stopped before work widths.
        b->terminate();
        EXPECT_EQ(count(b->callLog(), "mdlTerminate"), c.terminates ? 1 : 0);
        // The reports left by setup are gone after terminate, so any report here would be a leak
        // report like the one fault 6 produces.
        EXPECT_TRUE(b->reports().empty()) << "the user data was freed by mdlTerminate: " << describe(*b);
        EXPECT_FALSE(b->step(1));
    }
}

// Block errors, raised host errors and standard exceptions all become one error report and stop
// the run, while a warning does not.
TEST(BlockSim, ErrorsAndExceptionsBecomeTheBlocksError) {
    // 1: two reports in mdlCheckParameters, which goes on; the sequence stops after it.
    {
        TestParams p;
        p.fault = 1;
        auto b = loadTestBlock(p);
        EXPECT_FALSE(b->setup());
        // Both reports made in mdlCheckParameters are kept and the callback returns normally, yet
        // setup stops right after it.
        ASSERT_EQ(b->reports().size(), 2u);
        EXPECT_EQ(b->reports()[0].id, "vision:system:transMatrixDimInvalid");
        EXPECT_EQ(b->reports()[1].id, "dsp:system:inFltWdLenMismatch");
        EXPECT_EQ(argTexts(b->reports()[1]), (std::vector<std::string>{"18", "-3", "16"}));
        // The block's error status holds the id of the first report, not the last.
        EXPECT_STREQ(ssGetErrorStatus(b->handle()), "vision:system:transMatrixDimInvalid");
        EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
    }
    // 2: a host error raised in mdlStart; 3: a standard exception at the third hit;
    // 4: a report in the second output call.
    struct Case {
        int fault;
        bool setupOk;
        int stepsOk;
        const char* id;
        const char* text;
    } cases[] = {
        {2, false, 0, "testblock:start", "Start failed on purpose (2)."},
        {3, true, 2, "Calvora:sim:unhandledException", "third input hit"},
        {4, true, 1, "dspshared:system:errorWritingSettings", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fault " + std::to_string(c.fault));
        TestParams p;
        p.fault = c.fault;
        auto b = loadTestBlock(p);
        b->setInputFrames(0, scalarFrames(kInput));
        ASSERT_EQ(b->setup(), c.setupOk) << describe(*b);
        if (c.setupOk) {
            // Six steps are requested so that the fault always falls inside the run.
            EXPECT_FALSE(b->step(6));
            std::vector<std::string> h = hits(b->takeCaptured());
            EXPECT_EQ(h, std::vector<std::string>(expectedHits(kInput, 3, 0.5, 10, c.stepsOk)));
        }
        ASSERT_EQ(b->reports().size(), 1u) << describe(*b);
        EXPECT_EQ(b->reports()[0].id, c.id);
        // The text of fault 4's report is not checked; only its id is.
        if (c.text) {
            EXPECT_EQ(b->reports()[0].text, c.text);
        }
        EXPECT_TRUE(b->stopped());
        // mdlTerminate runs exactly once, even for fault 2, which fails in mdlStart during setup.
        EXPECT_EQ(count(b->callLog(), "mdlTerminate"), 1);
    }
    // 5: a warning is a notice and the block runs on; 6: memory left by the
    // block is freed and reported at termination.
    {
        TestParams p;
        p.fault = 5;
        auto b = loadTestBlock(p);
        b->setInputFrames(0, scalarFrames({1}));
        ASSERT_TRUE(b->setup());
        // A warning is kept as a report with error false and leaves the error status null, so
        // setup and stepping carry on.
        ASSERT_EQ(b->reports().size(), 1u);
        EXPECT_EQ(b->reports()[0].id, "testblock:careful");
        EXPECT_FALSE(b->reports()[0].error);
        EXPECT_EQ(ssGetErrorStatus(b->handle()), nullptr);
        EXPECT_TRUE(b->step(2));
    }
    {
        TestParams p;
        p.fault = 6;
        auto b = loadTestBlock(p);
        b->setInputFrames(0, scalarFrames({1}));
        ASSERT_TRUE(b->setup());
        b->terminate();
        // The block's leftover memory is found only at termination and reported as a notice rather
        // than an error.
        EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:kdLeak"});
        EXPECT_FALSE(b->reports()[0].error);
    }
    // 7: work widths fail after the user data exists: mdlTerminate frees it.
    {
        TestParams p;
        p.fault = 7;
        auto b = loadTestBlock(p);
        b->setInputFrames(0, scalarFrames({1}));
        // Work widths fail after the user data was allocated, so the sequence ends with
        // mdlTerminate, which leaves userData null.
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(reportIds(*b), std::vector<std::string>{"dspshared:system:memoryAllocationFailed"});
        EXPECT_EQ(count(b->callLog(), "mdlTerminate"), 1);
        EXPECT_EQ(b->userData(), nullptr);
    }
}

// The port is sized to the largest extent in each dimension across the frames (rows up to 3,
// columns up to 2, so 3x2) and marked variable-size, while every step carries the current frame's
// dimensions.
TEST(BlockSim, VariableSizeInputsCarryTheirCurrentDimensions) {
    auto b = loadTestBlock();
    b->setInputFrames(0, {doubles({1, 2}, {1, 2}), doubles({3, 4, 5}, {3, 1}), doubles({7}, {1, 1})});
    ASSERT_TRUE(b->setup()) << describe(*b);
    EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{3, 2}));
    EXPECT_EQ(b->inputPort(0).dimsMode, 1);
    EXPECT_EQ(b->outputPort(0).dimsMode, 1);
    // setting returns the arguments the block passed to the named service, formatted as text.
    EXPECT_EQ(b->setting("ssSetInputPortDimsSameAsOutputPortDims"), "(0, 0)");
    // Four steps over three frames wrap around, so step 4 repeats the 1x2 frame; each output is
    // 0.5 times its input.
    const std::vector<std::vector<int>> dims = {{1, 2}, {3, 1}, {1, 1}, {1, 2}};
    const std::vector<std::vector<double>> out = {{0.5, 1}, {1.5, 2, 2.5}, {3.5}, {0.5, 1}};
    for (size_t k = 0; k < dims.size(); ++k) {
        ASSERT_TRUE(b->step(1));
        Signal y = b->readOutput(0);
        EXPECT_EQ(y.dims, dims[k]) << k;
        EXPECT_EQ(values(y), out[k]) << k;
        EXPECT_EQ(b->inputPort(0).currentDims, dims[k]);
    }
}

// Fault 10 makes the block declare ports that are neither variable-size nor above two dimensions,
// and the simulator must enforce that declaration.
TEST(BlockSim, APortTakesOnlyTheSignalsItsBlockDeclared) {
    TestParams plain;  // ports neither variable-size nor of more than two dimensions
    plain.fault = 10;
    // Frames of another size: the port keeps the first frame's size and the
    // odd frame stops the run at its step, before any call of that step.
    {
        auto b = loadTestBlock(plain);
        // doubles without dimensions gives row vectors, so the third frame is [1 3] against the
        // port's [1 2].
        b->setInputFrames(0, {doubles({1, 2}), doubles({3, 4}), doubles({5, 6, 7}), doubles({8, 9})});
        ASSERT_TRUE(b->setup()) << describe(*b);
        EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{1, 2}));
        EXPECT_EQ(b->inputPort(0).dimsMode, 0);
        std::vector<int64_t> ticks;
        b->setOutputSink([&](int64_t tick, int, const Signal&) { ticks.push_back(tick); });
        EXPECT_FALSE(b->step(4));
        EXPECT_TRUE(b->stopped());
        ASSERT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:frameSizeMismatch"});
        EXPECT_EQ(b->reports()[0].text,
                  "Input 1 of block 'testblock' is [1 2] but its frame at step 3 is [1 3]; the block did not declare "
                  "the port variable-size.");
        // The mismatch is found before step 3's output call, so only two output calls happened.
        EXPECT_EQ(b->outputCalls(), 2);
        // Tick 0 published both outputs and tick 1 only output 0, which gives three sink calls.
        EXPECT_EQ(ticks, (std::vector<int64_t>{0, 0, 1})) << "outputs of steps 1 and 2 only";
    }
    // The same frames make a port the block declared variable-size take them.
    {
        // The default block declares the port variable-size, so the same frames run all four
        // steps.
        auto b = loadTestBlock();
        b->setInputFrames(0, {doubles({1, 2}), doubles({3, 4}), doubles({5, 6, 7}), doubles({8, 9})});
        ASSERT_TRUE(b->setup()) << describe(*b);
        EXPECT_TRUE(b->step(4)) << describe(*b);
    }
    // More than two dimensions, and a variable-size signal offered directly.
    {
        auto b = loadTestBlock(plain);
        // A 2x2x2 frame is refused at setup by the plain block but taken by the default one.
        b->setInputFrames(0, {doubles({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2})});
        EXPECT_FALSE(b->setup());
        ASSERT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:moreThan2D"});
        EXPECT_EQ(b->reports()[0].text,
                  "Input 1 of block 'testblock' was offered [2 2 2], but the block takes signals of at most two "
                  "dimensions.");
        auto allowed = loadTestBlock();
        allowed->setInputFrames(0, {doubles({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2})});
        EXPECT_TRUE(allowed->setup()) << describe(*allowed);

        auto offered = loadTestBlock(plain);
        host::sim::PortOffer o;
        o.dims = {2, 1};
        o.dimsMode = 1;
        // Offering dimsMode 1 to a port that was not declared variable-size is a port mismatch,
        // not a dimension error.
        offered->offerInput(0, o);
        EXPECT_FALSE(offered->setup());
        EXPECT_EQ(reportIds(*offered), std::vector<std::string>{"Calvora:sim:portMismatch"});
    }
    // An input the block declared not overwritable must keep its frame.
    {
        // Fault 11 makes the block write into its input, which is caught by comparing the input
        // after the step; the write reported at step 2 fails a three-step run.
        TestParams writes;
        writes.fault = 11;
        auto b = loadTestBlock(writes);
        b->setInputFrames(0, scalarFrames(kInput));
        ASSERT_TRUE(b->setup()) << describe(*b);
        EXPECT_FALSE(b->step(3));
        ASSERT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:inputOverwritten"});
        EXPECT_EQ(b->reports()[0].text,
                  "block 'testblock' wrote into Input 1, which it declared not overwritable, at step 2.");
        // With the comparison off (benchmarks), the same steps run through.
        auto unchecked = loadTestBlock(writes);
        unchecked->setInputFrames(0, scalarFrames(kInput));
        // setInputCheck(false) skips that comparison, so the same writes go unreported.
        unchecked->setInputCheck(false);
        ASSERT_TRUE(unchecked->setup()) << describe(*unchecked);
        EXPECT_TRUE(unchecked->step(3)) << describe(*unchecked);
        EXPECT_TRUE(unchecked->reports().empty());
    }
}

// A 0x2 frame on a variable-size input passes through a step, and the output takes the 0x2
// dimensions too.
TEST(BlockSim, EmptyFramesOfAVariableSizeInput) {
    auto b = loadTestBlock();
    b->setInputFrames(0, {doubles({1, 2}, {1, 2}), doubles({}, {0, 2})});
    ASSERT_TRUE(b->setup()) << describe(*b);
    ASSERT_TRUE(b->step(2)) << describe(*b);
    EXPECT_EQ(b->inputPort(0).currentDims, (std::vector<int>{0, 2}));
    EXPECT_EQ(b->readOutput(0).dims, (std::vector<int>{0, 2}));

    // Storage of no bytes has an address too, so that a block's copies of
    // zero bytes from and to it are well defined.
    auto e = loadTestBlock();
    e->setInputFrames(0, {doubles({}, {0, 2})});
    ASSERT_TRUE(e->setup()) << describe(*e);
    // runInContext hands the lambda the block's own S pointer, so the accessors read the block's
    // live storage.
    e->runInContext([](sysobj::SysObjAdaptorSFun* S) {
        // Work vector 3 is as wide as the input, which here has zero elements.
        EXPECT_EQ(sysobj::ssGetDWorkWidth(S, 3), 0);
        EXPECT_NE(sysobj::ssGetDWork(S, 3), nullptr);
        EXPECT_NE(sysobj::ssGetInputPortSignal(S, 0), nullptr);
        EXPECT_NE(sysobj::ssGetOutputPortSignal(S, 0), nullptr);
    });
    EXPECT_TRUE(e->reports().empty()) << describe(*e);
}

// A fixed-point input gets its type id from registration, which is why the id is compared with
// typeId for the same spec instead of a constant.
TEST(BlockSim, FixedPointInputsTakeRegisteredTypes) {
    // The literal carries two fixed-point frames of the same type.
    auto frames = host::sim::parseSignalLiteral("{fixed(1, 20, 4, [16 -8]), fixed(1, 20, 4, [40 0])}");
    auto b = loadTestBlock();
    b->setInputFrames(0, frames);
    ASSERT_TRUE(b->setup()) << describe(*b);
    const int id = b->inputPort(0).dataType;
    EXPECT_GT(id, 8);
    EXPECT_EQ(b->typeId(host::sim::TypeSpec::fixedPoint(true, 20, 4)), id);
    EXPECT_EQ(b->outputPort(0).dataType, id) << "set through dspSetOutputPortFixpt";
    // A 20-bit word is stored in four bytes per element.
    EXPECT_EQ(b->outputPort(0).elementBytes, 4);
    EXPECT_EQ(b->setting("dspSetOutputPortFixpt"), "(0, 20, 4, 1, 2, 0)");
    // The gain's run-time parameter stays double even though the ports are fixed-point.
    EXPECT_EQ(b->runTimeParams()[0].dataType, 0) << "the gain is double for a fixed-point input";
    ASSERT_TRUE(b->step(4));
    auto c = b->takeCaptured();
    // Four ticks at D = 3 give four output 0 hits plus slow hits at ticks 0 and 3. In time order
    // c[2] is tick 1's output 0 and c[5] is tick 3's output 1.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(host::sim::formatSignal(c[0].value), "fixed(1, 20, 4, [16 -8])");
    EXPECT_EQ(host::sim::formatSignal(c[2].value), "fixed(1, 20, 4, [40 0])");
    EXPECT_EQ(host::sim::formatSignal(c[5].value), "4.5") << "1 + 2.5 + 1 over the first three hits, 2^-4 scaled";
}

// Changing a tunable dialog parameter reruns mdlCheckParameters and refills the same run-time
// parameter in place; a refused change leaves both the gain and the run untouched.
TEST(BlockSim, TuningTheGainConvertsItsRunTimeParameterAgain) {
    auto b = loadTestBlock();
    b->setInputFrames(0, scalarFrames({2}));
    ASSERT_TRUE(b->setup());
    ASSERT_TRUE(b->step(1));
    // With the default gain 0.5, an input of 2 gives 1.
    EXPECT_EQ(values(b->readOutput(0)), std::vector<double>{1});
    void* gainData = b->runTimeParams()[0].data;

    ASSERT_TRUE(b->setDialogParam(1, host::Array(vxCreateDoubleScalar(3)))) << describe(*b);
    EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
    // The storage address is unchanged, so a block holding the pointer sees the new gain; 3 * 2 =
    // 6 on the next step.
    EXPECT_EQ(b->runTimeParams()[0].data, gainData) << "the run-time parameter keeps its address";
    ASSERT_TRUE(b->step(1));
    EXPECT_EQ(values(b->readOutput(0)), std::vector<double>{6});

    struct Refused {
        int param;
        const char* literal;
        const char* id;
    } refused[] = {
        {0, "5", "Calvora:sim:paramNotTunable"},
        {1, "[1 2]", "Calvora:sim:tunableSizeChange"},
        {1, "NaN", "Calvora:param:checkFailed"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(b->setDialogParam(r.param, calvora_test::lit(r.literal))) << r.literal;
        EXPECT_EQ(reportIds(*b), std::vector<std::string>{r.id});
        // reportIds shows only the latest refusal in each round, and the run stays active after
        // each one.
        EXPECT_TRUE(b->running()) << "a refused change does not stop the run";
    }
    ASSERT_TRUE(b->step(1));
    EXPECT_EQ(values(b->readOutput(0)), std::vector<double>{6}) << "the refused values left the gain alone";
}

// reset reruns mdlInitializeConditions, which restores the accumulator but does not rewind the
// input frames.
TEST(BlockSim, ResetRunsTheInitialConditionsAgain) {
    TestParams p;
    p.d = 2;
    auto b = loadTestBlock(p);
    b->setInputFrames(0, scalarFrames({1, 2, 3}));
    ASSERT_TRUE(b->setup());
    // D = 2 over inputs 1, 2, 3 runs ticks 0 to 2, leaving 3 in the Acc work vector.
    ASSERT_TRUE(b->step(3));
    auto acc = [&] { return *static_cast<double*>(b->workVectors()[0].data); };
    EXPECT_EQ(acc(), 3.0);
    ASSERT_TRUE(b->reset());
    // 10 is the default initial value, written again by the second mdlInitializeConditions.
    EXPECT_EQ(acc(), 10.0);
    EXPECT_EQ(count(b->callLog(), "mdlInitializeConditions"), 2);
    b->takeCaptured();
    ASSERT_TRUE(b->step(1));
    auto h = hits(b->takeCaptured());
    // The next step is tick 3, which reads input 3 % 3 = 0, that is 1, giving 0.5.
    EXPECT_EQ(h.back(), "3:0=" + host::sim::formatSignal(doubles({0.5}))) << "the inputs go on where they were";
}

// Work vectors and run-time parameters are exposed as the block registered them, and the test
// checks their names, sizes, contents and the settings the block passed.
TEST(BlockSim, WorkVectorsAndRunTimeParametersAreTheBlocksToUse) {
    auto b = loadTestBlock();
    b->setInputFrames(0, {doubles({1, -2, 3}, {3, 1})});
    ASSERT_TRUE(b->setup());
    auto w = b->workVectors();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].name, "Acc");
    EXPECT_TRUE(w[0].discreteState);
    EXPECT_EQ(w[2].dataType, 6);
    EXPECT_EQ(w[2].usage, 1);
    EXPECT_EQ(w[3].width, 3);
    // Prev is three doubles wide, 24 bytes, one per element of the three-element input.
    EXPECT_EQ(w[3].bytes, 24u);
    EXPECT_TRUE(w[3].discreteState);
    ASSERT_TRUE(b->step(1));
    // After one step Prev holds a byte-for-byte copy of the input frame.
    EXPECT_EQ(std::memcmp(b->workVectors()[3].data, b->inputPort(0).data, 24), 0) << "Prev holds the last frame";

    auto r = b->runTimeParams();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].name, "GAIN");
    EXPECT_EQ(r[0].dialogIndex, 1);
    EXPECT_EQ(*static_cast<double*>(r[0].data), 0.5);
    // [gain, 2.5 gain, -1e12] to int32: ties away from zero, saturated.
    EXPECT_EQ(r[1].dataType, 6);
    EXPECT_EQ(r[1].dims, (std::vector<int>{1, 3}));
    const int32_t* table = static_cast<const int32_t*>(r[1].data);
    // 0.5 rounds away from zero to 1, 1.25 rounds to 1, and -1e12 saturates to INT32_MIN.
    EXPECT_EQ(std::vector<int32_t>(table, table + 3), (std::vector<int32_t>{1, 1, INT32_MIN}));
    EXPECT_EQ(r[2].name, "FLAGS");
    EXPECT_EQ(r[2].dataType, 8);
    EXPECT_EQ(r[2].bytes, 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(r[2].data)[0], 1);
    EXPECT_EQ(r[3].name, "IC");
    EXPECT_EQ(*static_cast<double*>(r[3].data), 10);
    EXPECT_EQ(b->setting("ssSetOptions"), "(0x21280002)");
    EXPECT_EQ(b->setting("ssSetWarnForFrameUpgrade"), "()") << "a sample-based input of three elements";
    EXPECT_EQ(b->setting("ssRegisterRunTimeParamMinMaxPrmIndices"), "(0, 3, 3)");
    EXPECT_EQ(b->setting("ssSetQGWCG"), "(1)");
}

// Code-generation entries run only after work widths; a failure there is reported but the
// simulation keeps running.
TEST(BlockSim, CodeGenerationEntriesRunOnDemand) {
    auto before = loadTestBlock();
    int target = 0;
    // Before setup, no work widths have run, so the request is refused.
    EXPECT_FALSE(before->generateCode(&target)) << "not before work widths";
    EXPECT_EQ(reportIds(*before), std::vector<std::string>{"Calvora:sim:noCodeGeneration"});

    auto b = loadTestBlock();
    b->setInputFrames(0, scalarFrames({1}));
    ASSERT_TRUE(b->setup());
    ASSERT_TRUE(b->generateCode(&target));
    // Setting target to 43 shows mdlQGWCG wrote through the pointer passed to generateCode.
    EXPECT_EQ(target, 43) << "mdlQGWCG got the pointer it was given";
    ASSERT_TRUE(b->runQGW()) << describe(*b);
    std::vector<std::string> writes;
    for (const auto& q : b->qgwWrites())
        writes.push_back(q.name + "=" + std::to_string(q.value) + "/" + std::to_string(q.dataType));
    EXPECT_EQ(writes, (std::vector<std::string>{"DFACTOR=3.000000/6", "INFRAMEBASED=0.000000/2",
                                                "FIRDNALGO=1.000000/2", "FixPtRoundingMode=3.000000/0",
                                                "CFF_DATA_TYPE=6.000000/6"}));
    // Failing the name-value write makes the block add its own error after the simulator's
    // refusal.
    b->injectFailure("ssWriteQGWNameValuePair");
    EXPECT_FALSE(b->runQGW());
    EXPECT_EQ(reportIds(*b), (std::vector<std::string>{"Calvora:sim:refused", "dspshared:system:errorWritingSettings"}));

    TestParams p;
    p.fault = 8;
    auto failing = loadTestBlock(p);
    failing->setInputFrames(0, scalarFrames({1}));
    ASSERT_TRUE(failing->setup());
    EXPECT_FALSE(failing->generateCode(&target));
    EXPECT_EQ(reportIds(*failing), std::vector<std::string>{"Calvora:sim:unhandledException"});
    // Fault 8 throws during code generation; the exception is reported, and a later step still
    // succeeds.
    EXPECT_TRUE(failing->step(1)) << "a failed code generation leaves the simulation running";
}

TEST(BlockSim, SampleTimes) {
    // One inherited sample time: the block takes the input's period.
    TestParams one;
    one.rates = 2;
    auto b = loadTestBlock(one);
    // With a base period of 0.25 the block ends up with one sample time equal to that period and
    // counts as single-rate.
    b->setBasePeriod(0.25);
    b->setInputFrames(0, scalarFrames({1, 2}));
    ASSERT_TRUE(b->setup()) << describe(*b);
    EXPECT_EQ(ssGetNumSampleTimes(b->handle()), 1);
    EXPECT_EQ(ssGetSampleTime(b->handle(), 0), 0.25);
    EXPECT_FALSE(KRNSimCommon::isBlockMultiRate(b->handle(), 0, 0));
    ASSERT_TRUE(b->step(3));
    // Three steps, each with hits on both outputs, give six captures.
    EXPECT_EQ(b->takeCaptured().size(), 6u) << "both outputs hit every step";

    // Port-based with rates 0.5 and 1.5.
    auto m = loadTestBlock();
    m->setBasePeriod(0.5);
    m->setTasking(Tasking::Eager);
    m->setInputFrames(0, scalarFrames({1}));
    ASSERT_TRUE(m->setup());
    EXPECT_EQ(ssGetNumSampleTimes(m->handle()), 2);
    // A base period of 0.5 and D = 3 give rates of 0.5 and 1.5, so the block is multirate and
    // Eager makes the model multitasking.
    EXPECT_TRUE(KRNSimCommon::isBlockMultiRate(m->handle(), 0, 0));
    EXPECT_TRUE(KRNSimCommon::isModelMultiTasking(m->handle()));
    // Output 1's sample time maps to task 1, the slow task.
    EXPECT_EQ(ssGetSampleTimeTaskID(m->handle(), ssGetOutputPortSampleTimeIndex(m->handle(), 1)), 1);
    // The slow rate fires every 3 base ticks.
    EXPECT_EQ(m->scheduler().rates()[1].ticks, 3);

    // Triggered inputs: a multirate block refuses them; D = 1 takes them.
    for (double d : {3.0, 1.0}) {
        TestParams p;
        p.d = d;
        auto t = loadTestBlock(p);
        t->setTriggered(true);
        t->setInputFrames(0, scalarFrames({1}));
        // Setup succeeds only for D = 1; any other D makes the block multirate, which it refuses
        // with triggered inputs.
        EXPECT_EQ(t->setup(), d == 1.0) << describe(*t);
        if (d != 1.0) {
            EXPECT_EQ(reportIds(*t), std::vector<std::string>{"dsp:system:multirateNotAllowed"});
        }
    }
    // A continuous input is refused by the block.
    auto c = loadTestBlock();
    // A base period of 0 makes the input continuous, which the block refuses as not discrete.
    c->setBasePeriod(0);
    c->setInputFrames(0, scalarFrames({1}));
    EXPECT_FALSE(c->setup());
    EXPECT_EQ(reportIds(*c), std::vector<std::string>{"dspshared:system:sampleTimeNotDiscrete"});
}

TEST(BlockSim, LoadingRefusesWhatIsNotABlock) {
    // A module that does not exist and one without the expected entry point both fail to load with
    // LoadError.
    EXPECT_THROW(Block::load("nosuchmodule", CALVORA_TEST_MODULE_DIR), host::LoadError);
    EXPECT_THROW(Block::load("noentry", CALVORA_TEST_MODULE_DIR), host::LoadError);
    try {
        Block::load("hostprobe", CALVORA_TEST_MODULE_DIR);
        ADD_FAILURE() << "an extension module loaded as a block";
    } catch (const host::LoadError& e) {
        // A module that loads but is an extension rather than a block must raise LoadError whose
        // text says "not a block".
        EXPECT_NE(std::string(e.what()).find("not a block"), std::string::npos) << e.what();
    }
    // A block asking for the wrong number of dialog parameters.
    auto b = Block::load("testblock", CALVORA_TEST_MODULE_DIR);
    // Loaded directly by name, the block's dialog parameter count does not match, which setup
    // reports.
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:paramCount"});
}

// mdlStart stores what it learned from the services in its last work vector, and different inputs,
// modes and connections must change those answers.
TEST(BlockSim, SettingsQueriesAnswerThroughTheBlock) {
    // What the block's mdlStart asked the services, in its "Probe" work vector.
    auto probe = [](const Block& b) {
        // probe reads that work vector as doubles, as many as its width.
        auto w = b.workVectors();
        const double* p = static_cast<const double*>(w.back().data);
        return std::vector<double>(p, p + w.back().width);
    };
    auto a = loadTestBlock();
    a->setInputFrames(0, host::sim::parseSignalLiteral("single([1 2 3; 4 5 6])"));
    a->setSimMode(2);
    a->setMinMaxOverflowLogging(1);
    a->setConnected(false, 1, false);
    ASSERT_TRUE(a->setup()) << describe(*a);
    EXPECT_EQ(probe(*a), (std::vector<double>{1, 1, 1, 0, 2, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 2, 2, 3, 1, 1, 2, 6, 0}));

    TestParams p;
    p.d = 1;
    auto b = loadTestBlock(p);
    b->setTasking(host::sim::Tasking::Eager);
    b->setInputFrames(0, host::sim::parseSignalLiteral("int8(complex(1, 2))"));
    ASSERT_TRUE(b->setup()) << describe(*b);
    EXPECT_EQ(probe(*b), (std::vector<double>{1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 0}));

    // Dimensions only: the data types come from the block's defaults.
    auto c = loadTestBlock();
    host::sim::PortOffer o;
    o.dims = {2, 1};
    c->offerInput(0, o);
    ASSERT_TRUE(c->setup()) << describe(*c);
    EXPECT_EQ(count(c->callLog(), "mdlSetDefaultPortDataTypes"), 1);
    // With only dimensions offered, mdlSetDefaultPortDataTypes runs once, and element 20 of the
    // probe reads 0, which the message names as double.
    EXPECT_EQ(probe(*c)[20], 0) << "double";
}

// Each bad parameter or input must fail setup with the block's own report and its arguments.
TEST(BlockSim, ReportsOfTheChecks) {
    struct Case {
        TestParams params;
        const char* input;
        std::vector<std::string> reports;
        std::vector<std::string> args;  // of the first report
    } cases[] = {
        {{100, 0.5, 1, 10, 0, 1}, "1", {"dspshared:system:sgnFixptWdLenWrong1"}, {"factor"}},
        {{3, 0.5, 1, 0.5, 0, 1}, "1", {"Calvora:param:checkFailed"}, {"Initial conditions", "must be integer-valued"}},
        {{3, 0.5, 1, 10, 0, 2}, "1", {"Calvora:param:invalidCheckbox"}, {"5"}},
        {{3, 0.5, 1, 10, 0, 1}, "fixed(0, 8, 0, complex(1, 2))", {"dspshared:system:unsgnFixptNotReal"}, {}},
        {{3, 0.5, 1, 10, 9, 1}, "1", {"testblock:diagnostic"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto b = loadTestBlock(c.params);
        b->setInputFrames(0, host::sim::parseSignalLiteral(c.input));
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(reportIds(*b), c.reports);
        // Cases with no listed arguments check only the report ids.
        if (!c.args.empty()) {
            EXPECT_EQ(argTexts(b->reports()[0]), c.args);
        }
    }
}
