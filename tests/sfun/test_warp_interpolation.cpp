// Interpolation of a column run for the geometric-transform block: nearest
// neighbour, bilinear and bicubic, for every instance.
//
// The reference below computes every pixel by the tested rule (a window
// sample outside the image is the plane's fill value), plane by plane, with
// the block's weights and summation order in T; the kernels must agree bit
// for bit, however they split a run. The weights themselves are checked
// against the closed-form kernels in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "warp/interpolation.h"

namespace {

using ld = long double;

template <class T_, class I_>
struct Inst {
    using T = T_;
    using I = I_;
};
template <class T>
class InterpolationTest : public ::testing::Test {};
using Instances = ::testing::Types<Inst<double, int>, Inst<double, unsigned int>, Inst<float, int>,
                                   Inst<float, unsigned int>>;
TYPED_TEST_SUITE(InterpolationTest, Instances);

enum class Method { NN, BiLinear, BiCubic };
const Method kMethods[] = {Method::NN, Method::BiLinear, Method::BiCubic};

template <class T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// An input image, an output image with room around the run, and the work
// vectors, owned by the test.
template <class T>
struct Rig {
    int32_t rows, cols, planes, outRows, outCols;
    std::vector<T> in, out, fill, pts, box = std::vector<T>(4), rowCoeff = std::vector<T>(4),
                                       colCoeff = std::vector<T>(4);

    Rig(int32_t rows, int32_t cols, int32_t planes, std::vector<T> fill, int32_t outRows, uint32_t seed = 1)
        : rows(rows), cols(cols), planes(planes), outRows(outRows), outCols(3), fill(std::move(fill)) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-100, 300);
        in.resize(size_t(rows) * size_t(cols) * size_t(std::max(planes, 1)));
        // A third of the pixels are zeros of either sign, so whole windows
        // of them show the sign the summation order gives a zero result.
        for (auto& v : in) {
            const double x = u(rng);
            v = x < 0 ? T(-0.0) : x < 33 ? T(0) : T(x);
        }
        out.assign(size_t(outRows) * size_t(outCols) * size_t(std::max(planes, 1)), T(-12345));
        pts.assign(size_t(2 * outRows), T(0));
    }
    T input(int32_t r, int32_t c, int32_t p) const { return in[size_t((int64_t(p) * cols + c) * rows + r)]; }
    T fillOf(int32_t p) const { return fill[size_t(p) < fill.size() ? size_t(p) : 0]; }
    int32_t outPlane() const { return outRows * outCols; }
};

template <class T>
DataRef<T>* borrow(std::vector<T>& v) {
    return new DataRef<T>(v.data(), int32_t(v.size()));
}

template <class T, class I>
std::unique_ptr<Interpolation<T, I>> make(Method m, Rig<T>& r) {
    InterpolationSetup<T> s;
    s.inputRef = borrow(r.in);
    s.outputRef = borrow(r.out);
    s.fillRef = borrow(r.fill);
    s.ptsRef = borrow(r.pts);
    s.pixRangeRef = borrow(r.box);
    s.numInRow = r.rows;
    s.numInCol = r.cols;
    s.numPlanes = r.planes;
    s.numOutPix = r.outPlane();
    std::unique_ptr<Interpolation<T, I>> obj;
    if (m == Method::NN)
        obj = std::make_unique<InterpolationNN<T, I>>(s);
    else if (m == Method::BiLinear)
        obj = std::make_unique<InterpolationBiLinear<T, I>>(s, borrow(r.rowCoeff), borrow(r.colCoeff));
    else
        obj = std::make_unique<InterpolationBiCubic<T, I>>(s, borrow(r.rowCoeff), borrow(r.colCoeff));
    obj->setInputSize(r.rows, r.cols);
    return obj;
}

// The floor of a coordinate as an index: clamped to [-2^30, 2^30 - 1], NaN
// to -2^30 (the block's shared convention).
int64_t indexFloor(double v) {
    if (std::isnan(v)) return -(int64_t(1) << 30);
    return std::min<double>(std::max<double>(std::floor(v), -(1 << 30)), (1 << 30) - 1);
}

