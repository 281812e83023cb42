// Transform maps of the geometric-transform block: affine, projective and
// approximated projective.
//
// A map holds the block's transforms and does every point mapping the block
// needs apart from interpolation: it inverts the current transform, maps the
// corners of the input image and of the current region forward and rounds
// them to pixels, and maps a run of output pixels (rows firstRow..lastRow of
// one output column) back into the input image.
//
// Template arguments: T, the element type of the image and of every real
// work vector (double or float), and I, the index type: int for the
// one-based instances, unsigned int for the zero-based ones. I only chooses
// how the transform values are laid out (see transformPosition) and how the
// current transform advances.
//
// Arithmetic: everything in T, one IEEE operation per step, every
// intermediate rounded to T before its next use (the build has no
// contraction), so the float instances compute in single precision
// throughout and the generated code, which repeats the steps on the same work
// vectors, gets the same bits. Scratch values that the block keeps in scalar
// cells are locals of type T here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "cgrt/cg_index.h"
#include "data_ref.h"
#include "run_buffers.h"

// The references and counts every map is built from, in the order the
// factories gather them. The map takes ownership of every DataRef;
// `vertices` and `verticesBdy` point into work vectors and are not freed.
template <class T>
struct MapSetup {
    bool isTFormFromPort = false;
    DataRef<T>* roiRef = nullptr;       // DW_ROI; in whole-image mode the same object as inBBoxRef
    DataRef<T>* ptsRef = nullptr;       // DW_PTS
    int32_t* vertices = nullptr;        // DW_VERTICE (DW_VERTICEBDY in whole-image mode)
    DataRef<T>* tformRef = nullptr;     // "TFORM_RTP" data or the transform port's signal
    DataRef<T>* invTFormRef = nullptr;  // DW_INVTFORM
    DataRef<T>* inBBoxRef = nullptr;    // DW_INBBOX
    int32_t* verticesBdy = nullptr;     // DW_VERTICEBDY
    bool isROIRect = true;              // rectangles, or whole-image mode
    DataRef<T>* cdtArrayRef = nullptr;  // DW_CDTARRAY (8 values, 10 for the approximated map)
    int32_t numTForm = 1;
    int32_t numROI = 1;
    int32_t lenROI = 4;
};

// Positions of the logical transform elements L0..L8 within one transform.
enum class TFormForm { Matrix, Vector };

template <class I, TFormForm form>
struct TFormTable {
    // One-based instances: Matrix and Vector alike.
    static constexpr int32_t affine[6] = {4, 3, 5, 1, 0, 2};
    static constexpr int32_t projective[9] = {4, 3, 5, 1, 0, 2, 7, 6, 8};
};
template <>
struct TFormTable<unsigned int, TFormForm::Matrix> {
    static constexpr int32_t affine[6] = {0, 2, 4, 1, 3, 5};
    static constexpr int32_t projective[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
};
template <>
struct TFormTable<unsigned int, TFormForm::Vector> {
    static constexpr int32_t affine[6] = {0, 1, 2, 3, 4, 5};
    static constexpr int32_t projective[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
};

template <class T, class I>
class MapBase {
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value, "T is double or float");
    static_assert(std::is_same<I, int>::value || std::is_same<I, unsigned int>::value, "I is int or unsigned int");

public:
    static constexpr bool kOneBased = std::is_same<I, int>::value;

    // Virtual operations, in the block's slot order. tformInvLine maps a
    // run into the block's work vectors (tformInvRun on workVectorBuffers).
    virtual void tformInvLine(int32_t col, int32_t firstRow, int32_t lastRow) {
        RunBuffers<T> b = workVectorBuffers();
        tformInvRun(col, firstRow, lastRow, b);
    }
    virtual bool tformFwdAndQuantizeImgBdy() = 0;
    virtual ~MapBase() {
        if (roiRef != inBBoxRef) delete roiRef;
        delete tformRef;
        delete invTFormRef;
        delete ptsRef;
        delete inBBoxRef;
        delete cdtArrayRef;
    }
    virtual void iniMap() = 0;
    // Maps `count` (p, q) points of `points` from element `start` forward and
    // writes the rounded pairs to `out` from pair `outPoint` on. False when a
    // point goes to infinity (projective maps); the pairs before it stay
    // written.
    virtual bool tformFwdAndQuantize(const DataRef<T>* points, int32_t start, int32_t count, int32_t* out,
                                     int32_t outPoint) = 0;

