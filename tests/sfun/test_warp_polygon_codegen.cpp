// Generated polygon and scan-line code of the geometric-transform block,
// compiled and run: the whole layer walk against the simulation's polygon
// tables and scan lines on random polygons (every edge-table entry, every
// run, the clipping flag), and the single routines against worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codegen_test.h"
#include "pxw_polygon.h"
#include "pxw_polygon_scanline.h"
#include "warp/polygon.h"
#include "warp/scan_line.h"

using namespace codegen_test;

namespace {

using IdxRef = F::IdxRef;

// Generated-code variables kept in the int32 work vector "STATE", so that
// the test sets and reads them.
enum St : int {
    // Boundary polygon, then the region polygon, each in the order of
    // PolyVars below.
    sBdy,
    // Each polygon takes twelve consecutive STATE slots, one per PolyVar offset from pNumPolygon
    // to pSpare. So sROI starts twelve past sBdy, and the scan-line variables start twelve past
    // sROI.
    sROI = sBdy + 12,
    // Scan line.
    sFirstOutRow = sROI + 12,
    sFirstOutCol,
    sLastOutRow,
    sLastOutCol,
    // runGenerated fills these two slots with the window's first row minus one and last row plus
    // one. The generated code reads them as given and does not derive them from sFirstOutRow and
    // sLastOutRow.
    sFirstOutRowMinusOne,
    sLastOutRowPlusOne,
    sFirstValidCol,
    sFirstValidRow,
    sLastValidCol,
    sLastValidRow,
    sActiveCol,
    sLastSeparator,
    sIsForegroundScanLine,
    sIsClipped,
    sHasInputPixBeforeOutput,
    sHasInputPixBelowOutput,
    sIsForeground,
    sCol,
    sFirstRow,
    sLastRow,
    // Every IsMore... request writes its answer to this one slot: the polygon generators get it
    // through makePolygon and the scan lines through makeGenerators. The loops in emitWalk and
    // buildBackups test it right after the request that set it.
    sIsMore,
    // Test scaffolding.
    sNumRun,
    // emitWalk uses this as the next free pair in LAYERS and adds one per layer. runGenerated
    // reads it back to know how many pairs to copy.
    sNumLayer,
    // Routines compiles one branch per Op, and each step runs the branch whose number is stored
    // here.
    sOp,
    // sArg0 to sArg4 are the operands of oIniBresenhamLine, oMerge, oStep and the two sorts: a
    // record's base index, the second record's base, or a record count.
    sArg0,
    sArg1,
    sArg2,
    sArg3,
    sArg4,
    sRslt,
    // sCount is the length of the STATE work vector and of every state vector the test builds.
    sCount
};
// Offsets of one polygon's variables from sBdy or sROI.
enum PolyVar : int {
    pNumPolygon,
    pNumVertice,
    pSizePt,
    pIdxPtStart,
    pIdxEdgeStart,
    pNumEdge,
    pActiveCol,
    pActiveEdgeIdx,
    pLastActiveEdgeIdx,
    pCol,
    pSeparator,
    pSpare
};

// These are the positions of the work vectors in walkShape's list. Each enumerator must stay in
// the same order as that list, because getDWorkIdxRef and gen.dwork look vectors up by this
// number.
enum DW { kVertice, kVerticeBdy, kRectEdge, kBkRectEdge, kROIEdge, kBkROIEdge, kState, kAllVert, kAllVertBdy, kRuns, kLayers };

// A region polygon may have at most this many vertices. It sizes DW_VERTICE, ALLVERT and the
// region edge tables, and randomCase draws region vertex counts up to it.
constexpr int kMaxVertices = 12;
// This bounds both the number of boundary polygons (transforms) and the number of region polygons
// in a case, so it is also the number of edge-table slots.
constexpr int kMaxLayers = 3;
// This is the capacity of RUNS in four-int runs. emitWalk keeps counting past it but stores
// nothing further.
constexpr int kMaxRuns = 4000;

BlockShape walkShape() {
    BlockShape s;
    s.name = "warppoly";
    // An edge record is 9 int32s and a vertex is 2, a row and a column. A slot holds one record
    // per vertex, so the boundary table needs kMaxLayers × 4 × 9 ints. DW_VERTICEBDY holds the 8
    // ints of one four-vertex boundary at a time.
    s.dworks = {data(kInt32, {2 * kMaxVertices}, "DW_VERTICE"),
                data(kInt32, {8}, "DW_VERTICEBDY"),
                data(kInt32, {kMaxLayers * 4 * 9}, "DW_RECTEDGE"),
                data(kInt32, {kMaxLayers * 4 * 9}, "DW_BKRECTEDGE"),
                data(kInt32, {kMaxLayers * kMaxVertices * 9}, "DW_ROIEDGE"),
                data(kInt32, {kMaxLayers * kMaxVertices * 9}, "DW_BKROIEDGE"),
                data(kInt32, {sCount}, "STATE"),
                data(kInt32, {kMaxLayers * 2 * kMaxVertices}, "ALLVERT"),
                data(kInt32, {kMaxLayers * 8}, "ALLVERTBDY"),
                data(kInt32, {4 * kMaxRuns}, "RUNS"),
                data(kInt32, {2 * kMaxLayers}, "LAYERS")};
    return s;
}

// The generators over the test block's data, bound as the block's top-level
// generator binds them.
struct Generators {
    // The scan line keeps raw pointers to bdy and roi. The three members must therefore live and
    // move together; moving the struct leaves the pointed-to generators in place. roi is only set
    // in region mode.
    std::unique_ptr<CGPolygon> bdy, roi;
    std::unique_ptr<CGScanLineBase> scan;
};

// Binds a polygon generator to the work vectors given by DW index and to its twelve STATE slots
// starting at base. With hasBkEdge false, the bkEdge table is bound but the generator is told not
// to use it.
std::unique_ptr<CGPolygon> makePolygon(LambdaGen& g, int base, int vertice, int edge, int bkEdge, bool hasBkEdge) {
    IdxRef st = g.getDWorkIdxRef(kState);
    // This returns the slot's IdxRef rather than a value, so the generated code reads and writes
    // STATE directly.
    auto v = [&](int k) { return st[base + k]; };
    return std::make_unique<CGPolygon>(static_cast<const F&>(g), g.getDWorkIdxRef(vertice), g.getDWorkIdxRef(edge),
                                       g.getDWorkIdxRef(bkEdge), v(pNumPolygon), v(pNumVertice), v(pSizePt),
                                       hasBkEdge, v(pIdxPtStart), v(pIdxEdgeStart), v(pNumEdge), v(pActiveCol),
                                       v(pActiveEdgeIdx), v(pLastActiveEdgeIdx), st[int(sIsMore)], v(pCol),
                                       v(pSeparator));
}

// Backup tables: none; the boundary's only (a constant transform, regions
// from a port); both (constant transform and regions).
enum Backup { kNoBackup, kBoundaryBackup, kBothBackups };

// Builds the generators the way the block's top level binds them: a boundary polygon always, plus
// a region polygon and a region scan line in ROI mode, or a whole-image scan line otherwise.
Generators makeGenerators(LambdaGen& g, bool isROI, Backup backup) {
    Generators G;
    IdxRef st = g.getDWorkIdxRef(kState);
    auto s = [&](int k) { return st[k]; };
    // The boundary uses its backup table with either backup setting. The region's table is used
    // only with kBothBackups.
    G.bdy = makePolygon(g, sBdy, kVerticeBdy, kRectEdge, kBkRectEdge, backup != kNoBackup);
    if (isROI) {
        G.roi = makePolygon(g, sROI, kVertice, kROIEdge, kBkROIEdge, backup == kBothBackups);
        // The region scan line takes the region polygon first and the boundary second. It gets
        // each polygon's column and separator slots so it can step both through the same column.
        G.scan = std::make_unique<CGScanLineROI>(
            static_cast<const F&>(g), G.roi.get(), s(sFirstOutRow), s(sFirstOutCol), s(sLastOutRow), s(sLastOutCol),
            s(sFirstOutRowMinusOne), s(sLastOutRowPlusOne), s(sFirstValidCol), s(sFirstValidRow), s(sLastValidCol),
            s(sLastValidRow), s(sActiveCol), s(sLastSeparator), s(sIsForegroundScanLine), s(sIsClipped),
            s(sHasInputPixBeforeOutput), s(sHasInputPixBelowOutput), s(sIsForeground), s(sCol), s(sFirstRow),
            s(sLastRow), s(sIsMore), s(sROI + pCol), s(sROI + pSeparator), G.bdy.get(), s(sBdy + pCol),
            s(sBdy + pSeparator));
    } else {
        // The whole-image scan line walks only the boundary polygon, so it receives only the
        // boundary's column and separator slots.
        G.scan = std::make_unique<CGScanLine>(
            static_cast<const F&>(g), G.bdy.get(), s(sFirstOutRow), s(sFirstOutCol), s(sLastOutRow), s(sLastOutCol),
            s(sFirstOutRowMinusOne), s(sLastOutRowPlusOne), s(sFirstValidCol), s(sFirstValidRow), s(sLastValidCol),
            s(sLastValidRow), s(sActiveCol), s(sLastSeparator), s(sIsForegroundScanLine), s(sIsClipped),
            s(sHasInputPixBeforeOutput), s(sHasInputPixBelowOutput), s(sIsForeground), s(sCol), s(sFirstRow),
            s(sLastRow), s(sIsMore), s(sBdy + pCol), s(sBdy + pSeparator));
    }
    return G;
}

void request(PxwInlineGenerator& gen, LambdaGen& g, const char* option) {
    // The option must be set before constructInline, which emits the code of whichever routine the
    // option names into g.
    gen.option = option;
    gen.constructInline(g);
}

// Test scaffolding in generated code: the vertices of polygon p's layer
// (its edge slot) into its vertex work vector, as the map would write them.
void loadVertices(LambdaGen& g, int base, int vertice, int all) {
    IdxRef st = g.getDWorkIdxRef(kState);
    IdxRef k = g.localIdxVar(F::sint32T(), "k");
    IdxRef layer = g.localIdxVar(F::sint32T(), "layer");
    IdxRef n = st[base + pNumVertice];
    // This finds the polygon's layer from its edge cursor. Each slot is n × 9 ints, so with n = 4
    // and pIdxEdgeStart = 72 the layer is 2, and the loop copies ALLVERT[16..23] into the vertex
    // vector.
    g.append(layer = st[base + pIdxEdgeStart] / (n * 9), FL);
    g.beginCFor(k = 0, k < n * 2, ++k, FL);
    g.append(g.getDWorkIdxRef(vertice)[k] = g.getDWorkIdxRef(all)[layer * n * 2 + k], FL);
    g.endCFor(FL);
}

// The start-time pass that fills a polygon's backup table.
void buildBackups(LambdaGen& g, CGPolygon& p, int base, int vertice, int all) {
    // This emits a loop that runs once per polygon. It resets the cursors, loads the polygon's
    // vertices, converts them with IniPolygonForced, which also fills the backup table, and
    // advances with NextPolygon. simulate's backUpAll does the same steps.
    IdxRef isMore = g.getDWorkIdxRef(kState)[int(sIsMore)];
    request(p, g, "Reset");
    request(p, g, "IsMorePolygon");
    g.beginWhile(isMore == 1, FL);
    loadVertices(g, base, vertice, all);
    request(p, g, "IniPolygonForced");
    request(p, g, "NextPolygon");
    request(p, g, "IsMorePolygon");
    g.endWhile(FL);
}

// The layer walk of the block's output function, each run appended to RUNS
// and each layer's valid columns to LAYERS.
void emitWalk(LambdaGen& g, Generators& G, bool isROI) {
    // Emits the block's two nested loops. Layers run while IsMoreLayer holds and scan lines while
    // IsMoreScanLine holds. Each layer's valid columns and each run are logged for comparison with
    // simulate.
    IdxRef st = g.getDWorkIdxRef(kState);
    IdxRef isMore = st[int(sIsMore)], numRun = st[int(sNumRun)], numLayer = st[int(sNumLayer)];
    IdxRef runs = g.getDWorkIdxRef(kRuns), layers = g.getDWorkIdxRef(kLayers);
    CGScanLineBase& scan = *G.scan;
    request(scan, g, "Reset");
    request(scan, g, "IsMoreLayer");
    g.beginWhile(isMore == 1, FL);
    // The vertex vectors must hold the current layer's polygons before IniLayer, because IniLayer
    // converts them, or restores them from backup, for this layer.
    loadVertices(g, sBdy, kVerticeBdy, kAllVertBdy);
    if (isROI) loadVertices(g, sROI, kVertice, kAllVert);
    request(scan, g, "IniLayer");
    g.append(layers[numLayer * 2] = st[int(sFirstValidCol)], FL);
    g.append(layers[numLayer * 2 + 1] = st[int(sLastValidCol)], FL);
    g.append(++numLayer, FL);
    request(scan, g, "IsMoreScanLine");
    g.beginWhile(isMore == 1, FL);
    request(scan, g, "GetScanLine");
    // Runs past kMaxRuns are counted but not stored. runGenerated then expects the count to stay
    // within the bound and copies at most kMaxRuns runs.
    g.beginIf(numRun < kMaxRuns, FL);
    g.append(runs[numRun * 4] = st[int(sIsForeground)], FL);
    g.append(runs[numRun * 4 + 1] = st[int(sCol)], FL);
    g.append(runs[numRun * 4 + 2] = st[int(sFirstRow)], FL);
    g.append(runs[numRun * 4 + 3] = st[int(sLastRow)], FL);
    g.endIf(FL);
    g.append(++numRun, FL);
    request(scan, g, "IsMoreScanLine");
    g.endWhile(FL);
    request(scan, g, "NextLayer");
    request(scan, g, "IsMoreLayer");
    g.endWhile(FL);
}

// One compiled walk per (mode, backup) pair.
struct Walk {
    bool isROI;
    Backup backup;
    Built built;
};

Walk compileWalk(bool isROI, Backup backup) {
    // The two bodies each call makeGenerators, so each pass binds its own generators to the same
    // STATE slots. Only the second body emits the backup passes, and only with backup tables in
    // use.
    Walk w{isROI, backup, {}};
    w.built = build(
        walkShape(),
        [&](LambdaGen& g) {
            Generators G = makeGenerators(g, isROI, backup);
            emitWalk(g, G, isROI);
        },
        [&](LambdaGen& g) {
            Generators G = makeGenerators(g, isROI, backup);
            if (backup != kNoBackup) buildBackups(g, *G.bdy, sBdy, kVerticeBdy, kAllVertBdy);
            if (isROI && backup == kBothBackups) buildBackups(g, *G.roi, sROI, kVertice, kAllVert);
        });
    return w;
}

using Poly = std::vector<std::array<int32_t, 2>>;  // (row, column) vertices

struct WalkCase {
    std::vector<Poly> bdy;     // one per transform, four vertices each
    std::vector<Poly> roi;     // regions (ROI mode), all of one vertex count
    // This is the output window, inclusive at both ends. runGenerated copies it into sFirstOut…
    // and sLastOut…, and simulate passes it to setViewPort.
    int32_t firstRow, firstCol, lastRow, lastCol;  // output window
};

struct WalkResult {
    // Each table is the whole work vector, unused slots included. The generated and simulated
    // sides are compared with exact equality.
    std::vector<int32_t> rectEdge, bkRectEdge, roiEdge, bkROIEdge, runs, layers;
    int32_t isClipped = 0;
};

// Writes each polygon's (row, column) pairs one after another and zero-fills the rest up to size.
// For example, two quads fill 16 of the 24 entries of a boundary buffer.
std::vector<int32_t> flatten(const std::vector<Poly>& polys, size_t size) {
    std::vector<int32_t> v(size, 0);
    size_t k = 0;
    for (const Poly& p : polys)
        for (const auto& pt : p) {
            v[k++] = pt[0];
            v[k++] = pt[1];
        }
    return v;
}

// The simulation's walk over the same data, as the block's driver runs it.
WalkResult simulate(const WalkCase& c, bool isROI, Backup backup) {
    // These flags follow makeGenerators: the boundary keeps a backup table with either backup
    // setting, the region only with kBothBackups.
    const bool bdyBk = backup != kNoBackup, roiBk = backup == kBothBackups;
    const int32_t nROI = isROI ? int32_t(c.roi[0].size()) : 0;
    std::vector<int32_t> vertBdy(8, 0), vert(2 * kMaxVertices, 0);
    WalkResult r;
    r.rectEdge.assign(kMaxLayers * 4 * 9, 0);
    r.bkRectEdge = r.rectEdge;
    r.roiEdge.assign(kMaxLayers * kMaxVertices * 9, 0);
    r.bkROIEdge = r.roiEdge;
    const std::vector<int32_t> allBdy = flatten(c.bdy, kMaxLayers * 8);
    const std::vector<int32_t> all = isROI ? flatten(c.roi, kMaxLayers * 2 * kMaxVertices) : std::vector<int32_t>();
    // The simulation's polygon gets the same tables, polygon count, vertex count and buffer size
    // as the generated one. Its backup pointer is null when no table is kept, and the remaining
    // fields start at zero.
    auto* bdy = new warp::Polygon{vertBdy.data(), r.rectEdge.data(), bdyBk ? r.bkRectEdge.data() : nullptr,
                                  int32_t(c.bdy.size()), 4, 4, 0, 0, 0, 0, 0, 0};
    warp::Polygon* roi = nullptr;
    if (isROI)
        roi = new warp::Polygon{vert.data(), r.roiEdge.data(), roiBk ? r.bkROIEdge.data() : nullptr,
                                int32_t(c.roi.size()), nROI, nROI, 0, 0, 0, 0, 0, 0};
    auto load = [&](warp::Polygon* p, std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
        // This uses the same layer rule as loadVertices, layer = idxEdgeStart / (n × 9), and
        // copies that layer's 2n ints.
        const int32_t n = p->numVertice, layer = p->idxEdgeStart / (n * 9);
        std::copy(src.begin() + 2 * n * layer, src.begin() + 2 * n * (layer + 1), dst.begin());
    };
    auto backUpAll = [&](warp::Polygon* p, std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
        p->resetCursors();
        // n × 9 ints per polygon times numPolygon gives the end of the last slot. With three
        // four-vertex polygons the loop stops once idxEdgeStart reaches 108.
        while (p->idxEdgeStart < p->numPolygon * p->numVertice * 9) {
            load(p, dst, src);
            p->iniPolygonForced();
            p->backUp();
            p->nextPolygon();
        }
    };
    // The backups are built before the scan line exists, matching the generated block, where
    // gen.init runs the backup pass before the first step.
    if (bdyBk) backUpAll(bdy, vertBdy, allBdy);
    if (roiBk && isROI) backUpAll(roi, vert, all);
    std::unique_ptr<warp::ScanLineBase> scan;
    if (isROI)
        scan.reset(new warp::ScanLineROI(roi, bdy));
    else
        scan.reset(new warp::ScanLine(bdy));
    // The window has to be set before reset, and the scan line starts at the first layer only
    // after reset.
    scan->setViewPort(c.firstRow, c.firstCol, c.lastRow, c.lastCol);
    scan->reset();
    // The layer loop stops when this polygon's edge cursor passes its last slot, which mirrors the
    // IsMoreLayer request in emitWalk.
    const warp::Polygon* P = scan->polygon;
    while (P->idxEdgeStart < P->numPolygon * P->numVertice * 9) {
        load(bdy, vertBdy, allBdy);
        if (isROI) load(roi, vert, all);
        scan->iniLayer();
        r.layers.push_back(scan->firstValidCol);
        r.layers.push_back(scan->lastValidCol);
        // A scan line continues while the active column is within the window.
        // ColumnOutsideTheLayer checks that IsMoreScanLine answers the same way on both sides of
        // lastOutCol.
        while (scan->activeCol <= scan->lastOutCol) {
            const warp::Run run = scan->getScanLine();
            // Runs are flattened four ints each, in the same order emitWalk writes them into RUNS.
            // Unlike the generated side, this side has no cap.
            r.runs.insert(r.runs.end(), {run.isForeground ? 1 : 0, run.col, run.firstRow, run.lastRow});
        }
        scan->nextLayer();
    }
    r.isClipped = scan->isClipped;
    return r;
}

WalkResult runGenerated(Walk& w, const WalkCase& c) {
    host::codegen::GeneratedBlock& gen = *w.built.gen;
    const int32_t nROI = w.isROI ? int32_t(c.roi[0].size()) : 0;
    // The cursors, counters and walk variables all start at zero, as in simulate. Only the polygon
    // sizes and the window are set here.
    std::vector<int32_t> st(sCount, 0);
    st[sBdy + pNumPolygon] = int32_t(c.bdy.size());
    st[sBdy + pNumVertice] = 4;
    st[sBdy + pSizePt] = 4;
    if (w.isROI) {
        st[sROI + pNumPolygon] = int32_t(c.roi.size());
        st[sROI + pNumVertice] = nROI;
        st[sROI + pSizePt] = nROI;
    }
    st[sFirstOutRow] = c.firstRow;
    st[sFirstOutCol] = c.firstCol;
    st[sLastOutRow] = c.lastRow;
    st[sLastOutCol] = c.lastCol;
    st[sFirstOutRowMinusOne] = c.firstRow - 1;
    st[sLastOutRowPlusOne] = c.lastRow + 1;
    // Every table is cleared before each case, so entries left by the previous case cannot differ
    // from the simulation's fresh zero-filled tables. STATE and the vertex sources are overwritten
    // just below.
    for (int k : {kVertice, kVerticeBdy, kRectEdge, kBkRectEdge, kROIEdge, kBkROIEdge, kRuns, kLayers})
        std::fill(gen.dwork(k).begin(), gen.dwork(k).end(), 0);
    put(gen.dwork(kState), st);
    put(gen.dwork(kAllVertBdy), flatten(c.bdy, kMaxLayers * 8));
    if (w.isROI) put(gen.dwork(kAllVert), flatten(c.roi, kMaxLayers * 2 * kMaxVertices));
    // init runs the backup pass, if one was emitted, and step(0) then runs the whole layer walk
    // once.
    gen.init();
    gen.step(0);
    WalkResult r;
    r.rectEdge = get<int32_t>(gen.dwork(kRectEdge));
    r.bkRectEdge = get<int32_t>(gen.dwork(kBkRectEdge));
    r.roiEdge = get<int32_t>(gen.dwork(kROIEdge));
    r.bkROIEdge = get<int32_t>(gen.dwork(kBkROIEdge));
    const std::vector<int32_t> out = get<int32_t>(gen.dwork(kState));
    const int32_t numRun = out[sNumRun], numLayer = out[sNumLayer];
    EXPECT_LE(numRun, kMaxRuns);
    const std::vector<int32_t> runs = get<int32_t>(gen.dwork(kRuns)), layers = get<int32_t>(gen.dwork(kLayers));
    // Only the stored runs are copied. If numRun ever exceeded kMaxRuns, the EXPECT above reports
    // it and the run lists then differ in size.
    r.runs.assign(runs.begin(), runs.begin() + 4 * std::min(numRun, kMaxRuns));
    r.layers.assign(layers.begin(), layers.begin() + 2 * numLayer);
    r.isClipped = out[sIsClipped];
    return r;
}

std::string describe(const WalkCase& c) {
    std::ostringstream o;
    o << "window rows " << c.firstRow << ".." << c.lastRow << " cols " << c.firstCol << ".." << c.lastCol;
    auto polys = [&](const char* what, const std::vector<Poly>& ps) {
        for (const Poly& p : ps) {
            o << "\n" << what << ":";
            for (const auto& pt : p) o << " (" << pt[0] << "," << pt[1] << ")";
        }
    };
    polys("boundary", c.bdy);
    polys("region", c.roi);
    return o.str();
}

void expectSameWalk(Walk& w, const WalkCase& c) {
    // describe adds the window and the vertices to every failure message in this case.
    SCOPED_TRACE(describe(c));
    const WalkResult want = simulate(c, w.isROI, w.backup);
    const WalkResult got = runGenerated(w, c);
    EXPECT_EQ(want.rectEdge, got.rectEdge);
    EXPECT_EQ(want.roiEdge, got.roiEdge);
    EXPECT_EQ(want.bkRectEdge, got.bkRectEdge);
    EXPECT_EQ(want.bkROIEdge, got.bkROIEdge);
    EXPECT_EQ(want.layers, got.layers);
    EXPECT_EQ(want.isClipped, got.isClipped);
    // The size is asserted first, so the loop below never reads past either list. Runs are then
    // compared one at a time so that a failure names the first differing run.
    ASSERT_EQ(want.runs.size(), got.runs.size());
    for (size_t k = 0; k < want.runs.size(); k += 4) {
        const std::vector<int32_t> a(want.runs.begin() + k, want.runs.begin() + k + 4),
            b(got.runs.begin() + k, got.runs.begin() + k + 4);
        ASSERT_EQ(a, b) << "run " << k / 4 << " (foreground, column, first row, last row)";
    }
}

// ---- Random polygons ------------------------------------------------------------------------

struct Rng {
    // The test seeds are fixed, so every random case repeats from run to run.
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    int32_t uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); }
};

