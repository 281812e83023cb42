// directone_cascade: second-order sections in direct form I; the first
// state array holds each section's last two inputs (z1, z2), the second its
// last two outputs (p1, p2). Delivered as the single-precision build only.
#include "sos_cascade.h"

namespace {

struct DirectOne {
    static constexpr int kStateSets = 2;
    template <class O, class S, class C>
    static O run(const O& u, const C* b, const C* a, S* z, S* p) {
        const O t = (b[0] * u + b[1] * z[0]) + b[2] * z[1];
        const O w = ((t - a[1] * p[0]) - a[2] * p[1]) * a[0];
        z[1] = z[0];
        z[0] = u;
        p[1] = p[0];
        p[0] = w;
        return w;
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    sos::flmain<DirectOne, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
