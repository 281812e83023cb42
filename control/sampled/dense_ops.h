// Small dense kernels of the simulation and response functions, in the
// arithmetic order of the reference BLAS routines they stand for.
#pragma once

#include <cstddef>

namespace sampled {

// y := beta*y + A*x for a column-major m x n matrix A with leading dimension
// lda, column by column as DGEMV("N") does: y is set to zero when beta is 0
// and left alone when beta is 1, and nothing happens when m or n is 0.
inline void gemvN(size_t m, size_t n, const double* A, size_t lda, const double* x, double beta, double* y) {
    if (m == 0 || n == 0) return;
    if (beta == 0.0) {
        for (size_t i = 0; i < m; ++i) y[i] = 0.0;
    } else if (beta != 1.0) {
        for (size_t i = 0; i < m; ++i) y[i] = beta * y[i];
    }
    for (size_t j = 0; j < n; ++j) {
        const double t = x[j];
        const double* col = A + j * lda;
        for (size_t i = 0; i < m; ++i) y[i] += t * col[i];
    }
}

// y := y + alpha*x with x read at stride 1 and y written at stride incy; as
// DAXPY, nothing happens when alpha is 0.
inline void axpy(size_t n, double alpha, const double* x, double* y, size_t incy = 1) {
    if (alpha == 0.0) return;
    for (size_t i = 0; i < n; ++i) y[i * incy] += alpha * x[i];
}

// Dot product summed from the first pair on, as DDOT does.
inline double dot(size_t n, const double* x, const double* y) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

}  // namespace sampled
