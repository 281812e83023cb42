// The lattice filters through the host. The independent reference runs the
// lattice's polynomial recursion (with K2 = conj(K) it is the step-up
// recursion from the reflection coefficients to A(z) and its reversed
// conjugate B(z)) and then filters with the equivalent direct form in
// extended precision:
//   P_0 = Q_0 = 1,  P_m = P_{m-1} + K[m-1] z^-1 Q_{m-1},  Q_m = z^-1 Q_{m-1} + K2[m-1] P_{m-1}
//   ladderpole 1/P_M, ladderpass Q_M/P_M, laddermin P_M, laddermax Q_M,
//   ladderpz (sum_l V[l] Q_l)/P_M with Q_l = z^-(l-M) Q_M beyond M.
// Bit-exact checks cover the fixed operation order, the identities between
// the structures and stream continuation.
#include <functional>
#include <map>

#include "filter_harness.h"

using namespace filter_test;

namespace {

// The five lattice structures; PZ alone takes the ladder coefficients V.
enum class Kind { Pole, Pass, Max, Min, PZ };

struct Build {
    std::string module;
    Kind kind;
    vxClassID cls;
};

// Ten builds, each kind as a double module and as its "_s" single-precision twin.
std::vector<Build> builds() {
    std::vector<Build> v;
    const std::pair<const char*, Kind> kinds[] = {{"ladderpole", Kind::Pole}, {"ladderpass", Kind::Pass},
                                                  {"laddermax", Kind::Max},   {"laddermin", Kind::Min},
                                                  {"ladderpz", Kind::PZ}};
    for (auto [name, kind] : kinds) {
        v.push_back({name, kind, vxDOUBLE_CLASS});
        v.push_back({std::string(name) + "_s", kind, vxSINGLE_CLASS});
    }
    return v;
}

std::shared_ptr<host::Module> module(const std::string& name) {
    // Loads each module once per process; later calls with the same name share the cached pointer.
    static std::map<std::string, std::shared_ptr<host::Module>> cache;
    auto& m = cache[name];
    if (!m) m = calvora_test::loadModule(name);
    return m;
}

// M stages, L ladder taps (used only by ladderpz), R samples, K channels, and extraRows state rows
// beyond those the structure uses; the c* flags make K, K2, V, X and Zi complex.
struct Case {
    const char* name;
    size_t M, L, R, K, extraRows;
    bool cK, cK2, cV, cX, cZ;
    bool k2IsConjK;  // otherwise K2 is drawn on its own
};

// "ladder beyond the lattice" has L = 7 above M + 1 = 3, so the ladder taps run past the lattice's
// own outputs.
const Case kCases[] = {
    {"one stage", 1, 1, 30, 1, 0, false, false, false, false, false, true},
    {"six stages, five channels", 6, 4, 40, 5, 0, false, false, false, false, false, true},
    {"independent K2", 4, 5, 40, 3, 1, false, false, false, false, false, false},
    {"complex K, K2 = conj(K)", 5, 6, 40, 3, 0, true, true, false, false, false, true},
    {"complex K, real K2", 3, 2, 40, 2, 0, true, false, false, false, false, false},
    {"real K, complex K2 (imaginary part unread)", 3, 4, 40, 2, 0, false, true, false, false, false, false},
    {"complex X, real coefficients", 4, 3, 40, 5, 2, false, false, false, true, false, true},
    {"complex states", 2, 3, 30, 3, 0, false, false, false, false, true, true},
    {"everything complex", 4, 8, 40, 3, 0, true, true, true, true, true, true},
    {"complex V only", 3, 4, 40, 2, 0, false, true, true, false, false, false},
    {"ladder beyond the lattice", 2, 7, 40, 2, 0, false, false, false, false, false, true},
    {"no ladder", 3, 0, 30, 2, 0, false, false, false, false, false, true},
    // Enough real channels for blocks of four packs in both builds, and a remainder.
    {"eleven channels", 5, 3, 30, 11, 1, false, false, false, false, false, true},
};

// S is the number of state rows per channel, used rows plus extra rows.
struct Operands {
    size_t M, L, S;
    std::vector<Cd> k, k2, v, x, zi;
};

// e.g. M = 2, L = 7 gives 7 rows for ladderpz and 2 for the others.
size_t usedRows(Kind kind, size_t M, size_t L) { return kind == Kind::PZ ? std::max(M, L) : M; }

Operands makeOperands(Kind kind, const Case& c, vxClassID cls, unsigned seed, double stateScale) {
    Rng rng(seed);
    Operands o;
    o.M = c.M;
    o.L = kind == Kind::PZ ? c.L : 0;
    // e.g. "independent K2" (M = 4, L = 5, one extra row) gives S = 5 for the plain lattices and 6
    // for ladderpz.
    o.S = usedRows(kind, c.M, o.L) + c.extraRows;
    o.k = rng.values(c.M, c.cK, 0.6, cls);
    o.k2 = rng.values(c.M, c.cK2, 0.6, cls);
    // K2 is drawn even when it is then replaced by conj(K), so the later draws of V, X and Zi do
    // not depend on k2IsConjK.
    if (c.k2IsConjK)
        for (size_t i = 0; i < c.M; ++i) o.k2[i] = std::conj(o.k[i]);
    o.v = rng.values(o.L, c.cV, 1.0, cls);
    o.x = rng.values(c.R * c.K, c.cX, 1.0, cls);
    // The state magnitude is set by stateScale; MatchesPolynomialReference passes 0 since
    // rational() starts from zero states.
    o.zi = rng.values(o.S * c.K, c.cZ, stateScale, cls);
    return o;
}

// Input order: K, K2, V (ladderpz only), X, Zi.
std::vector<host::Array> inputs(Kind kind, const Case& c, const Operands& o, vxClassID cls) {
    std::vector<host::Array> in;
    in.push_back(makeArray(cls, {1, o.M}, o.k, c.cK));
    // conj of a complex K is complex, so K2 is stored complex in that case too.
    in.push_back(makeArray(cls, {1, o.M}, o.k2, c.cK2 || (c.k2IsConjK && c.cK)));
    if (kind == Kind::PZ) in.push_back(makeArray(cls, {1, o.L}, o.v, c.cV));
    in.push_back(makeArray(cls, {c.R, c.K}, o.x, c.cX));
    in.push_back(makeArray(cls, {o.S, c.K}, o.zi, c.cZ));
    return in;
}
int xPos(Kind kind) { return kind == Kind::PZ ? 3 : 2; }
int ziPos(Kind kind) { return kind == Kind::PZ ? 4 : 3; }

using Poly = std::vector<Cl>;
// The shorter operand is padded with zeros.
Poly add(Poly a, const Poly& b) {
    if (b.size() > a.size()) a.resize(b.size());
    for (size_t i = 0; i < b.size(); ++i) a[i] += b[i];
    return a;
}
// Multiplies by s and delays by z^-delay, e.g. p = [1 2], s = 3, delay 1 gives [0 3 6].
Poly scaleDelay(const Poly& p, Cl s, size_t delay) {
    Poly r(p.size() + delay);
    for (size_t i = 0; i < p.size(); ++i) r[i + delay] = s * p[i];
    return r;
}

// y = (num/den) x per channel, den[0] = 1, zero initial states.
std::vector<Cd> rational(const Poly& num, const Poly& den, const std::vector<Cd>& x, size_t R, size_t K) {
    std::vector<Cd> y(R * K);
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> xs(R), ys(R);
        for (size_t n = 0; n < R; ++n) {
            xs[n] = L(x[ch * R + n]);
            Cl acc = 0;
            // The bounds i <= n stand for a zero history before the first sample.
            for (size_t i = 0; i < num.size() && i <= n; ++i) acc += num[i] * xs[n - i];
            for (size_t i = 1; i < den.size() && i <= n; ++i) acc -= den[i] * ys[n - i];
            ys[n] = acc;
            y[ch * R + n] = D(acc);
        }
    }
    return y;
}

