/*
 * The complex product of floating values, (a + ib)(c + id), as the blocks
 * compute it: x = ac - bd, y = ad + bc, each operation rounded in the
 * operands' precision. Only when x and y both come out NaN are infinite
 * results recovered: an operand with an infinite part becomes (+-1 or +-0,
 * +-1 or +-0) (infinite parts +-1, finite parts +-0, signs kept) and the NaN
 * parts of the other operand +-0; when neither operand has an infinite part
 * but a partial product overflowed, every NaN part becomes +-0 instead; the
 * formula is then evaluated again and both parts are multiplied by infinity.
 * The operand order does not change the result.
 *
 * Block simulations and generated C share these functions. Plain C99,
 * header only.
 */
#ifndef CGRT_CPLX_RT_H
#define CGRT_CPLX_RT_H

#include <math.h>

#define CPLX_RT_MUL(NAME, T, ONE, ZERO, INF)                                                  \
    static inline void NAME(T a, T b, T c, T d, T* re, T* im)                                 \
    {                                                                                         \
        T ac = a * c, bd = b * d, ad = a * d, bc = b * c;                                     \
        T x = ac - bd, y = ad + bc;                                                           \
        if (isnan(x) && isnan(y)) {                                                           \
            int again = 0;                                                                    \
            if (isinf(a) || isinf(b)) {                                                       \
                a = copysign(isinf(a) ? ONE : ZERO, a);                                       \
                b = copysign(isinf(b) ? ONE : ZERO, b);                                       \
                if (isnan(c)) c = copysign(ZERO, c);                                          \
                if (isnan(d)) d = copysign(ZERO, d);                                          \
                again = 1;                                                                    \
            }                                                                                 \
            if (isinf(c) || isinf(d)) {                                                       \
                c = copysign(isinf(c) ? ONE : ZERO, c);                                       \
                d = copysign(isinf(d) ? ONE : ZERO, d);                                       \
                if (isnan(a)) a = copysign(ZERO, a);                                          \
                if (isnan(b)) b = copysign(ZERO, b);                                          \
                again = 1;                                                                    \
            }                                                                                 \
            if (!again && (isinf(ac) || isinf(bd) || isinf(ad) || isinf(bc))) {               \
                if (isnan(a)) a = copysign(ZERO, a);                                          \
                if (isnan(b)) b = copysign(ZERO, b);                                          \
                if (isnan(c)) c = copysign(ZERO, c);                                          \
                if (isnan(d)) d = copysign(ZERO, d);                                          \
                again = 1;                                                                    \
            }                                                                                 \
            if (again) {                                                                      \
                x = INF * (a * c - b * d);                                                    \
                y = INF * (a * d + b * c);                                                    \
            }                                                                                 \
        }                                                                                     \
        *re = x;                                                                              \
        *im = y;                                                                              \
    }

CPLX_RT_MUL(cplx_mul_d, double, 1.0, 0.0, (double)INFINITY)
CPLX_RT_MUL(cplx_mul_f, float, 1.0f, 0.0f, INFINITY)

#undef CPLX_RT_MUL

#endif /* CGRT_CPLX_RT_H */
