#include "warp/scan_line.h"

#include <algorithm>

namespace warp {

void ScanLineBase::setViewPort(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol) {
    firstOutRow = firstRow;
    firstOutCol = firstCol;
    lastOutRow = lastRow;
    lastOutCol = lastCol;
    firstValidRow = firstRow;
    lastValidRow = lastRow;
    firstOutRowMinusOne = firstRow - 1;
    lastOutRowPlusOne = lastRow + 1;
}

void ScanLineBase::startLayer(int32_t firstCol, int32_t lastCol, Polygon* boundary) {
    firstValidCol = firstCol;
    lastValidCol = lastCol;
    if (firstValidCol < firstOutCol) {
        firstValidCol = firstOutCol;
        isClipped = 1;
    }
    if (lastValidCol > lastOutCol) {
        lastValidCol = lastOutCol;
        isClipped = 1;
    }
    if (boundary) boundary->moveToColumn(firstValidCol);
    polygon->moveToColumn(firstValidCol);
    activeCol = firstOutCol;
    resetColumnStates();
}

void ScanLineBase::saveWalkState(std::vector<int32_t>& out) const {
    out.insert(out.end(), {firstOutRow, firstOutCol, lastOutRow, lastOutCol, firstOutRowMinusOne, lastOutRowPlusOne,
                           firstValidCol, firstValidRow, lastValidCol, lastValidRow, activeCol, lastSeparator,
                           isForegroundScanLine, isClipped, hasInputPixBeforeOutput, hasInputPixBelowOutput});
    polygon->saveState(out);
}

const int32_t* ScanLineBase::restoreWalkState(const int32_t* in) {
    int32_t* fields[] = {&firstOutRow,         &firstOutCol,       &lastOutRow,    &lastOutCol,
                         &firstOutRowMinusOne, &lastOutRowPlusOne, &firstValidCol, &firstValidRow,
                         &lastValidCol,        &lastValidRow,      &activeCol,     &lastSeparator};
    for (int32_t* f : fields) *f = *in++;
    uint8_t* flags[] = {&isForegroundScanLine, &isClipped, &hasInputPixBeforeOutput, &hasInputPixBelowOutput};
    for (uint8_t* f : flags) *f = static_cast<uint8_t>(*in++);
    return polygon->restoreState(in);
}

void ScanLineBase::skipToColumn(int32_t c) {
    // Columns before the first valid one leave the layer's start as it is;
    // the walk moves the polygons on at the end of each valid column.
    if (c > firstValidCol && c <= lastValidCol) {
        moveColumnsTo(c);
        resetColumnStates();
    }
    activeCol = c;
}

Polygon* ScanLineBase::ownCopy(const Polygon& p, int k) {
    std::vector<int32_t>& table = ownTables[k];
    table.assign(size_t(std::max(p.numPolygon, 1)) * size_t(std::max(p.numVertice, 0)) * kEdgeRecord, 0);
    Polygon* copy = new Polygon(p);
    copy->edges = table.data();
    copy->bkEdges = nullptr;
    return copy;
}

Run ScanLineBase::getScanLine() {
    Run run{isForegroundScanLine != 0, activeCol, 0, 0};
    int32_t firstRow, lastRow;
    if (activeCol < firstValidCol || activeCol > lastValidCol) {
        // Outside the layer's columns: one background run.
        firstRow = firstOutRow;
        lastRow = lastOutRow;
        ++activeCol;
    } else if (!polygon->hasSeparator()) {
        // The last run of the column.
        firstRow = lastSeparator + 1;
        lastRow = lastOutRow;
        nextColumn();
        resetColumnStates();
        ++activeCol;
    } else {
        int32_t r = polygon->takeSeparator();
        if (!isForegroundScanLine) {
            // Up to the polygon's boundary. A separator at or above the first
            // output row means the polygon reaches the top edge of the view
            // port (also when it lies exactly on that row).
            firstRow = lastSeparator + 1;
            if (r > firstOutRow && r <= lastOutRow) {
                lastRow = r - 1;
                lastSeparator = r;
            } else if (r > lastOutRow) {
                lastRow = lastOutRow;
                lastSeparator = lastOutRowPlusOne;
                if (hasInputPixBelowOutput) isClipped = 1;
            } else {
                lastRow = firstOutRowMinusOne;
                lastSeparator = firstOutRow;
                if (hasInputPixBeforeOutput) isClipped = 1;
            }
        } else {
            // Inside the polygon, both separator rows included. Separators
            // equal to the closing row r that follow it pair up among
            // themselves and go with it; one left over reopens the polygon
            // at r (it touches itself there), and the run goes on to the
            // next separator.
            for (;;) {
                int32_t equal = 0;
                while (polygon->hasSeparator() && polygon->peekSeparator() == r) {
                    polygon->takeSeparator();
                    ++equal;
                }
                if (equal % 2 == 0 || !polygon->hasSeparator()) break;
                r = polygon->takeSeparator();
            }
            firstRow = lastSeparator;
            if (r > lastOutRow) {
                lastRow = lastOutRow;
                if (hasInputPixBelowOutput) isClipped = 1;
                lastSeparator = lastOutRow;
            } else {
                lastRow = r;
                lastSeparator = r;
            }
        }
        isForegroundScanLine = !isForegroundScanLine;
    }
    firstRow = std::max(firstRow, firstOutRow);
    if (lastRow > lastOutRow)
        lastRow = lastOutRow;
    else if (lastRow < firstRow)
        lastRow = firstRow - 1;
    run.firstRow = firstRow;
    run.lastRow = lastRow;
    return run;
}

// ---- Whole image --------------------------------------------------------------------------

void ScanLine::iniLayer() {
    polygon->resetLayerCursors();
    // With a constant transform the layer's table was built at block start.
    if (polygon->bkEdges)
        polygon->iniPolygonUnForced();
    else
        polygon->iniPolygonForced();
    startLayer(polygon->firstColumn(), polygon->lastColumn(), nullptr);
}

std::unique_ptr<ScanLineBase> ScanLine::twin() const {
    std::unique_ptr<ScanLine> t(new ScanLine(nullptr));
    t->polygon = t->ownCopy(*polygon, 0);
    return t;
}

void ScanLine::reset() {
    isClipped = 0;
    polygon->resetCursors();
}

// ---- Regions of interest ------------------------------------------------------------------

void ScanLineROI::iniLayer() {
    for (Polygon* p : {polygonBdy, polygon}) {
        p->resetLayerCursors();
        p->iniPolygonForced();
        if (p->bkEdges) p->backUp();
    }
    startLayer(std::max(polygonBdy->firstColumn(), polygon->firstColumn()),
               std::min(polygonBdy->lastColumn(), polygon->lastColumn()), polygonBdy);
}

std::unique_ptr<ScanLineBase> ScanLineROI::twin() const {
    std::unique_ptr<ScanLineROI> t(new ScanLineROI(nullptr, nullptr));
    t->polygon = t->ownCopy(*polygon, 0);
    t->polygonBdy = t->ownCopy(*polygonBdy, 1);
    return t;
}

void ScanLineROI::reset() {
    isClipped = 0;
    polygonBdy->resetCursors();
    polygon->resetCursors();
}

// The mapped image's rows in this column: its boundary's two separators.
// Fewer than two are left only past the layer's last valid column, where
// nothing reads these fields.
void ScanLineROI::resetColumnStates() {
    clearColumnState();
    Polygon& b = *polygonBdy;
    if (b.activeEdgeIdx + kEdgeRecord >= b.lastActiveEdgeIdx) return;
    const int32_t top = b.takeSeparator();
    hasInputPixBeforeOutput = top < firstOutRow;
    firstValidRow = hasInputPixBeforeOutput ? firstOutRow : top;
    const int32_t bottom = b.takeSeparator();
    hasInputPixBelowOutput = bottom > lastOutRow;
    lastValidRow = hasInputPixBelowOutput ? lastOutRow : bottom;
}

}  // namespace warp