std::vector<Cd> reference(Kind kind, const Operands& o, bool k2ImagRead, size_t R, size_t K) {
    // P and Q hold every stage's polynomials, since ladderpz weights each Q_l.
    std::vector<Poly> P{{1}}, Q{{1}};
    for (size_t m = 1; m <= o.M; ++m) {
        Cl km = L(o.k[m - 1]);
        // When K2's imaginary part is not read, only its real part enters Q. Worked M = 1: P_1 =
        // [1 K0] and Q_1 = [K2_0 1].
        Cl k2m = k2ImagRead ? L(o.k2[m - 1]) : Cl(o.k2[m - 1].real());
        P.push_back(add(P[m - 1], scaleDelay(Q[m - 1], km, 1)));
        Q.push_back(add(scaleDelay(Q[m - 1], 1, 1), scaleDelay(P[m - 1], k2m, 0)));
    }
    const Poly& A = P[o.M];
    switch (kind) {
        case Kind::Pole: return rational({1}, A, o.x, R, K);
        case Kind::Pass: return rational(Q[o.M], A, o.x, R, K);
        case Kind::Min: return rational(A, {1}, o.x, R, K);
        case Kind::Max: return rational(Q[o.M], {1}, o.x, R, K);
        case Kind::PZ: {
            // An empty ladder reduces ladderpz to the all-pole response.
            if (o.L == 0) return rational({1}, A, o.x, R, K);
            Poly num;
            for (size_t l = 0; l < o.L; ++l) {
                // Past the lattice, Q_l is Q_M delayed by l - M, e.g. M = 2 and l = 6 give Q_2
                // delayed by 4.
                const Poly& q = l <= o.M ? Q[l] : Q[o.M];
                num = add(num, scaleDelay(q, L(o.v[l]), l <= o.M ? 0 : l - o.M));
            }
            return rational(num, A, o.x, R, K);
        }
    }
    return {};
}

