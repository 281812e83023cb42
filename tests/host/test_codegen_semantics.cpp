// What the generators rely on, each compiled and run against C written by
// hand: distinct locals for a repeated name, inline placement, short-circuit
// logic, index values evaluated at each use, int32 division and wrap,
// constants typed by the other operand, the conversions to an index, and
// the complex product.
#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "codegen_test.h"

using namespace codegen_test;
using CG::CoreConstructionFacade;

namespace {

CG::Type* i32() { return CoreConstructionFacade::sint32T(); }
CG::Type* f64() { return CoreConstructionFacade::doubleT(); }

}  // namespace

// Two locals named "i" and two named "tmp": the inner loop's counter does
// not disturb the outer one.
TEST(CodegenSemantics, RepeatedNameDeclaresNewLocal) {
    BlockShape s;
    s.inputs = {data(kDouble, {12})};
    s.outputs = {data(kDouble, {3})};
    auto b = build(s, [](LambdaGen& g) {
        F::NumRef in = g.getInputNumRef(0);
        F::NumRef out = g.getOutputNumRef(0);
        F::IdxRef i = g.localIdxVar(i32(), "i");
        F::NumRef tmp = g.localNumVar(f64(), "tmp");
        g.beginCFor(i = 0, i < 3, ++i, FL);
        g.append(tmp = 0.0, FL);
        F::IdxRef j = g.localIdxVar(i32(), "i");
        F::NumRef t2 = g.localNumVar(f64(), "tmp");
        g.beginCFor(j = 0, j < 4, ++j, FL);
        g.append(t2 = in[i * 4 + j], FL);
        g.append(tmp += t2, FL);
        g.endCFor(FL);
        g.append(out[i] = tmp, FL);
        g.endCFor(FL);
    });
    std::vector<double> in(12);
    for (int k = 0; k < 12; ++k) in[k] = k + 1;
    put(b.gen->input(0), in);
    b.gen->step(0);
    // By hand: the sum of each row of four.
    std::vector<double> expect(3, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) expect[r] += in[r * 4 + c];
    EXPECT_EQ(get<double>(b.gen->output(0)), expect) << b.source;
    EXPECT_NE(b.source.find("int32_t i_1 = 0;"), std::string::npos) << b.source;
    EXPECT_NE(b.source.find("double tmp_1 = 0.0;"), std::string::npos) << b.source;
}

namespace {

// Writes out[k] = in[k] * 10 into the requester's function, with the
// requester's local k; asks `inner` for its body first when given.
class TimesTen : public DSPCG::LibGenerator {
public:
    TimesTen(const F& f, F::IdxRef k, F::NumRef in, F::NumRef out, DSPCG::LibGenerator* inner)
        : LibGenerator(f), k_(k), in_(in), out_(out), inner_(inner) {}
    void generate() override {
        append("Times ten.", FL);
        if (inner_) inner_->constructInline(*this);
        append(out_[k_] = in_[k_] * 10, FL);
    }

private:
    F::IdxRef k_;
    F::NumRef in_, out_;
    DSPCG::LibGenerator* inner_;
};

// Declares its own "k" and sets the requester's k to 2.
class SetK : public DSPCG::LibGenerator {
public:
    SetK(const F& f, F::IdxRef k) : LibGenerator(f), k_(k) {}
    void generate() override {
        IdxRef own = localIdxVar(sint32T(), "k");
        append(own = 7, FL);
        append(k_ = own - 5, FL);
    }

private:
    F::IdxRef k_;
};

}  // namespace

// Inline requests land at the requester's point, nested, with its locals;
// no routine and no call is emitted.
TEST(CodegenSemantics, InlinePlacementNests) {
    BlockShape s;
    s.inputs = {data(kDouble, {4})};
    s.outputs = {data(kDouble, {4})};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef k = g.localIdxVar(i32(), "k");
        g.append(k = 0, FL);
        SetK inner(g, k);
        TimesTen outer(g, k, g.getInputNumRef(0), g.getOutputNumRef(0), &inner);
        g.beginIf(k == 0, FL);
        outer.constructInline(g);
        g.endIf(FL);
        g.append(k += 1, FL);
        outer.constructInline(g);  // the inner request sets k to 2 again
    });
    put(b.gen->input(0), std::vector<double>{1, 2, 3, 4});
    b.gen->step(0);
    // By hand: k = 0; (k == 0): k = 7 - 5 = 2, out[2] = 30; k = 3; k = 2 again, out[2] = 30.
    EXPECT_EQ(get<double>(b.gen->output(0)), (std::vector<double>{0, 0, 30, 0})) << b.source;
    EXPECT_EQ(b.source.find("static void"), std::string::npos) << b.source;
    EXPECT_NE(b.source.find("int32_t k_1 = 0;"), std::string::npos) << b.source;
}

