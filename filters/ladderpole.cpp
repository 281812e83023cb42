// ladderpole: the all-pole (autoregressive) lattice. z[m] holds the
// backward value of stage m at the previous sample, z[0] the previous
// output.
#include "lattice.h"

namespace {

struct AllPole {
    template <int W, class O, class S, class C, class I>
    static void block(O* y, S* z, const C* k, const C* k2, const I* x, size_t M, size_t R, size_t S_) {
        for (size_t n = 0; n < R; ++n) {
            O d[W];
            for (int j = 0; j < W; ++j) d[j] = O(x[j * R + n]) - k[M - 1] * z[j * S_ + M - 1];
            lattice::poleStages<W>(d, z, k, k2, M, S_);
            for (int j = 0; j < W; ++j) {
                z[j * S_] = d[j];
                y[j * R + n] = d[j];
            }
        }
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<AllPole, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
