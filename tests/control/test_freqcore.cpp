// freqcore through the host: argument checks in order, H, X and W against a
// dense solve of (A - sE) on every solver path (general LU, Hessenberg LU,
// split bidiagonal recurrences), the error estimate, singular points, empty
// dimensions; and the split bidiagonal solver on its own.
#include <cmath>
#include <limits>
#include <random>

#include "../../control/freqresp/split_bidiagonal.h"
#include "freq_ref.h"

using namespace calvora_test;
using namespace freqtest;

namespace {

const double inf = std::numeric_limits<double>::infinity();

struct Model {
    Mat A, B, C, D, E;  // E 0 x 0: identity
    cd s;
};

struct Result {
    Mat H, X, W;
    double eps = 0;
};

host::CallResult callFreqcore(const Model& md, bool complexData, int nlhs = 4) {
    auto mod = loadModule("freqcore");
    std::vector<host::Array> args;
    for (const Mat* m : {&md.A, &md.B, &md.C, &md.D, &md.E}) args.push_back(dense::toArray(*m, complexData));
    Mat s(1, 1);
    s(0, 0) = md.s;
    args.push_back(dense::toArray(s, md.s.imag() != 0.0));
    return call(*mod, nlhs, args);
}

Result run(const Model& md, bool complexData) {
    auto r = callFreqcore(md, complexData);
    Result out;
    EXPECT_CALL_OK(r);
    if (!r.ok) return out;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(vxIsComplex(r.outputs[k].get())) << "output " << k;
    out.H = dense::fromArray(r.outputs[0].get());
    out.X = dense::fromArray(r.outputs[1].get());
    out.W = dense::fromArray(r.outputs[2].get());
    out.eps = re(r.outputs[3].get())[0];
    return out;
}

Mat shifted(const Model& md) {
    const int n = md.A.r;
    Mat E = md.E.r == 0 ? dense::identity(n) : md.E;
    return md.A - md.s * E;
}

// H, X and W against the dense solve; the estimate small and positive.
void expectMatchesDense(const Model& md, bool complexData, double tol = 1e-10) {
    Result got = run(md, complexData);
    Mat M = shifted(md);
    Mat X = solve(M, md.B);
    Mat W = solveRight(md.C, M);
    Mat H = md.D - md.C * X;
    EXPECT_TRUE(near(got.X, X, tol, dense::maxAbs(X)));
    EXPECT_TRUE(near(got.W, W, tol, dense::maxAbs(W)));
    EXPECT_TRUE(near(got.H, H, tol, dense::maxAbs(H)));
    EXPECT_GT(got.eps, 0.0);
    EXPECT_LT(got.eps, 1e-10);
}

Model randomModel(std::mt19937& g, int n, int m, int p, bool complexData, bool withE) {
    Model md;
    md.A = dense::random(g, n, n, complexData);
    md.B = dense::random(g, n, m, complexData);
    md.C = dense::random(g, p, n, complexData);
    md.D = dense::random(g, p, m, complexData);
    md.E = withE ? dense::identity(n) + cd(0.3, 0) * dense::random(g, n, n, complexData) : Mat(0, 0);
    md.s = cd(0.2, 1.7);
    return md;
}

void makeHessenberg(Mat& a) {
    for (int j = 0; j < a.c; ++j)
        for (int i = j + 2; i < a.r; ++i) a(i, j) = 0.0;
}

// A whose shifted matrix A - sI is split bidiagonal with index k, with
// off-diagonal chain entries scaled by offScale, and B a multiple of e_k.
Model splitModel(std::mt19937& g, int n, int k, int p, double offScale) {
    std::uniform_real_distribution<double> u(0.5, 1.5);
    auto val = [&]() { return cd(u(g), u(g) - 1.0); };
    Model md;
    md.A = Mat(n, n);
    for (int i = 0; i < n; ++i) {
        if (i < k) {
            md.A(i, i) = val();
            md.A(i, i + 1) = offScale * val();
        } else if (i == k) {
            for (int j = k; j < n; ++j) md.A(i, j) = val();
        } else {
            md.A(i, i - 1) = offScale * val();
            md.A(i, i) = val();
        }
    }
    md.B = Mat(n, 1);
    md.B(k, 0) = cd(0.75, -1.25);
    md.C = dense::random(g, p, n, true);
    md.D = dense::random(g, p, 1, true);
    md.E = Mat(0, 0);
    md.s = cd(0.1, 2.3);
    return md;
}

}  // namespace

