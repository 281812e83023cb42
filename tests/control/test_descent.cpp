// costdescent1, costdescent2 and balancer through the host loader, against
// plain re-implementations that recompute every sum directly from the
// scaled matrices (no running totals).
#include <algorithm>
#include <cmath>
#include <random>

#include "calvora_test.h"

using namespace calvora_test;

namespace {

using Mat = std::vector<double>;  // n x n, column-major

// Each entry is a power of ten drawn within spread/2 decades either side of 1, times a uniform
// draw in [0, 1), so spread 6 gives entries below 1000 that range over many decades. The fixed
// seed makes every run see the same matrices.
Mat randomPositive(size_t n, unsigned seed, double spread) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Mat m(n * n);
    for (auto& v : m) v = std::pow(10.0, spread * (u(g) - 0.5)) * u(g);
    return m;
}

// An order of zero takes the literal "[]" instead of building a 0 x 0 array from data.
host::Array sq(size_t n, const Mat& m) { return n ? makeDouble({n, n}, m) : lit("[]"); }

// Calls a module with arrays made for the call.
template <class... A>
host::CallResult run(host::Module& m, int nlhs, const A&... a) {
    // The host arrays are owned by the caller's full expression, so the raw pointers from get()
    // stay valid until call returns.
    return call(m, nlhs, {a.get()...});
}

// Reads a scalar field from element 0 of the info struct that the descent modules return, such as
// iter, initcost or finalcost.
double fieldOf(const vxArray* s, const char* name) { return vxGetScalar(vxGetField(s, 0, name)); }

// frexp gives a mantissa in [0.5, 1), and it is exactly 0.5 only for powers of two: 8 is 0.5 * 2^4
// and passes, 6 is 0.75 * 2^3 and fails. The v > 0 test rejects zero, negatives and NaN.
bool isPowerOfTwo(double v) {
    int e = 0;
    return v > 0 && std::frexp(v, &e) == 0.5;
}

double pow2Rounded(double v) { return std::pow(2.0, std::round(std::log2(v))); }

// Keeps a pair of opposing coefficients positive so that log of their ratio stays finite. If one
// exceeds 0.001, the other is raised until their product is at least 1e-6. If both are small, both
// become 0.001. For example, u = 2 and v = 0 give v = 5e-7.
void safeguard(double& u, double& v) {
    if (u > 0.001)
        v = std::max(v, 1e-6 / u);
    else if (v > 0.001)
        u = std::max(u, 1e-6 / v);
    else
        u = v = 0.001;
}

// Sums of column k, row k (both without the diagonal), the diagonal and the
// rest, each formed directly.
struct Split {
    // c is column k without the diagonal, r is row k without the diagonal, d is the diagonal entry
    // and o is every remaining entry.
    double c = 0, r = 0, d = 0, o = 0;
};
// Walks the matrix column-major, so M[i + j * n] is row i, column j.
Split split(const Mat& M, size_t n, size_t k, bool diagInRest) {
    Split s;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) {
            double v = M[i + j * n];
            if (i == k && j == k)
                s.d = v;
            else if (j == k)
                s.c += v;
            else if (i == k)
                s.r += v;
            else
                s.o += v;
        }
    // With diagInRest the diagonal is also counted in o, while d still holds it. The reference for
    // costdescent1 passes true because its scaling leaves the diagonal fixed. The reference for
    // costdescent2 passes false for P and Q because there the diagonal moves.
    if (diagInRest) s.o += s.d;
    return s;
}
// A plain sum, so one infinite entry makes it infinite and one NaN makes it NaN.
double total(const Mat& M) {
    double s = 0;
    for (double v : M) s += v;
    return s;
}

// ---- costdescent1 reference ----
struct Ref1 {
    // d accumulates the factor applied at each index. The defaults of 1 for both costs, with iter
    // 0, are what the n = 1 special case expects.
    std::vector<double> d;
    int iter = 0;
    double initcost = 1, finalcost = 1;
};

