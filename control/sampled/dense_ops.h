// BLAS calls of the simulation and response functions, with sizes, leading
// dimensions and strides passed as the library's 32-bit integers.
#pragma once

#include <climits>
#include <cstddef>

#include "fortran/lapack.h"
#include "xtn_api.h"

namespace sampled {

// A count, leading dimension or stride as the BLAS integer. A value that does
// not fit is refused rather than truncated.
inline int blasInt(size_t n) {
    if (n > static_cast<size_t>(INT_MAX))
        xtnErrMsgIdAndTxt("control:SizeTooLarge", "Array sizes exceed the range of the linear algebra library.");
    return static_cast<int>(n);
}

// y := beta*y + A*x for a column-major m x n matrix A with leading dimension
// lda (DGEMV "N", unit strides). The leading dimension passed is at least 1
// so that an empty matrix is a quick return, not an argument error.
inline void gemvN(size_t m, size_t n, const double* A, size_t lda, const double* x, double beta, double* y) {
    const int im = blasInt(m), in = blasInt(n), ilda = blasInt(lda > 0 ? lda : 1), one = 1;
    const double alpha = 1.0;
    dgemv_("N", &im, &in, &alpha, A, &ilda, x, &one, &beta, y, &one, 1);
}

// y := y + alpha*x with x read at stride 1 and y written at stride incy
// (DAXPY: nothing happens when alpha is 0).
inline void axpy(size_t n, double alpha, const double* x, double* y, size_t incy = 1) {
    if (n == 0) return;
    const int in = blasInt(n), iy = blasInt(incy), one = 1;
    daxpy_(&in, &alpha, x, &one, y, &iy);
}

// Dot product of two unit-stride vectors (DDOT).
inline double dot(size_t n, const double* x, const double* y) {
    if (n == 0) return 0.0;
    const int in = blasInt(n), one = 1;
    return ddot_(&in, x, &one, y, &one);
}

// y := x with strides incx and incy (DCOPY).
inline void copyVec(size_t n, const double* x, double* y, size_t incx = 1, size_t incy = 1) {
    if (n == 0) return;
    const int in = blasInt(n), ix = blasInt(incx), iy = blasInt(incy);
    dcopy_(&in, x, &ix, y, &iy);
}

// x := alpha*x, unit stride (DSCAL).
inline void scaleVec(size_t n, double alpha, double* x) {
    if (n == 0) return;
    const int in = blasInt(n), one = 1;
    dscal_(&in, &alpha, x, &one);
}

}  // namespace sampled
