// oddfold: FIR with antisymmetric coefficients b[k] = -b[N-1-k], folded: the
// older sample of each pair is subtracted from the newer before the product.
// Layout, buffer convention and kernels: fir_taps.h.
#include "fir_taps.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    fir::flmain<fir::Kind::Odd, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
