// interpblock through the block simulator: set-up, parameter checks, port
// propagation in both orders, sample times and the fixed-point data-type
// rules. The length rules, which no callback shows directly, are also called
// in the block's context.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "interp_block_support.h"
#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "interp/interp_settings.h"
#include "interp/upfir_record.h"
#include "sim_engine.h"
#include <cstring>

namespace {

using host::sim::Block;
using host::sim::Order;
using host::sim::PortOffer;
using host::sim::Report;
using host::sim::Tasking;
using host::sim::TypeSpec;
using sysobj::SysObjAdaptorSFun;
using block_test::argText;
using block_test::expectCatalogued;
using block_test::joined;

using interp_test::interp;
using interp_test::input;
using interp_test::kDefaults;
using interp_test::Params;

const TypeSpec kDouble = TypeSpec::builtIn(0);
// Wraps TypeSpec::fixedPoint with the arguments reordered to word length, fraction length,
// signedness, and signed by default, so the tables can read as "word/fraction" pairs.
TypeSpec fixedType(int wordLength, int fracLength, bool isSigned = true) {
    return TypeSpec::fixedPoint(isSigned, wordLength, fracLength);
}
// A signed 16-bit type with 15 fraction bits, the fixed-point input in most data-type cases below.
const TypeSpec kQ15 = fixedType(16, 15);

// A report as the tables write it: "popup 4" and "check <parameter name>" for
// the host's parameter checks, the identifier with its arguments otherwise.
std::string key(const Report& r) {
    // A popup failure is keyed by its first argument only, so a failing popup 4 reads "popup 4";
    // args.at throws std::out_of_range if the report carries no arguments.
    if (r.id == "Calvora:param:invalidPopup") return "popup " + argText(r.args.at(0));
    // A host check failure is keyed by its first argument, which the tables give as the
    // parameter's dialog name.
    if (r.id == "Calvora:param:checkFailed") return "check " + argText(r.args.at(0));
    std::string args;
    // Every other report becomes its identifier followed by its arguments joined by ", " in
    // parentheses, for example "dsp:system:inFltWdLenMismatch(18, 15, 16)"; an identifier with no
    // arguments stands alone.
    for (const auto& a : r.args) args += (args.empty() ? "" : ", ") + argText(a);
    return args.empty() ? r.id : r.id + "(" + args + ")";
}

// Keeps only reports flagged as errors, in the order the block holds them, so a table can compare
// both which reports were raised and in what order; non-error reports are dropped.
std::vector<std::string> errors(const Block& b) {
    std::vector<std::string> v;
    for (const Report& r : b.reports())
        if (r.error) v.push_back(key(r));
    return v;
}

// Identifier prefixes the expected report keys are built from.
const std::string kDsp = "dsp:system:";
const std::string kShared = "dspshared:system:";

// The module's callbacks on their own, as the simulator calls them while it
// propagates: mdlInitializeSizes runs first.
struct DirectBlock {
    // Loads the "interpblock" module from the test's module directory; the shared pointer keeps it
    // loaded while the callback pointers taken from it are in use.
    std::shared_ptr<host::Module> module = host::Module::load("interpblock", CALVORA_MODULE_DIR);
    // Declared after the module, so it is destroyed first and the block never outlives the module
    // it came from.
    std::unique_ptr<Block> block;
    template <typename F>
    F get(const char* name) const {
        // F must match the exported callback's signature; the cast itself checks nothing. A
        // missing symbol is recorded as a failure naming it, and the null pointer is still
        // returned.
        F f = reinterpret_cast<F>(module->symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Runs mdlInitializeSizes inside the block's context before anything else, as the simulator
    // would, so a test can then call one propagation callback alone without the rest of set-up.
    explicit DirectBlock(const Params& params = {}) : block(interp(params)) {
        auto sizes = get<void (*)(SysObjAdaptorSFun*)>("mdlInitializeSizes");
        EXPECT_TRUE(block->runInContext([&](SysObjAdaptorSFun* S) { sizes(S); }));
    }
    // Runs fn in the block's context and returns the error keys. The runInContext result is
    // ignored here, so a test sees failures only through the reports.
    std::vector<std::string> run(const std::function<void(SysObjAdaptorSFun*)>& fn) {
        block->runInContext(fn);
        return errors(*block);
    }
};

// ---- Set-up -------------------------------------------------------------------------------------

TEST(InterpBlockSetup, RegistersItsSettingsPortsAndOnlyTheCoefficientsTunable) {
    auto b = interp();
    // A frame of 4 rows by 2 channels; the default settings pass with it.
    b->offerInput(0, input({4, 2}));
    // On failure the message lists the error keys, so a broken set-up shows why.
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    EXPECT_EQ(b->numInputs(), 1);
    EXPECT_EQ(b->numOutputs(), 1);
    // Each recorded host call, keyed by name, with its arguments as the simulator wrote them; the
    // values are compared as text.
    const std::map<std::string, std::string> recorded = {
        {"ssSetOptions", "(0x25280002)"},
        {"dspEnableQGW33PlusCodeGen", "()"},
        {"ssSetSimStateCompliance", "(1)"},
        {"ssSetModelReferenceSampleTimeInheritanceRule", "(1)"},
        {"ssSetInputPortDirectFeedThrough", "(0, 1)"},
        {"ssSetInputPortOptimOpts", "(0, 1)"},
        {"ssSetOutputPortOptimOpts", "(0, 1)"},
        {"ssSetInputPortOverWritable", "(0, 0)"},
        {"ssSetInputPortRequiredContiguous", "(0, 1)"},
        {"ssRegisterOutputPortMinMaxPrmIndices", "(0, 11, 12)"},
        {"ssSetQGWCG", "(1)"},
    };
    // Each setting is compared on its own, and a mismatch names the call.
    for (const auto& r : recorded) EXPECT_EQ(b->setting(r.first), r.second) << r.first;
    // The user data is the record the work widths made, with its object.
    const auto* record = static_cast<const UpFIRUserData*>(b->userData());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->block, b->handle());
    EXPECT_NE(record->cache, nullptr);
    // Every parameter except the coefficients is set again to its default while the model runs,
    // and each must be refused with exactly one paramNotTunable error, which leaves the
    // coefficients as the only tunable parameter.
    for (int i = 0; i < PRM_COUNT; ++i) {
        if (i == PRM_COEFFS) continue;
        EXPECT_FALSE(b->setDialogParam(i, calvora_test::lit(kDefaults[i])));
        EXPECT_EQ(errors(*b), std::vector<std::string>{"Calvora:sim:paramNotTunable"}) << i;
    }
}

// ---- Parameter checks -----------------------------------------------------------------------------

TEST(InterpBlockCheckParameters, EveryStepInOrderWithItsIdentifierAndArguments) {
    struct Case {
        const char* what;
        Params params;
        // Listed in the order they must be raised.
        std::vector<std::string> reports;  // in order; empty: the checks pass
    };
    // Expected keys; the shared length identifiers get the role name as their argument, as in
    // "(first coefficient)".
    const std::string factor = "check Interpolation factor", coeffs = "check FIR filter coefficients",
                      ic = "check Output buffer initial conditions",
                      objWord = "check Filter object input word length",
                      objFrac = "check Filter object input fraction length",
                      wordLength = kShared + "sgnFixptWdLenWrong1", fracLength = kShared + "fixptFracLenNotInt1";
    // Most failing cases also break a later parameter, so a single expected report proves the
    // checks stop at the first failure: "factor 0" also makes the coefficients int8, yet only the
    // factor check is reported. A fraction length of -200 passes, and the filter-object popups and
    // lengths are checked only when the coefficient source (popup 0) is 2 and, for the lengths,
    // when the arithmetic popup 6 is 2. For example, popup 6 of 7 passes with dialog coefficients.
    const std::vector<Case> cases = {
        {"defaults pass", {}, {}},
        // Popups 0, 3, 4 in order; the first failure stops.
        {"coefficient source", {{0, "3"}, {3, "0"}}, {"popup 0"}},
        {"rate option", {{3, "0"}, {4, "4"}}, {"popup 3"}},
        {"input processing", {{4, "4"}, {2, "0"}}, {"popup 4"}},
        // L: a real integer scalar above 0; stops.
        {"factor 0", {{2, "0"}, {1, "int8(1)"}}, {factor}},
        {"factor fractional", {{2, "2.5"}}, {factor}},
        {"factor not a scalar", {{2, "[2 3]"}}, {factor}},
        {"factor complex", {{2, "complex(2, 1)"}}, {factor}},
        // The coefficients, then the initial conditions: of class double.
        {"coefficients int8", {{1, "int8([1 2 3])"}, {5, "int8(1)"}}, {coeffs}},
        {"complex coefficients", {{1, "complex([1 2 3], [0 1 0])"}}, {}},
        {"initial condition int8", {{5, "int8(1)"}, {13, "9"}}, {ic}},
        {"complex initial conditions pass", {{5, "complex(1, 1)"}, {1, "complex([1 2 3], [0 1 0])"}}, {}},
        // Filter object: arithmetic popup, then its input word and fraction lengths.
        {"filter-object arithmetic", {{0, "2"}, {6, "3"}, {13, "9"}}, {"popup 6"}},
        {"object word length below 2", {{0, "2"}, {6, "2"}, {7, "1"}, {8, "0.5"}}, {objWord}},
        {"object word length above 128", {{0, "2"}, {6, "2"}, {7, "129"}}, {objWord}},
        {"object fraction length fractional", {{0, "2"}, {6, "2"}, {8, "1.5"}}, {objFrac}},
        {"object fraction length negative", {{0, "2"}, {6, "2"}, {8, "-200"}}, {}},
        {"object lengths unchecked for floating arithmetic", {{0, "2"}, {6, "1"}, {7, "1"}}, {}},
        {"object settings unchecked for dialog coefficients", {{6, "7"}, {7, "1"}}, {}},
        // Data-type roles in order: coefficients, product, accumulator, output.
        {"coefficient mode out of range", {{13, "6"}, {16, "9"}}, {"popup 13"}},
        {"coefficient mode 0: word length", {{13, "0"}, {14, "1"}, {15, "0.5"}},
         {wordLength + "(first coefficient)"}},
        {"coefficient mode 0: fraction length", {{13, "0"}, {15, "0.5"}}, {fracLength + "(first coefficient)"}},
        {"coefficient mode 1 checks the word length", {{13, "1"}, {14, "129"}}, {wordLength + "(first coefficient)"}},
        {"coefficient mode 1 leaves the fraction length", {{13, "1"}, {15, "0.5"}}, {}},
        {"coefficient mode 2 leaves both", {{13, "2"}, {14, "1"}, {15, "0.5"}}, {}},
        {"product word length, before the accumulator's", {{16, "0"}, {17, "200"}, {19, "0"}, {20, "1"}},
         {wordLength + "(product output)"}},
        {"product fraction length", {{16, "0"}, {18, "NaN"}}, {fracLength + "(product output)"}},
        {"product mode -3", {{16, "-3"}}, {"popup 16"}},
        {"accumulator word length", {{19, "1"}, {20, "[16 16]"}}, {wordLength + "(accumulator)"}},
        {"accumulator fraction length", {{19, "0"}, {21, "[]"}}, {fracLength + "(accumulator)"}},
        {"output word length, before the rounding popup", {{22, "0"}, {23, "0"}, {25, "8"}},
         {wordLength + "(output)"}},
        {"output fraction length", {{22, "0"}, {24, "1.25"}}, {fracLength + "(output)"}},
        {"negative fraction lengths pass", {{13, "0"}, {15, "-4"}}, {}},
        // Rounding and overflow popups last.
        {"rounding", {{25, "8"}, {26, "3"}}, {"popup 25"}},
        {"overflow", {{26, "3"}}, {"popup 26"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh block per case, so no report or setting carries over.
        auto b = interp(c.params);
        b->offerInput(0, input({4, 2}));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        // A passing case must finish set-up; a failing one must stop inside mdlCheckParameters, so
        // no later callback ran.
        if (c.reports.empty()) {
            EXPECT_TRUE(ok);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
        }
        // The catalog check runs on passing and failing cases alike.
        expectCatalogued(*b);
    }
}

// ---- Dimensions, frames and complexity ---------------------------------------------------------

TEST(InterpBlockPropagation, DimensionsFramesAndComplexityInBothOrders) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        // Both sentinels (empty dims and complexity -1) mean the output is not offered, and the
        // input then drives propagation.
        std::vector<int> outDims;  // offered to the output first when not empty
        int outComplexity;         // offered to the output first when not -1
        std::vector<std::string> reports;
        std::vector<int> settledIn, settledOut;
        // Complexity is 0 for real and 1 for complex; outFrame is 1 for frame-based and 0 for
        // sample-based, as the cases below use it.
        int inComplex, outComplex, outFrame;
    };
    // Four coefficients with one nonzero imaginary part, which makes the filter complex.
    const std::string complexCoeffs = "complex([1 2 3 4], [0 1 0 0])";
    // Popup 3 set to 2 selects the multirate option, which keeps the frame size instead of
    // multiplying it.
    const Params multirate = {{3, "2"}};
    // Traced examples: with L = 3, a 4-by-2 frame becomes 12 by 2; the default L is 2, since an
    // offered output of 6 gives an input of 3. Popup 4 of 3 with a frame-flagged 4-by-1 input
    // still gives 8 by 1. An output of 7 rows fails single rate but is accepted under multirate,
    // where input and output rows are equal. Complex coefficients make the output complex without
    // touching a real input.
    const std::vector<Case> cases = {
        // Single rate: the output frame is L times longer.
        {"frames, single rate", {{2, "3"}}, input({4, 2}), {}, -1, {}, {4, 2}, {12, 2}, 0, 0, 1},
        {"a vector input gives a vector", {{2, "3"}}, input({5}), {}, -1, {}, {5}, {15}, 0, 0, 1},
        {"multirate keeps the frame", multirate, input({4, 2}), {}, -1, {}, {4, 2}, {4, 2}, 0, 0, 1},
        {"sample based multirate", {{3, "2"}, {4, "2"}}, input({3, 2}, 0), {}, -1, {}, {3, 2}, {3, 2}, 0, 0, 0},
        {"inherited frames", {{4, "3"}}, input({4, 1}, 1), {}, -1, {}, {4, 1}, {8, 1}, 0, 0, 1},
        // Output dimensions given first.
        {"output first, single rate", {{2, "4"}}, input({}), {8, 3}, -1, {}, {2, 3}, {8, 3}, 0, 0, 1},
        {"output first, multirate", multirate, input({}), {5, 2}, -1, {}, {5, 2}, {5, 2}, 0, 0, 1},
        {"output first, a vector", {}, input({}), {6}, -1, {}, {3}, {6}, 0, 0, 1},
        // Rows that are not a multiple of L match no input frame (7 rows, L = 2).
        {"output first, rows not a multiple of L", {}, input({}), {7, 2}, -1, {kDsp + "inNotOutFrameDInterp"}, {},
         {}, 0, 0, 0},
        {"output first, rows not a multiple of L, multirate", multirate, input({}), {7, 2}, -1, {}, {7, 2}, {7, 2},
         0, 0, 1},
        // Complexity.
        {"complex input", {}, input({4, 2}, 1, 1), {}, -1, {}, {4, 2}, {8, 2}, 1, 1, 1},
        {"complex coefficients make the output complex", {{1, complexCoeffs}}, input({4, 2}), {}, -1, {}, {4, 2},
         {8, 2}, 0, 1, 1},
        {"a real output with complex coefficients", {{1, complexCoeffs}}, input({4, 2}), {}, 0,
         {kDsp + "outNotCmpxWhenInFiltCmpx"}, {}, {}, 0, 0, 0},
        {"a complex output makes a real-filter input complex", {}, input({4, 2}, 1, -1), {}, 1, {}, {4, 2}, {8, 2},
         1, 1, 1},
        {"a complex output with complex coefficients leaves the input", {{1, complexCoeffs}}, input({4, 2}, 1, -1),
         {}, 1, {}, {4, 2}, {8, 2}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, c.in);
        // The output is offered only when a case gives its dimensions or its complexity, and then
        // the order is switched so its callbacks run before the input's.
        if (!c.outDims.empty() || c.outComplexity >= 0) {
            PortOffer out;
            out.dims = c.outDims;
            out.complexity = c.outComplexity;
            b->offerOutput(0, out);
            b->setOrder(Order::OutputFirst);
        }
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        // Set-up succeeds exactly when no report is expected.
        EXPECT_EQ(ok, c.reports.empty());
        expectCatalogued(*b);
        // Failed set-ups skip the port checks, since their ports need not be settled.
        if (!ok) continue;
        EXPECT_EQ(b->inputPort(0).dims, c.settledIn);
        EXPECT_EQ(b->outputPort(0).dims, c.settledOut);
        EXPECT_EQ(b->inputPort(0).complexity, c.inComplex);
        EXPECT_EQ(b->outputPort(0).complexity, c.outComplex);
        EXPECT_EQ(b->outputPort(0).frame, c.outFrame);
    }
}

TEST(InterpBlockPropagation, SampleBasedSingleRateIsRefusedWhenBothPortsAreConnected) {
    // Popup 4 of 2 or 3 with a sample-based input (frame flag 0) is refused in single rate, even
    // with L = 1.
    for (const Params& p : {Params{{4, "2"}}, Params{{4, "3"}}, Params{{4, "2"}, {2, "1"}}}) {
        auto b = interp(p);
        b->offerInput(0, input({3, 1}, 0));
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), std::vector<std::string>{kDsp + "maintainRateNotSupported"});
        // The refusal comes from the frame callback, and the output's frame flag is already set to
        // sample-based when it is raised.
        EXPECT_EQ(b->callLog().back(), "mdlSetInputPortFrameData");
        EXPECT_EQ(b->outputPort(0).frame, 0);  // set before the report
    }
    // The same sample-based input passes once the multirate option is chosen.
    auto multirate = interp({{4, "2"}, {3, "2"}});
    multirate->offerInput(0, input({3, 1}, 0));
    EXPECT_TRUE(multirate->setup()) << joined(errors(*multirate));
}