    // The inverse mapping of the run rows firstRow..lastRow of output column
    // col into b: the input location of every pixel into b.pts, the
    // scratch values into b's vectors. It reads the map's transform and
    // inverse only, so runs may be mapped on several threads at once, each
    // into buffers of its own.
    virtual void tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const = 0;
    // For a map whose input locations change linearly down a column (the
    // affine maps): the start of the run at (firstRow, col), as
    // tformInvRun begins it (DW_CDTARRAY included), its first location in
    // start and the change per row in step; tformInvRun's points are
    // linearPoints of them. False, doing nothing, for the other maps.
    virtual bool linearRun(int32_t col, int32_t firstRow, RunBuffers<T>& b, T* start, T* step) const {
        (void)col, (void)firstRow, (void)b, (void)start, (void)step;
        return false;
    }
    // The block's work vectors as run buffers.
    virtual RunBuffers<T> workVectorBuffers() const {
        RunBuffers<T> b;
        b.pts = ptsRef->data;
        b.ptsLength = ptsRef->length;
        b.cdt = cdtArrayRef->data;
        return b;
    }
    // The leading elements of the point buffer that a run of numPix pixels
    // writes (at most the buffer's length).
    virtual int64_t ptsWritten(int32_t numPix) const { return 2 * int64_t(numPix); }
    // Whether a run depends on the runs mapped before it (the approximated
    // map's sub-range length), and the state it starts from now.
    virtual bool chainsRuns() const { return false; }
    virtual int32_t runState() const { return 0; }
    // Advances that state over a run as tformInvLine does, with `scratch`
    // as the work space of its search.
    virtual void advanceRunState(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& scratch) {
        (void)col, (void)firstRow, (void)lastRow, (void)scratch;
    }

    // What the driver does with the map at every layer, and the block-start
    // pass over constant data the same way.

    void resetOffsets() {
        tformOffset = 0;
        roiOffset = 0;
    }

    // Rounds the current region's corners (rectangles, whole image) or
    // vertices (polygons) forward into `vertices`. The result of the forward
    // mapping is not used: only the image boundary reports infinity.
    void tformFwdAndQuantizeROI() {
        if (isROIRect) {
            boxToPoints(roiRef->data + roiOffset, cdtArrayRef->data);
            tformFwdAndQuantize(cdtArrayRef, 0, 4, vertices, 0);
        } else {
            tformFwdAndQuantize(roiRef, roiOffset, lenROI, vertices, 0);
        }
    }

    // Moves to the next transform and the next region, each wrapping to the
    // first after the last.
    void nextTFormAndDataSetWithRewind() {
        if (kOneBased) {
            tformOffset += 1;
            if (tformOffset >= numTForm) tformOffset = 0;
        } else {
            tformOffset += numElements;
            if (tformOffset >= numElements * numTForm) tformOffset = 0;
        }
        const int32_t valuesPerROI = isROIRect ? lenROI : 2 * lenROI;
        roiOffset += valuesPerROI;
        if (roiOffset >= valuesPerROI * numROI) roiOffset = 0;
    }

    // The input bounding box in DW_INBBOX: first row, first column (1 in the
    // one-based instances, 0 in the zero-based ones), rows, columns.
    void setInputBBox(int32_t rows, int32_t cols) {
        T* b = inBBoxRef->data;
        b[0] = T(kOneBased ? 1 : 0);
        b[1] = T(kOneBased ? 1 : 0);
        b[2] = T(rows);
        b[3] = T(cols);
    }

