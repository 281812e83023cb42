// Arc tangents and hypotenuses of a block of lanes at once, in the widest
// vector form the processor runs. On AVX-512 (F and DQ) both are computed
// here with fused multiply-adds: arc tangents within 0.51 ulp, hypotenuses
// within 0.5 ulp and a small fraction; a vector with a lane of special or
// extreme value takes SLEEF's functions whole. Elsewhere both come from the
// SLEEF vector library (atan2 within 1.0 ulp, hypot within 0.5001 ulp). The
// form is chosen once per process, so every lane of every block, on every
// thread, goes through the same code and a value depends on its arguments
// alone.
#pragma once

#include <cstddef>

namespace lanemath {

// Lanes of one block; a multiple of every vector width used (8, 4, 2).
constexpr size_t kLanes = 64;

struct Ops {
    // out[l] = atan2(y[l], x[l]) for l < kLanes.
    void (*atan2)(const double* y, const double* x, double* out);
    // out[l] = hypot(a[l], b[l]) for l < kLanes.
    void (*hypot)(const double* a, const double* b, double* out);
};

const Ops& ops();

// out = f(a, b) over the block, W lanes per call of f, loaded and stored by
// load and store.
template <size_t W, class Load, class Store, class F>
inline void overBlock(const double* a, const double* b, double* out, Load load, Store store, F f) {
    for (size_t l = 0; l < kLanes; l += W) store(out + l, f(load(a + l), load(b + l)));
}

// The forms for the vector extensions, each in a file of its own built for
// that extension.
extern const Ops avx512Ops;
extern const Ops avx2Ops;
extern const Ops sse2Ops;

}  // namespace lanemath
