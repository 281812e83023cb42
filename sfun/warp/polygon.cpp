#include "warp/polygon.h"

#include <algorithm>
#include <cstdlib>

namespace warp {
namespace {

// int64 to int32 modulo 2^32. Only the large row step of an edge with
// r = 0 can leave int32 (q = 2^31 - 1), and such an edge never takes it.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The record of the edge from (startRow, startCol) to (endRow, endCol),
// startCol < endCol.
void writeRecord(int32_t* e, int32_t startRow, int32_t startCol, int32_t endRow, int32_t endCol) {
    const int64_t dCol = int64_t(endCol) - startCol;
    const int64_t D = std::llabs(int64_t(endRow) - startRow);
    const int64_t q = D / dCol, r = D % dCol;
    const int64_t sign = endRow < startRow ? -1 : 1;
    e[0] = 0;
    e[1] = startRow;
    e[2] = startCol;
    e[3] = endCol;
    e[4] = wrap32(dCol - 2 * r);
    e[5] = wrap32(sign * q);
    e[6] = wrap32(sign * (q + 1));
    e[7] = wrap32(r);
    e[8] = wrap32(r - dCol);
}

// A record of one column c at a fixed row (it is never stepped).
void writeColumnRecord(int32_t* e, int32_t row, int32_t c) {
    const int32_t record[kEdgeRecord] = {0, row, c, c, 1, 0, 1, 0, -1};
    std::copy(record, record + kEdgeRecord, e);
}

bool sameSteps(const int32_t* a, const int32_t* b) {
    return a[5] == b[5] && a[6] == b[6] && a[7] == b[7] && a[8] == b[8];
}

// The merged record takes its start (error, row, column) from `from`.
void takeStart(int32_t* into, const int32_t* from) {
    into[0] = from[0];
    into[1] = from[1];
    into[2] = from[2];
}

// Merges a record with equal steps that continues `into` on the right
// (extending it) or on the left (giving it its start); false when they do
// not meet.
bool merge(int32_t* into, const int32_t* from) {
    if (from[2] == into[3] + 1) {
        into[3] = from[3];
        return true;
    }
    if (into[2] == from[3] + 1) {
        takeStart(into, from);
        return true;
    }
    return false;
}

void markInvalid(int32_t* e) {
    e[2] = 1;
    e[3] = 0;
}

// Stable sort of n records by entry `key`: a record moves ahead only past
// records whose key is larger (the order of a bubble sort that swaps only
// on a smaller key), in linear time when the table is nearly sorted.
void sortRecords(int32_t* recs, int32_t n, int key) {
    for (int32_t i = 1; i < n; ++i) {
        int32_t* e = recs + kEdgeRecord * i;
        if (e[key] >= e[key - kEdgeRecord]) continue;
        int32_t held[kEdgeRecord];
        std::copy(e, e + kEdgeRecord, held);
        int32_t j = i;
        for (; j > 0 && held[key] < recs[kEdgeRecord * (j - 1) + key]; --j)
            std::copy(recs + kEdgeRecord * (j - 1), recs + kEdgeRecord * j, recs + kEdgeRecord * j);
        std::copy(held, held + kEdgeRecord, recs + kEdgeRecord * j);
    }
}

}  // namespace

void bresenhamAdvance(int32_t* e, int64_t m) {
    if (m <= 0) return;
    if (m == 1) {
        bresenhamStep(e);
        return;
    }
    // After k steps the error is e0 + k·r - B·dCol with B the number of
    // large steps so far, and it stays in (-dCol/2, dCol/2]; that range
    // fixes B. With F = e0 + m·r = a·dCol + b (0 <= b < dCol):
    // B = a + (2b > dCol).
    const int64_t r = e[7], dCol = int64_t(e[7]) - e[8];
    const int64_t F = e[0] + m * r;
    int64_t a = F / dCol, b = F % dCol;
    if (b < 0) {
        b += dCol;
        a -= 1;
    }
    const int64_t big = a + (2 * b > dCol ? 1 : 0);
    e[0] = static_cast<int32_t>(F - big * dCol);
    e[1] = static_cast<int32_t>(e[1] + (m - big) * int64_t(e[5]) + big * int64_t(e[6]));
    e[2] = static_cast<int32_t>(e[2] + m);
}

void Polygon::iniPolygonForced() {
    const int32_t n = numVertice, s = idxEdgeStart;
    if (n <= 0) {
        numEdge = 0;
        return;
    }
    const int32_t* v = vertices + 2 * int64_t(n) * polygonIdx;
    auto row = [v](int32_t k) { return v[2 * k]; };
    auto col = [v](int32_t k) { return v[2 * k + 1]; };
    int32_t* E = edges;

    // The trailing run of vertices in the last vertex's column closes the
    // polygon with vertical sides only; the walk stops at vertex 0.
    int32_t count = n, j = n - 2;
    while (j >= 0 && col(j) == col(n - 1)) {
        --count;
        --j;
    }
    int32_t edgesKept = 0, w = s;
    if (j >= 0) {
        bool prevDecreasing = col(n - 1) < col(j);
        // Two records merge only when they meet at one vertex: a vertical side
        // of non-zero length between them (skipped, it has no record) would be
        // lost in the merged record.
        bool trailingGap = false;
        for (int32_t k = j + 1; k < n - 1; ++k) trailingGap = trailingGap || row(k) != row(n - 1);
        bool gap = false, leadingGap = false;
        int32_t last = s;
        for (int32_t p = 0; p < count; ++p) {
            const int32_t prev = p == 0 ? n - 1 : p - 1, cur = p;
            if (col(prev) == col(cur)) {
                gap = gap || row(prev) != row(cur);
                continue;
            }
            const bool decreasing = col(cur) < col(prev);
            const int32_t a = decreasing ? cur : prev, b = decreasing ? prev : cur;
            int32_t* e = E + w;
            writeRecord(e, row(a), col(a), row(b), col(b));
            // The shared vertex counts once where the polygon passes through
            // it, for the edge that arrives there.
            if (decreasing && prevDecreasing)
                e[3] -= 1;
            else if (!decreasing && !prevDecreasing)
                bresenhamStep(e);

            const bool merged = w != last && !gap && sameSteps(E + last, e) && merge(E + last, e);
            if (!merged) {
                if (edgesKept == 0) leadingGap = gap;
                ++edgesKept;
                last = w;
            }
            gap = false;
            w = last + kEdgeRecord;
            prevDecreasing = decreasing;
        }
        // Closing merge of the last record into the first, across vertex 0.
        const bool closingGap = gap || leadingGap || trailingGap;
        if (last != s && !closingGap && sameSteps(E + last, E + s) && merge(E + s, E + last)) {
            --edgesKept;
            w -= kEdgeRecord;
        }
    }
    if (j < 0 && n >= 2) {
        // Every vertex in one column (a one-column or one-pixel region): its
        // top and bottom rows bound the column like the records of any
        // other polygon, so its pixels are foreground.
        int32_t top = row(0), bottom = row(0);
        for (int32_t k = 1; k < n; ++k) {
            top = std::min(top, row(k));
            bottom = std::max(bottom, row(k));
        }
        writeColumnRecord(E + s, top, col(0));
        writeColumnRecord(E + s + kEdgeRecord, bottom, col(0));
        edgesKept = 2;
        w = s + 2 * kEdgeRecord;
    }
    for (int32_t k = edgesKept; k < n; ++k) markInvalid(E + w + kEdgeRecord * (k - edgesKept));
    sortRecords(E + s, edgesKept, 2);
    numEdge = edgesKept;
}

void Polygon::iniPolygonUnForced() {
    const int64_t len = int64_t(kEdgeRecord) * numVertice;
    std::copy(bkEdges + idxEdgeStart, bkEdges + idxEdgeStart + len, edges + idxEdgeStart);
    int32_t k = 0;
    for (const int32_t* e = edges + idxEdgeStart; k < numVertice && e[2] <= e[3]; e += kEdgeRecord) ++k;
    numEdge = k;
}

void Polygon::backUp() const {
    const int64_t len = int64_t(kEdgeRecord) * numVertice;
    std::copy(edges + idxEdgeStart, edges + idxEdgeStart + len, bkEdges + idxEdgeStart);
}

void Polygon::saveState(std::vector<int32_t>& out) const {
    out.insert(out.end(), {numPolygon, numVertice, sizePt, polygonIdx, idxEdgeStart, numEdge, activeCol,
                           activeEdgeIdx, lastActiveEdgeIdx});
    const int64_t len = int64_t(kEdgeRecord) * std::max(numVertice, 0);
    out.insert(out.end(), edges + idxEdgeStart, edges + idxEdgeStart + len);
}

const int32_t* Polygon::restoreState(const int32_t* in) {
    int32_t* fields[] = {&numPolygon, &numVertice, &sizePt, &polygonIdx, &idxEdgeStart, &numEdge, &activeCol,
                         &activeEdgeIdx, &lastActiveEdgeIdx};
    for (int32_t* f : fields) *f = *in++;
    const int64_t len = int64_t(kEdgeRecord) * std::max(numVertice, 0);
    std::copy(in, in + len, edges + idxEdgeStart);
    return in + len;
}

void Polygon::moveToColumn(int32_t c) {
    const int32_t s = idxEdgeStart;
    int32_t* E = edges;
    lastActiveEdgeIdx = s;
    int32_t kept = 0, active = 0, w = s;
    for (int32_t i = 0; i < numEdge; ++i) {
        int32_t* e = E + s + kEdgeRecord * i;
        if (c > e[3]) continue;  // ended
        if (e[2] <= c) {
            bresenhamAdvance(e, int64_t(c) - e[2]);
            lastActiveEdgeIdx += kEdgeRecord;
            ++active;
        }
        if (e != E + w) std::copy(e, e + kEdgeRecord, E + w);
        w += kEdgeRecord;
        ++kept;
    }
    numEdge = kept;
    // The records start sorted by column, so the active ones form the front
    // of the table; they are kept sorted by row among themselves.
    if (active > 1) sortRecords(E + s, active, 1);
    activeEdgeIdx = s;
    activeCol = c;
}

void Polygon::nextPolygon() {
    idxEdgeStart += kEdgeRecord * numVertice;
    polygonIdx = numVertice > 0 && polygonIdx < sizePt / numVertice - 1 ? polygonIdx + 1 : 0;
}

void Polygon::nextPolygonWithRewind() {
    nextPolygon();
    if (int64_t(idxEdgeStart) >= int64_t(numPolygon) * numVertice * kEdgeRecord) resetCursors();
}

int32_t Polygon::firstColumn() const {
    if (numVertice <= 0) return 1;
    const int32_t* e = current();
    int32_t first = e[2];
    for (int32_t i = 1; i < numEdge; ++i) first = std::min(first, e[kEdgeRecord * i + 2]);
    return first;
}

int32_t Polygon::lastColumn() const {
    if (numVertice <= 0) return 0;
    const int32_t* e = current();
    int32_t last = e[3];
    for (int32_t i = 1; i < numEdge; ++i) last = std::max(last, e[kEdgeRecord * i + 3]);
    return last;
}

}  // namespace warp
