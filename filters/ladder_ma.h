// The moving-average lattice shared by laddermax and laddermin. z[m-1]
// holds the backward value that entered stage m at the previous sample.
// Forward f and backward g start as the input; stage m forms
//   g' = z[m-1] + f*K2[m-1],  f' = f + z[m-1]*K[m-1]
// from the previous stage's f, and stores the g that entered it.
#pragma once

#include "lattice.h"

namespace lattice {

// kBackward: output g of the last stage (maximum phase), else f (minimum phase).
template <bool kBackward>
struct MovingAverage {
    template <int W, class O, class S, class C, class I>
    static void block(O* y, S* z, const C* k, const C* k2, const I* x, size_t M, size_t R, size_t S_) {
        for (size_t n = 0; n < R; ++n) {
            O f[W], g[W];
            for (int j = 0; j < W; ++j) f[j] = g[j] = O(x[j * R + n]);
            for (size_t m = 0; m + 1 < M; ++m)
                for (int j = 0; j < W; ++j) {
                    S* zj = z + j * S_;
                    const S s = zj[m];
                    zj[m] = g[j];
                    g[j] = s + f[j] * k2[m];
                    f[j] = f[j] + s * k[m];
                }
            // The last stage forms only the value that becomes y.
            for (int j = 0; j < W; ++j) {
                S* zj = z + j * S_;
                const S s = zj[M - 1];
                zj[M - 1] = g[j];
                y[j * R + n] = kBackward ? O(s + f[j] * k2[M - 1]) : O(f[j] + s * k[M - 1]);
            }
        }
    }
};

}  // namespace lattice
