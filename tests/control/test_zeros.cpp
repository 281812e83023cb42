// nullroots and genrank through the host loader, against independent
// computations: eigenvalues of A - B D^-1 C for invertible D, roots chosen
// in advance for single-input single-output systems, the descriptor road
// with E = I, and the rank of the transfer matrix at a random point.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <tuple>

#include "calvora_test.h"
#include "fortran/lapack.h"
#include "host_testing.h"

using namespace calvora_test;
using cd = std::complex<double>;
using CMat = std::vector<cd>;  // column-major

namespace {

// Unpacks each host::Array with get() so callers can pass owned arrays inline; the temporaries
// stay alive until call returns because they last to the end of the full expression.
template <class... A>
host::CallResult run(host::Module& m, int nlhs, const A&... a) {
    return call(m, nlhs, {a.get()...});
}

// An array with zero elements is built from a reshape literal so that shapes such as 2 x 0
// survive. Otherwise the values are copied column-major, and the imaginary parts are copied only
// when complex is true.
host::Array toArray(size_t r, size_t c, const CMat& v, bool complex) {
    if (r * c == 0) return lit("reshape([], [" + std::to_string(r) + " " + std::to_string(c) + "])");
    std::vector<double> re(v.size()), im(v.size());
    for (size_t k = 0; k < v.size(); ++k) re[k] = v[k].real(), im[k] = v[k].imag();
    return complex ? makeDouble({r, c}, re, im) : makeDouble({r, c}, re);
}

// Entries are standard normal. A complex entry takes two draws and a real entry takes one, so the
// complex flag of one case shifts every matrix drawn after it from the same generator.
CMat randomMat(size_t r, size_t c, bool complex, std::mt19937& g) {
    std::normal_distribution<double> u;
    CMat m(r * c);
    for (auto& v : m) v = complex ? cd(u(g), u(g)) : cd(u(g), 0.0);
    return m;
}

// In column-major order the diagonal lies at stride n + 1; for n = 3 the ones land at indices 0, 4
// and 8.
CMat identity(size_t n) {
    CMat m(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) m[i * (n + 1)] = 1.0;
    return m;
}

// Solves M X = R in place (Gaussian elimination with partial pivoting);
// M is n x n, R is n x k.
void solve(CMat M, CMat& R, size_t n, size_t k) {
    // M is taken by value, so the caller's matrix survives; only R is overwritten with the
    // solution.
    for (size_t c = 0; c < n; ++c) {
        // Partial pivoting: pick the row at or below c whose entry in column c has the largest
        // magnitude.
        size_t piv = c;
        for (size_t i = c + 1; i < n; ++i)
            if (std::abs(M[i + c * n]) > std::abs(M[piv + c * n])) piv = i;
        // Whole rows are swapped, including the columns already eliminated; those entries are zero
        // below the diagonal, so the swap does not disturb them.
        for (size_t j = 0; j < n; ++j) std::swap(M[c + j * n], M[piv + j * n]);
        // The same row swap on R keeps each right-hand side paired with its equation.
        for (size_t j = 0; j < k; ++j) std::swap(R[c + j * n], R[piv + j * n]);
        for (size_t i = c + 1; i < n; ++i) {
            cd f = M[i + c * n] / M[c + c * n];
            // Columns left of c are already zero in the rows below, so the update starts at column
            // c.
            for (size_t j = c; j < n; ++j) M[i + j * n] -= f * M[c + j * n];
            for (size_t j = 0; j < k; ++j) R[i + j * n] -= f * R[c + j * n];
        }
    }
    // Back substitution runs from the last row upward. With an unsigned c, `c-- > 0` visits n - 1
    // down to 0 and runs zero times when n = 0.
    for (size_t c = n; c-- > 0;)
        for (size_t j = 0; j < k; ++j) {
            cd s = R[c + j * n];
            // Rows below c are already solved in R, so their contributions are subtracted before
            // dividing by the diagonal.
            for (size_t i = c + 1; i < n; ++i) s -= M[c + i * n] * R[i + j * n];
            R[c + j * n] = s / M[c + c * n];
        }
}

// Rank by elimination with complete pivoting and a relative threshold.
size_t rankOf(CMat M, size_t r, size_t c) {
    // top is the largest entry magnitude; the stopping threshold is relative to it.
    double top = 0;
    for (cd v : M) top = std::max(top, std::abs(v));
    size_t rank = 0;
    // At most min(r, c) pivots can be found.
    for (; rank < std::min(r, c); ++rank) {
        size_t pi = rank, pj = rank;
        // Complete pivoting: search the whole trailing submatrix, rows and columns from rank
        // onward.
        for (size_t j = rank; j < c; ++j)
            for (size_t i = rank; i < r; ++i)
                if (std::abs(M[i + j * r]) > std::abs(M[pi + pj * r])) pi = i, pj = j;
        // Stops once the best remaining entry is at most 1e-9 * top. An all-zero M gives top = 0,
        // and 0 <= 0 breaks at once with rank 0.
        if (std::abs(M[pi + pj * r]) <= 1e-9 * top) break;
        // A row swap followed by a column swap brings the chosen pivot to position (rank, rank).
        for (size_t j = 0; j < c; ++j) std::swap(M[rank + j * r], M[pi + j * r]);
        for (size_t i = 0; i < r; ++i) std::swap(M[i + rank * r], M[i + pj * r]);
        for (size_t i = rank + 1; i < r; ++i) {
            cd f = M[i + rank * r] / M[rank + rank * r];
            // Clears column rank below the pivot; columns left of rank are already zero there.
            for (size_t j = rank; j < c; ++j) M[i + j * r] -= f * M[rank + j * r];
        }
    }
    return rank;
}

// A is copied because zgeev overwrites its matrix argument. Both jobs are "N", so no eigenvectors
// are formed and the eigenvector arguments are null with leading dimension 1. The buffers get one
// extra slot so that none is empty when n = 0. The trailing 1, 1 are the hidden lengths of the two
// character arguments.
std::vector<cd> eigenvalues(const CMat& A, int n) {
    CMat a(A);
    std::vector<cd> w(n + 1), work(4 * n + 4);
    std::vector<double> rwork(2 * n + 2);
    int lwork = int(work.size()), info = 0, one = 1;
    zgeev_("N", "N", &n, a.data(), &n, w.data(), nullptr, &one, nullptr, &one, work.data(), &lwork, rwork.data(),
           &info, 1, 1);
    EXPECT_EQ(info, 0);
    // Drops the extra slot, leaving exactly n eigenvalues.
    w.resize(n);
    return w;
}

// Greedy matching: each computed value is paired with the nearest remaining expected value, which
// is then erased, so a repeated root must occur equally often in both lists. The tolerance is
// relative to max(1, |g|); for g = 100 and tol = 1e-8 the allowed error is 1e-6. Both vectors are
// taken by value, so erasing leaves the caller's copy alone.
void expectSameMultiset(std::vector<cd> got, std::vector<cd> want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (cd g : got) {
        auto best = std::min_element(want.begin(), want.end(),
                                     [&](cd a, cd b) { return std::abs(a - g) < std::abs(b - g); });
        EXPECT_LT(std::abs(*best - g), tol * std::max(1.0, std::abs(g))) << g;
        want.erase(best);
    }
}

// A - B D^-1 C for square invertible D.
CMat invertedFeedthrough(const CMat& A, const CMat& B, const CMat& C, const CMat& D, size_t n, size_t m) {
    // X starts as C (m x n), and solving with D turns it into D^-1 C. R = A - B X then follows by
    // the triple loop.
    CMat X(C);  // D X = C
    solve(D, X, m, n);
    CMat R(A);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < m; ++k) R[i + j * n] -= B[i + k * n] * X[k + j * m];
    return R;
}

