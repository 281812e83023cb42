// Polygon edge tables and scan lines of the geometric-transform block,
// against the listed examples and against the rasteriser of warp_raster.h.
// Pixels well away from the boundary are also checked against an even-odd
// point-in-polygon test at their centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "warp/polygon.h"
#include "warp/scan_line.h"
#include "warp_raster.h"

namespace {

using warp::kEdgeRecord;
using warp::Polygon;
using ScanRun = warp::Run;
using warp::ScanLine;
using warp::ScanLineROI;

using warp_raster::maxCol;
using warp_raster::minCol;
using warp_raster::Pixels;
using warp_raster::Pt;
using warp_raster::Shape;
using warp_raster::ViewPort;
using Record = std::array<int32_t, 9>;

// A polygon table over its own arrays: `layers` polygons of the vertices'
// count, with a backup table when asked.
struct Table {
    std::vector<int32_t> vertices, edges, bk;
    Polygon* polygon;

    explicit Table(const Shape& shape, int layers = 1, bool backup = false) {
        const int32_t n = int32_t(shape.size());
        for (const Pt& p : shape) {
            vertices.push_back(int32_t(p.r));
            vertices.push_back(int32_t(p.c));
        }
        edges.assign(size_t(kEdgeRecord) * n * layers, -77);
        if (backup) bk.assign(edges.size(), -55);
        polygon = new Polygon{vertices.data(), edges.data(), backup ? bk.data() : nullptr, layers, n, n, 0, 0, 0, 0, 0,
                              0};
    }
    ~Table() { delete polygon; }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    // Hands the polygon to a scan line, which deletes it.
    Polygon* release() {
        Polygon* p = polygon;
        polygon = nullptr;
        return p;
    }
    void setVertices(const Shape& shape) {
        for (size_t k = 0; k < shape.size(); ++k) {
            vertices[2 * k] = int32_t(shape[k].r);
            vertices[2 * k + 1] = int32_t(shape[k].c);
        }
    }
};

std::vector<Record> records(const Polygon& p) {
    std::vector<Record> v;
    for (int32_t i = 0; i < p.numEdge; ++i) {
        Record r;
        std::copy(p.current() + kEdgeRecord * i, p.current() + kEdgeRecord * (i + 1), r.begin());
        v.push_back(r);
    }
    return v;
}

// ---- Independent checks ---------------------------------------------------------------------

// Even-odd test at the pixel centre, and its squared distance to the
// boundary.
bool evenOdd(const Shape& P, double r, double c) {
    bool in = false;
    for (size_t i = 0, j = P.size() - 1; i < P.size(); j = i++) {
        const double ri = double(P[i].r), ci = double(P[i].c), rj = double(P[j].r), cj = double(P[j].c);
        if ((ri > r) != (rj > r) && c < (cj - ci) * (r - ri) / (rj - ri) + ci) in = !in;
    }
    return in;
}
double boundaryDistance2(const Shape& P, double r, double c) {
    double best = 1e300;
    for (size_t i = 0, j = P.size() - 1; i < P.size(); j = i++) {
        const double ar = double(P[j].r), ac = double(P[j].c), dr = double(P[i].r) - ar, dc = double(P[i].c) - ac;
        const double len2 = dr * dr + dc * dc;
        double t = len2 > 0 ? ((r - ar) * dr + (c - ac) * dc) / len2 : 0;
        t = std::max(0.0, std::min(1.0, t));
        const double er = r - (ar + t * dr), ec = c - (ac + t * dc);
        best = std::min(best, er * er + ec * ec);
    }
    return best;
}

// ---- Walking a scan line ----------------------------------------------------------------------

bool has(const Pixels& p, int64_t r, int64_t c) { return std::find(p.begin(), p.end(), std::make_pair(r, c)) != p.end(); }

struct Walk {
    Pixels foreground;
    std::vector<ScanRun> runs;
    bool clipped = false;
};

// One layer, checking that the runs of every column cover the view port's
// rows once, in order.
Walk walkLayer(warp::ScanLineBase& s, const ViewPort& vp) {
    Walk w;
    s.iniLayer();
    int32_t col = vp.firstCol, next = vp.firstRow;
    while (s.activeCol <= s.lastOutCol) {
        const ScanRun run = s.getScanLine();
        w.runs.push_back(run);
        EXPECT_EQ(run.col, col);
        EXPECT_EQ(run.firstRow, next) << "column " << run.col;
        EXPECT_GE(run.lastRow, run.firstRow - 1);
        next = run.lastRow + 1;
        for (int32_t r = run.firstRow; r <= run.lastRow && run.isForeground; ++r) w.foreground.push_back({r, run.col});
        if (s.activeCol != col) {
            EXPECT_EQ(next, vp.lastRow + 1) << "column " << col;
            col = s.activeCol;
            next = vp.firstRow;
        }
        if (w.runs.size() > 100000) {
            ADD_FAILURE() << "walk does not end";
            break;
        }
    }
    EXPECT_EQ(col, vp.lastCol + 1);
    s.nextLayer();
    w.clipped = s.isClipped;
    return w;
}

Walk walkWholeImage(const Shape& shape, const ViewPort& vp) {
    Table t(shape);
    ScanLine s(t.release());
    s.setViewPort(vp.firstRow, vp.firstCol, vp.lastRow, vp.lastCol);
    s.reset();
    return walkLayer(s, vp);
}

Walk expectWholeImage(const Shape& P, const ViewPort& vp) {
    const warp_raster::Layer l = warp_raster::wholeImageLayer(P, vp);
    Walk w;
    w.foreground = l.foreground;
    w.clipped = l.clipped;
    return w;
}

std::string describe(const Shape& P, const ViewPort& vp) {
    std::string s = "polygon";
    for (const Pt& p : P) s += " (" + std::to_string(p.r) + ", " + std::to_string(p.c) + ")";
    return s + " view port rows " + std::to_string(vp.firstRow) + ".." + std::to_string(vp.lastRow) + " columns " +
           std::to_string(vp.firstCol) + ".." + std::to_string(vp.lastCol);
}

// ---- The listed examples ------------------------------------------------------------------

const ViewPort kSquare8 = {0, 0, 7, 7};

TEST(WarpPolygon, RectangleGivesTwoRecordsOverItsColumns) {
    Table t({{2, 2}, {2, 6}, {5, 6}, {5, 2}});
    t.polygon->iniPolygonForced();
    const auto recs = records(*t.polygon);
    ASSERT_EQ(recs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recs[i][1], i == 0 ? 2 : 5);
        EXPECT_EQ(recs[i][2], 2);
        EXPECT_EQ(recs[i][3], 6);
        EXPECT_EQ(recs[i][0], 0);
    }
    // The other two slots are marked invalid.
    EXPECT_EQ(t.edges[2 * kEdgeRecord + 2], 1);
    EXPECT_EQ(t.edges[2 * kEdgeRecord + 3], 0);
    EXPECT_EQ(t.edges[3 * kEdgeRecord + 2], 1);
    EXPECT_EQ(t.edges[3 * kEdgeRecord + 3], 0);
}

