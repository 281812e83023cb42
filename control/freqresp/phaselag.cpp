// phaselag(H, s, tau): closes the internal delays of a model in the frequency
// domain. Page f of H is the response of the delay-free part at s_f, with the
// nd delay channels as its last inputs and outputs; the result at s_f is the
// lower fractional transformation
//   F = H11 + H12 (Delta^-1 - H22)^-1 H21,  Delta = diag(exp(-tau_i s)).
// One delay is closed by a scalar quotient, several by one LU solve per
// point, and a zero H22 block without any solve.
#include <cmath>
#include <limits>

#include "../checks/double_input.h"
#include "complex_rules.h"
#include "fortran/lapack.h"
#include "mfl_scalar.h"
#include "xtn_api.h"

using freqresp::cplx;
namespace mfl = mfl_scalar::detail;

namespace {

const int kOne = 1;
const int kTwo = 2;
const cplx kMinusOne(-1.0, 0.0);
const cplx kPlusOne(1.0, 0.0);

// exp(x + j phi), with the exponential split in two halves when exp(x)
// alone would overflow although the product may not.
cplx delayFactor(double x, double phi) {
    if (phi == 0.0) return cplx(mfl::mflFdlibm_exp(x), 0.0);
    double s, c;
    mfl::mflFdlibm_sincos(phi, &s, &c);
    if (x > 709.0) {
        const double e = mfl::mflFdlibm_exp(x / 2);
        return cplx(c * e * e, s * e * e);
    }
    const double e = mfl::mflFdlibm_exp(x);
    return cplx(c * e, e * s);
}

struct Page {
    cplx* G;     // r x c, leading dimension r
    int r, c, nd, ny, nu;
    int* ipiv;   // nd entries
    cplx& at(int i, int j) { return G[i + static_cast<ptrdiff_t>(j) * r]; }
};

// H11 := H11 - H12 * X with X in the H21 block (inner dimension nd).
void updateH11(Page& g) {
    zgemm_("N", "N", &g.ny, &g.nu, &g.nd, &kMinusOne, &g.at(0, g.nu), &g.r, &g.at(g.ny, 0), &g.r,
           &kPlusOne, g.G, &g.r, 1, 1);
}

// Closes the delays of one page at s = sigma + j omega; false when the delay
// loop is exactly singular there.
bool closeDelays(Page& g, const double* tau, double sigma, double omega) {
    if (g.nd == 0) return true;
    if (g.nd == 1) {
        const cplx d = g.at(g.ny, g.nu) - delayFactor(tau[0] * sigma, tau[0] * omega);
        if (d.real() == 0.0 && d.imag() == 0.0) return false;
        for (int i = 0; i < g.ny; ++i) g.at(i, g.nu) = freqresp::quotient(g.at(i, g.nu), d);
        updateH11(g);
        return true;
    }
    double t = 0.0;
    const int parts = 2 * g.nd;
    for (int j = 0; j < g.nd; ++j)
        t += dasum_(&parts, reinterpret_cast<const double*>(&g.at(g.ny, g.nu + j)), &kOne);
    if (t == 0.0) {
        // H11 + H12 Delta H21 directly.
        for (int i = 0; i < g.nd; ++i) {
            const cplx e = delayFactor(-(tau[i] * sigma), -(tau[i] * omega));
            const cplx f(-e.real(), -e.imag());
            zscal_(&g.ny, &f, &g.at(0, g.nu + i), &kOne);
        }
        updateH11(g);
        return true;
    }
    for (int i = 0; i < g.nd; ++i)
        g.at(g.ny + i, g.nu + i) -= delayFactor(tau[i] * sigma, tau[i] * omega);
    int info = 0;
    zgesv_(&g.nd, &g.nu, &g.at(g.ny, g.nu), &g.r, g.ipiv, &g.at(g.ny, 0), &g.r, &info);
    if (info < 0)
        xtnErrMsgIdAndTxt("Control:analysis:phaselag6", "Unexpected failure in LU factorization.");
    if (info > 0) return false;
    updateH11(g);
    return true;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 1)
        xtnErrMsgIdAndTxt("Control:analysis:phaselag1",
                          "The \"phaselag\" command expects at most one output argument.");
    if (nrhs != 3)
        xtnErrMsgIdAndTxt("Control:analysis:phaselag2",
                          "The \"phaselag\" command expects three input arguments.");
    const vxArray *H = prhs[0], *S = prhs[1], *Tau = prhs[2];
    const size_t ndim = vxGetNumberOfDimensions(H);
    if (ndim > 3)
        xtnErrMsgIdAndTxt("Control:analysis:phaselag3",
                          "The first argument of the \"phaselag\" command must be a 3D array.");
    const size_t* hd = vxGetDimensions(H);
    const size_t r = hd[0], c = hd[1], nf = ndim == 3 ? hd[2] : 1;
    if (vxGetNumberOfElements(S) != nf)
        xtnErrMsgIdAndTxt(
            "Control:analysis:phaselag4",
            "The first and second arguments of the \"phaselag\" command have incompatible sizes.");
    // The data are read as doubles: other classes would be read past their end.
    control_checks::requireDoubleInputs(3, prhs, "Control:analysis:phaselag8",
                                        "The arguments of the \"phaselag\" command must be double arrays.");
    const size_t nd = vxGetNumberOfElements(Tau);
    // The delay block must fit in every page, or it would be addressed outside it.
    if (nd > r || nd > c)
        xtnErrMsgIdAndTxt("Control:analysis:phaselag7",
                          "The number of delays exceeds the size of the first argument of the "
                          "\"phaselag\" command.");

