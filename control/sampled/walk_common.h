// Pieces shared by the zero-pole-gain and transfer-function simulations:
// the extended input of one input and the conditions struct.
#pragma once

#include <algorithm>
#include <cstdint>

#include "call_allocator.h"
#include "dense_ops.h"
#include "read_args.h"
#include "xtn_api.h"

namespace sampled {

// Input j for tau = -NI ... Nt - 1: the "Input" history (oldest first) before
// sample 0, then U's column. Outside that range the input is 0.
class ExtendedInput {
public:
    ExtendedInput(size_t NI, size_t Nt) : NI_(NI), Nt_(Nt), v_(NI + Nt) {}
    void load(const double* history, size_t historyCols, size_t j, const double* U) {
        if (j < historyCols)
            std::copy(history + j * NI_, history + (j + 1) * NI_, v_.begin());
        else
            std::fill(v_.begin(), v_.begin() + NI_, 0.0);
        if (Nt_) std::copy(U + j * Nt_, U + (j + 1) * Nt_, v_.begin() + NI_);
    }
    double at(int64_t tau) const {
        return (tau >= -static_cast<int64_t>(NI_) && tau < static_cast<int64_t>(Nt_)) ? v_[tau + NI_] : 0.0;
    }
    // dst[s] := u(s - shift) for s = s0 ... s1 - 1 (dst indexed by s).
    void copyShifted(double* dst, int64_t s0, int64_t s1, int64_t shift) const {
        const int64_t lo = -static_cast<int64_t>(NI_) + shift, hi = static_cast<int64_t>(Nt_) + shift;
        int64_t s = s0;
        for (; s < s1 && s < lo; ++s) dst[s] = 0.0;
        for (; s < s1 && s < hi; ++s) dst[s] = v_[s - shift + NI_];
        for (; s < s1; ++s) dst[s] = 0.0;
    }
    // dst[s] += alpha * u(s - shift) for s = 0 ... Nt - 1, with the zero input
    // outside the known range added as a zero term as well.
    void axpyShifted(double* dst, double alpha, int64_t shift) const {
        if (alpha == 0.0) return;
        const int64_t n = static_cast<int64_t>(Nt_);
        const int64_t lo = std::clamp<int64_t>(shift - static_cast<int64_t>(NI_), 0, n);
        const int64_t hi = std::clamp<int64_t>(shift + n, lo, n);
        const int64_t offset = static_cast<int64_t>(NI_) - shift;  // u(s - shift) = v_[s + offset] for lo <= s < hi
        int64_t s = 0;
        for (; s < lo; ++s) dst[s] += alpha * 0.0;
        if (hi > lo) axpy(static_cast<size_t>(hi - lo), alpha, v_.data() + (lo + offset), dst + lo);
        for (s = hi; s < n; ++s) dst[s] += alpha * 0.0;
    }
    // dst[r] := u(Nt - NI + r) for r = 0 ... NI - 1: the last NI inputs, oldest
    // first, as the input conditions a following call continues from.
    void copyLast(double* dst) const {
        const int64_t nt = static_cast<int64_t>(Nt_), ni = static_cast<int64_t>(NI_);
        for (size_t r = 0; r < NI_; ++r) dst[r] = at(nt - ni + static_cast<int64_t>(r));
    }
    // The whole sequence, u(-NI) first.
    const double* data() const { return v_.data(); }
    size_t historyLength() const { return NI_; }

private:
    size_t NI_, Nt_;
    host::CallVector<double> v_;
};

struct Conditions {
    const double* input = nullptr;   // NI x inputCols
    size_t NI = 0, inputCols = 0;
    const double* output = nullptr;  // NO x outputCols
    size_t NO = 0, outputCols = 0;
};

inline Conditions readConditions(const vxArray* s) {
    const char* text = "Conditions must be a struct with the fields Input and Output.";
    const vxArray* in = requiredField(s, "Input", text);
    const vxArray* out = requiredField(s, "Output", text);
    Conditions c;
    c.NI = vxGetM(in);
    c.inputCols = vxGetN(in);
    if (!vxIsEmpty(in)) c.input = doubleData(in);
    c.NO = vxGetM(out);
    c.outputCols = vxGetN(out);
    if (!vxIsEmpty(out)) c.output = doubleData(out);
    if (!c.input) c.inputCols = 0;
    if (!c.output) c.outputCols = 0;
    return c;
}

// The outgoing struct: "Input" NI x m with the last NI values of every
// extended input, "Output" NO x nOutCols zero-filled for the caller to fill.
inline vxArray* createConditions(size_t NI, size_t m, size_t NO, size_t nOutCols, double*& inputOut,
                                 double*& outputOut) {
    const char* names[] = {"Input", "Output"};
    vxArray* s = vxCreateStructMatrix(1, 1, 2, names);
    vxArray* in = vxCreateDoubleMatrix(NI, m, vxREAL);
    vxArray* out = vxCreateDoubleMatrix(NO, nOutCols, vxREAL);
    inputOut = vxGetPr(in);
    outputOut = vxGetPr(out);
    vxSetFieldByNumber(s, 0, 0, in);
    vxSetFieldByNumber(s, 0, 1, out);
    return s;
}

}  // namespace sampled