TEST(WarpScanLine, RectangleRunsInAnEightByEightViewPort) {
    const Walk w = walkWholeImage({{2, 2}, {2, 6}, {5, 6}, {5, 2}}, kSquare8);
    std::vector<std::string> runs;
    for (const ScanRun& r : w.runs)
        runs.push_back(std::string(r.isForeground ? "F" : "B") + std::to_string(r.col) + ":" +
                       std::to_string(r.firstRow) + "-" + std::to_string(r.lastRow));
    std::vector<std::string> want = {"B0:0-7", "B1:0-7"};
    for (int c = 2; c <= 6; ++c)
        for (const char* r : {"B%d:0-1", "F%d:2-5", "B%d:6-7"}) {
            char buf[16];
            snprintf(buf, sizeof buf, r, c);
            want.push_back(buf);
        }
    want.push_back("B7:0-7");
    EXPECT_EQ(runs, want);
    EXPECT_FALSE(w.clipped);
}

TEST(WarpScanLine, TurningVertexCountsTwicePassingVertexOnce) {
    // Left apex (4, 1): a one-pixel run in its column.
    const Shape triangle = {{4, 1}, {0, 6}, {8, 6}};
    const Walk w = walkWholeImage(triangle, {0, 0, 9, 9});
    for (const ScanRun& r : w.runs)
        if (r.col == 1 && r.isForeground) {
            EXPECT_EQ(r.lastRow - r.firstRow, 0);
        }
    EXPECT_TRUE(has(w.foreground, 4, 1));
    // (2, 5) lies on the way from column 2 to column 8: counted once, so
    // column 5 has two separators.
    Table t({{0, 2}, {2, 5}, {0, 8}, {6, 8}, {6, 2}});
    t.polygon->iniPolygonForced();
    t.polygon->moveToColumn(5);
    std::vector<int32_t> seps;
    while (t.polygon->hasSeparator()) seps.push_back(t.polygon->takeSeparator());
    EXPECT_EQ(seps, (std::vector<int32_t>{2, 6}));
}

