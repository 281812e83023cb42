// Generated code of the FIR interpolation block. The shared routine is
// compiled on its own and run against a plain reference written from its
// closed form; the block's generated code is checked on the construction
// record (routine names, locals, task sections) and run beside the block's
// simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codegen_check.h"
#include "codegen_test.h"
#include "interp/interp_settings.h"
#include "interp/upfir_df_gen.h"
#include "interp_block_support.h"
#include "sim_engine.h"

using namespace codegen_test;
using CG::TypeFactory;

namespace {

// Counts every match, overlaps included, because each search restarts one character after the
// previous hit: "aa" occurs twice in "aaa". Tests use it on generated source to count routine
// definitions and call sites.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What the construction record lists of one routine: its locals.
std::string routineLocals(const std::string& name) {
    // Builds the exact text the construction record prints for one outlined routine: its header,
    // the ten locals in this fixed order, then "end". Records are compared as whole strings, so
    // any change in order or spacing here breaks every comparison that uses it.
    return "function " + name +
           "\nlocal i\nlocal j\nlocal k\nlocal m\nlocal curTapIdx\nlocal inputIdx\nlocal tap0Idx\nlocal sumsArray\n"
           "local cffIdx\nlocal memIdx\nend\n";
}

// ---- The routine's reference -----------------------------------------------------------
// With w the write position at entry, channel k's sample n goes to tap
// k*P + (w + n) mod P, and output outIdx + (k*F + n)*L + m is the sum over
// t = 0 .. P-1, in that order, of tap k*P + (w + n - t) mod P times
// coefficient m*P + t, each product rounded to the element type and added
// at once.
struct Sizes {
    // Field roles as referenceFrame uses them: nc channels (loop k), f samples per channel in a
    // frame (loop n), l outputs made per input sample (loop m), p taps per channel and
    // coefficients per output phase (loop t).
    int nc, f, l, p;
};

// Real case: a single multiply in T, rounded once.
template <class T>
T product(T tap, T coef) { return tap * coef; }
// The complex product is written out as four real products and two sums, so the reference's
// operation order is set by this code and not by the library's complex multiply.
template <class R>
std::complex<R> product(std::complex<R> tap, std::complex<R> coef) {
    return {tap.real() * coef.real() - tap.imag() * coef.imag(), tap.real() * coef.imag() + tap.imag() * coef.real()};
}

// Works through one frame in place. For each channel and sample it stores the sample in the
// channel's ring of p taps, then forms l outputs from that ring. It updates taps and the write
// position w so that consecutive calls model consecutive frames.
template <class Out, class In, class Coef>
void referenceFrame(const Sizes& s, const std::vector<In>& in, const std::vector<Coef>& coef, std::vector<In>& taps,
                    int32_t& w, std::vector<Out>& out, int outIdx) {
    for (int k = 0; k < s.nc; ++k)
        for (int n = 0; n < s.f; ++n) {
            // The slot at (w + n) mod p takes the new sample and overwrites the oldest one; that
            // slot then holds the newest tap, which t = 0 reads.
            taps[size_t(k * s.p + (w + n) % s.p)] = in[size_t(k * s.f + n)];
            for (int m = 0; m < s.l; ++m) {
                // Each output starts from zero, so nothing carries over between phases or samples.
                // Summing in Out, one product at a time, fixes the rounding the routine has to
                // reproduce bit for bit.
                Out acc = Out(0);
                // t walks back from the newest tap. The double modulo keeps the index
                // non-negative: with p = 4, w = 0, n = 0 and t = 1, (-1 % 4 + 4) % 4 = 3, the
                // previous slot. Coefficient m*p + t pairs phase m with tap age t.
                for (int t = 0; t < s.p; ++t)
                    acc = acc + product(Out(taps[size_t(k * s.p + ((w + n - t) % s.p + s.p) % s.p)]),
                                        Out(coef[size_t(m * s.p + t)]));
                // Outputs are laid out channel first, then sample, then phase. Example: outIdx 5,
                // k = 1, f = 7, n = 0, l = 2, m = 1 gives 5 + 7*2 + 1 = 20.
                out[size_t(outIdx + (k * s.f + n) * s.l + m)] = acc;
            }
        }
    // Every channel shares one write position, which moves on by the frame length modulo p. With f
    // = 7, p = 3 and w = 2 it becomes 0, so the position wraps within a frame.
    w = (w + s.f) % s.p;
}

// Compares bit patterns, not values, so 0 and -0, or two differently encoded NaNs, count as
// different.
template <class T>
bool sameValue(T a, T b) { return sameBits(a, b); }
template <class R>
bool sameValue(std::complex<R> a, std::complex<R> b) {
    return sameBits(a.real(), b.real()) && sameBits(a.imag(), b.imag());
}

// A size mismatch ends only this helper. Element mismatches are reported one by one with their
// index and both values.
template <class T>
void expectSame(const std::vector<T>& want, const std::vector<T>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(sameValue(want[i], got[i])) << what << "[" << i << "]: reference " << want[i] << ", routine " << got[i];
}

// Values are drawn as doubles uniform in [-1, 1) and converted to V. The complex specialization
// draws the real part and then the imaginary part, two draws per element in that order.
template <class V>
struct Random {
    static V draw(std::mt19937& rng) { return V(std::uniform_real_distribution<double>(-1, 1)(rng)); }
};
template <class R>
struct Random<std::complex<R>> {
    static std::complex<R> draw(std::mt19937& rng) { return {Random<R>::draw(rng), Random<R>::draw(rng)}; }
};
template <class V>
std::vector<V> randomVector(std::mt19937& rng, int n) {
    std::vector<V> v(static_cast<size_t>(n));
    for (V& x : v) x = Random<V>::draw(rng);
    return v;
}

// The routine over a test block: input 0 the frame, output 0 the
// destination, work vectors the taps, the write position and the call's
// outIdx and sizes, read at run time, so one compiled routine serves every
// case of a type combination; run-time parameter 0 the coefficients.
enum { RW_TAPS, RW_TAP_IDX, RW_ARGS };
// Indices into the ARGS work vector. The order must match the vector written before each case and
// the scalar arguments passed to callOutline.
enum { ARG_OUT_IDX, ARG_NC, ARG_F, ARG_L, ARG_P, ARG_COUNT };

// One routine scenario: its sizes, the write position at entry and where the first output goes.
struct RoutineCase {
    const char* what;
    Sizes s;
    int w;       // write position at entry
    int outIdx;  // where the first output goes
};

// Sizes fit the fixed buffers below. Inputs nc*f reach 21 (3 x 7). Taps nc*p reach 9. Coefficients
// l*p reach 12 (3 x 4). The fourth case's outputs end at 5 + 3*7*2 = 47, below 50.
const RoutineCase kRoutineCases[] = {
    {"P = 1: each phase scales the newest sample", {2, 3, 4, 1}, 0, 0},
    {"write position P - 1: the first run covers every tap", {1, 1, 3, 4}, 3, 2},
    {"L = 1: a plain FIR filter", {2, 5, 1, 3}, 1, 0},
    {"F >= P: the position wraps within a frame", {3, 7, 2, 3}, 2, 5},
    {"sample based, one sample per channel", {4, 1, 3, 2}, 1, 0},
};
// Buffers large enough for every case; what lies beyond a case's sizes
// must stay untouched.
constexpr int kMaxIn = 21, kMaxTaps = 12, kMaxCoefs = 13, kMaxOut = 50;

// Builds one test block per element-type combination whose body is a single outlined call. Every
// size comes from run-time work vectors, so the same compiled routine runs all cases. The output
// is complex when either operand is.
template <class R, bool kInComplex, bool kCoefComplex>
void runRoutineCases() {
    using In = std::conditional_t<kInComplex, std::complex<R>, R>;
    using Coef = std::conditional_t<kCoefComplex, std::complex<R>, R>;
    using Out = std::conditional_t<kInComplex || kCoefComplex, std::complex<R>, R>;
    // Float maps to single and anything else to double, for the block's declared data types.
    const int dtype = std::is_same<R, float>::value ? kSingle : kDouble;
    BlockShape shape;
    shape.name = "upfir";
    shape.inputs = {data(dtype, {kMaxIn}, "", kInComplex)};
    shape.outputs = {data(dtype, {kMaxOut}, "", kInComplex || kCoefComplex)};
    // The order of the work vectors must match RW_TAPS, RW_TAP_IDX and RW_ARGS.
    shape.dworks = {data(dtype, {kMaxTaps}, "TapDelayBuff", kInComplex), data(kInt32, {1}, "TapDelayIndex"),
                    data(kInt32, {ARG_COUNT}, "ARGS")};
    shape.rtps = {data(dtype, {kMaxCoefs}, "FILTER_COEFF", kCoefComplex)};
    auto b = build(shape, [&](LambdaGen& g) {
        F::NumRef in = g.getInputNumRefAsMatrix(0), out = g.getOutputNumRefAsMatrix(0);
        F::NumRef taps = g.getDWorkNumRefAsMatrix(RW_TAPS), coefs = g.getParamNumRefAsMatrix(0);
        F::IdxRef args = g.getDWorkIdxRef(RW_ARGS);
        // Accumulator and product take the output's base type, as referenceFrame does when it sums
        // in Out. For float this keeps products and sums in single precision.
        CG::Type* acc = g.matrixBaseT(out.getType());
        g.setDefaultAccumType(acc);
        g.setDefaultProdType(acc);
        UpFIR_DFGen gen(g);
        gen.inType = g.matrixBaseT(in.getType());
        gen.coefType = g.matrixBaseT(coefs.getType());
        gen.outType = acc;
        gen.prodType = gen.accumType = acc;
        gen.inComplex = kInComplex;
        gen.coefComplex = kCoefComplex;
        // Arrays and the tap index go by address, so the routine can update taps and the index in
        // place. outIdx and the sizes are read from ARGS at run time.
        g.append(gen.callOutline(g.addressOf(in), g.addressOf(coefs), g.addressOf(taps), g.addressOf(out),
                                 g.addressOf(g.getDWorkIdxRef(RW_TAP_IDX)), args[int(ARG_OUT_IDX)],
                                 args[int(ARG_NC)], args[int(ARG_F)], args[int(ARG_L)], args[int(ARG_P)]),
                 FL);
    });
    // Remembered so that the generated source is dumped only when this call added the first
    // failure.
    const bool failedBefore = ::testing::Test::HasFailure();
    std::mt19937 rng(11);
    for (const RoutineCase& c : kRoutineCases) {
        SCOPED_TRACE(c.what);
        const Sizes& s = c.s;
        // A fresh set of coefficients for each case, loaded as run-time parameter 0.
        const std::vector<Coef> coef = randomVector<Coef>(rng, kMaxCoefs);  // those beyond L*P are never read
        std::vector<In> taps = randomVector<In>(rng, kMaxTaps);
        // Output is pre-filled with random values. The reference writes only the case's range, so
        // comparing the whole buffer also shows writes beyond it.
        std::vector<Out> out = randomVector<Out>(rng, kMaxOut);
        int32_t w = c.w;
        put(b.gen->rtp(0), coef);
        put(b.gen->dwork(RW_TAPS), taps);
        // The routine's write position starts where the reference's w starts.
        put(b.gen->dwork(RW_TAP_IDX), std::vector<int32_t>{w});
        put(b.gen->dwork(RW_ARGS), std::vector<int32_t>{c.outIdx, s.nc, s.f, s.l, s.p});
        put(b.gen->output(0), out);
        // Three frames: the taps and the write position carry over.
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // A full-size frame is drawn each time; only the first nc*f values are read.
            const std::vector<In> in = randomVector<In>(rng, kMaxIn);
            put(b.gen->input(0), in);
            // Runs the generated code once over the current buffers.
            b.gen->step(0);
            // The reference then advances its own copies of taps, w and out, which are compared
            // with the routine's buffers right after.
            referenceFrame(s, in, coef, taps, w, out, c.outIdx);
            expectSame(out, get<Out>(b.gen->output(0)), "outArray");
            expectSame(taps, get<In>(b.gen->dwork(RW_TAPS)), "tap0Array");
            // The updated write position must match as well, since the next frame depends on it.
            EXPECT_EQ(get<int32_t>(b.gen->dwork(RW_TAP_IDX)), std::vector<int32_t>{w});
        }
    }
    // Adds the source once, after every case, instead of repeating it for each failed check.
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
}

}  // namespace

