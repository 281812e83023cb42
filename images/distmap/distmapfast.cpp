// distmapfast: squared Euclidean distance of every element of a logical
// array to its nearest true element, and that element's label.
//
//   [D2, L] = distmapfast(mask, labels)
//
// labels (uint32 or uint64, the dimensions of mask) gives each true element
// a nonzero label; L holds, per element, the label of its nearest true
// element (0 everywhere when none is true) in the class of labels.
#include <cstring>

#include "catalog/distmap.h"
#include "distance_transform.h"
#include "xtn_api.h"

namespace {

bool sameDimensions(const vxArray* a, const vxArray* b) {
    if (vxGetNumberOfDimensions(a) != vxGetNumberOfDimensions(b)) return false;
    return std::memcmp(vxGetDimensions(a), vxGetDimensions(b), vxGetNumberOfDimensions(a) * sizeof(size_t)) == 0;
}

template <class L>
void run(const vxArray* mask, const vxArray* labels, vxArray* d2, vxArray* nearest) {
    distance::transformSquared(reinterpret_cast<const uint8_t*>(vxGetLogicals(mask)),
                               static_cast<const L*>(vxGetData(labels)), static_cast<float*>(vxGetData(d2)),
                               static_cast<L*>(vxGetData(nearest)), vxGetDimensions(mask),
                               vxGetNumberOfDimensions(mask));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 2) vxErrMsgId(images::distmapfast::tooFewInputs());
    const vxArray* mask = prhs[0];
    const vxArray* labels = prhs[1];
    if (!vxIsLogical(mask)) vxErrMsgId(images::distmapfast::maskMustBeLogical());
    const vxClassID labelClass = vxGetClassID(labels);
    if (labelClass != vxUINT32_CLASS && labelClass != vxUINT64_CLASS)
        vxErrMsgId(images::distmapfast::invalidLabelClass());
    if (!sameDimensions(mask, labels)) vxErrMsgId(images::distmapfast::labelSizeMismatch());

    const size_t ndim = vxGetNumberOfDimensions(mask);
    const size_t* dims = vxGetDimensions(mask);
    // The transform writes every element: no need to clear the outputs first.
    vxArray* d2 = vxCreateUninitNumericArray(ndim, dims, vxSINGLE_CLASS, vxREAL);
    plhs[0] = d2;
    // The labels carry the sites through the passes, so they are computed
    // whether or not the caller asked for them.
    vxArray* nearest = vxCreateUninitNumericArray(ndim, dims, labelClass, vxREAL);
    if (labelClass == vxUINT32_CLASS)
        run<uint32_t>(mask, labels, d2, nearest);
    else
        run<uint64_t>(mask, labels, d2, nearest);
    if (nlhs >= 2)
        plhs[1] = nearest;
    else
        vxDestroyArray(nearest);
}
