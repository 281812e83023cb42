// The second-order-section cascades (direct forms I and II and their
// transposes) through the host: against an extended-precision difference
// equation per section (sosfilt semantics with den[3m] as the multiplier
// 1/a0 and the gains of the set flags), bit for bit against the recurrences
// in the order the structures fix, against scipy.signal.sosfilt's outputs and
// zi layout, and in pieces against one call.
#include <functional>
#include <map>

#include "filter_harness.h"

using namespace filter_test;
using calvora_test::lit;

namespace {

#include "sos_golden.inc"

// The four section structures; the exact transcription switches on this value to pick its
// recurrence.
enum class Form { OneTr, One, Two, TwoTr };

struct Build {
    std::string module;
    Form form;
    int stateSets;
    vxClassID cls;
};

// Every test iterates over this list, and each test restarts its seed counter for each build.
std::vector<Build> builds() {
    return {{"directonetr_cascade", Form::OneTr, 2, vxDOUBLE_CLASS},
            {"directonetr_cascade_s", Form::OneTr, 2, vxSINGLE_CLASS},
            {"directone_cascade_s", Form::One, 2, vxSINGLE_CLASS},
            {"directtwo_cascade", Form::Two, 1, vxDOUBLE_CLASS},
            {"directtwo_cascade_s", Form::Two, 1, vxSINGLE_CLASS},
            {"directtwotr_cascade", Form::TwoTr, 1, vxDOUBLE_CLASS},
            {"directtwotr_cascade_s", Form::TwoTr, 1, vxSINGLE_CLASS}};
}

// Loads each module at most once per process. cache[name] creates a null entry on first lookup,
// and the test on the next line fills it.
std::shared_ptr<host::Module> module(const std::string& name) {
    static std::map<std::string, std::shared_ptr<host::Module>> cache;
    auto& m = cache[name];
    if (!m) m = calvora_test::loadModule(name);
    return m;
}

// Builds a v.size() x 1 uint8 column, so the module counts one flag per row. An empty vector gives
// a 0 x 1 array.
host::Array uint8Column(const std::vector<uint8_t>& v) {
    size_t d[2] = {v.size(), 1};
    host::Array a(vxCreateNumericArray(2, d, vxUINT8_CLASS, vxREAL));
    std::copy(v.begin(), v.end(), static_cast<uint8_t*>(a->pr));
    return a;
}

// flags holds one entry per gain point: one before the first section and one after each section,
// so M = flags.size() - 1. R is the samples per channel and K the number of channels. The c fields
// make the numerator, denominator, gains, X and states complex.
struct Case {
    const char* name;
    std::vector<uint8_t> flags;  // M + 1 rows
    size_t R, K;
    bool cNum, cDen, cScale, cX, cZ;
};

// For example {1, 0, 1} is two sections with gains at the input and after the second section.
// makeOperands passes three scale values for it, one more than the two set flags use.
const Case kCases[] = {
    {"one section, no gains", {0, 0}, 30, 1, false, false, false, false, false},
    {"one section, both gains", {1, 1}, 30, 2, false, false, false, false, false},
    {"flags [1;0;1]", {1, 0, 1}, 40, 5, false, false, false, false, false},
    {"six sections, mixed flags", {1, 0, 1, 1, 0, 0, 1}, 50, 9, false, false, false, false, false},
    {"six sections, all flags zero", {0, 0, 0, 0, 0, 0, 0}, 50, 4, false, false, false, false, false},
    {"complex numerator", {1, 0, 1}, 40, 3, true, false, false, false, false},
    {"complex denominator", {0, 1, 0, 1}, 40, 3, false, true, false, false, false},
    {"complex gains only", {1, 1, 0}, 40, 3, false, false, true, false, false},
    {"complex X, real coefficients", {1, 0, 0, 1}, 40, 5, false, false, false, true, false},
    {"complex states only", {0, 1, 1}, 40, 3, false, false, false, false, true},
    {"everything complex", {1, 0, 1, 0, 1}, 40, 3, true, true, true, true, true},
    {"complex coefficients, real X", {1, 1, 1}, 40, 2, true, true, true, false, false},
    // Longer than two chunks of samples, with a partial last chunk.
    {"six sections, long signal", {1, 0, 1, 1, 0, 0, 1}, 150, 3, false, false, false, false, false},
    {"complex X, long signal", {0, 1, 1}, 150, 3, false, false, false, true, false},
};

// num and den hold three values per section (a 3 x M layout), and den[3m] holds 1/a0. z1 and z2
// are 2M x K, with rows 2m and 2m+1 of column k holding section m's pair for channel k.
struct Operands {
    size_t M;
    std::vector<uint8_t> flags;
    std::vector<Cd> num, den, gains, x, z1, z2;
};

// Stable sections: poles of radius <= 0.9 (conjugate pairs for a real
// denominator), a leading coefficient a0 of modulus in [0.5, 2] passed as
// the multiplier 1/a0, and the other denominator values multiplied by a0.
Operands makeOperands(const Case& c, vxClassID cls, unsigned seed, bool zeroStates) {
    // Two generators from the same seed: rng draws the coefficient, gain, signal and state values,
    // and g draws the pole radii, pole angles and a0 values.
    Rng rng(seed);
    std::mt19937 g(seed * 7 + 1);
    std::uniform_real_distribution<double> u(0, 1);
    Operands o;
    o.flags = c.flags;
    o.M = c.flags.size() - 1;
    const bool single = cls == vxSINGLE_CLASS;
    // Rounds to float for single builds, so the reference and the transcription use exactly the
    // values the module receives.
    auto stored = [&](Cd v) {
        return single ? Cd(float(v.real()), float(v.imag())) : v;
    };
    o.num = rng.values(3 * o.M, c.cNum, 1.0, cls);
    for (size_t m = 0; m < o.M; ++m) {
        // The poles have radius below 0.9. For a real denominator p2 is the conjugate of p1, so a1
        // and a2 are real up to rounding, and that rounding is dropped on the line after the next.
        Cd p1 = std::polar(0.9 * u(g), 3.1 * u(g));
        Cd p2 = c.cDen ? std::polar(0.9 * u(g), 6.2 * u(g)) : std::conj(p1);
        Cd a0 = c.cDen ? std::polar(0.5 + 1.5 * u(g), 6.2 * u(g)) : Cd(0.5 + 1.5 * u(g), 0);
        // The monic polynomial (1 - p1 z^-1)(1 - p2 z^-1) scaled by a0. For example p1 = 0.5i, p2
        // = -0.5i, a0 = 2 give a1 = 0, a2 = 0.5, stored as den = [0.5, 0, 0.5].
        Cd a1 = -(p1 + p2) * a0, a2 = p1 * p2 * a0;
        if (!c.cDen) a1 = a1.real(), a2 = a2.real();
        o.den.push_back(stored(1.0 / a0));
        o.den.push_back(stored(a1));
        o.den.push_back(stored(a2));
    }
    // S counts the set flags. One gain value is consumed per set flag, in flag order.
    size_t S = 0;
    for (uint8_t f : o.flags) S += f != 0;
    o.gains = rng.values(S + 1, c.cScale, 1.0, cls);
    // Moves each gain's real part 0.5 further from zero in its own sign. For example 0.2 becomes
    // 0.7 and -0.3 becomes -0.8.
    for (auto& v : o.gains) v = stored(v + Cd(v.real() >= 0 ? 0.5 : -0.5, 0));
    o.x = rng.values(c.R * c.K, c.cX, 1.0, cls);
    // With zeroStates the states are drawn with a scale of 0.0, matching the zero initial states
    // that reference assumes.
    o.z1 = rng.values(2 * o.M * c.K, c.cZ, zeroStates ? 0.0 : 0.5, cls);
    o.z2 = rng.values(2 * o.M * c.K, c.cZ, zeroStates ? 0.0 : 0.5, cls);
    return o;
}

// The argument order is num, den, gains, flags, X, first states and, for two-state builds, second
// states. Later tests replace entries by position: in[4] is X and in[5] the first states.
std::vector<host::Array> inputs(const Build& b, const Case& c, const Operands& o) {
    std::vector<host::Array> in;
    in.push_back(makeArray(b.cls, {3, o.M}, o.num, c.cNum));
    in.push_back(makeArray(b.cls, {3, o.M}, o.den, c.cDen));
    in.push_back(makeArray(b.cls, {o.gains.size(), 1}, o.gains, c.cScale));
    in.push_back(uint8Column(o.flags));
    in.push_back(makeArray(b.cls, {c.R, c.K}, o.x, c.cX));
    in.push_back(makeArray(b.cls, {2 * o.M, c.K}, o.z1, c.cZ));
    if (b.stateSets == 2) in.push_back(makeArray(b.cls, {2 * o.M, c.K}, o.z2, c.cZ));
    return in;
}

// Extended precision, zero initial states. Every structure realises
// (b0 + b1 z^-1 + b2 z^-2) / (1/g + a1 z^-1 + a2 z^-2) with g = den[3m]:
//   y[n] = (b0 u[n] + b1 u[n-1] + b2 u[n-2] - a1 y[n-1] - a2 y[n-2]) * g.
std::vector<Cd> reference(const Operands& o, size_t R, size_t K) {
    // Runs in extended precision (Cl), one channel at a time. Each section processes the whole
    // channel before the next one starts.
    std::vector<Cd> y(R * K);
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> u(R);
        for (size_t n = 0; n < R; ++n) u[n] = L(o.x[ch * R + n]);
        size_t c = 0;
        // c indexes o.gains and advances only at set flags. A set flag scales every sample of the
        // channel at that point.
        auto gain = [&](size_t point) {
            if (!o.flags[point]) return;
            Cl gv = L(o.gains[c++]);
            for (auto& v : u) v *= gv;
        };
        gain(0);
        for (size_t m = 0; m < o.M; ++m) {
            const Cl b0 = L(o.num[3 * m]), b1 = L(o.num[3 * m + 1]), b2 = L(o.num[3 * m + 2]);
            const Cl gm = L(o.den[3 * m]), a1 = L(o.den[3 * m + 1]), a2 = L(o.den[3 * m + 2]);
            std::vector<Cl> out(R);
            for (size_t n = 0; n < R; ++n) {
                Cl acc = b0 * u[n];
                // The terms needing n-1 or n-2 are skipped at the start of the channel. This
                // amounts to zero history, which is why only zero-state operands can be checked
                // against this reference.
                if (n >= 1) acc += b1 * u[n - 1] - a1 * out[n - 1];
                if (n >= 2) acc += b2 * u[n - 2] - a2 * out[n - 2];
                // gm is den[3m], the multiplier 1/a0, so the sum is multiplied rather than
                // divided.
                out[n] = acc * gm;
            }
            u = out;
            gain(m + 1);
        }
        for (size_t n = 0; n < R; ++n) y[ch * R + n] = D(u[n]);
    }
    return y;
}