// Covers all four complexity combinations: real/real, complex input, complex coefficients, both
// complex.
TEST(InterpCodegenRoutine, DoubleMatchesTheReference) {
    runRoutineCases<double, false, false>();
    runRoutineCases<double, true, false>();
    runRoutineCases<double, false, true>();
    runRoutineCases<double, true, true>();
}

// Accumulation uses the output's single type here, so a routine that summed in double would round
// differently and fail the bit-for-bit comparison.
TEST(InterpCodegenRoutine, SingleAccumulatesInSingle) {
    runRoutineCases<float, false, false>();
    runRoutineCases<float, true, false>();
    runRoutineCases<float, false, true>();
    runRoutineCases<float, true, true>();
}

// ---- Names and arguments -----------------------------------------------------------------

namespace {

// One naming case: the five types, the two complexity flags, the fixed-point flag and the expected
// name.
struct NameCase {
    CG::Type *in, *coef, *out, *prod, *acc;
    bool inComplex, coefComplex, fixpt;
    const char* name;
};

}  // namespace

// From the table: "_Z" marks complex input and "_C" complex coefficients. Floating names end in D
// or F. Fixed names list input (I), output (O), coefficients (F), accumulator (A) and product (P),
// each as sign letter, word length and exponent, "n" for negative. For example, signed 16 with
// fraction 15 is "s16En15", and unsigned 8 with fraction -2 is "u8E2".
TEST(InterpCodegenRoutine, NameEncodesComplexityAndTypes) {
    CG::Type* d = TypeFactory::doubleT();
    CG::Type* s = TypeFactory::singleT();
    auto cx = [](CG::Type* t) { return TypeFactory::complexT(t); };
    CG::Type* q15 = TypeFactory::fixedT(true, 16, 15);
    CG::Type* q12 = TypeFactory::fixedT(true, 16, 12);
    CG::Type* c14 = TypeFactory::fixedT(true, 16, 14);
    CG::Type* p29 = TypeFactory::fixedT(true, 32, 29);
    CG::Type* a29 = TypeFactory::fixedT(true, 40, 29);
    CG::Type* u8 = TypeFactory::fixedT(false, 8, -2);
    const NameCase cases[] = {
        {d, d, d, d, d, false, false, false, "UpFIR_DF_D"},
        {s, s, s, s, s, false, false, false, "UpFIR_DF_F"},
        {cx(d), d, cx(d), cx(d), cx(d), true, false, false, "UpFIR_DF_Z_D"},
        {s, cx(s), cx(s), cx(s), cx(s), false, true, false, "UpFIR_DF_C_F"},
        {cx(s), cx(s), cx(s), cx(s), cx(s), true, true, false, "UpFIR_DF_Z_C_F"},
        {q15, c14, q12, p29, a29, false, false, true, "UpFIR_DF_Is16En15_Os16En12_Fs16En14_As40En29_Ps32En29"},
        {cx(q15), c14, cx(q12), cx(p29), cx(a29), true, false, true,
         "UpFIR_DF_Z_Is16En15_Os16En12_Fs16En14_As40En29_Ps32En29"},
        {u8, cx(c14), cx(q12), cx(p29), cx(a29), false, true, true, "UpFIR_DF_C_Iu8E2_Os16En12_Fs16En14_As40En29_Ps32En29"},
    };
    // A bare facade is enough to build names and argument lists without a block.
    DSPCG::ConstructionFacade facade;
    for (const NameCase& c : cases) {
        UpFIR_DFGen gen(facade);
        gen.inType = c.in;
        gen.coefType = c.coef;
        gen.outType = c.out;
        gen.prodType = c.prod;
        gen.accumType = c.acc;
        gen.inComplex = c.inComplex;
        gen.coefComplex = c.coefComplex;
        gen.isFixpt = c.fixpt;
        EXPECT_EQ(gen.buildFcnName(), c.name);
    }
}

