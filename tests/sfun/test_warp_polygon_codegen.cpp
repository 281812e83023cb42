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
    sROI = sBdy + 12,
    // Scan line.
    sFirstOutRow = sROI + 12,
    sFirstOutCol,
    sLastOutRow,
    sLastOutCol,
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
    sIsMore,
    // Test scaffolding.
    sNumRun,
    sNumLayer,
    sOp,
    sArg0,
    sArg1,
    sArg2,
    sArg3,
    sArg4,
    sRslt,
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

enum DW { kVertice, kVerticeBdy, kRectEdge, kBkRectEdge, kROIEdge, kBkROIEdge, kState, kAllVert, kAllVertBdy, kRuns, kLayers };

constexpr int kMaxVertices = 12;
constexpr int kMaxLayers = 3;
constexpr int kMaxRuns = 4000;

BlockShape walkShape() {
    BlockShape s;
    s.name = "warppoly";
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
    std::unique_ptr<CGPolygon> bdy, roi;
    std::unique_ptr<CGScanLineBase> scan;
};

std::unique_ptr<CGPolygon> makePolygon(LambdaGen& g, int base, int vertice, int edge, int bkEdge, bool hasBkEdge) {
    IdxRef st = g.getDWorkIdxRef(kState);
    auto v = [&](int k) { return st[base + k]; };
    return std::make_unique<CGPolygon>(static_cast<const F&>(g), g.getDWorkIdxRef(vertice), g.getDWorkIdxRef(edge),
                                       g.getDWorkIdxRef(bkEdge), v(pNumPolygon), v(pNumVertice), v(pSizePt),
                                       hasBkEdge, v(pIdxPtStart), v(pIdxEdgeStart), v(pNumEdge), v(pActiveCol),
                                       v(pActiveEdgeIdx), v(pLastActiveEdgeIdx), st[int(sIsMore)], v(pCol),
                                       v(pSeparator));
}

