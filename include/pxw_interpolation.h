// Interpolation code generators of the geometric-transform block: on request
// by name each emits one routine in place in the function the block's
// top-level generator is building, taking the steps of the simulation's
// interpolation (sfun/warp/interpolation.h) in the same order and element
// type, so both compute the same bits.
//
// Routine names ("option"): InterpolateOneLineInAllPlane,
// FillOneLineInAllPlane, Initialize, FillAllPlanes.
//
// One name per operation or member where the two descriptions of the block
// differ (the argument orders agree):
//   used here              also known as
//   layoutSwitch           isOneBased
//   inImg, outImg          inImage, outImage
//   numPlanes              numPlane
//   numFillValues          numFillValue
//   initializePixRange     initialize
//   cubicWeightNear        inner kernel (distances 0 to 1)
//   cubicWeightFar         outer kernel (distances 1 to 2)
//
// A point is inside the interior box DW_PIXRANGE when all four inclusive
// comparisons hold, so a coordinate that is not a number is never inside;
// the searches run while the point is not inside, and a point between the
// first and the last inside point that is not inside itself takes the
// tested computation. Coordinates become indices through the shared
// clamped conversions (NaN to -2^30), so a NaN point takes the fill values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "pxw_inline_generator.h"

// Expands to two arguments, a path text and the current line, which every append, loop and branch
// call below takes as the source position of the statement it emits.
#define PXW_INTERP_AT "../../include/pxw_interpolation", __LINE__

// Keeps references to the requester's variables as members, so every routine reads and writes the
// same generated variables. generate() picks the routine by option, and each subclass supplies
// only interpolateOneLineInAllPlane.
class CGInterpolation : public PxwInlineGenerator {
public:
    using F = DSPCG::ConstructionFacade;

    // Stores each argument as given. numPlanes and numFillValues are plain integers fixed when the
    // generator is built; the NumRef and IdxRef members stand for variables of the generated code,
    // read only when that code runs.
    CGInterpolation(const F& facade, NumRef inImg, NumRef outImg, NumRef fillValue, NumRef pts, NumRef pixRange,
                    IdxRef outOffset, IdxRef numPix, int32_t numPlanes, IdxRef numInPix, IdxRef numOutPix,
                    int32_t numFillValues, IdxRef numInRow, IdxRef numInCol, IdxRef firstRowInt,
                    IdxRef firstColInt, IdxRef lastRowInt, IdxRef lastColInt, uint8_t layoutSwitch)
        : PxwInlineGenerator(facade),
          inImg(inImg),
          outImg(outImg),
          fillValue(fillValue),
          pts(pts),
          pixRange(pixRange),
          outOffset(outOffset),
          numPix(numPix),
          numPlanes(numPlanes),
          numInPix(numInPix),
          numOutPix(numOutPix),
          numFillValues(numFillValues),
          numInRow(numInRow),
          numInCol(numInCol),
          firstRowInt(firstRowInt),
          firstColInt(firstColInt),
          lastRowInt(lastRowInt),
          lastColInt(lastColInt),
          layoutSwitch(layoutSwitch) {}

    virtual void interpolateOneLineInAllPlane() = 0;

    void generate() override {
        // An option that matches none of the four names emits nothing.
        if (option == "InterpolateOneLineInAllPlane")
            interpolateOneLineInAllPlane();
        else if (option == "FillOneLineInAllPlane")
            fillOneLineInAllPlane();
        else if (option == "Initialize")
            initializePixRange();
        else if (option == "FillAllPlanes")
            fillAllPlanes();
    }

    NumRef inImg;
    NumRef outImg;
    NumRef fillValue;
    // Coordinates as interleaved pairs: point k has its row at pts[2k] and its column at pts[2k +
    // 1], which is why the walks start at 0 and 1 and step by 2.
    NumRef pts;
    // Four entries, first row, first column, last row, last column, written by initializePixRange
    // and read by isInside.
    NumRef pixRange;
    // Where the run of points starts in the first output plane; plane p starts numOutPix * p
    // further on.
    IdxRef outOffset;
    IdxRef numPix;
    int32_t numPlanes;
    // Stride from one input plane to the next; numOutPix is the same stride for the output.
    IdxRef numInPix;
    IdxRef numOutPix;
    int32_t numFillValues;
    // Also the column stride of the input: pixel (row, col) of a plane is at col * numInRow + row.
    IdxRef numInRow;
    IdxRef numInCol;
    IdxRef firstRowInt;
    IdxRef firstColInt;
    IdxRef lastRowInt;
    IdxRef lastColInt;
    // When nonzero, coordinates count from 1 and are shifted down by 1 before they are turned into
    // indices.
    uint8_t layoutSwitch;