    // The corners of the box (first row, first column, rows, columns) at
    // `box`, going around it: (r, c), (r, c + w - 1), (r + h - 1, c + w - 1),
    // (r + h - 1, c), as (row, column) pairs.
    static void boxToPoints(const T* box, T* pts) {
        const T r = box[0], c = box[1], h = box[2], w = box[3];
        const T one = 1;
        T lastCol = c + w;
        lastCol = lastCol - one;
        T lastRow = r + h;
        lastRow = lastRow - one;
        pts[0] = r;
        pts[1] = c;
        pts[2] = r;
        pts[3] = lastCol;
        pts[4] = lastRow;
        pts[5] = lastCol;
        pts[6] = lastRow;
        pts[7] = c;
    }

    DataRef<T>* tformRef;
    DataRef<T>* invTFormRef;
    DataRef<T>* roiRef;
    DataRef<T>* ptsRef;
    int32_t* vertices;
    DataRef<T>* inBBoxRef;
    int32_t* verticesBdy;
    bool isTFormFromPort;
    bool isROIRect;
    int32_t numTForm;
    int32_t numElements;
    int32_t tformOffset = 0;
    int32_t numROI;
    int32_t lenROI;
    int32_t roiOffset = 0;
    DataRef<T>* cdtArrayRef;
    int32_t tformIdx[9] = {};

protected:
    // Mapped value to pixel position: floor(v + 0.5) in double, clamped to
    // the shared index range (NaN to its low end).
    static int32_t quantize(T v) { return cg_index_nearest(static_cast<double>(v)); }

    MapBase(const MapSetup<T>& s, int32_t numElements, const int32_t* table)
        : tformRef(s.tformRef),
          invTFormRef(s.invTFormRef),
          roiRef(s.roiRef),
          ptsRef(s.ptsRef),
          vertices(s.vertices),
          inBBoxRef(s.inBBoxRef),
          verticesBdy(s.verticesBdy),
          isTFormFromPort(s.isTFormFromPort),
          isROIRect(s.isROIRect),
          numTForm(s.numTForm),
          numElements(numElements),
          numROI(s.numROI),
          lenROI(s.lenROI),
          cdtArrayRef(s.cdtArrayRef) {
        std::copy(table, table + numElements, tformIdx);
    }

    // Where logical element k of the current transform lies in tformRef:
    // one-based instances hold one transform per row of a numTForm-row table
    // stored column by column, zero-based ones each transform's values
    // together.
    int32_t transformPosition(int k) const {
        return kOneBased ? tformIdx[k] * numTForm + tformOffset : tformIdx[k] + tformOffset;
    }
    T L(int k) const { return tformRef->data[transformPosition(k)]; }
    // The inverse is one transform laid out like a single matrix.
    T& inv(int k) const { return invTFormRef->data[tformIdx[k]]; }

    bool invertAtConstruction() const { return !isTFormFromPort && numTForm == 1; }

