// The host's argument-error hook of the Fortran numerical libraries.
//
// LAPACK, BLAS and SLICOT report an illegal argument by calling xerbla_.
// The host exports its own xerbla_, which records (routine, argument) for the
// current extension call and returns, so the routine hands INFO < 0 back to
// the module instead of printing or stopping the process. The host library
// is loaded before any module and its dependencies, so this definition wins
// symbol lookup over the libraries' own.
#pragma once

#include <cstddef>

#include "vx_array.h"

extern "C" HOST_API void xerbla_(const char* name, const int* info, size_t len);

namespace host {
// Drops the records of routine (upper case, no padding) from the current
// call, for an argument error the caller provoked on purpose and handled
// (a workspace query that the routine refuses).
HOST_API void discardXerbla(const char* routine);
}  // namespace host