// Argument types follow inType and coefType: the tap array takes the input's type, the output
// array outType, and the index and sizes are int32.
TEST(InterpCodegenRoutine, TenArgumentsNoOutputs) {
    DSPCG::ConstructionFacade facade;
    UpFIR_DFGen gen(facade);
    gen.inType = TypeFactory::complexT(TypeFactory::singleT());
    gen.coefType = TypeFactory::singleT();
    gen.outType = gen.prodType = gen.accumType = gen.inType;
    const char* const names[] = {"inArray", "coefArra", "tap0Array", "outArray", "tapIdx",
                                 "outIdx", "numChans", "inFrameSize", "iFactor", "polyphaseFiltLen"};
    const char* const types[] = {"complex single[]*", "single[]*", "complex single[]*", "complex single[]*",
                                 "int32[]*", "int32", "int32", "int32", "int32", "int32"};
    // Queries past the tenth argument return null, and the routine declares no outputs.
    ASSERT_EQ(gen.getNumInputs(), 10u);
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_EQ(gen.getInputName(i), names[i]);
        ASSERT_NE(gen.getInputType(i), nullptr) << i;
        EXPECT_EQ(gen.getInputType(i)->name(), types[i]) << i;
    }
    EXPECT_EQ(gen.getInputType(10), nullptr);
    EXPECT_EQ(gen.getNumOutputs(), 0u);
    EXPECT_EQ(gen.getOutputType(0), nullptr);
}

