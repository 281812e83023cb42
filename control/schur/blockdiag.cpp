// blockdiag: block-diagonal form T = X^-1 A X, either from a real Schur form
// split under a condition-number bound, or, with block sizes given, from a
// matrix already in Schur form by solving the Sylvester equations that
// remove the coupling above each block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "control_numerics.h"
#include "xtn_api.h"

namespace {

// Element (r, c) of an n x n column-major buffer.
template <class T>
T& at(T* M, int n, int r, int c) {
    // Column-major indexing; the product is formed in size_t so that c * n cannot overflow int for
    // large n.
    return M[r + static_cast<size_t>(c) * n];
}

// Block sizes must be non-negative integers adding up to n: anything else
// would place a block outside the matrix.
bool validBlockSizes(const vxArray* blocks, int n) {
    // Any other class is rejected before the data is read as doubles.
    if (vxGetClassID(blocks) != vxDOUBLE_CLASS) return false;
    const double* v = vxGetPr(blocks);
    const size_t nb = vxGetNumberOfElements(blocks);
    double sum = 0;
    for (size_t j = 0; j < nb; ++j) {
        // The negated test also rejects NaN. For n = 4, sizes [2 0 2] pass; [1.5 2.5] fail the
        // integer test and [2 1] fail the sum.
        if (!(v[j] >= 0) || v[j] != std::trunc(v[j]) || v[j] > n) return false;
        sum += v[j];
    }
    return sum == n;
}

// Decouples the given blocks of the (quasi-)triangular T, last block first,
// accumulating the transformation in X (identity on entry). Elem is double
// or fcomplex; solve runs the triangular Sylvester solver on (k, b).
template <class Elem, class Solve>
void decoupleBlocks(const double* sizes, int nb, int n, Elem* T, Elem* X, bool real, Solve solve) {
    // k is the first row and column of the current block, walking back from n. For n = 5 and sizes
    // [2 3], block 1 has b = 3 and k = 2, so it covers rows and columns 2..4, and its coupling
    // T(0..1, 2..4) is moved into X.
    int k = n;
    for (int j = nb - 1; j >= 1; --j) {  // the first block has nothing above it
        const int b = static_cast<int>(sizes[j]);
        if (b == 0) continue;
        k -= b;  // block j covers rows and columns k .. k+b-1
        if (k == 0) break;  // only empty blocks remain in front
        for (int c = k; c < k + b; ++c)
            for (int r = 0; r < k; ++r) {
                // X is the identity here, so these entries start at zero. They receive the negated
                // coupling as the right-hand side of T11 Y - Y T22 = -T12 (up to scale), and the
                // coupling in T is cleared.
                at(X, n, r, c) = -at(T, n, r, c);
                at(T, n, r, c) = Elem(0);
            }
        // A nonzero entry just left of the block's first diagonal entry means a 2 x 2 bump
        // straddles the boundary. The check is only made for real data because the complex path
        // uses a triangular form.
        if (real && at(T, n, k, k - 1) != Elem(0))  // a 2 x 2 Schur block cut by the boundary
            xtnErrMsgIdAndTxt("control:SizeMismatch", "Specified block sizes not consistent with shape of A.");
        double scale = 1;
        int info = 0;
        // T11 is the leading k x k part of T; T22 is the b x b block at (k, k). The solution
        // overwrites the right-hand side in place, so X holds it directly.
        solve(k, b, &at(T, n, k, k), &at(X, n, 0, k), &scale, &info);
        // The solver reports info 1 when the two blocks share or nearly share eigenvalues and it
        // had to perturb them, so the result is kept with a warning.
        if (info > 0)
            xtnWarnMsgIdAndTxt("control:InaccurateResult",
                               "Some blocks have common or very close eigenvalues. Results may be inaccurate.");
        // The solver solves the equation scaled by scale, which it may choose below 1 to avoid
        // overflow; dividing gives the unscaled solution.
        if (scale != 1)
            for (int c = k; c < k + b; ++c)
                for (int r = 0; r < k; ++r) at(X, n, r, c) /= scale;
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs > 3) xtnErrMsgIdAndTxt("control:InputArguments", "Too many inputs");
    if (nlhs > 3) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs");
    if (nrhs < 1) matrix::detail::error_minrhs();
    const vxArray* A = prhs[0];
    // Complex doubles are also of double class and go to the complex branch.
    if (vxGetClassID(A) != vxDOUBLE_CLASS || vxGetM(A) != vxGetN(A))
        xtnErrMsgIdAndTxt("control:OutputArguments", "A must be a square matrix of doubles");
    if (!ControlNumerics::isAllFinite(A))
        xtnErrMsgIdAndTxt("control:OutputArguments", "All matrices must have finite entries");

    // The Schur test is done up front but is only required when block sizes are given.
    const bool schur = ControlNumerics::isSchurForm(A, nullptr);
    const int n = static_cast<int>(vxGetM(A));
    const size_t nn = static_cast<size_t>(n) * n;
    const bool complex = vxIsComplex(A);

    double* X = nullptr;
    double* T = nullptr;
    fcomplex* Xc = nullptr;
    fcomplex* Tc = nullptr;
    // For real data, X is the first output itself, starting as the identity. T is a working copy
    // that is copied to the second output and then freed.
    if (!complex) {
        plhs[0] = vxCreateDoubleMatrix(n, n, vxREAL);
        X = vxGetPr(plhs[0]);
        T = static_cast<double*>(vxCalloc(std::max<size_t>(nn, 1), sizeof(double)));
        if (nn) std::memcpy(T, vxGetPr(A), nn * sizeof(double));
        for (int i = 0; i < n; ++i) at(X, n, i, i) = 1;
    } else {
        // Complex data is worked on in interleaved copies, which are converted back to outputs at
        // the end.
        Xc = static_cast<fcomplex*>(vxCalloc(std::max<size_t>(nn, 1), sizeof(fcomplex)));
        Tc = ControlNumerics::toInterleavedComplex(A, n, n);
        for (int i = 0; i < n; ++i) at(Xc, n, i, i) = 1.0;
    }

    // With block sizes given, the second input is not read.
    if (nrhs == 3) {
        const vxArray* blocks = prhs[2];
        if (!schur)
            xtnErrMsgIdAndTxt("control:OutputArguments",
                              "A must be quasi upper triangular when block sizes are specified.");
        if (!validBlockSizes(blocks, n))
            xtnErrMsgIdAndTxt("control:InputArguments",
                              "Block sizes must be nonnegative integers that add up to the order of A.");
        const int nb = static_cast<int>(vxGetNumberOfElements(blocks));
        const double* sizes = vxGetPr(blocks);
        // A sign of -1 selects the minus in T11 Y - Y T22.
        const int isgn = -1;
        if (!complex) {
            decoupleBlocks(sizes, nb, n, T, X, true,
                           [&](int k, int b, const double* T22, double* Y, double* scale, int* info) {
                               dtrsyl_("N", "N", &isgn, &k, &b, T, &n, T22, &n, Y, &n, scale, info, 1, 1);
                           });
        } else {
            decoupleBlocks(sizes, nb, n, Tc, Xc, false,
                           [&](int k, int b, const fcomplex* T22, fcomplex* Y, double* scale, int* info) {
                               ztrsyl_("N", "N", &isgn, &k, &b, Tc, &n, T22, &n, Y, &n, scale, info, 1, 1);
                           });
        }
        if (nlhs >= 3) {
            plhs[2] = vxCreateDoubleMatrix(nb, 1, vxREAL);
            if (nb) std::memcpy(vxGetPr(plhs[2]), sizes, nb * sizeof(double));
        }
    } else if (n > 0) {
        // The bound defaults to 1/sqrt(eps); its square root is passed on as the block-splitting
        // bound.
        double condmax = 1.0 / std::sqrt(vxGetEps());
        if (nrhs >= 2 && vxGetClassID(prhs[1]) == vxDOUBLE_CLASS && !vxIsEmpty(prhs[1])) {
            condmax = vxGetScalar(prhs[1]);
            if (condmax < 1)
                xtnErrMsgIdAndTxt("control:InputArguments",
                                  "Upper bound on condition number must be greater than one.");
        }
        const double pmax = std::sqrt(condmax);
        int* blsize = static_cast<int*>(vxCalloc(n, sizeof(int)));
        if (complex) xtnErrMsgIdAndTxt("control:InputArguments", "Not supported for complex data yet");

        int sdim = 0, info = 0, lwork = -1;
        double w0 = 0;
        // With lwork = -1 this call only returns the optimal workspace size in w0. The second call
        // does the decomposition, overwriting X with the Schur vectors and T with the Schur form.
        dgees_("V", "N", nullptr, &n, T, &n, &sdim, nullptr, nullptr, nullptr, &n, &w0, &lwork, nullptr, &info, 1,
               1);
        // The workspace keeps at least n entries because the same buffer is passed on to the
        // splitting call.
        lwork = std::max(static_cast<int>(w0), n);
        double* work = static_cast<double*>(vxCalloc(lwork, sizeof(double)));
        double* wr = static_cast<double*>(vxCalloc(n, sizeof(double)));
        double* wi = static_cast<double*>(vxCalloc(n, sizeof(double)));
        dgees_("V", "N", nullptr, &n, T, &n, &sdim, wr, wi, X, &n, work, &lwork, nullptr, &info, 1, 1);
        if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Schur decomposition of A matrix failed");

        int nblcks = 0;
        const double tol = 0.0;
        mb03rd_("U", "C", &n, &pmax, T, &n, X, &n, &nblcks, blsize, wr, wi, &tol, work, &info, 1, 1);
        if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Block diagonalization failed in MB03RD");
        if (nlhs >= 3) {
            plhs[2] = vxCreateDoubleMatrix(nblcks, 1, vxREAL);
            // The block sizes are returned as doubles.
            for (int j = 0; j < nblcks; ++j) vxGetPr(plhs[2])[j] = blsize[j];
        }
        vxFree(wi);
        vxFree(wr);
        vxFree(work);
        vxFree(blsize);
    } else if (nlhs >= 3) {
        plhs[2] = vxCreateDoubleMatrix(0, 1, vxREAL);
    }

    if (!complex) {
        if (nlhs >= 2) {
            plhs[1] = vxCreateDoubleMatrix(n, n, vxREAL);
            if (nn) std::memcpy(vxGetPr(plhs[1]), T, nn * sizeof(double));
        }
        vxFree(T);
    } else {
        plhs[0] = ControlNumerics::fromInterleavedComplex(Xc, n, n, n);
        if (nlhs >= 2) plhs[1] = ControlNumerics::fromInterleavedComplex(Tc, n, n, n);
        vxFree(Xc);
        vxFree(Tc);
    }
}
