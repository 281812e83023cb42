// ladderpass: the allpass lattice, the all-pole lattice whose output is the
// backward value of its last stage.
#include "lattice.h"

namespace {

struct AllPass {
    template <size_t NP, class P, class O, class C, class I>
    static void block(O* y, const I* x, size_t R, size_t nch, P* z, const C* k, const C* k2, size_t M) {
        const C kTop = k[M - 1], k2Top = k2[M - 1];
        const P* top = z + (M - 1) * NP;
        for (size_t n = 0; n < R; ++n) {
            P d[NP];
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) {
                const P last = top[w];  // before the stages renew it
                d[w] = lattice::gatherInput<P, O>(x, R, n, nch, w) - kTop * last;
                lattice::scatterOutput(y, R, n, nch, w, P(last + d[w] * k2Top));
            }
            lattice::poleStages<NP>(d, z, k, k2, M);
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) z[w] = d[w];
        }
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<AllPass, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
