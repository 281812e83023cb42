// Word- and fraction-length rules of the block services.
#include <cmath>
#include <cstdint>
#include <limits>

#include "fixpt.h"
#include "sim_engine.h"
#include "../sim/block.h"

namespace host {
namespace detail {
double readAsDouble(const vxArray* a, const void* data, size_t i);  // array.cpp
}  // namespace detail
}  // namespace host

namespace KRNSimCommon {

namespace {

// Saturates a 64-bit value to the int32 range, so the sums and differences below cannot wrap. For
// example, 2147483647 + 1 comes back as 2147483647.
int32_t clampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Largest magnitude over a sequence read by get(i), i < n; NaN never wins.
template <typename Get>
double largestMagnitude(size_t n, Get get) {
    // Because bestAbs starts at -1, the first non-NaN element wins even when it is 0. A NaN never
    // wins because its comparison is false. Ties keep the earlier element, so over (-3, 3) the
    // result is -3. An empty or all-NaN sequence gives 0.0.
    double best = 0.0, bestAbs = -1.0;
    for (size_t i = 0; i < n; ++i) {
        double x = get(i);
        if (std::fabs(x) > bestAbs) {
            best = x;
            bestAbs = std::fabs(x);
        }
    }
    return best;
}

}  // namespace

// frexp splits |v| into m·2^E with m in [0.5, 1). The integer part then needs E bits plus a sign
// bit, and the rest of the word is fraction. For example, v = 3.0 with a 16-bit signed word gives
// 0.75·2^2, E = 2, so the result is 16 - 2 - 1 = 13. Zero gives W - s, and NaN or infinity gives
// 0.
int32_t dspComputeBestPrecFracLength(double v, uint32_t wordLength, bool isSigned) {
    if (!std::isfinite(v)) return 0;
    int64_t W = wordLength, s = isSigned ? 1 : 0;
    if (v == 0.0) return clampToInt32(W - s);
    int E;
    std::frexp(std::fabs(v), &E);
    return clampToInt32(W - E - s);
}

// Complex data is read as interleaved re/im pairs, so 2n values are scanned. The signed value with
// the largest magnitude is returned. A null buffer or n <= 0 gives 0.0.
double dspGetDoubleValueWithMaxAbsVal(const double* buf, int32_t n, bool isComplex) {
    if (!buf || n <= 0) return 0.0;
    size_t count = static_cast<size_t>(n) * (isComplex ? 2 : 1);
    return largestMagnitude(count, [buf](size_t i) { return buf[i]; });
}

// Only numeric, logical and char arrays are scanned; any other class, or a null array, gives 0.0.
double dspGetVxArrayDoubleValueWithMaxAbsVal(const vxArray* a) {
    if (!a || (!vxIsNumeric(a) && !vxIsLogical(a) && !vxIsChar(a))) return 0.0;
    size_t n = vxGetNumberOfElements(a);
    if (!vxIsComplex(a))
        return largestMagnitude(n, [a](size_t i) { return host::detail::readAsDouble(a, a->pr, i); });
    // Real and imaginary parts in element order, as in an interleaved buffer.
    return largestMagnitude(2 * n, [a](size_t i) { return host::detail::readAsDouble(a, i % 2 ? a->pi : a->pr, i / 2); });
}

// Word lengths add and fraction lengths add. For example, 16-bit FL 15 times 16-bit FL 14 gives
// 32-bit FL 29. The word length saturates at UINT32_MAX and the fraction length is clamped to
// int32.
void fxpFullPrecisionProduct(uint32_t inWL, int32_t inFL, uint32_t cWL, int32_t cFL, uint32_t* WL, int32_t* FL) {
    uint64_t w = static_cast<uint64_t>(inWL) + cWL;
    *WL = w > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(w);
    *FL = clampToInt32(static_cast<int64_t>(inFL) + cFL);
}

void fxpFullPrecisionAccum(uint32_t pWL, int32_t pFL, int32_t nAdds, uint32_t* WL, int32_t* FL) {
    // ceil(log2(nAdds + 1)) guard bits; no additions need none.
    uint32_t guard = 0;
    // A negative nAdds counts as one term, so it gets no guard bits. For example, nAdds 3 means 4
    // terms and 2 guard bits, while nAdds 4 means 5 terms and 3 guard bits.
    int64_t terms = nAdds < 0 ? 1 : static_cast<int64_t>(nAdds) + 1;
    while ((int64_t(1) << guard) < terms) ++guard;
    uint64_t w = static_cast<uint64_t>(pWL) + guard;
    *WL = w > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(w);
    *FL = pFL;
}

// Widest word the host simulates.
const uint32_t kMaxWordLength = 128;

namespace {

// With a null block nothing is recorded, so these rules also run without a block.
void recordFlags(SysObjAdaptorSFun* S, const char* call, const std::string& flags) {
    if (S) S->record(call, flags);
}

std::string bits(uint32_t n) { return std::to_string(n) + " bits"; }

}  // namespace

// The width check runs first and returns, so at most one of the two errors is reported per call.
// For example, a 96-bit input times a 40-bit coefficient needs 136 bits, which is over 128.
void dspComputeProdOutWordAndFracLength(SysObjAdaptorSFun* S, uint32_t inWL, int32_t inFL, uint32_t cWL,
                                        int32_t cFL, uint32_t* WL, int32_t* FL, bool flag1, bool flag2) {
    fxpFullPrecisionProduct(inWL, inFL, cWL, cFL, WL, FL);
    recordFlags(S, "dspComputeProdOutWordAndFracLength", "(" + std::to_string(flag1) + ", " + std::to_string(flag2) + ")");
    if (*WL > kMaxWordLength) {
        host::sim::reportHostError(S, "Calvora:fixpt:productTooWide",
                                   "The full-precision product of " + bits(inWL) + " and " + bits(cWL) + " needs " +
                                       bits(*WL) + "; the host holds at most 128.");
        return;
    }
    // The clamped fraction length would misstate every product's value.
    const int64_t exactFL = static_cast<int64_t>(inFL) + cFL;
    // Only differs when the int32 clamp changed the sum. For example, 2000000000 + 2000000000 is
    // 4000000000, but *FL holds 2147483647.
    if (exactFL != *FL)
        host::sim::reportHostError(S, "Calvora:fixpt:productFracLengthOutOfRange",
                                   "The full-precision product of fraction lengths " + std::to_string(inFL) + " and " +
                                       std::to_string(cFL) + " needs a fraction length of " +
                                       std::to_string(exactFL) + ", beyond the 32-bit range the host holds.");
}

// The fraction length passes through unchanged, so only the width can be out of range. For
// example, a 120-bit product with 255 additions gets 8 guard bits and exactly 128 bits, which
// passes. With 256 additions it gets 9 guard bits and 129 bits, which is reported.
void dspComputeAccumWordAndFracLength(SysObjAdaptorSFun* S, uint32_t pWL, int32_t pFL, uint32_t* WL, int32_t* FL,
                                      int32_t nAdds, bool flag) {
    fxpFullPrecisionAccum(pWL, pFL, nAdds, WL, FL);
    recordFlags(S, "dspComputeAccumWordAndFracLength", "(" + std::to_string(flag) + ")");
    if (*WL > kMaxWordLength)
        host::sim::reportHostError(S, "Calvora:fixpt:accumulatorTooWide",
                                   "The full-precision sum of " + std::to_string(nAdds) + " additions of " +
                                       bits(pWL) + " products needs " + bits(*WL) +
                                       "; the host holds at most 128.");
}

// The prefix argument is ignored, and the message depends only on WL.
void dspSetProdOutInternalRuleErr(SysObjAdaptorSFun* S, ProductPrefix, uint32_t WL) {
    host::sim::reportHostError(S, "Calvora:fixpt:prodOutInternalRule",
                               "The internal rule for the product output gives a word length of " + bits(WL) +
                                   ", more than the 128 supported.");
}

void dspSetAccumInternalRuleErr(SysObjAdaptorSFun* S, ProductPrefix, uint32_t WL) {
    host::sim::reportHostError(S, "Calvora:fixpt:accumInternalRule",
                               "The internal rule for the accumulator gives a word length of " + bits(WL) +
                                   ", more than the 128 supported.");
}

}  // namespace KRNSimCommon
