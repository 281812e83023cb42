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

#include "staggered_sections.h"
#include "xtn_api.h"

namespace {

const char* const kId = "Signal:biquadrun";

// One section with coefficients c0..c4 and states w1, w2 (s[0], s[1]); V is
// a double or a pack of them (lane-wise IEEE arithmetic, so each lane gets
// exactly the scalar recurrence).
struct Section {
    static constexpr int kCoefs = 5;
    static constexpr int kStates = 2;
    template <class V>
    static V step(const V& v, const V* c, V* s) {
        const V w = (v + c[0] * s[0]) + c[1] * s[1];
        const V y = (c[2] * w + c[3] * s[0]) + c[4] * s[1];
        s[1] = s[0];
        s[0] = w;
        return y;
    }
};

// Real coefficients, real signal. A pack carries two columns through the
// same operations. The samples go in chunks, each chunk through one section
// after the other, so that a section keeps its states in registers and the
// NP packs' independent recurrences overlap.
typedef double Pack __attribute__((vector_size(16)));
constexpr size_t kChunk = 64;

// nch <= 2 * NP columns side by side (x, y at stride R); w holds 2L states
// per column (section k's w1, w2 at 2k, 2k + 1). Lanes beyond nch carry
// zeros and are dropped.
template <int NP>
void runReal(const double* sos, size_t L, const double* x, double* y, size_t R, size_t nch, double* w) {
    Pack buf[kChunk][NP];
    const size_t ws = 2 * L;
    for (size_t n0 = 0; n0 < R; n0 += kChunk) {
        const size_t cnt = R - n0 < kChunk ? R - n0 : kChunk;
        for (size_t t = 0; t < cnt; ++t)
            for (int p = 0; p < NP; ++p)
                for (int i = 0; i < 2; ++i) {
                    const size_t ch = 2 * size_t(p) + i;
                    buf[t][p][i] = ch < nch ? x[ch * R + n0 + t] : 0.0;
                }
        for (size_t k = 0; k < L; ++k) {
            Pack c[5];
            for (int j = 0; j < 5; ++j) c[j] = Pack{} + sos[5 * k + j];
            Pack st[NP][2];
            for (int p = 0; p < NP; ++p)
                for (int i = 0; i < 2; ++i) {
                    const size_t ch = 2 * size_t(p) + i;
                    st[p][0][i] = ch < nch ? w[ch * ws + 2 * k] : 0.0;
                    st[p][1][i] = ch < nch ? w[ch * ws + 2 * k + 1] : 0.0;
                }
            for (size_t t = 0; t < cnt; ++t) {
#pragma GCC unroll 4
                for (int p = 0; p < NP; ++p) buf[t][p] = Section::step(buf[t][p], c, st[p]);
            }
            for (int p = 0; p < NP; ++p)
                for (int i = 0; i < 2; ++i) {
                    const size_t ch = 2 * size_t(p) + i;
                    if (ch >= nch) continue;
                    w[ch * ws + 2 * k] = st[p][0][i];
                    w[ch * ws + 2 * k + 1] = st[p][1][i];
                }
        }
        for (size_t t = 0; t < cnt; ++t)
            for (int p = 0; p < NP; ++p)
                for (int i = 0; i < 2; ++i) {
                    const size_t ch = 2 * size_t(p) + i;
                    if (ch < nch) y[ch * R + n0 + t] = buf[t][p][i];
                }
    }
}

// Complex coefficients; the signal is complex, or real (xi null) and then
// enters with a zero imaginary part. Products take the coefficient first:
// (a + bi)(c + di) = (a*c - b*d) + (a*d + b*c)i. wr and wi hold the real and
// imaginary parts of the block's states, each as [section][w1, w2][lane].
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

// Columns one by one with their sections staggered in time
// (staggered_sections.h); false when there are more sections than it takes.
// w as for runReal.
bool runStaggered(const double* sos, size_t L, const double* x, double* y, size_t R, size_t N, double* w) {
    staggered::Cascade<double, Section::kCoefs, Section::kStates> c;
    if (L > c.kMaxSections) return false;
    c.M = L;
    for (size_t k = 0; k < L; ++k) {
        for (int j = 0; j < 5; ++j) c.coef[k][j] = sos[5 * k + j];
        c.gain[k] = 1.0;
    }
    for (size_t col = 0; col < N; ++col) {
        double* wc = w + 2 * L * col;
        for (size_t k = 0; k < L; ++k) c.state[k][0] = wc[2 * k], c.state[k][1] = wc[2 * k + 1];
        staggered::runAny<Section>(c, x + col * R, y + col * R, R);
        for (size_t k = 0; k < L; ++k) wc[2 * k] = c.state[k][0], wc[2 * k + 1] = c.state[k][1];
    }
    return true;
}

// Runs all N columns in blocks of up to eight (four packs); the last block
// takes the fewest packs that hold the remaining columns, unless one pack
// holds them: a lone pack would wait on a single chain, so those columns
// go through the staggered sections. w is a zeroed block of 2*L*N values.
void filterReal(const double* sos, size_t L, const double* x, double* y, size_t R, size_t N, double* w) {
    const size_t rest = N % 8, first = N - rest;
    if (rest > 0 && rest <= 2 && runStaggered(sos, L, x + first * R, y + first * R, R, rest, w + 2 * L * first))
        N = first;
    for (size_t col = 0; col < N;) {
        const size_t rest = N - col, o = col * R, s = 2 * L * col;
        if (rest > 4) {
            const size_t nch = rest < 8 ? rest : 8;
            runReal<4>(sos, L, x + o, y + o, R, nch, w + s);
            col += nch;
        } else if (rest > 2) {
            runReal<2>(sos, L, x + o, y + o, R, rest, w + s);
            col += rest;
        } else {
            runReal<1>(sos, L, x + o, y + o, R, rest, w + s);
            col += rest;
        }
    }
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
