// blendsum: weighted sum of images of one class and size, plus an optional
// constant.
//
//   Z = blendsum({A1, ..., AN}, K [, outputClass])
//
// Z = K(1)*A1 + ... + K(N)*AN (+ K(N+1) when K has N + 1 elements), per
// element in double precision: s = +0.0, the terms added from the first
// image to the last (each product and sum rounded), then the constant
// (0.0 when there is none), then converted to the output class.
#include <immintrin.h>

#include <cstdint>

#include "catalog/blender.h"
#include "catalog/blendsum.h"
#include "output_class.h"
#include "xtn_api.h"

namespace {

using imageclass::IntegerBounds;
using imageclass::LogicalByte;
using imageclass::saturateToClass;
using imageclass::saturateToInt;
using imageclass::widen;

namespace LinComb {

namespace baseline {
#include "lincomb_kernel.inc"
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2")
#define IMAGES_KERNEL_AVX2 1
namespace avx2 {
#include "lincomb_kernel.inc"
}  // namespace avx2
#undef IMAGES_KERNEL_AVX2
#pragma GCC pop_options

// Both builds of the loop compute the same values: every element's
// operations and their order are the same, only more elements share a vector.
const bool useAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// The per-element body over a range of element indices.
template <class In, class Out>
struct functor {
    void* const* images;  // N data addresses, each numel elements of In
    Out* out;
    uint32_t nScalars;    // N or N + 1
    uint32_t nImages;     // N
    const double* scalars;

