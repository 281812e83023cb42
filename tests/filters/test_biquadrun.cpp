// biquadrun: argument errors, closed forms, and agreement with a
// difference-equation reference (sosfilt semantics: column k of sos is
// [-a1; -a2; b0; b1; b2] of a section normalised to a0 = 1).
#include <cmath>
#include <complex>
#include <random>

#include "calvora_test.h"

using namespace calvora_test;

namespace {

using cd = std::complex<double>;
using cld = std::complex<long double>;

std::shared_ptr<host::Module> mod() {
    static std::shared_ptr<host::Module> m = loadModule("biquadrun");
    return m;
}

std::vector<double> randomVec(size_t n, unsigned seed, double scale = 1.0) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(n);
    for (auto& e : v) e = u(g);
    return v;
}

// Stable sections with poles of radius <= 0.9 (real or complex coefficients).
std::vector<cd> randomSos(size_t L, bool complexCoef, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<cd> s(5 * L);
    for (size_t k = 0; k < L; ++k) {
        cd p1 = std::polar(0.9 * std::abs(u(g)), 3.0 * u(g));
        cd p2 = complexCoef ? std::polar(0.9 * std::abs(u(g)), 3.0 * u(g)) : std::conj(p1);
        cd a1 = -(p1 + p2), a2 = p1 * p2;
        if (!complexCoef) a1 = a1.real(), a2 = a2.real();
        s[5 * k + 0] = -a1;
        s[5 * k + 1] = -a2;
        for (int j = 2; j < 5; ++j) s[5 * k + j] = complexCoef ? cd(u(g), u(g)) : cd(u(g), 0);
    }
    return s;
}

host::Array toArray(std::vector<size_t> d, const std::vector<cd>& v, bool complex) {
    std::vector<double> r(v.size()), i(v.size());
    for (size_t k = 0; k < v.size(); ++k) r[k] = v[k].real(), i[k] = v[k].imag();
    return complex ? makeDouble(d, r, i) : makeDouble(d, r);
}

// Each section as y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
// in extended precision, one whole column at a time.
std::vector<cd> reference(const std::vector<cd>& sos, size_t L, const std::vector<cd>& x, size_t R, size_t N) {
    std::vector<cd> y(x.size());
    for (size_t c = 0; c < N; ++c) {
        std::vector<cld> sig(R);
        for (size_t n = 0; n < R; ++n) sig[n] = cld(x[c * R + n]);
        for (size_t k = 0; k < L; ++k) {
            cld na1 = cld(sos[5 * k]), na2 = cld(sos[5 * k + 1]);
            cld b0 = cld(sos[5 * k + 2]), b1 = cld(sos[5 * k + 3]), b2 = cld(sos[5 * k + 4]);
            std::vector<cld> out(R);
            for (size_t n = 0; n < R; ++n) {
                cld acc = b0 * sig[n];
                if (n >= 1) acc += b1 * sig[n - 1] + na1 * out[n - 1];
                if (n >= 2) acc += b2 * sig[n - 2] + na2 * out[n - 2];
                out[n] = acc;
            }
            sig = out;
        }
        for (size_t n = 0; n < R; ++n) y[c * R + n] = cd(sig[n]);
    }
    return y;
}

// The recurrence in the order the function fixes, whole column through one
// section before the next, in complex arithmetic written out with the
// coefficient as the first factor.
std::vector<cd> plainOrder(const std::vector<cd>& sos, size_t L, const std::vector<cd>& x, size_t R, size_t N) {
    auto mul = [](cd a, cd b) {
        return cd(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
    };
    std::vector<cd> y = x;
    for (size_t c = 0; c < N; ++c)
        for (size_t k = 0; k < L; ++k) {
            const cd* s = &sos[5 * k];
            cd w1 = 0, w2 = 0;
            for (size_t n = 0; n < R; ++n) {
                cd& v = y[c * R + n];
                cd w = (v + mul(s[0], w1)) + mul(s[1], w2);
                v = (mul(s[2], w) + mul(s[3], w1)) + mul(s[4], w2);
                w2 = w1;
                w1 = w;
            }
        }
    return y;
}

}  // namespace

