// decimblock through the block simulator: set-up, parameter checks, port
// propagation and sample times, the fixed-point length rules, run-time
// parameters and work vectors, initial conditions, the code-generation
// settings, output steps and termination. The data-attribute builder, which
// no callback shows yet, is called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "decim/decim_lengths.h"
#include "decim/decim_settings.h"
#include "decim/multirate_cache.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Order;
using host::sim::PortOffer;
using host::sim::Report;
using host::sim::Signal;
using host::sim::Tasking;
using host::sim::TypeSpec;
using sysobj::SysObjAdaptorSFun;
using block_test::argText;
using block_test::expectCatalogued;
using block_test::joined;

// Dialog parameters by index, as literals. The defaults: six real
// coefficients from the dialog, D = 2 at a single rate, frame based, phase 0,
// initial condition 0, the tap-delay algorithm; coefficients of 16 bits at
// best precision, full-precision products and accumulator, the output at the
// input's lengths, rounding popup 1, wrap.
using block_test::Params;

// Literal text for every dialog index, PRM_COUNT entries, which decim overlays with a test's
// overrides by index. The defaults pass every parameter check: N = 6 is at least 2 and at least D
// = 2, each popup is in range, and the data-type groups use modes whose lengths are either left
// unchecked or valid. Cases that expect a failure therefore change only what they test.
const char* const kDefaults[PRM_COUNT] = {
    "1",                                   // 0 coefficients from the dialog
    "[0.5 0.25 -0.75 0.125 0.375 0.0625]",  // 1 N = 6, largest magnitude 0.75
    "2",                                   // 2 D
    "1",                                   // 3 single rate
    "1",                                   // 4 frame based
    "0",                                   // 5 phase offset
    "0",                                   // 6 initial condition
    "1",                                   // 7 tap-delay algorithm
    "0",                                   // 8 filter-object arithmetic
    "16",                                  // 9 filter-object input word length
    "15",                                  // 10 filter-object input fraction length
    "[]",                                  // 11 coefficient minimum
    "[]",                                  // 12 coefficient maximum
    "[]",                                  // 13 output minimum
    "[]",                                  // 14 output maximum
    "1",                                   // 15 coefficients: word length 16, best precision
    "16", "15",                            // 16, 17
    "5",                                   // 18 product: full precision
    "32", "30",                            // 19, 20
    "5",                                   // 21 accumulator: full precision
    "40", "30",                            // 22, 23
    "2",                                   // 24 output: the input's lengths
    "16", "15",                            // 25, 26
    "1",                                   // 27 rounding
    "1",                                   // 28 overflow: wrap
};

// Each call loads a new block, so no case shares ports, reports or work vectors with another. An
// override replaces the default at its index and leaves all other indices as they are.
std::unique_ptr<Block> decim(const Params& overrides = {}) {
    return block_test::loadWithDefaults("decimblock", kDefaults, overrides);
}

// Built-in type 0 is what a block settles on when nothing is offered, and what
// mdlSetDefaultPortDataTypes gives both ports.
const TypeSpec kDouble = TypeSpec::builtIn(0);
// The arguments go in word, fraction order and are reordered for TypeSpec::fixedPoint, which takes
// signedness first; a type is signed unless asked otherwise.
TypeSpec fixedType(int wordLength, int fracLength, bool isSigned = true) {
    return TypeSpec::fixedPoint(isSigned, wordLength, fracLength);
}

// What the input is offered: dimensions, frame flag, complexity and type.
PortOffer input(std::vector<int> dims, int frame = 1, int complexity = 0, TypeSpec type = kDouble) {
    // The offer is always marked typed here; the data-type tables clear the flag afterwards to
    // leave the type open. A complexity of -1 leaves it open too, for cases where the output
    // decides it.
    PortOffer o;
    o.dims = std::move(dims);
    o.frame = frame;
    o.complexity = complexity;
    o.typed = true;
    o.type = type;
    return o;
}

// A report as the tables write it: "popup 4" and "check <parameter name>" for
// the host's parameter checks, the identifier with its arguments otherwise.
std::string key(const Report& r) {
    // Host checks keep only their first argument, the popup index or the parameter's name, so a
    // table entry reads "popup 7" however many arguments the report carries.
    if (r.id == "Calvora:param:invalidPopup") return "popup " + argText(r.args.at(0));
    if (r.id == "Calvora:param:checkFailed") return "check " + argText(r.args.at(0));
    std::string args;
    // Other reports list all their arguments, comma separated, in parentheses. For example, a
    // filter-object word length mismatch with arguments 12, -3 and 16 becomes
    // "dsp:system:inFltWdLenMismatch(12, -3, 16)". A report with no arguments is its identifier
    // alone.
    for (const auto& a : r.args) args += (args.empty() ? "" : ", ") + argText(a);
    return args.empty() ? r.id : r.id + "(" + args + ")";
}

// Only reports flagged as errors are kept, in the order the block raised them, because the tables
// compare whole sequences and check that the first failure is the only one.
std::vector<std::string> errors(const Block& b) {
    std::vector<std::string> v;
    for (const Report& r : b.reports())
        if (r.error) v.push_back(key(r));
    return v;
}

// kRefused is the report a host service gives when a test has injected a failure into it; kDsp and
// kShared are prefixes for the block's own identifiers.
const std::string kDsp = "dsp:system:";
const std::string kShared = "dspshared:system:";
const std::string kRefused = "Calvora:sim:refused";

// Because the assertion sits in a helper, a failed run returns only from this function. The
// calling test goes on, with the errors listed in the failure message.
void inContext(Block& b, const std::function<void(SysObjAdaptorSFun*)>& fn) {
    ASSERT_TRUE(b.runInContext(fn)) << joined(errors(b));
}

// Copies the first sizeof(T) bytes of the first work vector with this name; memcpy reads them
// whatever the buffer's alignment. An absent vector records a failure and gives a
// value-initialised T.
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

bool hasWorkVector(const Block& b, const std::string& name) {
    for (const auto& w : b.workVectors())
        if (w.name == name) return true;
    return false;
}

// Work vector `name` read as doubles (real and imaginary parts in turn).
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

