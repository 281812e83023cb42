// X = M^-1 b and W = C M^-1 for a split bidiagonal M without factorising it,
// with the rounding-error bound beta2 of the response C X.
//
// M (n x n, leading dimension n, n >= 2) has split index k (0 or 2 .. n-1):
// rows i < k hold only M(i, i) and M(i, i+1), row k is zero left of the
// diagonal, rows i > k hold only M(i, i-1) and M(i, i); those band entries
// are nonzero. b is zero but for b_k != 0. C is p x n (leading dimension p),
// X has n entries, W is p x n (leading dimension p; untouched when p = 0).
#pragma once

#include "complex_rules.h"

namespace freqresp {

void solveSplitBidiagonal(int n, int p, int k, const cplx* M, const cplx* b, const cplx* C,
                          cplx* X, cplx* W, double* beta2);

}  // namespace freqresp
