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

// y = V[L-1]*z[L-1] + V[L-2]*z[L-2] + ... + V[0]*z[0], from the top down.
template <class O, class S, class C>
inline O ladderSum(const S* z, const C* v, size_t L) {
    O y = O(v[L - 1] * z[L - 1]);
    for (size_t l = L - 1; l-- > 0;) y = y + v[l] * z[l];
    return y;
}

template <int W, class O, class S, class C, class I>
void block(O* y, S* z, const C* k, const C* k2, const C* v, const I* x, size_t M, size_t L, size_t R,
           size_t S_) {
    for (size_t n = 0; n < R; ++n) {
        if (M == 0) {
            for (int j = 0; j < W; ++j) {
                S* zj = z + j * S_;
                for (size_t l = L - 1; l >= 1; --l) zj[l] = zj[l - 1];
                zj[0] = S(x[j * R + n]);
                y[j * R + n] = ladderSum<O>(zj, v, L);
            }
            continue;
        }
        O d[W];
        for (int j = 0; j < W; ++j) {
            S* zj = z + j * S_;
            const S b = zj[M - 1];
            d[j] = O(x[j * R + n]) - k[M - 1] * b;
            if (M < L) {
                for (size_t l = L - 1; l >= M + 1; --l) zj[l] = zj[l - 1];
                zj[M] = b + d[j] * k2[M - 1];
            }
        }
        lattice::poleStages<W>(d, z, k, k2, M, S_);
        for (int j = 0; j < W; ++j) {
            S* zj = z + j * S_;
            zj[0] = d[j];
            y[j * R + n] = L == 0 ? d[j] : ladderSum<O>(zj, v, L);
        }
    }
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* k, const C* k2, const C* v, const I* x, const size_t& M,
                const size_t& L, const size_t& S_, const size_t& R, const size_t& K) {
    lattice::forChannelBlocks<O>(K, [&](size_t ch, auto w) {
        block<decltype(w)::value>(y + ch * R, z + ch * S_, k, k2, v, x + ch * R, M, L, R, S_);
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
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using C = typename In::Coef;
        filterloop(cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
                   cont.template coeffs<C>(), cont.template coeffs2<C>(), cont.template ladder<C>(),
                   cont.template input<typename In::Input>(), M, cont.ladderLength, cont.stateRows,
                   cont.rows, cont.channels);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
