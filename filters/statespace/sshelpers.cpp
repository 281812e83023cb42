/*
 * Converts between arrays with separate real and imaginary parts and interleaved complex buffers,
 * and checks input classes. mat2cpp returns a vxCalloc copy that the caller frees with vxFree, and
 * cpp2array and cpp2mat build new complex arrays from such buffers.
 */
#include "sshelpers.h"

namespace statespace {

cdouble* mat2cpp(const vxArray* a, size_t rows, size_t cols) {
    size_t n = rows * cols;
    // At least one value is allocated, so an empty array still gets a buffer to pass on and free.
    cdouble* buf = static_cast<cdouble*>(vxCalloc(n ? n : 1, sizeof(cdouble)));
    const double* re = vxGetPr(a);
    const double* im = vxIsComplex(a) ? vxGetPi(a) : nullptr;
    for (size_t k = 0; k < n; ++k) buf[k] = cdouble(re[k], im ? im[k] : 0.0);
    return buf;
}

static void fillParts(vxArray* out, const cdouble* buf, size_t n) {
    double* re = vxGetPr(out);
    double* im = vxGetPi(out);
    for (size_t k = 0; k < n; ++k) {
        re[k] = buf[k].real();
        im[k] = buf[k].imag();
    }
}

vxArray* cpp2array(const cdouble* buf, size_t ndim, const size_t* dims) {
    vxArray* out = vxCreateNumericArray(ndim, dims, vxDOUBLE_CLASS, vxCOMPLEX);
    // The count comes from the new array, so buf must hold the product of dims.
    fillParts(out, buf, vxGetNumberOfElements(out));
    return out;
}

vxArray* cpp2mat(const cdouble* buf, size_t rows, size_t cols) {
    vxArray* out = vxCreateDoubleMatrix(rows, cols, vxCOMPLEX);
    fillParts(out, buf, rows * cols);
    return out;
}

bool allDouble(const vxArray* const* in, int n) {
    // Sparse doubles are refused as well.
    for (int k = 0; k < n; ++k)
        if (vxGetClassID(in[k]) != vxDOUBLE_CLASS || vxIsSparse(in[k])) return false;
    return true;
}

}  // namespace statespace