// The matrices are taken by value, so the in-place scaling below never touches the caller's
// copies. Coordinate descent: for each k, column k is scaled by e^t and row k by e^-t in P, Q and
// R, and t is chosen to lower the cost.
Ref1 reference1(Mat P, Mat Q, Mat R, size_t n) {
    Ref1 out;
    out.d.assign(n, 1.0);
    if (n < 2) return out;
    auto cost = [&] { return total(R) + total(Q) * total(P); };
    out.initcost = cost();
    // Counting starts at 1, so a first sweep that takes no step reports iter 1.
    int iter = 1;
    for (;;) {
        bool stepped = false;
        for (size_t k = 0; k < n; ++k) {
            Split p = split(P, n, k, true), q = split(Q, n, k, true), r = split(R, n, k, true);
            // Scaling by x makes sum(P) = x*p.c + p.r/x + p.o. Expanding sum(Q)*sum(P) + sum(R)
            // then gives K as the coefficient of x^2, M of x^-2, X of x and Z of x^-1. Terms that
            // do not depend on x are dropped.
            double K = p.c * q.c, M = p.r * q.r;
            double X = p.c * q.o + q.c * p.o + r.c, Z = p.r * q.o + q.r * p.o + r.r;
            safeguard(X, Z);
            double t;
            // The slope in t is 2K x^2 - 2M/x^2 + X x - Z/x. Its quadratic part is negative below
            // b and its linear part is negative below a, so the slope is negative below both and
            // positive above both. The root therefore lies in [lo, hi]. Bisection stops once the
            // bracket is at most 0.7 wide, which leaves t within 0.35 of the root.
            if (K != 0 || M != 0) {
                safeguard(K, M);
                double a = 0.5 * std::log(Z / X), b = 0.25 * std::log(M / K);
                double hi = std::max(a, b), lo = std::min(a, b);
                t = 0.5 * (hi + lo);
                // When a or b is not finite, for example because the sums are infinite, t is not
                // finite either and the bisection is skipped.
                while (std::isfinite(t) && hi - lo > 0.7) {
                    double x = std::exp(t);
                    double slope = 2 * K * x * x - 2 * M / (x * x) + X * x - Z / x;
                    (slope < 0 ? lo : hi) = t;
                    t = 0.5 * (hi + lo);
                }
            } else {
                // With no quadratic terms, the minimiser is the root of X x = Z/x. For example, X
                // = 4 and Z = 1 give t = -0.693, which is beyond 0.35, so a factor of 0.5 is
                // applied.
                t = 0.5 * std::log(Z / X);
            }
            // A step is taken only for a factor outside roughly [0.70, 1.42], which matches the
            // 0.35 half-width left by the bisection.
            if (std::fabs(t) > 0.35) {
                double x = std::exp(t);
                out.d[k] *= x;
                // The diagonal entry is skipped, so it keeps its value in every matrix.
                for (Mat* m : {&P, &Q, &R})
                    for (size_t i = 0; i < n; ++i)
                        if (i != k) {
                            (*m)[i + k * n] *= x;
                            (*m)[k + i * n] /= x;
                        }
                stepped = true;
            }
        }
        if (!stepped) break;
        // iter therefore never exceeds 25.
        if (++iter >= 25) break;
    }
    out.iter = iter;
    out.finalcost = cost();
    // The cost is measured with the unrounded scaling. Each factor is then rounded to a power of
    // two. A non-finite cost resets every factor to 1.
    for (auto& v : out.d) v = std::isfinite(out.finalcost) ? pow2Rounded(v) : 1.0;
    return out;
}

// ---- costdescent2 reference ----
struct Ref2 {
    std::vector<double> d1, d2;
    int iter = 0;
    double initcost = 1, finalcost = 1;
};

// The part of the cost that depends on s and t, written with the coefficients built below.
// Constant terms are left out because the line search only compares values.
double pairCost(double s, double t, const double* c) {
    return c[0] * std::exp(s + t) + c[1] * std::exp(-s - t) + c[2] * std::exp(s - t) + c[3] * std::exp(t - s) +
           c[4] * std::exp(s) + c[5] * std::exp(-s) + c[6] * std::exp(t) + c[7] * std::exp(-t);
}

