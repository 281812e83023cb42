// cascadeblock through the block simulator: set-up, parameter checks,
// propagation of dimensions, frames, complexity and data types, the
// fixed-point resolvers, run-time parameters, work vectors, initial
// conditions and termination. The settings and resolvers are also called
// directly (the same sources the module compiles) where no callback shows
// their result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "biquad/block_settings.h"
#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "filter_block.h"
#include "host_testing.h"
#include "sim_engine.h"

namespace {

using host::sim::Block;
using host::sim::Order;
using host::sim::PortOffer;
using host::sim::Report;
using host::sim::RunTimeParamView;
using host::sim::TypeSpec;
using host::sim::WorkVectorView;
using sysobj::DimsInfo_tag;
using sysobj::SysObjAdaptorSFun;

using block_test::Params;

// Two sections from the dialog in direct form II, frame based, with
// distinct fixed-point settings so that a swapped length shows.
const char* const kDefaults[PRM_COUNT] = {
    "1",                                                      // 0 coefficients from the dialog
    "2",                                                      // 1 direct form II
    "[1 0.5 0.25 1 -0.75 0.5; 0.5 -1 0.5 1 0.25 -0.125]",     // 2 two sections
    "[2 1 0.5]",                                              // 3 scale values
    "0",                                                      // 4 no unity-scale optimisation
    "1",                                                      // 5 scale-value port
    "0", "0", "0",                                            // 6-8 initial conditions
    "1",                                                      // 9 columns are channels
    "1", "16", "15",                                          // 10-12 filter object
    "13", "12",                                               // 13-14 denominator and scale FL
    "2", "2", "20", "12", "24", "11",                         // 15-20 section input and output
    "2", "14", "10",                                          // 21-23 multiplicand
    "28", "27", "9",                                          // 24-26 denominator product, accumulator, state FL
    "0", "16", "14",                                          // 27-29 coefficients
    "0", "32", "29",                                          // 30-32 product output
    "0", "40", "30",                                          // 33-35 accumulator
    "0", "18", "15",                                          // 36-38 state
    "0", "17", "13",                                          // 39-41 output
    "3", "2",                                                 // 42-43 rounding, overflow
};

// Parameter 0 at 2 takes the coefficients from ports. With parameter 5 left at its default of 1,
// the port-count test shows four inputs: signal, numerator, denominator and scale values. Tests
// merge further settings into it through with().
const Params kPorts = {{0, "2"}};

// Literals of the tests: n values from 1 (shaped when dims are given), and
// an array of one value.
std::string dimsText(const std::vector<int>& dims) {
    // Joins the dimensions with single spaces inside brackets, so {6, 2} gives "[6 2]". This is
    // the size argument that seq and ones hand to reshape.
    std::string t;
    for (int d : dims) t += (t.empty() ? "" : " ") + std::to_string(d);
    return "[" + t + "]";
}
// Writes 1 to n as one row literal. With dims given, it wraps that row in reshape, so seq(6, {2,
// 3}) gives "reshape([1 2 3 4 5 6], [2 3])" and seq(5) gives "[1 2 3 4 5]".
std::string seq(int n, const std::vector<int>& dims = {}) {
    std::string t;
    for (int k = 1; k <= n; ++k) t += (k > 1 ? " " : "") + std::to_string(k);
    return dims.empty() ? "[" + t + "]" : "reshape([" + t + "], " + dimsText(dims) + ")";
}
// The number of ones is the product of the dimensions, so ones({3, 6}) writes 18 ones reshaped to
// 3 x 6, which is three sections of six coefficients each.
std::string ones(const std::vector<int>& dims) {
    int n = 1;
    for (int d : dims) n *= d;
    std::string t;
    for (int k = 0; k < n; ++k) t += k ? " 1" : "1";
    return "reshape([" + t + "], " + dimsText(dims) + ")";
}

// base is taken by value, so the caller's map is never changed. Entries of more replace those of
// base that have the same index and add the others, so later settings win.
Params with(Params base, const Params& more) {
    for (const auto& kv : more) base[kv.first] = kv.second;
    return base;
}

// Each case names only the dialog indices it changes; kDefaults supplies every other parameter.
// The block comes back loaded but not set up, so callers can still offer ports, pick an order or
// inject failures.
std::unique_ptr<Block> biquad(const Params& overrides = {}) {
    return block_test::loadWithDefaults("cascadeblock", kDefaults, overrides);
}

// Offers dimensions only. Complexity, frame and type keep PortOffer's defaults and typed is left
// as constructed, so the block and the simulator must settle those themselves.
PortOffer dimsOffer(std::vector<int> dims) {
    PortOffer o;
    o.dims = std::move(dims);
    return o;
}

// Offers a complete input: dimensions, complexity (the tests use 0 for real and 1 for complex) and
// a type marked as typed. The default built-in type 0 is what typeText prints as "d".
PortOffer signal(std::vector<int> dims, int complexity = 0, TypeSpec type = TypeSpec::builtIn(0)) {
    PortOffer o;
    o.dims = std::move(dims);
    o.complexity = complexity;
    o.typed = true;
    o.type = type;
    return o;
}

// A signed fixed-point type of w bits with f fraction bits; fixedType(16, 15) prints as "s16,15"
// through typeText.
TypeSpec fixedType(int w, int f) { return TypeSpec::fixedPoint(true, w, f); }

// A message argument is either an int64_t or a string. The pointer form of boost::get returns null
// for the wrong alternative instead of throwing, so any other alternative falls through to "?".
std::string argText(const resource_core::MsgArg& a) {
    if (const int64_t* v = boost::get<int64_t>(&a)) return std::to_string(*v);
    if (const std::string* s = boost::get<std::string>(&a)) return *s;
    return "?";
}

// A report as the tables write it: "popup 9" and "check <parameter name>"
// for the host's parameter checks; the identifier otherwise, with its
// arguments in parentheses.
std::string key(const Report& r) {
    // Host checks carry the offending parameter as their first argument: an index for popups and a
    // name for checker failures. at(0) throws if such a report comes without arguments.
    if (r.id == "Calvora:param:invalidPopup") return "popup " + argText(r.args.at(0));
    if (r.id == "Calvora:param:checkFailed") return "check " + argText(r.args.at(0));
    // rfind at position 0 is a prefix test. Any other Calvora identifier, and any report without
    // arguments, is written as the bare identifier, so tables can compare kMismatch or paramCount
    // directly.
    if (r.id.rfind("Calvora:", 0) == 0 || r.args.empty()) return r.id;
    // Module reports with arguments list them in order, for example
    // "dsp:system:inFltWdLenMismatch(18, 14, 16)" from the filter-object cases.
    std::string s = r.id + "(";
    for (size_t k = 0; k < r.args.size(); ++k) s += (k ? ", " : "") + argText(r.args[k]);
    return s + ")";
}

// Keeps only reports flagged as errors, in the block's order, so warnings never enter an expected
// list.
std::vector<std::string> errors(const Block& b) {
    std::vector<std::string> v;
    for (const Report& r : b.reports())
        if (r.error) v.push_back(key(r));
    return v;
}

// Used only to print the reports in failure messages.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

using Ids = std::vector<std::string>;

// Prefixes of the module's two message catalogues, plus the simulator's own report for ports whose
// offers disagree.
const std::string kDsp = "dsp:system:", kShared = "dspshared:system:", kMismatch = "Calvora:sim:portMismatch";

// An ASSERT inside a void helper returns only from the helper, so the caller goes on after a
// refused context. The failure message lists the error reports.
void inContext(Block& b, const std::function<void(SysObjAdaptorSFun*)>& fn) {
    ASSERT_TRUE(b.runInContext(fn)) << joined(errors(b));
}

// The module's own callbacks, for paths the simulator's propagation never
// takes.
struct Callbacks {
    // Declared first because members are initialised in declaration order, and every get below
    // needs the module already loaded.
    std::shared_ptr<host::Module> module = host::Module::load("cascadeblock", CALVORA_MODULE_DIR);
    // Looks up an exported callback by name and reinterprets it as the given signature. A missing
    // symbol is recorded as a non-fatal failure and the null pointer is still returned.
    template <typename F>
    F get(const char* name) const {
        F f = reinterpret_cast<F>(module->symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    using Fn = void (*)(SysObjAdaptorSFun*);
    using PortFn = void (*)(SysObjAdaptorSFun*, int, int);
    // Every callback is resolved while the struct is being built, so a missing export shows up
    // when a Callbacks is constructed rather than when the callback is called.
    Fn initializeSizes = get<Fn>("mdlInitializeSizes");
    PortFn setInputComplex = get<PortFn>("mdlSetInputPortComplexSignal");
    PortFn setOutputComplex = get<PortFn>("mdlSetOutputPortComplexSignal");
    PortFn setInputType = get<PortFn>("mdlSetInputPortDataType");
    PortFn setOutputType = get<PortFn>("mdlSetOutputPortDataType");
    Fn setDefaultTypes = get<Fn>("mdlSetDefaultPortDataTypes");
    void (*outputs)(SysObjAdaptorSFun*, int) = get<void (*)(SysObjAdaptorSFun*, int)>("mdlOutputs");
    Fn terminate = get<Fn>("mdlTerminate");
};

// The callbacks and settings on their own, as while the simulator
// propagates: mdlInitializeSizes has run, the ports are open.
struct DirectBlock {
    // Declared before block and used in the constructor body, after both members exist.
    Callbacks cb;
    std::unique_ptr<Block> block;
    // Runs only mdlInitializeSizes inside the block's context. Ports are then declared but nothing
    // has propagated, so a test can set single port attributes and call one callback by hand.
    explicit DirectBlock(const Params& params = {}) : block(biquad(params)) {
        inContext(*block, [&](SysObjAdaptorSFun* S) { cb.initializeSizes(S); });
    }
    // The block's identifier for t, which tests pass to the port-type services and callbacks.
    int typeId(const TypeSpec& t) { return block->typeId(t); }
    // Runs fn as a callback; returns the block's error reports.
    Ids run(const std::function<void(SysObjAdaptorSFun*)>& fn) {
        // The result of runInContext is dropped on purpose, so that a refused callback still hands
        // its reports back for the test to compare.
        block->runInContext(fn);
        return errors(*block);
    }
};

// Reads n values of T from raw bytes and widens each one to double. Copying through memcpy avoids
// the alignment and aliasing rules that a pointer cast would impose on parameter and work-vector
// buffers.
template <typename T>
std::vector<double> valuesAs(const void* data, size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        T x;
        std::memcpy(&x, static_cast<const uint8_t*>(data) + i * sizeof(T), sizeof(T));
        v[i] = static_cast<double>(x);
    }
    return v;
}

// ---- Sizes, ports, options, sample times ----------------------------------------------------

TEST(CascadeBlockSetup, PortsOptionsAndSampleTimes) {
    // source is parameter 0, scalePortMode is parameter 5, and inputs is the port count the case
    // expects after set-up.
    struct Case {
        const char* source;
        const char* scalePortMode;
        int inputs;
    } cases[] = {
        {"1", "2", 1}, {"3", "1", 1}, {"2", "2", 3}, {"2", "1", 4}, {"2", "1.5", 4}, {"2", "NaN", 4}, {"2", "2.5", 4},
    };
    // Sources 1 and 3 keep a single input. Source 2 gives three inputs only when p5 is exactly 2;
    // p5 at 1, 1.5, NaN or 2.5 gives four. The scale-value port therefore goes away for the value
    // 2 alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p0=" << c.source << " p5=" << c.scalePortMode);
        auto b = biquad({{0, c.source}, {5, c.scalePortMode}});
        // A base period of 0.25 lets the later checks show that both ports inherit it and that the
        // scheduler ends up with one rate.
        b->setBasePeriod(0.25);
        b->offerInput(0, signal({4, 2}));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        ASSERT_EQ(b->numInputs(), c.inputs);
        ASSERT_EQ(b->numOutputs(), 1);
        // Options and code-generation settings are compared as the exact argument text the block
        // recorded. A service recorded with no arguments reads "()".
        EXPECT_EQ(b->setting("ssSetOptions"), "(0x21280022)");
        EXPECT_EQ(b->setting("ssSetQGWCG"), "(1)");
        EXPECT_EQ(b->setting("dspEnableQGW33PlusCodeGen"), "()");
        EXPECT_EQ(b->setting("ssAllowSignalsWithMoreThan2D"), "()");
        EXPECT_EQ(b->setting("ssSetSimStateCompliance"), "(1)");
        EXPECT_EQ(b->setting("ssSetModelReferenceSampleTimeInheritanceRule"), "(1)");
        EXPECT_EQ(b->setting("ssSetModelReferenceNormalModeSupport"), "(2)");
        EXPECT_EQ(b->setting("ssSetOutputPortOptimOpts"), "(0, 2)");
        // Groups the recorded argument lists by service name in recording order, so entry p is
        // expected to belong to input p. at(p) fails if some port never received that call.
        std::map<std::string, std::vector<std::string>> perPort;
        for (const auto& s : b->settings()) perPort[s.call].push_back(s.args);
        for (int p = 0; p < c.inputs; ++p) {
            const std::string port = "(" + std::to_string(p);
            EXPECT_EQ(perPort["ssSetInputPortDirectFeedThrough"].at(p), port + ", 1)");
            EXPECT_EQ(perPort["ssSetInputPortRequiredContiguous"].at(p), port + ", 1)");
            EXPECT_EQ(perPort["ssSetInputPortOverWritable"].at(p), port + ", 0)");
            EXPECT_EQ(perPort["ssSetInputPortOptimOpts"].at(p), port + ", 1)");
        }
        // Coefficient ports take the defaults; the scale values stay real.
        if (c.inputs > 1) {
            // With no offers, the coefficient ports take their default sizes: a 3 x 1 numerator
            // and 2 x 1 denominator, which is one section, and 1 x 2 scale values, which is M + 1
            // for M = 1.
            EXPECT_EQ(b->inputPort(1).dims, (std::vector<int>{3, 1}));
            EXPECT_EQ(b->inputPort(2).dims, (std::vector<int>{2, 1}));
        }
        if (c.inputs == 4) {
            EXPECT_EQ(b->inputPort(3).dims, (std::vector<int>{1, 2}));
            EXPECT_EQ(b->inputPort(3).complexity, 0);
        }
        // One sample time, inherited from the input.
        EXPECT_EQ(b->inputPort(0).sampleTime, 0.25);
        EXPECT_EQ(b->outputPort(0).sampleTime, 0.25);
        EXPECT_EQ(b->scheduler().rates().size(), 1u);
        // The start built the simulation object; it runs at every step.
        EXPECT_NE(b->userData(), nullptr);
        // Two steps give two output calls, because the object built at start is what the block
        // runs at each step.
        EXPECT_TRUE(b->step(2));
        EXPECT_EQ(b->outputCalls(), 2);
    }
    // After set-up every dialog parameter is refused: setDialogParam returns false with
    // paramNotTunable for each of the PRM_COUNT indices, even when the value passed is its current
    // default.
    auto b = biquad();
    b->offerInput(0, signal({4, 2}));
    ASSERT_TRUE(b->setup());
    for (int i = 0; i < PRM_COUNT; ++i) {
        EXPECT_FALSE(b->setDialogParam(i, calvora_test::lit(kDefaults[i])));
        EXPECT_EQ(errors(*b), Ids{"Calvora:sim:paramNotTunable"}) << i;
    }
}

TEST(CascadeBlockSetup, AWrongParameterCountStopsAtOnce) {
    auto b = Block::load("cascadeblock", CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    // One value short of PRM_COUNT. The count check fires inside mdlInitializeSizes, so no other
    // callback appears in the log and no input port is declared.
    for (int i = 0; i < PRM_COUNT - 1; ++i) params.push_back(calvora_test::lit(kDefaults[i]));
    b->setDialogParams(std::move(params));
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(errors(*b), Ids{"Calvora:sim:paramCount"});
    EXPECT_EQ(b->callLog(), std::vector<std::string>{"mdlInitializeSizes"});
    EXPECT_EQ(b->numInputs(), 0);
}

TEST(CascadeBlockSetup, AFailedPortDeclarationEndsTheSizes) {
    // Each of the four port-declaration services fails in turn. Set-up ends inside
    // mdlInitializeSizes, and the absent QGWCG setting shows that the options set after the ports
    // were never reached.
    for (const char* service : {"ssSetNumOutputPorts", "ssSetOutputPortDimensionInfo", "ssSetNumInputPorts",
                                "ssSetInputPortDimensionInfo"}) {
        SCOPED_TRACE(service);
        auto b = biquad(kPorts);
        b->injectFailure(service);
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(b->callLog(), std::vector<std::string>{"mdlInitializeSizes"});
        EXPECT_NE(b->setting("ssSetQGWCG"), "(1)") << "the sizes ended before the options";
    }
}

// ---- Propagation: dimensions ----------------------------------------------------------------

struct DimsCase {
    const char* what;
    Params params;
    std::map<int, std::vector<int>> inputs;  // offered dimensions
    std::vector<int> output;                 // offered, or empty
    Ids reports;                             // empty: set up
    std::vector<std::vector<int>> settled;   // inputs then the output
};

TEST(CascadeBlockPropagation, DimensionsInputFirstAndOutputFirst) {
    const std::string num = kDsp + "biquadNumeratorWrongSize", den = kDsp + "biquadDenominatorWrongSize",
                      scale = kDsp + "biquadScaleValWrongSize", not2D = kShared + "inputNot2D";
    // A numerator of 3 x M gives a 2 x M denominator and 1 x (M + 1) scale values, so 3 x 5 gives
    // 2 x 5 and 1 x 6. A 1 x 6 scale-value offer sizes the others back the same way. A single
    // scale value leaves M = 0 and is refused.
    const std::vector<DimsCase> cases = {
        {"numerator 3 x 5 sizes the others", kPorts, {{0, {4, 2}}, {1, {3, 5}}}, {}, {},
         {{4, 2}, {3, 5}, {2, 5}, {1, 6}, {4, 2}}},
        {"scale values 1 x 6 size the others", kPorts, {{0, {4, 2}}, {3, {1, 6}}}, {}, {},
         {{4, 2}, {3, 5}, {2, 5}, {1, 6}, {4, 2}}},
        {"denominator with three inputs", with(kPorts, {{5, "2"}}), {{0, {1, 1}}, {2, {2, 4}}}, {}, {},
         {{1, 1}, {3, 4}, {2, 4}, {1, 1}}},
        {"defaults for what nobody sized", kPorts, {}, {}, {}, {{1, 1}, {3, 1}, {2, 1}, {1, 2}, {1, 1}}},
        {"a signal of three dimensions", {}, {{0, {4, 3, 2}}}, {}, {}, {{4, 3, 2}, {4, 3, 2}}},
        {"the output sizes the input", {}, {}, {5, 2}, {}, {{5, 2}, {5, 2}}},
        {"signal and output agree", {}, {{0, {5, 2}}}, {5, 2}, {}, {{5, 2}, {5, 2}}},
        {"signal and output differ", {}, {{0, {5, 2}}}, {5, 3}, {kMismatch}, {}},
        {"numerator of two rows", kPorts, {{1, {2, 4}}}, {}, {num}, {}},
        {"denominator of three rows", kPorts, {{2, {3, 4}}}, {}, {den}, {}},
        {"scale values of two rows", kPorts, {{3, {2, 6}}}, {}, {scale}, {}},
        {"numerator without sections", kPorts, {{1, {3, 0}}}, {}, {num}, {}},
        {"denominator without sections", kPorts, {{2, {2, 0}}}, {}, {den}, {}},
        {"a single scale value leaves no section", kPorts, {{3, {1, 1}}}, {}, {scale}, {}},
        {"numerator of three dimensions", kPorts, {{1, {3, 2, 2}}}, {}, {not2D}, {}},
        {"numerator as a vector", kPorts, {{1, {3}}}, {}, {not2D}, {}},
        {"numerator and denominator disagree on sections", kPorts, {{1, {3, 5}}, {2, {2, 4}}}, {}, {kMismatch}, {}},
    };
    // Every case runs in both propagation orders and must reach the same reports and the same
    // sizes whichever side is settled first.
    for (Order order : {Order::InputFirst, Order::OutputFirst})
        for (const DimsCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (order == Order::InputFirst ? " (input first)"
                                                                                        : " (output first)"));
            auto b = biquad(c.params);
            b->setOrder(order);
            for (const auto& in : c.inputs) b->offerInput(in.first, dimsOffer(in.second));
            if (!c.output.empty()) b->offerOutput(0, dimsOffer(c.output));
            const bool ok = b->setup();
            EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
            ASSERT_EQ(ok, c.reports.empty());
            // After a size refusal, coefficient ports nobody offered must still be unsized.
            // Mismatch cases are left out of this check.
            if (!ok) {
                // A refused coefficient record sizes no other port.
                if (c.reports[0] != kMismatch)
                    for (int p = 1; p < b->numInputs(); ++p)
                        if (!c.inputs.count(p)) {
                            EXPECT_TRUE(b->inputPort(p).dims.empty()) << "input " << p;
                        }
                continue;
            }
            std::vector<std::vector<int>> settled;
            // Settled sizes are collected as every input by index, then the output, matching the
            // layout of the settled column.
            for (int p = 0; p < b->numInputs(); ++p) settled.push_back(b->inputPort(p).dims);
            settled.push_back(b->outputPort(0).dims);
            EXPECT_EQ(settled, c.settled);
        }
}

// ---- Propagation: frames ----------------------------------------------------------------------

TEST(CascadeBlockPropagation, FrameDataFollowsTheInputAndElementChannelsRefuseFrames) {
    // Parameter 9 takes 1, 2 and 3. Only 2 with a frame-based input is refused, with
    // inNotSampForElemChan. In all six cases, refused or not, the output's frame flag follows the
    // input's.
    for (int processing : {1, 2, 3})
        for (int frame : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "p9=" << processing << " frame " << frame);
            auto b = biquad({{9, std::to_string(processing)}});
            PortOffer in = signal({4, 2});
            in.frame = frame;
            b->offerInput(0, in);
            const bool refused = frame == 1 && processing == 2;
            EXPECT_EQ(b->setup(), !refused);
            EXPECT_EQ(errors(*b), refused ? Ids{kShared + "inNotSampForElemChan"} : Ids{});
            EXPECT_EQ(b->outputPort(0).frame, frame);
        }
}

