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
    template <size_t NP, class P, class O, class C, class I>
    static void block(O* y, const I* x, size_t R, size_t nch, P* z, const C* k, const C* k2, size_t M) {
        for (size_t n = 0; n < R; ++n) {
            P f[NP], g[NP];
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) f[w] = g[w] = gatherInput<P, O>(x, R, n, nch, w);
            for (size_t m = 0; m + 1 < M; ++m) {
                const C km = k[m], k2m = k2[m];
                P* zm = z + m * NP;
#pragma GCC unroll 4
                for (size_t w = 0; w < NP; ++w) {
                    const P s = zm[w];
                    zm[w] = g[w];
                    g[w] = s + f[w] * k2m;
                    f[w] = f[w] + s * km;
                }
            }
            // The last stage forms only the value that becomes y.
            P* zl = z + (M - 1) * NP;
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) {
                const P s = zl[w];
                zl[w] = g[w];
                if constexpr (kBackward)
                    scatterOutput(y, R, n, nch, w, P(s + f[w] * k2[M - 1]));
                else
                    scatterOutput(y, R, n, nch, w, P(f[w] + s * k[M - 1]));
            }
        }
    }
};

}  // namespace lattice