TEST(Freqcore, ArgumentChecksInOrder) {
    const std::string SM = "control:SizeMismatch", IA = "control:InputArguments";
    struct Case {
        std::vector<std::string> in;
        int nlhs;
        std::string id, text;
    };
    const std::vector<std::string> ok = {"[1 2; 3 4]", "[1; 2]", "[1 2]", "0", "[]", "1"};
    auto with = [&](int pos, const std::string& v) {
        auto in = ok;
        in[pos] = v;
        return in;
    };
    const std::vector<Case> cases = {
        {ok, 5, "control:OutputArguments", "Too many outputs."},
        {{"1", "1", "1", "1", "1"}, 1, IA, "FREQCORE expects 6 input arguments."},
        {{"1", "1", "1", "1", "1", "1", "1"}, 1, IA, "FREQCORE expects 6 input arguments."},
        {with(0, "[1 2 3; 4 5 6]"), 1, SM, "A matrix must be square."},
        {with(1, "[1; 2; 3]"), 1, SM, "A and B must have the same number of rows."},
        {with(2, "[1 2 3]"), 1, SM, "A and C must have the same number of columns."},
        {with(3, "[0; 0]"), 1, SM, "C and D must have the same number of rows."},
        {with(3, "[0 0]"), 1, SM, "B and D must have the same number of columns."},
        {with(4, "[1 0 0; 0 1 0; 0 0 1]"), 1, SM, "A and E matrices must be of the same size."},
        {with(4, "[1 0 0; 0 1 0]"), 1, SM, "A and E matrices must be of the same size."},
        {with(4, "[1; 2]"), 1, SM, "A and E matrices must be of the same size."},
        {with(0, "single([1 2; 3 4])"), 1, IA, "Input matrices must be of class double."},
        {with(5, "int8(1)"), 1, IA, "Input matrices must be of class double."},
        {with(3, "{0}"), 1, IA, "Input matrices must be of class double."},
        {with(5, "empty(1, 0)"), 1, IA, "The point s must not be empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = callLit("freqcore", c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}

TEST(Freqcore, GeneralAndHessenbergPathsAgreeWithDenseSolve) {
    std::mt19937 g(11);
    for (bool complexData : {false, true})
        for (bool withE : {false, true})
            for (bool hessenberg : {false, true})
                for (auto [n, m, p] : {std::tuple{1, 1, 1}, {2, 2, 1}, {4, 1, 3}, {6, 3, 2}}) {
                    SCOPED_TRACE("n " + std::to_string(n) + " m " + std::to_string(m) + " p " +
                                 std::to_string(p) + (complexData ? " complex" : " real") +
                                 (withE ? " with E" : "") + (hessenberg ? " Hessenberg" : ""));
                    Model md = randomModel(g, n, m, p, complexData, withE);
                    if (hessenberg) {
                        makeHessenberg(md.A);
                        if (withE) makeHessenberg(md.E);
                    }
                    expectMatchesDense(md, complexData);
                }
}

TEST(Freqcore, SplitBidiagonalPathAgreesWithDenseSolve) {
    std::mt19937 g(5);
    struct Case {
        int n, k, p;
        double offScale = 1.0;
    };
    // k = 0 and k = n - 1 are the one-sided chains; the off-diagonal scale
    // makes the forward (small) or the backward (large) sweep the better one.
    for (Case c : {Case{2, 0, 1}, {2, 0, 3}, {5, 0, 2}, {5, 2, 2}, {5, 4, 2}, {7, 3, 4},
                   {8, 5, 2, 8.0}, {8, 2, 2, 0.125}, {6, 0, 1, 10.0}, {6, 5, 1, 0.1}}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k) + " scale " +
                     std::to_string(c.offScale));
        Model md = splitModel(g, c.n, c.k, c.p, c.offScale);
        expectMatchesDense(md, true, 1e-9);
    }
}

TEST(Freqcore, SplitBidiagonalSolverOnItsOwn) {
    // Both sweeps carry the same unknowns; with a steep chain either one is
    // chosen, and every entry of W must still solve W M = C.
    std::mt19937 g(9);
    for (double offScale : {1e3, 1e-3}) {
        const int n = 9, k = 4, p = 2;
        Model md = splitModel(g, n, k, p, offScale);
        Mat M = shifted(md);
        Mat X(n, 1), W(p, n);
        double beta2 = -1;
        freqresp::solveSplitBidiagonal(n, p, k, M.v.data(), md.B.v.data(), md.C.v.data(), X.v.data(),
                                       W.v.data(), &beta2);
        EXPECT_TRUE(near(M * X, md.B, 1e-12, dense::maxAbs(md.B)));
        // Residual of W M = C relative to |W| |M|.
        Mat R = W * M - md.C;
        double scale = dense::maxAbs(W) * dense::maxAbs(M);
        EXPECT_LT(dense::maxAbs(R), 1e-12 * scale) << "scale " << offScale;
        EXPECT_GT(beta2, 0.0);
        EXPECT_TRUE(std::isfinite(beta2));
    }
    // p = 0: W untouched and the bound is 0.
    Model md = splitModel(g, 4, 2, 0, 1.0);
    Mat M = shifted(md);
    Mat X(4, 1);
    double beta2 = -1;
    freqresp::solveSplitBidiagonal(4, 0, 2, M.v.data(), md.B.v.data(), nullptr, X.v.data(), nullptr, &beta2);
    EXPECT_EQ(beta2, 0.0);
    EXPECT_TRUE(near(M * X, md.B, 1e-12, 1.0));
}

TEST(Freqcore, SingularPointGivesInfiniteResponse) {
    // 1 x 1, A = 1, s = 1: M = 0.
    auto r = callLit("freqcore", {"1", "2", "3", "4", "[]", "1"}, 4);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get())[0], inf);
    EXPECT_EQ(im(r.outputs[0].get())[0], 0.0);
    EXPECT_EQ(re(r.outputs[3].get())[0], inf);
    // Split bidiagonal M with a zero gamma: row 0 of M is [1 1], row 1 [1 1] (k = 0).
    r = callLit("freqcore", {"[2 1; 1 2]", "[1; 0]", "[1 1; 2 0]", "[0; 0]", "[]", "1"}, 4);
    ASSERT_CALL_OK(r);
    for (double v : re(r.outputs[0].get())) EXPECT_EQ(v, inf);
    for (double v : im(r.outputs[0].get())) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(re(r.outputs[3].get())[0], inf);
    // A NaN in C with finite X: every entry of H is +Inf.
    r = callLit("freqcore", {"[-1 0; 0 -2]", "[1 0; 0 1]", "[1 NaN; 0 1]", "[0 0; 0 0]", "[]", "complex(0, 1)"}, 1);
    ASSERT_CALL_OK(r);
    for (double v : re(r.outputs[0].get())) EXPECT_EQ(v, inf);
    for (double v : im(r.outputs[0].get())) EXPECT_EQ(v, 0.0);
}