// ---- Propagation: complexity ----------------------------------------------------------------

struct ComplexCase {
    const char* what;
    Params params;
    std::map<int, int> inputs;  // offered complexity
    int output;                 // offered complexity, or -1
    Ids reports;
    std::vector<int> settled;   // inputs then the output
};

TEST(CascadeBlockPropagation, ComplexityInputFirstAndOutputFirst) {
    // One section whose b1 carries an imaginary part. The scale values [1 1] match that single
    // section, M + 1 = 2.
    const std::string complexSos = "complex([1 0.5 0.25 1 -0.75 0.5], [0 1 0 0 0 0])";
    const Params cplx = {{2, complexSos}, {3, "[1 1]"}};
    // With dialog coefficients, complex coefficients make the output complex whatever the input,
    // and a real output is then refused with coeffsNotRealVal. With ports, a complex numerator
    // makes the denominator complex too, while the scale values must stay real.
    const std::vector<ComplexCase> cases = {
        {"dialog: real in, real out", {}, {{0, 0}}, -1, {}, {0, 0}},
        {"dialog: complex in, complex out", {}, {{0, 1}}, -1, {}, {1, 1}},
        {"dialog: complex coefficients make the output complex", cplx, {{0, 0}}, -1, {}, {0, 1}},
        {"dialog: an open input is real, complex coefficients still count", cplx, {}, -1, {}, {0, 1}},
        {"dialog: a complex output makes an open input complex", {}, {}, 1, {}, {1, 1}},
        {"dialog: complex coefficients leave the input open", cplx, {}, 1, {}, {0, 1}},
        {"dialog: a real output with complex coefficients", cplx, {}, 0, {kDsp + "coeffsNotRealVal"}, {}},
        {"dialog: real input, complex output", {}, {{0, 0}}, 1, {kMismatch}, {}},
        {"dialog: complex input, real output", {}, {{0, 1}}, 0, {kMismatch}, {}},
        {"ports: all real", kPorts, {{0, 0}, {1, 0}}, -1, {}, {0, 0, 0, 0, 0}},
        {"ports: a complex numerator makes the denominator complex", kPorts, {{0, 0}, {1, 1}}, -1, {}, {0, 1, 1, 0, 1}},
        {"ports: a complex signal", kPorts, {{0, 1}}, -1, {}, {1, 0, 0, 0, 1}},
        {"ports: nothing offered", kPorts, {}, -1, {}, {0, 0, 0, 0, 0}},
        {"ports: a real output makes the inputs real", kPorts, {}, 0, {}, {0, 0, 0, 0, 0}},
        {"ports: a complex output with real coefficients makes the signal complex", kPorts, {}, 1, {},
         {1, 0, 0, 0, 1}},
        {"ports: real inputs, complex output", kPorts, {{0, 0}, {1, 0}}, 1, {kMismatch}, {}},
        {"ports: numerator and denominator differ", kPorts, {{1, 0}, {2, 1}}, -1, {kMismatch}, {}},
        {"ports: complex scale values", kPorts, {{3, 1}}, -1, {kMismatch}, {}},
    };
    for (Order order : {Order::InputFirst, Order::OutputFirst})
        for (const ComplexCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (order == Order::InputFirst ? " (input first)"
                                                                                        : " (output first)"));
            auto b = biquad(c.params);
            b->setOrder(order);
            // Port 0 always gets its 4 x 2 size so set-up can finish. Coefficient ports are
            // offered with empty dimensions, so only their complexity is offered.
            if (!c.inputs.count(0)) b->offerInput(0, dimsOffer({4, 2}));
            for (const auto& in : c.inputs) {
                PortOffer o = dimsOffer(in.first == 0 ? std::vector<int>{4, 2} : std::vector<int>{});
                o.complexity = in.second;
                b->offerInput(in.first, o);
            }
            // An output of -1 means the case leaves the output's complexity unoffered.
            if (c.output >= 0) {
                PortOffer o;
                o.complexity = c.output;
                b->offerOutput(0, o);
            }
            const bool ok = b->setup();
            EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
            ASSERT_EQ(ok, c.reports.empty());
            if (!ok) continue;
            std::vector<int> settled;
            for (int p = 0; p < b->numInputs(); ++p) settled.push_back(b->inputPort(p).complexity);
            settled.push_back(b->outputPort(0).complexity);
            EXPECT_EQ(settled, c.settled);
        }
}

