// Helpers of the decimation block's tests through the simulator: dialog
// parameters of a configuration, literals, input frames and the schedules.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "decim/kernels.h"
#include "decim_fixpt_cases.h"
#include "decim_reference.h"
#include "sim_engine.h"

namespace decim_test {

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

template <class T>
void parts(const std::vector<T>& v, std::vector<double>& re, std::vector<double>& im) {
    for (const T& e : v) {
        re.push_back(double(std::real(e)));
        if (decim::IsComplex<T>::value) im.push_back(double(std::imag(e)));
    }
}

// The dialog parameters of a configuration: coefficients and initial
// condition as given; the algorithm popup 2 for algorithms 2 and 3; the
// fixed-point settings of `fixed` (coefficient, product, accumulator and
// output word and fraction lengths from the dialog), otherwise defaults.
struct FixedSettings {
    int coeffW = 16, coeffF = 15, prodW = 32, prodF = 30, accW = 40, accF = 30, outW = 16, outF = 15;
    int roundingPopup = 1, overflowPopup = 1;
};
inline std::vector<host::Array> dialog(const Config& c, const std::string& coeffs, const std::string& ic,
                                const FixedSettings& f = FixedSettings()) {
    const std::string values[29] = {
        "1", coeffs, std::to_string(c.D), c.multirate ? "2" : "1", c.frameBased ? "1" : "2",
        std::to_string(c.phaseOffset), ic, c.algorithm == 1 ? "1" : "2", "0", "16", "15", "[]", "[]", "[]", "[]",
        "0", std::to_string(f.coeffW), std::to_string(f.coeffF), "0", std::to_string(f.prodW),
        std::to_string(f.prodF), "0", std::to_string(f.accW), std::to_string(f.accF), "0", std::to_string(f.outW),
        std::to_string(f.outF), std::to_string(f.roundingPopup), std::to_string(f.overflowPopup)};
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    return params;
}

// Input dimensions: frames are Fi x M; sample-based input is M elements.
inline std::vector<int> inputDims(const Config& c) { return c.frameBased ? std::vector<int>{c.inFrame, c.channels} : std::vector<int>{c.channels, 1}; }

template <class X>
Signal floatFrame(const std::vector<X>& v, const std::vector<int>& dims) {
    Signal s;
    using R = decltype(std::real(X()));
    s.type = TypeSpec::builtIn(sizeof(R) == 4 ? 1 : 0);
    s.complex = decim::IsComplex<X>::value;
    s.dims = dims;
    s.bytes.resize(v.size() * sizeof(X));
    std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

inline std::string reportsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "; ";
    return s;
}

// The rounding popup that selects a host rounding code.
inline int roundingPopup(int code) {
    const int table[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int v = 1; v <= 7; ++v)
        if (table[v - 1] == code) return v;
    return 1;
}

inline std::string scaled(const std::vector<int64_t>& words, bool isComplex, int frac) {
    std::vector<double> re, im;
    for (size_t k = 0; k < words.size(); k += isComplex ? 2 : 1) {
        re.push_back(std::ldexp(double(words[k]), -frac));
        if (isComplex) im.push_back(std::ldexp(double(words[k + 1]), -frac));
    }
    return literal(re, im);
}

inline Signal fixedFrame(const decim_test::TypeLine& t, const std::vector<int64_t>& words, const std::vector<int>& dims) {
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

}  // namespace decim_test
