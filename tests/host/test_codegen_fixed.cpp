// Fixed-point arithmetic in generated code: products, sums and conversions
// under the default product and accumulator types, with the context's
// rounding and overflow modes, against integer arithmetic written by hand.
#include <cmath>
#include <limits>

#include "codegen_test.h"

using namespace codegen_test;

namespace {

int64_t floorShift(int64_t v, int s) { return s >= 0 ? (v >> s) : v * (int64_t(1) << -s); }
int64_t saturate(int64_t v, int bits) {
    int64_t hi = (int64_t(1) << (bits - 1)) - 1, lo = -hi - 1;
    return v > hi ? hi : v < lo ? lo : v;
}

}  // namespace

// acc (sfix24_En20) = sum of x[i] (sfix16_En15) * h[i] (sfix16_En14), each
// exact product (sfix32_En29) rounded down to the accumulator and the sum
// saturated; y (sfix16_En15) = acc rounded down and saturated; d = acc.
TEST(CodegenFixed, MultiplyAccumulateUnderDefaultTypes) {
    BlockShape s;
    s.fixedTypes = {{20, {true, 16, 15}}, {21, {true, 16, 14}}};
    s.inputs = {data(20, {4}), data(21, {4}), data(kDouble, {3})};
    s.outputs = {data(20, {1}), data(kDouble, {1}), data(20, {3})};
    host::codegen::CodegenPass pass(s);
    LambdaGen g(pass.qgwBlk(), [](LambdaGen& g) {
        CG::Type* prod = CG::TypeFactory::fixedT(true, 32, 29);
        CG::Type* accT = CG::TypeFactory::fixedT(true, 24, 20);
        g.setDefaultProdType(prod);
        g.setDefaultAccumType(accT);
        F::NumRef x = g.getInputNumRef(0), h = g.getInputNumRef(1), v = g.getInputNumRef(2);
        F::NumRef acc = F::toStaticSingletonMatrix(g.localNumVar(accT, "acc"), 1);
        F::IdxRef i = g.localIdxVar(g.sint32T(), "i");
        g.append(acc[0] = 0, FL);
        g.beginCFor(i = 0, i < 4, ++i, FL);
        g.append(acc[0] += x[i] * h[i], FL);
        g.endCFor(FL);
        g.append(g.getOutputNumRef(0) = acc[0], FL);
        g.append(g.getOutputNumRef(1) = acc[0], FL);
        F::NumRef q = g.getOutputNumRef(2);
        g.beginCFor(i = 0, i < 3, ++i, FL);
        g.append(q[i] = v[i], FL);
        g.endCFor(FL);
    }, nullptr, FXP_ROUNDING_FLOOR, FXP_OVERFLOW_MODE_SATURATE);
    g.constructCode();
    std::string source = pass.cSource();
    host::codegen::GeneratedBlock gen(s, source);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<int16_t> x, h;
    };
    const Case cases[] = {{{16384, -8192, 1, -1}, {16384, 16384, -3, 5}},          // small, exact and rounded
                          {{32767, 32767, 32767, 32767}, {32767, 32767, 32767, 32767}},  // saturates
                          {{-32768, -32768, 123, -7}, {-32768, 32767, -1, 1}}};
    for (const auto& c : cases) {
        put(gen.input(0), c.x);
        put(gen.input(1), c.h);
        put(gen.input(2), std::vector<double>{nan, -std::numeric_limits<double>::infinity(), 0.30000001});
        gen.step(0);
        int64_t acc = 0;
        for (int k = 0; k < 4; ++k) acc = saturate(acc + floorShift(int64_t(c.x[k]) * c.h[k], 29 - 20), 24);
        EXPECT_EQ(get<int16_t>(gen.output(0))[0], saturate(floorShift(acc, 20 - 15), 16)) << source;
        EXPECT_EQ(get<double>(gen.output(1))[0], std::ldexp(double(acc), -20));
        // NaN gives 0, infinities saturate, finite values round down.
        EXPECT_EQ(get<int16_t>(gen.output(2)), (std::vector<int16_t>{0, -32768, 9830})) << source;
    }
}