// The section recurrences in the element type, in the order the structures
// fix, one section over the whole channel before the next. Real operands
// enter as complex values with zero imaginary parts, which gives the same
// values as the modules' mixed real/complex arithmetic.
template <typename T>
void transcribe(Form f, Operands& o, size_t R, size_t K, std::vector<Cd>& y) {
    using E = std::complex<T>;
    // Converts each stored value into the element type. Real operands become complex values with
    // zero imaginary part.
    auto e = [](const Cd& v) { return E(T(v.real()), T(v.imag())); };
    // Writes the final states back into o.z1 and o.z2, which is why o is taken by non-const
    // reference. Callers then compare the module's state outputs against o.
    y.assign(R * K, Cd());
    const size_t M = o.M;
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<E> u(R);
        for (size_t n = 0; n < R; ++n) u[n] = e(o.x[ch * R + n]);
        size_t c = 0;
        auto gain = [&](size_t point) {
            if (!o.flags[point]) return;
            const E gv = e(o.gains[c++]);
            for (auto& v : u) v = gv * v;
        };
        gain(0);
        for (size_t m = 0; m < M; ++m) {
            const E b0 = e(o.num[3 * m]), b1 = e(o.num[3 * m + 1]), b2 = e(o.num[3 * m + 2]);
            const E a0 = e(o.den[3 * m]), a1 = e(o.den[3 * m + 1]), a2 = e(o.den[3 * m + 2]);
            // Column ch of the 2M x K state arrays, rows 2m and 2m+1 for section m.
            const size_t at = ch * 2 * M + 2 * m;
            // z1 and z2 come from the first state array and p1 and p2 from the second. The direct
            // form II cases never touch p1 and p2, so o.z2 is written back unchanged for them.
            E z1 = e(o.z1[at]), z2 = e(o.z1[at + 1]), p1 = e(o.z2[at]), p2 = e(o.z2[at + 1]);
            for (size_t n = 0; n < R; ++n) {
                const E in = u[n];
                E w;
                switch (f) {
                    case Form::OneTr: {
                        // The denominator recursion runs on the p states and is scaled by a0
                        // before feeding both the output and the numerator states z.
                        E s = (in - p1) * a0;
                        w = b0 * s + z1;
                        p1 = a1 * s + p2;
                        p2 = a2 * s;
                        z1 = b1 * s + z2;
                        z2 = b2 * s;
                        break;
                    }
                    case Form::One: {
                        // z1 and z2 hold the last two inputs and p1 and p2 the last two outputs.
                        // The shifts on the line below must follow the computation of w, which
                        // reads the old values.
                        E t = b0 * in + b1 * z1 + b2 * z2;
                        w = (t - a1 * p1 - a2 * p2) * a0;
                        z2 = z1, z1 = in, p2 = p1, p1 = w;
                        break;
                    }
                    case Form::Two: {
                        // q is the intermediate signal scaled by a0. The states hold the last two
                        // values of q, not of the input.
                        E t = in - a1 * z1 - a2 * z2;
                        E q = t * a0;
                        w = b0 * q + b1 * z1 + b2 * z2;
                        z2 = z1, z1 = q;
                        break;
                    }
                    case Form::TwoTr: {
                        // The output is scaled by a0 before it enters either state update. z1
                        // reads the old z2, so z2 must be updated after it.
                        w = (b0 * in + z1) * a0;
                        z1 = (b1 * in + z2) - a1 * w;
                        z2 = b2 * in - a2 * w;
                        break;
                    }
                }
                u[n] = w;
            }
            auto d = [](const E& v) { return Cd(double(v.real()), double(v.imag())); };
            // Only one pair of states per section per channel is stored, after the channel's last
            // sample.
            o.z1[at] = d(z1), o.z1[at + 1] = d(z2), o.z2[at] = d(p1), o.z2[at + 1] = d(p2);
            gain(m + 1);
        }
        // The element type is widened back to double, which is exact for both float and double.
        for (size_t n = 0; n < R; ++n) y[ch * R + n] = Cd(double(u[n].real()), double(u[n].imag()));
    }
}

}  // namespace

