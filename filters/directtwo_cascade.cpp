// directtwo_cascade: second-order sections in direct form II, one state
// array holding the last two values of each section's internal signal.
#include "sos_cascade.h"

namespace {

struct DirectTwo {
    static constexpr int kStateSets = 1;
    template <class O, class S, class C>
    static O run(const O& u, const C* b, const C* a, S* z, S*) {
        const O t = (u - a[1] * z[0]) - a[2] * z[1];
        const O q = t * a[0];
        const O w = (b[0] * q + b[1] * z[0]) + b[2] * z[1];
        z[1] = z[0];
        z[0] = q;
        return w;
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    sos::flmain<DirectTwo, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