// Two pairs contribute sum(P)*sum(Q), and R1 and R2 add their sums. At each k, column k is scaled
// by x = e^s and row k by y = e^t in P, and both are chosen together by damped Newton steps.
Ref2 reference2(Mat P1, Mat Q1, Mat P2, Mat Q2, Mat R1, Mat R2, size_t n) {
    Ref2 out;
    out.d1.assign(n, 1.0);
    out.d2.assign(n, 1.0);
    if (n < 2) return out;
    auto cost = [&] { return total(R2) + total(R1) + total(P2) * total(Q2) + total(Q1) * total(P1); };
    out.initcost = cost();
    int iter = 1;
    for (;;) {
        bool stepped = false;
        for (size_t k = 0; k < n; ++k) {
            // The P diagonal gets xy and the Q diagonal gets 1/(xy). Expanding the product of
            // sums, c[0..7] become the coefficients of e^(s+t), e^(-s-t), e^(s-t), e^(t-s), e^s,
            // e^-s, e^t and e^-t. The cross terms that cancel are constants.
            double c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int pair = 0; pair < 2; ++pair) {
                Split p = split(pair ? P2 : P1, n, k, false), q = split(pair ? Q2 : Q1, n, k, false);
                c[0] += p.d * q.o;
                c[1] += q.d * p.o;
                c[2] += p.c * q.c;
                c[3] += p.r * q.r;
                c[4] += p.d * q.c + p.c * q.o;
                c[5] += q.d * p.r + q.r * p.o;
                c[6] += p.d * q.r + p.r * q.o;
                c[7] += q.d * p.c + q.c * p.o;
            }
            // R2 scales like P in x only and R1 like Q in y only, so their off-diagonal sums join
            // the single-exponential coefficients.
            Split r1 = split(R1, n, k, true), r2 = split(R2, n, k, true);
            c[4] += r2.c;
            c[5] += r2.r;
            c[6] += r1.r;
            c[7] += r1.c;
            for (int i = 0; i < 8; i += 2) safeguard(c[i], c[i + 1]);
            // a is the balancing value of s + t for the first pair alone and b that of s - t for
            // the second pair. The start averages (a+b)/2 with 0.5 ln(c5/c4) for s, and likewise
            // for t.
            double a = 0.5 * std::log(c[1] / c[0]), b = 0.5 * std::log(c[3] / c[2]);
            double s = 0.25 * (std::log(c[5] / c[4]) + a + b), t = 0.25 * (std::log(c[7] / c[6]) + a - b);
            for (int it = 0; it < 19; ++it) {
                // gs and gt form the gradient and hss, htt and hst the Hessian of pairCost. For
                // example, hst is sP - sM because the e^(s-t) terms change sign under d/dt.
                double eP = c[0] * std::exp(s + t) - c[1] * std::exp(-s - t);
                double eM = c[2] * std::exp(s - t) - c[3] * std::exp(t - s);
                double sP = c[0] * std::exp(s + t) + c[1] * std::exp(-s - t);
                double sM = c[2] * std::exp(s - t) + c[3] * std::exp(t - s);
                double gs = eP + eM + c[4] * std::exp(s) - c[5] * std::exp(-s);
                double gt = eP - eM + c[6] * std::exp(t) - c[7] * std::exp(-t);
                double hss = sP + sM + c[4] * std::exp(s) + c[5] * std::exp(-s);
                double htt = sP + sM + c[6] * std::exp(t) + c[7] * std::exp(-t);
                double hst = sP - sM;
                double det = hss * htt - hst * hst;  // Cramer's rule for H delta = -g
                double ds = (hst * gt - htt * gs) / det, dt = (hst * gs - hss * gt) / det;
                // The 1-norm of the Newton step. Steps no longer than 0.35 end the search, using
                // the same threshold that decides whether to scale.
                double L = std::fabs(ds) + std::fabs(dt);
                if (L <= 0.35) break;
                double f0 = pairCost(s, t, c), slope = gs * ds + gt * dt, lam = 1;
                // Backtracking halves the step until it lowers the cost by 0.001 of the predicted
                // slope, or until it shrinks to length 0.35.
                while (pairCost(s + lam * ds, t + lam * dt, c) > f0 + 0.001 * lam * slope && L * lam > 0.35)
                    lam /= 2;
                s += lam * ds;
                t += lam * dt;
                if (L * lam <= 0.35) break;
            }
            if (std::fabs(s) > 0.35 || std::fabs(t) > 0.35) {
                double x = std::exp(s), y = std::exp(t);
                out.d2[k] *= x;
                out.d1[k] *= y;
                for (size_t i = 0; i < n; ++i) {
                    for (Mat* m : {&P1, &P2}) (*m)[i + k * n] *= x;
                    for (Mat* m : {&Q1, &Q2}) (*m)[i + k * n] /= y;
                }
                for (size_t j = 0; j < n; ++j) {
                    for (Mat* m : {&P1, &P2}) (*m)[k + j * n] *= y;
                    for (Mat* m : {&Q1, &Q2}) (*m)[k + j * n] /= x;
                }
                // The R diagonals stay fixed, as in the costdescent1 reference.
                for (size_t i = 0; i < n; ++i)
                    if (i != k) {
                        R1[i + k * n] /= y;
                        R1[k + i * n] *= y;
                        R2[i + k * n] *= x;
                        R2[k + i * n] /= x;
                    }
                stepped = true;
            }
        }
        if (!stepped) break;
        if (++iter >= 25) break;
    }
    out.iter = iter;
    out.finalcost = cost();
    // A non-finite cost returns unit factors at once, with no centring.
    if (!std::isfinite(out.finalcost)) {
        out.d1.assign(n, 1.0);
        out.d2.assign(n, 1.0);
        return out;
    }
    // Subtracting one common mu from every exponent scales each P by a constant and each Q by its
    // inverse, while the R scalings cancel. The cost is therefore unchanged, and the exponents end
    // up centred near zero.
    double mu = 0;
    for (size_t k = 0; k < n; ++k) mu += std::log2(out.d1[k]) + std::log2(out.d2[k]);
    mu /= 2.0 * n;
    for (size_t k = 0; k < n; ++k) {
        out.d1[k] = std::pow(2.0, std::round(std::log2(out.d1[k]) - mu));
        out.d2[k] = std::pow(2.0, std::round(std::log2(out.d2[k]) - mu));
    }
    return out;
}