// Zero initial states are used because the reference has no state input. The tolerance is 1e-5 for
// single builds and 1e-12 for double.
TEST(SosCascade, MatchesSectionDifferenceEquations) {
    for (const Build& b : builds()) {
        unsigned seed = 100;
        for (const Case& c : kCases) {
            SCOPED_TRACE(b.module + ": " + c.name);
            Operands o = makeOperands(c, b.cls, seed++, true);
            // The number of outputs requested is Y plus one final-state array per state set.
            auto r = calvora_test::call(*module(b.module), b.stateSets + 1, inputs(b, c, o));
            ASSERT_CALL_OK(r);
            // The module is expected to return a complex Y as soon as any operand is complex.
            const bool complexOut = c.cNum || c.cDen || c.cScale || c.cX || c.cZ;
            const double tol = b.cls == vxSINGLE_CLASS ? 1e-5 : 1e-12;
            expectClose(r.outputs[0].get(), reference(o, c.R, c.K), tol, b.cls, complexOut, "Y");
        }
    }
}

TEST(SosCascade, FollowsTheStructuresOperationOrderExactly) {
    for (const Build& b : builds()) {
        unsigned seed = 200;
        for (const Case& c : kCases) {
            SCOPED_TRACE(b.module + ": " + c.name);
            // Nonzero initial states are used here, and every value is compared with exact
            // equality against the transcription in the element type.
            Operands o = makeOperands(c, b.cls, seed++, false);
            auto r = calvora_test::call(*module(b.module), b.stateSets + 1, inputs(b, c, o));
            ASSERT_CALL_OK(r);
            std::vector<Cd> y;
            if (b.cls == vxSINGLE_CLASS)
                transcribe<float>(b.form, o, c.R, c.K, y);
            else
                transcribe<double>(b.form, o, c.R, c.K, y);
            EXPECT_EQ(cplx(r.outputs[0].get()), y) << "Y";
            EXPECT_EQ(cplx(r.outputs[1].get()), o.z1) << "first final states";
            if (b.stateSets == 2) {
                EXPECT_EQ(cplx(r.outputs[2].get()), o.z2) << "second final states";
            }
            // The final states keep the 2M x K layout of the input states.
            EXPECT_EQ(calvora_test::dims(r.outputs[1].get()), (std::vector<size_t>{2 * o.M, c.K}));
        }
    }
}

