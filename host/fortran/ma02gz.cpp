// Column interchanges of a complex matrix, in the interface of the library
// routine that Debian's SLICOT 5.0 lacks.
#include <utility>

#include "fortran/slicot.h"

extern "C" void host_ma02gz_(const int* m, fcomplex* a, const int* lda, const int* k1,
                             const int* k2, const int* ipiv, const int* incx) {
    const int rows = *m, ld = *lda, first = *k1, last = *k2, inc = *incx;
    if (rows <= 0 || first > last || (inc != 1 && inc != -1)) return;
    auto swapColumns = [&](int k) {
        int p = ipiv[k - 1];
        if (p == k) return;
        fcomplex* ck = a + static_cast<ptrdiff_t>(k - 1) * ld;
        fcomplex* cp = a + static_cast<ptrdiff_t>(p - 1) * ld;
        for (int i = 0; i < rows; ++i) std::swap(ck[i], cp[i]);
    };
    if (inc == 1)
        for (int k = first; k <= last; ++k) swapColumns(k);
    else
        for (int k = last; k >= first; --k) swapColumns(k);
}