// The three modules are loaded once for the whole suite and shared by every test in it.
class Descent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cd1 = loadModule("costdescent1");
        cd2 = loadModule("costdescent2");
        bal = loadModule("balancer");
    }
    static void TearDownTestSuite() { cd1.reset(), cd2.reset(), bal.reset(); }
    static std::shared_ptr<host::Module> cd1, cd2, bal;
};
std::shared_ptr<host::Module> Descent::cd1, Descent::cd2, Descent::bal;

}  // namespace

TEST_F(Descent, CostDescent1MatchesReference) {
    struct Case {
        size_t n;
        unsigned seed;
        double spread;
        bool withR;
    };
    for (Case cs : {Case{2, 1, 6, false}, Case{3, 2, 8, true}, Case{5, 3, 10, true}, Case{8, 4, 12, false},
                    Case{12, 5, 14, true}}) {
        SCOPED_TRACE(cs.n);
        Mat P = randomPositive(cs.n, cs.seed, cs.spread), Q = randomPositive(cs.n, cs.seed + 100, cs.spread);
        Mat R = cs.withR ? randomPositive(cs.n, cs.seed + 200, cs.spread) : Mat(cs.n * cs.n, 0.0);
        // Without R the module gets two inputs, and the reference gets a zero R, which the special
        // cases show to be equivalent.
        auto r = cs.withR ? run(*cd1, 2, sq(cs.n, P), sq(cs.n, Q), sq(cs.n, R)) : run(*cd1, 2, sq(cs.n, P), sq(cs.n, Q));
        ASSERT_CALL_OK(r);
        Ref1 ref = reference1(P, Q, R, cs.n);
        // The factors are compared exactly, since both sides round to powers of two. The costs get
        // relative tolerances instead.
        EXPECT_EQ(re(r.outputs[0].get()), ref.d);
        const vxArray* info = r.outputs[1].get();
        EXPECT_EQ(fieldOf(info, "iter"), ref.iter);
        EXPECT_NEAR(fieldOf(info, "initcost"), ref.initcost, 1e-12 * ref.initcost);
        EXPECT_NEAR(fieldOf(info, "finalcost"), ref.finalcost, 1e-9 * ref.finalcost);
        EXPECT_LE(fieldOf(info, "finalcost"), fieldOf(info, "initcost"));
        for (double v : re(r.outputs[0].get())) EXPECT_TRUE(isPowerOfTwo(v)) << v;
    }
}

