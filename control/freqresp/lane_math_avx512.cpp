// Built with AVX-512 F and DQ enabled; called only where the processor has
// them.
// GCC 12 warns inside its own AVX-512 intrinsic headers about the
// deliberately undefined pass-through operands of unmasked instructions.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#include <sleef.h>

#include <cmath>
#include <cstdint>

#include "lane_math.h"

namespace lanemath {
namespace {

// atan(i / 16) for i = 0..16 as hi + lo: hi the double nearest the long
// double value, lo the rest (together about 64 bits).
struct AtanTable {
    double hi[17], lo[17];
    AtanTable() {
        for (int i = 0; i <= 16; ++i) {
            const long double a = std::atan(static_cast<long double>(i) / 16);
            hi[i] = static_cast<double>(a);
            lo[i] = static_cast<double>(a - hi[i]);
        }
    }
};
const AtanTable kAtan;

// 1/d to about 2^-56 relative: the 14-bit estimate and two Newton steps.
inline __m512d reciprocal(__m512d d) {
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d y = _mm512_rcp14_pd(d);
    y = _mm512_fmadd_pd(y, _mm512_fnmadd_pd(d, y, one), y);
    return _mm512_fmadd_pd(y, _mm512_fnmadd_pd(d, y, one), y);
}

// atan2(y, x) within 0.51 ulp (largest error over 4 million random pairs,
// against long double: 0.508 ulp). With n <= d the smaller and larger of
// |x| and |y|, t = n / d in [0, 1] is held as t + tl (tl from the exact
// residual n - t d). With c = i / 16 the nearest table point,
// atan(t) = atan(c) + atan(v), v = (t - c) / (1 + t c), |v| <= 1/32; t - c
// is exact, 1 + t c and the quotient are carried to about 2^-100 as
// vh + vl, and atan(v) = v + v^3 P(v^2) with the series to v^11 (the rest
// below 2^-63 of v). The angle is then placed in its octant as
// C + s (atan(c) + atan(v)), C in {0, pi/2, pi} (two doubles each),
// s = +-1, the leading sums kept exact by two-sums whose larger term comes
// first, and rounded once; the sign of y last. For lanes of regular size
// (see atan2x8).
__m512d atan2Regular(__m512d y, __m512d x, __m512d ax, __m512d ay, __m512d n, __m512d d) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __mmask8 swapped = _mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ);
    const __m512d rd = reciprocal(d);
    const __m512d t = _mm512_mul_pd(n, rd);
    const __m512d tl = _mm512_mul_pd(_mm512_fnmadd_pd(t, d, n), rd);
    const __m512d fi =
        _mm512_roundscale_pd(_mm512_mul_pd(t, _mm512_set1_pd(16.0)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i idx = _mm512_cvtpd_epi64(fi);
    const __m512d c = _mm512_mul_pd(fi, _mm512_set1_pd(1.0 / 16));
    const __mmask8 last = _mm512_cmp_pd_mask(fi, _mm512_set1_pd(16.0), _CMP_EQ_OQ);
    __m512d hi = _mm512_permutex2var_pd(_mm512_loadu_pd(kAtan.hi), idx, _mm512_loadu_pd(kAtan.hi + 8));
    __m512d lo = _mm512_permutex2var_pd(_mm512_loadu_pd(kAtan.lo), idx, _mm512_loadu_pd(kAtan.lo + 8));
    hi = _mm512_mask_mov_pd(hi, last, _mm512_set1_pd(kAtan.hi[16]));
    lo = _mm512_mask_mov_pd(lo, last, _mm512_set1_pd(kAtan.lo[16]));
    // 1 + t c as dh + dl.
    const __m512d p = _mm512_mul_pd(t, c), pe = _mm512_fmsub_pd(t, c, p);
    const __m512d dh = _mm512_add_pd(one, p);
    const __m512d dl = _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(one, dh), p), pe);
    // v = (t - c + tl) / (dh + dl) as vh + vl.
    const __m512d nh = _mm512_sub_pd(t, c);
    const __m512d rdh = reciprocal(dh);
    const __m512d vh = _mm512_mul_pd(_mm512_add_pd(nh, tl), rdh);
    const __m512d r = _mm512_fnmadd_pd(vh, dh, nh);
    const __m512d vl = _mm512_mul_pd(_mm512_fnmadd_pd(vh, dl, _mm512_add_pd(r, tl)), rdh);
    const __m512d v2 = _mm512_mul_pd(vh, vh);
    __m512d poly = _mm512_set1_pd(-1.0 / 11);
    poly = _mm512_fmadd_pd(poly, v2, _mm512_set1_pd(1.0 / 9));
    poly = _mm512_fmadd_pd(poly, v2, _mm512_set1_pd(-1.0 / 7));
    poly = _mm512_fmadd_pd(poly, v2, _mm512_set1_pd(1.0 / 5));
    poly = _mm512_fmadd_pd(poly, v2, _mm512_set1_pd(-1.0 / 3));
    const __m512d cubic = _mm512_mul_pd(_mm512_mul_pd(v2, vh), poly);
    // atan(t) = s + tail; |hi| >= |vh| unless hi = 0.
    const __m512d s = _mm512_add_pd(hi, vh);
    const __m512d e = _mm512_add_pd(_mm512_sub_pd(hi, s), vh);
    const __m512d tail = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(e, lo), vl), cubic);
    // The octant: C = pi/2 when swapped, pi when x < 0 and not swapped,
    // else 0; minus sign when exactly one of the two holds.
    const __mmask8 negative = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ);
    const double piHi = 3.141592653589793, piLo = 1.2246467991473532e-16;
    __m512d cHi = _mm512_mask_mov_pd(_mm512_setzero_pd(), swapped, _mm512_set1_pd(0.5 * piHi));
    __m512d cLo = _mm512_mask_mov_pd(_mm512_setzero_pd(), swapped, _mm512_set1_pd(0.5 * piLo));
    cHi = _mm512_mask_mov_pd(cHi, negative & ~swapped, _mm512_set1_pd(piHi));
    cLo = _mm512_mask_mov_pd(cLo, negative & ~swapped, _mm512_set1_pd(piLo));
    const __m512d sign = _mm512_mask_mov_pd(one, swapped ^ negative, _mm512_set1_pd(-1.0));
    const __m512d ss = _mm512_mul_pd(sign, s), st = _mm512_mul_pd(sign, tail);
    // |C| >= |s| unless C = 0.
    const __m512d h = _mm512_add_pd(cHi, ss);
    const __m512d he = _mm512_add_pd(_mm512_sub_pd(cHi, h), ss);
    const __m512d angle = _mm512_add_pd(h, _mm512_add_pd(_mm512_add_pd(he, cLo), st));
    const __m512i ySign = _mm512_and_si512(_mm512_castpd_si512(y), _mm512_set1_epi64(INT64_MIN));
    return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(angle), ySign));
}

