// Bit expansion, bit-stream unpacking and class conversions, called through
// the host loader.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calvora_test.h"

using namespace calvora_test;

namespace {

// Loads the named module through the host loader and calls it with nlhs requested outputs. Errors
// and warnings come back inside the CallResult, which ASSERT_CALL_OK, EXPECT_CALL_ERROR and
// r.warnings then inspect.
host::CallResult run(const char* module, int nlhs, std::vector<const vxArray*> in) {
    return loadModule(module)->call(nlhs, in, host::CallOptions{true});
}

// Output element i*L + b is bit b of element i: the positions of the ones.
std::vector<size_t> ones(const vxArray* a) {
    // Walks the logical data in storage order and keeps the index of each true element. An
    // all-false or empty result gives an empty vector, which is what the cases written with {}
    // expect.
    std::vector<size_t> v;
    const vxLogical* p = vxGetLogicals(a);
    for (size_t k = 0; k < vxGetNumberOfElements(a); ++k)
        if (p[k]) v.push_back(k);
    return v;
}

// Worked cases: uint8([5; 0]) has 2 elements of 8 bits, so the output is 16x1 in the input's
// column orientation. 5 is binary 101, giving ones at 0 and 2. The double 1 has IEEE exponent
// field 1023, which is ten ones at bits 52..61. single(-2) sets the sign bit 31 and exponent 128
// at bit 30. For int8([-128 127]), -128 sets bit 7 of element 0 and 127 sets bits 0..6 of element
// 1, which land at 8..14.
TEST(BinaryExpand, BitsOfEveryClass) {
    struct Case {
        const char* input;
        std::vector<size_t> dims;
        std::vector<size_t> ones;
    } cases[] = {
        {"uint8([5; 0])", {16, 1}, {0, 2}},
        {"1", {1, 64}, {52, 53, 54, 55, 56, 57, 58, 59, 60, 61}},
        {"int8(-1)", {1, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"int8([-128 127])", {1, 16}, {7, 8, 9, 10, 11, 12, 13, 14}},
        {"uint16(32768)", {1, 16}, {15}},
        {"int16(-32768)", {1, 16}, {15}},
        {"uint32([4294967295; 1])", {64, 1}, {}},  // filled below
        {"int32(-2147483648)", {1, 32}, {31}},
        {"uint64(18446744073709551615)", {1, 64}, {}},
        {"int64(-9223372036854775807)", {1, 64}, {0}},  // 0x8000000000000001, filled below
        {"single(-2)", {1, 32}, {30, 31}},
        {"-0", {1, 64}, {63}},
        {"complex(3, 5)", {1, 64}, {51, 62}},  // 3 = 1.5 * 2^1; only the real part
        {"zeros(0, 5)", {1, 320}, {}},
    };
    // The long bit lists are filled in here rather than written out in the table.
    for (auto& c : cases) {
        // Element 0 of the uint32 column (all 32 bits set) gives positions 0..31. Element 1, value
        // 1, gives position 32 of the 64.
        if (std::string(c.input) == "uint32([4294967295; 1])") {
            for (size_t k = 0; k < 32; ++k) c.ones.push_back(k);
            c.ones.push_back(32);
        }
        if (std::string(c.input) == "uint64(18446744073709551615)")
            for (size_t k = 0; k < 64; ++k) c.ones.push_back(k);
        // Adds the sign bit 63 to the 0 already listed, completing the two's complement pattern
        // named in the table.
        if (std::string(c.input) == "int64(-9223372036854775807)") c.ones.push_back(63);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        host::Array in;
        // The 0x5 input is created directly as a real double matrix, while every other case is
        // parsed by lit.
        if (std::string(c.input) == "zeros(0, 5)")
            in.reset(vxCreateDoubleMatrix(0, 5, vxREAL));
        else
            in = lit(c.input);
        auto r = run("binaryexpand", 1, {in.get()});
        ASSERT_CALL_OK(r);
        // The output is logical whatever the input class, including the double, single and integer
        // cases above.
        EXPECT_TRUE(vxIsLogical(r.outputs[0].get()));
        EXPECT_EQ(dims(r.outputs[0].get()), c.dims);
        EXPECT_EQ(ones(r.outputs[0].get()), c.ones);
    }
    // A 0x0 input is expected to give 1x0. A 0x5 input instead gives 1x320, which is 5 columns
    // times 64 bits, even with no elements.
    host::Array none(vxCreateDoubleMatrix(0, 0, vxREAL));
    auto r = run("binaryexpand", 1, {none.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{1, 0}));
}

// Each case is valid apart from one fault, so the identifier it raises shows the order of the
// checks. A bad output count comes before a bad argument count, and the full-numeric check comes
// before the vector check. twoInputArgsRequired is raised both for no inputs and for two.
TEST(BinaryExpand, ArgumentErrorsInOrder) {
    auto v = lit("[1 2]"), m = lit("[1 2; 3 4]"), logical = lit("logical([1 0])"), text = lit("'ab'");
    const size_t d113[3] = {1, 1, 3};
    // A 1x1x3 array is rejected as not a vector, even though only its third dimension exceeds 1.
    host::Array deep(vxCreateNumericArray(3, d113, vxDOUBLE_CLASS, vxREAL));
    host::Array sparse(vxCreateDoubleMatrix(1, 2, vxREAL));
    // The sparse flag is set directly on an ordinary 1x2 double. Only that flag separates this
    // case from the valid vector v.
    sparse->sparseFlag = true;
    struct Case {
        int nlhs;
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {2, {v.get()}, "images:binaryExpand:oneOutputVariableRequired"},
        {1, {}, "images:binaryExpand:twoInputArgsRequired"},
        {1, {v.get(), v.get()}, "images:binaryExpand:twoInputArgsRequired"},
        {1, {logical.get()}, "images:binaryExpand:firstArgMustBeFullNumArray"},
        {1, {text.get()}, "images:binaryExpand:firstArgMustBeFullNumArray"},
        {1, {sparse.get()}, "images:binaryExpand:firstArgMustBeFullNumArray"},
        {1, {m.get()}, "images:binaryExpand:firstArgMustBeVector"},
        {1, {deep.get()}, "images:binaryExpand:firstArgMustBeVector"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_CALL_ERROR(run("binaryexpand", c.nlhs, c.in), c.id);
    }
}

// Sample k of a b-bit stream, read bit by bit.
std::vector<double> referenceSamples(const std::vector<uint8_t>& bytes, int b) {
    // Sample k takes stream bits k*b through k*b+b-1, where stream bit j is bit j%8 of byte j/8
    // (least significant first). Bit i of the sample is weighted 2^i.
    std::vector<double> out;
    // Only whole samples are produced, so trailing bits are dropped. For example, 11 bytes (88
    // bits) with b = 5 give 17 samples and leave 3 bits unused.
    for (size_t k = 0; (k + 1) * b <= bytes.size() * 8; ++k) {
        double v = 0;
        for (int i = 0; i < b; ++i) {
            size_t j = k * b + i;
            // ldexp(1.0, i) is exactly 2^i, so sums of up to 32 bits stay exact in a double.
            if ((bytes[j / 8] >> (j % 8)) & 1) v += std::ldexp(1.0, i);
        }
        out.push_back(v);
    }
    return out;
}

// Builds a uint8 row or column from the bytes. The copy is skipped for an empty vector.
host::Array u8Array(const std::vector<uint8_t>& v, bool column) {
    host::Array a(column ? vxCreateNumericMatrix(v.size(), 1, vxUINT8_CLASS, vxREAL)
                         : vxCreateNumericMatrix(1, v.size(), vxUINT8_CLASS, vxREAL));
    if (!v.empty()) std::memcpy(vxGetData(a.get()), v.data(), v.size());
    return a;
}

TEST(FieldSplit, SamplesAgainstABitByBitReading) {
    // 180 is 11*16 + 4. With 4 bits per sample, the low nibble is read first, giving {4, 11}.
    auto byte = u8Array({180}, false);
    auto four = lit("4");
    auto r = run("fieldsplit", 1, {byte.get(), four.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxUINT8_CLASS);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{4, 11}));

    std::vector<uint8_t> stream = {0xA7, 0x3C, 0xFF, 0x01, 0x80, 0x5A, 0xC3, 0x96, 0x00, 0xE1, 0x7F};
    for (int b = 1; b <= 32; ++b) {
        SCOPED_TRACE(b);
        for (bool column : {false, true}) {
            auto in = u8Array(stream, column);
            // Each width from 1 to 32 is checked in both orientations. The result must keep the
            // input's row or column shape.
            host::Array width(vxCreateDoubleScalar(b + 0.75));  // truncated toward zero
            auto s = run("fieldsplit", 1, {in.get(), width.get()});
            ASSERT_CALL_OK(s);
            // The output class is the narrowest of uint8, uint16 and uint32 that holds b bits.
            vxClassID want = b <= 8 ? vxUINT8_CLASS : b <= 16 ? vxUINT16_CLASS : vxUINT32_CLASS;
            EXPECT_EQ(vxGetClassID(s.outputs[0].get()), want);
            auto expected = referenceSamples(stream, b);
            EXPECT_EQ(re(s.outputs[0].get()), expected);
            std::vector<size_t> d = column ? std::vector<size_t>{expected.size(), 1}
                                           : std::vector<size_t>{1, expected.size()};
            EXPECT_EQ(dims(s.outputs[0].get()), d);
        }
    }
}

TEST(FieldSplit, WidthLimitsAndMissingInputs) {
    auto five = u8Array({1, 2, 3, 4, 5}, false);
    auto twelve = lit("12"), big = lit("33"), zero = lit("0"), negative = lit("-3"), nan = lit("NaN");
    // Five bytes give 40 bits, which is three 12-bit samples with 4 bits left over. Sample 0 is
    // byte 0 (1) plus the low nibble of byte 1 (2) shifted up 8, giving 0x201. Sample 1 is the
    // high nibble of byte 1 (0) plus byte 2 (3) shifted 4, giving 0x030. Sample 2 is 4 plus 5
    // shifted 8, giving 0x504.
    auto r = run("fieldsplit", 1, {five.get(), twelve.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxUINT16_CLASS);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0x201, 0x030, 0x504}));
    // Widths above 32 and exactly 0 raise errors. The negative and NaN widths below do not; they
    // yield an empty 1x0 uint8.
    EXPECT_CALL_ERROR(run("fieldsplit", 1, {five.get(), big.get()}), "images:fieldsplit:unsupportedBPS");
    EXPECT_CALL_ERROR(run("fieldsplit", 1, {five.get(), zero.get()}), "images:fieldsplit:zeroBPS");
    EXPECT_CALL_ERROR(run("fieldsplit", 1, {five.get()}), "images:fieldsplit:twoInputArgsRequired");
    EXPECT_CALL_ERROR(run("fieldsplit", 1, {}), "images:fieldsplit:twoInputArgsRequired");
    for (const vxArray* w : {negative.get(), nan.get()}) {
        auto e = run("fieldsplit", 1, {five.get(), w});
        ASSERT_CALL_OK(e);
        EXPECT_EQ(vxGetClassID(e.outputs[0].get()), vxUINT8_CLASS);
        EXPECT_EQ(dims(e.outputs[0].get()), (std::vector<size_t>{1, 0}));
    }
    auto cell = lit("{1, 2}");
    // A cell as the data argument is not an error and gives an empty result.
    auto c = run("fieldsplit", 1, {cell.get(), twelve.get()});
    ASSERT_CALL_OK(c);
    EXPECT_TRUE(vxIsEmpty(c.outputs[0].get()));
}

