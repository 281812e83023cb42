// pivotfactor: rank-revealing QR factorisation with column pivoting,
// Q R = A(:, perm), with the estimated rank.
#include <algorithm>
#include <cstring>

#include "../checks/double_input.h"
#include "fortran/slicot.h"
#include "xtn_api.h"

namespace {

// Result shared by both factorisations. jpvt holds one-based column indices, is allocated here and
// is freed by the caller after it is copied out.
struct Factored {
    int rank = 0;
    int* jpvt = nullptr;
};

// A is copied because the routine overwrites its input with R and the reflectors. tau receives
// min(m, n) reflector scalars, and rank counts the columns accepted under rcond and svlmax.
Factored factorReal(int nlhs, vxArray* plhs[], const vxArray* A, double rcond, double svlmax) {
    const int m = static_cast<int>(vxGetM(A)), n = static_cast<int>(vxGetN(A));
    const int lda = std::max(1, m);
    const size_t mn = static_cast<size_t>(m) * n;
    Factored f;
    f.jpvt = static_cast<int*>(vxCalloc(std::max(n, 1), sizeof(int)));  // zero: every column free
    double* a = static_cast<double*>(vxCalloc(std::max<size_t>(mn, 1), sizeof(double)));
    if (mn) std::memcpy(a, vxGetPr(A), mn * sizeof(double));
    double* tau = static_cast<double*>(vxCalloc(std::max(std::min(m, n), 1), sizeof(double)));
    double* dwork = static_cast<double*>(vxCalloc(3 * static_cast<size_t>(n) + 1, sizeof(double)));
    double sval[3];
    int info = 0;
    mb03oy_(&m, &n, a, &lda, &rcond, &svlmax, &f.rank, sval, f.jpvt, tau, dwork, &info);
    // Any nonzero info raises an error.
    if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Invalid arguments for MB03OY.");
    const int rank = f.rank;

    // Q from the first rank reflectors, built in the first output.
    plhs[0] = vxCreateDoubleMatrix(m, m, vxREAL);
    double* q = vxGetPr(plhs[0]);
    if (m > 0) {
        // Only the first rank columns, which carry the reflectors, are copied. The first dorgqr
        // call, with lwork = -1, only returns the optimal workspace size in wq. The second call
        // expands the rank reflectors into the full m×m Q.
        std::memcpy(q, a, static_cast<size_t>(rank) * m * sizeof(double));
        int lwork = -1;
        double wq = 0;
        dorgqr_(&m, &m, &rank, q, &lda, tau, &wq, &lwork, &info);
        lwork = std::max(1, static_cast<int>(wq));
        double* work = static_cast<double*>(vxCalloc(lwork, sizeof(double)));
        dorgqr_(&m, &m, &rank, q, &lda, tau, work, &lwork, &info);
        vxFree(work);
    }
    if (nlhs >= 2) {
        plhs[1] = vxCreateDoubleMatrix(m, n, vxREAL);
        double* r = vxGetPr(plhs[1]);
        for (int j = 0; j < n; ++j) {
            // For j < rank only rows 0..j are taken, which leaves out the reflector entries below
            // the diagonal. Later columns are copied whole. Example: m = 3 and rank = 1 copy 1, 3
            // and 3 rows for j = 0, 1, 2.
            const int rows = j < rank ? j + 1 : m;  // triangle, then the transformed rest whole
            std::memcpy(r + static_cast<size_t>(j) * m, a + static_cast<size_t>(j) * lda,
                        rows * sizeof(double));
        }
    }
    vxFree(a);
    vxFree(tau);
    vxFree(dwork);
    return f;
}

// Follows the real flow on interleaved complex data, using zungqr for Q. Q is built in its own
// buffer because the output stores real and imaginary parts apart.
Factored factorComplex(int nlhs, vxArray* plhs[], const vxArray* A, double rcond, double svlmax) {
    const int m = static_cast<int>(vxGetM(A)), n = static_cast<int>(vxGetN(A));
    const int lda = std::max(1, m);
    const size_t mn = static_cast<size_t>(m) * n;
    Factored f;
    f.jpvt = static_cast<int*>(vxCalloc(std::max(n, 1), sizeof(int)));
    fcomplex* a = static_cast<fcomplex*>(vxCalloc(std::max<size_t>(mn, 1), sizeof(fcomplex)));
    const double* ar = vxGetPr(A);
    const double* ai = vxGetPi(A);
    // Packs the split real and imaginary arrays of A into the interleaved complex form the routine
    // takes.
    for (size_t k = 0; k < mn; ++k) a[k] = fcomplex(ar[k], ai[k]);
    fcomplex* tau = static_cast<fcomplex*>(vxCalloc(std::max(std::min(m, n), 1), sizeof(fcomplex)));
    double* dwork = static_cast<double*>(vxCalloc(2 * static_cast<size_t>(n) + 1, sizeof(double)));
    fcomplex* zwork = static_cast<fcomplex*>(vxCalloc(3 * static_cast<size_t>(n) + 1, sizeof(fcomplex)));
    double sval[3];
    int info = 0;
    mb3oyz_(&m, &n, a, &lda, &rcond, &svlmax, &f.rank, sval, f.jpvt, tau, dwork, zwork, &info);
    if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Invalid arguments for MB3OYZ.");
    const int rank = f.rank;

    fcomplex* q = static_cast<fcomplex*>(vxCalloc(std::max<size_t>(static_cast<size_t>(m) * m, 1), sizeof(fcomplex)));
    if (m > 0) {
        std::memcpy(q, a, static_cast<size_t>(rank) * m * sizeof(fcomplex));
        int lwork = -1;
        fcomplex wq = 0;
        zungqr_(&m, &m, &rank, q, &lda, tau, &wq, &lwork, &info);
        lwork = std::max(1, static_cast<int>(wq.real()));
        fcomplex* work = static_cast<fcomplex*>(vxCalloc(lwork, sizeof(fcomplex)));
        zungqr_(&m, &m, &rank, q, &lda, tau, work, &lwork, &info);
        vxFree(work);
    }
    plhs[0] = vxCreateDoubleMatrix(m, m, vxCOMPLEX);
    for (size_t k = 0; k < static_cast<size_t>(m) * m; ++k) {
        vxGetPr(plhs[0])[k] = q[k].real();
        vxGetPi(plhs[0])[k] = q[k].imag();
    }
    if (nlhs >= 2) {
        // Zeroes the reflector entries below the diagonal of the first rank columns, so all of a
        // can then be copied as R.
        for (int j = 0; j < rank; ++j)
            for (int i = j + 1; i < m; ++i) a[i + static_cast<size_t>(j) * lda] = 0.0;
        plhs[1] = vxCreateDoubleMatrix(m, n, vxCOMPLEX);
        for (size_t k = 0; k < mn; ++k) {
            vxGetPr(plhs[1])[k] = a[k].real();
            vxGetPi(plhs[1])[k] = a[k].imag();
        }
    }
    vxFree(q);
    vxFree(a);
    vxFree(tau);
    vxFree(dwork);
    vxFree(zwork);
    return f;
}

}  // namespace