TEST(Freqcore, EmptyIdentityEMatchesExplicitIdentityAndOnlyFirstPointIsUsed) {
    const std::vector<std::string> base = {"[-1 2 0.5; 0.3 -3 1; 1 0.2 -2]", "[1; 0; 2]", "[1 1 0; 0 2 1]",
                                           "[0.5; 0]", "[]", "complex([0.5 7 8], [2 0 0])"};
    auto r1 = callLit("freqcore", base, 4);
    auto withI = base;
    withI[4] = "[1 0 0; 0 1 0; 0 0 1]";
    auto r2 = callLit("freqcore", withI, 4);
    auto one = base;
    one[5] = "complex(0.5, 2)";
    auto r3 = callLit("freqcore", one, 4);
    ASSERT_CALL_OK(r1);
    ASSERT_CALL_OK(r2);
    ASSERT_CALL_OK(r3);
    Mat h1 = dense::fromArray(r1.outputs[0].get()), h2 = dense::fromArray(r2.outputs[0].get());
    EXPECT_TRUE(near(h1, h2, 1e-13, dense::maxAbs(h1)));
    EXPECT_TRUE(host::arraysEqual(r1.outputs[0].get(), r3.outputs[0].get()));
    // A real s is s + 0i; outputs stay complex.
    auto r4 = callLit("freqcore", {"-2", "1", "1", "0", "[]", "0"}, 2);
    ASSERT_CALL_OK(r4);
    EXPECT_TRUE(vxIsComplex(r4.outputs[0].get()));
    EXPECT_EQ(re(r4.outputs[0].get())[0], 0.5);
    EXPECT_EQ(im(r4.outputs[0].get())[0], 0.0);
}

