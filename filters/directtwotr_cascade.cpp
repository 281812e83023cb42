// directtwotr_cascade: second-order sections in direct form II transposed,
// one state array (z1, z2 per section).
#include "sos_cascade.h"

namespace {

struct DirectTwoTransposed {
    static constexpr int kStateSets = 1;
    template <class O, class S, class C>
    static O run(const O& u, const C* b, const C* a, S* z, S*) {
        const O w = (b[0] * u + z[0]) * a[0];
        z[0] = (b[1] * u + z[1]) - a[1] * w;
        z[1] = b[2] * u - a[2] * w;
        return w;
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    sos::flmain<DirectTwoTransposed, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
