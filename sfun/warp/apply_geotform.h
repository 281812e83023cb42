// ApplyGeoTForm: the geometric-transform block's simulation object. It owns
// one transform map, one interpolation object and one scan line, and its run
// transforms one frame of the image input into the image output: for each
// layer (a pair of a transform and a region of interest) it maps the input
// image's boundary and the region forward, walks the output column by column
// in runs, inverse-maps and interpolates the foreground runs and fills the
// background runs of the first layer; then it sets the flag outputs.
//
// A frame with enough output elements is drawn on several threads (see
// drawLayerThreaded): each layer's walk is cut into pieces, runs of output
// columns that the worker threads walk and draw themselves (or, for a map
// that hands a state from run to run, runs that the calling thread's walk
// hands out), each piece writing only its own runs' pixels. Outputs, flags
// and work vectors end with the same values whatever the thread count.
//
// T is the image's element type (double or float); I is int in the one-based
// instances (layout switch on) and unsigned int in the zero-based ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "warp/apply_geotform_base.h"
#include "warp/data_ref.h"
#include "warp/frame_threads.h"
#include "warp/interpolation.h"
#include "warp/maps.h"
#include "warp/run_buffers.h"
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
    // A run of a layer's walk, kept for the worker threads.
    struct WalkRun {
        int32_t col, firstRow, lastRow;
        int32_t outOffset;  // of its first pixel in plane 0
        int32_t state;      // the map's run state before it
        bool foreground;
    };
    // Consecutive runs of a layer's walk that one worker draws, and what
    // they left in its scratch: the leading `ptsWritten` elements of its
    // point buffer and the scratch vectors' values.
    struct Piece {
        std::vector<WalkRun> runs;
        int64_t ptsWritten;
        std::vector<T> pts;
        uint32_t wrote;
        T cdt[6], cdtCoeff[6], rowCoeff[4], colCoeff[4];
    };
    // Pieces per drawing thread a frame is cut into: enough that a thread
    // held up by other work on the machine leaves its share to the others.
    static constexpr int kPiecesPerThread = 8;
    // Elements of a worker's scratch besides its point buffer: DW_CDTARRAY,
    // DW_CDTCOEFF, DW_ROWCOEFF and DW_COLCOEFF, in this order.
    static constexpr int32_t kScratchTail = 10 + 6 + 4 + 4;

    void drawLayer(int32_t layer);
    void drawLayerThreaded(int32_t layer, int threads);
    size_t streamWalk(int32_t layer, int threads, int64_t ptsLength);
    size_t walkByColumns(int32_t layer, int threads, int64_t ptsLength);
    void drawPiece(Piece& piece, int slot, int64_t ptsLength);
    void mergeScratch(size_t used, const RunBuffers<T>& shared);
    void drawRun(const WalkRun& run, RunBuffers<T>& b) const;
    RunBuffers<T> workVectorBuffers() const;
    RunBuffers<T> scratchBuffers(int slot);
    bool regionOutsideInput() const;

    // The input size the boundary's backup tables were built for.
    int32_t tableRows = -1, tableCols = -1;

    warp::FrameThreads frameThreads;
    // The pieces of the layer being drawn, in walk order; a deque, so that
    // the walk adds pieces while workers draw the earlier ones, and kept
    // with their buffers from frame to frame.
    std::deque<Piece> pieces;
    std::vector<std::vector<T>> scratch;  // per worker slot, and the walk's own last

    // The last threaded walk: the walk state it started from and ended in,
    // each after its layer and thread count, and its pieces (the leading
    // ones of `pieces`). A walk that starts from the same state cuts the
    // same pieces and ends in the same state, so a frame with the same
    // transforms, regions and sizes as the last (a constant transform, say)
    // takes them from here and draws at once.
    struct WalkMemo {
        bool valid = false;
        std::vector<int32_t> start, end;
        size_t pieces = 0;
    };
    WalkMemo memo;
    std::vector<int32_t> walkStart;
    // Per worker slot, the scan line it walks its pieces of columns with.
    std::vector<std::unique_ptr<warp::ScanLineBase>> twins;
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
// A foreground run of an affine map goes to the interpolation as its first
// location and step, so that a rule can make the points as it goes.
template <class T, class I>
void ApplyGeoTForm<T, I>::drawLayer(int32_t layer) {
    const int n = warp::FrameThreads::threadsFor(double(interp->numOutPix) * std::max(interp->numPlanes, 1),
                                                 interp->getRowMargin());
    if (n > 1) {
        drawLayerThreaded(layer, n);
        return;
    }
    warp::ScanLineBase& s = *scanLine;
    const int64_t rows = int64_t(s.lastOutRow) - s.firstOutRow + 1;
    RunBuffers<T> b = workVectorBuffers();
    while (s.activeCol <= s.lastOutCol) {
        const warp::Run run = s.getScanLine();
        const int32_t numPix = run.lastRow + 1 - run.firstRow;
        const int32_t outOffset =
            static_cast<int32_t>((int64_t(run.col) - s.firstOutCol) * rows + (int64_t(run.firstRow) - s.firstOutRow));
        T start[2], step[2];
        if (run.isForeground && map->linearRun(run.col, run.firstRow, b, start, step)) {
            interp->interpolateLinearRun(numPix, outOffset, start, step, b);
        } else if (run.isForeground) {
            map->tformInvLine(run.col, run.firstRow, run.lastRow);
            interp->interpolateOneLineInAllPlane(numPix, outOffset);
        } else if (layer == 0) {
            // Later layers leave their background as the earlier ones drew it.
            interp->fillOneLineInAllPlane(numPix, outOffset);
        }
    }
}

