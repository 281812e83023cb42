// Test fixtures for the delay descriptor modules: model structures with the
// Hessenberg form of the two-stage Radau IIA matrix, and a plain fixed-step
// reference integration of the delay equations.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "fortran/lapack.h"

namespace delay_test {

using Mat = std::vector<double>;  // column-major

// One linear model with internal delays, as blocks:
//   x' = A x + B1 u + B2 w,  y = C1 x + D11 u + D12 w,  z = C2 x + D21 u + D22 w,
//   w_i(t) = z_i(t - tau_i).
struct Model {
    int nx = 0, nu = 1, ny = 1, nz = 0;
    Mat A, B1, B2, C1, D11, D12, C2, D21, D22;
    std::vector<double> inputDelays{0.0};
    std::vector<double> tau;
    std::vector<double> breakpoints;

    double& at(Mat& m, int rows, int i, int j) { return m[size_t(i) + size_t(j) * rows]; }
    void resize() {
        A.assign(size_t(nx) * nx, 0);
        B1.assign(size_t(nx) * nu, 0);
        B2.assign(size_t(nx) * nz, 0);
        C1.assign(size_t(ny) * nx, 0);
        D11.assign(size_t(ny) * nu, 0);
        D12.assign(size_t(ny) * nz, 0);
        C2.assign(size_t(nz) * nx, 0);
        D21.assign(size_t(nz) * nu, 0);
        D22.assign(size_t(nz) * nz, 0);
    }

    // [A B1 B2; C1 D11 D12; C2 D21 D22], column-major.
    Mat systemMatrix() const {
        const int rows = nx + ny + nz, cols = nx + nu + nz;
        Mat S(size_t(rows) * cols, 0.0);
        auto put = [&](const Mat& b, int r0, int c0, int br, int bc) {
            for (int j = 0; j < bc; ++j)
                for (int i = 0; i < br; ++i) S[size_t(r0 + i) + size_t(c0 + j) * rows] = b[size_t(i) + size_t(j) * br];
        };
        put(A, 0, 0, nx, nx);
        put(B1, 0, nx, nx, nu);
        put(B2, 0, nx + nu, nx, nz);
        put(C1, nx, 0, ny, nx);
        put(D11, nx, nx, ny, nu);
        put(D12, nx, nx + nu, ny, nz);
        put(C2, nx + ny, 0, nz, nx);
        put(D21, nx + ny, nx, nz, nu);
        put(D22, nx + ny, nx + nu, nz, nz);
        return S;
    }

