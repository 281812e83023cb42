// Generated transform and interpolation code of the geometric-transform
// block: every routine of the generators, compiled and run on the same data
// as the simulation objects, must leave the same bits in every work vector
// (the approximated map, once its sub-range length restarts every frame, the
// exact mapping within the tolerance); the structural facts of the routines
// (locals, comments, the invalid-option line) are read from the
// construction's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codegen_test.h"
#include "pxw_map.h"
#include "warp/maps.h"

using namespace codegen_test;

namespace {

template <class T>
int dtypeOf() {
    return std::is_same<T, double>::value ? kDouble : kSingle;
}

// Same bits (with nanEqual, or both not a number: the payload of a NaN is
// the machine's); reports the first difference only.
template <class T>
void expectSame(const std::vector<T>& want, const std::vector<T>& got, const std::string& what, bool nanEqual) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (nanEqual && std::isnan(want[i]) && std::isnan(got[i])) continue;
        if (std::memcmp(&want[i], &got[i], sizeof(T)) == 0) continue;
        ADD_FAILURE() << what << "[" << i << "]: simulation " << want[i] << ", generated " << got[i];
        return;
    }
}
template <class T>
void expectSameBits(const std::vector<T>& want, const std::vector<T>& got, const std::string& what) {
    expectSame(want, got, what, false);
}
template <class T>
void expectSameValues(const std::vector<T>& want, const std::vector<T>& got, const std::string& what) {
    expectSame(want, got, what, true);
}

enum class Kind { Affine, Projective, ProjectiveApprox };
enum class Form { Matrix, Vector };

// Work vectors of the map routines, in the order of the block shape below.
enum DW { kPts, kInv, kRoi, kVertices, kInBBox, kVerticesBdy, kCdt, kState, kCoeff, kTol2 };
// Generated-code variables kept in the int32 work vector "STATE" so that the
// test can set and read them; "TOL2" holds the squared tolerance.
enum St : int {
    sCol, sFirstRow, sLastRow, sFwdIdxStart, sInIdxStart, sNumTForm, sNumDataSet, sLenDataSet, sScale, sCount
};

constexpr int kMaxRun = 12;

template <class T>
BlockShape mapShape(int numTFormValues, int maxRun = kMaxRun) {
    BlockShape s;
    s.name = "warpmap";
    const int d = dtypeOf<T>();
    s.dworks = {data(d, {2 * maxRun}, "DW_PTS"),    data(d, {9}, "DW_INVTFORM"),  data(d, {16}, "DW_ROI"),
                data(kInt32, {16}, "DW_VERTICE"),    data(d, {4}, "DW_INBBOX"),    data(kInt32, {8}, "DW_VERTICEBDY"),
                data(d, {10}, "DW_CDTARRAY"),        data(kInt32, {sCount}, "STATE"), data(d, {6}, "DW_CDTCOEFF"),
                data(d, {1}, "TOL2")};
    s.rtps = {data(d, {numTFormValues}, "TFORM_RTP")};
    return s;
}

// The generator of a kind and form over the test block's data.
struct MapConfig {
    Kind kind;
    Form form;
    bool oneBased;
    bool isROIRect;
};

std::unique_ptr<CGMapBase> makeGenerator(const MapConfig& c, LambdaGen& g, bool isTFormFromPort) {
    F::IdxRef st = g.getDWorkIdxRef(kState);
    auto make = [&](auto* tag, auto... approx) {
        using G = std::remove_pointer_t<decltype(tag)>;
        return std::unique_ptr<CGMapBase>(new G(
            static_cast<const F&>(g), isTFormFromPort, c.isROIRect, g.getDWorkNumRef(kRoi), g.getDWorkNumRef(kPts),
            g.getDWorkIdxRef(kVertices), g.getParamNumRef(0), g.getDWorkNumRef(kInv), g.getDWorkNumRef(kInBBox),
            g.getDWorkIdxRef(kVerticesBdy), st[int(sFwdIdxStart)], st[int(sInIdxStart)], g.getDWorkNumRef(kCdt),
            st[int(sCol)], st[int(sFirstRow)], st[int(sLastRow)], st[int(sNumTForm)], st[int(sNumDataSet)],
            st[int(sLenDataSet)], uint8_t(c.oneBased ? 1 : 0), approx...));
    };
    const bool matrix = c.form == Form::Matrix;
    if (c.kind == Kind::Affine)
        return matrix ? make((CGMapAffineMatrix*)nullptr) : make((CGMapAffineVector*)nullptr);
    if (c.kind == Kind::Projective)
        return matrix ? make((CGMapProjectiveMatrix*)nullptr) : make((CGMapProjectiveVector*)nullptr);
    const F::NumRef tol2 = g.getDWorkNumRef(kTol2)[0], coeff = g.getDWorkNumRef(kCoeff);
    const F::IdxRef scale = st[int(sScale)];
    return matrix ? make((CGMapProjectiveApproxMatrix*)nullptr, tol2, coeff, scale)
                  : make((CGMapProjectiveApproxVector*)nullptr, tol2, coeff, scale);
}

// Where logical element k of transform t is stored, from the layouts'
// meaning: one-based, one transform per row of a numTForm-row table of the
// 3x2 (3x3) matrix applied to [col row 1] stored column by column;
// zero-based matrix: the 2x3 (3x3) matrix applied to [row col 1]' column by
// column; zero-based vector: the values of each transform row by row.
int position(const MapConfig& c, int numTForm, int t, int k) {
    const bool proj = c.kind != Kind::Affine;
    if (c.oneBased) {
        static const int r[9] = {1, 0, 2, 1, 0, 2, 1, 0, 2};
        static const int m[9] = {1, 1, 1, 0, 0, 0, 2, 2, 2};
        return (m[k] * 3 + r[k]) * numTForm + t;
    }
    if (c.form == Form::Matrix) return (k % 3) * (proj ? 3 : 2) + k / 3;
    return t * (proj ? 9 : 6) + k;
}

