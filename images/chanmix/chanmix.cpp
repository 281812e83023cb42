// chanmix: mixes the channels of an image through a matrix.
//
//   out = chanmix(image, M, offsets [, outputClass])
//
// image is Npix x P' (rows are pixels, columns channels; P' >= P), M is
// P x Q, offsets holds at least Q doubles. For every pixel i and output
// channel j, out(i, j) = saturateToClass(sum_k image(i, k) * M(k, j) +
// offsets(j)), summed in double precision over k = 0..P-1 in ascending
// order, each product and sum rounded, no fused multiply-add. The output is
// Npix x Q of the named class, or of the image's class without the fourth
// argument.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "call_allocator.h"
#include "catalog/chanmix.h"
#include "output_class.h"
#include "xtn_api.h"

namespace {

using imageclass::IntegerBounds;
using imageclass::LogicalByte;
using imageclass::saturateToClass;
using imageclass::saturateToInt;
using imageclass::widen;

namespace Combiner {

namespace baseline {
#include "combiner_kernel.inc"
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2")
#define IMAGES_KERNEL_AVX2 1
namespace avx2 {
#include "combiner_kernel.inc"
}  // namespace avx2
#undef IMAGES_KERNEL_AVX2
#pragma GCC pop_options

// GCC 12 warns inside its own AVX-512 intrinsic headers about the
// deliberately undefined pass-through operands of unmasked instructions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#define IMAGES_KERNEL_AVX2 1
#define IMAGES_KERNEL_AVX512 1
namespace avx512 {
#include "combiner_kernel.inc"
}  // namespace avx512
#undef IMAGES_KERNEL_AVX512
#undef IMAGES_KERNEL_AVX2
#pragma GCC pop_options
#pragma GCC diagnostic pop

// The builds of the loop compute the same values: every element's
// operations and their order are the same, only more pixels share a vector.
const bool useAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool useAvx512 = useAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");

// The per-pixel body: computes all Q output channels of a range of pixels.
template <class In, class Out>
struct functor {
    const In* in;                 // Npix x P' image, column-major
    Out* out;                     // Npix x Q output, column-major
    const double* matrix;         // P x Q, column-major
    uint32_t pixelCount;          // Npix, the column stride of image and output
    const uint32_t* matrixDims;   // {P, Q}
    const double* offsets;        // at least Q entries: the call's copy, shared by every range