TEST_F(Descent, CostDescent1SpecialCases) {
    // n = 1: no descent.
    auto r = run(*cd1, 2, lit("3"), lit("4"));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>{1});
    EXPECT_EQ(fieldOf(r.outputs[1].get(), "iter"), 0);
    EXPECT_EQ(fieldOf(r.outputs[1].get(), "initcost"), 1);
    EXPECT_EQ(fieldOf(r.outputs[1].get(), "finalcost"), 1);
    // Already balanced: one sweep without a step.
    r = run(*cd1, 2, lit("[1 1; 1 1]"), lit("[1 1; 1 1]"));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 1}));
    EXPECT_EQ(fieldOf(r.outputs[1].get(), "iter"), 1);
    EXPECT_EQ(fieldOf(r.outputs[1].get(), "finalcost"), fieldOf(r.outputs[1].get(), "initcost"));
    // Two inputs behave as a zero R.
    Mat P = randomPositive(4, 9, 8), Q = randomPositive(4, 10, 8);
    auto a = run(*cd1, 1, sq(4, P), sq(4, Q));
    auto b = run(*cd1, 1, sq(4, P), sq(4, Q), sq(4, Mat(16, 0.0)));
    ASSERT_CALL_OK(a);
    ASSERT_CALL_OK(b);
    EXPECT_EQ(re(a.outputs[0].get()), re(b.outputs[0].get()));
    // A non-finite entry gives a non-finite cost and unit factors.
    P[5] = INFINITY;
    r = run(*cd1, 2, sq(4, P), sq(4, Q));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>(4, 1.0));
    EXPECT_FALSE(std::isfinite(fieldOf(r.outputs[1].get(), "finalcost")));
}

TEST_F(Descent, CostDescent2MatchesReference) {
    struct Case {
        size_t n;
        unsigned seed;
        int inputs;  // 2, 4 or 6
    };
    for (Case cs : {Case{2, 11, 2}, Case{3, 12, 4}, Case{5, 13, 6}, Case{9, 14, 6}, Case{6, 15, 2}}) {
        SCOPED_TRACE(cs.n);
        const size_t n = cs.n;
        Mat z(n * n, 0.0);
        Mat P1 = randomPositive(n, cs.seed, 10), Q1 = randomPositive(n, cs.seed + 1, 10);
        // Matrices that are not passed are zero in the reference, which removes their terms from
        // the cost.
        Mat P2 = cs.inputs >= 4 ? randomPositive(n, cs.seed + 2, 10) : z;
        Mat Q2 = cs.inputs >= 4 ? randomPositive(n, cs.seed + 3, 10) : z;
        Mat R1 = cs.inputs >= 6 ? randomPositive(n, cs.seed + 4, 10) : z;
        Mat R2 = cs.inputs >= 6 ? randomPositive(n, cs.seed + 5, 10) : z;
        std::vector<host::Array> in;
        in.push_back(sq(n, P1));
        in.push_back(sq(n, Q1));
        if (cs.inputs >= 4) in.push_back(sq(n, P2)), in.push_back(sq(n, Q2));
        if (cs.inputs >= 6) in.push_back(sq(n, R1)), in.push_back(sq(n, R2));
        auto r = call(*cd2, 3, in);
        ASSERT_CALL_OK(r);
        Ref2 ref = reference2(P1, Q1, P2, Q2, R1, R2, n);
        EXPECT_EQ(re(r.outputs[0].get()), ref.d1);
        EXPECT_EQ(re(r.outputs[1].get()), ref.d2);
        const vxArray* info = r.outputs[2].get();
        EXPECT_EQ(fieldOf(info, "iter"), ref.iter);
        EXPECT_NEAR(fieldOf(info, "initcost"), ref.initcost, 1e-12 * ref.initcost);
        EXPECT_NEAR(fieldOf(info, "finalcost"), ref.finalcost, 1e-9 * ref.finalcost);
        EXPECT_LE(fieldOf(info, "finalcost"), fieldOf(info, "initcost"));
        double logSum = 0;
        for (int o = 0; o < 2; ++o)
            for (double v : re(r.outputs[o].get())) {
                EXPECT_TRUE(isPowerOfTwo(v)) << v;
                logSum += std::log2(v);
            }
        // After centring, the mean of the exponents lies within 0.5 of zero, and rounding each
        // exponent moves it by at most 0.5.
        EXPECT_LE(std::fabs(logSum / (2.0 * n)), 0.5 + 1e-12);  // centred before rounding
    }
}

