// ladderpair: the sum form of a coupled-allpass lattice pair,
//   y = (conj(beta) a1 + beta a2), both lattices driven by x/2.
#include "coupledallpass.h"

namespace {

struct SumForm {
    static constexpr const char* id = "tapcraft:ladderpair:XtnErr";
    static constexpr const char* lengthText =
        "latticeca: length(zi) must be equal to length(lattice1) + length(lattice2) + 2.";
    template <typename S>
    static double scale(const S&) { return 0.5; }
    template <typename A, typename B>
    static auto combine(const A& p1, const B& p2) { return p1 + p2; }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    statespace::coupledAllpassEntry<SumForm>(nlhs, plhs, nrhs, prhs);
}