// A convex quadrilateral around a centre (the mapped image boundary).
Poly quad(Rng& r, int32_t cr, int32_t cc, int32_t size) {
    // a and b are the half-heights and half-widths and dr and dc tilt the corners. The vertices
    // are top, right, bottom and left of the centre, with the order reversed half the time so both
    // orientations are tested.
    const int32_t a = r.uniform(size / 2, size), b = r.uniform(size / 2, size);
    const int32_t dr = r.uniform(-size / 3, size / 3), dc = r.uniform(-size / 3, size / 3);
    Poly p = {{{cr - a + dr, cc}}, {{cr, cc + b + dc}}, {{cr + a - dr, cc}}, {{cr, cc - b - dc}}};
    if (r.uniform(0, 1)) std::reverse(p.begin(), p.end());
    return p;
}

// An axis-parallel rectangle as the map writes a region rectangle: its four
// corners going round it.
Poly rectangle(Rng& r, int32_t lo, int32_t hi) {
    // h and w are at least 1, so a one-row or one-column rectangle repeats corners. Its rows span
    // r0..r0+h−1 and its columns c0..c0+w−1.
    const int32_t r0 = r.uniform(lo, hi), c0 = r.uniform(lo, hi);
    const int32_t h = r.uniform(1, 12), w = r.uniform(1, 12);
    return {{{r0, c0}}, {{r0, c0 + w - 1}}, {{r0 + h - 1, c0 + w - 1}}, {{r0 + h - 1, c0}}};
}