TEST(WarpPolygon, CollinearEdgesMergeAlsoAcrossTheClosingPair) {
    // (0, 0) - (1, 3) - (2, 6): one line through two vertices. In the
    // first polygon the two edges meet inside the loop, in the second across
    // the last vertex and the first.
    const Shape inLoop = {{0, 0}, {1, 3}, {2, 6}, {10, 3}};
    const Shape closing = {{2, 6}, {10, 3}, {0, 0}, {1, 3}};
    for (const Shape& shape : {inLoop, closing}) {
        Table t(shape);
        t.polygon->iniPolygonForced();
        EXPECT_EQ(t.polygon->numEdge, 3);
        // The merged edge's rows follow the line, rounded half toward its
        // left end: 0, 0, 1, 1, 1, 2, 2 over columns 0..6.
        const int32_t want[7] = {0, 0, 1, 1, 1, 2, 2};
        for (int32_t c = 0; c <= 6; ++c) {
            t.polygon->moveToColumn(c);
            std::vector<int32_t> seps;
            while (t.polygon->hasSeparator()) seps.push_back(t.polygon->takeSeparator());
            ASSERT_FALSE(seps.empty());
            EXPECT_EQ(seps.front(), want[c]) << "column " << c;
        }
    }
}

TEST(WarpPolygon, RecordsWithEqualStartColumnsKeepTheirOrder) {
    // Both edges leave the apex (4, 1): the edge of the closing pair, going
    // down, is written first and stays first.
    Table t({{4, 1}, {0, 6}, {8, 6}});
    t.polygon->iniPolygonForced();
    const auto recs = records(*t.polygon);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_GT(recs[0][5] + recs[0][6], 0);
    EXPECT_LT(recs[1][5] + recs[1][6], 0);
}

TEST(WarpPolygon, RestoringTheBackupGivesTheBuiltRecords) {
    Table t({{3, 1}, {0, 9}, {7, 12}, {12, 4}, {6, 6}}, 1, true);
    t.polygon->iniPolygonForced();
    t.polygon->backUp();
    const auto built = records(*t.polygon);
    const auto slots = t.edges;
    std::fill(t.edges.begin(), t.edges.end(), 99);
    t.polygon->numEdge = 0;
    t.polygon->iniPolygonUnForced();
    EXPECT_EQ(records(*t.polygon), built);
    EXPECT_EQ(t.edges, slots);
}

TEST(WarpPolygon, OneColumnAndOnePixelRegionsCoverTheirPixels) {
    // A region one column wide: rows 3..6 of column 4; one pixel (2, 2).
    Walk w = walkWholeImage({{3, 4}, {3, 4}, {6, 4}, {6, 4}}, kSquare8);
    Pixels want = {{3, 4}, {4, 4}, {5, 4}, {6, 4}};
    EXPECT_EQ(w.foreground, want);
    w = walkWholeImage({{2, 2}, {2, 2}, {2, 2}, {2, 2}}, kSquare8);
    EXPECT_EQ(w.foreground, (Pixels{{2, 2}}));
}

TEST(WarpPolygon, MergesNeverSpanAVerticalSide) {
    // A staircase: its two top steps have equal steps but a vertical side
    // between them.
    const Shape stairs = {{0, 0}, {0, 4}, {2, 4}, {2, 8}, {6, 8}, {6, 0}};
    const Walk w = walkWholeImage(stairs, {-1, -1, 8, 9});
    EXPECT_EQ(w.foreground, expectWholeImage(stairs, {-1, -1, 8, 9}).foreground);
    EXPECT_FALSE(has(w.foreground, 1, 6));
    EXPECT_TRUE(has(w.foreground, 1, 3));
}

TEST(WarpScanLine, RegionTouchingItselfInAColumnStaysClosedBelow) {
    // Column 4 crosses the boundary at rows 1, 5, 5 and 9: the notch tip
    // (5, 4) meets the part above and the part below at row 5.
    const Shape notch = {{1, 0}, {1, 8}, {3, 8}, {5, 4}, {7, 8}, {9, 8}, {9, 0}};
    Table t(notch);
    t.polygon->iniPolygonForced();
    t.polygon->moveToColumn(4);
    std::vector<int32_t> seps;
    while (t.polygon->hasSeparator()) seps.push_back(t.polygon->takeSeparator());
    ASSERT_EQ(seps, (std::vector<int32_t>{1, 5, 5, 9}));
    const ViewPort vp = {0, 0, 11, 9};
    const Walk w = walkWholeImage(notch, vp);
    EXPECT_EQ(w.foreground, expectWholeImage(notch, vp).foreground);
    EXPECT_FALSE(has(w.foreground, 10, 4));
}

