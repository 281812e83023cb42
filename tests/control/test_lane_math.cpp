// The vector forms of the arc tangent and the hypotenuse behind
// pzgmagphase, each form the processor can run (not only the one the module
// picks here): within their stated ulps of long double references over
// arguments of every size and sign, and the C library's answers for zeros,
// infinities, NaNs and subnormals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lane_math.h"

namespace {

using lanemath::kLanes;
using lanemath::Ops;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Form {
    const char* name;
    const Ops* ops;
    bool runs;
    double atan2Ulps, hypotUlps;
};

std::vector<Form> forms() {
    __builtin_cpu_init();
    return {
        {"avx512", &lanemath::avx512Ops,
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"), 0.51, 0.501},
        {"avx2", &lanemath::avx2Ops, static_cast<bool>(__builtin_cpu_supports("avx2")), 1.0, 0.501},
        {"sse2", &lanemath::sse2Ops, true, 1.0, 0.501},
    };
}

// |got - exact| in units of the last place of the double nearest exact.
double ulpsFrom(double got, long double exact) {
    const double near = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(near), kInf) - std::fabs(near);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// A double of random sign with its decimal exponent uniform in [lo, hi].
double randomSized(std::mt19937_64& g, double lo, double hi) {
    std::uniform_real_distribution<double> e(lo, hi);
    std::bernoulli_distribution negative(0.5);
    const double v = std::pow(10.0, e(g));
    return negative(g) ? -v : v;
}

// Runs one form over the pairs (a[i], b[i]) in blocks of kLanes.
void overPairs(void (*f)(const double*, const double*, double*), const std::vector<double>& a,
               const std::vector<double>& b, std::vector<double>& out) {
    out.assign(a.size(), 0.0);
    for (size_t k = 0; k < a.size(); k += kLanes) f(a.data() + k, b.data() + k, out.data() + k);
}

TEST(LaneMath, EveryFormWithinItsUlps) {
    // Pairs of like size, of sizes far apart, and near the ends of the
    // exponent range, interleaved so that every vector mixes them. Extreme
    // lanes take SLEEF's form (1 ulp for the arc tangent); the others keep
    // their form's bound whatever their neighbours.
    std::mt19937_64 g(7);
    const size_t n = 64 * kLanes;
    const auto extreme = [](size_t i) { return i % 4 >= 2; };
    std::vector<double> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        switch (i % 4) {
            case 0: a[i] = randomSized(g, -3, 3), b[i] = randomSized(g, -3, 3); break;
            case 1: a[i] = randomSized(g, -20, 20), b[i] = randomSized(g, -20, 20); break;
            case 2: a[i] = randomSized(g, -300, 300), b[i] = randomSized(g, -300, 300); break;
            default: a[i] = randomSized(g, 150, 307), b[i] = randomSized(g, -307, -150); break;
        }
    }
    std::vector<double> out;
    for (const Form& form : forms()) {
        if (!form.runs) {
            std::printf("%s: not run on this processor\n", form.name);
            continue;
        }
        double worstAtan = 0, worstHypot = 0;
        overPairs(form.ops->atan2, a, b, out);
        for (size_t i = 0; i < n; ++i) {
            const long double exact = std::atan2(static_cast<long double>(a[i]), static_cast<long double>(b[i]));
            const double u = ulpsFrom(out[i], exact);
            worstAtan = std::max(worstAtan, u);
            EXPECT_LE(u, extreme(i) ? 1.0 : form.atan2Ulps) << form.name << " atan2(" << a[i] << ", " << b[i] << ")";
        }
        overPairs(form.ops->hypot, a, b, out);
        for (size_t i = 0; i < n; ++i) {
            const long double exact = std::hypot(static_cast<long double>(a[i]), static_cast<long double>(b[i]));
            const double u = ulpsFrom(out[i], exact);
            worstHypot = std::max(worstHypot, u);
            EXPECT_LE(u, extreme(i) ? 0.501 : form.hypotUlps) << form.name << " hypot(" << a[i] << ", " << b[i] << ")";
        }
        std::printf("%s: worst atan2 %.3f ulp, worst hypot %.3f ulp\n", form.name, worstAtan, worstHypot);
    }
}

TEST(LaneMath, SpecialValuesAsTheCLibrary) {
    const double sub = std::numeric_limits<double>::denorm_min() * 3;
    const std::vector<double> values{0.0, -0.0, 1.0, -2.5, kInf, -kInf, kNaN, sub, -sub, 1e-310, 1e308, -1e308};
    std::vector<double> a, b;
    for (double x : values)
        for (double y : values) a.push_back(x), b.push_back(y);
    while (a.size() % kLanes) a.push_back(1.0), b.push_back(1.0);
    const auto same = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (want == 0.0) return got == 0.0 && std::signbit(got) == std::signbit(want);
        if (std::isinf(want)) return got == want;
        return std::fabs(got - want) <= 2 * (std::nextafter(std::fabs(want), kInf) - std::fabs(want));
    };
    std::vector<double> out;
    for (const Form& form : forms()) {
        if (!form.runs) continue;
        overPairs(form.ops->atan2, a, b, out);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(same(out[i], std::atan2(a[i], b[i])))
                << form.name << " atan2(" << a[i] << ", " << b[i] << ") = " << out[i];
        overPairs(form.ops->hypot, a, b, out);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(same(out[i], std::hypot(a[i], b[i])))
                << form.name << " hypot(" << a[i] << ", " << b[i] << ") = " << out[i];
    }
}

}  // namespace
