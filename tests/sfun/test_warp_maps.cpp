// Transform maps of the geometric-transform block: inversion, forward mapping
// with rounding, the image-boundary checks and the inverse mapping of a
// column run (exact and approximated), for every class and instance.
//
// Two references: the block's steps written out in T (results must agree bit
// for bit; this is what the generated code repeats), and the plain formulas
// in long double (agreement within a tolerance explained at each check).
// Transforms are stored from the layouts' meaning (position below), not from
// the kernels' index tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "warp/maps.h"

namespace {

using ld = long double;
using Logical = std::array<ld, 9>;  // L0..L8 (affine: L0..L5)

template <class T_, class I_>
struct Inst {
    using T = T_;
    using I = I_;
};
template <class T>
class MapTest : public ::testing::Test {};
using Instances = ::testing::Types<Inst<double, int>, Inst<double, unsigned int>, Inst<float, int>,
                                   Inst<float, unsigned int>>;
TYPED_TEST_SUITE(MapTest, Instances);

enum class Kind { Affine, Projective, Approx };
enum class Form { Matrix, Vector };

template <class T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
template <class T>
ld eps() {
    return std::numeric_limits<T>::epsilon();
}

// Where logical element k of transform t lies among the stored values.
// Logical: row' = L0·row + L1·col + L2, col' = L3·row + L4·col + L5
// (projective: numerators over L6·row + L7·col + L8).
//  - one-based: a 3x2 (3x3) matrix M applied to row vectors [col row 1],
//    stored column by column; several transforms are the rows of a
//    numTForm x 6 (x 9) table stored column by column. col' is the first
//    output (column 1 of M), row' the second, W the third;
//  - zero-based matrix: a 2x3 (3x3) matrix applied to column vectors
//    [row col 1]', stored column by column;
//  - zero-based vector: 6 (9) values per transform, the matrix row by row.
int position(bool oneBased, Form form, bool projective, int numTForm, int t, int k) {
    if (oneBased) {
        static const int r[9] = {2, 1, 3, 2, 1, 3, 2, 1, 3};  // 1: col, 2: row, 3: constant
        static const int c[9] = {2, 2, 2, 1, 1, 1, 3, 3, 3};  // 1: col', 2: row', 3: W
        return ((c[k] - 1) * 3 + (r[k] - 1)) * numTForm + t;
    }
    if (form == Form::Matrix) return (k % 3) * (projective ? 3 : 2) + k / 3;
    return t * (projective ? 9 : 6) + k;
}

template <class T>
ld rd(T v) {
    return static_cast<ld>(v);
}

// Work vectors of one map, with sentinels where nothing should be written.
template <class T>
struct Buffers {
    std::vector<T> tform;
    std::vector<T> inv = std::vector<T>(9, T(-7));
    std::vector<T> roi = std::vector<T>(16, T(0));
    std::vector<T> pts = std::vector<T>(4000, T(-5));
    std::vector<T> bbox = std::vector<T>(4, T(0));
    std::vector<T> cdt = std::vector<T>(10, T(0));
    std::vector<T> coeff = std::vector<T>(6, T(0));
    std::vector<int32_t> vertices = std::vector<int32_t>(32, -99);
    std::vector<int32_t> bdy = std::vector<int32_t>(8, -99);
};

template <class T>
DataRef<T>* borrow(std::vector<T>& v) {
    return new DataRef<T>(v.data(), int32_t(v.size()));
}

struct Options {
    Kind kind = Kind::Affine;
    Form form = Form::Vector;
    int numTForm = 1;
    bool fromPort = false;
    bool wholeImage = false;
    bool isROIRect = true;
    int numROI = 1;
    int lenROI = 4;
    int32_t rowRange = 0;
    double tolerance = 0;
};

template <class T, class I>
std::unique_ptr<MapBase<T, I>> makeMap(Buffers<T>& b, const Options& o) {
    MapSetup<T> s;
    s.isTFormFromPort = o.fromPort;
    s.ptsRef = borrow(b.pts);
    s.tformRef = borrow(b.tform);
    s.invTFormRef = borrow(b.inv);
    s.inBBoxRef = borrow(b.bbox);
    s.verticesBdy = b.bdy.data();
    s.cdtArrayRef = borrow(b.cdt);
    s.numTForm = o.numTForm;
    if (o.wholeImage) {
        s.roiRef = s.inBBoxRef;
        s.vertices = b.bdy.data();
    } else {
        s.roiRef = borrow(b.roi);
        s.vertices = b.vertices.data();
        s.isROIRect = o.isROIRect;
        s.numROI = o.numROI;
        s.lenROI = o.lenROI;
    }
    const bool matrix = o.form == Form::Matrix;
    switch (o.kind) {
    case Kind::Affine:
        if (matrix) return std::make_unique<MapAffineMatrix<T, I>>(s);
        return std::make_unique<MapAffineVector<T, I>>(s);
    case Kind::Projective:
        if (matrix) return std::make_unique<MapProjectiveMatrix<T, I>>(s);
        return std::make_unique<MapProjectiveVector<T, I>>(s);
    case Kind::Approx:
        if (matrix)
            return std::make_unique<MapProjectiveApproxMatrix<T, I>>(s, o.rowRange, T(o.tolerance), borrow(b.coeff));
        return std::make_unique<MapProjectiveApproxVector<T, I>>(s, o.rowRange, T(o.tolerance), borrow(b.coeff));
    }
    return nullptr;
}

// Stores the transforms Ls, each rounded to T, in the layout of the instance.
template <class T>
std::vector<T> store(bool oneBased, Form form, bool projective, const std::vector<Logical>& Ls) {
    const int n = projective ? 9 : 6, count = int(Ls.size());
    std::vector<T> v(size_t(n * count), T(0));
    for (int t = 0; t < count; ++t)
        for (int k = 0; k < n; ++k) v[size_t(position(oneBased, form, projective, count, t, k))] = T(Ls[size_t(t)][size_t(k)]);
    return v;
}

// The logical inverse as the instance leaves it in DW_INVTFORM: one transform
// laid out like a single matrix.
template <class T>
std::array<T, 9> storedInverse(const Buffers<T>& b, bool oneBased, Form form, bool projective) {
    std::array<T, 9> I{};
    for (int k = 0; k < (projective ? 9 : 6); ++k) I[size_t(k)] = b.inv[size_t(position(oneBased, form, projective, 1, 0, k))];
    return I;
}

// Well-conditioned transforms: near-identity linear part, translations of
// tens of pixels, mild perspective. Values are those of T.
template <class T>
Logical randomTransform(std::mt19937& rng, bool projective) {
    std::uniform_real_distribution<double> u(-1, 1);
    Logical L{};
    L[0] = 1 + 0.2 * u(rng);
    L[1] = 0.2 * u(rng);
    L[2] = 40 * u(rng);
    L[3] = 0.2 * u(rng);
    L[4] = 1 + 0.2 * u(rng);
    L[5] = 40 * u(rng);
    if (projective) {
        L[6] = 1e-4 * u(rng);
        L[7] = 1e-4 * u(rng);
        L[8] = 1 + 0.1 * u(rng);
    }
    for (auto& x : L) x = rd(T(x));
    return L;
}

// The block's steps, in T.
template <class T>
std::array<T, 9> stepInverse(const Logical& Lld, bool projective) {
    T L[9];
    for (int k = 0; k < 9; ++k) L[k] = T(Lld[size_t(k)]);
    std::array<T, 9> I{};
    auto dop = [](T a, T b, T c, T d) {
        T x = a * b;
        T y = c * d;
        return T(x - y);
    };
    if (!projective) {
        T s1 = L[0] * L[4];
        T nf = L[1] * L[3];
        s1 = s1 - nf;
        T unit = 1;
        nf = unit / s1;
        I[0] = L[4];
        I[0] = I[0] * nf;
        I[3] = -L[3];
        I[3] = I[3] * nf;
        I[1] = -L[1];
        I[1] = I[1] * nf;
        I[4] = L[0];
        I[4] = I[4] * nf;
        I[2] = dop(L[1], L[5], L[2], L[4]);
        I[2] = I[2] * nf;
        I[5] = dop(L[2], L[3], L[0], L[5]);
        I[5] = I[5] * nf;
        return I;
    }
    I[0] = dop(L[4], L[8], L[5], L[7]);
    I[3] = dop(L[5], L[6], L[3], L[8]);
    I[6] = dop(L[3], L[7], L[4], L[6]);
    I[1] = dop(L[2], L[7], L[1], L[8]);
    I[4] = dop(L[0], L[8], L[2], L[6]);
    I[7] = dop(L[1], L[6], L[0], L[7]);
    I[2] = dop(L[1], L[5], L[2], L[4]);
    I[5] = dop(L[2], L[3], L[0], L[5]);
    I[8] = dop(L[0], L[4], L[1], L[3]);
    return I;
}

// (a·p + b·q) + c in T, the order of every homogeneous component.
template <class T>
T stepComponent(T p, T q, T a, T b, T c) {
    T s = p * a;
    T t = q * b;
    s = s + t;
    return s + c;
}

// Forward mapping of one point in T, then floor(v + 0.5) in double; false
// for a zero third coordinate.
template <class T>
bool stepForward(const Logical& Lld, bool projective, T p, T q, int32_t* out) {
    T L[9];
    for (int k = 0; k < 9; ++k) L[k] = T(Lld[size_t(k)]);
    T row = stepComponent(p, q, L[0], L[1], L[2]);
    T col = stepComponent(p, q, L[3], L[4], L[5]);
    if (projective) {
        T w = stepComponent(p, q, L[6], L[7], L[8]);
        if (w == T(0)) return false;
        T unit = 1;
        T r = unit / w;
        row = row * r;
        col = col * r;
    }
    out[0] = cg_index_nearest(double(row));
    out[1] = cg_index_nearest(double(col));
    return true;
}

// Plain mapping in long double.
std::array<ld, 2> mapLD(const Logical& L, bool projective, ld p, ld q) {
    ld row = L[0] * p + L[1] * q + L[2], col = L[3] * p + L[4] * q + L[5];
    if (projective) {
        ld w = L[6] * p + L[7] * q + L[8];
        row /= w;
        col /= w;
    }
    return {row, col};
}

const Kind kKinds[] = {Kind::Affine, Kind::Projective, Kind::Approx};

TYPED_TEST(MapTest, InversionOfEveryTransformMatchesTheStepsAndInvertsTheMapping) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    std::mt19937 rng(11);
    for (Kind kind : kKinds) {
        const bool projective = kind != Kind::Affine;
        for (Form form : {Form::Matrix, Form::Vector}) {
            for (bool fromPort : {false, true}) {
                SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " form " << int(form) << " port " << fromPort);
                const int numTForm = form == Form::Matrix ? 1 : 3;
                std::vector<Logical> Ls;
                for (int t = 0; t < numTForm; ++t) Ls.push_back(randomTransform<T>(rng, projective));
                Buffers<T> b;
                b.tform = store<T>(oneBased, form, projective, Ls);
                Options o;
                o.kind = kind;
                o.form = form;
                o.numTForm = numTForm;
                o.fromPort = fromPort;
                auto map = makeMap<T, I>(b, o);
                // Only a single transform from the dialog is inverted at once.
                const bool invertedAtOnce = numTForm == 1 && !fromPort;
                EXPECT_EQ(!sameBits(b.inv[4], T(-7)), invertedAtOnce);

                for (int t = 0; t < numTForm; ++t) {
                    map->iniMap();
                    const auto got = storedInverse(b, oneBased, form, projective);
                    const auto want = stepInverse<T>(Ls[size_t(t)], projective);
                    for (int k = 0; k < (projective ? 9 : 6); ++k)
                        EXPECT_TRUE(sameBits(got[size_t(k)], want[size_t(k)])) << "t " << t << " k " << k;
                    // Applied after the transform, the inverse gives the point
                    // back. The matrices are near the identity (condition below
                    // 2) and the coordinates below 200, so a few dozen roundings
                    // of size eps·200 bound the error.
                    for (ld p : {0.0L, 17.0L, 150.0L})
                        for (ld q : {3.0L, 90.0L}) {
                            const auto fwd = mapLD(Ls[size_t(t)], projective, p, q);
                            Logical inv{};
                            for (int k = 0; k < 9; ++k) inv[size_t(k)] = rd(got[size_t(k)]);
                            const auto back = mapLD(inv, projective, fwd[0], fwd[1]);
                            EXPECT_NEAR(double(back[0]), double(p), double(64 * eps<T>() * 200));
                            EXPECT_NEAR(double(back[1]), double(q), double(64 * eps<T>() * 200));
                        }
                    map->nextTFormAndDataSetWithRewind();
                }
            }
        }
    }
}