Generators makeGenerators(LambdaGen& g, bool isROI, bool hasBkEdge) {
    Generators G;
    IdxRef st = g.getDWorkIdxRef(kState);
    auto s = [&](int k) { return st[k]; };
    G.bdy = makePolygon(g, sBdy, kVerticeBdy, kRectEdge, kBkRectEdge, hasBkEdge);
    if (isROI) {
        G.roi = makePolygon(g, sROI, kVertice, kROIEdge, kBkROIEdge, hasBkEdge);
        G.scan = std::make_unique<CGScanLineROI>(
            static_cast<const F&>(g), G.roi.get(), s(sFirstOutRow), s(sFirstOutCol), s(sLastOutRow), s(sLastOutCol),
            s(sFirstOutRowMinusOne), s(sLastOutRowPlusOne), s(sFirstValidCol), s(sFirstValidRow), s(sLastValidCol),
            s(sLastValidRow), s(sActiveCol), s(sLastSeparator), s(sIsForegroundScanLine), s(sIsClipped),
            s(sHasInputPixBeforeOutput), s(sHasInputPixBelowOutput), s(sIsForeground), s(sCol), s(sFirstRow),
            s(sLastRow), s(sIsMore), s(sROI + pCol), s(sROI + pSeparator), G.bdy.get(), s(sBdy + pCol),
            s(sBdy + pSeparator));
    } else {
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
    g.append(layer = st[base + pIdxEdgeStart] / (n * 9), FL);
    g.beginCFor(k = 0, k < n * 2, ++k, FL);
    g.append(g.getDWorkIdxRef(vertice)[k] = g.getDWorkIdxRef(all)[layer * n * 2 + k], FL);
    g.endCFor(FL);
}

// The start-time pass that fills a polygon's backup table.
void buildBackups(LambdaGen& g, CGPolygon& p, int base, int vertice, int all) {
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
    IdxRef st = g.getDWorkIdxRef(kState);
    IdxRef isMore = st[int(sIsMore)], numRun = st[int(sNumRun)], numLayer = st[int(sNumLayer)];
    IdxRef runs = g.getDWorkIdxRef(kRuns), layers = g.getDWorkIdxRef(kLayers);
    CGScanLineBase& scan = *G.scan;
    request(scan, g, "Reset");
    request(scan, g, "IsMoreLayer");
    g.beginWhile(isMore == 1, FL);
    loadVertices(g, sBdy, kVerticeBdy, kAllVertBdy);
    if (isROI) loadVertices(g, sROI, kVertice, kAllVert);
    request(scan, g, "IniLayer");
    g.append(layers[numLayer * 2] = st[int(sFirstValidCol)], FL);
    g.append(layers[numLayer * 2 + 1] = st[int(sLastValidCol)], FL);
    g.append(++numLayer, FL);
    request(scan, g, "IsMoreScanLine");
    g.beginWhile(isMore == 1, FL);
    request(scan, g, "GetScanLine");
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
    bool isROI, hasBkEdge;
    Built built;
};

Walk compileWalk(bool isROI, bool hasBkEdge) {
    Walk w{isROI, hasBkEdge, {}};
    w.built = build(
        walkShape(),
        [&](LambdaGen& g) {
            Generators G = makeGenerators(g, isROI, hasBkEdge);
            emitWalk(g, G, isROI);
        },
        [&](LambdaGen& g) {
            if (!hasBkEdge) return;
            Generators G = makeGenerators(g, isROI, hasBkEdge);
            buildBackups(g, *G.bdy, sBdy, kVerticeBdy, kAllVertBdy);
            if (isROI) buildBackups(g, *G.roi, sROI, kVertice, kAllVert);
        });
    return w;
}

using Poly = std::vector<std::array<int32_t, 2>>;  // (row, column) vertices

struct WalkCase {
    std::vector<Poly> bdy;     // one per transform, four vertices each
    std::vector<Poly> roi;     // regions (ROI mode), all of one vertex count
    int32_t firstRow, firstCol, lastRow, lastCol;  // output window
};

struct WalkResult {
    std::vector<int32_t> rectEdge, bkRectEdge, roiEdge, bkROIEdge, runs, layers;
    int32_t isClipped = 0;
};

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
WalkResult simulate(const WalkCase& c, bool isROI, bool hasBkEdge) {
    const int32_t nROI = isROI ? int32_t(c.roi[0].size()) : 0;
    std::vector<int32_t> vertBdy(8, 0), vert(2 * kMaxVertices, 0);
    WalkResult r;
    r.rectEdge.assign(kMaxLayers * 4 * 9, 0);
    r.bkRectEdge = r.rectEdge;
    r.roiEdge.assign(kMaxLayers * kMaxVertices * 9, 0);
    r.bkROIEdge = r.roiEdge;
    const std::vector<int32_t> allBdy = flatten(c.bdy, kMaxLayers * 8);
    const std::vector<int32_t> all = isROI ? flatten(c.roi, kMaxLayers * 2 * kMaxVertices) : std::vector<int32_t>();
    auto* bdy = new warp::Polygon{vertBdy.data(), r.rectEdge.data(), hasBkEdge ? r.bkRectEdge.data() : nullptr,
                                  int32_t(c.bdy.size()), 4, 4, 0, 0, 0, 0, 0, 0};
    warp::Polygon* roi = nullptr;
    if (isROI)
        roi = new warp::Polygon{vert.data(), r.roiEdge.data(), hasBkEdge ? r.bkROIEdge.data() : nullptr,
                                int32_t(c.roi.size()), nROI, nROI, 0, 0, 0, 0, 0, 0};
    auto load = [&](warp::Polygon* p, std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
        const int32_t n = p->numVertice, layer = p->idxEdgeStart / (n * 9);
        std::copy(src.begin() + 2 * n * layer, src.begin() + 2 * n * (layer + 1), dst.begin());
    };
    auto backUpAll = [&](warp::Polygon* p, std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
        p->resetCursors();
        while (p->idxEdgeStart < p->numPolygon * p->numVertice * 9) {
            load(p, dst, src);
            p->iniPolygonForced();
            p->backUp();
            p->nextPolygon();
        }
    };
    if (hasBkEdge) {
        backUpAll(bdy, vertBdy, allBdy);
        if (isROI) backUpAll(roi, vert, all);
    }
    std::unique_ptr<warp::ScanLineBase> scan;
    if (isROI)
        scan.reset(new warp::ScanLineROI(roi, bdy));
    else
        scan.reset(new warp::ScanLine(bdy));
    scan->setViewPort(c.firstRow, c.firstCol, c.lastRow, c.lastCol);
    scan->reset();
    const warp::Polygon* P = scan->polygon;
    while (P->idxEdgeStart < P->numPolygon * P->numVertice * 9) {
        load(bdy, vertBdy, allBdy);
        if (isROI) load(roi, vert, all);
        scan->iniLayer();
        r.layers.push_back(scan->firstValidCol);
        r.layers.push_back(scan->lastValidCol);
        while (scan->activeCol <= scan->lastOutCol) {
            const warp::Run run = scan->getScanLine();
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
    for (int k : {kVertice, kVerticeBdy, kRectEdge, kBkRectEdge, kROIEdge, kBkROIEdge, kRuns, kLayers})
        std::fill(gen.dwork(k).begin(), gen.dwork(k).end(), 0);
    put(gen.dwork(kState), st);
    put(gen.dwork(kAllVertBdy), flatten(c.bdy, kMaxLayers * 8));
    if (w.isROI) put(gen.dwork(kAllVert), flatten(c.roi, kMaxLayers * 2 * kMaxVertices));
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
    SCOPED_TRACE(describe(c));
    const WalkResult want = simulate(c, w.isROI, w.hasBkEdge);
    const WalkResult got = runGenerated(w, c);
    EXPECT_EQ(want.rectEdge, got.rectEdge);
    EXPECT_EQ(want.roiEdge, got.roiEdge);
    if (w.hasBkEdge) {
        EXPECT_EQ(want.bkRectEdge, got.bkRectEdge);
        EXPECT_EQ(want.bkROIEdge, got.bkROIEdge);
    }
    EXPECT_EQ(want.layers, got.layers);
    EXPECT_EQ(want.isClipped, got.isClipped);
    ASSERT_EQ(want.runs.size(), got.runs.size());
    for (size_t k = 0; k < want.runs.size(); k += 4) {
        const std::vector<int32_t> a(want.runs.begin() + k, want.runs.begin() + k + 4),
            b(got.runs.begin() + k, got.runs.begin() + k + 4);
        ASSERT_EQ(a, b) << "run " << k / 4 << " (foreground, column, first row, last row)";
    }
}

// ---- Random polygons ------------------------------------------------------------------------

struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    int32_t uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); }
};