TEST_F(Descent, CostDescent2SpecialCases) {
    Mat P1 = randomPositive(4, 21, 8), Q1 = randomPositive(4, 22, 8);
    // An empty P2 drops the pair; outputs follow the output count.
    auto a = run(*cd2, 2, sq(4, P1), sq(4, Q1));
    // An empty P2 and Q2 give the same factors as leaving out the second pair.
    auto b = run(*cd2, 2, sq(4, P1), sq(4, Q1), lit("[]"), lit("[]"));
    ASSERT_CALL_OK(a);
    ASSERT_CALL_OK(b);
    EXPECT_EQ(re(a.outputs[0].get()), re(b.outputs[0].get()));
    EXPECT_EQ(re(a.outputs[1].get()), re(b.outputs[1].get()));
    ASSERT_EQ(a.outputs.size(), 2u);
    auto one = run(*cd2, 1, sq(4, P1), sq(4, Q1));
    ASSERT_CALL_OK(one);
    EXPECT_EQ(re(one.outputs[0].get()), re(a.outputs[0].get()));
    // n = 1 and non-finite data give unit factors.
    auto r = run(*cd2, 3, lit("2"), lit("3"));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(fieldOf(r.outputs[2].get(), "iter"), 0);
    EXPECT_EQ(re(r.outputs[1].get()), std::vector<double>{1});
    // Index 3 is row 3, column 0, an off-diagonal entry.
    P1[3] = NAN;
    r = run(*cd2, 3, sq(4, P1), sq(4, Q1));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>(4, 1.0));
    EXPECT_EQ(re(r.outputs[1].get()), std::vector<double>(4, 1.0));
}

