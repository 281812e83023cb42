// ratiowalk: simulation of a discrete-time transfer-function model with p
// outputs and m inputs over a given input sequence, channel by channel, from
// and to the recent inputs and outputs of every channel.
#include <algorithm>

#include "call_allocator.h"
#include "dense_ops.h"
#include "read_args.h"
#include "walk_common.h"
#include "xtn_api.h"

namespace {

using namespace sampled;

// A coefficient row; an empty or unset one is the zero polynomial.
const double* coefficients(const vxArray* cells, size_t c, size_t& count) {
    const vxArray* a = vxGetCell(cells, c);
    count = 0;
    if (isEmptyOrNull(a)) return nullptr;
    const double* d = doubleData(a);
    count = vxGetN(a);
    return d;
}

// w(s) := DDOT(f, w(s - na .. s - 1)) + w(s) for s = 0 .. Nt - 1, in order.
// The dot product is summed as the reference BLAS sums it, from +0.0 with
// the terms in increasing order (its unrolled groups of five add left to
// right); it is written out because a library call per sample costs more
// than the sum. Its last term, on w(s - 1), takes that value from a register
// rather than from the store just made, so that the chain from one sample to
// the next is one product and two sums.
void feedback(double* w, size_t Nt, const double* f, size_t na) {
    if (na == 0) {
        for (size_t s = 0; s < Nt; ++s) w[s] = 0.0 + w[s];
        return;
    }
    const double* past = w - na;
    const double fLast = f[na - 1];
    double previous = w[-1];
    for (size_t s = 0; s < Nt; ++s) {
        double dot = 0.0;
        for (size_t q = 0; q + 1 < na; ++q) dot = dot + f[q] * past[s + q];
        previous = (dot + fLast * previous) + w[s];
        w[s] = previous;
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 5) xtnErrMsgIdAndTxt("control:InputArguments", "Not enough input arguments.");
    if (nlhs > 2) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many output arguments.");
    const vxArray *num = prhs[0], *den = prhs[1], *delays = prhs[2], *U = prhs[3];
    if (!sameShape(den, num)) sizeError("Num and Den cell arrays have incompatible dimensions.");
    if (!sameShape(delays, num)) sizeError("Numerator cell array and I/O delay matrix have incompatible dimensions.");
    const size_t p = vxGetM(num), m = vxGetN(num), nch = p * m;
    if (vxGetN(U) != m) sizeError("U must have as many columns as system inputs.");
    if (nch && (!vxIsCell(num) || !vxIsCell(den)))
        xtnErrMsgIdAndTxt("control:InputArguments", "Numerators and denominators must be cell arrays.");
    const double* dly = nch ? doubleData(delays) : nullptr;
    const size_t Nt = vxGetM(U);
    const double* u = (Nt && m) ? doubleData(U) : nullptr;
    const Conditions cond = readConditions(prhs[4]);
    const size_t NI = cond.NI, NO = cond.NO;
    const bool wantConditions = nlhs >= 2;

    size_t maxOrder = 0;
    for (size_t c = 0; c < nch; ++c) {
        size_t nb = 0, na = 0;
        coefficients(num, c, nb);
        coefficients(den, c, na);
        maxOrder = std::max({maxOrder, nb, na});
    }
    // Work sequence w(s), s = -front ... Nt - 1; feedback reads up to the
    // denominator order back.
    const size_t front = std::max(NO, maxOrder);
    host::CallVector<double> work(front + Nt);
    double* w = work.data() + front;
    host::CallVector<double> b(maxOrder), f(maxOrder);
    ExtendedInput ext(NI, Nt);

    vxArray* Yarr = vxCreateDoubleMatrix(Nt, p, vxREAL);
    double* Y = vxGetPr(Yarr);
    double *inputOut = nullptr, *outputOut = nullptr;
    vxArray* condOut = wantConditions ? createConditions(NI, m, NO, nch, inputOut, outputOut) : nullptr;
    const int64_t nt = static_cast<int64_t>(Nt);

    for (size_t j = 0; j < m; ++j) {
        ext.load(cond.input, cond.inputCols, j, u);
        if (inputOut) ext.copyLast(inputOut + j * NI);
        for (size_t i = 0; i < p; ++i) {
            const size_t c = i + p * j;
            // Past outputs of the channel, oldest first, then zeros.
            std::fill(work.begin(), work.end(), 0.0);
            if (c < cond.outputCols) std::copy_n(cond.output + c * NO, NO, w - NO);

            size_t numCount = 0, denCount = 0;
            const double* nc = coefficients(num, c, numCount);
            const double* dc = coefficients(den, c, denCount);
            int64_t d = walkDelay(dly[c]);
            int64_t nb = static_cast<int64_t>(numCount) - 1;
            while (nb > 0 && nc[0] == 0.0) {
                ++nc;
                --nb;
                ++d;
            }
            const int64_t na = denCount ? static_cast<int64_t>(denCount) - 1 : 0;
            const double a0 = denCount ? dc[0] : 0.0;  // an empty denominator is the zero polynomial
            for (int64_t q = 0; q < na; ++q) f[q] = -dc[na - q] / a0;
            for (int64_t q = 0; q <= nb; ++q) b[q] = nc[q] / a0;

            for (int64_t q = 0; q <= nb; ++q) ext.axpyShifted(w, b[q], d + q);
            feedback(w, Nt, f.data(), static_cast<size_t>(na));
            axpy(Nt, 1.0, w, Y + i * Nt);
            if (outputOut) copyVec(NO, w + nt - static_cast<int64_t>(NO), outputOut + c * NO);
        }
    }

    plhs[0] = Yarr;
    if (condOut) plhs[1] = condOut;
}