// ladderpole and the moving-average lattices in the element type, in the
// order the structures fix (states updated in place).
template <typename T>
std::vector<Cd> transcribe(Kind kind, Operands& o, size_t R, size_t K) {
    using E = std::complex<T>;
    auto e = [](const Cd& v) { return E(T(v.real()), T(v.imag())); };
    auto d = [](const E& v) { return Cd(double(v.real()), double(v.imag())); };
    std::vector<Cd> y(R * K);
    const size_t M = o.M;
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<E> z(o.S);
        for (size_t i = 0; i < o.S; ++i) z[i] = e(o.zi[ch * o.S + i]);
        for (size_t n = 0; n < R; ++n) {
            const E x = e(o.x[ch * R + n]);
            E out;
            // All-pole step: the forward value starts from x minus the last stage and descends;
            // z[m] is updated before z[m - 1] changes, so each update reads the old value.
            if (kind == Kind::Pole) {
                E dd = x - e(o.k[M - 1]) * z[M - 1];
                for (size_t m = M - 1; m >= 1; --m) {
                    dd = dd - e(o.k[m - 1]) * z[m - 1];
                    z[m] = z[m - 1] + dd * e(o.k2[m - 1]);
                }
                // z[0] takes the value left after all stages, which is also the output.
                z[0] = dd;
                out = dd;
            } else {
                // Moving-average step: f runs forward and g backward; each state takes the
                // incoming g, the next g uses the old state and the f from before its update.
                E f = x, g = x;
                for (size_t m = 1; m <= M; ++m) {
                    const E s = z[m - 1];
                    z[m - 1] = g;
                    const E gNext = s + f * e(o.k2[m - 1]);
                    f = f + s * e(o.k[m - 1]);
                    g = gNext;
                }
                // laddermax outputs the backward path (Q_M), laddermin the forward path (P_M).
                out = kind == Kind::Max ? g : f;
            }
            y[ch * R + n] = d(out);
        }
        // Final states overwrite o.zi, so the caller compares them with Zf.
        for (size_t i = 0; i < o.S; ++i) o.zi[ch * o.S + i] = d(z[i]);
    }
    return y;
}

}  // namespace

TEST(Lattice, MatchesPolynomialReference) {
    for (const Build& b : builds()) {
        unsigned seed = 500;
        for (const Case& c : kCases) {
            // The plain lattices run only cases with a real ladder of 1 to M + 1 taps.
            if (b.kind != Kind::PZ && (c.cV || c.L == 0 || c.L > c.M + 1)) continue;
            SCOPED_TRACE(b.module + ": " + c.name);
            // Zero states, because the polynomial reference assumes them.
            Operands o = makeOperands(b.kind, c, b.cls, seed++, 0.0);
            auto r = calvora_test::call(*module(b.module), 2, inputs(b.kind, c, o, b.cls));
            ASSERT_CALL_OK(r);
            // K2's imaginary part counts only when K is complex or, for ladderpz, V is; this flag
            // becomes the reference's k2ImagRead.
            const bool coefComplex = c.cK || (b.kind == Kind::PZ && c.cV);
            const bool complexOut = coefComplex || c.cX || c.cZ;
            const double tol = b.cls == vxSINGLE_CLASS ? 2e-5 : 1e-12;
            expectClose(r.outputs[0].get(), reference(b.kind, o, coefComplex, c.R, c.K), tol, b.cls,
                        complexOut, "Y");
        }
    }
}

