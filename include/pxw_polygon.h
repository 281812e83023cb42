// Polygon code generator of the geometric-transform block: emits, on request
// by name, the routines that turn a mapped polygon (the input image's
// boundary or a region of interest) into a table of Bresenham edge records
// and walk that table column by column. The emitted code keeps the records in
// the layout of the simulation's polygon tables (sfun/warp/polygon.h) and
// leaves the same entries in them, so that generated code and simulation
// cut every column at the same rows.
//
// Routine names ("option"): Reset, IniPolygonForced, IniPolygonUnForced,
// GetFirstCol, GetLastCol, MoveToColumn, NextColumn, NextPolygon,
// NextPolygonWithRewind, IsMorePolygon, IsMoreSeparator,
// GetAndAdvanceSeparator, GetSeparator.
//
// Edge record: nine int32 elements of `edge` at base b, addressed as element
// b + field: 0 err, 1 rowCur, 2 colCur, 3 colEnd, 4 errLimit,
// 5 rowStepShort, 6 rowStepLong, 7 errIncShort, 8 errIncLong. A record is
// valid while colCur <= colEnd; a free slot holds colCur 1, colEnd 0.
#pragma once

#include <cstdio>
#include <string>

#include "pxw_inline_generator.h"

#define PXW_POLYGON_AT "../../include/pxw_polygon", __LINE__

class CGPolygon : public PxwInlineGenerator {
public:
    using F = DSPCG::ConstructionFacade;
    using IdxRef = F::IdxRef;
    using IdxVal = F::IdxVal;

    // Fields of an edge record.
    static constexpr int kErr = 0, kRowCur = 1, kColCur = 2, kColEnd = 3, kErrLimit = 4, kRowStepShort = 5,
                         kRowStepLong = 6, kErrIncShort = 7, kErrIncLong = 8;
    static constexpr int kRecord = 9;

    // Every reference is a variable or work vector of the function being
    // generated; the generator only emits code that reads and writes them.
    CGPolygon(const F& facade, IdxRef vertice, IdxRef edge, IdxRef bkEdge, IdxRef numPolygon, IdxRef numVertice,
              IdxRef sizePt, bool hasBkEdge, IdxRef idxPtStart, IdxRef idxEdgeStart, IdxRef numEdge,
              IdxRef activeCol, IdxRef activeEdgeIdx, IdxRef lastActiveEdgeIdx, IdxRef isMore, IdxRef col,
              IdxRef separator)
        : PxwInlineGenerator(facade),
          vertice(vertice),
          edge(edge),
          bkEdge(bkEdge),
          numPolygon(numPolygon),
          numVertice(numVertice),
          sizePt(sizePt),
          hasBkEdge(hasBkEdge),
          idxPtStart(idxPtStart),
          idxEdgeStart(idxEdgeStart),
          numEdge(numEdge),
          activeCol(activeCol),
          activeEdgeIdx(activeEdgeIdx),
          lastActiveEdgeIdx(lastActiveEdgeIdx),
          isMore(isMore),
          col(col),
          separator(separator) {}

    void generate() override {
        if (option == "Reset") {
            reset();
        } else if (option == "IniPolygonForced") {
            IdxRef rslt = localIdxVar(boolT(), "rslt");
            convertVerticesToBoundaries(rslt);
            if (hasBkEdge) copyEdges(edge, bkEdge, idxEdgeStart, numVertice);
        } else if (option == "IniPolygonUnForced") {
            iniPolygonUnForced();
        } else if (option == "GetFirstCol") {
            getColumnLimit(kColCur);
        } else if (option == "GetLastCol") {
            getColumnLimit(kColEnd);
        } else if (option == "MoveToColumn") {
            moveToColumn(col);
        } else if (option == "NextColumn") {
            moveToColumn(activeCol + 1);
        } else if (option == "NextPolygon") {
            nextPolygon();
        } else if (option == "NextPolygonWithRewind") {
            nextPolygon();
            isMorePolygon();
            beginIf(isMore == 0, PXW_POLYGON_AT);
            reset();
            endIf(PXW_POLYGON_AT);
        } else if (option == "IsMorePolygon") {
            isMorePolygon();
        } else if (option == "IsMoreSeparator") {
            append(isMore = (activeEdgeIdx < lastActiveEdgeIdx), PXW_POLYGON_AT);
        } else if (option == "GetAndAdvanceSeparator") {
            append(separator = edge[activeEdgeIdx + kRowCur], PXW_POLYGON_AT);
            append(activeEdgeIdx += kRecord, PXW_POLYGON_AT);
        } else if (option == "GetSeparator") {
            append(separator = edge[activeEdgeIdx + kRowCur], PXW_POLYGON_AT);
        } else {
            std::puts("\nError: Invalid option in the generate() function.");
        }
    }

