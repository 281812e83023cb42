// evenfold: FIR with symmetric coefficients b[k] = b[N-1-k], folded: the two
// samples that share a coefficient are added before the product.
// Layout, buffer convention and kernels: fir_taps.h.
#include "fir_taps.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    fir::flmain<fir::Kind::Even, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
