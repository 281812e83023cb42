// Conversions and scalar helpers shared by the state-space and
// coupled-allpass filter functions (abcdrecur, ladderpair, ladderpaircomp).
//
// Complex operands are computed on interleaved copies: column-major pairs
// (real, imaginary) of doubles, laid out as std::complex<double>.
#pragma once

#include <complex>
#include <cstddef>

#include "vx_array.h"

namespace statespace {

typedef std::complex<double> cdouble;

// A zero-filled vxCalloc buffer of rows*cols interleaved values holding the
// array's real parts and its imaginary parts (zeros without imaginary data).
cdouble* mat2cpp(const vxArray* a, size_t rows, size_t cols);

// A new complex double array of the given dimensions filled from buf.
vxArray* cpp2array(const cdouble* buf, size_t ndim, const size_t* dims);

// A new complex double rows x cols matrix filled from buf.
vxArray* cpp2mat(const cdouble* buf, size_t rows, size_t cols);

inline double conj(double v) { return v; }
inline cdouble conj(const cdouble& v) { return cdouble(v.real(), -v.imag()); }

// j/2 in the complex instances, 1/2 in the real one; the argument only
// selects the overload.
inline double computejover2(double) { return 0.5; }
inline cdouble computejover2(const cdouble&) { return cdouble(0.0, 0.5); }

// True when every one of the first n inputs is a double array. The filter
// kernels read the data as doubles, so anything else must be refused before
// a pointer is taken.
bool allDouble(const vxArray* const* in, int n);

}  // namespace statespace
