// tapline: direct-form FIR, one product per coefficient.
// Layout, buffer convention and kernels: fir_taps.h.
#include "fir_taps.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    fir::flmain<fir::Kind::Direct, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