// Equal sizes, real parts with equal bits (signed zeros told apart) and
// equal imaginary parts (the complex transcription may give -0 where the
// real module has none).
bool sameBits(const std::vector<Cd>& a, const std::vector<Cd>& b) {
    // Real parts are compared through their bytes, so +0 and -0 differ. Imaginary parts use !=,
    // which treats -0 and +0 as equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const double ra = a[i].real(), rb = b[i].real();
        if (std::memcmp(&ra, &rb, sizeof ra) != 0 || a[i].imag() != b[i].imag()) return false;
    }
    return true;
}

// Real channels through sections staggered in time (the one or two channels
// left after blocks of packs, as many sections as are kept in registers) and
// through the pack blocks, for signals shorter and longer than the cascade
// is deep, with gains at random points: bit for bit as the recurrences run
// one section after the other.
TEST(SosCascade, StaggeredAndPackedChannelsFollowTheOrderForEveryLength) {
    // Separate generator for the flags. Each flag is set when g() % 3 == 0, roughly one point in
    // three.
    std::mt19937 g(77);
    unsigned seed = 400;
    for (const Build& b : builds())
        for (size_t M : {1, 2, 3, 5, 8, 9, 16, 17, 33})
            for (size_t K : {1, 2, 3, 9})
                for (size_t R : {size_t(0), size_t(1), M - 1, M, M + 1, 2 * M + 70}) {
                    std::vector<uint8_t> flags(M + 1);
                    for (auto& f : flags) f = g() % 3 == 0;
                    // Every operand is real, and the name is left empty because SCOPED_TRACE
                    // reports the sizes instead.
                    const Case c{"", flags, R, K, false, false, false, false, false};
                    SCOPED_TRACE(b.module + " M = " + std::to_string(M) + ", K = " + std::to_string(K) +
                                 ", R = " + std::to_string(R));
                    Operands o = makeOperands(c, b.cls, seed++, false);
                    auto r = calvora_test::call(*module(b.module), b.stateSets + 1, inputs(b, c, o));
                    ASSERT_CALL_OK(r);
                    std::vector<Cd> y;
                    if (b.cls == vxSINGLE_CLASS)
                        transcribe<float>(b.form, o, R, K, y);
                    else
                        transcribe<double>(b.form, o, R, K, y);
                    // ASSERT stops at the first mismatch, so the rest of the sweep does not flood
                    // the log.
                    ASSERT_TRUE(sameBits(cplx(r.outputs[0].get()), y)) << "Y";
                    ASSERT_TRUE(sameBits(cplx(r.outputs[1].get()), o.z1)) << "first final states";
                    if (b.stateSets == 2) {
                        ASSERT_TRUE(sameBits(cplx(r.outputs[2].get()), o.z2)) << "second final states";
                    }
                }
}