// atan2 of eight lanes: the table form where d lies in [2^-500, 2^500] and
// n is zero or at least 2^-500, SLEEF's atan2 (within 1 ulp) in the other
// lanes (infinite, NaN, extreme sizes), so that each lane's value depends
// on its own arguments alone.
__m512d atan2x8(__m512d y, __m512d x) {
    const __m512d ax = _mm512_abs_pd(x), ay = _mm512_abs_pd(y);
    const __m512d n = _mm512_min_pd(ax, ay), d = _mm512_max_pd(ax, ay);
    // min and max pass over a NaN operand: a NaN lane is never regular.
    const __mmask8 regular = _mm512_cmp_pd_mask(ax, ay, _CMP_ORD_Q) &
                             _mm512_cmp_pd_mask(d, _mm512_set1_pd(0x1p-500), _CMP_GE_OQ) &
                             _mm512_cmp_pd_mask(d, _mm512_set1_pd(0x1p500), _CMP_LE_OQ) &
                             (_mm512_cmp_pd_mask(n, _mm512_set1_pd(0x1p-500), _CMP_GE_OQ) |
                              _mm512_cmp_pd_mask(n, _mm512_setzero_pd(), _CMP_EQ_OQ));
    if (regular == 0) return Sleef_atan2d8_u10(y, x);
    const __m512d fast = atan2Regular(y, x, ax, ay, n, d);
    return regular == 0xFF ? fast : _mm512_mask_mov_pd(Sleef_atan2d8_u10(y, x), regular, fast);
}

// hypot(a, b) within 0.5 ulp and a small fraction of one. With hi >= lo the
// larger and smaller magnitude, hi^2 + lo^2 is held as s + t, s the rounded
// sum and t the rounding errors of the squares (exact, from fused
// multiply-adds) and of the sum (exact, a two-sum with |hi^2| >= |lo^2|);
// h = sqrt(s) rounded, and s - h^2 is exact from one fused multiply-add. The
// result h + (s - h^2 + t) / (2h) rounds the true value once, the correction
// being below an ulp of h and carried to 2^-14 of itself by the reciprocal
// estimate. For hi in [2^-450, 2^450] no square overflows and hi^2 is
// normal (a lo^2 that underflows lies far below an ulp of hi^2).
__m512d hypotSafe(__m512d hi, __m512d lo) {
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

// hypot of eight lanes: the compensated form where the larger magnitude
// lies in [2^-450, 2^450], SLEEF's hypot elsewhere (zero, infinite, NaN,
// extreme sizes), each lane by its own arguments.
__m512d hypot8(__m512d a, __m512d b) {
    const __m512d x = _mm512_abs_pd(a), y = _mm512_abs_pd(b);
    const __m512d hi = _mm512_max_pd(x, y), lo = _mm512_min_pd(x, y);
    // min and max pass over a NaN operand: a NaN lane is never safe.
    const __mmask8 safe = _mm512_cmp_pd_mask(x, y, _CMP_ORD_Q) &
                          _mm512_cmp_pd_mask(hi, _mm512_set1_pd(0x1p-450), _CMP_GE_OQ) &
                          _mm512_cmp_pd_mask(hi, _mm512_set1_pd(0x1p450), _CMP_LE_OQ);
    if (safe == 0) return Sleef_hypotd8_u05(a, b);
    const __m512d fast = hypotSafe(hi, lo);
    return safe == 0xFF ? fast : _mm512_mask_mov_pd(Sleef_hypotd8_u05(a, b), safe, fast);
}

const auto load8 = [](const double* p) { return _mm512_loadu_pd(p); };
const auto store8 = [](double* p, __m512d v) { _mm512_storeu_pd(p, v); };
void atan2Avx512(const double* y, const double* x, double* out) { overBlock<8>(y, x, out, load8, store8, atan2x8); }
void hypotAvx512(const double* a, const double* b, double* out) { overBlock<8>(a, b, out, load8, store8, hypot8); }

}  // namespace

const Ops avx512Ops{atan2Avx512, hypotAvx512};

}  // namespace lanemath
