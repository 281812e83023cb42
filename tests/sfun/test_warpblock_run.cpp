// warpblock simulating through the block simulator, frame by frame, against
// a reference written here: every output pixel centre of a layer's
// foreground (found by the rasteriser of warp_raster.h on the rounded
// forward-mapped polygon) is mapped back through the inverse of the
// transformation in double and interpolated by the rule in double (samples
// outside the image take the plane's fill value); the first layer fills its
// background; the flags follow the view port and the regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"
#include "warp_raster.h"
#include "warpblock_config.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;
using namespace warp_raster;

using namespace warpblock_config;


// ---- The reference -----------------------------------------------------------------------

bool forward(const TForm& t, double p, double q, double* P, double* Q) {
    // Maps an input point (p, q) through the 3-by-3 transformation; L[6..8] form the denominator
    // W, which is exactly 1 for affine maps built with a last row 0 0 1. When W is exactly zero it
    // returns false and leaves *P and *Q unwritten.
    const double W = t.L[6] * p + t.L[7] * q + t.L[8];
    if (W == 0) return false;
    *P = (t.L[0] * p + t.L[1] * q + t.L[2]) / W;
    *Q = (t.L[3] * p + t.L[4] * q + t.L[5]) / W;
    return true;
}

// The inverse map, by solving the 3-by-3 system in double.
void inverse(const TForm& t, double P, double Q, double* p, double* q) {
    // Cross-multiplying P = (L0 p + L1 q + L2) / W gives (L0 - P L6) p + (L1 - P L7) q = P L8 -
    // L2, and likewise for Q. That gives the two linear equations a p + b q = c and d p + e q = f,
    // which Cramer's rule solves below.
    const double* L = t.L;
    // Rows of N = [L0 L1 L2; L3 L4 L5; L6 L7 L8]; solve N [p q 1]' ~ [P Q 1]'.
    const double a = L[0] - P * L[6], b = L[1] - P * L[7], c = P * L[8] - L[2];
    const double d = L[3] - Q * L[6], e = L[4] - Q * L[7], f = Q * L[8] - L[5];
    // When det is zero the divisions give an infinity or NaN. safe() keeps |det| above 0.1 around
    // the view port for the generated transformations.
    const double det = a * e - b * d;
    *p = (c * e - b * f) / det;
    *q = (a * f - c * d) / det;
}

// Rounds half up: 2.5 gives 3, -2.5 gives -2 and 2.49 gives 2.
int64_t quantize(double v) { return int64_t(std::floor(v + 0.5)); }

// A mapped point's distance from a rounding boundary.
double halfDistance(double v) { return std::fabs(v - std::floor(v) - 0.5); }

// Keys' cubic convolution kernel with a = -0.5. It is 1 at d = 0, 0 at every other integer
// distance, and 0 from d = 2 on, so only a 4-by-4 neighbourhood contributes.
double keys(double d) {
    d = std::fabs(d);
    if (d <= 1) return (1.5 * d - 2.5) * d * d + 1;
    if (d < 2) return ((-0.5 * d + 2.5) * d - 4) * d + 2;
    return 0;
}

// The reference result of one step, compared element by element by expectStep.
struct Expected {
    std::vector<std::vector<double>> pixels;  // acceptable values of each output element
    // The flags the block's outputs and reports must show: clipping by the view port, a region
    // vertex outside the input, and a transformation sending a corner to infinity or folding it.
    bool clipped = false, regionOutside = false, infinity = false;
};

// value bounds each output element's difference from an acceptable value. half is the band around
// a rounding half within which nearest-neighbour rounding may go either way.
struct Tolerances {
    double value, half;
};

// The approximated kind gets 3e-3 for both. Otherwise single precision gets 5e-4 and 2e-4, and
// double gets 1e-9 and 1e-8.
Tolerances tolerances(const Config& cfg) {
    if (cfg.kind == Kind::Approx) return {3e-3, 3e-3};
    return cfg.single ? Tolerances{5e-4, 2e-4} : Tolerances{1e-9, 1e-8};
}

// The values a pixel may take at input location (p, q) in plane `plane`.
std::vector<double> interpolate(const Config& cfg, const Scene& s, double p, double q, int plane) {
    // A plane past the end of the fill list takes fill[0], so a single fill value serves every
    // plane.
    const double fill = cfg.fill[size_t(plane) < cfg.fill.size() ? size_t(plane) : 0];
    // Subtracting the base puts the input's first pixel at (0, 0) whatever indexing the
    // configuration uses.
    const double x = p - cfg.base(), y = q - cfg.base();
    // Any sample outside the image takes the fill value. Inside, the image is stored plane after
    // plane, each plane column-major: element (i, j) of plane k sits at k*rows*cols + j*rows + i.
    auto sample = [&](int64_t i, int64_t j) {
        if (i < 0 || j < 0 || i >= s.rows || j >= s.cols) return fill;
        return s.image[size_t(plane) * s.rows * s.cols + size_t(j) * s.rows + size_t(i)];
    };
    if (cfg.interp == NEAREST) {
        // Near a half the rounding may go either way.
        const double h = tolerances(cfg).half;
        // Both neighbours are accepted near a half. With h = 2e-4 and x = 2.4999, halfDistance is
        // 1e-4, so rows 2 and 3 both count, and with both axes ambiguous up to four values are
        // allowed.
        std::vector<int64_t> rs = {quantize(x)}, cs = {quantize(y)};
        if (halfDistance(x) < h) rs = {int64_t(std::floor(x)), int64_t(std::floor(x)) + 1};
        if (halfDistance(y) < h) cs = {int64_t(std::floor(y)), int64_t(std::floor(y)) + 1};
        std::vector<double> v;
        for (int64_t r : rs)
            for (int64_t c : cs) v.push_back(sample(r, c));
        return v;
    }
    // Top-left integer neighbour, the anchor for both the bilinear and the bicubic sums.
    const int64_t kr = int64_t(std::floor(x)), kc = int64_t(std::floor(y));
    double sum = 0;
    // Each neighbour is weighted by one minus its distance on each axis. For x = 2.3, row 2 gets
    // 0.7 and row 3 gets 0.3, and the weights over the 2-by-2 block sum to 1.
    if (cfg.interp == BILINEAR) {
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                sum += sample(kr + a, kc + b) * (a ? x - kr : kr + 1 - x) * (b ? y - kc : kc + 1 - y);
    } else {
        // Rows kr-1 to kr+2 and columns kc-1 to kc+2, each weighted by the kernel of its distance.
        // Out-of-image neighbours bring in the fill value as well.
        for (int a = -1; a < 3; ++a)
            for (int b = -1; b < 3; ++b) sum += sample(kr + a, kc + b) * keys(x - (kr + a)) * keys(y - (kc + b));
    }
    return {sum};
}

