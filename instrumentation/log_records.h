// Conversions of the log struct's numbers to the run time's record fields.
#pragma once

#include <cmath>
#include <cstdint>

namespace instr {

// A double truncated toward zero to int32; values beyond the range saturate
// and NaN gives 0, so no conversion is undefined.
inline int32_t truncToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The low 16 bits of the value truncated to 32 bits (65537 gives 1).
inline int16_t lowBits16(double x) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncToInt32(x))));
}

// A 1-based text position as a 0-based one.
inline int32_t zeroBased(double x) {
    int64_t v = static_cast<int64_t>(truncToInt32(x)) - 1;
    return v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace instr