// Two calls with the same types and other sizes share one routine; other
// coefficient types make another.
TEST(InterpCodegenRoutine, EmittedOncePerName) {
    // Input of 4 doubles. Each call uses nc*f = 4 (frame 4/nc) and L = 2, so 8 outputs. Each tap
    // buffer holds nc*p values and is followed by its index work vector.
    BlockShape shape;
    shape.name = "twice";
    shape.inputs = {data(kDouble, {4})};
    shape.outputs = {data(kDouble, {8}), data(kDouble, {8}, "", true)};
    shape.dworks = {data(kDouble, {4}, "taps"), data(kInt32, {1}, "idx"), data(kDouble, {2}, "taps2"),
                    data(kInt32, {1}, "idx2"), data(kDouble, {4}, "taps3"), data(kInt32, {1}, "idx3")};
    shape.rtps = {data(kDouble, {4}), data(kDouble, {4}, "", true)};
    auto b = build(shape, [](LambdaGen& g) {
        g.setDefaultAccumType(g.doubleT());
        g.setDefaultProdType(g.doubleT());
        auto call = [&](int out, int rtp, int dw, int nc, int p) {
            F::NumRef y = g.getOutputNumRefAsMatrix(out), h = g.getParamNumRefAsMatrix(rtp);
            UpFIR_DFGen gen(g);
            gen.inType = g.doubleT();
            gen.coefType = g.matrixBaseT(h.getType());
            gen.outType = g.matrixBaseT(y.getType());
            gen.prodType = gen.accumType = gen.outType;
            gen.coefComplex = rtp == 1;
            g.append(gen.callOutline(g.addressOf(g.getInputNumRefAsMatrix(0)), g.addressOf(h),
                                     g.addressOf(g.getDWorkNumRefAsMatrix(dw)), g.addressOf(y),
                                     g.addressOf(g.getDWorkIdxRef(dw + 1)), g.idxConst(0), g.idxConst(nc),
                                     g.idxConst(4 / nc), g.idxConst(2), g.idxConst(p)),
                     FL);
        };
        // The first two calls differ only in channels and taps (1 x 2 versus 2 x 1) and share
        // UpFIR_DF_D. The third takes the complex coefficients and so needs UpFIR_DF_C_D.
        call(0, 0, 0, 1, 2);
        call(0, 0, 2, 2, 1);
        call(1, 1, 4, 2, 2);
    });
    // Definitions start with "static void", while indented matches count only call sites: two for
    // the shared routine and one for the other.
    EXPECT_EQ(count(b.source, "static void UpFIR_DF_D("), 1u) << b.source;
    EXPECT_EQ(count(b.source, "static void UpFIR_DF_C_D("), 1u) << b.source;
    EXPECT_EQ(count(b.source, "    UpFIR_DF_D("), 2u) << b.source;
    EXPECT_EQ(count(b.source, "    UpFIR_DF_C_D("), 1u) << b.source;
    // The record lists the three calls in order, then each routine's locals once, then an empty
    // init.
    EXPECT_EQ(b.ir, "function output\ncall UpFIR_DF_D\ncall UpFIR_DF_D\ncall UpFIR_DF_C_D\nend\n" +
                        routineLocals("UpFIR_DF_D") + routineLocals("UpFIR_DF_C_D") + "function init\nend\n");
}