// A convex quadrilateral around a centre (the mapped image boundary).
Poly quad(Rng& r, int32_t cr, int32_t cc, int32_t size) {
    const int32_t a = r.uniform(size / 2, size), b = r.uniform(size / 2, size);
    const int32_t dr = r.uniform(-size / 3, size / 3), dc = r.uniform(-size / 3, size / 3);
    Poly p = {{{cr - a + dr, cc}}, {{cr, cc + b + dc}}, {{cr + a - dr, cc}}, {{cr, cc - b - dc}}};
    if (r.uniform(0, 1)) std::reverse(p.begin(), p.end());
    return p;
}

// An axis-parallel rectangle as the map writes a region rectangle: its four
// corners going round it.
Poly rectangle(Rng& r, int32_t lo, int32_t hi) {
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
            const double a = 2 * 3.14159265358979 * (k + 0.3 * r.uniform(0, 2)) / n;
            const double rad = r.uniform(2, (hi - lo) / 2);
            v = {{cr + int32_t(rad * std::sin(a)), cc + int32_t(rad * std::cos(a))}};
        }
        if (k > 0) {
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
    oBadOption,
    oCount
};

struct Routines {
    Built built;
    std::vector<int32_t> state = std::vector<int32_t>(sCount, 0);

    Routines() {
        built = build(walkShape(), [](LambdaGen& g) {
            IdxRef st = g.getDWorkIdxRef(kState);
            Generators G = makeGenerators(g, true, true);  // P: boundary with backup, R: region
            Generators H = makeGenerators(g, false, false);  // Q: boundary without backup
            CGPolygon &P = *G.bdy, &Q = *H.bdy;
            CGScanLineBase &scanROI = *G.scan, &scan = *H.scan;
            auto arg = [&](int k) { return st[sArg0 + k]; };
            IdxRef a0 = g.localIdxVar(F::sint32T(), "a0"), a1 = g.localIdxVar(F::sint32T(), "a1");
            IdxRef rslt = g.localIdxVar(F::boolT(), "rslt");
            g.append(a0 = arg(0), FL);
            g.append(a1 = arg(1), FL);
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
                case oIniBresenhamLine: P.iniBresenhamLine(a0, arg(1), arg(2), arg(3), arg(4)); break;
                case oMerge:
                    P.mergeBresenhamLines(a0, a1, rslt);
                    g.append(st[int(sRslt)] = rslt, FL);
                    break;
                case oStep: P.stepBresenhamLine(a0); break;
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
             std::vector<int32_t>* bkEdges = nullptr) {
        host::codegen::GeneratedBlock& gen = *built.gen;
        auto in = [&](int dw, std::vector<int32_t>* v) {
            if (!v) return;
            v->resize(gen.dwork(dw).size() / 4, 0);
            put(gen.dwork(dw), *v);
        };
        state[sOp] = op;
        put(gen.dwork(kState), state);
        in(kRectEdge, edges);
        in(kVerticeBdy, vertices);
        in(kBkRectEdge, bkEdges);
        gen.step(0);
        state = get<int32_t>(gen.dwork(kState));
        if (edges) *edges = get<int32_t>(gen.dwork(kRectEdge));
        if (bkEdges) *bkEdges = get<int32_t>(gen.dwork(kBkRectEdge));
    }
};

Routines& routines() {
    static Routines r;
    return r;
}

using Rec = std::array<int32_t, 9>;
Rec record(const std::vector<int32_t>& edges, int base) {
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
    std::vector<int32_t> edges(size_t(kMaxLayers * 4 * 9), -77), vertices = flatten({p}, 8);
    R.run(oIniPolygonForcedNoBackup, &edges, &vertices);
    Conversion c{{}, R.bdy(pNumEdge), 0};
    for (int k = 0; k < n; ++k) c.records.push_back(record(edges, 9 * k));
    // rslt is a local of the routine: read it back through the count.
    c.rslt = c.numEdge >= 2;
    return c;
}

Conversion convertSimulated(const Poly& p) {
    const int n = int(p.size());
    std::vector<int32_t> edges(size_t(9 * n), -77), vertices = flatten({p}, size_t(2 * n));
    warp::Polygon P{vertices.data(), edges.data(), nullptr, 1, n, n, 0, 0, 0, 0, 0, 0};
    P.iniPolygonForced();
    Conversion c{{}, P.numEdge, P.numEdge >= 2};
    for (int k = 0; k < n; ++k) c.records.push_back(record(edges, 9 * k));
    return c;
}

TEST(WarpCodegenPolygon, ConversionMatchesTheSimulation) {
    Rng r(5);
    for (int k = 0; k < 400 && !HasFailure(); ++k) {
        const Poly p = k % 3 == 0 ? rectangle(r, -8, 8) : polygon(r, r.uniform(1, 4), -6, 12, k % 3 == 2);
        const Conversion want = convertSimulated(p), got = convertGenerated(p);
        WalkCase c{{p}, {}, 0, 0, 0, 0};
        EXPECT_EQ(want.numEdge, got.numEdge) << describe(c);
        EXPECT_EQ(want.records, got.records) << describe(c);
    }
}

WalkCase randomCase(Rng& r, bool isROI) {
    WalkCase c;
    c.firstRow = r.uniform(-3, 3);
    c.firstCol = r.uniform(-3, 3);
    c.lastRow = c.firstRow + r.uniform(0, 24);
    c.lastCol = c.firstCol + r.uniform(0, 24);
    const int numTForm = r.uniform(1, kMaxLayers);
    for (int t = 0; t < numTForm; ++t) c.bdy.push_back(quad(r, r.uniform(0, 20), r.uniform(0, 20), r.uniform(2, 22)));
    if (isROI) {
        const int numROI = r.uniform(1, kMaxLayers);
        const int kind = r.uniform(0, 2);
        const int n = kind == 0 ? 4 : r.uniform(3, kMaxVertices);
        for (int k = 0; k < numROI; ++k)
            c.roi.push_back(kind == 0 ? rectangle(r, -8, 28) : polygon(r, n, -10, 34, kind == 2));
    }
    return c;
}

class WarpCodegenPolygonWalk : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(WarpCodegenPolygonWalk, MatchesTheSimulationOnRandomPolygons) {
    const bool isROI = std::get<0>(GetParam()), hasBkEdge = std::get<1>(GetParam());
    Walk w = compileWalk(isROI, hasBkEdge);
    Rng r(isROI * 2 + hasBkEdge + 11);
    for (int k = 0; k < 300 && !HasFailure(); ++k) expectSameWalk(w, randomCase(r, isROI));
    if (HasFailure()) ADD_FAILURE() << w.built.source;
}

INSTANTIATE_TEST_SUITE_P(Modes, WarpCodegenPolygonWalk,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Regions" : "WholeImage") +
                                    (std::get<1>(info.param) ? "WithBackup" : "");
                         });

}  // namespace