TEST_F(Descent, ArgumentErrors) {
    struct Case {
        bool second;
        int nlhs;
        std::vector<std::string> in;
        const char* id;
        const char* text;
    };
    const std::string I2 = "[1 2; 3 4]", I3 = "[1 2 3; 4 5 6; 7 8 9]";
    // Each case names the module (second selects costdescent2), the output count, the inputs as
    // literals, the error identifier and, unless empty, its exact message.
    const std::vector<Case> cases = {
        {false, 3, {I2, I2}, "Calvora:maxlhs", ""},
        {false, 1, {I2, I2, I2, I2}, "Calvora:maxrhs", ""},
        {false, 1, {I2}, "Calvora:minrhs", ""},
        {false, 1, {"[1 2 3]", I2}, "control:SizeMismatch", "P matrix must be square."},
        {false, 1, {I2, I3}, "control:SizeMismatch", "P and Q must have the same size."},
        {false, 1, {I2, I2, "[]"}, "control:SizeMismatch", "P and R must have the same size."},
        {false, 1, {"int8([1 2; 3 4])", I2}, "control:InputArguments", "Input matrices must be of class double."},
        {false, 1, {I2, I2, "'ab;cd'"}, "control:SizeMismatch", "P and R must have the same size."},
        {true, 4, {I2, I2}, "Calvora:maxlhs", ""},
        {true, 1, {I2, I2, I2, I2, I2, I2, I2}, "Calvora:maxrhs", ""},
        {true, 1, {I2}, "Calvora:minrhs", ""},
        {true, 1, {"[1 2]", I2}, "control:SizeMismatch", "P1 matrix must be square."},
        {true, 1, {I2, "[1 2]"}, "control:SizeMismatch", "P1 and Q1 must have the same size."},
        {true, 1, {I2, I2, I2}, "control:InputArguments", "Q2 is required when P2 is given."},
        {true, 1, {I2, I2, I3, I2}, "control:SizeMismatch", "P1 and P2 must have the same size."},
        {true, 1, {I2, I2, I2, "[]"}, "control:SizeMismatch", "Q1 and Q2 must have the same size."},
        {true, 1, {I2, I2, I2, I2, I2}, "control:InputArguments", "R2 is required when R1 is given."},
        {true, 1, {I2, I2, "[]", "[]", I3, I2}, "control:SizeMismatch", "P1 and R1 must have the same size."},
        {true, 1, {I2, I2, "[]", "[]", I2, "[1 2]"}, "control:SizeMismatch", "P1 and R2 must have the same size."},
        {true, 1, {I2, I2, "[]", "[]", I2, "single([1 2; 3 4])"}, "control:InputArguments",
         "Input matrices must be of class double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(c.second ? *cd2 : *cd1, c.nlhs, in);
        EXPECT_CALL_ERROR(r, c.id);
        if (*c.text) {
            EXPECT_EQ(r.errorText, c.text);
        }
    }
}

// ---- balancer ----

// The first output, formed plainly: sweeps that equalise row and column sums
// of |A| without its diagonal, then the 1-norm with the diagonal back.
double referenceNorm(Mat W, size_t n) {
    if (n == 0) return 0;
    if (n == 1) return std::fabs(W[0]);
    Mat dg(n);
    // W[j * (n + 1)] is diagonal entry (j, j). It is saved and zeroed so that the sweeps only see
    // off-diagonal entries.
    for (size_t j = 0; j < n; ++j) dg[j] = W[j * (n + 1)], W[j * (n + 1)] = 0;
    auto offSum = [&] {
        double s = 0;
        for (double v : W) s += std::fabs(v);
        return s;
    };
    double s = offSum();
    // A zero, infinite or NaN off-diagonal sum is returned as it is. So [3 0; 0 -5] reports 0.
    if (!(s > 0) || !std::isfinite(s)) return s;
    // Sweeps run from 1 while below the limit, which is n / 2 for n above 19 and otherwise 10.
    int limit = n > 19 ? int(n / 2) : 10;
    for (int sweep = 1; sweep < limit; ++sweep) {
        for (size_t j = 0; j < n; ++j) {
            double c = 0, r = 0;
            for (size_t i = 0; i < n; ++i) c += std::fabs(W[i + j * n]), r += std::fabs(W[j + i * n]);
            for (size_t i = 0; i < n; ++i) {
                // An empty column zeroes row j and an empty row zeroes column j. Otherwise column
                // j is scaled by sqrt(r/c) and row j by its inverse, so both sums become sqrt(rc):
                // c = 4 and r = 1 give factor 0.5 and sums of 2.
                if (c == 0)
                    W[j + i * n] = 0;
                else if (r == 0)
                    W[i + j * n] = 0;
                else
                    W[i + j * n] *= std::sqrt(r) / std::sqrt(c), W[j + i * n] /= std::sqrt(r) / std::sqrt(c);
            }
        }
        double s2 = offSum();
        // Sweeping stops when the off-diagonal sum reaches zero or falls by less than 10 percent.
        if (s2 == 0 || s2 > 0.9 * s) break;
        s = s2;
    }
    // The diagonal is restored and the largest absolute column sum is taken.
    double nrm = 0;
    for (size_t j = 0; j < n; ++j) {
        W[j * (n + 1)] = dg[j];
        double c = 0;
        for (size_t i = 0; i < n; ++i) c += std::fabs(W[i + j * n]);
        nrm = std::max(nrm, c);
    }
    return nrm;
}

// The 1-norm is the largest absolute column sum.
double norm1(const Mat& A, size_t n) {
    double nrm = 0;
    for (size_t j = 0; j < n; ++j) {
        double c = 0;
        for (size_t i = 0; i < n; ++i) c += std::fabs(A[i + j * n]);
        nrm = std::max(nrm, c);
    }
    return nrm;
}

TEST_F(Descent, BalancerReducesTheNorm) {
    for (size_t n : {2u, 3u, 6u, 21u}) {
        SCOPED_TRACE(n);
        // A well-scaled matrix hidden behind a wild diagonal similarity.
        std::mt19937 g(40 + n);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> s(n);
        // Scales spread over plus or minus 4 decades, so A = S^-1 A0 S hides a matrix with entries
        // in [-1, 1] behind a badly scaled similarity.
        for (auto& v : s) v = std::pow(10.0, 4 * u(g));
        Mat A(n * n);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i) A[i + j * n] = u(g) * s[j] / s[i];
        auto r = run(*bal, 3, sq(n, A));
        ASSERT_CALL_OK(r);
        double nrm = vxGetScalar(r.outputs[0].get());
        EXPECT_NEAR(nrm, referenceNorm(A, n), 1e-10 * nrm);
        EXPECT_LE(nrm, norm1(A, n) * (1 + 1e-12));
        auto d = re(r.outputs[1].get());
        Mat B(A);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i) B[i + j * n] = A[i + j * n] * d[j] / d[i];
        EXPECT_LT(norm1(B, n), norm1(A, n));  // a badly scaled matrix gets better
        for (double v : d) EXPECT_TRUE(isPowerOfTwo(v)) << v;
        double sweeps = vxGetScalar(r.outputs[2].get());
        EXPECT_GE(sweeps, 2);
        EXPECT_LE(sweeps, 25);
    }
}

