// skewspectrum and skewpencil through the host loader, against LAPACK's
// general (unstructured) eigenvalue routines on the matrices built by input
// position.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "calvora_test.h"
#include "fortran/lapack.h"

using namespace calvora_test;
using cd = std::complex<double>;
using Mat = std::vector<double>;

namespace {

// Passes each host::Array through its get() pointer; arguments built inside the call, such as
// sq(n, A), are temporaries that live until the end of the full expression, so the pointers stay
// valid while call runs.
template <class... A>
host::CallResult run(host::Module& m, int nlhs, const A&... a) {
    return call(m, nlhs, {a.get()...});
}

// n * n independent standard normal entries, read column-major by the helpers below, with entry
// (i, j) at i + j * n; n = 0 gives an empty vector.
Mat randomMat(size_t n, std::mt19937& g) {
    std::normal_distribution<double> u;
    Mat m(n * n);
    for (auto& v : m) v = u(g);
    return m;
}
// For n = 0 the input is the literal [] rather than an array built from the empty vector, so the
// size-zero runs hand the module an empty literal.
host::Array sq(size_t n, const Mat& m) { return n ? makeDouble({n, n}, m) : lit("[]"); }

// Symmetric matrix from the lower (lower = true) or upper triangle of M;
// skew-symmetric when skew.
Mat fromTriangle(const Mat& M, size_t n, bool lower, bool skew) {
    Mat S(n * n, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) {
            // lower keeps the entries on and below the diagonal, upper those on and above; for n =
            // 2, lower and not skew, column-major M = [m00 m10 m01 m11] gives S = [m00 m10; m10
            // m11].
            bool inside = lower ? i >= j : i <= j;
            // A skew-symmetric matrix has a zero diagonal, so with skew the diagonal of M is never
            // copied; the same M then gives S = [0 -m10; m10 0].
            if (skew && i == j) inside = false;
            if (!inside) continue;
            S[i + j * n] = M[i + j * n];
            // Mirrors each off-diagonal entry across the diagonal, negated for skew; entries of M
            // in the other triangle are never read, which the tests rely on when they overwrite
            // them.
            if (i != j) S[j + i * n] = skew ? -M[i + j * n] : M[i + j * n];
        }
    return S;
}

// [X11 X12; X21 X22] of order 2n.
Mat blocks(const Mat& X11, const Mat& X12, const Mat& X21, const Mat& X22, size_t n) {
    const size_t N = 2 * n;
    Mat X(N * N);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) {
            // Column-major with leading dimension N = 2n: X12 fills rows 0..n-1 of columns
            // n..2n-1, and X21 fills rows n..2n-1 of columns 0..n-1.
            X[i + j * N] = X11[i + j * n];
            X[i + (j + n) * N] = X12[i + j * n];
            X[i + n + j * N] = X21[i + j * n];
            X[i + n + (j + n) * N] = X22[i + j * n];
        }
    return X;
}
// Entry (i, j) of the result is sign * A(j, i): sign -1 gives the -A' block of a Hamiltonian
// matrix, sign 1 the A' block of a skew-Hamiltonian one.
Mat transposed(const Mat& A, size_t n, double sign) {
    Mat T(n * n);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) T[i + j * n] = sign * A[j + i * n];
    return T;
}

// A is taken by value because dgeev overwrites it. The 'N', 'N' job letters skip both eigenvector
// sets, so those pointers are null with leading dimension one, and the trailing 1, 1 are the
// hidden lengths of the two character arguments. wr and wi hold N + 1 entries, so they are never
// empty.
std::vector<cd> eigenvalues(Mat A, int N) {
    std::vector<double> wr(N + 1), wi(N + 1);
    int lwork = 8 * N + 8, info = 0, one = 1;
    std::vector<double> work(lwork);
    dgeev_("N", "N", &N, A.data(), &N, wr.data(), wi.data(), nullptr, &one, nullptr, &one, work.data(), &lwork,
           &info, 1, 1);
    EXPECT_EQ(info, 0);
    std::vector<cd> ev;
    for (int k = 0; k < N; ++k) ev.emplace_back(wr[k], wi[k]);
    return ev;
}