// The block's weights of one coordinate x (zero-based) with floor k, in T.
template <class T>
std::vector<T> refWeights(Method m, T x, int64_t k) {
    if (m == Method::BiLinear) {
        T a = T(k + 1);
        a = a - x;
        T b = x;
        b = b - T(k);
        return {a, b};
    }
    auto outer = [](T d) {  // ((((5 − d)·d) + (−8))·d + 4)·0.5
        T w = T(5);
        w = w - d;
        w = w * d;
        w = w + T(-8);
        w = w * d;
        w = w + T(4);
        return T(w * T(0.5));
    };
    auto inner = [](T d) {  // (((d·3) + (−5))·d·d + 2)·0.5
        T w = d;
        w = w * T(3);
        w = w + T(-5);
        w = w * d;
        w = w * d;
        w = w + T(2);
        return T(w * T(0.5));
    };
    T d = x - T(k - 1);
    std::vector<T> w(4);
    w[0] = outer(d);
    d = d - T(1);
    w[1] = inner(d);
    d = T(-d) + T(1);
    w[2] = inner(d);
    d = d + T(1);
    w[3] = outer(d);
    return w;
}

// One output value of plane p for the point (x, y) as the map wrote it.
template <class T>
T refPixel(Method m, bool oneBased, const Rig<T>& r, T x, T y, int32_t p) {
    const int64_t base = oneBased ? 1 : 0;
    if (m == Method::NN) {
        const double rr = std::floor(double(x) + 0.5) - base, cc = std::floor(double(y) + 0.5) - base;
        if (rr >= 0 && rr < r.rows && cc >= 0 && cc < r.cols) return r.input(int32_t(rr), int32_t(cc), p);
        return r.fillOf(p);
    }
    if (oneBased) {
        x = x - T(1);
        y = y - T(1);
    }
    const int64_t kr = indexFloor(double(x)), kc = indexFloor(double(y));
    const std::vector<T> wr = refWeights(m, x, kr), wc = refWeights(m, y, kc);
    const int64_t first = m == Method::BiLinear ? 0 : -1, n = int64_t(wr.size());
    T out = 0;
    for (int64_t b = 0; b < n; ++b) {
        const int64_t col = kc + first + b;
        T colSum = 0;
        for (int64_t a = 0; a < n; ++a) {
            const int64_t row = kr + first + a;
            const bool inside = row >= 0 && row < r.rows && col >= 0 && col < r.cols;
            T term = inside ? r.input(int32_t(row), int32_t(col), p) : r.fillOf(p);
            term = term * wr[size_t(a)];
            colSum = colSum + term;
        }
        colSum = colSum * wc[size_t(b)];
        out = out + colSum;
    }
    return out;
}

// Runs the kernel on the points `run` at output offset `outOffset` and
// compares every written element with the reference, and every other one
// with its sentinel.
template <class T, class I>
void checkRun(Method m, Rig<T>& r, const std::vector<T>& run, int32_t outOffset, const char* what) {
    const bool oneBased = std::is_same<I, int>::value;
    auto obj = make<T, I>(m, r);
    const int32_t numPix = int32_t(run.size() / 2);
    std::copy(run.begin(), run.end(), r.pts.begin());
    std::fill(r.out.begin(), r.out.end(), T(-12345));
    obj->interpolateOneLineInAllPlane(numPix, outOffset);
    for (int32_t p = 0; p < std::max(r.planes, 1); ++p)
        for (int32_t o = 0; o < r.outPlane(); ++o) {
            const T got = r.out[size_t(p * r.outPlane() + o)];
            const int32_t i = o - outOffset;
            if (p >= r.planes || i < 0 || i >= numPix) {
                ASSERT_TRUE(sameBits(got, T(-12345))) << what << ": wrote outside the run, plane " << p << " at " << o;
                continue;
            }
            const T want = refPixel(m, oneBased, r, run[size_t(2 * i)], run[size_t(2 * i + 1)], p);
            ASSERT_TRUE(sameBits(got, want)) << what << ": method " << int(m) << " pixel " << i << " plane " << p
                                             << " point (" << run[size_t(2 * i)] << ", " << run[size_t(2 * i + 1)]
                                             << ") got " << got << " want " << want;
        }
    // The one-based bilinear and bicubic rules leave the points zero-based;
    // the coefficient work vectors hold the last pixel's weights.
    for (int32_t k = 0; k < 2 * numPix; ++k) {
        const T want = oneBased && m != Method::NN ? T(run[size_t(k)] - T(1)) : run[size_t(k)];
        ASSERT_TRUE(sameBits(r.pts[size_t(k)], want)) << what << " point value " << k;
    }
    if (m != Method::NN && numPix > 0) {
        const T x = r.pts[size_t(2 * numPix - 2)], y = r.pts[size_t(2 * numPix - 1)];
        const auto wr = refWeights(m, x, indexFloor(double(x))), wc = refWeights(m, y, indexFloor(double(y)));
        for (size_t a = 0; a < wr.size(); ++a) {
            EXPECT_TRUE(sameBits(r.rowCoeff[a], wr[a])) << what;
            EXPECT_TRUE(sameBits(r.colCoeff[a], wc[a])) << what;
        }
    }
}

