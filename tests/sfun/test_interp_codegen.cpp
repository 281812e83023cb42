// Generated code of the FIR interpolation block. The shared routine is
// compiled on its own and run against a plain reference written from its
// closed form; the block's generated code is checked on the construction
// record (routine names, locals, task sections) and run beside the block's
// simulation.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cgrt/fxp_rt.h"
#include "codegen_test.h"
#include "interp/upfir_df_gen.h"

using namespace codegen_test;
using CG::TypeFactory;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- The routine's reference -----------------------------------------------------------
// With w the write position at entry, channel k's sample n goes to tap
// k*P + (w + n) mod P, and output outIdx + (k*F + n)*L + m is the sum over
// t = 0 .. P-1, in that order, of tap k*P + (w + n - t) mod P times
// coefficient m*P + t, each product rounded to the element type and added
// at once.
struct Sizes {
    int nc, f, l, p;
};

template <class T>
T product(T tap, T coef) { return tap * coef; }
template <class R>
std::complex<R> product(std::complex<R> tap, std::complex<R> coef) {
    return {tap.real() * coef.real() - tap.imag() * coef.imag(), tap.real() * coef.imag() + tap.imag() * coef.real()};
}

template <class Out, class In, class Coef>
void referenceFrame(const Sizes& s, const std::vector<In>& in, const std::vector<Coef>& coef, std::vector<In>& taps,
                    int32_t& w, std::vector<Out>& out, int outIdx) {
    for (int k = 0; k < s.nc; ++k)
        for (int n = 0; n < s.f; ++n) {
            taps[size_t(k * s.p + (w + n) % s.p)] = in[size_t(k * s.f + n)];
            for (int m = 0; m < s.l; ++m) {
                Out acc = Out(0);
                for (int t = 0; t < s.p; ++t)
                    acc = acc + product(Out(taps[size_t(k * s.p + ((w + n - t) % s.p + s.p) % s.p)]),
                                        Out(coef[size_t(m * s.p + t)]));
                out[size_t(outIdx + (k * s.f + n) * s.l + m)] = acc;
            }
        }
    w = (w + s.f) % s.p;
}

template <class T>
bool sameValue(T a, T b) { return sameBits(a, b); }
template <class R>
bool sameValue(std::complex<R> a, std::complex<R> b) {
    return sameBits(a.real(), b.real()) && sameBits(a.imag(), b.imag());
}

template <class T>
void expectSame(const std::vector<T>& want, const std::vector<T>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(sameValue(want[i], got[i])) << what << "[" << i << "]: reference " << want[i] << ", routine " << got[i];
}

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
enum { ARG_OUT_IDX, ARG_NC, ARG_F, ARG_L, ARG_P, ARG_COUNT };

struct RoutineCase {
    const char* what;
    Sizes s;
    int w;       // write position at entry
    int outIdx;  // where the first output goes
};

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

template <class R, bool kInComplex, bool kCoefComplex>
void runRoutineCases() {
    using In = std::conditional_t<kInComplex, std::complex<R>, R>;
    using Coef = std::conditional_t<kCoefComplex, std::complex<R>, R>;
    using Out = std::conditional_t<kInComplex || kCoefComplex, std::complex<R>, R>;
    const int dtype = std::is_same<R, float>::value ? kSingle : kDouble;
    BlockShape shape;
    shape.name = "upfir";
    shape.inputs = {data(dtype, {kMaxIn}, "", kInComplex)};
    shape.outputs = {data(dtype, {kMaxOut}, "", kInComplex || kCoefComplex)};
    shape.dworks = {data(dtype, {kMaxTaps}, "TapDelayBuff", kInComplex), data(kInt32, {1}, "TapDelayIndex"),
                    data(kInt32, {ARG_COUNT}, "ARGS")};
    shape.rtps = {data(dtype, {kMaxCoefs}, "FILTER_COEFF", kCoefComplex)};
    auto b = build(shape, [&](LambdaGen& g) {
        F::NumRef in = g.getInputNumRefAsMatrix(0), out = g.getOutputNumRefAsMatrix(0);
        F::NumRef taps = g.getDWorkNumRefAsMatrix(RW_TAPS), coefs = g.getParamNumRefAsMatrix(0);
        F::IdxRef args = g.getDWorkIdxRef(RW_ARGS);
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
        g.append(gen.callOutline(g.addressOf(in), g.addressOf(coefs), g.addressOf(taps), g.addressOf(out),
                                 g.addressOf(g.getDWorkIdxRef(RW_TAP_IDX)), args[int(ARG_OUT_IDX)],
                                 args[int(ARG_NC)], args[int(ARG_F)], args[int(ARG_L)], args[int(ARG_P)]),
                 FL);
    });
    const bool failedBefore = ::testing::Test::HasFailure();
    std::mt19937 rng(11);
    for (const RoutineCase& c : kRoutineCases) {
        SCOPED_TRACE(c.what);
        const Sizes& s = c.s;
        const std::vector<Coef> coef = randomVector<Coef>(rng, kMaxCoefs);  // those beyond L*P are never read
        std::vector<In> taps = randomVector<In>(rng, kMaxTaps);
        std::vector<Out> out = randomVector<Out>(rng, kMaxOut);
        int32_t w = c.w;
        put(b.gen->rtp(0), coef);
        put(b.gen->dwork(RW_TAPS), taps);
        put(b.gen->dwork(RW_TAP_IDX), std::vector<int32_t>{w});
        put(b.gen->dwork(RW_ARGS), std::vector<int32_t>{c.outIdx, s.nc, s.f, s.l, s.p});
        put(b.gen->output(0), out);
        // Three frames: the taps and the write position carry over.
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const std::vector<In> in = randomVector<In>(rng, kMaxIn);
            put(b.gen->input(0), in);
            b.gen->step(0);
            referenceFrame(s, in, coef, taps, w, out, c.outIdx);
            expectSame(out, get<Out>(b.gen->output(0)), "outArray");
            expectSame(taps, get<In>(b.gen->dwork(RW_TAPS)), "tap0Array");
            EXPECT_EQ(get<int32_t>(b.gen->dwork(RW_TAP_IDX)), std::vector<int32_t>{w});
        }
    }
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
}

}  // namespace

TEST(InterpCodegenRoutine, DoubleMatchesTheReference) {
    runRoutineCases<double, false, false>();
    runRoutineCases<double, true, false>();
    runRoutineCases<double, false, true>();
    runRoutineCases<double, true, true>();
}

TEST(InterpCodegenRoutine, SingleAccumulatesInSingle) {
    runRoutineCases<float, false, false>();
    runRoutineCases<float, true, false>();
    runRoutineCases<float, false, true>();
    runRoutineCases<float, true, true>();
}