TYPED_TEST(MapTest, SpecialInversesAreNotDetected) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    Options o;
    o.form = Form::Matrix;
    {
        // Identity: the linear part's off-diagonal zeros come out negative.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Matrix, false, {Logical{1, 0, 0, 0, 1, 0}});
        auto map = makeMap<T, I>(b, o);
        const auto got = storedInverse(b, oneBased, Form::Matrix, false);
        const T want[6] = {1, T(-0.0), 0, T(-0.0), 1, 0};
        for (int k = 0; k < 6; ++k) EXPECT_TRUE(sameBits(got[size_t(k)], want[k])) << k;
    }
    {
        // A zero determinant: an infinite normalisation, no finite result.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Matrix, false, {Logical{1, 2, 0, 2, 4, 0}});
        auto map = makeMap<T, I>(b, o);
        const auto got = storedInverse(b, oneBased, Form::Matrix, false);
        for (int k = 0; k < 6; ++k) EXPECT_FALSE(std::isfinite(got[size_t(k)])) << k;
    }
    {
        // A singular projective matrix keeps its adjugate (rank one).
        Buffers<T> b;
        const Logical L{1, 2, 3, 2, 4, 6, 0, 1, 1};
        b.tform = store<T>(oneBased, Form::Matrix, true, {L});
        o.kind = Kind::Projective;
        auto map = makeMap<T, I>(b, o);
        const auto got = storedInverse(b, oneBased, Form::Matrix, true);
        const ld adj[9] = {4 * 1 - 6 * 1, 3 * 1 - 2 * 1, 2 * 6 - 3 * 4, 6 * 0 - 2 * 1, 1 * 1 - 3 * 0,
                           3 * 2 - 1 * 6, 2 * 1 - 4 * 0, 2 * 0 - 1 * 1, 1 * 4 - 2 * 2};
        for (int k = 0; k < 9; ++k) EXPECT_EQ(rd(got[size_t(k)]), adj[k]) << k;
    }
}

