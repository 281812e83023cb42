// tapline, evenfold, oddfold, transtap and their _s twins through the host,
// against FIR references over linear histories.
#include "filter_harness.h"

using namespace filter_test;
using calvora_test::lit;
using calvora_test::loadModule;
using calvora_test::re;

namespace {

// The four structures under test; Trans has no tap argument or tap output, and Even and Odd read
// only half of b.
enum class Fir { Tapline, Even, Odd, Trans };
struct Structure {
    Fir kind;
    const char* name;
};
// Each entry pairs a structure with the base name of its double module; moduleName adds the
// single-precision suffix.
const Structure kStructures[] = {
    {Fir::Tapline, "tapline"}, {Fir::Even, "evenfold"}, {Fir::Odd, "oddfold"}, {Fir::Trans, "transtap"}};
const vxClassID kClasses[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS};

// Builds the module name for one structure and class, e.g. evenfold with vxSINGLE_CLASS gives
// "evenfold_s" and with vxDOUBLE_CLASS gives "evenfold".
std::string moduleName(const Structure& s, vxClassID cls) {
    return std::string(s.name) + (cls == vxSINGLE_CLASS ? "_s" : "");
}

// The coefficients the folded structures stand for: the first floor(N/2)
// (and the middle one of evenfold) mirrored; the rest of b is never read.
std::vector<Cd> effective(Fir kind, const std::vector<Cd>& b) {
    // H counts the mirrored pairs, e.g. N = 9 gives H = 4 with b[4] as the middle tap.
    const size_t N = b.size(), H = N / 2;
    // For N = 1 the folded structures are a plain gain b0, so b is returned as is; without this
    // oddfold would yield h = [0].
    if (kind == Fir::Tapline || kind == Fir::Trans || N == 1) return b;
    // Worked case: evenfold with b = [1 10 99] gives h = [1 10 1]; oddfold with b = [3 10 99]
    // gives h = [3 0 -3], matching SmallFiltersFollowTheirFormulas.
    std::vector<Cd> h(N, 0.0);
    for (size_t m = 0; m < H; ++m) {
        h[m] = b[m];
        h[N - 1 - m] = kind == Fir::Even ? b[m] : -b[m];
    }
    // Only evenfold of odd length keeps a middle tap; oddfold leaves h[H] at zero.
    if (N % 2 == 1 && kind == Fir::Even) h[H] = b[H];
    return h;
}

// N taps, R samples per channel, K channels, t0 the starting tap; cb, cx and cz make b, X and Zi
// complex.
struct Case {
    const char* name;
    size_t N, R, K, t0;  // t0 = N - 1 means "last slot" (clamped per structure)
    bool cb, cx, cz;
};
// The short-signal case has R = 5 below N = 9, so the buffer never fills with input samples; "N =
// 64" runs 150 samples through a long buffer.
const Case kCases[] = {
    {"N = 9, long signal", 9, 45, 3, 4, false, false, false},
    {"N = 8, tap at the last slot", 8, 45, 2, 7, false, false, false},
    {"N = 9, tap 0, short signal", 9, 5, 2, 0, false, false, false},
    {"N = 2", 2, 20, 2, 1, false, false, false},
    {"N = 3", 3, 20, 2, 2, false, false, false},
    {"one tap", 1, 20, 2, 0, false, false, false},
    {"complex b, real X", 7, 30, 2, 3, true, false, false},
    {"complex X, real b", 6, 30, 2, 5, false, true, false},
    {"all complex", 5, 30, 2, 1, true, true, true},
    {"complex states only", 7, 30, 2, 2, false, false, true},
    {"N = 64", 64, 150, 2, 10, false, false, false},
};

// L is the number of state rows per channel; in holds the host arrays in call order: b, X, Zi and,
// for the tap structures, the tap.
struct Operands {
    std::vector<Cd> b, x, zi;
    size_t L;
    std::vector<host::Array> in;
};

Operands makeOperands(const Structure& s, const Case& c, vxClassID cls, unsigned seed) {
    Rng rng(seed);
    Operands o;
    // transtap keeps N - 1 partial sums while the other three keep a buffer of N samples, e.g. N =
    // 9 gives 8 or 9 rows.
    o.L = s.kind == Fir::Trans ? c.N - 1 : c.N;
    // Drawn in the fixed order b, X, Zi from the seeded generator, so the same seed reproduces the
    // same operands.
    o.b = rng.values(c.N, c.cb, 1.0, cls);
    o.x = rng.values(c.R * c.K, c.cx, 1.0, cls);
    o.zi = rng.values(o.L * c.K, c.cz, 1.0, cls);
    // Shapes: b as a 1 x N row, X as R x K and Zi as L x K, one column per channel.
    o.in.push_back(makeArray(cls, {1, c.N}, o.b, c.cb));
    o.in.push_back(makeArray(cls, {c.R, c.K}, o.x, c.cx));
    o.in.push_back(makeArray(cls, {o.L, c.K}, o.zi, c.cz));
    // The tap is passed as a literal of t0; transtap takes only three inputs.
    if (s.kind != Fir::Trans) o.in.push_back(lit(std::to_string(c.t0)));
    return o;
}

// transtap returns Y and Zf; the other structures also return the final tap.
int nOut(const Structure& s) { return s.kind == Fir::Trans ? 2 : 3; }

TEST(Fir, MatchesReferenceForEveryInstance) {
    for (const Structure& s : kStructures)
        for (vxClassID cls : kClasses) {
            auto m = loadModule(moduleName(s, cls));
            // The seed advances once per case, so every case gets its own operands, and these
            // repeat across all modules and both classes.
            unsigned seed = 41;
            for (const Case& c : kCases) {
                SCOPED_TRACE(moduleName(s, cls) + ": " + c.name);
                Operands o = makeOperands(s, c, cls, seed++);
                auto r = calvora_test::call(*m, nOut(s), o.in);
                ASSERT_CALL_OK(r);
                // The output is expected complex as soon as any of b, X or Zi is complex.
                const bool complexOut = c.cb || c.cx || c.cz;
                const double tol = tolFor(cls);
                RefOut ref;
                // transtap is checked as a transposed filter with denominator 1; the tap
                // structures are checked against a tapped FIR over the effective coefficients,
                // starting at tap t0.
                if (s.kind == Fir::Trans)
                    ref = refTransposed(o.b, {Cd(1)}, o.x, c.R, c.K, o.zi, o.L);
                else
                    ref = refTapFir(effective(s.kind, o.b), o.x, c.R, c.K, o.zi, o.L, c.t0);
                expectClose(r.outputs[0].get(), ref.y, tol, cls, complexOut, "Y");
                const bool folded = s.kind == Fir::Even || s.kind == Fir::Odd;
                // With one tap, Zf must be the very Zi passed in, which for transtap has L = 0
                // rows.
                if (c.N == 1 && (folded || s.kind == Fir::Trans)) {
                    // A gain: the state (and the tap) pass through untouched.
                    expectSameArray(r.outputs[1].get(), o.in[2].get(), "Zf of a one-tap filter");
                    // The folded structures must also hand the tap back unchanged.
                    if (folded) {
                        EXPECT_EQ(scalar(r.outputs[2].get()), double(c.t0));
                    }
                    // Skips the reference Zf and tap checks below for the one-tap cases.
                    continue;
                }
                expectClose(r.outputs[1].get(), ref.z1, tol, cls, complexOut, "Zf");
                if (s.kind != Fir::Trans) {
                    // The tap comes back as a double even from the single-precision modules.
                    EXPECT_EQ(r.outputs[2]->classID, vxDOUBLE_CLASS);
                    EXPECT_EQ(scalar(r.outputs[2].get()), ref.tap1);
                }
            }
        }
}

TEST(Fir, TwoCallsEqualOneCall) {
    for (const Structure& s : kStructures) {
        // The two layouts differ by the pair {3, 2} and the last field, which equals nOut, since
        // transtap has no tap input or tap output.
        const StreamLayout lay = s.kind == Fir::Trans ? StreamLayout{1, {{2, 1}}, {}, 2}
                                                      : StreamLayout{1, {{2, 1}}, {{3, 2}}, 3};
        for (vxClassID cls : kClasses) {
            auto m = loadModule(moduleName(s, cls));
            for (const Case& c : kCases)
                for (size_t split : {size_t(3), size_t(19)}) {
                    // Splits longer than the signal are skipped, so the short-signal case (R = 5)
                    // runs only split 3.
                    if (split > c.R) continue;
                    expectTwoCallsEqualOne(*m, makeOperands(s, c, cls, 5).in, lay, split,
                                           moduleName(s, cls) + ": " + c.name);
                }
        }
    }
}

// The all-real call and the call with complex states of zero imaginary part
// take different kernels; their real parts must agree bit for bit.
TEST(Fir, RealKernelEqualsTheComplexStateKernel) {
    for (const Structure& s : kStructures)
        for (vxClassID cls : kClasses) {
            auto m = loadModule(moduleName(s, cls));
            for (size_t N : {2, 5, 8, 33}) {
                SCOPED_TRACE(moduleName(s, cls) + " N = " + std::to_string(N));
                // All-real case with R = 61, K = 2 and the tap in the middle, e.g. N = 5 starts at
                // tap 2.
                Case c{"", N, 61, 2, N / 2, false, false, false};
                Operands o = makeOperands(s, c, cls, 77);
                auto real = calvora_test::call(*m, nOut(s), o.in);
                // o.zi was drawn real, so this complex copy of Zi has zero imaginary parts and
                // only the kernel choice changes.
                o.in[2] = makeArray(cls, {o.L, c.K}, o.zi, true);
                auto cplxState = calvora_test::call(*m, nOut(s), o.in);
                ASSERT_CALL_OK(real);
                ASSERT_CALL_OK(cplxState);
                // Y and Zf are compared for exact equality of their real parts; the tap is not
                // compared here.
                for (int k = 0; k < 2; ++k)
                    EXPECT_EQ(re(real.outputs[k].get()), re(cplxState.outputs[k].get())) << "output " << k;
            }
        }
}

TEST(Fir, SmallFiltersFollowTheirFormulas) {
    auto x = lit("[1; 2; 4; 8]");
    auto run = [&](const char* mod, const char* b, const char* zi) {
        // Every run in this test starts at tap 0 with zero states.
        auto bb = lit(b), zz = lit(zi), tap = lit("0");
        auto r = calvora_test::call(*loadModule(mod), 3, {bb.get(), x.get(), zz.get(), tap.get()});
        EXPECT_CALL_OK(r);
        return r;
    };
    // evenfold N = 3: y = b0 (x[n] + x[n-2]) + b1 x[n-1]; b[2] is never read.
    auto e = run("evenfold", "[1 10 99]", "[0; 0; 0]");
    // Worked: y0 = 1*(1+0) + 10*0 = 1, y1 = (2+0) + 10*1 = 12, y2 = (4+1) + 10*2 = 25, y3 = (8+2)
    // + 10*4 = 50.
    expectSameArray(e.outputs[0].get(), lit("[1; 12; 25; 50]").get(), "evenfold N = 3");
    // oddfold N = 3: y = b0 (x[n] - x[n-2]); b[1], b[2] do not count.
    auto d = run("oddfold", "[3 10 99]", "[0; 0; 0]");
    // Worked: 3*(1-0) = 3, 3*(2-0) = 6, 3*(4-1) = 9, 3*(8-2) = 18.
    expectSameArray(d.outputs[0].get(), lit("[3; 6; 9; 18]").get(), "oddfold N = 3");
    // tapline N = 1: Y = b0 X, the buffer holds the last sample, tap stays 0.
    auto t = run("tapline", "2", "0");
    expectSameArray(t.outputs[0].get(), lit("[2; 4; 8; 16]").get(), "tapline N = 1");
    expectSameArray(t.outputs[1].get(), lit("8").get(), "tapline N = 1 buffer");
    EXPECT_EQ(scalar(t.outputs[2].get()), 0.0);
    // transtap with a unit impulse: the first N outputs are b.
    auto i = calvora_test::call(*loadModule("transtap"), 2,
                                {lit("[5 6 7]").get(), lit("[1; 0; 0; 0]").get(), lit("[0; 0]").get()});
    ASSERT_CALL_OK(i);
    // Zi holds N - 1 = 2 zero partial sums; the fourth output is 0 because the impulse has left
    // the three taps.
    expectSameArray(i.outputs[0].get(), lit("[5; 6; 7; 0]").get(), "transtap impulse response");
}

TEST(Fir, EmptyInputs) {
    for (const Structure& s : kStructures) {
        SCOPED_TRACE(s.name);
        auto m = loadModule(s.name);
        const bool trans = s.kind == Fir::Trans;
        auto b = lit("[1 2 3]");
        // Zi has N = 3 rows for the tap structures and N - 1 = 2 for transtap, with two columns to
        // match X's two channels.
        auto zi = trans ? lit("[1 2; 3 4]") : lit("[1 2; 3 4; 5 6]");
        // No rows: Zf equals Zi and the tap comes back as passed.
        auto x = lit("reshape([], [0 2])");
        auto r = trans ? calvora_test::call(*m, 2, {b.get(), x.get(), zi.get()})
                       : calvora_test::call(*m, 3, {b.get(), x.get(), zi.get(), lit("2.5").get()});
        ASSERT_CALL_OK(r);
        // Y keeps X's 0 x 2 shape.
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
        expectSameArray(r.outputs[1].get(), zi.get(), "Zf");
        if (!trans) {
            EXPECT_EQ(scalar(r.outputs[2].get()), 2.0);
        }
        // No channels: the tap comes back as 0.
        auto x0 = lit("reshape([], [4 0])");
        // Zero channels: Zi keeps its L rows but has no columns.
        auto z0 = lit(trans ? "reshape([], [2 0])" : "reshape([], [3 0])");
        auto r0 = trans ? calvora_test::call(*m, 2, {b.get(), x0.get(), z0.get()})
                        : calvora_test::call(*m, 3, {b.get(), x0.get(), z0.get(), lit("2").get()});
        ASSERT_CALL_OK(r0);
        EXPECT_EQ(calvora_test::dims(r0.outputs[1].get()), calvora_test::dims(z0.get()));
        if (!trans) {
            // With no channels the tap is reported as 0, as literalFir also does for K = 0.
            EXPECT_EQ(scalar(r0.outputs[2].get()), 0.0);
        }
    }
}

TEST(Fir, RejectsBuffersAndTapsThatDoNotFit) {
    auto x = lit("[1; 2]");
    for (const char* mod : {"tapline", "evenfold", "oddfold"}) {
        auto m = loadModule(mod);
        // With b of three taps: tap 3 lies past the last slot of a three-row buffer, a two-row
        // buffer is shorter than N = 3, and tap -1 is negative.
        for (auto [zi, tap] : {std::pair<const char*, const char*>{"[0; 0; 0]", "3"}, {"[0; 0]", "0"},
                               {"[0; 0; 0]", "[-1]"}}) {
            auto r = calvora_test::call(*m, 3, {lit("[1 2 3]").get(), x.get(), lit(zi).get(), lit(tap).get()});
            EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
        }
    }
    // transtap with three taps needs N - 1 = 2 state rows, so three rows are rejected.
    auto r = calvora_test::call(*loadModule("transtap"), 2, {lit("[1 2 3]").get(), x.get(), lit("[0; 0; 0]").get()});
    EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
}

}  // namespace

