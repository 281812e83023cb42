// Plain dense complex matrices for the control tests: products, adjoints,
// residual norms and a Gaussian-elimination solve of the Kronecker-product
// form of a matrix equation. Written for clarity, independent of LAPACK.
// Also calls of a module with literal arguments.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"

namespace dense {

using cd = std::complex<double>;

struct Mat {
    int r = 0, c = 0;
    std::vector<cd> v;
    Mat() = default;
    Mat(int rows, int cols) : r(rows), c(cols), v(static_cast<size_t>(rows * cols)) {}
    cd& operator()(int i, int j) { return v[i + static_cast<size_t>(j) * r]; }
    cd operator()(int i, int j) const { return v[i + static_cast<size_t>(j) * r]; }
};

inline Mat identity(int n) {
    Mat I(n, n);
    for (int i = 0; i < n; ++i) I(i, i) = 1.0;
    return I;
}
inline Mat operator*(const Mat& a, const Mat& b) {
    Mat p(a.r, b.c);
    for (int j = 0; j < b.c; ++j)
        for (int l = 0; l < a.c; ++l)
            for (int i = 0; i < a.r; ++i) p(i, j) += a(i, l) * b(l, j);
    return p;
}
inline Mat operator+(const Mat& a, const Mat& b) {
    Mat s = a;
    for (size_t k = 0; k < s.v.size(); ++k) s.v[k] += b.v[k];
    return s;
}
inline Mat operator-(const Mat& a, const Mat& b) {
    Mat s = a;
    for (size_t k = 0; k < s.v.size(); ++k) s.v[k] -= b.v[k];
    return s;
}
inline Mat operator*(cd f, const Mat& a) {
    Mat s = a;
    for (auto& x : s.v) x *= f;
    return s;
}
inline Mat adj(const Mat& a) {
    Mat t(a.c, a.r);
    for (int j = 0; j < a.c; ++j)
        for (int i = 0; i < a.r; ++i) t(j, i) = std::conj(a(i, j));
    return t;
}
inline Mat transpose(const Mat& a) {
    Mat t(a.c, a.r);
    for (int j = 0; j < a.c; ++j)
        for (int i = 0; i < a.r; ++i) t(j, i) = a(i, j);
    return t;
}
inline double maxAbs(const Mat& a) {
    double m = 0;
    for (auto x : a.v) m = std::max(m, std::abs(x));
    return m;
}

inline Mat random(std::mt19937& g, int r, int c, bool complex) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat m(r, c);
    for (auto& x : m.v) x = complex ? cd(u(g), u(g)) : cd(u(g), 0.0);
    return m;
}
// Eigenvalues strictly in the left half plane (Gershgorin discs).
inline Mat stableContinuous(std::mt19937& g, int n, bool complex) {
    Mat a = random(g, n, n, complex);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += std::abs(a(i, j));
        a(i, i) -= s + 0.5;
    }
    return a;
}
// Spectral radius below 0.9 (infinity norm bound).
inline Mat stableDiscrete(std::mt19937& g, int n, bool complex) {
    Mat a = random(g, n, n, complex);
    double norm = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += std::abs(a(i, j));
        norm = std::max(norm, s);
    }
    return cd(0.9 / norm, 0.0) * a;
}

// Solves K x = b by Gaussian elimination with partial pivoting.
inline std::vector<cd> solve(Mat K, std::vector<cd> b) {
    const int n = K.r;
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(K(i, k)) > std::abs(K(piv, k))) piv = i;
        for (int j = 0; j < n; ++j) std::swap(K(k, j), K(piv, j));
        std::swap(b[k], b[piv]);
        for (int i = k + 1; i < n; ++i) {
            cd f = K(i, k) / K(k, k);
            for (int j = k; j < n; ++j) K(i, j) -= f * K(k, j);
            b[i] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int j = i + 1; j < n; ++j) b[i] -= K(i, j) * b[j];
        b[i] /= K(i, i);
    }
    return b;
}

// X solving sum_t L_t X R_t = C, through vec(L X R) = (R^T kron L) vec(X).
inline Mat kroneckerSolve(const std::vector<std::pair<Mat, Mat>>& terms, const Mat& C) {
    const int m = C.r, n = C.c;
    Mat K(m * n, m * n);
    for (const auto& [L, R] : terms)
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < n; ++l)
                for (int i = 0; i < m; ++i)
                    for (int k = 0; k < m; ++k) K(i + j * m, k + l * m) += R(l, j) * L(i, k);
    std::vector<cd> x = solve(K, C.v);
    Mat X(m, n);
    X.v = x;
    return X;
}

// Host arrays from and to dense matrices (also empty ones, real or complex).
inline host::Array toArray(const Mat& a, bool complex) {
    host::Array x(vxCreateDoubleMatrix(static_cast<size_t>(a.r), static_cast<size_t>(a.c),
                                       complex ? vxCOMPLEX : vxREAL));
    for (size_t k = 0; k < a.v.size(); ++k) {
        vxGetPr(x.get())[k] = a.v[k].real();
        if (complex) vxGetPi(x.get())[k] = a.v[k].imag();
    }
    return x;
}
inline Mat fromArray(const vxArray* x) {
    Mat a(static_cast<int>(vxGetM(x)), static_cast<int>(vxGetN(x)));
    a.v = calvora_test::cplx(x);
    return a;
}

// Literals, plus "empty(m, n)" and "cempty(m, n)" for real and complex
// empty matrices of those dimensions.
inline host::Array argument(const std::string& s) {
    int m = 0, n = 0;
    if (std::sscanf(s.c_str(), "empty(%d, %d)", &m, &n) == 2) return toArray(Mat(m, n), false);
    if (std::sscanf(s.c_str(), "cempty(%d, %d)", &m, &n) == 2) return toArray(Mat(m, n), true);
    return calvora_test::lit(s);
}

inline host::CallResult callLit(const std::string& fn, const std::vector<std::string>& in, int nlhs = 1) {
    auto m = calvora_test::loadModule(fn);
    std::vector<host::Array> args;
    for (const auto& s : in) args.push_back(argument(s));
    return calvora_test::call(*m, nlhs, args);
}

}  // namespace dense
