// ladderpz: the lattice-ladder (ARMA) structure. An all-pole lattice whose
// backward values z[0..L-1] (after the sample's update) are weighted by the
// ladder coefficients V and summed; when L exceeds M + 1, z[M+1..L-1]
// continue z[M] as a plain delay line. With M = 0 it is an FIR filter with
// taps V over the delay line z.
//
// Inputs: K, K2, V (row vector, L = its columns), X, Zi (at least
// max(M, L) rows). Outputs: Y, Zf.
#include "lattice.h"

namespace {

// y = V[L-1]*z[L-1] + V[L-2]*z[L-2] + ... + V[0]*z[0], from the top down, for
// pack w of the packed states.
template <size_t NP, class P, class C>
inline P ladderSum(const P* z, const C* v, size_t L, size_t w) {
    P y = v[L - 1] * z[(L - 1) * NP + w];
    for (size_t l = L - 1; l-- > 0;) y = y + v[l] * z[l * NP + w];
    return y;
}

// nch channels side by side; z holds state rows 0..max(M, L)-1 as packs
// (row r of pack w at z[r * NP + w]).
template <size_t NP, class P, class O, class C, class I>
void block(O* y, const I* x, size_t R, size_t nch, P* z, const C* k, const C* k2, const C* v, size_t M,
           size_t L) {
    if (M == 0) {
        // An FIR filter over the delay line z.
        for (size_t n = 0; n < R; ++n)
#pragma GCC unroll 4
            for (size_t w = 0; w < NP; ++w) {
                for (size_t l = L - 1; l >= 1; --l) z[l * NP + w] = z[(l - 1) * NP + w];
                z[w] = lattice::gatherInput<P, O>(x, R, n, nch, w);
                lattice::scatterOutput(y, R, n, nch, w, ladderSum<NP>(z, v, L, w));
            }
        return;
    }
    const C kTop = k[M - 1], k2Top = k2[M - 1];
    for (size_t n = 0; n < R; ++n) {
        P d[NP];
#pragma GCC unroll 4
        for (size_t w = 0; w < NP; ++w) {
            const P b = z[(M - 1) * NP + w];
            d[w] = lattice::gatherInput<P, O>(x, R, n, nch, w) - kTop * b;
            if (M < L) {
                for (size_t l = L - 1; l >= M + 1; --l) z[l * NP + w] = z[(l - 1) * NP + w];
                z[M * NP + w] = b + d[w] * k2Top;
            }
        }
        lattice::poleStages<NP>(d, z, k, k2, M);
#pragma GCC unroll 4
        for (size_t w = 0; w < NP; ++w) {
            z[w] = d[w];
            lattice::scatterOutput(y, R, n, nch, w, L == 0 ? d[w] : ladderSum<NP>(z, v, L, w));
        }
    }
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* k, const C* k2, const C* v, const I* x, const size_t& M,
                const size_t& L, const size_t& S_, const size_t& R, const size_t& K, void* scratch) {
    using P = fl::PackFor<O, S, C, I>;
    if (R == 0) return;  // the states need not have max(M, L) rows then
    lattice::forStateBlocks(y, z, x, R, S_, K, std::max(M, L), lattice::packedStates<P>(scratch),
                            [&](O* yb, const I* xb, size_t nch, P* zp, auto np) {
                                block<decltype(np)::value>(yb, xb, R, nch, zp, k, k2, v, M, L);
                            });
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 5);
    const vxArray* Kc = prhs[0];
    const vxArray* K2 = prhs[1];
    const vxArray* V = prhs[2];
    const vxArray* X = prhs[3];
    const vxArray* Zi = prhs[4];
    for (const vxArray* arr : {Kc, K2, V, X, Zi}) fl::requireClass(arr, cls, "K, K2, V, X and Zi");
    const size_t M = vxGetNumberOfElements(Kc);
    const size_t L = vxGetN(V);
    fl::requireElements(K2, M, "K2");
    fl::requireElements(V, L, "V");
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    if (M == 0 && L == 0 && R > 0 && K > 0)
        xtnErrMsgIdAndTxt(fl::kArgumentError, "V must have at least one column when K is empty.");
    fl::requireStates(Zi, K, R > 0 ? std::max(M, L) : 0, "Zi");

    // K first; V only settles the flag when K is real.
    const int coeffsComplex = fl::anyComplex({Kc, V});
    const int statesComplex = fl::isComplexArray(Zi);
    flcontLatticeARMA<T> cont(V, Kc, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, K2, Zi, plhs[1]);
    // With complex states alone the lattice runs on X as a complex signal
    // with zero imaginary parts; promoting each real sample gives the same
    // arithmetic, so the frame's (complex, complex, real, real) instance serves.
    void* scratch = lattice::packScratch(std::max(M, L));
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using C = typename In::Coef;
        filterloop(cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
                   cont.template coeffs<C>(), cont.template coeffs2<C>(), cont.template ladder<C>(),
                   cont.template input<typename In::Input>(), M, cont.ladderLength, cont.stateRows,
                   cont.rows, cont.channels, scratch);
    });
    vxFree(scratch);
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