// Random runs: a line through and past the image (long interior stretches,
// as the exact maps produce), scattered points around the border, bent lines
// that leave and re-enter the interior (as a coarse approximated map can),
// and special values.
template <class T>
std::vector<T> randomRun(std::mt19937& rng, const Rig<T>& r, int32_t maxPix) {
    std::uniform_int_distribution<int32_t> len(0, maxPix);
    std::uniform_real_distribution<double> u(0, 1);
    const int32_t n = len(rng);
    std::vector<T> run(size_t(2 * n));
    const int shape = int(u(rng) * 4);
    const double r0 = -4 + u(rng) * (r.rows + 8), c0 = -4 + u(rng) * (r.cols + 8);
    const double dr = (u(rng) - 0.3) * 2.5 * r.rows / std::max(n, 1), dc = (u(rng) - 0.5) * 0.3;
    const T special[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity(), T(1e30), T(-1e30), T(0.5), T(-0.5), T(1), T(2.5),
                         T(r.rows), T(r.rows - 1.5), T(r.cols + 0.5), T(-1e9)};
    for (int32_t i = 0; i < n; ++i) {
        double x, y;
        if (shape == 0 || shape == 3) {
            x = r0 + dr * i;
            y = c0 + dc * i;
            if (shape == 3) x += 3 * std::sin(i * 0.7);  // wobbles across the box border
        } else {
            x = -3 + u(rng) * (r.rows + 6);
            y = -3 + u(rng) * (r.cols + 6);
            if (u(rng) < 0.3) x = std::round(x * 2) / 2;  // halves and integers
        }
        run[size_t(2 * i)] = T(x);
        run[size_t(2 * i + 1)] = T(y);
        if (shape == 2 && u(rng) < 0.2) run[size_t(2 * i + (u(rng) < 0.5))] = special[int(u(rng) * 13)];
    }
    return run;
}

// Runs a check with the SIMD blocks (where the machine has them) and with
// the one-pixel path alone.
template <class Check>
void withAndWithoutSimd(Check check) {
#if WARP_HAVE_AVX2
    const bool machine = warpSimdEnabled();
    for (bool simd : {machine, false}) {
        SCOPED_TRACE(simd ? "SIMD blocks" : "one pixel at a time");
        warpSimdEnabled() = simd;
        check();
    }
    warpSimdEnabled() = machine;
#else
    check();
#endif
}

template <class T, class I>
void randomRuns() {
    std::mt19937 rng(3);
    const struct {
        int32_t rows, cols, planes, fills;
    } shapes[] = {{37, 23, 3, 3}, {64, 5, 1, 1}, {9, 40, 3, 1}, {2, 2, 2, 2}, {1, 6, 1, 1}, {4, 4, 0, 1}};
    for (const auto& s : shapes) {
        std::vector<T> fill;
        for (int32_t f = 0; f < s.fills; ++f) fill.push_back(T(-1000 - 111 * f));
        // Runs up to 693 pixels: nearest-neighbour runs go in chunks of 256.
        Rig<T> r(s.rows, s.cols, s.planes, fill, 700, uint32_t(s.rows * 7 + s.cols));
        for (Method m : kMethods)
            for (int trial = 0; trial < 40; ++trial) {
                const auto run = randomRun(rng, r, 700 - 7);
                checkRun<T, I>(m, r, run, 5, "random");
                if (::testing::Test::HasFatalFailure()) return;
            }
    }
}

