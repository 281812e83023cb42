// Shared pieces of the frequency-response tests: literal arguments with
// empty matrices of given sizes, dense solves with several right-hand sides
// and entrywise comparisons.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "dense_ref.h"

namespace freqtest {

using dense::cd;
using dense::Mat;

// Literals, plus "empty(m, n)" for a real empty matrix of those dimensions.
inline host::Array argument(const std::string& s) {
    int m = 0, n = 0;
    if (std::sscanf(s.c_str(), "empty(%d, %d)", &m, &n) == 2) return dense::toArray(Mat(m, n), false);
    return calvora_test::lit(s);
}

inline host::CallResult callLit(const std::string& fn, const std::vector<std::string>& in, int nlhs) {
    auto m = calvora_test::loadModule(fn);
    std::vector<host::Array> args;
    for (const auto& s : in) args.push_back(argument(s));
    return calvora_test::call(*m, nlhs, args);
}

// K^-1 R, column by column.
inline Mat solve(const Mat& K, const Mat& R) {
    Mat X(K.c, R.c);
    for (int j = 0; j < R.c; ++j) {
        std::vector<cd> b(R.v.begin() + static_cast<long>(j) * R.r, R.v.begin() + static_cast<long>(j + 1) * R.r);
        std::vector<cd> x = dense::solve(K, b);
        for (int i = 0; i < K.c; ++i) X(i, j) = x[i];
    }
    return X;
}
// R K^-1 = (K^T^-1 R^T)^T.
inline Mat solveRight(const Mat& R, const Mat& K) {
    return dense::transpose(solve(dense::transpose(K), dense::transpose(R)));
}

// Entries agree to tol relative to the larger of the two magnitudes, or to
// tol * scale absolutely.
inline ::testing::AssertionResult near(const Mat& got, const Mat& want, double tol, double scale = 1.0) {
    if (got.r != want.r || got.c != want.c)
        return ::testing::AssertionFailure() << "size " << got.r << "x" << got.c << " vs " << want.r
                                             << "x" << want.c;
    for (size_t k = 0; k < got.v.size(); ++k) {
        double bound = tol * std::max({std::abs(got.v[k]), std::abs(want.v[k]), scale});
        if (!(std::abs(got.v[k] - want.v[k]) <= bound))
            return ::testing::AssertionFailure() << "entry " << k << ": " << got.v[k] << " vs " << want.v[k];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace freqtest
