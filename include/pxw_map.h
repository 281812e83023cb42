// Map code generators of the geometric-transform block: each emits, on
// request by name, one transform routine in place in the function the
// block's top-level generator is building. The emitted statements take the
// steps of the simulation maps (sfun/warp/maps.h) in the same order and in
// the element type of the work vectors, so both compute the same bits.
//
// Routine names ("option"): Reset, ResetForced, IniMap,
// TFormFwdAndQuantizeROI, TFormFwdAndQuantizeImgBdy,
// NextTFormAndDataSetWithRewind, TFormInvLine.
//
// One name per operation or member where the two descriptions of the block
// differ (the argument orders agree):
//   used here                  also known as
//   layoutSwitch               isOneBased
//   isROIRect                  isRectROI
//   vertices, verticesBdy      vertice, verticeBdy
//   numElements                lenTForm
//   tformIdx, tformIdxLastRow  idxTForm (entries 0-5, 6-8)
//   invertTForm                iniMap (also the simulation's name)
//   tformFwdAndQuantizeVar     tformFwdAndQuantize with the count in an index
//   tformElemOffset            tformEntryOffset
//   diffOfProducts             productDifference
//   tformCoordinate            homogeneousComponent
//   tformInvPoint              mapRowOffset (indexed), mapRowOffsetAt (fixed)
//   weightedSum                weightedSum3
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "pxw_inline_generator.h"

#define PXW_MAP_AT "../../include/pxw_map", __LINE__

class CGMapBase : public PxwInlineGenerator {
public:
    using F = DSPCG::ConstructionFacade;

    CGMapBase(const F& facade, bool isTFormFromPort, bool isROIRect, NumRef roi, NumRef pts, IdxRef vertices,
              NumRef tform, NumRef invTForm, NumRef inBBox, IdxRef verticesBdy, IdxRef fwdIdxStart,
              IdxRef inIdxStart, NumRef cdtArray, IdxRef col, IdxRef firstRow, IdxRef lastRow, IdxRef numTForm,
              IdxRef numDataSet, IdxRef lenDataSet, uint8_t layoutSwitch)
        : PxwInlineGenerator(facade),
          tform(tform),
          invTForm(invTForm),
          roi(roi),
          pts(pts),
          vertices(vertices),
          inBBox(inBBox),
          verticesBdy(verticesBdy),
          cdtArray(cdtArray),
          col(col),
          firstRow(firstRow),
          lastRow(lastRow),
          fwdIdxStart(fwdIdxStart),
          inIdxStart(inIdxStart),
          isTFormFromPort(isTFormFromPort),
          isROIRect(isROIRect),
          numTForm(numTForm),
          numDataSet(numDataSet),
          lenDataSet(lenDataSet),
          layoutSwitch(layoutSwitch) {}

    virtual void tformInvLine(const IdxRef& col, const IdxRef& firstRow, const IdxRef& lastRow) = 0;
    virtual void invertTForm() = 0;
    // Forward mapping and rounding of count points, the count fixed at
    // generation time or held in an index variable; both emit the family's
    // fwdAndQuantize loop.
    virtual void tformFwdAndQuantize(const NumRef& points, const IdxRef& start, int count, const IdxRef& out,
                                     int outStart) {
        fwdAndQuantize(points, start, idxConst(count), out, outStart);
    }
    virtual void tformFwdAndQuantizeVar(const NumRef& points, const IdxRef& start, const IdxRef& count,
                                        const IdxRef& out, int outStart) {
        fwdAndQuantize(points, start, IdxVal(count), out, outStart);
    }

    void generate() override {
        if (option == "Reset") {
            reset();
        } else if (option == "ResetForced") {
            resetForced();
        } else if (option == "IniMap") {
            beginIf(logicalCondition(idxConst(isTFormFromPort ? 1 : 0) || (numTForm != 1)), PXW_MAP_AT);
            invertTForm();
            endIf(PXW_MAP_AT);
        } else if (option == "TFormFwdAndQuantizeROI") {
            tformFwdAndQuantizeROI();
        } else if (option == "TFormFwdAndQuantizeImgBdy") {
            tformFwdAndQuantizeImgBdy();
        } else if (option == "NextTFormAndDataSetWithRewind") {
            nextTFormAndDataSetWithRewind();
        } else if (option == "TFormInvLine") {
            tformInvLine(col, firstRow, lastRow);
        } else {
            std::puts("\nError: Invalid option in the generate() function.");
        }
    }

    NumRef tform;
    NumRef invTForm;
    NumRef roi;
    NumRef pts;
    IdxRef vertices;
    NumRef inBBox;
    IdxRef verticesBdy;
    NumRef cdtArray;
    IdxRef col;
    IdxRef firstRow;
    IdxRef lastRow;
    IdxRef fwdIdxStart;
    IdxRef inIdxStart;
    bool isTFormFromPort;
    bool isROIRect;
    IdxRef numTForm;
    int32_t numElements = 0;
    IdxRef numDataSet;
    IdxRef lenDataSet;
    uint8_t layoutSwitch;
    int32_t tformIdx[6] = {};

protected:
    virtual void fwdAndQuantize(const NumRef& points, const IdxRef& start, const IdxVal& count, const IdxRef& out,
                                int outStart) = 0;

