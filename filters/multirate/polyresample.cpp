// polyresample: upsamples the columns of x by p, filters them with the FIR
// filter h and downsamples by q, computing only the kept samples through the
// polyphase branches of h.
//
// Inputs: x (Lx x signal columns), h (Lh x filter columns), p, q, Lx, Lh,
// filter columns, signal columns (scalars of any numeric class).
#include <cmath>
#include <cstdint>

#include "checked_int.h"
#include "xtn_api.h"

namespace {

const char* const kTooLargeId = "signal:signal:polyresample:FilterTooLarge";
const char* const kTooLargeText = "Filter length is too large - reduce problem complexity.";
const char* const kScalarId = "signal:signal:polyresample:InvalidScalar";
const char* const kArgumentId = "signal:signal:polyresample:InvalidArgument";

struct Sizes {
    int64_t Lx, Lh, sigCols, filtCols, p, q;
};

// The addresses a phase reaches: the tap aligned with x[0] (byte offset
// 8*(u + p*t) = 8*j*q from the filter column) and one output step beyond it
// (a further 8*p*q bytes). Formed in checked unsigned arithmetic, so a size
// that would wrap the address space is refused without forming the pointer.
bool phaseInRange(const double* filt, int64_t j, const Sizes& s) {
    uintptr_t off, step, pos, beyond;
    uint64_t jq, pq;
    if (__builtin_mul_overflow(static_cast<uint64_t>(j), static_cast<uint64_t>(s.q), &jq)) return false;
    if (__builtin_mul_overflow(jq, uint64_t(sizeof(double)), &off)) return false;
    if (__builtin_mul_overflow(static_cast<uint64_t>(s.p), static_cast<uint64_t>(s.q), &pq)) return false;
    if (__builtin_mul_overflow(pq, uint64_t(sizeof(double)), &step)) return false;
    if (__builtin_add_overflow(reinterpret_cast<uintptr_t>(filt), off, &pos)) return false;
    return !__builtin_add_overflow(pos, step, &beyond);
}

// Eight outputs of one phase whose newest inputs t, t+q, ..., t+7q all lie
// in the signal and reach back over every tap of the branch: K terms each,
// in increasing tap order, each output keeping its own running sum (held in
// separate scalars so that they stay in registers).
inline void fullOutputs8(double* out, int64_t p, const double* hb, int64_t K, const double* x, int64_t t,
                         int64_t q) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0, a5 = 0.0, a6 = 0.0, a7 = 0.0;
    const double* x0 = x + t;  // x0[l q - i] is the input of lane l for tap i
    for (int64_t i = 0; i < K; ++i) {
        const double hv = hb[i * p];
        const double* xi = x0 - i;
        a0 += hv * xi[0];
        a1 += hv * xi[q];
        a2 += hv * xi[2 * q];
        a3 += hv * xi[3 * q];
        a4 += hv * xi[4 * q];
        a5 += hv * xi[5 * q];
        a6 += hv * xi[6 * q];
        a7 += hv * xi[7 * q];
    }
    out[0] += a0;
    out[p] += a1;
    out[2 * p] += a2;
    out[3 * p] += a3;
    out[4 * p] += a4;
    out[5 * p] += a5;
    out[6 * p] += a6;
    out[7 * p] += a7;
}

// One output by the definition, in the term order fixed for the inside and
// the tail of the signal. Returns without writing when no term contributes.
inline void edgeOutput(double* out, int64_t p, const double* hb, int64_t K, const double* x, int64_t t,
                       int64_t Lx) {
    int64_t high = t < K - 1 ? t : K - 1;
    if (t < Lx) {
        if (high < 0) return;
        double acc = 0.0;
        for (int64_t i = 0; i <= high; ++i) acc += hb[i * p] * x[t - i];
        *out += acc;
    } else {
        // Past the signal's end: highest tap with the oldest input first.
        int64_t low = t - Lx + 1;
        if (low > high) return;
        double acc = 0.0;
        for (int64_t i = high; i >= low; --i) acc += hb[i * p] * x[t - i];
        *out += acc;
    }
}

// Adds, for every channel, the upsampled, filtered and downsampled signal
// column into the output column. Returns false, leaving the output partly
// filled, when a phase's guard fails.
bool upfirdn(double* out, int64_t rows, const double* sig, int64_t Lx, const double* filt, int64_t Lh,
             int64_t sigCols, int64_t p, int64_t q, int64_t filtCols) {
    const Sizes s{Lx, Lh, sigCols, filtCols, p, q};
    const int64_t nChan = sigCols > filtCols ? sigCols : filtCols;
    for (int64_t c = 0; c < nChan; ++c) {
        for (int64_t j = 0; j < p; ++j) {
            if (!phaseInRange(filt, j, s)) return false;
            if (j >= rows) {
                // Phases from here on have no outputs; the guard grows with
                // j, so the last phase's guard decides for all of them.
                if (!phaseInRange(filt, p - 1, s)) return false;
                break;
            }
            const int64_t u = (j * q) % p;
            int64_t t = (j * q) / p;
            const int64_t K = u < Lh ? (Lh - u + p - 1) / p : 0;  // taps of branch u
            if (K == 0) continue;  // no output of the phase has terms
            const double* hb = filt + u;
            int64_t n = j;
            // Outputs before the branch has filled.
            for (; n < rows && t < K - 1; n += p, t += q) edgeOutput(out + n, p, hb, K, sig, t, Lx);
            // Outputs over every tap, eight of the phase at a time.
            for (; n + 7 * p < rows && t + 7 * q < Lx; n += 8 * p, t += 8 * q)
                fullOutputs8(out + n, p, hb, K, sig, t, q);
            for (; n < rows; n += p, t += q) {
                if (t >= Lx && t - Lx + 1 > K - 1) break;  // no later output of the phase has terms
                edgeOutput(out + n, p, hb, K, sig, t, Lx);
            }
        }
        if (sigCols > 1) sig += Lx;
        if (filtCols > 1) filt += Lh;
        out += rows;
    }
    return true;
}

