// binaryexpand(v): the stored bits of every element of a numeric vector as a
// logical vector, bit 0 (least significant) first; L = 8 * element size bits
// per element. Integers give their two's-complement bits, floating-point
// values the bits of their IEEE representation; only the real part is read.
#include <cstring>

#include "catalog/binaryexpand.h"
#include "xtn_api.h"

namespace {

// Writes the bits of each element's pattern; out is all false already, so an
// element ends as soon as its remaining high bits are zero.
template <typename Bits>
void expandBits(const void* data, size_t count, vxLogical* out) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    constexpr size_t L = 8 * sizeof(Bits);
    for (size_t i = 0; i < count; ++i) {
        Bits v;
        std::memcpy(&v, bytes + i * sizeof(Bits), sizeof(Bits));
        vxLogical* o = out + i * L;
        for (; v != 0; v >>= 1) *o++ = (v & 1u) != 0;
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    namespace msg = images::binaryExpand;
    if (nlhs > 1) vxErrMsgId(msg::oneOutputVariableRequired());
    if (nrhs != 1) vxErrMsgId(msg::twoInputArgsRequired());
    const vxArray* in = prhs[0];
    if (!vxIsNumeric(in) || vxIsSparse(in)) vxErrMsgId(msg::firstArgMustBeFullNumArray());
    const size_t m = vxGetM(in), n = vxGetN(in);
    if (!vxIsEmpty(in) && (vxGetNumberOfDimensions(in) > 2 || m * n != (m > n ? m : n)))
        vxErrMsgId(msg::firstArgMustBeVector());

    const size_t elementSize = vxGetElementSize(in);
    const size_t bits = 8 * elementSize;
    vxArray* out = m > n ? vxCreateLogicalMatrix(m * bits, 1) : vxCreateLogicalMatrix(1, n * bits);
    const size_t count = vxGetNumberOfElements(in);
    vxLogical* o = vxGetLogicals(out);
    switch (elementSize) {
        case 1: expandBits<uint8_t>(vxGetData(in), count, o); break;
        case 2: expandBits<uint16_t>(vxGetData(in), count, o); break;
        case 4: expandBits<uint32_t>(vxGetData(in), count, o); break;
        default: expandBits<uint64_t>(vxGetData(in), count, o); break;
    }
    plhs[0] = out;
}
