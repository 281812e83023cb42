// pzgfreq and pzgmagphase through the host: argument checks, responses,
// magnitudes and phases against direct complex products, the fixed answers
// at poles, zeros, infinite and NaN points, the logarithmic fallback past
// the double range, phase continuity and the real-model flag.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "../../control/freqresp/complex_rules.h"
#include "freq_ref.h"

using namespace calvora_test;
using namespace freqtest;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double pi = 3.141592653589793;

host::Array row(const std::vector<cd>& v, bool complexData = true) {
    std::vector<double> r, i;
    for (cd x : v) {
        r.push_back(x.real());
        i.push_back(x.imag());
    }
    return makeDouble({1, v.size()}, r, complexData ? i : std::vector<double>{});
}

host::CallResult pzgfreq(const std::vector<cd>& z, const std::vector<cd>& p, cd k,
                         const std::vector<cd>& s, int nlhs = 2, std::vector<std::string> extra = {}) {
    auto mod = loadModule("pzgfreq");
    std::vector<host::Array> args;
    args.push_back(row(z));
    args.push_back(row(p));
    args.push_back(row({k}, k.imag() != 0.0));
    args.push_back(row(s));
    for (const auto& e : extra) args.push_back(lit(e));
    return call(*mod, nlhs, args);
}

host::CallResult pzgmagphase(const std::vector<cd>& z, const std::vector<cd>& p, cd k, double T,
                             const std::vector<double>& w, std::vector<std::string> extra = {}) {
    auto mod = loadModule("pzgmagphase");
    std::vector<host::Array> args;
    args.push_back(row(z));
    args.push_back(row(p));
    args.push_back(row({k}, k.imag() != 0.0));
    args.push_back(makeDouble({1, 1}, {T}));
    args.push_back(makeDouble({w.size(), 1}, w));
    for (const auto& e : extra) args.push_back(lit(e));
    return call(*mod, 2, args);
}

cd direct(const std::vector<cd>& z, const std::vector<cd>& p, cd k, cd s) {
    cd h = k;
    for (cd x : z) h *= s - x;
    for (cd x : p) h /= s - x;
    return h;
}

bool isNegativeQuietNaN(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0xFFF8000000000000ULL;
}

std::vector<cd> randomRoots(std::mt19937& g, int n, double radius) {
    std::uniform_real_distribution<double> u(-radius, radius);
    std::vector<cd> v;
    for (int i = 0; i < n; ++i) v.push_back({u(g), u(g)});
    return v;
}

}  // namespace