// The module's callbacks on their own, as the simulator calls them while it
// propagates: mdlInitializeSizes runs first.
struct DirectBlock {
    // The module is looked up by name under CALVORA_MODULE_DIR, so its exported callbacks can be
    // called without the simulator's sequence.
    std::shared_ptr<host::Module> module = host::Module::load("decimblock", CALVORA_MODULE_DIR);
    std::unique_ptr<Block> block;
    template <typename F>
    F get(const char* name) const {
        // F must match the callback's real signature, since the cast only reinterprets the
        // symbol's address. A missing symbol is recorded as a failure and returns null.
        F f = reinterpret_cast<F>(module->symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // mdlInitializeSizes runs here before anything else, as it would in the simulator, so that
    // ports, parameters and work-vector counts exist when a test calls a single later callback.
    explicit DirectBlock(const Params& params = {}) : block(decim(params)) {
        auto sizes = get<void (*)(SysObjAdaptorSFun*)>("mdlInitializeSizes");
        inContext(*block, [&](SysObjAdaptorSFun* S) { sizes(S); });
    }
    // The run's success flag is dropped; callers look only at the error keys the block holds after
    // it.
    std::vector<std::string> run(const std::function<void(SysObjAdaptorSFun*)>& fn) {
        block->runInContext(fn);
        return errors(*block);
    }
};

// ---- Set-up -------------------------------------------------------------------------------------

TEST(DecimBlockSetup, RegistersItsSettingsPortsAndNoTunableParameter) {
    // Eight rows divide evenly by the default D = 2, so propagation, work widths and start all
    // pass.
    auto b = decim();
    b->offerInput(0, input({8, 2}));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    EXPECT_EQ(b->numInputs(), 1);
    EXPECT_EQ(b->numOutputs(), 1);
    // Each expected value is the argument list the block passed, recorded as text, and must match
    // exactly. A setting that was never made reads as an empty string.
    const std::map<std::string, std::string> recorded = {
        {"ssSetOptions", "(0x25280002)"},
        {"dspEnableQGW33PlusCodeGen", "()"},
        {"ssSetSimStateCompliance", "(1)"},
        {"ssSetModelReferenceSampleTimeInheritanceRule", "(1)"},
        {"ssSetInputPortDirectFeedThrough", "(0, 1)"},
        {"ssSetInputPortOptimOpts", "(0, 1)"},
        {"ssSetOutputPortOptimOpts", "(0, 0)"},
        {"ssSetInputPortOverWritable", "(0, 0)"},
        {"ssSetInputPortRequiredContiguous", "(0, 1)"},
        {"ssRegisterOutputPortMinMaxPrmIndices", "(0, 13, 14)"},
        {"ssRegisterRunTimeParamMinMaxPrmIndices", "(0, 11, 12)"},
        {"ssSetQGWCG", "(1)"},  // the tap-delay algorithm generates its code through mdlQGWCG
    };
    for (const auto& r : recorded) EXPECT_EQ(b->setting(r.first), r.second) << r.first;
    // The object exists after setup because setup runs through mdlStart.
    EXPECT_NE(b->userData(), nullptr);  // the simulation object, built at start
    // Every parameter is refused during the run, even when the new value equals its default. Each
    // call must leave exactly one error, paramNotTunable, and the message names the index that
    // failed.
    for (int i = 0; i < PRM_COUNT; ++i) {
        EXPECT_FALSE(b->setDialogParam(i, calvora_test::lit(kDefaults[i])));
        EXPECT_EQ(errors(*b), std::vector<std::string>{"Calvora:sim:paramNotTunable"}) << i;
    }
}

TEST(DecimBlockSetup, OtherAlgorithmsLeaveCodeGenerationToTheSettings) {
    // With algorithm 2, "[1 2 3 4]" gives partial sums and "[1 2]", where N equals D = 2, gives
    // one tap per phase. Neither records ssSetQGWCG.
    for (const char* coeffs : {"[1 2 3 4]", "[1 2]"}) {
        auto b = decim({{7, "2"}, {1, coeffs}});
        b->offerInput(0, input({8, 2}));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(b->setting("ssSetQGWCG"), "");
    }
}

// ---- Parameter checks -----------------------------------------------------------------------------

TEST(DecimBlockCheckParameters, EveryStepInOrderWithItsIdentifierAndArguments) {
    struct Case {
        const char* what;
        Params params;
        std::vector<std::string> reports;  // in order; empty: the checks pass
    };
    // Expected report keys: "check" entries carry the parameter's dialog name, and the length
    // entries take the group's name as their argument further down.
    const std::string factor = "check Decimation factor", coeffs = "check FIR filter coefficients",
                      ic = "check Output buffer initial conditions",
                      objWord = "check Filter object input word length",
                      objFrac = "check Filter object input fraction length",
                      tooFew = kDsp + "polyPhCoefWrongNum", wordLength = kShared + "sgnFixptWdLenWrong1",
                      fracLength = kShared + "fixptFracLenNotInt1";
    // Most failing cases also set a later parameter to a bad value, to show that checking stops at
    // the first failure. For example, "factor 0" also gives a single coefficient, which would fail
    // the count check, yet only the factor is reported. In the same way, "coefficient source"
    // reports popup 0 and never reaches the bad rate option.
    const std::vector<Case> cases = {
        {"defaults pass", {}, {}},
        // Popups 0, 3, 4, 7 in order; the first failure stops.
        {"coefficient source", {{0, "3"}, {3, "0"}}, {"popup 0"}},
        {"rate option", {{3, "0"}, {4, "4"}}, {"popup 3"}},
        {"input processing", {{4, "4"}, {7, "3"}}, {"popup 4"}},
        {"algorithm 3 is refused", {{7, "3"}, {2, "0"}}, {"popup 7"}},
        {"algorithm 2 passes", {{7, "2"}}, {}},
        // The decimation factor: a real integer scalar above 0; stops.
        {"factor 0", {{2, "0"}, {1, "1"}}, {factor}},
        {"factor fractional", {{2, "2.5"}}, {factor}},
        {"factor not a scalar", {{2, "[2 3]"}}, {factor}},
        {"factor empty", {{2, "[]"}}, {factor}},
        {"factor of class single", {{2, "single(2)"}}, {factor}},
        // The coefficients: of class double, real or complex; stops.
        {"coefficients int8", {{1, "int8([1 2 3])"}, {6, "int8(1)"}}, {coeffs}},
        {"complex coefficients", {{1, "complex([1 2 3], [0 1 0])"}}, {}},
        // Their count: at least 2 and at least D; stops.
        {"one coefficient", {{1, "1"}, {2, "1"}, {6, "int8(1)"}}, {tooFew}},
        {"two coefficients", {{1, "[1 2]"}, {2, "1"}}, {}},
        {"fewer coefficients than D", {{1, "[1 2 3]"}, {2, "4"}, {6, "int8(1)"}}, {tooFew}},
        {"fewer than D, partial sums", {{1, "[1 2 3]"}, {2, "4"}, {7, "2"}}, {tooFew}},
        {"as many coefficients as D", {{1, "[1 2 3 4]"}, {2, "4"}, {7, "2"}}, {}},
        {"no coefficient", {{1, "[]"}}, {tooFew}},
        // The initial conditions: of class double; stops.
        {"initial condition int8", {{6, "int8(1)"}, {15, "9"}}, {ic}},
        {"complex initial conditions pass", {{6, "complex(1, 1)"}, {1, "complex([1 2 3], [0 1 0])"}}, {}},
        // Filter object: arithmetic popup, then its input word and fraction lengths.
        {"filter-object arithmetic", {{0, "2"}, {8, "3"}, {15, "9"}}, {"popup 8"}},
        {"object word length below 2", {{0, "2"}, {8, "2"}, {9, "1"}, {10, "0.5"}}, {objWord}},
        {"object word length above 128", {{0, "2"}, {8, "2"}, {9, "129"}}, {objWord}},
        {"object fraction length fractional", {{0, "2"}, {8, "2"}, {10, "1.5"}}, {objFrac}},
        {"object fraction length negative", {{0, "2"}, {8, "2"}, {10, "-200"}}, {}},
        {"object lengths unchecked for floating arithmetic", {{0, "2"}, {8, "1"}, {9, "1"}}, {}},
        {"object settings unchecked for dialog coefficients", {{8, "7"}, {9, "1"}}, {}},
        // Data-type groups in order: coefficients, product, accumulator, output.
        {"coefficient mode out of range", {{15, "6"}, {18, "9"}}, {"popup 15"}},
        {"coefficient mode 0: word length", {{15, "0"}, {16, "1"}, {17, "0.5"}},
         {wordLength + "(first coefficient)"}},
        {"coefficient mode 0: fraction length", {{15, "0"}, {17, "0.5"}}, {fracLength + "(first coefficient)"}},
        {"coefficient mode 1 checks the word length", {{15, "1"}, {16, "129"}}, {wordLength + "(first coefficient)"}},
        {"coefficient mode 1 leaves the fraction length", {{15, "1"}, {17, "0.5"}}, {}},
        {"coefficient mode 2 leaves both", {{15, "2"}, {16, "1"}, {17, "0.5"}}, {}},
        {"coefficient mode -2 leaves both", {{15, "-2"}, {16, "1"}}, {}},
        {"product word length, before the accumulator's",
         {{18, "0"}, {19, "200"}, {21, "0"}, {22, "1"}},
         {wordLength + "(product output)"}},
        {"product fraction length", {{18, "0"}, {20, "NaN"}}, {fracLength + "(product output)"}},
        {"product mode -3", {{18, "-3"}}, {"popup 18"}},
        {"accumulator word length", {{21, "1"}, {22, "[16 16]"}}, {wordLength + "(accumulator)"}},
        {"accumulator fraction length", {{21, "0"}, {23, "[]"}}, {fracLength + "(accumulator)"}},
        {"output word length, before the rounding popup", {{24, "0"}, {25, "0"}, {27, "8"}},
         {wordLength + "(output)"}},
        {"output fraction length", {{24, "0"}, {26, "1.25"}}, {fracLength + "(output)"}},
        {"output mode 1 passes the checks", {{24, "1"}}, {}},
        {"negative fraction lengths pass", {{15, "0"}, {17, "-4"}}, {}},
        // Rounding and overflow popups last.
        {"rounding", {{27, "8"}, {28, "3"}}, {"popup 27"}},
        {"rounding 0", {{27, "0"}}, {"popup 27"}},
        {"overflow", {{28, "3"}}, {"popup 28"}},
    };
    // Every case gets a fresh block with an 8-by-2 frame input, so any failure comes from the
    // parameters alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, input({8, 2}));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        if (c.reports.empty()) {
            EXPECT_TRUE(ok);
        } else {
            EXPECT_FALSE(ok);
            // A failed parameter check ends setup inside mdlCheckParameters, with no later
            // callback run.
            EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
        }
        expectCatalogued(*b);
    }
}

// ---- Dimensions, frames and complexity ---------------------------------------------------------

TEST(DecimBlockPropagation, DimensionsFramesAndComplexity) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<int> outDims;  // offered to the output first when not empty
        int outComplexity;         // offered to the output first when not -1
        std::vector<std::string> reports;
        std::vector<int> settledIn, settledOut;
        int inComplex, outComplex, outFrame;
    };
    // complexCoeffs has four coefficients, enough for the default D = 2.
    const std::string realCoeffs = kDefaults[1], complexCoeffs = "complex([1 2 3 4], [0 1 0 0])";
    const Params multirate = {{3, "2"}};
    // Rate option 2 is multirate. With input processing 2 (sample based) and D = 3 it is the
    // sample-based multirate set.
    const Params sampleMultirate = {{3, "2"}, {4, "2"}, {2, "3"}};
    // Worked rows: D = 4 on 8 rows gives 8 / 4 = 2 output rows and keeps both channels. An output
    // of 2 by 3 offered first gives an input of 2 x 4 = 8 rows. A 4-element output vector with D =
    // 2 gives an 8-element input. Multirate keeps the rows equal either way.
    const std::vector<Case> cases = {
        // Single rate: the output frame is D times shorter.
        {"frames, single rate", {{2, "4"}, {1, "[1 2 3 4 5 6 7 8]"}}, input({8, 2}), {}, -1, {}, {8, 2}, {2, 2}, 0,
         0, 1},
        {"a vector input gives a vector", {{2, "3"}}, input({6}), {}, -1, {}, {6}, {2}, 0, 0, 1},
        {"multirate keeps the frame", multirate, input({8, 2}), {}, -1, {}, {8, 2}, {8, 2}, 0, 0, 1},
        {"sample based multirate", sampleMultirate, input({3, 2}, 0), {}, -1, {}, {3, 2}, {3, 2}, 0, 0, 0},
        {"sample based single rate without a rate change", {{4, "2"}, {2, "1"}}, input({3, 1}, 0), {}, -1, {},
         {3, 1}, {3, 1}, 0, 0, 0},
        {"inherited frames", {{4, "3"}, {2, "2"}}, input({4, 1}, 1), {}, -1, {}, {4, 1}, {2, 1}, 0, 0, 1},
        // Output dimensions given first.
        {"output first, single rate", {{2, "4"}, {1, "[1 2 3 4 5 6 7 8]"}}, input({}), {2, 3}, -1, {}, {8, 3},
         {2, 3}, 0, 0, 1},
        {"output first, multirate", multirate, input({}), {5, 2}, -1, {}, {5, 2}, {5, 2}, 0, 0, 1},
        {"output first, a vector", {}, input({}), {4}, -1, {}, {8}, {4}, 0, 0, 1},
        // Complexity.
        {"complex input", {}, input({8, 2}, 1, 1), {}, -1, {}, {8, 2}, {4, 2}, 1, 1, 1},
        {"complex coefficients make the output complex", {{1, complexCoeffs}}, input({8, 2}), {}, -1, {}, {8, 2},
         {4, 2}, 0, 1, 1},
        {"a real output with complex coefficients", {{1, complexCoeffs}}, input({8, 2}), {}, 0,
         {kDsp + "outNotCmpxWhenInFiltCmpx"}, {}, {}, 0, 0, 0},
        {"a complex output makes a real-filter input complex", {}, input({8, 2}, 1, -1), {}, 1, {}, {8, 2}, {4, 2},
         1, 1, 1},
        {"a complex output with complex coefficients leaves the input", {{1, complexCoeffs}}, input({8, 2}, 1, -1),
         {}, 1, {}, {8, 2}, {4, 2}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        // The output is offered only when a case sets its dimensions or a complexity of 0 or more.
        // Order::OutputFirst then has the engine call the output's callbacks before the input's.
        if (!c.outDims.empty() || c.outComplexity >= 0) {
            PortOffer out;
            out.dims = c.outDims;
            out.complexity = c.outComplexity;
            b->offerOutput(0, out);
            b->setOrder(Order::OutputFirst);
        }
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        EXPECT_EQ(ok, c.reports.empty());
        // After a refusal the ports are not compared, because the table leaves their settled
        // values empty.
        if (!ok) continue;
        EXPECT_EQ(b->inputPort(0).dims, c.settledIn);
        EXPECT_EQ(b->outputPort(0).dims, c.settledOut);
        EXPECT_EQ(b->inputPort(0).complexity, c.inComplex);
        EXPECT_EQ(b->outputPort(0).complexity, c.outComplex);
        EXPECT_EQ(b->outputPort(0).frame, c.outFrame);
    }
}

