/*
 * Chooses the atan2 and hypot block routines once per process, AVX-512 F with DQ first, then AVX2,
 * then SSE2, and defines the SSE2 pair, which apply SLEEF's two-lane functions across each block.
 */
#include "lane_math.h"

#include <emmintrin.h>
#include <sleef.h>

namespace lanemath {
namespace {

const auto load2 = [](const double* p) { return _mm_loadu_pd(p); };
const auto store2 = [](double* p, __m128d v) { _mm_storeu_pd(p, v); };
void atan2Sse2(const double* y, const double* x, double* out) { overBlock<2>(y, x, out, load2, store2, Sleef_atan2d2_u10); }
void hypotSse2(const double* a, const double* b, double* out) { overBlock<2>(a, b, out, load2, store2, Sleef_hypotd2_u05); }

}  // namespace

const Ops sse2Ops{atan2Sse2, hypotSse2};

const Ops& ops() {
    // The comma runs __builtin_cpu_init before the feature queries; the static is set on the first
    // call only.
    static const Ops& chosen = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) ? avx512Ops
                               : __builtin_cpu_supports("avx2")                         ? avx2Ops
                                                                                        : sse2Ops;
    return chosen;
}

}  // namespace lanemath