// && and || evaluate the left operand first and stop: the scan never reads
// past the input (AddressSanitizer would see it).
TEST(CodegenSemantics, LogicalOperatorsShortCircuit) {
    BlockShape s;
    s.inputs = {data(kDouble, {4})};
    s.outputs = {data(kInt32, {2})};
    auto b = build(s, [](LambdaGen& g) {
        F::NumRef in = g.getInputNumRef(0);
        F::NumRef out = g.getOutputNumRef(0);
        F::IdxRef i = g.localIdxVar(i32(), "i");
        g.append(i = 0, FL);
        g.beginWhile(i < 4 && in[i] < 10.0, FL);
        g.append(++i, FL);
        g.endWhile(FL);
        g.append(out[0] = i, FL);
        F::IdxRef j = g.localIdxVar(i32(), "j");
        g.append(j = 0, FL);
        g.beginWhile(!(j >= 4 || in[j] > 2.5), FL);
        g.append(j += 1, FL);
        g.endWhile(FL);
        g.append(out[1] = j, FL);
    });
    for (const auto& in : {std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 2, 30, 0.5},
                           std::vector<double>{0, 0, 0, 0}}) {
        put(b.gen->input(0), in);
        b.gen->step(0);
        int i = 0;
        while (i < 4 && in[i] < 10.0) ++i;
        int j = 0;
        while (!(j >= 4 || in[j] > 2.5)) j += 1;
        EXPECT_EQ(get<int32_t>(b.gen->output(0)), (std::vector<int32_t>{i, j})) << b.source;
    }
}

// An if with else-if branches and an else runs exactly one branch: the
// first whose condition holds.
TEST(CodegenSemantics, ElseIfChainRunsOneBranch) {
    BlockShape s;
    s.inputs = {data(kInt32, {1})};
    s.outputs = {data(kInt32, {1})};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef in = g.getInputIdxRef(0);
        F::IdxRef out = g.getOutputIdxRef(0);
        g.append(out = 0, FL);
        g.beginIf(in < 1, FL);
        g.append(out += 1, FL);
        g.beginElseIf(in < 2, FL);
        g.append(out += 10, FL);
        g.beginElseIf(in < 3, FL);
        g.append(out += 100, FL);
        g.beginElse(FL);
        g.append(out += 1000, FL);
        g.endIf(FL);
    });
    for (int32_t v : {0, 1, 2, 3}) {
        put(b.gen->input(0), std::vector<int32_t>{v});
        b.gen->step(0);
        const int32_t want = v < 1 ? 1 : v < 2 ? 10 : v < 3 ? 100 : 1000;
        EXPECT_EQ(get<int32_t>(b.gen->output(0)), std::vector<int32_t>{want}) << v << "\n" << b.source;
    }
}

// An index value is the expression itself: each use reads the variables as
// they are at that point.
TEST(CodegenSemantics, IndexValueIsEvaluatedAtEachUse) {
    BlockShape s;
    s.outputs = {data(kDouble, {4})};
    auto b = build(s, [](LambdaGen& g) {
        F::NumRef out = g.getOutputNumRef(0);
        F::IdxRef i = g.localIdxVar(i32(), "i");
        F::IdxVal next = i + 1;
        g.append(i = 0, FL);
        g.append(out[next] = 1.0, FL);
        g.append(i = 2, FL);
        g.append(out[next] = 2.0, FL);
    });
    b.gen->step(0);
    EXPECT_EQ(get<double>(b.gen->output(0)), (std::vector<double>{0, 1, 0, 2})) << b.source;
}