TEST(Freqcore, EmptyDimensions) {
    // B without columns: H p x 0, X n x 0, the estimate +Inf.
    auto r = callLit("freqcore", {"[-1 0; 0 -2]", "empty(2, 0)", "[1 1]", "empty(1, 0)", "[]", "1"}, 4);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{1, 0}));
    EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{2, 0}));
    EXPECT_EQ(dims(r.outputs[2].get()), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(re(r.outputs[3].get())[0], inf);
    // n = 0: H = D; the estimate 0 for a nonzero D, +Inf for a zero D.
    r = callLit("freqcore", {"[]", "empty(0, 2)", "empty(1, 0)", "complex([3 0], [0 -1])", "[]", "5"}, 4);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<std::complex<double>>{{3, 0}, {0, -1}}));
    EXPECT_EQ(re(r.outputs[3].get())[0], 0.0);
    r = callLit("freqcore", {"[]", "empty(0, 2)", "empty(1, 0)", "[0 0]", "[]", "5"}, 4);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[3].get())[0], inf);
    // No outputs requested still gives H.
    r = callLit("freqcore", {"-1", "1", "1", "0", "[]", "0"}, 0);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get())[0], 1.0);
}

TEST(Freqcore, ErrorEstimateClosedForms) {
    const double u = 2.220446049250313e-16;
    struct Case {
        std::vector<std::string> in;
        double bound;  // epsilon / u
    };
    const Case cases[] = {
        // 1 x 1 Hessenberg LU, M = -3: beta1 = 2 |s| |W| |X| = 10/3,
        // beta2 = 8 |W| |U| |X| = 40, H = 5.
        {{"-2", "3", "5", "0", "[]", "1"}, 8.0},
        // With E = 2: M = -4, beta1 = 2 |s| |W| |E| |X| = 3.75, beta2 = 30, H = 3.75.
        {{"-2", "3", "5", "0", "2", "1"}, 8.0},
        // Split bidiagonal, k = 0, M = [1 2; 3 4], b = e_0: X = (-2, 1.5),
        // W = (-2, 1); beta1 = |W| |M| |X| = 22, beta2 = sum of g = 18, H = 2.
        {{"[1 2; 3 4]", "[1; 0]", "[1 0]", "0", "[]", "0"}, 11.0},
    };
    for (const auto& c : cases) {
        auto r = callLit("freqcore", c.in, 4);
        ASSERT_CALL_OK(r);
        EXPECT_NEAR(re(r.outputs[3].get())[0] / u, c.bound, 1e-12);
    }
}
