// Helpers shared by the tests of the image functions that convert to an
// output class: arrays of any class from double values, the reference
// conversion to an output class, and bitwise comparison of results.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calvora_test.h"

namespace image_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ClassInfo {
    vxClassID id;
    const char* name;
};
// The nine input classes and the eight output classes of the image functions.
inline const std::vector<ClassInfo>& inputClasses() {
    static const std::vector<ClassInfo> v = {
        {vxLOGICAL_CLASS, "logical"}, {vxUINT8_CLASS, "uint8"},   {vxUINT16_CLASS, "uint16"},
        {vxUINT32_CLASS, "uint32"},   {vxINT8_CLASS, "int8"},     {vxINT16_CLASS, "int16"},
        {vxINT32_CLASS, "int32"},     {vxSINGLE_CLASS, "single"}, {vxDOUBLE_CLASS, "double"}};
    return v;
}
inline const std::vector<ClassInfo>& outputClasses() {
    static const std::vector<ClassInfo> v(inputClasses().begin() + 1, inputClasses().end());
    return v;
}

// An array of class `cls` whose elements are the values v (column-major),
// converted with a plain C++ cast (the values must be representable).
inline host::Array makeArray(vxClassID cls, std::vector<size_t> d, const std::vector<double>& v) {
    host::Array a(cls == vxLOGICAL_CLASS ? vxCreateLogicalArray(d.size(), d.data())
                                         : vxCreateNumericArray(d.size(), d.data(), cls, vxREAL));
    void* p = vxGetData(a.get());
    for (size_t k = 0; k < v.size(); ++k) {
        switch (cls) {
            case vxLOGICAL_CLASS: static_cast<uint8_t*>(p)[k] = v[k] != 0; break;
            case vxUINT8_CLASS: static_cast<uint8_t*>(p)[k] = static_cast<uint8_t>(v[k]); break;
            case vxUINT16_CLASS: static_cast<uint16_t*>(p)[k] = static_cast<uint16_t>(v[k]); break;
            case vxUINT32_CLASS: static_cast<uint32_t*>(p)[k] = static_cast<uint32_t>(v[k]); break;
            case vxINT8_CLASS: static_cast<int8_t*>(p)[k] = static_cast<int8_t>(v[k]); break;
            case vxINT16_CLASS: static_cast<int16_t*>(p)[k] = static_cast<int16_t>(v[k]); break;
            case vxINT32_CLASS: static_cast<int32_t*>(p)[k] = static_cast<int32_t>(v[k]); break;
            case vxINT64_CLASS: static_cast<int64_t*>(p)[k] = static_cast<int64_t>(v[k]); break;
            case vxSINGLE_CLASS: static_cast<float*>(p)[k] = static_cast<float>(v[k]); break;
            case vxDOUBLE_CLASS: static_cast<double*>(p)[k] = v[k]; break;
            default: break;
        }
    }
    return a;
}

// Values of an input class as the functions read them: a sample of each
// class's range with its limits (and NaN, infinities, halves and values
// near the integer limits for the floating classes).
inline std::vector<double> sampleValues(vxClassID cls) {
    switch (cls) {
        case vxLOGICAL_CLASS: return {0, 1, 1, 0, 1};
        case vxUINT8_CLASS: return {0, 1, 2, 3, 100, 127, 128, 200, 254, 255};
        case vxUINT16_CLASS: return {0, 1, 255, 256, 32767, 32768, 65534, 65535};
        case vxUINT32_CLASS: return {0, 1, 65536, 2147483647.0, 2147483648.0, 4294967294.0, 4294967295.0};
        case vxINT8_CLASS: return {-128, -127, -3, -1, 0, 1, 4, 126, 127};
        case vxINT16_CLASS: return {-32768, -32767, -129, -1, 0, 1, 255, 256, 32767};
        case vxINT32_CLASS: return {-2147483648.0, -2147483647.0, -65536, -1, 0, 1, 65535, 2147483647.0};
        case vxSINGLE_CLASS:
            return {kNaN, kInf, -kInf, 0.0, -0.0, 0.5, -2.5, 126.5, 254.5, 255.5, -128.5, 1e30, -1e30, 16777216.0,
                    3.4028234663852886e38};
        case vxDOUBLE_CLASS:
            return {kNaN,           kInf,          -kInf,           0.0,          -0.0,
                    0.49999999999999994, -0.49999999999999994, 2.5, -2.5,   254.5,
                    255.4,          -127.5,        -128.4,          65535.5,      2147483647.4,
                    -2147483648.4,  4294967294.5,  4294967295.7,    1e300,        -1e300,
                    16777217.0,     1e40,          0.30000000000000004};
        default: return {};
    }
}

// The conversion of a double result to an output class, written as the
// rule reads: NaN gives 0, the class bounds clamp, the rest rounds half
// away from zero (floor(s + 0.5) above zero, ceil(s - 0.5) below).
inline double convertReference(vxClassID cls, double s) {
    double lo = 0, hi = 0;
    switch (cls) {
        case vxDOUBLE_CLASS: return s;
        case vxSINGLE_CLASS: return static_cast<double>(static_cast<float>(s));
        case vxUINT8_CLASS: hi = 255; break;
        case vxUINT16_CLASS: hi = 65535; break;
        case vxUINT32_CLASS: hi = 4294967295.0; break;
        case vxINT8_CLASS: lo = -128; hi = 127; break;
        case vxINT16_CLASS: lo = -32768; hi = 32767; break;
        case vxINT32_CLASS: lo = -2147483648.0; hi = 2147483647.0; break;
        default: return kNaN;
    }
    if (std::isnan(s)) return 0;
    if (s > hi) return hi;
    if (s < lo) return lo;
    if (s > 0) return std::floor(s + 0.5);
    if (s < 0) return std::ceil(s - 0.5) + 0.0;  // an integer has no -0
    return 0;
}

// Equal bits (so +0.0 and -0.0 differ), or both NaN.
inline bool sameValue(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    uint64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x == y;
}

inline host::Array text(const std::string& s) { return host::Array(vxCreateString(s.c_str())); }

// A copy of `a` flagged sparse (dense storage underneath, as the host keeps it).
inline host::Array sparseCopy(const vxArray* a) {
    host::Array b(vxDuplicateArray(a));
    b->sparseFlag = true;
    return b;
}

}  // namespace image_test
