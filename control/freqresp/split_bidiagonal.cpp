// Split bidiagonal solves: the null vector of the chain gives X up to a
// scale fixed by row k; each row of W is found by a forward and a backward
// recurrence along the chain, each carrying a running rounding-error bound,
// and the entry whose bound is smaller is kept.
#include "split_bidiagonal.h"

#include "fortran/lapack.h"
#include "vx_array.h"

namespace freqresp {

namespace {

const int kOne = 1;
const double kUnit = 2.220446049250313e-16;  // 2^-52

template <typename T>
T* scratch(size_t count) {
    return static_cast<T*>(vxCalloc(count ? count : 1, sizeof(T)));
}

}  // namespace

void solveSplitBidiagonal(int n, int p, int k, const cplx* M, const cplx* b, const cplx* C,
                          cplx* X, cplx* W, double* beta2) {
    auto m = [&](int i, int j) { return M[i + static_cast<ptrdiff_t>(j) * n]; };
    const size_t un = static_cast<size_t>(n);

    // The chain: x_i = (e_i x_(i+1)) / d_i solves row i (i < k) or row i + 1
    // (i >= k) of M x = 0.
    cplx* d = scratch<cplx>(un - 1);
    cplx* e = scratch<cplx>(un - 1);
    for (int i = 0; i < n - 1; ++i) {
        if (i < k) {
            d[i] = m(i, i);
            e[i] = -m(i, i + 1);
        } else {
            d[i] = m(i + 1, i);
            e[i] = -m(i + 1, i + 1);
        }
    }
    const int rowLength = n - k;
    cplx* r = scratch<cplx>(static_cast<size_t>(rowLength));
    for (int j = 0; j < rowLength; ++j) r[j] = -m(k, k + j);

    // 1. Unscaled solution: M x = gamma e_k.
    X[n - 1] = cplx(1.0, 0.0);
    for (int i = n - 2; i >= 0; --i) X[i] = quotient(product(e[i], X[i + 1]), d[i]);

    // 2. gammaPrime = -gamma, and the weighted error sum of row k.
    cplx gammaPrime(0.0, 0.0);
    double S = 0.0;
    for (int j = 0; j < rowLength; ++j) {
        gammaPrime += product(r[j], X[k + j]);
        S += static_cast<double>(n - k - j) * abs1(X[k + j]) * abs1(r[j]);
    }

    // 3. Scale to b_k.
    const cplx alpha = quotient(cplx(-b[k].real(), -b[k].imag()), gammaPrime);
    double* g = scratch<double>(un);
    const double absAlpha = abs1(alpha), relS = S / abs1(gammaPrime);
    for (int i = 0; i < n; ++i) g[i] = (static_cast<double>(n - i) + relS) * absAlpha * abs1(X[i]);
    zscal_(&n, &alpha, X, &kOne);

    if (p >= 1) {
        // 4. Column k of W: C M^-1 e_k = C X / b_k.
        const cplx one(1.0, 0.0), zero(0.0, 0.0);
        cplx* wk = W + static_cast<ptrdiff_t>(k) * p;
        zgemv_("N", &p, &n, &one, C, &p, X, &kOne, &zero, wk, &kOne, 1);
        const cplx invB = quotient(one, b[k]);
        zscal_(&p, &invB, wk, &kOne);

        // 5. The other columns, row by row.
        double* block = scratch<double>(9 * un);
        cplx* v = reinterpret_cast<cplx*>(block);
        double* mu = block + 2 * un;
        cplx* y = reinterpret_cast<cplx*>(block + 3 * un);
        double* phi = block + 5 * un;
        cplx* z = reinterpret_cast<cplx*>(block + 6 * un);
        double* eta = block + 8 * un;
        for (int q = 0; q < p; ++q) {
            const cplx omega = wk[q];
            zcopy_(&n, C + q, &p, v, &kOne);
            zaxpy_(&rowLength, &omega, r, &kOne, v + k, &kOne);
            const double absOmega = abs1(omega);
            for (int j = 0; j < n; ++j) {
                const double c = abs1(C[q + static_cast<ptrdiff_t>(j) * p]);
                mu[j] = j < k ? kUnit * c : kUnit * (abs1(r[j - k]) * absOmega + c);
            }
            y[0] = quotient(v[0], d[0]);
            phi[0] = mu[0] / abs1(d[0]);
            for (int i = 1; i <= n - 2; ++i) {
                y[i] = quotient(product(e[i - 1], y[i - 1]) + v[i], d[i]);
                phi[i] = ((kUnit * abs1(y[i - 1]) + phi[i - 1]) * abs1(e[i - 1]) + mu[i]) /
                         abs1(d[i]);
            }
            z[n - 2] = quotient(cplx(-v[n - 1].real(), -v[n - 1].imag()), e[n - 2]);
            eta[n - 2] = mu[n - 1] / abs1(e[n - 2]);
            for (int i = n - 3; i >= 0; --i) {
                z[i] = quotient(product(z[i + 1], d[i + 1]) - v[i + 1], e[i]);
                eta[i] = ((kUnit * abs1(z[i + 1]) + eta[i + 1]) * abs1(d[i + 1]) + mu[i + 1]) /
                         abs1(e[i]);
            }
            // Unknown t is column t (t < k) or t + 1 (t >= k). Ties and NaN
            // comparisons keep the forward value.
            for (int t = 0; t < n - 1; ++t) {
                const int j = t < k ? t : t + 1;
                W[q + static_cast<ptrdiff_t>(j) * p] = eta[t] < phi[t] ? z[t] : y[t];
            }
        }
        vxFree(block);
    }

    // 6. beta2 = sum_i (column sum of |C|)_i g_i.
    double* sigma = scratch<double>(un);
    const int parts = 2 * p;
    for (int i = 0; i < n; ++i)
        sigma[i] = p > 0 ? dasum_(&parts, reinterpret_cast<const double*>(C + static_cast<ptrdiff_t>(i) * p), &kOne) : 0.0;
    *beta2 = ddot_(&n, sigma, &kOne, g, &kOne);
    vxFree(sigma);
    vxFree(g);
    vxFree(r);
    vxFree(d);
    vxFree(e);
}

}  // namespace freqresp
