// A rasteriser of the geometric-transform block's polygons for its tests,
// written apart from the block's edge tables: per column, every polygon
// edge's row is evaluated directly (the nearest row of the exact line, halves
// toward the edge's left end), a vertex's column counted for the edge that
// arrives at it, and for both edges where the polygon turns; a pixel is
// foreground between the 1st and 2nd, 3rd and 4th ... of those rows. A
// polygon lying in one column covers that column between its extreme rows.
//
// The layer functions also give what the view port cut off (the block's
// clipping flag): columns beyond it, and in each drawn column a pair of
// rows starting at or above the first row or reaching below the last row
// (for a region layer, only where the mapped image has input pixels above,
// respectively below, the view port in that column).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace warp_raster {

struct Pt {
    int64_t r, c;
};
using Shape = std::vector<Pt>;

struct ViewPort {
    int32_t firstRow, firstCol, lastRow, lastCol;
};

inline int sign(int64_t v) { return (v > 0) - (v < 0); }

// Row of the edge a-b at column c.
inline int64_t edgeRow(Pt a, Pt b, int64_t c) {
    const Pt s = a.c < b.c ? a : b, t = a.c < b.c ? b : a;
    const __int128 k = c - s.c, D = t.r > s.r ? t.r - s.r : s.r - t.r, dCol = t.c - s.c;
    const int64_t off = int64_t((2 * k * D + dCol - 1) / (2 * dCol));
    return t.r < s.r ? s.r - off : s.r + off;
}

// The separator rows of column c, ascending.
inline std::vector<int64_t> separators(const Shape& P, int64_t c) {
    const size_t n = P.size();
    std::vector<std::pair<size_t, size_t>> E;  // non-vertical sides, in order round the polygon
    for (size_t i = 0; i < n; ++i)
        if (P[i].c != P[(i + 1) % n].c) E.push_back({i, (i + 1) % n});
    std::vector<int64_t> rows;
    if (E.empty()) {
        if (c == P[0].c) {
            int64_t lo = P[0].r, hi = P[0].r;
            for (const Pt& p : P) lo = std::min(lo, p.r), hi = std::max(hi, p.r);
            rows = {lo, hi};
        }
        return rows;
    }
    for (size_t k = 0; k < E.size(); ++k) {
        const Pt from = P[E[k].first], to = P[E[k].second];
        const auto& prev = E[(k + E.size() - 1) % E.size()];
        const bool turns = sign(to.c - from.c) != sign(P[prev.second].c - P[prev.first].c);
        const int64_t lo = std::min(from.c, to.c), hi = std::max(from.c, to.c);
        if ((c > lo && c < hi) || c == to.c || (c == from.c && turns)) rows.push_back(edgeRow(from, to, c));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline bool inside(const std::vector<int64_t>& seps, int64_t row) {
    for (size_t i = 0; i + 1 < seps.size(); i += 2)
        if (row >= seps[i] && row <= seps[i + 1]) return true;
    return false;
}

inline int64_t minCol(const Shape& P) {
    int64_t v = P[0].c;
    for (const Pt& p : P) v = std::min(v, p.c);
    return v;
}
inline int64_t maxCol(const Shape& P) {
    int64_t v = P[0].c;
    for (const Pt& p : P) v = std::max(v, p.c);
    return v;
}

// Foreground pixels as (row, column), column after column, rows ascending.
using Pixels = std::vector<std::pair<int64_t, int64_t>>;

struct Layer {
    Pixels foreground;
    bool clipped = false;
};

// A whole-image layer: the mapped image's boundary is the polygon.
inline Layer wholeImageLayer(const Shape& P, const ViewPort& vp) {
    Layer w;
    const int64_t first = std::max<int64_t>(minCol(P), vp.firstCol), last = std::min<int64_t>(maxCol(P), vp.lastCol);
    w.clipped = minCol(P) < vp.firstCol || maxCol(P) > vp.lastCol;
    for (int64_t c = first; c <= last; ++c) {
        const auto seps = separators(P, c);
        for (size_t i = 0; i + 1 < seps.size(); i += 2)
            w.clipped = w.clipped || seps[i] <= vp.firstRow || seps[i] > vp.lastRow || seps[i + 1] > vp.lastRow;
        for (int64_t r = vp.firstRow; r <= vp.lastRow; ++r)
            if (inside(seps, r)) w.foreground.push_back({r, c});
    }
    return w;
}

// A region layer: the region's foreground within the columns it shares with
// the mapped image.
inline Layer regionLayer(const Shape& region, const Shape& image, const ViewPort& vp) {
    Layer w;
    const int64_t lo = std::max(minCol(region), minCol(image)), hi = std::min(maxCol(region), maxCol(image));
    w.clipped = lo < vp.firstCol || hi > vp.lastCol;
    for (int64_t c = std::max<int64_t>(lo, vp.firstCol); c <= std::min<int64_t>(hi, vp.lastCol); ++c) {
        const auto bdy = separators(image, c), seps = separators(region, c);
        const bool above = bdy.size() >= 2 && bdy[0] < vp.firstRow, below = bdy.size() >= 2 && bdy[1] > vp.lastRow;
        for (size_t i = 0; i + 1 < seps.size(); i += 2)
            w.clipped = w.clipped || (above && seps[i] <= vp.firstRow) ||
                        (below && (seps[i] > vp.lastRow || seps[i + 1] > vp.lastRow));
        for (int64_t r = vp.firstRow; r <= vp.lastRow; ++r)
            if (inside(seps, r)) w.foreground.push_back({r, c});
    }
    return w;
}

}  // namespace warp_raster
