// fieldsplit(packed, b): unpacks a byte stream into samples of b bits each.
// Bits are read from bit 0 of byte 0 on; the first bit read becomes a
// sample's least significant bit, samples follow without padding and
// trailing bits that don't fill a sample are ignored.
#include <cstdint>

#include "catalog/fieldsplit.h"
#include "xtn_api.h"

namespace {

template <typename Sample>
void unpack(const uint8_t* in, Sample* out, size_t count, unsigned b) {
    uint64_t acc = 0;   // bits read but not yet used, lowest first
    unsigned have = 0;  // how many
    const uint64_t mask = b == 64 ? ~0ull : (1ull << b) - 1;
    for (size_t k = 0; k < count; ++k) {
        while (have < b) {
            acc |= static_cast<uint64_t>(*in++) << have;
            have += 8;
        }
        out[k] = static_cast<Sample>(acc & mask);
        acc >>= b;
        have -= b;
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    namespace msg = images::fieldsplit;
    if (nrhs < 2) vxErrMsgId(msg::twoInputArgsRequired());
    // The sample width: truncated toward zero to int32 (NaN and values out of
    // range give the smallest int32, like a plain conversion would).
    const double bd = vxGetScalar(prhs[1]);
    const int32_t b = (bd > -2147483649.0 && bd < 2147483648.0) ? static_cast<int32_t>(bd) : INT32_MIN;
    if (b > 32) vxErrMsgId(msg::unsupportedBPS());
    if (b == 0) vxErrMsgId(msg::zeroBPS());

    const vxArray* packed = prhs[0];
    // Arrays without data of their own (cell, struct) hold no bytes to read.
    const size_t k = vxGetData(packed) ? vxGetNumberOfElements(packed) : 0;
    // A negative width, taken as unsigned, exceeds every bit count: no samples.
    const size_t n = b < 0 ? 0 : 8 * k / static_cast<size_t>(b);
    const vxClassID cls = b <= 8 ? vxUINT8_CLASS : b <= 16 ? vxUINT16_CLASS : vxUINT32_CLASS;
    vxArray* out = vxGetM(packed) <= 1 ? vxCreateNumericMatrix(1, n, cls, vxREAL)
                                       : vxCreateNumericMatrix(n, 1, cls, vxREAL);
    const uint8_t* in = static_cast<const uint8_t*>(vxGetData(packed));
    const unsigned width = b < 0 ? 0 : static_cast<unsigned>(b);
    switch (cls) {
        case vxUINT8_CLASS: unpack(in, static_cast<uint8_t*>(vxGetData(out)), n, width); break;
        case vxUINT16_CLASS: unpack(in, static_cast<uint16_t*>(vxGetData(out)), n, width); break;
        default: unpack(in, static_cast<uint32_t*>(vxGetData(out)), n, width); break;
    }
    plhs[0] = out;
}