// ---- The block's generated code ------------------------------------------------------------

namespace {

using host::sim::Block;
using host::sim::PortOffer;
using host::sim::Tasking;
using host::sim::TypeSpec;
using interp_test::input;
using interp_test::interp;
using interp_test::Params;

// Only the ids of error reports, space separated; other reports are skipped.
std::string errorsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports())
        if (r.error) s += r.id + " ";
    return s;
}

struct BlockCode {
    host::codegen::BlockShape shape;
    std::string ir, source;
};

// The record and source are filled only when the pass completes. Otherwise they stay empty and the
// comparisons on them fail.
BlockCode blockCode(Block& b) {
    BlockCode c;
    c.shape = host::codegen::shapeOf(b, "interp");
    host::codegen::CodegenPass pass(c.shape);
    EXPECT_TRUE(b.generateCode(pass.qgwBlk())) << errorsOf(b);
    if (pass.complete()) {
        c.ir = pass.irDump();
        c.source = pass.cSource();
    }
    return c;
}

}  // namespace

// ---- Against the simulation ------------------------------------------------------------

namespace {

using host::sim::Signal;

// A frame of random values: floating in [-1, 1), fixed point over the whole
// stored range, so that products and sums round, wrap and saturate.
Signal randomFrame(const TypeSpec& type, bool complex, const std::vector<int>& dims, std::mt19937& rng) {
    Signal s;
    s.type = type;
    s.complex = complex;
    s.dims = dims;
    // A complex signal stores two numbers per element, so the count doubles.
    const size_t n = s.elementCount() * (complex ? 2 : 1);
    const size_t bytes = size_t(host::sim::typeSize(type));
    s.bytes.resize(n * bytes);
    for (size_t k = 0; k < n; ++k) {
        uint8_t* at = s.bytes.data() + k * bytes;
        if (!type.fixed) {
            const double v = std::uniform_real_distribution<double>(-1, 1)(rng);
            // Built-in type 1 is written as a 4-byte float, and any other built-in as an 8-byte
            // double.
            if (type.builtin == 1) {
                const float f = float(v);
                std::memcpy(at, &f, 4);
            } else {
                std::memcpy(at, &v, 8);
            }
            continue;
        }
        const int w = type.wordLength;
        // Full stored range of a w-bit word: signed 16 bits gives [-32768, 32767], unsigned 12
        // gives [0, 4095].
        const int64_t lo = type.isSigned ? -(int64_t(1) << (w - 1)) : 0;
        const int64_t hi = type.isSigned ? (int64_t(1) << (w - 1)) - 1 : (int64_t(1) << w) - 1;
        // Widened to 128 bits so that copying the first `bytes` bytes, the low-order ones on a
        // little-endian host, stores the two's-complement pattern with the sign extended into any
        // unused high bits.
        const __int128 v = std::uniform_int_distribution<int64_t>(lo, hi)(rng);
        std::memcpy(at, &v, bytes);
    }
    return s;
}

// One side-by-side scenario: the block's parameters, the input offer and the schedule.
struct SideCase {
    const char* what;
    Params params;
    PortOffer in;
    Tasking tasking;
};

const TypeSpec kQ15 = TypeSpec::fixedPoint(true, 16, 15);

// Coefficients: 12 real or complex values, L = 3 (P = 4) or L = 2 (P = 6).
const char kCoefs[] = "[0.5 -0.25 0.75 0.125 -0.375 0.0625 0.5 1 -0.875 0.3 0.2 -0.1]";
// The same 12 real parts as kCoefs, plus 12 imaginary parts.
const char kComplexCoefs[] = "complex([0.5 -0.25 0.75 0.125 -0.375 0.0625 0.5 1 -0.875 0.3 0.2 -0.1], "
                             "[0.1 0.2 -0.3 0.4 0 -0.6 0.7 0.05 0.9 -1 0.25 0.5])";

// Entries in extra replace or add to those in p. In nested calls the inner call applies first, so
// the outer one wins.
Params with(Params p, const Params& extra) {
    for (const auto& e : extra) p[e.first] = e.second;
    return p;
}

}  // namespace