TEST(DecimBlockPropagation, RefusedShapesAndFrames) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<std::string> reports;
        const char* lastCallback;
        std::vector<int> outDims;  // what the callback set before the engine stopped
    };
    // In the failing single-rate sample cases the callback has already given the output a row
    // count before the frame check refuses; outDims records that, 1 for the explicit sample case
    // and 3 / 2 = 2 rows for the inherited one.
    const std::vector<Case> cases = {
        // D beyond the rows: reported, and the output still gets 0 rows.
        {"D beyond the frame", {{2, "4"}, {1, "[1 2 3 4 5 6 7 8]"}}, input({3, 2}),
         {kDsp + "decimFactGTInRows"}, "mdlSetInputPortDimensionInfo", {0, 2}},
        // 10 / 4 truncates to 2 rows; work widths then find 2 x 4 != 10.
        {"rows not a multiple of D", {{2, "4"}, {1, "[1 2 3 4 5 6 7 8]"}}, input({10, 2}),
         {kDsp + "inFrameSizDecMltErr"}, "mdlTerminate", {2, 2}},
        {"sample based single rate with D = 2", {{4, "2"}}, input({3, 1}, 0), {kShared + "sameSmpRateErr"},
         "mdlSetInputPortFrameData", {1, 1}},
        {"inherited sample-based input at a single rate", {{4, "3"}}, input({4, 1}, 0),
         {kShared + "sameSmpRateErr"}, "mdlSetInputPortFrameData", {2, 1}},
    };
    // Every case must fail. The output's dimensions are still compared, to show what the refused
    // callback set before the engine stopped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        EXPECT_EQ(b->callLog().back(), c.lastCallback);
        EXPECT_EQ(b->outputPort(0).dims, c.outDims);
        expectCatalogued(*b);
    }
}

