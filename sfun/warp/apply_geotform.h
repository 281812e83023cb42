// ApplyGeoTForm: the geometric-transform block's simulation object. It owns
// one transform map, one interpolation object and one scan line, and its run
// transforms one frame of the image input into the image output: for each
// layer (a pair of a transform and a region of interest) it maps the input
// image's boundary and the region forward, walks the output column by column
// in runs, inverse-maps and interpolates the foreground runs and fills the
// background runs of the first layer; then it sets the flag outputs.
//
// T is the image's element type (double or float); I is int in the one-based
// instances (layout switch on) and unsigned int in the zero-based ones.
#pragma once

#include <cstdint>
#include <type_traits>

#include "warp/apply_geotform_base.h"
#include "warp/data_ref.h"
#include "warp/interpolation.h"
#include "warp/maps.h"
#include "warp/scan_line.h"

template <class T, class I>
class ApplyGeoTForm : public ApplyGeoTFormBase {
public:
    static constexpr bool kOneBased = std::is_same<I, int>::value;
    static constexpr int32_t kBase = kOneBased ? 1 : 0;

    // The workers are the factory's (factories.cpp); the driver deletes them.
    ApplyGeoTForm(MapBase<T, I>* map, Interpolation<T, I>* interp, warp::ScanLineBase* scanLine)
        : map(map), interp(interp), scanLine(scanLine) {}
    ~ApplyGeoTForm() override {
        delete map;
        delete interp;
        delete scanLine;
    }
    ApplyGeoTForm(const ApplyGeoTForm&) = delete;
    ApplyGeoTForm& operator=(const ApplyGeoTForm&) = delete;

    bool run(bool isValid) override;
    void setNumTForm(int32_t numTForm) override { map->numTForm = numTForm; }
    void setROISize(int32_t numROI, int32_t lenROI) override;
    void setInputSize(int32_t rows, int32_t cols) override;
    void setOutputSize(int32_t rows, int32_t cols) override;

    // The start-time pass over constant data: builds the edge tables of
    // every layer of polygon P (the boundary, or the region with isROI) and
    // keeps them in its backup table.
    void iniAllPolygons(warp::Polygon* P, bool isROI);

    MapBase<T, I>* map;
    Interpolation<T, I>* interp;
    warp::ScanLineBase* scanLine;
    uint8_t* roiFlag = nullptr;   // the region-flag output, or null
    uint8_t* clipFlag = nullptr;  // the clipping-flag output, or null
    bool isROIMode = false;       // rectangles or polygons
    bool roiFromPort = false;

private:
    void drawLayer(int32_t layer);
    bool regionOutsideInput() const;

    // The input size the boundary's backup tables were built for.
    int32_t tableRows = -1, tableCols = -1;
};

template <class T, class I>
void ApplyGeoTForm<T, I>::setROISize(int32_t numROI, int32_t lenROI) {
    map->numROI = numROI;
    map->lenROI = lenROI;
    warp::Polygon* P = scanLine->polygon;
    P->numPolygon = numROI;
    P->numVertice = lenROI;
    P->sizePt = lenROI;
}

template <class T, class I>
void ApplyGeoTForm<T, I>::setInputSize(int32_t rows, int32_t cols) {
    interp->setInputSize(rows, cols);  // and the interior box DW_PIXRANGE
    map->setInputBBox(rows, cols);
    // A whole-image layer restores the boundary's table built at block start
    // for a constant transform: build it again for the new input size, or
    // the layer would keep the boundary of the old size.
    warp::Polygon* boundary = scanLine->getPolygonBdy();
    if (boundary->bkEdges && !isROIMode && tableRows >= 0 && (rows != tableRows || cols != tableCols))
        iniAllPolygons(boundary, false);
}

template <class T, class I>
void ApplyGeoTForm<T, I>::setOutputSize(int32_t rows, int32_t cols) {
    interp->setOutputSize(rows, cols);
    scanLine->setViewPort(kBase, kBase, rows - 1 + kBase, cols - 1 + kBase);
}

