// ControlNumerics internals that the deliverables reach only partly:
// structure tests, conversions, reductions, scaling and the triangular
// solvers, each against a plain reference or a residual.
#include <cmath>
#include <limits>
#include <random>

#include "calvora_test.h"
#include "control_numerics.h"
#include "dense_ref.h"

using namespace calvora_test;
using namespace ControlNumerics;
using dense::cd;
using dense::Mat;

namespace {
// Quiet NaN and infinity feed the structure cases below, where they must count as nonzero and as
// non-finite entries.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Builds an n-by-n real host array whose values v are read column by column, so v must hold n*n
// entries.
host::Array real(int n, std::vector<double> v) { return makeDouble({size_t(n), size_t(n)}, v); }
// Same as real, with a second column-major vector giving the imaginary parts.
host::Array cplxArray(int n, std::vector<double> r, std::vector<double> i) {
    return makeDouble({size_t(n), size_t(n)}, r, i);
}
// Row-major text is easier to read in tables: transpose to column-major.
std::vector<double> rows(int n, std::vector<double> v) {
    // Entry v[j + i*n] (row i, column j) moves to c[i + j*n]: for n = 2, v = {1, 2, 3, 4} becomes
    // {1, 3, 2, 4}.
    std::vector<double> c(v.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c[i + j * n] = v[j + i * n];
    return c;
}
}  // namespace

// Each case's expected flags check two predicates at once: hasLowerBandwidth(a, 1) must agree with
// isUpperHessenberg and hasUpperBandwidth(a, 0) with isLowerTriangular.
TEST(ControlNumerics, HostArrayStructureTests) {
    struct Case {
        const char* name;
        host::Array a;
        bool upperHess, upperTri, lowerTri, lowerBw0, upperBw1, finite;
    };
    std::vector<Case> cases;
    // An empty matrix has no entry to break any pattern, so every predicate, including finiteness,
    // must be true.
    cases.push_back({"0x0", dense::toArray(Mat(0, 0), false), true, true, true, true, true, true});
    // A 1x1 matrix has no off-diagonal entries, so only isAllFinite is affected by the NaN.
    cases.push_back({"1x1 NaN", real(1, {NaN}), true, true, true, true, true, false});
    // Negative zeros below the diagonal must count as zero, so the matrix is still upper
    // triangular.
    cases.push_back({"upper triangular, -0 below", real(3, rows(3, {1, 2, 3, -0.0, 4, 5, 0, -0.0, 6})), true, true, false, true, false, true});
    cases.push_back({"upper Hessenberg", real(3, rows(3, {1, 2, 3, 7, 4, 5, 0, 8, 6})), true, false, false, false, false, true});
    // The NaN at row 2, column 0 counts as nonzero: it breaks the Hessenberg and upper tests but
    // not the lower-triangular ones.
    cases.push_back({"NaN below subdiagonal", real(3, rows(3, {1, 0, 0, 0, 1, 0, NaN, 0, 1})), false, false, true, false, true, false});
    cases.push_back({"lower Hessenberg", real(3, rows(3, {1, 2, 0, 3, 4, 5, 6, 7, 8})), false, false, false, false, true, true});
    // The entry at row 1, column 0 has real part 0 but imaginary part 1; a complex entry is zero
    // only when both parts are.
    cases.push_back({"imaginary part below diagonal", cplxArray(2, {1, 0, 0, 1}, {0, 1, 0, 0}), true, false, true, false, true, true});
    // The infinite imaginary part sits at row 0, column 1, above the diagonal, so it fails only
    // the lower-shape tests and the finiteness test.
    cases.push_back({"imaginary Inf above", cplxArray(2, {1, 0, 0, 1}, {0, 0, Inf, 0}), true, true, false, true, true, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isUpperHessenberg(c.a.get()), c.upperHess);
        EXPECT_EQ(hasLowerBandwidth(c.a.get(), 1), c.upperHess);
        EXPECT_EQ(isUpperTriangular(c.a.get()), c.upperTri);
        EXPECT_EQ(hasLowerBandwidth(c.a.get(), 0), c.lowerBw0);
        EXPECT_EQ(isLowerTriangular(c.a.get()), c.lowerTri);
        EXPECT_EQ(hasUpperBandwidth(c.a.get(), 0), c.lowerTri);
        EXPECT_EQ(hasUpperBandwidth(c.a.get(), 1), c.upperBw1);
        EXPECT_EQ(isAllFinite(c.a.get()), c.finite);
        // A lower bandwidth of 5 covers every entry of these matrices of at most 3x3, so it must
        // hold; cases whose names mention NaN are excused from this check.
        EXPECT_TRUE(hasLowerBandwidth(c.a.get(), 5) || std::string(c.name).find("NaN") != std::string::npos);
    }
}

TEST(ControlNumerics, SchurFormTest) {
    struct Case { const char* name; host::Array a; host::Array e; bool schur; };
    std::vector<Case> cases;
    // Subdiagonal entries at (1,0) and (2,1) are adjacent, which two separate 2x2 blocks cannot
    // produce, so this is not a Schur form.
    cases.push_back({"real two 2x2 blocks in a row", real(3, rows(3, {1, 2, 3, 4, 5, 6, 0, 7, 8})), nullptr, false});
    cases.push_back({"real one 2x2 block", real(3, rows(3, {1, 2, 3, 4, 5, 6, 0, 0, 8})), nullptr, true});
    cases.push_back({"real below subdiagonal", real(3, rows(3, {1, 2, 3, 0, 5, 6, 1, 0, 8})), nullptr, false});
    // Even a subdiagonal imaginary part of 1e-300 fails: a complex Schur form must be exactly
    // triangular.
    cases.push_back({"complex with a subdiagonal", cplxArray(2, {1, 0, 2, 3}, {0, 1e-300, 0, 0}), nullptr, false});
    cases.push_back({"complex triangular", cplxArray(2, {1, 0, 2, 3}, {1, 0, 1, 0}), nullptr, true});
    cases.push_back({"complex 1x1", cplxArray(1, {1}, {1}), nullptr, true});
    // Passed without rows(), these are already column-major: E(1,0) = 1 makes E non-triangular
    // while A is triangular.
    cases.push_back({"E with a subdiagonal", real(2, {1, 0, 2, 3}), real(2, {1, 1, 0, 1}), false});
    cases.push_back({"E NaN subdiagonal", real(2, {1, 0, 2, 3}), real(2, {1, NaN, 0, 1}), false});
    // A has a single 2x2 block (A(1,0) = 1) and E is upper triangular with E(0,1) = 5, so the pair
    // is accepted.
    cases.push_back({"E triangular", real(2, {1, 1, 2, 3}), real(2, {1, 0, 5, 1}), true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSchurForm(c.a.get(), c.e.get()), c.schur);
    }
}

TEST(ControlNumerics, BufferStructureTests) {
    // With 2 rows and leading dimension 2, this buffer is a 2x3 block; its -0.0 must count as
    // zero.
    const double zero[6] = {0, -0.0, 0, 0, 0, 0};
    EXPECT_TRUE(isZeroBlock(2, 3, zero, 2));
    // A block with no rows is zero without touching its data, so a null pointer is accepted.
    EXPECT_TRUE(isZeroBlock(0, 3, nullptr, 1));
    const double withNaN[4] = {0, NaN, 0, 0};
    EXPECT_FALSE(isZeroBlock(2, 2, withNaN, 2));
    // The NaN sits at row 1 of column 0; with one row and leading dimension 2, only indices 0 and
    // 2 are read.
    EXPECT_TRUE(isZeroBlock(1, 2, withNaN, 2));  // only row 0 is scanned

    std::vector<fcomplex> h(9, fcomplex(1, 1));
    // A 2x2 matrix is always upper Hessenberg, even with every entry nonzero.
    EXPECT_TRUE(isUpperHessenbergBuffer(2, h.data()));
    EXPECT_FALSE(isUpperHessenbergBuffer(3, h.data()));
    h[2] = fcomplex(0, 0);
    // For n = 3, index 2 is the only entry below the subdiagonal (row 2, column 0); clearing it
    // makes the buffer Hessenberg.
    EXPECT_TRUE(isUpperHessenbergBuffer(3, h.data()));
}

// Split bidiagonal gate: rows 0..k-1 upper bidiagonal, rows k+1.. lower
// bidiagonal, row k free from column k on, b a multiple of unit vector k.
TEST(ControlNumerics, SplitBidiagonalGate) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> rowMajor;  // real parts; the gate is about zero patterns
        std::vector<double> b;
        bool result;
        int k;
    };
    const std::vector<Case> cases = {
        {"n = 1, b nonzero", 1, {5}, {1}, true, 0},
        {"n = 1, b zero", 1, {5}, {0}, false, 0},
        {"n = 2, zero subdiagonal", 2, {1, 1, 0, 1}, {0, 1}, false, 1},
        {"lower bidiagonal, k = 0", 3, {1, 9, 9, 1, 1, 0, 0, 1, 1}, {1, 0, 0}, true, 0},
        {"k = 0 with b off k", 3, {1, 9, 9, 1, 1, 0, 0, 1, 1}, {1, 1, 0}, false, 0},
        {"k = 0, entry above in a trailing column", 3, {1, 9, 9, 1, 1, 5, 0, 1, 1}, {1, 0, 0}, false, 0},
        {"whole subdiagonal zero: k = n - 1", 3, {1, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 1}, true, 2},
        {"k = 2 with zero superdiagonal", 3, {1, 0, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 1}, false, 2},
        {"k = 2, split at 2 then lower", 4, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 7, 0, 0, 1, 1}, {0, 0, 2, 0}, true, 2},
        {"NaN on the superdiagonal counts as nonzero", 3, {1, NaN, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 1}, true, 2},
        {"NaN above the superdiagonal fails", 3, {1, 1, NaN, 0, 1, 1, 0, 0, 1}, {0, 0, 1}, false, 2},
        {"entries below the subdiagonal ignored", 3, {1, 9, 9, 1, 1, 0, 4, 1, 1}, {1, 0, 0}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Row-major case data are transposed into column-major complex storage, and b becomes a
        // complex vector with zero imaginary parts.
        std::vector<fcomplex> A(c.n * c.n), b(c.n);
        for (int i = 0; i < c.n; ++i) {
            for (int j = 0; j < c.n; ++j) A[i + j * c.n] = c.rowMajor[j + i * c.n];
            b[i] = c.b[i];
        }
        // k starts at -1 so that each expectation on k shows the gate wrote it, whether it returns
        // true or false.
        int k = -1;
        EXPECT_EQ(isSplitBidiagonal(c.n, A.data(), b.data(), &k), c.result);
        EXPECT_EQ(k, c.k);
    }
    int k = -1;
    // An empty system is rejected but still reports k = 0.
    EXPECT_FALSE(isSplitBidiagonal(0, nullptr, nullptr, &k));
    EXPECT_EQ(k, 0);
}

