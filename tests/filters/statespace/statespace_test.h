// Argument builders shared by the state-space filter tests.
#pragma once

#include <random>
#include <vector>

#include "calvora_test.h"

namespace statespace_test {

// makeDouble copies from its value vector, which is null when empty.
inline host::Array emptyDouble(size_t rows, size_t cols) {
    return host::Array(vxCreateDoubleMatrix(rows, cols, vxREAL));
}

// A double array of dims from values uniform in (-scale, scale), real parts
// first; complex when cplx.
inline host::Array randomArray(std::vector<size_t> d, bool cplx, std::mt19937& g, double scale = 1.0) {
    size_t n = 1;
    for (size_t v : d) n *= v;
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> r(n), i;
    for (auto& v : r) v = u(g);
    if (cplx) {
        i.resize(n);
        for (auto& v : i) v = u(g);
    }
    return calvora_test::makeDouble(d, r, i);
}

}  // namespace statespace_test