TEST_F(Descent, BalancerClosedForms) {
    // [1 b; c 1] balances to off-diagonal entries of equal size: the factor
    // ratio d2/d1 is sqrt(c/b) rounded to a power of two.
    auto r = run(*bal, 3, lit("[1 1e-6; 1e6 1]"));
    ASSERT_CALL_OK(r);
    auto d = re(r.outputs[1].get());
    // c/b = 1e12, whose square root 1e6 has log2 19.93, so the factor ratio is 2^20.
    EXPECT_EQ(std::log2(d[1] / d[0]), std::round(std::log2(1e6)));
    EXPECT_NEAR(vxGetScalar(r.outputs[0].get()), 2.0, 1e-12);  // column sums 1 + 1 after balancing

    struct Case {
        const char* a;
        double nrm;
        std::vector<double> d;
        double sweeps;
    };
    // Each case gives the matrix literal, then the expected norm, factors and sweep count.
    const std::vector<Case> cases = {
        {"-7", 7, {1}, 0},
        {"[]", 0, {}, 0},
        {"[3 0; 0 -5]", 0, {1, 1}, 1},   // diagonal: nothing off the diagonal
        {"[1 Inf; 1 1]", INFINITY, {1, 1}, 0},
        {"[1 2; 2 1]", 3, {1, 1}, 1},     // balanced already: factors in [0.707, 1.414] are not applied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        auto q = run(*bal, 3, lit(c.a));
        ASSERT_CALL_OK(q);
        EXPECT_EQ(vxGetScalar(q.outputs[0].get()), c.nrm);
        EXPECT_EQ(re(q.outputs[1].get()), c.d);
        EXPECT_EQ(vxGetScalar(q.outputs[2].get()), c.sweeps);
    }
    // A NaN on the diagonal stays out of the sweeps but makes its column sum,
    // and so the 1-norm, NaN: no finite norm is reported and d stays at ones,
    // as for an infinite entry.
    for (const char* a : {"[NaN 1; 100 1]", "[1 1; 100 NaN]"}) {
        SCOPED_TRACE(a);
        auto q = run(*bal, 3, lit(a));
        ASSERT_CALL_OK(q);
        EXPECT_TRUE(std::isnan(vxGetScalar(q.outputs[0].get())));
        EXPECT_EQ(re(q.outputs[1].get()), (std::vector<double>{1, 1}));
        EXPECT_EQ(vxGetScalar(q.outputs[2].get()), 0);
    }
    // The tolerance moves the threshold: a huge one leaves d at ones.
    auto t = run(*bal, 2, lit("[1 1e-6; 1e6 1]"), lit("1e9"));
    ASSERT_CALL_OK(t);
    EXPECT_EQ(re(t.outputs[1].get()), (std::vector<double>{1, 1}));
}

TEST_F(Descent, BalancerArgumentErrors) {
    // The balancer takes one or two inputs and gives up to three outputs. It needs a square matrix
    // of class double.
    EXPECT_CALL_ERROR(run(*bal, 4, lit("1")), "Calvora:maxlhs");
    EXPECT_CALL_ERROR(run(*bal, 1, lit("1"), lit("1"), lit("1")), "Calvora:maxrhs");
    EXPECT_CALL_ERROR(call(*bal, 1, std::vector<host::Array>{}), "Calvora:minrhs");
    EXPECT_CALL_ERROR(run(*bal, 1, lit("[1 2]")), "control:SizeMismatch");
    EXPECT_CALL_ERROR(run(*bal, 1, lit("uint8([1 2; 3 4])")), "control:InputArguments");
}