// Eigenvalues of the pencil A - lambda B from dggev, each formed as (alphar + i alphai) / beta; a
// zero beta would make that value infinite or NaN, and no match below could then pass.
std::vector<cd> generalizedEigenvalues(Mat A, Mat B, int N) {
    std::vector<double> ar(N + 1), ai(N + 1), be(N + 1);
    int lwork = 16 * N + 16, info = 0, one = 1;
    std::vector<double> work(lwork);
    dggev_("N", "N", &N, A.data(), &N, B.data(), &N, ar.data(), ai.data(), be.data(), nullptr, &one, nullptr, &one,
           work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    std::vector<cd> ev;
    for (int k = 0; k < N; ++k) ev.push_back(cd(ar[k], ai[k]) / be[k]);
    return ev;
}

// Every value of got, together with its negation, matches one value of want.
void expectSameUnderNegation(const std::vector<cd>& got, std::vector<cd> want, double tol) {
    // want holds the full spectrum of order 2n while got holds one value per pair, so want must be
    // exactly twice as long.
    ASSERT_EQ(2 * got.size(), want.size());
    for (const cd& g : got)
        for (cd v : {g, -g}) {
            // Greedy matching: g and then -g each take the nearest value still in want, which is
            // then erased, so each value of want is used once. A pair of zeros in want is consumed
            // by 0 and -0, and got = {2} with want = {-2, 2} passes.
            auto best = std::min_element(want.begin(), want.end(),
                                         [&](cd a, cd b) { return std::abs(a - v) < std::abs(b - v); });
            ASSERT_NE(best, want.end());
            // The bound is relative for |v| above one and absolute below it.
            EXPECT_LT(std::abs(*best - v), tol * std::max(1.0, std::abs(v))) << v;
            want.erase(best);
        }
}

}  // namespace