TEST(Biquadrun, ArgumentErrors) {
    const char* notEnough = "Not enough input arguments.";
    const char* tooMany = "Too many input arguments.";
    const char* badSos = "Second-order section matrix must be a non-empty Lx6 matrix";
    const char* badClass = "Second-order section matrix and input must be double arrays.";
    struct Case {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{}, notEnough},
        {{"[1;2;3;4;5]"}, notEnough},
        {{"[1;2;3;4;5]", "[1;2]", "[1;2]"}, tooMany},
        // Counts come first, even with inputs that are wrong otherwise.
        {{"'a'", "{1}", "[]"}, tooMany},
        {{"zeros(6,2)", "[1;2]"}, badSos},
        {{"reshape([], [5 0])", "[1;2]"}, badSos},
        {{"[1 2 3 4 5]", "[1;2]"}, badSos},
        {{"[]", "[1;2]"}, badSos},
        {{"single([0;0;1;0;0])", "[1;2]"}, badClass},
        {{"[0;0;1;0;0]", "single([1;2])"}, badClass},
        {{"[0;0;1;0;0]", "int8([1;2])"}, badClass},
        {{"[0;0;1;0;0]", "{1, 2}"}, badClass},
        {{"uint8([0;0;1;0;0])", "[1;2]"}, badClass},
        {{"'abcde'", "[1;2]"}, badClass},
    };
    for (const auto& c : cases) {
        std::vector<host::Array> in;
        for (const auto& a : c.args) {
            // zeros() is not a literal; build it here.
            if (a == "zeros(6,2)") in.push_back(makeDouble({6, 2}, std::vector<double>(12, 0.0)));
            else in.push_back(lit(a));
        }
        auto r = call(*mod(), 1, in);
        EXPECT_CALL_ERROR(r, "Signal:biquadrun");
        EXPECT_EQ(r.errorText, c.text) << (c.args.empty() ? "no inputs" : c.args[0]);
    }
}

TEST(Biquadrun, ClosedForms) {
    // c2 = g alone: Y = g*x exactly.
    auto r = call(*mod(), 1, {lit("[0;0;2.5;0;0]").get(), lit("[1 -2; 3 0.5; -4 8]").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{2.5, 7.5, -10, -5, 1.25, 20}));
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{3, 2}));

    // c0 = 1, c2 = 1: a running sum, since w1 carries the previous w.
    r = call(*mod(), 1, {lit("[1;0;1;0;0]").get(), lit("[1;2;3;4;5]").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 3, 6, 10, 15}));

    // Two sections in series: running sum of a running sum.
    r = call(*mod(), 1, {lit("[1 1;0 0;1 1;0 0;0 0]").get(), lit("[1;1;1;1]").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 3, 6, 10}));
}

TEST(Biquadrun, ShapesAndEmptyInput) {
    auto r = call(*mod(), 1, {lit("[0;0;1;0;0]").get(), lit("reshape([], [0 3])").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 3}));
    // A three-dimensional x is filtered as rows by (product of the rest).
    r = call(*mod(), 1, {lit("[0;0;2;0;0]").get(), lit("reshape([1 2 3 4 5 6 7 8], [2 2 2])").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{2, 4}));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16}));
    // Complex output when either input is complex; an input flagged complex
    // without imaginary data counts as real.
    r = call(*mod(), 1, {lit("complex([0;0;1;0;0], [0;0;0;0;0])").get(), lit("[1;2]").get()});
    ASSERT_CALL_OK(r);
    EXPECT_TRUE(vxIsComplex(r.outputs[0].get()));
    host::Array x = lit("complex([1;2], [3;4])");
    host::testing::dropImaginaryData(x.get());
    r = call(*mod(), 1, {lit("[0;0;1;0;0]").get(), x.get()});
    ASSERT_CALL_OK(r);
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 2}));
}

TEST(Biquadrun, MatchesDifferenceEquations) {
    struct Case {
        size_t L, R, N;
        bool sosComplex, xComplex;
    } cases[] = {
        {1, 50, 1, false, false}, {3, 200, 7, false, false}, {6, 64, 9, false, true},
        {2, 80, 3, true, false},  {4, 100, 5, true, true},   {1, 1, 2, true, true},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        auto sos = randomSos(c.L, c.sosComplex, seed++);
        auto xr = randomVec(c.R * c.N, seed++), xi = randomVec(c.R * c.N, seed++);
        std::vector<cd> x(xr.size());
        for (size_t k = 0; k < x.size(); ++k) x[k] = cd(xr[k], c.xComplex ? xi[k] : 0.0);
        auto r = call(*mod(), 1, {toArray({5, c.L}, sos, c.sosComplex).get(),
                                  toArray({c.R, c.N}, x, c.xComplex).get()});
        ASSERT_CALL_OK(r);
        const vxArray* y = r.outputs[0].get();
        EXPECT_EQ(vxIsComplex(y), c.sosComplex || c.xComplex);
        auto want = reference(sos, c.L, x, c.R, c.N);
        auto got = cplx(y);
        ASSERT_EQ(got.size(), want.size());
        double worst = 0, scale = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            worst = std::max(worst, std::abs(got[k] - want[k]));
            scale = std::max(scale, std::abs(want[k]));
        }
        EXPECT_LT(worst, 1e-12 * std::max(1.0, scale)) << "L=" << c.L << " N=" << c.N;
        if (c.sosComplex) {
            EXPECT_EQ(got, plainOrder(sos, c.L, x, c.R, c.N)) << "L=" << c.L << " N=" << c.N;
        } else {
            // Real sections act on each part alone.
            std::vector<cd> xr_(x.size()), xi_(x.size());
            for (size_t k = 0; k < x.size(); ++k) xr_[k] = x[k].real(), xi_[k] = x[k].imag();
            auto yr = plainOrder(sos, c.L, xr_, c.R, c.N), yi = plainOrder(sos, c.L, xi_, c.R, c.N);
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].real(), yr[k].real()) << k;
                ASSERT_EQ(got[k].imag(), yi[k].real()) << k;
            }
        }
    }
}

