// laddermax: the moving-average lattice, output from the backward path of
// its last stage (maximum phase).
#include "ladder_ma.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    lattice::flmain<lattice::MovingAverage<true>, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass,
                                                            nullptr);
}