// Index arithmetic is int32: division truncates toward zero, overflow wraps.
TEST(CodegenSemantics, Int32DivisionAndWrap) {
    BlockShape s;
    s.inputs = {data(kInt32, {2})};
    s.outputs = {data(kInt32, {5})};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef in = g.getInputIdxRef(0);
        F::IdxRef out = g.getOutputIdxRef(0);
        F::IdxRef a = g.localIdxVar(i32(), "a");
        g.append(a = in[0], FL);
        g.append(out[0] = a / in[1], FL);
        g.append(out[1] = -a / in[1], FL);
        g.append(out[2] = a / -in[1], FL);
        g.append(out[3] = a + 2147483647, FL);
        F::IdxRef half = g.localIdxVar(i32(), "half");
        g.append(half = a, FL);
        g.append(half /= 2, FL);
        g.append(out[4] = half, FL);
    });
    for (auto ab : {std::vector<int32_t>{-7, 2}, std::vector<int32_t>{7, 2}, std::vector<int32_t>{9, -4},
                    std::vector<int32_t>{1, 1}}) {
        put(b.gen->input(0), ab);
        b.gen->step(0);
        int32_t a = ab[0], d = ab[1];
        int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(a) + 2147483647u);
        EXPECT_EQ(get<int32_t>(b.gen->output(0)), (std::vector<int32_t>{a / d, -a / d, a / -d, wrapped, a / 2}))
            << b.source;
    }
}

// A number takes the other operand's type: single stays single; an index
// mixed with a floating value converts to it.
TEST(CodegenSemantics, NumbersTakeTheOtherOperandsType) {
    BlockShape s;
    s.inputs = {data(kSingle, {3})};
    s.outputs = {data(kSingle, {4})};
    auto b = build(s, [](LambdaGen& g) {
        F::NumRef x = g.getInputNumRef(0);
        F::NumRef y = g.getOutputNumRef(0);
        F::IdxRef k = g.localIdxVar(i32(), "k");
        g.append(k = 3, FL);
        g.append(y[0] = x[0] * 0.1, FL);
        g.append(y[1] = 0.1 / x[1] + x[2], FL);
        g.append(y[2] = x[0] + k, FL);
        F::NumRef t = F::toStaticSingletonMatrix(g.localNumVar(g.singleT(), "t"), 1);
        g.append(t[0] = x[2], FL);
        g.append(t[0] /= 3, FL);
        g.append(y[3] = t[0], FL);
    });
    std::vector<float> x = {9.0f / 7.0f, 0.7f, 1e-3f};
    put(b.gen->input(0), x);
    b.gen->step(0);
    auto y = get<float>(b.gen->output(0));
    // By hand, in single precision throughout.
    float t = x[2];
    t /= 3.0f;
    std::vector<float> expect = {x[0] * 0.1f, 0.1f / x[1] + x[2], x[0] + 3.0f, t};
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(sameBits(y[k], expect[k])) << k << ": " << y[k] << "\n" << b.source;
    // In double the first product rounds differently, so the test can tell.
    EXPECT_NE(static_cast<float>(static_cast<double>(x[0]) * 0.1), x[0] * 0.1f);
}

