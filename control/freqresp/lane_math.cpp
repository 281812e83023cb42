#include "lane_math.h"

#include <emmintrin.h>
#include <sleef.h>

namespace lanemath {
namespace {

void atan2Sse2(const double* y, const double* x, double* out) {
    for (size_t l = 0; l < kLanes; l += 2)
        _mm_storeu_pd(out + l, Sleef_atan2d2_u10(_mm_loadu_pd(y + l), _mm_loadu_pd(x + l)));
}
void hypotSse2(const double* a, const double* b, double* out) {
    for (size_t l = 0; l < kLanes; l += 2)
        _mm_storeu_pd(out + l, Sleef_hypotd2_u05(_mm_loadu_pd(a + l), _mm_loadu_pd(b + l)));
}
const Ops sse2Ops{atan2Sse2, hypotSse2};

}  // namespace

const Ops& ops() {
    static const Ops& chosen = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) ? avx512Ops
                               : __builtin_cpu_supports("avx2")                         ? avx2Ops
                                                                                        : sse2Ops;
    return chosen;
}

}  // namespace lanemath
