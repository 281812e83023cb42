// Rounding of positive scale factors to powers of two, through the host's
// scalar maths so that every deliverable rounds the same way.
#pragma once

#include <cmath>

#include "mfl_scalar.h"

namespace control_pow2 {

// log2 |v| from the split |v| = f * 2^e, f in [0.5, 1): exact for powers of
// two. 0 gives -Inf, a negative value NaN; Inf and NaN pass through.
inline double log2Split(double v) {
    if (std::isnan(v) || std::isinf(v)) return v;
    if (v == 0.0) return -HUGE_VAL;
    if (v < 0.0) return std::nan("");
    int e = 0;
    double f = mfl_scalar::detail::mflFdlibm_frexp(v, &e);
    if (f == 0.5) return static_cast<double>(e - 1);
    return mfl_scalar::detail::mflFdlibm_log(f) / 0.6931471805599453 + e;
}

// 2^round(x), rounding halves away from zero.
inline double pow2Round(double x) {
    return mfl_scalar::detail::mflFdlibm_pow(2.0, mfl_scalar::detail::mflFdlibm_round(x));
}

}  // namespace control_pow2