// The block's work vectors as run buffers: the map's and the interpolation's.
template <class T, class I>
RunBuffers<T> ApplyGeoTForm<T, I>::workVectorBuffers() const {
    RunBuffers<T> b = map->workVectorBuffers();
    const RunBuffers<T> w = interp->workVectorBuffers();
    b.rowCoeff = w.rowCoeff;
    b.colCoeff = w.colCoeff;
    b.weights = w.weights;
    return b;
}

// The scratch of worker slot `slot`: a point buffer as long as DW_PTS and
// the scratch vectors, made the first time the slot is used.
template <class T, class I>
RunBuffers<T> ApplyGeoTForm<T, I>::scratchBuffers(int slot) {
    const RunBuffers<T> w = workVectorBuffers();
    std::vector<T>& v = scratch[size_t(slot)];
    v.resize(size_t(std::max(w.ptsLength, 0)) + kScratchTail);
    RunBuffers<T> b = w;
    b.pts = v.data();
    b.cdt = b.pts + std::max(w.ptsLength, 0);
    b.cdtCoeff = b.cdt + 10;
    b.rowCoeff = b.cdtCoeff + 6;
    b.colCoeff = b.rowCoeff + 4;
    return b;
}

template <class T, class I>
void ApplyGeoTForm<T, I>::drawRun(const WalkRun& run, RunBuffers<T>& b) const {
    const int32_t numPix = run.lastRow + 1 - run.firstRow;
    T start[2], step[2];
    if (run.foreground && map->linearRun(run.col, run.firstRow, b, start, step)) {
        interp->interpolateLinearRun(numPix, run.outOffset, start, step, b);
    } else if (run.foreground) {
        b.rowRange = run.state;
        map->tformInvRun(run.col, run.firstRow, run.lastRow, b);
        interp->interpolateRun(numPix, run.outOffset, b);
    } else {
        interp->fillOneLineInAllPlane(numPix, run.outOffset);
    }
}

// Draws a piece's runs into the scratch of worker slot `slot` and keeps in
// the piece what they left there.
template <class T, class I>
void ApplyGeoTForm<T, I>::drawPiece(Piece& piece, int slot, int64_t ptsLength) {
    RunBuffers<T> b = scratchBuffers(slot);
    for (const WalkRun& run : piece.runs) drawRun(run, b);
    const int64_t kept = std::min(piece.ptsWritten, ptsLength);
    piece.pts.assign(b.pts, b.pts + kept);
    piece.wrote = b.wrote;
    std::copy(b.cdt, b.cdt + 6, piece.cdt);
    std::copy(b.cdtCoeff, b.cdtCoeff + 6, piece.cdtCoeff);
    std::copy(b.rowCoeff, b.rowCoeff + 4, piece.rowCoeff);
    std::copy(b.colCoeff, b.colCoeff + 4, piece.colCoeff);
}

