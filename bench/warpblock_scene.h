// Pieces of the geometric-transform block's benchmarks: numbers written as
// dialog literals, a polygon region, the maps the peers are given and the
// block's transformation of each.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline std::string number(double x) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// A hexagon around the image's centre reaching 80 % of the way to its edges,
// one vertex after another as (row, column).
inline std::string hexagon(int rows, int cols) {
    std::string s = "[";
    for (int k = 0; k < 6; ++k) {
        const double t = 3.14159265358979 * k / 3;
        s += number(std::round(rows / 2.0 + 0.4 * rows * std::sin(t))) + "; " +
             number(std::round(cols / 2.0 + 0.4 * cols * std::cos(t))) + (k == 5 ? "]" : "; ");
    }
    return s;
}

// The peers' map from output (x, y) to input (x, y) pixel centres, both
// counted from 0 (x the column). The projective map tilts the image
// mildly; the affine one turns, shears and scales it about its centre. The
// peer scripts compute the same values with the same operations.
struct PeerMap {
    double M[3][3];
};

inline PeerMap peerMap(bool affine, int rows, int cols) {
    if (!affine) return {{{1.02, 0.05, -20}, {0.03, 0.98, 15}, {2e-5, 1e-5, 1.0}}};
    const double cx = (cols - 1) / 2.0, cy = (rows - 1) / 2.0;
    return {{{1.0397314, 0.1592651, cx - (1.0397314 * cx + 0.1592651 * cy)},
             {-0.1208437, 1.0291523, cy - (-0.1208437 * cx + 1.0291523 * cy)},
             {0, 0, 1}}};
}

// The block's transformation from input to output (row, column, 1): the
// inverse of the peer's map written in (row, column) order, for a
// projective map up to scale (its adjugate). L0..L8 row by row.
struct BlockTransform {
    double L[9];
};

inline BlockTransform blockTransform(const PeerMap& m, bool affine) {
    const double(&M)[3][3] = m.M;
    const double I[9] = {M[1][1], M[1][0], M[1][2], M[0][1], M[0][0], M[0][2], M[2][1], M[2][0], M[2][2]};
    if (affine) {
        const double det = I[0] * I[4] - I[1] * I[3];
        return {{I[4] / det, -I[1] / det, (I[1] * I[5] - I[2] * I[4]) / det, -I[3] / det, I[0] / det,
                 (I[2] * I[3] - I[0] * I[5]) / det, 0, 0, 1}};
    }
    return {{I[4] * I[8] - I[5] * I[7], I[2] * I[7] - I[1] * I[8], I[1] * I[5] - I[2] * I[4],
             I[5] * I[6] - I[3] * I[8], I[0] * I[8] - I[2] * I[6], I[2] * I[3] - I[0] * I[5],
             I[3] * I[7] - I[4] * I[6], I[1] * I[6] - I[0] * I[7], I[0] * I[4] - I[1] * I[3]}};
}

// The zero-based dialog literal of the transformation: 2-by-3 when affine,
// else 3-by-3.
inline std::string transformLiteral(const BlockTransform& t, bool affine) {
    const int n = affine ? 6 : 9;
    std::string s = "[";
    for (int k = 0; k < n; ++k) s += number(t.L[k]) + (k == n - 1 ? "]" : k % 3 == 2 ? "; " : " ");
    return s;
}