TEST(IntensityU8, ValuesAtTheClassLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    // Each value is scaled by 255 and rounded. 0.5 gives 127.5, which rounds to 128, and 0.998
    // gives 254.49, which rounds to 254. Negatives, NaN and -Inf become 0, and +Inf becomes 255.
    // 0.5/255 is expected to give 1.
    auto d = makeDouble({2, 4}, {1, 0.5, 0.998, -0.1, nan, inf, -inf, 0.5 / 255});
    auto r = run("intensity_u8", 1, {d.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxUINT8_CLASS);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{2, 4}));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{255, 128, 254, 0, 0, 255, 0, 1}));

    // Single values are computed in single precision: 0.0019607841968536377f
    // (just below 0.5/255) gives 1 where the double path would give 0.
    auto s = makeSingle({1, 7}, {1, 0.5, 0.998, -0.1, nan, inf, 0.0019607841968536377});
    r = run("intensity_u8", 1, {s.get()});
    ASSERT_CALL_OK(r);
    std::vector<double> want = {255, 128, 254, 0, 0, 255, 1};
    EXPECT_EQ(re(r.outputs[0].get()), want);

    // These values fit dividing by 257 and rounding to the nearest integer. 128/257 is about
    // 0.498, giving 0, while 129/257 is about 0.502, giving 1. 384/257 is about 1.494, giving 1,
    // and 386/257 is about 1.502, giving 2.
    auto u = lit("uint16([128 129 32767 32768 65535 0 384 386])");
    r = run("intensity_u8", 1, {u.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 1, 127, 128, 255, 0, 1, 2}));
}