// Forward-maps region vertices and rounds them to whole output pixels, the same rounding the image
// corners get in reference().
Shape mapPoints(const TForm& t, const std::vector<std::pair<double, double>>& pts) {
    Shape s;
    for (const auto& pt : pts) {
        double P, Q;
        forward(t, pt.first, pt.second, &P, &Q);
        s.push_back({quantize(P), quantize(Q)});
    }
    return s;
}

// The four corners of an h-by-w block whose first pixel is (r, c), in order around the boundary.
// corners(0, 0, 9, 11) gives (0,0), (0,10), (8,10), (8,0).
std::vector<std::pair<double, double>> corners(double r, double c, double h, double w) {
    const double lr = r + h - 1, lc = c + w - 1;
    return {{r, c}, {r, lc}, {lr, lc}, {lr, c}};
}

// WHOLE uses the input's corners. A rectangle region holds first row, first column, height and
// width. A polygon holds consecutive row/column pairs, and a trailing odd value is dropped.
std::vector<std::pair<double, double>> regionPoints(const Config& cfg, const Scene& s, size_t k) {
    if (cfg.roiType == WHOLE) return corners(cfg.base(), cfg.base(), s.rows, s.cols);
    const auto& r = s.regions[k];
    if (cfg.roiType == RECTS) return corners(r[0], r[1], r[2], r[3]);
    std::vector<std::pair<double, double>> v;
    for (size_t i = 0; i + 1 < r.size(); i += 2) v.push_back({r[i], r[i + 1]});
    return v;
}

// Does the mapped boundary fold over itself (two opposite edges crossing)?
bool folds(const Shape& P) {
    // The z-component of the 2D cross product, done in integers so the rounded points are compared
    // exactly.
    auto cross = [](int64_t ap, int64_t aq, int64_t bp, int64_t bq) { return ap * bq - aq * bp; };
    // Segments a0-a1 and b0-b1 cross strictly inside both when the parameters s/d and t/d lie
    // strictly between 0 and 1. Touching at an end and parallel edges (d = 0) do not count.
    auto crosses = [&](Pt a0, Pt a1, Pt b0, Pt b1) {
        const int64_t d = cross(a1.r - a0.r, a1.c - a0.c, b1.r - b0.r, b1.c - b0.c);
        const int64_t s = cross(b1.r - b0.r, b1.c - b0.c, a0.r - b0.r, a0.c - b0.c);
        const int64_t t = cross(a1.r - a0.r, a1.c - a0.c, a0.r - b0.r, a0.c - b0.c);
        return (d > 0 && s > 0 && t > 0 && s < d && t < d) || (d < 0 && s < 0 && t < 0 && s > d && t > d);
    };
    // Tests both pairs of opposite edges of the four-point boundary (0-1 against 2-3, and 1-2
    // against 3-0). P must hold at least four points.
    return crosses(P[0], P[1], P[2], P[3]) || crosses(P[1], P[2], P[3], P[0]);
}

// Bounds are inclusive. Without a view port the output covers the input's own extent in the same
// indexing. With one, it starts at the configured corner and spans outRows by outCols.
ViewPort viewPortOf(const Config& cfg, const Scene& s) {
    if (!cfg.viewPort) return {cfg.base(), cfg.base(), cfg.base() + s.rows - 1, cfg.base() + s.cols - 1};
    return {cfg.cornerRow, cfg.cornerCol, cfg.cornerRow + cfg.outRows - 1, cfg.cornerCol + cfg.outCols - 1};
}

