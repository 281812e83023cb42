// Helpers of the multirate filter blocks' tests through the simulator
// (decimation and interpolation): the schedules, dialog literals, input
// frames of floating or fixed-point values and the values of captured
// outputs.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "shared/float_elements.h"
#include "sim_engine.h"

namespace multirate_test {

using host::sim::Block;
using host::sim::Signal;
using host::sim::Tasking;
using host::sim::TypeSpec;

// The schedules: single-tasking and the two multitasking ones.
inline const Tasking kTaskings[] = {Tasking::Single, Tasking::Eager, Tasking::Deadline};
inline const char* taskingName(Tasking t) { return t == Tasking::Single ? "single" : t == Tasking::Eager ? "eager" : "deadline"; }

inline std::string num(double v) {
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A literal of real values, or complex(RE, IM).
inline std::string literal(const std::vector<double>& re, const std::vector<double>& im = {}) {
    auto row = [](const std::vector<double>& v) {
        std::string s = "[";
        for (size_t k = 0; k < v.size(); ++k) s += (k ? " " : "") + num(v[k]);
        return s + "]";
    };
    return im.empty() ? row(re) : "complex(" + row(re) + ", " + row(im) + ")";
}

// The literal of floating values; complex when they are, or when asked.
template <class T>
std::string literalOf(const std::vector<T>& v, bool complexAlways = false) {
    std::vector<double> re, im;
    for (const T& e : v) {
        re.push_back(double(std::real(e)));
        if (filter_elements::IsComplex<T>::value || complexAlways) im.push_back(double(std::imag(e)));
    }
    return literal(re, im);
}

// Input dimensions of a configuration: frames are inFrame x channels;
// sample-based input is a column of channels.
template <class Config>
std::vector<int> inputDims(const Config& c) {
    return c.frameBased ? std::vector<int>{c.inFrame, c.channels} : std::vector<int>{c.channels, 1};
}

template <class X>
Signal floatFrame(const std::vector<X>& v, const std::vector<int>& dims) {
    Signal s;
    using R = decltype(std::real(X()));
    s.type = TypeSpec::builtIn(sizeof(R) == 4 ? 1 : 0);
    s.complex = filter_elements::IsComplex<X>::value;
    s.dims = dims;
    s.bytes.resize(v.size() * sizeof(X));
    std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

// The elements of a captured floating output.
template <class Y>
std::vector<Y> elements(const Signal& s) {
    std::vector<Y> v(s.bytes.size() / sizeof(Y));
    std::memcpy(v.data(), s.bytes.data(), v.size() * sizeof(Y));
    return v;
}

inline std::string reportsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "; ";
    return s;
}

// The fixed-point settings of a run: coefficient, product, accumulator and
// output word and fraction lengths from the dialog, rounding and overflow
// popups.
struct FixedSettings {
    int coeffW = 16, coeffF = 15, prodW = 32, prodF = 30, accW = 40, accF = 30, outW = 16, outF = 15;
    int roundingPopup = 1, overflowPopup = 1;
};

// The rounding popup that selects a host rounding code.
inline int roundingPopup(int code) {
    const int table[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int v = 1; v <= 7; ++v)
        if (table[v - 1] == code) return v;
    return 1;
}

// The literal of fixed-point words of fraction length frac (real and
// imaginary words alternating when complex).
inline std::string scaled(const std::vector<int64_t>& words, bool isComplex, int frac) {
    std::vector<double> re, im;
    for (size_t k = 0; k < words.size(); k += isComplex ? 2 : 1) {
        // (-2^31 has no negation in int; 2^(2^31 - 1) already overflows.)
        const int exponent = frac == INT32_MIN ? INT32_MAX : -frac;
        re.push_back(std::ldexp(double(words[k]), exponent));
        if (isComplex) im.push_back(std::ldexp(double(words[k + 1]), exponent));
    }
    return literal(re, im);
}

// A frame of fixed-point words of the type t names (fields isSigned, W, F,
// isComplex).
template <class TypeLine>
Signal fixedFrame(const TypeLine& t, const std::vector<int64_t>& words, const std::vector<int>& dims) {
    Signal s;
    s.type = TypeSpec::fixedPoint(t.isSigned, int(t.W), t.F);
    s.complex = t.isComplex;
    s.dims = dims;
    const size_t b = size_t(host::sim::typeSize(s.type));
    s.bytes.resize(words.size() * b);
    for (size_t k = 0; k < words.size(); ++k) {
        __int128 w = words[k];
        std::memcpy(s.bytes.data() + k * b, &w, b);
    }
    return s;
}

// ---- Random fixed-point settings ---------------------------------------------------------------

// A fixed-point type of the input port.
struct WordType {
    bool isSigned = true;
    int W = 16, F = 15;
    bool isComplex = false;
};

// Random settings of a fixed-point run: an input type of 2 to 32 bits
// (signed three times in four), coefficients of 2 to 32 bits, products and
// sums of up to 64 bits (at the full precision of their operands half the
// time, a little beyond 64 bits now and then), any output type, every
// rounding and overflow popup. narrow: every type fits the blocks' word
// kernels (at most 64 bits).
struct RandomFixed {
    WordType in;
    FixedSettings f;
    bool narrow = true;
};

inline RandomFixed randomFixed(std::mt19937_64& g) {
    auto pick = [&](int lo, int hi) { return lo + int(g() % uint64_t(hi - lo + 1)); };
    RandomFixed r;
    r.in.isSigned = g() % 4 != 0;
    r.in.W = pick(2, 32);
    r.in.F = pick(-4, r.in.W + 4);
    FixedSettings& f = r.f;
    f.coeffW = pick(2, 32);
    f.coeffF = pick(0, f.coeffW + 2);
    if (g() % 2) {
        f.prodW = r.in.W + f.coeffW;
        f.prodF = r.in.F + f.coeffF + pick(0, 1);
    } else {
        f.prodW = pick(2, 64);
        f.prodF = pick(r.in.F + f.coeffF - 20, r.in.F + f.coeffF + 4);
    }
    if (g() % 2) {
        f.accW = f.prodW + pick(0, 6);
        f.accF = f.prodF + pick(-1, 1);
    } else {
        f.accW = pick(2, 64);
        f.accF = pick(f.prodF - 20, f.prodF + 4);
    }
    if (g() % 10 == 0) f.accW = pick(65, 80);
    if (f.accW > 64 && g() % 2) f.accW = 64;
    f.outW = pick(2, 40);
    f.outF = pick(f.accF - 24, f.accF + 2);
    f.roundingPopup = pick(1, 7);
    f.overflowPopup = pick(1, 2);
    r.narrow = f.prodW <= 64 && f.accW <= 64;
    return r;
}

// r with each fraction length (input, coefficients, products, sums, output)
// now and then at an extreme (block_test::fractionLengthOrExtreme).
inline RandomFixed withExtremeFractions(std::mt19937_64& g, RandomFixed r) {
    auto extreme = [&](int& F, int W) { F = block_test::fractionLengthOrExtreme(g, F, W); };
    extreme(r.in.F, r.in.W);
    extreme(r.f.coeffF, r.f.coeffW);
    extreme(r.f.prodF, r.f.prodW);
    extreme(r.f.accF, r.f.accW);
    extreme(r.f.outF, r.f.outW);
    return r;
}

// n random words of a type, the extremes among them now and then.
inline std::vector<int64_t> randomWords(std::mt19937_64& g, bool isSigned, int W, size_t n) {
    const int64_t lo = isSigned ? -(int64_t(1) << (W - 1)) : 0;
    const int64_t hi = isSigned ? (int64_t(1) << (W - 1)) - 1 : (int64_t(1) << W) - 1;
    std::vector<int64_t> v(n);
    for (auto& x : v) {
        const uint64_t k = g() % 8;
        x = k == 0 ? lo : k == 1 ? hi : lo + int64_t(g() % uint64_t(hi - lo + 1));
    }
    return v;
}

// The settings as text, for the trace of a failure.
inline std::string describe(const RandomFixed& r) {
    auto lengths = [](const char* role, int W, int F) {
        return std::string(" ") + role + " " + std::to_string(W) + "/" + std::to_string(F);
    };
    const FixedSettings& f = r.f;
    return lengths("in", r.in.W, r.in.F) + (r.in.isSigned ? "" : " unsigned") + lengths("coeff", f.coeffW, f.coeffF) +
           lengths("prod", f.prodW, f.prodF) + lengths("acc", f.accW, f.accF) + lengths("out", f.outW, f.outF) +
           " rounding " + std::to_string(f.roundingPopup) + " overflow " + std::to_string(f.overflowPopup);
}

// `count` frames of random words of the input type, `words` each.
inline std::vector<Signal> randomFrames(std::mt19937_64& g, const RandomFixed& r, int count, size_t words,
                                        const std::vector<int>& dims) {
    std::vector<Signal> frames;
    for (int k = 0; k < count; ++k)
        frames.push_back(fixedFrame(r.in, randomWords(g, r.in.isSigned, r.in.W, words), dims));
    return frames;
}

// The words of a captured signed fixed-point output (the low 64 bits of a
// wider container).
inline std::vector<int64_t> words(const Signal& s) {
    const size_t b = size_t(host::sim::typeSize(s.type));
    std::vector<int64_t> v(s.bytes.size() / b);
    for (size_t k = 0; k < v.size(); ++k) {
        int64_t w = 0;
        std::memcpy(&w, s.bytes.data() + k * b, b < 8 ? b : 8);
        const int shift = b < 8 ? 64 - int(8 * b) : 0;
        v[k] = shift ? (int64_t(uint64_t(w) << shift) >> shift) : w;
    }
    return v;
}

}  // namespace multirate_test