TYPED_TEST(MapTest, ForwardMappingRoundsLikeTheStepsAndThePlainFormula) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-10, 600);
    for (Kind kind : kKinds) {
        const bool projective = kind != Kind::Affine;
        const Logical L = randomTransform<T>(rng, projective);
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Matrix, projective, {L});
        Options o;
        o.kind = kind;
        o.form = Form::Matrix;
        auto map = makeMap<T, I>(b, o);
        std::vector<T> pts(2 + 2 * 20);
        for (auto& v : pts) v = T(coord(rng));
        DataRef<T> points(pts.data(), int32_t(pts.size()));
        std::vector<int32_t> out(2 * 21, -99);
        ASSERT_TRUE(map->tformFwdAndQuantize(&points, 2, 20, out.data(), 1));
        EXPECT_EQ(out[0], -99);
        EXPECT_EQ(out[1], -99);
        for (int i = 0; i < 20; ++i) {
            const T p = pts[size_t(2 + 2 * i)], q = pts[size_t(3 + 2 * i)];
            int32_t want[2];
            ASSERT_TRUE(stepForward(L, projective, p, q, want));
            EXPECT_EQ(out[size_t(2 + 2 * i)], want[0]) << i;
            EXPECT_EQ(out[size_t(3 + 2 * i)], want[1]) << i;
            // The exact value rounds to the same pixel unless it lies within
            // the few roundings of the steps (32·eps·1000, the values staying
            // below 1000) of a half.
            const auto exact = mapLD(L, projective, rd(p), rd(q));
            const ld margin = 32 * eps<T>() * 1000;
            for (int a = 0; a < 2; ++a) {
                const ld v = exact[size_t(a)], toHalf = std::fabs(v + 0.5L - std::floor(v + 0.5L));
                if (toHalf > margin && toHalf < 1 - margin) {
                    EXPECT_EQ(out[size_t(2 + 2 * i + a)], int32_t(std::floor(v + 0.5L))) << i << " " << a;
                }
            }
        }
        // A count of zero writes nothing and succeeds.
        std::vector<int32_t> none(2, -99);
        EXPECT_TRUE(map->tformFwdAndQuantize(&points, 0, 0, none.data(), 0));
        EXPECT_EQ(none, std::vector<int32_t>(2, -99));
    }
}