TYPED_TEST(InterpolationTest, EveryPixelGetsTheTestedValueOnRandomRuns) {
    withAndWithoutSimd([] { randomRuns<typename TypeParam::T, typename TypeParam::I>(); });
}


// A run of an affine map handed over as its first location and step: the
// points (the map's, at least the first) and every output value are those
// of the points made one by one and interpolated as a run, bit for bit,
// for runs of any length across and beside the image, with steps that
// round differently along the run and special values.
template <class T, class I>
void linearRuns() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    const T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
    for (int32_t planes : {1, 3}) {
        Rig<T> a(41, 29, planes, {T(-1000), T(-2000)}, 700, 5), b = a;
        for (Method m : kMethods)
            for (int trial = 0; trial < 60; ++trial) {
                const int32_t numPix = trial < 20 ? trial : int32_t(u(rng) * 690);
                T start[2] = {T(-6 + u(rng) * 53), T(-6 + u(rng) * 41)};
                T step[2] = {T((u(rng) - 0.2) * 1.3), T((u(rng) - 0.5) * 0.4)};
                if (trial % 7 == 3) step[0] = T(1) + std::numeric_limits<T>::epsilon() * T(3);  // rounds with the binade
                if (trial % 11 == 5) start[0] = T(std::ldexp(1.0, 5)) - T(step[0] * T(2.5));      // crosses 32
                if (trial == 25) step[1] = nan;
                if (trial == 26) start[0] = inf;
                if (trial == 27) step[0] = T(1e30);
                std::vector<T> points(size_t(2 * std::max(numPix, 1)));
                T row = start[0], column = start[1];
                for (size_t k = 0; k < points.size() / 2; ++k) {
                    if (k > 0) {
                        row = row + step[0];
                        column = column + step[1];
                    }
                    points[2 * k] = row;
                    points[2 * k + 1] = column;
                }
                for (Rig<T>* r : {&a, &b}) {
                    std::fill(r->out.begin(), r->out.end(), T(-12345));
                    std::fill(r->pts.begin(), r->pts.end(), T(-777));
                    std::fill(r->rowCoeff.begin(), r->rowCoeff.end(), T(-3));
                    std::fill(r->colCoeff.begin(), r->colCoeff.end(), T(-3));
                }
                auto linear = make<T, I>(m, a);
                RunBuffers<T> buffers = linear->workVectorBuffers();
                linear->interpolateLinearRun(numPix, 7, start, step, buffers);
                std::copy(points.begin(), points.end(), b.pts.begin());
                make<T, I>(m, b)->interpolateOneLineInAllPlane(numPix, 7);
                for (size_t k = 0; k < a.out.size(); ++k)
                    ASSERT_TRUE(sameBits(a.out[k], b.out[k])) << "method " << int(m) << " trial " << trial << " element " << k;
                for (size_t k = 0; k < a.pts.size(); ++k)
                    ASSERT_TRUE(sameBits(a.pts[k], b.pts[k])) << "method " << int(m) << " trial " << trial << " point value " << k;
                for (size_t k = 0; k < 4; ++k)
                    EXPECT_TRUE(sameBits(a.rowCoeff[k], b.rowCoeff[k]) && sameBits(a.colCoeff[k], b.colCoeff[k]))
                        << "method " << int(m) << " trial " << trial << " weight " << k;
            }
    }
}

TYPED_TEST(InterpolationTest, LinearRunsGiveThePointsAndValuesOfTheRun) {
    withAndWithoutSimd([] { linearRuns<typename TypeParam::T, typename TypeParam::I>(); });
}