TEST(SosCascade, DirectTwoTransposedMatchesSosfiltAndItsStates) {
    // sosfilt normalises a0 = 1; its zi[m, k, 0..1] are rows 2m, 2m+1 of column k.
    const size_t M = kGoldenSections, R = kGoldenRows, K = kGoldenChannels;
    // Widens the golden double tables to complex values with zero imaginary part.
    auto vec = [](const double* p, size_t n) {
        std::vector<Cd> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = p[i];
        return v;
    };
    for (const char* name : {"directtwotr_cascade", "directtwotr_cascade_s"}) {
        SCOPED_TRACE(name);
        // A module name ending in 's' is the single build.
        const vxClassID cls = std::string(name).back() == 's' ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
        std::vector<host::Array> in;
        in.push_back(makeArray(cls, {3, M}, vec(kGoldenNum, 3 * M), false));
        in.push_back(makeArray(cls, {3, M}, vec(kGoldenDen, 3 * M), false));
        // An empty scale array together with all flags zero, so no gain value is ever read.
        in.push_back(makeArray(cls, {0, 0}, {}, false));
        in.push_back(uint8Column(std::vector<uint8_t>(M + 1, 0)));
        in.push_back(makeArray(cls, {R, K}, vec(kGoldenX, R * K), false));
        in.push_back(makeArray(cls, {2 * M, K}, vec(kGoldenZi, 2 * M * K), false));
        // Two outputs are requested: Y and the final states compared against kGoldenZf.
        auto r = calvora_test::call(*module(name), 2, in);
        ASSERT_CALL_OK(r);
        const double tol = cls == vxSINGLE_CLASS ? 1e-5 : 1e-13;
        expectClose(r.outputs[0].get(), vec(kGoldenY, R * K), tol, cls, false, "Y");
        expectClose(r.outputs[1].get(), vec(kGoldenZf, 2 * M * K), tol, cls, false, "Zf");
    }
}

