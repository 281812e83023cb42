// The biquad block as the block tests build it: its 44 dialog parameters as
// literals with defaults, and the literals and signals of its coefficients,
// states and inputs.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "biquad_fixpt_cases.h"
#include "calvora_test.h"
#include "sim_engine.h"

namespace cascadeblock_test {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

// Dialog parameters by index, as literals. The defaults: one direct-form II
// transposed section from the dialog, columns as channels, fixed-point
// settings all from the dialog (mode 0 or 2) with saturation.
using Params = std::map<int, std::string>;
constexpr const char* kDefaults[44] = {
    "1", "3", "[1 0 0 1 -0.5 0]", "1", "0", "1", "0", "0", "0", "1",  // 0-9
    "1", "16", "15",                                                  // 10-12 filter object
    "14", "14",                                                       // 13-14 den, scale FL
    "2", "2", "16", "12", "16", "12",                                 // 15-20 section in, out
    "2", "16", "12",                                                  // 21-23 multiplicand
    "28", "28", "12",                                                 // 24-26 den prod, acc, state FL
    "0", "16", "14",                                                  // 27-29 coefficients
    "0", "32", "28",                                                  // 30-32 product
    "0", "40", "28",                                                  // 33-35 accumulator
    "0", "16", "12",                                                  // 36-38 states
    "0", "16", "12",                                                  // 39-41 output
    "1", "2"};                                                        // 42-43 rounding, overflow

inline std::unique_ptr<Block> cascade(const Params& overrides)
{
    auto b = Block::load("cascadeblock", CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    for (int i = 0; i < 44; ++i) {
        auto it = overrides.find(i);
        params.push_back(calvora_test::lit(it != overrides.end() ? it->second : kDefaults[i]));
    }
    b->setDialogParams(std::move(params));
    return b;
}

inline std::string describe(const Block& b)
{
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "\n";
    return s;
}

inline std::string num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A rows-by-cols matrix literal from interleaved values (pairs when complex).
inline std::string matrixLiteral(int rows, int cols, const std::vector<double>& v, bool cplx)
{
    std::string re, im;
    for (int i = 0; i < rows * cols; ++i) {
        re += (i ? " " : "") + num(cplx ? v[2 * i] : v[i]);
        if (cplx) im += (i ? " " : "") + num(v[2 * i + 1]);
    }
    const std::string dims = "[" + std::to_string(rows) + " " + std::to_string(cols) + "]";
    if (!cplx) return "reshape([" + re + "], " + dims + ")";
    return "complex(reshape([" + re + "], " + dims + "), reshape([" + im + "], " + dims + "))";
}

// The second-order-section matrix (M x 6, a0 = `a0`) of numerator and
// denominator values (pairs when complex).
inline std::string sosMatrix(int M, const std::vector<double>& num3, const std::vector<double>& den2, bool cplx, double a0)
{
    const int w = cplx ? 2 : 1;
    std::vector<double> m(static_cast<size_t>(6 * M * w));
    auto put = [&](int row, int col, const double* v) {
        for (int p = 0; p < w; ++p) m[static_cast<size_t>((col * M + row) * w + p)] = v[p];
    };
    for (int j = 0; j < M; ++j) {
        for (int i = 0; i < 3; ++i) put(j, i, &num3[static_cast<size_t>((3 * j + i) * w)]);
        const double one[2] = {a0, 0};
        put(j, 3, one);
        for (int i = 0; i < 2; ++i) put(j, 4 + i, &den2[static_cast<size_t>((2 * j + i) * w)]);
    }
    return matrixLiteral(M, 6, m, cplx);
}

template <typename T>
Signal floating(const std::vector<T>& v, std::vector<int> dims, bool cplx)
{
    Signal s;
    s.type = TypeSpec::builtIn(std::is_same<T, double>::value ? 0 : 1);
    s.complex = cplx;
    s.dims = std::move(dims);
    s.bytes.resize(v.size() * sizeof(T));
    std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

// Values of stored integers at fraction length F, as dialog literals take them.
inline std::vector<double> realValues(const std::vector<int64_t>& v, int32_t F)
{
    std::vector<double> out;
    for (int64_t x : v) out.push_back(std::ldexp(static_cast<double>(x), -F));
    return out;
}

inline Signal fixedSignal(const std::vector<int64_t>& v, uint32_t W, int32_t F, std::vector<int> dims, bool cplx)
{
    Signal s;
    s.type = TypeSpec::fixedPoint(true, static_cast<int>(W), F);
    s.complex = cplx;
    s.dims = std::move(dims);
    s.bytes = biquad_test::pack(v, W);
    return s;
}

// The rounding popup value of a host rounding code.
inline int roundingPopup(int code)
{
    const int codes[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int v = 0; v < 7; ++v)
        if (codes[v] == code) return v + 1;
    return 0;
}

}  // namespace cascadeblock_test
