/*
 * Fixed-point values of generated code, on top of fxp_rt.h (the rules the
 * block simulations use): complex containers and the complex product.
 *
 * A complex fixed-point element is a pair (re, im) of container integers of
 * the type's word length, laid out like the interleaved buffers of blocks.
 * cg_cmake_<container> narrows container bits (as fxp_rt.h returns them)
 * into a pair; cg_cmul_<container> is fxp_cmul into a pair; cg_cmac_<container>
 * adds such a product to a pair of the accumulator type.
 *
 * Plain C99 with GCC's 128-bit integers, header only.
 */
#ifndef CGRT_CG_FIXED_H
#define CGRT_CG_FIXED_H

#include <stdint.h>

#include "fxp_rt.h"

#define CG_COMPLEX_FIXED(NAME, T)                                                                  \
    typedef struct cg_c##NAME {                                                                    \
        T re;                                                                                      \
        T im;                                                                                      \
    } cg_c##NAME;                                                                                  \
    static inline cg_c##NAME cg_cmake_##NAME(int64_t re, int64_t im)                               \
    {                                                                                              \
        cg_c##NAME z;                                                                              \
        z.re = (T)re;                                                                              \
        z.im = (T)im;                                                                              \
        return z;                                                                                  \
    }                                                                                              \
    static inline cg_c##NAME cg_cmul_##NAME(fxp_i128 ar, fxp_i128 ai, int64_t a_frac, fxp_i128 br, \
                                            fxp_i128 bi, int64_t b_frac, const fxp_type* prod,     \
                                            const fxp_type* acc)                                   \
    {                                                                                              \
        int64_t re, im;                                                                            \
        fxp_cmul(ar, ai, a_frac, br, bi, b_frac, prod, acc, &re, &im, (unsigned*)0);               \
        return cg_cmake_##NAME(re, im);                                                            \
    }                                                                                              \
    static inline cg_c##NAME cg_cmac_##NAME(cg_c##NAME sum, fxp_i128 ar, fxp_i128 ai, int64_t a_frac, \
                                            fxp_i128 br, fxp_i128 bi, int64_t b_frac,              \
                                            const fxp_type* prod, const fxp_type* acc)             \
    {                                                                                              \
        cg_c##NAME p = cg_cmul_##NAME(ar, ai, a_frac, br, bi, b_frac, prod, acc);                  \
        return cg_cmake_##NAME(fxp_add(sum.re, p.re, acc->frac_length, acc, (unsigned*)0),         \
                               fxp_add(sum.im, p.im, acc->frac_length, acc, (unsigned*)0));        \
    }

CG_COMPLEX_FIXED(int8, int8_t)
CG_COMPLEX_FIXED(int16, int16_t)
CG_COMPLEX_FIXED(int32, int32_t)
CG_COMPLEX_FIXED(int64, int64_t)
CG_COMPLEX_FIXED(uint8, uint8_t)
CG_COMPLEX_FIXED(uint16, uint16_t)
CG_COMPLEX_FIXED(uint32, uint32_t)
CG_COMPLEX_FIXED(uint64, uint64_t)
#undef CG_COMPLEX_FIXED

#endif /* CGRT_CG_FIXED_H */