// Takes A, rcond in [0, 1] and optional svlmax, and returns Q, R, the pivot vector and the rank,
// each only when requested.
XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 2) xtnErrMsgIdAndTxt("control:InputArguments", "Two inputs required.");
    if (nlhs > 4) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs requested.");
    const double rcond = vxGetScalar(prhs[1]);
    if (rcond < 0 || rcond > 1)
        xtnErrMsgIdAndTxt("control:InputArguments", "Tolerances must be values between 0 and 1.");
    double svlmax = 0;
    if (nrhs == 3) {
        svlmax = vxGetScalar(prhs[2]);
        // A non-positive or NaN svlmax becomes 0.
        if (!(svlmax > 0)) svlmax = 0;
    }
    const vxArray* A = prhs[0];
    control_checks::requireDoubleInputs(1, &A);

    Factored f = vxIsComplex(A) ? factorComplex(nlhs, plhs, A, rcond, svlmax)
                                : factorReal(nlhs, plhs, A, rcond, svlmax);
    const int n = static_cast<int>(vxGetN(A));
    // Without rows the routine returns before pivoting and leaves the
    // pivot record unset: the columns stay in their order.
    if (vxGetM(A) == 0)
        for (int j = 0; j < n; ++j) f.jpvt[j] = j + 1;
    if (nlhs >= 3) {
        plhs[2] = vxCreateDoubleMatrix(1, n, vxREAL);
        // Pivot indices are copied as stored, one-based, so they index the columns of A directly.
        for (int j = 0; j < n; ++j) vxGetPr(plhs[2])[j] = f.jpvt[j];
    }
    if (nlhs >= 4) plhs[3] = vxCreateDoubleScalar(f.rank);
    vxFree(f.jpvt);
}