TYPED_TEST(InterpolationTest, NearestNeighbourRoundsHalvesUpAndFillsOutside) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const T b = oneBased ? 1 : 0;  // coordinate of the first pixel
    Rig<T> r(4, 3, 3, {-1, -2, -3}, 16);
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t k = 0; k < 4; ++k) r.in[size_t((p * 3 + c) * 4 + k)] = T(100 * p + 10 * c + k);
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Case {
        T x, y;
        int32_t row, col;  // -1: fill
    } cases[] = {
        {b + T(0.3), b, 0, 0},    {b - T(0.5), b, 0, 0},          {b - T(0.51), b, -1, 0},
        {b + T(1.5), b, 2, 0},    {b + T(2.5), b + T(2.49), 3, 2}, {b + T(3.5), b, -1, 0},
        {b, b + T(2.5), 0, -1},   {T(0.3), b, oneBased ? -1 : 0, 0}, {nan, b, -1, 0},
        // 0.5 − 2^-25 + 0.5 rounds up to 1 in single precision, not in double.
        {T(0.5) - T(std::ldexp(1.0, -25)), b, oneBased ? -1 : 0, 0},
        {b, T(1e12), 0, -1},      {T(-1e12), b, -1, 0},
    };
    std::vector<T> run;
    for (const Case& c : cases) {
        run.push_back(c.x);
        run.push_back(c.y);
    }
    auto obj = make<T, I>(Method::NN, r);
    std::copy(run.begin(), run.end(), r.pts.begin());
    obj->interpolateOneLineInAllPlane(int32_t(run.size() / 2), 2);
    for (size_t i = 0; i < run.size() / 2; ++i)
        for (int32_t p = 0; p < 3; ++p) {
            const Case& c = cases[i];
            const T want = c.row < 0 || c.col < 0 ? T(-1 - p) : T(100 * p + 10 * c.col + c.row);
            EXPECT_EQ(r.out[size_t(p * r.outPlane() + 2 + int32_t(i))], want) << "case " << i << " plane " << p;
        }
}

TYPED_TEST(InterpolationTest, WindowRulesAtTheBorders) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const T b = oneBased ? 1 : 0;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    for (Method m : {Method::BiLinear, Method::BiCubic}) {
        Rig<T> r(6, 5, 2, {T(7)}, 8);
        auto obj = make<T, I>(m, r);
        // Integral coordinates select the pixel itself (weights (1, 0) and
        // (0, 1, 0, 0)); a point in the last row still blends the fill values
        // of the rows below with weight 0.
        r.pts[0] = b + 2;
        r.pts[1] = b + 3;
        r.pts[2] = b + 5;
        r.pts[3] = b + 1;
        obj->interpolateOneLineInAllPlane(2, 0);
        for (int32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(r.out[size_t(p * r.outPlane())], r.input(2, 3, p));
            EXPECT_EQ(r.out[size_t(p * r.outPlane() + 1)], r.input(5, 1, p));
        }
        r.fill[0] = nan;
        r.pts[0] = b + 5;
        r.pts[1] = b + 1;
        obj->interpolateOneLineInAllPlane(1, 0);
        EXPECT_TRUE(std::isnan(r.out[0]));
        // Far outside: the fill value times weights that sum to 1.
        r.fill[0] = T(7);
        r.pts[0] = T(-40.3);
        r.pts[1] = T(60.7);
        obj->interpolateOneLineInAllPlane(1, 0);
        EXPECT_NEAR(double(r.out[0]), 7.0, 1e-3);
        // NaN and infinite coordinates give a non-finite value.
        r.pts[0] = nan;
        r.pts[1] = b;
        r.pts[2] = std::numeric_limits<T>::infinity();
        r.pts[3] = b;
        obj->interpolateOneLineInAllPlane(2, 0);
        EXPECT_FALSE(std::isfinite(r.out[0]));
        EXPECT_FALSE(std::isfinite(r.out[1]));
    }
    {
        // Bilinear at row rows − 1.5 (zero-based rows − 2.5 + b): outside the
        // box, but both window rows are inside, so no fill value enters.
        Rig<T> r(6, 5, 1, {T(1e6)}, 4);
        auto obj = make<T, I>(Method::BiLinear, r);
        r.pts[0] = b + T(4.5);
        r.pts[1] = b + 2;
        EXPECT_GT(r.pts[0], r.box[2]);
        obj->interpolateOneLineInAllPlane(1, 0);
        const ld want = (ld(r.input(4, 2, 0)) + ld(r.input(5, 2, 0))) / 2;
        EXPECT_NEAR(double(r.out[0]), double(want), 1e-3);
    }
}