TYPED_TEST(MapTest, QuantizationRoundsHalvesUpAndClampsTheRest) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // (An infinite coordinate would meet 0·inf = NaN in the other
    // component; huge finite ones show the clamping.)
    std::vector<T> pts = {T(2.5), T(-2.5), T(-0.5), T(1.5), nan, nan, T(1e12), T(-1e12), T(-0.51), T(0.49)};
    const int32_t want[] = {3, -2, 0, 2, CG_INDEX_MIN, CG_INDEX_MIN, CG_INDEX_MAX, CG_INDEX_MIN, -1, 0};
    for (Kind kind : {Kind::Affine, Kind::Projective}) {
        const bool projective = kind == Kind::Projective;
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, projective, {Logical{1, 0, 0, 0, 1, 0, 0, 0, 1}});
        Options o;
        o.kind = kind;
        auto map = makeMap<T, I>(b, o);
        DataRef<T> points(pts.data(), int32_t(pts.size()));
        std::vector<int32_t> out(10);
        EXPECT_TRUE(map->tformFwdAndQuantize(&points, 0, 5, out.data(), 0));
        for (int i = 0; i < 10; ++i) EXPECT_EQ(out[size_t(i)], want[i]) << i;
    }
}

TYPED_TEST(MapTest, ImageBoundaryAtInfinityStopsAtTheCorner) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const T b0 = oneBased ? 1 : 0;
    const T corners[4][2] = {{b0, b0}, {b0, b0 + 6}, {b0 + 4, b0 + 6}, {b0 + 4, b0}};
    for (int k = 0; k < 4; ++k) {
        // W = (row − row_k) + (col − col_k): zero at corner k only.
        const Logical L{1, 0, 0, 0, 1, 0, 1, 1, -rd(corners[k][0]) - rd(corners[k][1])};
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, true, {L});
        Options o;
        o.kind = Kind::Projective;
        o.wholeImage = true;
        auto map = makeMap<T, I>(b, o);
        map->setInputBBox(5, 7);
        EXPECT_FALSE(map->tformFwdAndQuantizeImgBdy()) << k;
        for (int c = 0; c < 4; ++c) {
            int32_t want[2] = {-99, -99};
            if (c < k) stepForward(L, true, corners[c][0], corners[c][1], want);
            EXPECT_EQ(b.bdy[size_t(2 * c)], want[0]) << k << " " << c;
            EXPECT_EQ(b.bdy[size_t(2 * c + 1)], want[1]) << k << " " << c;
        }
    }
    if (!oneBased) {
        // W = −0 at the corner (0, 0): a negative zero counts as zero.
        const Logical L{1, 0, 0, 0, 1, 0, -1, -1, -0.0L};
        Buffers<T> b;
        b.tform = store<T>(false, Form::Vector, true, {L});
        Options o;
        o.kind = Kind::Projective;
        auto map = makeMap<T, I>(b, o);
        map->setInputBBox(5, 7);
        EXPECT_FALSE(map->tformFwdAndQuantizeImgBdy());
    }
}