    // Start of the inverse mapping of a run: the run's first output point
    // (firstRow, col) in T, also left in DW_CDTARRAY[0..1].
    static void runStart(int32_t col, int32_t firstRow, T& p0, T& q0, RunBuffers<T>& b) {
        T* cdt = b.cdt;
        b.wrote |= kWroteRunStart;
        p0 = T(firstRow);
        cdt[0] = p0;
        q0 = T(col);
        cdt[1] = q0;
    }
};

template <class T, class I>
class MapAffine : public MapBase<T, I> {
    using Base = MapBase<T, I>;

public:
    bool tformFwdAndQuantizeImgBdy() override {
        Base::boxToPoints(this->inBBoxRef->data, this->cdtArrayRef->data);
        tformFwdAndQuantize(this->cdtArrayRef, 0, 4, this->verticesBdy, 0);
        return true;
    }
    void iniMap() override;
    bool tformFwdAndQuantize(const DataRef<T>* points, int32_t start, int32_t count, int32_t* out,
                             int32_t outPoint) override;
    void tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const override;
    bool linearRun(int32_t col, int32_t firstRow, RunBuffers<T>& b, T* start, T* step) const override;
    // The first location is written also for an empty run.
    int64_t ptsWritten(int32_t numPix) const override { return numPix > 0 ? 2 * int64_t(numPix) : 2; }

protected:
    MapAffine(const MapSetup<T>& s, const int32_t* table) : Base(s, 6, table) {
        if (this->invertAtConstruction()) MapAffine::iniMap();
    }
};

template <class T, class I>
void MapAffine<T, I>::iniMap() {
    const T L0 = this->L(0), L1 = this->L(1), L2 = this->L(2);
    const T L3 = this->L(3), L4 = this->L(4), L5 = this->L(5);
    T det = L0 * L4;
    T normFactor = L1 * L3;
    det = det - normFactor;
    normFactor = T(1) / det;  // no singularity test: a zero determinant gives infinities
    this->inv(0) = L4 * normFactor;
    this->inv(3) = (-L3) * normFactor;
    this->inv(1) = (-L1) * normFactor;
    this->inv(4) = L0 * normFactor;
    T prod = L1 * L5;
    T other = L2 * L4;
    prod = prod - other;
    this->inv(2) = prod * normFactor;
    prod = L2 * L3;
    other = L0 * L5;
    prod = prod - other;
    this->inv(5) = prod * normFactor;
}

template <class T, class I>
bool MapAffine<T, I>::tformFwdAndQuantize(const DataRef<T>* points, int32_t start, int32_t count, int32_t* out,
                                          int32_t outPoint) {
    const T L0 = this->L(0), L1 = this->L(1), L2 = this->L(2);
    const T L3 = this->L(3), L4 = this->L(4), L5 = this->L(5);
    const T* pt = points->data + start;
    int32_t* o = out + 2 * outPoint;
    for (int32_t i = 0; i < count; ++i) {
        const T p = pt[2 * i], q = pt[2 * i + 1];
        T acc = p * L0;
        T qTerm = q * L1;
        acc = acc + qTerm;
        acc = acc + L2;
        o[2 * i] = Base::quantize(acc);
        acc = p * L3;
        qTerm = q * L4;
        acc = acc + qTerm;
        acc = acc + L5;
        o[2 * i + 1] = Base::quantize(acc);
    }
    return true;
}

template <class T, class I>
bool MapAffine<T, I>::linearRun(int32_t col, int32_t firstRow, RunBuffers<T>& b, T* start, T* step) const {
    T p0, q0;
    Base::runStart(col, firstRow, p0, q0, b);
    const T I0 = this->inv(0), I1 = this->inv(1), I2 = this->inv(2);
    const T I3 = this->inv(3), I4 = this->inv(4), I5 = this->inv(5);
    T row = p0 * I0;
    T qTerm = q0 * I1;
    row = row + qTerm;
    row = row + I2;
    T column = p0 * I3;
    qTerm = q0 * I4;
    column = column + qTerm;
    column = column + I5;
    start[0] = row;
    start[1] = column;
    // Every further location is the previous one plus the change per output
    // row, accumulated in T.
    step[0] = I0;
    step[1] = I3;
    return true;
}

template <class T, class I>
void MapAffine<T, I>::tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const {
    T start[2], step[2];
    linearRun(col, firstRow, b, start, step);
    // The first location is written even for an empty run, as the generated
    // code does, when DW_PTS has room for it.
    if (b.ptsLength < 2) return;
    linearPoints(b.pts, std::max<int64_t>(int64_t(lastRow) - firstRow + 1, 1), start, step);
}

template <class T, class I>
class MapProjective : public MapBase<T, I> {
    using Base = MapBase<T, I>;

public:
    bool tformFwdAndQuantizeImgBdy() override;
    void iniMap() override;
    bool tformFwdAndQuantize(const DataRef<T>* points, int32_t start, int32_t count, int32_t* out,
                             int32_t outPoint) override;
    void tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const override;

protected:
    MapProjective(const MapSetup<T>& s, const int32_t* table) : Base(s, 9, table) {
        if (this->invertAtConstruction()) MapProjective::iniMap();
    }

