// Second- and first-order sections of a zero-pole-gain channel, built from
// its roots in order (complex roots first, in adjacent conjugate pairs).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sampled {

struct Section {
    bool secondOrder;
    double a1, a2, b1, b2;
    size_t zerosTaken;  // zeros used by the sections up to this one, its own included
};

// Sections of a channel with nz zeros and np poles (real parts zr/pr,
// imaginary parts zi/pi), the first cz zeros and cp poles complex. Writes at
// most np sections to out and returns their count.
inline size_t buildSections(const double* zr, const double* zi, size_t nz, size_t cz, const double* pr,
                            const double* pi, size_t np, size_t cp, Section* out) {
    // More complex roots than poles cannot pair with poles; cap the pairs so
    // that every pole index read exists.
    const size_t P = std::min(std::max(cz, cp), np);
    size_t count = 0, taken = 0;
    for (size_t q = 0; q < 2 * (P / 2); q += 2) {
        Section s{true, 0, 0, 0, 0, 0};
        if (q >= nz) {
            s.b1 = s.b2 = 0.0;
        } else if (q == nz - 1) {
            s.b1 = -zr[q];
            s.b2 = 0.0;
            taken += 1;
        } else if (q < cz) {
            const double r = zr[q], w = zi[q];
            s.b1 = -2.0 * r;
            s.b2 = r * r + w * w;
            taken += 2;
        } else {
            const double z1 = zr[q], z2 = zr[q + 1];
            s.b1 = -(z1 + z2);
            s.b2 = z1 * z2;
            taken += 2;
        }
        if (q < cp) {
            const double r = pr[q], w = pi[q];
            s.a1 = -2.0 * r;
            s.a2 = r * r + w * w;
        } else {
            const double p1 = pr[q], p2 = pr[q + 1];
            s.a1 = -(p1 + p2);
            s.a2 = p1 * p2;
        }
        s.zerosTaken = taken;
        out[count++] = s;
    }
    for (size_t q = 2 * (P / 2), k = 0; k < np - P; ++k, ++q) {
        Section s{false, -pr[q], 0, 0, 0, 0};
        if (q < nz) {
            s.b1 = -zr[q];
            taken += 1;
        }
        s.zerosTaken = taken;
        out[count++] = s;
    }
    return count;
}

// Length of the leading run of roots whose imaginary part is nonzero or NaN.
inline size_t leadingComplexCount(const double* im, size_t n) {
    size_t c = 0;
    if (im)
        while (c < n && im[c] != 0.0) ++c;  // NaN != 0 holds
    return c;
}

}  // namespace sampled