// The projective transform that maps the four corners src to dst, solved in
// long double (h8 = 1).
Logical homography(const ld src[4][2], const ld dst[4][2]) {
    ld A[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const ld p = src[i][0], q = src[i][1], P = dst[i][0], Q = dst[i][1];
        const ld r1[9] = {p, q, 1, 0, 0, 0, -P * p, -P * q, P};
        const ld r2[9] = {0, 0, 0, p, q, 1, -Q * p, -Q * q, Q};
        std::copy(r1, r1 + 9, A[2 * i]);
        std::copy(r2, r2 + 9, A[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        int piv = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        std::swap(A[c], A[piv]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const ld f = A[r][c] / A[c][c];
            for (int k = c; k < 9; ++k) A[r][k] -= f * A[c][k];
        }
    }
    Logical L{};
    for (int k = 0; k < 8; ++k) L[size_t(k)] = A[k][8] / A[k][k];
    L[8] = 1;
    return L;
}

TYPED_TEST(MapTest, FoldedImageBoundaryIsRejected) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const ld b0 = oneBased ? 1 : 0;
    const ld src[4][2] = {{b0, b0}, {b0, b0 + 10}, {b0 + 10, b0 + 10}, {b0 + 10, b0}};
    struct Case {
        const char* what;
        ld dst[4][2];
        bool ok;
    } cases[] = {
        {"convex", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},
        {"P2P3 crosses P0P1", {{0, 0}, {0, 10}, {10, 0}, {-1, 5}}, false},
        {"P3 rounds onto P0P1: touching", {{0, 0}, {0, 10}, {10, 0}, {0.4L, 5}}, true},
        {"P2P3 ends short of P0P1", {{0, 0}, {0, 10}, {10, 0}, {1, 5}}, true},
        {"P0P1 parallel to P2P3, P1P2 crosses P3P0", {{0, 0}, {0, 10}, {10, 0}, {10, 10}}, false},
    };
    for (const Case& c : cases) {
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, true, {homography(src, c.dst)});
        Options o;
        o.kind = Kind::Projective;
        o.wholeImage = true;
        auto map = makeMap<T, I>(b, o);
        map->setInputBBox(11, 11);
        EXPECT_EQ(map->tformFwdAndQuantizeImgBdy(), c.ok) << c.what;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(b.bdy[size_t(2 * k)], int32_t(std::floor(c.dst[k][0] + 0.5L))) << c.what;
            EXPECT_EQ(b.bdy[size_t(2 * k + 1)], int32_t(std::floor(c.dst[k][1] + 0.5L))) << c.what;
        }
    }
    {
        // All corners on one line (a singular transform): parallel edges.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, true, {Logical{1, 1, 0, 1, 1, 0, 0, 0, 1}});
        Options o;
        o.kind = Kind::Projective;
        auto map = makeMap<T, I>(b, o);
        map->setInputBBox(11, 11);
        EXPECT_TRUE(map->tformFwdAndQuantizeImgBdy());
    }
    {
        // An affine map never reports, whatever its coefficients.
        const ld nan = std::numeric_limits<ld>::quiet_NaN();
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, false, {Logical{nan, 1, 0, 0, -1, 0}});
        auto map = makeMap<T, I>(b, Options());
        map->setInputBBox(11, 11);
        EXPECT_TRUE(map->tformFwdAndQuantizeImgBdy());
        EXPECT_EQ(b.bdy[0], CG_INDEX_MIN);
    }
}

TYPED_TEST(MapTest, RegionsAndTransformsAdvanceAndWrap) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const Logical id{1, 0, 0, 0, 1, 0};
    {
        // Two rectangles (r, c, h, w) under three transforms.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, false, {id, id, id});
        const T rects[8] = {2, 3, 4, 5, 10, 11, 1, 1};
        std::copy(rects, rects + 8, b.roi.begin());
        Options o;
        o.numTForm = 3;
        o.numROI = 2;
        auto map = makeMap<T, I>(b, o);
        const int32_t step = oneBased ? 1 : 6;
        const int32_t tformOffsets[] = {0, step, 2 * step, 0};
        const int32_t roiOffsets[] = {0, 4, 0, 4};
        const std::vector<int32_t> corners[2] = {{2, 3, 2, 7, 5, 7, 5, 3}, {10, 11, 10, 11, 10, 11, 10, 11}};
        for (int layer = 0; layer < 4; ++layer) {
            EXPECT_EQ(map->tformOffset, tformOffsets[layer]);
            EXPECT_EQ(map->roiOffset, roiOffsets[layer]);
            map->iniMap();
            map->tformFwdAndQuantizeROI();
            EXPECT_EQ(std::vector<int32_t>(b.vertices.begin(), b.vertices.begin() + 8), corners[layer % 2]);
            map->nextTFormAndDataSetWithRewind();
        }
        map->resetOffsets();
        EXPECT_EQ(map->tformOffset, 0);
        EXPECT_EQ(map->roiOffset, 0);
    }
    {
        // Two triangles: vertices straight from the region data.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, false, {id});
        const T tri[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::copy(tri, tri + 12, b.roi.begin());
        Options o;
        o.isROIRect = false;
        o.numROI = 2;
        o.lenROI = 3;
        auto map = makeMap<T, I>(b, o);
        for (int layer = 0; layer < 3; ++layer) {
            map->tformFwdAndQuantizeROI();
            const int first = layer % 2 == 0 ? 1 : 7;
            for (int k = 0; k < 6; ++k) EXPECT_EQ(b.vertices[size_t(k)], first + k) << layer;
            EXPECT_EQ(b.vertices[6], -99);
            map->nextTFormAndDataSetWithRewind();
        }
    }
    {
        // Whole image: the region is the input box, one object with it.
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, false, {Logical{1, 0, 100, 0, 1, 200}});
        Options o;
        o.wholeImage = true;
        auto map = makeMap<T, I>(b, o);
        EXPECT_EQ(map->roiRef, map->inBBoxRef);
        map->setInputBBox(480, 640);
        const T o0 = oneBased ? 1 : 0;
        EXPECT_EQ(b.bbox, (std::vector<T>{o0, o0, 480, 640}));
        map->tformFwdAndQuantizeROI();
        const int32_t r0 = int32_t(o0) + 100, c0 = int32_t(o0) + 200;
        EXPECT_EQ(b.bdy, (std::vector<int32_t>{r0, c0, r0, c0 + 639, r0 + 479, c0 + 639, r0 + 479, c0}));
        // The map is destroyed here and frees the shared box object once.
    }
}