TEST(SosCascade, TwoCallsEqualOneCall) {
    for (const Build& b : builds()) {
        // The pairs map each state input position (5, and 6 for two-state builds) to the output
        // index that returns its final states (1, and 2).
        const StreamLayout lay = b.stateSets == 2 ? StreamLayout{4, {{5, 1}, {6, 2}}, {}, 3}
                                                  : StreamLayout{4, {{5, 1}}, {}, 2};
        unsigned seed = 300;
        // Cases taken from kCases: six sections with mixed flags, complex X with real
        // coefficients, and everything complex.
        for (const Case& c : {kCases[3], kCases[8], kCases[10]}) {
            Operands o = makeOperands(c, b.cls, seed++, false);
            // The split point is R / 3. For example R = 50 splits into 16 and 34 samples, and R =
            // 40 into 13 and 27.
            expectTwoCallsEqualOne(*module(b.module), inputs(b, c, o), lay, c.R / 3, b.module + ": " + c.name);
        }
    }
}

TEST(SosCascade, EmptyAndShapedInputs) {
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.module);
        const int nOut = b.stateSets + 1;
        // No rows: Y keeps X's dimensions and the states come back as they were.
        Case c0{"no rows", {1, 0, 1}, 0, 3, true, false, false, false, false};
        Operands o = makeOperands(c0, b.cls, 1, false);
        auto in = inputs(b, c0, o);
        auto r = calvora_test::call(*module(b.module), nOut, in);
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, 3}));
        EXPECT_TRUE(vxIsComplex(r.outputs[0].get())) << "complex coefficients give a complex Y";
        // With no samples, the final states equal the states passed in in[5].
        EXPECT_EQ(cplx(r.outputs[1].get()), cplx(in[5].get()));

        // No columns, empty states.
        Case c1{"no columns", {0, 0}, 5, 0, false, false, false, false, false};
        o = makeOperands(c1, b.cls, 2, false);
        r = calvora_test::call(*module(b.module), nOut, inputs(b, c1, o));
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{5, 0}));
        EXPECT_EQ(calvora_test::dims(r.outputs[1].get()), (std::vector<size_t>{2, 0}));

        // R x 2 x 3 is six channels, returned in its own shape; the caller's
        // state arrays are left as they were.
        Case c2{"three dimensions", {1, 1, 0}, 7, 6, false, false, false, false, false};
        o = makeOperands(c2, b.cls, 3, false);
        in = inputs(b, c2, o);
        auto flat = calvora_test::call(*module(b.module), nOut, in);
        ASSERT_CALL_OK(flat);
        // A copy of the state input, compared after the reshaped call to show the module left the
        // caller's array unchanged.
        host::Array zBefore(vxDuplicateArray(in[5].get()));
        // Reshapes the 7 x 6 X to 7 x 2 x 3 in place with the same data, so Y must equal the flat
        // call's output.
        ASSERT_TRUE(vxSetDimensions(in[4].get(), std::vector<size_t>{7, 2, 3}.data(), 3));
        r = calvora_test::call(*module(b.module), nOut, in);
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{7, 2, 3}));
        EXPECT_EQ(cplx(r.outputs[0].get()), cplx(flat.outputs[0].get()));
        EXPECT_TRUE(host::arraysEqual(in[5].get(), zBefore.get()));

        // An X flagged complex without imaginary data is real.
        host::Array x = makeArray(b.cls, {7, 6}, o.x, true);
        host::testing::dropImaginaryData(x.get());
        in[4] = std::move(x);
        r = calvora_test::call(*module(b.module), nOut, in);
        ASSERT_CALL_OK(r);
        EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
        EXPECT_EQ(cplx(r.outputs[0].get()), cplx(flat.outputs[0].get()));
    }
}

