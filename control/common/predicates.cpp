// ControlNumerics, first half: structure tests and conversions between host
// arrays (split real / imaginary data) and interleaved complex buffers.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "control_numerics.h"

namespace ControlNumerics {

namespace {

inline bool isZero(double v) { return v == 0.0; }
inline bool isZero(const fcomplex& z) { return z.real() == 0.0 && z.imag() == 0.0; }

// True when pred(i, j) entries of the n x n data d are all zero.
template <typename Outside>
bool zeroWhere(const double* d, size_t n, Outside outside) {
    // A null part, such as the imaginary data of a real array, has nothing to test and passes. The
    // scan runs column by column over column-major data, with entry (i, j) at i + j*n.
    if (!d) return true;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            if (outside(i, j) && !isZero(d[i + j * n])) return false;
    return true;
}

template <typename Outside>
bool arrayZeroWhere(const vxArray* X, Outside outside) {
    size_t n = vxGetM(X);
    if (!zeroWhere(vxGetPr(X), n, outside)) return false;
    return zeroWhere(vxGetPi(X), n, outside);
}

// Entries below the first subdiagonal of the n x n data d are zero.
bool belowSubdiagonalZero(const double* d, size_t n) {
    return zeroWhere(d, n, [](size_t i, size_t j) { return i >= j + 2; });
}

}  // namespace

// Tests an m x n block inside a larger buffer with leading dimension lda, so an off-diagonal block
// can be checked in place. An m or n of zero or less gives true.
bool isZeroBlock(int m, int n, const double* A, int lda) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (!isZero(A[i + static_cast<ptrdiff_t>(j) * lda])) return false;
    return true;
}

bool isUpperHessenbergBuffer(int n, const fcomplex* A) {
    for (int j = 0; j + 2 < n; ++j)
        for (int i = j + 2; i < n; ++i)
            if (!isZero(A[i + static_cast<ptrdiff_t>(j) * n])) return false;
    return true;
}

bool isSplitBidiagonal(int n, const fcomplex* A, const fcomplex* b, int* kOut) {
    auto at = [&](int i, int j) -> const fcomplex& { return A[i + static_cast<ptrdiff_t>(j) * n]; };
    int k = 0;
    // When A(1, 0) is zero, k counts the run of zero subdiagonal entries from the top: for n = 4
    // with A(1, 0) = A(2, 1) = 0 and A(3, 2) != 0, k = 2. The leading columns must then be upper
    // bidiagonal with nonzero diagonal and superdiagonal, and a run of one is refused. Otherwise k
    // = 0 and only the trailing part is tested.
    if (n >= 2 && isZero(at(1, 0))) {
        k = 1;
        while (k < n - 1 && isZero(at(k + 1, k))) ++k;
        *kOut = k;
        if (k == 1) return false;
        for (int j = 0; j < k; ++j)
            if (isZero(at(j, j))) return false;
        for (int j = 1; j < k; ++j)
            if (isZero(at(j - 1, j))) return false;
        if (isZero(at(k - 1, k))) return false;
    } else {
        *kOut = 0;
    }
    for (int j = k + 1; j < n; ++j) {
        if (isZero(at(j, j))) return false;
        if (j < n - 1 && isZero(at(j + 1, j))) return false;
    }
    for (int c = 2; c <= k; ++c)
        for (int r = 0; r <= c - 2; ++r)
            if (!isZero(at(r, c))) return false;
    // Above the diagonal of the trailing columns only row k may hold nonzeros, so past k the
    // matrix is lower bidiagonal bordered by row k.
    for (int c = k + 1; c < n; ++c)
        for (int r = 0; r < c; ++r)
            if (r != k && !isZero(at(r, c))) return false;
    for (int i = 0; i < n; ++i)
        if (i != k && !isZero(b[i])) return false;
    // b must be zero except at index k, where it must not be. With n = 0 the first test stops the
    // read of b[0].
    return n > 0 && !isZero(b[k]);
}

bool isUpperHessenberg(const vxArray* X) {
    return arrayZeroWhere(X, [](size_t i, size_t j) { return i >= j + 2; });
}
bool isUpperTriangular(const vxArray* X) {
    return arrayZeroWhere(X, [](size_t i, size_t j) { return i >= j + 1; });
}
bool isLowerTriangular(const vxArray* X) {
    return arrayZeroWhere(X, [](size_t i, size_t j) { return i < j; });
}
// Written as i > j + k rather than i - j > k, because size_t subtraction wraps when i < j. The
// upper test below does the same.
bool hasLowerBandwidth(const vxArray* X, unsigned k) {
    return arrayZeroWhere(X, [k](size_t i, size_t j) { return i > j + k; });
}
bool hasUpperBandwidth(const vxArray* X, unsigned k) {
    return arrayZeroWhere(X, [k](size_t i, size_t j) { return j > i + k; });
}