// Sets one port through the service and then calls the module's callback for another port. This
// reaches conflicts that the simulator's own propagation never produces.
TEST(CascadeBlockPropagation, ComplexityConflictsSeenByTheCallbacks) {
    // The numerator set real while the denominator is complex.
    DirectBlock ports(kPorts);
    EXPECT_EQ(ports.run([&](SysObjAdaptorSFun* S) {
                  sysobj::ssSetInputPortComplexSignal(S, 2, 1);
                  ports.cb.setInputComplex(S, 1, 0);
              }),
              Ids{kDsp + "numDenomCplxtyDiffer"});
    // A real output: open inputs become real up to the first complex one.
    DirectBlock ports2(kPorts);
    EXPECT_EQ(ports2.run([&](SysObjAdaptorSFun* S) {
                  sysobj::ssSetInputPortComplexSignal(S, 1, 1);
                  ports2.cb.setOutputComplex(S, 0, 0);
              }),
              Ids{kShared + "inNotRealValOutRealVal"});
    // Input 0 was set real before the refusal, while input 2 stayed at -1 (unset). The pass
    // stopped at the complex numerator on port 1.
    EXPECT_EQ(ports2.block->inputPort(0).complexity, 0);
    EXPECT_EQ(ports2.block->inputPort(2).complexity, -1);
    // A complex output with a complex coefficient port leaves the signal open.
    DirectBlock ports3(kPorts);
    EXPECT_TRUE(ports3.run([&](SysObjAdaptorSFun* S) {
                          sysobj::ssSetInputPortComplexSignal(S, 2, 1);
                          ports3.cb.setOutputComplex(S, 0, 1);
                      }).empty());
    // A complex output can come from the complex coefficient port alone, so the signal's
    // complexity is left unset at -1.
    EXPECT_EQ(ports3.block->inputPort(0).complexity, -1);
    // Dialog coefficients: a complex input with a real output.
    DirectBlock dialog;
    EXPECT_EQ(dialog.run([&](SysObjAdaptorSFun* S) {
                  sysobj::ssSetInputPortComplexSignal(S, 0, 1);
                  dialog.cb.setOutputComplex(S, 0, 0);
              }),
              Ids{kShared + "inNotRealValOutRealVal"});
}

// ---- Parameter checks -------------------------------------------------------------------------

struct CheckCase {
    const char* what;
    Params params;
    Ids reports;  // in order; empty: the checks pass
    int simMode = 0;
};