TEST(SkewSpectrum, EigenvaluesOfTheHamiltonianMatrix) {
    auto mod = loadModule("skewspectrum");
    std::mt19937 g(7);
    for (size_t n : {0u, 1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(n);
        Mat A = randomMat(n, g), G = randomMat(n, g), Q = randomMat(n, g);
        // With two outputs, the second is a scalar that must be positive, or exactly zero when n
        // is 0.
        auto r = run(*mod, 2, sq(n, A), sq(n, G), sq(n, Q));
        ASSERT_CALL_OK(r);
        const vxArray* ev = r.outputs[0].get();
        // The 2n eigenvalues of a Hamiltonian matrix come in pairs lambda, -lambda, and the module
        // returns one of each pair, an n x 1 complex column.
        EXPECT_EQ(dims(ev), (std::vector<size_t>{n, 1}));
        EXPECT_TRUE(vxIsComplex(ev));
        double tol = vxGetScalar(r.outputs[1].get());
        if (n == 0) {
            EXPECT_EQ(tol, 0);
            continue;
        }
        EXPECT_GT(tol, 0);
        // G is read from its upper triangle, Q from its lower one.
        Mat H = blocks(A, fromTriangle(G, n, false, false), fromTriangle(Q, n, true, false), transposed(A, n, -1), n);
        // H = [A G; Q -A'], with G symmetrised from its upper triangle and Q from its lower one;
        // each returned value and its negation must match distinct eigenvalues of H from dgeev.
        expectSameUnderNegation(cplx(ev), eigenvalues(H, int(2 * n)), 1e-9);
        // The triangles that are not read do not matter.
        Mat G2(G), Q2(Q);
        // Overwrites the strictly lower triangle of G with 99 and the strictly upper triangle of Q
        // with -42, both outside the triangles the module reads; the diagonals stay.
        for (size_t j = 0; j < n; ++j)
            for (size_t i = j + 1; i < n; ++i) G2[i + j * n] = 99.0, Q2[j + i * n] = -42.0;
        auto r2 = run(*mod, 1, sq(n, A), sq(n, G2), sq(n, Q2));
        ASSERT_CALL_OK(r2);
        // Exact equality, not a tolerance: the changed entries must not reach the computation at
        // all.
        EXPECT_EQ(cplx(r2.outputs[0].get()), cplx(ev));
        // Asking for one output returns exactly one.
        EXPECT_EQ(r2.outputs.size(), 1u);
    }
    // Block-triangular Hamiltonians, whose eigenvalues balancing isolates
    // completely, and small rank-one data.
    struct Fixed {
        // Text literals for A, G and Q, and one value of each expected pair; the loop adds the
        // negations.
        const char *a, *g, *q;
        std::vector<cd> halfSpectrum;
    };
    // With upper triangular A and zero G and Q, H is block triangular with eigenvalues 1, 4, 6 and
    // their negations; diag(2, -3) gives plus and minus 2 and 3; with every entry one, H = [J J; J
    // -J] for the 2 x 2 ones matrix J, H squared is diag(2J^2, 2J^2) with eigenvalues 8 and 0, so
    // H has plus and minus sqrt(8) and a double zero.
    for (const Fixed& f : {Fixed{"[1 2 3; 0 4 5; 0 0 6]", "[0 0 0; 0 0 0; 0 0 0]", "[0 0 0; 0 0 0; 0 0 0]", {1.0, 4.0, 6.0}},
                           Fixed{"[2 0; 0 -3]", "[0 0; 0 0]", "[0 0; 0 0]", {2.0, 3.0}},
                           Fixed{"[1 1; 1 1]", "[1 1; 1 1]", "[1 1; 1 1]", {std::sqrt(8.0), 0.0}}}) {
        SCOPED_TRACE(f.a);
        auto r = run(*mod, 2, lit(f.a), lit(f.g), lit(f.q));
        ASSERT_CALL_OK(r);
        std::vector<cd> want;
        // Each half value v contributes v and -v, so want has twice the entries of the module's
        // output.
        for (cd v : f.halfSpectrum) want.push_back(v), want.push_back(-v);
        expectSameUnderNegation(cplx(r.outputs[0].get()), want, 1e-7);
    }
    // A non-finite entry where nothing is read is accepted.
    EXPECT_CALL_OK(run(*mod, 1, lit("[1 2; 3 4]"), lit("[1 2; NaN 3]"), lit("[1 Inf; 2 3]")));
}

TEST(SkewPencil, EigenvaluesOfThePencilBuiltByPosition) {
    auto mod = loadModule("skewpencil");
    std::mt19937 g(11);
    for (size_t n : {0u, 1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(n);
        Mat A = randomMat(n, g), D = randomMat(n, g), E = randomMat(n, g), C = randomMat(n, g),
            V = randomMat(n, g), W = randomMat(n, g);
        // Six square inputs by position; n = 0 passes six empty literals.
        auto r = run(*mod, 2, sq(n, A), sq(n, D), sq(n, E), sq(n, C), sq(n, V), sq(n, W));
        ASSERT_CALL_OK(r);
        const vxArray* alpha = r.outputs[0].get();
        const vxArray* beta = r.outputs[1].get();
        EXPECT_EQ(dims(alpha), (std::vector<size_t>{n, 1}));
        EXPECT_EQ(dims(beta), (std::vector<size_t>{n, 1}));
        // alpha is complex and beta real, each n x 1; eigenvalue k is alpha(k) / beta(k).
        EXPECT_TRUE(vxIsComplex(alpha));
        EXPECT_FALSE(vxIsComplex(beta));
        if (n == 0) continue;
        // Skew-Hamiltonian S = [A K1; K2 A'] with K2 from the strictly lower
        // triangle of input 2 and K1 from the strictly upper triangle of
        // input 3; Hamiltonian H = [C S1; S2 -C'] with S2 from the lower
        // triangle of input 5 and S1 from the upper triangle of input 6.
        Mat S = blocks(A, fromTriangle(E, n, false, true), fromTriangle(D, n, true, true), transposed(A, n, 1), n);
        // H takes W's upper triangle as its top-right block and V's lower triangle as its
        // bottom-left, diagonals kept. The pencil given to dggev is H - lambda S, whose 2n
        // eigenvalues come in plus-minus pairs.
        Mat H = blocks(C, fromTriangle(W, n, false, false), fromTriangle(V, n, true, false), transposed(C, n, -1), n);
        std::vector<cd> got;
        auto a = cplx(alpha);
        auto b = re(beta);
        // beta is real, so each ratio divides a complex alpha by a real number.
        for (size_t k = 0; k < n; ++k) got.push_back(a[k] / b[k]);
        expectSameUnderNegation(got, generalizedEigenvalues(H, S, int(2 * n)), 1e-8);
        // Entries outside the triangles read do not matter.
        Mat D2(D), E2(E), V2(V), W2(W);
        // The diagonals of D and E may change because the skew blocks drop the diagonal; for V and
        // W only the strict triangles change, since the symmetric blocks read their diagonals.
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i <= j; ++i) {
                D2[i + j * n] = 5.0;  // diagonal and upper triangle of D
                E2[j + i * n] = -3.0; // diagonal and lower triangle of E
                if (i < j) V2[i + j * n] = 8.0, W2[j + i * n] = 9.0;
            }
        auto r2 = run(*mod, 1, sq(n, A), sq(n, D2), sq(n, E2), sq(n, C), sq(n, V2), sq(n, W2));
        ASSERT_CALL_OK(r2);
        // alpha must match bit for bit; beta is not requested in this call.
        EXPECT_EQ(cplx(r2.outputs[0].get()), a);
        EXPECT_EQ(r2.outputs.size(), 1u);
    }
}

TEST(SkewPencil, FailureIsPrintedAndOutputsReturned) {
    // Non-finite data make the periodic QZ algorithm give up; the failure is
    // printed and the outputs still come back.
    auto mod = loadModule("skewpencil");
    // A NaN in A still gives a successful call, with the failure text collected in r.printed.
    auto r = run(*mod, 2, lit("[NaN 1; 2 3]"), lit("[0 0; 1 0]"), lit("[0 1; 0 0]"), lit("[1 2; 3 4]"),
                 lit("[1 0; 0 1]"), lit("[1 0; 0 1]"));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(r.printed, "MB04BD: Eigenvalue computation returned INFO = 1; results may be inaccurate.\n");
    // Only the shape of beta is checked; its values after the failure are not.
    EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{2, 1}));

    // A 3 x 3 problem of this kind ends in the iteration's own convergence
    // failure, which has its own line.
    auto r3 = run(*mod, 2, lit("[NaN 1 0; 2 3 1; 0 1 2]"), lit("[0 0 0; 1 0 0; 2 1 0]"),
                  lit("[0 1 2; 0 0 1; 0 0 0]"), lit("[1 2 0; 3 4 1; 0 1 2]"), lit("[1 0 0; 0 1 0; 0 0 1]"),
                  lit("[1 0 0; 0 1 0; 0 0 1]"));
    // Same kind of input at order 3, but a different printed line, and both outputs keep their 3 x
    // 1 shape.
    ASSERT_CALL_OK(r3);
    EXPECT_EQ(r3.printed, "MB04BD: Periodic QZ failed to converge.\n");
    EXPECT_EQ(dims(r3.outputs[0].get()), (std::vector<size_t>{3, 1}));
    EXPECT_EQ(dims(r3.outputs[1].get()), (std::vector<size_t>{3, 1}));
}