// Complex by complex under default types: the four partial products in the
// product type (sfix24_En22), each converted to the accumulator type
// (sfix20_En16, rounded down), real part c1 - c2 and imaginary part c3 + c4
// saturated there, then added to the running sum; complex by real scales
// both parts. Current dims beyond the port's own count read 1.
TEST(CodegenFixed, ComplexProductsUnderDefaultTypes) {
    BlockShape s;
    s.fixedTypes = {{20, {true, 12, 11}}, {21, {true, 20, 16}}};
    s.inputs = {data(20, {3}, "", true), data(20, {3}, "", true), data(20, {3})};
    s.outputs = {data(21, {2}, "", true), data(kInt32, {1})};
    host::codegen::CodegenPass pass(s);
    LambdaGen g(
        pass.qgwBlk(),
        [](LambdaGen& g) {
            CG::Type* accT = CG::TypeFactory::complexT(CG::TypeFactory::fixedT(true, 20, 16));
            g.setDefaultProdType(CG::TypeFactory::fixedT(true, 24, 22));
            g.setDefaultAccumType(accT);
            F::NumRef x = g.getInputNumRef(0), h = g.getInputNumRef(1), r = g.getInputNumRef(2);
            F::NumRef y = g.getOutputNumRef(0);
            F::NumRef acc = F::toStaticSingletonMatrix(g.localNumVar(accT, "acc"), 1);
            F::IdxRef i = g.localIdxVar(g.sint32T(), "i");
            g.append(acc[0] = g.complex(g.numConst(0, accT->element()), g.numConst(0, accT->element())), FL);
            g.beginCFor(i = 0, i < 3, ++i, FL);
            g.append(acc[0] += x[i] * h[i], FL);
            g.endCFor(FL);
            g.append(y[0u] = acc[0], FL);
            g.append(y[1u] = x[0u] * r[2u], FL);
            g.append(g.getOutputIdxRef(1) = g.getInputDimSizeIdxRef(0, 2), FL);
        },
        nullptr, FXP_ROUNDING_FLOOR, FXP_OVERFLOW_MODE_SATURATE);
    g.constructCode();
    std::string source = pass.cSource();
    host::codegen::GeneratedBlock gen(s, source);

    auto floorShift = [](int64_t v, int sh) { return v >> sh; };
    const int16_t big = 2047, small = -2048;
    std::vector<int16_t> x = {big, small, 1000, -3, big, big}, h = {big, big, small, 7, 1500, -1500}, r = {5, -9, small};
    put(gen.input(0), x);
    put(gen.input(1), h);
    put(gen.input(2), r);
    gen.step(0);
    int64_t accRe = 0, accIm = 0;
    for (int k = 0; k < 3; ++k) {
        int64_t ar = x[2 * k], ai = x[2 * k + 1], br = h[2 * k], bi = h[2 * k + 1];
        // Products are exact in sfix24_En22 (Q11 times Q11); to Q16 round down.
        int64_t c1 = floorShift(ar * br, 6), c2 = floorShift(ai * bi, 6);
        int64_t c3 = floorShift(ar * bi, 6), c4 = floorShift(ai * br, 6);
        int64_t re = saturate(c1 - c2, 20), im = saturate(c3 + c4, 20);
        accRe = saturate(accRe + re, 20);
        accIm = saturate(accIm + im, 20);
    }
    int64_t sr = floorShift(int64_t(x[0]) * r[2], 6), si = floorShift(int64_t(x[1]) * r[2], 6);
    EXPECT_EQ(get<int32_t>(gen.output(0)), (std::vector<int32_t>{int32_t(accRe), int32_t(accIm), int32_t(sr),
                                                                  int32_t(si)}))
        << source;
    EXPECT_EQ(get<int32_t>(gen.output(1))[0], 1);
}

// A type that no port, work vector or parameter uses (a block's accumulator
// type) comes from the shape's lookup; an id it does not know is refused.
TEST(CodegenFixed, TypesOutsideTheBlockDataComeFromTheLookup) {
    BlockShape s;
    s.fixedTypes = {{20, {true, 16, 15}}};
    s.inputs = {data(20, {1})};
    s.outputs = {data(20, {1})};
    s.lookupType = [](int id, host::codegen::FixedPointType& t) {
        if (id != 30) return false;
        t = {true, 24, 20};
        return true;
    };
    host::codegen::CodegenPass pass(s);
    CG::Type* acc = pass.qgwBlk()->cgTypeOf(30, 1, true);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->name(), "complex sfix24_En20");
    EXPECT_EQ(pass.qgwBlk()->cgTypeOf(20, 1, false)->name(), "sfix16_En15");
    try {
        pass.qgwBlk()->cgTypeOf(31, 1, false);
        ADD_FAILURE() << "an unknown id gave a type";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:codegen:dataType");
    }
}

