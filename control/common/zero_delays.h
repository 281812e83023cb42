// Internal delays of length 0. Such a delay feeds its signal back at the
// same instant (w_i = z_i), which is an algebraic loop, not a delay line: the
// simulations solve that loop once per model, before they run, and then run
// only the delays of positive length.
#pragma once

#include <cstddef>

#include "call_allocator.h"

namespace zero_delays {

// The error the control functions raise when the loop is singular.
constexpr const char* kSingularId = "control:SingularDelayLoop";
constexpr const char* kSingularText = "The internal delays of length 0 form a singular algebraic loop.";

// A model held as one column-major system matrix
//   S = [A B1 B2; C1 D11 D12; C2 D21 D22]  (leading dimension ld)
// with `head` rows (states, then outputs) before the nd rows of the delayed
// signals z, and `lead` columns (states, then inputs) before the nd columns
// of the fed-back signals w. zero[i] marks delay i as of length 0.
//
// With Z the marked delays and K every other column, the loop
//   w_Z = z_Z = S[Z, K] v_K + S[Z, Z] w_Z
// gives w_Z = M^-1 S[Z, K] v_K with M = I - S[Z, Z], so that
//   S' = S[R, K] + S[R, Z] M^-1 S[Z, K]
// is the same model without those delays. Its columns are the `lead`
// columns, then the kept delays in order; its rows are the `head` rows, then
// (with keepClosedRows) the closed delays' rows, which give z_Z = w_Z, then
// the kept delays' rows. `out` receives S' with as many rows as it has.
//
// Returns false, leaving `out` as it was, when M is singular: exactly, or so
// nearly that its reciprocal condition number in the 1-norm is below the
// machine epsilon.
bool closeSystemMatrix(const double* S, size_t ld, size_t head, size_t lead, size_t nd,
                       const host::CallVector<bool>& zero, bool keepClosedRows, host::CallVector<double>& out);

// A discrete model as four column-major blocks: a (nx x nx), b (nx x nu+nd,
// the inputs first), c (ny+nd x nx, the outputs first), d (ny+nd x nu+nd).
struct Blocks {
    size_t nx = 0, nu = 0, ny = 0, nd = 0;
    host::CallVector<double> a, b, c, d;
};

// closeSystemMatrix for a model given as blocks (any of which may be null
// when it has no elements); the closed model, with only the kept delays,
// goes to `out`. False when the loop is singular.
bool closeBlocks(size_t nx, size_t nu, size_t ny, size_t nd, const double* a, const double* b, const double* c,
                 const double* d, const host::CallVector<bool>& zero, Blocks& out);

}  // namespace zero_delays
