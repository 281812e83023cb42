// ladderpole: the all-pole (autoregressive) lattice. z[m] holds the
// backward value of stage m at the previous sample, z[0] the previous
// output.
#include "lattice.h"

namespace {

struct AllPole {
    template <size_t NP, class P, class O, class C, class I>
    static void block(O* y, const I* x, size_t R, size_t nch, P* z, const C* k, const C* k2, size_t M) {
        const C kTop = k[M - 1];
        const P* top = z + (M - 1) * NP;
        for (size_t n = 0; n < R; ++n) {
            P d[NP];
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) d[w] = lattice::gatherInput<P, O>(x, R, n, nch, w) - kTop * top[w];
            lattice::poleStages<NP>(d, z, k, k2, M);
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) {
                z[w] = d[w];
                lattice::scatterOutput(y, R, n, nch, w, d[w]);
            }
        }
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<AllPole, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
