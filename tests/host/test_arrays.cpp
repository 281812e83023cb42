// The array API: creation, queries, containers, conversion, serialisation.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "calvora_test.h"
#include "msg_id.h"
#include "xtn_api.h"

using namespace calvora_test;

// Lists each class with its element size in bytes; char takes 2 bytes.
TEST(Arrays, ClassSizesAndShapes) {
    struct Case {
        vxClassID cls;
        size_t bytes;
    } cases[] = {{vxDOUBLE_CLASS, 8}, {vxSINGLE_CLASS, 4}, {vxINT8_CLASS, 1},  {vxUINT8_CLASS, 1},
                 {vxINT16_CLASS, 2},  {vxUINT16_CLASS, 2}, {vxINT32_CLASS, 4}, {vxUINT32_CLASS, 4},
                 {vxINT64_CLASS, 8},  {vxUINT64_CLASS, 8}, {vxLOGICAL_CLASS, 1}, {vxCHAR_CLASS, 2}};
    for (const auto& c : cases) {
        // Dimensions 2×3×4×1 lose the trailing 1, giving 3 dimensions. N multiplies every
        // dimension after the first (3·4 = 12), and the array holds 2·12 = 24 elements.
        size_t d[4] = {2, 3, 4, 1};
        host::Array a(vxCreateNumericArray(4, d, c.cls, vxREAL));
        EXPECT_EQ(vxGetElementSize(a.get()), c.bytes);
        EXPECT_EQ(vxGetNumberOfDimensions(a.get()), 3u) << "trailing singleton dropped";
        EXPECT_EQ(vxGetM(a.get()), 2u);
        EXPECT_EQ(vxGetN(a.get()), 12u);
        EXPECT_EQ(vxGetNumberOfElements(a.get()), 24u);
        const unsigned char* bytes = static_cast<const unsigned char*>(a->pr);
        // ASSERT ends the test at the first nonzero byte, so one bad class does not flood the
        // output.
        for (size_t k = 0; k < 24 * c.bytes; ++k) ASSERT_EQ(bytes[k], 0) << "zero-filled";
    }
}

TEST(Arrays, ComplexNeedsImaginaryData) {
    host::Array a(vxCreateDoubleMatrix(2, 2, vxCOMPLEX));
    EXPECT_TRUE(vxIsComplex(a.get()));
    // Flagged complex without imaginary data counts as real.
    host::testing::dropImaginaryData(a.get());
    EXPECT_FALSE(vxIsComplex(a.get()));
}

TEST(Arrays, ScalarsAndText) {
    // An empty array reads as scalar 0, and char 'A' reads as its code, 65.
    EXPECT_EQ(vxGetScalar(lit("int8(-7)").get()), -7.0);
    EXPECT_EQ(vxGetScalar(lit("[]").get()), 0.0);
    EXPECT_EQ(vxGetScalar(lit("'A'").get()), 65.0);
    host::Array s = lit("'hello'");
    char buf[4];
    // A 4-byte buffer holds three characters plus the terminator, so "hello" is cut to "hel" and
    // the call reports nonzero.
    EXPECT_NE(vxGetString(s.get(), buf, sizeof buf), 0) << "cut text reports nonzero";
    EXPECT_STREQ(buf, "hel");
    char big[16];
    EXPECT_EQ(vxGetString(s.get(), big, sizeof big), 0);
    EXPECT_STREQ(big, "hello");
    EXPECT_NE(vxGetString(lit("1").get(), big, sizeof big), 0) << "not char";
    EXPECT_TRUE(vxIsLogicalScalarTrue(lit("logical(1)").get()));
    EXPECT_FALSE(vxIsLogicalScalarTrue(lit("1").get()));
}

TEST(Arrays, ContainersOwnWhatTheyHold) {
    // Comparing the live-array count before and after the inner block shows that every array made
    // there is released once the handles leave scope: the replaced field value, the cell contents
    // and both deep copies.
    size_t before = host::testing::liveArrayCount();
    {
        const char* names[] = {"a", "b"};
        host::Array s(vxCreateStructMatrix(1, 2, 2, names));
        vxSetFieldByNumber(s.get(), 1, 0, vxCreateDoubleScalar(3));
        // Element 1, field 0 ("a"), is set twice; the second value takes the slot.
        vxSetFieldByNumber(s.get(), 1, 0, vxCreateDoubleScalar(4));  // replaces and destroys 3
        EXPECT_EQ(vxGetScalar(vxGetField(s.get(), 1, "a")), 4.0);
        // Element 0's field was never set, so it reads as null.
        EXPECT_EQ(vxGetField(s.get(), 0, "a"), nullptr);
        EXPECT_EQ(vxGetField(s.get(), 0, "missing"), nullptr);
        EXPECT_EQ(vxGetFieldNumber(s.get(), "b"), 1);

        host::Array c(vxCreateCellMatrix(1, 2));
        vxSetCell(c.get(), 0, vxCreateString("x"));
        // The cell gets a duplicate of s, so s and the cell each own their own copy.
        vxSetCell(c.get(), 1, vxDuplicateArray(s.get()));
        host::Array d(vxDuplicateArray(c.get()));
        EXPECT_TRUE(host::arraysEqual(c.get(), d.get()));
        // Equal contents but different nested pointers show that the duplicate copies nested
        // arrays too.
        EXPECT_NE(vxGetCell(c.get(), 1), vxGetCell(d.get(), 1)) << "deep copy";
    }
    EXPECT_EQ(host::testing::liveArrayCount(), before);
}