// nearest = floor(x + 0.5) in double, floor, fix toward zero and a plain
// cast (= fix), all clamped to [-2^30, 2^30 - 1] with NaN at -2^30.
TEST(CodegenSemantics, ConversionsToIndex) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs = {2.5,  -2.5, 0.49999999999999994, -0.5, 3.7, -3.7, 1e10, -1e10,
                              inf,  -inf, nan,                 0.0,  -0.0, 1073741823.4, -1073741824.6, 1073741822.5};
    // The ends of the index range, where the helpers clamp without calling
    // floor or trunc, the smallest magnitudes, and integers beyond int32.
    const double lo = -1073741824.0, hi = 1073741823.0;
    for (double v : {lo, lo - 0.5, lo - 1.0, lo - 1.5, std::nextafter(lo - 1.0, 0.0), std::nextafter(lo, -inf),
                     lo + 0.5, hi, hi + 0.5, hi + 1.0, std::nextafter(hi + 1.0, 0.0), hi + 1.5, hi - 0.5,
                     5e-324, -5e-324, -1e-300, -0.5000000000000001, 0.5, -1.5, -1.0, 4503599627370497.0,
                     -4503599627370497.0, 2147483648.0, -2147483649.0, 9.3e18, -9.3e18})
        xs.push_back(v);
    // And a spread of values in and around the range, halves and near-halves
    // among them.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-1.5 * 1073741824.0, 1.5 * 1073741824.0);
    std::uniform_int_distribution<int> small(-40, 40);
    for (int k = 0; k < 300; ++k) {
        xs.push_back(wide(rng));
        const double h = small(rng) + 0.5;
        xs.push_back(k % 2 ? h : std::nextafter(h, k % 4 ? inf : -inf));
    }
    const int n = static_cast<int>(xs.size());
    BlockShape s;
    s.inputs = {data(kDouble, {n})};
    s.outputs = {data(kInt32, {5 * n})};
    auto b = build(s, [n](LambdaGen& g) {
        F::NumRef x = g.getInputNumRef(0);
        F::IdxRef y = g.getOutputIdxRef(0);
        F::IdxRef i = g.localIdxVar(i32(), "i");
        g.beginCFor(i = 0, i < n, ++i, FL);
        g.append(y[i] = g.nearest(x[i], i32()), FL);
        g.append(y[i + n] = g.floor(x[i], i32()), FL);
        g.append(y[i + 2 * n] = g.fix(x[i]), FL);
        g.append(y[i + 3 * n] = g.cast(x[i], i32()), FL);
        // Halves away from zero through the select form of logicalCondition.
        g.append(y[i + 4 * n] = g.fix(g.logicalCondition(x[i] < 0, x[i] - 0.5, x[i] + 0.5)), FL);
        g.endCFor(FL);
    });
    put(b.gen->input(0), xs);
    b.gen->step(0);
    auto y = get<int32_t>(b.gen->output(0));
    auto clamp = [](double v) -> int32_t {
        if (std::isnan(v) || v < -1073741824.0) return -1073741824;
        if (v > 1073741823.0) return 1073741823;
        return static_cast<int32_t>(v);
    };
    for (int k = 0; k < n; ++k) {
        double v = xs[k];
        EXPECT_EQ(y[k], clamp(std::floor(v + 0.5))) << "nearest " << v;
        EXPECT_EQ(y[k + n], clamp(std::floor(v))) << "floor " << v;
        EXPECT_EQ(y[k + 2 * n], clamp(std::trunc(v))) << "fix " << v;
        EXPECT_EQ(y[k + 3 * n], clamp(std::trunc(v))) << "cast " << v;
        EXPECT_EQ(y[k + 4 * n], clamp(std::trunc(v < 0 ? v - 0.5 : v + 0.5))) << "select " << v;
    }
}

// The complex product recovers infinities as C99's complex multiplication
// does (std::complex<double> uses the same rule here).
TEST(CodegenSemantics, ComplexProductRecoversInfinities) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using C = std::complex<double>;
    std::vector<C> a = {C(1, 2),   C(inf, nan), C(nan, inf), C(inf, 0), C(1e300, 1e300), C(nan, nan),
                        C(0, -0.0), C(-inf, 1),  C(3, -4),    C(nan, 1)};
    std::vector<C> c = {C(3, -1), C(1, 1),  C(nan, nan), C(nan, 2), C(1e300, -1e300), C(inf, 0),
                        C(-0.0, 0), C(nan, 0), C(-2, 0.5),  C(2, 3)};
    const int n = static_cast<int>(a.size());
    BlockShape s;
    s.inputs = {data(kDouble, {n}, "", true), data(kDouble, {n}, "", true)};
    s.outputs = {data(kDouble, {n}, "", true)};
    auto b = build(s, [n](LambdaGen& g) {
        F::NumRef x = g.getInputNumRef(0);
        F::NumRef y = g.getInputNumRef(1);
        F::NumRef z = g.getOutputNumRef(0);
        F::IdxRef i = g.localIdxVar(i32(), "i");
        g.beginCFor(i = 0, i < n, ++i, FL);
        g.append(z[i] = x[i] * y[i], FL);
        g.endCFor(FL);
    });
    put(b.gen->input(0), a);
    put(b.gen->input(1), c);
    b.gen->step(0);
    auto z = get<C>(b.gen->output(0));
    for (int k = 0; k < n; ++k) {
        C e = a[k] * c[k];
        EXPECT_TRUE(sameBits(z[k].real(), e.real()) && sameBits(z[k].imag(), e.imag()))
            << a[k] << " * " << c[k] << " = " << z[k] << ", expected " << e;
    }
}