// Generated code compiled by the harness and run beside the simulation on
// the same inputs: every output hit equal bit for bit.
TEST(InterpCodegenBlock, MatchesTheSimulationBitForBit) {
    // The two parameter sets differ only in entry 3, "2" versus "1". The cases override entries
    // from these.
    const Params multi = {{1, kCoefs}, {2, "3"}, {3, "2"}};
    const Params single = {{1, kCoefs}, {2, "3"}, {3, "1"}};
    const Params fixedRoles = {{16, "0"}, {17, "32"}, {18, "29"}, {19, "0"}, {20, "24"}, {21, "20"},
                               {22, "0"}, {23, "16"}, {24, "12"}};
    const TypeSpec sgl = TypeSpec::builtIn(1);
    const std::vector<SideCase> cases = {
        {"single rate, frames", single, input({4, 2}), Tasking::Single},
        {"multirate option with L = 1", with(multi, {{2, "1"}}), input({5, 1}), Tasking::Single},
        {"single rate, complex coefficients, single", with(single, {{1, kComplexCoefs}}), input({2, 3}, 1, 0, sgl),
         Tasking::Single},
        {"multirate frames, single tasking", multi, input({4, 2}), Tasking::Single},
        {"multirate frames, eager, one initial value", with(multi, {{5, "5"}}), input({4, 2}), Tasking::Eager},
        {"multirate frames, deadline, a value per element",
         with(multi, {{5, "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24]"}}), input({4, 2}),
         Tasking::Deadline},
        {"multirate samples as channels, complex input, eager", with(multi, {{4, "2"}, {5, "-2"}}),
         input({3, 1}, 0, 1), Tasking::Eager},
        {"multirate inherited frames, complex both, single", with(multi, {{4, "3"}, {1, kComplexCoefs}, {2, "2"}}),
         input({3, 2}, 1, 1, sgl), Tasking::Single},
        {"fixed point, single rate", with(with(single, fixedRoles), {{25, "3"}, {26, "2"}}), input({4, 2}, 1, 0, kQ15),
         Tasking::Single},
        {"fixed point, multirate, full-precision rules, eager", with(multi, {{5, "0.25"}}), input({4, 1}, 1, 0, kQ15),
         Tasking::Eager},
        {"fixed point, complex input and coefficients, multirate, single tasking",
         with(with(multi, fixedRoles), {{1, kComplexCoefs}, {25, "5"}}), input({2, 2}, 1, 1, kQ15), Tasking::Single},
        {"fixed point, unsigned input, samples as channels, deadline",
         with(with(multi, fixedRoles), {{4, "2"}, {22, "0"}, {26, "1"}}),
         input({2, 1}, 0, 0, TypeSpec::fixedPoint(false, 12, 4)), Tasking::Deadline},
    };
    // One generator for every case, so each case's frames depend on the cases drawn before it.
    std::mt19937 rng(5);
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        std::vector<Signal> frames;
        for (int k = 0; k < 4; ++k) frames.push_back(randomFrame(c.in.type, c.in.complexity == 1, c.in.dims, rng));
        b->setInputFrames(0, frames, c.in.frame == 1);
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << errorsOf(*b);
        host::codegen::SideBySide side(*b, "interp");
        ASSERT_TRUE(b->step(14)) << errorsOf(*b);
        b->flushPending();
        const host::codegen::CheckResult r = side.result();
        EXPECT_TRUE(r.match) << r.detail << "\n" << side.source();
        // The comparison must have covered at least the 14 steps run, so an empty or cut-short
        // comparison does not pass.
        EXPECT_GE(r.steps, 14);
    }
}

