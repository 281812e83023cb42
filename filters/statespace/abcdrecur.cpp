// abcdrecur: filters the columns of X through the single-input,
// single-output state-space model (A, B, C, D) from the states Zi and
// returns the outputs and the final states:
//   y[k] = C z[k] + D x[k],   z[k+1] = A z[k] + B x[k].
#include <vector>

#include "call_allocator.h"
#include "sshelpers.h"
#include "xtn_api.h"

using statespace::cdouble;

namespace {

const char* const kEntryId = "tapcraft:abcdrecur:XtnErr";
const char* const kModelId = "signal:abcdrecur:XtnErr";

// Sums accumulate from zero in ascending index order.
template <typename S, typename V, typename Z>
S innerproduct(const V* v, const Z* z, size_t n) {
    S acc = S(0);
    for (size_t i = 0; i < n; ++i) acc += v[i] * z[i];
    return acc;
}

template <typename S, typename M, typename V>
void mvproduct(S* out, const M* m, const V* v, size_t rows, size_t cols) {
    for (size_t r = 0; r < rows; ++r) {
        S acc = S(0);
        for (size_t c = 0; c < cols; ++c) acc += m[r + c * rows] * v[c];
        out[r] = acc;
    }
}

template <typename S>
void sum(S* out, const S* a, const S* b, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

// One channel: S is the state and output type, M the model's, X the
// input's. t1 and t2 are scratch vectors of n values.
template <typename S, typename M, typename X>
void filter(S* y, S* z, const M* A, const M* B, const M* C, const M* D, const X* x, size_t nSamples,
            size_t n, S* t1, S* t2) {
    if (n == 0) {
        for (size_t k = 0; k < nSamples; ++k) y[k] = S(x[k] * D[0]);
        return;
    }
    for (size_t k = 0; k < nSamples; ++k) {
        // The output of a sample uses the states from before its update.
        y[k] = innerproduct<S>(C, z, n) + D[0] * x[k];
        mvproduct(t1, A, z, n, n);
        mvproduct(t2, B, &x[k], n, 1);
        sum(z, t1, t2, n);
    }
}

struct Shape {
    size_t rows, cols;
};
Shape shapeOf(const vxArray* a) { return {vxGetM(a), vxGetN(a)}; }

void checkModel(Shape A, Shape B, Shape C, Shape D, size_t nZi) {
    const char* fail = nullptr;
    if (A.cols != nZi)
        fail = "statespace: length(zi) must be equal to the number of columns of A.";
    else if (A.rows != A.cols)
        fail = "statespace: A must be square.";
    else if (D.rows != 1 || D.cols != 1)
        fail = "statespace: D must be one-dimensional.";
    else if (A.rows != B.rows)
        fail = "statespace: A and B must have the same number of rows.";
    // With states, the recursion reads n values of B and of C: a B without
    // columns or a C without rows holds none of them.
    else if (B.cols > 1 || (nZi > 0 && B.cols == 0))
        fail = "statespace: B must be a column vector.";
    else if (C.rows > 1 || (nZi > 0 && C.rows == 0))
        fail = "statespace: C must be a row vector.";
    else if (A.rows != C.cols)
        fail = "statespace: C must have the same number of columns as A.";
    if (fail) xtnErrMsgIdAndTxt(kModelId, "%s", fail);
}

struct Operands {
    const vxArray *A, *B, *C, *D, *X, *Zi;
    size_t n, nSamples, nChan;
};

// Runs one instance over every channel; model, input and state pointers are
// either the arrays' own data or interleaved copies. Without samples no
// channel changes, and the channels are not walked: X of 0 rows has room for
// any number of them.
template <typename S, typename M, typename X>
void runChannels(const Operands& op, S* y, S* z, const M* A, const M* B, const M* C, const M* D,
                 const X* x) {
    if (op.nSamples == 0) return;
    host::CallVector<S> t1(op.n), t2(op.n);
    for (size_t c = 0; c < op.nChan; ++c)
        filter(y + c * op.nSamples, z + c * op.n, A, B, C, D, x + c * op.nSamples, op.nSamples, op.n,
               t1.data(), t2.data());
}

template <typename T>
const T* operand(const vxArray* a, std::vector<cdouble*>& owned);
template <>
const double* operand<double>(const vxArray* a, std::vector<cdouble*>&) { return vxGetPr(a); }
template <>
const cdouble* operand<cdouble>(const vxArray* a, std::vector<cdouble*>& owned) {
    owned.push_back(statespace::mat2cpp(a, vxGetM(a), vxGetN(a)));
    return owned.back();
}

// The complex rows: every result is complex; outputs are built from the
// interleaved buffers after all channels ran.
template <typename M, typename X>
void runComplex(int nlhs, vxArray* plhs[], const Operands& op) {
    std::vector<cdouble*> owned;
    const M* A = operand<M>(op.A, owned);
    const M* B = operand<M>(op.B, owned);
    const M* C = operand<M>(op.C, owned);
    const M* D = operand<M>(op.D, owned);
    const X* x = operand<X>(op.X, owned);
    cdouble* z = statespace::mat2cpp(op.Zi, op.n, op.nChan);
    size_t ny = op.nSamples * op.nChan;
    cdouble* y = static_cast<cdouble*>(vxCalloc(ny ? ny : 1, sizeof(cdouble)));
    runChannels<cdouble, M, X>(op, y, z, A, B, C, D, x);
    plhs[0] = statespace::cpp2array(y, vxGetNumberOfDimensions(op.X), vxGetDimensions(op.X));
    plhs[1] = statespace::cpp2mat(z, op.n, op.nChan);
    vxFree(y);
    vxFree(z);
    for (cdouble* p : owned) vxFree(p);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs <= 5) xtnErrMsgIdAndTxt(kEntryId, "Incorrect number of inputs.");
    if (nlhs > 2) xtnErrMsgIdAndTxt(kEntryId, "Too many outputs.");

    Operands op{prhs[0], prhs[1], prhs[2], prhs[3], prhs[4], prhs[5], 0, 0, 0};
    bool cplxModel = vxIsComplex(op.A) || vxIsComplex(op.B) || vxIsComplex(op.C) || vxIsComplex(op.D);
    bool cplxX = vxIsComplex(op.X);
    bool cplxZ = vxIsComplex(op.Zi);
    op.n = vxGetM(op.Zi);
    op.nSamples = vxGetM(op.X);
    op.nChan = vxGetN(op.X);
    if (op.nChan != vxGetN(op.Zi)) xtnErrMsgIdAndTxt(kEntryId, "Dimensions of X and ZI must match.");

    // The model checks guard every channel's pass; without channels none runs.
    if (op.nChan > 0)
        checkModel(shapeOf(op.A), shapeOf(op.B), shapeOf(op.C), shapeOf(op.D), op.n);
    // The checks above read only shapes; the data are read as doubles from here on.
    if (!statespace::allDouble(prhs, 6)) xtnErrMsgIdAndTxt(kEntryId, "Inputs must be double arrays.");

    if (cplxModel && cplxX)
        runComplex<cdouble, cdouble>(nlhs, plhs, op);
    else if (cplxModel)
        runComplex<cdouble, double>(nlhs, plhs, op);
    else if (cplxX)
        runComplex<double, cdouble>(nlhs, plhs, op);
    else if (cplxZ)
        runComplex<double, double>(nlhs, plhs, op);
    else {
        plhs[0] = vxCreateNumericArray(vxGetNumberOfDimensions(op.X), vxGetDimensions(op.X),
                                       vxDOUBLE_CLASS, vxREAL);
        plhs[1] = vxDuplicateArray(op.Zi);
        runChannels<double, double, double>(op, vxGetPr(plhs[0]), vxGetPr(plhs[1]), vxGetPr(op.A),
                                            vxGetPr(op.B), vxGetPr(op.C), vxGetPr(op.D), vxGetPr(op.X));
    }
}
