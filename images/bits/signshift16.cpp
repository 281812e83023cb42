// signshift16(x): int16 data moved into the uint16 range by adding 32768
// (-32768 gives 0, 32767 gives 65535), real and imaginary parts alike.
#include <cstdint>

#include "catalog/signshift16.h"
#include "xtn_api.h"

namespace {

// Widens to int32 before adding, so the sum lies in 0..65535 and fits uint16 exactly; for example,
// -1 gives 32767.
void shift(const int16_t* in, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(static_cast<int32_t>(in[i]) + 32768);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    namespace msg = images::signshift16;
    if (nrhs != 1) vxErrMsgId(msg::wrongNumberOfInputs());
    const vxArray* in = prhs[0];
    if (vxGetClassID(in) != vxINT16_CLASS) vxErrMsgId(msg::invalidType());
    const bool complex = vxIsComplex(in);
    vxArray* out = vxCreateNumericArray(vxGetNumberOfDimensions(in), vxGetDimensions(in), vxUINT16_CLASS,
                                        complex ? vxCOMPLEX : vxREAL);
    const size_t n = vxGetNumberOfElements(in);
    // Empty input skips both passes and returns an empty uint16 array of the input's shape.
    if (n > 0) {
        shift(static_cast<const int16_t*>(vxGetData(in)), static_cast<uint16_t*>(vxGetData(out)), n);
        // The imaginary part gets the same offset, written into the complex output's own imaginary
        // buffer.
        if (complex) shift(static_cast<const int16_t*>(vxGetImagData(in)), static_cast<uint16_t*>(vxGetImagData(out)), n);
    }
    plhs[0] = out;
}
