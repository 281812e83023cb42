// Helpers of the multirate tests: caller buffers in either element class,
// and upfirdn by its definition as the reference.
#pragma once

#include <random>

#include "calvora_test.h"

namespace mrtest {

using calvora_test::makeDouble;
using calvora_test::makeSingle;

// The element class of a build: double, or single for the _s twins.
struct Build {
    const char* suffix;
    bool single;
    double tol;  // against a double reference summed in another order
};
const Build kBuilds[] = {{"", false, 1e-12}, {"_s", true, 2e-5}};

inline host::Array data(const Build& b, size_t rows, size_t cols, const std::vector<double>& v) {
    if (v.empty())
        return host::Array(vxCreateNumericMatrix(rows, cols, b.single ? vxSINGLE_CLASS : vxDOUBLE_CLASS, vxREAL));
    return b.single ? makeSingle({rows, cols}, v) : makeDouble({rows, cols}, v);
}

template <typename I>
host::Array ints(const std::vector<I>& v, vxClassID cls) {
    host::Array a(vxCreateNumericMatrix(1, v.size(), cls, vxREAL));
    for (size_t k = 0; k < v.size(); ++k) static_cast<I*>(a->pr)[k] = v[k];
    return a;
}
inline host::Array u32(const std::vector<uint32_t>& v) { return ints(v, vxUINT32_CLASS); }
inline host::Array i32(int32_t v) { return ints(std::vector<int32_t>{v}, vxINT32_CLASS); }

// Values rounded to the build's element type, so that the reference sees
// what the kernel sees.
inline std::vector<double> rounded(const Build& b, std::vector<double> v) {
    if (b.single)
        for (auto& e : v) e = static_cast<float>(e);
    return v;
}

inline std::vector<double> uniform(size_t n, std::mt19937& g) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (auto& e : v) e = u(g);
    return v;
}

// Upsample by p, filter with h, keep every q-th sample, by the definition.
inline std::vector<double> upfirdnRef(const std::vector<double>& h, const std::vector<double>& x, size_t p,
                                      size_t q) {
    size_t len = (x.size() - 1) * p + h.size();
    std::vector<double> full(len, 0.0);
    for (size_t k = 0; k < x.size(); ++k)
        for (size_t i = 0; i < h.size(); ++i) full[k * p + i] += h[i] * x[k];
    std::vector<double> y;
    for (size_t n = 0; n < len; n += q) y.push_back(full[n]);
    return y;
}

// Column c of an array with rows rows, as doubles.
inline std::vector<double> column(const std::vector<double>& v, size_t rows, size_t c) {
    return std::vector<double>(v.begin() + c * rows, v.begin() + (c + 1) * rows);
}

}  // namespace mrtest
