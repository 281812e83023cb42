// directonetr_cascade: second-order sections in direct form I transposed;
// the first state array holds the numerator partial sums (z1, z2), the
// second the denominator ones (p1, p2).
#include "sos_cascade.h"

namespace {

struct DirectOneTransposed {
    static constexpr int kStateSets = 2;
    template <class O, class S, class C>
    static O run(const O& u, const C* b, const C* a, S* z, S* p) {
        const O s = (u - p[0]) * a[0];
        const O w = b[0] * s + z[0];
        p[0] = a[1] * s + p[1];
        p[1] = a[2] * s;
        z[0] = b[1] * s + z[1];
        z[1] = b[2] * s;
        return w;
    }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    sos::flmain<DirectOneTransposed, fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