// Without stages P = 1 and Q_l = z^-l, so the reference numerator is V itself: an FIR with taps V
// over the delay line.
TEST(Lattice, LadderFilterWithoutStagesIsAnFirOverItsDelayLine) {
    for (const char* name : {"ladderpz", "ladderpz_s"}) {
        SCOPED_TRACE(name);
        const vxClassID cls = std::string(name).back() == 's' ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
        for (bool complexV : {false, true}) {
            // L = 4 with one extra row gives S = 5 state rows.
            Case c{"M = 0", 0, 4, 25, 3, 1, false, false, complexV, false, false, true};
            Operands o = makeOperands(Kind::PZ, c, cls, 42, 0.0);
            auto r = calvora_test::call(*module(name), 2, inputs(Kind::PZ, c, o, cls));
            ASSERT_CALL_OK(r);
            expectClose(r.outputs[0].get(), reference(Kind::PZ, o, true, c.R, c.K),
                        cls == vxSINGLE_CLASS ? 1e-6 : 1e-15, cls, complexV, "Y");
        }
    }
}

TEST(Lattice, FollowsTheStructuresOperationOrderExactly) {
    for (const Build& b : builds()) {
        // ladderpass and ladderpz are tied to ladderpole by
        // LadderFilterReducesToThePoleAndPassLattices instead.
        if (b.kind == Kind::Pass || b.kind == Kind::PZ) continue;  // tied to ladderpole below
        unsigned seed = 600;
        for (const Case& c : kCases) {
            if (c.cV || c.L == 0 || c.L > c.M + 1) continue;
            SCOPED_TRACE(b.module + ": " + c.name);
            // States of scale 0.5, so the initial states count in the bit-exact comparison.
            Operands o = makeOperands(b.kind, c, b.cls, seed++, 0.5);
            auto r = calvora_test::call(*module(b.module), 2, inputs(b.kind, c, o, b.cls));
            ASSERT_CALL_OK(r);
            if (!c.cK) {
                // Zeroing K2's imaginary part lets transcribe read what the kernel reads.
                for (auto& v : o.k2) v = Cd(v.real(), 0);  // only K2's real part is read
            }
            std::vector<Cd> y = b.cls == vxSINGLE_CLASS ? transcribe<float>(b.kind, o, c.R, c.K)
                                                        : transcribe<double>(b.kind, o, c.R, c.K);
            EXPECT_EQ(cplx(r.outputs[0].get()), y) << "Y";
            // o.zi now holds transcribe's final states.
            EXPECT_EQ(cplx(r.outputs[1].get()), o.zi) << "Zf";
        }
    }
}