// One step: `layers` layers, layer n with transformation n mod the count
// and region n mod the count; `previous` is what the output held before.
Expected reference(const Config& cfg, const Scene& s, int layers, const std::vector<double>& previous) {
    // A 0-row or 0-column view port gives outPix = 0, so no pixels are expected.
    const ViewPort vp = viewPortOf(cfg, s);
    const int64_t outRows = vp.lastRow - vp.firstRow + 1, outCols = vp.lastCol - vp.firstCol + 1;
    const size_t outPix = size_t(outRows * outCols);
    Expected e;
    e.pixels.resize(outPix * size_t(s.planes));
    // Pixels that no layer draws keep what the output held before the step, including everything
    // when the first layer is refused.
    for (size_t k = 0; k < e.pixels.size(); ++k) e.pixels[k] = {previous.at(k)};
    for (int n = 0; n < layers; ++n) {
        const TForm& t = s.tforms[size_t(n) % s.tforms.size()];
        Shape image;
        for (const auto& pt : corners(cfg.base(), cfg.base(), s.rows, s.cols)) {
            double P, Q;
            // A corner with W = 0 marks the step as going to infinity.
            if (!forward(t, pt.first, pt.second, &P, &Q)) e.infinity = true;
            image.push_back({quantize(P), quantize(Q)});
        }
        // An infinite or folded image stops the step, and layers already drawn stay in place.
        // Affine maps skip the fold test.
        if (e.infinity || (cfg.kind != Kind::Affine && folds(image))) {
            e.infinity = true;
            break;
        }
        // The background is filled only once the first layer has passed the checks above. A
        // refused first layer therefore leaves the previous output untouched.
        if (n == 0)
            for (int p = 0; p < s.planes; ++p)
                for (size_t k = 0; k < outPix; ++k)
                    e.pixels[size_t(p) * outPix + k] = {cfg.fill[size_t(p) < cfg.fill.size() ? size_t(p) : 0]};
        // Whole-image layers draw the rounded image of the input. Region layers hand warp_raster
        // the forward-mapped region, the image polygon and the view port, and it returns the
        // foreground pixels and a clipping flag.
        const Layer layer =
            cfg.roiType == WHOLE
                ? wholeImageLayer(image, vp)
                : regionLayer(mapPoints(t, regionPoints(cfg, s, size_t(n) % s.regions.size())), image, vp);
        // Clipping by any layer of the step sets the flag.
        e.clipped = e.clipped || layer.clipped;
        for (const auto& px : layer.foreground) {
            double p, q;
            // Each foreground pixel centre is pulled back to input coordinates. The later layer
            // overwrites where layers overlap.
            inverse(t, double(px.first), double(px.second), &p, &q);
            // Column-major offset within the view port: with outRows = 9, the pixel two rows and
            // three columns from the corner is k = 3*9 + 2 = 29.
            const size_t k = size_t((px.second - vp.firstCol) * outRows + (px.first - vp.firstRow));
            for (int plane = 0; plane < s.planes; ++plane)
                e.pixels[size_t(plane) * outPix + k] = interpolate(cfg, s, p, q, plane);
        }
    }
    // The region flag depends only on the regions and the input size, not on whether anything is
    // drawn.
    if (cfg.roiType != WHOLE) {
        // A rectangle is outside when it starts before the base or ends past the last pixel. With
        // base 1 and 9 rows, row 2 with height 9 ends at 11 > 10. A polygon is outside when any
        // vertex leaves [b, b + size).
        const double b = cfg.base();
        for (const auto& r : s.regions) {
            if (cfg.roiType == RECTS)
                e.regionOutside = e.regionOutside || r[0] < b || r[1] < b || r[0] + r[2] > b + s.rows ||
                                  r[1] + r[3] > b + s.cols;
            else
                for (size_t i = 0; i + 1 < r.size(); i += 2)
                    e.regionOutside = e.regionOutside || r[i] < b || r[i + 1] < b || r[i] >= b + s.rows ||
                                      r[i + 1] >= b + s.cols;
        }
    }
    return e;
}

// An invalid step: the fill values everywhere, both flags clear.
Expected background(const Config& cfg, const Scene& s, size_t elements) {
    Expected e;
    const size_t perPlane = elements / size_t(s.planes);
    for (size_t k = 0; k < elements; ++k) e.pixels.push_back({cfg.fill[k / perPlane < cfg.fill.size() ? k / perPlane : 0]});
    return e;
}

// ---- Scenes --------------------------------------------------------------------------------


// A transformation taking the input's centre near the view port's centre,
// rotated, scaled and sheared; projective ones tilt it mildly. Every mapped
// point of the scene stays clear of rounding halves and of a vanishing
// denominator, so that the rounding in the block's type and in double agree.
bool safe(const TForm& t, const Config& cfg, const Scene& s, const ViewPort& vp) {
    // Every input corner and region vertex must map with |W| > 0.2 and land more than 2e-3 from a
    // rounding half. That way the block's type and double round to the same pixel.
    bool ok = true;
    auto check = [&](double p, double q) {
        double P, Q;
        const double W = t.L[6] * p + t.L[7] * q + t.L[8];
        ok = ok && std::fabs(W) > 0.2 && forward(t, p, q, &P, &Q) && halfDistance(P) > 2e-3 && halfDistance(Q) > 2e-3;
    };
    for (const auto& pt : corners(cfg.base(), cfg.base(), s.rows, s.cols)) check(pt.first, pt.second);
    for (size_t k = 0; k < s.regions.size(); ++k)
        for (const auto& pt : regionPoints(cfg, s, k)) check(pt.first, pt.second);
    // The inverse's denominator over the view port, linear in the pixel.
    for (double P : {vp.firstRow - 2.0, vp.lastRow + 2.0})
        for (double Q : {vp.firstCol - 2.0, vp.lastCol + 2.0}) {
            // The inverse's determinant a e - b d loses its P*Q terms when expanded, so it is
            // affine in (P, Q). Its extremes over a rectangle are therefore at the four corners,
            // taken here two pixels beyond the view port.
            const double* L = t.L;
            const double a = L[0] - P * L[6], b = L[1] - P * L[7], d = L[3] - Q * L[6], e = L[4] - Q * L[7];
            ok = ok && std::fabs(a * e - b * d) > 0.1;
        }
    return ok;
}