TEST(WarpScanLine, TopRowOnTheViewPortClipsBottomRowDoesNot) {
    // The identity with an output the size of the input: the mapped top
    // row is the first output row.
    EXPECT_TRUE(walkWholeImage({{0, 0}, {0, 7}, {7, 7}, {7, 0}}, kSquare8).clipped);
    EXPECT_FALSE(walkWholeImage({{1, 0}, {1, 7}, {7, 7}, {7, 0}}, kSquare8).clipped);
    // Columns beyond the view port clip and start the walk at its edge.
    EXPECT_TRUE(walkWholeImage({{1, -2}, {1, 5}, {6, 5}, {6, -2}}, kSquare8).clipped);
    EXPECT_TRUE(walkWholeImage({{1, 2}, {1, 9}, {6, 9}, {6, 2}}, kSquare8).clipped);
}

TEST(WarpScanLine, BackupTablesGiveTheSameRunsAsFreshBuilds) {
    const Shape layers[2] = {{{1, 1}, {0, 6}, {6, 7}, {7, 2}}, {{-2, 3}, {3, 9}, {9, 4}, {4, -1}}};
    Table fresh(layers[0], 2), restored(layers[0], 2, true);
    // The block-start pass: each layer's table built and backed up.
    for (int k = 0; k < 2; ++k) {
        restored.setVertices(layers[k]);
        restored.polygon->iniPolygonForced();
        restored.polygon->backUp();
        restored.polygon->nextPolygon();
    }
    ScanLine a(fresh.release()), b(restored.release());
    a.setViewPort(0, 0, 7, 7);
    b.setViewPort(0, 0, 7, 7);
    a.reset();
    b.reset();
    for (int k = 0; k < 2; ++k) {
        fresh.setVertices(layers[k]);
        restored.setVertices({{0, 0}, {0, 0}, {0, 0}, {0, 0}});  // not read
        const Walk wa = walkLayer(a, kSquare8), wb = walkLayer(b, kSquare8);
        EXPECT_EQ(wa.foreground, wb.foreground) << "layer " << k;
        EXPECT_EQ(wa.runs.size(), wb.runs.size());
        EXPECT_EQ(wa.foreground, expectWholeImage(layers[k], kSquare8).foreground);
    }
    EXPECT_EQ(a.isClipped, b.isClipped);
}

TEST(WarpPolygon, JumpingManyColumnsEqualsSteppingThem) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const int64_t dCol = std::uniform_int_distribution<int64_t>(1, trial % 3 ? 60 : 1 << 20)(rng);
        const int64_t D = std::uniform_int_distribution<int64_t>(0, trial % 2 ? 200 : 1 << 30)(rng);
        const int64_t q = D / dCol, r = D % dCol, s = rng() % 2 ? 1 : -1;
        int32_t e[9] = {0, 5, -3, int32_t(-3 + dCol), int32_t(dCol - 2 * r), int32_t(s * q), int32_t(s * (q + 1)),
                        int32_t(r), int32_t(r - dCol)};
        if (trial % 4 == 0) warp::bresenhamStep(e);  // from a stepped state too
        int32_t stepped[9], jumped[9];
        std::copy(e, e + 9, stepped);
        std::copy(e, e + 9, jumped);
        const int64_t m = std::uniform_int_distribution<int64_t>(0, std::min<int64_t>(e[3] - e[2], 1000))(rng);
        for (int64_t k = 0; k < m; ++k) warp::bresenhamStep(stepped);
        warp::bresenhamAdvance(jumped, m);
        ASSERT_TRUE(std::equal(stepped, stepped + 9, jumped)) << "trial " << trial;
    }
}

// ---- Random polygons against the rasteriser ------------------------------------------------

struct Generator {
    std::mt19937 rng{12345};
    int64_t uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

    // A mapped image: a parallelogram, as an affine map makes it.
    Shape mappedImage() {
        const int64_t r0 = uniform(-12, 12), c0 = uniform(-12, 12);
        const int64_t ar = uniform(-4, 20), ac = uniform(1, 30), br = uniform(1, 30), bc = uniform(-4, 6);
        return {{r0, c0}, {r0 + ar, c0 + ac}, {r0 + ar + br, c0 + ac + bc}, {r0 + br, c0 + bc}};
    }