    // Position p of transform element k: tformIdx for k < 6, the projective
    // third row after it.
    virtual int32_t position(int k) const { return tformIdx[k]; }

    // Offset of the element at position p from fwdIdxStart: p transforms
    // apart with the layout switch on (one transform per table row), p
    // itself through a new local "idx" with it off.
    IdxVal tformElemOffset(int32_t p) {
        if (layoutSwitch) return numTForm * p;
        IdxRef idx = localIdxVar(numTForm.getValType(), "idx");
        append(idx = p, PXW_MAP_AT);
        return IdxVal(idx);
    }
    // Element k of the current transform; a new expression (and, with the
    // switch off, a new "idx") for every use.
    NumRef t(int k) { return tform[fwdIdxStart + tformElemOffset(position(k))]; }
    NumRef w(int k) { return invTForm[position(k)]; }

    // dst[k] = src[a]·src[b] − src[c]·src[d], each product rounded first.
    void diffOfProducts(const NumRef& a, const NumRef& b, const NumRef& c, const NumRef& d, const NumRef& dst) {
        NumRef tmp = localNumVar(dst.getValType(), "tmp");
        append(dst = a, PXW_MAP_AT);
        append(dst *= b, PXW_MAP_AT);
        append(tmp = c, PXW_MAP_AT);
        append(tmp *= d, PXW_MAP_AT);
        append(dst -= tmp, PXW_MAP_AT);
    }

    // result[0] = points[a]·coefs[ca] + points[b]·coefs[cb] + coefs[cc],
    // summed left to right in the element type.
    void tformCoordinate(const NumRef& pa, const NumRef& pb, const NumRef& ca, const NumRef& cb, const NumRef& cc,
                         const NumRef& result) {
        NumRef tmp = localNumVar(result.getValType(), "tmp");
        append(result = pa, PXW_MAP_AT);
        append(result *= ca, PXW_MAP_AT);
        append(tmp = pb, PXW_MAP_AT);
        append(tmp *= cb, PXW_MAP_AT);
        append(result += tmp, PXW_MAP_AT);
        append(result += cc, PXW_MAP_AT);
    }

    void homogeneousToCartesian(const NumRef& u, const NumRef& v, const NumRef& w, const NumRef& rowOut,
                                const NumRef& colOut, const NumRef& fdt) {
        append("Conver homogeneous coordinates to Cartesian coordinates.", PXW_MAP_AT);
        append(fdt = 1.0, PXW_MAP_AT);
        append(fdt /= w, PXW_MAP_AT);
        append(rowOut = u, PXW_MAP_AT);
        append(rowOut *= fdt, PXW_MAP_AT);
        append(colOut = v, PXW_MAP_AT);
        append(colOut *= fdt, PXW_MAP_AT);
    }

    // The run's first output point (firstRow, col) in the element type of
    // cdtArray.
    void runStart(const IdxRef& c, const IdxRef& r0) {
        append(cdtArray[0] = NumRef(r0), PXW_MAP_AT);
        append(cdtArray[1] = NumRef(c), PXW_MAP_AT);
    }