TEST(IntensityU8, ComplexWarnsAndErrors) {
    // A complex double input succeeds with one warning. Only the real parts 0.5 and 1 are
    // converted, and the result is real.
    auto c = makeDouble({1, 2}, {0.5, 1}, {1, 1});
    auto r = run("intensity_u8", 1, {c.get()});
    ASSERT_CALL_OK(r);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].id, "images:intensity_u8:ignoringImaginaryPartOfInput");
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{128, 255}));
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));

    auto a = lit("1"), i16 = lit("int16(1)"), b = lit("logical(1)");
    EXPECT_CALL_ERROR(run("intensity_u8", 1, {}), "images:intensity_u8:tooFewInputs");
    EXPECT_CALL_ERROR(run("intensity_u8", 1, {a.get(), a.get()}), "images:intensity_u8:tooManyInputs");
    // Integer and logical inputs other than uint16 are rejected with invalidType.
    EXPECT_CALL_ERROR(run("intensity_u8", 1, {i16.get()}), "images:intensity_u8:invalidType");
    EXPECT_CALL_ERROR(run("intensity_u8", 1, {b.get()}), "images:intensity_u8:invalidType");
}

TEST(SignShift16, RealAndComplex) {
    // Each value has 32768 added. The column-major input -32768, 0, -1, 32767 maps to 0, 32768,
    // 32767, 65535.
    auto in = lit("int16([-32768 -1; 0 32767])");
    auto r = run("signshift16", 1, {in.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxUINT16_CLASS);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 32768, 32767, 65535}));
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));

    host::Array c(vxCreateNumericMatrix(1, 2, vxINT16_CLASS, vxCOMPLEX));
    // Both parts are shifted independently. The real parts -32768 and 5 become 0 and 32773, and
    // the imaginary parts 32767 and -5 become 65535 and 32763.
    int16_t re0[2] = {-32768, 5}, im0[2] = {32767, -5};
    std::memcpy(vxGetData(c.get()), re0, sizeof re0);
    std::memcpy(vxGetImagData(c.get()), im0, sizeof im0);
    r = run("signshift16", 1, {c.get()});
    ASSERT_CALL_OK(r);
    ASSERT_TRUE(vxIsComplex(r.outputs[0].get()));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 32773}));
    EXPECT_EQ(im(r.outputs[0].get()), (std::vector<double>{65535, 32763}));

    // An empty complex 0x3 input keeps its 0x3 shape.
    host::Array empty(vxCreateNumericMatrix(0, 3, vxINT16_CLASS, vxCOMPLEX));
    r = run("signshift16", 1, {empty.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 3}));

    auto u = lit("uint16(1)");
    EXPECT_CALL_ERROR(run("signshift16", 1, {}), "images:signshift16:wrongNumberOfInputs");
    EXPECT_CALL_ERROR(run("signshift16", 1, {in.get(), in.get()}), "images:signshift16:wrongNumberOfInputs");
    EXPECT_CALL_ERROR(run("signshift16", 1, {u.get()}), "images:signshift16:invalidType");
}

}  // namespace
