// Pieces shared by the matrix-equation functions axbsolve, gramsolve and
// gramfactor: the domain argument, the solver's scale factor, the complex
// Schur form and the workspace-query idiom of LAPACK.
#pragma once

#include <algorithm>
#include <cstring>

#include "../checks/double_input.h"
#include "control_numerics.h"
#include "xtn_api.h"

namespace lyapunov {

// LAPACK requires leading dimensions >= 1 even for empty operands.
inline int ld1(int n) { return std::max(1, n); }
inline size_t count(int a, int b) {
    return static_cast<size_t>(std::max(a, 0)) * static_cast<size_t>(std::max(b, 0));
}
template <typename T>
T* alloc(size_t n) {
    return static_cast<T*>(vxCalloc(n ? n : 1, sizeof(T)));
}

// Checks 1 to 4 of every equation function: four inputs, at most one
// output, then the domain, read into a two-byte buffer (one character and
// the terminator). Returns 'C' or 'D' and leaves the buffer for the SLICOT
// calls.
inline char checkCountsAndReadDomain(int nlhs, int nrhs, const vxArray* prhs[], char (&domain)[2], const char* badDomainText) {
    if (nrhs != 4) xtnErrMsgIdAndTxt("control:InputArguments", "Four inputs required.");
    if (nlhs > 1) xtnErrMsgIdAndTxt("control:OutputArguments", "One output required.");
    if (!vxIsChar(prhs[0]))
        xtnErrMsgIdAndTxt("control:InputArguments", "First argument must be a character.");
    vxGetString(prhs[0], domain, sizeof domain);
    if (std::strcmp(domain, "C") == 0) return 'C';
    if (std::strcmp(domain, "D") == 0) return 'D';
    xtnErrMsgIdAndTxt("control:InputArguments", "%s", badDomainText);
}

// The operands are read as doubles straight from the host arrays; another
// class holds elements of another size, so it is refused before any read.
// Null entries (an absent E) are skipped.
inline void requireDouble(std::initializer_list<const vxArray*> arrays) {
    for (const vxArray* a : arrays)
        if (a) control_checks::requireDoubleInputs(1, &a);
}

// The solvers return the solution times scale (scale <= 1 keeps it from
// overflowing); this divides scale out of its total entries, and leaves them
// untouched when scale is 1.
inline void unscale(int total, double scale, double* X) {
    if (scale != 1.0) {
        const int one = 1;
        double f = 1.0 / scale;
        dscal_(&total, &f, X, &one);
    }
}
inline void unscale(int total, double scale, fcomplex* X) {
    if (scale != 1.0) {
        const int one = 1;
        fcomplex f(1.0 / scale, 0.0);
        zscal_(&total, &f, X, &one);
    }
}

// Complex Schur form A = U T U^H in place (A becomes T), U n x n; ends the
// call with "control:UnexpectedFailure" and failureText on a nonzero INFO.
// w (n entries) and rwork (n doubles) are the caller's scratch.
inline void complexSchur(int n, fcomplex* A, fcomplex* U, fcomplex* w, double* rwork,
                         const char* failureText) {
    int lda = ld1(n), sdim = 0, info = 0, lwork = -1;
    fcomplex query(0.0, 0.0);
    zgees_("V", "N", nullptr, &n, A, &lda, &sdim, w, U, &lda, &query, &lwork, rwork, nullptr,
           &info, 1, 1);
    if (info == 0) {
        lwork = std::max(1, static_cast<int>(query.real()));
        fcomplex* work = alloc<fcomplex>(static_cast<size_t>(lwork));
        zgees_("V", "N", nullptr, &n, A, &lda, &sdim, w, U, &lda, work, &lwork, rwork, nullptr,
               &info, 1, 1);
        vxFree(work);
    }
    if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "%s", failureText);
}

}  // namespace lyapunov