    // Writes numPix fill values per plane. With outOffset 10, numPix 3, numOutPix 100 and 2 planes
    // it writes outputs 10..12 and 110..112.
    void fillOneLineInAllPlane() {
        append("Set a string of pixels to the background fill values.", PXW_INTERP_AT);
        IdxRef idxPlane = localIdxVar(sint32T(), "idxPlane");
        IdxRef iFillValue = localIdxVar(sint32T(), "iFillValue");
        IdxRef idxOut = localIdxVar(sint32T(), "idxOut");
        IdxRef idxOutStart = localIdxVar(sint32T(), "idxOutStart");
        append(idxOutStart = outOffset, PXW_INTERP_AT);
        beginCFor(idxPlane = 0, idxPlane < numPlanes, ++idxPlane, PXW_INTERP_AT);
        selectFillValue(idxPlane, iFillValue);
        beginCFor(idxOut = idxOutStart, idxOut < idxOutStart + numPix, ++idxOut, PXW_INTERP_AT);
        append(outImg[idxOut] = fillValue[iFillValue], PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        append(idxOutStart += numOutPix, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
    }

    void fillAllPlanes() {
        // These two assignments overwrite the requester's variables in the generated code, so the
        // call that follows fills every output pixel of every plane.
        append(outOffset = 0, PXW_INTERP_AT);
        append(numPix = numOutPix, PXW_INTERP_AT);
        fillOneLineInAllPlane();
    }

    void initializePixRange() {
        // The integer bounds become numeric so that isInside compares them with the coordinates in
        // their own type.
        append(pixRange[0] = NumRef(firstRowInt), PXW_INTERP_AT);
        append(pixRange[1] = NumRef(firstColInt), PXW_INTERP_AT);
        append(pixRange[2] = NumRef(lastRowInt), PXW_INTERP_AT);
        append(pixRange[3] = NumRef(lastColInt), PXW_INTERP_AT);
    }

    // result = run position of the first point inside the interior box, or
    // count when there is none.
    void findFirstForegroundPixel(const IdxRef& count, const IdxRef& result) {
        append("Find out the first foreground pixel.", PXW_INTERP_AT);
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        append(idxRow = 0, PXW_INTERP_AT);
        append(idxCol = 1, PXW_INTERP_AT);
        append(result = 0, PXW_INTERP_AT);
        // With count 0 the loop never runs and result stays 0; when no point is inside it stops at
        // count.
        beginWhile((result < count) && !isInside(idxRow, idxCol), PXW_INTERP_AT);
        append(idxRow += 2, PXW_INTERP_AT);
        append(idxCol += 2, PXW_INTERP_AT);
        append(++result, PXW_INTERP_AT);
        endWhile(PXW_INTERP_AT);
    }

    // result = run position of the last point inside the interior box, or
    // -1 when there is none.
    void findLastForegroundPixel(const IdxRef& count, const IdxRef& result) {
        append("Find out the last foreground pixel.", PXW_INTERP_AT);
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        // Starts at the last pair: with count 5 the row is at pts[8] and the column at pts[9].
        // With count 0 result starts at -1 and the loop does not run.
        append(idxRow = (count - 1) * 2, PXW_INTERP_AT);
        append(idxCol = idxRow + 1, PXW_INTERP_AT);
        append(result = count - 1, PXW_INTERP_AT);
        beginWhile((result >= 0) && !isInside(idxRow, idxCol), PXW_INTERP_AT);
        append(idxRow -= 2, PXW_INTERP_AT);
        append(idxCol -= 2, PXW_INTERP_AT);
        append(--result, PXW_INTERP_AT);
        endWhile(PXW_INTERP_AT);
    }

protected:
    // The point (pts[idxRow], pts[idxCol]) lies in the interior box, bounds
    // included; false for a coordinate that is not a number.
    IdxVal isInside(const IdxRef& idxRow, const IdxRef& idxCol) const {
        return ((pixRange[0] <= pts[idxRow]) && (pts[idxRow] <= pixRange[2])) &&
               ((pixRange[1] <= pts[idxCol]) && (pts[idxCol] <= pixRange[3]));
    }

    // Plane p takes fill value p when there is one, else fill value 0.
    void selectFillValue(const IdxRef& idxPlane, const IdxRef& iFillValue) {
        // Example: with 3 planes and 1 fill value, planes 1 and 2 also take fill value 0.
        beginIf(idxPlane < numFillValues, PXW_INTERP_AT);
        append(iFillValue = idxPlane, PXW_INTERP_AT);
        beginElse(PXW_INTERP_AT);
        append(iFillValue = 0, PXW_INTERP_AT);
        endIf(PXW_INTERP_AT);
    }
};

// Nearest neighbour.
class CGInterpolationNN : public CGInterpolation {
public:
    using CGInterpolation::CGInterpolation;

    // Planes form the outer loop here, and each plane repeats both searches over the same points.
    // If points 1 and 3 of 5 are inside, point 0 is tested, points 1 to 3 form the middle phase,
    // where point 2 is tested only if it is not inside, and point 4 is tested. When no point is
    // inside, the first phase covers the whole run and the other two do not run.
    void interpolateOneLineInAllPlane() override {
        append("Use Nearest Neighbor interpolation algorithm to calculate the values for a string of pixels.",
               PXW_INTERP_AT);
        IdxRef idxPlane = localIdxVar(sint32T(), "idxPlane");
        IdxRef iFillValue = localIdxVar(sint32T(), "iFillValue");
        IdxRef idxOut = localIdxVar(sint32T(), "idxOut");
        IdxRef idxOutStart = localIdxVar(sint32T(), "idxOutStart");
        IdxRef idxPt = localIdxVar(sint32T(), "idxPt");
        IdxRef idxPtRow = localIdxVar(sint32T(), "idxPtRow");
        IdxRef idxPtCol = localIdxVar(sint32T(), "idxPtCol");
        IdxRef row = localIdxVar(sint32T(), "row");
        IdxRef col = localIdxVar(sint32T(), "col");
        IdxRef idxInStart = localIdxVar(sint32T(), "idxInStart");
        IdxRef firstInterPixel = localIdxVar(sint32T(), "firstInterPixel");
        IdxRef lastInterPixel = localIdxVar(sint32T(), "lastInterPixel");
        // Bundles the locals so each call of step emits statements on the same generated
        // variables.
        Step s{idxPlane, iFillValue, idxOut, idxPt, idxPtRow, idxPtCol, row, col, idxInStart};
        append(idxInStart = 0, PXW_INTERP_AT);
        append(idxOutStart = outOffset, PXW_INTERP_AT);
        beginCFor(idxPlane = 0, idxPlane < numPlanes, ++idxPlane, PXW_INTERP_AT);
        selectFillValue(idxPlane, iFillValue);
        append(idxPt = 0, PXW_INTERP_AT);
        append(idxOut = idxOutStart, PXW_INTERP_AT);
        append(idxPtRow = 0, PXW_INTERP_AT);
        append(idxPtCol = 1, PXW_INTERP_AT);
        findFirstForegroundPixel(numPix, firstInterPixel);
        append("Interpolate pixel values with indices checking.", PXW_INTERP_AT);
        beginWhile(idxPt < firstInterPixel, PXW_INTERP_AT);
        step(s, true);
        endWhile(PXW_INTERP_AT);
        findLastForegroundPixel(numPix, lastInterPixel);
        append("Interpolate pixel values without indices checking.", PXW_INTERP_AT);
        beginWhile(idxPt <= lastInterPixel, PXW_INTERP_AT);
        // Points off a straight line (the approximated map) or not numbers
        // may lie outside the box between its first and last points.
        beginIf(isInside(idxPtRow, idxPtCol), PXW_INTERP_AT);
        step(s, false);
        beginElse(PXW_INTERP_AT);
        step(s, true);
        endIf(PXW_INTERP_AT);
        endWhile(PXW_INTERP_AT);
        append("Interpolate pixel values with indices checking.", PXW_INTERP_AT);
        beginWhile(idxPt < numPix, PXW_INTERP_AT);
        step(s, true);
        endWhile(PXW_INTERP_AT);
        append(idxInStart += numInPix, PXW_INTERP_AT);
        append(idxOutStart += numOutPix, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
    }

    // The pixel nearest to the coordinate, rounded as the simulation rounds
    // (floor(x + 0.5) in double, clamped), then made zero-based.
    IdxVal nearestIndex(const NumRef& coord, const Ref& typeRef) const {
        IdxVal k = cast(nearest(coord, sint32T()), typeRef.getValType());
        // With layoutSwitch, coordinate 3.4 rounds to 3 and becomes index 2.
        if (layoutSwitch) return k - 1;
        return k;
    }

private:
    struct Step {
        IdxRef idxPlane, iFillValue, idxOut, idxPt, idxPtRow, idxPtCol, row, col, idxInStart;
    };

    // With tested set, a nearest pixel outside the input takes the plane's fill value instead of
    // being read. Without it the read is unchecked, and run() emits that form only for points for
    // which isInside held.
    void step(const Step& s, bool tested) {
        append(s.row = nearestIndex(pts[s.idxPtRow], s.row), PXW_INTERP_AT);
        append(s.col = nearestIndex(pts[s.idxPtCol], s.col), PXW_INTERP_AT);
        if (tested) {
            beginIf((((s.col < 0) || (s.col >= numInCol)) || (s.row < 0)) || (s.row >= numInRow), PXW_INTERP_AT);
            append(outImg[s.idxOut] = fillValue[s.iFillValue], PXW_INTERP_AT);
            beginElse(PXW_INTERP_AT);
        }
        // Column-major read: with numInRow 4, row 2 and col 3 this reads element 14 of the current
        // plane.
        append(outImg[s.idxOut] = inImg[s.col * numInRow + s.row + s.idxInStart], PXW_INTERP_AT);
        if (tested) endIf(PXW_INTERP_AT);
        append(s.idxPtRow += 2, PXW_INTERP_AT);
        append(s.idxPtCol += 2, PXW_INTERP_AT);
        append(++s.idxOut, PXW_INTERP_AT);
        append(++s.idxPt, PXW_INTERP_AT);
    }
};

// Bilinear and bicubic: the weighted sum over a winSize-square window.
class CGInterpolationBiLinearBiCubic : public CGInterpolation {
public:
    // Forwards everything after the three leading arguments to CGInterpolation; the subclasses fix
    // winSize at 2 or 4.
    template <class... A>
    CGInterpolationBiLinearBiCubic(NumRef rowCoeff, NumRef colCoeff, int32_t winSize, A&&... a)
        : CGInterpolation(std::forward<A>(a)...), rowCoeff(rowCoeff), colCoeff(colCoeff), winSize(winSize) {}

    // Offset of the window's first row, and below of its first column, from the floored
    // coordinate.
    virtual int32_t getFirstWinRowOffset() const = 0;
    virtual int32_t getFirstWinColOffset() const = 0;
    // Writes winSize weights into coeff for coordinate coords[idx], whose floor is k.
    virtual void calcCoefficients(const NumRef& coords, const IdxRef& idx, const IdxRef& k, const NumRef& coeff) = 0;

    NumRef rowCoeff;
    NumRef colCoeff;
    int32_t winSize;

    // Unlike the nearest-neighbour routine, points form the outer loop and planes the inner one,
    // so each search runs once. The three passes of iStep end at the first inside point, then at
    // the last inside point, which is itself excluded because the while test is strict, and then
    // at numPix. Only the middle pass can take the untested branch. When no point is inside, pass
    // 0 already covers the whole run.
    void interpolateOneLineInAllPlane() override {
        append("Use interpolation to calculate pixel values.", PXW_INTERP_AT);
        IdxRef idxPlane = localIdxVar(sint32T(), "idxPlane");
        IdxRef idxInput = localIdxVar(sint32T(), "idxInput");
        IdxRef idxOutput = localIdxVar(sint32T(), "idxOutput");
        IdxRef idxOutputInFirstPlane = localIdxVar(sint32T(), "idxOutputInFirstPlane");
        IdxRef iStep = localIdxVar(sint32T(), "iStep");
        IdxRef idxPt = localIdxVar(sint32T(), "idxPt");
        IdxRef idxPtRow = localIdxVar(sint32T(), "idxPtRow");
        IdxRef idxPtCol = localIdxVar(sint32T(), "idxPtCol");
        IdxRef idxPtEnd = localIdxVar(sint32T(), "idxPtEnd");
        IdxRef idxStart = localIdxVar(sint32T(), "idxStart");
        IdxRef row = localIdxVar(sint32T(), "row");
        IdxRef col = localIdxVar(sint32T(), "col");
        IdxRef r = localIdxVar(sint32T(), "r");
        IdxRef c = localIdxVar(sint32T(), "c");
        IdxRef isPtInRange = localIdxVar(boolT(), "isPtInRange");
        IdxRef firstWinRow = localIdxVar(sint32T(), "firstWinRow");
        IdxRef firstWinCol = localIdxVar(sint32T(), "firstWinCol");
        CG::Type* T = outImg[0].getValType();
        NumRef colSum = localNumVar(T, "colSum");
        NumRef winSum = localNumVar(T, "winSum");
        // Whether the current point takes the untested computation: in the
        // middle phase and inside the box itself.
        IdxRef isPtInside = localIdxVar(boolT(), "isPtInside");
        const int32_t oRow = getFirstWinRowOffset(), oCol = getFirstWinColOffset();

        append(idxPtRow = 0, PXW_INTERP_AT);
        append(idxPtCol = 1, PXW_INTERP_AT);
        append(idxOutputInFirstPlane = outOffset, PXW_INTERP_AT);
        append(idxPt = 0, PXW_INTERP_AT);
        beginCFor(iStep = 0, iStep < 3, ++iStep, PXW_INTERP_AT);
        beginIf(iStep == 0, PXW_INTERP_AT);
        findFirstForegroundPixel(numPix, idxPtEnd);
        append(isPtInRange = 0, PXW_INTERP_AT);
        beginElseIf(iStep == 1, PXW_INTERP_AT);
        findLastForegroundPixel(numPix, idxPtEnd);
        append(isPtInRange = 1, PXW_INTERP_AT);
        beginElse(PXW_INTERP_AT);
        append(idxPtEnd = numPix, PXW_INTERP_AT);
        append(isPtInRange = 0, PXW_INTERP_AT);
        endIf(PXW_INTERP_AT);

        beginWhile(idxPt < idxPtEnd, PXW_INTERP_AT);
        // The box is tested before the one-based shift, so it is compared with the coordinates as
        // the caller gave them.
        append(isPtInside = isPtInRange && isInside(idxPtRow, idxPtCol), PXW_INTERP_AT);
        if (layoutSwitch) {
            // Writes the shifted coordinates back into pts. Each point is visited once, so each is
            // shifted only once, but the requester sees the changed values afterwards.
            append(pts[idxPtRow] = pts[idxPtRow] - 1, PXW_INTERP_AT);
            append(pts[idxPtCol] = pts[idxPtCol] - 1, PXW_INTERP_AT);
        }
        append(row = cast(floor(pts[idxPtRow], sint32T()), row.getValType()), PXW_INTERP_AT);
        append(col = cast(floor(pts[idxPtCol], sint32T()), col.getValType()), PXW_INTERP_AT);
        calcCoefficients(pts, idxPtRow, row, rowCoeff);
        calcCoefficients(pts, idxPtCol, col, colCoeff);
        // Bicubic example: row 5.3 floors to 5, so the window starts at row 4. Column 2.7 gives
        // column 1, and with numInRow 10 idxInput is 1 * 10 + 4 = 14.
        append(firstWinRow = row + oRow, PXW_INTERP_AT);
        append(firstWinCol = col + oCol, PXW_INTERP_AT);
        append(idxInput = firstWinCol * numInRow + firstWinRow, PXW_INTERP_AT);
        append(idxOutput = idxOutputInFirstPlane, PXW_INTERP_AT);

        // Each window column is summed over its rows, each sample weighted by rowCoeff, and the
        // column sum is then weighted by colCoeff. The sum accumulates straight into the output
        // element.
        beginIf(isPtInside, PXW_INTERP_AT);
        beginCFor(idxPlane = 0, idxPlane < numPlanes, ++idxPlane, PXW_INTERP_AT);
        append(idxStart = idxInput, PXW_INTERP_AT);
        append(outImg[idxOutput] = 0, PXW_INTERP_AT);
        beginCFor(c = 0, c < winSize, ++c, PXW_INTERP_AT);
        append(winSum = 0, PXW_INTERP_AT);
        beginCFor(r = 0, r < winSize, ++r, PXW_INTERP_AT);
        append(colSum = inImg[idxStart + r], PXW_INTERP_AT);
        append(colSum *= rowCoeff[r], PXW_INTERP_AT);
        append(winSum += colSum, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        append(winSum *= colCoeff[c], PXW_INTERP_AT);
        append(outImg[idxOutput] += winSum, PXW_INTERP_AT);
        append(idxStart += numInRow, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        // Moves the window origin and the output element to the next plane.
        append(idxInput += numInPix, PXW_INTERP_AT);
        append(idxOutput += numOutPix, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);

        // Bounds are checked per window sample: a sample off the image takes the plane's fill
        // value and keeps its weight. The input is read only for samples inside the image.
        beginElse(PXW_INTERP_AT);
        IdxRef curRow = localIdxVar(sint32T(), "curRow");
        IdxRef curCol = localIdxVar(sint32T(), "curCol");
        IdxRef iFillValue = localIdxVar(sint32T(), "iFillValue");
        beginCFor(idxPlane = 0, idxPlane < numPlanes, ++idxPlane, PXW_INTERP_AT);
        selectFillValue(idxPlane, iFillValue);
        append(outImg[idxOutput] = 0, PXW_INTERP_AT);
        append(idxStart = idxInput, PXW_INTERP_AT);
        beginCFor(c = 0, c < winSize, ++c, PXW_INTERP_AT);
        append(firstWinCol = col + oCol, PXW_INTERP_AT);
        // curCol and curRow are the image positions of the window sample, compared with the input
        // size.
        append(curCol = c + firstWinCol, PXW_INTERP_AT);
        append(winSum = 0, PXW_INTERP_AT);
        beginCFor(r = 0, r < winSize, ++r, PXW_INTERP_AT);
        append(firstWinRow = row + oRow, PXW_INTERP_AT);
        append(curRow = r + firstWinRow, PXW_INTERP_AT);
        beginIf((curCol < 0) || (curCol >= numInCol) || (curRow < 0) || (curRow >= numInRow), PXW_INTERP_AT);
        append(colSum = fillValue[iFillValue], PXW_INTERP_AT);
        beginElse(PXW_INTERP_AT);
        append(colSum = inImg[idxStart + r], PXW_INTERP_AT);
        endIf(PXW_INTERP_AT);
        append(colSum *= rowCoeff[r], PXW_INTERP_AT);
        append(winSum += colSum, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        append(winSum *= colCoeff[c], PXW_INTERP_AT);
        append(outImg[idxOutput] += winSum, PXW_INTERP_AT);
        append(idxStart += numInRow, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        append(idxInput += numInPix, PXW_INTERP_AT);
        append(idxOutput += numOutPix, PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
        endIf(PXW_INTERP_AT);

        // Moves to the next coordinate pair and to the next output element in the first plane.
        append(idxPtRow += 2, PXW_INTERP_AT);
        append(idxPtCol += 2, PXW_INTERP_AT);
        append(++idxOutputInFirstPlane, PXW_INTERP_AT);
        append(++idxPt, PXW_INTERP_AT);
        endWhile(PXW_INTERP_AT);
        endCFor(PXW_INTERP_AT);
    }
};

// Two-by-two window starting at the floored coordinate.
class CGInterpolationBiLinear : public CGInterpolationBiLinearBiCubic {
public:
    template <class... A>
    CGInterpolationBiLinear(NumRef rowCoeff, NumRef colCoeff, A&&... a)
        : CGInterpolationBiLinearBiCubic(rowCoeff, colCoeff, 2, std::forward<A>(a)...) {}

    int32_t getFirstWinRowOffset() const override { return 0; }
    int32_t getFirstWinColOffset() const override { return 0; }

    // (k + 1 - x, x - k).
    void calcCoefficients(const NumRef& coords, const IdxRef& idx, const IdxRef& k, const NumRef& coeff) override {
        CG::Type* T = coeff.getValType();
        // For x = 5.3 and k = 5 the weights are 0.7 and 0.3. They are computed in coeff's type.
        append(coeff[0] = cast(k + 1, T), PXW_INTERP_AT);
        append(coeff[0] -= cast(coords[idx], T), PXW_INTERP_AT);
        append(coeff[1] = cast(coords[idx], T), PXW_INTERP_AT);
        append(coeff[1] -= cast(k, T), PXW_INTERP_AT);
    }
};

// Four-by-four window covering k - 1 to k + 2.
class CGInterpolationBiCubic : public CGInterpolationBiLinearBiCubic {
public:
    template <class... A>
    CGInterpolationBiCubic(NumRef rowCoeff, NumRef colCoeff, A&&... a)
        : CGInterpolationBiLinearBiCubic(rowCoeff, colCoeff, 4, std::forward<A>(a)...) {}

    int32_t getFirstWinRowOffset() const override { return -1; }
    int32_t getFirstWinColOffset() const override { return -1; }

    // The cubic convolution kernel with a = -0.5 at the distances of the
    // samples k - 1, k, k + 1, k + 2 from x; the first distance is
    // x - (k - 1), as the simulation forms it.
    void calcCoefficients(const NumRef& coords, const IdxRef& idx, const IdxRef& k, const NumRef& coeff) override {
        append("Calculate coefficients for bicubic interpolation.", PXW_INTERP_AT);
        CG::Type* T = coords.getValType();
        NumRef locDif = localNumVar(T, "locDif");
        // Trace for x = 5.3, k = 5: the distances are 1.3, 0.3, 0.7 and 1.7. They give weights of
        // about -0.0735, 0.8155, 0.2895 and -0.0315, which add to 1. The work is done in the type
        // of the coordinates.
        append(locDif = coords[idx], PXW_INTERP_AT);
        append(locDif -= cast(k - 1, T), PXW_INTERP_AT);
        cubicWeightFar(locDif, coeff, 0);
        append(locDif -= 1, PXW_INTERP_AT);
        cubicWeightNear(locDif, coeff, 1);
        // Negating and adding 1 turns x - k into k + 1 - x, the distance to the next sample.
        append(locDif = -locDif, PXW_INTERP_AT);
        append(locDif += 1, PXW_INTERP_AT);
        cubicWeightNear(locDif, coeff, 2);
        append(locDif += 1, PXW_INTERP_AT);
        cubicWeightFar(locDif, coeff, 3);
    }

private:
    // coeff[i] = -d^3/2 + 5d^2/2 - 4d + 2, for distances in [1, 2].
    void cubicWeightFar(const NumRef& d, const NumRef& coeff, unsigned i) {
        // Horner form ((5 - d) d - 8) d + 4, halved. It is 0 at both d = 1 and d = 2.
        const NumRef e = coeff[i];
        append(e = 5, PXW_INTERP_AT);
        append(e -= d, PXW_INTERP_AT);
        append(e *= d, PXW_INTERP_AT);
        append(e += -8, PXW_INTERP_AT);
        append(e *= d, PXW_INTERP_AT);
        append(e += 4, PXW_INTERP_AT);
        append(e /= 2, PXW_INTERP_AT);
    }
    // coeff[i] = (3d - 5)d^2/2 + 1, for distances in [0, 1].
    void cubicWeightNear(const NumRef& d, const NumRef& coeff, unsigned i) {
        // Evaluated as ((3d - 5) d) d + 2, halved. It gives 1 at d = 0 and 0 at d = 1.
        const NumRef e = coeff[i];
        append(e = d, PXW_INTERP_AT);
        append(e *= 3, PXW_INTERP_AT);
        append(e += -5, PXW_INTERP_AT);
        append(e *= d, PXW_INTERP_AT);
        append(e *= d, PXW_INTERP_AT);
        append(e += 2, PXW_INTERP_AT);
        append(e /= 2, PXW_INTERP_AT);
    }
};