    // H upper Hessenberg and Q orthogonal with Q H Q^T = K, K the Kronecker
    // product of the Radau IIA coefficients [5/12 -1/12; 3/4 1/4] with A.
    void hessenbergOfK(Mat& H, Mat& Q) const {
        const int n = 2 * nx;
        H.assign(size_t(n) * n, 0.0);
        const double c[2][2] = {{5.0 / 12, -1.0 / 12}, {0.75, 0.25}};
        for (int bi = 0; bi < 2; ++bi)
            for (int bj = 0; bj < 2; ++bj)
                for (int j = 0; j < nx; ++j)
                    for (int i = 0; i < nx; ++i)
                        H[size_t(bi * nx + i) + size_t(bj * nx + j) * n] = c[bi][bj] * A[size_t(i) + size_t(j) * nx];
        if (n == 0) return;
        int ilo = 1, ihi = n, info = 0, lwork = 64 * n;
        std::vector<double> refl(static_cast<size_t>(n)), work(static_cast<size_t>(lwork));
        dgehrd_(&n, &ilo, &ihi, H.data(), &n, refl.data(), work.data(), &lwork, &info);
        Q = H;
        dorghr_(&n, &ilo, &ihi, Q.data(), &n, refl.data(), work.data(), &lwork, &info);
        for (int j = 0; j < n; ++j)
            for (int i = j + 2; i < n; ++i) H[size_t(i) + size_t(j) * n] = 0.0;
    }
};

inline host::Array matrix(size_t r, size_t c, const Mat& v) {
    if (r * c == 0) return calvora_test::lit("reshape([], [" + std::to_string(r) + " " + std::to_string(c) + "])");
    return calvora_test::makeDouble({r, c}, v);
}

inline const char* kModelFields[7] = {"nx", "td", "tau", "bp", "sys", "H", "Q"};

// Sets element k of a structure array with the seven model fields.
inline void setModel(vxArray* s, size_t k, const Model& m) {
    Mat H, Q;
    m.hessenbergOfK(H, Q);
    const size_t n2 = 2 * size_t(m.nx);
    vxArray* f[7] = {vxCreateDoubleScalar(m.nx),
                     matrix(1, m.inputDelays.size(), m.inputDelays).release(),
                     matrix(1, m.tau.size(), m.tau).release(),
                     matrix(1, m.breakpoints.size(), m.breakpoints).release(),
                     matrix(size_t(m.nx + m.ny + m.nz), size_t(m.nx + m.nu + m.nz), m.systemMatrix()).release(),
                     matrix(n2, n2, H).release(),
                     matrix(n2, n2, Q).release()};
    for (int i = 0; i < 7; ++i) vxSetFieldByNumber(s, k, i, f[i]);
}

inline host::Array modelStruct(const std::vector<Model>& channels) {
    host::Array s(vxCreateStructMatrix(channels.size(), 1, 7, kModelFields));
    for (size_t k = 0; k < channels.size(); ++k) setModel(s.get(), k, channels[k]);
    return s;
}

// Field of element k of a result structure as values.
inline std::vector<double> field(const vxArray* s, size_t k, const char* name) {
    return calvora_test::re(vxGetField(s, k, name));
}
inline size_t fieldRows(const vxArray* s, size_t k, const char* name) { return vxGetM(vxGetField(s, k, name)); }

// Fixed-step classical Runge-Kutta integration of the delay equations from
// rest (D22 = 0), with delayed states interpolated linearly on the grid.
// The input is evaluated at the middle of each step when `midpointInput` is
// set (inputs constant between grid-aligned jumps), else at each stage time.
class Reference {
public:
    Reference(const Model& m, std::function<std::vector<double>(double)> u, double h, double T,
              bool midpointInput)
        : m_(m), u_(std::move(u)), h_(h) {
        const int nx = m.nx;
        const size_t steps = size_t(std::ceil(T / h)) + 1;
        xs_.assign(size_t(nx), 0.0);
        std::vector<double> x(size_t(nx), 0.0);
        for (size_t s = 0; s < steps; ++s) {
            const double t = double(s) * h;
            auto f = [&](double ts, const std::vector<double>& xv) {
                const std::vector<double> u = u_(midpointInput ? t + h / 2 : ts);
                const std::vector<double> w = delayed(ts);
                std::vector<double> d(size_t(nx), 0.0);
                for (int i = 0; i < nx; ++i) {
                    for (int j = 0; j < nx; ++j) d[i] += m_.A[i + size_t(j) * nx] * xv[j];
                    for (int j = 0; j < m_.nu; ++j) d[i] += m_.B1[i + size_t(j) * nx] * u[j];
                    for (int j = 0; j < m_.nz; ++j) d[i] += m_.B2[i + size_t(j) * nx] * w[j];
                }
                return d;
            };
            auto axpy = [&](const std::vector<double>& a, double c, const std::vector<double>& b) {
                std::vector<double> r(a);
                for (size_t i = 0; i < r.size(); ++i) r[i] += c * b[i];
                return r;
            };
            const auto k1 = f(t, x);
            const auto k2 = f(t + h / 2, axpy(x, h / 2, k1));
            const auto k3 = f(t + h / 2, axpy(x, h / 2, k2));
            const auto k4 = f(t + h, axpy(x, h, k3));
            for (int i = 0; i < nx; ++i) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            xs_.insert(xs_.end(), x.begin(), x.end());
        }
    }

    // State at time t (linear between grid points; rest before 0).
    std::vector<double> state(double t) const {
        const int nx = m_.nx;
        std::vector<double> x(size_t(nx), 0.0);
        if (t <= 0) return x;
        const double q = t / h_;
        const size_t k = std::min(size_t(q), xs_.size() / std::max(nx, 1) - 2);
        const double f = q - double(k);
        for (int i = 0; i < nx; ++i) x[i] = (1 - f) * xs_[k * nx + i] + f * xs_[(k + 1) * nx + i];
        return x;
    }

    std::vector<double> delayed(double t) const {
        std::vector<double> w(size_t(m_.nz), 0.0);
        for (int i = 0; i < m_.nz; ++i) {
            const std::vector<double> x = state(t - m_.tau[i]);
            for (int j = 0; j < m_.nx; ++j) w[i] += m_.C2[i + size_t(j) * m_.nz] * x[j];
        }
        return w;
    }

    std::vector<double> output(double t) const {
        const std::vector<double> x = state(t), u = u_(t), w = delayed(t);
        std::vector<double> y(size_t(m_.ny), 0.0);
        for (int i = 0; i < m_.ny; ++i) {
            for (int j = 0; j < m_.nx; ++j) y[i] += m_.C1[i + size_t(j) * m_.ny] * x[j];
            for (int j = 0; j < m_.nu; ++j) y[i] += m_.D11[i + size_t(j) * m_.ny] * u[j];
            for (int j = 0; j < m_.nz; ++j) y[i] += m_.D12[i + size_t(j) * m_.ny] * w[j];
        }
        return y;
    }

private:
    Model m_;
    std::function<std::vector<double>(double)> u_;
    double h_;
    std::vector<double> xs_;  // nx values per grid point, from t = 0
};

}  // namespace delay_test