// Ports whose rows disagree with those the other port asks for; the
// simulator's propagation never offers a port after the block has sized it.
TEST(DecimBlockPropagation, RowsThatDisagreeWithTheOtherPort) {
    // The callbacks are driven directly: one port is sized through the host, then the other port's
    // callback is handed conflicting rows.
    struct Case {
        const char* what;
        Params params;
        bool inputSized;  // the input is sized and the output offered; or the reverse
        std::vector<int> given, offered;
        std::vector<std::string> reports;
    };
    const Params multirate = {{3, "2"}};
    // At a single rate the input needs D times the output's rows: 8 / 2 = 4 passes, while 3, or an
    // input of 6 against 4 x 2 = 8, is refused. Multirate needs equal rows.
    const std::vector<Case> cases = {
        {"input 8 rows, output 4", {}, true, {8, 2}, {4, 2}, {}},
        {"input 8 rows, output 3", {}, true, {8, 2}, {3, 2}, {kDsp + "inFrameSizDecErr"}},
        {"input 8 rows, output 8, multirate", multirate, true, {8, 2}, {8, 2}, {}},
        {"input 8 rows, output 4, multirate", multirate, true, {8, 2}, {4, 2}, {kDsp + "inOutFrameSizDiff"}},
        {"output 4 rows, input 8", {}, false, {4, 2}, {8, 2}, {}},
        {"output 4 rows, input 6", {}, false, {4, 2}, {6, 2}, {kDsp + "outFrameSizDecErr"}},
        {"output 4 rows, input 8, multirate", multirate, false, {4, 2}, {8, 2}, {kDsp + "inOutFrameSizDiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectBlock d(c.params);
        auto setInput = d.get<void (*)(SysObjAdaptorSFun*, int, const sysobj::DimsInfo_tag*)>(
            "mdlSetInputPortDimensionInfo");
        auto setOutput = d.get<void (*)(SysObjAdaptorSFun*, int, const sysobj::DimsInfo_tag*)>(
            "mdlSetOutputPortDimensionInfo");
        // A copy of the offered dimensions is kept in scope, so the record's pointer into it stays
        // valid for the whole run.
        std::vector<int> offered = c.offered;
        // The record gives the total width (rows times columns), two dimensions, and the rows and
        // columns themselves.
        const sysobj::DimsInfo_tag record = {offered[0] * offered[1], 2, offered.data()};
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

TEST(DecimBlockPropagation, AnUnsignedFixedPointInputMustBeReal) {
    DirectBlock d;
    auto setComplexity = d.get<void (*)(SysObjAdaptorSFun*, int, int)>("mdlSetInputPortComplexSignal");
    // A uint8 input that turns complex is refused before anything reaches the output, whose
    // complexity stays open at -1.
    EXPECT_EQ(d.run([&](SysObjAdaptorSFun* S) {
        sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_UINT8);
        setComplexity(S, 0, 1);
    }),
              std::vector<std::string>{kShared + "unsgnFixptNotReal"});
    EXPECT_EQ(d.block->outputPort(0).complexity, -1);  // nothing propagated

    DirectBlock e;
    // A signed int8 input may be complex, and its complexity then reaches the output.
    EXPECT_TRUE(e.run([&](SysObjAdaptorSFun* S) {
                     sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_INT8);
                     setComplexity(S, 0, 1);
                 }).empty());
    EXPECT_EQ(e.block->outputPort(0).complexity, 1);
}

// ---- Sample times -----------------------------------------------------------------------------

TEST(DecimBlockSampleTimes, PortTimesSingleRateMultirateTriggeredAndContinuous) {
    struct Case {
        const char* what;
        Params params;
        double base;
        bool triggered;
        PortOffer out;  // offered first when timed
        std::vector<std::string> reports;
        const char* lastCallback;  // of a failed set-up
        double inTime, inOffset, outTime, outOffset;
        size_t rates;
    };
    // An offer left untimed means the output is not offered, and the input's time comes from the
    // base period.
    PortOffer none;
    // Builds an output offer that carries a sample time and an offset; the loop offers it, output
    // first, only because timed is set.
    auto timedOut = [](double t, double offset) {
        PortOffer o;
        o.timed = true;
        o.sampleTime = t;
        o.offset = offset;
        return o;
    };
    const Params multi3 = {{3, "2"}, {2, "3"}};
    const std::string notDiscrete = kShared + "sampTimeNotDiscreteNonConst";
    // Worked times with D = 3: an input at 0.01 gives an output at 0.03 and two rates. An output
    // at 0.3 offered first gives an input at 0.1. An output at 6 with offset 2 gives an input at 2
    // and keeps the offset. A multirate option with D = 1 leaves one rate.
    const std::vector<Case> cases = {
        {"single rate", {}, 0.5, false, none, {}, "", 0.5, 0, 0.5, 0, 1},
        // The other port's time is the product or the quotient, rounded once.
        {"multirate", multi3, 0.01, false, none, {}, "", 0.01, 0, 0.01 * 3, 0, 2},
        {"multirate, output first", multi3, 1, false, timedOut(0.3, 0), {}, "", 0.3 / 3, 0, 0.3, 0, 2},
        {"multirate with an offset", multi3, 1, false, timedOut(6, 2), {}, "", 2, 2, 6, 2, 2},
        {"multirate option with D = 1 is one rate", {{3, "2"}, {2, "1"}}, 2, false, none, {}, "", 2, 0, 2, 0, 1},
        // A continuous time never survives.
        {"continuous, single rate", {}, 0, false, none, {kShared + "sampleTimeNotDiscrete"},
         "mdlInitializeSampleTimes", 0, 0, 0, 0, 0},
        {"continuous, multirate", multi3, 0, false, none, {notDiscrete}, "mdlSetInputPortSampleTime", 0, 0, 0, 0,
         0},
        {"continuous output, multirate", multi3, 1, false, timedOut(0, 0), {notDiscrete},
         "mdlSetOutputPortSampleTime", 0, 0, 0, 0, 0},
        {"continuous, multirate option with D = 1", {{3, "2"}, {2, "1"}}, 0, false, none,
         {kShared + "sampleTimeNotDiscrete"}, "mdlInitializeSampleTimes", 0, 0, 0, 0, 0},
        // Triggered: single rate only, the other port the same.
        {"triggered, single rate", {}, 1, true, none, {}, "", -1, -1, -1, -1, 1},
        {"triggered, multirate", multi3, 1, true, none, {kDsp + "multirateNotAllowed"}, "mdlSetInputPortSampleTime",
         0, 0, 0, 0, 0},
        {"triggered output, multirate", multi3, 1, false, timedOut(-1, -1), {kDsp + "multirateNotAllowed"},
         "mdlSetOutputPortSampleTime", 0, 0, 0, 0, 0},
        {"triggered output, single rate", {}, 1, true, timedOut(-1, -1), {}, "", -1, -1, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, input({6, 1}));
        // In these cases the base period is the input's sample time, so a base of 0 makes the
        // input continuous.
        b->setBasePeriod(c.base);
        b->setTriggered(c.triggered);
        if (c.out.timed) {
            b->offerOutput(0, c.out);
            b->setOrder(Order::OutputFirst);
        }
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        // A refused case stops at the callback where the time was rejected, which differs between
        // the single-rate, multirate and output-first paths.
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
        // The scheduler holds one rate per distinct sample time, so a rate change adds a second
        // one.
        EXPECT_EQ(b->scheduler().rates().size(), c.rates);
    }
}

TEST(DecimBlockSampleTimes, PortTimesLeftOpenAreRefusedUnlessTriggered) {
    for (bool triggered : {false, true}) {
        DirectBlock d;
        d.block->setTriggered(triggered);
        auto sampleTimes = d.get<void (*)(SysObjAdaptorSFun*)>("mdlInitializeSampleTimes");
        // Only the input's time is set before mdlInitializeSampleTimes runs. The output is left
        // without a time, which is refused except in a triggered context.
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
    const char* what;
    Params params;
    TypeSpec in;
    int inComplex;
    std::vector<std::string> reports;
    TypeSpec out;  // when no report
};

// Every case uses an 8-by-2 frame input of the case's type. A refused length rule stops setup in
// mdlSetInputPortDataType.
void runLengthCases(const std::vector<LengthCase>& cases) {
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, input({8, 2}, 1, c.inComplex, c.in));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        EXPECT_EQ(ok, c.reports.empty());
        if (ok) {
            EXPECT_EQ(b->outputPort(0).dataType, b->typeId(c.out));  // one identifier per signedness and lengths
        } else {
            EXPECT_EQ(b->callLog().back(), "mdlSetInputPortDataType");
        }
        expectCatalogued(*b);
    }
}

// A signed 16-bit type with 15 fraction bits, which the default input-lengths output mode copies
// to the output.
const TypeSpec kQ15 = fixedType(16, 15);

TEST(DecimBlockLengthRules, OutputAndProductModes) {
    // The coefficients' largest magnitude is 0.75 (frexp exponent 0): at best
    // precision a signed W-bit coefficient has W - 1 fraction bits.
    const std::string fail = kShared + "outFixptTypeFailed";
    // Worked full-precision products: 16/15 times 16/15 gives 32/30. Dialog coefficients of 12/10
    // give 28/25. A 12/4 input with 12-bit coefficients (11 fraction bits) gives 24/15. The
    // coefficient 3 has frexp exponent 2, leaving 13 fraction bits, so 32/28. The coefficient 1
    // has exponent 1, so 32/29. 100 + 64 = 164 bits goes past 128.
    runLengthCases({
        {"output: dialog lengths", {{24, "0"}, {25, "20"}, {26, "-3"}}, kQ15, 0, {}, fixedType(20, -3)},
        {"output: the input's lengths", {{24, "2"}}, fixedType(12, 9), 0, {}, fixedType(12, 9)},
        {"output: an unsigned input's lengths, signed", {{24, "2"}}, fixedType(8, 4, false), 0, {},
         fixedType(8, 4)},
        {"output: an integer input", {{24, "2"}}, TypeSpec::builtIn(4), 0, {}, TypeSpec::builtIn(4)},
        {"output mode 1", {{24, "1"}}, kQ15, 0, {kShared + "fixptOutTypeError"}, {}},
        {"output mode -2", {{24, "-2"}}, kQ15, 0, {kShared + "fixptOutTypeError"}, {}},
        {"product: dialog lengths", {{24, "3"}, {18, "0"}, {19, "24"}, {20, "20"}}, kQ15, 0, {}, fixedType(24, 20)},
        {"product: the input's", {{24, "3"}, {18, "2"}}, fixedType(12, 9), 0, {}, fixedType(12, 9)},
        {"product mode 1 gives no lengths", {{24, "3"}, {18, "1"}}, kQ15, 0, {fail}, {}},
        {"product mode 4 gives no lengths", {{24, "3"}, {18, "4"}}, kQ15, 0, {fail}, {}},
        // Full precision: the input's lengths plus the coefficients'.
        {"full precision, coefficients at 16 bits best precision", {{24, "3"}}, kQ15, 0, {}, fixedType(32, 30)},
        {"full precision, coefficients of dialog lengths", {{24, "3"}, {15, "0"}, {16, "12"}, {17, "10"}}, kQ15, 0,
         {}, fixedType(28, 25)},
        {"full precision, coefficients at the input's word length", {{24, "3"}, {15, "2"}}, fixedType(12, 4), 0, {},
         fixedType(24, 15)},
        {"full precision, a coefficient of 3 at 16 bits", {{24, "3"}, {1, "[3 -1 0.5 0.25]"}}, kQ15, 0, {},
         fixedType(32, 28)},
        {"full precision, a coefficient of 1 at 16 bits", {{24, "3"}, {1, "[1 -0.5]"}}, kQ15, 0, {},
         fixedType(32, 29)},
        // Beyond 128 bits the host's report comes with the block's.
        {"full precision too wide", {{24, "3"}, {15, "0"}, {16, "100"}, {17, "0"}}, fixedType(64, 0), 0,
         {"Calvora:fixpt:productTooWide", "Calvora:fixpt:prodOutInternalRule"}, {}},
    });
}

TEST(DecimBlockLengthRules, ACoefficientModeWithoutLengths) {
    // Coefficient mode 3 passes the checks but gives no lengths: the
    // full-precision product is the input's alone, and the coefficients get
    // no type, which the host refuses when they become a run-time parameter.
    auto b = decim({{24, "3"}, {15, "3"}});
    // The product takes the input's 16/15 alone, so the output settles on Q15 before the
    // coefficients' run-time parameter fails in the work widths.
    b->offerInput(0, input({8, 2}, 1, 0, kQ15));
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(b->outputPort(0).dataType, b->typeId(kQ15));
    EXPECT_EQ(errors(*b), (std::vector<std::string>{"Calvora:sim:badFixedType", "Calvora:sim:badDataType"}));
    const auto& log = b->callLog();
    // The last callback is the one after mdlSetWorkWidths; this test does not name it.
    EXPECT_EQ(log[log.size() - 2], "mdlSetWorkWidths");
}

TEST(DecimBlockLengthRules, AccumulatorModes) {
    // Eight coefficients, D = 2: a full-precision sum of the eight products
    // of one output takes 7 additions, 8 when the input and the coefficients
    // are both complex: 3 and 4 more bits than the product.
    const std::string eight = "[0.5 0.25 -0.75 0.125 0.375 0.0625 0.1 0.2]";
    const std::string eightComplex = "complex([0.5 0.25 -0.75 0.125 0.375 0.0625 0.1 0.2], [0 0 0 0.5 0 0 0 0])";
    const Params acc = {{24, "4"}, {1, eight}};
    // Adds a case's overrides on top of the accumulator-mode base, in which later entries win.
    auto with = [&](Params extra) {
        Params p = acc;
        for (auto& e : extra) p[e.first] = e.second;
        return p;
    };
    // The table's extra bits fit ceil(log2(additions + 1)): 7 additions need 3 bits and 8 need 4.
    // So 32/30 products give 35/30, dialog products of 24/21 give 27/21, products at the input's
    // 16/15 give 19/15, and when both sides are complex, 36/30. Products of 127 bits plus 3 pass
    // 128.
    runLengthCases({
        {"dialog lengths", with({{21, "0"}, {22, "40"}, {23, "-2"}}), kQ15, 0, {}, fixedType(40, -2)},
        {"the input's", with({{21, "2"}}), fixedType(20, 18), 0, {}, fixedType(20, 18)},
        {"the product's", with({{21, "3"}, {18, "0"}, {19, "24"}, {20, "21"}}), kQ15, 0, {}, fixedType(24, 21)},
        {"mode 1 gives no lengths", with({{21, "1"}}), kQ15, 0, {kShared + "outFixptTypeFailed"}, {}},
        {"full precision over dialog products", with({{18, "0"}, {19, "24"}, {20, "21"}}), kQ15, 0, {},
         fixedType(27, 21)},
        {"full precision over full-precision products", acc, kQ15, 0, {}, fixedType(35, 30)},
        {"full precision, complex input and real coefficients", acc, kQ15, 1, {}, fixedType(35, 30)},
        {"full precision, real input and complex coefficients", with({{1, eightComplex}}), kQ15, 0, {},
         fixedType(35, 30)},
        {"full precision, both complex", with({{1, eightComplex}}), kQ15, 1, {}, fixedType(36, 30)},
        // D does not change the count: every output sums all N products.
        {"full precision with D = 4", with({{2, "4"}}), kQ15, 0, {}, fixedType(35, 30)},
        {"full precision with D = 8", with({{2, "8"}, {7, "2"}}), kQ15, 0, {}, fixedType(35, 30)},
        {"full precision over products of the input's lengths", with({{18, "2"}}), kQ15, 0, {}, fixedType(19, 15)},
        {"full precision too wide", with({{18, "0"}, {19, "127"}, {20, "0"}}), kQ15, 0,
         {"Calvora:fixpt:accumulatorTooWide", "Calvora:fixpt:accumInternalRule"}, {}},
        // Its own full-precision product too wide: only the host's report.
        {"full-precision product too wide", with({{15, "0"}, {16, "100"}, {17, "0"}}), fixedType(64, 0), 0,
         {"Calvora:fixpt:productTooWide"}, {}},
    });
}

TEST(DecimBlockPropagation, DataTypes) {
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
    const std::string notSupported = "Calvora:sim:dataTypeNotSupported";
    const Params dialogOut = {{24, "0"}, {25, "20"}, {26, "10"}};
    // Boolean (built-in 8) and uint8 (built-in 3) are refused, with the type in the report. A
    // fixed-point output must equal the dialog's 20/10 exactly: 20/11 is refused. An int8 output
    // matches dialog lengths of 8/0. With the default output mode, a fixed output offered before
    // the input must match the input's lengths.
    const std::vector<Case> cases = {
        {"nothing offered: double", {}, false, {}, false, {}, {}, kDouble, kDouble},
        {"double input", {}, true, kDouble, false, {}, {}, kDouble, kDouble},
        {"single input", {}, true, TypeSpec::builtIn(1), false, {}, {}, TypeSpec::builtIn(1), TypeSpec::builtIn(1)},
        {"single output first", {}, false, {}, true, TypeSpec::builtIn(1), {}, TypeSpec::builtIn(1),
         TypeSpec::builtIn(1)},
        {"boolean input", {}, true, TypeSpec::builtIn(8), false, {}, {notSupported + "(8)"}, {}, {}},
        {"uint8 output", {}, false, {}, true, TypeSpec::builtIn(3), {notSupported + "(3)"}, {}, {}},
        {"unsigned fixed-point output", {}, false, {}, true, fixedType(16, 15, false), {notSupported + "(9)"}, {},
         {}},
        {"fixed-point output of the dialog's lengths", dialogOut, true, kQ15, true, fixedType(20, 10), {}, kQ15,
         fixedType(20, 10)},
        {"int8 output of the dialog's lengths", {{24, "0"}, {25, "8"}, {26, "0"}}, true, fixedType(12, 3), true,
         TypeSpec::builtIn(2), {}, fixedType(12, 3), TypeSpec::builtIn(2)},
        {"fixed-point output of other lengths", dialogOut, true, kQ15, true, fixedType(20, 11),
         {kShared + "backPropFixptMismatchSpec"}, {}, {}},
        {"an output typed alone", {}, false, {}, true, fixedType(20, 11),
         {kShared + "fixptTypeBackPropError"}, {}, {}},
        {"an output typed before the input must match it", {}, true, kQ15, true, fixedType(20, 10),
         {kShared + "outTypeSettingMismatch"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        PortOffer in = input({8, 2}, 1, 0, c.in);
        // Clearing the flag leaves the input's type open, so only the output's offer, or the
        // defaults, settles it.
        in.typed = c.offerIn;
        b->offerInput(0, in);
        if (c.offerOut) {
            PortOffer out;
            out.typed = true;
            out.type = c.out;
            b->offerOutput(0, out);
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

TEST(DecimBlockPropagation, DefaultDataTypes) {
    auto defaults = [](DirectBlock& d) {
        auto fn = d.get<void (*)(SysObjAdaptorSFun*)>("mdlSetDefaultPortDataTypes");
        return d.run([&](SysObjAdaptorSFun* S) { fn(S); });
    };
    DirectBlock open;
    // With neither port typed, both settle on built-in type 0.
    EXPECT_TRUE(defaults(open).empty());
    EXPECT_EQ(open.block->inputPort(0).dataType, 0);
    EXPECT_EQ(open.block->outputPort(0).dataType, 0);

    DirectBlock inputTyped;
    inputTyped.run([](SysObjAdaptorSFun* S) { sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_INT16); });
    EXPECT_TRUE(defaults(inputTyped).empty());
    // With only the input typed, the defaults leave the output's type open at -1, for the input's
    // callback to set later.
    EXPECT_EQ(inputTyped.block->outputPort(0).dataType, -1);  // left to the input's callback

    // A fixed-point output cannot be derived backwards from the output alone, whether the input is
    // open (-1) or already int16 (4); both are refused.
    for (int inputType : {-1, 4}) {
        DirectBlock outputTyped;
        outputTyped.run([&](SysObjAdaptorSFun* S) {
            sysobj::ssSetInputPortDataType(S, 0, inputType);
            sysobj::ssSetOutputPortDataType(S, 0, sysobj::SS_INT16);
        });
        EXPECT_EQ(defaults(outputTyped), std::vector<std::string>{kShared + "fixptTypeBackPropError"});
    }
}

// ---- Run-time parameters and work vectors -----------------------------------------------------

struct WorkVector {
    std::string name;
    int width;
    TypeSpec type;
    int complexity;
    int usage;
    bool state;
};

// Index vectors are one element of built-in type 6, read as int32_t by the phase-table test. Flag
// vectors are one element of built-in type 8, read as uint8_t. Neither is a discrete state.
WorkVector indexVector(const char* name) { return {name, 1, TypeSpec::builtIn(6), 0, 1, false}; }
WorkVector flagVector(const char* name) { return {name, 1, TypeSpec::builtIn(8), 0, 1, false}; }

// Vectors are compared in registration order, after the count is asserted equal, so an added or
// missing vector fails at once.
void expectWorkVectors(Block& b, const std::vector<WorkVector>& expected) {
    const auto views = b.workVectors();
    ASSERT_EQ(views.size(), expected.size());
    for (size_t k = 0; k < views.size(); ++k) {
        const WorkVector& e = expected[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(views[k].name, e.name);
        EXPECT_EQ(views[k].width, e.width);
        EXPECT_EQ(views[k].dataType, b.typeId(e.type));
        EXPECT_EQ(views[k].complexity, e.complexity);
        EXPECT_EQ(views[k].usage, e.usage);
        EXPECT_EQ(views[k].discreteState, e.state);
    }
}

TEST(DecimBlockWorkWidths, LayoutsPerAlgorithmFramingAndType) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<WorkVector> vectors;
        TypeSpec filt;  // the run-time parameters' types
        TypeSpec ic;
        bool icComplex;
    };
    const TypeSpec d = kDouble, s = TypeSpec::builtIn(1), i16 = TypeSpec::builtIn(4);
    const TypeSpec acc = fixedType(35, 30);  // full precision: 32/30 products, 5 additions
    const WorkVector phase = indexVector("PhaseIdx"), out = indexVector("OutIdx"), coeff = indexVector("CoeffIdx"),
                     tap = indexVector("TapDelayIndex"), wrt = flagVector("wrtBufIdx"), rd = flagVector("readBufIdx");
    // OutBuff and StatesBuff count as discrete states only for a built-in, non-fixed type id of at
    // most 8. Sums never do.
    auto buff = [](int width, TypeSpec t, int cplx) { return WorkVector{"OutBuff", width, t, cplx, 0, t.builtin <= 8 && !t.fixed}; };
    auto sums = [](int width, TypeSpec t, int cplx) { return WorkVector{"Sums", width, t, cplx, 0, false}; };
    auto states = [](int width, TypeSpec t, int cplx) {
        return WorkVector{"StatesBuff", width, t, cplx, 0, t.builtin <= 8 && !t.fixed};
    };
    // oneTap gives N = D = 2, which the algorithm treats as one tap per phase; it has no
    // StatesBuff.
    const Params partial = {{7, "2"}}, oneTap = {{7, "2"}, {1, "[0.5 0.5]"}};
    const Params samples = {{3, "2"}, {4, "2"}};
    auto with = [](Params a, const Params& b) {
        for (auto& e : b) a[e.first] = e.second;
        return a;
    };
    const PortOffer frames = input({8, 2}), column = input({3, 1}, 0);
    const std::string complexCoeffs = "complex([1 2 3 4 5 6], [0 1 0 0 0 0])";
    // Worked widths for the tap delay at the defaults (8-by-2 input, N = 6): OutBuff is 2 x 8 x 2
    // = 32, Sums one per channel, 2, and StatesBuff N per channel, 6 x 2 = 12. The 3-channel
    // sample column gives 3, 3 and 6 x 3 = 18.
    const std::vector<Case> cases = {
        // Frame set: OutBuff holds two frames; the selectors follow the last
        // vector of the algorithm.
        {"tap delay, frames", {}, frames,
         {phase, out, buff(32, d, 0), sums(2, d, 0), coeff, states(12, d, 0), tap, wrt, rd}, d, d, false},
        {"partial sums, frames", partial, frames,
         {phase, out, buff(32, d, 0), sums(6, d, 0), coeff, states(4, d, 0), wrt, rd}, d, d, false},
        {"one tap per phase, frames", oneTap, frames, {phase, out, buff(32, d, 0), sums(2, d, 0), coeff, wrt, rd}, d,
         d, false},
        // Sample set: one sample per channel, no selectors.
        {"tap delay, samples", samples, column,
         {phase, out, buff(3, d, 0), sums(3, d, 0), coeff, states(18, d, 0), tap}, d, d, false},
        {"partial sums, samples", with(samples, partial), column,
         {phase, out, buff(3, d, 0), sums(9, d, 0), coeff, states(6, d, 0)}, d, d, false},
        {"one tap per phase, samples", with(samples, oneTap), column, {phase, out, buff(3, d, 0), sums(3, d, 0), coeff},
         d, d, false},
        {"one-sample frames, multirate", {{3, "2"}}, input({1, 2}), 
         {phase, out, buff(2, d, 0), sums(2, d, 0), coeff, states(12, d, 0), tap}, d, d, false},
        {"samples with D = 1 are the frame set", {{4, "2"}, {2, "1"}}, column,
         {phase, out, buff(6, d, 0), sums(3, d, 0), coeff, states(18, d, 0), tap, wrt, rd}, d, d, false},
        // Complexity: tap states follow the input, partial states the output.
        {"complex input, tap delay", {}, input({8, 2}, 1, 1),
         {phase, out, buff(32, d, 1), sums(2, d, 1), coeff, states(12, d, 1), tap, wrt, rd}, d, d, true},
        {"complex coefficients, tap delay", {{1, complexCoeffs}}, frames,
         {phase, out, buff(32, d, 1), sums(2, d, 1), coeff, states(12, d, 0), tap, wrt, rd}, d, d, true},
        {"complex coefficients, partial sums", with(partial, {{1, complexCoeffs}}), frames,
         {phase, out, buff(32, d, 1), sums(6, d, 1), coeff, states(4, d, 1), wrt, rd}, d, d, true},
        {"single", {}, input({8, 2}, 1, 0, s),
         {phase, out, buff(32, s, 0), sums(2, s, 0), coeff, states(12, s, 0), tap, wrt, rd}, s, s, false},
        // Fixed point: sums and partial states in the accumulator's type; a
        // registered type is no discrete state.
        {"fixed point, tap delay", {}, input({8, 2}, 1, 0, kQ15),
         {phase, out, buff(32, kQ15, 0), sums(2, acc, 0), coeff, states(12, kQ15, 0), tap, wrt, rd}, kQ15, kQ15,
         false},
        {"fixed point, partial sums", partial, input({8, 2}, 1, 0, kQ15),
         {phase, out, buff(32, kQ15, 0), sums(6, acc, 0), coeff, states(4, acc, 0), wrt, rd}, kQ15, kQ15, false},
        {"int16, tap delay", {}, input({8, 2}, 1, 0, i16),
         {phase, out, buff(32, i16, 0), sums(2, fixedType(35, 15), 0), coeff, states(12, i16, 0), tap, wrt, rd},
         kQ15, i16, false},
        {"fixed point, coefficients of dialog lengths", {{15, "0"}, {16, "12"}, {17, "9"}}, input({8, 2}, 1, 0, kQ15),
         {phase, out, buff(32, kQ15, 0), sums(2, fixedType(31, 24), 0), coeff, states(12, kQ15, 0), tap, wrt, rd},
         fixedType(12, 9), kQ15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        expectWorkVectors(*b, c.vectors);
        const auto rtp = b->runTimeParams();
        ASSERT_EQ(rtp.size(), 2u);
        EXPECT_EQ(rtp[0].name, "FILT");
        EXPECT_EQ(rtp[0].dialogIndex, 1);
        EXPECT_EQ(rtp[0].dataType, b->typeId(c.filt));
        // FILT is complex exactly when the coefficient literal starts with "complex". IC follows
        // the output's complexity, so a complex input also makes IC complex.
        EXPECT_EQ(rtp[0].complex, c.params.count(1) && c.params.at(1).rfind("complex", 0) == 0);
        EXPECT_EQ(rtp[1].name, "IC");
        EXPECT_EQ(rtp[1].dialogIndex, 6);
        EXPECT_EQ(rtp[1].dataType, b->typeId(c.ic));
        EXPECT_EQ(rtp[1].complex, c.icComplex);
    }
}

TEST(DecimBlockWorkWidths, ChecksAndRefusals) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<std::string> reports;
        bool filtRegistered;  // run-time parameter FILT made before the stop
        const char* inject = nullptr;
        int occurrence = 1;
    };
    const PortOffer q15 = input({8, 2}, 1, 0, kQ15);
    const Params object = {{0, "2"}, {8, "2"}};
    auto with = [](Params a, const Params& b) {
        for (auto& e : b) a[e.first] = e.second;
        return a;
    };
    // Worked mismatch arguments: a 12-bit object word length against a Q15 input reports (12, -3,
    // 16), that is, the object's word and fraction lengths, then the input's word length. A
    // fraction length of -3 reports (16, -3, 15), with the input's fraction length last.
    const std::vector<Case> cases = {
        // Reported, and the set-up goes on until the initial conditions are read.
        {"element channels of a frame-based multirate input", {{3, "2"}, {4, "2"}}, input({4, 1}, 1),
         {kShared + "inNotSampForElemChan"}, true},
        {"complex initial conditions of a real output", {{6, "complex(1, 2)"}}, input({8, 2}),
         {kDsp + "cpxOutBufInitCondNotAllow"}, true},
        // A fixed-point input must have the filter object's lengths; the
        // fraction length is signed.
        {"filter object: word length", with(object, {{9, "12"}, {10, "-3"}}), q15,
         {kDsp + "inFltWdLenMismatch(12, -3, 16)"}, false},
        {"filter object: fraction length", with(object, {{10, "-3"}}), q15, {kDsp + "inFltFraLenMismatch(16, -3, 15)"},
         false},
        {"refused run-time parameters", {}, input({8, 2}), {kRefused, kShared + "rtpAllocFailed"}, false,
         "ssSetNumRunTimeParams"},
        {"refused work vectors", {}, input({8, 2}), {kRefused}, true, "ssSetNumDWork", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        if (c.inject) b->injectFailure(c.inject, c.occurrence);
        // Each refusal comes out of mdlSetWorkWidths, which mdlTerminate follows. No work vector
        // is left, and FILT is defined only in the cases that got as far as the initial
        // conditions.
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        const auto& log = b->callLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "mdlSetWorkWidths");
        EXPECT_EQ(log.back(), "mdlTerminate");
        EXPECT_TRUE(b->workVectors().empty());
        const auto rtp = b->runTimeParams();
        EXPECT_EQ(!rtp.empty() && rtp[0].defined, c.filtRegistered);
        expectCatalogued(*b);
    }

    // The filter object's lengths matter only for fixed-point arithmetic and
    // a fixed-point input.
    for (const auto& p : {with(object, {{10, "-3"}, {8, "1"}}), with(object, {{10, "-3"}, {0, "1"}})}) {
        auto b = decim(p);
        b->offerInput(0, q15);
        EXPECT_TRUE(b->setup()) << joined(errors(*b));
    }
    auto b = decim(with(object, {{10, "-3"}}));
    b->offerInput(0, input({8, 2}));
    EXPECT_TRUE(b->setup()) << joined(errors(*b));
}

TEST(DecimBlockWorkWidths, WidthsBeyondTheIntRangeAreRefused) {
    // 65536 channels with 65536 coefficients each: 2^32 tap states.
    auto b = decim({{3, "2"}, {4, "2"}});
    // 65536 channels, each with 65536 tap states, is 2^32 elements. The product is beyond the int
    // range, so work widths refuse before any vector is made.
    b->setDialogParam(1, calvora_test::makeDouble({1, 65536}, std::vector<double>(65536, 0.5)));
    b->offerInput(0, input({65536, 1}, 0));
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(errors(*b), std::vector<std::string>{kShared + "memoryAllocationFailed"});
    EXPECT_TRUE(b->workVectors().empty());
}

TEST(DecimBlockWorkWidths, FrameUpgradeWarning) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        bool warned;
    };
    // Inherited framing (popup 4 set to 3) warns when the input is sample based, or when it is
    // frame based with a multirate option. Neither a single-rate frame input nor a scalar warns.
    const std::vector<Case> cases = {
        {"inherited, sample based", {{4, "3"}, {3, "2"}}, input({4, 1}, 0), true},
        {"inherited, frame based, multirate", {{4, "3"}, {3, "2"}}, input({4, 1}, 1), true},
        {"inherited, frame based, single rate", {{4, "3"}}, input({4, 1}, 1), false},
        {"inherited, a scalar", {{4, "3"}, {3, "2"}}, input({1, 1}, 0), false},
        {"frame based", {{3, "2"}}, input({4, 1}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(b->setting("ssSetWarnForFrameUpgrade"), c.warned ? "()" : "");
    }
}

// ---- Initial conditions ---------------------------------------------------------------------------

TEST(DecimBlockInitialConditions, PhaseTable) {
    struct Case {
        const char* what;
        int algorithm, d;
        std::string coeffs, phase;
        int phaseIdx, coeffIdx, tapDelayIndex;  // tap -1: no such vector
    };
    const std::string eight = "[1 2 3 4 5 6 7 8]", ten = "[1 2 3 4 5 6 7 8 9 10]";
    // Worked from the formula above with D = 4 and N = 8, so L = 2. Offset -1 becomes 3, giving
    // tap 3, PhaseIdx (3 - 1) mod 4 = 2 and CoeffIdx 4. Offset 5 becomes 1, giving tap 1 and
    // PhaseIdx 0. Offset -9 has 4 added twice to -1, then becomes 3. The offset -2^31 with D = 3
    // is 1 mod 3, so tap 1 and PhaseIdx 0.
    const std::vector<Case> cases = {
        // Tap delay: the phase offset brought into 0 .. D - 1 (D added while
        // negative, then modulo D) is the tap index; PhaseIdx (D - 1 + phase)
        // mod D; CoeffIdx PhaseIdx L, which is (N - L + phase L) mod N when
        // D divides N.
        {"offset -1, D = 4", 1, 4, eight, "-1", 2, 4, 3},
        {"offset 0: the first sample completes a group", 1, 4, eight, "0", 3, 6, 0},
        {"offset 5", 1, 4, eight, "5", 0, 0, 1},
        {"offset -9", 1, 4, eight, "-9", 2, 4, 3},
        {"offset truncated toward zero", 1, 4, eight, "-1.5", 2, 4, 3},
        {"offset 2.7", 1, 4, eight, "2.7", 1, 2, 2},
        {"offset NaN", 1, 4, eight, "NaN", 3, 6, 0},
        {"offset -2^31", 1, 3, "[1 2 3 4 5 6]", "-2147483648", 0, 0, 1},
        {"offset -1e300", 1, 3, "[1 2 3 4 5 6]", "-1e300", 0, 0, 1},
        {"D not dividing N, offset 0: row 3 from its start", 1, 4, ten, "0", 3, 6, 0},
        {"D not dividing N, offset 1", 1, 4, ten, "1", 0, 0, 1},
        {"D not dividing N, offset 3", 1, 4, ten, "3", 2, 4, 3},
        {"D = 1", 1, 1, "[1 2 3]", "5", 0, 0, 0},
        // Partial sums start at phase 0 whatever the offset.
        {"partial sums", 2, 4, eight, "3", 0, 0, -1},
        {"one tap per phase", 2, 4, "[1 2 3 4]", "-1", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim({{7, std::to_string(c.algorithm)},
                        {2, std::to_string(c.d)},
                        {1, c.coeffs},
                        {5, c.phase}});
        // An input of 2D rows keeps every D a divisor of the frame, so only the phase offset
        // changes between cases.
        b->offerInput(0, input({2 * c.d, 1}));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(dwork<int32_t>(*b, "PhaseIdx"), c.phaseIdx);
        EXPECT_EQ(dwork<int32_t>(*b, "CoeffIdx"), c.coeffIdx);
        // Every case starts OutIdx at 0, whatever the algorithm or offset.
        EXPECT_EQ(dwork<int32_t>(*b, "OutIdx"), 0);
        EXPECT_EQ(hasWorkVector(*b, "TapDelayIndex"), c.tapDelayIndex >= 0);
        if (c.tapDelayIndex >= 0) {
            EXPECT_EQ(dwork<int32_t>(*b, "TapDelayIndex"), c.tapDelayIndex);
        }
    }
}

TEST(DecimBlockInitialConditions, BufferSelectorsPerRateTaskingAndFraming) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        bool selectors;
        uint8_t wrt;  // readBufIdx always starts at 1
    };
    const std::vector<Case> cases = {
        {"frames, single rate", {}, input({8, 2}), true, 1},
        {"frames, multirate: one frame behind", {{3, "2"}}, input({8, 2}), true, 0},
        {"inherited frames, multirate", {{3, "2"}, {4, "3"}}, input({8, 2}, 1), true, 0},
        {"samples with D = 1", {{4, "2"}, {2, "1"}}, input({3, 1}, 0), true, 1},
        {"samples, multirate", {{3, "2"}, {4, "2"}}, input({3, 1}, 0), false, 0},
        {"inherited samples, multirate", {{3, "2"}, {4, "3"}}, input({3, 2}, 0), false, 0},
        {"one-sample frames, multirate", {{3, "2"}}, input({1, 2}), false, 0},
    };
    // Each framing is run under all three taskings, and the selectors must not change between
    // them.
    for (const Case& c : cases)
        for (Tasking tasking : {Tasking::Single, Tasking::Eager, Tasking::Deadline}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", tasking " << static_cast<int>(tasking));
            auto b = decim(c.params);
            b->offerInput(0, c.in);
            b->setTasking(tasking);
            ASSERT_TRUE(b->setup()) << joined(errors(*b));
            EXPECT_EQ(hasWorkVector(*b, "wrtBufIdx"), c.selectors);
            EXPECT_EQ(hasWorkVector(*b, "readBufIdx"), c.selectors);
            if (c.selectors) {
                EXPECT_EQ(dwork<uint8_t>(*b, "wrtBufIdx"), c.wrt);
                EXPECT_EQ(dwork<uint8_t>(*b, "readBufIdx"), 1);
            }
        }
}

TEST(DecimBlockInitialConditions, OutputBufferAndItsInitialConditions) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        std::vector<double> outBuff;  // as doubles, real and imaginary parts in turn
    };
    auto repeat = [](std::vector<double> head, size_t n, double v) {
        head.resize(head.size() + n, v);
        return head;
    };
    // counting holds 1 to 16, one value per element of the 8-by-2 output, and countingLiteral
    // writes the same values as a row vector for the dialog.
    std::vector<double> counting(16);
    for (int k = 0; k < 16; ++k) counting[static_cast<size_t>(k)] = k + 1;
    std::string countingLiteral = "[";
    for (int k = 1; k <= 16; ++k) countingLiteral += std::to_string(k) + (k < 16 ? " " : "]");
    // A multirate frame OutBuff is two 16-element frames. The first frame is zeros and the second
    // holds the initial conditions, so fullIC is 16 zeros followed by 1 to 16.
    std::vector<double> fullIC(16, 0.0);
    fullIC.insert(fullIC.end(), counting.begin(), counting.end());
    // Complex coefficients make the output complex, so OutBuff holds 64 doubles: 32 zeros for the
    // first frame, then the pair (1, -2) for each of the 16 elements.
    std::vector<double> complexIC(32, 0.0);
    for (int k = 0; k < 16; ++k) {
        complexIC.push_back(1);
        complexIC.push_back(-2);
    }
    const std::vector<Case> cases = {
        // Multirate frames: the second half of OutBuff holds the initial
        // conditions, one value for all or one per element.
        {"multirate, one value", {{3, "2"}, {6, "7"}}, input({8, 2}), repeat(std::vector<double>(16, 0.0), 16, 7)},
        {"multirate, one value per element", {{3, "2"}, {6, countingLiteral}}, input({8, 2}), fullIC},
        {"multirate, complex", {{3, "2"}, {6, "complex(1, -2)"}, {1, "complex([1 2], [0 1])"}}, input({8, 2}),
         complexIC},
        {"multirate, a real value for a complex output", {{3, "2"}, {6, "7"}}, input({8, 2}, 1, 1),
         [] {
             std::vector<double> v(32, 0.0);
             for (int k = 0; k < 16; ++k) {
                 v.push_back(7);
                 v.push_back(0);
             }
             return v;
         }()},
        // Elsewhere OutBuff starts at zero.
        {"single rate", {{6, "7"}}, input({8, 2}), std::vector<double>(32, 0.0)},
        {"single rate, one value per element", {{6, countingLiteral}}, input({8, 2}), std::vector<double>(32, 0.0)},
        {"samples, multirate", {{3, "2"}, {4, "2"}, {6, "7"}}, input({3, 1}, 0), std::vector<double>(3, 0.0)},
    };
    // Single and eager tasking must fill OutBuff the same way.
    for (const Case& c : cases)
        for (Tasking tasking : {Tasking::Single, Tasking::Eager}) {
            SCOPED_TRACE(c.what);
            auto b = decim(c.params);
            b->offerInput(0, c.in);
            b->setTasking(tasking);
            ASSERT_TRUE(b->setup()) << joined(errors(*b));
            EXPECT_EQ(doubles(*b, "OutBuff"), c.outBuff);
        }
}

