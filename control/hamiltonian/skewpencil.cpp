// skewpencil: eigenvalues of a skew-Hamiltonian/Hamiltonian pencil of order
// 2n given by six n x n blocks, by the structure-preserving periodic QZ
// algorithm, as numerators alpha and denominators beta.
#include <algorithm>
#include <cstring>

#include "fortran/slicot.h"
#include "xtn_api.h"

namespace {

bool isOrder(const vxArray* a, size_t n) { return vxGetM(a) == n && vxGetN(a) == n; }

double* copyOf(const vxArray* a, size_t nn) {
    double* w = static_cast<double*>(vxCalloc(nn, sizeof(double)));
    std::memcpy(w, vxGetPr(a), nn * sizeof(double));
    return w;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 2) matrix::detail::error_maxlhs();
    if (nrhs > 6) matrix::detail::error_maxrhs();
    if (nrhs < 6) matrix::detail::error_minrhs();
    const vxArray* A = prhs[0];
    const size_t nz = vxGetM(A);
    if (vxGetN(A) != nz) xtnErrMsgTxt("Skewpencil: A must be square.");
    static const char* const sizeText[] = {"Skewpencil: D must be square.", "Skewpencil: E must be square.",
                                           "Skewpencil: C must be square.", "Skewpencil: V must be square.",
                                           "Skewpencil: W must be square."};
    for (int k = 1; k < 6; ++k)
        if (!isOrder(prhs[k], nz)) xtnErrMsgTxt("%s", sizeText[k - 1]);
    for (int k = 0; k < 6; ++k)
        if (vxIsComplex(prhs[k])) xtnErrMsgTxt("Skewpencil: Matrices must be real.");
    // The data are read as doubles: another class would be read past its end.
    for (int k = 0; k < 6; ++k)
        if (vxGetClassID(prhs[k]) != vxDOUBLE_CLASS) xtnErrMsgTxt("Skewpencil: Matrices must be double.");

    const int n = static_cast<int>(nz);
    plhs[0] = vxCreateDoubleMatrix(nz, 1, vxCOMPLEX);
    double* beta;
    if (nlhs >= 2) {
        plhs[1] = vxCreateDoubleMatrix(nz, 1, vxREAL);
        beta = vxGetPr(plhs[1]);
    } else {
        beta = static_cast<double*>(vxCalloc(std::max<size_t>(nz, 1), sizeof(double)));
    }
    if (n > 0) {
        const size_t nn = nz * nz;
        double* a = copyOf(A, nn);
        double* c1 = copyOf(prhs[3], nn);
        // DE: strictly lower triangle of D, strictly upper triangle of E one
        // column to the right. VW: lower triangle of V, upper triangle of W
        // one column to the right, diagonals included.
        double* de = static_cast<double*>(vxCalloc(nz * (nz + 1), sizeof(double)));
        double* vw = static_cast<double*>(vxCalloc(nz * (nz + 1), sizeof(double)));
        const double* d = vxGetPr(prhs[1]);
        const double* e = vxGetPr(prhs[2]);
        const double* v = vxGetPr(prhs[4]);
        const double* w = vxGetPr(prhs[5]);
        for (int j = 0; j < n; ++j) {
            const size_t cj = static_cast<size_t>(j) * n, cj1 = static_cast<size_t>(j + 1) * n;
            for (int i = j + 1; i < n; ++i) de[i + cj] = d[i + cj];
            for (int i = 0; i < j; ++i) de[i + cj1] = e[i + cj];
            for (int i = j; i < n; ++i) vw[i + cj] = v[i + cj];
            for (int i = 0; i <= j; ++i) vw[i + cj1] = w[i + cj];
        }
        double* b = static_cast<double*>(vxCalloc(nn, sizeof(double)));
        double* f = static_cast<double*>(vxCalloc(nn, sizeof(double)));
        double* c2 = static_cast<double*>(vxCalloc(nn, sizeof(double)));
        // Sizes that satisfy both the linked release and later ones.
        const int liwork = 2 * n + 12;
        const int ldwork = 4 * n * n + std::max(2 * n + 28, std::max(8 * n, 32)) + 4;
        int* iwork = static_cast<int*>(vxCalloc(liwork, sizeof(int)));
        double* dwork = static_cast<double*>(vxCalloc(ldwork, sizeof(double)));
        const int n2 = 2 * n, one = 1;
        int info = 0;
        mb04bd_("E", "N", "N", &n2, a, &n, de, &n, c1, &n, vw, &n, nullptr, &one, nullptr, &one, b, &n, f, &n,
                c2, &n, vxGetPr(plhs[0]), vxGetPi(plhs[0]), beta, iwork, &liwork, dwork, &ldwork, &info, 1, 1,
                1);
        if (info < 0) xtnErrMsgTxt("Skewpencil: Incorrect call to MB04BD.");
        if (info == 2)
            xtnPrintf("MB04BD: Periodic QZ failed to converge.\n");
        else if (info > 0)
            xtnPrintf("MB04BD: Eigenvalue computation returned INFO = %d; results may be inaccurate.\n", info);
        vxFree(dwork);
        vxFree(iwork);
        vxFree(c2);
        vxFree(f);
        vxFree(b);
        vxFree(vw);
        vxFree(de);
        vxFree(c1);
        vxFree(a);
    }
    if (nlhs < 2) vxFree(beta);
}