TEST(Pzg, ArgumentChecksInOrder) {
    struct Case {
        std::string fn;
        std::vector<std::string> in;
        int nlhs;
        std::string id, text;
    };
    const std::string IA = "control:InputArguments", OA = "control:OutputArguments";
    const std::vector<Case> cases = {
        {"pzgfreq", {"[]", "[]", "1"}, 1, IA, "Four inputs required."},
        {"pzgfreq", {"[]", "[]", "1", "1"}, 3, OA, "Too many outputs requested."},
        {"pzgfreq", {"[]", "[]", "[1 2]", "1"}, 1, IA, "Gain must be a scalar."},
        {"pzgfreq", {"[]", "[]", "[]", "1"}, 1, IA, "Gain must be a scalar."},
        {"pzgfreq", {"int8(1)", "[]", "1", "1"}, 1, IA, "Input matrices must be of class double."},
        {"pzgfreq", {"[]", "[]", "1", "{1}"}, 1, IA, "Input matrices must be of class double."},
        {"pzgmagphase", {"[]", "[]", "1", "0"}, 1, IA, "Five inputs required."},
        {"pzgmagphase", {"[]", "[]", "1", "0", "1"}, 3, OA, "Too many outputs requested."},
        {"pzgmagphase", {"[]", "[]", "[1 1]", "0", "1"}, 1, IA, "Gain must be a scalar."},
        {"pzgmagphase", {"[]", "[]", "1", "single(0)", "1"}, 1, IA, "Input matrices must be of class double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn + ": " + c.text);
        auto r = callLit(c.fn, c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}

TEST(Pzgfreq, ResponsesAgreeWithDirectProducts) {
    std::mt19937 g(7);
    for (auto [nz, np] : {std::pair{0, 0}, {3, 2}, {2, 5}, {4, 4}}) {
        auto z = randomRoots(g, nz, 2.0), p = randomRoots(g, np, 2.0);
        std::vector<cd> s = {{0, 0.3}, {0.7, -1.1}, {-2.5, 4}, {1.25, 0}};
        for (cd k : {cd(1.5, 0), cd(-0.5, 2)}) {
            auto r = pzgfreq(z, p, k, s);
            ASSERT_CALL_OK(r);
            auto H = cplx(r.outputs[0].get());
            EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{s.size(), 1}));
            for (size_t j = 0; j < s.size(); ++j) {
                cd want = direct(z, p, k, s[j]);
                EXPECT_NEAR(std::abs(H[j] - want), 0.0, 1e-13 * std::abs(want)) << nz << "/" << np << " point " << j;
            }
            EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
        }
    }
}

TEST(Pzgfreq, FixedAnswers) {
    const std::vector<cd> z = {{-1, 0}, {2, 3}}, p = {{-3, 0}, {2, 3}, {0, -1}};
    // Poles first: a point on a pole and a zero gives +Inf.
    auto r = pzgfreq(z, p, 2.0, {{-3, 0}, {2, 3}, {-1, 0}, {kInf, 5}, {kNaN, 0}});
    ASSERT_CALL_OK(r);
    auto H = cplx(r.outputs[0].get());
    EXPECT_EQ(H[0], cd(kInf, 0));
    EXPECT_EQ(H[1], cd(kInf, 0));
    EXPECT_EQ(H[2], cd(0, 0));
    EXPECT_EQ(H[3], cd(0, 0));  // fewer zeros than poles
    EXPECT_TRUE(isNegativeQuietNaN(H[4].real()));
    EXPECT_EQ(H[4].imag(), 0.0);
    EXPECT_TRUE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    // Infinite points by degree: more zeros gives +Inf, as many gives k.
    r = pzgfreq({{1, 0}, {2, 0}}, {{3, 0}}, cd(2, 1), {{0, -kInf}});
    EXPECT_EQ(cplx(r.outputs[0].get())[0], cd(kInf, 0));
    r = pzgfreq({{1, 0}}, {{3, 0}}, cd(2, 1), {{-kInf, 0}});
    EXPECT_EQ(cplx(r.outputs[0].get())[0], cd(2, 1));
    // Zero gain: zeros whatever the points, a real column, flag false.
    r = pzgfreq(z, p, cd(0, 0), {{-3, 0}, {kInf, 0}, {1, 1}});
    ASSERT_CALL_OK(r);
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 0, 0}));
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    // No roots: NaN points give the gain; no points give a 0 x 1 column.
    r = pzgfreq({}, {}, cd(4, 0), {{kNaN, kNaN}});
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{4}));
    r = pzgfreq(z, p, 1.0, {});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 1}));
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
}

TEST(Pzgfreq, LogarithmicPathBeyondTheDoubleRange) {
    // Overflow on the way, 1 at the end.
    std::vector<cd> z(150, cd(-1000, 0)), p(150, cd(-0.001, 0));
    z.insert(z.end(), 150, cd(-0.001, 0));
    p.insert(p.end(), 150, cd(-1000, 0));
    auto r = pzgfreq(z, p, 1.0, {{0, 0}}, 1);
    ASSERT_CALL_OK(r);
    EXPECT_NEAR(re(r.outputs[0].get())[0], 1.0, 1e-12);
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    // A factor whose modulus overflows (halved modulus plus ln 2) and a log
    // magnitude above 709 with a representable result (exponential in halves).
    r = pzgfreq({{-1.5e308, -1.5e308}, {-1, 0}}, {{-1e-10, 0}, {-1e10, 0}}, 1.0, {{0, 0}}, 1);
    ASSERT_CALL_OK(r);
    cd H = cplx(r.outputs[0].get())[0];
    EXPECT_NEAR(H.real() / 1.5e308, 1.0, 1e-12);
    EXPECT_NEAR(H.imag() / 1.5e308, 1.0, 1e-12);
    // Underflow on the way with a complex gain (gain applied by the product rule).
    std::vector<cd> z2(60, cd(-1e-3, 0)), p2(60, cd(-1e3, 0));
    z2.insert(z2.end(), 60, cd(-1e3, 0));
    p2.insert(p2.end(), 60, cd(-1e-3, 0));
    r = pzgfreq(z2, p2, cd(0, 2), {{0, 0}}, 1);
    H = cplx(r.outputs[0].get())[0];
    EXPECT_EQ(H.real(), 0.0);
    EXPECT_NEAR(H.imag(), 2.0, 1e-11);
}

