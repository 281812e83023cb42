// gramfactor(domain, A, E, B): the upper triangular Cholesky factor R of the
// solution X = R' R of A' X + X A + B' B = 0 (domain 'C') or
// A' X A - X + B' B = 0 (domain 'D'), or of the generalized forms with E.
// Real data go to SLICOT SB03OD / SG03BD; complex data (without E) through
// the complex Schur form of A and the square-root solvers of ControlNumerics.
// Lower Hessenberg data are first turned upper Hessenberg: transposed on the
// real path, with the states reversed on the complex path.
#include "equation_common.h"

using namespace lyapunov;
using namespace ControlNumerics;

namespace {

const int kOne = 1;

// dst (cols x rows, leading dimension lddst) := src^T (rows x cols).
void copyTransposed(int rows, int cols, const double* src, int ldsrc, double* dst, int lddst) {
    for (int i = 0; i < rows; ++i)
        dcopy_(&cols, src + i, &ldsrc, dst + static_cast<ptrdiff_t>(i) * lddst, &kOne);
}

void reportInfo(int info) {
    if (info == 1)
        xtnErrMsgIdAndTxt("Control:foundation:SingularLyapChol", "Lyapunov equation is nearly singular.");
    if (info != 0)
        xtnErrMsgIdAndTxt("Control:foundation:gramfactor4", "A or (A,E) must have stable eigenvalues.");
}

// Zeroes the entries below the diagonal of the n x n matrix M.
template <typename T>
void clearBelowDiagonal(int n, T* M) {
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) M[i + static_cast<ptrdiff_t>(j) * n] = T(0);
}

void solveReal(char (&domain)[2], int n, int p, const vxArray* A, const vxArray* E,
               const vxArray* B, double* R) {
    auto upper = [](const vxArray* M) { return hasLowerBandwidth(M, 1); };
    auto lower = [](const vxArray* M) { return hasUpperBandwidth(M, 1); };
    bool transposed;
    if (!E)
        transposed = !upper(A) && lower(A);
    else
        transposed = !(upper(A) && upper(E)) && (lower(A) && lower(E));
    const char* trans = transposed ? "T" : "N";

    double* a = alloc<double>(count(n, n));
    double* e = E ? alloc<double>(count(n, n)) : nullptr;
    double* Bw = alloc<double>(count(n, std::max(n, p)));
    int ldb;
    if (transposed) {
        copyTransposed(n, n, vxGetPr(A), n, a, n);
        if (E) copyTransposed(n, n, vxGetPr(E), n, e, n);
        copyTransposed(p, n, vxGetPr(B), p, Bw, n);
        ldb = n;
    } else {
        std::copy(vxGetPr(A), vxGetPr(A) + count(n, n), a);
        if (E) std::copy(vxGetPr(E), vxGetPr(E) + count(n, n), e);
        ldb = std::max(n, p);
        for (int j = 0; j < n; ++j)
            std::copy(vxGetPr(B) + count(j, p), vxGetPr(B) + count(j + 1, p), Bw + count(j, ldb));
    }

    double* Q = alloc<double>(count(n, n));
    double* wr = alloc<double>(count(n, 1));
    double* wi = alloc<double>(count(n, 1));
    double scale = 1.0, query = 0.0;
    int ldwork = -1, info = 0;
    if (!E) {
        sb03od_(domain, "N", trans, &n, &p, a, &n, Q, &n, Bw, &ldb, &scale, nullptr, nullptr,
                &query, &ldwork, &info, 1, 1, 1);
        ldwork = host::slicotWorkspace(host::SlicotRoutine::SB03OD, n, p, info, query);
        double* dwork = alloc<double>(static_cast<size_t>(ldwork));
        sb03od_(domain, "N", trans, &n, &p, a, &n, Q, &n, Bw, &ldb, &scale, wr, wi, dwork,
                &ldwork, &info, 1, 1, 1);
        vxFree(dwork);
    } else {
        double* Z = alloc<double>(count(n, n));
        double* beta = alloc<double>(count(n, 1));
        sg03bd_(domain, "N", trans, &n, &p, a, &n, e, &n, Q, &n, Z, &n, Bw, &ldb, &scale,
                nullptr, nullptr, nullptr, &query, &ldwork, &info, 1, 1, 1);
        ldwork = host::slicotWorkspace(host::SlicotRoutine::SG03BD, n, p, info, query);
        double* dwork = alloc<double>(static_cast<size_t>(ldwork));
        sg03bd_(domain, "N", trans, &n, &p, a, &n, e, &n, Q, &n, Z, &n, Bw, &ldb, &scale, wr,
                wi, beta, dwork, &ldwork, &info, 1, 1, 1);
        vxFree(dwork);
        vxFree(Z);
        vxFree(beta);
    }
    reportInfo(info);
    vxFree(Q);
    vxFree(wr);
    vxFree(wi);

    if (transposed) {
        // X scale^2 = U U^T; the triangular factor of U^T = Q' R' gives
        // X scale^2 = R'^T R'.
        copyTransposed(n, n, Bw, ldb, R, n);
        double* tau = alloc<double>(count(n, 1));
        double wq = 0;
        int lwork = -1, qrInfo = 0;
        dgeqrf_(&n, &n, R, &n, tau, &wq, &lwork, &qrInfo);
        lwork = std::max(1, static_cast<int>(wq));
        double* work = alloc<double>(static_cast<size_t>(lwork));
        dgeqrf_(&n, &n, R, &n, tau, work, &lwork, &qrInfo);
        vxFree(work);
        vxFree(tau);
    } else {
        for (int j = 0; j < n; ++j) dcopy_(&n, Bw + count(j, ldb), &kOne, R + count(j, n), &kOne);
    }
    // The factor is upper triangular: whatever the solver or the QR left
    // below the diagonal is not part of it.
    clearBelowDiagonal(n, R);
    unscale(n * n, scale, R);
    vxFree(a);
    if (e) vxFree(e);
    vxFree(Bw);
}