// The column walk of one layer on `n` threads, cut into pieces, several per
// thread, that workers draw each into scratch buffers of its own. DW_PTS
// and the scratch work vectors must end as the last runs in walk order left
// them: a run writes the leading elements of DW_PTS, so each element's last
// value comes from the last piece that reaches it, which kept its point
// buffer's leading elements; for each group of scratch values the last
// piece that wrote it is taken. A walk that starts as the last one did is
// not made again (see WalkMemo).
template <class T, class I>
void ApplyGeoTForm<T, I>::drawLayerThreaded(int32_t layer, int n) {
    warp::ScanLineBase& s = *scanLine;
    if (scratch.size() < size_t(n) + 1) scratch.resize(size_t(n) + 1);
    const RunBuffers<T> shared = workVectorBuffers();
    const int64_t ptsLength = std::max(shared.ptsLength, 0);
    // A map that hands a state from run to run makes it from the transform,
    // which the walk state does not hold: its walks are not kept.
    const bool chained = map->chainsRuns();
    walkStart.assign({layer, n});
    s.saveWalkState(walkStart);
    if (!chained && memo.valid && walkStart == memo.start) {
        s.restoreWalkState(memo.end.data() + 2);
        frameThreads.forEach(n, memo.pieces, [&](size_t p, int slot) { drawPiece(pieces[p], slot, ptsLength); });
        mergeScratch(memo.pieces, shared);
        return;
    }
    memo.valid = false;
    const size_t used = chained ? streamWalk(layer, n, ptsLength) : walkByColumns(layer, n, ptsLength);
    if (!chained) {
        memo.start.swap(walkStart);
        memo.end.assign({layer, n});
        s.saveWalkState(memo.end);
        memo.pieces = used;
        memo.valid = true;
    }
    mergeScratch(used, shared);
}

// The walk of a map that hands a state from run to run: it goes on here, in
// order, and cuts its runs into pieces of about equal work, each handed to
// the workers as soon as it is complete. Returns the number of pieces.
template <class T, class I>
size_t ApplyGeoTForm<T, I>::streamWalk(int32_t layer, int n, int64_t ptsLength) {
    warp::ScanLineBase& s = *scanLine;
    RunBuffers<T> search = scratchBuffers(n);
    const int64_t rows = int64_t(s.lastOutRow) - s.firstOutRow + 1;
    // A piece's share of the work, counted as below: 4 per foreground
    // pixel, 1 per background pixel and 8 per run, of a frame taken as all
    // foreground.
    const double share = 4.0 * double(interp->numOutPix) / (double(n) * kPiecesPerThread);
    size_t used = 0;
    frameThreads.stream(n, [&](auto submit) {
        Piece* piece = nullptr;
        double work = 0;
        auto handOver = [&] {
            submit([this, piece, ptsLength](int slot) { drawPiece(*piece, slot, ptsLength); });
            piece = nullptr;
        };
        while (s.activeCol <= s.lastOutCol) {
            const warp::Run run = s.getScanLine();
            const int32_t numPix = run.lastRow + 1 - run.firstRow;
            // Later layers leave their background as the earlier ones drew it.
            if (!run.isForeground && (layer != 0 || numPix == 0)) continue;
            if (!piece) {
                if (used == pieces.size()) pieces.emplace_back();
                piece = &pieces[used++];
                piece->runs.clear();
                piece->ptsWritten = 0;
                work = 0;
            }
            const int32_t outOffset = static_cast<int32_t>((int64_t(run.col) - s.firstOutCol) * rows +
                                                           (int64_t(run.firstRow) - s.firstOutRow));
            piece->runs.push_back({run.col, run.firstRow, run.lastRow, outOffset, map->runState(), run.isForeground});
            if (run.isForeground) {
                piece->ptsWritten = std::max(piece->ptsWritten, map->ptsWritten(numPix));
                map->advanceRunState(run.col, run.firstRow, run.lastRow, search);
            }
            work += 8.0 + double(numPix) * (run.isForeground ? 4 : 1);
            if (work >= share) handOver();
        }
        if (piece) handOver();
    });
    return used;
}