    // Corners of the box src[start..start+3] (first row, first column, rows,
    // columns) as (row, column) pairs going around it, into dst[0..7].
    void boxToPoints(const NumRef& src, const IdxRef& start, const NumRef& dst) {
        append("Convert bounding box to points.", PXW_MAP_AT);
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        append(idxRow = 0, PXW_MAP_AT);
        append(idxCol = 1, PXW_MAP_AT);
        append(dst[idxRow] = src[start + 0], PXW_MAP_AT);
        append(dst[idxCol] = src[start + 1], PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        append(dst[idxRow] = dst[idxRow - 2], PXW_MAP_AT);
        append(dst[idxCol] = src[start + 1], PXW_MAP_AT);
        append(dst[idxCol] += src[start + 3], PXW_MAP_AT);
        append(dst[idxCol] -= 1, PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        append(dst[idxRow] = src[start + 0], PXW_MAP_AT);
        append(dst[idxRow] += src[start + 2], PXW_MAP_AT);
        append(dst[idxRow] -= 1, PXW_MAP_AT);
        append(dst[idxCol] = dst[idxCol - 2], PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        append(dst[idxRow] = dst[idxRow - 2], PXW_MAP_AT);
        append(dst[idxCol] = src[start + 1], PXW_MAP_AT);
    }

private:
    void reset() {
        append(fwdIdxStart = 0, PXW_MAP_AT);
        append(inIdxStart = 0, PXW_MAP_AT);
    }

    void resetForced() {
        reset();
        beginIf(logicalCondition(idxConst(isTFormFromPort ? 0 : 1) && (numTForm == 1)), PXW_MAP_AT);
        invertTForm();
        endIf(PXW_MAP_AT);
    }

    void tformFwdAndQuantizeROI() {
        append("Transform and quantize ROIs.", PXW_MAP_AT);
        if (!isROIRect) {
            tformFwdAndQuantizeVar(roi, inIdxStart, lenDataSet, vertices, 0);
            return;
        }
        boxToPoints(roi, inIdxStart, cdtArray);
        IdxRef zero = localIdxVar(sint32T(), "zero");
        append(zero = 0, PXW_MAP_AT);
        tformFwdAndQuantize(cdtArray, zero, 4, vertices, 0);
    }

    void tformFwdAndQuantizeImgBdy() {
        append("Transform and quantize image boundary.", PXW_MAP_AT);
        IdxRef zero = localIdxVar(sint32T(), "zero");
        append(zero = 0, PXW_MAP_AT);
        boxToPoints(inBBox, zero, cdtArray);
        tformFwdAndQuantize(cdtArray, zero, 4, verticesBdy, 0);
    }

    void nextTFormAndDataSetWithRewind() {
        append("Move to the next transformation matrix and next set of data.", PXW_MAP_AT);
        if (layoutSwitch)
            append(++fwdIdxStart, PXW_MAP_AT);
        else
            append(fwdIdxStart += numElements, PXW_MAP_AT);
        IdxRef isMore = localIdxVar(boolT(), "isMore");
        isMoreTForm(isMore);
        beginIf(isMore == 0, PXW_MAP_AT);
        append(fwdIdxStart = 0, PXW_MAP_AT);
        endIf(PXW_MAP_AT);
        const int f = isROIRect ? 1 : 2;
        append(inIdxStart += lenDataSet * f, PXW_MAP_AT);
        beginIf(inIdxStart >= numDataSet * lenDataSet * f, PXW_MAP_AT);
        append(inIdxStart = 0, PXW_MAP_AT);
        endIf(PXW_MAP_AT);
    }

    // isMore = fwdIdxStart still points at a transform.
    void isMoreTForm(const IdxRef& isMore) {
        if (layoutSwitch)
            append(isMore = (fwdIdxStart < numTForm), PXW_MAP_AT);
        else
            append(isMore = (fwdIdxStart < numTForm * numElements), PXW_MAP_AT);
    }
};

// Affine transforms: six elements, the inverse normalised by the determinant.
class CGMapAffine : public CGMapBase {
public:
    template <class... A>
    explicit CGMapAffine(A&&... a) : CGMapBase(std::forward<A>(a)...) {
        numElements = 6;
    }

    void invertTForm() override {
        append("Inverse the affine transformation matrix.", PXW_MAP_AT);
        diffOfProducts(t(0), t(4), t(1), t(3), invTForm[0]);
        NumRef normFactor = localNumVar(invTForm.getValType(), "normFactor");
        append(normFactor = 1, PXW_MAP_AT);
        append(normFactor /= invTForm[0], PXW_MAP_AT);
        append(w(0) = t(4), PXW_MAP_AT);
        append(w(0) *= normFactor, PXW_MAP_AT);
        append(w(3) = -t(3), PXW_MAP_AT);
        append(w(3) *= normFactor, PXW_MAP_AT);
        append(w(1) = -t(1), PXW_MAP_AT);
        append(w(1) *= normFactor, PXW_MAP_AT);
        append(w(4) = t(0), PXW_MAP_AT);
        append(w(4) *= normFactor, PXW_MAP_AT);
        diffOfProducts(t(1), t(5), t(2), t(4), w(2));
        append(w(2) *= normFactor, PXW_MAP_AT);
        diffOfProducts(t(2), t(3), t(0), t(5), w(5));
        append(w(5) *= normFactor, PXW_MAP_AT);
    }

    void tformInvLine(const IdxRef& c, const IdxRef& r0, const IdxRef& r1) override {
        append("Apply (inverse) affine transformation to a string of pixels.", PXW_MAP_AT);
        // The first point is written even for an empty run, as the simulation
        // writes it, except into a DW_PTS of no room (a view port of no rows,
        // whose runs are all empty).
        const long ptsRoom = pts.getType()->numel();
        if (ptsRoom >= 0 && ptsRoom < 2) return;
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        runStart(c, r0);
        append(idxRow = 0, PXW_MAP_AT);
        append(idxCol = 1, PXW_MAP_AT);
        tformCoordinate(cdtArray[0], cdtArray[1], w(0), w(1), w(2), pts[0]);
        tformCoordinate(cdtArray[0], cdtArray[1], w(3), w(4), w(5), pts[1]);
        beginCFor(i = r0, i < r1, ++i, PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        append(pts[idxRow] = pts[idxRow - 2], PXW_MAP_AT);
        append(pts[idxRow] += w(0), PXW_MAP_AT);
        append(pts[idxCol] = pts[idxCol - 2], PXW_MAP_AT);
        append(pts[idxCol] += w(3), PXW_MAP_AT);
        endCFor(PXW_MAP_AT);
    }

protected:
    void setPositions(const int32_t* p) {
        for (int k = 0; k < 6; ++k) tformIdx[k] = p[k];
    }

private:
    void fwdAndQuantize(const NumRef& points, const IdxRef& start, const IdxVal& count, const IdxRef& out,
                        int outStart) override {
        append("Transform points and round their locations to integers.", PXW_MAP_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        NumRef tmp = toStaticSingletonMatrix(localNumVar(points.getValType(), "tmp"), 1);
        IdxRef tmpOut = localIdxVar(out.getValType(), "tmpOut");
        append(idxRow = 0, PXW_MAP_AT);
        append(idxCol = 1, PXW_MAP_AT);
        beginCFor(i = 0, i < count, ++i, PXW_MAP_AT);
        for (int k0 : {0, 3}) {
            // The positions of a group are formed third element first.
            NumRef c2 = t(k0 + 2), c1 = t(k0 + 1), c0 = t(k0);
            tformCoordinate(points[start + idxRow], points[start + idxCol], c0, c1, c2, tmp[0]);
            append(tmpOut = cast(nearest(tmp[0], sint32T()), out.getValType()), PXW_MAP_AT);
            append(out[outStart + (k0 == 0 ? idxRow : idxCol)] = tmpOut, PXW_MAP_AT);
        }
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        endCFor(PXW_MAP_AT);
    }
};

// Projective transforms: nine elements, the inverse kept as the adjugate
// (the homogeneous division cancels the determinant).
class CGMapProjective : public CGMapBase {
public:
    template <class... A>
    explicit CGMapProjective(A&&... a) : CGMapBase(std::forward<A>(a)...) {
        numElements = 9;
    }

    int32_t tformIdxLastRow[3] = {};

    void invertTForm() override {
        append("Inverse the projective transformation matrix.", PXW_MAP_AT);
        diffOfProducts(t(4), t(8), t(5), t(7), w(0));
        diffOfProducts(t(5), t(6), t(3), t(8), w(3));
        diffOfProducts(t(3), t(7), t(4), t(6), w(6));
        diffOfProducts(t(2), t(7), t(1), t(8), w(1));
        diffOfProducts(t(0), t(8), t(2), t(6), w(4));
        diffOfProducts(t(1), t(6), t(0), t(7), w(7));
        diffOfProducts(t(1), t(5), t(2), t(4), w(2));
        diffOfProducts(t(2), t(3), t(0), t(5), w(5));
        diffOfProducts(t(0), t(4), t(1), t(3), w(8));
    }

    void tformInvLine(const IdxRef& c, const IdxRef& r0, const IdxRef& r1) override {
        append("Apply (inverse) projective transformation to a string of pixels.", PXW_MAP_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        CG::Type* T = pts[0].getValType();
        NumRef u = toStaticSingletonMatrix(localNumVar(T, "u"), 1);
        NumRef v = toStaticSingletonMatrix(localNumVar(T, "v"), 1);
        NumRef wv = toStaticSingletonMatrix(localNumVar(T, "w"), 1);
        NumRef fdt = localNumVar(T, "fdt");
        append(idxRow = 0, PXW_MAP_AT);
        append(idxCol = 1, PXW_MAP_AT);
        runStart(c, r0);
        tformCoordinate(cdtArray[0], cdtArray[1], w(0), w(1), w(2), u[0]);
        tformCoordinate(cdtArray[0], cdtArray[1], w(3), w(4), w(5), v[0]);
        tformCoordinate(cdtArray[0], cdtArray[1], w(6), w(7), w(8), wv[0]);
        beginCFor(i = r0, i <= r1, ++i, PXW_MAP_AT);
        homogeneousToCartesian(u[0], v[0], wv[0], pts[idxRow], pts[idxCol], fdt);
        append(u[0] += w(0), PXW_MAP_AT);
        append(v[0] += w(3), PXW_MAP_AT);
        append(wv[0] += w(6), PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        endCFor(PXW_MAP_AT);
    }

protected:
    int32_t position(int k) const override { return k < 6 ? tformIdx[k] : tformIdxLastRow[k - 6]; }
    void setPositions(const int32_t* p) {
        for (int k = 0; k < 6; ++k) tformIdx[k] = p[k];
        for (int k = 0; k < 3; ++k) tformIdxLastRow[k] = p[6 + k];
    }

    // The exact input point of the pixel rowDist rows below a pixel of the
    // same column whose homogeneous coordinates are (baseU, baseV, baseW),
    // into out[rowIdx] and out[colIdx]: each coordinate moves by rowDist
    // times its row coefficient, then one division. Never accumulated, so
    // every point of a sub-range is as exact as its start.
    void tformInvPoint(const NumRef& baseU, const NumRef& baseV, const NumRef& baseW, const NumRef& rowDist,
                       const NumRef& out, const IdxVal& rowIdx, const IdxVal& colIdx) {
        CG::Type* T = pts[0].getValType();
        NumRef u = toStaticSingletonMatrix(localNumVar(T, "u"), 1);
        NumRef v = toStaticSingletonMatrix(localNumVar(T, "v"), 1);
        NumRef wv = toStaticSingletonMatrix(localNumVar(T, "w"), 1);
        NumRef fdt = localNumVar(out[0].getValType(), "fdt");
        append(u[0] = w(0), PXW_MAP_AT);
        append(u[0] *= rowDist, PXW_MAP_AT);
        append(u[0] += baseU, PXW_MAP_AT);
        append(v[0] = w(3), PXW_MAP_AT);
        append(v[0] *= rowDist, PXW_MAP_AT);
        append(v[0] += baseV, PXW_MAP_AT);
        append(wv[0] = w(6), PXW_MAP_AT);
        append(wv[0] *= rowDist, PXW_MAP_AT);
        append(wv[0] += baseW, PXW_MAP_AT);
        homogeneousToCartesian(u[0], v[0], wv[0], out[rowIdx], out[colIdx], fdt);
    }
    // The same into out[kRow] and out[kCol], positions fixed here.
    void tformInvPoint(const NumRef& baseU, const NumRef& baseV, const NumRef& baseW, const NumRef& rowDist,
                       const NumRef& out, int32_t kRow, int32_t kCol) {
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        append(idxRow = kRow, PXW_MAP_AT);
        append(idxCol = kCol, PXW_MAP_AT);
        tformInvPoint(baseU, baseV, baseW, rowDist, out, IdxVal(idxRow), IdxVal(idxCol));
    }

    // out[k] = (wa·src[a] + wb·src[b]) + wc·src[c], each product rounded
    // first; the weights are constants of the element type.
    void weightedSum(const NumRef& src, unsigned a, unsigned b, unsigned c, int wa, int wb, int wc, const NumRef& out,
                     unsigned k) {
        NumRef tmp = localNumVar(out[0].getValType(), "tmp");
        append(out[k] = double(wa), PXW_MAP_AT);
        append(out[k] *= src[a], PXW_MAP_AT);
        append(tmp = double(wb), PXW_MAP_AT);
        append(tmp *= src[b], PXW_MAP_AT);
        append(out[k] += tmp, PXW_MAP_AT);
        append(tmp = double(wc), PXW_MAP_AT);
        append(tmp *= src[c], PXW_MAP_AT);
        append(out[k] += tmp, PXW_MAP_AT);
    }

private:
    void fwdAndQuantize(const NumRef& points, const IdxRef& start, const IdxVal& count, const IdxRef& out,
                        int outStart) override {
        append("Transform points and round their locations to integers.", PXW_MAP_AT);
        IdxRef i = localIdxVar(sint32T(), "i");
        IdxRef idxInRow = localIdxVar(sint32T(), "idxInRow");
        IdxRef idxInCol = localIdxVar(sint32T(), "idxInCol");
        IdxRef idxOutRow = localIdxVar(sint32T(), "idxOutRow");
        IdxRef idxOutCol = localIdxVar(sint32T(), "idxOutCol");
        CG::Type* T = pts.getValType();
        NumRef u = toStaticSingletonMatrix(localNumVar(T, "u"), 1);
        NumRef v = toStaticSingletonMatrix(localNumVar(T, "v"), 1);
        NumRef wv = toStaticSingletonMatrix(localNumVar(T, "w"), 1);
        NumRef fdt = localNumVar(T, "fdt");
        NumRef row = toStaticSingletonMatrix(localNumVar(T, "row"), 1);
        NumRef col = toStaticSingletonMatrix(localNumVar(T, "col"), 1);
        append(idxInRow = start + 0, PXW_MAP_AT);
        append(idxInCol = start + 1, PXW_MAP_AT);
        append(idxOutRow = 0, PXW_MAP_AT);
        append(idxOutCol = 1, PXW_MAP_AT);
        beginCFor(i = 0, i < count, ++i, PXW_MAP_AT);
        const NumRef* dst[3] = {&u, &v, &wv};
        for (int g = 0; g < 3; ++g) {
            NumRef c2 = t(3 * g + 2), c1 = t(3 * g + 1), c0 = t(3 * g);
            tformCoordinate(points[idxInRow], points[idxInCol], c0, c1, c2, (*dst[g])[0]);
        }
        homogeneousToCartesian(u[0], v[0], wv[0], row[0], col[0], fdt);
        append(out[outStart + idxOutRow] = cast(nearest(row[0], sint32T()), out.getValType()), PXW_MAP_AT);
        append(out[outStart + idxOutCol] = cast(nearest(col[0], sint32T()), out.getValType()), PXW_MAP_AT);
        append(idxInRow += 2, PXW_MAP_AT);
        append(idxInCol += 2, PXW_MAP_AT);
        append(idxOutRow += 2, PXW_MAP_AT);
        append(idxOutCol += 2, PXW_MAP_AT);
        endCFor(PXW_MAP_AT);
    }
};

// Projective transforms with the inverse mapping of a run approximated: each
// sub-range of the run is mapped exactly at its start, middle and end, a
// quadratic in the row offset is fitted through the three points and checked
// against the exact mapping at the first and third quarter points; when both
// lie within the tolerance the sub-range is filled by forward differences,
// otherwise "scale" (the sub-range length to try, carried from run to run)
// is halved and the fit tried again. Sub-ranges of fewer than 3 further rows
// are mapped point by point. The steps and their order are those of the
// simulation's approximated map, in the element type.
class CGMapProjectiveApprox : public CGMapProjective {
public:
    // The last three are the top-level generator's handles of "tolerance2"
    // (the squared tolerance), "DW_CDTCOEFF" (six coefficients) and "scale";
    // a handle cannot be rebound, so the copies kept here always name the
    // same variables.
    CGMapProjectiveApprox(const F& facade, bool isTFormFromPort, bool isROIRect, NumRef roi, NumRef pts,
                          IdxRef vertices, NumRef tform, NumRef invTForm, NumRef inBBox, IdxRef verticesBdy,
                          IdxRef fwdIdxStart, IdxRef inIdxStart, NumRef cdtArray, IdxRef col, IdxRef firstRow,
                          IdxRef lastRow, IdxRef numTForm, IdxRef numDataSet, IdxRef lenDataSet, uint8_t layoutSwitch,
                          const NumRef& tolerance2, const NumRef& cdtCoeff, const IdxRef& scale)
        : CGMapProjective(facade, isTFormFromPort, isROIRect, roi, pts, vertices, tform, invTForm, inBBox,
                          verticesBdy, fwdIdxStart, inIdxStart, cdtArray, col, firstRow, lastRow, numTForm, numDataSet,
                          lenDataSet, layoutSwitch),
          tolerance2(tolerance2),
          cdtCoeff(cdtCoeff),
          scale(scale) {}

    NumRef tolerance2;
    NumRef cdtCoeff;
    IdxRef scale;

    void tformInvLine(const IdxRef& c, const IdxRef& r0, const IdxRef& r1) override {
        append("Apply (inverse) approximated projective transformation to a string of pixels.", PXW_MAP_AT);
        IdxRef row = localIdxVar(sint32T(), "row");
        IdxRef rowStart = localIdxVar(sint32T(), "rowStart");
        IdxRef rowEnd = localIdxVar(sint32T(), "rowEnd");
        IdxRef numRowLeft = localIdxVar(sint32T(), "numRowLeft");
        IdxRef rowRange = localIdxVar(sint32T(), "rowRange");
        IdxRef idxRow = localIdxVar(sint32T(), "idxRow");
        IdxRef idxCol = localIdxVar(sint32T(), "idxCol");
        CG::Type* T = pts[0].getValType();
        NumRef u = toStaticSingletonMatrix(localNumVar(T, "u"), 1);
        NumRef v = toStaticSingletonMatrix(localNumVar(T, "v"), 1);
        NumRef wv = toStaticSingletonMatrix(localNumVar(T, "w"), 1);
        NumRef fdt = localNumVar(T, "fdt");
        NumRef tmpVar = localNumVar(T, "tmpVar");
        IdxRef isSearch4ValidRange = localIdxVar(boolT(), "isSearch4ValidRange");
        IdxRef rslt1 = localIdxVar(boolT(), "rslt1");
        IdxRef rslt2 = localIdxVar(boolT(), "rslt2");
        NumRef coeffRow1 = localNumVar(T, "coeffRow1");
        NumRef coeffCol1 = localNumVar(T, "coeffCol1");
        NumRef coeffRow2 = localNumVar(T, "coeffRow2");
        NumRef coeffCol2 = localNumVar(T, "coeffCol2");

        // The only growth of scale: at most a doubling per run.
        beginIf(scale < r1 - r0, PXW_MAP_AT);
        append(scale += scale, PXW_MAP_AT);
        endIf(PXW_MAP_AT);
        append(idxRow = 0, PXW_MAP_AT);
        append(idxCol = 1, PXW_MAP_AT);
        append(rowEnd = r0 - 1, PXW_MAP_AT);
        beginWhile(rowEnd < r1, PXW_MAP_AT);
        append(rowStart = rowEnd + 1, PXW_MAP_AT);
        // The sub-range's first point, exactly; it is also the polynomial's
        // constant term.
        append(cdtArray[0] = NumRef(rowStart), PXW_MAP_AT);
        append(cdtArray[1] = NumRef(c), PXW_MAP_AT);
        tformCoordinate(cdtArray[0], cdtArray[1], w(0), w(1), w(2), u[0]);
        tformCoordinate(cdtArray[0], cdtArray[1], w(3), w(4), w(5), v[0]);
        tformCoordinate(cdtArray[0], cdtArray[1], w(6), w(7), w(8), wv[0]);
        homogeneousToCartesian(u[0], v[0], wv[0], pts[idxRow], pts[idxCol], fdt);
        append(cdtArray[0] = pts[idxRow], PXW_MAP_AT);
        append(cdtArray[1] = pts[idxCol], PXW_MAP_AT);
        append(cdtCoeff[0] = pts[idxRow], PXW_MAP_AT);
        append(cdtCoeff[1] = pts[idxCol], PXW_MAP_AT);
        append(numRowLeft = r1 - rowStart, PXW_MAP_AT);
        limitRowRange(rowRange, numRowLeft);
        append(rowEnd = rowStart + rowRange, PXW_MAP_AT);

        append("Seach for a rowRange such that quardratic approximation can be used to estimate the locations of "
               "all pixels in this range within the tolerance.",
               PXW_MAP_AT);
        append(isSearch4ValidRange = (rowRange >= 3), PXW_MAP_AT);
        beginWhile(isSearch4ValidRange, PXW_MAP_AT);
        append(tmpVar = 2 * rowRange, PXW_MAP_AT);
        append(tmpVar /= 4, PXW_MAP_AT);
        tformInvPoint(u[0], v[0], wv[0], tmpVar, cdtArray, 2, 3);
        append(tmpVar = 4 * rowRange, PXW_MAP_AT);
        append(tmpVar /= 4, PXW_MAP_AT);
        tformInvPoint(u[0], v[0], wv[0], tmpVar, cdtArray, 4, 5);
        // The quadratic through (0, start), (1/2, middle), (1, end).
        weightedSum(cdtArray, 0, 2, 4, -3, 4, -1, cdtCoeff, 2);
        weightedSum(cdtArray, 1, 3, 5, -3, 4, -1, cdtCoeff, 3);
        weightedSum(cdtArray, 0, 2, 4, 2, -4, 2, cdtCoeff, 4);
        weightedSum(cdtArray, 1, 3, 5, 2, -4, 2, cdtCoeff, 5);
        checkApproxTolerance(u[0], v[0], wv[0], rowRange, 1, rslt1);
        checkApproxTolerance(u[0], v[0], wv[0], rowRange, 3, rslt2);
        beginIf(rslt1 && rslt2, PXW_MAP_AT);
        append(isSearch4ValidRange = 0, PXW_MAP_AT);
        beginElse(PXW_MAP_AT);
        append(scale /= 2, PXW_MAP_AT);
        limitRowRange(rowRange, numRowLeft);
        append(rowEnd = rowStart + rowRange, PXW_MAP_AT);
        append(isSearch4ValidRange = (rowRange >= 3), PXW_MAP_AT);
        endIf(PXW_MAP_AT);
        endWhile(PXW_MAP_AT);

        beginIf(rowRange >= 3, PXW_MAP_AT);
        // Coefficients per row instead of per unit of the sub-range; the
        // square is formed in the element type, as an int32 product would
        // overflow past 46,340 rows.
        append(cdtCoeff[2] /= rowRange, PXW_MAP_AT);
        append(cdtCoeff[3] /= rowRange, PXW_MAP_AT);
        append(cdtCoeff[4] /= cast(rowRange, T) * cast(rowRange, T), PXW_MAP_AT);
        append(cdtCoeff[5] /= cast(rowRange, T) * cast(rowRange, T), PXW_MAP_AT);
        // Forward differences: first b + c, second 2c.
        append(coeffRow1 = cdtCoeff[2], PXW_MAP_AT);
        append(coeffRow1 += cdtCoeff[4], PXW_MAP_AT);
        append(coeffCol1 = cdtCoeff[3], PXW_MAP_AT);
        append(coeffCol1 += cdtCoeff[5], PXW_MAP_AT);
        append(coeffRow2 = cdtCoeff[4], PXW_MAP_AT);
        append(coeffRow2 += cdtCoeff[4], PXW_MAP_AT);
        append(coeffCol2 = cdtCoeff[5], PXW_MAP_AT);
        append(coeffCol2 += cdtCoeff[5], PXW_MAP_AT);
        beginCFor(row = 1, row <= rowRange, ++row, PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(pts[idxRow] = pts[idxRow - 2], PXW_MAP_AT);
        append(pts[idxRow] += coeffRow1, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        append(pts[idxCol] = pts[idxCol - 2], PXW_MAP_AT);
        append(pts[idxCol] += coeffCol1, PXW_MAP_AT);
        append(coeffRow1 += coeffRow2, PXW_MAP_AT);
        append(coeffCol1 += coeffCol2, PXW_MAP_AT);
        endCFor(PXW_MAP_AT);
        beginElse(PXW_MAP_AT);
        beginCFor(row = 1, row <= rowRange, ++row, PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        tformInvPoint(u[0], v[0], wv[0], NumRef(row), pts, IdxVal(idxRow), IdxVal(idxCol));
        endCFor(PXW_MAP_AT);
        endIf(PXW_MAP_AT);
        append(idxRow += 2, PXW_MAP_AT);
        append(idxCol += 2, PXW_MAP_AT);
        endWhile(PXW_MAP_AT);
    }

protected:
    // rowRange = min(scale, numRowLeft).
    void limitRowRange(const IdxRef& rowRange, const IdxRef& numRowLeft) {
        beginIf(scale <= numRowLeft, PXW_MAP_AT);
        append(rowRange = scale, PXW_MAP_AT);
        beginElse(PXW_MAP_AT);
        append(rowRange = numRowLeft, PXW_MAP_AT);
        endIf(PXW_MAP_AT);
    }

    // result = the quadratic, still over t in [0, 1], lies within the
    // tolerance of the exact point at t = n/4 (squared distances; equality
    // passes, a NaN fails).
    void checkApproxTolerance(const NumRef& u, const NumRef& v, const NumRef& wv, const IdxRef& rowRange, int n,
                              const IdxRef& result) {
        append("Check if the approximation error is within tolerance.", PXW_MAP_AT);
        CG::Type* T = pts[0].getValType();
        NumRef tmpVar = localNumVar(T, "tmpVar");
        NumRef difRow = localNumVar(T, "difRow");
        NumRef difCol = localNumVar(T, "difCol");
        NumRef dis2 = localNumVar(T, "dis2");
        append(tmpVar = n * rowRange, PXW_MAP_AT);
        append(tmpVar /= 4, PXW_MAP_AT);
        tformInvPoint(u, v, wv, tmpVar, cdtArray, 2, 3);
        estimateAtQuarterPoint(cdtCoeff, 0, 2, 4, n, cdtArray, 4);
        estimateAtQuarterPoint(cdtCoeff, 1, 3, 5, n, cdtArray, 5);
        append(difRow = cdtArray[2], PXW_MAP_AT);
        append(difRow -= cdtArray[4], PXW_MAP_AT);
        append(difRow *= difRow, PXW_MAP_AT);
        append(difCol = cdtArray[3], PXW_MAP_AT);
        append(difCol -= cdtArray[5], PXW_MAP_AT);
        append(difCol *= difCol, PXW_MAP_AT);
        append(dis2 = difRow + difCol, PXW_MAP_AT);
        append(result = (dis2 <= tolerance2), PXW_MAP_AT);
    }

    // out[k] = (coeff[ic]·(n/4)² + coeff[ib]·(n/4)) + coeff[ia], as
    // (coeff[ic]·n²)/16 and (coeff[ib]·n)/4.
    void estimateAtQuarterPoint(const NumRef& coeff, unsigned ia, unsigned ib, unsigned ic, int n, const NumRef& out,
                                unsigned k) {
        NumRef tmpVar = localNumVar(coeff[0].getValType(), "tmpVar");
        append(out[k] = coeff[ic], PXW_MAP_AT);
        append(out[k] *= double(n * n), PXW_MAP_AT);
        append(out[k] /= 16.0, PXW_MAP_AT);
        append(tmpVar = coeff[ib], PXW_MAP_AT);
        append(tmpVar *= double(n), PXW_MAP_AT);
        append(tmpVar /= 4.0, PXW_MAP_AT);
        append(out[k] += tmpVar, PXW_MAP_AT);
        append(out[k] += coeff[ia], PXW_MAP_AT);
    }
};

// The leaves differ only in the element positions they install; with the
// layout switch on, Matrix and Vector address elements alike.
namespace pxw_map_detail {
inline constexpr int32_t kAffineOn[6] = {4, 3, 5, 1, 0, 2};
inline constexpr int32_t kProjectiveOn[9] = {4, 3, 5, 1, 0, 2, 7, 6, 8};
inline constexpr int32_t kAffineMatrix[6] = {0, 2, 4, 1, 3, 5};
inline constexpr int32_t kAffineVector[6] = {0, 1, 2, 3, 4, 5};
inline constexpr int32_t kProjectiveMatrix[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
inline constexpr int32_t kProjectiveVector[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// A map of kind Base installing positionsOn with the layout switch on and
// positionsOff with it off.
template <class Base, const int32_t* positionsOn, const int32_t* positionsOff>
class CGMapLeaf : public Base {
public:
    template <class... A>
    explicit CGMapLeaf(A&&... a) : Base(std::forward<A>(a)...) {
        this->setPositions(this->layoutSwitch ? positionsOn : positionsOff);
    }
};
}  // namespace pxw_map_detail

using CGMapAffineMatrix =
    pxw_map_detail::CGMapLeaf<CGMapAffine, pxw_map_detail::kAffineOn, pxw_map_detail::kAffineMatrix>;
using CGMapAffineVector =
    pxw_map_detail::CGMapLeaf<CGMapAffine, pxw_map_detail::kAffineOn, pxw_map_detail::kAffineVector>;
using CGMapProjectiveMatrix =
    pxw_map_detail::CGMapLeaf<CGMapProjective, pxw_map_detail::kProjectiveOn, pxw_map_detail::kProjectiveMatrix>;
using CGMapProjectiveVector =
    pxw_map_detail::CGMapLeaf<CGMapProjective, pxw_map_detail::kProjectiveOn, pxw_map_detail::kProjectiveVector>;
using CGMapProjectiveApproxMatrix = pxw_map_detail::CGMapLeaf<CGMapProjectiveApprox, pxw_map_detail::kProjectiveOn,
                                                              pxw_map_detail::kProjectiveMatrix>;
using CGMapProjectiveApproxVector = pxw_map_detail::CGMapLeaf<CGMapProjectiveApprox, pxw_map_detail::kProjectiveOn,
                                                              pxw_map_detail::kProjectiveVector>;
