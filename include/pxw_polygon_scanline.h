// Scan-line code generators of the geometric-transform block: emit, on
// request by name, the walk of the output window layer by layer, column by
// column and, inside a column, in runs of rows that lie alternately outside
// and inside the layer's polygon. The runs are those of the simulation's scan
// lines (sfun/warp/scan_line.h): same cuts at the window, same clipping flag.
//
// Routine names ("option"): GetScanLine, NextLayer, Reset, IniLayer,
// IsMoreLayer, IsMoreScanLine.
//
// CGScanLine walks the mapped image boundary (one layer per transform);
// CGScanLineROI walks the mapped regions (one layer per region) within the
// columns and rows that the mapped image boundary of the matching transform
// covers.
#pragma once

#include <cstdio>
#include <string>

#include "pxw_inline_generator.h"
#include "pxw_polygon.h"

#define PXW_SCANLINE_AT "../../include/pxw_polygon_scanline", __LINE__

class CGScanLineBase : public PxwInlineGenerator {
public:
    using F = DSPCG::ConstructionFacade;
    using IdxRef = F::IdxRef;

    // The polygon is not owned; every reference is a variable of the
    // function being generated.
    CGScanLineBase(const F& facade, CGPolygon* polygon, IdxRef firstOutRow, IdxRef firstOutCol, IdxRef lastOutRow,
                   IdxRef lastOutCol, IdxRef firstOutRowMinusOne, IdxRef lastOutRowPlusOne, IdxRef firstValidCol,
                   IdxRef firstValidRow, IdxRef lastValidCol, IdxRef lastValidRow, IdxRef activeCol,
                   IdxRef lastSeparator, IdxRef isForegroundScanLine, IdxRef isClipped,
                   IdxRef hasInputPixBeforeOutput, IdxRef hasInputPixBelowOutput, IdxRef isForeground, IdxRef col,
                   IdxRef firstRow, IdxRef lastRow, IdxRef isMore, IdxRef polygonCol, IdxRef polygonSeparator)
        : PxwInlineGenerator(facade),
          polygon(polygon),
          firstOutRow(firstOutRow),
          firstOutCol(firstOutCol),
          lastOutRow(lastOutRow),
          lastOutCol(lastOutCol),
          firstOutRowMinusOne(firstOutRowMinusOne),
          lastOutRowPlusOne(lastOutRowPlusOne),
          firstValidCol(firstValidCol),
          firstValidRow(firstValidRow),
          lastValidCol(lastValidCol),
          lastValidRow(lastValidRow),
          activeCol(activeCol),
          lastSeparator(lastSeparator),
          isForegroundScanLine(isForegroundScanLine),
          isClipped(isClipped),
          hasInputPixBeforeOutput(hasInputPixBeforeOutput),
          hasInputPixBelowOutput(hasInputPixBelowOutput),
          isForeground(isForeground),
          col(col),
          firstRow(firstRow),
          lastRow(lastRow),
          isMore(isMore),
          polygonCol(polygonCol),
          polygonSeparator(polygonSeparator) {}

    void generate() override {
        if (option == "GetScanLine") {
            getScanLine();
        } else if (option == "NextLayer") {
            nextLayer();
        } else if (option == "Reset") {
            reset();
        } else if (option == "IniLayer") {
            iniLayer();
        } else if (option == "IsMoreLayer") {
            request(polygon, "IsMorePolygon");
        } else if (option == "IsMoreScanLine") {
            append(isMore = (activeCol <= lastOutCol), PXW_SCANLINE_AT);
        } else {
            std::puts("\nError: Invalid option in the generate() function.");
        }
    }

    virtual void reset() = 0;
    virtual void iniLayer() = 0;
    virtual void nextLayer() = 0;
    // The boundary polygon (the mapped input image); emits nothing.
    virtual CGPolygon* getPolygonGenerator() = 0;
    // The state of a new column, appended where the caller stands.
    virtual void iniColumnStates() = 0;
    // Steps the polygon (or polygons) to the next column, appended in place.
    virtual void nextColumn() = 0;

