// Pieces shared by the two diagonal-scaling descents: entry sums of a square
// work matrix around one coordinate, the coefficient safeguard and the
// scaling of a row or column.
#pragma once

#include <cstddef>

namespace control_descent {

// Sums of one n x n column-major matrix around coordinate k.
struct Parts {
    double col = 0;   // column k without the diagonal entry
    double row = 0;   // row k without the diagonal entry
    double diag = 0;  // M(k, k)
    double rest = 0;  // everything else (see partsAround)
};

// Fills the parts of M around k. When diagInParts, the diagonal counts as a
// part (it moves with the step) and rest excludes it; otherwise rest
// includes it. rest is total - parts while the parts stay below 0.999 of the
// running total, and is summed directly otherwise, so cancellation in the
// difference cannot dominate it.
inline Parts partsAround(const double* M, int n, int k, double total, bool diagInParts) {
    Parts p;
    const double* colk = M + static_cast<size_t>(k) * n;
    for (int i = 0; i < n; ++i)
        if (i != k) p.col += colk[i];
    for (int j = 0; j < n; ++j)
        if (j != k) p.row += M[k + static_cast<size_t>(j) * n];
    p.diag = colk[k];
    double parts = p.col + p.row;
    if (diagInParts) parts += p.diag;
    if (parts < 0.999 * total) {
        p.rest = total - parts;
    } else {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            if (j == k) continue;
            const double* c = M + static_cast<size_t>(j) * n;
            for (int i = 0; i < n; ++i)
                if (i != k) s += c[i];
        }
        if (!diagInParts) s += p.diag;
        p.rest = s;
    }
    return p;
}

inline double sumAll(const double* M, int n) {
    double s = 0;
    const size_t nn = static_cast<size_t>(n) * n;
    for (size_t i = 0; i < nn; ++i) s += M[i];
    return s;
}

// Keeps the coefficients u, v of two reciprocal terms positive so that their
// logarithms exist and the minimiser stays bounded.
inline void safeguard(double& u, double& v) {
    if (u > 0.001) {
        if (1e-6 / u > v) v = 1e-6 / u;
    } else if (v > 0.001) {
        if (1e-6 / v > u) u = 1e-6 / v;
    } else {
        u = v = 0.001;
    }
}

// Column k or row k times a factor; skipDiag leaves the diagonal entry out.
inline void scaleColumn(double* M, int n, int k, double a, bool skipDiag) {
    double* c = M + static_cast<size_t>(k) * n;
    for (int i = 0; i < n; ++i)
        if (!(skipDiag && i == k)) c[i] *= a;
}
inline void scaleRow(double* M, int n, int k, double b, bool skipDiag) {
    for (int j = 0; j < n; ++j)
        if (!(skipDiag && j == k)) M[k + static_cast<size_t>(j) * n] *= b;
}

}  // namespace control_descent