// Each case expects the exact ordered report list. Since the first failing check ends
// mdlCheckParameters, a refused case must have that callback last in the log.
TEST(CascadeBlockCheckParameters, EveryStepInOrderWithIdentifiersAndArguments) {
    // Prefixes closed by the argument that names the setting, for example wl + "state)" for a bad
    // state word length.
    const std::string wl = kShared + "sgnFixptWdLenWrong1(", fl = kShared + "fixptFracLenNotInt1(";
    const Params df1 = {{1, "0"}}, df1t = {{1, "1"}}, object = {{0, "3"}, {10, "2"}};
    const std::vector<CheckCase> cases = {
        {"defaults pass", {}, {}},
        // 1. Popups; the structure first, before anything else.
        {"structure 4", {{1, "4"}, {9, "0"}, {42, "9"}}, {"popup 1"}},
        {"structure -1", {{1, "-1"}}, {"popup 1"}},
        {"input processing 0", {{9, "0"}, {6, "NaN"}}, {"popup 9"}},
        {"input processing 4", {{9, "4"}}, {"popup 9"}},
        // 2. Initial conditions by structure.
        {"DF2: initial conditions", {{6, "NaN"}, {2, "NaN"}}, {"check Initial conditions"}},
        {"DF2: the direct-form-I conditions are not examined", {{7, "NaN"}, {8, "int8(1)"}}, {}},
        {"DF1: numerator conditions", with(df1, {{7, "[1 Inf]"}, {8, "NaN"}}), {"check Numerator initial conditions"}},
        {"DF1T: denominator conditions", with(df1t, {{8, "int8(1)"}}), {"check Denominator initial conditions"}},
        {"DF1: the single conditions are not examined", with(df1, {{6, "NaN"}}), {}},
        {"complex conditions pass the checker",
         {{6, "complex(1, 2)"}, {2, "complex([1 0 0 1 0 0], [1 0 0 0 0 0])"}, {3, "1"}},
         {}},
        // 3. Matrix and scale values.
        {"matrix with NaN", {{2, "[1 0 0 1 NaN 0]"}, {3, "[1 2; 3 4]"}}, {"check SOS matrix"}},
        {"matrix of another class", {{2, "single([1 0 0 1 0 0])"}}, {"check SOS matrix"}},
        {"scale values not a vector", {{3, "[1 2; 3 4]"}}, {"check Scale values"}},
        {"scale values empty", {{3, "[]"}}, {"check Scale values"}},
        {"ports: the matrix still goes through the checker", with(kPorts, {{2, "[1 NaN]"}}), {"check SOS matrix"}},
        // 4. Coefficient values (dialog sources only).
        {"ports: sizes and a0 are not examined", with(kPorts, {{2, "[1 2 3; 4 5 6; 7 8 9]"}, {3, "[1 2]"}}), {}},
        {"3 x 5 matrix", {{2, ones({3, 5})}, {3, "1"}}, {kDsp + "sosMatNotMx6"}},
        {"no sections", {{2, "reshape([], [0 6])"}, {3, "1"}}, {kDsp + "sosMatNotMx6"}},
        {"empty matrix", {{2, "[]"}, {3, "1"}}, {kDsp + "sosMatNotMx6"}},
        {"empty matrix in simulation mode 1", {{2, "[]"}, {3, "1"}}, {}, 1},
        {"M x 3 x 2 counts six columns", {{2, ones({2, 3, 2})}, {3, "1"}}, {}},
        {"3 sections, 2 scale values", {{2, ones({3, 6})}, {3, "[1 2]"}}, {kDsp + "scaleValNotScalarOrWrongLen"}},
        {"3 sections, 1 scale value", {{2, ones({3, 6})}, {3, "2"}}, {}},
        {"3 sections, 4 scale values", {{2, ones({3, 6})}, {3, "[1 2 3 4]"}}, {}},
        {"a0 zero in the second section", {{2, "[1 0 0 1 0 0; 1 0 0 0 0 0]"}, {3, "1"}}, {kDsp + "leadDenomCoeffZero"}},
        {"complex a0 with real part zero",
         {{2, "complex([1 0 0 1 0 0; 1 0 0 0 0 0], [0 0 0 0 0 0; 0 0 0 1 0 0])"}, {3, "1"}},
         {kDsp + "leadDenomCoeffZero"}},
        {"a0 = 2 passes", {{2, "[1 0 0 2 0 0]"}, {3, "1"}}, {}},
        {"filter object: the same checks", {{0, "3"}, {2, ones({3, 5})}}, {kDsp + "sosMatNotMx6"}},
        // 6-7. Coefficient data type.
        {"coefficient mode -3", {{27, "-3"}}, {"popup 27"}},
        {"coefficient mode 6", {{27, "6"}}, {"popup 27"}},
        {"mode 1: word length 1", {{27, "1"}, {28, "1"}}, {wl + "first coefficient)"}},
        {"mode 1: fraction lengths not examined", {{27, "1"}, {29, "0.5"}, {13, "0.5"}, {14, "0.5"}}, {}},
        {"mode 0: numerator fraction length", {{29, "0.5"}}, {fl + "first coefficient)"}},
        {"mode 0: denominator fraction length", {{13, "0.5"}, {14, "0.5"}}, {kDsp + "denFracLenNotInt"}},
        {"mode 0: scale-value fraction length", {{14, "[1 2]"}}, {kDsp + "scaleFracLenNotInt"}},
        {"mode 2: nothing examined", {{27, "2"}, {28, "1"}, {29, "0.5"}, {13, "0.5"}}, {}},
        // 8-9. Denominator product and accumulator fraction lengths.
        {"product mode 0: denominator fraction length", {{24, "0.5"}}, {kDsp + "denProdOutFracLenNotInt"}},
        {"product mode 2: not examined", {{30, "2"}, {24, "0.5"}, {31, "1"}}, {}},
        {"accumulator mode 0: denominator fraction length", {{25, "NaN"}}, {kDsp + "denAccFracLenNotInt"}},
        // 10. Section input and output.
        {"section input mode 4", {{15, "4"}, {16, "0"}}, {kDsp + "secInModeArgNotValid"}},
        {"section input mode of two elements", {{15, "[1 2]"}}, {kDsp + "secInModeArgNotValid"}},
        {"section input mode 1.5", {{15, "1.5"}}, {kDsp + "secInModeArgNotValid"}},
        {"section input mode int8", {{15, "int8(1)"}}, {kDsp + "secInModeArgNotValid"}},
        {"section output mode 0", {{16, "0"}}, {kDsp + "secOutModeArgNotValid"}},
        {"section input word length", {{17, "129"}, {18, "0.5"}}, {kDsp + "stageInWordLenOutRange"}},
        {"section input fraction length", {{15, "3"}, {18, "0.5"}}, {kDsp + "sectionInFracLenNotInt"}},
        {"section input mode 1: lengths not examined", {{15, "1"}, {17, "1"}, {18, "0.5"}}, {}},
        {"section output word length", {{16, "3"}, {19, "1"}}, {kDsp + "sectOutWordLenOutRange"}},
        {"section output fraction length", {{20, "NaN"}}, {kDsp + "sectionOutFracLenNotInt"}},
        // 11. State and, for DF1T, multiplicand.
        {"DF2: state mode 6", {{36, "6"}}, {"popup 36"}},
        {"DF2: state word length", {{37, "200"}}, {wl + "state)"}},
        {"DF2T: state fraction length", {{1, "3"}, {38, "0.5"}}, {fl + "state)"}},
        {"DF1: state settings not examined", with(df1, {{36, "6"}, {37, "200"}}), {}},
        {"DF1T: denominator state fraction length", with(df1t, {{26, "0.5"}}), {kDsp + "denStateFracLenNotInt"}},
        {"DF1T: state mode 2 skips it", with(df1t, {{36, "2"}, {26, "0.5"}}), {}},
        {"DF1T: multiplicand mode 1.5", with(df1t, {{21, "1.5"}}), {kDsp + "invalidTapSumMode"}},
        {"DF1T: multiplicand mode 0", with(df1t, {{21, "0"}}), {kDsp + "invalidTapSumMode"}},
        {"DF1T: multiplicand mode of two elements", with(df1t, {{21, "[2 2]"}}), {kDsp + "invalidTapSumMode"}},
        {"DF2: multiplicand never examined", {{21, "0"}, {22, "1"}}, {}},
        {"DF1T: multiplicand fraction length first", with(df1t, {{22, "1"}, {23, "0.5"}}), {kDsp + "multFracLenNotInt"}},
        {"DF1T: multiplicand word length", with(df1t, {{21, "3"}, {22, "1"}}), {kDsp + "multWordLenOutRange"}},
        {"DF1T: multiplicand mode 1 skips the lengths", with(df1t, {{21, "1"}, {22, "1"}}), {}},
        // 12-13. Product output, accumulator, output.
        {"product output mode -3", {{30, "-3"}}, {"popup 30"}},
        {"product output word length", {{31, "1"}, {34, "1"}}, {wl + "product output)"}},
        {"product output fraction length", {{32, "0.5"}}, {fl + "product output)"}},
        {"accumulator word length", {{34, "129"}}, {wl + "accumulator)"}},
        {"accumulator mode 1: word length only", {{33, "1"}, {35, "0.5"}}, {}},
        {"output word length", {{40, "0"}}, {wl + "output)"}},
        {"output fraction length", {{41, "0.25"}}, {fl + "output)"}},
        {"output mode 5", {{39, "5"}, {40, "0"}}, {}},
        // 14. Rounding and overflow.
        {"rounding 8", {{42, "8"}}, {"popup 42"}},
        {"rounding 0", {{42, "0"}}, {"popup 42"}},
        {"overflow 3", {{43, "3"}}, {"popup 43"}},
        // 15. Filter-object input.
        {"filter object: input word length", with(object, {{11, "1"}, {12, "0.5"}}), {kDsp + "dfiltInWordLenOutRange"}},
        {"filter object: input fraction length", with(object, {{12, "0.5"}}), {kDsp + "dfiltInFracLenNotInt"}},
        {"filter object in floating point: not examined", {{0, "3"}, {10, "1"}, {11, "1"}}, {}},
        {"dialog with fixed-point arithmetic: not examined", {{10, "2"}, {11, "1"}}, {}},
        // The first failure hides every later one.
        {"an early failure stops the checks", {{6, "NaN"}, {42, "8"}, {11, "1"}}, {"check Initial conditions"}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = biquad(c.params);
        // Simulation mode is 0 except in one case: mode 1 lets an empty SOS matrix pass the
        // coefficient-value check.
        b->setSimMode(c.simMode);
        b->offerInput(0, signal({4, 2}));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        if (c.reports.empty()) {
            EXPECT_TRUE(ok);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
        }
    }
}

// ---- Fixed-point resolvers ----------------------------------------------------------------------

// A block before propagation whose input holds the given fixed-point type.
struct FixedBlock : DirectBlock {
    // Types input 0 through the service, not the callback, so the resolvers can read an input type
    // while nothing else has propagated. The default is signed 16 bits with 15 fraction bits.
    explicit FixedBlock(const Params& params, TypeSpec input = fixedType(16, 15)) : DirectBlock(params) {
        const int id = typeId(input);
        run([&](SysObjAdaptorSFun* S) { sysobj::ssSetInputPortDataType(S, 0, id); });
    }
};

// Formats resolver results as "word,fraction" or "word,numerator fraction,denominator fraction"
// for comparison with the tables.
std::string lengths(const FixptLengths& l) { return std::to_string(l.wordLength) + "," + std::to_string(l.fracLength); }
std::string lengths(const FixptLengths2& l) {
    return std::to_string(l.wordLength) + "," + std::to_string(l.numFracLength) + "," +
           std::to_string(l.denFracLength);
}
// The attributes of a data type: "d" double, "s16,15" signed fixed point.
std::string typeText(SysObjAdaptorSFun* S, int id) {
    // Ids 0, 1 and 8 print as d, s and b, and negative ids as their number. Any other id prints as
    // sign, word length and fraction length read through the dsp helpers, so int16 prints "s16,0".
    // It needs a callback context.
    if (id == 0) return "d";
    if (id == 1) return "s";
    if (id == 8) return "b";
    if (id < 0) return std::to_string(id);
    return std::string(KRNSimCommon::dspGetDataTypeSignedStatus(S, id) == 1 ? "s" : "u") +
           std::to_string(KRNSimCommon::dspGetDataTypeWordLength(S, id)) + "," +
           std::to_string(KRNSimCommon::dspGetDataTypeFracLength(S, id));
}

TEST(CascadeBlockDataTypes, SectionLengthsByMode) {
    // Mode 1 copies the input's 16,15. Modes 2 and 3 take the dialog's 20,12 (parameters 17-18)
    // and 24,11 (19-20). Output mode 1 follows the section input, so in 2, out 1 gives 20,12
    // twice. Input mode 4 and output mode 0 leave 0,0 and report nothing.
    struct Case {
        const char* in;
        const char* out;
        const char* expectIn;
        const char* expectOut;
    } cases[] = {
        {"1", "1", "16,15", "16,15"}, {"1", "2", "16,15", "24,11"}, {"2", "1", "20,12", "20,12"},
        {"3", "3", "20,12", "24,11"}, {"4", "1", "0,0", "0,0"},     {"2", "0", "20,12", "0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p15=" << c.in << " p16=" << c.out);
        FixedBlock b({{15, c.in}, {16, c.out}});
        EXPECT_TRUE(b.run([&](SysObjAdaptorSFun* S) {
                         FixptLengths in, out;
                         getSectionIOFixptLengths(S, &in, &out);
                         EXPECT_EQ(lengths(in), c.expectIn);
                         EXPECT_EQ(lengths(out), c.expectOut);
                     }).empty());
    }
}

TEST(CascadeBlockDataTypes, ProductAndAccumulatorLengthsByMode) {
    // Product mode 0 takes the dialog's 32,29 and, for the three-part form, denominator product FL
    // 28 (parameter 24). Accumulator mode 0 takes 40,30 and 27 (parameter 25). Mode 2 copies the
    // input's 16,15 into every length. Accumulator mode 3 copies the product's. Modes 5 and 1 give
    // zeros.
    struct Case {
        const char* prodMode;
        const char* accMode;
        const char* prodFix;
        const char* accFix;
        const char* prod;
        const char* acc;
        int prodReports, accReports;
    } cases[] = {
        {"0", "0", "32,29", "40,30", "32,29,28", "40,30,27", 0, 0},
        {"2", "0", "16,15", "40,30", "16,15,15", "40,30,27", 0, 0},
        {"0", "2", "32,29", "16,15", "32,29,28", "16,15,15", 0, 0},
        {"0", "3", "32,29", "32,29", "32,29,28", "32,29,28", 0, 0},
        {"2", "3", "16,15", "16,15", "16,15,15", "16,15,15", 0, 0},
        {"5", "0", "0,0", "40,30", "0,0,0", "40,30,27", 1, 0},
        {"5", "3", "0,0", "0,0", "0,0,0", "0,0,0", 1, 1},
        {"0", "5", "32,29", "0,0", "32,29,28", "0,0,0", 0, 1},
        {"1", "1", "0,0", "0,0", "0,0,0", "0,0,0", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p30=" << c.prodMode << " p33=" << c.accMode);
        FixedBlock b({{30, c.prodMode}, {33, c.accMode}});
        // The silent resolvers report nothing.
        EXPECT_TRUE(b.run([&](SysObjAdaptorSFun* S) {
                         EXPECT_EQ(lengths(getProductOutputFixptLengths(S)), c.prodFix);
                         EXPECT_EQ(lengths(getAccumulatorFixptLengths(S)), c.accFix);
                     }).empty());
        // Only the three-part resolvers report a bad mode, one invalidModeMemFixpt per call. The
        // two-part ones above return zeros and stay silent.
        Ids reports = b.run([&](SysObjAdaptorSFun* S) { EXPECT_EQ(lengths(getProductOutputLengths(S)), c.prod); });
        EXPECT_EQ(reports, Ids(c.prodReports, kDsp + "invalidModeMemFixpt"));
        reports = b.run([&](SysObjAdaptorSFun* S) { EXPECT_EQ(lengths(getAccumulatorLengths(S)), c.acc); });
        EXPECT_EQ(reports, Ids(c.accReports, kDsp + "invalidModeMemFixpt"));
    }
}

TEST(CascadeBlockDataTypes, StateAndMultiplicandTypesByMode) {
    // State mode 0 gives the dialog's 18,15 (parameters 37-38) and pole FL 9 (parameter 26). Mode
    // 2 gives the input's type. Mode 4 gives the accumulator's 40,30 with pole FL 27. Mode 5 falls
    // back to the input's type with one report per call. A floating input keeps its own type
    // whatever the mode.
    struct Case {
        const char* stateMode;
        TypeSpec input;
        const char* single;  // getStateDataTypeId
        const char* zero;    // getStateDataTypeIds
        const char* pole;
        int reports;         // of each call
    } cases[] = {
        {"0", fixedType(16, 15), "s18,15", "s18,15", "s18,9", 0},
        {"2", fixedType(16, 15), "s16,15", "s16,15", "s16,15", 0},
        {"4", fixedType(16, 15), "s40,30", "s40,30", "s40,27", 0},
        {"5", fixedType(16, 15), "s16,15", "s16,15", "s16,15", 1},
        {"5", TypeSpec::builtIn(0), "d", "d", "d", 0},
        {"0", TypeSpec::builtIn(1), "s", "s", "s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p36=" << c.stateMode << " input " << c.input.builtin);
        FixedBlock b({{36, c.stateMode}}, c.input);
        Ids reports = b.run([&](SysObjAdaptorSFun* S) { EXPECT_EQ(typeText(S, getStateDataTypeId(S)), c.single); });
        // The single-type resolver must produce the same number of reports as the two-type call
        // checked below.
        EXPECT_EQ(reports.size(), static_cast<size_t>(c.reports));
        reports = b.run([&](SysObjAdaptorSFun* S) {
            // -7 is a sentinel: an output the call never wrote would print as "-7" and fail the
            // comparison.
            int zero = -7, pole = -7;
            getStateDataTypeIds(S, &zero, &pole);
            EXPECT_EQ(typeText(S, zero), c.zero);
            EXPECT_EQ(typeText(S, pole), c.pole);
        });
        EXPECT_EQ(reports, Ids(c.reports, kDsp + "invalidModeMemFixpt"));
    }
    // Parameter 21 with the output typed s12,7. The expected type is picked by the first character
    // of the mode, so "1" and "1.5" expect the output's type, "0" expects a double and
    // invalidModeMultcanFixpt, and "2" and "3" expect the dialog's 14,10 (parameters 22-23).
    for (const char* mode : {"1", "2", "3", "0", "1.5"}) {
        SCOPED_TRACE(::testing::Message() << "p21=" << mode);
        FixedBlock b({{21, mode}});
        const int output = b.typeId(fixedType(12, 7));
        const Ids reports = b.run([&](SysObjAdaptorSFun* S) {
            sysobj::ssSetOutputPortDataType(S, 0, output);
            const std::string expected = mode[0] == '1' ? "s12,7" : mode[0] == '0' ? "d" : "s14,10";
            EXPECT_EQ(typeText(S, getMultiplicandDataTypeId(S)), expected);
        });
        EXPECT_EQ(reports, std::string(mode) == "0" ? Ids{kDsp + "invalidModeMultcanFixpt"} : Ids{});
    }
}

TEST(CascadeBlockDataTypes, OutputLengthsByModeAndStructure) {
    // Mode 0 gives the dialog's 17,13 (parameters 40-41). Mode 2 copies the input's 16,15. Mode 4
    // takes 40 bits with FL 27 for DF1 and 30 for the other structures; with accumulator mode 3
    // this becomes 32 bits with FL 28 or 29. Modes 5 and 1 return false with 0,-999 and report
    // nothing.
    struct Case {
        const char* outMode;
        const char* structure;
        const char* accMode;
        bool determined;
        const char* expect;
    } cases[] = {
        {"0", "2", "0", true, "17,13"},  {"2", "2", "0", true, "16,15"},  {"4", "0", "0", true, "40,27"},
        {"4", "1", "0", true, "40,30"},  {"4", "2", "0", true, "40,30"},  {"4", "3", "0", true, "40,30"},
        {"4", "0", "3", true, "32,28"},  {"4", "3", "3", true, "32,29"},  {"5", "2", "0", false, "0,-999"},
        {"1", "0", "0", false, "0,-999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p39=" << c.outMode << " p1=" << c.structure << " p33=" << c.accMode);
        FixedBlock b({{39, c.outMode}, {1, c.structure}, {33, c.accMode}});
        EXPECT_TRUE(b.run([&](SysObjAdaptorSFun* S) {
                         FixptLengths l;
                         EXPECT_EQ(getOutputFixptLengths(S, &l), c.determined);
                         EXPECT_EQ(lengths(l), c.expect);
                     }).empty());
    }
    // Mode 2 waits for the input's type.
    DirectBlock open({{39, "2"}});
    open.run([&](SysObjAdaptorSFun* S) {
        FixptLengths l;
        EXPECT_FALSE(getOutputFixptLengths(S, &l));
        EXPECT_EQ(lengths(l), "0,-999");
    });
}

TEST(CascadeBlockDataTypes, RoundingAndOverflowCodes) {
    // Dialog value v expects rounding[v - 1], so v = 1 expects 2 and v = 7 expects 0. Overflow
    // alternates: dialog 1 expects 0 and dialog 2 expects 1.
    const int rounding[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int v = 1; v <= 7; ++v) {
        DirectBlock b({{42, std::to_string(v)}, {43, v % 2 ? "1" : "2"}});
        b.run([&](SysObjAdaptorSFun* S) {
            EXPECT_EQ(getRoundingMode(S), rounding[v - 1]) << v;
            EXPECT_EQ(getOverflowMode(S), v % 2 ? 0 : 1) << v;
        });
    }
}

TEST(CascadeBlockDataTypes, CoefficientLengthsAndBestPrecision) {
    // With frexp(|v|) = m·2^E the best precision at W bits is W - E - 1, so
    // W - 2 at 1.0. The matrix's largest magnitudes: numerator 1.0,
    // denominator 0.75 (a0 is not a coefficient the block stores).
    const std::string sos = "[1 0.5 0.25 1 -0.75 0.5]";
    // Worked at W = 16: 1.0 = 0.5·2^1 gives 14, 0.75·2^0 gives 15, scale 4 = 0.5·2^3 gives 12, 0.5
    // gives 15, and 0.25 = 0.5·2^-1 gives 16. |0.5 + 2i| exceeds 2, so E = 2 gives 13. Mode 2 with
    // the input's W = 12 gives 10, 11 and 10.
    struct Case {
        const char* what;
        Params params;
        TypeSpec input;
        const char* expect;  // W, numerator FL, denominator FL, scale FL; or the report
    } cases[] = {
        {"mode 0: the dialog's", {{3, "[1 1]"}}, fixedType(16, 15), "16,14,13,12"},
        {"mode 1: W - 2 at 1.0", {{27, "1"}, {3, "[1 1]"}}, fixedType(16, 15), "16,14,15,14"},
        {"mode 1: complex numerator", {{27, "1"}, {2, "complex([1 0.5 0.25 1 -0.75 0.5], [0 2 0 0 0 0])"}, {3, "1"}},
         fixedType(16, 15), "16,13,15,14"},
        {"mode 2: the input's word length", {{27, "2"}, {3, "[1 1]"}}, fixedType(12, 3), "12,10,11,10"},
        {"a single scale value below 1 is held at W - 2", {{27, "1"}, {3, "0.25"}}, fixedType(16, 15), "16,14,15,14"},
        {"a single large scale value keeps its precision", {{27, "1"}, {3, "4"}}, fixedType(16, 15), "16,14,15,12"},
        {"several scale values: their own precision", {{27, "1"}, {3, "[0.25 0.5]"}}, fixedType(16, 15),
         "16,14,15,15"},
        {"unity optimisation: a single value keeps its precision", {{27, "1"}, {3, "0.25"}, {4, "1"}},
         fixedType(16, 15), "16,14,15,16"},
        {"unity optimisation: skipped ones do not count", {{27, "1"}, {3, "[0.25 1]"}, {4, "1"}}, fixedType(16, 15),
         "16,14,15,16"},
        {"unity optimisation: complex scale values read as real", {{27, "1"}, {3, "complex([0.25 1], [4 0])"}, {4, "1"}},
         fixedType(16, 15), "16,14,15,16"},
        {"mode 3", {{27, "3"}}, fixedType(16, 15), "dsp:system:invalidModeSpecCoefFixpt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The one-section matrix comes first; a case's own parameter 2 replaces it.
        Params p = with({{2, sos}}, c.params);
        FixedBlock b(p, c.input);
        std::string got;
        const Ids reports = b.run([&](SysObjAdaptorSFun* S) {
            CoefficientLengths l;
            if (getCoefficientFixptLengths(S, &l))
                got = std::to_string(l.wordLength) + "," + std::to_string(l.numFracLength) + "," +
                      std::to_string(l.denFracLength) + "," + std::to_string(l.scaleFracLength);
        });
        // A refusal is compared as its joined report list, so the mode 3 case expects the
        // identifier in place of lengths.
        EXPECT_EQ(reports.empty() ? got : joined(reports), c.expect);
    }
    // A floating input gives its own type to every coefficient parameter.
    FixedBlock single({}, TypeSpec::builtIn(1));
    single.run([&](SysObjAdaptorSFun* S) {
        const CoefficientTypes t = getCoefficientDataTypes(S);
        EXPECT_EQ(t.numerator, 1);
        EXPECT_EQ(t.denominator, 1);
        EXPECT_EQ(t.scale, 1);
    });
}

TEST(CascadeBlockDataTypes, ScaleValueFlags) {
    // Three sections take M + 1 = 4 scale values. A flag of 1 marks a value that is not treated as
    // one. A single value is expanded with ones, so "1" flags nothing and "0.5" flags only the
    // first.
    const std::string threeSections = ones({3, 6});
    struct Case {
        const char* what;
        Params params;
        TypeSpec input;
        std::vector<int> flags;
        Ids reports;
    } cases[] = {
        {"floating: exactly 1.0 is one", {{3, "[1 1.0000001 2 1]"}}, TypeSpec::builtIn(0), {0, 1, 1, 0}, {}},
        {"floating: NaN and 0 are not", {{3, "[NaN 0 -1 1]"}}, TypeSpec::builtIn(1), {1, 1, 1, 0}, {}},
        {"a single value of one", {{3, "1"}}, TypeSpec::builtIn(0), {0, 0, 0, 0}, {}},
        {"a single value other than one", {{3, "0.5"}}, TypeSpec::builtIn(0), {1, 0, 0, 0}, {}},
        {"fixed 16 bits: within half an LSB of 1", {{3, "[1.00001 1.0001 0.99999 1]"}}, fixedType(16, 15),
         {0, 1, 1, 0}, {}},
        {"fixed: zero, negative and NaN", {{3, "[0 -1 NaN 1]"}}, fixedType(16, 15), {1, 1, 1, 0}, {}},
        {"fixed, mode 2: the input's 8 bits", {{3, "[1.004 1 1 1]"}, {27, "2"}}, fixedType(8, 6), {0, 0, 0, 0}, {}},
        {"fixed, mode 0: 16 bits", {{3, "[1.004 1 1 1]"}}, fixedType(8, 6), {1, 0, 0, 0}, {}},
        {"fixed, mode -1", {{3, "[1 1 1 1]"}, {27, "-1"}}, fixedType(16, 15), {},
         {kDsp + "invalidModeSpecCoefFixpt"}},
        {"floating, mode -1", {{3, "[1 1 1 1]"}, {27, "-1"}}, TypeSpec::builtIn(0), {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedBlock b(with({{2, threeSections}}, c.params), c.input);
        std::vector<int> flags;
        const Ids reports = b.run([&](SysObjAdaptorSFun* S) {
            host::CallVector<uint8_t> f;
            computeScaleValueFlags(S, f);
            flags.assign(f.begin(), f.end());
        });
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(reports, c.reports);
    }
    // Pins the edges at 16 bits: 2^-16 above one still counts as one, 2^-15 above does not, 2^-20
    // below does not, and NaN never does.
    EXPECT_TRUE(isQuantizedUnity(1.0, 16));
    EXPECT_TRUE(isQuantizedUnity(1.0 + std::ldexp(1.0, -16), 16));
    EXPECT_FALSE(isQuantizedUnity(1.0 + std::ldexp(1.0, -15), 16));
    EXPECT_FALSE(isQuantizedUnity(1.0 - std::ldexp(1.0, -20), 16)) << "below 1 the precision is W - 1";
    EXPECT_FALSE(isQuantizedUnity(std::nan(""), 16));
}

// ---- Port data types ----------------------------------------------------------------------

struct TypeCase {
    const char* what;
    Params params;
    std::map<int, TypeSpec> inputs;
    bool outputOffered;
    TypeSpec output;
    Ids reports;               // input first
    Ids reportsOutputFirst;    // when they differ ({"same"} otherwise)
    std::vector<std::string> settled;  // inputs then the output
};

TEST(CascadeBlockDataTypes, PortTypesInputFirstAndOutputFirst) {
    // same marks cases whose reports agree in both orders. The one exception, an output of 16,14
    // against a 16,15 input, gets the simulator's mismatch when input is settled first and the
    // module's outputAndSettingTypeMismatch when output is first.
    const Ids same = {"same"};
    const TypeSpec d = TypeSpec::builtIn(0), s = TypeSpec::builtIn(1), none;
    const std::vector<TypeCase> cases = {
        {"double", {}, {{0, d}}, false, none, {}, same, {"d", "d"}},
        {"single with coefficient ports", kPorts, {{0, s}}, false, none, {}, same, {"s", "s", "s", "s", "s"}},
        {"nothing typed: double", kPorts, {}, false, none, {}, same, {"d", "d", "d", "d", "d"}},
        {"a single output types the input", {}, {}, true, s, {}, same, {"s", "s"}},
        {"fixed point: the output from its setting", {}, {{0, fixedType(16, 15)}}, false, none, {}, same,
         {"s16,15", "s17,13"}},
        {"int16 is fixed point", {}, {{0, TypeSpec::builtIn(4)}}, false, none, {}, same, {"s16,0", "s17,13"}},
        {"output mode 2: the input's lengths", {{39, "2"}}, {{0, fixedType(12, 10)}}, false, none, {}, same,
         {"s12,10", "s12,10"}},
        {"output mode 4, DF1: denominator accumulator", {{39, "4"}, {1, "0"}}, {{0, fixedType(12, 10)}}, false, none,
         {}, same, {"s12,10", "s40,27"}},
        {"output mode 4, DF2: numerator accumulator", {{39, "4"}}, {{0, fixedType(12, 10)}}, false, none, {}, same,
         {"s12,10", "s40,30"}},
        {"output mode 2 propagates back", {{39, "2"}}, {}, true, fixedType(12, 10), {}, same, {"s12,10", "s12,10"}},
        {"output mode 4 with input accumulator propagates back", {{39, "4"}, {33, "2"}}, {}, true, fixedType(12, 10),
         {}, same, {"s12,10", "s12,10"}},
        {"output mode 0: the defaults give the input the output's type", {{39, "0"}, {40, "12"}, {41, "10"}}, {},
         true, fixedType(12, 10), {}, same, {"s12,10", "s12,10"}},
        {"an output other than the setting", {}, {{0, fixedType(16, 15)}}, true, fixedType(16, 14),
         {kMismatch}, {kShared + "outputAndSettingTypeMismatch"}, {}},
        {"a floating signal types every port", kPorts, {{0, d}, {1, fixedType(16, 14)}}, false, none, {kMismatch},
         same, {}},
        {"unsigned fixed point", {}, {{0, TypeSpec::fixedPoint(false, 16, 15)}}, false, none,
         {"Calvora:sim:dataTypeNotSupported"}, same, {}},
        {"uint8", {}, {{0, TypeSpec::builtIn(3)}}, false, none, {"Calvora:sim:dataTypeNotSupported"}, same, {}},
        {"an unsigned output", {}, {}, true, TypeSpec::fixedPoint(false, 16, 15),
         {"Calvora:sim:dataTypeNotSupported"}, same, {}},
        {"coefficient ports of 16 and 18 bits", kPorts,
         {{0, fixedType(16, 15)}, {1, fixedType(16, 14)}, {2, fixedType(18, 16)}}, false, none,
         {kDsp + "coeffWordLengthsDiffer"}, same, {}},
        {"coefficient ports of one word length", kPorts,
         {{0, fixedType(16, 15)}, {1, fixedType(16, 14)}, {2, fixedType(16, 12)}}, false, none, {}, same,
         {"s16,15", "s16,14", "s16,12", "s16,14", "s17,13"}},
        {"a typed numerator types the signal and the open ports", with(kPorts, {{39, "2"}}),
         {{1, fixedType(16, 14)}}, false, none, {}, same, {"s16,14", "s16,14", "s16,14", "s16,14", "s16,14"}},
    };
    for (Order order : {Order::InputFirst, Order::OutputFirst})
        for (const TypeCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (order == Order::InputFirst ? " (input first)"
                                                                                        : " (output first)"));
            auto b = biquad(c.params);
            b->setOrder(order);
            b->offerInput(0, dimsOffer({4, 2}));
            for (const auto& in : c.inputs) {
                PortOffer o = in.first == 0 ? dimsOffer({4, 2}) : PortOffer();
                o.typed = true;
                o.type = in.second;
                b->offerInput(in.first, o);
            }
            if (c.outputOffered) {
                PortOffer o;
                o.typed = true;
                o.type = c.output;
                b->offerOutput(0, o);
            }
            // Output-first runs use their own expected list only where the case gives one.
            const Ids& expected = order == Order::OutputFirst && c.reportsOutputFirst != same ? c.reportsOutputFirst
                                                                                            : c.reports;
            const bool ok = b->setup();
            EXPECT_EQ(errors(*b), expected) << joined(errors(*b));
            ASSERT_EQ(ok, expected.empty());
            if (!ok) continue;
            std::vector<std::string> settled;
            // typeText reads fixed-point attributes through helpers that need a callback context,
            // so the settled types are printed inside it.
            inContext(*b, [&](SysObjAdaptorSFun* S) {
                for (int p = 0; p < b->numInputs(); ++p) settled.push_back(typeText(S, b->inputPort(p).dataType));
                settled.push_back(typeText(S, b->outputPort(0).dataType));
            });
            EXPECT_EQ(settled, c.settled);
        }
}

TEST(CascadeBlockDataTypes, TypeRefusalsSeenByTheCallbacks) {
    // A signed slope-bias type is not of power-of-two slope and zero bias.
    {
        DirectBlock b;
        // A signed 16-bit type with slope 0.3 and bias 0, which is registered with each block
        // before its callback runs.
        const int slopeBias = b.block->registerSlopeBiasType(true, 16, 0.3, 0.0);
        EXPECT_EQ(b.run([&](SysObjAdaptorSFun* S) { b.cb.setInputType(S, 0, slopeBias); }),
                  Ids{kShared + "fixptNotPowTwoSlopeZeroBias"});
        DirectBlock o;
        const int slopeBiasOut = o.block->registerSlopeBiasType(true, 16, 0.3, 0.0);
        EXPECT_EQ(o.run([&](SysObjAdaptorSFun* S) { o.cb.setOutputType(S, 0, slopeBiasOut); }),
                  Ids{kShared + "fixptNotPowTwoSlopeZeroBias"});
    }
    // A typed input whose type the output setting cannot produce.
    {
        DirectBlock b({{39, "2"}});
        const int in = b.typeId(fixedType(12, 10)), out = b.typeId(fixedType(16, 15));
        EXPECT_EQ(b.run([&](SysObjAdaptorSFun* S) {
                      sysobj::ssSetInputPortDataType(S, 0, in);
                      b.cb.setOutputType(S, 0, out);
                  }),
                  Ids{kShared + "backPropFixptMismatchSpec"});
    }
    // A fixed-point coefficient port beside a floating signal.
    {
        DirectBlock b(kPorts);
        const int coeff = b.typeId(fixedType(16, 14));
        EXPECT_EQ(b.run([&](SysObjAdaptorSFun* S) {
                      sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_DOUBLE);
                      b.cb.setInputType(S, 1, coeff);
                  }),
                  Ids{kShared + "inputOutputTypesDiffer"});
    }
    // A floating output with a fixed-point input.
    {
        DirectBlock b;
        const int in = b.typeId(fixedType(12, 10));
        EXPECT_EQ(b.run([&](SysObjAdaptorSFun* S) {
                      sysobj::ssSetInputPortDataType(S, 0, in);
                      b.cb.setOutputType(S, 0, sysobj::SS_DOUBLE);
                  }),
                  Ids{"Calvora:sim:dataTypeMismatch"});
    }
    // A typed fixed-point output against a new input: an unsigned output.
    {
        DirectBlock b;
        const int in = b.typeId(fixedType(12, 10)), out = b.typeId(TypeSpec::fixedPoint(false, 16, 15));
        EXPECT_EQ(b.run([&](SysObjAdaptorSFun* S) {
                      sysobj::ssSetOutputPortDataType(S, 0, out);
                      b.cb.setInputType(S, 0, in);
                  }),
                  Ids{kShared + "outputNotSignFixpt"});
    }
    // A coefficient port typed first sets the output from the dialog, naming
    // that port.
    {
        DirectBlock b(kPorts);
        const int coeff = b.typeId(fixedType(16, 14));
        EXPECT_TRUE(b.run([&](SysObjAdaptorSFun* S) { b.cb.setInputType(S, 2, coeff); }).empty());
        EXPECT_EQ(b.block->setting("dspSetOutputPortFixpt"), "(0, 17, 13, 1, 2, 2)");
    }
}

// ---- Run-time parameters ---------------------------------------------------------------------

struct RtpExpect {
    std::string name;
    std::string type;
    bool complex;
    std::vector<int> dims;
    int dialogIndex;
    std::vector<double> values;  // stored values as doubles (real parts and pairs as stored)
};

// The element count is bytes divided by the type's size. The reading type follows size and id: 8
// bytes is double for id 0, else int64; 4 bytes is float for id 1, else int32; 2 bytes is int16;
// one byte is unsigned for ids 8 and 3.
std::vector<double> storedValues(SysObjAdaptorSFun* S, const RunTimeParamView& r) {
    const int size = sysobj::ssGetDataTypeSize(S, r.dataType);
    const size_t n = r.bytes / static_cast<size_t>(size);
    switch (size) {
        case 8: return r.dataType == 0 ? valuesAs<double>(r.data, n) : valuesAs<int64_t>(r.data, n);
        case 4: return r.dataType == 1 ? valuesAs<float>(r.data, n) : valuesAs<int32_t>(r.data, n);
        case 2: return valuesAs<int16_t>(r.data, n);
        default: return r.dataType == 8 || r.dataType == 3 ? valuesAs<uint8_t>(r.data, n) : valuesAs<int8_t>(r.data, n);
    }
}

// The count is asserted first so the loop can index both lists. A case that leaves values empty
// checks only names, types, shapes and dialog indices.
void expectRunTimeParams(Block& b, const std::vector<RtpExpect>& expected) {
    const std::vector<RunTimeParamView> rtp = b.runTimeParams();
    ASSERT_EQ(rtp.size(), expected.size());
    inContext(b, [&](SysObjAdaptorSFun* S) {
        for (size_t k = 0; k < rtp.size(); ++k) {
            SCOPED_TRACE("run-time parameter " + std::to_string(k));
            EXPECT_EQ(rtp[k].name, expected[k].name);
            EXPECT_EQ(typeText(S, rtp[k].dataType), expected[k].type);
            EXPECT_EQ(rtp[k].complex, expected[k].complex);
            EXPECT_EQ(rtp[k].dims, expected[k].dims);
            EXPECT_EQ(rtp[k].dialogIndex, expected[k].dialogIndex);
            if (!expected[k].values.empty()) {
                EXPECT_EQ(storedValues(S, rtp[k]), expected[k].values);
            }
        }
    });
}

TEST(CascadeBlockRunTimeParams, NamesIndicesTypesAndContents) {
    // Defaults: sections [1 0.5 0.25 | 1 | -0.75 0.5] and [0.5 -1 0.5 | 1 | 0.25 -0.125].
    const std::vector<double> num = {1, 0.5, 0.25, 0.5, -1, 0.5}, den = {-0.75, 0.5, 0.25, -0.125};
    const std::string threeSections = "[1 0 0 1 0 0; 1 0 0 1 0 0; 1 0 0 1 0 0]";
    // Stored integers in the fixed-point case: the numerator at FL 14 has 1 → 16384 and 0.5 →
    // 8192; the denominator at FL 13 has -0.75 → -6144; scale values at FL 12 have 2 → 8192; the
    // condition 0.5 at FL 15 → 16384.
    struct Case {
        const char* what;
        Params params;
        PortOffer input;
        std::vector<RtpExpect> expected;
    } cases[] = {
        {"DF2: coefficients, scale values as entered, conditions",
         {{6, "[1 2 3 4]"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 4}, 6, {1, 2, 3, 4}},
          {"RTP1COEFF", "d", false, {3, 2}, 2, num},
          {"RTP2COEFF", "d", false, {2, 2}, 2, den},
          {"RTP3COEFF", "d", false, {1, 3}, 3, {2, 1, 0.5}}}},
        {"DF1: the pole-side conditions last",
         {{1, "0"}, {7, "1"}, {8, "2"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 7, {1}},
          {"RTP1COEFF", "d", false, {3, 2}, 2, num},
          {"RTP2COEFF", "d", false, {2, 2}, 2, den},
          {"RTP3COEFF", "d", false, {1, 3}, 3, {}},
          {"IC2RTP", "d", false, {1, 1}, 8, {2}}}},
        {"DF1T, unity optimisation: zeroed ones and their flags",
         {{1, "1"}, {2, threeSections}, {3, "[2 1 1 0.5]"}, {4, "1"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 7, {}},
          {"RTP1COEFF", "d", false, {3, 3}, 2, {1, 0, 0, 1, 0, 0, 1, 0, 0}},
          {"RTP2COEFF", "d", false, {2, 3}, 2, {0, 0, 0, 0, 0, 0}},
          {"RTP3COEFF", "d", false, {4, 1}, 3, {2, 0, 0, 0.5}},
          {"RTP_COEFF3_BOOL", "b", false, {4, 1}, 3, {1, 0, 0, 1}},
          {"IC2RTP", "d", false, {1, 1}, 8, {}}}},
        {"a single scale value expanded with ones",
         {{2, threeSections}, {3, "2"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 6, {}},
          {"RTP1COEFF", "d", false, {3, 3}, 2, {}},
          {"RTP2COEFF", "d", false, {2, 3}, 2, {}},
          {"RTP3COEFF", "d", false, {4, 1}, 3, {2, 1, 1, 1}}}},
        {"unity optimisation with a single scale value",
         {{2, threeSections}, {3, "2"}, {4, "1"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 6, {}},
          {"RTP1COEFF", "d", false, {3, 3}, 2, {}},
          {"RTP2COEFF", "d", false, {2, 3}, 2, {}},
          {"RTP3COEFF", "d", false, {4, 1}, 3, {2, 0, 0, 0}},
          {"RTP_COEFF3_BOOL", "b", false, {4, 1}, 3, {1, 0, 0, 0}}}},
        {"DF1T with coefficients from ports: conditions only",
         with(kPorts, {{1, "1"}}),
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 7, {}}, {"IC2RTP", "d", false, {1, 1}, 8, {}}}},
        {"a complex matrix: complex coefficients, real scale values built from data",
         {{2, "complex([1 0.5 0.25 1 -0.75 0.5], [0 1 0 0 0 2])"}, {3, "3"}},
         signal({4, 2}),
         {{"ICRTP", "d", true, {1, 1}, 6, {0, 0}},
          {"RTP1COEFF", "d", true, {3, 1}, 2, {1, 0, 0.5, 1, 0.25, 0}},
          {"RTP2COEFF", "d", true, {2, 1}, 2, {-0.75, 0, 0.5, 2}},
          {"RTP3COEFF", "d", false, {2, 1}, 3, {3, 1}}}},
        {"complex scale values as entered",
         {{2, "[1 0 0 1 0 0]"}, {3, "complex([1 2], [3 4])"}},
         signal({4, 2}),
         {{"ICRTP", "d", false, {1, 1}, 6, {}},
          {"RTP1COEFF", "d", false, {3, 1}, 2, {}},
          {"RTP2COEFF", "d", false, {2, 1}, 2, {}},
          {"RTP3COEFF", "d", true, {1, 2}, 3, {1, 3, 2, 4}}}},
        {"a complex input makes the conditions complex",
         {{6, "[1 2 3 4]"}},
         signal({4, 2}, 1),
         {{"ICRTP", "d", true, {1, 4}, 6, {1, 0, 2, 0, 3, 0, 4, 0}},
          {"RTP1COEFF", "d", false, {3, 2}, 2, {}},
          {"RTP2COEFF", "d", false, {2, 2}, 2, {}},
          {"RTP3COEFF", "d", false, {1, 3}, 3, {}}}},
        {"single input: single parameters",
         {{3, "[1 1 0.5]"}},
         signal({4, 2}, 0, TypeSpec::builtIn(1)),
         {{"ICRTP", "s", false, {1, 1}, 6, {}},
          {"RTP1COEFF", "s", false, {3, 2}, 2, num},
          {"RTP2COEFF", "s", false, {2, 2}, 2, den},
          {"RTP3COEFF", "s", false, {1, 3}, 3, {1, 1, 0.5}}}},
        {"fixed point, mode 0: dialog lengths; DF2 state type",
         {{6, "0.5"}},
         signal({4, 2}, 0, fixedType(16, 15)),
         {{"ICRTP", "s18,15", false, {1, 1}, 6, {16384}},
          {"RTP1COEFF", "s16,14", false, {3, 2}, 2, {16384, 8192, 4096, 8192, -16384, 8192}},
          {"RTP2COEFF", "s16,13", false, {2, 2}, 2, {-6144, 4096, 2048, -1024}},
          {"RTP3COEFF", "s16,12", false, {1, 3}, 3, {8192, 4096, 2048}}}},
        {"fixed point, mode 1, a single scale value below one",
         {{27, "1"}, {3, "0.25"}},
         signal({4, 2}, 0, fixedType(16, 15)),
         {{"ICRTP", "s18,15", false, {1, 1}, 6, {}},
          {"RTP1COEFF", "s16,14", false, {3, 2}, 2, {}},
          {"RTP2COEFF", "s16,15", false, {2, 2}, 2, {}},
          {"RTP3COEFF", "s16,14", false, {3, 1}, 3, {4096, 16384, 16384}}}},
        {"fixed point DF1: section input and output types for the conditions",
         {{1, "0"}},
         signal({4, 2}, 0, fixedType(16, 15)),
         {{"ICRTP", "s20,12", false, {1, 1}, 7, {}},
          {"RTP1COEFF", "s16,14", false, {3, 2}, 2, {}},
          {"RTP2COEFF", "s16,13", false, {2, 2}, 2, {}},
          {"RTP3COEFF", "s16,12", false, {1, 3}, 3, {}},
          {"IC2RTP", "s24,11", false, {1, 1}, 8, {}}}},
        {"fixed point DF1T: zero-side and pole-side state types",
         {{1, "1"}},
         signal({4, 2}, 0, fixedType(16, 15)),
         {{"ICRTP", "s18,15", false, {1, 1}, 7, {}},
          {"RTP1COEFF", "s16,14", false, {3, 2}, 2, {}},
          {"RTP2COEFF", "s16,13", false, {2, 2}, 2, {}},
          {"RTP3COEFF", "s16,12", false, {1, 3}, 3, {}},
          {"IC2RTP", "s18,9", false, {1, 1}, 8, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = biquad(c.params);
        b->offerInput(0, c.input);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        expectRunTimeParams(*b, c.expected);
    }
    // The plain values passed with the coefficient parameters.
    auto b = biquad({{2, threeSections}, {3, "[2 1 1 0.5]"}, {4, "1"}});
    b->offerInput(0, signal({4, 2}));
    ASSERT_TRUE(b->setup());
    std::vector<std::string> created;
    for (const auto& s : b->settings())
        if (s.call == "ConvertDTypeAndCreateRTP" || s.call == "ssCreateRunTimeParamFromData") created.push_back(s.args);
    EXPECT_EQ(created, (std::vector<std::string>{"(1, -1, 0, 1, 2)", "(2, -1, 0, 1, 2)", "(3, 0, 0, 1, 3)",
                                                 "(4, 1, 1, 3, 8, 0)"}));
}

TEST(CascadeBlockRunTimeParams, RefusalsWhileTheyAreMade) {
    {
        auto b = biquad();
        b->offerInput(0, signal({4, 2}));
        // A failed count service yields the host's refusal followed by the module's own
        // rtpAllocFailed.
        b->injectFailure("ssSetNumRunTimeParams");
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), (Ids{"Calvora:sim:refused", kShared + "rtpAllocFailed"}));
    }
    {
        auto b = biquad({{4, "1"}});
        b->offerInput(0, signal({4, 2}));
        // The next calloc fails while unity optimisation is on. The switch is cleared right after
        // set-up so later blocks allocate normally.
        host::testing::failNextUtCalloc(true);
        EXPECT_FALSE(b->setup());
        host::testing::failNextUtCalloc(false);
        EXPECT_EQ(errors(*b), Ids{kDsp + "dataArrMemAllocFailed"});
    }
    {
        // The same unity optimisation in fixed point with coefficient mode 1 must set up.
        auto b = biquad({{27, "1"}, {4, "1"}});  // fixed point: the mode governs the types
        b->offerInput(0, signal({4, 2}, 0, fixedType(16, 15)));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
    }
}

TEST(CascadeBlockRunTimeParams, UpdateRebuildsScaleValuesAndFlagsInPlace) {
    const std::string threeSections = "[1 0 0 1 0 0; 2 0 0 1 0 0; 3 0 0 1 0 0]";
    // Both unity settings, with four scale values and with one expanded value, over a matrix of
    // three distinct sections.
    for (const char* unity : {"1", "0"})
        for (const char* scale : {"[2 1 1 0.5]", "3"}) {
            SCOPED_TRACE(::testing::Message() << "p4=" << unity << " p3=" << scale);
            auto b = biquad({{2, threeSections}, {3, scale}, {4, unity}});
            b->offerInput(0, signal({4, 2}));
            ASSERT_TRUE(b->setup()) << joined(errors(*b));
            const std::vector<RunTimeParamView> before = b->runTimeParams();
            std::vector<std::vector<uint8_t>> contents;
            for (const auto& r : before) {
                contents.emplace_back(static_cast<uint8_t*>(r.data), static_cast<uint8_t*>(r.data) + r.bytes);
                // Fills every parameter with 0x55 so that any value the update fails to rewrite
                // stays visible.
                std::memset(r.data, 0x55, r.bytes);  // stale data everywhere
            }
            // The update must rebuild each coefficient parameter in its existing buffer, giving
            // the same address and bytes as after set-up.
            inContext(*b, [&](SysObjAdaptorSFun* S) { updateCoefficientRTPs(S); });
            const std::vector<RunTimeParamView> after = b->runTimeParams();
            ASSERT_EQ(after.size(), before.size());
            for (size_t k = 0; k < after.size(); ++k) {
                SCOPED_TRACE(after[k].name);
                EXPECT_EQ(after[k].data, before[k].data) << "the parameter keeps its address";
                const std::vector<uint8_t> now(static_cast<uint8_t*>(after[k].data),
                                               static_cast<uint8_t*>(after[k].data) + after[k].bytes);
                // The initial conditions at RTP_IC keep the stale fill: the coefficient update
                // writes only the coefficient parameters.
                if (k == RTP_IC)
                    EXPECT_EQ(now, std::vector<uint8_t>(now.size(), 0x55)) << "the conditions are not touched";
                else
                    EXPECT_EQ(now, contents[k]);
            }
        }
}

// ---- Work vectors ---------------------------------------------------------------------------------

struct DWorkExpect {
    std::string name;
    int width;
    std::string type;
    int complexity;
    bool discreteState;
};

TEST(CascadeBlockWorkVectors, NamesWidthsTypesAndComplexity) {
    // Two sections whose first b1 is complex. Under DF1 the complex coefficients make both state
    // vectors complex, following the output.
    const std::string complexSos = "complex([1 0.5 0.25 1 -0.75 0.5; 1 0 0 1 0 0], [0 1 0 0 0 0; 0 0 0 0 0 0])";
    struct Case {
        const char* what;
        Params params;
        PortOffer input;
        std::vector<DWorkExpect> expected;
    } cases[] = {
        {"DF2, two sections, two channels", {}, signal({4, 2}), {{"FILT_STATES", 8, "d", 0, true}}},
        {"DF2T complex", {{1, "3"}}, signal({4, 2}, 1), {{"FILT_STATES", 8, "d", 1, true}}},
        {"DF1 with complex coefficients follows the output",
         {{1, "0"}, {2, complexSos}},
         signal({4, 2}),
         {{"ZERO_STATES", 8, "d", 1, true}, {"POLE_STATES", 8, "d", 1, true}}},
        {"DF1T single", {{1, "1"}}, signal({4, 2}, 0, TypeSpec::builtIn(1)),
         {{"ZERO_STATES", 8, "s", 0, true}, {"POLE_STATES", 8, "s", 0, true}}},
        {"DF1 fixed point: section types, not discrete states",
         {{1, "0"}},
         signal({4, 2}, 0, fixedType(16, 15)),
         {{"ZERO_STATES", 8, "s20,12", 0, false}, {"POLE_STATES", 8, "s24,11", 0, false}}},
        {"DF1T fixed point: state types", {{1, "1"}}, signal({4, 2}, 0, fixedType(16, 15)),
         {{"ZERO_STATES", 8, "s18,15", 0, false}, {"POLE_STATES", 8, "s18,9", 0, false}}},
        {"DF2 int16 with the input's type", {{36, "2"}}, signal({4, 2}, 0, TypeSpec::builtIn(4)),
         {{"FILT_STATES", 8, "s16,0", 0, true}}},
        {"frame based, three dimensions: six channels", {}, signal({4, 3, 2}), {{"FILT_STATES", 24, "d", 0, true}}},
        {"sample based: every element a channel", {{9, "2"}}, signal({4, 3, 2}), {{"FILT_STATES", 96, "d", 0, true}}},
        {"inherited, sample-based input", {{9, "3"}}, signal({4, 3}), {{"FILT_STATES", 48, "d", 0, true}}},
        {"coefficients from ports: sections from the numerator",
         with(kPorts, {{1, "3"}}),
         signal({4, 2}),
         {{"FILT_STATES", 4, "d", 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = biquad(c.params);
        b->offerInput(0, c.input);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        const std::vector<WorkVectorView> w = b->workVectors();
        ASSERT_EQ(w.size(), c.expected.size());
        inContext(*b, [&](SysObjAdaptorSFun* S) {
            for (size_t k = 0; k < w.size(); ++k) {
                EXPECT_EQ(w[k].name, c.expected[k].name);
                EXPECT_EQ(w[k].width, c.expected[k].width);
                EXPECT_EQ(typeText(S, w[k].dataType), c.expected[k].type);
                EXPECT_EQ(w[k].complexity, c.expected[k].complexity);
                EXPECT_EQ(w[k].discreteState, c.expected[k].discreteState);
            }
        });
    }
}

TEST(CascadeBlockWorkVectors, WidthsChecksAndFrameUpgrade) {
    // A sample-based, non-scalar input with inherited processing asks for
    // the frame-upgrade warning; a scalar or frame-based one does not.
    struct Case {
        const char* processing;
        std::vector<int> dims;
        int frame;
        bool warn;
    } cases[] = {{"3", {4, 2}, 0, true}, {"3", {1, 1}, 0, false}, {"3", {4, 2}, 1, false}, {"1", {4, 2}, 0, false}};
    // Only inherited processing (3) with a sample-based input larger than one element records
    // ssSetWarnForFrameUpgrade.
    for (const auto& c : cases) {
        auto b = biquad({{9, c.processing}});
        PortOffer in = signal(c.dims);
        in.frame = c.frame;
        b->offerInput(0, in);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(b->setting("ssSetWarnForFrameUpgrade") == "()", c.warn);
    }
    // A continuous sample time with a connected input stops the work widths;
    // an unconnected input is not examined there (start refuses it).
    {
        auto b = biquad();
        b->offerInput(0, signal({4, 2}));
        b->setBasePeriod(0);
        // A base period of 0 is continuous. Set-up is refused with sampleTimeNotDiscrete and ends
        // in mdlTerminate, and no work vector is declared.
        EXPECT_FALSE(b->setup());
        EXPECT_EQ(errors(*b), Ids{kShared + "sampleTimeNotDiscrete"});
        EXPECT_EQ(b->callLog().back(), "mdlTerminate");
        EXPECT_TRUE(b->workVectors().empty());
        auto u = biquad();
        u->offerInput(0, signal({4, 2}));
        u->setBasePeriod(0);
        u->setConnected(true, 0, false);
        EXPECT_FALSE(u->setup());
        EXPECT_EQ(errors(*u), Ids{kShared + "sampleTimeNotDiscrete"});
        EXPECT_EQ(u->workVectors().size(), 1u) << "work widths ran";
    }
    // The filter object's input arithmetic against the input.
    struct ObjectCase {
        // With fixed-point arithmetic the filter object's input word and fraction lengths must
        // match the input type. Report arguments are the setting's word, the setting's fraction,
        // then the input's word or fraction. A dialog source never checks these.
        Params params;
        TypeSpec input;
        Ids reports;
    } objects[] = {
        {{{0, "3"}, {10, "2"}, {11, "16"}, {12, "15"}}, fixedType(16, 15), {}},
        {{{0, "3"}, {10, "2"}, {11, "18"}, {12, "14"}}, fixedType(16, 15), {kDsp + "inFltWdLenMismatch(18, 14, 16)"}},
        {{{0, "3"}, {10, "2"}, {11, "16"}, {12, "-3"}}, fixedType(16, 15), {kDsp + "inFltFraLenMismatch(16, -3, 15)"}},
        {{{0, "3"}, {10, "1"}}, fixedType(16, 15), {kDsp + "inFlptFltFixptMismatch"}},
        {{{0, "3"}, {10, "2"}}, TypeSpec::builtIn(0), {kDsp + "inFixptFltFlptMismatch"}},
        {{{0, "1"}, {10, "2"}, {11, "18"}}, fixedType(16, 15), {}},
    };
    for (const auto& c : objects) {
        auto b = biquad(c.params);
        b->offerInput(0, signal({4, 2}, 0, c.input));
        EXPECT_EQ(b->setup(), c.reports.empty());
        EXPECT_EQ(errors(*b), c.reports);
    }
}

// ---- Initial conditions -------------------------------------------------------------------------

TEST(CascadeBlockInitialConditions, EveryAcceptedSizeAndTheRefusals) {
    // Three sections and two channels: 2M = 6 states per channel, 12 in all.
    const std::string threeSections = ones({3, 6});
    // A row or column of 2M is repeated for each channel. A 2M x N matrix, or any matrix of 2·M·N
    // values, is taken in order. A 1 x 12 row is refused.
    const std::vector<double> six = {1, 2, 3, 4, 5, 6};
    std::vector<double> twelve;
    for (int k = 1; k <= 12; ++k) twelve.push_back(k);
    std::vector<double> repeated = six;
    repeated.insert(repeated.end(), six.begin(), six.end());
    struct Case {
        const char* what;
        Params params;
        std::vector<double> zeroSide;  // or the single vector
        std::vector<double> poleSide;
        Ids reports;
    } cases[] = {
        {"one value", {{6, "1.5"}}, std::vector<double>(12, 1.5), {}, {}},
        {"a row of 2M", {{6, "[1 2 3 4 5 6]"}}, repeated, {}, {}},
        {"a column of 2M", {{6, "[1; 2; 3; 4; 5; 6]"}}, repeated, {}, {}},
        {"a 2M x N matrix", {{6, seq(12, {6, 2})}}, twelve, {}, {}},
        {"a 4 x 3 matrix of 2·M·N values", {{6, seq(12, {4, 3})}}, twelve, {}, {}},
        {"a 2 x 3 matrix of 2M values", {{6, seq(6, {2, 3})}}, repeated, {}, {}},
        {"a vector of 2·M·N values", {{6, seq(12)}}, {}, {}, {kDsp + "incorrectFilterICDims"}},
        {"five values", {{6, seq(5)}}, {}, {}, {kDsp + "incorrectFilterICDims"}},
        {"empty", {{6, "[]"}}, {}, {}, {kDsp + "incorrectFilterICDims"}},
        {"DF1: both sides", {{1, "0"}, {7, seq(6)}, {8, "-1"}}, repeated, std::vector<double>(12, -1), {}},
        {"DF1T: numerator refused", {{1, "1"}, {7, seq(5)}}, {}, {}, {kDsp + "incorrectFilterNumICDims"}},
        {"DF1: denominator refused", {{1, "0"}, {8, seq(12)}}, {}, {}, {kDsp + "incorrectFilterDenICDims"}},
        {"complex conditions with a real output", {{6, "complex(1, 2)"}}, {}, {}, {kShared + "initCondCmplxInputReal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Three unit sections and one scale value, so every case has M = 3 over two channels.
        auto b = biquad(with({{2, threeSections}, {3, "1"}}, c.params));
        b->offerInput(0, signal({4, 2}));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports);
        ASSERT_EQ(ok, c.reports.empty());
        if (!ok) {
            // A refused size must stop before mdlInitializeConditions ever runs.
            EXPECT_EQ(std::count(b->callLog().begin(), b->callLog().end(), "mdlInitializeConditions"), 0);
            continue;
        }
        const std::vector<WorkVectorView> w = b->workVectors();
        ASSERT_EQ(w.size(), c.poleSide.empty() ? 1u : 2u);
        EXPECT_EQ(valuesAs<double>(w[0].data, 12), c.zeroSide);
        if (!c.poleSide.empty()) {
            EXPECT_EQ(valuesAs<double>(w[1].data, 12), c.poleSide);
        }
        // A reset writes them again.
        std::memset(w[0].data, 0, w[0].bytes);
        ASSERT_TRUE(b->reset());
        EXPECT_EQ(valuesAs<double>(w[0].data, 12), c.zeroSide);
    }
}

TEST(CascadeBlockInitialConditions, ComplexAndFixedPointStates) {
    // Complex states from real conditions: imaginary parts zero.
    {
        auto b = biquad({{2, "[1 0 0 1 0 0]"}, {3, "1"}, {6, "[1 2]"}});
        // One section over two channels: 2 states × 2 channels = 4 complex states, read as 8
        // doubles in real and imaginary pairs.
        b->offerInput(0, signal({3, 2}, 1));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        const WorkVectorView w = b->workVectors().at(0);
        EXPECT_EQ(valuesAs<double>(w.data, 8), (std::vector<double>{1, 0, 2, 0, 1, 0, 2, 0}));
    }
    // Complex conditions with a complex input, one per state.
    {
        auto b = biquad({{2, "[1 0 0 1 0 0]"}, {3, "1"}, {6, "complex([1; 2], [3; 4])"}});
        // One channel with two complex conditions, one per state, stored as the pairs 1+3i and
        // 2+4i.
        b->offerInput(0, signal({3, 1}, 1));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(valuesAs<double>(b->workVectors().at(0).data, 4), (std::vector<double>{1, 3, 2, 4}));
    }
    // Fixed point: converted to the state type (18 bits, 15 fraction bits).
    {
        auto b = biquad({{2, "[1 0 0 1 0 0]"}, {3, "1"}, {6, "[0.5 -0.25]"}});
        // DF2 states take s18,15, and the test reads them as 32-bit integers: 0.5·2^15 = 16384 and
        // -0.25·2^15 = -8192, repeated for the second channel.
        b->offerInput(0, signal({3, 2}, 0, fixedType(16, 15)));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(valuesAs<int32_t>(b->workVectors().at(0).data, 4), (std::vector<double>{16384, -8192, 16384, -8192}));
    }
}

// ---- Termination -------------------------------------------------------------------------------

int gDestroyed = 0;

// Counts its own destruction in a global, because the module, not the test, is expected to delete
// it.
struct CountingCache : DSPSFcnCache {
    int outputCalls = 0;
    ~CountingCache() override { ++gDestroyed; }
    void outputs() override { ++outputCalls; }
};

TEST(CascadeBlockTerminate, DeletesTheObjectOnceAndClearsTheUserData) {
    gDestroyed = 0;
    Callbacks cb;
    auto b = biquad();
    b->offerInput(0, signal({4, 2}));
    ASSERT_TRUE(b->setup());
    // Allocated with new and never deleted by the test: terminate is expected to destroy it
    // exactly once.
    CountingCache* object = new CountingCache;
    inContext(*b, [&](SysObjAdaptorSFun* S) {
        cb.terminate(S);  // the object the start built
        sysobj::ssSetUserData(S, object);
    });
    // The three output calls reach the substituted object, so the block runs whatever user data
    // holds.
    ASSERT_TRUE(b->step(3));
    EXPECT_EQ(object->outputCalls, 3);
    b->terminate();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(b->userData(), nullptr);
    // A second terminate and a late output call find nothing (the
    // sanitizers see no double free and no use after free).
    inContext(*b, [&](SysObjAdaptorSFun* S) {
        cb.terminate(S);
        cb.outputs(S, 0);
    });
    EXPECT_EQ(gDestroyed, 1);
    // Without an object, terminating twice does nothing.
    auto empty = biquad();
    empty->offerInput(0, signal({4, 2}));
    ASSERT_TRUE(empty->setup());
    // This block terminates with its own start object and leaves the destruction count unchanged.
    // A second direct terminate must then do nothing.
    empty->terminate();
    inContext(*empty, [&](SysObjAdaptorSFun* S) { cb.terminate(S); });
    EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