// n vertices: a star-shaped (non-convex in general) polygon around a centre,
// or, with `wild`, points anywhere in the box (self-intersecting), some of
// them repeated or sharing a column or a row with their neighbour.
Poly polygon(Rng& r, int n, int32_t lo, int32_t hi, bool wild) {
    Poly p;
    const int32_t cr = r.uniform(lo, hi), cc = r.uniform(lo, hi);
    for (int k = 0; k < n; ++k) {
        std::array<int32_t, 2> v;
        if (wild) {
            v = {{r.uniform(lo, hi), r.uniform(lo, hi)}};
        } else {
            // Each vertex sits in its own angular sector of width 2π/n, jittered by 0, 0.3 or 0.6
            // of a sector, so the vertices go round the centre in order.
            const double a = 2 * 3.14159265358979 * (k + 0.3 * r.uniform(0, 2)) / n;
            const double rad = r.uniform(2, (hi - lo) / 2);
            v = {{cr + int32_t(rad * std::sin(a)), cc + int32_t(rad * std::cos(a))}};
        }
        if (k > 0) {
            // Roughly one vertex in ten repeats its predecessor, one in ten shares its column and
            // one in ten shares its row.
            const int kind = r.uniform(0, 9);
            if (kind == 0) v = p.back();
            if (kind == 1) v[1] = p.back()[1];
            if (kind == 2) v[0] = p.back()[0];
        }
        p.push_back(v);
    }
    return p;
}

// ---- Single routines ------------------------------------------------------------------------

// The routines requested one at a time: the generated output function runs
// the one whose number is in STATE[sOp]. The boundary polygon's variables
// serve two generators, with and without a backup table; the region
// polygon's variables a third, for the region scan line.
enum Op : int {
    // Numbering starts at 1, so a zero in sOp matches no branch and a step then does nothing.
    oReset = 1,
    oResetNoBackup,
    oIsMorePolygon,
    oNextPolygon,
    oNextPolygonWithRewind,
    oNextPolygonWithRewindNoBackup,
    oIsMoreSeparator,
    oGetAndAdvanceSeparator,
    oGetSeparator,
    oIniPolygonForced,
    oIniPolygonForcedNoBackup,
    oIniPolygonUnForced,
    oGetFirstCol,
    oGetLastCol,
    oMoveToColumn,
    oNextColumn,
    oIniBresenhamLine,  // record at arg0 from (arg1, arg2) to (arg3, arg4)
    oMerge,             // A at arg0, B at arg1, result in rslt
    oStep,              // record at arg0
    oSortByRow,         // arg0 records from idxEdgeStart
    oSortByColumn,
    oScanReset,
    oScanIniLayer,
    oScanGetScanLine,
    oScanIsMoreScanLine,
    oScanROIReset,
    oScanROIIniLayer,
    oScanROIIniColumnStates,
    oScanROINextLayer,
    // This branch is compiled but emits nothing.
    oBadOption,
    // oCount bounds the loop that compiles one branch per routine.
    oCount
};

// Holds one compiled block shared by the single-routine tests, together with the STATE contents
// carried from one run to the next.
struct Routines {
    Built built;
    std::vector<int32_t> state = std::vector<int32_t>(sCount, 0);