TEST(SosCascade, FlagRowVectorIsOneFlagAndNoSection) {
    // The flag count is the number of rows: a row vector is a single flag,
    // so there are no sections, the input gain alone applies and the states
    // pass through.
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.module);
        // Builds real arrays of the build's class with the given dimensions.
        auto v = [&](std::vector<size_t> d, std::vector<Cd> x) { return makeArray(b.cls, d, x, false); };
        std::vector<host::Array> in;
        in.push_back(v({3, 1}, {1, 2, 3}));
        in.push_back(v({3, 1}, {1, 0.5, 0.25}));
        in.push_back(v({1, 1}, {2}));
        // A 1 x 3 row has one row, hence one flag and zero sections, though the numerator and
        // denominator columns are present.
        in.push_back(calvora_test::lit("uint8([1 0 1])"));
        in.push_back(v({3, 1}, {1, 2, 3}));
        in.push_back(v({2, 1}, {5, 6}));
        if (b.stateSets == 2) in.push_back(v({2, 1}, {7, 8}));
        auto r = calvora_test::call(*module(b.module), b.stateSets + 1, in);
        ASSERT_CALL_OK(r);
        // Only the input gain applies: 2 x [1 2 3] = [2 4 6].
        EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<Cd>{2, 4, 6}));
        EXPECT_EQ(cplx(r.outputs[1].get()), (std::vector<Cd>{5, 6}));
        if (b.stateSets == 2) {
            EXPECT_EQ(cplx(r.outputs[2].get()), (std::vector<Cd>{7, 8}));
        }
    }
}

