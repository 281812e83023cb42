// dilatenet: output of a wavelet-network nonlinearity for every row of a
// regressor matrix.
//
//   y = dilatenet(estimator, X)      X: N x R double matrix, or a cell whose
//                                    first cell holds one
//
// y_i = OutputOffset + (x_i - mean) LinearSubspace LinearCoef
//     + sum_j ScalingCoef_j exp(-e/2)                        (scaling units)
//     + sum_j WaveletCoef_j (M - e) exp(-e/2)                (wavelet units)
// with e = Dilation_j^2 |p_i - Translation_j|^2 and
// p_i = (x_i - mean) NonLinearSubspace in the M-dimensional subspace.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "xtn_api.h"

namespace {

struct WavenetParams {
    const double* regressorMean;
    const double* nonLinearSubspace;  // R x M
    const double* linearSubspace;     // R x L
    double outputOffset;
    const double* linearCoef;         // L
    const double* scalingCoef;        // U_s
    const double* waveletCoef;        // U_w
    const double* scalingDilation;    // U_s
    const double* waveletDilation;    // U_w
    const double* scalingTranslation; // U_s x M
    const double* waveletTranslation; // U_w x M
    double* projections;              // P, N x M
    uint32_t waveletCount;
    uint32_t scalingCount;
    uint32_t linearCount;
    uint32_t nonlinearDim;
};

// Adds the units of one kind to y; kind 1: scaling units (Gaussian bumps),
// otherwise wavelet units (Mexican hats).
void addWavenetNlResp(double* y, int kind, const double* P, const double* D, const double* T,
                      const double* C, size_t N, size_t M, size_t U) {
    const double dim = static_cast<double>(M);
    for (size_t i = 0; i < N; ++i) {
        double yi = y[i];
        for (size_t j = 0; j < U; ++j) {
            double d = 0.0;
            for (size_t k = 0; k < M; ++k) {
                const double diff = P[i + k * N] - T[j + k * U];
                d += diff * diff;
            }
            const double e = d * (D[j] * D[j]);
            if (kind == 1) {
                yi = std::exp(-0.5 * e) * C[j] + yi;
            } else {
                yi = std::exp(-0.5 * e) * (dim - e) * C[j] + yi;
            }
        }
        y[i] = yi;
    }
}

void evaluate_wavenet(double* y, const double* X, size_t N, size_t R, const WavenetParams& p) {
    const size_t L = p.linearCount, M = p.nonlinearDim;
    if (N > 0) {
        for (size_t i = 0; i < N; ++i) y[i] = 0.0;
        for (size_t i = 0; i < N; ++i) {
            double lin = 0.0;
            for (size_t j = 0; j < L; ++j) {
                double t = 0.0;
                for (size_t k = 0; k < R; ++k) t += (X[i + k * N] - p.regressorMean[k]) * p.linearSubspace[k + j * R];
                lin += t * p.linearCoef[j];
            }
            y[i] = (lin + p.outputOffset) + y[i];
        }
        for (size_t i = 0; i < N; ++i) {
            for (size_t j = 0; j < M; ++j) {
                double s = 0.0;
                for (size_t k = 0; k < R; ++k)
                    s += (X[i + k * N] - p.regressorMean[k]) * p.nonLinearSubspace[k + j * R];
                p.projections[i + j * N] = s;
            }
        }
    }
    if (p.scalingCount > 0)
        addWavenetNlResp(y, 1, p.projections, p.scalingDilation, p.scalingTranslation, p.scalingCoef, N, M,
                         p.scalingCount);
    if (p.waveletCount > 0)
        addWavenetNlResp(y, 2, p.projections, p.waveletDilation, p.waveletTranslation, p.waveletCoef, N, M,
                         p.waveletCount);
}

[[noreturn]] void badParameters() {
    xtnErrMsgIdAndTxt("Sysfit:analysis:simNL4", "The estimator's parameters do not match the regressor matrix.");
}

// Data of a double field of the parameter structure holding at least `count`
// values; when `rows` is nonzero and values are needed, the field must have
// that many rows (it is read column-major with that leading dimension).
const double* fieldData(const vxArray* params, const char* name, size_t count, size_t rows = 0) {
    const vxArray* f = vxGetField(params, 0, name);
    if (!f || !vxIsDouble(f) || vxIsSparse(f) || vxGetNumberOfElements(f) < count) badParameters();
    if (rows != 0 && count > 0 && vxGetM(f) != rows) badParameters();
    return vxGetPr(f);
}

const vxArray* requiredField(const vxArray* params, const char* name) {
    const vxArray* f = vxGetField(params, 0, name);
    if (!f || !vxIsDouble(f) || vxIsSparse(f)) badParameters();
    return f;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs != 2)
        xtnErrMsgIdAndTxt("Sysfit:analysis:simNL1",
                          "Number of input arguments must be 2: estimator and regressor matrix.");
    if (nlhs > 1) xtnErrMsgIdAndTxt("Sysfit:analysis:simNL2", "Number of output arguments must be 1.");
    const vxArray* X = prhs[1];
    if (vxIsCell(X)) X = vxGetCell(X, 0);
    else if (!vxIsDouble(X))
        X = nullptr;
    if (!X || !vxIsDouble(X) || vxIsSparse(X))
        xtnErrMsgIdAndTxt("Sysfit:analysis:simNL3", "The second input argument must be a regressor array");
    const size_t N = vxGetM(X), R = vxGetN(X);