TEST(DecimBlockInitialConditions, ResetRestoresEveryVector) {
    // Phase offset 1 and an initial condition of 7 make the starting contents differ from zero, so
    // a reset that only cleared memory would fail.
    auto b = decim({{3, "2"}, {6, "7"}, {5, "1"}});
    b->offerInput(0, input({8, 2}));
    ASSERT_TRUE(b->setup());
    const auto before = b->workVectors();
    std::vector<std::vector<uint8_t>> initial;
    // Each vector's starting bytes are saved, then overwritten with a fill pattern, so a reset
    // must restore every byte itself rather than leave the vector as it was.
    for (const auto& w : before) {
        const uint8_t* p = static_cast<const uint8_t*>(w.data);
        initial.emplace_back(p, p + w.bytes);
        std::memset(w.data, 0x5A, w.bytes);
    }
    ASSERT_TRUE(b->reset());
    const auto after = b->workVectors();
    ASSERT_EQ(after.size(), initial.size());
    for (size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE(after[k].name);
        const uint8_t* p = static_cast<const uint8_t*>(after[k].data);
        EXPECT_EQ(std::vector<uint8_t>(p, p + after[k].bytes), initial[k]);
    }
}

TEST(DecimBlockInitialConditions, CountsThatFitNeitherRule) {
    // Three values for sixteen elements; none at all.
    for (const char* ic : {"[1 2 3]", "[]"}) {
        SCOPED_TRACE(ic);
        auto b = decim({{6, ic}});
        b->offerInput(0, input({8, 2}));
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), std::vector<std::string>{kDsp + "outBufIntCondWrongDims"});
        const auto& log = b->callLog();
        // The refusal comes from mdlInitializeConditions, with one further callback logged after
        // it.
        EXPECT_EQ(log[log.size() - 2], "mdlInitializeConditions");
        // Refused before any work vector is touched: PhaseIdx would be D - 1.
        EXPECT_EQ(dwork<int32_t>(*b, "PhaseIdx"), 0);
    }
}