// Draws candidates until one passes safe(). The loop has no other exit.
TForm randomTForm(Rng& g, const Config& cfg, const Scene& s, const ViewPort& vp) {
    for (;;) {
        // Rotation up to ±0.6 rad, separate row and column scales between 0.7 and 1.3, and a shear
        // up to ±0.2 added to the upper-right entry.
        const double th = g.u(-0.6, 0.6), sr = g.u(0.7, 1.3), sc = g.u(0.7, 1.3), sh = g.u(-0.2, 0.2);
        const double A[2][2] = {{sr * std::cos(th), -sr * std::sin(th) + sh}, {sc * std::sin(th), sc * std::cos(th)}};
        // The translation sends the input's centre (cp, cq) to within two pixels of the view
        // port's centre (op, oq), so most of the image lands on the output.
        const double cp = cfg.base() + (s.rows - 1) / 2.0, cq = cfg.base() + (s.cols - 1) / 2.0;
        const double op = (vp.firstRow + vp.lastRow) / 2.0 + g.u(-2, 2), oq = (vp.firstCol + vp.lastCol) / 2.0 + g.u(-2, 2);
        TForm t = {{A[0][0], A[0][1], op - A[0][0] * cp - A[0][1] * cq, A[1][0], A[1][1], oq - A[1][0] * cp - A[1][1] * cq,
                    0, 0, 1}};
        if (cfg.kind != Kind::Affine) {
            // P·t with P = [1 0 0; 0 1 0; g h w0], w0 keeping W = 1 at the centre's image.
            const double gp = g.u(-0.015, 0.015), gq = g.u(-0.015, 0.015), w0 = 1 - gp * op - gq * oq;
            for (int k = 0; k < 3; ++k) t.L[6 + k] = gp * t.L[k] + gq * t.L[3 + k] + w0 * (k == 2 ? 1 : 0);
        }
        // The coefficients pass through cfg.round before safe() runs, so the check applies to the
        // rounded values.
        for (double& l : t.L) l = cfg.round(l);
        if (safe(t, cfg, s, vp)) return t;
    }
}

std::vector<double> randomRegion(Rng& g, const Config& cfg, int rows, int cols, int vertices) {
    // The dialog's rectangles and unsigned region inputs hold no negative
    // values; integer inputs only whole ones.
    const int b = cfg.base(), low = (cfg.roiType == RECTS && !cfg.roiFromPort) || cfg.roiPortType == 3 ? 0 : -2;
    // Port types from 2 on get whole coordinates. The others get a quarter fraction from 0 to
    // 0.75.
    const bool integral = cfg.roiPortType >= 2;
    // The offset comes from g.i(-2, size + 1) about the base, so vertices can sit up to two pixels
    // before the image and past its end.
    auto coordinate = [&](int size) { return std::max(low, b + g.i(-2, size + 1)) + (integral ? 0 : 0.25 * g.i(0, 3)); };
    if (cfg.roiType == RECTS) {
        // Rectangle origin near or before the image, with height from g.i(1, rows) and width from
        // g.i(1, cols); it may run past the image.
        const int r = std::max(low, b + g.i(-2, rows - 3)), c = std::max(low, b + g.i(-2, cols - 3));
        return {double(r), double(c), double(g.i(1, rows)), double(g.i(1, cols))};
    }
    std::vector<double> v;
    for (int k = 0; k < vertices; ++k) {
        v.push_back(coordinate(rows));
        v.push_back(coordinate(cols));
    }
    return v;
}

// ---- Running the block -------------------------------------------------------------------

// Compares one step's outputs with the reference; returns the image output.
std::vector<double> expectStep(const Block& b, const Config& cfg, const Expected& e, const std::string& where) {
    // Failures carry the frame label, and runScenes adds the configuration name.
    SCOPED_TRACE(where);
    // Port indices come from the configuration. A negative index means that flag output is absent
    // and is not checked.
    const Ports p = ports(cfg);
    const Signal out = b.readOutput(0);
    const std::vector<double> got = valuesOf(out);
    EXPECT_EQ(got.size(), e.pixels.size());
    const double tol = tolerances(cfg).value;
    int bad = 0;
    // At most five element failures are listed per step, to keep a bad configuration's log
    // readable.
    for (size_t k = 0; k < std::min(got.size(), e.pixels.size()) && bad < 5; ++k) {
        bool ok = false;
        // An element passes when it is within the tolerance of any acceptable value. A NaN is
        // acceptable only where a NaN is expected.
        for (double v : e.pixels[k]) ok = ok || std::fabs(got[k] - v) <= tol || (std::isnan(v) && std::isnan(got[k]));
        if (!ok) {
            ++bad;
            ADD_FAILURE() << "element " << k << " of " << e.pixels.size() << ": " << number(got[k]) << ", expected "
                          << number(e.pixels[k][0]);
        }
    }
    if (p.clipFlag >= 0) {
        EXPECT_EQ(valuesOf(b.readOutput(p.clipFlag)).at(0), e.clipped ? 1 : 0) << "clipping flag";
    }
    if (p.roiFlag >= 0) {
        EXPECT_EQ(valuesOf(b.readOutput(p.roiFlag)).at(0), e.regionOutside ? 1 : 0) << "region flag";
    }
    // The block must report transToInfinity exactly when the reference stopped on an infinite or
    // folded image.
    EXPECT_EQ(reported(b, "vision:system:transToInfinity"), e.infinity);
    // The returned values become the next step's previous output, so later steps build on what the
    // block produced.
    return got;
}

