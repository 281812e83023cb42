// directtwo: IIR filter in direct form II. One circular buffer of the
// internal sequence w per channel, addressed by a tap index shared by all
// channels; y = B(z)/A(z) x with A not normalised (w is scaled by 1/a[0]).
//
// Inputs: b, a, X, Zi (L x K buffers, L >= max(N, M-1)), tap (double scalar).
// Outputs: Y, Zf, tap.
#include <algorithm>

#include "flframe.h"

namespace {

// Buffer convention: t is the slot that receives w[n]; slot (t + k) mod L
// holds w[n-k]; t moves down by one slot per sample.
template <class O, class S, class C, class I>
void filterloop(O* __restrict y, S* __restrict z, const C* b, const C* a, const I* x,
                const size_t& N, const size_t& M, const size_t& R, const size_t& L,
                const size_t& K, uint32_t& tap) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    const size_t t0 = tap;
    size_t t = t0;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        t = t0;
        for (size_t n = 0; n < R; ++n) {
            O w = O(xc[n]);
            size_t j = t;
            // The last denominator term may read slot t itself (w[n-L]),
            // before w[n] overwrites it.
            for (size_t k = 1; k < M; ++k) {
                j = (j + 1 > L - 1) ? 0 : j + 1;
                w -= a[k] * zc[j];
            }
            if (scaling) w = c * w;
            zc[t] = w;
            O acc = w * b[0];
            j = t;
            for (size_t k = 1; k < N; ++k) {
                j = (j + 1 > L - 1) ? 0 : j + 1;
                acc += b[k] * zc[j];
            }
            yc[n] = acc;
            t = (t == 0) ? L - 1 : t - 1;
        }
    }
    tap = static_cast<uint32_t>(K == 0 ? 0 : t);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 5);
    const vxArray* b = prhs[0];
    const vxArray* a = prhs[1];
    const vxArray* X = prhs[2];
    const vxArray* Zi = prhs[3];
    for (const vxArray* arr : {b, a, X, Zi}) fl::requireClass(arr, cls, "Coefficients, X and Zi");
    fl::requireElements(b, 1, "b");
    fl::requireElements(a, 1, "a");
    const size_t N = vxGetNumberOfElements(b);
    const size_t M = vxGetNumberOfElements(a);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    fl::requireStates(Zi, K, R > 0 ? std::max<size_t>({N, M - 1, 1}) : 0, "Zi");
    const double t = fl::tapValue(prhs[4], "The tap index");
    if (R > 0 && K > 0) fl::requireTapInBuffer(t, vxGetM(Zi), "The tap index");
    uint32_t tap = fl::tapUnsigned(t);

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::isComplexArray(Zi);
    flcontARMA<T> cont(b, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zi, plhs[1]);
    const size_t L = cont.stateRows;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template coeffs2<typename In::Coef>(),
            cont.template input<typename In::Input>(), N, M, R, L, K, tap);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    plhs[2] = vxCreateDoubleScalar(static_cast<double>(tap));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