// Two transforms near a rotation by a few degrees with a shift, the
// projective ones with a small perspective row.
template <class T>
std::vector<T> transforms(const MapConfig& c, int numTForm) {
    const int n = c.kind == Kind::Affine ? 6 : 9;
    std::vector<T> v(size_t(n * numTForm));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    for (int t = 0; t < numTForm; ++t) {
        const double a = 0.1 + 0.2 * t;
        const double L[9] = {std::cos(a) + jitter(rng), -std::sin(a) + jitter(rng), 1.3 + t + jitter(rng),
                             std::sin(a) + jitter(rng), std::cos(a) + jitter(rng), -0.7 + jitter(rng),
                             0.002 + jitter(rng) / 50, -0.003 + jitter(rng) / 50, 1.0 + jitter(rng)};
        for (int k = 0; k < n; ++k) v[size_t(position(c, numTForm, t, k))] = T(L[k]);
    }
    return v;
}

// The simulation's map of the same kind and form, over copies of the data;
// the approximated map starts with `rowRange` and squares `tolerance` in T.
template <class T, class I>
struct SimMap {
    std::vector<T> tform, inv, roi, inBBox, cdt, pts, coeff;
    std::vector<int32_t> vertices, verticesBdy;
    std::unique_ptr<MapBase<T, I>> map;

    SimMap(const MapConfig& c, const std::vector<T>& tf, const std::vector<T>& roi0, const std::vector<T>& box,
           int numTForm, int numROI, int lenROI, int maxRun = kMaxRun, int32_t rowRange = 0, T tolerance = T(0))
        : tform(tf), inv(9, T(-7)), roi(roi0), inBBox(box), cdt(10, T(0)), pts(size_t(2 * maxRun), T(0)),
          coeff(6, T(0)), vertices(16, 0), verticesBdy(8, 0) {
        MapSetup<T> s;
        s.isTFormFromPort = true;
        s.roiRef = ref(roi);
        s.ptsRef = ref(pts);
        s.vertices = vertices.data();
        s.tformRef = ref(tform);
        s.invTFormRef = ref(inv);
        s.inBBoxRef = ref(inBBox);
        s.verticesBdy = verticesBdy.data();
        s.isROIRect = c.isROIRect;
        s.cdtArrayRef = ref(cdt);
        s.numTForm = numTForm;
        s.numROI = numROI;
        s.lenROI = lenROI;
        const bool matrix = c.form == Form::Matrix;
        if (c.kind == Kind::Affine)
            map = matrix ? mk<MapAffineMatrix<T, I>>(s) : mk<MapAffineVector<T, I>>(s);
        else if (c.kind == Kind::Projective)
            map = matrix ? mk<MapProjectiveMatrix<T, I>>(s) : mk<MapProjectiveVector<T, I>>(s);
        else if (matrix)
            map = mk<MapProjectiveApproxMatrix<T, I>>(s, rowRange, tolerance, ref(coeff));
        else
            map = mk<MapProjectiveApproxVector<T, I>>(s, rowRange, tolerance, ref(coeff));
    }
    template <class M, class... A>
    static std::unique_ptr<MapBase<T, I>> mk(const MapSetup<T>& s, A... a) {
        return std::unique_ptr<MapBase<T, I>>(new M(s, a...));
    }
    // The approximated map's adaptive sub-range length.
    int32_t rowRange() const { return static_cast<const MapProjectiveApprox<T, I>&>(*map).rowRange; }
    static DataRef<T>* ref(std::vector<T>& v) { return new DataRef<T>(v.data(), int32_t(v.size())); }
};

// One layer as the block's code takes it: invert, map a run back, map the
// image boundary and the region forward, move to the next transform and
// region. Two steps walk both transforms and both regions.
template <class T, class I>
void runMapRoutines(const MapConfig& c) {
    SCOPED_TRACE(std::string(c.kind == Kind::Affine ? "affine " : c.kind == Kind::Projective ? "projective " : "approx ") +
                 (c.form == Form::Matrix ? "matrix " : "vector ") + (c.oneBased ? "one-based " : "zero-based ") +
                 (c.isROIRect ? "rectangles" : "polygons"));
    // A zero-based matrix holds one transform; the other layouts hold two.
    const int numTForm = (!c.oneBased && c.form == Form::Matrix) ? 1 : 2, numROI = 2;
    const int lenROI = c.isROIRect ? 4 : 3;
    const std::vector<T> tf = transforms<T>(c, numTForm);
    std::vector<T> roi(16, T(0));
    const double rects[8] = {2, 3, 5, 4, 0.5, 1.25, 3, 7};
    const double polys[12] = {1.5, 2.25, 7.75, 3.5, 4.4, 9.6, -2.5, 0.49, 3.5, 3.5, 11, -4};
    for (int k = 0; k < (c.isROIRect ? 8 : 12); ++k) roi[size_t(k)] = T(c.isROIRect ? rects[k] : polys[k]);
    const std::vector<T> box = {T(c.oneBased ? 1 : 0), T(c.oneBased ? 1 : 0), T(9), T(13)};
    const int col = 6, firstRow = 2, lastRow = 11;

    // The approximated map: a tolerance that the first transform meets over
    // the whole run and the second only over shorter sub-ranges (scale goes
    // 16, 4, then doubles to 8).
    const bool approx = c.kind == Kind::ProjectiveApprox;
    const int32_t rowRange0 = 16;
    const T tolerance = T(2e-4);

    const bool failedBefore = ::testing::Test::HasFailure();
    SimMap<T, I> sim(c, tf, roi, box, numTForm, numROI, lenROI, kMaxRun, rowRange0, tolerance);
    auto b = build(mapShape<T>(int(tf.size())), [&](LambdaGen& g) {
        std::unique_ptr<CGMapBase> gen = makeGenerator(c, g, true);
        for (const char* option : {"IniMap", "TFormInvLine", "TFormFwdAndQuantizeImgBdy", "TFormFwdAndQuantizeROI",
                                   "NextTFormAndDataSetWithRewind"}) {
            gen->option = option;
            gen->constructInline(g);
        }
    });
    auto& gen = *b.gen;
    put(gen.rtp(0), tf);
    put(gen.dwork(kInv), std::vector<T>(9, T(-7)));
    put(gen.dwork(kRoi), roi);
    put(gen.dwork(kInBBox), box);
    std::vector<int32_t> state(sCount, 0);
    state[sCol] = col;
    state[sFirstRow] = firstRow;
    state[sLastRow] = lastRow;
    state[sNumTForm] = numTForm;
    state[sNumDataSet] = numROI;
    state[sLenDataSet] = lenROI;
    state[sScale] = rowRange0;
    put(gen.dwork(kState), state);
    put(gen.dwork(kTol2), std::vector<T>{tolerance * tolerance});
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        sim.map->iniMap();
        sim.map->tformInvLine(col, firstRow, lastRow);
        sim.map->tformFwdAndQuantizeImgBdy();
        sim.map->tformFwdAndQuantizeROI();
        sim.map->nextTFormAndDataSetWithRewind();
        gen.step(0);
        expectSameBits(sim.inv, get<T>(gen.dwork(kInv)), "DW_INVTFORM");
        expectSameBits(sim.pts, get<T>(gen.dwork(kPts)), "DW_PTS");
        expectSameBits(sim.cdt, get<T>(gen.dwork(kCdt)), "DW_CDTARRAY");
        EXPECT_EQ(sim.vertices, get<int32_t>(gen.dwork(kVertices)));
        EXPECT_EQ(sim.verticesBdy, get<int32_t>(gen.dwork(kVerticesBdy)));
        const std::vector<int32_t> st = get<int32_t>(gen.dwork(kState));
        EXPECT_EQ(sim.map->tformOffset, st[sFwdIdxStart]);
        EXPECT_EQ(sim.map->roiOffset, st[sInIdxStart]);
        if (approx) {
            expectSameBits(sim.coeff, get<T>(gen.dwork(kCoeff)), "DW_CDTCOEFF");
            EXPECT_EQ(sim.rowRange(), st[sScale]);
        }
    }
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
}

