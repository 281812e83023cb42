// blockdiag and uppershuffle through the host loader: residuals of the
// similarity, block structure, eigenvalues against LAPACK's general
// eigenvalue routine, the permutation property, and the argument checks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "calvora_test.h"
#include "fortran/lapack.h"

using namespace calvora_test;
using cd = std::complex<double>;

namespace {

// Forwards each argument's get() into call, so a test can pass lit(...) or makeDouble(...) results
// directly without building a vector of raw arrays first.
template <class... A>
host::CallResult run(host::Module& m, int nlhs, const A&... a) {
    return call(m, nlhs, {a.get()...});
}

// A is taken by value because dgeev_ overwrites its matrix argument. Only eigenvalues are
// requested ("N", "N"), so the eigenvector arrays are null with leading dimension 1. The two
// trailing 1s are the hidden lengths of the two character arguments in the Fortran calling
// convention.
std::vector<cd> eigenvalues(std::vector<double> A, int n) {
    // The extra element keeps wr and wi nonempty when n is 0, and only the first n entries are
    // read back.
    std::vector<double> wr(n + 1), wi(n + 1);
    int lwork = 8 * n + 8, info = 0, one = 1;
    std::vector<double> work(lwork);
    dgeev_("N", "N", &n, A.data(), &n, wr.data(), wi.data(), nullptr, &one, nullptr, &one, work.data(), &lwork,
           &info, 1, 1);
    std::vector<cd> ev;
    for (int k = 0; k < n; ++k) ev.emplace_back(wr[k], wi[k]);
    return ev;
}

// Greedy matching: each got value takes its nearest remaining want value, which is then erased, so
// repeated eigenvalues must occur equally often on both sides. Example: got {1, 1} against want
// {1, 2} pairs the second 1 with 2, and the distance of 1 fails any small tol. want is a copy so
// the erase does not touch the caller's vector.
void expectSameMultiset(std::vector<cd> got, std::vector<cd> want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (cd g : got) {
        auto best = std::min_element(want.begin(), want.end(),
                                     [&](cd a, cd b) { return std::abs(a - g) < std::abs(b - g); });
        EXPECT_LT(std::abs(*best - g), tol) << g;
        want.erase(best);
    }
}

// max |A X - X T| over the entries, for n x n complex matrices.
double residual(const std::vector<cd>& A, const std::vector<cd>& X, const std::vector<cd>& T, size_t n) {
    double r = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            cd s = 0;
            // Column-major indexing (row i, column k at i + k*n); one sum accumulates (AX)_ij -
            // (XT)_ij over k.
            for (size_t k = 0; k < n; ++k) s += A[i + k * n] * X[k + j * n] - X[i + k * n] * T[k + j * n];
            r = std::max(r, std::abs(s));
        }
    return r;
}

// Block index of every row/column for the given sizes.
std::vector<int> owners(const std::vector<double>& sizes) {
    // Sizes arrive as doubles and are truncated by int(). Example: [1 2 2] gives 0 1 1 2 2, and a
    // size-0 block adds no entries.
    std::vector<int> o;
    for (size_t b = 0; b < sizes.size(); ++b)
        for (int k = 0; k < int(sizes[b]); ++k) o.push_back(int(b));
    return o;
}

// The module is loaded once for the whole suite and shared by every BlockDiag test;
// TearDownTestSuite drops the shared pointer.
class BlockDiag : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mod = loadModule("blockdiag"); }
    static void TearDownTestSuite() { mod.reset(); }
    static std::shared_ptr<host::Module> mod;
};
std::shared_ptr<host::Module> BlockDiag::mod;

}  // namespace

