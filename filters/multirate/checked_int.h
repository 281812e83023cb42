// The one conversion of double arguments to integers: truncation toward
// zero, refusing NaN and values outside [lo, hi] instead of converting them
// (an out-of-range float-to-integer conversion is undefined behaviour).
#pragma once

#include <cmath>
#include <cstdint>

namespace multirate {

inline bool truncToInt(double v, int64_t lo, int64_t hi, int64_t* out) {
    if (std::isnan(v)) return false;
    double t = std::trunc(v);
    // lo and hi are at most 2^53 in magnitude here, so they are exact doubles.
    if (t < static_cast<double>(lo) || t > static_cast<double>(hi)) return false;
    *out = static_cast<int64_t>(t);
    return true;
}

}  // namespace multirate