// Both modules are loaded once for the whole suite and held in static pointers that every test
// shares; teardown resets them to release the modules.
class Zeros : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zeros = loadModule("nullroots");
        rank = loadModule("genrank");
    }
    static void TearDownTestSuite() { zeros.reset(), rank.reset(); }
    static std::shared_ptr<host::Module> zeros, rank;
};
std::shared_ptr<host::Module> Zeros::zeros, Zeros::rank;

}  // namespace

TEST_F(Zeros, InvertibleFeedthroughGivesEigenvaluesOfTheInverseSystem) {
    std::mt19937 g(1);
    struct Case {
        size_t n, m;
        bool complex, descriptor;
    };
    // The cases cover 1 x 1, square D with n = m (3, 3), complex data, and the descriptor path
    // with E = I.
    for (Case c : {Case{1, 1, false, false}, Case{4, 2, false, false}, Case{6, 3, false, false},
                   Case{4, 2, true, false}, Case{5, 1, true, false}, Case{4, 2, false, true}, Case{3, 3, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.n << " " << c.m << (c.complex ? " complex" : "")
                                          << (c.descriptor ? " E = I" : ""));
        CMat A = randomMat(c.n, c.n, c.complex, g), B = randomMat(c.n, c.m, c.complex, g),
             C = randomMat(c.m, c.n, c.complex, g), D = randomMat(c.m, c.m, c.complex, g);
        // An empty E selects the standard model. The last argument, "0", is the tolerance.
        auto E = c.descriptor ? toArray(c.n, c.n, identity(c.n), false) : lit("[]");
        auto r = run(*zeros, 2, toArray(c.n, c.n, A, c.complex), toArray(c.n, c.m, B, c.complex),
                     toArray(c.m, c.n, C, c.complex), toArray(c.m, c.m, D, c.complex), E, lit("0"));
        ASSERT_CALL_OK(r);
        EXPECT_TRUE(host::testing::lastCallXerbla().empty());
        EXPECT_EQ(dims(r.outputs[0].get())[1], 1u);
        // With invertible D, the zeros are the n eigenvalues of A - B D^-1 C, so their count and
        // values must match.
        expectSameMultiset(cplx(r.outputs[0].get()), eigenvalues(invertedFeedthrough(A, B, C, D, c.n, c.m), int(c.n)),
                           1e-8);
        // With invertible D the transfer matrix has full normal rank, so the second output must
        // equal m.
        EXPECT_EQ(vxGetScalar(r.outputs[1].get()), double(c.m));
    }
}

TEST_F(Zeros, SingleInputSingleOutputNumeratorRoots) {
    // Controllable canonical form of num(s) / den(s): the zeros are the roots
    // of num, chosen here.
    struct Case {
        std::vector<cd> roots;   // of the numerator (leading coefficient 1)
        std::vector<cd> poles;   // of the denominator
        double dgain;            // feedthrough; 0 for strictly proper
    };
    const std::vector<Case> cases = {
        {{-1.0, -3.0}, {-0.5, -2.0, -4.0, -6.0}, 0},
        {{cd(-1, 2), cd(-1, -2)}, {-1.5, -2.5, -3.5}, 0},
        {{}, {-1.0, -2.0}, 0},                               // no finite zeros
        {{cd(1, 2), cd(-2, 1)}, {-1.0, cd(0, 1), -3.0}, 0},  // complex coefficients
    };
    // Multiplies by (s - r) once per root. Roots {-1, -3} give {1} -> {1, 1} -> {3, 4, 1}, which
    // is s^2 + 4s + 3.
    auto poly = [](const std::vector<cd>& roots) {  // coefficients, constant term first
        std::vector<cd> p{1.0};
        for (cd r : roots) {
            std::vector<cd> q(p.size() + 1, 0.0);
            for (size_t k = 0; k < p.size(); ++k) q[k + 1] += p[k], q[k] -= r * p[k];
            p = q;
        }
        return p;
    };
    for (const auto& c : cases) {
        const size_t n = c.poles.size();
        auto den = poly(c.poles), num = poly(c.roots);
        bool complex = false;
        // Complexity is decided by the coefficients, not the roots: a conjugate pair of roots
        // yields real coefficients, so the second case passes real matrices.
        for (cd v : den) complex |= v.imag() != 0;
        for (cd v : num) complex |= v.imag() != 0;
        CMat A(n * n, 0.0), B(n, 0.0), C(n, 0.0);
        // The superdiagonal holds ones, and the last row holds -den[0..n-1]. den is monic with n +
        // 1 coefficients, so den[n] = 1 is implied and never stored.
        for (size_t i = 0; i + 1 < n; ++i) A[i + (i + 1) * n] = 1.0;
        for (size_t j = 0; j < n; ++j) A[(n - 1) + j * n] = -den[j];
        B[n - 1] = 1.0;
        // num has one more entry than there are roots, and the cases keep fewer roots than poles,
        // so it fits in C's n columns. With D = 0 the system is strictly proper.
        for (size_t j = 0; j < num.size(); ++j) C[j] = num[j];
        auto r = run(*zeros, 2, toArray(n, n, A, complex), toArray(n, 1, B, complex), toArray(1, n, C, complex),
                     lit("0"), lit("[]"), lit("0"));
        ASSERT_CALL_OK(r);
        const vxArray* z = r.outputs[0].get();
        // The zeros come back as a column with one entry per chosen root; the case without roots
        // must give 0 x 1.
        EXPECT_EQ(dims(z), (std::vector<size_t>{c.roots.size(), 1}));
        expectSameMultiset(cplx(z), c.roots, 1e-9);
        EXPECT_EQ(vxGetScalar(r.outputs[1].get()), 1);
        bool realRoots = true;
        for (cd v : c.roots) realRoots &= v.imag() == 0;
        EXPECT_EQ(vxIsComplex(z), !realRoots);  // an all-zero imaginary part is dropped
    }
    // A conjugate pair comes back with the positive imaginary part first.
    auto r = run(*zeros, 1, lit("[0 1 0; 0 0 1; -6 -11 -6]"), lit("[0; 0; 1]"), lit("[5 2 1]"), lit("0"), lit("[]"),
                 lit("0"));
    // C = [5 2 1] is s^2 + 2s + 5, whose roots are -1 ± 2i. The last row of A encodes s^3 + 6s^2 +
    // 11s + 6.
    ASSERT_CALL_OK(r);
    auto z = cplx(r.outputs[0].get());
    ASSERT_EQ(z.size(), 2u);
    EXPECT_GT(z[0].imag(), 0);
    // The pair must be exact conjugates, not merely close.
    EXPECT_EQ(z[1], std::conj(z[0]));
    EXPECT_NEAR(std::abs(z[0] - cd(-1, 2)), 0, 1e-10);
}

TEST_F(Zeros, DescriptorWithIdentityMatchesStandardModel) {
    std::mt19937 g(9);
    // Each tuple is (n, m, p). D is zero in every case, so only B and C couple input to output.
    for (auto [n, m, p] : {std::tuple<size_t, size_t, size_t>{4, 1, 2}, {5, 2, 1}, {3, 2, 2}}) {
        SCOPED_TRACE(::testing::Message() << n << " " << m << " " << p);
        CMat A = randomMat(n, n, false, g), B = randomMat(n, m, false, g), C = randomMat(p, n, false, g),
             D = CMat(p * m, 0.0);
        auto s = run(*zeros, 2, toArray(n, n, A, false), toArray(n, m, B, false), toArray(p, n, C, false),
                     toArray(p, m, D, false), lit("[]"), lit("0"));
        auto d = run(*zeros, 2, toArray(n, n, A, false), toArray(n, m, B, false), toArray(p, n, C, false),
                     toArray(p, m, D, false), toArray(n, n, identity(n), false), lit("0"));
        ASSERT_CALL_OK(s);
        ASSERT_CALL_OK(d);
        expectSameMultiset(cplx(d.outputs[0].get()), cplx(s.outputs[0].get()), 1e-8);
        EXPECT_EQ(vxGetScalar(d.outputs[1].get()), vxGetScalar(s.outputs[1].get()));
    }
    // An all-zero E is not rescaled and still reduces.
    auto z = run(*zeros, 2, lit("[-1 0; 0 -2]"), lit("[1; 1]"), lit("[1 1]"), lit("0"), lit("[0 0; 0 0]"), lit("0"));
    // Only success is checked here; the zero values themselves are not compared.
    ASSERT_CALL_OK(z);
    // One output: no rank.
    auto one = run(*zeros, 1, lit("-1"), lit("1"), lit("1"), lit("0"), lit("[]"), lit("0"));
    ASSERT_CALL_OK(one);
    // 1/(s + 1) has no finite zeros, so the result is an empty 0 x 1 column.
    EXPECT_EQ(dims(one.outputs[0].get()), (std::vector<size_t>{0, 1}));
    // Requesting one output yields exactly one output; the rank is then not returned.
    EXPECT_EQ(one.outputs.size(), 1u);
}

TEST_F(Zeros, NormalRankAtARandomPoint) {
    std::mt19937 g(4);
    struct Case {
        size_t n, m, p, r;  // r: rank of the input factor (r < min(m, p) makes G rank-deficient)
        bool complex;
    };
    for (Case c : {Case{4, 2, 3, 2, false}, Case{5, 3, 3, 1, false}, Case{3, 3, 2, 2, true}, Case{4, 3, 3, 2, true},
                   Case{2, 2, 2, 2, false}, Case{0, 2, 2, 2, false}}) {
        SCOPED_TRACE(::testing::Message() << c.n << " " << c.m << " " << c.p << " r" << c.r);
        // B = B1 F and D = D1 F with F of rank r: G(s) = (C (sI - A)^-1 B1 + D1) F.
        CMat A = randomMat(c.n, c.n, c.complex, g), B1 = randomMat(c.n, c.r, c.complex, g),
             C = randomMat(c.p, c.n, c.complex, g), D1 = randomMat(c.p, c.r, c.complex, g),
             F = randomMat(c.r, c.m, c.complex, g);
        // B = B1 F and D = D1 F, so every column of G lies in a space of dimension at most r.
        CMat B(c.n * c.m, 0.0), D(c.p * c.m, 0.0);
        for (size_t j = 0; j < c.m; ++j)
            for (size_t k = 0; k < c.r; ++k) {
                for (size_t i = 0; i < c.n; ++i) B[i + j * c.n] += B1[i + k * c.n] * F[k + j * c.r];
                for (size_t i = 0; i < c.p; ++i) D[i + j * c.p] += D1[i + k * c.p] * F[k + j * c.r];
            }
        // G at a random complex point.
        const cd s(0.37, 1.21);
        // M = sI - A; solving M X = B gives X = (sI - A)^-1 B.
        CMat M(c.n * c.n);
        for (size_t k = 0; k < M.size(); ++k) M[k] = -A[k];
        for (size_t i = 0; i < c.n; ++i) M[i * (c.n + 1)] += s;
        CMat X(B);
        // With n = 0 the solve is skipped and G reduces to D. In the last case, D = D1 F with r =
        // 2 has rank 2.
        if (c.n) solve(M, X, c.n, c.m);
        CMat G(D);
        for (size_t j = 0; j < c.m; ++j)
            for (size_t i = 0; i < c.p; ++i)
                for (size_t k = 0; k < c.n; ++k) G[i + j * c.p] += C[i + k * c.p] * X[k + j * c.n];
        auto r = run(*rank, 1, toArray(c.n, c.n, A, c.complex), toArray(c.n, c.m, B, c.complex),
                     toArray(c.p, c.n, C, c.complex), toArray(c.p, c.m, D, c.complex), lit("[]"), lit("1e-10"));
        ASSERT_CALL_OK(r);
        EXPECT_TRUE(host::testing::lastCallXerbla().empty());
        // The module's rank must agree both with rankOf, which uses a relative threshold of 1e-9,
        // and with the constructed rank r.
        EXPECT_EQ(vxGetScalar(r.outputs[0].get()), double(rankOf(G, c.p, c.m)));
        EXPECT_EQ(vxGetScalar(r.outputs[0].get()), double(c.r));
    }
}

TEST_F(Zeros, RankSpecialCases) {
    struct Case {
        std::vector<std::string> in;
        double rank;
    };
    const std::vector<Case> cases = {
        {{"[-1 0; 0 -2]", "reshape([], [2 0])", "[1 1]", "reshape([], [1 0])", "[]", "0"}, 0},  // no inputs
        {{"[-1 0; 0 -2]", "[1; 1]", "reshape([], [0 2])", "reshape([], [0 1])", "[]", "0"}, 0},  // no outputs
        {{"[-1 0; 0 -2]", "[0; 0]", "[1 1]", "0", "[]", "0"}, 0},   // B = 0, D = 0: identically zero
        {{"[-1 0; 0 -2]", "[1; 1]", "[0 0]", "0", "[]", "0"}, 0},   // C = 0, D = 0
        {{"[-1 0; 0 -2]", "[1; 1]", "[1 1]", "0", "[]", "1e-12"}, 1},  // D = 0 with B, C nonzero reduces
        {{"[-1 0; 0 -2]", "[1; 1]", "[1 1]", "0", "[]", "NaN"}, -1},   // a NaN tolerance is accepted here
        {{"[]", "reshape([], [0 2])", "reshape([], [2 0])", "[1 2; 2 4]", "[]", "1e-10"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in[1] + " " + c.in[2] + " tol " + c.in[5]);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(*rank, 0, in);
        ASSERT_CALL_OK(r);
        // A negative expected rank means only that the call succeeds; the NaN-tolerance case uses
        // it.
        if (c.rank >= 0) {
            EXPECT_EQ(vxGetScalar(r.outputs[0].get()), c.rank);
        }
    }
    // Zeros of a system without finite zeros, with its rank.
    auto z = run(*zeros, 2, lit("-1"), lit("1"), lit("1"), lit("0"), lit("[]"), lit("0"));
    // One state, transfer 1/(s + 1): no finite zeros, rank 1.
    ASSERT_CALL_OK(z);
    EXPECT_EQ(dims(z.outputs[0].get()), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(vxGetScalar(z.outputs[1].get()), 1);
}

TEST_F(Zeros, ArgumentErrors) {
    struct Case {
        bool genrank;
        int nlhs;
        std::vector<std::string> in;
        const char* id;
        const char* text;
    };
    // Each default input is valid for a 2-state, single-input, single-output system; every case
    // breaks exactly one aspect.
    const std::string A = "[-1 0; 0 -2]", B = "[1; 1]", C = "[1 1]", D = "0", E = "[]", T = "0";
    const std::string cA = "complex([-1 0; 0 -2], [1 0; 0 0])";
    auto cases = std::vector<Case>{
        {false, 1, {A, B, C, D, E}, "control:InputArguments", "Six inputs required."},
        {false, 1, {A, B, C, D, E, T, T}, "control:InputArguments", "Six inputs required."},
        {false, 3, {A, B, C, D, E, T}, "control:OutputArguments", "Too many outputs requested."},
        {false, 1, {"[1 2 3; 4 5 6]", B, C, D, E, T}, "control:SizeMismatch", "A matrix must be square."},
        {false, 1, {A, "[1; 1; 1]", C, D, E, T}, "control:SizeMismatch", "A and B must have the same number of rows."},
        {false, 1, {A, B, "[1 1 1]", D, E, T}, "control:SizeMismatch", "A and C must have the same number of columns."},
        {false, 1, {A, B, C, "[0 0]", E, T}, "control:SizeMismatch", "B, C, D have incompatible sizes."},
        {false, 1, {A, B, C, D, "[1 0 0; 0 1 0; 0 0 1]", T}, "control:SizeMismatch", "A and E must have the same size."},
        {false, 1, {A, B, C, D, E, "1.5"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {false, 1, {A, B, C, D, E, "-0.1"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {false, 1, {A, B, C, D, E, "NaN"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {false, 1, {"[-1 Inf; 0 -2]", B, C, D, E, T}, "control:InputArguments", "All matrices must have finite entries."},
        {false, 1, {A, "complex([1; 1], [0; NaN])", C, D, E, T}, "control:InputArguments",
         "All matrices must have finite entries."},
        {false, 1, {A, B, C, "NaN", E, T}, "control:InputArguments", "All matrices must have finite entries."},
        {false, 1, {A, B, C, D, "[1 0; 0 Inf]", T}, "control:InputArguments", "All matrices must have finite entries."},
        {false, 1, {cA, B, C, D, "[1 0; 0 1]", T}, "control:InputArguments",
         "NULLROOTS does not support complex-valued descriptor systems."},
        {false, 1, {A, B, C, D, "complex([1 0; 0 1], [0 0; 0 1])", T}, "control:InputArguments",
         "NULLROOTS does not support complex-valued descriptor systems."},
        {false, 1, {"int8([-1 0; 0 -2])", B, C, D, E, T}, "control:InputArguments",
         "Input matrices must be of class double."},
        {false, 1, {A, B, C, D, "int8([1 0; 0 1])", T}, "control:InputArguments", "Input matrices must be of class double."},
        {true, 1, {A, B, C, D, E}, "control:InputArguments", "Six inputs required."},
        {true, 2, {A, B, C, D, E, T}, "control:OutputArguments", "Too many outputs requested."},
        {true, 1, {A, "[1 2]", C, D, E, T}, "control:SizeMismatch", "A and B must have the same number of rows."},
        {true, 1, {A, B, C, D, "[1 0 0; 0 1 0; 0 0 1]", T}, "control:SizeMismatch", "A and E must have the same size."},
        {true, 1, {A, B, C, D, "[1 0; 0 1]", T}, "control:genrank:descriptor", "GENRANK does not support descriptor systems."},
        {true, 1, {A, B, C, D, E, "2"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {true, 1, {A, B, "[1 NaN]", D, E, T}, "control:InputArguments", "All matrices must have finite entries."},
        {true, 1, {A, B, C, "single(0)", E, T}, "control:InputArguments", "Input matrices must be of class double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        // genrank selects which module runs the case. Both the error identifier and the full
        // message text must match.
        auto r = call(c.genrank ? *rank : *zeros, c.nlhs, in);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}
