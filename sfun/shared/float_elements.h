// Element arithmetic of the filter blocks' floating-point kernels: double or
// float, real or complex. Every product and sum is rounded to the element
// precision as it is formed (no fused multiply-add: the build keeps
// contraction off); a complex sum adds the parts separately, a complex by
// real product scales both parts, and the product of two complex values
// recovers infinite results (cgrt/cplx_rt.h), as the generated code does.
#pragma once

#include <complex>
#include <type_traits>

#include "cgrt/cplx_rt.h"

namespace filter_elements {

template <class T>
struct IsComplex : std::false_type {};
template <class T>
struct IsComplex<std::complex<T>> : std::true_type {};

inline double product(double a, double b) { return a * b; }
inline float product(float a, float b) { return a * b; }
template <class T>
std::complex<T> product(T a, std::complex<T> b) {
    return {b.real() * a, b.imag() * a};
}
template <class T>
std::complex<T> product(std::complex<T> a, T b) {
    return {a.real() * b, a.imag() * b};
}
inline std::complex<double> product(std::complex<double> a, std::complex<double> b) {
    double re, im;
    cplx_mul_d(a.real(), a.imag(), b.real(), b.imag(), &re, &im);
    return {re, im};
}
inline std::complex<float> product(std::complex<float> a, std::complex<float> b) {
    float re, im;
    cplx_mul_f(a.real(), a.imag(), b.real(), b.imag(), &re, &im);
    return {re, im};
}

template <class T>
T sum(T a, T b) {
    return a + b;
}
template <class T>
std::complex<T> sum(std::complex<T> a, std::complex<T> b) {
    return {a.real() + b.real(), a.imag() + b.imag()};
}

}  // namespace filter_elements