    ViewPort viewPort() {
        const int32_t r = int32_t(uniform(-4, 4)), c = int32_t(uniform(-4, 4));
        return {r, c, r + int32_t(uniform(0, 24)), c + int32_t(uniform(0, 24))};
    }
    Shape shape(int kind) {
        Shape P;
        switch (kind) {
        case 0: {  // any polygon, often non-convex or self-intersecting
            const int n = int(uniform(3, 9));
            for (int k = 0; k < n; ++k) P.push_back({uniform(-8, 32), uniform(-8, 32)});
            break;
        }
        case 1: {  // convex: rounded points on an ellipse, in order
            const int n = int(uniform(3, 10));
            const double cr = double(uniform(-5, 30)), cc = double(uniform(-5, 30));
            const double ar = double(uniform(1, 20)), ac = double(uniform(1, 20)), phase = double(uniform(0, 99));
            for (int k = 0; k < n; ++k) {
                const double t = phase + 6.283185307179586 * k / n;
                P.push_back({int64_t(std::lround(cr + ar * std::sin(t))), int64_t(std::lround(cc + ac * std::cos(t)))});
            }
            break;
        }
        case 2: {  // rectangles, partly or wholly outside the view port
            const int64_t r = uniform(-30, 30), c = uniform(-30, 30), h = uniform(1, 30), w = uniform(1, 30);
            P = {{r, c}, {r, c + w - 1}, {r + h - 1, c + w - 1}, {r + h - 1, c}};
            break;
        }
        case 3: {  // one pixel, one column, one row
            const int64_t r = uniform(-2, 20), c = uniform(-2, 20), h = uniform(1, 6);
            if (uniform(0, 2) == 0) P = {{r, c}, {r, c}, {r, c}, {r, c}};
            else if (uniform(0, 1)) P = {{r, c}, {r, c}, {r + h, c}, {r + h, c}};
            else P = {{r, c}, {r, c + h}, {r, c + h}, {r, c}};
            break;
        }
        case 4: {  // a far vertex
            P = shape(uniform(0, 1) ? 0 : 1);
            Pt& far = P[size_t(uniform(0, int64_t(P.size()) - 1))];
            const int64_t big = (int64_t(1) << 30) - 1;
            switch (uniform(0, 3)) {
            case 0: far.r = -big - 1; break;
            case 1: far.r = big; break;
            case 2: far.c = -big - 1; break;
            default: far.c = big; break;
            }
            break;
        }
        default: {  // staircases and collinear runs: axis-aligned and diagonal steps
            const int n = int(uniform(2, 5));
            int64_t r = uniform(-3, 5), c = uniform(-3, 5);
            P.push_back({r, c});
            for (int k = 0; k < n; ++k) {
                const int64_t step = uniform(1, 4);
                c += step;
                r += uniform(0, 2) == 0 ? step : 0;
                P.push_back({r, c});
                if (uniform(0, 1)) P.push_back({r += uniform(1, 3), c});
            }
            P.push_back({r + uniform(2, 6), c});
            P.push_back({r + uniform(2, 6), P[0].c});
            break;
        }
        }
        return P;
    }
};

TEST(WarpScanLine, WholeImageLayersMatchTheRasteriser) {
    Generator g;
    for (int trial = 0; trial < 900; ++trial) {
        const Shape P = g.shape(trial % 6);
        const ViewPort vp = g.viewPort();
        SCOPED_TRACE(describe(P, vp));
        const Walk got = walkWholeImage(P, vp), want = expectWholeImage(P, vp);
        ASSERT_EQ(got.foreground, want.foreground);
        ASSERT_EQ(got.clipped, want.clipped);
        // Away from the boundary the pixels agree with the exact polygon
        // (checked on every fourth polygon, for speed).
        if (trial % 4 == 0 && minCol(P) != maxCol(P))
            for (int64_t r = vp.firstRow; r <= vp.lastRow; ++r)
                for (int64_t c = vp.firstCol; c <= vp.lastCol; ++c)
                    if (boundaryDistance2(P, double(r), double(c)) > 1.0) {
                        ASSERT_EQ(has(got.foreground, r, c), evenOdd(P, double(r), double(c)))
                            << "pixel (" << r << ", " << c << ")";
                    }
    }
}