// Ports whose rows disagree with those the other port asks for.
TEST(InterpBlockPropagation, RowsThatDisagreeWithTheOtherPort) {
    // Each case sizes one port directly and hands the other port's dimension callback an offer, so
    // the check runs in one callback without the rest of set-up.
    struct Case {
        const char* what;
        Params params;
        // True: the input is sized and the output's callback gets the offer; false: the reverse.
        bool inputSized;  // the input is sized and the output offered; or the reverse
        std::vector<int> given, offered;
        std::vector<std::string> reports;
    };
    const Params multirate = {{3, "2"}}, l3 = {{2, "3"}};
    // Single rate wants output rows of L times the input rows: 12 = 4 x 3 passes, while 7 and 6
    // with L = 2 fail, because only 8 matches. Going the other way, 10 output rows are not a
    // multiple of L = 3. Under multirate the rows must be equal, so 8 against 4 fails in either
    // direction.
    const std::vector<Case> cases = {
        {"input 4 rows, output 12, L = 3", l3, true, {4, 2}, {12, 2}, {}},
        {"input 4 rows, output 7, L = 2", {}, true, {4, 2}, {7, 2}, {kDsp + "inNotOutFrameDInterp"}},
        {"input 4 rows, output 6, L = 2", {}, true, {4, 2}, {6, 2}, {kDsp + "inNotOutFrameDInterp"}},
        {"input 4 rows, output 4, multirate", multirate, true, {4, 2}, {4, 2}, {}},
        {"input 4 rows, output 8, multirate", multirate, true, {4, 2}, {8, 2}, {kDsp + "inOutFrameSizDiff"}},
        {"output 12 rows, input 4, L = 3", l3, false, {12, 2}, {4, 2}, {}},
        {"output 10 rows, input 4, L = 3", l3, false, {10, 2}, {4, 2}, {kDsp + "outNotInFrameXInterp"}},
        {"output 8 rows, input 4, multirate", multirate, false, {8, 2}, {4, 2}, {kDsp + "inOutFrameSizDiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectBlock d(c.params);
        auto setInput = d.get<void (*)(SysObjAdaptorSFun*, int, const sysobj::DimsInfo_tag*)>(
            "mdlSetInputPortDimensionInfo");
        auto setOutput = d.get<void (*)(SysObjAdaptorSFun*, int, const sysobj::DimsInfo_tag*)>(
            "mdlSetOutputPortDimensionInfo");
        // A mutable copy supplies the dimension array the record points at, and it stays alive for
        // the whole callback call.
        std::vector<int> offered = c.offered;
        // Width is rows times columns, for example 12 x 2 = 24, with two dimensions.
        const sysobj::DimsInfo_tag record = {offered[0] * offered[1], 2, offered.data()};
        // Sets the given port, then calls the other port's callback in the same context, so the
        // callback sees the given dimensions.
        const auto reports = d.run([&](SysObjAdaptorSFun* S) {
            if (c.inputSized) {
                sysobj::ssSetInputPortMatrixDimensions(S, 0, c.given[0], c.given[1]);
                setOutput(S, 0, &record);
            } else {
                sysobj::ssSetOutputPortMatrixDimensions(S, 0, c.given[0], c.given[1]);
                setInput(S, 0, &record);
            }
        });
        EXPECT_EQ(reports, c.reports);
    }
}

// A uint8 input made complex is refused, and the output's complexity stays -1, so the callback
// stops before propagating anything.
TEST(InterpBlockPropagation, AnUnsignedFixedPointInputMustBeReal) {
    DirectBlock d;
    auto setComplexity = d.get<void (*)(SysObjAdaptorSFun*, int, int)>("mdlSetInputPortComplexSignal");
    EXPECT_EQ(d.run([&](SysObjAdaptorSFun* S) {
        sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_UINT8);
        setComplexity(S, 0, 1);
    }),
              std::vector<std::string>{kShared + "unsgnFixptNotReal"});
    EXPECT_EQ(d.block->outputPort(0).complexity, -1);  // nothing propagated
}

// A real input with the default real coefficients cannot feed a complex output.
TEST(InterpBlockPropagation, AComplexOutputOfARealInputAndRealCoefficients) {
    DirectBlock d;
    auto setComplexity = d.get<void (*)(SysObjAdaptorSFun*, int, int)>("mdlSetOutputPortComplexSignal");
    EXPECT_EQ(d.run([&](SysObjAdaptorSFun* S) {
        sysobj::ssSetInputPortComplexSignal(S, 0, 0);
        setComplexity(S, 0, 1);
    }),
              std::vector<std::string>{kDsp + "outNotCmpxWhenInFiltCmpx"});
}

// ---- Sample times -----------------------------------------------------------------------------

TEST(InterpBlockSampleTimes, SingleRateMultirateTriggeredAndContinuous) {
    struct Case {
        const char* what;
        Params params;
        double base;
        bool triggered;
        // Only an offer marked timed is given to the output, and the order is then switched to
        // output first.
        PortOffer out;  // offered first when timed
        std::vector<std::string> reports;
        // Empty for cases that pass.
        const char* lastCallback;  // of a failed set-up
        // -1 throughout means triggered ports, as the triggered cases expect.
        double inTime, inOffset, outTime, outOffset;
    };
    PortOffer none;
    // Builds a timed output offer of the given period and offset.
    auto timedOut = [](double t, double offset) {
        PortOffer o;
        o.timed = true;
        o.sampleTime = t;
        o.offset = offset;
        return o;
    };
    // Multirate with L = 4.
    const Params multi4 = {{3, "2"}, {2, "4"}};
    const std::string notDiscrete = kShared + "sampTimeNotDiscreteNonConst";
    // Traced examples: under multirate the output runs L times faster, so a base of 1 gives an
    // output period of 0.25. With the output offered first, 0.5 gives an input period of 2, and 2
    // with offset 1 gives 8 with the same offset. A continuous base is refused in
    // mdlSetInputPortSampleTime under multirate but in mdlInitializeSampleTimes in single rate.
    // Triggered blocks pass in single rate, and with the multirate option only when L = 1.
    const std::vector<Case> cases = {
        {"single rate", {}, 0.5, false, none, {}, "", 0.5, 0, 0.5, 0},
        {"multirate: the output L times faster", multi4, 1, false, none, {}, "", 1, 0, 0.25, 0},
        {"multirate, output first", multi4, 1, false, timedOut(0.5, 0), {}, "", 2, 0, 0.5, 0},
        {"multirate with an offset", multi4, 1, false, timedOut(2, 1), {}, "", 8, 1, 2, 1},
        {"continuous, multirate", multi4, 0, false, none, {notDiscrete}, "mdlSetInputPortSampleTime", 0, 0, 0, 0},
        {"continuous output, multirate", multi4, 1, false, timedOut(0, 0), {notDiscrete},
         "mdlSetOutputPortSampleTime", 0, 0, 0, 0},
        {"continuous, single rate", {}, 0, false, none, {kShared + "sampleTimeNotDiscrete"},
         "mdlInitializeSampleTimes", 0, 0, 0, 0},
        {"triggered, single rate", {}, 1, true, none, {}, "", -1, -1, -1, -1},
        {"triggered, multirate option with L = 1", {{3, "2"}, {2, "1"}}, 1, true, none, {}, "", -1, -1, -1, -1},
        {"triggered, multirate", multi4, 1, true, none, {kDsp + "multirateNotAllowed"}, "mdlSetInputPortSampleTime",
         0, 0, 0, 0},
        {"triggered output, multirate", multi4, 1, false, timedOut(-1, -1), {kDsp + "multirateNotAllowed"},
         "mdlSetOutputPortSampleTime", 0, 0, 0, 0},
        {"triggered output, single rate", {}, 1, true, timedOut(-1, -1), {}, "", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        // A 4-by-1 frame for every case.
        b->offerInput(0, input({4, 1}));
        b->setBasePeriod(c.base);
        b->setTriggered(c.triggered);
        if (c.out.timed) {
            b->offerOutput(0, c.out);
            b->setOrder(Order::OutputFirst);
        }
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        // Failed cases check which callback stopped set-up and the catalog, then skip the port
        // times.
        if (!c.reports.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(b->callLog().back(), c.lastCallback);
            expectCatalogued(*b);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(b->inputPort(0).sampleTime, c.inTime);
        EXPECT_EQ(b->inputPort(0).offset, c.inOffset);
        EXPECT_EQ(b->outputPort(0).sampleTime, c.outTime);
        EXPECT_EQ(b->outputPort(0).offset, c.outOffset);
    }
}

TEST(InterpBlockSampleTimes, PortTimesLeftOpenAreRefusedUnlessTriggered) {
    // Only the input's time is set before mdlInitializeSampleTimes runs; the block refuses that
    // unless it is triggered.
    for (bool triggered : {false, true}) {
        DirectBlock d;
        d.block->setTriggered(triggered);
        auto sampleTimes = d.get<void (*)(SysObjAdaptorSFun*)>("mdlInitializeSampleTimes");
        const auto reports = d.run([&](SysObjAdaptorSFun* S) {
            sysobj::ssSetInputPortSampleTime(S, 0, 1.0);
            sampleTimes(S);
        });
        EXPECT_EQ(reports, triggered ? std::vector<std::string>{}
                                     : std::vector<std::string>{kShared + "sampleTimePropFailed"});
    }
}

// ---- Data types and the length rules ------------------------------------------------------------

// What a fixed-point input of `in` gives the output, with the output mode
// selecting the product (3) or accumulator (4) rules.
struct LengthCase {
    // Shared by both length tests below; each case starts from the dialog settings in params.
    const char* what;
    Params params;
    TypeSpec in;
    int inComplex;
    std::vector<std::string> reports;
    // Left empty for failing cases.
    TypeSpec out;  // when no report
};

// Runs each case on a frame of 4 rows by 2 channels, typed and complexity as the case gives.
// Passing cases compare the output's type id; failing ones must stop in mdlSetInputPortDataType.
void runLengthCases(const std::vector<LengthCase>& cases) {
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, input({4, 2}, 1, c.inComplex, c.in));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        EXPECT_EQ(ok, c.reports.empty());
        if (ok) {
            EXPECT_EQ(b->outputPort(0).dataType, b->typeId(c.out));
        } else {
            EXPECT_EQ(b->callLog().back(), "mdlSetInputPortDataType");
        }
        expectCatalogued(*b);
    }
}

TEST(InterpBlockLengthRules, OutputAndProductModes) {
    // The default coefficients' largest magnitude is 1: at best precision a
    // signed 16-bit coefficient has 14 fraction bits.
    const std::string fail = kShared + "outFixptTypeFailed";
    // Traced examples: full precision adds word and fraction lengths, so a Q15 input times
    // coefficients at 16/14 gives 32/29, and dialog coefficients of 12/10 give 28/25. Coefficient
    // mode 2 takes the input's 16 bits with 15 fraction bits for 0.75, which gives 32/30. A 64-bit
    // input times 100-bit coefficients, 164 bits, is refused with two reports in order. Output
    // mode 2 copies an unsigned input's lengths but makes the type signed, and output modes 1 and
    // 5 are refused.
    runLengthCases({
        {"output: dialog lengths", {{22, "0"}, {23, "20"}, {24, "-3"}}, kQ15, 0, {}, fixedType(20, -3)},
        {"output: the input's lengths", {{22, "2"}}, fixedType(12, 9), 0, {}, fixedType(12, 9)},
        {"output: an unsigned input's lengths, signed", {{22, "2"}}, fixedType(8, 4, false), 0, {},
         fixedType(8, 4)},
        {"output mode 1", {{22, "1"}}, kQ15, 0, {kShared + "fixptOutTypeError"}, {}},
        {"output mode 5", {{22, "5"}}, kQ15, 0, {kShared + "fixptOutTypeError"}, {}},
        {"product: dialog lengths", {{22, "3"}, {16, "0"}, {17, "24"}, {18, "20"}}, kQ15, 0, {}, fixedType(24, 20)},
        {"product: the input's", {{22, "3"}, {16, "2"}}, fixedType(12, 9), 0, {}, fixedType(12, 9)},
        {"product mode 1 gives no lengths", {{22, "3"}, {16, "1"}}, kQ15, 0, {fail}, {}},
        {"full precision, coefficients at 16 bits best precision", {{22, "3"}}, kQ15, 0, {}, fixedType(32, 29)},
        {"full precision, coefficients of dialog lengths", {{22, "3"}, {13, "0"}, {14, "12"}, {15, "10"}}, kQ15, 0,
         {}, fixedType(28, 25)},
        // Coefficient mode 2: the input's word length, best precision for
        // 0.75 (15 fraction bits at 16 bits).
        {"full precision, coefficients at the input's word length", {{22, "3"}, {13, "2"}, {1, "[0.75 -0.5]"}},
         kQ15, 0, {}, fixedType(32, 30)},
        {"full precision too wide", {{22, "3"}, {13, "0"}, {14, "100"}, {15, "0"}}, fixedType(64, 0), 0,
         {"Calvora:fixpt:productTooWide", "Calvora:fixpt:prodOutInternalRule"}, {}},
        // Output mode 4, accumulator mode 3, product mode 0 of 32/30.
        {"output of the accumulator of the product", {{22, "4"}, {19, "3"}, {16, "0"}, {17, "32"}, {18, "30"}},
         kQ15, 0, {}, fixedType(32, 30)},
    });
}

TEST(InterpBlockLengthRules, TheAccumulatorSumsOnePolyphaseFilter) {
    // Eight coefficients: L = 2 gives four products per output, three
    // additions (two more bits than the product), four when the input and the
    // coefficients are both complex (three more); L = 4 gives two products,
    // one addition (one bit), two when both are complex (two bits).
    const std::string eightComplex = "complex([0.5 0.25 -0.75 0.125 0.375 0.0625 0.5 1], [0 0 0 0.5 0 0 0 0])";
    // Output mode 4 gives the output the accumulator's type, so each case reads the accumulator
    // rule off the output.
    const Params acc = {{22, "4"}};
    // Copies acc and lets each entry of extra replace the one at the same index.
    auto with = [&](Params extra) {
        Params p = acc;
        for (auto& e : extra) p[e.first] = e.second;
        return p;
    };
    // Traced from a full-precision product of 32/29: L = 2 adds 2 bits, giving 34/29, and a
    // complex input or complex coefficients alone keep that width. Both complex add 3 bits, giving
    // 35/29. L = 4 adds 1 bit, giving 33/29, or 2 bits, giving 34/29, when both are complex.
    // Dialog products of 24/21 give 26/21, and products of 127 bits give 129, which is refused.
    runLengthCases({
        {"dialog lengths", with({{19, "0"}, {20, "40"}, {21, "-2"}}), kQ15, 0, {}, fixedType(40, -2)},
        {"the input's", with({{19, "2"}}), fixedType(20, 18), 0, {}, fixedType(20, 18)},
        {"the product's", with({{19, "3"}, {16, "0"}, {17, "24"}, {18, "21"}}), kQ15, 0, {}, fixedType(24, 21)},
        {"mode 1 gives no lengths", with({{19, "1"}}), kQ15, 0, {kShared + "outFixptTypeFailed"}, {}},
        {"L = 2", acc, kQ15, 0, {}, fixedType(34, 29)},
        {"L = 2, complex input and real coefficients", acc, kQ15, 1, {}, fixedType(34, 29)},
        {"L = 2, real input and complex coefficients", with({{1, eightComplex}}), kQ15, 0, {}, fixedType(34, 29)},
        {"L = 2, both complex", with({{1, eightComplex}}), kQ15, 1, {}, fixedType(35, 29)},
        {"L = 4", with({{2, "4"}}), kQ15, 0, {}, fixedType(33, 29)},
        {"L = 4, both complex", with({{2, "4"}, {1, eightComplex}}), kQ15, 1, {}, fixedType(34, 29)},
        {"over dialog products", with({{16, "0"}, {17, "24"}, {18, "21"}}), kQ15, 0, {}, fixedType(26, 21)},
        {"too wide", with({{16, "0"}, {17, "127"}, {18, "0"}}), kQ15, 0,
         {"Calvora:fixpt:accumulatorTooWide", "Calvora:fixpt:accumInternalRule"}, {}},
    });
}

TEST(InterpBlockPropagation, DataTypes) {
    struct Case {
        const char* what;
        Params params;
        bool offerIn;
        TypeSpec in;
        bool offerOut;
        TypeSpec out;
        std::vector<std::string> reports;
        TypeSpec settledIn, settledOut;
    };
    // Takes the refused built-in type id as its argument, as in "(8)".
    const std::string notSupported = "Calvora:sim:dataTypeNotSupported";
    // Output mode 0 with dialog lengths 20/10.
    const Params dialogOut = {{22, "0"}, {23, "20"}, {24, "10"}};
    // Single (built-in 1) settles on both ports in either order, while boolean and uint8 are
    // refused with their ids. A fixed-point output offered first must equal the dialog's 20/10,
    // since 20/11 is refused. An output type with no input type fails to back-propagate, and under
    // the default output mode an offered output type that differs from the Q15 input is refused.
    const std::vector<Case> cases = {
        {"nothing offered: double", {}, false, {}, false, {}, {}, kDouble, kDouble},
        {"double input", {}, true, kDouble, false, {}, {}, kDouble, kDouble},
        {"single input", {}, true, TypeSpec::builtIn(1), false, {}, {}, TypeSpec::builtIn(1), TypeSpec::builtIn(1)},
        {"single output first", {}, false, {}, true, TypeSpec::builtIn(1), {}, TypeSpec::builtIn(1),
         TypeSpec::builtIn(1)},
        {"boolean input", {}, true, TypeSpec::builtIn(8), false, {}, {notSupported + "(8)"}, {}, {}},
        {"uint8 output", {}, false, {}, true, TypeSpec::builtIn(3), {notSupported + "(3)"}, {}, {}},
        {"fixed-point output of the dialog's lengths", dialogOut, true, kQ15, true, fixedType(20, 10), {}, kQ15,
         fixedType(20, 10)},
        {"fixed-point output of other lengths", dialogOut, true, kQ15, true, fixedType(20, 11),
         {kShared + "backPropFixptMismatchSpec"}, {}, {}},
        {"an output typed alone", {}, false, {}, true, fixedType(20, 11), {kShared + "fixptTypeBackPropError"}, {},
         {}},
        {"an output typed before the input must match it", {}, true, kQ15, true, fixedType(20, 10),
         {kShared + "outTypeSettingMismatch"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        // The input offer always carries c.in, and only the typed flag decides whether the type is
        // offered.
        PortOffer in = input({4, 2}, 1, 0, c.in);
        in.typed = c.offerIn;
        b->offerInput(0, in);
        if (c.offerOut) {
            PortOffer out;
            out.typed = true;
            out.type = c.out;
            b->offerOutput(0, out);
            // A typed output is offered before the input.
            b->setOrder(Order::OutputFirst);
        }
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        EXPECT_EQ(ok, c.reports.empty());
        if (ok) {
            EXPECT_EQ(b->inputPort(0).dataType, b->typeId(c.settledIn));
            EXPECT_EQ(b->outputPort(0).dataType, b->typeId(c.settledOut));
        }
        expectCatalogued(*b);
    }
}

TEST(InterpBlockAttributes, FromTheTypeTheBlockSettingsAndTheRules) {
    // Dialog products of 24/20; accumulator over 3 additions: 26/20. Rounding
    // popup 4 is host rounding 1; overflow popup 2 is 1.
    auto b = interp({{16, "0"}, {17, "24"}, {18, "20"}, {25, "4"}, {26, "2"}});
    b->offerInput(0, input({4, 2}, 1, 0, kQ15));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    // The id the simulator gave the Q15 input type, passed to the builder below.
    const int q15 = b->typeId(kQ15);
    ASSERT_TRUE(b->runInContext([&](SysObjAdaptorSFun* S) {
        // Only the type and the product and accumulator lengths vary; the role names, wrap
        // overflow, floor rounding, the true argument and the final 1 stay fixed.
        auto build = [&](int dtype, uint32_t pw, int32_t pf, uint32_t aw, int32_t af) {
            return attribsFromSettings(S, dtype, true, "Input", pw, pf, aw, af, "Product output", "Accumulator",
                                       FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, 1);
        };
        // Zero lengths are filled from the block's settings, 24/20 and 26/20. Rounding and
        // overflow come from the block's popups, not from the floor and wrap passed in. Complexity
        // follows the true argument even though the input is real.
        const auto rules = build(q15, 0, 0, 0, 0);
        EXPECT_EQ(rules.getWordLength(), 16u);
        EXPECT_EQ(rules.getFracLength(), 15);
        EXPECT_EQ(rules.getProdWordLength(), 24u);
        EXPECT_EQ(rules.getProdFracLength(), 20);
        EXPECT_EQ(rules.getAccumWordLength(), 26u);
        EXPECT_EQ(rules.getAccumFracLength(), 20);
        EXPECT_EQ(static_cast<int>(rules.getRoundingMode()), 1);
        EXPECT_EQ(static_cast<int>(rules.getOverflowMode()), 1);
        EXPECT_TRUE(rules.isComplex());
        EXPECT_TRUE(rules.isSigned());
        EXPECT_EQ(rules.getRoleName(), "Input");
        EXPECT_EQ(rules.getOverrideMode(), 1);

        // Nonzero lengths passed in take the place of the block's settings.
        const auto given = build(q15, 10, 5, 12, 6);
        EXPECT_EQ(given.getProdWordLength(), 10u);
        EXPECT_EQ(given.getAccumFracLength(), 6);

        // For a double type the passed lengths are dropped, and the passed rounding and overflow
        // are kept.
        const auto dbl = build(sysobj::SS_DOUBLE, 10, 5, 12, 6);  // defaults, no product or accumulator
        EXPECT_EQ(dbl.getProdWordLength(), 0u);
        EXPECT_EQ(dbl.getAccumWordLength(), 0u);
        EXPECT_EQ(dbl.getRoundingMode(), FXP_ROUNDING_FLOOR);
        EXPECT_EQ(dbl.getOverflowMode(), FXP_OVERFLOW_MODE_WRAP);

        // An invalid type id -10 zeroes the lengths, clears complexity and the role name, and
        // gives override mode 2 instead of the 1 passed.
        const auto invalid = build(-10, 9, 9, 9, 9);
        EXPECT_EQ(invalid.getWordLength(), 0u);
        EXPECT_EQ(invalid.getProdWordLength(), 0u);
        EXPECT_FALSE(invalid.isComplex());
        EXPECT_EQ(invalid.getRoleName(), "");
        EXPECT_EQ(invalid.getOverrideMode(), 2);
    }));
}

TEST(InterpBlockPropagation, DefaultDataTypes) {
    // Only mdlInitializeSizes has run before the default-types callback.
    DirectBlock open;
    auto fn = open.get<void (*)(SysObjAdaptorSFun*)>("mdlSetDefaultPortDataTypes");
    // It raises no error and gives both ports type id 0.
    EXPECT_TRUE(open.run([&](SysObjAdaptorSFun* S) { fn(S); }).empty());
    EXPECT_EQ(open.block->inputPort(0).dataType, 0);
    EXPECT_EQ(open.block->outputPort(0).dataType, 0);
}

TEST(InterpBlockCatalog, EveryIdentifierInTheSourcesIsCatalogued) {
    // Both sources are scanned, and the count returned must exceed 20.
    EXPECT_GT(block_test::expectSourcesCatalogued({"/sfun/interpblock.cpp", "/sfun/interp/interp_settings.cpp"}),
              20);
}


// ---- Run-time parameters, work vectors and initial conditions ----------------------------------

struct WorkVectorView {
    std::string name;
    // Element count the vector is expected to hold.
    int width;
    TypeSpec type;
    int complexity;
    // Whether the vector is a discrete state.
    bool state;
};

TEST(InterpBlockWorkWidths, RunTimeParametersAndWorkVectorsPerRateAndType) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        TypeSpec coeffType;
        // Looked up by name, so their order does not matter.
        std::vector<WorkVectorView> vectors;
    };
    // Built-in ids 6 and 8 are the index and flag types of the work vectors below.
    const TypeSpec i32 = TypeSpec::builtIn(6), boolean = TypeSpec::builtIn(8);
    // Traced widths: with eight coefficients and L = 2, each channel holds 4 taps, so 2 channels
    // need 8. The multirate option with L = 1 keeps all 8 per channel, which gives 16. The complex
    // sample case has 4 coefficients and L = 2, so 2 taps for each of 3 channels give 6, and its
    // OutBuff is 3 x 2 x 2 = 12, complex. A fixed-point TapDelayBuff is not a discrete state.
    const std::vector<Case> cases = {
        // Eight coefficients, L = 2: P = 4 per channel.
        {"single rate, frames", {}, input({4, 2}), kDouble,
         {{"TapDelayBuff", 8, kDouble, 0, true}, {"TapDelayIndex", 1, i32, 0, false}}},
        {"multirate option with L = 1", {{3, "2"}, {2, "1"}}, input({4, 2}), kDouble,
         {{"TapDelayBuff", 16, kDouble, 0, true}, {"TapDelayIndex", 1, i32, 0, false}}},
        // 2 channels of 4 rows, L = 3 (P = 2): OutBuff of 4 x 2 x 2 x 3 = 48.
        {"multirate, frames", {{3, "2"}, {2, "3"}, {1, "[1 2 3 4 5 6]"}}, input({4, 2}), kDouble,
         {{"TapDelayBuff", 4, kDouble, 0, true},
          {"TapDelayIndex", 1, i32, 0, false},
          {"OutBuff", 48, kDouble, 0, false},
          {"ReadIdx", 1, i32, 0, false},
          {"wrtBufIdx", 1, boolean, 0, false}}},
        {"multirate, samples, complex coefficients", {{3, "2"}, {4, "2"}, {1, "complex([1 2 3 4], [1 0 0 0])"}},
         input({3, 1}, 0), kDouble,
         {{"TapDelayBuff", 6, kDouble, 0, true},
          {"TapDelayIndex", 1, i32, 0, false},
          {"OutBuff", 12, kDouble, 1, false},
          {"ReadIdx", 1, i32, 0, false},
          {"wrtBufIdx", 1, boolean, 0, false}}},
        {"single input", {}, input({4, 1}, 1, 1, TypeSpec::builtIn(1)), TypeSpec::builtIn(1),
         {{"TapDelayBuff", 4, TypeSpec::builtIn(1), 1, true}, {"TapDelayIndex", 1, i32, 0, false}}},
        // Fixed point: the coefficients at 16 bits best precision for 1.
        {"fixed-point input", {}, input({4, 1}, 1, 0, kQ15), fixedType(16, 14),
         {{"TapDelayBuff", 4, kQ15, 0, false}, {"TapDelayIndex", 1, i32, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, c.in);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        // Exactly two run-time parameters: the coefficients from dialog index 1 in the coefficient
        // type, then the initial conditions from index 5 in the output's type.
        const auto rtp = b->runTimeParams();
        ASSERT_EQ(rtp.size(), 2u);
        EXPECT_EQ(rtp[0].name, "FILTER_COEFF");
        EXPECT_EQ(rtp[0].dialogIndex, 1);
        EXPECT_EQ(rtp[0].dataType, b->typeId(c.coeffType));
        EXPECT_EQ(rtp[1].name, "IC");
        EXPECT_EQ(rtp[1].dialogIndex, 5);
        EXPECT_EQ(rtp[1].dataType, b->outputPort(0).dataType);
        EXPECT_EQ(b->setting("ssRegisterRunTimeParamMinMaxPrmIndices"), "(0, 9, 10)");
        const auto views = b->workVectors();
        // The count must match exactly, and each expected vector is found by name.
        ASSERT_EQ(views.size(), c.vectors.size());
        for (const auto& e : c.vectors) {
            SCOPED_TRACE(e.name);
            bool found = false;
            for (const auto& v : views)
                if (v.name == e.name) {
                    found = true;
                    EXPECT_EQ(v.width, e.width);
                    EXPECT_EQ(v.dataType, b->typeId(e.type));
                    EXPECT_EQ(v.complexity, e.complexity);
                    EXPECT_EQ(v.discreteState, e.state);
                }
            EXPECT_TRUE(found);
        }
    }
}

TEST(InterpBlockWorkWidths, Refusals) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<std::string> reports;
    };
    // The filter-object reports carry the dialog word and fraction lengths and then the input's:
    // 18 against 16 bits, and 12 against 15 fraction bits.
    const std::vector<Case> cases = {
        {"a complex initial condition for a real output", {{5, "complex(1, 1)"}}, input({4, 2}),
         {kDsp + "cpxOutBufInitCondNotAllow"}},
        {"filter-object word length", {{0, "2"}, {6, "2"}, {7, "18"}, {8, "15"}}, input({4, 2}, 1, 0, kQ15),
         {kDsp + "inFltWdLenMismatch(18, 15, 16)"}},
        {"filter-object fraction length", {{0, "2"}, {6, "2"}, {7, "16"}, {8, "12"}}, input({4, 2}, 1, 0, kQ15),
         {kDsp + "inFltFraLenMismatch(16, 12, 15)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, c.in);
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), c.reports);
        // The refusals come before the multiple-instance declaration is recorded.
        EXPECT_EQ(b->setting("ssSupportsMultipleExecInstances"), "");  // stopped before the declarations
        expectCatalogued(*b);
    }
    // Elements as channels with a frame-based multirate input: reported once.
    auto b = interp({{3, "2"}, {4, "2"}});
    b->offerInput(0, input({4, 2}, 1));
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(errors(*b), std::vector<std::string>{kShared + "inNotSampForElemChan"});

}

// Copies the first sizeof(T) bytes of the named work vector into a T. A missing name records a
// failure and returns a value-initialized T.
template <typename T>
T dwork(const Block& b, const std::string& name) {
    for (const auto& w : b.workVectors())
        if (w.name == name) {
            T v;
            std::memcpy(&v, w.data, sizeof v);
            return v;
        }
    ADD_FAILURE() << "no work vector " << name;
    return T();
}

// Copies the named work vector whole as doubles, bytes / sizeof(double) elements. A missing name
// records a failure and returns an empty vector.
std::vector<double> doubles(const Block& b, const std::string& name) {
    for (const auto& w : b.workVectors())
        if (w.name == name) {
            std::vector<double> v(w.bytes / sizeof(double));
            std::memcpy(v.data(), w.data, w.bytes);
            return v;
        }
    ADD_FAILURE() << "no work vector " << name;
    return {};
}

TEST(InterpBlockInitialConditions, OutputBufferPerTasking) {
    // 2 channels of 4 rows, L = 3: halves of 24; the initial conditions fill
    // the second half only in a multitasking model.
    const Params multi = {{3, "2"}, {2, "3"}, {1, "[1 2 3 4 5 6]"}};
    // Copies multi and lets each entry of extra replace the one at the same index.
    auto with = [&](Params extra) {
        Params p = multi;
        for (auto& e : extra) p[e.first] = e.second;
        return p;
    };
    // Builds the text "[1 2 ... 24]" and the same values as doubles, one initial condition per
    // element of a half.
    std::string counting = "[";
    std::vector<double> countingHalf;
    for (int k = 1; k <= 24; ++k) {
        counting += std::to_string(k) + (k < 24 ? " " : "]");
        countingHalf.push_back(k);
    }
    std::vector<double> zeros(24, 0.0), fives(24, 5.0);
    // Appends b to a copy of a, the buffer's first and second halves.
    auto halves = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        Params params;
        Tasking tasking;
        int readIdx;
        std::vector<double> outBuff;
    };
    // Single tasking leaves the whole buffer zero with ReadIdx 0. Both multitasking modes fill the
    // second half with the initial conditions, from one value repeated or one value per element,
    // and set ReadIdx to 12.
    const std::vector<Case> cases = {
        {"single tasking: no initial conditions", with({{5, "5"}}), Tasking::Single, 0, halves(zeros, zeros)},
        {"eager: one value", with({{5, "5"}}), Tasking::Eager, 12, halves(zeros, fives)},
        {"deadline: one value", with({{5, "5"}}), Tasking::Deadline, 12, halves(zeros, fives)},
        {"eager: one value per element", with({{5, counting}}), Tasking::Eager, 12, halves(zeros, countingHalf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, input({4, 2}));
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(dwork<int32_t>(*b, "ReadIdx"), c.readIdx);
        EXPECT_EQ(dwork<uint8_t>(*b, "wrtBufIdx"), 0);
        EXPECT_EQ(dwork<int32_t>(*b, "TapDelayIndex"), 0);
        EXPECT_EQ(doubles(*b, "OutBuff"), c.outBuff);
        // Two channels of 2 taps each (six coefficients, L = 3), all zero.
        EXPECT_EQ(doubles(*b, "TapDelayBuff"), std::vector<double>(4, 0.0));
    }
    // Three values, or none, are neither one value nor one per element of a half, and are refused
    // in multitasking.
    for (const char* ic : {"[1 2 3]", "[]"}) {
        SCOPED_TRACE(ic);
        auto b = interp(with({{5, ic}}));
        b->offerInput(0, input({4, 2}));
        b->setTasking(Tasking::Eager);
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), std::vector<std::string>{kDsp + "outBufIntCondWrongDims"});
    }
}

}  // namespace
