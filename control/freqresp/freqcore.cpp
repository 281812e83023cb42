// freqcore(A, B, C, D, E, s): the response H = D + C (sE - A)^-1 B of a
// state-space or descriptor model at one complex point s, the intermediate
// solutions X = (A - sE)^-1 B and W = C (A - sE)^-1, and an estimate of the
// relative rounding error of H. The model is not reduced: the shifted matrix
// M = A - sE is solved by the cheapest direct method its structure allows
// (split bidiagonal recurrences, Hessenberg LU, general LU).
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "../checks/double_input.h"
#include "control_numerics.h"
#include "fortran/slicot.h"
#include "split_bidiagonal.h"
#include "xtn_api.h"

using freqresp::abs1;
using freqresp::cplx;

namespace {

const int kOne = 1;
const double kUnit = 2.220446049250313e-16;  // 2^-52
const double kInf = std::numeric_limits<double>::infinity();

template <typename T>
T* scratch(size_t count) {
    return static_cast<T*>(vxCalloc(count ? count : 1, sizeof(T)));
}
inline ptrdiff_t at(int i, int j, int ld) { return i + static_cast<ptrdiff_t>(j) * ld; }

// Rewrites the n x n complex buffer in place as the real n x n matrix of the
// entry magnitudes |Re| + |Im| (same leading dimension). Entry i moves to
// double i, never past the complex entry it reads, so a forward pass is safe.
double* magnitudesInPlace(int n, cplx* Z) {
    double* out = reinterpret_cast<double*>(Z);
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    for (size_t i = 0; i < count; ++i) out[i] = abs1(Z[i]);
    return out;
}

struct Sizes {
    int n, m, p;
    bool haveE;
};

// x1_i = sum_j |X_ij| (rows of |X|), w1_j = sum_q |W_qj| (columns of |W|).
void magnitudeSums(const Sizes& z, const cplx* X, const cplx* W, double* x1, double* w1) {
    for (int i = 0; i < z.n; ++i) {
        double s = 0.0;
        for (int j = 0; j < z.m; ++j) s += abs1(X[at(i, j, z.n)]);
        x1[i] = s;
    }
    for (int j = 0; j < z.n; ++j) {
        double s = 0.0;
        for (int q = 0; q < z.p; ++q) s += abs1(W[at(q, j, z.p)]);
        w1[j] = s;
    }
}

// First bound of the structured path: w1 . (T x1), T the magnitudes of M
// (plus |s| |E|, or |s| on the diagonal) on the split bidiagonal pattern.
double structuredFirstBound(const Sizes& z, int k, const cplx* M, const cplx* E, double absS,
                            const cplx* X, const cplx* W) {
    const int n = z.n;
    double* x1 = scratch<double>(2 * static_cast<size_t>(n));
    double* w1 = x1 + n;
    double* y = scratch<double>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x1[i] = abs1(X[i]);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int q = 0; q < z.p; ++q) s += abs1(W[at(q, j, z.p)]);
        w1[j] = s;
    }
    auto t = [&](int i, int j) {
        double v = abs1(M[at(i, j, n)]);
        if (E)
            v += absS * abs1(E[at(i, j, n)]);
        else if (i == j)
            v += absS;
        return v;
    };
    for (int i = 0; i < n; ++i) {
        const int first = i < k ? i : (i == k ? k : i - 1);
        const int last = i < k ? i + 1 : (i == k ? n - 1 : i);
        double s = 0.0;
        for (int j = first; j <= last; ++j) s += t(i, j) * x1[j];
        y[i] = s;
    }
    const double beta1 = ddot_(&n, w1, &kOne, y, &kOne);
    vxFree(y);
    vxFree(x1);
    return beta1;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 4) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs.");
    if (nrhs != 6) xtnErrMsgIdAndTxt("control:InputArguments", "FREQCORE expects 6 input arguments.");
    const vxArray *A = prhs[0], *B = prhs[1], *C = prhs[2], *D = prhs[3], *E = prhs[4],
                  *S = prhs[5];
    const size_t n = vxGetN(A);
    if (vxGetM(A) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A matrix must be square.");
    if (vxGetM(B) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and B must have the same number of rows.");
    const size_t m = vxGetN(B);
    if (vxGetN(C) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and C must have the same number of columns.");
    const size_t p = vxGetM(C);
    if (vxGetM(D) != p)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "C and D must have the same number of rows.");
    if (vxGetN(D) != m)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "B and D must have the same number of columns.");
    const bool haveE = vxGetN(E) > 0;
    if (haveE && (vxGetM(E) != n || vxGetN(E) != n))
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and E matrices must be of the same size.");
    // The data are read as doubles: other classes would be read past their end.
    control_checks::requireDoubleInputs(6, prhs);
    if (vxIsEmpty(S)) xtnErrMsgIdAndTxt("control:InputArguments", "The point s must not be empty.");

    const Sizes z{static_cast<int>(n), static_cast<int>(m), static_cast<int>(p), haveE};
    const int N = z.n, Mc = z.m, P = z.p;
    const int ldn = N > 1 ? N : 1, ldp = P > 1 ? P : 1;
    const cplx s(vxGetPr(S)[0], vxIsComplex(S) ? vxGetPi(S)[0] : 0.0);
    const bool wantBound = nlhs == 4;

    cplx* Mb = ControlNumerics::toInterleavedComplex(A, N, N);
    cplx* Bb = ControlNumerics::toInterleavedComplex(B, N, Mc);
    cplx* Cb = ControlNumerics::toInterleavedComplex(C, P, N);
    cplx* Hb = ControlNumerics::toInterleavedComplex(D, P, Mc);
    cplx* Eb = haveE ? ControlNumerics::toInterleavedComplex(E, N, N) : nullptr;
    cplx* X = scratch<cplx>(n * m);
    cplx* W = scratch<cplx>(p * n);
    double beta1 = 0.0, beta2 = 0.0;

    if (N >= 1) {
        const double absS = abs1(s);
        if (haveE) {
            const int count = N * N;
            const cplx minusS = -s;
            zaxpy_(&count, &minusS, Eb, &kOne, Mb, &kOne);
        } else {
            for (int i = 0; i < N; ++i) Mb[at(i, i, N)] -= s;
        }
        const bool hessenberg = ControlNumerics::isUpperHessenbergBuffer(N, Mb);
        int k = 0;
        if (hessenberg && N >= 2 && Mc == 1 && ControlNumerics::isSplitBidiagonal(N, Mb, Bb, &k)) {
            freqresp::solveSplitBidiagonal(N, P, k, Mb, Bb, Cb, X, W, &beta2);
            if (nlhs >= 1) beta1 = structuredFirstBound(z, k, Mb, Eb, absS, X, W);
        } else {
            int* ipiv = scratch<int>(n);
            int info = 0;
            if (!hessenberg) {
                zgetrf_(&N, &N, Mb, &N, ipiv, &info);
                if (info < 0)
                    xtnErrMsgIdAndTxt("control:UnexpectedFailure", "LU factorization failed.");
            } else {
                // A zero pivot is not an error: the response becomes infinite.
                mb02sz_(&N, Mb, &N, ipiv, &info);
            }
            if (N * Mc > 0) {
                std::copy(Bb, Bb + n * m, X);
                if (hessenberg)
                    mb02rz_("N", &N, &Mc, Mb, &N, ipiv, X, &N, &info, 1);
                else
                    zgetrs_("N", &N, &Mc, Mb, &N, ipiv, X, &N, &info, 1);
            }
            // W matters only as an output and for the bound.
            if (N * P > 0 && (nlhs >= 3 || wantBound)) {
                if (hessenberg) {
                    cplx* Ct = scratch<cplx>(n * p);
                    for (int q = 0; q < P; ++q)
                        ControlNumerics::copyConjugated(static_cast<unsigned>(N), Cb + q, P,
                                                        Ct + at(0, q, N), 1);
                    mb02rz_("C", &N, &P, Mb, &N, ipiv, Ct, &N, &info, 1);
                    for (int q = 0; q < P; ++q)
                        ControlNumerics::copyConjugated(static_cast<unsigned>(N), Ct + at(0, q, N),
                                                        1, W + q, P);
                    vxFree(Ct);
                } else {
                    const cplx one(1.0, 0.0);
                    std::copy(Cb, Cb + p * n, W);
                    ztrsm_("R", "U", "N", "N", &P, &N, &one, Mb, &N, W, &P, 1, 1, 1, 1);
                    ztrsm_("R", "L", "N", "U", &P, &N, &one, Mb, &N, W, &P, 1, 1, 1, 1);
                    const int minusOne = -1;
                    host_ma02gz_(&P, W, &P, &kOne, &N, ipiv, &minusOne);
                }
            }
            if (wantBound) {
                double* x1 = scratch<double>(2 * n);
                double* w1 = x1 + n;
                magnitudeSums(z, X, W, x1, w1);
                if (haveE) {
                    const double* absE = magnitudesInPlace(N, Eb);
                    double* y = scratch<double>(n);
                    const double one = 1.0, zero = 0.0;
                    dgemv_("N", &N, &N, &one, absE, &N, x1, &kOne, &zero, y, &kOne, 1);
                    beta1 = 2.0 * absS * ddot_(&N, w1, &kOne, y, &kOne);
                    vxFree(y);
                } else {
                    beta1 = 2.0 * absS * ddot_(&N, w1, &kOne, x1, &kOne);
                }
                // The factor storage becomes the magnitudes |L| and |U|.
                if (!hessenberg) {
                    for (int i = 0; i < N; ++i) std::swap(w1[i], w1[ipiv[i] - 1]);
                    const double* mag = magnitudesInPlace(N, Mb);
                    dtrmv_("L", "T", "U", &N, mag, &N, w1, &kOne, 1, 1, 1);
                } else {
                    const double* mag = magnitudesInPlace(N, Mb);
                    for (int i = 0; i + 1 < N; ++i) {
                        std::swap(w1[i], w1[ipiv[i] - 1]);
                        w1[i] = w1[i] + mag[at(i + 1, i, N)] * w1[i + 1];
                    }
                }
                const double* mag = reinterpret_cast<const double*>(Mb);
                dtrmv_("U", "N", "N", &N, mag, &N, x1, &kOne, 1, 1, 1);
                beta2 = 8.0 * static_cast<double>(N) * ddot_(&N, w1, &kOne, x1, &kOne);
                vxFree(x1);
            }
            vxFree(ipiv);
        }
    }

    if (P > 0 && Mc > 0 && N > 0) {
        const cplx minusOne(-1.0, 0.0), one(1.0, 0.0);
        zgemm_("N", "N", &P, &Mc, &N, &minusOne, Cb, &P, X, &N, &one, Hb, &P, 1, 1);
    }

    const size_t hCount = p * m;
    bool finite = true;
    for (size_t i = 0; i < hCount && finite; ++i)
        finite = std::isfinite(Hb[i].real()) && std::isfinite(Hb[i].imag());
    double eps = kInf;
    if (!finite) {
        for (size_t i = 0; i < hCount; ++i) Hb[i] = cplx(kInf, 0.0);
    } else {
        eps = 0.0;
        if (wantBound) {
            const int parts = 2 * P * Mc;
            const double a = dasum_(&parts, reinterpret_cast<const double*>(Hb), &kOne);
            // A NaN bound counts as smaller than any number.
            const double beta = (beta1 <= beta2 || std::isnan(beta1)) ? beta2 : beta1;
            eps = a > 0.0 ? kUnit * beta / a : kInf;
        }
    }

    plhs[0] = ControlNumerics::fromInterleavedComplex(Hb, ldp, P, Mc);
    if (nlhs >= 2) plhs[1] = ControlNumerics::fromInterleavedComplex(X, ldn, N, Mc);
    if (nlhs >= 3) plhs[2] = ControlNumerics::fromInterleavedComplex(W, ldp, P, N);
    if (nlhs >= 4) plhs[3] = vxCreateDoubleScalar(eps);
    for (void* buf : {static_cast<void*>(Mb), static_cast<void*>(Bb), static_cast<void*>(Cb),
                      static_cast<void*>(Hb), static_cast<void*>(Eb), static_cast<void*>(X),
                      static_cast<void*>(W)})
        if (buf) vxFree(buf);
}