// Exact inverse mapping of a run: the block's steps in T.
template <class T>
std::vector<T> stepRun(const std::array<T, 9>& I, bool projective, int32_t col, int32_t firstRow, int32_t lastRow) {
    const T p0 = T(firstRow), q0 = T(col);
    std::vector<T> pts;
    if (!projective) {
        T row = stepComponent(p0, q0, I[0], I[1], I[2]);
        T c = stepComponent(p0, q0, I[3], I[4], I[5]);
        pts = {row, c};
        for (int32_t k = 1; k <= lastRow - firstRow; ++k) {
            row = row + I[0];
            c = c + I[3];
            pts.push_back(row);
            pts.push_back(c);
        }
        return pts;
    }
    T u = stepComponent(p0, q0, I[0], I[1], I[2]);
    T v = stepComponent(p0, q0, I[3], I[4], I[5]);
    T w = stepComponent(p0, q0, I[6], I[7], I[8]);
    for (int32_t k = 0; k <= lastRow - firstRow; ++k) {
        T unit = 1;
        T r = unit / w;
        T a = u;
        a = a * r;
        T c = v;
        c = c * r;
        pts.push_back(a);
        pts.push_back(c);
        u = u + I[0];
        v = v + I[3];
        w = w + I[6];
    }
    return pts;
}

TYPED_TEST(MapTest, InverseMappingOfARunAccumulatesLikeTheSteps) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    std::mt19937 rng(7);
    for (Kind kind : {Kind::Affine, Kind::Projective}) {
        const bool projective = kind == Kind::Projective;
        const Logical L = randomTransform<T>(rng, projective);
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Vector, projective, {L});
        Options o;
        o.kind = kind;
        auto map = makeMap<T, I>(b, o);
        const auto inv = storedInverse(b, oneBased, Form::Vector, projective);
        Logical invLD{};
        for (int k = 0; k < 9; ++k) invLD[size_t(k)] = rd(inv[size_t(k)]);
        const int32_t runs[][3] = {{7, 3, 3}, {1, 0, 499}, {250, -20, 130}, {40, 1000, 1999}};
        for (const auto& run : runs) {
            const int32_t col = run[0], first = run[1], last = run[2];
            std::fill(b.pts.begin(), b.pts.end(), T(-5));
            map->tformInvLine(col, first, last);
            EXPECT_EQ(b.cdt[0], T(first));
            EXPECT_EQ(b.cdt[1], T(col));
            const auto want = stepRun(inv, projective, col, first, last);
            for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(sameBits(b.pts[i], want[i])) << first << " " << i;
            EXPECT_TRUE(sameBits(b.pts[want.size()], T(-5)));
            // Against the plain inverse at each pixel: pixel k carries k
            // rounded additions of values below 5000 (and a division), so
            // (k + 8)·4·eps·5000 bounds the accumulated error.
            for (int32_t k = 0; k <= last - first; ++k) {
                const auto exact = mapLD(invLD, projective, first + k, col);
                const double tol = double((k + 8) * 4 * eps<T>() * 5000);
                EXPECT_NEAR(double(b.pts[size_t(2 * k)]), double(exact[0]), tol) << k;
                EXPECT_NEAR(double(b.pts[size_t(2 * k + 1)]), double(exact[1]), tol) << k;
            }
        }
        // An empty run: the affine map still writes its first location (as
        // the generated code does), the projective map nothing.
        std::fill(b.pts.begin(), b.pts.end(), T(-5));
        map->tformInvLine(3, 10, 9);
        EXPECT_EQ(sameBits(b.pts[0], T(-5)), projective);
        EXPECT_TRUE(sameBits(b.pts[2], T(-5)));
    }
}