    Routines() {
        built = build(walkShape(), [](LambdaGen& g) {
            IdxRef st = g.getDWorkIdxRef(kState);
            // P: the boundary polygon with a backup table; Q: the same
            // variables without one, under the whole-image scan line; the
            // region scan line converts both of its polygons anew.
            std::unique_ptr<CGPolygon> withBackup = makePolygon(g, sBdy, kVerticeBdy, kRectEdge, kBkRectEdge, true);
            // G supplies the region scan line and H the whole-image scan line and Q. G's region
            // polygon uses the ROI slots.
            Generators G = makeGenerators(g, true, kNoBackup);
            Generators H = makeGenerators(g, false, kNoBackup);
            CGPolygon &P = *withBackup, &Q = *H.bdy;
            CGScanLineBase &scanROI = *G.scan, &scan = *H.scan;
            auto arg = [&](int k) { return st[sArg0 + k]; };
            IdxRef a0 = g.localIdxVar(F::sint32T(), "a0"), a1 = g.localIdxVar(F::sint32T(), "a1");
            IdxRef rslt = g.localIdxVar(F::boolT(), "rslt");
            // The first two arguments are read into locals once, ahead of the dispatch. oMerge,
            // oStep and the sorts use them as record base indices or a count.
            g.append(a0 = arg(0), FL);
            g.append(a1 = arg(1), FL);
            // The first routine opens the if and every later one adds an else-if, so exactly one
            // branch runs per step. The single endIf below closes the chain.
            for (int op = 1; op < oCount; ++op) {
                if (op == 1)
                    g.beginIf(st[int(sOp)] == op, FL);
                else
                    g.beginElseIf(st[int(sOp)] == op, FL);
                switch (op) {
                case oReset: request(P, g, "Reset"); break;
                case oResetNoBackup: request(Q, g, "Reset"); break;
                case oIsMorePolygon: request(P, g, "IsMorePolygon"); break;
                case oNextPolygon: request(P, g, "NextPolygon"); break;
                case oNextPolygonWithRewind: request(P, g, "NextPolygonWithRewind"); break;
                case oNextPolygonWithRewindNoBackup: request(Q, g, "NextPolygonWithRewind"); break;
                case oIsMoreSeparator: request(P, g, "IsMoreSeparator"); break;
                case oGetAndAdvanceSeparator: request(P, g, "GetAndAdvanceSeparator"); break;
                case oGetSeparator: request(P, g, "GetSeparator"); break;
                case oIniPolygonForced: request(P, g, "IniPolygonForced"); break;
                case oIniPolygonForcedNoBackup: request(Q, g, "IniPolygonForced"); break;
                case oIniPolygonUnForced: request(P, g, "IniPolygonUnForced"); break;
                case oGetFirstCol: request(P, g, "GetFirstCol"); break;
                case oGetLastCol: request(P, g, "GetLastCol"); break;
                case oMoveToColumn: request(P, g, "MoveToColumn"); break;
                case oNextColumn: request(P, g, "NextColumn"); break;
                // The Bresenham, merge, step and sort helpers are called directly rather than
                // through request, with their operands taken from the argument slots.
                case oIniBresenhamLine: P.iniBresenhamLine(a0, arg(1), arg(2), arg(3), arg(4)); break;
                case oMerge:
                    P.mergeBresenhamLines(a0, a1, rslt);
                    // The merge result is a local of the routine, so it is copied into sRslt for
                    // the test to read back.
                    g.append(st[int(sRslt)] = rslt, FL);
                    break;
                case oStep: P.stepBresenhamLine(a0); break;
                // This sorts arg0 records starting at the polygon's current slot. The row cursor
                // is the key here and the column cursor in the next branch.
                case oSortByRow: P.sortEdges(P.idxEdgeStart, a0, CGPolygon::kRowCur); break;
                case oSortByColumn: P.sortEdges(P.idxEdgeStart, a0, CGPolygon::kColCur); break;
                case oScanReset: request(scan, g, "Reset"); break;
                case oScanIniLayer: request(scan, g, "IniLayer"); break;
                case oScanGetScanLine: request(scan, g, "GetScanLine"); break;
                case oScanIsMoreScanLine: request(scan, g, "IsMoreScanLine"); break;
                case oScanROIReset: request(scanROI, g, "Reset"); break;
                case oScanROIIniLayer: request(scanROI, g, "IniLayer"); break;
                case oScanROIIniColumnStates: scanROI.iniColumnStates(); break;
                case oScanROINextLayer: request(scanROI, g, "NextLayer"); break;
                case oBadOption: break;
                }
            }
            g.endIf(FL);
        });
    }

    int32_t& operator[](int k) { return state[size_t(k)]; }
    int32_t& bdy(int k) { return state[size_t(sBdy + k)]; }
    int32_t& roi(int k) { return state[size_t(sROI + k)]; }

    // Runs one routine on the state and the given work vectors, and reads
    // them back.
    void run(int op, std::vector<int32_t>* edges = nullptr, std::vector<int32_t>* vertices = nullptr,
             std::vector<int32_t>* bkEdges = nullptr, std::vector<int32_t>* roiEdges = nullptr,
             std::vector<int32_t>* roiVertices = nullptr) {
        host::codegen::GeneratedBlock& gen = *built.gen;
        auto in = [&](int dw, std::vector<int32_t>* v) {
            if (!v) return;
            // Work vectors are sized in bytes and the vector in int32s, hence the division by 4.
            // The caller's vector is padded with zeros or cut to fit.
            v->resize(gen.dwork(dw).size() / 4, 0);
            put(gen.dwork(dw), *v);
        };
        // The routine number travels in STATE, so it must be set before STATE is written.
        state[sOp] = op;
        put(gen.dwork(kState), state);
        in(kRectEdge, edges);
        in(kVerticeBdy, vertices);
        in(kBkRectEdge, bkEdges);
        in(kROIEdge, roiEdges);
        in(kVertice, roiVertices);
        gen.step(0);
        // All of STATE is read back, so cursors and results carry over to the next run. Of the
        // vectors, only the edge tables are read back; vertex vectors are inputs only.
        state = get<int32_t>(gen.dwork(kState));
        if (edges) *edges = get<int32_t>(gen.dwork(kRectEdge));
        if (bkEdges) *bkEdges = get<int32_t>(gen.dwork(kBkRectEdge));
        if (roiEdges) *roiEdges = get<int32_t>(gen.dwork(kROIEdge));
    }
};

Routines& routines() {
    // The block is compiled once and shared by every single-routine test. Its STATE persists, so
    // each test sets every slot its routine reads.
    static Routines r;
    return r;
}

using Rec = std::array<int32_t, 9>;
// Copies the 9-int record that starts at base.
Rec recordAt(const std::vector<int32_t>& edges, int base) {
    Rec r;
    std::copy(edges.begin() + base, edges.begin() + base + 9, r.begin());
    return r;
}

// The records and result of "IniPolygonForced" for one polygon, generated
// and simulated.
struct Conversion {
    std::vector<Rec> records;  // the whole slot
    int32_t numEdge;
    int32_t rslt;
};

Conversion convertGenerated(const Poly& p) {
    Routines& R = routines();
    const int n = int(p.size());
    R.bdy(pNumVertice) = n;
    R.bdy(pNumPolygon) = 1;
    R.bdy(pSizePt) = n;
    R.bdy(pIdxPtStart) = 0;
    R.bdy(pIdxEdgeStart) = 0;
    // The -77 fill marks entries the conversion leaves untouched. The vertices are padded to 8
    // ints, the size of the boundary vertex vector, which holds at most four vertices.
    std::vector<int32_t> edges(size_t(kMaxLayers * 4 * 9), -77), vertices = flatten({p}, 8);
    // Q converts without a backup table, so only the edge table changes.
    R.run(oIniPolygonForcedNoBackup, &edges, &vertices);
    Conversion c{{}, R.bdy(pNumEdge), 0};
    // A slot holds one record per vertex, so n records cover the whole slot, valid and free
    // records alike.
    for (int k = 0; k < n; ++k) c.records.push_back(recordAt(edges, 9 * k));
    // rslt is a local of the routine: read it back through the count.
    c.rslt = c.numEdge >= 2;
    return c;
}

Conversion convertSimulated(const Poly& p) {
    const int n = int(p.size());
    // The table is sized to exactly one slot, so any write past n records would fall outside it.
    std::vector<int32_t> edges(size_t(9 * n), -77), vertices = flatten({p}, size_t(2 * n));
    warp::Polygon P{vertices.data(), edges.data(), nullptr, 1, n, n, 0, 0, 0, 0, 0, 0};
    P.iniPolygonForced();
    Conversion c{{}, P.numEdge, P.numEdge >= 2};
    for (int k = 0; k < n; ++k) c.records.push_back(recordAt(edges, 9 * k));
    return c;
}

TEST(WarpCodegenPolygon, ConversionMatchesTheSimulation) {
    Rng r(5);
    for (int k = 0; k < 400 && !HasFailure(); ++k) {
        // One case in three is a rectangle. The rest have 1 to 4 vertices, star-shaped when k % 3
        // is 1 and wild when k % 3 is 2.
        const Poly p = k % 3 == 0 ? rectangle(r, -8, 8) : polygon(r, r.uniform(1, 4), -6, 12, k % 3 == 2);
        const Conversion want = convertSimulated(p), got = convertGenerated(p);
        WalkCase c{{p}, {}, 0, 0, 0, 0};
        EXPECT_EQ(want.numEdge, got.numEdge) << describe(c);
        EXPECT_EQ(want.records, got.records) << describe(c);
    }
}

WalkCase randomCase(Rng& r, bool isROI) {
    WalkCase c;
    // The window starts within three of the origin and is 1 to 25 rows and columns, so boundaries
    // centred at 0..20 often cross its edges.
    c.firstRow = r.uniform(-3, 3);
    c.firstCol = r.uniform(-3, 3);
    c.lastRow = c.firstRow + r.uniform(0, 24);
    c.lastCol = c.firstCol + r.uniform(0, 24);
    const int numTForm = r.uniform(1, kMaxLayers);
    for (int t = 0; t < numTForm; ++t) c.bdy.push_back(quad(r, r.uniform(0, 20), r.uniform(0, 20), r.uniform(2, 22)));
    if (isROI) {
        const int numROI = r.uniform(1, kMaxLayers);
        const int kind = r.uniform(0, 2);
        // All regions of a case share one vertex count, because the region polygon has a single
        // numVertice. Kind 0 gives rectangles of four vertices.
        const int n = kind == 0 ? 4 : r.uniform(3, kMaxVertices);
        for (int k = 0; k < numROI; ++k)
            c.roi.push_back(kind == 0 ? rectangle(r, -8, 28) : polygon(r, n, -10, 34, kind == 2));
    }
    return c;
}

class WarpCodegenPolygonWalk : public ::testing::TestWithParam<std::tuple<bool, Backup>> {};