std::vector<MapConfig> allMapConfigs() {
    std::vector<MapConfig> v;
    for (Kind k : {Kind::Affine, Kind::Projective, Kind::ProjectiveApprox})
        for (Form f : {Form::Matrix, Form::Vector})
            for (bool one : {false, true})
                for (bool rect : {true, false})
                    // The approximated map's region routines are the
                    // projective map's, run with polygons there.
                    if (rect || k != Kind::ProjectiveApprox) v.push_back({k, f, one, rect});
    return v;
}

}  // namespace

TEST(WarpCodegenMap, RoutinesMatchTheSimulationDouble) {
    for (const MapConfig& c : allMapConfigs()) {
        if (c.oneBased)
            runMapRoutines<double, int>(c);
        else
            runMapRoutines<double, unsigned int>(c);
    }
}

TEST(WarpCodegenMap, RoutinesMatchTheSimulationSingle) {
    for (const MapConfig& c : allMapConfigs()) {
        if (c.oneBased)
            runMapRoutines<float, int>(c);
        else
            runMapRoutines<float, unsigned int>(c);
    }
}

// ---------------------------------------------------------------------------
// The approximated projective inverse mapping of runs, over several frames.

namespace {

struct Run {
    int col, firstRow, lastRow;
};

// One case: the inverse transform (logical entries 0..8: u, v and w each as
// row coefficient, column coefficient, constant), the tolerance, the output
// rows (scale's start) and the runs of each frame.
struct ApproxCase {
    const char* name;
    double inv[9];
    double tolerance;
    int outRows;
    std::vector<std::vector<Run>> frames;
};

// How far an approximated point may lie from the exact one: the tolerance
// (checked at the quarter points; the cubic error term peaks 3% above
// them), plus rounding in T.
template <class T>
double allowed(double tolerance, double magnitude) {
    return 1.1 * tolerance + 64 * std::numeric_limits<T>::epsilon() * (1 + magnitude);
}

// Runs the case's frames through the simulation's approximated map and the
// generated "TFormInvLine" on the same inverse. With resetScale the
// generated scale restarts at the output rows every frame, as the block's
// output function sets it, while the simulation carries its sub-range length
// over: the first frame is the same bits, later ones are checked against the
// exact mapping. Without it both carry it over and every frame is the same
// bits. Returns the generated scale after the last run and the number of
// runs whose points differ from the simulation's.
struct ApproxResult {
    int32_t scale;
    int differingRuns;
};
template <class T, class I>
ApproxResult runApprox(const MapConfig& c, const ApproxCase& ac, bool resetScale, bool checkExact = true) {
    SCOPED_TRACE(std::string(ac.name) + (c.form == Form::Matrix ? " matrix" : " vector") +
                 (c.oneBased ? " one-based" : " zero-based") + (resetScale ? ", scale reset" : ", scale kept") +
                 (std::is_same<T, float>::value ? " single" : " double"));
    int maxRun = 1;
    for (const auto& frame : ac.frames)
        for (const Run& r : frame) maxRun = std::max(maxRun, r.lastRow - r.firstRow + 1);
    const T tolerance = T(ac.tolerance);
    SimMap<T, I> sim(c, std::vector<T>(9, T(0)), std::vector<T>(16, T(0)), std::vector<T>(4, T(0)), 1, 1, 4, maxRun,
                     ac.outRows, tolerance);
    const int32_t* table = c.form == Form::Matrix ? TFormTable<I, TFormForm::Matrix>::projective
                                                  : TFormTable<I, TFormForm::Vector>::projective;
    for (int k = 0; k < 9; ++k) sim.inv[size_t(table[k])] = T(ac.inv[k]);
    std::fill(sim.pts.begin(), sim.pts.end(), T(-99));

    auto b = build(mapShape<T>(9, maxRun), [&](LambdaGen& g) {
        std::unique_ptr<CGMapBase> gen = makeGenerator(c, g, false);
        gen->option = "TFormInvLine";
        gen->constructInline(g);
    });
    auto& gen = *b.gen;
    put(gen.dwork(kInv), sim.inv);
    put(gen.dwork(kPts), sim.pts);
    put(gen.dwork(kTol2), std::vector<T>{tolerance * tolerance});
    std::vector<int32_t> state(sCount, 0);
    int differingRuns = 0;

    const bool failedBefore = ::testing::Test::HasFailure();
    for (size_t f = 0; f < ac.frames.size(); ++f) {
        if (f == 0 || resetScale) state[sScale] = ac.outRows;
        for (const Run& r : ac.frames[f]) {
            SCOPED_TRACE("frame " + std::to_string(f) + ", column " + std::to_string(r.col) + ", rows " +
                         std::to_string(r.firstRow) + " to " + std::to_string(r.lastRow));
            const std::vector<T> ptsBefore = get<T>(gen.dwork(kPts));
            const int32_t scaleBefore = state[sScale];
            sim.map->tformInvLine(r.col, r.firstRow, r.lastRow);
            state[sCol] = r.col;
            state[sFirstRow] = r.firstRow;
            state[sLastRow] = r.lastRow;
            put(gen.dwork(kState), state);
            gen.step(0);
            state = get<int32_t>(gen.dwork(kState));
            const std::vector<T> pts = get<T>(gen.dwork(kPts));
            if (std::memcmp(pts.data(), sim.pts.data(), pts.size() * sizeof(T)) != 0) ++differingRuns;
            if (r.lastRow < r.firstRow) {
                expectSameBits(ptsBefore, pts, "DW_PTS of an empty run");
                EXPECT_EQ(scaleBefore, state[sScale]);
            }
            if (f == 0 || !resetScale) {
                expectSameValues(sim.pts, pts, "DW_PTS");
                expectSameValues(sim.coeff, get<T>(gen.dwork(kCoeff)), "DW_CDTCOEFF");
                const std::vector<T> cdt = get<T>(gen.dwork(kCdt));
                expectSameValues(std::vector<T>(sim.cdt.begin(), sim.cdt.begin() + 2),
                                 std::vector<T>(cdt.begin(), cdt.begin() + 2), "DW_CDTARRAY[0..1]");
                EXPECT_EQ(sim.rowRange(), state[sScale]);
            }
            if (!checkExact) continue;
            for (int row = r.firstRow; row <= r.lastRow; ++row) {
                const size_t k = size_t(2 * (row - r.firstRow));
                const double* e = ac.inv;
                const double u = e[0] * row + e[1] * r.col + e[2], v = e[3] * row + e[4] * r.col + e[5];
                const double w = e[6] * row + e[7] * r.col + e[8];
                const double er = u / w, ec = v / w;
                const double d = std::hypot(double(pts[k]) - er, double(pts[k + 1]) - ec);
                if (d <= allowed<T>(ac.tolerance, std::max(std::fabs(er), std::fabs(ec)))) continue;
                ADD_FAILURE() << "row " << row << ": (" << pts[k] << ", " << pts[k + 1] << "), exact (" << er
                              << ", " << ec << ")";
                break;
            }
        }
    }
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
    return {state[sScale], differingRuns};
}

// A strongly perspective inverse (w falls from 1 to about 0.2 down a column
// of 200 rows, so the curvature grows down the column): long runs take
// sub-ranges of several lengths, scale halves within runs and doubles at
// their starts, and each frame ends near the bottom with a short scale, which
// the next frame's first run starts from (or from the output rows when the
// scale is reset). The frames mix long runs with runs of 0 to 4 rows, which
// are mapped point by point.
ApproxCase perspectiveCase(double tolerance) {
    const std::vector<Run> frame = {{3, 0, 199}, {4, 10, 10},  {5, 7, 6},  {6, 0, 1},     {7, 0, 2},
                                    {8, 0, 3},   {9, 5, 120}, {11, 0, 150}, {10, 185, 199}};
    return {"perspective", {1, 0.1, 2, -0.05, 1, 3, -0.004, 0.001, 1}, tolerance, 200, {frame, frame, frame}};
}

template <class T, class I>
void runApproxCases(const MapConfig& c) {
    // A tolerance at which some sub-ranges pass the first quarter point and
    // fail the third.
    runApprox<T, I>(c, perspectiveCase(0.04), false);
    // The reset takes other sub-ranges than the simulation from the second
    // frame on.
    EXPECT_GT((runApprox<T, I>(c, perspectiveCase(0.04), true).differingRuns), 0);
    // Tolerance 0: only a quadratic that meets the exact points in T passes,
    // so the runs end up mapped point by point, each point exact up to
    // rounding, and scale ends a long run below 3.
    EXPECT_LT((runApprox<T, I>(c, perspectiveCase(0), false).scale), 3);
    // The denominator crosses zero at row 50: infinite and undefined points
    // fail every check and are stored as they come, as in the simulation.
    const ApproxCase pole{"pole", {1, 0, 0.5, 0, 1, 0.5, -0.02, 0, 1}, 0.05, 100, {{{2, 0, 99}, {3, 40, 60}}}};
    runApprox<T, I>(c, pole, false, false);
}

}  // namespace