// A projective transform whose inverse bends the runs strongly: W changes by
// 25% across 300 rows.
template <class T>
Logical curvedTransform() {
    Logical L{0.9L, 0.1L, 5, -0.05L, 1.1L, -3, 1e-3L, 2e-4L, 1};
    for (auto& x : L) x = rd(T(x));
    return L;
}

TYPED_TEST(MapTest, ApproximatedRunStaysWithinTheTolerance) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const Logical L = curvedTransform<T>();
    for (double tol : {0.5, 0.05, 0.005}) {
        if (std::is_same<T, float>::value && tol < 0.05) continue;  // below float accumulation noise
        Buffers<T> b;
        b.tform = store<T>(oneBased, Form::Matrix, true, {L});
        Options o;
        o.kind = Kind::Approx;
        o.form = Form::Matrix;
        o.rowRange = 300;
        o.tolerance = tol;
        auto map = makeMap<T, I>(b, o);
        auto& approx = static_cast<MapProjectiveApprox<T, I>&>(*map);
        EXPECT_EQ(approx.tolerance2, T(tol) * T(tol));
        const auto inv = storedInverse(b, oneBased, Form::Matrix, true);
        Logical invLD{};
        for (int k = 0; k < 9; ++k) invLD[size_t(k)] = rd(inv[size_t(k)]);
        for (int32_t col : {1, 150, 299}) {
            std::fill(b.pts.begin(), b.pts.end(), T(-5));
            map->tformInvLine(col, 0, 299);
            // A quadratic fitted at 0, 1/2 and 1 and checked at 1/4 and 3/4
            // errs at most about 3% more between the checks; the forward
            // differences add up to 300 roundings of values below 1000.
            for (int32_t k = 0; k < 300; ++k) {
                const auto exact = mapLD(invLD, true, k, col);
                const ld d = std::hypot(rd(b.pts[size_t(2 * k)]) - exact[0], rd(b.pts[size_t(2 * k + 1)]) - exact[1]);
                EXPECT_LE(double(d), 1.1 * tol + double(2 * 300 * eps<T>() * 1000)) << "col " << col << " row " << k;
            }
            EXPECT_TRUE(sameBits(b.pts[600], T(-5)));
        }
        EXPECT_GT(approx.rowRange, 2) << "the quadratic pieces were used";
    }
}

// The exact mapping the approximated map uses: from a sub-range start's
// homogeneous point, d rows further down, in T.
template <class T>
std::array<T, 2> stepExactAt(const std::array<T, 9>& I, int32_t col, int32_t start, T d) {
    const T p0 = T(start), q0 = T(col);
    const T U = stepComponent(p0, q0, I[0], I[1], I[2]);
    const T V = stepComponent(p0, q0, I[3], I[4], I[5]);
    const T Z = stepComponent(p0, q0, I[6], I[7], I[8]);
    if (d == T(0)) {
        T r = T(1) / Z;
        return {U * r, V * r};
    }
    T u = I[0] * d;
    u = u + U;
    T v = I[3] * d;
    v = v + V;
    T z = I[6] * d;
    z = z + Z;
    T r = T(1) / z;
    return {u * r, v * r};
}