TEST_F(BlockDiag, AutomaticBlocksDiagonaliseWithTheEigenvaluesOfA) {
    // A fixed seed makes the random matrices, and so any failure, reproducible.
    std::mt19937 g(3);
    std::normal_distribution<double> u;
    for (size_t n : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE(n);
        std::vector<double> A(n * n);
        for (auto& v : A) v = u(g);
        auto r = run(*mod, 3, makeDouble({n, n}, A));
        ASSERT_CALL_OK(r);
        auto X = cplx(r.outputs[0].get()), T = cplx(r.outputs[1].get());
        auto sizes = re(r.outputs[2].get());
        double sum = 0;
        for (double s : sizes) sum += s;
        // The returned block sizes must partition the order n exactly; small integer doubles
        // compare exactly.
        EXPECT_EQ(sum, double(n));
        // A is widened to complex only because residual works on complex matrices.
        std::vector<cd> Ac(A.begin(), A.end());
        EXPECT_LT(residual(Ac, X, T, n), 1e-10);
        auto own = owners(sizes);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i)
                if (own[i] != own[j]) {
                    // An entry of T that couples two different blocks must vanish, which is what
                    // block diagonal means here.
                    EXPECT_LT(std::abs(T[i + j * n]), 1e-12) << i << "," << j;
                }
        // Similarity keeps the spectrum, so T's eigenvalues must match A's. The tolerance is
        // looser than the residual's because eigenvalues can move more than the entries that
        // produced them.
        expectSameMultiset(eigenvalues(re(r.outputs[1].get()), int(n)), eigenvalues(A, int(n)), 1e-9);
    }
    // A tight bound keeps close eigenvalues together: condmax = 1 is accepted.
    auto r = run(*mod, 3, lit("[1 1e3 0; 0 1.001 1e3; 0 0 5]"), lit("1"));
    ASSERT_CALL_OK(r);
    // Strings and empty bounds fall back to the default; n = 0 computes nothing.
    EXPECT_CALL_OK(run(*mod, 3, lit("[1 2; 3 4]"), lit("'abc'")));
    EXPECT_CALL_OK(run(*mod, 3, lit("[1 2; 3 4]"), lit("[]")));
    auto e = run(*mod, 3, lit("[]"));
    ASSERT_CALL_OK(e);
    // An empty A still yields a sizes output of shape 0 x 1.
    EXPECT_EQ(dims(e.outputs[2].get()), (std::vector<size_t>{0, 1}));
}

TEST_F(BlockDiag, GivenBlocksDecoupleASchurForm) {
    // Quasi-triangular with a 2 x 2 block at rows 1-2.
    const std::string A =
        "[2 1 3 -1 4; 0 1 2 5 1; 0 -3 1 2 2; 0 0 0 -4 7; 0 0 0 0 6]";
    struct Case {
        const char* sizes;
        bool complex;
    };
    // "[0 3 0 2]" checks that blocks of size 0 are accepted and returned unchanged.
    for (Case c : {Case{"[1 2 2]", false}, Case{"[3 1 1]", false}, Case{"[1 2 1 1]", false}, Case{"[0 3 0 2]", false},
                   Case{"[5]", false}, Case{"[2 3]", true}, Case{"[1 1 1 2]", true}}) {
        SCOPED_TRACE(c.sizes);
        // The complex matrix is upper triangular, so every partition into blocks keeps it quasi
        // upper triangular.
        auto Aarr = c.complex ? lit("complex([2 1 3 -1 4; 0 1 2 5 1; 0 0 1 2 2; 0 0 0 -4 7; 0 0 0 0 6], "
                                    "[1 0 2 0 1; 0 -1 1 1 0; 0 0 3 0 1; 0 0 0 1 1; 0 0 0 0 -2])")
                              : lit(A);
        auto r = run(*mod, 3, Aarr, lit("[]"), lit(c.sizes));
        ASSERT_CALL_OK(r);
        const size_t n = 5;
        auto X = cplx(r.outputs[0].get()), T = cplx(r.outputs[1].get()), Ac = cplx(Aarr.get());
        EXPECT_EQ(vxIsComplex(r.outputs[0].get()), c.complex);
        EXPECT_EQ(vxIsComplex(r.outputs[1].get()), c.complex);
        EXPECT_EQ(re(r.outputs[2].get()), re(lit(c.sizes).get()));
        EXPECT_LT(residual(Ac, X, T, n), 1e-12);
        auto own = owners(re(lit(c.sizes).get()));
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i) {
                if (own[i] == own[j]) {
                    // Exact equality holds because the diagonal blocks of T are the input's blocks
                    // and the matching blocks of X are identity blocks; only the coupling between
                    // blocks is removed.
                    EXPECT_EQ(T[i + j * n], Ac[i + j * n]);  // diagonal blocks untouched
                    EXPECT_EQ(X[i + j * n], i == j ? cd(1) : cd(0));
                } else {
                    EXPECT_EQ(T[i + j * n], cd(0));
                }
            }
    }
}