namespace {

// The recurrences transcribed literally in the element type T: a circular
// buffer whose tap moves down one slot per sample (tapline, evenfold,
// oddfold) or partial sums shifted by one slot (transtap). Samples and
// states are std::complex<T>; C is T for real coefficients, else complex.
template <class T, class C>
void literalFir(Fir kind, const std::vector<Cd>& bd, const std::vector<Cd>& xd, std::vector<Cd>& zd, size_t L,
                size_t R, size_t K, size_t& t, std::vector<Cd>& yd) {
    using E = std::complex<T>;
    // Rounding each operand into T makes the single-precision transcription use float operands.
    auto cx = [](const Cd& v) { return E(T(v.real()), T(v.imag())); };
    auto back = [](const E& v) { return Cd(v.real(), v.imag()); };
    const size_t N = bd.size(), H = N / 2;
    std::vector<C> b(N);
    for (size_t k = 0; k < N; ++k) {
        // With real coefficients only the real part of b is kept.
        if constexpr (std::is_same_v<C, T>) b[k] = T(bd[k].real()); else b[k] = cx(bd[k]);
    }
    yd.assign(R * K, Cd(0));
    size_t tEnd = t;
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<E> z(L);
        for (size_t i = 0; i < L; ++i) z[i] = cx(zd[ch * L + i]);
        // Every channel starts from the same tap t.
        size_t tc = t;
        for (size_t n = 0; n < R; ++n) {
            const E x = cx(xd[ch * R + n]);
            E y;
            // Transposed step: e.g. b = [5 6 7] and zero states with x = 1 gives y = 5 and z = [6
            // 7]; then x = 0 gives y = 6 and z = [7 0].
            if (kind == Fir::Trans) {
                y = b[0] * x + z[0];
                for (size_t i = 0; i + 1 < L; ++i) z[i] = b[i + 1] * x + z[i + 1];
                z[L - 1] = b[N - 1] * x;
            } else {
                // The newest sample overwrites the slot at the tap, the oldest one in the buffer.
                z[tc] = x;
                if (kind == Fir::Tapline) {
                    y = b[0] * z[tc];
                    // (tc + k) % L is the slot of the sample k steps older, so b[k] multiplies x[n
                    // - k].
                    for (size_t k = 1; k < N; ++k) y += b[k] * z[(tc + k) % L];
                } else {
                    auto pair = [&](size_t m) {
                        // With L = N, older is the sample N - 1 - m steps back, so pair(m) joins
                        // x[n - m] with x[n - N + 1 + m].
                        const E newer = z[(tc + m) % L], older = z[(tc + L - 1 - m) % L];
                        return kind == Fir::Even ? E(newer + older) : E(newer - older);
                    };
                    y = pair(0) * b[0];
                    // The accumulation order pair * b + y is fixed, because the comparison is bit
                    // for bit.
                    for (size_t m = 1; m < H; ++m) y = pair(m) * b[m] + y;
                    if (kind == Fir::Even && N % 2 == 1) y = b[H] * z[(tc + H) % L] + y;
                }
                // The tap moves down one slot per sample and wraps from 0 to L - 1, e.g. with L =
                // 3 tap 0 becomes 2.
                tc = tc == 0 ? L - 1 : tc - 1;
            }
            yd[ch * R + n] = back(y);
        }
        // Final states are written back into zd in place, so the caller's copy becomes Zf.
        for (size_t i = 0; i < L; ++i) zd[ch * L + i] = back(z[i]);
        tEnd = tc;
    }
    // All channels start on the same tap and run R samples, so the last channel's tap stands for
    // all of them; with no channels the tap is 0.
    t = K == 0 ? 0 : tEnd;
}

