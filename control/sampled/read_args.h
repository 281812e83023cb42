// Argument reading shared by the sampled-response and simulation functions:
// double data of arrays, struct fields and object properties, delay counts.
#pragma once

#include <cmath>
#include <cstdint>

#include "xtn_api.h"

namespace sampled {

// The real double data of a numeric array. Arrays of other classes hold
// elements of another size, and a missing field, property or cell element is
// a null array: both are refused so that nothing reads past the data.
inline const double* doubleData(const vxArray* a) {
    if (!a || vxGetClassID(a) != vxDOUBLE_CLASS)
        xtnErrMsgIdAndTxt("control:InputArguments", "Input matrices must be of class double.");
    return vxGetPr(a);
}

// An unset cell element or field counts as an empty array.
inline bool isEmptyOrNull(const vxArray* a) { return !a || vxIsEmpty(a); }

inline size_t rowsOf(const vxArray* a) { return a ? vxGetM(a) : 0; }
inline size_t colsOf(const vxArray* a) { return a ? vxGetN(a) : 0; }

inline bool sameShape(const vxArray* a, const vxArray* b) { return vxGetM(a) == vxGetM(b) && vxGetN(a) == vxGetN(b); }

[[noreturn]] inline void sizeError(const char* text) { xtnErrMsgIdAndTxt("control:SizeMismatch", "%s", text); }

// Cell element c as it stands (possibly null or empty); a nonempty one must
// hold double data.
inline const vxArray* checkedCell(const vxArray* cells, size_t c) {
    const vxArray* a = vxGetCell(cells, c);
    if (a && !vxIsEmpty(a)) doubleData(a);
    return a;
}

// Field of the first element of a struct; refuses a non-struct, an empty
// struct array or a missing field with the caller's text.
inline const vxArray* requiredField(const vxArray* s, const char* name, const char* text) {
    const vxArray* f = (s && vxIsStruct(s) && !vxIsEmpty(s)) ? vxGetField(s, 0, name) : nullptr;
    if (!f) xtnErrMsgIdAndTxt("control:InputArguments", "%s", text);
    return f;
}

// Largest sample budget: no response can be longer than the buffers that a
// 32-bit count of samples addresses.
constexpr int64_t kMaxBudget = 2147483647;

// "MaxSample" truncated toward zero; NaN counts as 0 and values beyond the
// 32-bit range as its ends, so the conversion is always defined.
inline int64_t sampleBudget(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kMaxBudget)) return kMaxBudget;
    if (v <= -static_cast<double>(kMaxBudget)) return -kMaxBudget;
    return static_cast<int64_t>(v);
}

// A delay in samples clipped by the budget S: beyond S counts as S, anything
// else is truncated toward zero. A delay cannot reach back before the start
// of the response, so negative and NaN delays count as 0.
inline int64_t clipDelay(double v, int64_t S) {
    const int64_t cap = S > 0 ? S : 0;
    if (v > static_cast<double>(cap)) return cap;
    if (!(v > 0)) return 0;
    return static_cast<int64_t>(v);
}

// A delay in samples of the simulation functions, truncated toward zero;
// negative and NaN delays count as 0, huge ones saturate far beyond any
// sequence a call can hold.
inline int64_t walkDelay(double v) {
    constexpr double cap = 4611686018427387904.0;  // 2^62
    if (!(v > 0)) return 0;
    if (v >= cap) return static_cast<int64_t>(cap);
    return static_cast<int64_t>(v);
}

// Saturating sum of non-negative counts.
inline int64_t addSat(int64_t a, int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

}  // namespace sampled
