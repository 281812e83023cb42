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
#include <string>
#include <vector>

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
        re.push_back(std::ldexp(double(words[k]), -frac));
        if (isComplex) im.push_back(std::ldexp(double(words[k + 1]), -frac));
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