// ---- Code-generation settings ---------------------------------------------------------------------

struct Write {
    std::string call, name;
    int dataType;
    double value;
};

// Copies the recorded code-generation writes in order, so that a mismatch names the setting that
// differs.
std::vector<Write> writes(const Block& b) {
    std::vector<Write> v;
    for (const auto& w : b.qgwWrites()) v.push_back({w.call, w.name, w.dataType, w.value});
    return v;
}

void expectWrites(const Block& b, const std::vector<Write>& expected) {
    const auto got = writes(b);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(got[k].call, expected[k].call);
        EXPECT_EQ(got[k].name, expected[k].name);
        EXPECT_EQ(got[k].dataType, expected[k].dataType);
        EXPECT_EQ(got[k].value, expected[k].value);
    }
}

const std::string kSettings = "ssWriteQGWParamSettings", kPair = "ssWriteQGWNameValuePair";

// The three writes every code generation starts with, in this order: the decimation factor, the
// frame flag and the algorithm number, each with its data-type id.
std::vector<Write> parameterSettings(int factor, int frameBased, int algorithm) {
    return {{kSettings, "DFACTOR", 6, double(factor)},
            {kSettings, "INFRAMEBASED", 2, double(frameBased)},
            {kSettings, "FIRDNALGO", 2, double(algorithm)}};
}

