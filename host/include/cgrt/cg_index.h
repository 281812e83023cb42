/*
 * Conversions of floating-point coordinates to int32 pixel indices.
 *
 * The block simulations and the C code generated from them both use these
 * functions, so a mapped point lands on the same pixel in both. Results are
 * clamped to [CG_INDEX_MIN, CG_INDEX_MAX]; NaN gives CG_INDEX_MIN, which no
 * image contains, so a NaN coordinate is never inside an image. The range
 * leaves room for the index arithmetic that follows (an index plus a window
 * offset or an image size never overflows int32).
 *
 * Plain C99, header only: it is included by C++ modules and by generated C.
 */
#ifndef CGRT_CG_INDEX_H
#define CGRT_CG_INDEX_H

#include <math.h>
#include <stdint.h>

#define CG_INDEX_MIN (-1073741824)         /* -2^30 */
#define CG_INDEX_MAX 1073741823            /* 2^30 - 1 */

/* Clamps an already integral double into the index range. */
static inline int32_t cg_index_clamp(double v)
{
    if (!(v >= (double)CG_INDEX_MIN)) /* NaN and values below the range */
        return CG_INDEX_MIN;
    if (v > (double)CG_INDEX_MAX)
        return CG_INDEX_MAX;
    return (int32_t)v;
}

/* floor(x) clamped, without a call of floor: below the range (and NaN) is
   CG_INDEX_MIN; from CG_INDEX_MAX + 1 up, where floor(x) > CG_INDEX_MAX,
   CG_INDEX_MAX; in between the conversion toward zero fits int32 and is one
   too high exactly for a negative non-integer x. The same values as
   cg_index_clamp(floor(x)) for every double. */
static inline int32_t cg_index_floor(double x)
{
    int32_t i;
    if (!(x >= (double)CG_INDEX_MIN))
        return CG_INDEX_MIN;
    if (x >= (double)CG_INDEX_MAX + 1.0)
        return CG_INDEX_MAX;
    i = (int32_t)x;
    return (double)i > x ? i - 1 : i;
}

/* floor(x + 0.5), the sum rounded in double as written: the pixel whose
   centre is nearest, halves rounding up. */
static inline int32_t cg_index_nearest(double x)
{
    return cg_index_floor(x + 0.5);
}

/* Toward zero; also what a plain cast of a floating value to an index does.
   trunc(x) >= CG_INDEX_MIN exactly when x > CG_INDEX_MIN - 1. */
static inline int32_t cg_index_fix(double x)
{
    if (!(x > (double)CG_INDEX_MIN - 1.0))
        return CG_INDEX_MIN;
    if (x >= (double)CG_INDEX_MAX + 1.0)
        return CG_INDEX_MAX;
    return (int32_t)x;
}

#endif /* CGRT_CG_INDEX_H */