TEST(Pzgfreq, RealModelFlag) {
    const std::vector<cd> z = {{-1, 2}}, p = {{-3, 1}, {0.5, -1}};
    const cd k(2, 0.5);
    const std::vector<cd> s = {{0.25, 0}, {0, 1}};
    auto plain = pzgfreq(z, p, k, s);
    auto flagged = pzgfreq(z, p, k, s, 2, {"1"});
    auto fraction = pzgfreq(z, p, k, s, 2, {"0.9"});
    auto six = pzgfreq(z, p, k, s, 2, {"1", "1"});
    for (auto* r : {&plain, &flagged, &fraction, &six}) ASSERT_CALL_OK(*r);
    auto a = cplx(plain.outputs[0].get()), b = cplx(flagged.outputs[0].get());
    EXPECT_NE(a[0].imag(), 0.0);
    EXPECT_EQ(b[0], cd(a[0].real(), 0.0));
    EXPECT_EQ(b[1], a[1]);
    EXPECT_TRUE(host::arraysEqual(plain.outputs[0].get(), fraction.outputs[0].get()));
    EXPECT_TRUE(host::arraysEqual(plain.outputs[0].get(), six.outputs[0].get()));
}

TEST(Pzgmagphase, MagnitudeAndPhaseAgreeWithDirectProducts) {
    std::mt19937 g(17);
    for (double T : {0.0, 0.5})
        for (auto [nz, np] : {std::pair{2, 3}, {4, 1}, {3, 3}}) {
            auto z = randomRoots(g, nz, 1.8), p = randomRoots(g, np, 1.8);
            for (cd k : {cd(-2.5, 0), cd(1, -1)}) {
                std::vector<double> w;
                for (int i = -300; i <= 300; ++i) w.push_back(i * 0.02);
                auto r = pzgmagphase(z, p, k, T, w);
                ASSERT_CALL_OK(r);
                auto mag = re(r.outputs[0].get()), ph = re(r.outputs[1].get());
                for (size_t j = 0; j < w.size(); ++j) {
                    cd x = T == 0 ? cd(0, w[j]) : std::exp(cd(0, w[j] * T));
                    cd h = direct(z, p, k, x);
                    EXPECT_NEAR(mag[j], std::abs(h), 1e-12 * std::abs(h)) << j;
                    // Same angle modulo 2 pi.
                    EXPECT_NEAR(std::abs(std::exp(cd(0, ph[j])) - h / std::abs(h)), 0.0, 1e-10) << j;
                    // Continuous along the grid: no root lies on the axis or circle.
                    if (j > 0) {
                        EXPECT_LT(std::fabs(ph[j] - ph[j - 1]), 1.0) << j;
                    }
                }
            }
        }
}

