// The entry body shared by ladderpair and ladderpaircomp: two allpass
// lattices driven by the same scaled input, combined by beta. Form supplies
// the input scale, the combination and the kernel's message.
//
// State of one channel, w[0 .. N1+N2+1]: w[0..N1-1] are the delays of the
// first lattice and w[N1] receives its output; the second lattice follows
// in the same layout. The output rows are written and never read, so Zf
// can be fed back as Zi.
#pragma once

#include <vector>

#include "sshelpers.h"
#include "xtn_api.h"

namespace statespace {

// One allpass lattice on w[0..N]; returns its output w[N].
template <typename S, typename K>
inline S allpass(S* w, const K* k, size_t N, S v) {
    S a = v;
    for (size_t n = N; n-- > 0;) {
        a = a - w[n] * k[n];
        w[n + 1] = a * conj(k[n]) + w[n];  // w[n] still holds the old delay
    }
    w[0] = a;
    return w[N];
}

template <class Form, typename S, typename K, typename X>
void filter(S* y, S* w, const K* lattice1, const K* lattice2, const K* beta, const X* x, size_t N1,
            size_t N2, size_t nSamples) {
    // The scale keeps its own type: ladderpair's real 0.5 scales both parts
    // of a complex input and leaves a real one real.
    const auto s = Form::scale(S());
    const K b = beta[0];
    const K cb = conj(b);
    for (size_t k = 0; k < nSamples; ++k) {
        S v = s * x[k];
        S a1 = allpass(w, lattice1, N1, v);
        S a2 = allpass(w + N1 + 1, lattice2, N2, v);
        y[k] = Form::combine(cb * a1, b * a2);
    }
}

struct LatticeOperands {
    const vxArray *L1, *L2, *Beta, *X, *Zi;
    size_t N1, N2, nState, nSamples, nChan;
};

// Without samples no channel changes, and the channels are not walked.
template <class Form, typename S, typename K, typename X>
void runChannels(const LatticeOperands& op, S* y, S* w, const K* k1, const K* k2, const K* beta,
                 const X* x) {
    if (op.nSamples == 0) return;
    for (size_t c = 0; c < op.nChan; ++c)
        filter<Form>(y + c * op.nSamples, w + c * op.nState, k1, k2, beta, x + c * op.nSamples, op.N1,
                     op.N2, op.nSamples);
}

template <typename T>
const T* latticeOperand(const vxArray* a, std::vector<cdouble*>& owned);
template <>
inline const double* latticeOperand<double>(const vxArray* a, std::vector<cdouble*>&) {
    return vxGetPr(a);
}
template <>
inline const cdouble* latticeOperand<cdouble>(const vxArray* a, std::vector<cdouble*>& owned) {
    owned.push_back(mat2cpp(a, vxGetM(a), vxGetN(a)));
    return owned.back();
}

template <class Form, typename K, typename X>
void runComplex(vxArray* plhs[], const LatticeOperands& op) {
    std::vector<cdouble*> owned;
    const K* k1 = latticeOperand<K>(op.L1, owned);
    const K* k2 = latticeOperand<K>(op.L2, owned);
    const K* beta = latticeOperand<K>(op.Beta, owned);
    const X* x = latticeOperand<X>(op.X, owned);
    cdouble* w = mat2cpp(op.Zi, op.nState, op.nChan);
    size_t ny = op.nSamples * op.nChan;
    cdouble* y = static_cast<cdouble*>(vxCalloc(ny ? ny : 1, sizeof(cdouble)));
    runChannels<Form, cdouble, K, X>(op, y, w, k1, k2, beta, x);
    plhs[0] = cpp2array(y, vxGetNumberOfDimensions(op.X), vxGetDimensions(op.X));
    plhs[1] = cpp2mat(w, op.nState, op.nChan);
    vxFree(y);
    vxFree(w);
    for (cdouble* p : owned) vxFree(p);
}

template <class Form>
void coupledAllpassEntry(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    const char* const entryId = "XtnErr";
    if (nrhs <= 4) xtnErrMsgIdAndTxt(entryId, "Incorrect number of inputs.");
    if (nlhs > 2) xtnErrMsgIdAndTxt(entryId, "Too many outputs.");

    LatticeOperands op{prhs[0], prhs[1], prhs[2], prhs[3], prhs[4], 0, 0, 0, 0, 0};
    op.N1 = vxGetNumberOfElements(op.L1);
    op.N2 = vxGetNumberOfElements(op.L2);
    bool cplxCoef = vxIsComplex(op.L1) || vxIsComplex(op.L2) || vxIsComplex(op.Beta);
    bool cplxX = vxIsComplex(op.X);
    bool cplxZ = vxIsComplex(op.Zi);
    op.nState = vxGetM(op.Zi);
    op.nSamples = vxGetM(op.X);
    op.nChan = vxGetN(op.X);
    if (op.nChan != vxGetN(op.Zi)) xtnErrMsgIdAndTxt(entryId, "Dimensions of X and ZI must match.");

    // The length check guards every channel's pass; without channels it is not run.
    if (op.nChan > 0 && op.N1 + op.N2 + 2 != op.nState) xtnErrMsgIdAndTxt(Form::id, "%s", Form::lengthText);
    // The checks above read only shapes; the data are read as doubles from
    // here on, and beta's first element whatever the other shapes are.
    if (!allDouble(prhs, 5)) xtnErrMsgIdAndTxt(entryId, "Inputs must be double arrays.");
    if (vxGetNumberOfElements(op.Beta) == 0) xtnErrMsgIdAndTxt(entryId, "beta must not be empty.");

    if (cplxCoef && cplxX)
        runComplex<Form, cdouble, cdouble>(plhs, op);
    else if (cplxCoef)
        runComplex<Form, cdouble, double>(plhs, op);
    else if (cplxX)
        runComplex<Form, double, cdouble>(plhs, op);
    else if (cplxZ)
        runComplex<Form, double, double>(plhs, op);
    else {
        plhs[0] = vxCreateNumericArray(vxGetNumberOfDimensions(op.X), vxGetDimensions(op.X),
                                       vxDOUBLE_CLASS, vxREAL);
        plhs[1] = vxDuplicateArray(op.Zi);
        runChannels<Form, double, double, double>(op, vxGetPr(plhs[0]), vxGetPr(plhs[1]), vxGetPr(op.L1),
                                                  vxGetPr(op.L2), vxGetPr(op.Beta), vxGetPr(op.X));
    }
}

}  // namespace statespace