    // a·b − c·d, each product rounded to T.
    static T diffOfProducts(T a, T b, T c, T d) {
        T ab = a * b;
        T cd = c * d;
        return ab - cd;
    }
    // One homogeneous component of the point (p, q): (p·a + q·b) + c.
    static T homogeneous(T p, T q, T a, T b, T c) {
        T acc = p * a;
        T qTerm = q * b;
        acc = acc + qTerm;
        return acc + c;
    }
};

template <class T, class I>
void MapProjective<T, I>::iniMap() {
    // The adjugate: the inverse up to the scale, which the homogeneous
    // division cancels. Nothing is divided, a singular matrix goes through.
    T L[9];
    for (int k = 0; k < 9; ++k) L[k] = this->L(k);
    this->inv(0) = diffOfProducts(L[4], L[8], L[5], L[7]);
    this->inv(3) = diffOfProducts(L[5], L[6], L[3], L[8]);
    this->inv(6) = diffOfProducts(L[3], L[7], L[4], L[6]);
    this->inv(1) = diffOfProducts(L[2], L[7], L[1], L[8]);
    this->inv(4) = diffOfProducts(L[0], L[8], L[2], L[6]);
    this->inv(7) = diffOfProducts(L[1], L[6], L[0], L[7]);
    this->inv(2) = diffOfProducts(L[1], L[5], L[2], L[4]);
    this->inv(5) = diffOfProducts(L[2], L[3], L[0], L[5]);
    this->inv(8) = diffOfProducts(L[0], L[4], L[1], L[3]);
}

template <class T, class I>
bool MapProjective<T, I>::tformFwdAndQuantize(const DataRef<T>* points, int32_t start, int32_t count,
                                              int32_t* out, int32_t outPoint) {
    T L[9];
    for (int k = 0; k < 9; ++k) L[k] = this->L(k);
    const T* pt = points->data + start;
    int32_t* o = out + 2 * outPoint;
    for (int32_t i = 0; i < count; ++i) {
        const T p = pt[2 * i], q = pt[2 * i + 1];
        const T U = homogeneous(p, q, L[0], L[1], L[2]);
        const T V = homogeneous(p, q, L[3], L[4], L[5]);
        const T W = homogeneous(p, q, L[6], L[7], L[8]);
        if (W == T(0)) return false;  // either sign of zero; NaN is not zero
        const T recip = T(1) / W;
        o[2 * i] = Base::quantize(U * recip);
        o[2 * i + 1] = Base::quantize(V * recip);
    }
    return true;
}

template <class T, class I>
bool MapProjective<T, I>::tformFwdAndQuantizeImgBdy() {
    Base::boxToPoints(this->inBBoxRef->data, this->cdtArrayRef->data);
    if (!tformFwdAndQuantize(this->cdtArrayRef, 0, 4, this->verticesBdy, 0)) return false;

    // Does the mapped boundary P0 P1 P2 P3 fold over itself? Test both pairs
    // of opposite edges for a proper crossing, in T.
    struct Pt {
        T p, q;
    };
    const int32_t* v = this->verticesBdy;
    const Pt P[4] = {{T(v[0]), T(v[1])}, {T(v[2]), T(v[3])}, {T(v[4]), T(v[5])}, {T(v[6]), T(v[7])}};
    auto sub = [](Pt a, Pt b) { return Pt{a.p - b.p, a.q - b.q}; };
    auto cross = [](Pt a, Pt b) {
        T ab = a.p * b.q;
        T ba = a.q * b.p;
        return ab - ba;
    };
    // Edges a0a1 and b0b1 cross when both edge parameters s/d and t/d lie
    // strictly inside (0, 1).
    auto crosses = [&](Pt a0, Pt a1, Pt b0, Pt b1) {
        const Pt e = sub(a1, a0), f = sub(b1, b0), g = sub(a0, b0);
        const T d = cross(e, f), s = cross(f, g), t = cross(e, g);
        return (d > 0 && s > 0 && t > 0 && s < d && t < d) || (d < 0 && s < 0 && t < 0 && s > d && t > d);
    };
    if (crosses(P[0], P[1], P[2], P[3])) return false;
    if (crosses(P[1], P[2], P[3], P[0])) return false;
    return true;
}

template <class T, class I>
void MapProjective<T, I>::tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const {
    T p0, q0;
    Base::runStart(col, firstRow, p0, q0, b);
    const T I0 = this->inv(0), I3 = this->inv(3), I6 = this->inv(6);
    T U = homogeneous(p0, q0, I0, this->inv(1), this->inv(2));
    T V = homogeneous(p0, q0, I3, this->inv(4), this->inv(5));
    T W = homogeneous(p0, q0, I6, this->inv(7), this->inv(8));
    T* pts = b.pts;
    // The numerators and the denominator advance by their per-row changes;
    // one reciprocal per pixel, no test for a zero denominator.
    const int64_t n = int64_t(lastRow) - firstRow + 1;
    for (int64_t k = 0; k < n; ++k) {
        const T recip = T(1) / W;
        pts[2 * k] = U * recip;
        pts[2 * k + 1] = V * recip;
        U = U + I0;
        V = V + I3;
        W = W + I6;
    }
}

// The projective map with the inverse mapping of a run approximated by
// quadratic pieces, each checked against the exact mapping at two points.
template <class T, class I>
class MapProjectiveApprox : public MapProjective<T, I> {
    using Base = MapProjective<T, I>;

public:
    ~MapProjectiveApprox() override { delete cdtCoeffRef; }
    void tformInvLine(int32_t col, int32_t firstRow, int32_t lastRow) override {
        RunBuffers<T> b = workVectorBuffers();
        b.rowRange = rowRange;
        tformInvRun(col, firstRow, lastRow, b);
        rowRange = b.rowRange;
    }
    void tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const override;
    RunBuffers<T> workVectorBuffers() const override {
        RunBuffers<T> b = Base::workVectorBuffers();
        b.cdtCoeff = cdtCoeffRef->data;
        return b;
    }
    bool chainsRuns() const override { return true; }
    int32_t runState() const override { return rowRange; }
    void advanceRunState(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& scratch) override {
        scratch.rowRange = rowRange;
        scratch.searchOnly = true;
        tformInvRun(col, firstRow, lastRow, scratch);
        scratch.searchOnly = false;
        rowRange = scratch.rowRange;
    }