TEST(Lattice, LadderFilterReducesToThePoleAndPassLattices) {
    // M = 4, no ladder, one extra row, with complex K, K2, X and Zi.
    const Case c{"identities", 4, 0, 40, 5, 1, true, true, false, true, true, true};
    for (const char* suffix : {"", "_s"}) {
        const vxClassID cls = *suffix ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
        auto pz = module(std::string("ladderpz") + suffix);
        auto pole = module(std::string("ladderpole") + suffix);
        auto pass = module(std::string("ladderpass") + suffix);
        // Built as an all-pole operand set, so S = M + 1 = 5 and there is no V.
        Operands o = makeOperands(Kind::Pole, c, cls, 77, 0.5);
        auto simple = inputs(Kind::Pole, c, o, cls);
        // Inserts a real V as the third input; the other inputs are duplicated so every call gets
        // its own arrays.
        auto withV = [&](const std::vector<Cd>& v, size_t L) {
            std::vector<host::Array> in;
            in.push_back(host::Array(vxDuplicateArray(simple[0].get())));
            in.push_back(host::Array(vxDuplicateArray(simple[1].get())));
            in.push_back(makeArray(cls, {1, L}, v, false));
            in.push_back(host::Array(vxDuplicateArray(simple[2].get())));
            in.push_back(host::Array(vxDuplicateArray(simple[3].get())));
            return in;
        };
        auto rPole = calvora_test::call(*pole, 2, simple);
        auto rPass = calvora_test::call(*pass, 2, simple);
        ASSERT_CALL_OK(rPole);
        ASSERT_CALL_OK(rPass);

        // V = 1 and V with no columns: the all-pole lattice, states included.
        for (size_t L : {1, 0}) {
            SCOPED_TRACE(std::string("ladderpz") + suffix + ", L = " + std::to_string(L));
            auto r = calvora_test::call(*pz, 2, withV(L ? std::vector<Cd>{1} : std::vector<Cd>{}, L));
            ASSERT_CALL_OK(r);
            expectSameArray(r.outputs[0].get(), rPole.outputs[0].get(), "Y");
            expectSameArray(r.outputs[1].get(), rPole.outputs[1].get(), "Zf");
        }
        // L = M + 1 with V = e_M: the allpass output, which z[M] then holds.
        std::vector<Cd> e(c.M + 1);
        e[c.M] = 1;
        auto r = calvora_test::call(*pz, 2, withV(e, c.M + 1));
        ASSERT_CALL_OK(r);
        EXPECT_EQ(cplx(r.outputs[0].get()), cplx(rPass.outputs[0].get()));
        auto zf = cplx(r.outputs[1].get()), yPass = cplx(rPass.outputs[0].get());
        const size_t S = o.S;
        // Per channel, row M of Zf must equal the channel's last allpass sample.
        for (size_t ch = 0; ch < c.K; ++ch) EXPECT_EQ(zf[ch * S + c.M], yPass[ch * c.R + c.R - 1]);
    }
}

TEST(Lattice, FirstOrderClosedForms) {
    // laddermax, M = 1: y = z0 + x*K2, then z0 = x. laddermin: y = x + z0*K.
    auto x = calvora_test::lit("[1; 2; 4]");
    // Worked laddermax: 8 + 0.25*1 = 8.25, 1 + 0.25*2 = 1.5, 2 + 0.25*4 = 3; laddermin: 1 + 0.5*8
    // = 5, 2 + 0.5*1 = 2.5, 4 + 0.5*2 = 5; both end with z0 = 4.
    auto k = calvora_test::lit("0.5"), k2 = calvora_test::lit("0.25"), zi = calvora_test::lit("8");
    auto rMax = calvora_test::call(*module("laddermax"), 2, {k.get(), k2.get(), x.get(), zi.get()});
    auto rMin = calvora_test::call(*module("laddermin"), 2, {k.get(), k2.get(), x.get(), zi.get()});
    ASSERT_CALL_OK(rMax);
    ASSERT_CALL_OK(rMin);
    EXPECT_EQ(calvora_test::re(rMax.outputs[0].get()), (std::vector<double>{8.25, 1.5, 3}));
    EXPECT_EQ(calvora_test::re(rMax.outputs[1].get()), (std::vector<double>{4}));
    EXPECT_EQ(calvora_test::re(rMin.outputs[0].get()), (std::vector<double>{5, 2.5, 5}));
    EXPECT_EQ(calvora_test::re(rMin.outputs[1].get()), (std::vector<double>{4}));
}

TEST(Lattice, NoStagesPassTheInputThrough) {
    for (const Build& b : builds()) {
        if (b.kind == Kind::PZ) continue;
        SCOPED_TRACE(b.module);
        auto x = makeArray(b.cls, {3, 2}, {1, 2, 3, 4, 5, 6}, false);
        // 0 x 0 K and K2 mean no stages; Zi's two rows are all extra rows.
        auto empty = makeArray(b.cls, {0, 0}, {}, false);
        auto zi = makeArray(b.cls, {2, 2}, {Cd(1, 1), Cd(2, -1), Cd(3, 0), Cd(4, 2)}, true);
        auto r = calvora_test::call(*module(b.module), 2, {empty.get(), empty.get(), x.get(), zi.get()});
        ASSERT_CALL_OK(r);
        // Complex states make the output complex, with zero imaginary parts.
        EXPECT_TRUE(vxIsComplex(r.outputs[0].get()));
        EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<Cd>{1, 2, 3, 4, 5, 6}));
        // Zf is Zi unchanged, every row being extra.
        EXPECT_EQ(cplx(r.outputs[1].get()), cplx(zi.get()));
    }
}

