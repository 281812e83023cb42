// ladderpaircomp: the power-complementary (difference) form of a
// coupled-allpass lattice pair, y = conj(beta) a1 - beta a2, both lattices
// driven by s x with s = j/2 in the complex instances and 1/2 otherwise.
#include "coupledallpass.h"

namespace {

struct DifferenceForm {
    static constexpr const char* id = "tapcraft:ladderpaircomp:XtnErr";
    static constexpr const char* lengthText =
        "latticecapc: length(zi) must be equal to length(lattice1) + length(lattice2) + 2.";
    template <typename S>
    static S scale(const S& v) { return statespace::computejover2(v); }
    template <typename A, typename B>
    static auto combine(const A& p1, const B& p2) { return p1 - p2; }
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    statespace::coupledAllpassEntry<DifferenceForm>(nlhs, plhs, nrhs, prhs);
}
