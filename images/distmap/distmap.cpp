// distmap: squared Euclidean distance of every element of a logical array
// to its nearest true element, as a single array of the same dimensions
// (+Inf everywhere when no element is true).
//
//   D2 = distmap(mask)
#include "catalog/distmap.h"
#include "distance_transform.h"
#include "xtn_api.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 1) vxErrMsgId(images::distmap::tooFewInputs());
    const vxArray* mask = prhs[0];
    if (!vxIsLogical(mask)) vxErrMsgId(images::distmap::maskMustBeLogical());
    // The transform writes every element: no need to clear the output first.
    vxArray* d2 =
        vxCreateUninitNumericArray(vxGetNumberOfDimensions(mask), vxGetDimensions(mask), vxSINGLE_CLASS, vxREAL);
    plhs[0] = d2;
    distance::transformSquared(reinterpret_cast<const uint8_t*>(vxGetLogicals(mask)),
                               static_cast<float*>(vxGetData(d2)), vxGetDimensions(mask),
                               vxGetNumberOfDimensions(mask));
}