// ---- Construction record and initial states ------------------------------------------------


// Output code: one routine call (single rate), or the call in the input
// task's section and the read-out in the output task's (multirate); the
// initialization declares "i" in every case.
TEST(InterpCodegenBlock, ConstructionRecordPerRate) {
    // Single rate: one call directly in the output function. Multirate: extra buffer locals, the
    // call in task 1's section, and task 0's section listing no call.
    const std::string singleRate = "function output\nlocal outIdx\ncall ";
    const std::string multirate =
        "function output\nlocal outIdx\nlocal j\nlocal k\nlocal outBufIdx\nlocal outBufIdx1\nlocal outBufBaseIdx\n"
        "local outIdx\ntask 1\ncall ";
    const std::string multirateEnd = "\nend\ntask 0\nend\nend\n";
    const std::string init = "function init\nlocal i\nend\n";
    struct Case {
        const char* what;
        Params params;
        PortOffer in;
        Tasking tasking;
        std::string ir;
    };
    // substr(9) strips "UpFIR_DF_", so the complex-input name inserts "Z_" before the same type
    // part.
    const std::string fixedName = "UpFIR_DF_Is16En15_Os16En15_Fs16En14_As34En29_Ps32En29";
    const std::vector<Case> cases = {
        {"single rate", {}, input({4, 2}), Tasking::Single,
         singleRate + "UpFIR_DF_D\nend\n" + routineLocals("UpFIR_DF_D") + init},
        {"multirate option with L = 1", {{3, "2"}, {2, "1"}}, input({4, 2}), Tasking::Eager,
         singleRate + "UpFIR_DF_D\nend\n" + routineLocals("UpFIR_DF_D") + init},
        {"multirate, single tasking", {{3, "2"}}, input({4, 2}), Tasking::Single,
         multirate + "UpFIR_DF_D" + multirateEnd + routineLocals("UpFIR_DF_D") + init},
        {"multirate samples, complex coefficients, single, deadline",
         {{3, "2"}, {4, "2"}, {1, "complex([1 2 3 4], [1 0 0 0])"}}, input({3, 1}, 0, 0, TypeSpec::builtIn(1)),
         Tasking::Deadline, multirate + "UpFIR_DF_C_F" + multirateEnd + routineLocals("UpFIR_DF_C_F") + init},
        {"fixed point, complex input, multirate", {{3, "2"}}, input({4, 1}, 1, 1, TypeSpec::fixedPoint(true, 16, 15)),
         Tasking::Eager, multirate + "UpFIR_DF_Z_" + fixedName.substr(9) + multirateEnd +
                             routineLocals("UpFIR_DF_Z_" + fixedName.substr(9)) + init},
        {"fixed point, single rate", {}, input({4, 1}, 1, 0, TypeSpec::fixedPoint(true, 16, 15)), Tasking::Single,
         singleRate + fixedName + "\nend\n" + routineLocals(fixedName) + init},
    };
    // Only the input offer is set, without frames, since no step is run; the record comes from
    // code generation after setup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, c.in);
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << errorsOf(*b);
        const BlockCode code = blockCode(*b);
        EXPECT_EQ(code.ir, c.ir) << code.source;
    }
}

