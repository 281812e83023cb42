// Built with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>
#include <sleef.h>

#include "lane_math.h"

namespace lanemath {
namespace {

void atan2Avx2(const double* y, const double* x, double* out) {
    for (size_t l = 0; l < kLanes; l += 4)
        _mm256_storeu_pd(out + l, Sleef_atan2d4_u10(_mm256_loadu_pd(y + l), _mm256_loadu_pd(x + l)));
}
void hypotAvx2(const double* a, const double* b, double* out) {
    for (size_t l = 0; l < kLanes; l += 4)
        _mm256_storeu_pd(out + l, Sleef_hypotd4_u05(_mm256_loadu_pd(a + l), _mm256_loadu_pd(b + l)));
}

}  // namespace

const Ops avx2Ops{atan2Avx2, hypotAvx2};

}  // namespace lanemath