TEST(Hamiltonian, ArgumentErrors) {
    auto spec = loadModule("skewspectrum");
    auto pen = loadModule("skewpencil");
    // pencil picks the module; each case sets either id, for the host's count checks, or text, for
    // the module's own errors, and leaves the other empty.
    struct Case {
        bool pencil;
        int nlhs;
        std::vector<std::string> in;
        const char* id;    // host count errors
        const char* text;  // text-only errors
    };
    const std::string I = "[1 2; 3 4]", C = "complex([1 2; 3 4], [1 0; 0 1])";
    // Three outputs trip maxlhs for both modules; skewspectrum needs exactly three inputs and
    // skewpencil exactly six. The 'must be square' text also covers a square input whose size
    // differs from A's, as with the 3 x 3 G or the scalar D against a 2 x 2 A.
    const std::vector<Case> cases = {
        {false, 3, {I, I, I}, "Calvora:maxlhs", ""},
        {false, 1, {I, I, I, I}, "Calvora:maxrhs", ""},
        {false, 1, {I, I}, "Calvora:minrhs", ""},
        {false, 1, {"[1 2 3]", I, I}, "", "Skewspectrum: A must be square."},
        {false, 1, {I, "[1 2 3; 4 5 6; 7 8 9]", I}, "", "Skewspectrum: G must be square."},
        {false, 1, {I, I, "[1 2]"}, "", "Skewspectrum: Q must be square."},
        {false, 1, {I, C, I}, "", "Skewspectrum: A,G,Q must be real."},
        {false, 1, {I, I, "int8([1 2; 3 4])"}, "", "Skewspectrum: A,G,Q must be double."},
        {false, 1, {"[1 Inf; 2 3]", I, I}, "", "Skewspectrum: A,G,Q must have finite entries."},
        {false, 1, {I, "[1 NaN; 2 3]", I}, "", "Skewspectrum: A,G,Q must have finite entries."},
        {false, 1, {I, I, "[1 2; -Inf 3]"}, "", "Skewspectrum: A,G,Q must have finite entries."},
        {true, 3, {I, I, I, I, I, I}, "Calvora:maxlhs", ""},
        {true, 1, {I, I, I, I, I, I, I}, "Calvora:maxrhs", ""},
        {true, 1, {I, I, I, I, I}, "Calvora:minrhs", ""},
        {true, 1, {"[1 2]", I, I, I, I, I}, "", "Skewpencil: A must be square."},
        {true, 1, {I, "1", I, I, I, I}, "", "Skewpencil: D must be square."},
        {true, 1, {I, I, "1", I, I, I}, "", "Skewpencil: E must be square."},
        {true, 1, {I, I, I, "1", I, I}, "", "Skewpencil: C must be square."},
        {true, 1, {I, I, I, I, "1", I}, "", "Skewpencil: V must be square."},
        {true, 1, {I, I, I, I, I, "1"}, "", "Skewpencil: W must be square."},
        {true, 1, {I, I, I, I, I, C}, "", "Skewpencil: Matrices must be real."},
        {true, 1, {I, "single([1 2; 3 4])", I, I, I, I}, "", "Skewpencil: Matrices must be double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(c.pencil ? *pen : *spec, c.nlhs, in);
        EXPECT_FALSE(r.ok);
        // An empty id literal begins with its terminating zero, so this branch picks the
        // host-count cases.
        if (*c.id) {
            EXPECT_EQ(r.errorId, c.id);
        } else {
            // Module errors carry no identifier, only their text.
            EXPECT_EQ(r.errorId, "");
            EXPECT_EQ(r.errorText, c.text);
        }
    }
}
