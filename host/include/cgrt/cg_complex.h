/*
 * Complex arithmetic of generated code.
 *
 * A complex value is a pair (re, im) of double or float, laid out like the
 * interleaved complex buffers of blocks. Every operation is rounded to the
 * base type as it is formed (no wider intermediate, no fused multiply-add:
 * compile with -ffp-contract=off).
 *
 * The product is the blocks' full complex product with its recovery of
 * infinite results, cplx_mul_d and cplx_mul_f of cplx_rt.h, which the
 * simulations call too.
 *
 * Plain C99, header only.
 */
#ifndef CGRT_CG_COMPLEX_H
#define CGRT_CG_COMPLEX_H

#include <math.h>
#include <stdint.h>

#include "cplx_rt.h"

typedef struct cg_cdouble {
    double re;
    double im;
} cg_cdouble;

typedef struct cg_csingle {
    float re;
    float im;
} cg_csingle;

/* The struct forms: d for double, f for single (cg_csingle). */
#define CG_COMPLEX_OPS(CT, T, SUFFIX)                                                       \
    static inline CT cg_cmake_##SUFFIX(T re, T im)                                          \
    {                                                                                       \
        CT z;                                                                               \
        z.re = re;                                                                          \
        z.im = im;                                                                          \
        return z;                                                                           \
    }                                                                                       \
    static inline CT cg_cadd_##SUFFIX(CT x, CT y) { return cg_cmake_##SUFFIX(x.re + y.re, x.im + y.im); } \
    static inline CT cg_csub_##SUFFIX(CT x, CT y) { return cg_cmake_##SUFFIX(x.re - y.re, x.im - y.im); } \
    static inline CT cg_cneg_##SUFFIX(CT x) { return cg_cmake_##SUFFIX(-x.re, -x.im); }   \
    /* Complex and real: the real value meets the real part only. */                       \
    static inline CT cg_caddr_##SUFFIX(CT x, T r) { return cg_cmake_##SUFFIX(x.re + r, x.im); } \
    static inline CT cg_csubr_##SUFFIX(CT x, T r) { return cg_cmake_##SUFFIX(x.re - r, x.im); } \
    static inline CT cg_crsub_##SUFFIX(T r, CT x) { return cg_cmake_##SUFFIX(r - x.re, -x.im); } \
    /* A real factor multiplies both parts. */                                             \
    static inline CT cg_cscale_##SUFFIX(T r, CT x) { return cg_cmake_##SUFFIX(r * x.re, r * x.im); } \
    static inline CT cg_cmul_##SUFFIX(CT x, CT y)                                           \
    {                                                                                       \
        CT z;                                                                               \
        cplx_mul_##SUFFIX(x.re, x.im, y.re, y.im, &z.re, &z.im);                            \
        return z;                                                                           \
    }

CG_COMPLEX_OPS(cg_cdouble, double, d)
CG_COMPLEX_OPS(cg_csingle, float, f)
#undef CG_COMPLEX_OPS

/* Target-library intrinsic 2 for int32: the smaller argument. */
static inline int32_t cg_lib_min_int32(int32_t a, int32_t b) { return a < b ? a : b; }

#endif /* CGRT_CG_COMPLEX_H */