TEST(DecimBlockCodeGeneration, ParameterSettingsOfAFloatingInput) {
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        int factor, frameBased, algorithm;
    };
    // Dialog algorithm 2 with N = D writes algorithm 3, and inherited framing writes the frame
    // flag of the input actually offered: 1 for frames, 0 for samples.
    const std::vector<Case> cases = {
        {"tap delay, frames", {}, input({8, 2}), 2, 1, 1},
        {"partial sums", {{7, "2"}, {2, "3"}}, input({6, 2}), 3, 1, 2},
        {"one tap per phase", {{7, "2"}, {1, "[1 2]"}}, input({8, 2}), 2, 1, 3},
        {"samples", {{3, "2"}, {4, "2"}}, input({3, 1}, 0), 2, 0, 1},
        {"inherited frames", {{4, "3"}}, input({8, 2}, 1), 2, 1, 1},
        {"inherited samples", {{4, "3"}, {3, "2"}}, input({8, 2}, 0), 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = decim(c.params);
        b->offerInput(0, c.in);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        ASSERT_TRUE(b->runQGW()) << joined(errors(*b));
        expectWrites(*b, parameterSettings(c.factor, c.frameBased, c.algorithm));
    }
}

TEST(DecimBlockCodeGeneration, RoundingSaturationAndTypesOfAFixedPointInput) {
    // Maps rounding popups 1 to 7, by index rounding - 1, to the value written for
    // FixPtRoundingMode. The overflow popup is written minus one.
    const int hostRounding[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int rounding = 1; rounding <= 7; ++rounding)
        for (int overflow = 1; overflow <= 2; ++overflow) {
            SCOPED_TRACE(::testing::Message() << "rounding " << rounding << ", overflow " << overflow);
            auto b = decim({{27, std::to_string(rounding)}, {28, std::to_string(overflow)}, {7, "2"},
                            {18, "0"}, {19, "24"}, {20, "20"}});
            b->offerInput(0, input({8, 2}, 1, 0, kQ15));
            ASSERT_TRUE(b->setup()) << joined(errors(*b));
            ASSERT_TRUE(b->runQGW()) << joined(errors(*b));
            // Coefficients at 16 bits best precision; accumulator of 24-bit
            // products over 5 additions.
            const int coeff = b->typeId(kQ15), prod = b->typeId(fixedType(24, 20)),
                      acc = b->typeId(fixedType(27, 20));
            // A fixed-point input adds six name-value writes after the three settings: rounding,
            // saturation, then the coefficient, product, accumulator and polyphase accumulator
            // types. The last two name the same type.
            auto expected = parameterSettings(2, 1, 2);
            expected.insert(expected.end(), {{kPair, "FixPtRoundingMode", 0, double(hostRounding[rounding - 1])},
                                             {kPair, "FixPtSaturationMode", 0, double(overflow - 1)},
                                             {kPair, "CFF_DATA_TYPE", 6, double(coeff)},
                                             {kPair, "PROD_DATA_TYPE", 6, double(prod)},
                                             {kPair, "ACC_DATA_TYPE", 6, double(acc)},
                                             {kPair, "POLYACC_DATA_TYPE", 6, double(acc)}});
            expectWrites(*b, expected);
        }
}