vxArray* solveComplex(char domain, int n, int p, const vxArray* A, const vxArray* B) {
    const int ld = ld1(n), ldp = ld1(p);
    const bool reversed = !isUpperHessenberg(A) && hasUpperBandwidth(A, 1);
    fcomplex* Abuf = toInterleavedComplex(A, n, n);
    fcomplex* Bbuf = toInterleavedComplex(B, p, n);
    fcomplex* UA = alloc<fcomplex>(count(n, n));
    fcomplex* Rbuf = alloc<fcomplex>(count(n, n));
    if (reversed) {
        // A := P A P (upper Hessenberg now), B := B P, P the reversal.
        for (int i = 0; 2 * i < n; ++i) {
            const int k = n - 1 - i;
            zswap_(&n, Abuf + count(i, n), &kOne, Abuf + count(k, n), &kOne);
            zswap_(&n, Abuf + i, &ld, Abuf + k, &ld);
            zswap_(&p, Bbuf + count(i, p), &kOne, Bbuf + count(k, p), &kOne);
        }
    }
    fcomplex* w = alloc<fcomplex>(count(n, 1));
    double* rwork = alloc<double>(count(n, 1));
    complexSchur(n, Abuf, UA, w, rwork, "Schur decomposition of A matrix failed.");
    vxFree(w);
    vxFree(rwork);

    const fcomplex one(1.0, 0.0), zero(0.0, 0.0);
    fcomplex* W = alloc<fcomplex>(std::max(count(p, n), count(n, n)));
    int total = p * n;
    zcopy_(&total, Bbuf, &kOne, W, &kOne);
    zgemm_("N", "N", &p, &n, &n, &one, W, &ldp, UA, &ld, &zero, Bbuf, &ldp, 1, 1);
    int info = 0;
    if (domain == 'C')
        solveContinuousLyapunovFactor(n, p, Abuf, Bbuf, Rbuf, &info);
    else
        solveDiscreteLyapunovFactor(n, p, Abuf, Bbuf, Rbuf, &info);
    reportInfo(info);

    total = n * n;
    zcopy_(&total, Rbuf, &kOne, W, &kOne);
    zgemm_("N", "C", &n, &n, &n, &one, W, &ld, UA, &ld, &zero, Rbuf, &ld, 1, 1);
    vxFree(W);
    if (reversed)
        for (int i = 0; 2 * i < n; ++i)
            zswap_(&n, Rbuf + count(i, n), &kOne, Rbuf + count(n - 1 - i, n), &kOne);

    fcomplex* tau = alloc<fcomplex>(count(n, 1));
    fcomplex wq(0.0, 0.0);
    int lwork = -1, qrInfo = 0;
    zgeqrf_(&n, &n, Rbuf, &ld, tau, &wq, &lwork, &qrInfo);
    lwork = std::max(1, static_cast<int>(wq.real()));
    fcomplex* work = alloc<fcomplex>(static_cast<size_t>(lwork));
    zgeqrf_(&n, &n, Rbuf, &ld, tau, work, &lwork, &qrInfo);
    vxFree(work);
    vxFree(tau);
    clearBelowDiagonal(n, Rbuf);

    vxArray* R = fromInterleavedComplex(Rbuf, n, n, n);
    vxFree(UA);
    vxFree(Rbuf);
    vxFree(Abuf);
    vxFree(Bbuf);
    return R;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    char domainText[2];
    const char domain = checkCountsAndReadDomain(nlhs, nrhs, prhs, domainText, "Domain must be 'C' or 'D'");
    const vxArray *A = prhs[1], *E = prhs[2], *B = prhs[3];
    if (vxGetM(A) != vxGetN(A))
        xtnErrMsgIdAndTxt("Control:foundation:gramfactor1", "A matrix must be square.");
    const size_t n = vxGetN(A);
    const bool haveE = vxGetN(E) > 0;
    if (haveE && (vxGetM(E) != vxGetN(E) || vxGetN(E) != n))
        xtnErrMsgIdAndTxt("Control:foundation:gramfactor2",
                          "A and E must be square matrices of the same size.");
    if (vxGetN(B) != n)
        xtnErrMsgIdAndTxt("Control:foundation:gramfactor3", "A and B must have the same number of rows.");
    const bool complexData = vxIsComplex(A) || vxIsComplex(B);
    if (haveE && (complexData || vxIsComplex(E)))
        xtnErrMsgIdAndTxt("control:InputArguments",
                          "Cannot solve equation with complex data and E matrix.");
    requireDouble({A, haveE ? E : nullptr, B});
    const int order = static_cast<int>(n), p = static_cast<int>(vxGetM(B));

    if (!complexData) {
        plhs[0] = vxCreateDoubleMatrix(n, n, vxREAL);
        if (n == 0 || p == 0) return;
        solveReal(domainText, order, p, A, haveE ? E : nullptr, B, vxGetPr(plhs[0]));
        return;
    }
    plhs[0] = solveComplex(domain, order, p, A, B);
}
