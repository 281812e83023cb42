// Polygon edge tables of the geometric-transform block.
//
// A mapped polygon (the input image's boundary or a region of interest)
// arrives as rounded vertices, interleaved int32 (row, column) pairs that go
// round the polygon; the last vertex joins the first. A Polygon turns them
// into Bresenham edge records in an int32 work vector and steps the records
// from column to column, so that after moveToColumn(c) the rows of the active
// records, in ascending order, are where the boundary crosses column c (the
// separators of that column).
//
// Edge record: 9 int32 entries; an edge runs from its start vertex (smaller
// column) to its end vertex. With dCol = end column - start column (>= 1),
// D = |end row - start row|, q = D div dCol, r = D mod dCol:
//   0  error accumulator, 0 when written
//   1  row at the current column
//   2  current column (valid while entry 2 <= entry 3)
//   3  last column
//   4  decision threshold dCol - 2r
//   5  small row step q      } negated when the edge goes to smaller rows
//   6  large row step q + 1  }
//   7  error increment of the small step, r
//   8  error increment of the large step, r - dCol
// A slot without an edge holds entry 2 = 1, entry 3 = 0. Vertical sides get
// no record, except that a polygon lying wholly in one column gets two
// one-column records at its top and bottom rows. A vertex's column counts
// once for the boundary when the polygon passes through it (for the edge
// that arrives at it) and twice when the polygon turns there, so every
// column holds an even number of separators. Consecutive records with equal
// steps that meet at one vertex (collinear edges) are merged into one.
//
// The arrays are work vectors; the Polygon does not own them. Entries are
// stepped in int64 where a product or a doubled value could leave int32:
// vertices are pixel positions in [-2^30, 2^30), so every stored entry fits.
#pragma once

#include <cstdint>
#include <vector>

namespace warp {

enum { kEdgeRecord = 9 };

struct Polygon {
    int32_t* vertices;          // (row, column) pairs of the current polygon
    int32_t* edges;             // numVertice record slots per polygon, polygon after polygon
    int32_t* bkEdges;           // backup table of the same layout, or null
    int32_t numPolygon;         // layers the table serves
    int32_t numVertice;         // vertices per polygon = record slots per polygon
    int32_t sizePt;             // vertices held in the vertex buffer (one polygon)
    int32_t polygonIdx;         // polygon of the vertex buffer in use; stays 0
    int32_t idxEdgeStart;       // first entry of the current polygon's records
    int32_t numEdge;            // valid records of the current polygon
    int32_t activeCol;          // column the records were last moved to
    int32_t activeEdgeIdx;      // entry of the next separator's record
    int32_t lastActiveEdgeIdx;  // entry just past the last active record

    // Builds the current polygon's records from its vertices.
    void iniPolygonForced();
    // Restores the current polygon's records from the backup table.
    void iniPolygonUnForced();
    // Steps the live records to column c (dropping those that ended) and
    // sorts the active ones by row.
    void moveToColumn(int32_t c);
    void nextPolygon();
    // nextPolygon, back to the first polygon (all cursors 0) after the last.
    void nextPolygonWithRewind();
    // Zeroes the cursors of a layer, or of the whole table.
    void resetLayerCursors() {
        numEdge = 0;
        activeCol = 0;
        activeEdgeIdx = 0;
        lastActiveEdgeIdx = 0;
    }
    void resetCursors() {
        idxEdgeStart = 0;
        polygonIdx = 0;
        resetLayerCursors();
    }

    // The separators of the active column, in ascending order.
    bool hasSeparator() const { return activeEdgeIdx < lastActiveEdgeIdx; }
    int32_t peekSeparator() const { return edges[activeEdgeIdx + 1]; }
    int32_t takeSeparator() {
        const int32_t row = edges[activeEdgeIdx + 1];
        activeEdgeIdx += kEdgeRecord;
        return row;
    }

    // Smallest start column and largest end column of the valid records,
    // read from the first record on (1 and 0 without valid records).
    int32_t firstColumn() const;
    int32_t lastColumn() const;

    // Copies the current polygon's record slots into the backup table.
    void backUp() const;
    // The sizes, the cursors and the current polygon's record slots, which
    // a walk reads and steps: appended to `out`, and set again from what
    // saveState wrote (returning the entry past it).
    void saveState(std::vector<int32_t>& out) const;
    const int32_t* restoreState(const int32_t* in);
    int32_t* current() const { return edges + idxEdgeStart; }
};

// One Bresenham step: the record moves one column right.
inline void bresenhamStep(int32_t* e) {
    e[2] += 1;
    if (int64_t(e[4]) < 2 * int64_t(e[0])) {
        e[0] += e[8];
        e[1] += e[6];
    } else {
        e[0] += e[7];
        e[1] += e[5];
    }
}

// m Bresenham steps at once (m >= 0), with the same result as m single
// steps. A vertex far outside the view port would otherwise cost one step per
// column between it and the view port.
void bresenhamAdvance(int32_t* e, int64_t m);

}  // namespace warp
