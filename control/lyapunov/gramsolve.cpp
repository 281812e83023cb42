// gramsolve(domain, A, E, C): the Lyapunov equation A X + X A' = C (domain
// 'C') or A X A' - X = C (domain 'D'), or its generalized form with E, for
// the symmetric / Hermitian X. Real data go to SLICOT SB03MD / SG03AD with
// the transposed operator; complex data (without E) through the complex
// Schur form of A and a triangular solve.
#include "equation_common.h"

using namespace lyapunov;
using namespace ControlNumerics;

namespace {

const int kOne = 1;

// Raised for any nonzero info from a solver. Being noreturn, it lets callers treat every line
// after the check as running only on success.
[[noreturn]] void singular() {
    xtnErrMsgIdAndTxt("Control:foundation:SingularLyap",
                      "The solution of this Lyapunov equation does not exist or is not unique.");
}

// Solves in place: X holds C on entry and the solution on return. A and E are copied first because
// the SLICOT routines overwrite their matrix arguments with the factorized forms. domain is the
// character array handed to Fortran as the equation type.
void solveReal(char (&domain)[2], int n, const vxArray* A, const vxArray* E, double* X) {
    double* a = alloc<double>(count(n, n));
    std::copy(vxGetPr(A), vxGetPr(A) + count(n, n), a);
    double* e = nullptr;
    if (E) {
        e = alloc<double>(count(n, n));
        std::copy(vxGetPr(E), vxGetPr(E) + count(n, n), e);
    }
    double* U = alloc<double>(count(n, n));
    double* wr = alloc<double>(count(n, 1));
    double* wi = alloc<double>(count(n, 1));
    double scale = 1.0, sep = 0.0, ferr = 0.0, query = 0.0;
    // ldwork = -1 makes the first call a workspace query, with the size returned in query.
    // host::slicotWorkspace turns it into the length allocated for the second, solving call.
    int ldwork = -1, info = 0;
    if (!E) {
        // The query call passes null eigenvalue arrays; only the second call receives wr and wi.
        sb03md_(domain, "X", "N", "T", &n, a, &n, U, &n, X, &n, &scale, &sep, &ferr, nullptr,
                nullptr, nullptr, &query, &ldwork, &info, 1, 1, 1, 1);
        ldwork = host::slicotWorkspace(host::SlicotRoutine::SB03MD, n, 0, info, query);
        double* dwork = alloc<double>(static_cast<size_t>(ldwork));
        sb03md_(domain, "X", "N", "T", &n, a, &n, U, &n, X, &n, &scale, &sep, &ferr, wr, wi,
                nullptr, dwork, &ldwork, &info, 1, 1, 1, 1);
        vxFree(dwork);
    } else {
        double* Z = alloc<double>(count(n, n));
        double* beta = alloc<double>(count(n, 1));
        // The generalized solver also returns the second transformation Z and the beta parts of
        // the eigenvalues. Both are freed right after, since only X is kept.
        sg03ad_(domain, "X", "N", "T", "L", &n, a, &n, e, &n, U, &n, Z, &n, X, &n, &scale, &sep,
                &ferr, nullptr, nullptr, nullptr, nullptr, &query, &ldwork, &info, 1, 1, 1, 1, 1);
        ldwork = host::slicotWorkspace(host::SlicotRoutine::SG03AD, n, 0, info, query);
        double* dwork = alloc<double>(static_cast<size_t>(ldwork));
        sg03ad_(domain, "X", "N", "T", "L", &n, a, &n, e, &n, U, &n, Z, &n, X, &n, &scale, &sep,
                &ferr, wr, wi, beta, nullptr, dwork, &ldwork, &info, 1, 1, 1, 1, 1);
        vxFree(dwork);
        vxFree(Z);
        vxFree(beta);
    }
    // Any nonzero info raises the error, so scaling below runs only on a solved system.
    if (info != 0) singular();
    vxFree(U);
    vxFree(wr);
    vxFree(wi);
    // scale is the factor the solver put on the right-hand side to keep the result in range.
    // unscale brings X back to the solution for C itself.
    unscale(n * n, scale, X);
    vxFree(a);
    if (e) vxFree(e);
}

// Reduces A to upper-triangular form by a unitary UA, solves the triangular equation for T = UA^H
// C UA, then maps back with X = UA Y UA^H. For 'C', ztrsyl with "N","C" and sign +1 solves T_A Y +
// Y T_A^H = scale*T.
vxArray* solveComplex(char domain, int n, const vxArray* A, const vxArray* C) {
    const int ld = ld1(n);
    fcomplex* Abuf = toInterleavedComplex(A, n, n);
    fcomplex* Cbuf = toInterleavedComplex(C, n, n);
    fcomplex* w = alloc<fcomplex>(count(n, 1));
    double* rwork = alloc<double>(count(n, 1));
    fcomplex* UA = alloc<fcomplex>(count(n, n));
    // Overwrites Abuf with the triangular Schur factor and fills UA. The eigenvalues in w are not
    // needed afterwards, so w and rwork are freed at once.
    complexSchur(n, Abuf, UA, w, rwork, "Schur decomposition of A matrix failed.");
    vxFree(w);
    vxFree(rwork);

    // T := UA^H C UA from the upper triangle of C (its diagonal made real).
    fcomplex* T = alloc<fcomplex>(count(n, n));
    applyHermitianCongruence("C", n, n, UA, Cbuf, T);
    double scale = 1.0;
    int info = 0;
    if (domain == 'C')
        ztrsyl_("N", "C", &kOne, &n, &n, Abuf, &ld, Abuf, &ld, T, &ld, &scale, &info, 1, 1);
    else
        solveTriangularStein(n, n, -1, Abuf, Abuf, T, &info);
    if (info != 0) singular();
    // Reuses Cbuf as the output of the back transformation UA T UA^H.
    applyHermitianCongruence("N", n, n, UA, T, Cbuf);
    unscale(n * n, scale, Cbuf);
    vxArray* X = fromInterleavedComplex(Cbuf, n, n, n);
    vxFree(Abuf);
    vxFree(Cbuf);
    vxFree(UA);
    vxFree(T);
    return X;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    char domainText[2];
    // The domain letter is needed in two forms: domainText for the Fortran calls of the real path,
    // domain for the complex path.
    const char domain = checkCountsAndReadDomain(nlhs, nrhs, prhs, domainText, "Domain must be 'C' or 'D'.");
    const vxArray *A = prhs[1], *E = prhs[2], *C = prhs[3];
    const char* squareAC = "A and C must be square matrices of the same size.";
    if (vxGetM(A) != vxGetN(A)) xtnErrMsgIdAndTxt("Control:foundation:gramsolve1", "%s", squareAC);
    const size_t n = vxGetN(A);
    // E counts as given only when it has columns, so an empty E selects the standard equation.
    const bool haveE = vxGetN(E) > 0;
    if (haveE && (vxGetM(E) != vxGetN(E) || vxGetN(E) != n))
        xtnErrMsgIdAndTxt("Control:foundation:gramsolve2",
                          "A and E must be square matrices of the same size.");
    if (vxGetM(C) != vxGetN(C) || vxGetN(C) != n)
        xtnErrMsgIdAndTxt("Control:foundation:gramsolve1", "%s", squareAC);
    // Complex data are taken only when E is absent, because only the standard form has a complex
    // solver here.
    const bool complexData = vxIsComplex(A) || vxIsComplex(C);
    if (haveE && (complexData || vxIsComplex(E)))
        xtnErrMsgIdAndTxt("control:InputArguments",
                          "Cannot solve equation with complex data and E matrix.");
    requireDouble({A, haveE ? E : nullptr, C});
    const int order = static_cast<int>(n);

    if (!complexData) {
        plhs[0] = vxCreateDoubleMatrix(n, n, vxREAL);
        // A 0-by-0 real problem returns the empty result before any solver call.
        if (n == 0) return;
        double* X = vxGetPr(plhs[0]);
        // The real solvers overwrite the right-hand side with X, so C is copied into the output
        // first.
        std::copy(vxGetPr(C), vxGetPr(C) + count(order, order), X);
        solveReal(domainText, order, A, haveE ? E : nullptr, X);
        return;
    }
    plhs[0] = solveComplex(domain, order, A, C);
}
