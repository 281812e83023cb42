// Checks, work copies, scaling and the compound matrix [B A; D C] of a
// state-space system (A, B, C, D[, E]), shared by nullroots and genrank.
#pragma once

#include "control_numerics.h"
#include "xtn_api.h"

namespace system_matrices {

// How a caller departs from the common argument checks.
struct CheckRules {
    int maxOutputs;       // more outputs raise "Too many outputs requested."
    bool refuseE;         // any non-empty E is refused (after its size check)
    bool nanTolAccepted;  // a NaN tolerance passes the range check
};

// Dimensions of a checked system: n states, m inputs, p outputs.
struct Dims {
    int n, m, p;
};

// The argument checks in their fixed order; raises and does not return on
// failure. Inputs: A, B, C, D, E, tol.
Dims checkSystemMatrices(int nlhs, int nrhs, const vxArray* prhs[], const CheckRules& rules);

// Whether any of the first count inputs holds imaginary data.
bool anyComplex(const vxArray* const* arrays, int count);

// Column-major work copies with leading dimension max(1, rows), from the
// host allocator: real data only, or interleaved complex.
double* realCopy(const vxArray* X);
fcomplex* complexCopy(const vxArray* X);

// Largest absolute entries ("M" norm) of the four blocks; nA includes +1.
struct Norms {
    double nA, nB, nC, nD;
};
template <class Elem>
Norms systemNorms(const Elem* A, const Elem* B, const Elem* C, const Elem* D, const Dims& d);

// Scales B, C and D in place by the factors that computeSystemScaling
// derives from the norms (A is not scaled).
template <class Elem>
void scaleSystemMatrices(Elem* B, Elem* C, Elem* D, const Dims& d, const Norms& nrm);

// S = [B A; D C], (n + p) x (m + n), leading dimension n + p, from the host
// allocator (zero-filled, at least one element).
template <class Elem>
Elem* assembleSystemMatrix(const Elem* A, const Elem* B, const Elem* C, const Elem* D, const Dims& d);

}  // namespace system_matrices
