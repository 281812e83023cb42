// Non-template parts of the filter-function frame: scalar tests, tap-index
// conversion and the argument guards.
#include "flframe.h"

#include <cmath>
#include <limits>

bool isreal(double) { return true; }
bool isreal(const std::complex<double>& z) { return z.imag() == 0.0; }

// NaN and every value other than exactly 1.0 count as not one. Callers use this to decide whether
// to apply the reciprocal scaling.
bool isnotone(double x) { return vxIsNaN(x) || x != 1.0; }
bool isnotone(const std::complex<double>& z) {
    // Only an exact 1 + 0i counts as one. Any nonzero imaginary part, a NaN real part or any other
    // real part yields true.
    return !(isreal(z) && !vxIsNaN(z.real()) && z.real() == 1.0);
}

namespace fl {

const char* const kArgumentError = "signal:filterkernel:invalidArgument";

const char* plural(long long n) { return n == 1 ? "" : "s"; }

void requireInputs(int nrhs, int needed) {
    if (nrhs < needed)
        xtnErrMsgIdAndTxt(kArgumentError, "This filter needs %d input%s; %d %s given.", needed,
                          plural(needed), nrhs, nrhs == 1 ? "was" : "were");
}

void requireClass(const vxArray* a, vxClassID cls, const char* what) {
    if (a->classID != cls)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must be of class %s.", what,
                          cls == vxSINGLE_CLASS ? "single" : "double");
}

void requireElements(const vxArray* a, size_t atLeast, const char* what) {
    if (vxGetNumberOfElements(a) < atLeast)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must have at least %zu element%s.", what, atLeast,
                          plural(atLeast));
}

void requireStates(const vxArray* z, size_t channels, size_t minRows, const char* what) {
    // An array without elements may have any number of rows; a product that
    // wraps must not match its element count.
    const size_t rows = vxGetM(z);
    size_t count;
    // Example: 3 rows and 2 channels need exactly 6 elements. A wrapped product is rejected before
    // the comparison.
    if (__builtin_mul_overflow(rows, channels, &count) || vxGetNumberOfElements(z) != count)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must have one column per channel (%zu).", what,
                          channels);
    // With zero channels no row minimum applies.
    if (channels > 0 && rows < minRows)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must have at least %zu row%s.", what, minRows,
                          plural(minRows));
}

void requireStateRows(const vxArray* z, size_t channels, size_t rows, const char* what) {
    requireStates(z, channels, rows, what);
    // Runs after requireStates, so this row check only tightens the minimum to an exact count.
    if (channels > 0 && vxGetM(z) != rows)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must have %zu row%s.", what, rows, plural(rows));
}

double tapValue(const vxArray* tap, const char* what) {
    if (tap->classID != vxDOUBLE_CLASS || vxGetNumberOfElements(tap) == 0)
        xtnErrMsgIdAndTxt(kArgumentError, "%s must be a non-empty double array.", what);
    // Truncation toward zero: 2.7 becomes 2 and -2.7 becomes -2. Only the first element is read.
    return std::trunc(static_cast<const double*>(tap->pr)[0]);
}

void requireTapInBuffer(double t, size_t length, const char* what) {
    // The negated test also rejects NaN, since every comparison with NaN is false. A length of 0
    // rejects every t, and the message then shows 0 .. 0.
    if (!(t >= 0.0 && t < static_cast<double>(length)))
        xtnErrMsgIdAndTxt(kArgumentError, "%s must lie in 0 .. %zu.", what,
                          length ? length - 1 : 0);
}

int32_t tapSigned(double t) {
    // NaN maps to 0. Out-of-range values saturate, e.g. 3e9 becomes INT32_MAX.
    if (vxIsNaN(t)) return 0;
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

uint32_t tapUnsigned(double t) {
    int64_t v;
    if (vxIsNaN(t))
        v = 0;
    else if (t <= -9223372036854775808.0)
        v = std::numeric_limits<int64_t>::min();
    else if (t >= 9223372036854775808.0)
        v = std::numeric_limits<int64_t>::max();
    else
        v = static_cast<int64_t>(t);
    // Keeps the low 32 bits: -1 becomes 4294967295, and 4294967296 becomes 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

}  // namespace fl