// Runs the block over the scenes, one step each, against the reference;
// `layers` gives each step's layer count.
void runScenes(const Config& cfg, const std::vector<Scene>& scenes, const std::function<int(const Scene&)>& layers,
               const std::string& name) {
    SCOPED_TRACE(name);
    // The dialog is built from the first scene. Every scene's inputs are queued by feed before
    // setup, and each step(1) consumes the next frame.
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, scenes[0]));
    feed(*b, cfg, scenes);
    b->setCapture(false);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    std::vector<double> previous;
    for (size_t f = 0; f < scenes.size(); ++f) {
        const ViewPort vp = viewPortOf(cfg, scenes[f]);
        const size_t n = size_t(vp.lastRow - vp.firstRow + 1) * size_t(vp.lastCol - vp.firstCol + 1) *
                         size_t(scenes[f].planes);
        // previous starts as zeros and is reset to zeros whenever the output size changes between
        // frames.
        if (previous.size() != n) previous.assign(n, 0);
        const bool ok = b->step(1);
        // A region mode with no regions in the frame draws nothing and expects the fill values.
        const Expected e = cfg.roiType != WHOLE && scenes[f].regions.empty()
                               ? background(cfg, scenes[f], n)
                               : reference(cfg, scenes[f], layers(scenes[f]), previous);
        // step must fail exactly when the reference hit infinity, and a failed step ends the run.
        EXPECT_EQ(ok, !e.infinity) << reportsOf(*b);
        previous = expectStep(*b, cfg, e, "frame " + std::to_string(f));
        if (!ok) break;
    }
}

std::string describe(const Config& c) {
    // Indexed by int(c.kind), so Kind's order must match this list.
    const char* kinds[] = {"affine", "projective", "approximated"};
    return std::string(kinds[int(c.kind)]) + " interp " + std::to_string(c.interp) + " roi " +
           std::to_string(c.roiType) + (c.roiFromPort ? " (port)" : "") + (c.tformFromPort ? " tform port" : "") +
           (c.vectorForm ? " vector" : "") + (c.oneBased ? " one-based" : " zero-based") +
           (c.single ? " single" : " double") + (c.viewPort ? " view port" : "");
}

// ---- The configuration matrix --------------------------------------------------------------

TEST(WarpBlockRun, EveryRuleMapRegionModeLayoutAndTypeMatchesTheReference) {
    // Goes through 3 rules × 3 kinds × 5 modes × 2 bases × 2 types = 180 configurations. Each is
    // seeded by its index, so a failing one reproduces alone.
    int index = 0;
    for (int interp : {NEAREST, BILINEAR, BICUBIC})
        for (Kind kind : {Kind::Affine, Kind::Projective, Kind::Approx})
            for (int mode = 0; mode < 5; ++mode)
                for (bool oneBased : {false, true})
                    for (bool single : {false, true}) {
                        Rng g(1000 + index);
                        int planes;
                        const Config cfg = matrixConfig(g, index, interp, kind, mode, oneBased, single, &planes);
                        // The vector form carries two transformations, and the region count is
                        // drawn from 1 to 3 or fixed at 2 to match.
                        const int numTForm = cfg.vectorForm ? 2 : 1;
                        const int numROI = cfg.roiType == WHOLE ? 1 : numTForm == 1 ? g.i(1, 3) : 2;
                        const int vertices = g.i(3, 5);
                        std::vector<Scene> scenes(3);
                        for (size_t f = 0; f < scenes.size(); ++f) {
                            Scene& s = scenes[f];
                            s.rows = 9;
                            s.cols = 11;
                            s.planes = planes;
                            s.image = randomImage(g, cfg, s.rows, s.cols, planes);
                            const bool fresh = f == 0;
                            const ViewPort vp = viewPortOf(cfg, s);
                            // Frames after the first reuse the first frame's transformations
                            // unless they come from a port.
                            if (!fresh && !cfg.tformFromPort) s.tforms = scenes[0].tforms;
                            // Regions the constant transformations map clear of rounding halves.
                            do {
                                // On a frame that reuses transformations, regions are redrawn
                                // until all of them keep those transformations clear of halves.
                                // Without transformations yet, all_of holds at once.
                                s.regions.clear();
                                if (cfg.roiType != WHOLE) {
                                    if (fresh || cfg.roiFromPort)
                                        for (int k = 0; k < numROI; ++k)
                                            s.regions.push_back(randomRegion(g, cfg, s.rows, s.cols, vertices));
                                    else
                                        s.regions = scenes[0].regions;
                                }
                            } while (!std::all_of(s.tforms.begin(), s.tforms.end(),
                                                  [&](const TForm& t) { return safe(t, cfg, s, vp); }));
                            // New transformations are drawn after the frame's regions, so
                            // randomTForm's safe() check covers those regions too.
                            if (fresh || cfg.tformFromPort)
                                for (int k = 0; k < numTForm; ++k) s.tforms.push_back(randomTForm(g, cfg, s, vp));
                        }
                        // Region modes draw as many layers as the larger of the two counts,
                        // cycling through both lists.
                        const int layers = cfg.roiType == WHOLE ? numTForm : std::max(numTForm, numROI);
                        runScenes(cfg, scenes, [&](const Scene&) { return layers; }, describe(cfg));
                        ++index;
                    }
}

// ---- Variable sizes and layer counts -----------------------------------------------------

Scene makeScene(Rng& g, const Config& cfg, int rows, int cols, int planes, std::vector<TForm> tforms,
                std::vector<std::vector<double>> regions = {}) {
    Scene s;
    s.rows = rows;
    s.cols = cols;
    s.planes = planes;
    s.image = randomImage(g, cfg, rows, cols, planes);
    s.tforms = std::move(tforms);
    s.regions = std::move(regions);
    return s;
}

const TForm kTurn = affine(0.9, -0.3, 1.25, 0.35, 0.95, -0.75);  // a rotation with some scaling

