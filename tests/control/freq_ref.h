// Shared pieces of the frequency-response tests: literal arguments with
// empty matrices of given sizes, dense solves with several right-hand sides,
// pages of results and entrywise comparisons.
#pragma once

#include <string>
#include <vector>

#include "calvora_test.h"
#include "dense_ref.h"

namespace freqtest {

using dense::argument;  // literals with "empty(m, n)", see dense_ref.h
using dense::callLit;
using dense::cd;
using dense::Mat;

// Page f of an r x c x nf complex result.
inline Mat page(const vxArray* H, size_t f) {
    const size_t r = vxGetDimensions(H)[0], c = vxGetDimensions(H)[1];
    auto all = calvora_test::cplx(H);
    Mat out(static_cast<int>(r), static_cast<int>(c));
    for (size_t k = 0; k < r * c; ++k) out.v[k] = all[f * r * c + k];
    return out;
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
