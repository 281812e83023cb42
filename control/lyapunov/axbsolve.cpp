// axbsolve(domain, A, B, C): the Sylvester equation A X + X B = C (domain
// 'C') or A X B + X = C (domain 'D'). Real data go to SLICOT SB04MD / SB04QD;
// complex data through the complex Schur forms of A and B and a triangular
// solve (ZTRSYL, or the triangular Stein solver).
#include "equation_common.h"

using namespace lyapunov;
using namespace ControlNumerics;

namespace {

const int kOne = 1;

// Ends the call through the host error with the Sylvester identifier. It is used for every nonzero
// INFO from the real solvers and from the triangular solve.
[[noreturn]] void singular() {
    xtnErrMsgIdAndTxt("Control:foundation:SingularSylv",
                      "The solution of this Sylvester equation does not exist or is not unique.");
}

// X holds C on entry and the solution on return. A and B are copied first because the solver
// overwrites its matrix arguments, so the caller's arrays stay as they were.
void solveReal(char domain, int nA, int nB, const vxArray* A, const vxArray* B, double* X) {
    double* a = alloc<double>(count(nA, nA));
    double* b = alloc<double>(count(nB, nB));
    std::copy(vxGetPr(A), vxGetPr(A) + count(nA, nA), a);
    std::copy(vxGetPr(B), vxGetPr(B) + count(nB, nB), b);
    int* iwork = alloc<int>(4 * count(nA, 1));
    double* Z = alloc<double>(count(nB, nB));
    // SB04MD and SB04QD take the same argument list, so one pointer picks the routine for the
    // domain and both calls below serve either case.
    auto solver = domain == 'C' ? sb04md_ : sb04qd_;
    host::SlicotRoutine routine =
        domain == 'C' ? host::SlicotRoutine::SB04MD : host::SlicotRoutine::SB04QD;
    double query = 0;
    int ldwork = -1, info = 0;
    // ldwork = -1 makes this a size query that only fills query. host::slicotWorkspace then turns
    // the reported size and INFO into the length used by the real call.
    solver(&nA, &nB, a, &nA, b, &nB, X, &nA, Z, &nB, nullptr, &query, &ldwork, &info);
    ldwork = host::slicotWorkspace(routine, nA, nB, info, query);
    double* dwork = alloc<double>(static_cast<size_t>(ldwork));
    solver(&nA, &nB, a, &nA, b, &nB, X, &nA, Z, &nB, iwork, dwork, &ldwork, &info);
    if (info != 0) singular();
    vxFree(dwork);
    vxFree(a);
    vxFree(b);
    vxFree(iwork);
    vxFree(Z);
}

vxArray* solveComplex(char domain, int nA, int nB, const vxArray* A, const vxArray* B,
                      const vxArray* C) {
    // ld1 keeps each leading dimension at least 1, so LAPACK accepts the calls even when nA or nB
    // is 0.
    const int ldA = ld1(nA), ldB = ld1(nB);
    fcomplex* Abuf = toInterleavedComplex(A, nA, nA);
    fcomplex* Bbuf = toInterleavedComplex(B, nB, nB);
    // Domain D solves with the Schur form of B^H (see the Stein step below).
    if (domain == 'D') conjugateTransposeInPlace(nB, Bbuf);
    fcomplex* Cbuf = toInterleavedComplex(C, nA, nB);

    const int nMax = std::max(nA, nB);
    fcomplex* w = alloc<fcomplex>(count(nMax, 1));
    double* rwork = alloc<double>(count(nMax, 1));
    fcomplex* UA = alloc<fcomplex>(count(nA, nA));
    fcomplex* UB = alloc<fcomplex>(count(nB, nB));
    complexSchur(nA, Abuf, UA, w, rwork, "Schur decomposition of A matrix failed.");
    complexSchur(nB, Bbuf, UB, w, rwork, "Schur decomposition of B matrix failed.");
    vxFree(w);
    vxFree(rwork);

    const fcomplex one(1.0, 0.0), zero(0.0, 0.0);
    fcomplex* Y = alloc<fcomplex>(count(nA, nB));
    fcomplex* T = alloc<fcomplex>(count(nA, nB));
    // These two products form T = UA^H C UB, the right-hand side in the Schur bases: first Y =
    // UA^H C, then T = Y UB.
    zgemm_("C", "N", &nA, &nB, &nA, &one, UA, &ldA, Cbuf, &ldA, &zero, Y, &ldA, 1, 1);
    zgemm_("N", "N", &nA, &nB, &nB, &one, Y, &ldA, UB, &ldB, &zero, T, &ldA, 1, 1);

    double scale = 1.0;
    int info = 0;
    if (domain == 'C') {
        // With sign kOne, ZTRSYL solves TA Z + Z TB = scale T on the triangular factors and
        // overwrites T with Z.
        ztrsyl_("N", "N", &kOne, &nA, &nB, Abuf, &ldA, Bbuf, &ldB, T, &ldA, &scale, &info, 1, 1);
    } else {
        // With B^H = UB TB UB^H, Z = UA^H X UB solves TA Z TB^H + Z = UA^H C UB.
        solveTriangularStein(nA, nB, +1, Abuf, Bbuf, T, &info);
    }
    if (info != 0) singular();

    // These two products map back X = UA Z UB^H, and Cbuf is reused to hold the result. unscale
    // then divides out the scale that the solve reported.
    zgemm_("N", "N", &nA, &nB, &nA, &one, UA, &ldA, T, &ldA, &zero, Y, &ldA, 1, 1);
    zgemm_("N", "C", &nA, &nB, &nB, &one, Y, &ldA, UB, &ldB, &zero, Cbuf, &ldA, 1, 1);
    vxFree(Y);
    unscale(nA * nB, scale, Cbuf);
    vxArray* X = fromInterleavedComplex(Cbuf, nA, nA, nB);
    vxFree(Abuf);
    vxFree(Bbuf);
    vxFree(Cbuf);
    vxFree(UA);
    vxFree(UB);
    vxFree(T);
    return X;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    char domainText[2];
    const char domain = checkCountsAndReadDomain(nlhs, nrhs, prhs, domainText, "Domain must be 'C' or 'D'");
    const vxArray *A = prhs[1], *B = prhs[2], *C = prhs[3];
    if (vxGetM(A) != vxGetN(A) || vxGetM(B) != vxGetN(B))
        xtnErrMsgIdAndTxt("Control:foundation:axbsolve1", "A and B must be square matrices.");
    const size_t nA = vxGetN(A), nB = vxGetN(B);
    if (vxGetM(C) != nA || vxGetN(C) != nB)
        xtnErrMsgIdAndTxt("Control:foundation:axbsolve2",
                          "Dimensions of A, B, and C matrices must agree.");
    requireDouble({A, B, C});
    const int a = static_cast<int>(nA), b = static_cast<int>(nB);

    // If any one of A, B or C is complex, all three take the complex path.
    if (!vxIsComplex(A) && !vxIsComplex(B) && !vxIsComplex(C)) {
        plhs[0] = vxCreateDoubleMatrix(nA, nB, vxREAL);
        // An empty A or B leaves X as an empty result, so no solver is called.
        if (nA == 0 || nB == 0) return;
        double* X = vxGetPr(plhs[0]);
        std::copy(vxGetPr(C), vxGetPr(C) + count(a, b), X);
        solveReal(domain, a, b, A, B, X);
        return;
    }
    plhs[0] = solveComplex(domain, a, b, A, B, C);
}
