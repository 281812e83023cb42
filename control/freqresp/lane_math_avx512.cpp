// Built with AVX-512 F enabled; called only where the processor has it.
// GCC 12 warns inside its own AVX-512 intrinsic headers about the
// deliberately undefined pass-through operands of unmasked instructions.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#include <sleef.h>

#include "lane_math.h"

namespace lanemath {
namespace {

void atan2Avx512(const double* y, const double* x, double* out) {
    for (size_t l = 0; l < kLanes; l += 8)
        _mm512_storeu_pd(out + l, Sleef_atan2d8_u10(_mm512_loadu_pd(y + l), _mm512_loadu_pd(x + l)));
}

// hypot(a, b) within 0.5 ulp and a small fraction of one. With hi >= lo the
// larger and smaller magnitude, hi^2 + lo^2 is held as s + t, s the rounded
// sum and t the rounding errors of the squares (exact, from fused
// multiply-adds) and of the sum (exact, a two-sum with |hi^2| >= |lo^2|);
// h = sqrt(s) rounded, and s - h^2 is exact from one fused multiply-add. The
// result h + (s - h^2 + t) / (2h) rounds the true value once, the correction
// being below an ulp of h and carried to 2^-14 of itself by the reciprocal
// estimate. For hi in [2^-450, 2^450] no square overflows and hi^2 is
// normal (a lo^2 that underflows lies far below an ulp of hi^2); vectors
// with a lane outside that range, zero, infinite or NaN take SLEEF's hypot.
__m512d hypot8(__m512d a, __m512d b) {
    const __m512d x = _mm512_abs_pd(a), y = _mm512_abs_pd(b);
    const __m512d hi = _mm512_max_pd(x, y), lo = _mm512_min_pd(x, y);
    const __mmask8 safe = _mm512_cmp_pd_mask(hi, _mm512_set1_pd(0x1p-450), _CMP_GE_OQ) &
                          _mm512_cmp_pd_mask(hi, _mm512_set1_pd(0x1p450), _CMP_LE_OQ);
    if (safe != 0xFF) return Sleef_hypotd8_u05(a, b);
    const __m512d p = _mm512_mul_pd(hi, hi), pe = _mm512_fmsub_pd(hi, hi, p);
    const __m512d q = _mm512_mul_pd(lo, lo), qe = _mm512_fmsub_pd(lo, lo, q);
    const __m512d s = _mm512_add_pd(p, q);
    const __m512d se = _mm512_add_pd(_mm512_sub_pd(p, s), q);
    const __m512d t = _mm512_add_pd(se, _mm512_add_pd(pe, qe));
    const __m512d h = _mm512_sqrt_pd(s);
    const __m512d r = _mm512_fnmadd_pd(h, h, s);
    const __m512d c = _mm512_mul_pd(_mm512_add_pd(r, t), _mm512_rcp14_pd(_mm512_add_pd(h, h)));
    return _mm512_add_pd(h, c);
}

void hypotAvx512(const double* a, const double* b, double* out) {
    for (size_t l = 0; l < kLanes; l += 8)
        _mm512_storeu_pd(out + l, hypot8(_mm512_loadu_pd(a + l), _mm512_loadu_pd(b + l)));
}

}  // namespace

const Ops avx512Ops{atan2Avx512, hypotAvx512};

}  // namespace lanemath