// The input size changes from frame to frame: 9×11, 6×5, 9×11, then 7×9. With no view port the
// output must follow it, and previous is reset at each size change.
TEST(WarpBlockRun, VariableSizeImageFollowedByTheOutput) {
    for (int interp : {NEAREST, BILINEAR})
        for (int roiType : {WHOLE, POLYGONS})
            for (bool tformFromPort : {false, true}) {
                Rng g(7);
                Config cfg;
                cfg.interp = interp;
                cfg.roiType = roiType;
                cfg.tformFromPort = tformFromPort;
                cfg.clipFlag = true;
                // One-based indexing is tied to the transformation port, so both settings are
                // covered without doubling the loop.
                cfg.oneBased = tformFromPort;
                const std::vector<std::vector<double>> regions =
                    roiType == WHOLE ? std::vector<std::vector<double>>{}
                                     : std::vector<std::vector<double>>{{1, 1, 2.25, 7.5, 7.25, 3.5}};
                std::vector<Scene> scenes;
                for (auto size : {std::make_pair(9, 11), std::make_pair(6, 5), std::make_pair(9, 11), std::make_pair(7, 9)})
                    scenes.push_back(makeScene(g, cfg, size.first, size.second, 2, {kTurn}, regions));
                runScenes(cfg, scenes, [](const Scene&) { return 1; }, describe(cfg));
            }
}

TEST(WarpBlockRun, ConstantTransformRebuildsTheBoundaryForASmallerInput) {
    // Rows move down by 2.25. The 10-by-10 input's image reaches below the
    // 10-by-10 view port, a 6-by-6 input's does not: with the boundary of the
    // largest input kept, the step would report clipping, and pixels below
    // the smaller image would be interpolated against the fill values.
    Rng g(8);
    Config cfg;
    cfg.interp = BILINEAR;
    cfg.viewPort = true;
    cfg.outRows = cfg.outCols = 10;
    cfg.clipFlag = true;
    const std::vector<Scene> scenes = {makeScene(g, cfg, 10, 10, 1, {affine(1, 0, 2.25, 0, 1, 0)}),
                                       makeScene(g, cfg, 6, 6, 1, {affine(1, 0, 2.25, 0, 1, 0)})};
    runScenes(cfg, scenes, [](const Scene&) { return 1; }, "translation");
    // Confirms the premise in the reference itself: the smaller input's image is not clipped.
    ASSERT_FALSE(reference(cfg, scenes[1], 1, std::vector<double>(100, 0)).clipped);
}

TEST(WarpBlockRun, LayersFollowTheTransformationsAtStartAndTheCurrentRegions) {
    Rng g(9);
    // Frames hold three, two and one of these. The layer count stays at three, so the last frame
    // draws its one transformation three times.
    const std::vector<TForm> three = {kTurn, affine(1.1, 0.2, -1.75, -0.1, 0.8, 2.25), affine(0.7, 0, 2.25, 0, 0.7, 1.75)};
    // A variable-size transformation input: the whole image is drawn once
    // per transformation it held at start, cycling through the current ones.
    Config cfg;
    cfg.tformFromPort = true;
    cfg.vectorForm = true;
    cfg.clipFlag = true;
    std::vector<Scene> scenes = {makeScene(g, cfg, 9, 11, 1, three),
                                 makeScene(g, cfg, 9, 11, 1, {three[1], three[2]}),
                                 makeScene(g, cfg, 9, 11, 1, {three[2]})};
    runScenes(cfg, scenes, [](const Scene&) { return 3; }, "whole image, transformations from a variable-size input");

    // Regions from the dialog: as many layers as transformations at start.
    cfg.roiType = RECTS;
    // The same rectangle in every frame, with transformations still read from the port.
    const std::vector<std::vector<double>> rect = {{2, 3, 5, 6}};
    for (Scene& s : scenes) s.regions = rect;
    runScenes(cfg, scenes, [](const Scene&) { return 3; }, "rectangle, transformations from a variable-size input");

    // Regions from a variable-size input: one layer per current region.
    cfg.tformFromPort = false;
    cfg.roiFromPort = true;
    cfg.roiFlag = true;
    // Frames hold three, one, none and two of these regions. The empty frame expects the
    // background through runScenes.
    const std::vector<std::vector<double>> regions = {{2, 3, 5, 6}, {0, 0, 3, 3}, {6, 7, 4, 4}};
    scenes = {makeScene(g, cfg, 9, 11, 1, three, regions),
              makeScene(g, cfg, 9, 11, 1, three, {regions[1]}),
              makeScene(g, cfg, 9, 11, 1, three, {}),
              makeScene(g, cfg, 9, 11, 1, three, {regions[2], regions[0]})};
    runScenes(cfg, scenes, [](const Scene& s) { return int(s.regions.size()); },
              "rectangles from a variable-size input, three constant transformations");
    // The same regions from a fixed-size input: every step has three layers.
    scenes.erase(scenes.begin() + 1, scenes.end());
    runScenes(cfg, {scenes[0], scenes[0]}, [](const Scene&) { return 3; }, "rectangles from a fixed-size input");
}

TEST(WarpBlockRun, PolygonOfSevenValuesIsReportedAndFilled) {
    // Two four-vertex polygons are given as an 8-by-2 array in the first frame, and a 7-by-1
    // vector of seven values in the second.
    Config cfg;
    cfg.roiType = POLYGONS;
    cfg.roiFromPort = true;
    Rng g(10);
    const Scene s = makeScene(g, cfg, 9, 11, 1, {kTurn}, {{1, 1, 1, 6, 6, 1, 6, 6}, {2, 2, 2, 8, 7, 3, 8, 8}});
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, s));
    b->setInputFrames(0, {signalOf(s.image, {9, 11}, 0)});
    b->setInputFrames(1, {signalOf(regionArray(cfg, s.regions).v, {8, 2}, 0),
                          signalOf({1, 1, 1, 6, 6, 1, 6}, {7, 1}, 0)});
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    // The first step succeeds. The second must fail, report wrongROIDims and leave every output
    // element at the fill value.
    ASSERT_TRUE(b->step(1)) << reportsOf(*b);
    EXPECT_FALSE(b->step(1));
    EXPECT_TRUE(reported(*b, "vision:system:wrongROIDims")) << reportsOf(*b);
    const auto out = valuesOf(b->readOutput(0));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](double v) { return v == cfg.fill[0]; }));
}