    void operator()(const tbb::blocked_range<unsigned int>& range) const {
        const double c = nScalars == nImages ? 0.0 : scalars[nScalars - 1];
        auto kernel = useAvx2 ? avx2::combineRange<In, Out> : baseline::combineRange<In, Out>;
        kernel(images, out, nImages, scalars, c, range.begin(), range.end());
    }
};

// The operands of the current call. Filled by the entry, read by
// combineImages on the calling thread; the functor carries copies to the
// workers. Calvora calls a module from one thread at a time.
struct CallState {
    uint32_t numel;
    uint32_t nImages;
    uint32_t nScalars;
    const double* scalars;
    void* const* images;
    void* out;
};
CallState callState;

}  // namespace LinComb

[[noreturn]] void raiseInvalidOutputType() { vxErrMsgId(images::blender::invalidOutputType()); }
[[noreturn]] void raiseInvalidOutputClass() { vxErrMsgId(images::blender::invalidOutputClass()); }

template <class In, class Out>
void combine() {
    const LinComb::CallState& st = LinComb::callState;
    LinComb::functor<In, Out> body{st.images, static_cast<Out*>(st.out), st.nScalars, st.nImages, st.scalars};
    if (st.numel > imageclass::parallelGrain)
        imageclass::launchParallel(st.numel, body);
    else
        body(tbb::blocked_range<unsigned int>(0u, st.numel));  // small images: on the calling thread
}

template <class In>
void combineImages(vxClassID outputClass) {
    switch (outputClass) {
        case vxDOUBLE_CLASS: return combine<In, double>();
        case vxSINGLE_CLASS: return combine<In, float>();
        case vxINT8_CLASS: return combine<In, int8_t>();
        case vxUINT8_CLASS: return combine<In, uint8_t>();
        case vxINT16_CLASS: return combine<In, int16_t>();
        case vxUINT16_CLASS: return combine<In, uint16_t>();
        case vxINT32_CLASS: return combine<In, int32_t>();
        case vxUINT32_CLASS: return combine<In, uint32_t>();
        default: raiseInvalidOutputClass();
    }
}

// Every cell element has A1's class and dimensions; the class test of an
// element comes before its size test.
void checkSameClassAndSize(const vxArray* cell, size_t n) {
    const vxArray* a1 = vxGetCell(cell, 0);
    for (size_t i = 1; i < n; ++i) {
        const vxArray* ai = vxGetCell(cell, i);
        if (vxGetClassID(ai) != vxGetClassID(a1)) vxErrMsgId(images::blender::mismatchedArrayClass());
        bool same = vxGetNumberOfDimensions(ai) == vxGetNumberOfDimensions(a1);
        for (size_t d = 0; same && d < vxGetNumberOfDimensions(a1); ++d)
            same = vxGetDimensions(ai)[d] == vxGetDimensions(a1)[d];
        if (!same) vxErrMsgId(images::blender::mismatchedArraySize());
    }
}

// Every element is a full real numeric array or a logical array.
void checkCellElements(const vxArray* cell, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const vxArray* ai = vxGetCell(cell, i);
        const bool accepted =
            !vxIsSparse(ai) && ((vxIsNumeric(ai) && !vxIsComplex(ai)) || vxIsLogical(ai));
        if (!accepted) vxErrMsgId(images::blender::invalidArray());
    }
}

// Steps 1 to 5 of the checks; returns the output class.
vxClassID checkInputs(int nrhs, const vxArray* prhs[]) {
    if (nrhs < 2) vxErrMsgId(images::blendsum::tooFewInputs());
    if (nrhs > 3) vxErrMsgId(images::blendsum::tooManyInputs());
    const vxArray* cell = prhs[0];
    const vxArray* k = prhs[1];
    const size_t n = vxGetNumberOfElements(cell), s = vxGetNumberOfElements(k);
    if (s < n || s > n + 1) vxErrMsgId(images::blendsum::mismatchedLength());
    // There must be images to read: a cell with at least one element, none
    // of them unset.
    if (!vxIsCell(cell) || n == 0) vxErrMsgId(images::blender::invalidArray());
    for (size_t i = 0; i < n; ++i)
        if (!vxGetCell(cell, i)) vxErrMsgId(images::blender::invalidArray());
    // The coefficients are read as s doubles.
    if (!vxIsDouble(k) || vxIsSparse(k)) vxErrMsgId(images::blendsum::invalidCoefficients());
    checkSameClassAndSize(cell, n);
    checkCellElements(cell, n);
    return nrhs == 3 ? imageclass::parseOutputClass(prhs[2], raiseInvalidOutputType)
                     : vxGetClassID(vxGetCell(cell, 0));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    const vxClassID outputClass = checkInputs(nrhs, prhs);
    const vxArray* cell = prhs[0];
    const vxArray* a1 = vxGetCell(cell, 0);
    const size_t n = vxGetNumberOfElements(cell);

    void** images = static_cast<void**>(vxMalloc(n * sizeof(void*)));
    for (size_t i = 0; i < n; ++i) images[i] = vxGetData(vxGetCell(cell, i));

    vxArray* out = vxCreateUninitNumericArray(vxGetNumberOfDimensions(a1), vxGetDimensions(a1), outputClass, vxREAL);
    plhs[0] = out;

    LinComb::CallState& st = LinComb::callState;
    st.numel = static_cast<uint32_t>(vxGetNumberOfElements(a1));
    st.nImages = static_cast<uint32_t>(n);
    st.nScalars = static_cast<uint32_t>(vxGetNumberOfElements(prhs[1]));
    st.scalars = vxGetPr(prhs[1]);
    st.images = images;
    st.out = vxGetData(out);

    switch (vxGetClassID(a1)) {
        case vxLOGICAL_CLASS: combineImages<LogicalByte>(outputClass); break;
        case vxDOUBLE_CLASS: combineImages<double>(outputClass); break;
        case vxSINGLE_CLASS: combineImages<float>(outputClass); break;
        case vxINT8_CLASS: combineImages<int8_t>(outputClass); break;
        case vxUINT8_CLASS: combineImages<uint8_t>(outputClass); break;
        case vxINT16_CLASS: combineImages<int16_t>(outputClass); break;
        case vxUINT16_CLASS: combineImages<uint16_t>(outputClass); break;
        case vxINT32_CLASS: combineImages<int32_t>(outputClass); break;
        case vxUINT32_CLASS: combineImages<uint32_t>(outputClass); break;
        default: vxErrMsgId(images::blender::invalidInputClass());
    }
    vxFree(images);
}
