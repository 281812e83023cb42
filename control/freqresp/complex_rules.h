// Complex quotient and product of (real, imaginary) pairs with structural
// zeros: an exactly zero part (either sign; NaN is never zero) drops the
// partial products it would enter, so real and purely imaginary operands keep
// exact zeros instead of gaining signed zeros or NaNs from 0 * Inf. The
// quotient scales by the larger part of the divisor to avoid overflow.
// Also the NaN that a response takes where it cannot be formed.
// Header-only: each frequency-response module compiles its own copy.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace freqresp {

using cplx = std::complex<double>;

// The quiet NaN with the sign bit set, the one the responses report.
inline double negativeQuietNaN() {
    const uint64_t bits = 0xFFF8000000000000ULL;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// |Re z| + |Im z|.
inline double abs1(cplx z) { return std::fabs(z.real()) + std::fabs(z.imag()); }

// (a + jb) / (c + jd); the first matching case applies.
inline cplx quotient(cplx x, cplx y) {
    const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
    if (d == 0.0) return cplx((a == 0.0 && b != 0.0) ? 0.0 : a / c, b == 0.0 ? 0.0 : b / c);
    if (c == 0.0) return cplx((b == 0.0 && a != 0.0) ? 0.0 : b / d, a == 0.0 ? 0.0 : -a / d);
    const double ac = std::fabs(c), ad = std::fabs(d);
    if (ac > ad) {
        const double r = d / c;
        const double den = c + r * d;
        return cplx((a + r * b) / den, (b - r * a) / den);
    }
    if (ac == ad) {
        const double g = c > 0.0 ? 0.5 : -0.5;
        const double h = d > 0.0 ? 0.5 : -0.5;
        return cplx((a * g + b * h) / ac, (b * g - a * h) / ac);
    }
    // Also reached when |c| or |d| is NaN.
    const double r = c / d;
    const double den = d + r * c;
    return cplx((r * a + b) / den, (r * b - a) / den);
}

// (a + jb) * (c + jd). Symmetric in its factors.
inline cplx product(cplx x, cplx y) {
    const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
    if (b == 0.0) {
        if (d == 0.0) return cplx(a * c, 0.0);
        return cplx(c == 0.0 ? 0.0 : a * c, a * d);
    }
    if (d == 0.0) return cplx(a == 0.0 ? 0.0 : a * c, b * c);
    if (a == 0.0) return cplx(-(b * d), c == 0.0 ? 0.0 : b * c);
    if (c == 0.0) return cplx(-(b * d), a * d);
    return cplx(a * c - b * d, a * d + b * c);
}

}  // namespace freqresp
