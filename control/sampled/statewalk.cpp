// statewalk: simulation of one discrete-time state-space model with input,
// output and internal delays over a given input sequence, from and to a
// conditions struct (state and delay-line contents) so that a simulation can
// be continued by a later call.
#include <algorithm>

#include "call_allocator.h"
#include "dense_ops.h"
#include "read_args.h"
#include "xtn_api.h"
#include "zero_delays.h"

namespace {

using namespace sampled;

const char* const kConditionsText = "Conditions must be a struct with the fields State, Input, Output and Internal.";

const vxArray* cellField(const vxArray* s, const char* name) {
    const vxArray* f = requiredField(s, name, kConditionsText);
    if (!vxIsCell(f)) xtnErrMsgIdAndTxt("control:InputArguments", "%s", kConditionsText);
    return f;
}

// Contents of one delay line (a column of its length, oldest value first).
struct Line {
    size_t length = 0;
    const double* old = nullptr;  // incoming contents
    double* out = nullptr;        // outgoing contents
};

host::CallVector<Line> readLines(const vxArray* cells) {
    host::CallVector<Line> lines(vxGetM(cells));
    for (size_t i = 0; i < lines.size(); ++i) {
        const vxArray* a = vxGetCell(cells, i);
        if (isEmptyOrNull(a)) continue;
        lines[i].old = doubleData(a);
        lines[i].length = vxGetM(a);
    }
    return lines;
}

// Replaces the N samples of x (at the given stride) by the first N values of
// the sequence old[0 .. L-1], x, and writes the last L values of that
// sequence to out: x delayed by L samples, fed from the line.
void shiftDelayLine(size_t N, double* x, size_t stride, size_t L, const double* old, double* out) {
    if (N > L) {
        copyVec(L, x + (N - L) * stride, out, stride, 1);
        for (size_t t = N - 1; t >= L; --t) x[t * stride] = x[(t - L) * stride];
        copyVec(L, old, x, 1, stride);
    } else {
        copyVec(N, x, out + (L - N), stride, 1);
        copyVec(N, old, x, 1, stride);
        copyVec(L - N, old + N, out);
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 7) xtnErrMsgIdAndTxt("control:InputArguments", "Not enough input arguments.");
    if (nlhs > 3) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many output arguments.");

    const vxArray* cond = prhs[6];
    const vxArray* stateIn = requiredField(cond, "State", kConditionsText);
    const vxArray* inCells = cellField(cond, "Input");
    const vxArray* outCells = cellField(cond, "Output");
    const vxArray* intCells = cellField(cond, "Internal");
    const size_t nu = vxGetM(inCells), ny = vxGetM(outCells), ndGiven = vxGetM(intCells);

    const vxArray *A = prhs[0], *B = prhs[1], *C = prhs[2], *D = prhs[3], *E = prhs[4], *U = prhs[5];
    const size_t nx = vxGetN(A);
    if (vxGetM(A) != nx) sizeError("A matrix must be square.");
    if (vxGetM(B) != nx || vxGetN(B) != ndGiven + nu) sizeError("A, B, D have incompatible dimensions.");
    if (vxGetM(C) != ndGiven + ny || vxGetN(C) != nx) sizeError("A, C, D have incompatible dimensions.");
    if (vxGetM(D) != ndGiven + ny || vxGetN(D) != ndGiven + nu) sizeError("B, C, D have incompatible dimensions.");
    if (vxGetM(E) != 0 || vxGetN(E) != 0)
        xtnErrMsgIdAndTxt("control:InputArguments", "Not supported for descriptor models.");
    if (vxGetM(U) != nu) sizeError("U must have as many columns as B.");
    const double *a = doubleData(A), *b = doubleData(B), *c = doubleData(C), *d = doubleData(D);
    const double* u0 = doubleData(U);
    if (vxGetNumberOfElements(stateIn) != nx) sizeError("State must have as many entries as A has columns.");
    const double* x0 = nx ? doubleData(stateIn) : nullptr;
    const size_t Nt = vxGetN(U);

    host::CallVector<Line> inLines = readLines(inCells), outLines = readLines(outCells), intLines = readLines(intCells);

    // A line of length 0 delays nothing: its loop is closed into the
    // matrices, which then have nd delay channels, one per line that runs.
    size_t nd = ndGiven;
    host::CallVector<bool> zero(nd);
    for (size_t i = 0; i < nd; ++i) zero[i] = intLines[i].length == 0;
    zero_delays::Blocks closed;
    if (std::find(zero.begin(), zero.end(), true) != zero.end()) {
        if (!zero_delays::closeBlocks(nx, nu, ny, nd, a, b, c, d, zero, closed))
            xtnErrMsgIdAndTxt(zero_delays::kSingularId, "%s", zero_delays::kSingularText);
        a = closed.a.data();
        b = closed.b.data();
        c = closed.c.data();
        d = closed.d.data();
        nd = closed.nd;
    }

    // The outgoing conditions, with lines of the incoming lengths.
    const char* names[] = {"State", "Input", "Output", "Internal"};
    vxArray* condOut = vxCreateStructMatrix(1, 1, 4, names);
    vxArray* stateOut = vxCreateDoubleMatrix(nx, 1, vxREAL);
    vxSetFieldByNumber(condOut, 0, 0, stateOut);
    host::CallVector<Line>* groups[3] = {&inLines, &outLines, &intLines};
    for (int g = 0; g < 3; ++g) {
        vxArray* cells = vxCreateCellMatrix(groups[g]->size(), 1);
        for (size_t i = 0; i < groups[g]->size(); ++i) {
            Line& l = (*groups[g])[i];
            vxArray* col = vxCreateDoubleMatrix(l.length, 1, vxREAL);
            l.out = vxGetPr(col);
            vxSetCell(cells, i, col);
        }
        vxSetFieldByNumber(condOut, 0, g + 1, cells);
    }

    host::CallVector<double> x(x0, x0 + nx), xk(nx);
    const double* u = u0;
    host::CallVector<double> uDelayed;
    bool anyInputDelay = false;
    for (const Line& l : inLines) anyInputDelay = anyInputDelay || l.length > 0;
    if (anyInputDelay) {
        uDelayed.assign(u0, u0 + nu * Nt);  // the caller's U stays as it is
        for (size_t i = 0; i < nu; ++i)
            if (inLines[i].length)
                shiftDelayLine(Nt, uDelayed.data() + i, nu, inLines[i].length, inLines[i].old, inLines[i].out);
        u = uDelayed.data();
    }

    vxArray* Yarr = vxCreateDoubleMatrix(ny, Nt, vxREAL);
    double* Y = vxGetPr(Yarr);
    vxArray* Xarr = nlhs >= 3 ? vxCreateDoubleMatrix(nx, Nt, vxREAL) : nullptr;
    double* X = Xarr ? vxGetPr(Xarr) : nullptr;

    // Internal lines run in the outgoing cells, loaded with the incoming
    // contents (oldest first) so that a following call continues them.
    for (Line& l : intLines) std::copy(l.old, l.old + l.length, l.out);
    // Only the lines of positive length run.
    intLines.erase(std::remove_if(intLines.begin(), intLines.end(), [](const Line& l) { return l.length == 0; }),
                   intLines.end());
    host::CallVector<size_t> pos(nd, 0);
    host::CallVector<double> v(nu + nd), z(ny + nd);

    for (size_t k = 0; k < Nt; ++k) {
        const double* uk = u + k * nu;
        double* y = Y + k * ny;
        if (nd == 0) {
            if (nx == 0) {
                if (nu > 0 && ny > 0) gemvN(ny, nu, d, ny, uk, 0.0, y);
                continue;
            }
            copyVec(nx, x.data(), xk.data());
            if (X) copyVec(nx, xk.data(), X + k * nx);
            gemvN(nx, nx, a, nx, xk.data(), 0.0, x.data());
            if (nu > 0) gemvN(nx, nu, b, nx, uk, 1.0, x.data());
            if (ny > 0) {
                gemvN(ny, nx, c, ny, xk.data(), 0.0, y);
                if (nu > 0) gemvN(ny, nu, d, ny, uk, 1.0, y);
            }
            continue;
        }
        std::copy(uk, uk + nu, v.begin());
        for (size_t i = 0; i < nd; ++i) v[nu + i] = intLines[i].out[pos[i]];
        const size_t nz = ny + nd, nv = nu + nd;
        if (nx == 0) {
            gemvN(nz, nv, d, nz, v.data(), 0.0, z.data());
        } else {
            copyVec(nx, x.data(), xk.data());
            if (X) copyVec(nx, xk.data(), X + k * nx);
            gemvN(nx, nx, a, nx, xk.data(), 0.0, x.data());
            gemvN(nx, nv, b, nx, v.data(), 1.0, x.data());
            gemvN(nz, nx, c, nz, xk.data(), 0.0, z.data());
            gemvN(nz, nv, d, nz, v.data(), 1.0, z.data());
        }
        std::copy(z.begin(), z.begin() + ny, y);
        for (size_t i = 0; i < nd; ++i) {
            intLines[i].out[pos[i]] = z[ny + i];
            pos[i] = (pos[i] + 1) % intLines[i].length;
        }
    }

    // Lines leave oldest value first.
    host::CallVector<double> scratch;
    for (size_t i = 0; i < nd; ++i) {
        Line& l = intLines[i];
        if (l.length < 2 || pos[i] == 0) continue;
        scratch.assign(l.out, l.out + l.length);
        for (size_t q = 0; q < l.length; ++q) l.out[q] = scratch[(q + pos[i]) % l.length];
    }
    // The state after the last sample: a following call starts from it.
    std::copy(x.begin(), x.end(), vxGetPr(stateOut));

    for (size_t i = 0; i < ny; ++i)
        if (outLines[i].length) shiftDelayLine(Nt, Y + i, ny, outLines[i].length, outLines[i].old, outLines[i].out);

    plhs[0] = Yarr;
    if (nlhs >= 2) {
        plhs[1] = condOut;
    } else {
        vxDestroyArray(condOut);
    }
    if (Xarr) plhs[2] = Xarr;
}
