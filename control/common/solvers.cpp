// ControlNumerics, second half: system scaling, Hessenberg reductions, the
// Hermitian back-transformation and the triangular Stein and square-root
// Lyapunov solvers.
#include <algorithm>
#include <cmath>

#include "control_numerics.h"
#include "xtn_api.h"

namespace ControlNumerics {

namespace {

const int kOne = 1;
const fcomplex kZ1(1.0, 0.0);

inline size_t sz(int v) { return v > 0 ? static_cast<size_t>(v) : 0; }
template <typename T>
T* alloc(size_t count) {
    // A zero count still asks for one element, so vxCalloc is never asked for zero elements.
    return static_cast<T*>(vxCalloc(count ? count : 1, sizeof(T)));
}
inline ptrdiff_t at(int i, int j, int ld) { return i + static_cast<ptrdiff_t>(j) * ld; }

[[noreturn]] void reductionFailed() {
    xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Reduction to Hessenberg form failed.");
}
inline void check(int info) {
    if (info != 0) reductionFailed();
}

// Runs call(work, lwork) first as a workspace query (lwork = -1), then with
// a workspace of the returned optimal size; returns the second call's info
// or the query's when it failed.
template <typename T, typename Call>
int withWorkspace(Call call) {
    // With lwork = -1 the routine only writes its optimal workspace size into query[0]. Its real
    // part is taken, which also serves the complex routines, and at least 1 is kept.
    T query[1] = {T(0)};
    int lwork = -1;
    int info = call(query, &lwork);
    if (info != 0) return info;
    lwork = std::max(1, static_cast<int>(std::real(query[0])));
    T* work = alloc<T>(sz(lwork));
    info = call(work, &lwork);
    vxFree(work);
    return info;
}

// B (n x n, leading dimension n) := B^T in place by row/column exchanges.
void transposeInPlace(int n, double* B) {
    for (int i = 1; i < n; ++i) dswap_(&i, B + i, &n, B + at(0, i, n), &kOne);
}

// The LAPACK routines of the Hessenberg reduction for one element type. The
// adjoint is the transpose for real data and the conjugate transpose for
// complex data, so both types run the same steps.
template <typename T>
struct HessenbergRoutines;
template <>
struct HessenbergRoutines<double> {
    static constexpr const char* adj = "T";
    template <class... A> static void gehrd(A... a) { dgehrd_(a...); }
    template <class... A> static void ormhr(A... a) { dormhr_(a...); }
    template <class... A> static void orghr(A... a) { dorghr_(a...); }
    template <class... A> static void geqrf(A... a) { dgeqrf_(a...); }
    template <class... A> static void ormqr(A... a) { dormqr_(a...); }
    template <class... A> static void org2r(A... a) { dorg2r_(a...); }
    template <class... A> static void gghrd(A... a) { dgghrd_(a...); }
    template <class... A> static void gemm(A... a) { dgemm_(a...); }
    static void adjointInPlace(int n, double* B) { transposeInPlace(n, B); }
};
template <>
struct HessenbergRoutines<fcomplex> {
    static constexpr const char* adj = "C";
    template <class... A> static void gehrd(A... a) { zgehrd_(a...); }
    template <class... A> static void ormhr(A... a) { zunmhr_(a...); }
    template <class... A> static void orghr(A... a) { zunghr_(a...); }
    template <class... A> static void geqrf(A... a) { zgeqrf_(a...); }
    template <class... A> static void ormqr(A... a) { zunmqr_(a...); }
    template <class... A> static void org2r(A... a) { zung2r_(a...); }
    template <class... A> static void gghrd(A... a) { zgghrd_(a...); }
    template <class... A> static void gemm(A... a) { zgemm_(a...); }
    static void adjointInPlace(int n, fcomplex* B) { conjugateTransposeInPlace(n, B); }
};

// Leading dimensions are at least 1, as LAPACK requires even for empty
// operands (a system without outputs has p = 0).
template <typename T>
void reduceToHessenberg(T* A, T* E, int n, unsigned char haveB, T* B, int m, unsigned char haveC, T* C, int p,
                        const T* zero, const T* one) {
    using H = HessenbergRoutines<T>;
    if (n <= 0) return;
    const int ldp = std::max(1, p);
    const int ilo = 1;
    T* tau = alloc<T>(sz(n));
    if (!E) {
        check(withWorkspace<T>([&](T* w, int* lw) {
            int info;
            // A now holds the Hessenberg matrix, with the reflectors of Q stored below its first
            // subdiagonal and their scalars in tau. The calls below read Q from there, so A must
            // not be cleared before them.
            H::gehrd(&n, &ilo, &n, A, &n, tau, w, lw, &info);
            return info;
        }));
        if (haveB) {
            check(withWorkspace<T>([&](T* w, int* lw) {
                int info;
                H::ormhr("L", H::adj, &n, &m, &ilo, &n, A, &n, tau, B, &n, w, lw, &info, 1, 1);
                return info;
            }));
        } else {
            // Without B, the reflectors are copied into B, expanded there into Q and replaced by
            // its adjoint, so B needs room for n x n.
            std::copy(A, A + sz(n) * sz(n), B);
            check(withWorkspace<T>([&](T* w, int* lw) {
                int info;
                H::orghr(&n, &ilo, &n, B, &n, tau, w, lw, &info);
                return info;
            }));
            H::adjointInPlace(n, B);
        }
        if (haveC) {
            check(withWorkspace<T>([&](T* w, int* lw) {
                int info;
                H::ormhr("R", "N", &p, &n, &ilo, &n, A, &n, tau, C, &ldp, w, lw, &info, 1, 1);
                return info;
            }));
        } else {
            std::copy(A, A + sz(n) * sz(n), C);
            check(withWorkspace<T>([&](T* w, int* lw) {
                int info;
                H::orghr(&n, &ilo, &n, C, &n, tau, w, lw, &info);
                return info;
            }));
        }
        vxFree(tau);
        return;
    }

    check(withWorkspace<T>([&](T* w, int* lw) {
        int info;
        // With E, the first step is a QR factorization E = Q R. It leaves R on and above E's
        // diagonal and the reflectors below it.
        H::geqrf(&n, &n, E, &n, tau, w, lw, &info);
        return info;
    }));
    check(withWorkspace<T>([&](T* w, int* lw) {
        int info;
        H::ormqr("L", H::adj, &n, &n, &n, E, &n, tau, A, &n, w, lw, &info, 1, 1);
        return info;
    }));
    if (haveB) {
        check(withWorkspace<T>([&](T* w, int* lw) {
            int info;
            H::ormqr("L", H::adj, &n, &m, &n, E, &n, tau, B, &n, w, lw, &info, 1, 1);
            return info;
        }));
    } else {
        std::copy(E, E + sz(n) * sz(n), B);
        T* work = alloc<T>(sz(n));
        int info;
        // Forms Q from E's reflectors with the unblocked routine, whose workspace is n, so no size
        // query is needed.
        H::org2r(&n, &n, &n, B, &n, tau, work, &info);
        vxFree(work);
        check(info);
        H::adjointInPlace(n, B);
    }
    T* Q1 = alloc<T>(sz(n) * sz(n));
    T* Z1 = alloc<T>(sz(n) * sz(n));
    T* W = alloc<T>(std::max(sz(n) * sz(m), sz(n) * sz(p)));
    int info;
    // With "I", "I" the routine starts Q1 and Z1 from the identity, reduces (A, R) to
    // Hessenberg-triangular form and accumulates its rotations in them.
    H::gghrd("I", "I", &n, &ilo, &n, A, &n, E, &n, Q1, &n, Z1, &n, &info, 1, 1);
    check(info);
    std::copy(B, B + sz(n) * sz(m), W);
    // B is copied to W first because the product must not write its own input. The result is B :=
    // Q1^H (Q^H B), so a B that held Q^H ends as (Q Q1)^H.
    H::gemm(H::adj, "N", &n, &m, &n, one, Q1, &n, W, &n, zero, B, &n, 1, 1);
    vxFree(Q1);
    if (haveC) {
        std::copy(C, C + sz(p) * sz(n), W);
        H::gemm("N", "N", &p, &n, &n, one, W, &ldp, Z1, &n, zero, C, &ldp, 1, 1);
    } else {
        std::copy(Z1, Z1 + sz(n) * sz(n), C);
    }
    vxFree(Z1);
    vxFree(W);
    vxFree(tau);
}

}  // namespace

// When both B and C norms are positive, sB * sC = t^2 = sD, and the scaled norms sB*nB and sC*nC
// both equal t*g. With nA = 1, nB = 1, nC = 4 and nD = 0: f = 2, g = 2, h = 2, t = 0.5, so sB = 1,
// sC = 0.25, sD = 0.25, and both scaled norms are 1 = nA.
void computeSystemScaling(double* sB, double* sC, double* sD, double nA, double nB, double nC,
                          double nD) {
    // In the other two branches, each positive norm among B, C and D is scaled to nA, and a zero
    // norm gets scale 1 instead of being divided by.
    if (nB > 0 && nC > 0) {
        double f = std::sqrt(nC / nB);
        double g = std::sqrt(nB * nC);
        double h = std::sqrt(4 * nA * nD + nB * nC);
        double t = 2 * nA / (h + g);
        *sB = f * t;
        *sC = t / f;
        *sD = t * t;
    } else if (nB > 0) {
        *sB = nA / nB;
        *sC = 1;
        *sD = nD > 0 ? nA / nD : 1;
    } else {
        *sB = 1;
        *sC = nC > 0 ? nA / nC : 1;
        *sD = nD > 0 ? nA / nD : 1;
    }
}

void reduceToHessenbergReal(double* A, double* E, int n, unsigned char haveB, double* B, int m,
                            unsigned char haveC, double* C, int p, const double* zero,
                            const double* one) {
    reduceToHessenberg(A, E, n, haveB, B, m, haveC, C, p, zero, one);
}

void reduceToHessenbergComplex(fcomplex* A, fcomplex* E, int n, unsigned char haveB,
                               fcomplex* B, int m, unsigned char haveC, fcomplex* C, int p,
                               const fcomplex* zero, const fcomplex* one) {
    reduceToHessenberg(A, E, n, haveB, B, m, haveC, C, p, zero, one);
}

void triangularizeHessenberg(int ld, int n, fcomplex* A) {
    // Rotates rows j and j + 1 for each j. With ld rows only ld - 1 such pairs exist, so for ld =
    // 3 and n = 5 two steps run.
    const int steps = std::min(n, ld - 1);
    for (int j = 0; j < steps; ++j) {
        double c;
        fcomplex s, r;
        fcomplex* rowj = A + at(j, j, ld);
        fcomplex* rowj1 = A + at(j + 1, j, ld);
        // zlartg gives c and s so that the rotation takes (A(j, j), A(j+1, j)) to (r, 0). zrot
        // then applies it to both rows from column j on, stepping by ld along a row.
        zlartg_(rowj, rowj1, &c, &s, &r);
        int len = n - j;
        zrot_(&len, rowj, &ld, rowj1, &ld, &c, &s);
        double d = dznrm2_(&kOne, rowj, &kOne);
        // Scaling row j by conj(a)/|a| makes its diagonal entry real and nonnegative, while a zero
        // entry is left as it is rather than divided by. The two assignments after the scaling
        // clear any rounding left in the imaginary part and in the eliminated entry.
        if (d > 0) {
            fcomplex f = std::conj(*rowj) / d;
            zscal_(&len, &f, rowj, &ld);
        }
        *rowj = fcomplex(rowj->real(), 0.0);
        *rowj1 = fcomplex(0.0, 0.0);
    }
}

void applyHermitianCongruence(const char* trans, int m, int n, const fcomplex* Q, fcomplex* Y,
                              fcomplex* X) {
    if (m <= 0 || n <= 0) return;
    // Y's upper triangle with a halved real diagonal is the U for which Y = U + U^H: a diagonal
    // entry 3 becomes 1.5, and 1.5 + 1.5 restores it.
    for (int i = 0; i < n; ++i) Y[at(i, i, n)] = fcomplex(Y[at(i, i, n)].real(), 0.0);
    const fcomplex half(0.5, 0.0);
    int diagStride = n + 1;
    zscal_(&n, &half, Y, &diagStride);
    int count = m * n;
    fcomplex* W = alloc<fcomplex>(sz(count));
    zcopy_(&count, Q, &kOne, W, &kOne);
    const double realZero = 0.0;
    // Only the exact string "C" takes this branch. Here W := U Q, and the rank-2k update gives Q^H
    // W + W^H Q = Q^H Y Q in X's upper triangle; the other branch forms Q U and Q Y Q^H the same
    // way.
    if (trans[0] == 'C' && trans[1] == '\0') {
        ztrmm_("L", "U", "N", "N", &n, &m, &kZ1, Y, &n, W, &n, 1, 1, 1, 1);
        zher2k_("U", "C", &m, &n, &kZ1, Q, &n, W, &n, &realZero, X, &m, 1, 1);
    } else {
        ztrmm_("R", "U", "N", "N", &m, &n, &kZ1, Y, &n, W, &m, 1, 1, 1, 1);
        zher2k_("U", "N", &m, &n, &kZ1, Q, &m, W, &m, &realZero, X, &m, 1, 1);
    }
    vxFree(W);
    for (int j = 1; j < m; ++j)
        for (int i = 0; i < j; ++i) X[at(j, i, m)] = std::conj(X[at(i, j, m)]);
}

// Solves backwards from the bottom-right corner. Each of the min(m, n) - 1 steps fixes entry (p,
// q), then the rest of column q above it and the rest of row p left of it, and removes their share
// from the unsolved leading block. For m = 3 and n = 5 the corners are (2, 4) and (1, 3), leaving
// row 0 over columns 0 to 2.
void solveTriangularStein(int m, int n, int s, const fcomplex* A, const fcomplex* B,
                          fcomplex* X, int* info) {
    const int k = std::min(m, n);
    if (k <= 0) return;
    *info = 0;
    const double sd = static_cast<double>(s);
    const fcomplex sI(sd, 0.0);
    const fcomplex minusOne(-1.0, 0.0);
    // vec holds one conjugated row of up to n entries. W holds a shifted triangle of order up to
    // max(m, n), or, once a solve is done, the triangle's product with its solution.
    fcomplex* vec = alloc<fcomplex>(sz(m) + sz(n) + 1);
    fcomplex* W = alloc<fcomplex>(sz(std::max(m, n)) * sz(std::max(m, n)));
    auto done = [&] {
        vxFree(vec);
        vxFree(W);
    };
    // W (order ord, leading dimension ord) := s I + f * triu(T(0..ord-1, 0..ord-1)).
    auto shiftedTriangle = [&](int ord, fcomplex f, const fcomplex* T, int ldt) {
        setScalarDiagonal(static_cast<unsigned>(ord), sI, W);
        for (int c = 0; c < ord; ++c) {
            int len = c + 1;
            zaxpy_(&len, &f, T + at(0, c, ldt), &kOne, W + at(0, c, ord), &kOne);
        }
    };
    for (int j = 1; j < k; ++j) {
        int p = m - j, q = n - j;
        const fcomplex a = A[at(p, p, m)], b = B[at(q, q, n)];
        fcomplex d = a * std::conj(b) + sI;
        if (d.real() == 0.0 && d.imag() == 0.0) {
            *info = 1;
            return done();
        }
        fcomplex& xpq = X[at(p, q, m)];
        ztrsv_("U", "N", "N", &kOne, &d, &kOne, &xpq, &kOne, 1, 1, 1);
        const fcomplex* Acol = A + at(0, p, m);
        const fcomplex* Bcol = B + at(0, q, n);
        fcomplex alpha = -xpq;
        // zgerc adds alpha x y^H, so the leading p x q block loses x(p, q) times A's column p
        // times the adjoint of B's column q.
        zgerc_(&p, &q, &alpha, Acol, &kOne, Bcol, &kOne, X, &m);

        // Column q above the corner.
        const fcomplex cb = std::conj(b);
        shiftedTriangle(p, cb, A, m);
        fcomplex f = -(cb * xpq);
        zaxpy_(&p, &f, Acol, &kOne, X + at(0, q, m), &kOne);
        // Solves (s I + conj(b) A11) x = rhs for column q above the corner. A zero diagonal entry
        // in that triangle sets info to its index and ends the call.
        ztrtrs_("U", "N", "N", &p, &kOne, W, &p, X + at(0, q, m), &m, info, 1, 1, 1);
        if (*info != 0) return done();
        // The triangle is no longer needed, so W is reused for A11 x, whose product with B's
        // column q is then removed from the block.
        zcopy_(&p, X + at(0, q, m), &kOne, W, &kOne);
        ztrmv_("U", "N", "N", &p, A, &m, W, &kOne, 1, 1, 1);
        zgerc_(&p, &q, &minusOne, W, &kOne, Bcol, &kOne, X, &m);

        // Row p left of the corner, solved for its conjugate.
        const fcomplex ca = std::conj(a);
        shiftedTriangle(q, ca, B, n);
        copyConjugated(static_cast<unsigned>(q), X + at(p, 0, m), m, vec, 1);
        f = -std::conj(a * xpq);
        zaxpy_(&q, &f, Bcol, &kOne, vec, &kOne);
        ztrtrs_("U", "N", "N", &q, &kOne, W, &q, vec, &q, info, 1, 1, 1);
        if (*info != 0) return done();
        zcopy_(&q, vec, &kOne, W, &kOne);
        ztrmv_("U", "N", "N", &q, B, &n, W, &kOne, 1, 1, 1);
        zgerc_(&p, &q, &minusOne, Acol, &kOne, W, &kOne, X, &m);
        copyConjugated(static_cast<unsigned>(q), vec, 1, X + at(p, 0, m), m);
    }
    // The remaining strip: one row (m < n) or one column (m >= n).
    if (m < n) {
        int ord = n - m + 1;
        shiftedTriangle(ord, std::conj(A[0]), B, n);
        copyConjugated(static_cast<unsigned>(ord), X, m, vec, 1);
        ztrtrs_("U", "N", "N", &ord, &kOne, W, &ord, vec, &ord, info, 1, 1, 1);
        copyConjugated(static_cast<unsigned>(ord), vec, 1, X, m);
    } else {
        // Base case: with m = n = 1, W = s + conj(b) a and x = c / (a conj(b) + s), so a = 2, b =
        // 1, s = 1 and c = 6 give x = 2. This last solve's info is returned as it is.
        int ord = m - n + 1;
        shiftedTriangle(ord, std::conj(B[0]), A, m);
        ztrtrs_("U", "N", "N", &ord, &kOne, W, &ord, X, &m, info, 1, 1, 1);
    }
    done();
}

void solveContinuousLyapunovFactor(int n, int m, const fcomplex* A, fcomplex* B, fcomplex* R,
                                   int* info) {
    *info = 0;
    // With no rows in B the factor is zero: info is 0 and R, zero-filled on entry, is left
    // untouched.
    if (m == 0) return;
    fcomplex* w = alloc<fcomplex>(sz(n));
    fcomplex* W = alloc<fcomplex>(sz(n) * sz(n));
    for (int j = 0; j < n; ++j) {
        const fcomplex a = A[at(j, j, n)];
        fcomplex* b = B + at(0, j, m);
        int k = n - 1 - j;
        // A NaN real part takes neither branch and runs on.
        if (a.real() >= 0.0) {
            *info = a.real() == 0.0 ? 1 : 2;
            break;
        }
        // For a = -2 and a column of norm 2, r = 2 / sqrt(4) = 1, which matches x = 1 solving
        // conj(a) x + x a + 4 = 0. A break above leaves R's rows from j on zero.
        double r = dznrm2_(&m, b, &kOne) / std::sqrt(-2.0 * a.real());
        R[at(j, j, n)] = fcomplex(r, 0.0);
        if (k == 0) break;
        if (r != 0.0) {
            copyConjugated(static_cast<unsigned>(k), A + at(j, j + 1, n), n, w, 1);
            fcomplex alpha(-1.0 / r, 0.0), beta(-r, 0.0);
            fcomplex* B2 = B + at(0, j + 1, m);
            // This gives w := -(1/r) B2^H b - r conj(A(j, j+1:)). Since W = conj(a) I + A22 is
            // solved in its adjoint, the system is (A22^H + a I) y = w, and B2 then loses (1/r) b
            // y^H.
            zgemv_("C", &m, &k, &alpha, B2, &m, b, &kOne, &beta, w, &kOne, 1);
            const fcomplex ca = std::conj(a);
            for (int c = 0; c < k; ++c)
                for (int i = 0; i < k; ++i) W[at(i, c, k)] = i == c ? ca : fcomplex(0.0, 0.0);
            for (int c = 0; c < k; ++c)
                zaxpy_(&k, &kZ1, A + at(j + 1, j + 1 + c, n), &kOne, W + at(0, c, k), &kOne);
            int solveInfo;
            ztrtrs_("U", "C", "N", &k, &kOne, W, &k, w, &k, &solveInfo, 1, 1, 1);
            copyConjugated(static_cast<unsigned>(k), w, 1, R + at(j, j + 1, n), n);
            zgerc_(&m, &k, &alpha, b, &kOne, w, &kOne, B2, &m);
        }
    }
    vxFree(w);
    vxFree(W);
}

void solveDiscreteLyapunovFactor(int n, int m, const fcomplex* A, fcomplex* B, fcomplex* R,
                                 int* info) {
    *info = 0;
    if (m == 0) return;
    fcomplex* u = alloc<fcomplex>(sz(n));
    fcomplex* v = alloc<fcomplex>(sz(n));
    fcomplex* w = alloc<fcomplex>(sz(n));
    fcomplex* W = alloc<fcomplex>(sz(n) * sz(n));
    fcomplex* tau = alloc<fcomplex>(sz(std::min(m, n)));
    // B is first replaced by the triangle of its QR factorization, so beta = B(0, j) and the
    // trailing part of row 0 are read from that triangle. The orthogonal factor is not needed, so
    // tau is freed at once.
    withWorkspace<fcomplex>([&](fcomplex* work, int* lw) {
        int qrInfo;
        zgeqrf_(&m, &n, B, &m, tau, work, lw, &qrInfo);
        return qrInfo;
    });
    vxFree(tau);
    for (int j = 0; j < n; ++j) {
        const fcomplex a = A[at(j, j, n)];
        const fcomplex beta = B[at(0, j, m)];
        int k = n - 1 - j;
        // This is the modulus of a, and 1 - |a|^2 must be positive. For a = 0.5 and beta = 1, r =
        // 1 / sqrt(0.75), about 1.1547, and x = 4/3 solves |a|^2 x - x + 1 = 0.
        double absA = dznrm2_(&kOne, &a, &kOne);
        if (absA >= 1.0) {
            *info = absA == 1.0 ? 1 : 2;
            break;
        }
        double r = dznrm2_(&kOne, &beta, &kOne) / std::sqrt(1.0 - absA * absA);
        R[at(j, j, n)] = fcomplex(r, 0.0);
        if (k == 0) break;
        fcomplex* Brow = B + at(0, j + 1, m);
        if (r != 0.0) {
            copyConjugated(static_cast<unsigned>(k), A + at(j, j + 1, n), n, u, 1);
            copyConjugated(static_cast<unsigned>(k), Brow, m, v, 1);
            // v is kept in a copy because it is rebuilt below. Then w := (beta/r) v + r a u, where
            // u is the conjugated row j of A past the diagonal.
            zcopy_(&k, v, &kOne, w, &kOne);
            fcomplex f = beta / r;
            zscal_(&k, &f, w, &kOne);
            f = r * a;
            zaxpy_(&k, &f, u, &kOne, w, &kOne);
            const fcomplex mca = -std::conj(a);
            for (int c = 0; c < k; ++c)
                for (int i = 0; i < k; ++i)
                    W[at(i, c, k)] = i == c ? fcomplex(1.0, 0.0) : fcomplex(0.0, 0.0);
            const fcomplex* A22 = A + at(j + 1, j + 1, n);
            for (int c = 0; c < k; ++c)
                zaxpy_(&k, &mca, A22 + at(0, c, n), &kOne, W + at(0, c, k), &kOne);
            int solveInfo;
            // W = I - conj(a) A22 is solved in its adjoint, (I - a A22^H) y = w, and conj(y)
            // becomes row j of R past the diagonal.
            ztrtrs_("U", "C", "N", &k, &kOne, W, &k, w, &k, &solveInfo, 1, 1, 1);
            copyConjugated(static_cast<unsigned>(k), w, 1, R + at(j, j + 1, n), n);
            f = std::conj(a);
            zscal_(&k, &f, v, &kOne);
            f = -std::conj(beta);
            zaxpy_(&k, &f, u, &kOne, v, &kOne);
            f = -std::conj(beta) / r;
            zgemv_("C", &k, &k, &f, A22, &n, w, &kOne, &kZ1, v, &kOne, 1);
            copyConjugated(static_cast<unsigned>(k), v, 1, Brow, m);
        }
        // Read from row 0, B's trailing columns form an upper Hessenberg block. The rotations make
        // it upper triangular, so B(0, j + 1) is the next beta; this runs even when r = 0.
        triangularizeHessenberg(m, k, Brow);
    }
    vxFree(u);
    vxFree(v);
    vxFree(w);
    vxFree(W);
}

}  // namespace ControlNumerics
