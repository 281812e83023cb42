// laddermin: the moving-average lattice, output from the forward path of
// its last stage (minimum phase).
#include "ladder_ma.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<lattice::MovingAverage<false>, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass,
                                                             nullptr);
}