TEST_P(WarpCodegenPolygonWalk, MatchesTheSimulationOnRandomPolygons) {
    const bool isROI = std::get<0>(GetParam());
    const Backup backup = std::get<1>(GetParam());
    Walk w = compileWalk(isROI, backup);
    // A mapped image boundary partly outside the window, and regions of one
    // pixel, of one column and partly outside.
    const Poly image = {{{-4, 6}}, {{8, 22}}, {{20, 6}}, {{8, -9}}};
    // A vertex far to the left and below: its sides are stepped over many
    // columns before the window.
    const Poly far = {{{-4, 6}}, {{8, 22}}, {{300000, 6}}, {{8, -200000}}};
    std::vector<WalkCase> cases = {{{image}, {}, 0, 0, 15, 15}, {{far, image}, {}, 0, 0, 15, 15}};
    if (isROI)
        cases = {{{image}, {{{{5, 5}}, {{5, 5}}, {{5, 5}}, {{5, 5}}}}, 0, 0, 15, 15},
                 {{image}, {{{{2, 7}}, {{2, 7}}, {{11, 7}}, {{11, 7}}}}, 0, 0, 15, 15},
                 {{image, image}, {{{{-3, -2}}, {{-3, 9}}, {{18, 9}}, {{18, -2}}}}, 0, 0, 15, 15},
                 {{far}, {{{{2, 7}}, {{-90000, 12}}, {{11, 70000}}}}, 0, 0, 15, 15}};
    for (const WalkCase& c : cases) expectSameWalk(w, c);
    // Each parameter pair gets its own seed, so the five instantiations draw different cases.
    Rng r(unsigned(isROI * 3 + backup + 11));
    int foreground = 0, clipped = 0;
    for (int k = 0; k < 300 && !HasFailure(); ++k) {
        const WalkCase c = randomCase(r, isROI);
        expectSameWalk(w, c);
        // This runs the generated walk again only to count foreground runs and clipped cases;
        // expectSameWalk has already compared this case.
        const WalkResult got = runGenerated(w, c);
        clipped += got.isClipped;
        for (size_t i = 0; i < got.runs.size(); i += 4) foreground += got.runs[i];
    }
    // The random cases reach both kinds of run and both clipping outcomes.
    EXPECT_GT(foreground, 300);
    EXPECT_GT(clipped, 30);
    EXPECT_LT(clipped, 300);
    // On failure the generated source is printed alongside the messages.
    if (HasFailure()) ADD_FAILURE() << w.built.source;
}

std::string walkName(const ::testing::TestParamInfo<std::tuple<bool, Backup>>& info) {
    // Indexed by Backup, so kNoBackup adds nothing. The names come out as, for example,
    // "WholeImage" or "RegionsWithBackups".
    static const char* const backups[] = {"", "WithBoundaryBackup", "WithBackups"};
    return std::string(std::get<0>(info.param) ? "Regions" : "WholeImage") + backups[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, WarpCodegenPolygonWalk,
                         ::testing::Values(std::make_tuple(false, kNoBackup), std::make_tuple(false, kBoundaryBackup),
                                           std::make_tuple(true, kNoBackup), std::make_tuple(true, kBoundaryBackup),
                                           std::make_tuple(true, kBothBackups)),
                         walkName);

// ---- Worked cases of single routines ----------------------------------------------------------

// Records laid out from element 0, the rest of the table -77.
std::vector<int32_t> table(const std::vector<Rec>& recs) {
    // kMaxLayers × 4 × 9 = 108 ints, the size of DW_RECTEDGE.
    std::vector<int32_t> v(size_t(kMaxLayers * 4 * 9), -77);
    for (size_t k = 0; k < recs.size(); ++k) std::copy(recs[k].begin(), recs[k].end(), v.begin() + 9 * k);
    return v;
}
// A record standing in one column, at a row (the separator it gives there).
Rec at(int32_t row, int32_t first, int32_t last) { return {0, row, first, last, 1, 0, 1, 0, -1}; }

TEST(WarpCodegenPolygon, ResetAndPolygonWalk) {
    Routines& R = routines();
    auto walkVars = [&] {
        return std::vector<int32_t>{R.bdy(pNumEdge), R.bdy(pActiveCol), R.bdy(pActiveEdgeIdx),
                                    R.bdy(pLastActiveEdgeIdx)};
    };
    // A single polygon with a backup keeps its walk state; two polygons, or
    // no backup, start from zero.
    for (int op : {oReset, oResetNoBackup})
        for (int numPolygon : {1, 2}) {
            R.bdy(pNumPolygon) = numPolygon;
            R.bdy(pNumVertice) = 4;
            R.bdy(pIdxEdgeStart) = 36;
            R.bdy(pIdxPtStart) = 1;
            // Nonzero walk values make visible whether Reset clears them or keeps them.
            R.bdy(pNumEdge) = 3, R.bdy(pActiveCol) = 7, R.bdy(pActiveEdgeIdx) = 9, R.bdy(pLastActiveEdgeIdx) = 27;
            R.run(op);
            const bool keeps = op == oReset && numPolygon == 1;
            EXPECT_EQ(R.bdy(pIdxEdgeStart), 0);
            EXPECT_EQ(R.bdy(pIdxPtStart), 0);
            EXPECT_EQ(R[sIsMore], keeps ? 1 : 0);
            EXPECT_EQ(walkVars(), (keeps ? std::vector<int32_t>{3, 7, 9, 27} : std::vector<int32_t>(4, 0)))
                << "op " << op << " polygons " << numPolygon;
        }

    R.bdy(pNumPolygon) = 3;
    R.bdy(pNumVertice) = 4;
    // Each four-vertex slot is 36 ints, so with three polygons 108 is the end of the table and the
    // only start that gives no further polygon.
    for (int32_t start : {0, 36, 72, 108}) {
        R.bdy(pIdxEdgeStart) = start;
        R.run(oIsMorePolygon);
        EXPECT_EQ(R[sIsMore], start < 108 ? 1 : 0) << start;
    }

    // The vertex cursor cycles through the polygons the vertex buffer holds.
    for (int32_t sizePt : {4, 12}) {
        R.bdy(pSizePt) = sizePt;
        R.bdy(pIdxEdgeStart) = 0;
        R.bdy(pIdxPtStart) = 0;
        std::vector<int32_t> cursor;
        for (int k = 0; k < 4; ++k) {
            R.run(oNextPolygon);
            cursor.push_back(R.bdy(pIdxPtStart));
        }
        // Four calls advance the edge cursor 4 × 36 ints even though numPolygon is 3; NextPolygon
        // does not stop at the end.
        EXPECT_EQ(R.bdy(pIdxEdgeStart), 4 * 36);
        EXPECT_EQ(cursor, (sizePt == 4 ? std::vector<int32_t>{0, 0, 0, 0} : std::vector<int32_t>{1, 2, 0, 1}));
    }

    // Past the last polygon the walk starts again at the first; a single
    // polygon rewinds at every call.
    R.bdy(pSizePt) = 4;
    for (int op : {oNextPolygonWithRewind, oNextPolygonWithRewindNoBackup})
        for (int numPolygon : {1, 2}) {
            R.bdy(pNumPolygon) = numPolygon;
            R.bdy(pIdxEdgeStart) = 0;
            std::vector<int32_t> starts;
            for (int k = 0; k < 3; ++k) {
                // The walk values are set before every call, so each step shows whether that call
                // cleared them.
                R.bdy(pNumEdge) = 3, R.bdy(pActiveCol) = 7, R.bdy(pActiveEdgeIdx) = 9, R.bdy(pLastActiveEdgeIdx) = 27;
                R.run(op);
                starts.push_back(R.bdy(pIdxEdgeStart));
                const bool rewound = R.bdy(pIdxEdgeStart) == 0;
                const bool keeps = !rewound || (op == oNextPolygonWithRewind && numPolygon == 1);
                EXPECT_EQ(walkVars(), (keeps ? std::vector<int32_t>{3, 7, 9, 27} : std::vector<int32_t>(4, 0)));
            }
            // With two polygons the cursor goes to slot 1, rewinds to 0, then returns to slot 1.
            EXPECT_EQ(starts, (numPolygon == 1 ? std::vector<int32_t>{0, 0, 0} : std::vector<int32_t>{36, 0, 36}));
        }
}

TEST(WarpCodegenPolygon, SeparatorWalk) {
    Routines& R = routines();
    // There are four one-column records at rows 2, 5, 5 and 9. With both active cursors at 0 no
    // record is active, so there is no separator.
    std::vector<int32_t> edges = table({at(2, 0, 0), at(5, 0, 0), at(5, 0, 0), at(9, 0, 0)});
    R.bdy(pActiveEdgeIdx) = 0;
    R.bdy(pLastActiveEdgeIdx) = 0;
    R.run(oIsMoreSeparator, &edges);
    EXPECT_EQ(R[sIsMore], 0);
    // 36 ints is four records, so all four become active.
    R.bdy(pLastActiveEdgeIdx) = 36;
    // GetSeparator reads the current row without moving the cursor, so two calls give the same
    // answer.
    for (int k = 0; k < 2; ++k) {
        R.run(oGetSeparator, &edges);
        EXPECT_EQ(R.bdy(pSeparator), 2);
        EXPECT_EQ(R.bdy(pActiveEdgeIdx), 0);
    }
    std::vector<int32_t> rows;
    // The loop collects every separator in table order, the repeated row 5 included, and leaves
    // the cursor at the end of the active records.
    for (R.run(oIsMoreSeparator, &edges); R[sIsMore] == 1; R.run(oIsMoreSeparator, &edges)) {
        R.run(oGetAndAdvanceSeparator, &edges);
        rows.push_back(R.bdy(pSeparator));
    }
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 5, 5, 9}));
    EXPECT_EQ(R.bdy(pActiveEdgeIdx), 36);
}