    // --- Emitting operations, appended where the caller stands.

    // Builds the current polygon's records from its vertices: one record per
    // side that crosses columns, the column of a vertex counted once where
    // the boundary passes through it and twice where it turns, collinear
    // neighbours merged; the rest of the slot marked free, the records sorted
    // by first column. rslt = at least two records.
    void convertVerticesToBoundaries(const IdxRef& rslt) {
        append("Convert polygon vertices to boundaries.", PXW_POLYGON_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idxRow1 = localIdxVar(sint32T(), "idxRow1");
        IdxRef idxCol1 = localIdxVar(sint32T(), "idxCol1");
        IdxRef idxRow2 = localIdxVar(sint32T(), "idxRow2");
        IdxRef idxCol2 = localIdxVar(sint32T(), "idxCol2");
        IdxRef idxTmp = localIdxVar(sint32T(), "idxTmp");
        IdxRef idxEdgeCur = localIdxVar(sint32T(), "idxEdgeCur");
        IdxRef idxEdgePre = localIdxVar(sint32T(), "idxEdgePre");
        IdxRef nEdge = localIdxVar(sint32T(), "numEdge");
        IdxRef numUniquePix = localIdxVar(sint32T(), "numUniquePix");
        IdxRef isDecreasing = localIdxVar(boolT(), "isDecreasing");
        IdxRef isSwapped = localIdxVar(boolT(), "isSwapped");
        IdxRef rsltTmp = localIdxVar(boolT(), "rsltTmp");
        // Two records meet only at a shared vertex: a vertical side of some
        // length between them (it has no record) forbids their merge.
        IdxRef hasGap = localIdxVar(boolT(), "hasGap");
        IdxRef hasLeadingGap = localIdxVar(boolT(), "hasLeadingGap");
        IdxRef hasTrailingGap = localIdxVar(boolT(), "hasTrailingGap");
        append(nEdge = 0, PXW_POLYGON_AT);
        append(idxEdgePre = idxEdgeStart, PXW_POLYGON_AT);
        append(idxEdgeCur = idxEdgeStart, PXW_POLYGON_AT);
        append(hasGap = 0, PXW_POLYGON_AT);
        append(hasLeadingGap = 0, PXW_POLYGON_AT);
        append(hasTrailingGap = 0, PXW_POLYGON_AT);

        // Pass back over the vertices before the last one that share its
        // column; the walk stops at vertex 0.
        append(idxTmp = numVertice - 1, PXW_POLYGON_AT);
        append(idxRow1 = getRowIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        append(idxCol1 = getColIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        append(--idxTmp, PXW_POLYGON_AT);
        append(idxCol2 = getColIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        append(numUniquePix = numVertice, PXW_POLYGON_AT);
        beginWhile((idxTmp >= 0) && (getPixCoord(idxCol2) == getPixCoord(idxCol1)), PXW_POLYGON_AT);
        beginIf(getPixCoord(idxCol2 - 1) != getPixCoord(idxRow1), PXW_POLYGON_AT);
        append(hasTrailingGap = 1, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(--idxTmp, PXW_POLYGON_AT);
        append(idxCol2 = getColIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        append(--numUniquePix, PXW_POLYGON_AT);
        endWhile(PXW_POLYGON_AT);

        beginIf(idxTmp >= 0, PXW_POLYGON_AT);
        append(isDecreasing = (getPixCoord(idxCol2) > getPixCoord(idxCol1)), PXW_POLYGON_AT);
        append(idxTmp = 0, PXW_POLYGON_AT);
        append(idxRow2 = getRowIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        append(idxCol2 = getColIdx(idxPtStart, idxTmp), PXW_POLYGON_AT);
        beginCFor(i = 0, i < numUniquePix, ++i, PXW_POLYGON_AT);
        beginIf(getPixCoord(idxCol1) != getPixCoord(idxCol2), PXW_POLYGON_AT);
        beginIf(getPixCoord(idxCol1) < getPixCoord(idxCol2), PXW_POLYGON_AT);
        append(isSwapped = 0, PXW_POLYGON_AT);
        beginElse(PXW_POLYGON_AT);
        append(isSwapped = 1, PXW_POLYGON_AT);
        append(idxTmp = idxRow1, PXW_POLYGON_AT);
        append(idxRow1 = idxRow2, PXW_POLYGON_AT);
        append(idxRow2 = idxTmp, PXW_POLYGON_AT);
        append(idxTmp = idxCol1, PXW_POLYGON_AT);
        append(idxCol1 = idxCol2, PXW_POLYGON_AT);
        append(idxCol2 = idxTmp, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        iniBresenhamLine(idxEdgeCur, getPixCoord(idxRow1), getPixCoord(idxCol1), getPixCoord(idxRow2),
                         getPixCoord(idxCol2));
        beginIf(logicalCondition(!isDecreasing && !isSwapped), PXW_POLYGON_AT);
        stepBresenhamLine(idxEdgeCur);
        beginElseIf(logicalCondition(isDecreasing && isSwapped), PXW_POLYGON_AT);
        append(--edge[idxEdgeCur + kColEnd], PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(isDecreasing = isSwapped, PXW_POLYGON_AT);
        beginIf(hasGap == 0, PXW_POLYGON_AT);
        mergeBresenhamLines(idxEdgePre, idxEdgeCur, rslt);
        beginElse(PXW_POLYGON_AT);
        append(rslt = 0, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        beginIf(rslt == 0, PXW_POLYGON_AT);
        beginIf(nEdge == 0, PXW_POLYGON_AT);
        append(hasLeadingGap = hasGap, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idxEdgePre = idxEdgeCur, PXW_POLYGON_AT);
        append(++nEdge, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(hasGap = 0, PXW_POLYGON_AT);
        append(idxEdgeCur = idxEdgePre + kRecord, PXW_POLYGON_AT);
        beginIf(isSwapped == 0, PXW_POLYGON_AT);
        append(idxRow1 = idxRow2, PXW_POLYGON_AT);
        append(idxCol1 = idxCol2, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idxRow2 = idxRow1 + kStep, PXW_POLYGON_AT);
        append(idxCol2 = idxCol1 + kStep, PXW_POLYGON_AT);
        beginElse(PXW_POLYGON_AT);
        beginIf(getPixCoord(idxRow1) != getPixCoord(idxRow2), PXW_POLYGON_AT);
        append(hasGap = 1, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idxRow1 = idxRow2, PXW_POLYGON_AT);
        append(idxCol1 = idxCol2, PXW_POLYGON_AT);
        append(idxRow2 = idxRow2 + kStep, PXW_POLYGON_AT);
        append(idxCol2 = idxCol2 + kStep, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);

        // The last record may continue the first one across vertex 0.
        beginIf(logicalCondition(!hasGap && !hasLeadingGap && !hasTrailingGap), PXW_POLYGON_AT);
        mergeBresenhamLines(idxEdgeStart, idxEdgePre, rsltTmp);
        beginIf(rsltTmp == 1, PXW_POLYGON_AT);
        append(--nEdge, PXW_POLYGON_AT);
        append(idxEdgeCur -= kRecord, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        beginElseIf(numVertice >= 2, PXW_POLYGON_AT);
        oneColumnBoundaries(i, idxRow1, idxCol1, idxEdgeCur, nEdge);
        endIf(PXW_POLYGON_AT);

        append("Set all other edges to invalid.", PXW_POLYGON_AT);
        beginCFor(i = nEdge, i < numVertice, ++i, PXW_POLYGON_AT);
        append(edge[idxEdgeCur + kColCur] = 1, PXW_POLYGON_AT);
        append(edge[idxEdgeCur + kColEnd] = 0, PXW_POLYGON_AT);
        append(idxEdgeCur = idxEdgeCur + kRecord, PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        sortEdges(idxEdgeStart, nEdge, kColCur);
        append(numEdge = nEdge, PXW_POLYGON_AT);
        append(rslt = (nEdge >= 2), PXW_POLYGON_AT);
    }

    // Copies the count records from element start of src into dst.
    void copyEdges(const IdxRef& src, const IdxRef& dst, const IdxRef& start, const IdxRef& count) {
        IdxRef i = localIdxVar(sint32T(), "i");
        beginCFor(i = start, i < start + count * kRecord, ++i, PXW_POLYGON_AT);
        append(dst[i] = src[i], PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
    }

    // Element indices of vertex k's row and column in polygon p of `vertice`.
    IdxVal getRowIdx(const IdxVal& p, const IdxVal& k) const { return (p * numVertice + k) * kStep; }
    IdxVal getColIdx(const IdxVal& p, const IdxVal& k) const { return (p * numVertice + k) * kStep + 1; }
    // Element j of `vertice` rounded to the nearest pixel, halves away from
    // zero.
    IdxVal getPixCoord(const IdxVal& j) const {
        IdxRef v = vertice[j];
        return IdxVal(logicalCondition(v < 0, fix(v - 0.5), fix(v + 0.5)));
    }

    // Fills the record at edgeIdx for the side from (rowStart, colStart) to
    // (rowEnd, colEnd), colStart < colEnd. The quotient and remainder of the
    // row extent by the column extent come from repeated subtraction.
    void iniBresenhamLine(const IdxRef& edgeIdx, const IdxVal& rowStartVal, const IdxVal& colStartVal,
                          const IdxVal& rowEndVal, const IdxVal& colEndVal) {
        append("Initialize a Bresenham line.", PXW_POLYGON_AT);
        IdxRef numCols = localIdxVar(sint32T(), "numCols");
        IdxRef numRows = localIdxVar(sint32T(), "numRows");
        IdxRef rowStart = localIdxVar(sint32T(), "rowStart");
        IdxRef colStart = localIdxVar(sint32T(), "colStart");
        IdxRef rowEnd = localIdxVar(sint32T(), "rowEnd");
        IdxRef colEnd = localIdxVar(sint32T(), "colEnd");
        append(rowStart = rowStartVal, PXW_POLYGON_AT);
        append(colStart = colStartVal, PXW_POLYGON_AT);
        append(rowEnd = rowEndVal, PXW_POLYGON_AT);
        append(colEnd = colEndVal, PXW_POLYGON_AT);
        append(numCols = colEnd - colStart, PXW_POLYGON_AT);
        beginIf(rowEnd >= rowStart, PXW_POLYGON_AT);
        append(numRows = rowEnd - rowStart, PXW_POLYGON_AT);
        beginElse(PXW_POLYGON_AT);
        append(numRows = rowStart - rowEnd, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(field(edgeIdx, kErr) = 0, PXW_POLYGON_AT);
        append(field(edgeIdx, kRowCur) = rowStart, PXW_POLYGON_AT);
        append(field(edgeIdx, kColCur) = colStart, PXW_POLYGON_AT);
        append(field(edgeIdx, kColEnd) = colEnd, PXW_POLYGON_AT);
        append(field(edgeIdx, kRowStepLong) = 0, PXW_POLYGON_AT);
        append(field(edgeIdx, kErrIncLong) = numRows, PXW_POLYGON_AT);
        beginWhile(field(edgeIdx, kErrIncLong) >= 0, PXW_POLYGON_AT);
        append(++field(edgeIdx, kRowStepLong), PXW_POLYGON_AT);
        append(field(edgeIdx, kErrIncLong) -= numCols, PXW_POLYGON_AT);
        endWhile(PXW_POLYGON_AT);
        append(field(edgeIdx, kRowStepShort) = field(edgeIdx, kRowStepLong) - 1, PXW_POLYGON_AT);
        append(field(edgeIdx, kErrIncShort) = field(edgeIdx, kErrIncLong) + numCols, PXW_POLYGON_AT);
        append(field(edgeIdx, kErrLimit) = numCols - field(edgeIdx, kErrIncShort) * 2, PXW_POLYGON_AT);
        beginIf(rowStart > rowEnd, PXW_POLYGON_AT);
        append(field(edgeIdx, kRowStepShort) = -field(edgeIdx, kRowStepShort), PXW_POLYGON_AT);
        append(field(edgeIdx, kRowStepLong) = -field(edgeIdx, kRowStepLong), PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
    }

    // Joins record B to record A when they are different records of equal
    // steps and B continues A on the right (A takes B's last column) or on
    // the left (A takes B's start: error, row and column). B is left as it
    // was; isMerged tells whether the caller drops it.
    void mergeBresenhamLines(const IdxRef& idxA, const IdxRef& idxB, const IdxRef& isMerged) {
        append("Merge two Bresenham lines.", PXW_POLYGON_AT);
        append(isMerged = 0, PXW_POLYGON_AT);
        beginIf(idxA != idxB, PXW_POLYGON_AT);
        beginIf(logicalCondition((field(idxA, kRowStepShort) == field(idxB, kRowStepShort)) &&
                                 (field(idxA, kRowStepLong) == field(idxB, kRowStepLong)) &&
                                 (field(idxA, kErrIncShort) == field(idxB, kErrIncShort)) &&
                                 (field(idxA, kErrIncLong) == field(idxB, kErrIncLong))),
                PXW_POLYGON_AT);
        beginIf(field(idxB, kColCur) == field(idxA, kColEnd) + 1, PXW_POLYGON_AT);
        append(field(idxA, kColEnd) = field(idxB, kColEnd), PXW_POLYGON_AT);
        append(isMerged = 1, PXW_POLYGON_AT);
        beginElseIf(field(idxA, kColCur) == field(idxB, kColEnd) + 1, PXW_POLYGON_AT);
        append(field(idxA, kErr) = field(idxB, kErr), PXW_POLYGON_AT);
        append(field(idxA, kRowCur) = field(idxB, kRowCur), PXW_POLYGON_AT);
        append(field(idxA, kColCur) = field(idxB, kColCur), PXW_POLYGON_AT);
        append(isMerged = 1, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
    }

    // Brings the records to column c: drops those that ended before it,
    // steps those that began up to it, packs the kept ones in their order
    // and sorts the active ones by row; the separator cursor goes to the
    // first record. c is evaluated anew at every use.
    void moveToColumn(const IdxVal& c) {
        append("Move to the next column and find out boundaries of the polygon at this column.", PXW_POLYGON_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef j = localIdxVar(sint32T(), "j");
        IdxRef nEdge = localIdxVar(sint32T(), "numEdge");
        IdxRef idxOld = localIdxVar(sint32T(), "idxOld");
        IdxRef idxNew = localIdxVar(sint32T(), "idxNew");
        IdxRef numActiveEdge = localIdxVar(sint32T(), "numActiveEdge");
        append(idxNew = idxEdgeStart, PXW_POLYGON_AT);
        append(idxOld = idxEdgeStart, PXW_POLYGON_AT);
        append(lastActiveEdgeIdx = idxEdgeStart, PXW_POLYGON_AT);
        append(nEdge = 0, PXW_POLYGON_AT);
        append(numActiveEdge = 0, PXW_POLYGON_AT);
        beginCFor(i = 0, i < numEdge, ++i, PXW_POLYGON_AT);
        append("Find out the valid boundaries and bring them to the latest column.", PXW_POLYGON_AT);
        beginIf(field(idxOld, kColEnd) >= c, PXW_POLYGON_AT);
        beginIf(field(idxOld, kColCur) <= c, PXW_POLYGON_AT);
        beginWhile(field(idxOld, kColCur) < c, PXW_POLYGON_AT);
        stepBresenhamLine(idxOld);
        endWhile(PXW_POLYGON_AT);
        append(lastActiveEdgeIdx += kRecord, PXW_POLYGON_AT);
        append(++numActiveEdge, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        beginIf(idxOld != idxNew, PXW_POLYGON_AT);
        beginCFor(j = 0, j < kRecord, ++j, PXW_POLYGON_AT);
        append(edge[idxNew + j] = edge[idxOld + j], PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idxNew += kRecord, PXW_POLYGON_AT);
        append(++nEdge, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idxOld += kRecord, PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        append(numEdge = nEdge, PXW_POLYGON_AT);
        append("Sort the boundaries of the polygon according to row values.", PXW_POLYGON_AT);
        sortEdges(idxEdgeStart, numActiveEdge, kRowCur);
        append(activeEdgeIdx = idxEdgeStart, PXW_POLYGON_AT);
        append(activeCol = c, PXW_POLYGON_AT);
    }

    // One column step of the record at edgeIdx: the long step when
    // 2·err > errLimit, the short one otherwise.
    void stepBresenhamLine(const IdxRef& edgeIdx) {
        append("Use Bresenham algorithm to calculate the polygon boundaries at the next column", PXW_POLYGON_AT);
        append(++field(edgeIdx, kColCur), PXW_POLYGON_AT);
        beginIf(field(edgeIdx, kErr) * 2 > field(edgeIdx, kErrLimit), PXW_POLYGON_AT);
        append(field(edgeIdx, kErr) += field(edgeIdx, kErrIncLong), PXW_POLYGON_AT);
        append(field(edgeIdx, kRowCur) += field(edgeIdx, kRowStepLong), PXW_POLYGON_AT);
        beginElse(PXW_POLYGON_AT);
        append(field(edgeIdx, kErr) += field(edgeIdx, kErrIncShort), PXW_POLYGON_AT);
        append(field(edgeIdx, kRowCur) += field(edgeIdx, kRowStepShort), PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
    }

    // Bubble sort of count consecutive records from firstIdx by the field
    // keyField, whole records exchanged; equal keys keep their order.
    void sortEdges(const IdxRef& firstIdx, const IdxRef& count, int keyField) {
        append("Sort the boundaries of the polygon.", PXW_POLYGON_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef j = localIdxVar(sint32T(), "j");
        IdxRef idx1 = localIdxVar(sint32T(), "idx1");
        IdxRef idx2 = localIdxVar(sint32T(), "idx2");
        IdxRef edgeTmp = localIdxVar(sint32T(), "edgeTmp");
        IdxRef hasChange = localIdxVar(boolT(), "hasChange");
        append(hasChange = 1, PXW_POLYGON_AT);
        beginWhile(hasChange, PXW_POLYGON_AT);
        append(idx1 = firstIdx, PXW_POLYGON_AT);
        append(idx2 = idx1 + kRecord, PXW_POLYGON_AT);
        append(hasChange = 0, PXW_POLYGON_AT);
        beginCFor(i = 1, i < count, ++i, PXW_POLYGON_AT);
        beginIf(edge[idx1 + keyField] > edge[idx2 + keyField], PXW_POLYGON_AT);
        append(hasChange = 1, PXW_POLYGON_AT);
        beginCFor(j = 0, j < kRecord, ++j, PXW_POLYGON_AT);
        append(edgeTmp = edge[idx1 + j], PXW_POLYGON_AT);
        append(edge[idx1 + j] = edge[idx2 + j], PXW_POLYGON_AT);
        append(edge[idx2 + j] = edgeTmp, PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        append(idx1 = idx2, PXW_POLYGON_AT);
        append(idx2 += kRecord, PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        endWhile(PXW_POLYGON_AT);
    }

    IdxRef vertice;
    IdxRef edge;
    IdxRef bkEdge;
    IdxRef numPolygon;
    IdxRef numVertice;
    IdxRef sizePt;
    bool hasBkEdge;
    IdxRef idxPtStart;
    IdxRef idxEdgeStart;
    IdxRef numEdge;
    IdxRef activeCol;
    IdxRef activeEdgeIdx;
    IdxRef lastActiveEdgeIdx;
    IdxRef isMore;
    IdxRef col;
    IdxRef separator;

private:
    static constexpr int kStep = 2;  // elements per vertex in `vertice`

    IdxRef field(const IdxRef& base, int k) const { return edge[base + k]; }

    void reset() {
        append(idxEdgeStart = 0, PXW_POLYGON_AT);
        append(idxPtStart = 0, PXW_POLYGON_AT);
        append(isMore = logicalCondition(idxConst(hasBkEdge ? 1 : 0) && (numPolygon == 1)), PXW_POLYGON_AT);
        beginIf(!isMore, PXW_POLYGON_AT);
        append("Reset polygon states.", PXW_POLYGON_AT);
        append(numEdge = 0, PXW_POLYGON_AT);
        append(activeCol = 0, PXW_POLYGON_AT);
        append(activeEdgeIdx = 0, PXW_POLYGON_AT);
        append(lastActiveEdgeIdx = 0, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
    }

    void isMorePolygon() { append(isMore = (idxEdgeStart < numPolygon * numVertice * kRecord), PXW_POLYGON_AT); }

    void nextPolygon() {
        append("Move to the next polygon.", PXW_POLYGON_AT);
        append(idxEdgeStart += numVertice * kRecord, PXW_POLYGON_AT);
        beginIf(idxPtStart >= sizePt / numVertice - 1, PXW_POLYGON_AT);
        append(idxPtStart = 0, PXW_POLYGON_AT);
        beginElse(PXW_POLYGON_AT);
        append(++idxPtStart, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
    }

    // The records restored from the backup and the leading valid ones
    // counted, or, without a backup, built anew.
    void iniPolygonUnForced() {
        if (!hasBkEdge) {
            IdxRef rslt = localIdxVar(boolT(), "rslt");
            convertVerticesToBoundaries(rslt);
            return;
        }
        append("Restore the polygon boundaries from the backup memory.", PXW_POLYGON_AT);
        copyEdges(bkEdge, edge, idxEdgeStart, numVertice);
        IdxRef idxStart = localIdxVar(sint32T(), "idxStart");
        append(idxStart = idxEdgeStart, PXW_POLYGON_AT);
        append("Count the number of valid polygon boundaries.", PXW_POLYGON_AT);
        beginCFor(numEdge = 0,
                  logicalCondition((numEdge < numVertice) && (field(idxStart, kColCur) <= field(idxStart, kColEnd))),
                  ++numEdge, PXW_POLYGON_AT);
        append(idxStart += kRecord, PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
    }

    // The least colCur (GetFirstCol) or the greatest colEnd (GetLastCol) of
    // the counted records into `col`; the first record is read even when
    // none counts.
    void getColumnLimit(int key) {
        const bool first = key == kColCur;
        append(first ? "Find out the first column of the polygon." : "Find out the last column of the polygon.",
               PXW_POLYGON_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idx = localIdxVar(sint32T(), "idx");
        append(idx = idxEdgeStart + key, PXW_POLYGON_AT);
        append(col = edge[idx], PXW_POLYGON_AT);
        beginCFor(i = 1, i < numEdge, ++i, PXW_POLYGON_AT);
        append(idx += kRecord, PXW_POLYGON_AT);
        beginIf(first ? (col > edge[idx]) : (col < edge[idx]), PXW_POLYGON_AT);
        append(col = edge[idx], PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
    }

    // A polygon whose vertices all lie in one column (a one-column or
    // one-pixel region): its top and bottom rows bound that column like the
    // records of any other polygon, each a record of that single column.
    void oneColumnBoundaries(const IdxRef& i, const IdxRef& idxRow1, const IdxRef& idxCol1, const IdxRef& idxEdgeCur,
                             const IdxRef& nEdge) {
        append("All vertices lie in one column: bound it by its top and bottom rows.", PXW_POLYGON_AT);
        IdxRef rowTop = localIdxVar(sint32T(), "rowTop");
        IdxRef rowBottom = localIdxVar(sint32T(), "rowBottom");
        IdxRef row = localIdxVar(sint32T(), "row");
        append(rowTop = getPixCoord(idxRow1), PXW_POLYGON_AT);
        append(rowBottom = rowTop, PXW_POLYGON_AT);
        beginCFor(i = 0, i < numVertice - 1, ++i, PXW_POLYGON_AT);
        append(row = getPixCoord(getRowIdx(idxPtStart, i)), PXW_POLYGON_AT);
        beginIf(row < rowTop, PXW_POLYGON_AT);
        append(rowTop = row, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        beginIf(row > rowBottom, PXW_POLYGON_AT);
        append(rowBottom = row, PXW_POLYGON_AT);
        endIf(PXW_POLYGON_AT);
        endCFor(PXW_POLYGON_AT);
        // The line of a row to the next column, shortened to its first
        // column: a record that stays on its row and ends where it starts.
        for (const IdxRef* r : {&rowTop, &rowBottom}) {
            iniBresenhamLine(idxEdgeCur, *r, getPixCoord(idxCol1), *r, getPixCoord(idxCol1) + 1);
            append(--field(idxEdgeCur, kColEnd), PXW_POLYGON_AT);
            append(idxEdgeCur += kRecord, PXW_POLYGON_AT);
        }
        append(nEdge = 2, PXW_POLYGON_AT);
    }
};
