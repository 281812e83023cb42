// Where the work of one column run goes besides the output image: the point
// buffer DW_PTS, which the map fills and the interpolation reads, and the
// scratch work vectors the map and the interpolation leave their last
// values in. On the simulator's thread these are the block's work vectors;
// a frame spread over worker threads gives each worker copies of its own and
// afterwards takes the values the last run in walk order left into the work
// vectors, so they end as after one pass in order.
#pragma once

#include <cstdint>

// What a run wrote into the scratch vectors, as bits of RunBuffers::wrote.
enum : uint32_t {
    kWroteRunStart = 1,  // cdt[0..1]; cdtCoeff[0..1] too when the map has it
    kWroteSearch = 2,    // cdt[2..5] and cdtCoeff[2..5] (approximated map's sub-range search)
    kWroteWeights = 4,   // the window weights in rowCoeff and colCoeff
};

template <class T>
struct RunBuffers {
    T* pts = nullptr;  // DW_PTS: (row, column) of each pixel of the run
    int32_t ptsLength = 0;
    T* cdt = nullptr;       // DW_CDTARRAY
    T* cdtCoeff = nullptr;  // DW_CDTCOEFF, the approximated map's only
    T* rowCoeff = nullptr;  // DW_ROWCOEFF, bilinear and bicubic only
    T* colCoeff = nullptr;  // DW_COLCOEFF
    int32_t weights = 0;    // elements of rowCoeff and of colCoeff a run writes
    // The approximated map's sub-range length, which each run hands to the
    // next: in before the run, out after it.
    int32_t rowRange = 0;
    // The approximated map's search alone: the sub-range length advances
    // as in the full run, and no point but each sub-range's first is written.
    bool searchOnly = false;
    uint32_t wrote = 0;  // kWrote* bits, or-ed in by every run
};

// The points of a run whose input locations change linearly along the
// column (an affine map's): the first (row, column) at start, each next the
// previous plus step, accumulated in T; `count` points.
template <class T>
void linearPoints(T* pts, int64_t count, const T* start, const T* step) {
    T row = start[0], column = start[1];
    pts[0] = row;
    pts[1] = column;
    for (int64_t k = 1; k < count; ++k) {
        row = row + step[0];
        column = column + step[1];
        pts[2 * k] = row;
        pts[2 * k + 1] = column;
    }
}