TEST(Lattice, ComplexStatesAloneAddAnImaginaryStateResponse) {
    // Real K, K2 and X with complex Zi: Re Y is the response to Re Zi, Im Y the
    // zero-input response to Im Zi, bit for bit.
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.module);
        const Case c{"states", 3, 5, 30, 5, 1, false, false, false, false, true, true};
        Operands o = makeOperands(b.kind, c, b.cls, 88, 0.5);
        auto r = calvora_test::call(*module(b.module), 2, inputs(b.kind, c, o, b.cls));
        ASSERT_CALL_OK(r);
        // The split runs use real states, so their outputs are real.
        Case cr = c;
        cr.cZ = false;
        Operands re = o, im = o;
        for (size_t i = 0; i < o.zi.size(); ++i) re.zi[i] = o.zi[i].real(), im.zi[i] = o.zi[i].imag();
        // The imaginary-part run gets zero input, leaving only its state response.
        for (auto& v : im.x) v = 0;
        auto rRe = calvora_test::call(*module(b.module), 2, inputs(b.kind, cr, re, b.cls));
        auto rIm = calvora_test::call(*module(b.module), 2, inputs(b.kind, cr, im, b.cls));
        ASSERT_CALL_OK(rRe);
        ASSERT_CALL_OK(rIm);
        for (int out : {0, 1}) {
            ASSERT_TRUE(vxIsComplex(r.outputs[out].get()));
            EXPECT_EQ(calvora_test::re(r.outputs[out].get()), calvora_test::re(rRe.outputs[out].get()));
            // The imaginary part of the combined run must equal the real output of the zero-input
            // run.
            EXPECT_EQ(calvora_test::im(r.outputs[out].get()), calvora_test::re(rIm.outputs[out].get()));
        }
    }
}

TEST(Lattice, TwoCallsEqualOneCallAndEmptyInput) {
    for (const Build& b : builds()) {
        // X and Zi sit one position later for ladderpz because V comes before them.
        const StreamLayout lay{xPos(b.kind), {{ziPos(b.kind), 1}}, {}, 2};
        unsigned seed = 700;
        // Cases 1, 8 and 10: six stages with five channels, everything complex, and a ladder
        // beyond the lattice; each is split after 13 samples.
        for (const Case& c : {kCases[1], kCases[8], kCases[10]}) {
            Operands o = makeOperands(b.kind, c, b.cls, seed++, 0.5);
            expectTwoCallsEqualOne(*module(b.module), inputs(b.kind, c, o, b.cls), lay, 13,
                                   b.module + ": " + c.name);
        }
        // No rows: Y keeps X's dimensions, Zf is Zi (extra rows included).
        Case c = kCases[6];
        c.R = 0;
        Operands o = makeOperands(b.kind, c, b.cls, 9, 0.5);
        auto in = inputs(b.kind, c, o, b.cls);
        auto r = calvora_test::call(*module(b.module), 2, in);
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, c.K}));
        EXPECT_EQ(cplx(r.outputs[1].get()), cplx(in[ziPos(b.kind)].get()));
        // ... and then the states may have fewer rows than the stages.
        in[ziPos(b.kind)] = makeArray(b.cls, {1, c.K}, std::vector<Cd>(c.K, Cd(0.5)), false);
        r = calvora_test::call(*module(b.module), 2, in);
        ASSERT_CALL_OK(r);
        EXPECT_EQ(cplx(r.outputs[1].get()), std::vector<Cd>(c.K, Cd(0.5)));
    }
}

