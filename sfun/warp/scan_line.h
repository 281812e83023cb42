// Scan lines of the geometric-transform block: they cut the output view port,
// column by column from the first to the last output column, into
// alternating background and foreground runs at the separators of the
// layer's polygon (polygon.h).
//
// ScanLine (whole-image mode): the only polygon is the mapped input image's
// boundary. ScanLineROI (rectangle and polygon regions): the foreground comes
// from the region's polygon; the boundary polygon limits the columns and
// tells, per column, whether input pixels lie above or below the view port.
// Both record whether the view port cut off part of a layer (isClipped,
// accumulated over the layers of one step).
//
// Per step the driver calls reset, then per layer iniLayer, getScanLine
// until activeCol passes lastOutCol, and nextLayer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "warp/polygon.h"

namespace warp {

// One run of the walk: rows firstRow..lastRow of column col (empty when
// lastRow = firstRow - 1).
struct Run {
    bool isForeground;
    int32_t col;
    int32_t firstRow;
    int32_t lastRow;
};

class ScanLineBase {
public:
    virtual void nextLayer() = 0;
    virtual void iniLayer() = 0;
    virtual void reset() = 0;
    virtual Polygon* getPolygonBdy() = 0;
    virtual ~ScanLineBase() { delete polygon; }
    virtual void resetColumnStates() = 0;
    virtual void nextColumn() = 0;

    // The next run of the walk; advances it.
    Run getScanLine();

    // The state a walk reads and changes: the fields below and the
    // polygons' (Polygon::saveState). saveWalkState appends it to `out`;
    // restoreWalkState sets it from what saveWalkState wrote.
    virtual void saveWalkState(std::vector<int32_t>& out) const;
    virtual const int32_t* restoreWalkState(const int32_t* in);

    // A scan line of the same kind whose polygons step record tables of its
    // own, as large as this one's. Set by restoreWalkState to a state this
    // one saved at its layer's start, and moved by skipToColumn, it walks
    // some of the layer's columns on another thread while this one walks
    // them all.
    virtual std::unique_ptr<ScanLineBase> twin() const = 0;
    // Moves a scan line at its layer's start (as iniLayer leaves it) to
    // column c, at or after the first output column, as the walk reaches
    // it: the runs of that column and of the later ones are the walk's.
    // The polygons jump to the column at once (Bresenham steps taken
    // together give the rows single steps give).
    void skipToColumn(int32_t c);

    // The output view port, inclusive, and the rows just outside it.
    void setViewPort(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol);

    Polygon* polygon;  // owned: the boundary (ScanLine) or the region (ScanLineROI)
    int32_t firstOutRow = 0, firstOutCol = 0, lastOutRow = -1, lastOutCol = -1;
    int32_t firstOutRowMinusOne = -1, lastOutRowPlusOne = 0;
    int32_t firstValidCol = 1;  // columns of the current layer that can hold foreground
    int32_t firstValidRow = 0;  // ScanLineROI: mapped image's rows in the column, clipped
    int32_t lastValidCol = 0;
    int32_t lastValidRow = -1;
    int32_t activeCol = 0;
    int32_t lastSeparator = -1;  // the row that ended the previous run of the column
    uint8_t isForegroundScanLine = 0;
    uint8_t isClipped = 0;
    uint8_t hasInputPixBeforeOutput = 1;
    uint8_t hasInputPixBelowOutput = 1;

protected:
    explicit ScanLineBase(Polygon* polygon) : polygon(polygon) {}
    // Starts the walk of a layer whose polygons span columns firstCol to
    // lastCol: clamps them to the view port, noting the clip, and moves the
    // boundary (when given) and the main polygon to the first column.
    void startLayer(int32_t firstCol, int32_t lastCol, Polygon* boundary);
    void clearColumnState() {
        isForegroundScanLine = 0;
        lastSeparator = firstOutRowMinusOne;
    }
    // Moves the polygons' records to column c.
    virtual void moveColumnsTo(int32_t c) = 0;
    // A twin's polygon: a copy of p stepping record table `k` of the twin's own.
    Polygon* ownCopy(const Polygon& p, int k);

private:
    std::vector<int32_t> ownTables[2];  // a twin's record tables
};

class ScanLine : public ScanLineBase {
public:
    explicit ScanLine(Polygon* boundary) : ScanLineBase(boundary) {}
    void nextLayer() override { polygon->nextPolygon(); }
    void iniLayer() override;
    void reset() override;
    Polygon* getPolygonBdy() override { return polygon; }
    void resetColumnStates() override { clearColumnState(); }
    void nextColumn() override { polygon->moveToColumn(polygon->activeCol + 1); }
    std::unique_ptr<ScanLineBase> twin() const override;

protected:
    void moveColumnsTo(int32_t c) override { polygon->moveToColumn(c); }
};

class ScanLineROI : public ScanLineBase {
public:
    ScanLineROI(Polygon* region, Polygon* boundary) : ScanLineBase(region), polygonBdy(boundary) {}
    ~ScanLineROI() override { delete polygonBdy; }
    void nextLayer() override {
        polygonBdy->nextPolygonWithRewind();
        polygon->nextPolygon();
    }
    void iniLayer() override;
    void reset() override;
    Polygon* getPolygonBdy() override { return polygonBdy; }
    void resetColumnStates() override;
    void nextColumn() override {
        polygon->moveToColumn(polygon->activeCol + 1);
        polygonBdy->moveToColumn(polygonBdy->activeCol + 1);
    }
    void saveWalkState(std::vector<int32_t>& out) const override {
        ScanLineBase::saveWalkState(out);
        polygonBdy->saveState(out);
    }
    const int32_t* restoreWalkState(const int32_t* in) override {
        return polygonBdy->restoreState(ScanLineBase::restoreWalkState(in));
    }
    std::unique_ptr<ScanLineBase> twin() const override;

    Polygon* polygonBdy;  // owned

protected:
    void moveColumnsTo(int32_t c) override {
        polygon->moveToColumn(c);
        polygonBdy->moveToColumn(c);
    }
};

}  // namespace warp