int64_t readCount(const vxArray* a, const char* what) {
    int64_t v = 0;
    if (!multirate::truncToInt(vxGetScalar(a), 1, INT32_MAX, &v))
        xtnErrMsgIdAndTxt(kScalarId, "%s must be an integer from 1 to %d.", what, INT32_MAX);
    return v;
}

void negate(double* v, size_t n) {
    for (size_t k = 0; k < n; ++k) v[k] = -v[k];
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 8) xtnErrMsgIdAndTxt(kArgumentId, "polyresample needs 8 inputs; %d %s given.", nrhs, nrhs == 1 ? "was" : "were");
    const vxArray* x = prhs[0];
    const vxArray* h = prhs[1];
    const int64_t p = readCount(prhs[2], "The upsampling factor");
    const int64_t q = readCount(prhs[3], "The downsampling factor");
    const int64_t Lx = readCount(prhs[4], "The signal length");
    const int64_t Lh = readCount(prhs[5], "The filter length");
    const int64_t filtCols = readCount(prhs[6], "The number of filter columns");
    const int64_t sigCols = readCount(prhs[7], "The number of signal columns");

    // The passes read Lx values of every signal column and Lh of every filter
    // column, and write one output column per channel.
    if (vxGetClassID(x) != vxDOUBLE_CLASS || vxGetClassID(h) != vxDOUBLE_CLASS)
        xtnErrMsgIdAndTxt(kArgumentId, "x and h must be double arrays.");
    if (sigCols != filtCols && sigCols != 1 && filtCols != 1)
        xtnErrMsgIdAndTxt(kArgumentId, "The numbers of signal and filter columns must be equal or one of them 1.");
    if (vxGetNumberOfElements(x) < static_cast<uint64_t>(Lx * sigCols))
        xtnErrMsgIdAndTxt(kArgumentId, "x must hold at least %lld values (signal length times signal columns).",
                          static_cast<long long>(Lx * sigCols));
    if (vxGetNumberOfElements(h) < static_cast<uint64_t>(Lh * filtCols))
        xtnErrMsgIdAndTxt(kArgumentId, "h must hold at least %lld values (filter length times filter columns).",
                          static_cast<long long>(Lh * filtCols));

    // rows = ceil(((Lx - 1) p + Lh) / q), in floating point as the callers do.
    const double len = static_cast<double>((Lx - 1) * p + Lh);
    double r = len / static_cast<double>(q);
    if (std::fmod(len, static_cast<double>(q)) != 0.0) r += 1.0;
    int64_t rows = 0;
    if (!multirate::truncToInt(r, 0, int64_t(1) << 53, &rows)) xtnErrMsgIdAndTxt(kTooLargeId, "%s", kTooLargeText);
    const int64_t cols = filtCols == 1 ? sigCols : filtCols;

    const bool cx = vxIsComplex(x), ch = vxIsComplex(h);
    vxArray* y = vxCreateDoubleMatrix(static_cast<size_t>(rows), static_cast<size_t>(cols),
                                      cx || ch ? vxCOMPLEX : vxREAL);
    plhs[0] = y;

    double* yr = vxGetPr(y);
    double* yi = vxGetPi(y);
    const double* xr = vxGetPr(x);
    const double* xi = vxGetPi(x);
    const double* hr = vxGetPr(h);
    const double* hi = vxGetPi(h);
    auto pass = [&](double* out, const double* sig, const double* filt) {
        if (!upfirdn(out, rows, sig, Lx, filt, Lh, sigCols, p, q, filtCols))
            xtnErrMsgIdAndTxt(kTooLargeId, "%s", kTooLargeText);
    };
    if (!cx && !ch) {
        pass(yr, xr, hr);
    } else if (cx && !ch) {
        pass(yr, xr, hr);
        pass(yi, xi, hr);
    } else if (!cx && ch) {
        pass(yr, xr, hr);
        pass(yi, xr, hi);
    } else {
        // Re y = Re x * Re h - Im x * Im h, formed as -(Im x * Im h) + Re x * Re h.
        pass(yr, xi, hi);
        negate(yr, static_cast<size_t>(rows * cols));
        pass(yr, xr, hr);
        pass(yi, xi, hr);
        pass(yi, xr, hi);
    }
}