    int32_t rowRange;   // largest row offset of a sub-range; adapts from run to run
    T tolerance2;       // the squared tolerance
    DataRef<T>* cdtCoeffRef;  // DW_CDTCOEFF: the current sub-range's polynomial

protected:
    // `rowRange` starts at the number of output rows; `tolerance` is the
    // first value of "TOLERANCE_RTP", squared here in T.
    MapProjectiveApprox(const MapSetup<T>& s, const int32_t* table, int32_t rowRange, T tolerance,
                        DataRef<T>* cdtCoeffRef)
        : Base(s, table), rowRange(rowRange), tolerance2(tolerance * tolerance), cdtCoeffRef(cdtCoeffRef) {}

private:
    struct Exact {
        T m0, m3, m6;  // per-row changes of U, V and Z
        T U, V, Z;     // homogeneous point of the sub-range's first row
        // The point d rows further down, from U, V and Z (never accumulated).
        void at(T d, T* out) const {
            T u = m0 * d;
            u = u + U;
            T v = m3 * d;
            v = v + V;
            T z = m6 * d;
            z = z + Z;
            const T r = T(1) / z;
            out[0] = u * r;
            out[1] = v * r;
        }
    };
    // ((wa·a + wb·b) + wc·c), each product rounded to T.
    static T weightedSum(T wa, T a, T wb, T b, T wc, T c) {
        T acc = wa * a;
        T term = wb * b;
        acc = acc + term;
        term = wc * c;
        return acc + term;
    }
    bool quarterPointPasses(const Exact& exact, int32_t n, int quarter, T* cdt, const T* c) const;
};

template <class T, class I>
bool MapProjectiveApprox<T, I>::quarterPointPasses(const Exact& exact, int32_t n, int quarter, T* cdt,
                                                   const T* c) const {
    exact.at(T(int64_t(quarter) * n) * T(0.25), cdt + 2);
    // The polynomial at t = quarter/4: (C2·q²·(1/16) + C1·q·(1/4)) + C0.
    for (int axis = 0; axis < 2; ++axis) {
        T est = c[4 + axis] * T(quarter * quarter);
        est = est * T(0.0625);
        T lin = c[2 + axis] * T(quarter);
        lin = lin * T(0.25);
        est = est + lin;
        cdt[4 + axis] = est + c[axis];
    }
    T dRow = cdt[2] - cdt[4];
    T dCol = cdt[3] - cdt[5];
    dRow = dRow * dRow;
    dCol = dCol * dCol;
    const T err2 = dCol + dRow;
    return tolerance2 >= err2;  // equality passes, NaN fails
}

template <class T, class I>
void MapProjectiveApprox<T, I>::tformInvRun(int32_t col, int32_t firstRow, int32_t lastRow, RunBuffers<T>& b) const {
    int32_t& rowRange = b.rowRange;
    const int64_t span = int64_t(lastRow) - firstRow;
    if (rowRange < span)  // the only growth: at most a doubling per run
        rowRange = rowRange > std::numeric_limits<int32_t>::max() / 2 ? std::numeric_limits<int32_t>::max()
                                                                        : 2 * rowRange;
    if (lastRow < firstRow) return;

    T* pts = b.pts;
    T* cdt = b.cdt;
    T* coeff = b.cdtCoeff;
    b.wrote |= kWroteRunStart;
    Exact exact;
    exact.m0 = this->inv(0);
    exact.m3 = this->inv(3);
    exact.m6 = this->inv(6);
    const T m1 = this->inv(1), m2 = this->inv(2), m4 = this->inv(4), m5 = this->inv(5);
    const T m7 = this->inv(7), m8 = this->inv(8);

    int32_t start = firstRow;
    for (;;) {
        // The sub-range's first point, exactly.
        cdt[0] = T(start);
        cdt[1] = T(col);
        exact.U = Base::homogeneous(cdt[0], cdt[1], exact.m0, m1, m2);
        exact.V = Base::homogeneous(cdt[0], cdt[1], exact.m3, m4, m5);
        exact.Z = Base::homogeneous(cdt[0], cdt[1], exact.m6, m7, m8);
        T* P = pts + 2 * (int64_t(start) - firstRow);
        const T recip = T(1) / exact.Z;
        P[0] = exact.U * recip;
        P[1] = exact.V * recip;
        cdt[0] = P[0];
        cdt[1] = P[1];
        coeff[0] = P[0];
        coeff[1] = P[1];

        int32_t n = std::min(lastRow - start, rowRange);
        // Search for the longest sub-range, by halving, whose quadratic
        // through the start, middle and end meets the tolerance at the
        // quarter points.
        while (n > 2) {
            b.wrote |= kWroteSearch;
            exact.at(T(int64_t(2) * n) * T(0.25), cdt + 2);
            exact.at(T(int64_t(4) * n) * T(0.25), cdt + 4);
            coeff[2] = weightedSum(T(-3), cdt[0], T(4), cdt[2], T(-1), cdt[4]);
            coeff[3] = weightedSum(T(-3), cdt[1], T(4), cdt[3], T(-1), cdt[5]);
            coeff[4] = weightedSum(T(2), cdt[0], T(-4), cdt[2], T(2), cdt[4]);
            coeff[5] = weightedSum(T(2), cdt[1], T(-4), cdt[3], T(2), cdt[5]);
            if (quarterPointPasses(exact, n, 1, cdt, coeff) && quarterPointPasses(exact, n, 3, cdt, coeff)) break;
            rowRange >>= 1;
            n = std::min(lastRow - start, rowRange);
        }
        const int32_t end = start + n;

        if (b.searchOnly) {
            // The points past the first do not change the search.
        } else if (n <= 2) {
            for (int32_t i = 1; i <= n; ++i) exact.at(T(i), P + 2 * i);
        } else {
            // Coefficients per row instead of per unit of t. n·n is formed in
            // T: a 32-bit product would overflow past 46,340 rows.
            const T tn = T(n);
            const T tn2 = tn * tn;
            coeff[2] = coeff[2] / tn;
            coeff[3] = coeff[3] / tn;
            coeff[4] = coeff[4] / tn2;
            coeff[5] = coeff[5] / tn2;
            // Forward differences: first b + c, second 2c.
            T dRow = coeff[2] + coeff[4];
            T dCol = coeff[3] + coeff[5];
            const T ddRow = coeff[4] + coeff[4];
            const T ddCol = coeff[5] + coeff[5];
            T row = P[0], column = P[1];
            for (int32_t j = 1; j <= n; ++j) {
                row = row + dRow;
                column = column + dCol;
                P[2 * j] = row;
                P[2 * j + 1] = column;
                dRow = dRow + ddRow;
                dCol = dCol + ddCol;
            }
        }
        if (end >= lastRow) break;
        start = end + 1;
    }
}

// The leaf classes differ only in the index table they install.

template <class T, class I>
class MapAffineMatrix : public MapAffine<T, I> {
public:
    explicit MapAffineMatrix(const MapSetup<T>& s)
        : MapAffine<T, I>(s, TFormTable<I, TFormForm::Matrix>::affine) {}
};

template <class T, class I>
class MapAffineVector : public MapAffine<T, I> {
public:
    explicit MapAffineVector(const MapSetup<T>& s)
        : MapAffine<T, I>(s, TFormTable<I, TFormForm::Vector>::affine) {}
};

template <class T, class I>
class MapProjectiveMatrix : public MapProjective<T, I> {
public:
    explicit MapProjectiveMatrix(const MapSetup<T>& s)
        : MapProjective<T, I>(s, TFormTable<I, TFormForm::Matrix>::projective) {}
};

template <class T, class I>
class MapProjectiveVector : public MapProjective<T, I> {
public:
    explicit MapProjectiveVector(const MapSetup<T>& s)
        : MapProjective<T, I>(s, TFormTable<I, TFormForm::Vector>::projective) {}
};

template <class T, class I>
class MapProjectiveApproxMatrix : public MapProjectiveApprox<T, I> {
public:
    MapProjectiveApproxMatrix(const MapSetup<T>& s, int32_t rowRange, T tolerance, DataRef<T>* cdtCoeffRef)
        : MapProjectiveApprox<T, I>(s, TFormTable<I, TFormForm::Matrix>::projective, rowRange, tolerance,
                                    cdtCoeffRef) {}
};

template <class T, class I>
class MapProjectiveApproxVector : public MapProjectiveApprox<T, I> {
public:
    MapProjectiveApproxVector(const MapSetup<T>& s, int32_t rowRange, T tolerance, DataRef<T>* cdtCoeffRef)
        : MapProjectiveApprox<T, I>(s, TFormTable<I, TFormForm::Vector>::projective, rowRange, tolerance,
                                    cdtCoeffRef) {}
};
