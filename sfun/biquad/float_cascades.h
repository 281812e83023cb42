// Floating-point cascades of second-order sections (biquads) in the four
// direct forms, for real and complex double and single data.
//
// A cascade filters every channel of a frame through M sections, with a
// scale value g0 before the first section and g(j+1) after section j. Each
// section runs its structure's recurrence with a0 taken as 1 (a0 is not part
// of the coefficients). Element types:
//   In     the input signal (double, float or their complex forms)
//   Coeff  numerator and denominator coefficients
//   Real   scale values (the real type of the family)
//   Out    output signal and states
// A complex element is a pair of its real type, real part first; products of
// a complex coefficient use the recovering complex product of cgrt/cplx_rt.h
// (the generated code and the fixed-point values of a logged floating block
// use the same one), sums work part by part, and every operation is rounded
// to the real type.
//
// Layouts: element k of channel c at c*L + k (L samples per channel and
// call); numerator b0 b1 b2 of section j at 3j..3j+2, denominator a1 a2 at
// 2j, 2j+1; the two states of section j of channel c at 2*M*c + 2j and the
// element after it.
//
// The kernel runs section by section over a whole frame, in the output
// buffer, for a few channels at a time: a section's result depends only on
// its input sequence and its own states, so this order gives every output
// and state the bits of the sample-by-sample order, and keeps the states in
// registers.
#pragma once

#include <complex>
#include <cstdint>

#include "cgrt/cplx_rt.h"

namespace biquad {

// ---- Arithmetic of the element types ------------------------------------------------

template <typename T>
struct RealOf {
    using type = T;
};
template <typename T>
struct RealOf<std::complex<T>> {
    using type = T;
};

// Coefficient (or scale value) times a value of the output type.
inline double mul(double a, double x) { return a * x; }
inline float mul(float a, float x) { return a * x; }
template <typename T>
inline std::complex<T> mul(T a, const std::complex<T>& x)
{
    return std::complex<T>(a * x.real(), a * x.imag());
}
inline std::complex<double> mul(const std::complex<double>& a, const std::complex<double>& x)
{
    double re, im;
    cplx_mul_d(a.real(), a.imag(), x.real(), x.imag(), &re, &im);
    return std::complex<double>(re, im);
}
inline std::complex<float> mul(const std::complex<float>& a, const std::complex<float>& x)
{
    float re, im;
    cplx_mul_f(a.real(), a.imag(), x.real(), x.imag(), &re, &im);
    return std::complex<float>(re, im);
}

inline double add(double a, double b) { return a + b; }
inline float add(float a, float b) { return a + b; }
template <typename T>
inline std::complex<T> add(const std::complex<T>& a, const std::complex<T>& b)
{
    return std::complex<T>(a.real() + b.real(), a.imag() + b.imag());
}
inline double sub(double a, double b) { return a - b; }
inline float sub(float a, float b) { return a - b; }
template <typename T>
inline std::complex<T> sub(const std::complex<T>& a, const std::complex<T>& b)
{
    return std::complex<T>(a.real() - b.real(), a.imag() - b.imag());
}

// An input value as a value of the output type: a real value into a complex
// output gets imaginary part +0.
template <typename Out, typename In>
inline Out toOutput(const In& v)
{
    return Out(v);
}

// ---- The cascade ------------------------------------------------------------------------

enum Structure { DF1 = 0, DF1T = 1, DF2 = 2, DF2T = 3 };

// Everything one output call reads and writes, located at simulation start.
template <typename In, typename Coeff, typename Out>
struct FltptCascade {
    using Real = typename RealOf<Out>::type;

    const In* input = nullptr;
    const Coeff* numerator = nullptr;
    const Coeff* denominator = nullptr;
    const Real* scaleValues = nullptr;  // null when the scale rule never reads them
    Out* states0 = nullptr;             // zero-side states (DF1, DF1T) or the states (DF2, DF2T)
    Out* states1 = nullptr;             // pole-side states (DF1, DF1T)
    Out* output = nullptr;
    bool unity = false;                     // skip scale values per the flags
    const uint8_t* scaleFlags = nullptr;    // M + 1 bytes, or null
    int32_t numSections = 0;                // M
    int32_t numChannels = 0;                // N
    int32_t frameLength = 0;                // L