Walk expectRegion(const Shape& region, const Shape& image, const ViewPort& vp) {
    const warp_raster::Layer l = warp_raster::regionLayer(region, image, vp);
    Walk w;
    w.foreground = l.foreground;
    w.clipped = l.clipped;
    return w;
}

TEST(WarpScanLine, RegionLayersMatchTheRasteriser) {
    Generator g;
    for (int trial = 0; trial < 600; ++trial) {
        const Shape region = g.shape(trial % 6);
        const Shape image = g.mappedImage();
        const ViewPort vp = g.viewPort();
        SCOPED_TRACE(describe(region, vp) + " image" + describe(image, vp));
        Table regionTable(region), imageTable(image);
        ScanLineROI s(regionTable.release(), imageTable.release());
        s.setViewPort(vp.firstRow, vp.firstCol, vp.lastRow, vp.lastCol);
        s.reset();
        const Walk got = walkLayer(s, vp), want = expectRegion(region, image, vp);
        ASSERT_EQ(got.foreground, want.foreground);
        ASSERT_EQ(got.clipped, want.clipped);
    }
}

TEST(WarpScanLine, RegionClipsAboveOnlyWhereTheImageHasPixelsThere) {
    const ViewPort vp = {0, 0, 9, 9};
    const Shape region = {{-3, 2}, {-3, 6}, {4, 6}, {4, 2}};
    for (bool imageAbove : {false, true}) {
        const int64_t top = imageAbove ? -5 : 0;
        const Shape image = {{top, 0}, {top, 9}, {9, 9}, {9, 0}};
        Table rt(region), it(image);
        ScanLineROI s(rt.release(), it.release());
        s.setViewPort(vp.firstRow, vp.firstCol, vp.lastRow, vp.lastCol);
        s.reset();
        EXPECT_EQ(walkLayer(s, vp).clipped, imageAbove);
    }
}

}  // namespace

namespace {

// The runs from column `from` on, as (column, first row, last row,
// foreground) of each.
using RunList = std::vector<std::array<int32_t, 4>>;
RunList runsFrom(const std::vector<ScanRun>& runs, int32_t from) {
    RunList out;
    for (const ScanRun& r : runs)
        if (r.col >= from) out.push_back({r.col, r.firstRow, r.lastRow, int32_t(r.isForeground)});
    return out;
}

// A twin set to the layer's start and moved to any column walks that
// column and the later ones as the whole walk does, and leaves the
// original's tables alone.
void expectTwinsWalkAsTheWhole(warp::ScanLineBase& s, const ViewPort& vp) {
    s.iniLayer();
    std::vector<int32_t> start;
    s.saveWalkState(start);
    std::vector<ScanRun> whole;
    while (s.activeCol <= s.lastOutCol) whole.push_back(s.getScanLine());
    std::vector<int32_t> end;
    s.saveWalkState(end);
    for (int32_t c = vp.firstCol; c <= vp.lastCol; ++c) {
        std::unique_ptr<warp::ScanLineBase> t = s.twin();
        t->restoreWalkState(start.data());
        t->skipToColumn(c);
        std::vector<ScanRun> part;
        while (t->activeCol <= t->lastOutCol && part.size() < 100000) part.push_back(t->getScanLine());
        ASSERT_EQ(runsFrom(part, c), runsFrom(whole, c)) << "from column " << c;
        ASSERT_EQ(part.size(), runsFrom(whole, c).size()) << "from column " << c;
    }
    std::vector<int32_t> after;
    s.saveWalkState(after);
    EXPECT_EQ(after, end);
}

TEST(WarpScanLine, TwinsSkippedToAnyColumnWalkOnAsTheWholeWalk) {
    Generator g;
    for (int trial = 0; trial < 300; ++trial) {
        const Shape P = g.shape(trial % 6);
        const ViewPort vp = g.viewPort();
        SCOPED_TRACE(describe(P, vp));
        {
            Table t(P);
            ScanLine s(t.release());
            s.setViewPort(vp.firstRow, vp.firstCol, vp.lastRow, vp.lastCol);
            s.reset();
            expectTwinsWalkAsTheWhole(s, vp);
        }
        const Shape image = g.mappedImage();
        Table regionTable(P), imageTable(image);
        ScanLineROI s(regionTable.release(), imageTable.release());
        s.setViewPort(vp.firstRow, vp.firstCol, vp.lastRow, vp.lastCol);
        s.reset();
        expectTwinsWalkAsTheWhole(s, vp);
    }
}

}  // namespace
