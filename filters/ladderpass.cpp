// ladderpass: the allpass lattice, the all-pole lattice whose output is the
// backward value of its last stage.
#include "lattice.h"

namespace {

struct AllPass {
    template <int W, class O, class S, class C, class I>
    static void block(O* y, S* z, const C* k, const C* k2, const I* x, size_t M, size_t R, size_t S_) {
        for (size_t n = 0; n < R; ++n) {
            O d[W];
            for (int j = 0; j < W; ++j) {
                const S last = z[j * S_ + M - 1];  // before the stages renew it
                d[j] = O(x[j * R + n]) - k[M - 1] * last;
                y[j * R + n] = last + d[j] * k2[M - 1];
            }
            lattice::poleStages<W>(d, z, k, k2, M, S_);
            for (int j = 0; j < W; ++j) z[j * S_] = d[j];
        }
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<AllPass, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