TEST(Lattice, ExtraStateRowsAndThreeDimensionalInput) {
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.module);
        Case c = kCases[6];  // two extra rows, complex X
        Operands o = makeOperands(b.kind, c, b.cls, 10, 0.5);
        auto in = inputs(b.kind, c, o, b.cls);
        host::Array ziBefore(vxDuplicateArray(in[ziPos(b.kind)].get()));
        auto flat = calvora_test::call(*module(b.module), 2, in);
        ASSERT_CALL_OK(flat);
        auto zf = cplx(flat.outputs[1].get()), zi = cplx(in[ziPos(b.kind)].get());
        // For kCases[6] every build uses 4 rows of S = 6, so rows 4 and 5 must pass through.
        const size_t used = usedRows(b.kind, o.M, o.L);
        for (size_t ch = 0; ch < c.K; ++ch)
            for (size_t i = used; i < o.S; ++i) EXPECT_EQ(zf[ch * o.S + i], zi[ch * o.S + i]);
        // X of 40 x 5 as 40 x 5 x 1 and the caller's state array untouched.
        c.K = 5;
        // A middle dimension of 1 keeps the 200 samples in place; Y must keep the three dimensions
        // and match the two-dimensional run.
        ASSERT_TRUE(vxSetDimensions(in[xPos(b.kind)].get(), std::vector<size_t>{40, 1, 5}.data(), 3));
        auto r = calvora_test::call(*module(b.module), 2, in);
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{40, 1, 5}));
        EXPECT_EQ(cplx(r.outputs[0].get()), cplx(flat.outputs[0].get()));
        // The calls must not modify the Zi array the caller passed.
        EXPECT_TRUE(host::arraysEqual(in[ziPos(b.kind)].get(), ziBefore.get()));
    }
}

TEST(Lattice, RefusesCallsThatWouldReadOutsideTheArrays) {
    // Makes a double array of the given shape filled with 0.25.
    auto d = [](std::vector<size_t> dims) {
        size_t n = 1;
        for (size_t v : dims) n *= v;
        return makeArray(vxDOUBLE_CLASS, dims, std::vector<Cd>(n, Cd(0.25)), false);
    };
    // Three stages, two channels of four samples.
    struct Bad {
        const char* what;
        // position indexes the input list that good() builds for the structure.
        bool pz;  // applies to ladderpz (positions as in its layout) or to the others
        int position;
        std::function<host::Array()> make;
    } cases[] = {
        {"K2 too short", false, 1, [&] { return d({1, 2}); }},
        {"states with too few rows", false, 3, [&] { return d({2, 2}); }},
        {"states with a missing column", false, 3, [&] { return d({3, 1}); }},
        {"X of another class", false, 2, [&] { return makeArray(vxSINGLE_CLASS, {4, 2}, std::vector<Cd>(8), false); }},
        {"K2 too short", true, 1, [&] { return d({1, 2}); }},
        {"states shorter than the ladder", true, 4, [&] { return d({3, 2}); }},
        {"V with no rows", true, 2, [&] { return d({0, 4}); }},
        {"K of another class", true, 0, [&] { return calvora_test::lit("int8([1 2 3])"); }},
    };
    for (const Build& b : builds()) {
        if (b.cls != vxDOUBLE_CLASS) continue;
        SCOPED_TRACE(b.module);
        const bool pz = b.kind == Kind::PZ;
        // Three stages, V of four taps for ladderpz, X and Zi of 4 x 2: ladderpz uses max(3, 4) =
        // 4 state rows, the others 3 plus one extra.
        auto good = [&] {
            std::vector<host::Array> in;
            in.push_back(d({1, 3}));
            in.push_back(d({1, 3}));
            if (pz) in.push_back(d({1, 4}));
            in.push_back(d({4, 2}));
            in.push_back(d({4, 2}));
            return in;
        };
        // The unchanged inputs must be accepted, so each error below comes from the single
        // replaced input.
        EXPECT_CALL_OK(calvora_test::call(*module(b.module), 2, good()));
        for (const Bad& bad : cases) {
            if (bad.pz != pz) continue;
            auto in = good();
            in[bad.position] = bad.make();
            auto r = calvora_test::call(*module(b.module), 2, in);
            EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
            EXPECT_FALSE(r.errorText.empty()) << bad.what;
        }
        auto in = good();
        // Dropping the last input removes Zi.
        in.pop_back();
        EXPECT_CALL_ERROR(calvora_test::call(*module(b.module), 2, in), "signal:filterkernel:invalidArgument");
    }
    // ladderpz without stages needs a ladder tap to store the input in.
    auto r = calvora_test::call(*module("ladderpz"), 2,
                                {d({0, 0}).get(), d({0, 0}).get(), d({1, 0}).get(), d({4, 2}).get(), d({1, 2}).get()});
    EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
}
