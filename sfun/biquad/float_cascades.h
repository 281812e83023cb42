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
// registers. Real channels left over from those groups (one channel alone,
// say) run with their sections staggered in time instead
// (staggered_sections.h), each section still seeing its samples in order.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "cgrt/cplx_rt.h"
#include "staggered_sections.h"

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

// Lane-wise forms on the vectors of the staggered sections: each lane is
// one scalar operation.
using VecD = staggered::VecOf<double>;
using VecF = staggered::VecOf<float>;
inline VecD mul(VecD a, VecD x) { return a * x; }
inline VecF mul(VecF a, VecF x) { return a * x; }
inline VecD add(VecD a, VecD b) { return a + b; }
inline VecF add(VecF a, VecF b) { return a + b; }
inline VecD sub(VecD a, VecD b) { return a - b; }
inline VecF sub(VecF a, VecF b) { return a - b; }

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

// One section of each structure: its coefficients b0 b1 b2 a1 a2, its
// states (two, or four in the direct forms I: the first vector's two, then
// the second's) and one step of its recurrence. Every sum is formed in the
// order written, and the states are updated from the values held before the
// step. Section::recur() is the step on any element type: a scalar, or a
// vector of real lanes (the staggered runs).
template <typename Section, typename Coeff, typename Out, int K>
struct SectionStates {
    static constexpr int kStates = K;
    Coeff c[5];
    Out s[K];
    void load(const Out* first, const Out* second)
    {
        s[0] = first[0], s[1] = first[1];
        if constexpr (K == 4) s[2] = second[0], s[3] = second[1];
    }
    void save(Out* first, Out* second) const
    {
        first[0] = s[0], first[1] = s[1];
        if constexpr (K == 4) second[0] = s[2], second[1] = s[3];
    }
    Out step(const Out& x) { return Section::recur(x, c, s); }
};

// States z1 z2 (inputs one and two steps back), p1 p2 (outputs).
template <typename Coeff, typename Out>
struct SectionDF1 : SectionStates<SectionDF1<Coeff, Out>, Coeff, Out, 4> {
    template <typename C, typename V>
    static V recur(const V& x, const C* c, V* s)
    {
        V y = add(mul(c[0], x), mul(c[1], s[0]));
        y = add(y, mul(c[2], s[1]));
        y = sub(y, mul(c[3], s[2]));
        y = sub(y, mul(c[4], s[3]));
        s[1] = s[0], s[0] = x, s[3] = s[2], s[2] = y;
        return y;
    }
};

// States Z1 Z2 (zero side), P1 P2 (pole side).
template <typename Coeff, typename Out>
struct SectionDF1T : SectionStates<SectionDF1T<Coeff, Out>, Coeff, Out, 4> {
    template <typename C, typename V>
    static V recur(const V& x, const C* c, V* s)
    {
        const V u = sub(x, s[2]);
        const V y = add(mul(c[0], u), s[0]);
        s[0] = add(mul(c[1], u), s[1]);
        s[1] = mul(c[2], u);
        s[2] = add(mul(c[3], u), s[3]);
        s[3] = mul(c[4], u);
        return y;
    }
};

// States w1 w2.
template <typename Coeff, typename Out>
struct SectionDF2 : SectionStates<SectionDF2<Coeff, Out>, Coeff, Out, 2> {
    template <typename C, typename V>
    static V recur(const V& x, const C* c, V* s)
    {
        V w = sub(x, mul(c[3], s[0]));
        w = sub(w, mul(c[4], s[1]));
        V y = add(mul(c[0], w), mul(c[1], s[0]));
        y = add(y, mul(c[2], s[1]));
        s[1] = s[0], s[0] = w;
        return y;
    }
};