template <class T, class I>
void ApplyGeoTForm<T, I>::iniAllPolygons(warp::Polygon* P, bool isROI) {
    P->resetCursors();
    map->resetOffsets();
    const int64_t end = int64_t(P->numPolygon) * P->numVertice * warp::kEdgeRecord;
    while (P->idxEdgeStart < end) {
        if (map->isTFormFromPort || map->numTForm != 1) map->iniMap();
        if (isROI)
            map->tformFwdAndQuantizeROI();
        else
            map->tformFwdAndQuantizeImgBdy();  // a corner at infinity stops that layer in run
        P->resetLayerCursors();
        P->iniPolygonForced();
        if (P->bkEdges) P->backUp();
        map->nextTFormAndDataSetWithRewind();
        P->nextPolygon();
    }
    if (!isROI) {
        const T* box = map->inBBoxRef->data;
        tableRows = int32_t(box[2]);
        tableCols = int32_t(box[3]);
    }
}

template <class T, class I>
bool ApplyGeoTForm<T, I>::run(bool isValid) {
    if (!isValid) {
        interp->fillAllPlanes();
        if (roiFlag) *roiFlag = 0;
        if (clipFlag) *clipFlag = 0;
        return true;
    }
    map->resetOffsets();
    scanLine->reset();
    bool result = true;
    const warp::Polygon* P = scanLine->polygon;
    const int64_t end = int64_t(P->numPolygon) * P->numVertice * warp::kEdgeRecord;
    for (int32_t layer = 0; P->idxEdgeStart < end; ++layer) {
        // A single transform from the dialog was inverted when the map was built.
        if (map->isTFormFromPort || map->numTForm != 1) map->iniMap();
        if (!map->tformFwdAndQuantizeImgBdy()) {
            // The boundary goes to infinity: the output keeps what the
            // earlier layers drew.
            result = false;
            break;
        }
        map->tformFwdAndQuantizeROI();
        scanLine->iniLayer();
        drawLayer(layer);
        scanLine->nextLayer();
        map->nextTFormAndDataSetWithRewind();
    }
    if (roiFlag) *roiFlag = regionOutsideInput();
    if (clipFlag) *clipFlag = scanLine->isClipped;
    return result;
}

// The column walk of one layer. A run's output position follows from its
// column and first row; the runs of a column cover the view port's rows once.
template <class T, class I>
void ApplyGeoTForm<T, I>::drawLayer(int32_t layer) {
    warp::ScanLineBase& s = *scanLine;
    const int64_t rows = int64_t(s.lastOutRow) - s.firstOutRow + 1;
    while (s.activeCol <= s.lastOutCol) {
        const warp::Run run = s.getScanLine();
        const int32_t numPix = run.lastRow + 1 - run.firstRow;
        const int32_t outOffset =
            static_cast<int32_t>((int64_t(run.col) - s.firstOutCol) * rows + (int64_t(run.firstRow) - s.firstOutRow));
        if (run.isForeground) {
            map->tformInvLine(run.col, run.firstRow, run.lastRow);
            interp->interpolateOneLineInAllPlane(numPix, outOffset);
        } else if (layer == 0) {
            // Later layers leave their background as the earlier ones drew it.
            interp->fillOneLineInAllPlane(numPix, outOffset);
        }
    }
}

// Does a region reach outside the input image? Polygons: a vertex outside
// the box [b0, b0 + b2) x [b1, b1 + b3); rectangles: one not inside
// [b0, b0 + b2] x [b1, b1 + b3] with its far corner. Sums in T.
template <class T, class I>
bool ApplyGeoTForm<T, I>::regionOutsideInput() const {
    const T* b = map->inBBoxRef->data;
    const T rowEnd = b[0] + b[2], colEnd = b[1] + b[3];
    const T* roi = map->roiRef->data;
    const int64_t numROI = map->numROI, lenROI = map->lenROI;
    if (!map->isROIRect) {
        for (int64_t k = 0; k < numROI * lenROI; ++k) {
            const T p = roi[2 * k], q = roi[2 * k + 1];
            if (p < b[0] || q < b[1] || p >= rowEnd || q >= colEnd) return true;
        }
        return false;
    }
    for (int64_t k = 0; k < numROI; ++k) {
        const T* r = roi + 4 * k;
        const T lastRow = r[0] + r[2], lastCol = r[1] + r[3];
        if (r[0] < b[0] || r[1] < b[1] || lastRow > rowEnd || lastCol > colEnd) return true;
    }
    return false;
}
