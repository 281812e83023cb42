// intensity_u8(x): double, single or uint16 grayscale data rescaled to uint8.
// Floating-point data in [0, 1] map to 0..255 (x * 255 + 0.5, clamped and
// truncated, in the input's own precision; NaN gives 0); uint16 data map by
// x / 257 + 0.5, truncated.
#include <cstdint>

#include "catalog/intensity_u8.h"
#include "xtn_api.h"

namespace {

template <typename T>
void floatToU8(const T* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const T x = in[i];
        if (vxIsNaN(static_cast<double>(x))) {
            out[i] = 0;
            continue;
        }
        const T y = x * static_cast<T>(255) + static_cast<T>(0.5);
        out[i] = y > static_cast<T>(255) ? 255 : y < static_cast<T>(0) ? 0 : static_cast<uint8_t>(y);
    }
}

void u16ToU8(const uint16_t* in, uint8_t* out, size_t n) {
    // 1/257 = 255/65535; 65535 gives 255.5 before truncation, so no clamp.
    const double scale = 1.0 / 257.0;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] * scale + 0.5);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    namespace msg = images::intensity_u8;
    if (nrhs < 1) vxErrMsgId(msg::tooFewInputs());
    if (nrhs > 1) vxErrMsgId(msg::tooManyInputs());
    const vxArray* in = prhs[0];
    const vxClassID cls = vxGetClassID(in);
    if (cls != vxDOUBLE_CLASS && cls != vxSINGLE_CLASS && cls != vxUINT16_CLASS) vxErrMsgId(msg::invalidType());
    if (vxIsComplex(in)) vxWarningMsgId(msg::ignoringImaginaryPartOfInput());

    vxArray* out = vxCreateNumericArray(vxGetNumberOfDimensions(in), vxGetDimensions(in), vxUINT8_CLASS, vxREAL);
    const size_t n = vxGetNumberOfElements(in);
    uint8_t* o = static_cast<uint8_t*>(vxGetData(out));
    switch (cls) {
        case vxDOUBLE_CLASS: floatToU8(static_cast<const double*>(vxGetData(in)), o, n); break;
        case vxSINGLE_CLASS: floatToU8(static_cast<const float*>(vxGetData(in)), o, n); break;
        default: u16ToU8(static_cast<const uint16_t*>(vxGetData(in)), o, n); break;
    }
    plhs[0] = out;
}