TEST(Pzgmagphase, BranchesOfTheRootTerms) {
    // Continuous time: a stable real zero's term runs through (-pi/2, pi/2),
    // an unstable one's through (pi/2, 3 pi/2).
    auto r = pzgmagphase({{-1, 0}}, {}, 1.0, 0.0, {-1e6, 0, 1e6});
    auto ph = re(r.outputs[1].get());
    EXPECT_NEAR(ph[0], -pi / 2, 1e-5);
    EXPECT_EQ(ph[1], 0.0);
    EXPECT_NEAR(ph[2], pi / 2, 1e-5);
    r = pzgmagphase({{1, 0}}, {}, 1.0, 0.0, {-1e6, 0, 1e6});
    ph = re(r.outputs[1].get());
    EXPECT_NEAR(ph[0], 3 * pi / 2, 1e-5);
    EXPECT_NEAR(ph[1], pi, 1e-15);
    EXPECT_NEAR(ph[2], pi / 2, 1e-5);
    // Discrete time, pole at 0.5, T = 1: the phase falls by 2 pi over one period.
    r = pzgmagphase({}, {{0.5, 0}}, 1.0, 1.0, {-pi + 1e-9, pi - 1e-9});
    ph = re(r.outputs[1].get());
    EXPECT_NEAR(ph[1] - ph[0], -2 * pi, 1e-6);
    // Discrete time, zero on the circle at j: a jump of pi where w crosses pi/2.
    r = pzgmagphase({{0, 1}}, {}, 1.0, 1.0, {pi / 2 - 1e-9, pi / 2 + 1e-9});
    ph = re(r.outputs[1].get());
    EXPECT_NEAR(ph[1] - ph[0], pi, 1e-6);
    // Outside root at -2 (alpha = -pi branch) stays continuous across w = pi.
    r = pzgmagphase({{-2, 0}}, {}, 1.0, 1.0, {pi - 1e-6, pi + 1e-6});
    ph = re(r.outputs[1].get());
    EXPECT_NEAR(ph[1], ph[0], 1e-5);
}

TEST(Pzgmagphase, FixedAnswers) {
    // Gains: 0, infinite, NaN; a tiny imaginary part counts as real.
    auto r = pzgmagphase({{-1, 0}}, {{-2, 0}}, 0.0, 0.0, {1, 2});
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 0}));
    EXPECT_EQ(re(r.outputs[1].get()), (std::vector<double>{0, 0}));
    r = pzgmagphase({{-1, 0}}, {{-2, 0}}, -kInf, 0.0, {1, 2});
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{kInf, kInf}));
    EXPECT_EQ(re(r.outputs[1].get()), (std::vector<double>{0, 0}));
    r = pzgmagphase({}, {}, cd(kNaN, 1), 0.0, {1});
    EXPECT_TRUE(std::isnan(re(r.outputs[0].get())[0]));
    r = pzgmagphase({}, {}, cd(-2, 1e-14), 0.0, {1});
    EXPECT_EQ(re(r.outputs[1].get())[0], pi);
    EXPECT_EQ(re(r.outputs[0].get())[0], std::hypot(-2.0, 1e-14));
    // Continuous infinite frequencies: two zeros, one pole.
    const cd k(1, 1);
    r = pzgmagphase({{-1, 0}, {-2, 0}}, {{-3, 0}}, k, 0.0, {kInf, -kInf});
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{kInf, kInf}));
    for (double v : re(r.outputs[1].get())) EXPECT_DOUBLE_EQ(v, pi / 2 + std::atan2(1.0, 1.0));
    // NaN frequency, infinite discrete frequency: NaN magnitude, zero phase.
    r = pzgmagphase({{-1, 0}}, {}, 1.0, 0.1, {kNaN, kInf});
    for (double v : re(r.outputs[0].get())) EXPECT_TRUE(isNegativeQuietNaN(v));
    EXPECT_EQ(re(r.outputs[1].get()), (std::vector<double>{0, 0}));
    // On a pole and on a zero.
    r = pzgmagphase({{0, -3}}, {{0, 2}}, 1.0, 0.0, {2, -3});
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{kInf, 0}));
    // Underflow on the way, 1 at the end.
    std::vector<cd> z(60, cd(-1e-3, 0)), p(60, cd(-1e3, 0));
    z.insert(z.end(), 60, cd(-1e3, 0));
    p.insert(p.end(), 60, cd(-1e-3, 0));
    r = pzgmagphase(z, p, 1.0, 0.0, {0});
    EXPECT_NEAR(re(r.outputs[0].get())[0], 1.0, 1e-11);
    // Real-model flag at w = 0: an exact multiple of pi.
    const std::vector<cd> zc = {{-1, 3}, {-1, -3}};
    auto plain = pzgmagphase(zc, {}, -1.0, 0.0, {0});
    auto flagged = pzgmagphase(zc, {}, -1.0, 0.0, {0}, {"1"});
    EXPECT_NEAR(re(plain.outputs[1].get())[0], pi, 1e-14);
    EXPECT_EQ(re(flagged.outputs[1].get())[0], pi);
    // One output only: the magnitude.
    auto mod = loadModule("pzgmagphase");
    auto one = call(*mod, 1, {lit("[]").get(), lit("-1").get(), lit("2").get(), lit("0").get(), lit("0").get()});
    ASSERT_CALL_OK(one);
    EXPECT_EQ(re(one.outputs[0].get()), (std::vector<double>{2}));
}

