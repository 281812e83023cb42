// Workspace sizes of the SLICOT routines that installed SLICOT 5.0 refuses
// to size with LDWORK = -1.
#include <algorithm>
#include <cmath>

#include "fortran/slicot.h"
#include "fortran_errors.h"

namespace host {

namespace {
const char* routineName(SlicotRoutine r) {
    switch (r) {
        case SlicotRoutine::SB04MD: return "SB04MD";
        case SlicotRoutine::SB04QD: return "SB04QD";
        case SlicotRoutine::SB03MD: return "SB03MD";
        case SlicotRoutine::SG03AD: return "SG03AD";
        case SlicotRoutine::SB03OD: return "SB03OD";
        case SlicotRoutine::SG03BD: return "SG03BD";
        case SlicotRoutine::MB03XD: return "MB03XD";
    }
    return "";
}
}  // namespace

int slicotMinimumWorkspace(SlicotRoutine r, int n, int m) {
    // 64-bit arithmetic: n^2 terms of large orders must not wrap before the
    // allocation refuses them.
    const long long N = std::max(n, 0), M = std::max(m, 0);
    long long w = 1;
    switch (r) {
        case SlicotRoutine::SB04MD: w = std::max({2 * N * N + 8 * N, 5 * M, N + M}); break;
        case SlicotRoutine::SB04QD: w = std::max({2 * N * N + 9 * N, 5 * M, N + M}); break;
        case SlicotRoutine::SB03MD: w = std::max(N * N, 3 * N); break;
        case SlicotRoutine::SG03AD: w = 4 * N; break;
        case SlicotRoutine::SB03OD: w = 4 * N + std::min(M, N); break;
        case SlicotRoutine::SG03BD: w = std::max(4 * N, 6 * N - 6); break;
        case SlicotRoutine::MB03XD: w = std::max(8 * N, N * N + 7 * N); break;
    }
    w = std::max(w, 1LL);
    return w > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(w);
}

int slicotWorkspace(SlicotRoutine r, int n, int m, int queryInfo, double queryWork) {
    if (queryInfo < 0) discardXerbla(routineName(r));
    int minimum = slicotMinimumWorkspace(r, n, m);
    // A refused query may leave DWORK(1) as the caller set it (0) or, like
    // MB03XD, fill it in; a granted one returns the optimal size there.
    if (std::isfinite(queryWork) && queryWork > minimum && queryWork < 2147483647.0)
        return static_cast<int>(queryWork);
    return minimum;
}

}  // namespace host