TEST(SosCascade, ComplexGainsReadOnlyTheScaleValuesPresent) {
    // Three flags but one nonzero: one scale value is all the call needs,
    // even when the coefficients are complex and the gains are converted.
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.module);
        // Two sections with one set flag, so one scale value suffices. The complex numerator
        // brings complex arithmetic into the call.
        Case c{"short scale", {1, 0, 0}, 20, 2, true, false, false, false, false};
        Operands o = makeOperands(c, b.cls, 4, false);
        // Drops the extra value makeOperands adds, leaving exactly one scale value.
        o.gains.resize(1);
        auto in = inputs(b, c, o);
        auto r = calvora_test::call(*module(b.module), b.stateSets + 1, in);
        ASSERT_CALL_OK(r);
        std::vector<Cd> y;
        if (b.cls == vxSINGLE_CLASS)
            transcribe<float>(b.form, o, c.R, c.K, y);
        else
            transcribe<double>(b.form, o, c.R, c.K, y);
        EXPECT_EQ(cplx(r.outputs[0].get()), y);
    }
}

TEST(SosCascade, RefusesCallsThatWouldReadOutsideTheArrays) {
    // Two sections, three rows of X, two channels.
    auto d = [](std::vector<size_t> dims) {
        size_t n = 1;
        for (size_t v : dims) n *= v;
        return makeArray(vxDOUBLE_CLASS, dims, std::vector<Cd>(n, Cd(0.5)), false);
    };
    // A valid two-section call: 3 x 2 coefficients, two scale values for the two set flags, X of 3
    // x 2 and 4 x 2 states. Each bad case changes one argument of it.
    auto good = [&]() {
        std::vector<host::Array> in;
        in.push_back(d({3, 2}));
        in.push_back(d({3, 2}));
        in.push_back(d({2, 1}));
        in.push_back(uint8Column({1, 0, 1}));
        in.push_back(d({3, 2}));
        in.push_back(d({4, 2}));
        in.push_back(d({4, 2}));
        return in;
    };
    struct Bad {
        const char* what;
        int position;
        std::function<host::Array()> make;
    } cases[] = {
        {"numerator too short", 0, [&] { return d({5, 1}); }},
        {"denominator too short", 1, [&] { return d({3, 1}); }},
        {"fewer scale values than set flags", 2, [&] { return d({1, 1}); }},
        {"flags not uint8", 3, [&] { return d({3, 1}); }},
        {"no flags", 3, [&] { return uint8Column({}); }},
        {"states with a missing row", 5, [&] { return d({3, 2}); }},
        {"states with a missing column", 5, [&] { return d({4, 1}); }},
        {"second states too short", 6, [&] { return d({2, 2}); }},
        {"X of another class", 4, [&] { return makeArray(vxSINGLE_CLASS, {3, 2}, std::vector<Cd>(6), false); }},
    };
    for (const Build& b : builds()) {
        // Only double builds are checked, since the bad X case swaps in a single array.
        if (b.cls != vxDOUBLE_CLASS) continue;
        SCOPED_TRACE(b.module);
        auto ok = good();
        // One-state builds take one state array fewer, so position 6 is removed.
        if (b.stateSets == 1) ok.pop_back();
        EXPECT_CALL_OK(calvora_test::call(*module(b.module), b.stateSets + 1, ok));
        for (const Bad& bad : cases) {
            // The second-states case is skipped for builds that have no second state array.
            if (bad.position >= int(ok.size())) continue;
            auto in = good();
            if (b.stateSets == 1) in.pop_back();
            in[bad.position] = bad.make();
            auto r = calvora_test::call(*module(b.module), b.stateSets + 1, in);
            EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
            EXPECT_FALSE(r.errorText.empty()) << bad.what;
        }
        // Drops the last state input while three outputs are requested, which is one more state
        // output than the inputs provide.
        auto in = good();
        in.resize(b.stateSets == 2 ? 6 : 5);
        EXPECT_CALL_ERROR(calvora_test::call(*module(b.module), 3, in), "signal:filterkernel:invalidArgument");
    }
}