namespace {

// Distance of a double from a long double value, in ulps of the double.
double ulpsFrom(double got, long double want) {
    const double ulp = std::nextafter(std::fabs(got), kInf) - std::fabs(got);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// The phase term of one root, as the per-frequency evaluation forms it,
// with the arc tangent taken by the given function.
template <class Atan2>
long double rootTerm(cd r, double w, double T, Atan2 atan2f) {
    const double h = 0.5 * pi;
    if (T == 0.0) {
        if (r.real() == 0.0) return w < r.imag() ? -h : h;
        return atan2f(r.real(), w - r.imag()) + h;
    }
    const double theta = w * T;
    const cd x(std::cos(theta), std::sin(theta));
    const double rho = std::hypot(r.real(), r.imag());
    if (rho < 1.0) {
        const cd q = freqresp::quotient(r, x);
        return atan2f(-q.imag(), 1.0 - q.real()) + theta;
    }
    const cd v = freqresp::quotient(x, r);
    const double alpha = (r.imag() == 0.0 && r.real() < 0.0) ? -pi : std::atan2(r.imag(), r.real());
    return (alpha + h) + atan2f(1.0 - v.real(), v.imag());
}

}  // namespace

// One root at a time, so that the output shows a single arc tangent and a
// single distance: the magnitude (gain 1) is hypot(x - r) within 0.5 ulp and
// a small fraction, the phase term's arc tangent within 1 ulp of the
// long-double value before its one rounded addition. Continuous time, and
// discrete time with roots inside and outside the circle; random roots and
// frequencies, roots of extreme size, a number of points that leaves a
// partial last block.
TEST(Pzgmagphase, RootTermsWithinTheirUlps) {
    std::mt19937 g(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> decade(-3.0, 3.0);
    const auto atan2l_ = [](double y, double x) { return std::atan2(static_cast<long double>(y), static_cast<long double>(x)); };
    double worstAngle = 0, worstDistance = 0;
    for (double T : {0.0, 0.1})
        for (int trial = 0; trial < 40; ++trial) {
            const double radius = trial % 2 ? 0.5 : 2.5;  // discrete: inside, outside
            // Continuous time, some roots far beyond the frequencies or far
            // below them, where the vector forms hand over to SLEEF's.
            const double size = trial % 10 == 9 ? 1e250 : trial % 10 == 8 ? 1e-200 : std::pow(10.0, decade(g));
            cd r = std::polar(T == 0.0 ? size : radius * (1.0 + 0.3 * unit(g)), pi * unit(g));
            std::vector<double> w(1000 + trial);
            for (double& v : w) v = (unit(g) < 0 ? -1 : 1) * std::pow(10.0, decade(g));
            const bool pole = trial % 4 >= 2;
            auto res = pole ? pzgmagphase({}, {r}, 1.0, T, w) : pzgmagphase({r}, {}, 1.0, T, w);
            ASSERT_CALL_OK(res);
            const auto mag = re(res.outputs[0].get()), ph = re(res.outputs[1].get());
            for (size_t j = 0; j < w.size(); ++j) {
                const cd x = T == 0.0 ? cd(0, w[j]) : cd(std::cos(w[j] * T), std::sin(w[j] * T));
                const long double d = std::hypot(static_cast<long double>(x.real() - r.real()),
                                                 static_cast<long double>(x.imag() - r.imag()));
                const double m = pole ? 1.0 / mag[j] : mag[j];
                if (!pole) {
                    EXPECT_LE(ulpsFrom(m, d), 0.501) << "distance, T " << T << " point " << j;
                    worstDistance = std::max(worstDistance, ulpsFrom(m, d));
                }
                // The term as the per-point order adds it, with the exact arc
                // tangent: within 1 ulp of the arc tangent, then the rounding
                // of the sum (half an ulp of the result).
                const long double exact = rootTerm(r, w[j], T, atan2l_);
                const long double atanPart =
                    exact - static_cast<long double>(rootTerm(r, w[j], T, [](double, double) { return 0.0; }));
                const double got = pole ? -ph[j] : ph[j];
                const double ulpAtan = std::nextafter(std::fabs(double(atanPart)), kInf) - std::fabs(double(atanPart));
                const double ulpGot = std::nextafter(std::fabs(got), kInf) - std::fabs(got);
                const double err = double(std::fabs(static_cast<long double>(got) - exact));
                EXPECT_LE(err, ulpAtan + 0.5 * ulpGot) << "angle, T " << T << " point " << j;
                worstAngle = std::max(worstAngle, (err - 0.5 * ulpGot) / ulpAtan);
            }
        }
    std::printf("worst distance %.3f ulp, worst arc tangent %.3f ulp (beyond the sum's rounding)\n", worstDistance,
                worstAngle);
}

// Whole models against the per-point evaluation with the C library's arc
// tangents and distances, in the same order: the phase within the ulps the
// terms and partial sums may move by, the magnitude within two ulps per
// distance, and every branch and special answer the same.
TEST(Pzgmagphase, ModelsAgreeWithThePerPointOrder) {
    std::mt19937 g(43);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    for (double T : {0.0, 0.05})
        for (auto [nz, np] : {std::pair{7, 9}, {30, 20}, {1, 40}}) {
            const auto z = randomRoots(g, nz, 2.5), p = randomRoots(g, np, 2.5);
            std::vector<double> w(777);
            for (double& v : w) v = u(g);
            w[10] = 0.0;
            const cd k(-1.5, 0.5);
            auto res = pzgmagphase(z, p, k, T, w);
            ASSERT_CALL_OK(res);
            const auto mag = re(res.outputs[0].get()), ph = re(res.outputs[1].get());
            const auto libm = [](double y, double x) { return std::atan2(y, x); };
            for (size_t j = 0; j < w.size(); ++j) {
                const cd x = T == 0.0 ? cd(0, w[j]) : cd(std::cos(w[j] * T), std::sin(w[j] * T));
                double phase = std::atan2(k.imag(), k.real()), tol = 0.0;
                const auto ulp = [](double v) { return std::nextafter(std::fabs(v), kInf) - std::fabs(v); };
                for (int side = 0; side < 2; ++side)
                    for (cd r : side ? p : z) {
                        const double t = double(rootTerm(r, w[j], T, libm));
                        phase = side ? phase - t : phase + t;
                        tol += 2 * ulp(t) + ulp(phase);
                    }
                EXPECT_NEAR(ph[j], phase, tol) << "T " << T << ", " << nz << "/" << np << " point " << j;
                double m = std::abs(k);
                for (cd r : z) m *= std::hypot(x.real() - r.real(), x.imag() - r.imag());
                for (cd r : p) m /= std::hypot(x.real() - r.real(), x.imag() - r.imag());
                EXPECT_NEAR(mag[j], m, (2.0 * (nz + np) + 4) * 0x1p-52 * m) << "T " << T << " point " << j;
            }
        }
}

namespace {

// Every part of every output, bit for bit.
bool sameBits(const host::CallResult& a, const host::CallResult& b) {
    if (!a.ok || !b.ok || a.outputs.size() != b.outputs.size()) return false;
    for (size_t k = 0; k < a.outputs.size(); ++k) {
        const vxArray *x = a.outputs[k].get(), *y = b.outputs[k].get();
        if (vxGetClassID(x) != vxGetClassID(y) || vxIsComplex(x) != vxIsComplex(y) || dims(x) != dims(y))
            return false;
        for (bool imag : {false, true}) {
            const std::vector<double> u = imag ? im(x) : re(x), v = imag ? im(y) : re(y);
            if (!u.empty() && std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) != 0) return false;
        }
    }
    return true;
}

// Random points with some on poles and zeros, infinite and NaN.
std::vector<cd> pointsWithSpecials(std::mt19937& g, size_t n, const std::vector<cd>& z, const std::vector<cd>& p) {
    std::vector<cd> s = randomRoots(g, int(n), 3.0);
    for (size_t i = 0; i < n; i += 37) s[i] = p[i % p.size()];
    for (size_t i = 5; i < n; i += 41) s[i] = z[i % z.size()];
    for (size_t i = 11; i < n; i += 97) s[i] = cd(i % 2 ? kInf : -kInf, 1.0);
    for (size_t i = 13; i < n; i += 101) s[i] = cd(kNaN, 0.5);
    for (size_t i = 17; i < n; i += 53) s[i] = cd(0.0, s[i].imag());
    return s;
}

// The points are spread over the host's threads: one thread, three and
// eight give the same outputs, bit for bit, whether a point is evaluated
// directly, through logarithms or by its fixed answer.
TEST(Pzg, ThreadCountsGiveTheSameBits) {
    std::mt19937 g(61);
    const std::vector<cd> z = randomRoots(g, 12, 2.0), p = randomRoots(g, 14, 2.0);
    const std::vector<cd> s = pointsWithSpecials(g, 3000, z, p);
    // Far apart roots: the direct product overflows near s = 0, and the
    // logarithmic path takes over.
    std::vector<cd> zFar(150, cd(-1000.0, 0.0)), pFar(150, cd(-0.001, 0.0));
    std::vector<cd> sNear = randomRoots(g, 200, 0.01);
    std::vector<double> w(3000);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    for (auto& v : w) v = u(g);
    w[3] = kInf, w[4] = -kInf, w[5] = kNaN, w[6] = 0.0, w[7] = p[0].imag();
    std::vector<cd> pOnAxis = p;
    pOnAxis[0] = cd(0.0, 2.0);
    w[8] = 2.0;

    auto runAll = [&](int threads) {
        host::testing::setNumComputationalThreads(threads);
        std::vector<host::CallResult> r;
        r.push_back(pzgfreq(z, p, cd(1.5, -0.5), s));
        r.push_back(pzgfreq(z, p, cd(-2.0, 0.0), s, 2, {"1"}));
        r.push_back(pzgfreq(zFar, pFar, cd(1.0, 0.0), sNear));
        r.push_back(pzgmagphase(z, pOnAxis, cd(0.5, 0.25), 0.0, w));
        r.push_back(pzgmagphase(z, p, cd(-1.0, 0.0), 0.1, w, {"1"}));
        r.push_back(pzgmagphase(zFar, pFar, cd(1.0, 0.0), 0.0, std::vector<double>(w.begin(), w.begin() + 200)));
        return r;
    };
    const auto one = runAll(1), three = runAll(3), eight = runAll(8);
    host::testing::setNumComputationalThreads(0);
    for (size_t k = 0; k < one.size(); ++k) {
        ASSERT_CALL_OK(one[k]);
        EXPECT_TRUE(sameBits(one[k], three[k])) << "call " << k << ", three threads";
        EXPECT_TRUE(sameBits(one[k], eight[k])) << "call " << k << ", eight threads";
    }
}

// A worker runs the last instructions of a module's task code after the
// call has returned: a module that has spread a call over threads stays
// mapped when the host lets it go, so that it is never unmapped under one.
TEST(Pzg, ModulesThatRanOnThreadsStayLoaded) {
    std::mt19937 g(5);
    const std::vector<cd> z = randomRoots(g, 12, 2.0), p = randomRoots(g, 14, 2.0);
    std::vector<double> w(5000);
    std::vector<cd> s(5000);
    for (size_t j = 0; j < w.size(); ++j) w[j] = 0.01 * double(j), s[j] = cd(0.0, w[j]);
    host::testing::setNumComputationalThreads(4);
    ASSERT_CALL_OK(pzgfreq(z, p, cd(1.0, 0.0), s));
    ASSERT_CALL_OK(pzgmagphase(z, p, cd(1.0, 0.0), 0.0, w));
    host::testing::setNumComputationalThreads(0);
    for (const char* name : {"pzgfreq", "pzgmagphase"}) {
        const std::string path = std::string(CALVORA_MODULE_DIR) + "/" + name + ".so";
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr) << name << " was unloaded";
        if (h) dlclose(h);
    }
}

}  // namespace