    CGPolygon* polygon;
    IdxRef firstOutRow;
    IdxRef firstOutCol;
    IdxRef lastOutRow;
    IdxRef lastOutCol;
    IdxRef firstOutRowMinusOne;
    IdxRef lastOutRowPlusOne;
    IdxRef firstValidCol;
    IdxRef firstValidRow;
    IdxRef lastValidCol;
    IdxRef lastValidRow;
    IdxRef activeCol;
    IdxRef lastSeparator;
    IdxRef isForegroundScanLine;
    IdxRef isClipped;
    IdxRef hasInputPixBeforeOutput;
    IdxRef hasInputPixBelowOutput;
    IdxRef isForeground;
    IdxRef col;
    IdxRef firstRow;
    IdxRef lastRow;
    IdxRef isMore;
    IdxRef polygonCol;
    IdxRef polygonSeparator;

protected:
    // The body of routine `name` of polygon p, in place.
    void request(CGPolygon* p, const char* name) {
        p->option = name;
        p->constructInline(*this);
    }

    // Clamp the layer's last and first columns to the output window,
    // noting the clip.
    void clampLastValidColumn() {
        beginIf(lastValidCol > lastOutCol, PXW_SCANLINE_AT);
        append(lastValidCol = lastOutCol, PXW_SCANLINE_AT);
        append(isClipped = 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }
    void clampFirstValidColumn() {
        beginIf(firstValidCol < firstOutCol, PXW_SCANLINE_AT);
        append(firstValidCol = firstOutCol, PXW_SCANLINE_AT);
        append(isClipped = 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }

    void resetColumn() {
        append(isForegroundScanLine = 0, PXW_SCANLINE_AT);
        append(lastSeparator = firstOutRowMinusOne, PXW_SCANLINE_AT);
    }

private:
    // The next run of the walk into isForeground, col, firstRow, lastRow.
    void getScanLine() {
        append("Get a string of pixels", PXW_SCANLINE_AT);
        IdxRef curSeparator = localIdxVar(sint32T(), "curSeparator");
        IdxRef nextSeparator = localIdxVar(sint32T(), "nextSeparator");
        append(isForeground = isForegroundScanLine, PXW_SCANLINE_AT);
        append(col = activeCol, PXW_SCANLINE_AT);
        beginIf(logicalCondition((activeCol >= firstValidCol) && (activeCol <= lastValidCol)), PXW_SCANLINE_AT);
        request(polygon, "IsMoreSeparator");
        beginIf(isMore == 1, PXW_SCANLINE_AT);
        request(polygon, "GetAndAdvanceSeparator");
        append(curSeparator = polygonSeparator, PXW_SCANLINE_AT);
        beginIf(isForegroundScanLine, PXW_SCANLINE_AT);
        foregroundEnd(curSeparator, nextSeparator);
        append(firstRow = lastSeparator, PXW_SCANLINE_AT);
        beginIf(curSeparator <= lastOutRow, PXW_SCANLINE_AT);
        append(lastRow = curSeparator, PXW_SCANLINE_AT);
        append(lastSeparator = curSeparator, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(lastRow = lastOutRow, PXW_SCANLINE_AT);
        setClippedIf(hasInputPixBelowOutput);
        append(lastSeparator = lastOutRow, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(firstRow = lastSeparator + 1, PXW_SCANLINE_AT);
        beginIf(logicalCondition((curSeparator > firstOutRow) && (curSeparator <= lastOutRow)), PXW_SCANLINE_AT);
        append(lastRow = curSeparator - 1, PXW_SCANLINE_AT);
        append(lastSeparator = curSeparator, PXW_SCANLINE_AT);
        beginElseIf(curSeparator <= firstOutRow, PXW_SCANLINE_AT);
        append(lastRow = firstOutRowMinusOne, PXW_SCANLINE_AT);
        append(lastSeparator = firstOutRow, PXW_SCANLINE_AT);
        setClippedIf(hasInputPixBeforeOutput);
        beginElse(PXW_SCANLINE_AT);
        append(lastRow = lastOutRow, PXW_SCANLINE_AT);
        append(lastSeparator = lastOutRowPlusOne, PXW_SCANLINE_AT);
        setClippedIf(hasInputPixBelowOutput);
        endIf(PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        append(isForegroundScanLine = !isForegroundScanLine, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append("Reset states and move to the next column.", PXW_SCANLINE_AT);
        append(firstRow = lastSeparator + 1, PXW_SCANLINE_AT);
        append(lastRow = lastOutRow, PXW_SCANLINE_AT);
        nextColumn();
        iniColumnStates();
        append(activeCol = activeCol + 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(firstRow = firstOutRow, PXW_SCANLINE_AT);
        append(lastRow = lastOutRow, PXW_SCANLINE_AT);
        append(activeCol = activeCol + 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        beginIf(firstRow < firstOutRow, PXW_SCANLINE_AT);
        append(firstRow = firstOutRow, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        beginIf(lastRow > lastOutRow, PXW_SCANLINE_AT);
        append(lastRow = lastOutRow, PXW_SCANLINE_AT);
        beginElseIf(lastRow < firstRow, PXW_SCANLINE_AT);
        append(lastRow = firstRow - 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }

    // The separator that closes a foreground run. Separators equal to the
    // one consumed (curSeparator) pair up among themselves and go with it;
    // an odd one left over reopens the polygon on that row (the boundary
    // touches itself there), and the run goes on to the next separator.
    void foregroundEnd(const IdxRef& curSeparator, const IdxRef& nextSeparator) {
        IdxRef isReopened = localIdxVar(boolT(), "isReopened");
        append(isReopened = 1, PXW_SCANLINE_AT);
        beginWhile(isReopened == 1, PXW_SCANLINE_AT);
        append(isReopened = 0, PXW_SCANLINE_AT);
        peekSeparator(nextSeparator);
        beginWhile(logicalCondition((isMore == 1) && (curSeparator == nextSeparator)), PXW_SCANLINE_AT);
        request(polygon, "GetAndAdvanceSeparator");
        append(curSeparator = polygonSeparator, PXW_SCANLINE_AT);
        append(isReopened = !isReopened, PXW_SCANLINE_AT);
        peekSeparator(nextSeparator);
        endWhile(PXW_SCANLINE_AT);
        beginIf(logicalCondition((isReopened == 1) && (isMore == 1)), PXW_SCANLINE_AT);
        request(polygon, "GetAndAdvanceSeparator");
        append(curSeparator = polygonSeparator, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(isReopened = 0, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        endWhile(PXW_SCANLINE_AT);
    }

    // isMore = a separator is left; when it is, nextSeparator = its row.
    void peekSeparator(const IdxRef& nextSeparator) {
        request(polygon, "IsMoreSeparator");
        beginIf(isMore == 1, PXW_SCANLINE_AT);
        request(polygon, "GetSeparator");
        append(nextSeparator = polygonSeparator, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }

    void setClippedIf(const IdxRef& hasInputPix) {
        beginIf(hasInputPix == 1, PXW_SCANLINE_AT);
        append(isClipped = 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }
};

// Whole image: the layers are the mapped image boundaries, one per transform.
class CGScanLine : public CGScanLineBase {
public:
    using CGScanLineBase::CGScanLineBase;

    void reset() override {
        append("Reset scanline states.", PXW_SCANLINE_AT);
        append(isClipped = 0, PXW_SCANLINE_AT);
        append(hasInputPixBeforeOutput = 1, PXW_SCANLINE_AT);
        append(hasInputPixBelowOutput = 1, PXW_SCANLINE_AT);
        request(polygon, "Reset");
    }

    void iniLayer() override {
        append("Initialize the scanline.", PXW_SCANLINE_AT);
        request(polygon, "IniPolygonUnForced");
        request(polygon, "GetLastCol");
        append(lastValidCol = polygonCol, PXW_SCANLINE_AT);
        clampLastValidColumn();
        request(polygon, "GetFirstCol");
        append(firstValidCol = polygonCol, PXW_SCANLINE_AT);
        clampFirstValidColumn();
        append(polygonCol = firstValidCol, PXW_SCANLINE_AT);
        request(polygon, "MoveToColumn");
        append(activeCol = firstOutCol, PXW_SCANLINE_AT);
        iniColumnStates();
    }

    void nextLayer() override { request(polygon, "NextPolygon"); }
    CGPolygon* getPolygonGenerator() override { return polygon; }
    void iniColumnStates() override { resetColumn(); }
    void nextColumn() override { request(polygon, "NextColumn"); }
};

// Regions of interest: the layers are the mapped regions; the boundary
// polygon of the matching transform limits the columns and tells, per
// column, whether input pixels lie above or below the window.
class CGScanLineROI : public CGScanLineBase {
public:
    // The base's arguments, then the boundary polygon and its column and
    // separator variables.
    CGScanLineROI(const F& facade, CGPolygon* polygon, IdxRef firstOutRow, IdxRef firstOutCol, IdxRef lastOutRow,
                  IdxRef lastOutCol, IdxRef firstOutRowMinusOne, IdxRef lastOutRowPlusOne, IdxRef firstValidCol,
                  IdxRef firstValidRow, IdxRef lastValidCol, IdxRef lastValidRow, IdxRef activeCol,
                  IdxRef lastSeparator, IdxRef isForegroundScanLine, IdxRef isClipped,
                  IdxRef hasInputPixBeforeOutput, IdxRef hasInputPixBelowOutput, IdxRef isForeground, IdxRef col,
                  IdxRef firstRow, IdxRef lastRow, IdxRef isMore, IdxRef polygonCol, IdxRef polygonSeparator,
                  CGPolygon* polygonBdy, IdxRef colBdy, IdxRef separatorBdy)
        : CGScanLineBase(facade, polygon, firstOutRow, firstOutCol, lastOutRow, lastOutCol, firstOutRowMinusOne,
                         lastOutRowPlusOne, firstValidCol, firstValidRow, lastValidCol, lastValidRow, activeCol,
                         lastSeparator, isForegroundScanLine, isClipped, hasInputPixBeforeOutput,
                         hasInputPixBelowOutput, isForeground, col, firstRow, lastRow, isMore, polygonCol,
                         polygonSeparator),
          polygonBdy(polygonBdy),
          colBdy(colBdy),
          separatorBdy(separatorBdy) {}

    void reset() override {
        append("Reset scanline states.", PXW_SCANLINE_AT);
        append(isClipped = 0, PXW_SCANLINE_AT);
        request(polygonBdy, "Reset");
        request(polygon, "Reset");
    }

    void iniLayer() override {
        append("Initialize the scanline.", PXW_SCANLINE_AT);
        both("IniPolygonUnForced");
        both("GetLastCol");
        beginIf(polygonCol < colBdy, PXW_SCANLINE_AT);
        append(lastValidCol = polygonCol, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(lastValidCol = colBdy, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        clampLastValidColumn();
        both("GetFirstCol");
        beginIf(polygonCol > colBdy, PXW_SCANLINE_AT);
        append(firstValidCol = polygonCol, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(firstValidCol = colBdy, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        clampFirstValidColumn();
        append(colBdy = firstValidCol, PXW_SCANLINE_AT);
        append(polygonCol = firstValidCol, PXW_SCANLINE_AT);
        both("MoveToColumn");
        append(activeCol = firstOutCol, PXW_SCANLINE_AT);
        iniColumnStates();
    }

    void nextLayer() override {
        request(polygonBdy, "NextPolygonWithRewind");
        request(polygon, "NextPolygon");
    }
    CGPolygon* getPolygonGenerator() override { return polygonBdy; }

    // The boundary's first two separators of the column are the first and
    // the last row of the mapped input image in it.
    void iniColumnStates() override {
        append("Initialize states for Scan Line with ROI.", PXW_SCANLINE_AT);
        resetColumn();
        request(polygonBdy, "GetAndAdvanceSeparator");
        append(firstValidRow = separatorBdy, PXW_SCANLINE_AT);
        beginIf(firstValidRow >= firstOutRow, PXW_SCANLINE_AT);
        append(hasInputPixBeforeOutput = 0, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(hasInputPixBeforeOutput = 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
        request(polygonBdy, "GetAndAdvanceSeparator");
        append(lastValidRow = separatorBdy, PXW_SCANLINE_AT);
        beginIf(lastValidRow <= lastOutRow, PXW_SCANLINE_AT);
        append(hasInputPixBelowOutput = 0, PXW_SCANLINE_AT);
        beginElse(PXW_SCANLINE_AT);
        append(hasInputPixBelowOutput = 1, PXW_SCANLINE_AT);
        endIf(PXW_SCANLINE_AT);
    }

    void nextColumn() override {
        request(polygon, "NextColumn");
        request(polygonBdy, "NextColumn");
    }

    CGPolygon* polygonBdy;
    IdxRef colBdy;
    IdxRef separatorBdy;

private:
    // The same routine of the boundary polygon, then of the region's.
    void both(const char* name) {
        request(polygonBdy, name);
        request(polygon, name);
    }
};