// Complex signals run through the kernels that read a linear history (several
// outputs side by side, a remainder one by one); complex coefficients with a
// real signal run through the circular buffer. Both must equal the literal
// recurrence bit for bit: Y, final states and tap.
TEST(Fir, ComplexInstancesEqualTheLiteralRecurrence) {
    struct Mix {
        bool cb, cx;
    };
    for (const Structure& s : kStructures)
        for (vxClassID cls : kClasses) {
            auto m = loadModule(moduleName(s, cls));
            for (Mix mix : {Mix{true, true}, Mix{false, true}, Mix{true, false}})
                for (size_t N : {2, 3, 8, 33})
                    for (size_t R : {5, 61}) {
                        SCOPED_TRACE(moduleName(s, cls) + " N = " + std::to_string(N) + ", R = " + std::to_string(R) +
                                     (mix.cb ? ", complex b" : ", real b") + (mix.cx ? ", complex X" : ", real X"));
                        // K = 3 channels, complex states in every run and the tap in the middle of
                        // the buffer.
                        Case c{"", N, R, 3, N / 2, mix.cb, mix.cx, true};
                        Operands o = makeOperands(s, c, cls, 123);
                        auto r = calvora_test::call(*m, nOut(s), o.in);
                        ASSERT_CALL_OK(r);
                        std::vector<Cd> y, zf = o.zi;
                        size_t t = c.t0;
                        // The tags only carry the element type T and the coefficient type C into
                        // literalFir.
                        auto run = [&](auto tag, auto coefTag) {
                            using T = decltype(tag);
                            using C = decltype(coefTag);
                            literalFir<T, C>(s.kind, o.b, o.x, zf, o.L, R, c.K, t, y);
                        };
                        if (cls == vxSINGLE_CLASS) {
                            // Coefficients are complex only when b is; single builds compute in
                            // float.
                            if (mix.cb) run(float(), std::complex<float>()); else run(float(), float());
                        } else {
                            if (mix.cb) run(double(), std::complex<double>()); else run(double(), double());
                        }
                        // Exact comparison of Y and Zf against the literal recurrence, not within
                        // a tolerance.
                        EXPECT_EQ(cplx(r.outputs[0].get()), y) << "Y";
                        EXPECT_EQ(cplx(r.outputs[1].get()), zf) << "Zf";
                        if (s.kind != Fir::Trans) {
                            EXPECT_EQ(scalar(r.outputs[2].get()), double(t)) << "tap";
                        }
                    }
        }
}

}  // namespace
