// Built with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>
#include <sleef.h>

#include "lane_math.h"

namespace lanemath {
namespace {

const auto load4 = [](const double* p) { return _mm256_loadu_pd(p); };
const auto store4 = [](double* p, __m256d v) { _mm256_storeu_pd(p, v); };
void atan2Avx2(const double* y, const double* x, double* out) { overBlock<4>(y, x, out, load4, store4, Sleef_atan2d4_u10); }
void hypotAvx2(const double* a, const double* b, double* out) { overBlock<4>(a, b, out, load4, store4, Sleef_hypotd4_u05); }

}  // namespace

const Ops avx2Ops{atan2Avx2, hypotAvx2};

}  // namespace lanemath