bool isAllFinite(const vxArray* X) {
    size_t count = vxGetM(X) * vxGetN(X);
    auto finite = [](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // An infinity has every exponent bit set and a zero fraction. A NaN has a nonzero fraction
        // and is caught by v == v failing instead.
        bool infinite = (bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL &&
                        (bits & 0x000fffffffffffffULL) == 0;
        return !infinite && v == v;
    };
    for (const double* d : {vxGetPr(X), vxGetPi(X)}) {
        if (!d) continue;
        for (size_t i = 0; i < count; ++i)
            if (!finite(d[i])) return false;
    }
    return true;
}

bool isSchurForm(const vxArray* A, const vxArray* E) {
    // E, when given, is checked in each part it has: the below-subdiagonal scan plus the
    // subdiagonal loop require it to be upper triangular. A's imaginary data is read even for a
    // real A, and a null part passes.
    if (E) {
        size_t nE = vxGetM(E);
        const double* parts[2] = {vxGetPr(E), vxIsComplex(E) ? vxGetPi(E) : nullptr};
        for (const double* d : parts) {
            if (!d) continue;
            if (!belowSubdiagonalZero(d, nE)) return false;
            for (size_t j = 0; j + 1 < nE; ++j)
                if (!isZero(d[j + 1 + j * nE])) return false;
        }
    }
    size_t n = vxGetM(A);
    const double* ar = vxGetPr(A);
    const double* ai = vxGetPi(A);
    if (!belowSubdiagonalZero(ar, n) || !belowSubdiagonalZero(ai, n)) return false;
    if (vxIsComplex(A)) {
        for (size_t j = 0; j + 1 < n; ++j)
            if (!isZero(ar[j + 1 + j * n]) || !isZero(ai[j + 1 + j * n])) return false;
        return true;
    }
    // Real Schur form allows 2 x 2 diagonal blocks, which must not overlap: two consecutive
    // nonzero subdiagonal entries fail, as with A(1, 0) and A(2, 1) both nonzero for n = 3.
    for (size_t j = 0; j + 2 < n; ++j)
        if (!isZero(ar[j + 1 + j * n]) && !isZero(ar[j + 2 + (j + 1) * n])) return false;
    return true;
}

// The source is read with stride m = rows(X) and written with stride ld. Rows from m and columns
// from n on keep the zero fill, and a real array gets zero imaginary parts.
fcomplex* toInterleavedComplex(const vxArray* X, int ld, int ncols) {
    auto* buf = static_cast<fcomplex*>(
        vxCalloc(static_cast<size_t>(ld) * static_cast<size_t>(ncols), sizeof(fcomplex)));
    size_t m = vxGetM(X), n = vxGetN(X);
    const double* xr = vxGetPr(X);
    const double* xi = vxGetPi(X);
    for (size_t j = 0; j < n; ++j) {
        fcomplex* col = buf + j * static_cast<size_t>(ld);
        for (size_t i = 0; i < m; ++i)
            col[i] = fcomplex(xr[i + j * m], xi ? xi[i + j * m] : 0.0);
    }
    return buf;
}

vxArray* fromInterleavedComplex(const fcomplex* buf, int ld, int m, int n) {
    vxArray* X = vxCreateDoubleMatrix(static_cast<size_t>(m), static_cast<size_t>(n), vxCOMPLEX);
    double* xr = vxGetPr(X);
    double* xi = vxGetPi(X);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            const fcomplex& z = buf[i + static_cast<ptrdiff_t>(j) * ld];
            xr[i + static_cast<ptrdiff_t>(j) * m] = z.real();
            xi[i + static_cast<ptrdiff_t>(j) * m] = z.imag();
        }
    return X;
}

fcomplex* expandToInterleavedComplex(double* v, int n) {
    // From the last entry down: entry i moves to 2i, which is >= i, so no
    // value is overwritten before it has moved.
    for (int i = n - 1; i >= 0; --i) {
        double x = v[i];
        v[2 * i] = x;
        v[2 * i + 1] = 0.0;
    }
    return reinterpret_cast<fcomplex*>(v);
}

void copyConjugated(unsigned n, const fcomplex* x, int incx, fcomplex* y, int incy) {
    for (unsigned i = 0; i < n; ++i)
        y[static_cast<ptrdiff_t>(i) * incy] = std::conj(x[static_cast<ptrdiff_t>(i) * incx]);
}

// Conjugates all n*n entries, then transposes by swapping the first i entries of row i (stride n)
// with the first i entries of column i. For n = 3 and i = 2 this exchanges (2, 0) and (2, 1) with
// (0, 2) and (1, 2). A nonpositive n touches nothing.
void conjugateTransposeInPlace(int n, fcomplex* A) {
    size_t count = static_cast<size_t>(n > 0 ? n : 0) * static_cast<size_t>(n > 0 ? n : 0);
    for (size_t i = 0; i < count; ++i) A[i] = std::conj(A[i]);
    const int one = 1;
    for (int i = 1; i < n; ++i) zswap_(&i, A + i, &n, A + static_cast<ptrdiff_t>(i) * n, &one);
}

void setScalarDiagonal(unsigned n, fcomplex alpha, fcomplex* W) {
    W[0] = alpha;
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i)
            W[i + static_cast<size_t>(j) * n] = i == j ? alpha : fcomplex(0.0, 0.0);
}

}  // namespace ControlNumerics