TEST(WarpCodegenPolygon, BresenhamSetUp) {
    struct Case {
        int32_t r0, c0, r1, c1;
        Rec want;
        std::vector<int32_t> rows;  // rowCur after each column step
    };
    const Case cases[] = {
        {4, 2, 4, 7, {0, 4, 2, 7, 5, 0, 1, 0, -5}, {4, 4, 4, 4, 4}},           // horizontal
        {0, 0, 6, 6, {0, 0, 0, 6, 6, 1, 2, 0, -6}, {1, 2, 3, 4, 5, 6}},        // slope one: short steps
        {0, 0, 5, 1, {0, 0, 0, 1, 1, 5, 6, 0, -1}, {5}},                       // two columns
        {0, 0, 10, 3, {0, 0, 0, 3, 1, 3, 4, 1, -2}, {3, 7, 10}},               // numRows 10, numCols 3
        {10, 0, 0, 3, {0, 10, 0, 3, 1, -3, -4, 1, -2}, {7, 3, 0}},             // the same side rising
        {0, 0, 1, 2, {0, 0, 0, 2, 0, 0, 1, 1, -1}, {0, 1}},                    // half-row tie stays
    };
    Routines& R = routines();
    for (const Case& c : cases) {
        std::vector<int32_t> edges = table({});
        // The record is written at index 9 so that the check below can see that record 0 stays at
        // -77.
        R[sArg0] = 9, R[sArg1] = c.r0, R[sArg2] = c.c0, R[sArg3] = c.r1, R[sArg4] = c.c1;
        R.run(oIniBresenhamLine, &edges);
        EXPECT_EQ(recordAt(edges, 9), c.want) << c.r0 << "," << c.c0 << " to " << c.r1 << "," << c.c1;
        EXPECT_EQ(recordAt(edges, 0), (Rec{-77, -77, -77, -77, -77, -77, -77, -77, -77}));
        std::vector<int32_t> rows;
        for (size_t k = 0; k < c.rows.size(); ++k) {
            // The line is stepped once per column, c1 − c0 times, so afterwards colCur equals the
            // end column c1.
            R.run(oStep, &edges);
            // Index 10 is field 1 of the record at 9, its row cursor.
            rows.push_back(edges[10]);
        }
        EXPECT_EQ(rows, c.rows) << c.r0 << "," << c.c0 << " to " << c.r1 << "," << c.c1;
        EXPECT_EQ(edges[9 + CGPolygon::kColCur], c.c1);
    }
}

TEST(WarpCodegenPolygon, ColumnStep) {
    Routines& R = routines();
    // 2·err equal to errLimit takes the short step.
    std::vector<int32_t> edges = table({{2, 10, 3, 9, 4, 1, 2, 3, -5}});
    // The record is at base 0. sArg0 keeps this value in STATE for the steps below.
    R[sArg0] = 0;
    R.run(oStep, &edges);
    EXPECT_EQ(recordAt(edges, 0), (Rec{5, 11, 4, 9, 4, 1, 2, 3, -5}));
    // One row over two columns: short, then long.
    edges = table({{0, 0, 0, 2, 0, 0, 1, 1, -1}});
    R.run(oStep, &edges);
    EXPECT_EQ(recordAt(edges, 0), (Rec{1, 0, 1, 2, 0, 0, 1, 1, -1}));
    R.run(oStep, &edges);
    EXPECT_EQ(recordAt(edges, 0), (Rec{0, 1, 2, 2, 0, 0, 1, 1, -1}));
}

TEST(WarpCodegenPolygon, Merge) {
    const Rec left{0, 0, 0, 3, 1, 3, 4, 1, -2}, right{1, 10, 4, 6, 1, 3, 4, 1, -2};
    struct Case {
        const char* what;
        Rec a, b;
        int32_t idxB;
        int32_t merged;
        Rec wantA;
    };
    Rec steeper = right;
    steeper[CGPolygon::kErrIncLong] = -1;
    Rec touching = right;
    touching[CGPolygon::kColCur] = 3;
    Rec gap = right;
    gap[CGPolygon::kColCur] = 5;
    Rec leftWithErr = left;
    leftWithErr[0] = -1;
    // "itself" passes idxB 0, the same record as A, and is not merged. In "shared column" and
    // "gap" B starts at column 3 or 5 rather than right after A's column end.
    const Case cases[] = {
        {"itself", left, right, 0, 0, left},
        {"other slope", left, steeper, 9, 0, left},
        {"B after A", left, right, 9, 1, {0, 0, 0, 6, 1, 3, 4, 1, -2}},
        // A takes B's start: its error, row and column.
        {"B before A", right, leftWithErr, 9, 1, {-1, 0, 0, 6, 1, 3, 4, 1, -2}},
        {"shared column", left, touching, 9, 0, left},
        {"gap", left, gap, 9, 0, left},
    };
    Routines& R = routines();
    for (const Case& c : cases) {
        std::vector<int32_t> edges = table({c.a, c.b});
        // sRslt is preset to −1, which proves the merge writes its result on every case.
        R[sArg0] = 0, R[sArg1] = c.idxB, R[sRslt] = -1;
        R.run(oMerge, &edges);
        EXPECT_EQ(R[sRslt], c.merged) << c.what;
        EXPECT_EQ(recordAt(edges, 0), c.wantA) << c.what;
        // Merging only ever changes A; B is always left as it was.
        EXPECT_EQ(recordAt(edges, 9), c.b) << c.what;
    }
}