    Page g;
    g.r = static_cast<int>(r);
    g.c = static_cast<int>(c);
    g.nd = static_cast<int>(nd);
    g.ny = g.r - g.nd;
    g.nu = g.c - g.nd;
    const size_t outDims[3] = {r - nd, c - nd, nf};
    plhs[0] = vxCreateNumericArray(3, outDims, vxDOUBLE_CLASS, vxCOMPLEX);
    const size_t pageSize = r * c, outSize = (r - nd) * (c - nd);
    g.G = static_cast<cplx*>(vxCalloc(pageSize ? pageSize : 1, sizeof(cplx)));
    g.ipiv = static_cast<int*>(vxCalloc(nd ? nd : 1, sizeof(int)));

    const double* hr = vxGetPr(H);
    const double* hi = vxIsComplex(H) ? vxGetPi(H) : nullptr;
    const double* sr = vxGetPr(S);
    const double* si = vxIsComplex(S) ? vxGetPi(S) : nullptr;
    const double* tau = vxGetPr(Tau);
    double* outRe = vxGetPr(plhs[0]);
    double* outIm = vxGetPi(plhs[0]);
    const int count = static_cast<int>(pageSize);
    double* gd = reinterpret_cast<double*>(g.G);
    const cplx infinity(std::numeric_limits<double>::infinity(), 0.0);

    for (size_t f = 0; f < nf; ++f) {
        dcopy_(&count, hr + f * pageSize, &kOne, gd, &kTwo);
        if (hi)
            dcopy_(&count, hi + f * pageSize, &kOne, gd + 1, &kTwo);
        else
            for (size_t k = 0; k < pageSize; ++k) gd[2 * k + 1] = 0.0;
        const double sigma = sr[f], omega = si ? si[f] : 0.0;
        if (!std::isfinite(sigma) || !std::isfinite(omega))
            xtnErrMsgIdAndTxt("Control:analysis:phaselag5",
                              "The second argument of the \"phaselag\" command must be a vector "
                              "of finite frequencies.");
        if (!closeDelays(g, tau, sigma, omega))
            for (int j = 0; j < g.nu; ++j)
                for (int i = 0; i < g.ny; ++i) g.at(i, j) = infinity;
        double* pr = outRe + f * outSize;
        double* pi = outIm + f * outSize;
        for (int j = 0; j < g.nu; ++j)
            for (int i = 0; i < g.ny; ++i) {
                const cplx v = g.at(i, j);
                pr[i + static_cast<size_t>(j) * g.ny] = v.real();
                pi[i + static_cast<size_t>(j) * g.ny] = v.imag();
            }
    }
    vxFree(g.G);
    vxFree(g.ipiv);
    vxFreeImagIfZero(plhs[0]);
}