// The generated initialization on buffers full of garbage sets the work
// vectors as the simulation's initial conditions do: the taps and their
// index cleared; multirate, the first half written first, the output buffer
// cleared and, in a multitasking model, the initial conditions loaded with
// the read position at the second half. A single initial value fills both
// halves in the generated code (the simulation leaves the first half at
// zero; it is written before it is read).
TEST(InterpCodegenBlock, InitialStatesAsTheSimulationSetsThem) {
    const Params multi = {{3, "2"}, {2, "3"}, {1, "[1 2 3 4 5 6]"}};  // P = 2, halves of 24 for 2 x 4 inputs
    // Builds "[1 2 ... 24]", one distinct value per element of a half.
    std::string counting = "[";
    for (int k = 1; k <= 24; ++k) counting += std::to_string(k) + (k < 24 ? " " : "]");
    struct Case {
        const char* what;
        Params params;
        Tasking tasking;
        size_t numDWork;
        bool bothHalves;  // the generated code fills the first half with the one value too
    };
    const std::vector<Case> cases = {
        {"single rate", {{5, "5"}}, Tasking::Eager, 2, false},
        {"multirate, single tasking", with(multi, {{5, "5"}}), Tasking::Single, 5, false},
        {"multirate, eager, one value", with(multi, {{5, "5"}}), Tasking::Eager, 5, true},
        {"multirate, deadline, a value per element", with(multi, {{5, counting}}), Tasking::Deadline, 5, false},
        {"multirate, eager, complex coefficients, one complex value",
         with(multi, {{1, "complex([1 2 3 4 5 6], [0 1 0 0 0 0])"}, {5, "complex(2, -1)"}}), Tasking::Eager, 5, true},
        {"multirate, eager, fixed point, one value", with(multi, {{5, "0.25"}}), Tasking::Eager, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        // Fixed-point input is chosen by the word "fixed" in the case's description.
        const bool fixed = std::string(c.what).find("fixed") != std::string::npos;
        b->offerInput(0, input({4, 2}, 1, 0, fixed ? kQ15 : TypeSpec::builtIn(0)));
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << errorsOf(*b);
        const host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "interp");
        const std::string source = host::codegen::generateC(*b, "interp");
        host::codegen::GeneratedBlock gen(shape, source);
        // Work vectors are filled with the byte 0x5a so that any byte init leaves unwritten
        // differs from the simulation's state.
        for (size_t k = 0; k < shape.dworks.size(); ++k) std::fill(gen.dwork(k).begin(), gen.dwork(k).end(), 0x5a);
        const auto rtps = b->runTimeParams();
        // The generated code gets the simulation's run-time parameters, byte for byte.
        for (size_t k = 0; k < rtps.size(); ++k) std::memcpy(gen.rtp(k).data(), rtps[k].data, rtps[k].bytes);
        gen.init();
        const auto sim = b->workVectors();
        // The work-vector count tells the rates apart: 2 for single rate, 5 for multirate.
        ASSERT_EQ(sim.size(), c.numDWork);
        for (size_t k = 0; k < sim.size(); ++k) {
            SCOPED_TRACE(sim[k].name);
            std::vector<uint8_t> want(static_cast<const uint8_t*>(sim[k].data),
                                      static_cast<const uint8_t*>(sim[k].data) + sim[k].bytes);
            // For the cases where the generated code fills both halves, the expected bytes are
            // adjusted. elem is the bytes per element (size divided by width), and every element
            // of the first half is set to the first element of the second half.
            if (c.bothHalves && int(k) == DW_OUT_BUFF) {
                // The first half as the second half's first element, the value.
                const size_t half = want.size() / 2, elem = want.size() / size_t(sim[k].width);
                for (size_t e = 0; e < half; e += elem) std::copy_n(&want[half], elem, &want[e]);
            }
            EXPECT_EQ(gen.dwork(int(k)), want) << source;
        }
    }
}

// ---- No code ---------------------------------------------------------------------------------

// mdlQGWCG refuses to generate, and reports why, when the fixed-point length
// rules fail, and when a multitasking model's initial conditions are neither
// one value nor one per element of a half of the output buffer (the
// generated initialization would read past them). The simulation stops on
// both earlier, so the callback is called in the stopped block's context.
TEST(InterpCodegenBlock, NoCodeForFailedLengthsOrInitialConditionsOfAnotherSize) {
    auto module = host::Module::load("interpblock", CALVORA_MODULE_DIR);
    // The entry point is looked up by name in the loaded module and called with the adaptor and
    // the pass's block handle.
    auto qgwcg = reinterpret_cast<void (*)(sysobj::SysObjAdaptorSFun*, void*)>(module->symbol("mdlQGWCG"));
    ASSERT_NE(qgwcg, nullptr);
    const Params multi = {{3, "2"}, {2, "3"}, {1, "[1 2 3 4 5 6]"}};
    struct Case {
        const char* what;
        Params params;
        TypeSpec type;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"three initial values for halves of 24", with(multi, {{5, "[1 2 3]"}}), TypeSpec::builtIn(0),
         "dsp:system:outBufIntCondWrongDims"},
        {"no initial value", with(multi, {{5, "[]"}}), TypeSpec::builtIn(0), "dsp:system:outBufIntCondWrongDims"},
        {"a product too wide", {{22, "3"}, {13, "0"}, {14, "100"}, {15, "0"}}, TypeSpec::fixedPoint(true, 64, 0),
         "Calvora:fixpt:prodOutInternalRule"},
        {"an accumulator too wide", {{22, "4"}, {16, "0"}, {17, "127"}, {18, "0"}}, TypeSpec::fixedPoint(true, 16, 15),
         "Calvora:fixpt:accumInternalRule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = interp(c.params);
        b->offerInput(0, input({4, 2}, 1, 0, c.type));
        b->setTasking(Tasking::Eager);
        // The result is ignored because the simulation stops on these errors during setup, while
        // the callback must still be reached.
        b->setup();
        // An empty shape suffices; the pass only has to stay incomplete.
        host::codegen::CodegenPass pass(host::codegen::BlockShape{});
        // Runs the callback with the stopped block's adaptor, then checks that it reported the
        // expected error id.
        b->runInContext([&](sysobj::SysObjAdaptorSFun* S) { qgwcg(S, pass.qgwBlk()); });
        EXPECT_NE(errorsOf(*b).find(c.error), std::string::npos) << errorsOf(*b);
        EXPECT_FALSE(pass.complete());
    }
}