TEST(WarpCodegenPolygon, Sort) {
    Routines& R = routines();
    auto keys = [](const std::vector<int32_t>& e, int n, int field) {
        std::vector<int32_t> k;
        for (int i = 0; i < n; ++i) k.push_back(e[size_t(9 * i + field)]);
        return k;
    };
    R.bdy(pIdxEdgeStart) = 0;
    // sArg0 gives the number of records to sort, starting at the polygon's current slot.
    R[sArg0] = 3;
    std::vector<int32_t> edges = table({at(4, 0, 0), at(5, 0, 1), at(3, 0, 2)});
    R.run(oSortByRow, &edges);
    EXPECT_EQ(keys(edges, 3, 1), (std::vector<int32_t>{3, 4, 5}));
    // colEnd serves as a tag, showing that whole records moved with their keys.
    EXPECT_EQ(keys(edges, 3, 3), (std::vector<int32_t>{2, 0, 1}));  // whole records moved
    // Equal keys keep their order (told apart by colEnd).
    edges = table({at(0, 2, 5), at(0, 2, 6), at(0, 1, 7)});
    R.run(oSortByColumn, &edges);
    EXPECT_EQ(keys(edges, 3, 2), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(keys(edges, 3, 3), (std::vector<int32_t>{7, 5, 6}));
    // No record, or one: nothing moves.
    for (int32_t n : {0, 1}) {
        R[sArg0] = n;
        edges = table({at(9, 0, 0), at(1, 0, 0)});
        R.run(oSortByRow, &edges);
        EXPECT_EQ(keys(edges, 2, 1), (std::vector<int32_t>{9, 1}));
    }
}

TEST(WarpCodegenPolygon, MoveToColumn) {
    Routines& R = routines();
    auto setUp = [&](int32_t numEdge) {
        R.bdy(pIdxEdgeStart) = 0;
        R.bdy(pNumEdge) = numEdge;
    };
    // No record: the cursors meet at once.
    setUp(0);
    R.bdy(pCol) = 4;
    std::vector<int32_t> edges = table({});
    R.run(oMoveToColumn, &edges);
    EXPECT_EQ(R.bdy(pActiveCol), 4);
    EXPECT_EQ(R.bdy(pActiveEdgeIdx), 0);
    EXPECT_EQ(R.bdy(pLastActiveEdgeIdx), 0);

    // A descending side from column 2 (stepped three times to column 5), a
    // horizontal one that ends at column 5, one that begins at column 6.
    const Rec ends{0, 3, 1, 5, 4, 0, 1, 0, -4}, steep{0, 0, 2, 10, 0, 1, 2, 1, -1}, later{0, 1, 6, 9, 3, 0, 1, 0, -3};
    setUp(3);
    R.bdy(pCol) = 0;  // left of every record: nothing stepped, none active
    edges = table({ends, steep, later});
    R.run(oMoveToColumn, &edges);
    // The table is unchanged and no record is active at column 0.
    EXPECT_EQ(edges, table({ends, steep, later}));
    EXPECT_EQ(R.bdy(pLastActiveEdgeIdx), 0);
    EXPECT_EQ(R.bdy(pNumEdge), 3);
    R.bdy(pCol) = 5;
    R.run(oMoveToColumn, &edges);
    EXPECT_EQ(R.bdy(pNumEdge), 3);
    // 18 ints are two records: ends and steep are active at column 5, while later begins at column
    // 6.
    EXPECT_EQ(R.bdy(pLastActiveEdgeIdx), 18);
    // steep stepped three times (short, long, short: rows 1, 3, 4) comes
    // after `ends` (row 3, active up to its last column 5).
    EXPECT_EQ(recordAt(edges, 0), (Rec{0, 3, 5, 5, 4, 0, 1, 0, -4}));
    EXPECT_EQ(recordAt(edges, 9), (Rec{1, 4, 5, 10, 0, 1, 2, 1, -1}));
    EXPECT_EQ(recordAt(edges, 18), later);
    // The next column drops `ends` and moves the others down in order;
    // `later` begins there and is not stepped.
    R.run(oNextColumn, &edges);
    EXPECT_EQ(R.bdy(pActiveCol), 6);
    EXPECT_EQ(R.bdy(pNumEdge), 2);
    EXPECT_EQ(R.bdy(pLastActiveEdgeIdx), 18);
    EXPECT_EQ(recordAt(edges, 0), later);
    // Index 11 is the colCur of the second record, so later now stands in column 6.
    EXPECT_EQ(edges[9 + 2], 6);
    // Right of every record: all dropped.
    R.bdy(pCol) = 11;
    R.run(oMoveToColumn, &edges);
    EXPECT_EQ(R.bdy(pNumEdge), 0);
    // Both cursors meet when no record remains active.
    EXPECT_EQ(R.bdy(pLastActiveEdgeIdx), R.bdy(pActiveEdgeIdx));
    // Equal rows keep their order from the previous column.
    setUp(2);
    R.bdy(pCol) = 0;
    edges = table({at(4, 0, 3), at(4, 0, 2)});
    R.run(oMoveToColumn, &edges);
    // Indices 3 and 12 are the colEnd tags of the first two records, showing that the tie at row 4
    // kept its order.
    EXPECT_EQ(edges[3], 3);
    EXPECT_EQ(edges[12], 2);
}

TEST(WarpCodegenPolygon, RestoredBoundariesAndColumnLimits) {
    Routines& R = routines();
    R.bdy(pIdxEdgeStart) = 0;
    // Three vertices give a slot of three records, 27 ints.
    R.bdy(pNumVertice) = 3;
    // colCur 1 above colEnd 0 marks a record as free. VerticesToBoundaries checks that free
    // records carry these two values.
    const Rec invalid{-77, -77, 1, 0, -77, -77, -77, -77, -77};
    struct Case {
        std::vector<Rec> backup;
        int32_t numEdge, first, last;
    };
    const Case cases[] = {
        // Every reserved record valid: the count stops at the bound, not at
        // the valid record behind the slot.
        {{at(0, 7, 9), at(0, 3, 12), at(0, 4, 4), at(0, 0, 0)}, 3, 3, 12},
        {{invalid, at(0, 2, 3)}, 0, 1, 0},
        {{at(0, 4, 4), invalid, at(0, 0, 9)}, 1, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> edges = table({}), bk = table(c.backup);
        R.run(oIniPolygonUnForced, &edges, nullptr, &bk);
        // The restore copies the whole 27-int slot from the backup, free records included.
        EXPECT_EQ(std::vector<int32_t>(edges.begin(), edges.begin() + 27),
                  std::vector<int32_t>(bk.begin(), bk.begin() + 27));
        EXPECT_EQ(edges[27], -77);  // nothing past the slot copied
        // The count stops at the first free record, so the third case counts 1 even though a valid
        // record follows. The second case has no valid record and gives the empty range 1..0.
        EXPECT_EQ(R.bdy(pNumEdge), c.numEdge);
        R.run(oGetFirstCol, &edges);
        EXPECT_EQ(R.bdy(pCol), c.first);
        R.run(oGetLastCol, &edges);
        EXPECT_EQ(R.bdy(pCol), c.last);
    }
}

// The conversion of the Parts' polygons: the records, the count, the free
// slots, nothing written past the slot.
TEST(WarpCodegenPolygon, VerticesToBoundaries) {
    using Span = std::array<int32_t, 3>;  // rowCur, colCur, colEnd of a valid record
    struct Case {
        const char* what;
        Poly p;
        std::vector<Span> want;  // the valid records, in order; the rest of the slot free
    };
    const Case cases[] = {
        // The turning corners leave their columns to both records.
        {"rectangle", {{{0, 0}}, {{0, 5}}, {{7, 5}}, {{7, 0}}}, {{{0, 0, 5}}, {{7, 0, 5}}}},
        // The boundary passes through (2, 4) toward larger columns and
        // through (10, 4) toward smaller ones: each column 0..8 twice.
        {"quadrilateral",
         {{{0, 0}}, {{2, 4}}, {{0, 8}}, {{10, 4}}},
         {{{0, 0, 3}}, {{0, 0, 4}}, {{10, 4, 8}}, {{2, 5, 8}}}},
        // (2, 2) splits a straight side evenly: one record.
        {"collinear", {{{0, 0}}, {{2, 2}}, {{4, 4}}, {{4, 0}}}, {{{0, 0, 4}}, {{4, 0, 4}}}},
        // The last vertex splits a side: the closing merge joins the parts.
        {"closing merge", {{{4, 4}}, {{10, 0}}, {{0, 0}}, {{2, 2}}}, {{{0, 0, 4}}, {{10, 0, 4}}}},
        {"one row", {{{0, 0}}, {{0, 4}}, {{0, 8}}}, {{{0, 0, 8}}, {{0, 0, 8}}}},
        // A repeated vertex and a vertical side give no record.
        {"repeated vertex", {{{0, 0}}, {{0, 0}}, {{0, 6}}, {{6, 6}}}, {{{0, 0, 6}}, {{0, 0, 6}}}},
        // Every vertex in one column: that column between its extreme rows.
        {"one column", {{{3, 2}}, {{6, 2}}, {{1, 2}}}, {{{1, 2, 2}}, {{6, 2, 2}}}},
        {"one pixel", {{{3, 2}}, {{3, 2}}, {{3, 2}}, {{3, 2}}}, {{{3, 2, 2}}, {{3, 2, 2}}}},
        {"one vertex", {{{3, 2}}}, {}},
    };
    // The generated records must equal the simulation's, and their valid prefix must equal the
    // worked spans.
    for (const Case& c : cases) {
        const Conversion got = convertGenerated(c.p), want = convertSimulated(c.p);
        EXPECT_EQ(got.records, want.records) << c.what;
        ASSERT_EQ(got.numEdge, int32_t(c.want.size())) << c.what;
        for (size_t k = 0; k < got.records.size(); ++k) {
            const Rec& r = got.records[k];
            if (k < c.want.size())
                EXPECT_EQ((Span{{r[1], r[2], r[3]}}), c.want[k]) << c.what << " record " << k;
            else
                EXPECT_EQ((Span{{r[2], r[3], 0}}), (Span{{1, 0, 0}})) << c.what << " slot " << k;
        }
    }
    // Nothing past the slot is written.
    Routines& R = routines();
    // With three vertices and idxEdgeStart 27 the slot is ints 27..53. -77 is checked on both
    // sides of it, and pNumPolygon is still 1 from convertGenerated.
    std::vector<int32_t> edges(size_t(kMaxLayers * 36), -77), vertices = flatten({{{{0, 0}}, {{0, 5}}, {{7, 5}}}}, 8);
    R.bdy(pNumVertice) = 3, R.bdy(pSizePt) = 3, R.bdy(pIdxEdgeStart) = 27;
    R.run(oIniPolygonForcedNoBackup, &edges, &vertices);
    EXPECT_EQ(std::count(edges.begin(), edges.begin() + 27, -77), 27);
    EXPECT_EQ(std::count(edges.begin() + 54, edges.end(), -77), long(edges.size() - 54));
    // With a backup table the records are copied there too.
    std::vector<int32_t> bk(edges.size(), -55);
    R.run(oIniPolygonForced, &edges, &vertices, &bk);
    EXPECT_EQ(std::vector<int32_t>(bk.begin() + 27, bk.begin() + 54),
              std::vector<int32_t>(edges.begin() + 27, edges.begin() + 54));
    EXPECT_EQ(bk[26], -55);
    EXPECT_EQ(bk[54], -55);
}

// The runs of one column whose separators are the given rows, in a window
// of rows 0 to 9 and the single column 0.
std::vector<std::array<int32_t, 4>> runsOf(const std::vector<int32_t>& separators, int32_t hasInputPix,
                                           int32_t* isClipped) {
    Routines& R = routines();
    std::vector<Rec> recs;
    // Every record stands at column 0 with its separator at row s.
    for (int32_t s : separators) recs.push_back(at(s, 0, 0));
    std::vector<int32_t> edges = table(recs);
    R.bdy(pIdxEdgeStart) = 0;
    R.bdy(pNumEdge) = int32_t(recs.size());
    R.bdy(pCol) = 0;
    // MoveToColumn at column 0 makes every record active before the scan line reads the
    // separators.
    R.run(oMoveToColumn, &edges);
    R[sFirstOutRow] = 0, R[sLastOutRow] = 9, R[sFirstOutCol] = 0, R[sLastOutCol] = 0;
    R[sFirstOutRowMinusOne] = -1, R[sLastOutRowPlusOne] = 10;
    R[sFirstValidCol] = 0, R[sLastValidCol] = 0, R[sActiveCol] = 0;
    R[sLastSeparator] = -1, R[sIsForegroundScanLine] = 0, R[sIsClipped] = 0;
    R[sHasInputPixBeforeOutput] = hasInputPix, R[sHasInputPixBelowOutput] = hasInputPix;
    std::vector<std::array<int32_t, 4>> runs;
    // GetScanLine moves sActiveCol on once the column is finished. The 20-run limit keeps a
    // failing routine from looping forever.
    while (R[sActiveCol] == 0 && runs.size() < 20) {
        R.run(oScanGetScanLine, &edges);
        runs.push_back({{R[sIsForeground], R[sCol], R[sFirstRow], R[sLastRow]}});
    }
    *isClipped = R[sIsClipped];
    return runs;
}

TEST(WarpCodegenScanLine, RunsOfAColumn) {
    using Runs = std::vector<std::array<int32_t, 4>>;
    struct Case {
        std::vector<int32_t> separators;
        Runs want;  // (foreground, column, first row, last row)
        int32_t clips;
    };
    const Case cases[] = {
        {{}, {{{0, 0, 0, 9}}}, 0},
        {{3, 7}, {{{0, 0, 0, 2}}, {{1, 0, 3, 7}}, {{0, 0, 8, 9}}}, 0},
        {{-2, 4}, {{{0, 0, 0, -1}}, {{1, 0, 0, 4}}, {{0, 0, 5, 9}}}, 1},
        // A separator on the first row also counts as cut off.
        {{0, 4}, {{{0, 0, 0, -1}}, {{1, 0, 0, 4}}, {{0, 0, 5, 9}}}, 1},
        {{3, 12}, {{{0, 0, 0, 2}}, {{1, 0, 3, 9}}, {{0, 0, 10, 9}}}, 1},
        {{12, 15}, {{{0, 0, 0, 9}}, {{1, 0, 10, 9}}, {{0, 0, 10, 9}}}, 1},
        {{5, 5}, {{{0, 0, 0, 4}}, {{1, 0, 5, 5}}, {{0, 0, 6, 9}}}, 0},
        {{3, 6, 6}, {{{0, 0, 0, 2}}, {{1, 0, 3, 6}}, {{0, 0, 7, 9}}}, 0},
        // An odd number of separators equal to the closing one reopens the
        // polygon there: the run goes on to the next separator.
        {{3, 6, 6, 8}, {{{0, 0, 0, 2}}, {{1, 0, 3, 8}}, {{0, 0, 9, 9}}}, 0},
        {{3, 6, 6, 6, 8, 9}, {{{0, 0, 0, 2}}, {{1, 0, 3, 6}}, {{0, 0, 7, 7}}, {{1, 0, 8, 9}}, {{0, 0, 10, 9}}}, 0},
    };
    // Each case runs with and without input pixels beyond the window. Clipping is reported only
    // when there are input pixels there.
    for (const Case& c : cases)
        for (int32_t hasInputPix : {1, 0}) {
            int32_t clipped = -1;
            const Runs got = runsOf(c.separators, hasInputPix, &clipped);
            std::string what = "separators";
            for (int32_t s : c.separators) what += " " + std::to_string(s);
            EXPECT_EQ(got, c.want) << what;
            EXPECT_EQ(clipped, hasInputPix ? c.clips : 0) << what;
        }
}

// A column outside the layer's columns: one background run, the polygon
// untouched.
TEST(WarpCodegenScanLine, ColumnOutsideTheLayer) {
    Routines& R = routines();
    std::vector<int32_t> edges = table({at(3, 0, 9), at(7, 0, 9)});
    // Column 2 is left of the layer's valid columns 5..8, so the polygon is not consulted.
    R[sFirstOutRow] = 0, R[sLastOutRow] = 9, R[sFirstValidCol] = 5, R[sLastValidCol] = 8, R[sActiveCol] = 2;
    R.bdy(pActiveEdgeIdx) = 0, R.bdy(pLastActiveEdgeIdx) = 18, R.bdy(pActiveCol) = 5;
    R.run(oScanGetScanLine, &edges);
    EXPECT_EQ((std::array<int32_t, 4>{{R[sIsForeground], R[sCol], R[sFirstRow], R[sLastRow]}}),
              (std::array<int32_t, 4>{{0, 2, 0, 9}}));
    EXPECT_EQ(R[sActiveCol], 3);
    EXPECT_EQ(R.bdy(pActiveEdgeIdx), 0);
    EXPECT_EQ(R.bdy(pActiveCol), 5);
    // Column 99 is the last column of the window, so there is a scan line at 99 and none at 100.
    for (int32_t c : {99, 100}) {
        R[sLastOutCol] = 99, R[sActiveCol] = c;
        R.run(oScanIsMoreScanLine);
        EXPECT_EQ(R[sIsMore], c <= 99 ? 1 : 0);
    }
}

// Gives the corners of the rectangle with rows r0..r1 and columns c0..c1, going round it.
Poly box(int32_t r0, int32_t c0, int32_t r1, int32_t c1) { return {{{r0, c0}}, {{r0, c1}}, {{r1, c1}}, {{r1, c0}}}; }

TEST(WarpCodegenScanLine, IniLayerClipsTheColumns) {
    Routines& R = routines();
    struct Case {
        int32_t c0, c1;
        int32_t firstValid, lastValid, clipped;
    };
    // Cases: a box inside columns 0..99, one that crosses both edges, and one wholly to the right,
    // which gives the empty range 150..99 and counts as clipped.
    for (const Case& c : {Case{20, 80, 20, 80, 0}, Case{-5, 120, 0, 99, 1}, Case{150, 160, 150, 99, 1}}) {
        std::vector<int32_t> edges = table({}), vertices = flatten({box(10, c.c0, 30, c.c1)}, 8);
        R.bdy(pNumVertice) = 4, R.bdy(pSizePt) = 4, R.bdy(pIdxPtStart) = 0, R.bdy(pIdxEdgeStart) = 0;
        R[sFirstOutRow] = 0, R[sLastOutRow] = 49, R[sFirstOutCol] = 0, R[sLastOutCol] = 99;
        // The active column and foreground flag are preset to show that IniLayer resets them.
        R[sFirstOutRowMinusOne] = -1, R[sIsClipped] = 0, R[sActiveCol] = 42, R[sIsForegroundScanLine] = 1;
        R.run(oScanIniLayer, &edges, &vertices);
        EXPECT_EQ(R[sFirstValidCol], c.firstValid) << c.c0;
        EXPECT_EQ(R[sLastValidCol], c.lastValid) << c.c0;
        EXPECT_EQ(R[sIsClipped], c.clipped) << c.c0;
        EXPECT_EQ(R.bdy(pActiveCol), c.firstValid) << c.c0;
        EXPECT_EQ(R[sActiveCol], 0);
        EXPECT_EQ(R[sIsForegroundScanLine], 0);
        EXPECT_EQ(R[sLastSeparator], -1);
    }
}

TEST(WarpCodegenScanLine, RegionLayerAndColumnStates) {
    Routines& R = routines();
    // Region columns 10..50, mapped image 30..90: the layer takes 30..50.
    std::vector<int32_t> edges = table({}), roiEdges(size_t(kMaxLayers * kMaxVertices * 9), -77);
    std::vector<int32_t> vertices = flatten({box(3, 30, 20, 90)}, 8),
                         roiVertices = flatten({box(0, 10, 40, 50)}, 2 * kMaxVertices);
    R.bdy(pNumVertice) = 4, R.bdy(pSizePt) = 4, R.bdy(pIdxPtStart) = 0, R.bdy(pIdxEdgeStart) = 0;
    R.roi(pNumVertice) = 4, R.roi(pSizePt) = 4, R.roi(pIdxPtStart) = 0, R.roi(pIdxEdgeStart) = 0;
    R[sFirstOutRow] = 0, R[sLastOutRow] = 15, R[sFirstOutCol] = 0, R[sLastOutCol] = 99, R[sIsClipped] = 0;
    // Region mode converts both polygons, so both vertex vectors and both edge tables are passed.
    R.run(oScanROIIniLayer, &edges, &vertices, nullptr, &roiEdges, &roiVertices);
    EXPECT_EQ(R[sFirstValidCol], 30);
    EXPECT_EQ(R[sLastValidCol], 50);
    EXPECT_EQ(R[sIsClipped], 0);
    EXPECT_EQ(R.bdy(pActiveCol), 30);
    EXPECT_EQ(R.roi(pActiveCol), 30);
    // The image spans rows 3..20 of the column; the window rows 0..15.
    EXPECT_EQ(R[sFirstValidRow], 3);
    EXPECT_EQ(R[sLastValidRow], 20);
    EXPECT_EQ(R[sHasInputPixBeforeOutput], 0);
    EXPECT_EQ(R[sHasInputPixBelowOutput], 1);
    // First and last rows equal to the window's: no input pixel beyond.
    for (int32_t k : {0, 1}) {
        // With k = 0 the window rows equal the image's rows 3..20, so no input pixel lies beyond.
        // With k = 1 the window is rows 4..19, with one input row beyond each end.
        R[sFirstOutRow] = 3 + k, R[sLastOutRow] = 20 - k;
        // The boundary's record cursor is put back to the slot start so the column states are read
        // from the first record.
        R.bdy(pActiveEdgeIdx) = 0;
        R.run(oScanROIIniColumnStates, &edges);
        EXPECT_EQ(R[sHasInputPixBeforeOutput], k);
        EXPECT_EQ(R[sHasInputPixBelowOutput], k);
    }
}

// ---- What the routines emit -------------------------------------------------------------------

// The record of a pass that emits through the generators of the walk.
Record emitted(const std::function<void(LambdaGen&, Generators&)>& body, bool isROI = false) {
    // The pass is recorded rather than compiled, with both backup tables in use, so every polygon
    // routine emits its backup variant.
    return record(walkShape(), [&](LambdaGen& g) {
        Generators G = makeGenerators(g, isROI, kBothBackups);
        body(g, G);
    });
}

TEST(WarpCodegenPolygon, RoutineStructure) {
    auto polygonOption = [](const char* option) {
        return emitted([&](LambdaGen& g, Generators& G) { request(*G.bdy, g, option); });
    };
    // The comment lines and local declarations emitted by NextColumn are compared in order.
    const Record move = polygonOption("NextColumn");
    EXPECT_EQ(only(move.ir, "comment "),
              "Move to the next column and find out boundaries of the polygon at this column.|Find out the valid "
              "boundaries and bring them to the latest column.|Use Bresenham algorithm to calculate the polygon "
              "boundaries at the next column|Sort the boundaries of the polygon according to row values.|Sort the "
              "boundaries of the polygon.");
    EXPECT_EQ(only(move.ir, "local "), "i|j|numEdge|idxOld|idxNew|numActiveEdge|i|j|idx1|idx2|edgeTmp|hasChange");
    const Record forced = polygonOption("IniPolygonForced");
    EXPECT_EQ(only(forced.ir, "local ").rfind("rslt|i|idxRow1|idxCol1|idxRow2|idxCol2|idxTmp|idxEdgeCur|idxEdgePre|"
                                              "numEdge|numUniquePix|isDecreasing|isSwapped|rsltTmp|",
                                              0),
              0u);
    const std::string forcedComments = only(forced.ir, "comment ");
    EXPECT_EQ(forcedComments.rfind("Convert polygon vertices to boundaries.|Initialize a Bresenham line.|", 0), 0u);
    EXPECT_NE(forcedComments.find("|Set all other edges to invalid.|Sort the boundaries of the polygon."),
              std::string::npos);
    EXPECT_EQ(only(polygonOption("IniPolygonUnForced").ir, "comment "),
              "Restore the polygon boundaries from the backup memory.|Count the number of valid polygon boundaries.");
    EXPECT_EQ(only(polygonOption("Reset").ir, "comment "), "Reset polygon states.");
    EXPECT_EQ(only(polygonOption("NextPolygonWithRewind").ir, "comment "),
              "Move to the next polygon.|Reset polygon states.");
    // These options emit nothing, leaving only the two empty functions.
    for (const char* quiet : {"IsMorePolygon", "IsMoreSeparator", "GetAndAdvanceSeparator", "GetSeparator"})
        EXPECT_EQ(polygonOption(quiet).ir, "function output\nend\nfunction init\nend\n") << quiet;

    const Record scan = emitted([](LambdaGen& g, Generators& G) { request(*G.scan, g, "GetScanLine"); }, true);
    EXPECT_EQ(only(scan.ir, "local ").rfind("curSeparator|nextSeparator|", 0), 0u);
    EXPECT_EQ(only(scan.ir, "comment ").rfind("Get a string of pixels|Reset states and move to the next column.|", 0),
              0u);
    EXPECT_NE(scan.ir.find("comment Initialize states for Scan Line with ROI."), std::string::npos);

    // An unknown option, also one that differs in letter case only: the
    // error line, nothing emitted.
    for (const char* bad : {"reset", "", "IsMoreLayer"}) {
        const Record e = polygonOption(bad);
        EXPECT_EQ(e.printed, "\nError: Invalid option in the generate() function.\n") << bad;
        EXPECT_EQ(e.ir, "function output\nend\nfunction init\nend\n") << bad;
    }
    for (const char* bad : {"ismorelayer", "", "IsMorePolygon"}) {
        const Record e = emitted([&](LambdaGen& g, Generators& G) { request(*G.scan, g, bad); });
        EXPECT_EQ(e.printed, "\nError: Invalid option in the generate() function.\n") << bad;
        EXPECT_EQ(e.ir, "function output\nend\nfunction init\nend\n") << bad;
    }
    // A valid option prints nothing.
    EXPECT_EQ(polygonOption("Reset").printed, "");
}

}  // namespace
