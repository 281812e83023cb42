/*
 * Complex arithmetic of generated code and of the block simulations.
 *
 * A complex value is a pair (re, im) of double or float, laid out like the
 * interleaved complex buffers of blocks. Every operation is rounded to the
 * base type as it is formed (no wider intermediate, no fused multiply-add:
 * compile with -ffp-contract=off).
 *
 * The product is the full one, re = ac - bd, im = ad + bc, recomputed only
 * when both parts come out NaN so that an infinite factor gives an infinite
 * product: each factor with an infinite part becomes (+-1 or +-0) per part
 * (infinite parts +-1, finite +-0, signs kept) and the NaN parts of the other
 * factor +-0; when neither factor is infinite but a partial product
 * overflowed, every NaN part becomes +-0; the result is then
 * (inf * (ac - bd), inf * (ad + bc)) with the changed values.
 *
 * Plain C99, header only: simulations in C++ call the *_parts functions,
 * generated C the struct forms.
 */
#ifndef CGRT_CG_COMPLEX_H
#define CGRT_CG_COMPLEX_H

#include <math.h>
#include <stdint.h>

typedef struct cg_cdouble {
    double re;
    double im;
} cg_cdouble;

typedef struct cg_csingle {
    float re;
    float im;
} cg_csingle;

#define CG_COMPLEX_PRODUCT(T, SUFFIX, INF)                                                 \
    static inline void cg_cmul_parts_##SUFFIX(T a, T b, T c, T d, T* re, T* im)            \
    {                                                                                       \
        T ac = a * c, bd = b * d, ad = a * d, bc = b * c;                                   \
        T x = ac - bd, y = ad + bc;                                                         \
        if (isnan(x) && isnan(y)) {                                                         \
            int recalc = 0;                                                                 \
            if (isinf(a) || isinf(b)) {                                                     \
                a = copysign##SUFFIX##_(isinf(a) ? (T)1 : (T)0, a);                         \
                b = copysign##SUFFIX##_(isinf(b) ? (T)1 : (T)0, b);                         \
                if (isnan(c)) c = copysign##SUFFIX##_((T)0, c);                             \
                if (isnan(d)) d = copysign##SUFFIX##_((T)0, d);                             \
                recalc = 1;                                                                 \
            }                                                                               \
            if (isinf(c) || isinf(d)) {                                                     \
                c = copysign##SUFFIX##_(isinf(c) ? (T)1 : (T)0, c);                         \
                d = copysign##SUFFIX##_(isinf(d) ? (T)1 : (T)0, d);                         \
                if (isnan(a)) a = copysign##SUFFIX##_((T)0, a);                             \
                if (isnan(b)) b = copysign##SUFFIX##_((T)0, b);                             \
                recalc = 1;                                                                 \
            }                                                                               \
            if (!recalc && (isinf(ac) || isinf(bd) || isinf(ad) || isinf(bc))) {            \
                if (isnan(a)) a = copysign##SUFFIX##_((T)0, a);                             \
                if (isnan(b)) b = copysign##SUFFIX##_((T)0, b);                             \
                if (isnan(c)) c = copysign##SUFFIX##_((T)0, c);                             \
                if (isnan(d)) d = copysign##SUFFIX##_((T)0, d);                             \
                recalc = 1;                                                                 \
            }                                                                               \
            if (recalc) {                                                                   \
                x = INF * (a * c - b * d);                                                  \
                y = INF * (a * d + b * c);                                                  \
            }                                                                               \
        }                                                                                   \
        *re = x;                                                                            \
        *im = y;                                                                            \
    }

/* copysign per base type, named so that the macro can paste them. */
static inline double copysignd_(double x, double s) { return copysign(x, s); }
static inline float copysignf_(float x, float s) { return copysignf(x, s); }

CG_COMPLEX_PRODUCT(double, d, (double)INFINITY)
CG_COMPLEX_PRODUCT(float, f, INFINITY)
#undef CG_COMPLEX_PRODUCT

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
        cg_cmul_parts_##SUFFIX(x.re, x.im, y.re, y.im, &z.re, &z.im);                       \
        return z;                                                                           \
    }

CG_COMPLEX_OPS(cg_cdouble, double, d)
CG_COMPLEX_OPS(cg_csingle, float, f)
#undef CG_COMPLEX_OPS

/* Target-library intrinsic 2 for int32: the smaller argument. */
static inline int32_t cg_lib_min_int32(int32_t a, int32_t b) { return a < b ? a : b; }

#endif /* CGRT_CG_COMPLEX_H */