TEST(WarpBlockRun, ColourPlanesThatChangeAreReported) {
    // The plane count drops from three to two between frames, and the second step must fail with
    // numColorsChanged.
    Rng g(12);
    Config cfg;
    cfg.fill = {1, 2, 3};
    const std::vector<Scene> scenes = {makeScene(g, cfg, 6, 7, 3, {kTurn}), makeScene(g, cfg, 6, 7, 2, {kTurn})};
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, scenes[0]));
    feed(*b, cfg, scenes);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    ASSERT_TRUE(b->step(1)) << reportsOf(*b);
    EXPECT_FALSE(b->step(1));
    EXPECT_TRUE(reported(*b, "vision:system:numColorsChanged")) << reportsOf(*b);
}

// ---- Deliberate behaviours -----------------------------------------------------------------

TEST(WarpBlockRun, IdentityWithTheInputsSizeReportsClipping) {
    // The mapped top row lies on the first output row.
    for (bool oneBased : {false, true}) {
        // Runs at both bases, and the reference over the 6×7 input (42 elements) must flag
        // clipping as well.
        Rng g(13);
        Config cfg;
        cfg.oneBased = oneBased;
        cfg.clipFlag = true;
        const Scene s = makeScene(g, cfg, 6, 7, 1, {affine(1, 0, 0, 0, 1, 0)});
        runScenes(cfg, {s}, [](const Scene&) { return 1; }, oneBased ? "one-based" : "zero-based");
        EXPECT_TRUE(reference(cfg, s, 1, std::vector<double>(42, 0)).clipped);
    }
}

TEST(WarpBlockRun, TransformationToInfinityKeepsWhatWasDrawn) {
    for (bool oneBased : {false, true}) {
        Rng g(14);
        Config cfg;
        cfg.kind = Kind::Projective;
        cfg.oneBased = oneBased;
        cfg.interp = BILINEAR;
        cfg.clipFlag = true;
        // W = 0.1 (q - first column): the first corner goes to infinity.
        const double b = cfg.base();
        const TForm infinite = {{1, 0, 0, 0, 1, 0, 0, 0.1, -0.1 * b}};
        // A mild projective map that passes on its own.
        const TForm fine = {{1.05, 0.1, -0.25, -0.05, 0.95, 1.25, 0.004, -0.003, 1}};
        // In the second layer: the first stays drawn and the step reports.
        cfg.vectorForm = true;
        // Both transformations in one step: the first layer is drawn, then the second stops the
        // step.
        runScenes(cfg, {makeScene(g, cfg, 8, 9, 1, {fine, infinite})}, [](const Scene&) { return 2; },
                  "second layer");
        // In the first layer of the second step: the output keeps the first step's.
        cfg.vectorForm = false;
        cfg.tformFromPort = true;
        // Transformations from the port over two frames: the second frame's first layer is
        // refused, so its output equals the first frame's.
        runScenes(cfg, {makeScene(g, cfg, 8, 9, 1, {fine}), makeScene(g, cfg, 8, 9, 1, {infinite})},
                  [](const Scene&) { return 1; }, "first layer");
    }
}

// Three polygons of three vertices each, written as six rows of three values.
const char* const kThreeTriangles = "[1 1 1; 1 2 3; 5 5 5; 1 2 3; 1 1 1; 6 6 6]";

TEST(WarpBlockRun, StartRefusesCountsTheWorkVectorsCannotServe) {
    // Dialog parameters replaced by index, and the report setup must make for them.
    struct Case {
        std::map<int, std::string> params;
        std::string id;
    } cases[] = {
        // Two transformations and three polygons.
        {{{1, "[1 0; 0 1; 0 0; 0 0; 1 0; 0 1]"}, {4, "3"}, {7, kThreeTriangles}}, "vision:system:tranMatsROIDiffer"},
        // Two fill values for three planes.
        {{{10, "[1 2]"}}, "vision:system:fillValueClrPansDiffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Config cfg;
        Rng g(15);
        const Scene s = makeScene(g, cfg, 6, 7, 3, {kTurn});
        auto params = dialog(cfg, s);
        // The listed parameters overwrite the generated dialog before loading.
        for (const auto& p : c.params) params[size_t(p.first)] = calvora_test::lit(p.second);
        auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
        b->setDialogParams(std::move(params));
        feed(*b, cfg, {s});
        EXPECT_FALSE(b->setup());
        EXPECT_TRUE(reported(*b, c.id)) << reportsOf(*b);
        // A refused setup leaves no user data on the block.
        EXPECT_EQ(b->userData(), nullptr);
    }
    // One transformation and three polygons pass.
    Config cfg;
    Rng g(15);
    const Scene s = makeScene(g, cfg, 6, 7, 1, {kTurn});
    auto params = dialog(cfg, s);
    params[4] = calvora_test::lit("3");
    params[7] = calvora_test::lit(kThreeTriangles);
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(std::move(params));
    feed(*b, cfg, {s});
    EXPECT_TRUE(b->setup()) << reportsOf(*b);
}

// Simulation mode 1 with parameter 1 set empty: setup must succeed without user data. Two steps
// then must leave the output all zero.
TEST(WarpBlockRun, EmptySettingsOfSimulationModeOneBuildNoSimulation) {
    Config cfg;
    Rng g(16);
    const Scene s = makeScene(g, cfg, 6, 7, 1, {kTurn});
    auto params = dialog(cfg, s);
    params[1] = calvora_test::lit("[]");
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setSimMode(1);
    b->setDialogParams(std::move(params));
    feed(*b, cfg, {s});
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    EXPECT_EQ(b->userData(), nullptr);
    ASSERT_TRUE(b->step(2)) << reportsOf(*b);
    const auto out = valuesOf(b->readOutput(0));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0; }));
}

