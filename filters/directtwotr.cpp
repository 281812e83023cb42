// directtwotr: IIR filter in transposed direct form II. Each channel carries
// L = max(N, M) - 1 partial sums, not divided by a[0]; the output is scaled by
// 1/a[0] and the updates use the scaled output.
//
// Inputs: b, a, X, Zi (L x K). Outputs: Y, Zf.
#include <algorithm>

#include "flframe.h"

namespace {

// One pass over the partial sums per sample, in increasing slot order, split
// into the ranges where both, only one, or neither coefficient exists so that
// no zero product is formed.
template <class O, class S, class C, class I>
void filter(O* __restrict y, S* __restrict z, const C* b, const C* a, const I* x, O /*tmp1*/,
            O /*tmp2*/, const C c, const bool scaling, const size_t N, const size_t M,
            const size_t R, const size_t K, const size_t L) {
    if (L == 0) {
        for (size_t i = 0; i < R * K; ++i) {
            O out = b[0] * x[i];
            if (scaling) out = c * out;
            y[i] = out;
        }
        return;
    }
    const size_t P = std::min(N, M) - 1;
    const size_t Q = N != M ? P : P - 1;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        for (size_t n = 0; n < R; ++n) {
            const I xn = xc[n];
            O out = b[0] * xn + zc[0];
            if (scaling) out = c * out;
            yc[n] = out;
            for (size_t j = 1; j <= Q; ++j) zc[j - 1] = (b[j] * xn + zc[j]) - a[j] * out;
            if (M > N) {
                for (size_t j = P + 1; j + 1 < M; ++j) zc[j - 1] = zc[j] - a[j] * out;
                zc[L - 1] = S(0) - a[M - 1] * out;
            } else if (N > M) {
                for (size_t j = P + 1; j + 1 < N; ++j) zc[j - 1] = b[j] * xn + zc[j];
                zc[L - 1] = b[N - 1] * xn;
            } else {
                zc[L - 1] = b[N - 1] * xn - a[N - 1] * out;
            }
        }
    }
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* b, const C* a, const I* x, const size_t& N, const size_t& M,
                const size_t& R, const size_t& L, const size_t& K) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    filter(y, z, b, a, x, O(), O(), c, scaling, N, M, R, K, L);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 4);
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
    fl::requireStateRows(Zi, K, std::max(N, M) - 1, "Zi");

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::isComplexArray(Zi);
    flcontARMA<T> cont(b, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zi, plhs[1]);
    const size_t L = std::max(N, M) - 1;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template coeffs2<typename In::Coef>(),
            cont.template input<typename In::Input>(), N, M, R, L, K);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