TEST_F(BlockDiag, CommonEigenvaluesWarnAndStillReturn) {
    // Both 1 x 1 blocks have eigenvalue 1, so the decoupling equation is singular; the call warns
    // once and still returns a 2 x 2 T.
    auto r = run(*mod, 2, lit("[1 1; 0 1]"), lit("[]"), lit("[1 1]"));
    ASSERT_CALL_OK(r);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].id, "control:InaccurateResult");
    EXPECT_EQ(r.warnings[0].text, "Some blocks have common or very close eigenvalues. Results may be inaccurate.");
    EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{2, 2}));
    auto ok = run(*mod, 2, lit("[1 1; 0 2]"), lit("[]"), lit("[1 1]"));
    ASSERT_CALL_OK(ok);
    EXPECT_TRUE(ok.warnings.empty());
    // For A = [1 1; 0 2] the coupling Y solves 1*Y - Y*2 = -1, so Y = 1 and X = [1 Y; 0 1]; re
    // lists it column by column as 1 0 1 1.
    EXPECT_EQ(re(ok.outputs[0].get()), (std::vector<double>{1, 0, 1, 1}));  // X = [1 1; 0 1]
}

TEST_F(BlockDiag, ArgumentErrors) {
    struct Case {
        int nlhs;
        std::vector<std::string> in;
        const char* id;
        const char* text;
    };
    const std::string S = "[1 2 3; 0 4 5; 0 0 6]";
    // Each case needs both the identifier and the message to match exactly. Block sizes [2 1]
    // split the 2 x 2 bump at rows 2-3 of the matrix, giving SizeMismatch. The 3 x 3 full matrix
    // with [1 2] is rejected earlier because it is not quasi upper triangular.
    const std::vector<Case> cases = {
        {1, {S, "1", "[3]", "1"}, "control:InputArguments", "Too many inputs"},
        {4, {S}, "control:OutputArguments", "Too many outputs"},
        {1, {"single([1 2; 3 4])"}, "control:OutputArguments", "A must be a square matrix of doubles"},
        {1, {"[1 2 3; 4 5 6]"}, "control:OutputArguments", "A must be a square matrix of doubles"},
        {1, {"[1 NaN; 0 1]"}, "control:OutputArguments", "All matrices must have finite entries"},
        {1, {"complex([1 0; 0 1], [0 Inf; 0 0])"}, "control:OutputArguments", "All matrices must have finite entries"},
        {1, {"[1 2 3; 4 5 6; 7 8 9]", "[]", "[1 2]"}, "control:OutputArguments",
         "A must be quasi upper triangular when block sizes are specified."},
        {1, {"[1 2 3; 0 4 5; 0 -1 6]", "[]", "[2 1]"}, "control:SizeMismatch",
         "Specified block sizes not consistent with shape of A."},
        {1, {S, "0.5"}, "control:InputArguments", "Upper bound on condition number must be greater than one."},
        {1, {"complex([1 2; 0 3], [1 0; 0 1])"}, "control:InputArguments", "Not supported for complex data yet"},
        {1, {S, "[]", "[1 1]"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
        {1, {S, "[]", "[-1 4]"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
        {1, {S, "[]", "[1.5 1.5]"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
        {1, {S, "[]", "[2 2]"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
        {1, {S, "[]", "int8([1 2])"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
        {1, {S, "[]", "[NaN 3]"}, "control:InputArguments",
         "Block sizes must be nonnegative integers that add up to the order of A."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(*mod, c.nlhs, in);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
    // With block sizes the bound is not looked at.
    EXPECT_CALL_OK(run(*mod, 1, lit(S), lit("0.5"), lit("[3]")));
    // Zero inputs are refused with the host-level identifier rather than one of the control
    // identifiers used above.
    EXPECT_CALL_ERROR(call(*mod, 1, std::vector<host::Array>{}), "Calvora:minrhs");
}

// ---- uppershuffle ----

TEST(UpperShuffle, PermutationLeavesOnlyTheMiddleUnreduced) {
    // Each UpperShuffle test loads the module itself; there is no shared fixture here.
    auto mod = loadModule("uppershuffle");
    std::mt19937 g(5);
    // 60 trials with n from 1 to 7; every third trial is complex.
    for (int t = 0; t < 60; ++t) {
        const size_t n = 1 + g() % 7;
        const bool complex = t % 3 == 2;
        std::vector<double> re_(n * n), im_(n * n, 0.0);
        for (size_t k = 0; k < n * n; ++k) {
            // About a third of the entries are zero so that rows and columns can be isolated.
            // Imaginary parts are only set where the real part is nonzero, and can themselves be
            // 0.
            re_[k] = g() % 3 == 0 ? 0.0 : double(1 + g() % 9);
            if (complex && re_[k] != 0) im_[k] = double(int(g() % 5) - 2);
        }
        auto A = complex ? makeDouble({n, n}, re_, im_) : makeDouble({n, n}, re_);
        auto r = run(*mod, 3, lit("'B'"), A);
        ASSERT_CALL_OK(r);
        auto p = re(r.outputs[0].get());
        const double ilo = vxGetScalar(r.outputs[1].get()), ihi = vxGetScalar(r.outputs[2].get());
        std::vector<double> sorted(p);
        std::sort(sorted.begin(), sorted.end());
        // p must be a permutation of 1..n.
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k + 1.0);
        // ihi = ilo - 1 means an empty middle part.
        EXPECT_GE(ihi, ilo - 1);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = j + 1; i < n; ++i)
                if (j + 1 < ilo || i + 1 > ihi) {
                    // Entry (i, j) of the permuted matrix is A(p[i], p[j]), read from the
                    // generated arrays in column-major order.
                    const size_t src = size_t(p[i] - 1) + size_t(p[j] - 1) * n;
                    EXPECT_TRUE(re_[src] == 0 && im_[src] == 0) << "t=" << t << " (" << i << "," << j << ")";
                }
    }
}

TEST(UpperShuffle, HessenbergShortcutsAndTriangularCase) {
    auto mod = loadModule("uppershuffle");
    struct Case {
        const char* mode;
        const char* a;
        std::vector<double> perm;
        double ilo, ihi;
    };
    const std::vector<Case> cases = {
        // Upper Hessenberg: identity without balancing.
        {"'H'", "[1 2 3; 4 5 6; 0 7 8]", {1, 2, 3}, 1, 3},
        // Lower Hessenberg (not upper): the reversal.
        {"'Hx'", "[1 2 0; 4 5 6; 7 8 9]", {3, 2, 1}, 1, 3},
        // Upper triangular: H takes the shortcut, other modes balance and
        // report an empty middle part (ihi = ilo - 1).
        {"'H'", "[1 2 3; 0 4 5; 0 0 6]", {1, 2, 3}, 1, 3},
        {"'h'", "[1 2 3; 0 4 5; 0 0 6]", {1, 2, 3}, 1, 0},
        {"'B'", "[1 0 0; 2 4 0; 3 5 6]", {3, 2, 1}, 1, 0},
        {"''", "[]", {}, 1, 0},
    };
    // An empty matrix with mode '' gives an empty permutation, ilo = 1 and ihi = 0. The lower
    // triangular matrix under 'B' is reversed to 3 2 1, which makes it upper triangular.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.a);
        auto r = run(*mod, 3, lit(c.mode), lit(c.a));
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[0].get()), c.perm);
        EXPECT_EQ(vxGetScalar(r.outputs[1].get()), c.ilo);
        EXPECT_EQ(vxGetScalar(r.outputs[2].get()), c.ihi);
    }
}

TEST(UpperShuffle, ArgumentErrors) {
    auto mod = loadModule("uppershuffle");
    struct Case {
        int nlhs;
        std::vector<std::string> in;
        const char* id;
        const char* text;
    };
    // Same table pattern as BlockDiag: each case supplies the output count, the input literals,
    // and the exact identifier and message expected.
    const std::vector<Case> cases = {
        {1, {"'H'"}, "control:InputArguments", "Two input arguments required."},
        {4, {"'H'", "1"}, "control:OutputArguments", "Too many outputs requested."},
        {1, {"1", "1"}, "control:InputArguments", "First argument must be a character."},
        {1, {"'H'", "[1 2]"}, "control:SizeMismatch", "A matrix must be square."},
        {1, {"'B'", "int32([1 2; 3 4])"}, "control:InputArguments", "Input matrices must be of class double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(*mod, c.nlhs, in);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}
