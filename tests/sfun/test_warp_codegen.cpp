// Generated transform code of the geometric-transform block: every routine
// of the map generators, compiled and run on the same data as the
// simulation maps, must leave the same bits in every work vector; the
// structural facts of the routines (locals, comments, the invalid-option
// line) are read from the construction's record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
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

template <class T>
void expectSameBits(const std::vector<T>& want, const std::vector<T>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&want[i], &got[i], sizeof(T)))
            << what << "[" << i << "]: simulation " << want[i] << ", generated " << got[i];
}

enum class Kind { Affine, Projective };
enum class Form { Matrix, Vector };

// Work vectors of the map routines, in the order of the block shape below.
enum DW { kPts, kInv, kRoi, kVertices, kInBBox, kVerticesBdy, kCdt, kState };
// Generated-code variables kept in the int32 work vector "STATE" so that the
// test can set and read them.
enum St : int { sCol, sFirstRow, sLastRow, sFwdIdxStart, sInIdxStart, sNumTForm, sNumDataSet, sLenDataSet, sCount };

constexpr int kMaxRun = 12;

template <class T>
BlockShape mapShape(int numTFormValues) {
    BlockShape s;
    s.name = "warpmap";
    const int d = dtypeOf<T>();
    s.dworks = {data(d, {2 * kMaxRun}, "DW_PTS"),   data(d, {9}, "DW_INVTFORM"),  data(d, {16}, "DW_ROI"),
                data(kInt32, {16}, "DW_VERTICE"),    data(d, {4}, "DW_INBBOX"),    data(kInt32, {8}, "DW_VERTICEBDY"),
                data(d, {10}, "DW_CDTARRAY"),        data(kInt32, {sCount}, "STATE")};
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
    auto make = [&](auto* tag) {
        using G = std::remove_pointer_t<decltype(tag)>;
        return std::unique_ptr<CGMapBase>(new G(
            static_cast<const F&>(g), isTFormFromPort, c.isROIRect, g.getDWorkNumRef(kRoi), g.getDWorkNumRef(kPts),
            g.getDWorkIdxRef(kVertices), g.getParamNumRef(0), g.getDWorkNumRef(kInv), g.getDWorkNumRef(kInBBox),
            g.getDWorkIdxRef(kVerticesBdy), st[int(sFwdIdxStart)], st[int(sInIdxStart)], g.getDWorkNumRef(kCdt), st[int(sCol)],
            st[int(sFirstRow)], st[int(sLastRow)], st[int(sNumTForm)], st[int(sNumDataSet)], st[int(sLenDataSet)],
            uint8_t(c.oneBased ? 1 : 0)));
    };
    if (c.kind == Kind::Affine)
        return c.form == Form::Matrix ? make((CGMapAffineMatrix*)nullptr) : make((CGMapAffineVector*)nullptr);
    return c.form == Form::Matrix ? make((CGMapProjectiveMatrix*)nullptr) : make((CGMapProjectiveVector*)nullptr);
}

// Where logical element k of transform t is stored, from the layouts'
// meaning: one-based, one transform per row of a numTForm-row table of the
// 3x2 (3x3) matrix applied to [col row 1] stored column by column;
// zero-based matrix: the 2x3 (3x3) matrix applied to [row col 1]' column by
// column; zero-based vector: the values of each transform row by row.
int position(const MapConfig& c, int numTForm, int t, int k) {
    const bool proj = c.kind == Kind::Projective;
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

// The simulation's map of the same kind and form, over copies of the data.
template <class T, class I>
struct SimMap {
    std::vector<T> tform, inv, roi, inBBox, cdt, pts;
    std::vector<int32_t> vertices, verticesBdy;
    std::unique_ptr<MapBase<T, I>> map;

    SimMap(const MapConfig& c, const std::vector<T>& tf, const std::vector<T>& roi0, const std::vector<T>& box,
           int numTForm, int numROI, int lenROI)
        : tform(tf), inv(9, T(-7)), roi(roi0), inBBox(box), cdt(10, T(0)), pts(2 * kMaxRun, T(0)),
          vertices(16, 0), verticesBdy(8, 0) {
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
        if (c.kind == Kind::Affine)
            map = c.form == Form::Matrix ? mk<MapAffineMatrix<T, I>>(s) : mk<MapAffineVector<T, I>>(s);
        else
            map = c.form == Form::Matrix ? mk<MapProjectiveMatrix<T, I>>(s) : mk<MapProjectiveVector<T, I>>(s);
    }
    template <class M>
    static std::unique_ptr<MapBase<T, I>> mk(const MapSetup<T>& s) {
        return std::unique_ptr<MapBase<T, I>>(new M(s));
    }
    static DataRef<T>* ref(std::vector<T>& v) { return new DataRef<T>(v.data(), int32_t(v.size())); }
};

// One layer as the block's code takes it: invert, map a run back, map the
// image boundary and the region forward, move to the next transform and
// region. Two steps walk both transforms and both regions.
template <class T, class I>
void runMapRoutines(const MapConfig& c) {
    SCOPED_TRACE(std::string(c.kind == Kind::Affine ? "affine " : "projective ") +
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

    const bool failedBefore = ::testing::Test::HasFailure();
    SimMap<T, I> sim(c, tf, roi, box, numTForm, numROI, lenROI);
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
    put(gen.dwork(kState), state);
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
    }
    if (!failedBefore && ::testing::Test::HasFailure()) ADD_FAILURE() << b.source;
}

std::vector<MapConfig> allMapConfigs() {
    std::vector<MapConfig> v;
    for (Kind k : {Kind::Affine, Kind::Projective})
        for (Form f : {Form::Matrix, Form::Vector})
            for (bool one : {false, true})
                for (bool rect : {true, false}) v.push_back({k, f, one, rect});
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