TEST(WarpCodegenMap, ApproxRunsMatchTheSimulationDouble) {
    runApproxCases<double, unsigned int>({Kind::ProjectiveApprox, Form::Vector, false, true});
    runApproxCases<double, int>({Kind::ProjectiveApprox, Form::Matrix, true, true});
}

TEST(WarpCodegenMap, ApproxRunsMatchTheSimulationSingle) {
    runApproxCases<float, unsigned int>({Kind::ProjectiveApprox, Form::Matrix, false, false});
    runApproxCases<float, int>({Kind::ProjectiveApprox, Form::Vector, true, false});
}

// A sub-range longer than 46,340 rows: its row count squared exceeds int32.
// The inverse is nearly affine (w grows by 1e-8 a row), so the quadratic
// meets the tolerance over the whole run of 50,000 rows, and its second
// coefficient, divided by that square, moves points by about 12 pixels.
TEST(WarpCodegenMap, ApproxSubRangeBeyond46340Rows) {
    const MapConfig c{Kind::ProjectiveApprox, Form::Vector, false, true};
    const ApproxCase tall{"tall", {1, 0, 0.25, 0, 1, 0.5, 1e-8, 0, 1}, 0.01, 50000, {{{7, 0, 49999}}}};
    EXPECT_EQ((runApprox<double, unsigned int>(c, tall, false).scale), 50000);
    runApprox<float, unsigned int>(c, tall, false, false);
}

// ---------------------------------------------------------------------------
// Interpolation generators.

#include "pxw_interpolation.h"
#include "warp/interpolation.h"