TYPED_TEST(MapTest, ApproximatedRunShortRunsAndToleranceZeroAreExact) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    Buffers<T> b;
    b.tform = store<T>(oneBased, Form::Vector, true, {curvedTransform<T>()});
    Options o;
    o.kind = Kind::Approx;
    o.rowRange = 64;
    o.tolerance = 0;
    auto map = makeMap<T, I>(b, o);
    auto& approx = static_cast<MapProjectiveApprox<T, I>&>(*map);
    const auto inv = storedInverse(b, oneBased, Form::Vector, true);

    // Empty run: nothing written, rowRange kept.
    map->tformInvLine(5, 10, 9);
    EXPECT_TRUE(sameBits(b.pts[0], T(-5)));
    EXPECT_EQ(approx.rowRange, 64);
    // One, two and three rows: every row exact from the run's start.
    for (int32_t last : {20, 21, 22}) {
        map->tformInvLine(5, 20, last);
        for (int32_t i = 0; i <= last - 20; ++i) {
            const auto want = stepExactAt(inv, 5, 20, T(i));
            EXPECT_TRUE(sameBits(b.pts[size_t(2 * i)], want[0])) << last << " " << i;
            EXPECT_TRUE(sameBits(b.pts[size_t(2 * i + 1)], want[1])) << last << " " << i;
        }
        EXPECT_EQ(approx.rowRange, 64);
    }
    // Tolerance 0 on a bent run: a piece passes only where the quadratic
    // meets the exact points bit for bit, so the search halves rowRange
    // until the sub-ranges have at most two rows after their exact start
    // (in double; in float a piece of a few rows can pass on rounding). Every
    // point is then an exact evaluation: a few roundings of values below
    // 1000.
    Logical invLD{};
    for (int k = 0; k < 9; ++k) invLD[size_t(k)] = rd(inv[size_t(k)]);
    map->tformInvLine(100, 0, 299);
    if (std::is_same<T, double>::value) {
        EXPECT_LE(approx.rowRange, 2);
    }
    for (int32_t k = 0; k < 300; ++k) {
        const auto exact = mapLD(invLD, true, k, 100);
        EXPECT_NEAR(double(b.pts[size_t(2 * k)]), double(exact[0]), double(32 * eps<T>() * 1000)) << k;
        EXPECT_NEAR(double(b.pts[size_t(2 * k + 1)]), double(exact[1]), double(32 * eps<T>() * 1000)) << k;
    }
    // The next run doubles rowRange once on entry, then halves it again.
    const int32_t before = approx.rowRange;
    map->tformInvLine(100, 0, 299);
    EXPECT_LE(approx.rowRange, 2 * before);

    // Under the identity the quadratic meets the exact points: an error
    // equal to the tolerance, 0, passes and one piece covers the run.
    Buffers<T> idb;
    idb.tform = store<T>(oneBased, Form::Vector, true, {Logical{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    auto id = makeMap<T, I>(idb, o);
    id->tformInvLine(9, 0, 15);
    const auto& idApprox = static_cast<MapProjectiveApprox<T, I>&>(*id);
    EXPECT_EQ(idApprox.rowRange, 64);
    for (int32_t r = 0; r <= 15; ++r) {
        EXPECT_EQ(idb.pts[size_t(2 * r)], T(r));
        EXPECT_EQ(idb.pts[size_t(2 * r + 1)], T(9));
    }
}

TYPED_TEST(MapTest, ApproximatedRunIsCoveredByExactlyStartedSubRanges) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    // A projective matrix with a constant third row: every quadratic fits,
    // so the sub-ranges take rowRange + 1 rows.
    Buffers<T> b;
    b.tform = store<T>(oneBased, Form::Matrix, true, {Logical{1.25L, 0.5L, 3, -0.25L, 0.75L, 7, 0, 0, 1}});
    Options o;
    o.kind = Kind::Approx;
    o.form = Form::Matrix;
    o.rowRange = 10;
    o.tolerance = 1e-2;
    auto map = makeMap<T, I>(b, o);
    auto& approx = static_cast<MapProjectiveApprox<T, I>&>(*map);
    const auto inv = storedInverse(b, oneBased, Form::Matrix, true);
    struct Call {
        int32_t first, last, rowRange;   // rowRange after the call
        std::vector<int32_t> starts;
    } calls[] = {
        {0, 99, 20, {0, 21, 42, 63, 84}},  // 10 < 99: doubled once
        {0, 99, 40, {0, 41, 82}},
        {5, 14, 40, {5}},                   // 40 >= 9: kept
        {3, 43, 40, {3}},                   // 40 >= 40: kept, one piece of 41 rows
    };
    for (const Call& c : calls) {
        map->tformInvLine(17, c.first, c.last);
        EXPECT_EQ(approx.rowRange, c.rowRange);
        for (int32_t s : c.starts) {
            const auto want = stepExactAt(inv, 17, s, T(0));
            EXPECT_TRUE(sameBits(b.pts[size_t(2 * (s - c.first))], want[0])) << c.first << " start " << s;
            EXPECT_TRUE(sameBits(b.pts[size_t(2 * (s - c.first) + 1)], want[1])) << c.first << " start " << s;
        }
        for (int32_t r = c.first; r <= c.last; ++r) {
            const auto want = stepExactAt(inv, 17, r, T(0));
            EXPECT_NEAR(double(b.pts[size_t(2 * (r - c.first))]), double(want[0]), 1e-2) << r;
            EXPECT_NEAR(double(b.pts[size_t(2 * (r - c.first) + 1)]), double(want[1]), 1e-2) << r;
        }
    }
}

TEST(ApproximatedProjectiveMap, SubRangeOfMoreThan46340RowsScalesItsQuadraticRight) {
    // W = 1 − 5e-8·row: the inverse bends runs by about 125 pixels over
    // 50,000 rows while the cubic remainder stays near 0.015, so one
    // quadratic piece of 49,999 row offsets is accepted at tolerance 0.05.
    // Its quadratic coefficient is divided by n·n, which does not fit in 32
    // bits here.
    Buffers<double> b;
    b.tform = store<double>(false, Form::Vector, true, {Logical{1, 0, 0, 0, 1, 0, -5e-8L, 0, 1}});
    b.pts.assign(100000, -5);
    Options o;
    o.kind = Kind::Approx;
    o.rowRange = 50000;
    o.tolerance = 0.05;
    auto map = makeMap<double, unsigned int>(b, o);
    auto& approx = static_cast<MapProjectiveApprox<double, unsigned int>&>(*map);
    map->tformInvLine(10, 0, 49999);
    EXPECT_EQ(approx.rowRange, 50000) << "one piece, no halving";
    for (int32_t r = 0; r < 50000; r += 7) {
        const ld z = 1 + 5e-8L * r;
        EXPECT_NEAR(b.pts[size_t(2 * r)], double(r / z), 0.06) << r;
        EXPECT_NEAR(b.pts[size_t(2 * r + 1)], double(10 / z), 0.06) << r;
    }
}

}  // namespace
