// pzgwalk: simulation of a discrete-time zero-pole-gain model with p outputs
// and m inputs over a given input sequence, channel by channel: each channel
// is a pure delay and a cascade of sections applied in place to a work
// sequence that starts with the sections' stored outputs.
#include <algorithm>

#include "call_allocator.h"
#include "dense_ops.h"
#include "read_args.h"
#include "walk_common.h"
#include "xtn_api.h"
#include "zpk_sections.h"

namespace {

using namespace sampled;

const vxArray* rootColumn(const vxArray* cells, size_t c) {
    const vxArray* a = vxGetCell(cells, c);
    if (isEmptyOrNull(a)) return nullptr;
    doubleData(a);
    return a;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 6) xtnErrMsgIdAndTxt("control:InputArguments", "Not enough input arguments.");
    if (nlhs > 2) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many output arguments.");
    const vxArray *Z = prhs[0], *P = prhs[1], *K = prhs[2], *delays = prhs[3], *U = prhs[4];
    if (!sameShape(P, Z)) sizeError("Pole and Zero arrays have incompatible dimensions.");
    if (!sameShape(K, Z)) sizeError("Gain and Zero arrays have incompatible dimensions.");
    if (!sameShape(delays, Z)) sizeError("Numerator cell array and I/O delay matrix have incompatible dimensions.");
    const size_t p = vxGetM(Z), m = vxGetN(Z), nch = p * m;
    if (vxGetN(U) != m) sizeError("U must have as many columns as system inputs.");
    if (nch && (!vxIsCell(Z) || !vxIsCell(P)))
        xtnErrMsgIdAndTxt("control:InputArguments", "Zeros and poles must be cell arrays.");
    const double* k = nch ? doubleData(K) : nullptr;
    const double* dly = nch ? doubleData(delays) : nullptr;
    const size_t Nt = vxGetM(U);
    const double* u = (Nt && m) ? doubleData(U) : nullptr;
    const Conditions cond = readConditions(prhs[5]);
    const size_t NI = cond.NI, NO = cond.NO;
    const bool wantConditions = nlhs >= 2;

    size_t maxRoots = 0;
    for (size_t c = 0; c < nch; ++c) {
        const vxArray* z = rootColumn(Z, c);
        const vxArray* pl = rootColumn(P, c);
        maxRoots = std::max({maxRoots, z ? vxGetM(z) : 0, pl ? vxGetM(pl) : 0});
    }
    // Work sequence w(s), s = -front ... Nt - 1: the sections read up to two
    // values before the first zero's position.
    const size_t front = std::max(NO, maxRoots + 2);
    host::CallVector<double> work(front + Nt);
    double* w = work.data() + front;
    ExtendedInput ext(NI, Nt);
    host::CallVector<Section> sections(maxRoots);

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
            const double gain = k[c];
            if (gain == 0.0) continue;  // a NaN gain still runs
            const vxArray* zc = rootColumn(Z, c);
            const vxArray* pc = rootColumn(P, c);
            const size_t nz = zc ? vxGetM(zc) : 0, np = pc ? vxGetM(pc) : 0;
            const double *zr = zc ? vxGetPr(zc) : nullptr, *zi = zc ? vxGetPi(zc) : nullptr;
            const double *pr = pc ? vxGetPr(pc) : nullptr, *pi = pc ? vxGetPi(pc) : nullptr;
            const size_t cz = leadingComplexCount(zi, nz), cp = leadingComplexCount(pi, np);
            const int64_t inz = static_cast<int64_t>(nz), inp = static_cast<int64_t>(np);

            // Positions before -nz hold no input of this channel; they must
            // not carry values over from the previous channel.
            std::fill(work.begin(), work.begin() + (static_cast<int64_t>(front) - inz), 0.0);
            // w(s) := u(s - shift) for s = -nz ... Nt - 1: one copy when the
            // history covers the channel's delay and pole count, otherwise
            // the input missing from it reads 0.
            const int64_t shift = walkDelay(dly[c]) + (inp - inz);
            const int64_t first = static_cast<int64_t>(NI) - inz - shift;  // index of u(-nz - shift)
            if (shift >= 0 && first >= 0)
                copyVec(Nt + nz, ext.data() + first, w - inz);
            else
                ext.copyShifted(w, -inz, nt, shift);

            const size_t nsec = buildSections(zr, zi, nz, cz, pr, pi, np, cp, sections.data());
            // Stored states of the channel: rows NO - np onward of its column.
            const int64_t stateRow0 = static_cast<int64_t>(NO) - inp;
            auto stored = [&](int64_t idx) {
                const int64_t row = stateRow0 + idx;
                if (row < 0 || c >= cond.outputCols) return 0.0;
                return cond.output[static_cast<size_t>(row) + c * NO];
            };
            auto store = [&](int64_t idx, double value) {
                const int64_t row = stateRow0 + idx;
                if (outputOut && row >= 0) outputOut[static_cast<size_t>(row) + c * NO] = value;
            };
            int64_t stateIdx = 0;
            for (size_t q = 0; q < nsec; ++q) {
                const Section& sec = sections[q];
                const int64_t s0 = -inz + static_cast<int64_t>(sec.zerosTaken);
                if (sec.secondOrder) {
                    double x2 = w[s0 - 2], x1 = w[s0 - 1];
                    w[s0 - 2] = stored(stateIdx);
                    w[s0 - 1] = stored(stateIdx + 1);
                    for (int64_t s = s0; s < nt; ++s) {
                        const double x = w[s];
                        w[s] = ((sec.b1 * x1 + x2 * sec.b2) - (w[s - 1] * sec.a1 + w[s - 2] * sec.a2)) + x;
                        x2 = x1;
                        x1 = x;
                    }
                    store(stateIdx, w[s0 + nt - 2]);
                    store(stateIdx + 1, w[s0 + nt - 1]);
                    stateIdx += 2;
                } else {
                    double x1 = w[s0 - 1];
                    w[s0 - 1] = stored(stateIdx);
                    for (int64_t s = s0; s < nt; ++s) {
                        const double x = w[s];
                        w[s] = (x1 * sec.b1 - w[s - 1] * sec.a1) + x;
                        x1 = x;
                    }
                    store(stateIdx, w[s0 + nt - 1]);
                    stateIdx += 1;
                }
            }
            axpy(Nt, gain, w, Y + i * Nt);
        }
    }

    plhs[0] = Yarr;
    if (condOut) plhs[1] = condOut;
}