namespace {

enum class Rule { Nearest, Bilinear, Bicubic };
enum IDW { iPts, iPixRange, iRowCoeff, iColCoeff, iState };
enum ISt : int {
    qOutOffset, qNumPix, qNumInPix, qNumOutPix, qNumInRow, qNumInCol, qFirstRowInt, qFirstColInt, qLastRowInt,
    qLastColInt, qCount
};

constexpr int kInRows = 7, kInCols = 9, kPlanes = 2, kOutRows = 10, kOutCols = 4;

template <class T>
BlockShape interpShape(int numFill) {
    BlockShape s;
    s.name = "warpinterp";
    const int d = dtypeOf<T>();
    s.inputs = {data(d, {kInRows, kInCols, kPlanes})};
    s.outputs = {data(d, {kOutRows, kOutCols, kPlanes})};
    s.dworks = {data(d, {2 * kMaxRun}, "DW_PTS"), data(d, {4}, "DW_PIXRANGE"), data(d, {4}, "DW_ROWCOEFF"),
                data(d, {4}, "DW_COLCOEFF"), data(kInt32, {qCount}, "STATE")};
    s.rtps = {data(d, {numFill}, "FILLVALUE_RTP")};
    return s;
}

std::unique_ptr<CGInterpolation> makeInterpolation(Rule rule, LambdaGen& g, int numFill, bool oneBased) {
    F::IdxRef st = g.getDWorkIdxRef(iState);
    auto q = [&](ISt k) { return st[int(k)]; };
    const F& f = g;
    if (rule == Rule::Nearest)
        return std::make_unique<CGInterpolationNN>(
            f, g.getInputNumRef(0), g.getOutputNumRef(0), g.getParamNumRef(0), g.getDWorkNumRef(iPts),
            g.getDWorkNumRef(iPixRange), q(qOutOffset), q(qNumPix), kPlanes, q(qNumInPix), q(qNumOutPix), numFill,
            q(qNumInRow), q(qNumInCol), q(qFirstRowInt), q(qFirstColInt), q(qLastRowInt), q(qLastColInt),
            uint8_t(oneBased));
    auto make = [&](auto* tag) {
        using G = std::remove_pointer_t<decltype(tag)>;
        return std::unique_ptr<CGInterpolation>(new G(
            g.getDWorkNumRef(iRowCoeff), g.getDWorkNumRef(iColCoeff), f, g.getInputNumRef(0), g.getOutputNumRef(0),
            g.getParamNumRef(0), g.getDWorkNumRef(iPts), g.getDWorkNumRef(iPixRange), q(qOutOffset), q(qNumPix),
            int32_t(kPlanes), q(qNumInPix), q(qNumOutPix), int32_t(numFill), q(qNumInRow), q(qNumInCol),
            q(qFirstRowInt), q(qFirstColInt), q(qLastRowInt), q(qLastColInt), uint8_t(oneBased)));
    };
    return rule == Rule::Bilinear ? make((CGInterpolationBiLinear*)nullptr) : make((CGInterpolationBiCubic*)nullptr);
}

template <class T, class I>
struct SimInterp {
    std::vector<T> in, out, fill, pts, pixRange, rowCoeff, colCoeff;
    std::unique_ptr<Interpolation<T, I>> interp;

    SimInterp(Rule rule, const std::vector<T>& image, const std::vector<T>& fills)
        : in(image), out(size_t(kOutRows * kOutCols * kPlanes), T(0)), fill(fills), pts(2 * kMaxRun, T(0)),
          pixRange(4, T(0)), rowCoeff(4, T(0)), colCoeff(4, T(0)) {
        InterpolationSetup<T> s;
        s.inputRef = ref(in);
        s.outputRef = ref(out);
        s.fillRef = ref(fill);
        s.ptsRef = ref(pts);
        s.pixRangeRef = ref(pixRange);
        s.numInRow = kInRows;
        s.numInCol = kInCols;
        s.numPlanes = kPlanes;
        s.numOutPix = kOutRows * kOutCols;
        if (rule == Rule::Nearest)
            interp.reset(new InterpolationNN<T, I>(s));
        else if (rule == Rule::Bilinear)
            interp.reset(new InterpolationBiLinear<T, I>(s, ref(rowCoeff), ref(colCoeff)));
        else
            interp.reset(new InterpolationBiCubic<T, I>(s, ref(rowCoeff), ref(colCoeff)));
        interp->setInputSize(kInRows, kInCols);
    }
    static DataRef<T>* ref(std::vector<T>& v) { return new DataRef<T>(v.data(), int32_t(v.size())); }
};

// Runs of input points (zero-based row, column pairs; the one-based tests
// add 1): a line entering and leaving the image, one wholly outside, one
// whose middle points are not numbers or leave the box between inside
// points, halves and integers, and an empty run.
std::vector<std::vector<double>> interpolationRuns() {
    const double nan = std::nan("");
    std::vector<std::vector<double>> runs;
    std::vector<double> line;
    for (int i = 0; i < 12; ++i) line.insert(line.end(), {-2.3 + 0.9 * i, -1.7 + 0.95 * i});
    runs.push_back(line);
    runs.push_back({-5, -5, -3.5, 20, 40, 2, 1e9, -1e9});
    runs.push_back({2.25, 3.5, nan, 4, 3, nan, nan, nan, 3.75, 4.5});
    runs.push_back({2.5, 2.5, 2.6, 3.1, -40, 3.2, 2.8, 1e30, 3.0, 3.3, 3.5, 3.5});
    runs.push_back({0, 0, 0.5, 0.5, 1, 1, 5.5, 7.5, 6, 8, 6.5, 8.5, -0.5, -0.49});
    runs.push_back({});
    return runs;
}

template <class T, class I>
void runInterpolation(Rule rule) {
    constexpr bool oneBased = std::is_same<I, int>::value;
    const int numFill = oneBased ? 1 : kPlanes;
    SCOPED_TRACE(std::string(rule == Rule::Nearest ? "nearest " : rule == Rule::Bilinear ? "bilinear " : "bicubic ") +
                 (oneBased ? "one-based" : "zero-based") + (std::is_same<T, float>::value ? " single" : " double"));
    std::vector<T> image(size_t(kInRows * kInCols * kPlanes));
    for (size_t k = 0; k < image.size(); ++k) image[k] = T(std::sin(0.37 * double(k)) * 100 + double(k) / 7);
    const std::vector<T> fills = numFill == 1 ? std::vector<T>{T(-3.25)} : std::vector<T>{T(-3.25), T(11.5)};
    SimInterp<T, I> sim(rule, image, fills);

    auto b = build(interpShape<T>(numFill), [&](LambdaGen& g) {
        std::unique_ptr<CGInterpolation> gen = makeInterpolation(rule, g, numFill, oneBased);
        gen->option = "Initialize";
        gen->constructInline(g);
        gen->option = "InterpolateOneLineInAllPlane";
        gen->constructInline(g);
    });
    auto& gen = *b.gen;
    put(gen.input(0), image);
    put(gen.rtp(0), fills);
    // The interior bounds as the top-level generator sets them.
    const int s = oneBased ? 1 : 0, m = rule == Rule::Nearest ? 0 : rule == Rule::Bilinear ? 1 : 2;
    std::vector<int32_t> state(qCount, 0);
    state[qNumInPix] = kInRows * kInCols;
    state[qNumOutPix] = kOutRows * kOutCols;
    state[qNumInRow] = kInRows;
    state[qNumInCol] = kInCols;
    state[qFirstRowInt] = s + m;
    state[qFirstColInt] = s + m;
    state[qLastRowInt] = kInRows + s - 1 - m;
    state[qLastColInt] = kInCols + s - 1 - m;

    const bool failedBefore = ::testing::Test::HasFailure();
    int outOffset = 0;
    for (const std::vector<double>& run : interpolationRuns()) {
        const int numPix = int(run.size() / 2);
        SCOPED_TRACE("run of " + std::to_string(numPix) + " at " + std::to_string(outOffset));
        std::vector<T> pts(2 * kMaxRun, T(0));
        for (size_t k = 0; k < run.size(); ++k) pts[k] = T(run[k] + s);
        sim.pts = pts;
        sim.interp->interpolateOneLineInAllPlane(numPix, outOffset);
        put(gen.dwork(iPts), pts);
        state[qOutOffset] = outOffset;
        state[qNumPix] = numPix;
        put(gen.dwork(iState), state);
        gen.step(0);
        expectSameBits(sim.pixRange, get<T>(gen.dwork(iPixRange)), "DW_PIXRANGE");
        expectSameValues(sim.out, get<T>(gen.output(0)), "output");
        expectSameValues(sim.pts, get<T>(gen.dwork(iPts)), "DW_PTS");
        if (rule != Rule::Nearest && numPix > 0) {
            expectSameValues(sim.rowCoeff, get<T>(gen.dwork(iRowCoeff)), "DW_ROWCOEFF");
            expectSameValues(sim.colCoeff, get<T>(gen.dwork(iColCoeff)), "DW_COLCOEFF");
        }
        outOffset += numPix;
        if (outOffset + kMaxRun > kOutRows * kOutCols) outOffset = 0;
    }
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
}

template <class T>
void runAllInterpolations() {
    for (Rule r : {Rule::Nearest, Rule::Bilinear, Rule::Bicubic}) {
        runInterpolation<T, int>(r);
        runInterpolation<T, unsigned int>(r);
    }
}

}  // namespace