    const vxArray* params = vxGetProperty(prhs[0], 0, "Parameters");
    if (!params || !vxIsStruct(params) || vxIsEmpty(params)) badParameters();
    const vxArray* nls = requiredField(params, "NonLinearSubspace");
    const vxArray* ls = requiredField(params, "LinearSubspace");
    const vxArray* sc = requiredField(params, "ScalingCoef");
    const vxArray* wc = requiredField(params, "WaveletCoef");
    const size_t M = vxGetN(nls), L = vxGetN(ls), Us = vxGetM(sc), Uw = vxGetM(wc);
    if (M > UINT32_MAX || L > UINT32_MAX || Us > UINT32_MAX || Uw > UINT32_MAX) badParameters();
    const vxArray* offset = vxGetField(params, 0, "OutputOffset");
    if (!offset || !(vxIsNumeric(offset) || vxIsLogical(offset))) badParameters();

    WavenetParams* p = static_cast<WavenetParams*>(vxMalloc(sizeof(WavenetParams)));
    p->regressorMean = fieldData(params, "RegressorMean", R);
    p->nonLinearSubspace = fieldData(params, "NonLinearSubspace", R * M, R);
    p->linearSubspace = fieldData(params, "LinearSubspace", R * L, R);
    p->outputOffset = vxGetScalar(offset);
    p->linearCoef = fieldData(params, "LinearCoef", L);
    p->scalingCoef = vxGetPr(sc);
    p->waveletCoef = vxGetPr(wc);
    p->scalingDilation = fieldData(params, "ScalingDilation", Us);
    p->waveletDilation = fieldData(params, "WaveletDilation", Uw);
    p->scalingTranslation = fieldData(params, "ScalingTranslation", Us * M, Us);
    p->waveletTranslation = fieldData(params, "WaveletTranslation", Uw * M, Uw);
    p->projections = static_cast<double*>(vxMalloc(sizeof(double) * (N * M > 0 ? N * M : 1)));
    p->waveletCount = static_cast<uint32_t>(Uw);
    p->scalingCount = static_cast<uint32_t>(Us);
    p->linearCount = static_cast<uint32_t>(L);
    p->nonlinearDim = static_cast<uint32_t>(M);

    plhs[0] = vxCreateDoubleMatrix(N, 1, vxREAL);
    evaluate_wavenet(vxGetPr(plhs[0]), vxGetPr(X), N, R, *p);
    vxFree(p->projections);
    vxFree(p);
}
