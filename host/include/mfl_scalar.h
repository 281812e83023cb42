// Scalar maths of the host.
#pragma once

#include "vx_array.h"

namespace mfl_scalar {
namespace detail {
HOST_API double mflFdlibm_exp(double x);
HOST_API double mflFdlibm_log(double x);
HOST_API double mflFdlibm_pow(double x, double y);
HOST_API double mflFdlibm_hypot(double x, double y);
HOST_API double mflFdlibm_atan2(double y, double x);
HOST_API double mflFdlibm_frexp(double x, int* e);   // mantissa in [0.5, 1)
HOST_API double mflFdlibm_round(double x);           // halves away from zero
HOST_API double mflFdlibm_floor(double x);
HOST_API void mflFdlibm_sincos(double x, double* s, double* c);
}  // namespace detail
}  // namespace mfl_scalar
