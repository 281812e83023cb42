/* cgrt/fxp_rt.h compiled as C99, as generated code includes it; the tests
   call these wrappers beside the C++ inclusion and expect the same bits. */
#include "cgrt/fxp_rt.h"
#include "cgrt/cplx_rt.h"

/* Each wrapper hands its arguments unchanged to the header function of the same name, so a result
   built as C99 can be compared bit for bit with the C++ build. `events` is passed through as
   given. */
int64_t c99_fxp_convert(fxp_i128 x, int64_t src_frac, const fxp_type* t, unsigned* events)
{
    return fxp_convert(x, src_frac, t, events);
}

int64_t c99_fxp_from_double(double v, const fxp_type* t, unsigned* events)
{
    return fxp_from_double(v, t, events);
}

int64_t c99_fxp_from_float(float v, const fxp_type* t, unsigned* events)
{
    return fxp_from_float(v, t, events);
}

double c99_fxp_to_double(fxp_i128 x, int64_t frac) { return fxp_to_double(x, frac); }

float c99_fxp_to_float(fxp_i128 x, int64_t frac) { return fxp_to_float(x, frac); }

/* Only the second operand carries its own fraction length in the signature; the result type t is
   given by pointer. */
int64_t c99_fxp_add(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events)
{
    return fxp_add(a, b, b_frac, t, events);
}

int64_t c99_fxp_sub(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events)
{
    return fxp_sub(a, b, b_frac, t, events);
}

/* p gives the type of the product, and each operand brings its own fraction length. */
int64_t c99_fxp_mul(fxp_i128 a, int64_t a_frac, fxp_i128 b, int64_t b_frac, const fxp_type* p,
                    unsigned* events)
{
    return fxp_mul(a, a_frac, b, b_frac, p, events);
}

/* The two parts of the complex product are written through re and im; p and acc are passed along
   as the product type and the accumulator type. */
void c99_fxp_cmul(fxp_i128 ar, fxp_i128 ai, int64_t a_frac, fxp_i128 br, fxp_i128 bi, int64_t b_frac,
                  const fxp_type* p, const fxp_type* acc, int64_t* re, int64_t* im, unsigned* events)
{
    fxp_cmul(ar, ai, a_frac, br, bi, b_frac, p, acc, re, im, events);
}

/* The floating-point complex product of the two operand pairs is written through re and im; the
   single-precision form follows. */
void c99_cplx_mul_d(double a, double b, double c, double d, double* re, double* im)
{
    cplx_mul_d(a, b, c, d, re, im);
}

void c99_cplx_mul_f(float a, float b, float c, float d, float* re, float* im)
{
    cplx_mul_f(a, b, c, d, re, im);
}