// A view port with zero rows: setup and two steps succeed, and the output has no elements.
TEST(WarpBlockRun, OutputOfZeroRowsRuns) {
    Config cfg;
    cfg.viewPort = true;
    cfg.outRows = 0;
    cfg.outCols = 4;
    cfg.clipFlag = true;
    Rng g(17);
    const Scene s = makeScene(g, cfg, 6, 7, 1, {kTurn});
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, s));
    feed(*b, cfg, {s});
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    ASSERT_TRUE(b->step(2)) << reportsOf(*b);
    EXPECT_TRUE(valuesOf(b->readOutput(0)).empty());
}

// The regions as the block keeps them, in DW_ROI.
std::vector<double> regionWorkVector(const Block& b) {
    for (const auto& w : b.workVectors())
        if (w.name == "DW_ROI") return std::vector<double>((double*)w.data, (double*)w.data + w.width);
    return {};
}

TEST(WarpBlockRun, RegionsLandInTheWorkVectorInRowColumnOrder) {
    // One region setting for each case: base, region kind, dialog literal or int16 port with its
    // dimensions, and the values expected in DW_ROI.
    struct Case {
        bool oneBased;
        int roiType;
        bool fromPort;
        std::string literal;
        std::vector<int> dims;
        std::vector<double> values;  // the port's, column-major
        // Expected DW_ROI contents. In the one-based cases each pair of values is swapped, and in
        // the zero-based ones the values are kept as given.
        std::vector<double> stored;
    } cases[] = {
        {true, RECTS, false, "[10 20 30 40]", {}, {}, {20, 10, 40, 30}},
        {false, RECTS, false, "[10; 20; 30; 40]", {}, {}, {10, 20, 30, 40}},
        {true, POLYGONS, false, "[1 2 3 4 5 6; 7 8 9 10 11 12]", {}, {}, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11}},
        {true, RECTS, true, "", {2, 4}, {10, 11, 20, 21, 30, 31, 40, 41}, {20, 10, 40, 30, 21, 11, 41, 31}},
        {false, POLYGONS, true, "", {6, 1}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Config cfg;
        cfg.oneBased = c.oneBased;
        cfg.roiType = c.roiType;
        cfg.roiFromPort = c.fromPort;
        Rng g(18);
        // A placeholder polygon for the generated dialog. The case's literal or port values
        // replace it.
        const Scene s = makeScene(g, cfg, 6, 7, 1, {kTurn}, {{1, 1, 1, 1, 1, 1}});
        auto params = dialog(cfg, s);
        // Dialog rectangles are parameter 6 and dialog polygons parameter 7.
        if (!c.fromPort) params[c.roiType == RECTS ? 6 : 7] = calvora_test::lit(c.literal);
        auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
        b->setDialogParams(std::move(params));
        b->setInputFrames(0, {signalOf(s.image, {6, 7}, 0)});
        if (c.fromPort) b->setInputFrames(1, {signalOf(c.values, c.dims, 4)});  // int16
        ASSERT_TRUE(b->setup()) << reportsOf(*b);
        ASSERT_TRUE(b->step(1)) << reportsOf(*b);
        EXPECT_EQ(regionWorkVector(*b), c.stored);
    }
}

// Runs the blockrun program on a 4-by-4 image and checks its printed output exactly.
TEST(WarpBlockRun, BlockrunTurnsTheReadmeImage) {
    const std::string run = std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_MODULE_DIR + " warpblock 1 ";
    const std::string rest = " 0 0 1 1 \"[1;1;4;5]\" \"[1;1;1;6;6;1]\" 0 ";
    const std::string image = " -- \"[1 2 3 4; 5 6 7 8; 9 10 11 12; 13 14 15 16]\"";
    // The first map turns the image a quarter: the first output row is the input's first column
    // read from bottom to top.
    auto r = calvora_test::runProgram(run + "\"[0 1 0; -1 0 3]\"" + rest + "1 0 1 \"[1 1]\" \"[1 1]\" 0 0" + image);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "step1 out1 = [13 9 5 1; 14 10 6 2; 15 11 7 3; 16 12 8 4]\n");
    // A rotation by 30 degrees (cosine 0.8660254, sine 0.5). Its output has fractional values, one
    // corner at -1, and a second output printed as logical 1.
    r = calvora_test::runProgram(run + "\"[0.8660254 -0.5 0.951; 0.5 0.8660254 -0.549]\"" + rest +
                                 "2 -1 1 \"[1 1]\" \"[1 1]\" 1 0" + image);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "step1 out1 = [0.3306114713118908 2.6295975400530183 5.4866381524091965 2.970228605749324; "
              "2.7186889342657317 5.584714353052071 8.450739771838409 10.666325270881572; "
              "5.401631890630816 8.548815972481282 11.41484139126762 14.28086681005396; "
              "-1 11.512917591910494 13.439243394868207 6.2383334924746965]\n"
              "step1 out2 = logical(1)\n");
}

}  // namespace
