/*
 * Removes zero-length internal delays from a linear model by solving their algebraic loop.
 * closeSystemMatrix picks the rows and columns to keep and LU-factors M = I - S[Z, Z] with LAPACK.
 * It gives up on a singular or badly conditioned M, and otherwise folds M^-1 S[Z, K] into the kept
 * block. closeBlocks packs four blocks into one matrix, closes it without the closed delays' rows,
 * and cuts the result back into blocks.
 */
#include "zero_delays.h"

#include <algorithm>
#include <cmath>

#include "call_allocator.h"
#include "fortran/lapack.h"

namespace zero_delays {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// 1-norm (largest column sum of magnitudes) of an n x n matrix.
double norm1(const host::CallVector<double>& m, size_t n) {
    double best = 0.0;
    for (size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (size_t i = 0; i < n; ++i) s += std::fabs(m[i + j * n]);
        best = std::max(best, s);
    }
    return best;
}

}  // namespace

bool closeSystemMatrix(const double* S, size_t ld, size_t head, size_t lead, size_t nd,
                       const host::CallVector<bool>& zero, bool keepClosedRows, host::CallVector<double>& out) {
    host::CallVector<size_t> closed, kept;
    // Splits delay indices by the mark, keeping ascending order. For example, nd = 3 and zero =
    // {0, 1, 0} give closed = {1} and kept = {0, 2}, so S' keeps the delay columns lead+0 and
    // lead+2.
    for (size_t i = 0; i < nd; ++i) (zero[i] ? closed : kept).push_back(i);
    const size_t nc = closed.size();

    // Rows and columns of S' as indices into S.
    host::CallVector<size_t> rows, cols;
    for (size_t i = 0; i < head; ++i) rows.push_back(i);
    if (keepClosedRows)
        for (size_t i : closed) rows.push_back(head + i);
    for (size_t i : kept) rows.push_back(head + i);
    for (size_t j = 0; j < lead; ++j) cols.push_back(j);
    for (size_t j : kept) cols.push_back(lead + j);
    auto at = [&](size_t i, size_t j) { return S[i + j * ld]; };

    // M = I - S[Z, Z], factored once; X = M^-1 S[Z, K].
    const int n = static_cast<int>(nc);
    host::CallVector<double> M(nc * nc), X(nc * cols.size());
    for (size_t q = 0; q < nc; ++q)
        for (size_t p = 0; p < nc; ++p)
            M[p + q * nc] = (p == q ? 1.0 : 0.0) - at(head + closed[p], lead + closed[q]);
    for (size_t j = 0; j < cols.size(); ++j)
        for (size_t p = 0; p < nc; ++p) X[p + j * nc] = at(head + closed[p], cols[j]);
    const double normM = norm1(M, nc);
    // Sized at least one so the buffer is never empty. With nc = 0 both LAPACK calls are skipped,
    // X is empty and S' is just the selection S[R, K].
    host::CallVector<int> ipiv(std::max<size_t>(nc, 1));
    int info = 0;
    if (n > 0) dgetrf_(&n, &n, M.data(), &n, ipiv.data(), &info);
    // dgetrf reports an exact zero pivot with info > 0. Both this return and the condition test
    // come before out is written, so out keeps its old contents.
    if (info > 0) return false;
    // The condition number from the explicit inverse: the loops are small.
    host::CallVector<double> inv(nc * nc, 0.0);
    for (size_t p = 0; p < nc; ++p) inv[p + p * nc] = 1.0;
    if (n > 0) dgetrs_("N", &n, &n, M.data(), &n, ipiv.data(), inv.data(), &n, &info, 1);
    // The product ||M||_1 ||M^-1||_1 is the 1-norm condition number. Above 1/eps, about 4.5e15,
    // the loop counts as singular.
    if (normM * norm1(inv, nc) * kEps > 1.0) return false;
    const int nrhs = static_cast<int>(cols.size());
    if (n > 0 && nrhs > 0) dgetrs_("N", &n, &nrhs, M.data(), &n, ipiv.data(), X.data(), &n, &info, 1);

    const size_t R = rows.size();
    // Column j of S' starts as S[R, cols[j]]; then, for each closed delay p, S[R, closed[p]] times
    // X[p, j] is added.
    out.assign(R * cols.size(), 0.0);
    for (size_t j = 0; j < cols.size(); ++j) {
        double* o = out.data() + j * R;
        for (size_t r = 0; r < R; ++r) o[r] = at(rows[r], cols[j]);
        for (size_t p = 0; p < nc; ++p) {
            const double x = X[p + j * nc];
            for (size_t r = 0; r < R; ++r) o[r] += at(rows[r], lead + closed[p]) * x;
        }
    }
    return true;
}

bool closeBlocks(size_t nx, size_t nu, size_t ny, size_t nd, const double* a, const double* b, const double* c,
                 const double* d, const host::CallVector<bool>& zero, Blocks& out) {
    const size_t rows = nx + ny + nd, cols = nx + nu + nd;
    host::CallVector<double> S(rows * cols, 0.0);
    auto put = [&](const double* blk, size_t r0, size_t c0, size_t br, size_t bc) {
        for (size_t j = 0; j < bc; ++j)
            for (size_t i = 0; i < br; ++i) S[(r0 + i) + (c0 + j) * rows] = blk[i + j * br];
    };
    // Blocks with nx = 0 are skipped, so null a, b and c are never read.
    if (nx) put(a, 0, 0, nx, nx);
    if (nx) put(b, 0, nx, nx, nu + nd);
    if (nx) put(c, nx, 0, ny + nd, nx);
    // d is always copied. When ny+nd or nu+nd is zero the loops run no times, so a null d is not
    // read.
    put(d, nx, nx, ny + nd, nu + nd);

    host::CallVector<double> closed;
    // head = nx+ny and lead = nx+nu place the delay rows and columns after the outputs and inputs.
    // The closed delays' rows are dropped, so the result has r2 rows and nx+nu+kept columns.
    if (!closeSystemMatrix(S.data(), rows, nx + ny, nx + nu, nd, zero, false, closed)) return false;
    const size_t kept = static_cast<size_t>(std::count(zero.begin(), zero.begin() + nd, false));
    const size_t r2 = nx + ny + kept;
    auto take = [&](host::CallVector<double>& blk, size_t r0, size_t c0, size_t br, size_t bc) {
        blk.resize(br * bc);
        for (size_t j = 0; j < bc; ++j)
            for (size_t i = 0; i < br; ++i) blk[i + j * br] = closed[(r0 + i) + (c0 + j) * r2];
    };
    out.nx = nx;
    out.nu = nu;
    out.ny = ny;
    out.nd = kept;
    take(out.a, 0, 0, nx, nx);
    take(out.b, 0, nx, nx, nu + kept);
    take(out.c, nx, 0, ny + kept, nx);
    take(out.d, nx, nx, ny + kept, nu + kept);
    return true;
}

}  // namespace zero_delays