TEST(Arrays, FreeImagIfZero) {
    // Negative zero compares equal to zero, so the imaginary part is dropped; a NaN compares
    // unequal to everything, so b stays complex.
    host::Array a = lit("complex([1 2], [0 -0])");
    vxFreeImagIfZero(a.get());
    EXPECT_FALSE(vxIsComplex(a.get()));
    host::Array b = lit("complex([1 2], [0 NaN])");
    vxFreeImagIfZero(b.get());
    EXPECT_TRUE(vxIsComplex(b.get())) << "NaN is not zero";
}

TEST(Arrays, SerialiseRoundTrip) {
    // Exercises the minimum int64, complex single data, a 2×2×2 uint16 array inside a struct, and
    // an empty cell.
    host::Array a = lit("{int64(-9223372036854775808), single(complex([1 2], [3 4])), "
                        "struct('n', 'text', 'v', reshape(uint16([1 2 3 4 5 6 7 8]), [2 2 2])), {}}");
    host::Array bytes(vxSerialize(a.get()));
    ASSERT_EQ(vxGetClassID(bytes.get()), vxUINT8_CLASS);
    host::Array back = host::deserialize(static_cast<const uint8_t*>(bytes->pr), vxGetN(bytes.get()));
    EXPECT_TRUE(host::arraysEqual(a.get(), back.get()));
    // Input one byte short must throw invalid_argument.
    EXPECT_THROW(host::deserialize(static_cast<const uint8_t*>(bytes->pr), vxGetN(bytes.get()) - 1),
                 std::invalid_argument);
}

TEST(Arrays, SizeOverflowIsAnError) {
    // (SIZE_MAX/2)·4 elements do not fit in size_t, so creating the array must throw tooLarge
    // instead of allocating a wrapped size.
    size_t d[3] = {std::numeric_limits<size_t>::max() / 2, 4, 1};
    try {
        vxCreateNumericArray(3, d, vxDOUBLE_CLASS, vxREAL);
        FAIL() << "no error";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:array:tooLarge");
    }
}

// Large blocks are kept when freed and handed out again for a block of the
// same mapped length: a zero-filled array made from one reads zero
// throughout, an uninitialised one of another length is a block of its own.
TEST(Arrays, ReusedLargeBlocksOfZeroFilledArraysAreZero) {
    // n is 5 MiB and m is 9 MiB, two different mapped lengths.
    const size_t n = size_t(5) << 20, m = n + (size_t(4) << 20);
    for (int round = 0; round < 3; ++round) {
        // The uninitialised block is filled with a pattern and freed, so a later array of length n
        // may get it back.
        vxArray* dirty = vxCreateUninitNumericArray(2, std::vector<size_t>{n, 1}.data(), vxUINT8_CLASS, vxREAL);
        std::memset(vxGetData(dirty), 0xA5, n);
        vxDestroyArray(dirty);
        // `other` is held while `clean` is made; being of another length, it gets a block of its
        // own.
        vxArray* other = vxCreateUninitNumericArray(2, std::vector<size_t>{m, 1}.data(), vxUINT8_CLASS, vxREAL);
        std::memset(vxGetData(other), 0x5A, m);
        // `clean` must read zero even if it got the pattern-filled block.
        vxArray* clean = vxCreateNumericArray(2, std::vector<size_t>{n, 1}.data(), vxUINT8_CLASS, vxREAL);
        const uint8_t* p = static_cast<const uint8_t*>(vxGetData(clean));
        size_t nonzero = 0;
        for (size_t q = 0; q < n; ++q) nonzero += p[q] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        vxDestroyArray(clean);
        vxDestroyArray(other);
    }
}

TEST(Arrays, ScalarMathsAndConstants) {
    EXPECT_TRUE(vxIsNaN(vxGetNaN()));
    // Negating infinity still gives a value that counts as infinite.
    EXPECT_TRUE(vxIsInf(-vxGetInf()));
    EXPECT_EQ(vxGetEps(), std::numeric_limits<double>::epsilon());
}
