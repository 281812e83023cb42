// Argument guards of the multirate kernels. The kernels trust the layout
// their caller passes; these reject only the calls that would otherwise read
// or write outside the arrays or divide by a zero factor, with the filter
// functions' argument identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "flframe.h"

namespace multirate {

// a * b, or the largest size when that overflows (no array holds it).
inline size_t product(size_t a, size_t b) {
    size_t v;
    return __builtin_mul_overflow(a, b, &v) ? std::numeric_limits<size_t>::max() : v;
}

// Arrays of the build's element class.
inline void requireData(std::initializer_list<const vxArray*> arrays, const char* what) {
    for (const vxArray* a : arrays) fl::requireClass(a, fl::kBuildClass, what);
}

// A uint32 (or int32) array with at least n elements; returns its data.
template <typename I>
const I* requireWords(const vxArray* a, size_t n, const char* what) {
    static_assert(std::is_same<I, uint32_t>::value || std::is_same<I, int32_t>::value, "32-bit words");
    const bool isSigned = std::is_signed<I>::value;
    if (a->classID != (isSigned ? vxINT32_CLASS : vxUINT32_CLASS) || vxGetNumberOfElements(a) < n)
        xtnErrMsgIdAndTxt(fl::kArgumentError, "%s must be %s array of at least %zu element%s.", what,
                          isSigned ? "an int32" : "a uint32", n, fl::plural(static_cast<long long>(n)));
    return static_cast<const I*>(a->pr);
}

// A factor that the kernel divides by: a uint32 of at least 1.
inline uint32_t requireFactor(const vxArray* a, const char* what) {
    const uint32_t v = requireWords<uint32_t>(a, 1, what)[0];
    if (v == 0) xtnErrMsgIdAndTxt(fl::kArgumentError, "%s must be at least 1.", what);
    return v;
}

// Values 0 .. length-1 (positions, phases, branch numbers).
template <typename I>
void requireBelow(const I* v, size_t n, size_t length, const char* what) {
    for (size_t k = 0; k < n; ++k) fl::requireTapInBuffer(static_cast<double>(v[k]), length, what);
}

// A column-strided array of which the first `rows` rows of `cols` columns
// are used; nothing is required when no row is used.
inline void requireBlock(const vxArray* a, size_t rows, size_t cols, const char* what) {
    if (rows > 0 && (vxGetM(a) < rows || vxGetN(a) < cols))
        xtnErrMsgIdAndTxt(fl::kArgumentError, "%s must have at least %zu row%s and %zu column%s.", what, rows,
                          fl::plural(static_cast<long long>(rows)), cols, fl::plural(static_cast<long long>(cols)));
}

}  // namespace multirate