// States d1 d2.
template <typename Coeff, typename Out>
struct SectionDF2T : SectionStates<SectionDF2T<Coeff, Out>, Coeff, Out, 2> {
    template <typename C, typename V>
    static V recur(const V& x, const C* c, V* s)
    {
        const V y = add(mul(c[0], x), s[0]);
        s[0] = sub(add(mul(c[1], x), s[1]), mul(c[3], y));
        s[1] = sub(mul(c[2], x), mul(c[4], y));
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

// A section of real type T as the staggered runner sees it.
template <Structure St, typename T>
struct StaggeredSection {
    using Section = typename SectionOf<St, T, T>::type;
    static constexpr int kCoefs = 5, kStates = Section::kStates;
    template <class V>
    static V step(const V& u, const V* c, V* s)
    {
        return Section::recur(u, c, s);
    }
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
        sec[q].c[0] = b[0], sec[q].c[1] = b[1], sec[q].c[2] = b[2], sec[q].c[3] = a[0], sec[q].c[4] = a[1];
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

// Channels c0 .. c0 + count - 1 one by one, each with its sections
// staggered in time; false (nothing done) unless the data are of one real
// type and the cascade has from 1 to as many sections as a staggered run
// takes.
template <Structure St, typename In, typename Coeff, typename Out>
bool runStaggered(const FltptCascade<In, Coeff, Out>& k, int c0, int count)
{
    constexpr bool oneRealType =
        std::is_same<In, Out>::value && std::is_same<Coeff, Out>::value && std::is_floating_point<Out>::value;
    if constexpr (!oneRealType) {
        return false;
    } else {
        using Sec = StaggeredSection<St, Out>;
        using Section = typename Sec::Section;
        staggered::Cascade<Out, Sec::kCoefs, Sec::kStates> s;
        const int M = k.numSections, L = k.frameLength;
        if (M < 1 || static_cast<size_t>(M) > s.kMaxSections) return false;
        s.M = static_cast<size_t>(M);
        s.hasGainIn = k.scales(0);
        if (s.hasGainIn) s.gainIn = k.scaleValues[0];
        for (int j = 0; j < M; ++j) {
            const Out c[5] = {k.numerator[3 * j], k.numerator[3 * j + 1], k.numerator[3 * j + 2],
                              k.denominator[2 * j], k.denominator[2 * j + 1]};
            for (int i = 0; i < 5; ++i) s.coef[j][i] = c[i];
            // A gain of 1 where the scale rule skips g(j+1) (an exact no-op).
            const bool scaled = k.scales(j + 1);
            s.gain[j] = scaled ? k.scaleValues[j + 1] : Out(1);
            s.anyGain = s.anyGain || scaled;
        }
        for (int ch = c0; ch < c0 + count; ++ch) {
            const int64_t st = 2 * static_cast<int64_t>(M) * ch;
            Section sec;
            for (int j = 0; j < M; ++j) {
                sec.load(k.states0 + st + 2 * j, k.states1 ? k.states1 + st + 2 * j : nullptr);
                for (int i = 0; i < Sec::kStates; ++i) s.state[j][i] = sec.s[i];
            }
            const int64_t io = static_cast<int64_t>(ch) * L;
            staggered::runAny<Sec>(s, k.input + io, k.output + io, static_cast<size_t>(L));
            for (int j = 0; j < M; ++j) {
                for (int i = 0; i < Sec::kStates; ++i) sec.s[i] = s.state[j][i];
                sec.save(k.states0 + st + 2 * j, k.states1 ? k.states1 + st + 2 * j : nullptr);
            }
        }
        return true;
    }
}

}  // namespace detail

// One output call: every channel through the cascade, states carried.
// Groups of channels interleave their recurrences; the channels left over
// (one channel alone, say) would each wait on a single chain and run
// staggered where they can. An empty cascade (M = 0) outputs its input
// scaled by g0 under the scale rule.
template <Structure St, typename In, typename Coeff, typename Out>
void runCascade(const FltptCascade<In, Coeff, Out>& k)
{
    constexpr int kGroup = 4;  // channels whose recurrences interleave
    int c = 0;
    for (; c + kGroup <= k.numChannels; c += kGroup) detail::runChannels<St, kGroup>(k, c);
    if (c < k.numChannels && detail::runStaggered<St>(k, c, k.numChannels - c)) return;
    for (; c < k.numChannels; ++c) detail::runChannels<St, 1>(k, c);
}

}  // namespace biquad