TEST(WarpCodegenInterpolation, RunsMatchTheSimulationDouble) { runAllInterpolations<double>(); }
TEST(WarpCodegenInterpolation, RunsMatchTheSimulationSingle) { runAllInterpolations<float>(); }

namespace {

// Background runs and the whole image: plane p takes fill value p when
// there is one, else fill value 0; "FillAllPlanes" leaves outOffset at 0 and
// numPix at the output size.
template <class T>
void runFills(int numFill) {
    SCOPED_TRACE(std::to_string(numFill) + " fill values");
    std::vector<T> image(size_t(kInRows * kInCols * kPlanes), T(1));
    const std::vector<T> fills = numFill == 1 ? std::vector<T>{T(7.5)} : std::vector<T>{T(7.5), T(-0.25)};
    SimInterp<T, unsigned int> sim(Rule::Bilinear, image, fills);
    auto b = build(interpShape<T>(numFill), [&](LambdaGen& g) {
        std::unique_ptr<CGInterpolation> gen = makeInterpolation(Rule::Bilinear, g, numFill, false);
        F::IdxRef st = g.getDWorkIdxRef(iState);
        F::IdxRef mode = st[int(qFirstRowInt)];  // which routine this step runs
        g.beginIf(mode == 0, FL);
        gen->option = "FillOneLineInAllPlane";
        gen->constructInline(g);
        g.beginElse(FL);
        gen->option = "FillAllPlanes";
        gen->constructInline(g);
        g.endIf(FL);
    });
    auto& gen = *b.gen;
    put(gen.rtp(0), fills);
    std::vector<int32_t> state(qCount, 0);
    state[qNumOutPix] = kOutRows * kOutCols;
    struct Case {
        int mode, outOffset, numPix;
    };
    for (const Case& c : {Case{0, 3, 5}, Case{0, 17, 0}, Case{1, 9, 2}, Case{0, 39, 1}}) {
        if (c.mode == 0)
            sim.interp->fillOneLineInAllPlane(c.numPix, c.outOffset);
        else
            sim.interp->fillAllPlanes();
        state[qFirstRowInt] = c.mode;
        state[qOutOffset] = c.outOffset;
        state[qNumPix] = c.numPix;
        put(gen.dwork(iState), state);
        if (c.mode == 1) put(gen.output(0), std::vector<T>(size_t(kOutRows * kOutCols * kPlanes), T(0)));
        gen.step(0);
        expectSameBits(sim.out, get<T>(gen.output(0)), "output");
        const std::vector<int32_t> st = get<int32_t>(gen.dwork(iState));
        EXPECT_EQ(st[qOutOffset], c.mode == 1 ? 0 : c.outOffset);
        EXPECT_EQ(st[qNumPix], c.mode == 1 ? kOutRows * kOutCols : c.numPix);
    }
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
Record mapRecord(const MapConfig& c, const char* option, bool fromPort = false) {
    return record(mapShape<double>(9), [&](LambdaGen& g) {
        std::unique_ptr<CGMapBase> gen = makeGenerator(c, g, fromPort);
        gen->option = option;
        gen->constructInline(g);
    });
}

}  // namespace

TEST(WarpCodegenInterpolation, FillsMatchTheSimulation) {
    runFills<double>(1);
    runFills<double>(2);
    runFills<float>(2);
}

TEST(WarpCodegenMap, RoutineStructure) {
    const MapConfig affine{Kind::Affine, Form::Vector, false, true};
    const MapConfig projective{Kind::Projective, Form::Matrix, false, false};
    const MapConfig affineOn{Kind::Affine, Form::Matrix, true, true};
    const MapConfig projectiveOn{Kind::Projective, Form::Vector, true, true};

    // One "idx" per element read with the layout switch off, none with it on.
    EXPECT_EQ(countOf(mapRecord(affine, "IniMap").ir, "local idx\n"), 16u);
    EXPECT_EQ(countOf(mapRecord(projective, "IniMap").ir, "local idx\n"), 36u);
    EXPECT_EQ(countOf(mapRecord(affineOn, "IniMap").ir, "local idx\n"), 0u);
    EXPECT_EQ(countOf(mapRecord(projectiveOn, "IniMap").ir, "local idx\n"), 0u);

    EXPECT_EQ(mapRecord(affine, "Reset").ir, "function output\nend\nfunction init\nend\n");
    const std::string forced = mapRecord(affine, "ResetForced").ir;
    EXPECT_EQ(only(forced, "comment "), "Inverse the affine transformation matrix.");
    EXPECT_EQ(countOf(forced, "local tmp\n"), 3u);
    EXPECT_EQ(countOf(forced, "local normFactor\n"), 1u);
    const std::string fwd = mapRecord(projective, "TFormFwdAndQuantizeROI").ir;
    EXPECT_EQ(only(fwd, "comment "),
              "Transform and quantize ROIs.|Transform points and round their locations to integers.|Conver "
              "homogeneous coordinates to Cartesian coordinates.");
    EXPECT_EQ(only(fwd, "local ").rfind("i|idxInRow|idxInCol|idxOutRow|idxOutCol|u|v|w|fdt|row|col|", 0), 0u);
    const std::string rect = mapRecord(affine, "TFormFwdAndQuantizeROI").ir;
    EXPECT_EQ(only(rect, "comment "),
              "Transform and quantize ROIs.|Convert bounding box to points.|Transform points and round their "
              "locations to integers.");
    EXPECT_EQ(only(rect, "local ").rfind("idxRow|idxCol|zero|i|idxRow|idxCol|tmp|tmpOut|", 0), 0u);
    const std::string bdy = mapRecord(affine, "TFormFwdAndQuantizeImgBdy").ir;
    EXPECT_EQ(only(bdy, "comment "),
              "Transform and quantize image boundary.|Convert bounding box to points.|Transform points and round "
              "their locations to integers.");
    EXPECT_EQ(only(bdy, "local ").rfind("zero|idxRow|idxCol|i|idxRow|idxCol|tmp|tmpOut|", 0), 0u);
    EXPECT_EQ(mapRecord(affine, "NextTFormAndDataSetWithRewind").ir,
              "function output\nlocal isMore\ncomment Move to the next transformation matrix and next set of "
              "data.\nend\nfunction init\nend\n");
    const std::string invAffine = mapRecord(affine, "TFormInvLine").ir;
    EXPECT_EQ(only(invAffine, "comment "), "Apply (inverse) affine transformation to a string of pixels.");
    EXPECT_EQ(only(invAffine, "local "), "i|idxRow|idxCol|tmp|tmp");
    const std::string invProj = mapRecord(projectiveOn, "TFormInvLine").ir;
    EXPECT_EQ(only(invProj, "comment "),
              "Apply (inverse) projective transformation to a string of pixels.|Conver homogeneous coordinates to "
              "Cartesian coordinates.");
    EXPECT_EQ(only(invProj, "local "), "i|idxRow|idxCol|u|v|w|fdt|tmp|tmp|tmp");

    // An unknown option, also one that differs in letter case only: nothing
    // emitted, the line printed once.
    for (const char* bad : {"reset", "", "TFormInvLine "}) {
        const Record r = mapRecord(affine, bad);
        EXPECT_EQ(r.printed, "\nError: Invalid option in the generate() function.\n") << bad;
        EXPECT_EQ(r.ir, "function output\nend\nfunction init\nend\n") << bad;
    }
    EXPECT_EQ(mapRecord(affine, "Reset").printed, "");
}

// "IniMap" inverts at every request when the transform comes from a port or
// there are several; "ResetForced" only for one transform from the dialog.
TEST(WarpCodegenMap, InversionConditions) {
    const MapConfig c{Kind::Affine, Form::Vector, false, true};
    for (bool fromPort : {false, true})
        for (int numTForm : {1, 2})
            for (const char* option : {"IniMap", "ResetForced"}) {
                auto b = build(mapShape<double>(12), [&](LambdaGen& g) {
                    std::unique_ptr<CGMapBase> gen = makeGenerator(c, g, fromPort);
                    gen->option = option;
                    gen->constructInline(g);
                });
                put(b.gen->rtp(0), std::vector<double>{2, 0, 1, 0, 4, 3, 1, 0, 0, 0, 1, 0});
                put(b.gen->dwork(kInv), std::vector<double>(9, -7.0));
                std::vector<int32_t> state(sCount, 0);
                state[sNumTForm] = numTForm;
                state[sInIdxStart] = 3;
                put(b.gen->dwork(kState), state);
                b.gen->step(0);
                const bool inverts = std::string(option) == "IniMap" ? (fromPort || numTForm != 1)
                                                                      : (!fromPort && numTForm == 1);
                const std::vector<double> inv = get<double>(b.gen->dwork(kInv));
                const std::vector<double> want = inverts ? std::vector<double>{0.5, 0, -0.5, 0, 0.25, -0.75}
                                                         : std::vector<double>(6, -7.0);
                EXPECT_EQ(std::vector<double>(inv.begin(), inv.begin() + 6), want)
                    << option << " fromPort " << fromPort << " numTForm " << numTForm;
                const std::vector<int32_t> st = get<int32_t>(b.gen->dwork(kState));
                const bool resets = std::string(option) == "ResetForced";
                EXPECT_EQ(st[sInIdxStart], resets ? 0 : 3);
            }
}

// "TFormInvLine" of the approximated map: its locals in the order of
// declaration (the support routines declare theirs again), its comments, and
// the option dispatch it shares with the other maps.
TEST(WarpCodegenMap, ApproxRoutineStructure) {
    const MapConfig c{Kind::ProjectiveApprox, Form::Matrix, false, true};
    const std::string ir = mapRecord(c, "TFormInvLine").ir;
    const std::string point = "idxRow|idxCol|u|v|w|fdt";  // tformInvPoint at fixed positions
    const std::string check = "tmpVar|difRow|difCol|dis2|" + point + "|tmpVar|tmpVar";
    EXPECT_EQ(only(ir, "local "),
              "row|rowStart|rowEnd|numRowLeft|rowRange|idxRow|idxCol|u|v|w|fdt|tmpVar|isSearch4ValidRange|rslt1|"
              "rslt2|coeffRow1|coeffCol1|coeffRow2|coeffCol2|tmp|tmp|tmp|" +
                  point + "|" + point + "|tmp|tmp|tmp|tmp|" + check + "|" + check + "|u|v|w|fdt");
    const std::string conver = "Conver homogeneous coordinates to Cartesian coordinates.";
    const std::string checkComment = "Check if the approximation error is within tolerance.|" + conver;
    EXPECT_EQ(only(ir, "comment "),
              "Apply (inverse) approximated projective transformation to a string of pixels.|" + conver +
                  "|Seach for a rowRange such that quardratic approximation can be used to estimate the locations "
                  "of all pixels in this range within the tolerance.|" +
                  conver + "|" + conver + "|" + checkComment + "|" + checkComment + "|" + conver);
    // The other routines are the projective map's.
    EXPECT_EQ(countOf(mapRecord(c, "IniMap").ir, "local tmp\n"), 9u);
    const Record bad = mapRecord(c, "TFormInvline");
    EXPECT_EQ(bad.printed, "\nError: Invalid option in the generate() function.\n");
    EXPECT_EQ(bad.ir, "function output\nend\nfunction init\nend\n");
}

namespace {

// The weights of one coordinate x with floor k, from the generated code,
// against their closed forms (all exact in binary).
template <class T>
void runWeights() {
    SCOPED_TRACE((std::is_same<T, float>::value ? "single" : "double"));
    struct Case {
        Rule rule;
        double x;
        int k;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {Rule::Bilinear, 3.25, 3, {0.75, 0.25}},
        {Rule::Bilinear, 3, 3, {1, 0}},
        {Rule::Bilinear, -0.75, -1, {0.75, 0.25}},
        {Rule::Bicubic, 3, 3, {0, 1, 0, 0}},
        {Rule::Bicubic, 2.5, 2, {-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16}},
        {Rule::Bicubic, 3.25, 3, {-9.0 / 128, 111.0 / 128, 29.0 / 128, -3.0 / 128}},
        {Rule::Bicubic, -0.75, -1, {-9.0 / 128, 111.0 / 128, 29.0 / 128, -3.0 / 128}},
    };
    for (Rule rule : {Rule::Bilinear, Rule::Bicubic}) {
        // The coordinate's element and its floor sit in two state slots.
        auto b = build(interpShape<T>(1), [&](LambdaGen& g) {
            std::unique_ptr<CGInterpolation> gen = makeInterpolation(rule, g, 1, false);
            F::IdxRef st = g.getDWorkIdxRef(iState);
            static_cast<CGInterpolationBiLinearBiCubic&>(*gen).calcCoefficients(
                g.getDWorkNumRef(iPts), st[int(qOutOffset)], st[int(qNumPix)], g.getDWorkNumRef(iRowCoeff));
        });
        for (const Case& c : cases) {
            if (c.rule != rule) continue;
            std::vector<T> pts(2 * kMaxRun, T(0));
            pts[3] = T(c.x);
            put(b.gen->dwork(iPts), pts);
            std::vector<int32_t> state(qCount, 0);
            state[qOutOffset] = 3;
            state[qNumPix] = c.k;
            put(b.gen->dwork(iState), state);
            b.gen->step(0);
            const std::vector<T> w = get<T>(b.gen->dwork(iRowCoeff));
            for (size_t i = 0; i < c.want.size(); ++i)
                EXPECT_EQ(w[i], T(c.want[i])) << "x " << c.x << ", weight " << i;
        }
    }
}

}  // namespace

TEST(WarpCodegenInterpolation, WeightsHaveTheirClosedForms) {
    runWeights<double>();
    runWeights<float>();
}

TEST(WarpCodegenInterpolation, RoutineStructure) {
    auto rec = [](Rule rule, const char* option, bool oneBased = false) {
        return record(interpShape<double>(2), [&](LambdaGen& g) {
            std::unique_ptr<CGInterpolation> gen = makeInterpolation(rule, g, 2, oneBased);
            gen->option = option;
            gen->constructInline(g);
        });
    };
    const Record nn = rec(Rule::Nearest, "InterpolateOneLineInAllPlane");
    EXPECT_EQ(only(nn.ir, "comment "),
              "Use Nearest Neighbor interpolation algorithm to calculate the values for a string of pixels.|Find out "
              "the first foreground pixel.|Interpolate pixel values with indices checking.|Find out the last "
              "foreground pixel.|Interpolate pixel values without indices checking.|Interpolate pixel values with "
              "indices checking.");
    EXPECT_EQ(only(nn.ir, "local "),
              "idxPlane|iFillValue|idxOut|idxOutStart|idxPt|idxPtRow|idxPtCol|row|col|idxInStart|firstInterPixel|"
              "lastInterPixel|idxRow|idxCol|idxRow|idxCol");
    const Record bc = rec(Rule::Bicubic, "InterpolateOneLineInAllPlane");
    EXPECT_EQ(only(bc.ir, "comment "),
              "Use interpolation to calculate pixel values.|Find out the first foreground pixel.|Find out the last "
              "foreground pixel.|Calculate coefficients for bicubic interpolation.|Calculate coefficients for "
              "bicubic interpolation.");
    EXPECT_EQ(only(bc.ir, "local ").rfind("idxPlane|idxInput|idxOutput|idxOutputInFirstPlane|iStep|idxPt|idxPtRow|"
                                          "idxPtCol|idxPtEnd|idxStart|row|col|r|c|isPtInRange|firstWinRow|"
                                          "firstWinCol|colSum|winSum|",
                                          0),
              0u)
        << bc.ir;
    EXPECT_EQ(countOf(bc.ir, "local locDif\n"), 2u);
    EXPECT_EQ(countOf(bc.ir, "local curRow\nlocal curCol\nlocal iFillValue\n"), 1u);
    EXPECT_EQ(countOf(rec(Rule::Bilinear, "InterpolateOneLineInAllPlane").ir, "locDif"), 0u);
    const std::string fill = rec(Rule::Bilinear, "FillOneLineInAllPlane").ir;
    EXPECT_EQ(only(fill, "comment "), "Set a string of pixels to the background fill values.");
    EXPECT_EQ(only(fill, "local "), "idxPlane|iFillValue|idxOut|idxOutStart");
    EXPECT_EQ(rec(Rule::Nearest, "Initialize").ir, "function output\nend\nfunction init\nend\n");
    // An unknown option emits and prints nothing.
    for (const char* bad : {"initialize", "", "Reset"}) {
        const Record r = rec(Rule::Bicubic, bad);
        EXPECT_EQ(r.printed, "") << bad;
        EXPECT_EQ(r.ir, "function output\nend\nfunction init\nend\n") << bad;
    }
}