TEST(DecimBlockCodeGeneration, RefusedWrites) {
    struct Case {
        const char* service;
        int occurrence;
        std::vector<std::string> reports;
        std::vector<std::string> written;  // names, in order
    };
    const std::string writing = kShared + "errorWritingSettings";
    const std::vector<std::string> settings = {"DFACTOR", "INFRAMEBASED", "FIRDNALGO"};
    auto plus = [&](std::vector<std::string> more) {
        std::vector<std::string> v = settings;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // Occurrence k fails the k-th name-value write, and a refused write is not recorded. When
    // rounding (1) is refused, saturation is skipped but the coefficient type is still written.
    // When saturation (2) is refused, the coefficient type is written and nothing follows. A
    // refused type write stops everything after it.
    const std::vector<Case> cases = {
        // The parameter settings: the host's refusal alone, nothing written.
        {"ssWriteQGWParamSettings", 1, {kRefused}, {}},
        // Rounding or saturation: reported, the coefficients' type still
        // written, then the pending error stops the rest.
        {kPair.c_str(), 1, {kRefused, writing}, plus({"CFF_DATA_TYPE"})},
        {kPair.c_str(), 2, {kRefused, writing}, plus({"FixPtRoundingMode", "CFF_DATA_TYPE"})},
        // A data type: reported, and the rest stops.
        {kPair.c_str(), 3, {kRefused, writing}, plus({"FixPtRoundingMode", "FixPtSaturationMode"})},
        {kPair.c_str(), 4, {kRefused, writing},
         plus({"FixPtRoundingMode", "FixPtSaturationMode", "CFF_DATA_TYPE"})},
        {kPair.c_str(), 5, {kRefused, writing},
         plus({"FixPtRoundingMode", "FixPtSaturationMode", "CFF_DATA_TYPE", "PROD_DATA_TYPE"})},
        {kPair.c_str(), 6, {kRefused, writing},
         plus({"FixPtRoundingMode", "FixPtSaturationMode", "CFF_DATA_TYPE", "PROD_DATA_TYPE", "ACC_DATA_TYPE"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.service << " #" << c.occurrence);
        auto b = decim();
        b->offerInput(0, input({8, 2}, 1, 0, kQ15));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        b->injectFailure(c.service, c.occurrence);
        EXPECT_FALSE(b->runQGW());
        EXPECT_EQ(errors(*b), c.reports);
        std::vector<std::string> names;
        for (const auto& w : b->qgwWrites()) names.push_back(w.name);
        EXPECT_EQ(names, c.written);
        expectCatalogued(*b);
    }
}

TEST(DecimBlockCodeGeneration, ALengthRuleFailureStopsTheStart) {
    // A full-precision product beyond 128 bits (the accumulator of dialog
    // lengths lets the work widths pass): the start reports it, the host's
    // report and the block's, and builds no simulation object, so the block
    // never reaches code generation.
    auto b = decim({{15, "0"}, {16, "100"}, {17, "0"}, {21, "0"}, {24, "0"}, {25, "16"}, {26, "0"}});
    b->offerInput(0, input({8, 2}, 1, 0, fixedType(64, 0)));
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(errors(*b),
              (std::vector<std::string>{"Calvora:fixpt:productTooWide", "Calvora:fixpt:prodOutInternalRule"}));
    const std::vector<std::string>& calls = b->callLog();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "mdlStart");
    EXPECT_EQ(calls.back(), "mdlTerminate");
    // A failed start leaves no object for later callbacks or code generation.
    EXPECT_EQ(b->userData(), nullptr);
}

// ---- Output steps and termination -----------------------------------------------------------------

struct RecordingObject : MultiRateDSPSFcnCache {
    std::vector<int>* tasks;
    int* destroyed;
    RecordingObject(std::vector<int>* t, int* d) : tasks(t), destroyed(d) {}
    ~RecordingObject() override { ++*destroyed; }
    void outputs(int tid) override { tasks->push_back(tid); }
};

// The start's object deleted (as a start that failed would leave none):
// the output steps then write nothing.
TEST(DecimBlockOutputs, WithoutAnObjectAStepWritesNothing) {
    auto b = decim({{3, "2"}});
    // A single 4-by-1 frame of four doubles is fed to the input for the steps below.
    b->setInputFrames(0, {[] {
                          Signal s;
                          s.type = kDouble;
                          s.dims = {4, 1};
                          const double v[4] = {1, 2, 3, 4};
                          s.bytes.resize(sizeof v);
                          std::memcpy(s.bytes.data(), v, sizeof v);
                          return s;
                      }()},
                      true);
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    // Running filterBlockTerminate directly deletes the start's object and clears the user data
    // while the block stays set up.
    ASSERT_TRUE(b->runInContext([](SysObjAdaptorSFun* S) { filterBlockTerminate(S); }));
    EXPECT_EQ(b->userData(), nullptr);
    ASSERT_TRUE(b->step(4));
    EXPECT_EQ(b->outputCalls(), 4);
    // Every captured output is 32 zero bytes, four doubles of zero, since no object ran to fill
    // them.
    for (const auto& hit : b->takeCaptured()) EXPECT_EQ(hit.value.bytes, std::vector<uint8_t>(32, 0));
}

TEST(DecimBlockOutputs, StepsRunTheObjectPerTaskAndTerminateDeletesItOnce) {
    struct Case {
        Tasking tasking;
        std::vector<int> tasks;
    };
    // Input every tick, output every second: the slow task joins at even ticks.
    const std::vector<Case> cases = {
        {Tasking::Single, {0, 0, 0, 0}},
        {Tasking::Eager, {0, 1, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> tasks;
        int destroyed = 0;
        auto b = decim({{3, "2"}});
        b->offerInput(0, input({4, 1}));
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        // Start built the block's own object; replace it by the recording one.
        inContext(*b, [&](SysObjAdaptorSFun* S) {
            // The start's object is deleted through its base pointer before the recording object
            // takes its place, so no object is left behind.
            delete static_cast<DSPSFcnCache*>(sysobj::ssGetUserData(S));
            sysobj::ssSetUserData(S, new RecordingObject(&tasks, &destroyed));
        });
        ASSERT_TRUE(b->step(4));
        EXPECT_EQ(tasks, c.tasks);
        // Terminate deletes the object once and clears the user data, so destroying the block
        // afterwards finds nothing left to delete.
        b->terminate();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(b->userData(), nullptr);
        b.reset();
        EXPECT_EQ(destroyed, 1);
    }
}

// ---- Data-attribute builder ---------------------------------------------------------------------------

TEST(DecimBlockAttributes, FromTheTypeTheBlockSettingsAndTheRules) {
    // Dialog products of 24/20; accumulator over 5 additions: 27/20. Rounding
    // popup 3 is floor; overflow popup 2 saturates.
    auto b = decim({{18, "0"}, {19, "24"}, {20, "20"}, {27, "3"}, {28, "2"}});
    b->offerInput(0, input({8, 2}, 1, 0, kQ15));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    const int q15 = b->typeId(kQ15), unsignedType = b->typeId(fixedType(10, 2, false));
    inContext(*b, [&](SysObjAdaptorSFun* S) {
        using KRNDSPFixpt::DSPDataAttributesHandle;
        // Every build passes the same names, a complex flag, wrap and round as the fallback modes,
        // and 1 for the last argument. Zero product or accumulator lengths ask for the block's
        // rules.
        auto build = [&](int dtype, uint32_t pw, int32_t pf, uint32_t aw, int32_t af) {
            return attribsFromSettings(S, dtype, true, "Input", pw, pf, aw, af, "Product output", "Accumulator",
                                       FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_ROUND, 1);
        };
        struct Expected {
            uint32_t w;
            int32_t f;
            uint32_t aw;
            int32_t af;
            uint32_t pw;
            int32_t pf;
            fxpModeOverflow_tag overflow;
            fxpModeRounding_tag rounding;
            bool isComplex, isSigned;
            std::string role;
            int overrideMode;
        };
        auto expect = [&](const DSPDataAttributesHandle& h, const Expected& e) {
            EXPECT_EQ(h.getWordLength(), e.w);
            EXPECT_EQ(h.getFracLength(), e.f);
            EXPECT_EQ(h.getAccumWordLength(), e.aw);
            EXPECT_EQ(h.getAccumFracLength(), e.af);
            EXPECT_EQ(h.getProdWordLength(), e.pw);
            EXPECT_EQ(h.getProdFracLength(), e.pf);
            EXPECT_EQ(h.getOverflowMode(), e.overflow);
            EXPECT_EQ(h.getRoundingMode(), e.rounding);
            EXPECT_EQ(h.isComplex(), e.isComplex);
            EXPECT_EQ(h.isSigned(), e.isSigned);
            EXPECT_EQ(h.getRoleName(), e.role);
            EXPECT_EQ(h.getProductName(), "Product output");
            EXPECT_EQ(h.getAccumName(), "Accumulator");
            EXPECT_EQ(h.getOverrideMode(), e.overrideMode);
            EXPECT_EQ(h.getBlock(), S);
        };
        // The block's settings give saturate and floor, which fixed-point and integer types take.
        // Double and boolean keep the fallback modes.
        const auto sat = FXP_OVERFLOW_MODE_SATURATE;
        const auto floor = FXP_ROUNDING_FLOOR;
        {
            SCOPED_TRACE("invalid type");
            // A type id that does not exist gives all-zero lengths, the fallback modes, no
            // complexity, an empty role and an override mode of 2.
            expect(build(-10, 9, 9, 9, 9), {0, 0, 0, 0, 0, 0, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_ROUND, false,
                                            false, "", 2});
        }
        {
            SCOPED_TRACE("lengths from the rules");
            // Zero lengths take the block's rules: products of 24/20 and an accumulator of 24 + 3
            // = 27 bits. The input's 16/15 comes from the type itself.
            expect(build(q15, 0, 0, 0, 0), {16, 15, 27, 20, 24, 20, sat, floor, true, true, "Input", 1});
        }
        {
            SCOPED_TRACE("lengths given");
            expect(build(q15, 10, 5, 12, 6), {16, 15, 12, 6, 10, 5, sat, floor, true, true, "Input", 1});
        }
        {
            SCOPED_TRACE("unsigned type");
            // The word and fraction lengths of 10/2 and the unsigned flag come from the type,
            // while the product and accumulator lengths given here are kept.
            expect(build(unsignedType, 10, 5, 12, 6), {10, 2, 12, 6, 10, 5, sat, floor, true, false, "Input", 1});
        }
        {
            SCOPED_TRACE("int8");
            expect(build(sysobj::SS_INT8, 0, 0, 0, 0), {8, 0, 27, 20, 24, 20, sat, floor, true, true, "Input", 1});
        }
        {
            SCOPED_TRACE("double: the defaults, no product or accumulator");
            expect(build(sysobj::SS_DOUBLE, 10, 5, 12, 6),
                   {0, 0, 0, 0, 0, 0, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_ROUND, true, true, "Input", 1});
        }
        {
            SCOPED_TRACE("boolean: lengths from the rules, default modes");
            // Boolean is treated as a 1-bit unsigned word with the rule lengths, but it keeps the
            // fallback modes, like double.
            expect(build(sysobj::SS_BOOLEAN, 0, 0, 0, 0),
                   {1, 0, 27, 20, 24, 20, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_ROUND, true, false, "Input", 1});
        }
    });
}

// ---- Identifiers and injected failures ----------------------------------------------------------------

TEST(DecimBlockCatalog, EveryIdentifierInTheSourcesIsCatalogued) {
    // The catalogue check must find more than 30 identifiers in these four sources, so an empty
    // scan cannot pass.
    EXPECT_GT(block_test::expectSourcesCatalogued({"/sfun/decimblock.cpp", "/sfun/decim/decim_settings.cpp",
                                                   "/sfun/decim/decim_lengths.cpp",
                                                   "/sfun/shared/multirate_filter.cpp"}),
              30);
}

TEST(DecimBlockSetup, InjectedFailuresStopTheSequenceCleanly) {
    struct Case {
        const char* service;
        int occurrence;
        const char* lastCallback;
    };
    // The second failure of ssSetInputPortDimensionInfo falls in the input's dimension callback,
    // the first having been in mdlInitializeSizes. Each case must give only the host's refusal and
    // stop in the named callback.
    const std::vector<Case> cases = {
        {"registerSFunctionParams", 1, "mdlInitializeSizes"},
        {"ssSetNumInputPorts", 1, "mdlInitializeSizes"},
        {"ssSetInputPortDimensionInfo", 1, "mdlInitializeSizes"},
        {"ssSetNumOutputPorts", 1, "mdlInitializeSizes"},
        {"ssSetOutputPortDimensionInfo", 1, "mdlInitializeSizes"},
        {"ssSetNumDWork", 1, "mdlInitializeSizes"},
        {"dspParam", 1, "mdlCheckParameters"},
        {"ssSetInputPortDimensionInfo", 2, "mdlSetInputPortDimensionInfo"},
        {"ssSetOutputPortMatrixDimensions", 1, "mdlSetInputPortDimensionInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.service << " #" << c.occurrence);
        auto b = decim();
        b->offerInput(0, input({8, 2}));
        b->injectFailure(c.service, c.occurrence);
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), std::vector<std::string>{kRefused});
        EXPECT_EQ(b->callLog().back(), c.lastCallback);
        // A stop inside mdlInitializeSizes must come before the options are recorded, so that
        // setting stays empty.
        if (std::string(c.lastCallback) == "mdlInitializeSizes") {
            EXPECT_EQ(b->setting("ssSetOptions"), "");  // the set-up stopped before its options
        }
    }
}

}  // namespace