// The walk of a map whose runs stand alone: the pieces are runs of output
// columns, and each is walked by the thread that draws it, with its twin
// of the scan line set to the layer's start (walkStart) and moved to the
// piece's first column. One more task makes the whole walk on the block's
// own scan line, for the state it leaves: its work vectors and the clip
// flag. Returns the number of pieces.
template <class T, class I>
size_t ApplyGeoTForm<T, I>::walkByColumns(int32_t layer, int n, int64_t ptsLength) {
    warp::ScanLineBase& s = *scanLine;
    const int32_t firstCol = s.firstOutCol, firstRow = s.firstOutRow;
    const int64_t cols = int64_t(s.lastOutCol) - firstCol + 1, rows = int64_t(s.lastOutRow) - firstRow + 1;
    const size_t count = size_t(std::max<int64_t>(1, std::min<int64_t>(cols, int64_t(n) * kPiecesPerThread)));
    while (pieces.size() < count) pieces.emplace_back();
    twins.resize(size_t(n));
    for (auto& t : twins) t = s.twin();
    // Task 0, which the calling thread starts with, is the whole walk.
    frameThreads.forEach(n, count + 1, [&](size_t task, int slot) {
        if (task == 0) {
            while (s.activeCol <= s.lastOutCol) s.getScanLine();
            return;
        }
        const size_t k = task - 1;
        warp::ScanLineBase& line = *twins[size_t(slot)];
        line.restoreWalkState(walkStart.data() + 2);
        const int32_t first = firstCol + int32_t(int64_t(k) * cols / int64_t(count));
        const int32_t last = firstCol + int32_t(int64_t(k + 1) * cols / int64_t(count)) - 1;
        line.skipToColumn(first);
        Piece& piece = pieces[k];
        piece.runs.clear();
        piece.ptsWritten = 0;
        while (line.activeCol <= last) {
            const warp::Run run = line.getScanLine();
            const int32_t numPix = run.lastRow + 1 - run.firstRow;
            if (!run.isForeground && (layer != 0 || numPix == 0)) continue;
            const int32_t outOffset =
                static_cast<int32_t>((int64_t(run.col) - firstCol) * rows + (int64_t(run.firstRow) - firstRow));
            piece.runs.push_back({run.col, run.firstRow, run.lastRow, outOffset, 0, run.isForeground});
            if (run.isForeground) piece.ptsWritten = std::max(piece.ptsWritten, map->ptsWritten(numPix));
        }
        drawPiece(piece, slot, ptsLength);
    });
    return count;
}

// Takes into the work vectors what the first `used` pieces left in their
// scratch, as the last of them in walk order left it.
template <class T, class I>
void ApplyGeoTForm<T, I>::mergeScratch(size_t used, const RunBuffers<T>& shared) {
    const int64_t ptsLength = std::max(shared.ptsLength, 0);
    // DW_PTS: from the last piece back, the elements beyond what the later
    // pieces wrote.
    int64_t reached = 0;
    for (size_t p = used; p-- > 0 && reached < ptsLength;) {
        const std::vector<T>& v = pieces[p].pts;
        if (int64_t(v.size()) > reached) {
            std::copy(v.begin() + reached, v.end(), shared.pts + reached);
            reached = int64_t(v.size());
        }
    }
    // Each group of scratch values as the last piece that wrote it left it.
    auto last = [&](uint32_t bit) -> const Piece* {
        for (size_t p = used; p-- > 0;)
            if (pieces[p].wrote & bit) return &pieces[p];
        return nullptr;
    };
    if (const Piece* e = last(kWroteRunStart)) {
        std::copy(e->cdt, e->cdt + 2, shared.cdt);
        if (shared.cdtCoeff) std::copy(e->cdtCoeff, e->cdtCoeff + 2, shared.cdtCoeff);
    }
    if (const Piece* e = last(kWroteSearch)) {
        std::copy(e->cdt + 2, e->cdt + 6, shared.cdt + 2);
        if (shared.cdtCoeff) std::copy(e->cdtCoeff + 2, e->cdtCoeff + 6, shared.cdtCoeff + 2);
    }
    if (const Piece* e = last(kWroteWeights)) {
        std::copy(e->rowCoeff, e->rowCoeff + shared.weights, shared.rowCoeff);
        std::copy(e->colCoeff, e->colCoeff + shared.weights, shared.colCoeff);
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