TEST(Biquadrun, ComplexSignalWithRealSectionsFiltersPartsApart) {
    auto sos = randomSos(3, false, 11);
    auto xr = randomVec(120 * 5, 12), xi = randomVec(120 * 5, 13);
    host::Array s = toArray({5, 3}, sos, false);
    auto rc = call(*mod(), 1, {s.get(), makeDouble({120, 5}, xr, xi).get()});
    auto rr = call(*mod(), 1, {s.get(), makeDouble({120, 5}, xr).get()});
    auto ri = call(*mod(), 1, {s.get(), makeDouble({120, 5}, xi).get()});
    ASSERT_CALL_OK(rc);
    EXPECT_EQ(re(rc.outputs[0].get()), re(rr.outputs[0].get()));
    EXPECT_EQ(im(rc.outputs[0].get()), re(ri.outputs[0].get()));
}

TEST(Biquadrun, EveryCallStartsFromZeroStates) {
    auto sos = randomSos(2, false, 21);
    auto x = randomVec(40, 22);
    host::Array s = toArray({5, 2}, sos, false);
    std::vector<double> second(x.begin() + 20, x.end());
    auto whole = call(*mod(), 1, {s.get(), makeDouble({40, 1}, x).get()});
    call(*mod(), 1, {s.get(), makeDouble({20, 1}, std::vector<double>(x.begin(), x.begin() + 20)).get()});
    auto half = call(*mod(), 1, {s.get(), makeDouble({20, 1}, second).get()});
    auto alone = call(*mod(), 1, {s.get(), makeDouble({20, 1}, second).get()});
    ASSERT_CALL_OK(half);
    EXPECT_EQ(re(half.outputs[0].get()), re(alone.outputs[0].get()));
    auto wholeY = re(whole.outputs[0].get());
    std::vector<double> wholeTail(wholeY.begin() + 20, wholeY.end());
    EXPECT_NE(re(half.outputs[0].get()), wholeTail);
}

namespace {

// The real recurrence in the order the function fixes, sample by sample
// through the sections.
std::vector<double> plainReal(const std::vector<double>& sos, size_t L, const std::vector<double>& x, size_t R,
                              size_t N) {
    std::vector<double> y(x.size());
    for (size_t c = 0; c < N; ++c) {
        std::vector<double> w1(L, 0.0), w2(L, 0.0);
        for (size_t n = 0; n < R; ++n) {
            double v = x[c * R + n];
            for (size_t k = 0; k < L; ++k) {
                const double* s = &sos[5 * k];
                const double w = (v + s[0] * w1[k]) + s[1] * w2[k];
                v = (s[2] * w + s[3] * w1[k]) + s[4] * w2[k];
                w2[k] = w1[k];
                w1[k] = w;
            }
            y[c * R + n] = v;
        }
    }
    return y;
}

// Real columns through sections staggered in time (one or two columns left
// after blocks of eight, as many sections as are kept in registers) and
// through the pack blocks, for signals shorter and longer than the cascade
// is deep: bit for bit as the recurrence.
TEST(Biquadrun, StaggeredAndPackedColumnsFollowTheOrderForEveryLength) {
    unsigned seed = 500;
    for (size_t L : {1, 2, 3, 5, 8, 9, 16, 17})
        for (size_t N : {1, 2, 3, 9, 10})
            for (size_t R : {size_t(1), L - 1, L, L + 1, 2 * L + 70}) {
                SCOPED_TRACE("L = " + std::to_string(L) + ", N = " + std::to_string(N) +
                             ", R = " + std::to_string(R));
                std::vector<double> sos(5 * L);
                const auto c = randomSos(L, false, seed++);
                for (size_t k = 0; k < sos.size(); ++k) sos[k] = c[k].real();
                const auto x = randomVec(R * N, seed++);
                auto r = call(*mod(), 1, {makeDouble({5, L}, sos).get(), makeDouble({R, N}, x).get()});
                ASSERT_CALL_OK(r);
                const auto got = re(r.outputs[0].get()), want = plainReal(sos, L, x, R, N);
                ASSERT_EQ(got.size(), want.size());
                ASSERT_TRUE(want.empty() || std::memcmp(got.data(), want.data(), want.size() * sizeof(double)) == 0);
            }
}

}  // namespace
