// biquadrun: filters every column of x through a cascade of second-order
// sections in direct form II, starting from zero states that the call keeps
// to itself.
//
//   Y = biquadrun(sos, x)
//
// sos is 5 x L, one column per section holding c0..c4:
//   w = (v + c0*w1) + c1*w2
//   y = (c2*w + c3*w1) + c4*w2
//   w2 = w1, w1 = w
// so c0 and c1 are the negated feedback coefficients and c2..c4 the
// feedforward ones.
#include <cstddef>

#include "xtn_api.h"

namespace {

const char* const kId = "Signal:biquadrun";

// Real coefficients, real signal. W columns run side by side: each column's
// arithmetic is the recurrence above in its own order, and the independent
// columns (and sections, through the sample loop) hide the latency of the
// feedback chain. w holds the states as [section][w1, w2][lane].
template <int W>
void runReal(const double* sos, size_t L, const double* x, double* y, size_t R, double* w) {
    for (size_t n = 0; n < R; ++n) {
        double v[W];
        for (int j = 0; j < W; ++j) v[j] = x[j * R + n];
        for (size_t k = 0; k < L; ++k) {
            const double* c = sos + 5 * k;
            const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
            double* w1 = w + 2 * W * k;
            double* w2 = w1 + W;
            for (int j = 0; j < W; ++j) {
                const double s = (v[j] + c0 * w1[j]) + c1 * w2[j];
                v[j] = (c2 * s + c3 * w1[j]) + c4 * w2[j];
                w2[j] = w1[j];
                w1[j] = s;
            }
        }
        for (int j = 0; j < W; ++j) y[j * R + n] = v[j];
    }
}

// Complex coefficients; the signal is complex, or real (xi null) and then
// enters with a zero imaginary part. Products take the coefficient first:
// (a + bi)(c + di) = (a*c - b*d) + (a*d + b*c)i. wr and wi hold the real and
// imaginary parts of the states, each laid out as in runReal.
template <int W>
void runComplex(const double* sr, const double* si, size_t L, const double* xr, const double* xi,
                double* yr, double* yi, size_t R, double* wr, double* wi) {
    for (size_t n = 0; n < R; ++n) {
        double vr[W], vi[W];
        for (int j = 0; j < W; ++j) {
            vr[j] = xr[j * R + n];
            vi[j] = xi ? xi[j * R + n] : 0.0;
        }
        for (size_t k = 0; k < L; ++k) {
            const double* a = sr + 5 * k;
            const double* b = si + 5 * k;
            double* w1r = wr + 2 * W * k;
            double* w2r = w1r + W;
            double* w1i = wi + 2 * W * k;
            double* w2i = w1i + W;
            for (int j = 0; j < W; ++j) {
                const double p0r = a[0] * w1r[j] - b[0] * w1i[j], p0i = a[0] * w1i[j] + b[0] * w1r[j];
                const double p1r = a[1] * w2r[j] - b[1] * w2i[j], p1i = a[1] * w2i[j] + b[1] * w2r[j];
                const double sr_ = (vr[j] + p0r) + p1r;
                const double si_ = (vi[j] + p0i) + p1i;
                const double q2r = a[2] * sr_ - b[2] * si_, q2i = a[2] * si_ + b[2] * sr_;
                const double q3r = a[3] * w1r[j] - b[3] * w1i[j], q3i = a[3] * w1i[j] + b[3] * w1r[j];
                const double q4r = a[4] * w2r[j] - b[4] * w2i[j], q4i = a[4] * w2i[j] + b[4] * w2r[j];
                vr[j] = (q2r + q3r) + q4r;
                vi[j] = (q2i + q3i) + q4i;
                w2r[j] = w1r[j];
                w2i[j] = w1i[j];
                w1r[j] = sr_;
                w1i[j] = si_;
            }
        }
        for (int j = 0; j < W; ++j) {
            yr[j * R + n] = vr[j];
            yi[j * R + n] = vi[j];
        }
    }
}

// Runs all N columns, four at a time while four remain. w is a zeroed block
// of 2*L*N values (each column block uses its own stretch).
void filterReal(const double* sos, size_t L, const double* x, double* y, size_t R, size_t N, double* w) {
    size_t col = 0;
    for (; col + 4 <= N; col += 4) runReal<4>(sos, L, x + col * R, y + col * R, R, w + 2 * L * col);
    for (; col < N; ++col) runReal<1>(sos, L, x + col * R, y + col * R, R, w + 2 * L * col);
}

void filterComplex(const double* sr, const double* si, size_t L, const double* xr, const double* xi,
                   double* yr, double* yi, size_t R, size_t N, double* wr, double* wi) {
    size_t col = 0;
    for (; col + 2 <= N; col += 2) {
        const size_t o = col * R, s = 2 * L * col;
        runComplex<2>(sr, si, L, xr + o, xi ? xi + o : nullptr, yr + o, yi + o, R, wr + s, wi + s);
    }
    for (; col < N; ++col) {
        const size_t o = col * R, s = 2 * L * col;
        runComplex<1>(sr, si, L, xr + o, xi ? xi + o : nullptr, yr + o, yi + o, R, wr + s, wi + s);
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs <= 1) xtnErrMsgIdAndTxt(kId, "Not enough input arguments.");
    if (nrhs > 2) xtnErrMsgIdAndTxt(kId, "Too many input arguments.");
    const vxArray* sos = prhs[0];
    const vxArray* x = prhs[1];
    // The kernels read both inputs as double data of their element counts;
    // any other class would be read out of bounds.
    if (!vxIsDouble(sos) || !vxIsDouble(x))
        xtnErrMsgIdAndTxt(kId, "Second-order section matrix and input must be double arrays.");

    const size_t sosRows = vxGetM(sos), L = vxGetN(sos);
    const size_t R = vxGetM(x), N = vxGetN(x);
    const bool sosComplex = vxIsComplex(sos), xComplex = vxIsComplex(x);
    if (sosRows != 5 || L == 0)
        xtnErrMsgIdAndTxt(kId, "Second-order section matrix must be a non-empty Lx6 matrix");

    const bool outComplex = sosComplex || xComplex;
    vxArray* y = vxCreateDoubleMatrix(R, N, outComplex ? vxCOMPLEX : vxREAL);
    plhs[0] = y;
    if (R == 0 || N == 0) return;

    // Zeroed states: the real parts of all states, then (complex cases) the
    // imaginary parts.
    const size_t ns = 2 * L * N;
    double* w = static_cast<double*>(vxCalloc(outComplex ? 2 * ns : ns, sizeof(double)));
    if (sosComplex) {
        filterComplex(vxGetPr(sos), vxGetPi(sos), L, vxGetPr(x), xComplex ? vxGetPi(x) : nullptr, vxGetPr(y),
                      vxGetPi(y), R, N, w, w + ns);
    } else {
        // A real coefficient scales both parts of a complex value, so the
        // real and imaginary parts are two independent real signals.
        filterReal(vxGetPr(sos), L, vxGetPr(x), vxGetPr(y), R, N, w);
        if (xComplex) filterReal(vxGetPr(sos), L, vxGetPi(x), vxGetPi(y), R, N, w + ns);
    }
    vxFree(w);
}