// The statement record of a pass: loops nested and closed, block data by
// name, conversions implicit, the types of the numeric products; the code
// it stands for computes through the looked-up types (sfix32_En30
// products rounded down into an sfix8_En6 local).
TEST(CodegenFixed, StatementRecordShowsTheProductTypes) {
    BlockShape s;
    s.fixedTypes = {{20, {true, 16, 15}}};
    s.inputs = {data(20, {4})};
    s.outputs = {data(20, {4})};
    s.rtps = {data(20, {1}, "GAIN")};
    s.lookupType = [](int id, host::codegen::FixedPointType& t) {
        if (id != 30 && id != 31) return false;
        t = id == 30 ? host::codegen::FixedPointType{true, 32, 30} : host::codegen::FixedPointType{true, 8, 6};
        return true;
    };
    host::codegen::CodegenPass pass(s);
    LambdaGen g(pass.qgwBlk(), [](LambdaGen& g) {
        F::NumRef acc = g.localNumVar(g._qgwBlk->cgTypeOf(31, 1, false), "acc");
        F::IdxRef i = g.localIdxVar(F::sint32T(), "i");
        g.setDefaultProdType(g._qgwBlk->cgTypeOf(30, 1, false));
        g.beginCFor(i = 0, i < 4, ++i, FL);
        g.append(acc = g.getParamNumRef(0) * g.getInputNumRef(0)[i], FL);
        g.append(g.getOutputNumRef(0)[i] = acc, FL);
        g.endCFor(FL);
    });
    g.constructCode();
    EXPECT_EQ(pass.statementDump(),
              "function output\n"
              "  for (i = 0; i < 4; ++i)\n"
              "    acc = GAIN * in0[i]  [* sfix32_En30]\n"
              "    out0[i] = acc\n"
              "  end\n"
              "end\n"
              "function init\n"
              "end\n");
    auto gen = std::make_unique<host::codegen::GeneratedBlock>(s, pass.cSource());
    put(gen->rtp(0), std::vector<int16_t>{-16384});                  // -0.5
    put(gen->input(0), std::vector<int16_t>{16384, -32768, 1, 8192});  // 0.5 -1 2^-15 0.25
    gen->step(0);
    // Through acc (sfix8_En6, floor, wrap): -0.25 0.5 -2^-6 -0.125.
    EXPECT_EQ(get<int16_t>(gen->output(0)), (std::vector<int16_t>{-8192, 16384, -512, -4096}));
}

// Fraction lengths at the ends of the 32-bit range: types of either end are
// named as they are and printed as C constants; an exact product whose
// fraction length leaves 32 bits is refused when no product type is set, and
// computed in the product type when one is (-300 * 2^(2^31) times 7 * 2^1 is
// -4200 * 2^(2^31) in either type of fraction length -2^31).
TEST(CodegenFixed, FractionLengthsAtTheEndsOfTheRange) {
    EXPECT_EQ(CG::TypeFactory::fixedT(true, 16, INT32_MIN)->name(), "sfix16_E2147483648");
    EXPECT_EQ(CG::TypeFactory::fixedT(false, 8, INT32_MAX)->name(), "ufix8_En2147483647");
    BlockShape s;
    s.fixedTypes = {{20, {true, 16, INT32_MIN}}, {21, {true, 16, -1}}};
    s.inputs = {data(20, {1}), data(21, {1})};
    s.outputs = {data(20, {1})};
    auto product = [](LambdaGen& g) {
        g.append(g.getOutputNumRef(0)[0] = g.getInputNumRef(0)[0] * g.getInputNumRef(1)[0], FL);
    };
    try {
        build(s, product);
        ADD_FAILURE() << "an exact product of fraction length -2^31 - 1 was constructed";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:codegen:fracLength");
    }
    Built b = build(s, [&](LambdaGen& g) {
        g.setDefaultProdType(CG::TypeFactory::fixedT(true, 32, INT32_MIN));
        product(g);
    });
    put(b.gen->input(0), std::vector<int16_t>{-300});
    put(b.gen->input(1), std::vector<int16_t>{7});
    b.gen->step(0);
    EXPECT_EQ(get<int16_t>(b.gen->output(0))[0], -4200) << b.source;
}
