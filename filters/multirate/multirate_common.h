// Element type and buffer access shared by the multirate kernels that
// update their caller's arrays in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xtn_api.h"

namespace multirate {

#if defined(CALVORA_SINGLE)
typedef float Real;
#else
typedef double Real;
#endif

// The kernels write into arrays that are inputs of the call: the caller
// hands them over as state, so the const of the input slot is dropped here.
template <typename T>
inline T* data(const vxArray* a) {
    return static_cast<T*>(const_cast<vxArray*>(a)->pr);
}

// One output of a circular-buffer FIR: the sum over t = 0..P-1 of
// coef[t] * buf[(w + t) mod P], added one product at a time to init.
template <typename T>
inline T circularDot(const T* coef, const T* buf, size_t w, size_t P, T init) {
    T y = init;
    size_t head = P - w;  // taps that meet buf[w..P-1] before the wrap
    for (size_t t = 0; t < head; ++t) y += coef[t] * buf[w + t];
    for (size_t t = head; t < P; ++t) y += coef[t] * buf[t - head];
    return y;
}

// The write position moves back one step after each sample.
inline uint32_t stepBack(uint32_t w, size_t P) {
    return w == 0 ? static_cast<uint32_t>(P - 1) : w - 1;
}

}  // namespace multirate