    void operator()(const tbb::blocked_range<unsigned int>& range) const {
        auto kernel = useAvx512 ? avx512::mixPixels<In, Out>
                      : useAvx2 ? avx2::mixPixels<In, Out>
                                : baseline::mixPixels<In, Out>;
        kernel(in, out, matrix, pixelCount, matrixDims[0], matrixDims[1], offsets, range.begin(),
               range.end());
    }
};

}  // namespace Combiner

// The operands of one call.
struct MixOperands {
    const double* matrix;
    const uint32_t* matrixDims;  // {P, Q}
    const vxArray* image;
    void* outData;
    uint32_t pixelCount;
    host::CallVector<double> offsets;  // copied from the caller's array
};

[[noreturn]] void raiseInvalidOutputType() { vxErrMsgId(images::chanmix::invalidOutputType()); }

void checkInputCount(int nrhs, const vxArray* prhs[]) {
    if (nrhs < 3) vxErrMsgId(images::chanmix::tooFewInputs());
    if (nrhs > 4) vxErrMsgId(images::chanmix::tooManyInputs());
}

// The kernel reads P channels of Npix elements from the image, P x Q doubles
// from the matrix and Q doubles from the offsets (and the entry copies every
// offsets element as a double): refuse arguments that do not hold them.
void checkOperands(const vxArray* image, const vxArray* matrix, const vxArray* offsets) {
    if (vxIsSparse(image)) vxErrMsgId(images::chanmix::invalidInputClass());
    if (!vxIsDouble(matrix) || vxIsSparse(matrix)) vxErrMsgId(images::chanmix::invalidMatrix());
    if (!vxIsDouble(offsets) || vxIsSparse(offsets) || vxGetNumberOfElements(offsets) < vxGetN(matrix))
        vxErrMsgId(images::chanmix::invalidOffsets());
    // An image without pixels is read nowhere, whatever its channel count.
    if (vxGetM(image) > 0 && vxGetN(image) < vxGetM(matrix)) vxErrMsgId(images::chanmix::tooFewChannels());
}

template <class In, class Out>
void runCombine(const MixOperands& ops) {
    Combiner::functor<In, Out> body{static_cast<const In*>(vxGetData(ops.image)),
                                    static_cast<Out*>(ops.outData),
                                    ops.matrix,
                                    ops.pixelCount,
                                    ops.matrixDims,
                                    ops.offsets.data()};
    imageclass::launchParallel(ops.pixelCount, body);
}

template <class In>
void dispatchOutput(vxClassID outputClass, const MixOperands& ops) {
    switch (outputClass) {
        case vxUINT8_CLASS: return runCombine<In, uint8_t>(ops);
        case vxUINT16_CLASS: return runCombine<In, uint16_t>(ops);
        case vxUINT32_CLASS: return runCombine<In, uint32_t>(ops);
        case vxINT8_CLASS: return runCombine<In, int8_t>(ops);
        case vxINT16_CLASS: return runCombine<In, int16_t>(ops);
        case vxINT32_CLASS: return runCombine<In, int32_t>(ops);
        case vxSINGLE_CLASS: return runCombine<In, float>(ops);
        case vxDOUBLE_CLASS: return runCombine<In, double>(ops);
        default: vxErrMsgId(images::chanmix::invalidOutputClass());
    }
}

void dispatchCombine(vxClassID inputClass, vxClassID outputClass, const MixOperands& ops) {
    switch (inputClass) {
        case vxUINT8_CLASS: return dispatchOutput<uint8_t>(outputClass, ops);
        case vxUINT16_CLASS: return dispatchOutput<uint16_t>(outputClass, ops);
        case vxUINT32_CLASS: return dispatchOutput<uint32_t>(outputClass, ops);
        case vxINT8_CLASS: return dispatchOutput<int8_t>(outputClass, ops);
        case vxINT16_CLASS: return dispatchOutput<int16_t>(outputClass, ops);
        case vxINT32_CLASS: return dispatchOutput<int32_t>(outputClass, ops);
        case vxSINGLE_CLASS: return dispatchOutput<float>(outputClass, ops);
        case vxDOUBLE_CLASS: return dispatchOutput<double>(outputClass, ops);
        case vxLOGICAL_CLASS: return dispatchOutput<LogicalByte>(outputClass, ops);
        default: vxErrMsgId(images::chanmix::invalidInputClass());
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    checkInputCount(nrhs, prhs);
    const vxArray* image = prhs[0];
    const vxArray* matrix = prhs[1];
    const vxArray* offsets = prhs[2];
    const vxClassID outputClass =
        nrhs == 4 ? imageclass::parseOutputClass(prhs[3], raiseInvalidOutputType) : vxGetClassID(image);

    checkOperands(image, matrix, offsets);
    const uint32_t matrixDims[2] = {static_cast<uint32_t>(vxGetM(matrix)), static_cast<uint32_t>(vxGetN(matrix))};
    const size_t outDims[2] = {vxGetM(image), vxGetN(matrix)};
    vxArray* out = vxCreateUninitNumericArray(2, outDims, outputClass, vxREAL);
    plhs[0] = out;

    MixOperands ops{vxGetPr(matrix), matrixDims, image, vxGetData(out), static_cast<uint32_t>(vxGetM(image)), {}};
    const size_t nOffsets = vxGetNumberOfElements(offsets);
    ops.offsets.reserve(nOffsets);
    const double* offsetData = vxGetPr(offsets);
    for (size_t k = 0; k < nOffsets; ++k) ops.offsets.push_back(offsetData[k]);

    dispatchCombine(vxGetClassID(image), outputClass, ops);
}