    // Scale value i applies unless the unity flag is set and there are no
    // flags or flag i is 0; a skipped value is never read.
    bool scales(int i) const { return !unity || (scaleFlags && scaleFlags[i]); }
};

// One section of each structure: its coefficients, its two states (or four)
// and one step of its recurrence. Every sum is formed in the order written,
// and the states are updated from the values held before the step.
template <typename Coeff, typename Out>
struct SectionDF1 {
    Coeff b0, b1, b2, a1, a2;
    Out z1, z2, p1, p2;  // inputs and outputs one and two steps back
    void load(const Out* zero, const Out* pole) { z1 = zero[0], z2 = zero[1], p1 = pole[0], p2 = pole[1]; }
    void save(Out* zero, Out* pole) const { zero[0] = z1, zero[1] = z2, pole[0] = p1, pole[1] = p2; }
    Out step(const Out& x)
    {
        Out y = add(mul(b0, x), mul(b1, z1));
        y = add(y, mul(b2, z2));
        y = sub(y, mul(a1, p1));
        y = sub(y, mul(a2, p2));
        z2 = z1, z1 = x, p2 = p1, p1 = y;
        return y;
    }
};

template <typename Coeff, typename Out>
struct SectionDF1T {
    Coeff b0, b1, b2, a1, a2;
    Out Z1, Z2, P1, P2;  // zero-side and pole-side states
    void load(const Out* zero, const Out* pole) { Z1 = zero[0], Z2 = zero[1], P1 = pole[0], P2 = pole[1]; }
    void save(Out* zero, Out* pole) const { zero[0] = Z1, zero[1] = Z2, pole[0] = P1, pole[1] = P2; }
    Out step(const Out& x)
    {
        const Out u = sub(x, P1);
        const Out y = add(mul(b0, u), Z1);
        Z1 = add(mul(b1, u), Z2);
        Z2 = mul(b2, u);
        P1 = add(mul(a1, u), P2);
        P2 = mul(a2, u);
        return y;
    }
};

template <typename Coeff, typename Out>
struct SectionDF2 {
    Coeff b0, b1, b2, a1, a2;
    Out w1, w2;
    void load(const Out* s, const Out*) { w1 = s[0], w2 = s[1]; }
    void save(Out* s, Out*) const { s[0] = w1, s[1] = w2; }
    Out step(const Out& x)
    {
        Out w = sub(x, mul(a1, w1));
        w = sub(w, mul(a2, w2));
        Out y = add(mul(b0, w), mul(b1, w1));
        y = add(y, mul(b2, w2));
        w2 = w1, w1 = w;
        return y;
    }
};

template <typename Coeff, typename Out>
struct SectionDF2T {
    Coeff b0, b1, b2, a1, a2;
    Out d1, d2;
    void load(const Out* s, const Out*) { d1 = s[0], d2 = s[1]; }
    void save(Out* s, Out*) const { s[0] = d1, s[1] = d2; }
    Out step(const Out& x)
    {
        const Out y = add(mul(b0, x), d1);
        d1 = sub(add(mul(b1, x), d2), mul(a1, y));
        d2 = sub(mul(b2, x), mul(a2, y));
        return y;
    }
};

template <Structure S, typename Coeff, typename Out>
struct SectionOf;
template <typename Coeff, typename Out>
struct SectionOf<DF1, Coeff, Out> {
    using type = SectionDF1<Coeff, Out>;
};
template <typename Coeff, typename Out>
struct SectionOf<DF1T, Coeff, Out> {
    using type = SectionDF1T<Coeff, Out>;
};
template <typename Coeff, typename Out>
struct SectionOf<DF2, Coeff, Out> {
    using type = SectionDF2<Coeff, Out>;
};
template <typename Coeff, typename Out>
struct SectionOf<DF2T, Coeff, Out> {
    using type = SectionDF2T<Coeff, Out>;
};

namespace detail {

// Section j over the frames of G channels (first channel c), in place in the
// output, each result then scaled by g when Scaled.
template <Structure St, int G, bool Scaled, typename In, typename Coeff, typename Out>
void runSection(const FltptCascade<In, Coeff, Out>& k, int c, int j,
                typename FltptCascade<In, Coeff, Out>::Real g)
{
    using Section = typename SectionOf<St, Coeff, Out>::type;
    const int L = k.frameLength;
    const Coeff* b = k.numerator + 3 * j;
    const Coeff* a = k.denominator + 2 * j;
    Section sec[G];
    Out* io[G];
    for (int q = 0; q < G; ++q) {
        sec[q].b0 = b[0], sec[q].b1 = b[1], sec[q].b2 = b[2], sec[q].a1 = a[0], sec[q].a2 = a[1];
        const int s = 2 * k.numSections * (c + q) + 2 * j;
        sec[q].load(k.states0 + s, k.states1 ? k.states1 + s : nullptr);
        io[q] = k.output + static_cast<int64_t>(c + q) * L;
    }
    for (int e = 0; e < L; ++e) {
#pragma GCC unroll 4
        for (int q = 0; q < G; ++q) {
            const Out y = sec[q].step(io[q][e]);
            io[q][e] = Scaled ? mul(g, y) : y;
        }
    }
    for (int q = 0; q < G; ++q) {
        const int s = 2 * k.numSections * (c + q) + 2 * j;
        sec[q].save(k.states0 + s, k.states1 ? k.states1 + s : nullptr);
    }
}

template <Structure St, int G, typename In, typename Coeff, typename Out>
void runChannels(const FltptCascade<In, Coeff, Out>& k, int c)
{
    const int L = k.frameLength;
    // The input scaled by g0 in its own type, then made an output value.
    const bool scaleIn = k.scales(0);
    for (int q = 0; q < G; ++q) {
        const In* x = k.input + static_cast<int64_t>(c + q) * L;
        Out* y = k.output + static_cast<int64_t>(c + q) * L;
        if (scaleIn) {
            const auto g0 = k.scaleValues[0];
            for (int e = 0; e < L; ++e) y[e] = toOutput<Out>(mul(g0, x[e]));
        } else {
            for (int e = 0; e < L; ++e) y[e] = toOutput<Out>(x[e]);
        }
    }
    for (int j = 0; j < k.numSections; ++j) {
        if (k.scales(j + 1)) runSection<St, G, true>(k, c, j, k.scaleValues[j + 1]);
        else runSection<St, G, false>(k, c, j, 0);
    }
}

}  // namespace detail

// One output call: every channel through the cascade, states carried.
// An empty cascade (M = 0) outputs its input scaled by g0 under the scale
// rule.
template <Structure St, typename In, typename Coeff, typename Out>
void runCascade(const FltptCascade<In, Coeff, Out>& k)
{
    constexpr int kGroup = 4;  // channels whose recurrences interleave
    int c = 0;
    for (; c + kGroup <= k.numChannels; c += kGroup) detail::runChannels<St, kGroup>(k, c);
    for (; c < k.numChannels; ++c) detail::runChannels<St, 1>(k, c);
}

}  // namespace biquad