TYPED_TEST(InterpolationTest, WeightsAreTheKernelsInLongDouble) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    Rig<T> r(8, 8, 1, {T(0)}, 4);
    auto keys = [](ld d) {  // cubic convolution kernel, a = −0.5
        d = std::fabs(d);
        if (d <= 1) return 1.5L * d * d * d - 2.5L * d * d + 1;
        if (d < 2) return -0.5L * d * d * d + 2.5L * d * d - 4 * d + 2;
        return 0.0L;
    };
    for (Method m : {Method::BiLinear, Method::BiCubic}) {
        auto obj = make<T, I>(m, r);
        auto& bb = static_cast<InterpolationBiLinearBiCubic<T, I>&>(*obj);
        EXPECT_EQ(bb.winSize, m == Method::BiLinear ? 2 : 4);
        EXPECT_EQ(bb.getFirstWinRow(7), m == Method::BiLinear ? 7 : 6);
        EXPECT_EQ(bb.getFirstWinCol(-3), m == Method::BiLinear ? -3 : -4);
        std::vector<T> xs = {T(3), T(3.25), T(-0.75), T(5.999), T(100.5)};
        DataRef<T> pts(xs.data(), int32_t(xs.size()));
        for (int32_t i = 0; i < int32_t(xs.size()); ++i) {
            const int32_t k = int32_t(std::floor(xs[size_t(i)]));
            bb.calcCoefficients(&pts, i, k, bb.rowCoeffRef);
            const T* w = r.rowCoeff.data();
            ld sum = 0;
            for (int32_t a = 0; a < bb.winSize; ++a) {
                const ld dist = ld(xs[size_t(i)]) - (bb.getFirstWinRow(k) + a);
                const ld want = m == Method::BiLinear ? 1 - std::fabs(dist) : keys(dist);
                // A dozen roundings of values below 8 (the cubic's terms).
                EXPECT_NEAR(double(w[a]), double(want), double(100 * std::numeric_limits<T>::epsilon())) << i;
                sum += w[a];
            }
            EXPECT_NEAR(double(sum), 1.0, double(100 * std::numeric_limits<T>::epsilon()));
            if (i == 0) {  // an integral coordinate: exactly the pixel itself
                for (int32_t a = 0; a < bb.winSize; ++a) EXPECT_EQ(w[a], T(a == -bb.getFirstWinRow(0) ? 1 : 0));
            }
        }
    }
}

TYPED_TEST(InterpolationTest, InteriorBoxAndSizes) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    const bool oneBased = std::is_same<I, int>::value;
    const T b = oneBased ? 1 : 0;
    Rig<T> r(10, 20, 1, {T(0)}, 4);
    struct {
        Method m;
        int32_t margin;
    } rules[] = {{Method::NN, 0}, {Method::BiLinear, 1}, {Method::BiCubic, 2}};
    for (const auto& rule : rules) {
        auto obj = make<T, I>(rule.m, r);
        EXPECT_EQ(obj->getRowMargin(), rule.margin);
        EXPECT_EQ(obj->getColMargin(), rule.margin);
        const T mg = T(rule.margin);
        EXPECT_EQ(r.box, (std::vector<T>{mg + b, mg + b, 9 - mg + b, 19 - mg + b}));
        obj->setInputSize(2, 2);
        EXPECT_EQ(obj->numInPix, 4);
        if (rule.m == Method::BiCubic) {
            EXPECT_GT(r.box[0], r.box[2]) << "an image smaller than the window has an empty box";
        }
        obj->setOutputSize(4, 6);
        EXPECT_EQ(obj->numOutPix, 24);
    }
}

TYPED_TEST(InterpolationTest, BackgroundTakesEachPlanesFillValue) {
    using T = typename TypeParam::T;
    using I = typename TypeParam::I;
    Rig<T> r(3, 3, 3, {T(10), T(20)}, 5);
    auto obj = make<T, I>(Method::BiLinear, r);
    obj->fillOneLineInAllPlane(3, 4);
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t o = 0; o < r.outPlane(); ++o)
            EXPECT_EQ(r.out[size_t(p * r.outPlane() + o)], o >= 4 && o < 7 ? T(p == 1 ? 20 : 10) : T(-12345));
    obj->fillAllPlanes();
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t o = 0; o < r.outPlane(); ++o) EXPECT_EQ(r.out[size_t(p * r.outPlane() + o)], T(p == 1 ? 20 : 10));
}

}  // namespace
