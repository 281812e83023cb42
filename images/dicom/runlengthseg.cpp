// runlengthseg(segment, length, warned): decodes one run-length-encoded
// segment of a DICOM image into a 1-by-length uint8 row. The second output
// is the warned flag after this segment, so that the warning for an input
// that ends early is given at most once per frame.
#include <cmath>

#include "catalog/runlengthseg.h"
#include "rle_decode.h"
#include "xtn_api.h"

namespace {

// A vector: every other dimension is 1 (N = 1 when M >= N, else M = 1), and
// not empty.
bool isNonEmptyVector(const vxArray* a) {
    size_t m = vxGetM(a), n = vxGetN(a);
    if (m == 0 || n == 0) return false;
    return m >= n ? n == 1 : m == 1;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    namespace msg = images::runlengthseg;
    if (nrhs != 3) vxErrMsgId(msg::threeInputArgsRequired());
    if (nlhs > 2) vxErrMsgId(msg::tooManyOutputArgs());
    const vxArray* segment = prhs[0];
    if (vxGetClassID(segment) != vxUINT8_CLASS || !isNonEmptyVector(segment))
        vxErrMsgId(msg::segmentMustBeUint8Vector());
    if (vxGetNumberOfElements(prhs[1]) != 1 || !vxIsDouble(prhs[1])) vxErrMsgId(msg::segmentMustBeRealScalar());
    // Truncated toward zero to an unsigned 32-bit count; what has no such
    // count is refused before anything is allocated.
    const double length = vxGetScalar(prhs[1]);
    if (std::isnan(length) || length < 0 || length >= 4294967296.0) vxErrMsgId(msg::invalidOutputLength());
    const size_t n = static_cast<size_t>(static_cast<uint32_t>(length));
    bool warned = vxIsLogicalScalarTrue(prhs[2]);

    vxArray* out = vxCreateNumericMatrix(1, n, vxUINT8_CLASS, vxREAL);
    const bool ranOut = rle::decodeSegment(static_cast<const uint8_t*>(vxGetData(segment)),
                                           vxGetNumberOfElements(segment), static_cast<uint8_t*>(vxGetData(out)), n);
    if (ranOut) {
        if (!warned) vxWarningMsgId(msg::passedInputEnd());
        warned = true;
    }
    plhs[0] = out;
    if (nlhs >= 2) plhs[1] = vxCreateLogicalScalar(warned);
}
