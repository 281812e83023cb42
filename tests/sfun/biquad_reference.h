// A biquad cascade in plain buffers and the step-by-step reference the
// block's cascades are checked against, bit for bit: sample by sample,
// section by section, every operation in the order of the recurrences, the
// states read and written in their buffers directly.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "cgrt/cplx_rt.h"

namespace biquad_test {

// Coefficients, scale values and states: real parts and imaginary parts
// interleaved where complex.
template <typename T>
struct Cascade {
    int structure = 0, M = 1, N = 1, L = 1;
    bool ci = false, cc = false;  // complex input, complex coefficients
    bool unity = false;
    bool hasFlags = false;
    bool nullScale = false;  // no scale values at all (unity without flags)
    std::vector<uint8_t> flags;
    std::vector<T> num, den, scale, states0, states1;
    bool co() const { return ci || cc; }
    bool scales(int i) const { return !unity || (hasFlags && flags[i]); }
};

// A value is (re, im); im is ignored for real data.
template <typename T>
struct Reference {
    const Cascade<T>& s;
    struct V {
        T re = 0, im = 0;
    };
    static void cmul(double a, double b, double c, double d, double* re, double* im) { cplx_mul_d(a, b, c, d, re, im); }
    static void cmul(float a, float b, float c, float d, float* re, float* im) { cplx_mul_f(a, b, c, d, re, im); }
    V cmulc(const V& a, const V& b) const
    {
        V r;
        cmul(a.re, a.im, b.re, b.im, &r.re, &r.im);
        return r;
    }
    // Coefficient times a value of the output type.
    V prod(const V& c, const V& x) const
    {
        if (s.cc) return cmulc(c, x);
        V r;
        r.re = c.re * x.re;
        if (s.co()) r.im = c.re * x.im;
        return r;
    }
    V plus(const V& a, const V& b) const
    {
        V r;
        r.re = a.re + b.re;
        if (s.co()) r.im = a.im + b.im;
        return r;
    }
    V minus(const V& a, const V& b) const
    {
        V r;
        r.re = a.re - b.re;
        if (s.co()) r.im = a.im - b.im;
        return r;
    }
    V gain(T g, const V& x) const
    {
        V r;
        r.re = g * x.re;
        if (s.co()) r.im = g * x.im;
        return r;
    }
    V coeff(const std::vector<T>& v, int i) const
    {
        V r;
        r.re = s.cc ? v[2 * i] : v[i];
        if (s.cc) r.im = v[2 * i + 1];
        return r;
    }
    V load(const std::vector<T>& v, int i) const
    {
        V r;
        r.re = s.co() ? v[2 * i] : v[i];
        if (s.co()) r.im = v[2 * i + 1];
        return r;
    }
    void put(std::vector<T>& v, int i, const V& x) const
    {
        if (s.co()) v[2 * i] = x.re, v[2 * i + 1] = x.im;
        else v[i] = x.re;
    }

    void run(const std::vector<T>& in, std::vector<T>& out, std::vector<T>& st0, std::vector<T>& st1) const
    {
        for (int c = 0; c < s.N; ++c)
            for (int k = 0; k < s.L; ++k) {
                const int e = c * s.L + k;
                // The input scaled in its own type, then an output value.
                V x;
                x.re = s.ci ? in[2 * e] : in[e];
                if (s.ci) x.im = in[2 * e + 1];
                if (s.scales(0)) {
                    x.re = s.scale[0] * x.re;
                    if (s.ci) x.im = s.scale[0] * x.im;
                }
                for (int j = 0; j < s.M; ++j) {
                    const int i1 = 2 * s.M * c + 2 * j, i2 = i1 + 1;
                    const V b0 = coeff(s.num, 3 * j), b1 = coeff(s.num, 3 * j + 1), b2 = coeff(s.num, 3 * j + 2);
                    const V a1 = coeff(s.den, 2 * j), a2 = coeff(s.den, 2 * j + 1);
                    V y;
                    switch (s.structure) {
                    case 0: {
                        y = plus(prod(b0, x), prod(b1, load(st0, i1)));
                        y = plus(y, prod(b2, load(st0, i2)));
                        y = minus(y, prod(a1, load(st1, i1)));
                        y = minus(y, prod(a2, load(st1, i2)));
                        put(st0, i2, load(st0, i1));
                        put(st0, i1, x);
                        put(st1, i2, load(st1, i1));
                        put(st1, i1, y);
                        break;
                    }
                    case 1: {
                        const V u = minus(x, load(st1, i1));
                        y = plus(prod(b0, u), load(st0, i1));
                        put(st0, i1, plus(prod(b1, u), load(st0, i2)));
                        put(st0, i2, prod(b2, u));
                        put(st1, i1, plus(prod(a1, u), load(st1, i2)));
                        put(st1, i2, prod(a2, u));
                        break;
                    }
                    case 2: {
                        V w = minus(x, prod(a1, load(st0, i1)));
                        w = minus(w, prod(a2, load(st0, i2)));
                        y = plus(prod(b0, w), prod(b1, load(st0, i1)));
                        y = plus(y, prod(b2, load(st0, i2)));
                        put(st0, i2, load(st0, i1));
                        put(st0, i1, w);
                        break;
                    }
                    default: {
                        y = plus(prod(b0, x), load(st0, i1));
                        put(st0, i1, minus(plus(prod(b1, x), load(st0, i2)), prod(a1, y)));
                        put(st0, i2, minus(prod(b2, x), prod(a2, y)));
                        break;
                    }
                    }
                    x = s.scales(j + 1) ? gain(s.scale[j + 1], y) : y;
                }
                put(out, e, x);
            }
    }
};

}  // namespace biquad_test