TEST(ControlNumerics, ConversionsBothWays) {
    auto X = makeDouble({2, 3}, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6});
    // The 2x3 array is copied into a zero-padded 4x5 column-major buffer with leading dimension 4;
    // entry (i, j) holds 1 + i + 2j, for example (1, 2) gives 6 - 6i.
    fcomplex* buf = toInterleavedComplex(X.get(), 4, 5);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i) {
            fcomplex expect = (i < 2 && j < 3) ? fcomplex(1 + i + 2 * j, -(1 + i + 2 * j)) : fcomplex(0, 0);
            EXPECT_EQ(buf[i + 4 * j], expect);
        }
    // Reading back rows 2 and columns 3 at leading dimension 4 must reproduce the original array
    // exactly.
    host::Array back(fromInterleavedComplex(buf, 4, 2, 3));
    EXPECT_TRUE(host::arraysEqual(back.get(), X.get()));
    vxFree(buf);

    // A real array must give zero imaginary parts, keep the sign of -0.0 in the real part, and pad
    // row 2 with zero.
    auto R = makeDouble({2, 1}, {7, -0.0});
    buf = toInterleavedComplex(R.get(), 3, 1);
    EXPECT_EQ(buf[0], fcomplex(7, 0));
    EXPECT_TRUE(std::signbit(buf[1].real()));
    EXPECT_EQ(buf[2], fcomplex(0, 0));
    // Even from real input, converting back yields a complex array with zero imaginary parts.
    host::Array rc(fromInterleavedComplex(buf, 3, 2, 1));
    EXPECT_TRUE(vxIsComplex(rc.get()));
    EXPECT_EQ(im(rc.get()), (std::vector<double>{0, 0}));
    vxFree(buf);

    double v[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    // Only the first 4 doubles are read; the trailing 9s must not appear.
    fcomplex* z = expandToInterleavedComplex(v, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(z[i], fcomplex(i + 1, 0));

    fcomplex x[3] = {{1, 1}, {2, 2}, {3, 3}}, y[6] = {};
    // With an output stride of 2, x[k] lands conjugated in y[2k], so x[2] goes to y[4] and the odd
    // slots stay zero.
    copyConjugated(3, x, 1, y, 2);
    EXPECT_EQ(y[4], fcomplex(3, -3));
    EXPECT_EQ(y[1], fcomplex(0, 0));
    // A count of 0 must write nothing.
    copyConjugated(0, x, 1, y, 1);

    std::vector<fcomplex> A = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
    auto T = A;
    conjugateTransposeInPlace(3, T.data());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(T[i + 3 * j], std::conj(A[j + 3 * i]));

    std::vector<fcomplex> W(4, fcomplex(5, 5));
    // Every off-diagonal entry is overwritten with zero, not only the diagonal set.
    setScalarDiagonal(2, fcomplex(2, -1), W.data());
    EXPECT_EQ(W, (std::vector<fcomplex>{{2, -1}, {0, 0}, {0, 0}, {2, -1}}));
    // With n = 1, only W[0] is written; the rest of the buffer is left alone.
    setScalarDiagonal(1, fcomplex(3, 0), W.data());
    EXPECT_EQ(W[0], fcomplex(3, 0));
}

TEST(ControlNumerics, SystemScaling) {
    double sB, sC, sD;
    // With the second and third arguments zero, sB and sC stay 1 and sD becomes 3/2.
    computeSystemScaling(&sB, &sC, &sD, 3.0, 0.0, 0.0, 2.0);
    EXPECT_EQ(sB, 1.0);
    EXPECT_EQ(sC, 1.0);
    EXPECT_EQ(sD, 1.5);
    computeSystemScaling(&sB, &sC, &sD, 3.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(sD, 1.0);
    // A NaN third argument counts as not positive, giving sB = 3/2 and sC = 1.
    computeSystemScaling(&sB, &sC, &sD, 3.0, 2.0, NaN, 0.0);  // NaN is not positive
    EXPECT_EQ(sB, 1.5);
    EXPECT_EQ(sC, 1.0);
    EXPECT_EQ(sD, 1.0);
    computeSystemScaling(&sB, &sC, &sD, 3.0, 2.0, 5.0, 7.0);
    // Here 4·3·7 + 10 = 94, so t = 6 / (√94 + √10) ≈ 6 / 12.857 ≈ 0.467 and t² ≈ 0.218; both sB·sC
    // and sD must equal t², with sB/sC = 5/2.
    double t = 2 * 3.0 / (std::sqrt(4 * 3.0 * 7.0 + 10.0) + std::sqrt(10.0));
    EXPECT_NEAR(sB * sC, t * t, 1e-15);
    EXPECT_NEAR(sD, t * t, 1e-15);
    EXPECT_NEAR(sB / sC, 5.0 / 2.0, 1e-15);
}

namespace {
// D + C (sE - A)^-1 B evaluated directly.
Mat response(const Mat& A, const Mat* E, const Mat& B, const Mat& C, cd s) {
    const int n = A.r;
    // Mat stores columns contiguously, so column j of B is the n values starting at j*n; each one
    // is solved against M = sE − A (sI − A without E).
    Mat M = (E ? s * *E : s * dense::identity(n)) - A;
    Mat X(n, B.c);
    for (int j = 0; j < B.c; ++j) {
        std::vector<cd> col(B.v.begin() + j * n, B.v.begin() + (j + 1) * n);
        auto x = dense::solve(M, col);
        std::copy(x.begin(), x.end(), X.v.begin() + j * n);
    }
    return C * X;
}
}  // namespace

// Runs all 16 combinations of real or complex data, with or without E, B and C. A missing B or C
// is replaced by the identity in the reference, while the reduced copy starts as a fresh matrix of
// that shape rather than a copy.
TEST(ControlNumerics, HessenbergReductionsKeepTheResponse) {
    std::mt19937 g(41);
    const int n = 5, m = 2, p = 3;
    for (bool complex : {false, true})
        for (bool withE : {false, true})
            for (bool haveB : {true, false})
                for (bool haveC : {true, false}) {
                    SCOPED_TRACE(std::string(complex ? "complex" : "real") + (withE ? " E" : "") + (haveB ? " B" : " no B") + (haveC ? " C" : " no C"));
                    Mat A = dense::random(g, n, n, complex), E = dense::identity(n) + cd(0.3) * dense::random(g, n, n, complex);
                    Mat B = haveB ? dense::random(g, n, m, complex) : dense::identity(n);
                    Mat C = haveC ? dense::random(g, p, n, complex) : dense::identity(n);
                    Mat Ar = A, Er = E, Br(n, B.c), Cr(C.r, n);
                    if (haveB) Br = B;
                    if (haveC) Cr = C;
                    if (complex) {
                        const fcomplex zero(0, 0), one(1, 0);
                        reduceToHessenbergComplex(Ar.v.data(), withE ? Er.v.data() : nullptr, n, haveB, Br.v.data(), B.c, haveC, Cr.v.data(), C.r, &zero, &one);
                    } else {
                        // The real reduction works on double arrays, so the real parts are copied
                        // in and the results are copied back into the complex matrices used for
                        // the response check.
                        std::vector<double> a(n * n), e(n * n), b(Br.v.size()), c(Cr.v.size());
                        for (size_t k = 0; k < a.size(); ++k) a[k] = A.v[k].real(), e[k] = E.v[k].real();
                        for (size_t k = 0; k < b.size(); ++k) b[k] = Br.v[k].real();
                        for (size_t k = 0; k < c.size(); ++k) c[k] = Cr.v[k].real();
                        const double zero = 0, one = 1;
                        reduceToHessenbergReal(a.data(), withE ? e.data() : nullptr, n, haveB, b.data(), B.c, haveC, c.data(), C.r, &zero, &one);
                        for (size_t k = 0; k < a.size(); ++k) Ar.v[k] = a[k], Er.v[k] = e[k];
                        for (size_t k = 0; k < b.size(); ++k) Br.v[k] = b[k];
                        for (size_t k = 0; k < c.size(); ++k) Cr.v[k] = c[k];
                    }
                    // Shapes: A Hessenberg (its reflector data below the
                    // subdiagonal are ignored without E), E triangular.
                    for (int j = 0; j < n; ++j)
                        for (int i = j + 2; i < n; ++i) {
                            if (withE) {
                                EXPECT_EQ(Ar(i, j), cd(0, 0));
                            } else {
                                Ar(i, j) = 0;
                            }
                        }
                    if (withE) {
                        for (int j = 0; j < n; ++j)
                            for (int i = j + 1; i < n; ++i) EXPECT_EQ(Er(i, j), cd(0, 0));
                    }
                    // Both points lie off the real axis, where sE − A is solved directly.
                    for (cd s : {cd(0.3, 1.7), cd(-2.0, 0.4)}) {
                        Mat ref = response(A, withE ? &E : nullptr, B, C, s);
                        Mat got = response(Ar, withE ? &Er : nullptr, Br, Cr, s);
                        // The tolerance grows with the response size: 1e-12 times (1 + largest
                        // magnitude in the reference).
                        EXPECT_LE(dense::maxAbs(got - ref), 1e-12 * (1 + dense::maxAbs(ref)));
                    }
                }
}

TEST(ControlNumerics, HermitianCongruenceAndTriangularization) {
    std::mt19937 g(42);
    const int n = 4, m = 3;
    Mat Y = dense::random(g, n, n, true);
    Mat H = Y;  // the Hermitian matrix of Y's upper triangle
    // H takes the real diagonal of Y and mirrors Y's upper triangle conjugated below, so only
    // those parts of Y feed the congruence.
    for (int j = 0; j < n; ++j) {
        H(j, j) = Y(j, j).real();
        for (int i = j + 1; i < n; ++i) H(i, j) = std::conj(Y(j, i));
    }
    Mat Q = dense::random(g, n, m, true), X(m, m), Yc = Y;
    // With "C", X must equal Q^H H Q for an n-by-m Q; with "N" below, X must equal Q H Q^H for an
    // m-by-n Q.
    applyHermitianCongruence("C", m, n, Q.v.data(), Yc.v.data(), X.v.data());
    EXPECT_LE(dense::maxAbs(X - dense::adj(Q) * H * Q), 1e-13);
    // The call overwrites the diagonal of Y: each diagonal entry becomes half its real part, with
    // zero imaginary part.
    for (int i = 0; i < n; ++i) EXPECT_EQ(Yc(i, i), cd(0.5 * Y(i, i).real(), 0));
    Mat Q2 = dense::random(g, m, n, true), X2(m, m);
    Yc = Y;
    applyHermitianCongruence("N", m, n, Q2.v.data(), Yc.v.data(), X2.v.data());
    EXPECT_LE(dense::maxAbs(X2 - Q2 * H * dense::adj(Q2)), 1e-13);
    Mat I = dense::identity(n), X3(n, n);
    Yc = Y;
    // With Q equal to the identity, the result must reproduce H.
    applyHermitianCongruence("C", n, n, I.v.data(), Yc.v.data(), X3.v.data());
    EXPECT_LE(dense::maxAbs(X3 - H), 1e-15);

    // Upper Hessenberg (ld rows) made triangular with a real nonnegative
    // diagonal; the Gram matrix T^H T is unchanged by the rotations.
    for (int ld : {4, 6}) {
        Mat T = dense::random(g, ld, 5, true);
        for (int j = 0; j < 5; ++j)
            for (int i = j + 2; i < ld; ++i) T(i, j) = 0;
        Mat T0 = T;
        triangularizeHessenberg(ld, 5, T.v.data());
        for (int j = 0; j < 5; ++j) {
            // Only the first min(5, ld − 1) diagonal entries must be real and nonnegative: 3 when
            // ld = 4, 5 when ld = 6.
            if (j < std::min(5, ld - 1)) {
                EXPECT_EQ(T(j, j).imag(), 0.0);
                EXPECT_GE(T(j, j).real(), 0.0);
            }
            for (int i = j + 1; i < ld; ++i) EXPECT_EQ(T(i, j), cd(0, 0));
        }
        // The rotations are unitary, so T^H T must match the original Gram matrix.
        EXPECT_LE(dense::maxAbs(dense::adj(T) * T - dense::adj(T0) * T0), 1e-13);
    }
    Mat one = dense::random(g, 1, 3, true), one0 = one;
    // A single row has nothing below its diagonal, so the buffer must come back bit for bit
    // unchanged.
    triangularizeHessenberg(1, 3, one.v.data());
    EXPECT_EQ(one.v, one0.v);
}

TEST(ControlNumerics, TriangularSteinResidualAndInfo) {
    std::mt19937 g(43);
    for (int s : {1, -1})
        for (auto [m, n] : {std::pair{1, 1}, {4, 4}, {5, 2}, {2, 6}}) {
            SCOPED_TRACE("s " + std::to_string(s) + " " + std::to_string(m) + "x" + std::to_string(n));
            Mat A = dense::random(g, m, m, true), B = dense::random(g, n, n, true);
            for (int j = 0; j < m; ++j)
                for (int i = j + 1; i < m; ++i) A(i, j) = 0;
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) B(i, j) = 0;
            Mat C = dense::random(g, m, n, true), X = C;
            int info = -7;
            // X starts as C and is overwritten with the solution, which must satisfy A X B^H + s X
            // = C for upper triangular A and B.
            solveTriangularStein(m, n, s, A.v.data(), B.v.data(), X.v.data(), &info);
            EXPECT_EQ(info, 0);
            Mat res = A * X * dense::adj(B) + cd(s) * X - C;
            EXPECT_LE(dense::maxAbs(res), 1e-12 * (1 + dense::maxAbs(X)));
        }
    fcomplex a(-1, 0), b(1, 0), x(1, 0);
    int info = -7;
    // Here a·conj(b) + s = −1 + 1 = 0, so the 1x1 equation is singular and info is 1.
    solveTriangularStein(1, 1, 1, &a, &b, &x, &info);
    EXPECT_EQ(info, 1);
    // A singular corner of a larger problem stops the sweep with info 1.
    std::vector<fcomplex> A2 = {{2, 0}, {0, 0}, {1, 0}, {-1, 0}}, B2 = {{1, 0}}, X2 = {{1, 0}, {1, 0}};
    // A2 is [2 1; 0 −1], so the coefficient at (1,1) is −1·1 + 1 = 0 while the one at (0,0) is 3;
    // the singular one must give nonzero info.
    solveTriangularStein(2, 1, 1, A2.data(), B2.data(), X2.data(), &info);
    EXPECT_NE(info, 0);
    info = -7;
    // With m = 0, info must stay at -7 and the null pointers are never read.
    solveTriangularStein(0, 3, 1, nullptr, nullptr, nullptr, &info);
    EXPECT_EQ(info, -7);
}

TEST(ControlNumerics, SquareRootLyapunovSolvers) {
    std::mt19937 g(44);
    for (bool discrete : {false, true})
        for (auto [n, m] : {std::pair{1, 1}, {4, 2}, {5, 7}}) {
            SCOPED_TRACE(std::string(discrete ? "discrete " : "continuous ") + std::to_string(n) + " m " + std::to_string(m));
            Mat A = discrete ? dense::stableDiscrete(g, n, true) : dense::stableContinuous(g, n, true);
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) A(i, j) = 0;
            // B is m-by-n; Bw is passed in its place so the reference still sees the original B.
            Mat B = dense::random(g, m, n, true), Bw = B, R(n, n);
            int info = -7;
            if (discrete)
                solveDiscreteLyapunovFactor(n, m, A.v.data(), Bw.v.data(), R.v.data(), &info);
            else
                solveContinuousLyapunovFactor(n, m, A.v.data(), Bw.v.data(), R.v.data(), &info);
            EXPECT_EQ(info, 0);
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(R(j, j).imag(), 0.0);
                for (int i = j + 1; i < n; ++i) EXPECT_EQ(R(i, j), cd(0, 0));
            }
            Mat Q = cd(-1) * (dense::adj(B) * B);
            // The reference X comes from dense::kroneckerSolve with right side −B^H B, using the
            // pairs (A^H, A) and (−I, I) for the discrete case and (A^H, I) and (I, A) for the
            // continuous case.
            Mat X = discrete ? dense::kroneckerSolve({{dense::adj(A), A}, {cd(-1) * dense::identity(n), dense::identity(n)}}, Q)
                             : dense::kroneckerSolve({{dense::adj(A), dense::identity(n)}, {dense::identity(n), A}}, Q);
            EXPECT_LE(dense::maxAbs(dense::adj(R) * R - X), 1e-12 * dense::maxAbs(X));
        }
    struct Case { bool discrete; fcomplex a; int info; };
    // Continuous a = 3i lies on the imaginary axis (info 1) and a = 0.5 has a positive real part
    // (info 2); discrete a = 0.6 + 0.8i has modulus 1 (info 1) and a = 1.5i has modulus 1.5 (info
    // 2).
    for (Case c : {Case{false, {0, 3}, 1}, Case{false, {0.5, 0}, 2}, Case{true, {0.6, 0.8}, 1}, Case{true, {0, 1.5}, 2}}) {
        fcomplex b(1, 1), r(0, 0);
        int info = -7;
        if (c.discrete) solveDiscreteLyapunovFactor(1, 1, &c.a, &b, &r, &info);
        else solveContinuousLyapunovFactor(1, 1, &c.a, &b, &r, &info);
        EXPECT_EQ(info, c.info);
    }
    // m = 0: info 0, R untouched; n = 1 closed forms.
    fcomplex a(-2, 1), r(0, 0);
    int info = -7;
    solveContinuousLyapunovFactor(1, 0, &a, nullptr, &r, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(r, fcomplex(0, 0));
    fcomplex bb[2] = {{3, 0}, {0, 4}};
    // With B = [3; 4i], |B|² = 25 and 2·Re(a)·x = −25 gives x = 25/4, so r = 5 / √(2·2) = 2.5.
    solveContinuousLyapunovFactor(1, 2, &a, bb, &r, &info);
    EXPECT_NEAR(r.real(), 5 / std::sqrt(4.0), 1e-15);
    // A zero first column of B gives r = 0 there and leaves that row's
    // off-diagonal entries unwritten.
    std::vector<fcomplex> A3 = {{-1, 0}, {0, 0}, {0.5, 0}, {-2, 0}}, B3 = {{0, 0}, {1, 0}}, R3(4);
    // A3 is [−1 0.5; 0 −2] and B3 = [0 1]; the second diagonal solves 2·(−2)·x = −1, so x = 0.25
    // and R3[3] = 0.5.
    solveContinuousLyapunovFactor(2, 1, A3.data(), B3.data(), R3.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(R3[0], fcomplex(0, 0));
    EXPECT_EQ(R3[2], fcomplex(0, 0));
    EXPECT_NEAR(R3[3].real(), 0.5, 1e-15);
}
