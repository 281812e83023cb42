// The block services called directly on a block handle: parameter readers
// and checkers, the data-type registry, run-time parameter conversions,
// block memory, port queries, reports, the catalog and the schedule.
#include <fstream>
#include <set>
#include <sstream>

#include "../fixtures/fxp_test_client.h"
#include "block_framework.h"
#include "blocksim_test.h"
#include "catalog/block_messages.h"

using namespace blocksim_test;
using namespace KRNSimCommon;
using sysobj::SysObjAdaptorSFun;

namespace {

// Loads the test block with one dialog parameter per literal, in order, so parameter k is
// literals[k]. The list may be shorter or longer than the block's six parameters, or empty.
std::unique_ptr<Block> blockWithParams(const std::vector<std::string>& literals) {
    auto b = Block::load("testblock", CALVORA_TEST_MODULE_DIR);
    std::vector<host::Array> params;
    for (const auto& l : literals) params.push_back(calvora_test::lit(l));
    b->setDialogParams(std::move(params));
    return b;
}

// A reader over given dimensions, for the element count of the base class.
struct DimsReader : dspParamBase {
    // Dimensions the reader reports. With noDims set, getDimensions returns null while the count
    // of dimensions is still d.size().
    std::vector<int> d;
    bool noDims = false;
    // Every answer other than the dimensions is fixed as a real double, so only the dimensions
    // drive the base class's element count.
    int getNumberOfDimensions() override { return static_cast<int>(d.size()); }
    const int* getDimensions() override { return noDims ? nullptr : d.data(); }
    bool isSparse() override { return false; }
    bool isNumeric() override { return true; }
    bool isComplex() override { return false; }
    bool isDouble() override { return true; }
    bool isSingle() override { return false; }
    bool isFixedPoint() override { return false; }
    bool isInteger() override { return false; }
    bool isSigned() override { return true; }
    int getWordLength() override { return 64; }
    int getFracLength() override { return 0; }
    int getBestPrecisionFracLength(int, bool) override { return 0; }
    double getRealValueAsDouble(int) override { return 0; }
    double getImagValueAsDouble(int) override { return 0; }
};

}  // namespace

// Logical and char report word length 0 and unsigned, yet count as fixed-point and integer. In
// every case isInteger matches isFixedPoint, and the fraction length is 0.
TEST(BlockFramework, ReaderAnswersPerClass) {
    struct Case {
        const char* literal;
        int wordLength;
        bool isSigned;
        bool fixedPoint;
    } cases[] = {
        {"1.5", 64, true, false},      {"single(1)", 32, true, false}, {"int8(1)", 8, true, true},
        {"uint8(1)", 8, false, true},  {"int16(1)", 16, true, true},   {"uint16(1)", 16, false, true},
        {"int32(1)", 32, true, true},  {"uint32(1)", 32, false, true}, {"int64(1)", 64, true, true},
        {"uint64(1)", 64, false, true}, {"logical(1)", 0, false, true}, {"'a'", 0, false, true},
    };
    for (const auto& c : cases) {
        host::Array a = calvora_test::lit(c.literal);
        dspVxArrayParam p(a.get());
        EXPECT_EQ(p.getWordLength(), c.wordLength) << c.literal;
        EXPECT_EQ(p.isSigned(), c.isSigned) << c.literal;
        EXPECT_EQ(p.isFixedPoint(), c.fixedPoint) << c.literal;
        EXPECT_EQ(p.isInteger(), c.fixedPoint) << c.literal;
        EXPECT_EQ(p.getFracLength(), 0);
    }
    host::Array z = calvora_test::lit("complex([1 2 3], [4 5 6])");
    dspVxArrayParam cz(z.get());
    EXPECT_TRUE(cz.isComplex());
    // Indexes start at 0: real element 1 is 2 and imaginary element 2 is 6.
    EXPECT_EQ(cz.getRealValueAsDouble(1), 2);
    EXPECT_EQ(cz.getImagValueAsDouble(2), 6);
    // Index 3 is past the end and reads as 0 instead of failing.
    EXPECT_EQ(cz.getRealValueAsDouble(3), 0) << "past the end";
    EXPECT_EQ(cz.getNumberOfElements(), 3);
    host::testing::dropImaginaryData(z.get());
    // cz was built before the imaginary data was dropped, yet its answers change, so the reader
    // looks at the array each time it is asked.
    EXPECT_FALSE(cz.isComplex()) << "flagged complex without imaginary data counts as real";
    EXPECT_EQ(cz.getImagValueAsDouble(2), 0);
}

// Empty dimensions count 0. A null dimension pointer counts 0 even with two dimensions.
// 65535·32768 = 2147450880 still fits an int; 65536·32768 = 2^31 and 46341² = 2147488281 do not,
// so they give 0 and error40. 70000·70000·0 is 0 without an error, even though its first partial
// product is too large.
TEST(BlockFramework, ElementCountsOf2To31OrMoreRaiseArrayError40) {
    struct Case {
        std::vector<int> dims;
        bool noDims;
        int count;
        bool error40;
    } cases[] = {
        {{}, false, 0, false},
        {{3, 4}, true, 0, false},
        {{2, 3, 4}, false, 24, false},
        {{2147483647}, false, 2147483647, false},
        {{65535, 32768}, false, 2147450880, false},
        {{65536, 32768}, false, 0, true},
        {{46341, 46341}, false, 0, true},
        {{70000, 70000, 0}, false, 0, false},
        {{65536, 65536, 65536}, false, 0, true},
    };
    auto b = blockWithParams({});
    for (const auto& c : cases) {
        int got = -1;
        // The reader runs inside the block's frame, so it can report into the block. Reports hold
        // only the latest call's: a case without error expects an empty list even right after one
        // with an error.
        b->runInContext([&](SysObjAdaptorSFun*) {
            DimsReader r;
            r.d = c.dims;
            r.noDims = c.noDims;
            got = r.getNumberOfElements();
        });
        EXPECT_EQ(got, c.count) << c.dims.size();
        EXPECT_EQ(reportIds(*b), c.error40 ? std::vector<std::string>{"Calvora:array:error40"}
                                            : std::vector<std::string>{});
    }
    // The array reader counts the array itself: a 65536 x 32768 array
    // (only its dimensions are read).
    size_t dims[2] = {65536, 32768};
    // A fake array with null data pointers: only its dimensions are read, so no 65536·32768·8
    // bytes (16 GiB) are ever allocated.
    vxArray fake = {vxDOUBLE_CLASS, false, false, 2, dims, nullptr, nullptr, nullptr};
    int got = -1;
    b->runInContext([&](SysObjAdaptorSFun*) {
        dspVxArrayParam p(&fake);
        got = p.getNumberOfElements();
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:array:error40"});
}

TEST(BlockFramework, ReaderHandles) {
    // Parameter 0 is a struct, 1 is 2×2, 2 is 2×3×2 and 3 is the scalar 7.
    auto b = blockWithParams({"struct('a', 1)", "[1 2; 3 4]", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 3 2])", "7"});
    // The column count multiplies every dimension after the first: 2×3×2 gives 3·2 = 6 columns,
    // and the scalar gives 1.
    const std::vector<std::pair<int, int>> columns = {{1, 2}, {2, 6}, {3, 1}};
    for (const auto& c : columns) {
        int got = -1;
        ASSERT_TRUE(b->runInContext([&](SysObjAdaptorSFun* S) {
            dspParam p(S, PRODUCT_PREFIX_0, c.first, dspshared::systemmessagefragment::mapBlkSosMatrix());
            ASSERT_TRUE(p.isValid());
            got = p.getNumberOfColumns();
        }));
        EXPECT_EQ(got, c.second) << c.first;
    }
    // 0 is the struct, 4 is past the four parameters and -1 lies below them; all three are
    // rejected.
    for (int bad : {0, 4, -1}) {
        bool valid = true;
        b->runInContext([&](SysObjAdaptorSFun* S) {
            dspParam p(S, PRODUCT_PREFIX_0, bad, dspshared::systemmessagefragment::mapBlkSosMatrix());
            valid = p.isValid();
            // An invalid parameter also sets the block's error status inside the frame.
            EXPECT_NE(sysobj::ssGetErrorStatus(S), nullptr);
        });
        EXPECT_FALSE(valid) << bad;
        ASSERT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:param:invalid"});
        // The report's first argument is the text of the message fragment passed to the reader.
        EXPECT_EQ(argTexts(b->reports()[0])[0], "SOS matrix");
    }
    b->runInContext([&](SysObjAdaptorSFun* S) {
        // This constructor takes the index and a label; dereferencing gives the value reader.
        dspParam named(S, 3, "Initial condition");
        EXPECT_EQ(named->getRealValueAsDouble(0), 7);
    });
    // A successful read leaves no report.
    EXPECT_TRUE(b->reports().empty());
}

TEST(BlockFramework, CheckerConditions) {
    typedef dspParamCheckerID C;
    struct Case {
        const char* literal;
        std::function<void(C&)> set;
        bool passes;
    } cases[] = {
        {"int8(1)", [](C& c) { c.classId = 6; }, false},
        {"1", [](C& c) { c.classId = 6; }, true},
        {"'a'", [](C&) {}, false},
        {"complex(1, 2)", [](C& c) { c.realOnly = true; }, false},
        {"complex(1, 2)", [](C&) {}, true},
        {"[1 2]", [](C& c) { c.dims = C::SCALAR; }, false},
        {"3", [](C& c) { c.dims = C::SCALAR; }, true},
        {"[1 2 3]", [](C& c) { c.dims = C::VECTOR; }, true},
        {"[1; 2]", [](C& c) { c.dims = C::VECTOR; }, true},
        {"reshape([1 2], [1 1 2])", [](C& c) { c.dims = C::VECTOR; }, true},
        {"[1 2; 3 4]", [](C& c) { c.dims = C::VECTOR; }, false},
        {"[]", [](C&) {}, true},
        {"[]", [](C& c) { c.dims = C::SCALAR; }, false},
        {"[]", [](C& c) { c.dims = C::VECTOR; }, false},
        {"[1 2]", [](C& c) { c.numElements = 2; }, true},
        {"[1 2 3]", [](C& c) { c.numElements = 2; }, false},
        {"2.5", [](C& c) { c.values = C::INTEGER_VALUES; }, false},
        {"Inf", [](C& c) { c.values = C::INTEGER_VALUES; }, false},
        {"complex(1, 0.5)", [](C& c) { c.values = C::INTEGER_VALUES; }, false},
        {"[-3 4]", [](C& c) { c.values = C::INTEGER_VALUES; }, true},
        {"NaN", [](C& c) { c.values = C::FINITE_VALUES; }, false},
        {"1e308", [](C& c) { c.values = C::FINITE_VALUES; }, true},
        {"0", [](C& c) { c.setRelation(5, 0.0, true); }, true},
        {"0", [](C& c) { c.setRelation(5, 0.0, false); }, false},
        {"[0 1]", [](C& c) { c.setRelation(7, 0.0, true); }, true},
        {"[1 -1e-300]", [](C& c) { c.setRelation(7, 0.0, true); }, false},
        {"NaN", [](C& c) { c.setRelation(5, 0.0, true); }, false},
        {"128", [](C& c) { c.upper = {true, 128, true}; }, true},
        {"128", [](C& c) { c.upper = {true, 128, false}; }, false},
    };
    // Case k's literal becomes parameter k, so each checker is run against its own value.
    std::vector<std::string> literals;
    for (const auto& c : cases) literals.push_back(c.literal);
    auto b = blockWithParams(literals);
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        // Each case runs once in reporting mode and once in answer-only mode; the answer must not
        // depend on the mode.
        for (paramErrorMode mode : {PARAM_REPORT_ERROR, PARAM_ANSWER_ONLY}) {
            bool passed = false;
            b->runInContext([&](SysObjAdaptorSFun* S) {
                C checker;
                cases[k].set(checker);
                passed = checker.check(S, static_cast<int>(k), dspshared::systemmessagefragment::mapBlkOutputImageSize(),
                                       mode, PARAM_CHECK_CONDITION_0);
            });
            EXPECT_EQ(passed, cases[k].passes) << k << " " << cases[k].literal;
            // A report appears only for a failure in reporting mode, and then exactly one,
            // carrying the fragment's text as its first argument.
            const bool reported = !passed && mode == PARAM_REPORT_ERROR;
            ASSERT_EQ(b->reports().size(), reported ? 1u : 0u) << k;
            if (reported) {
                EXPECT_EQ(b->reports()[0].id, "Calvora:param:checkFailed");
                EXPECT_EQ(argTexts(b->reports()[0])[0], "Output image size");
            }
        }
    }
}

TEST(BlockFramework, WordAndFractionLengthCheckersAndPopups) {
    const std::vector<std::string> literals = {"2",   "128",       "1",          "129",  "16.5", "[8 16]",
                                               "complex(8, 1)", "int8(8)", "-3", "0.5", "[]"};
    auto b = blockWithParams(literals);
    // The word-length checker for 2 to 128 accepts 2, 128 and int8(8). It rejects 1 and 129,
    // fractions, vectors, complex values, negatives and empty arrays.
    const bool wordOk[] = {true, true, false, false, false, false, false, true, false, false, false};
    // The fraction-length checker accepts any real integer scalar, -3 and 129 included, and
    // rejects fractions, vectors, complex values and empty arrays.
    const bool fracOk[] = {true, true, true, true, false, false, false, true, true, false, false};
    for (size_t k = 0; k < literals.size(); ++k) {
        b->runInContext([&](SysObjAdaptorSFun* S) {
            auto word = dspGetWordLengthChecker(PRODUCT_PREFIX_0, 2, 128);
            auto frac = dspGetFracLengthChecker(PRODUCT_PREFIX_0);
            const auto& fragment = dspshared::systemmessagefragment::mapBlkWordLength();
            EXPECT_EQ(word.check(S, static_cast<int>(k), fragment, PARAM_ANSWER_ONLY, PARAM_CHECK_CONDITION_0),
                      wordOk[k])
                << literals[k];
            EXPECT_EQ(frac.check(S, static_cast<int>(k), fragment, PARAM_ANSWER_ONLY, PARAM_CHECK_CONDITION_0),
                      fracOk[k])
                << literals[k];
        });
    }

    struct Popup {
        const char* literal;
        int lo, hi;
        bool valid;
    } popups[] = {
        {"2", 1, 3, true},      {"0", 1, 3, false},      {"4", 1, 3, false},  {"2.5", 1, 3, false},
        {"NaN", 1, 3, false},   {"[2 9]", 1, 3, true},   {"[]", 1, 3, false}, {"complex(2, 1)", 1, 3, false},
        {"'a'", 0, 200, false}, {"int8(2)", 1, 3, true}, {"-2", -2, 5, true},
    };
    std::vector<std::string> popupLiterals;
    for (const auto& p : popups) popupLiterals.push_back(p.literal);
    auto pb = blockWithParams(popupLiterals);
    for (size_t k = 0; k < popupLiterals.size(); ++k) {
        bool valid = false;
        pb->runInContext([&](SysObjAdaptorSFun* S) {
            valid = dspIsPopupParamValid(S, static_cast<int>(k), popups[k].lo, popups[k].hi);
        });
        EXPECT_EQ(valid, popups[k].valid) << popups[k].literal;
        // Each rejected popup gives exactly one invalidPopup report.
        EXPECT_EQ(reportIds(*pb), valid ? std::vector<std::string>{}
                                        : std::vector<std::string>{"Calvora:param:invalidPopup"});
    }
    const std::vector<std::string> boxes = {"0", "1", "logical(1)", "2", "[0 1]", "0.5"};
    // A checkbox accepts 0, 1 and logical true, and rejects 2, vectors and 0.5.
    const bool boxOk[] = {true, true, true, false, false, false};
    auto cb = blockWithParams(boxes);
    for (size_t k = 0; k < boxes.size(); ++k) {
        bool valid = false;
        cb->runInContext([&](SysObjAdaptorSFun* S) { valid = dspIsCheckboxParamValid(S, static_cast<int>(k)); });
        EXPECT_EQ(valid, boxOk[k]) << boxes[k];
    }
}

TEST(BlockServices, DataTypeRegistry) {
    auto b = blockWithParams({});
    b->runInContext([&](SysObjAdaptorSFun* S) {
        struct Case {
            int isSigned, wl, fl, id;
        } cases[] = {{1, 16, 0, 4}, {0, 16, 0, 5}, {1, 8, 0, 2}, {0, 32, 0, 7},
                     {1, 16, 8, 9}, {1, 16, 8, 9}, {0, 16, 8, 10}, {1, 16, -2, 11}};
        for (const auto& c : cases)
            EXPECT_EQ(dspGetFixPtDataTypeIDFromAttribs(S, c.isSigned, c.wl, c.fl, OVERRIDE_2), c.id) << c.wl;
        EXPECT_EQ(dspGetDataTypeWordLength(S, 9), 16);
        EXPECT_EQ(dspGetDataTypeFracLength(S, 9), 8);
        EXPECT_EQ(dspGetDataTypeSignedStatus(S, 9), 1);
        EXPECT_EQ(dspGetDataTypeSignedStatus(S, 10), 0);
        EXPECT_EQ(dspGetDataTypeFracLength(S, 11), -2);
        EXPECT_EQ(dspGetDataTypeWordLength(S, 0), 0) << "floating types report 0";
        EXPECT_EQ(dspGetDataTypeSignedStatus(S, 1), 1);
        EXPECT_EQ(dspGetDataTypeWordLength(S, 99), 0) << "an unknown type";
        EXPECT_TRUE(isDataTypeFixpt(S, 2));
        EXPECT_TRUE(isDataTypeFixpt(S, 9));
        EXPECT_FALSE(isDataTypeFixpt(S, 0));
        EXPECT_FALSE(isDataTypeFixpt(S, 8));
        // Storage rounds the word length up to 1, 2, 4, 8 or 16 bytes: 9 bits take 2 bytes, 17
        // take 4, 33 take 8 and 65 take 16.
        const std::pair<int, int> sizes[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 4}, {33, 8}, {64, 8}, {65, 16}, {128, 16}};
        for (const auto& sz : sizes)
            EXPECT_EQ(sysobj::ssGetDataTypeSize(S, dspGetFixPtDataTypeIDFromAttribs(S, 0, sz.first, 3, OVERRIDE_2)),
                      sz.second)
                << sz.first;
        // Sizes of the built-in ids 0 to 8, in order.
        const int builtIn[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
        for (int id = 0; id <= 8; ++id) EXPECT_EQ(sysobj::ssGetDataTypeSize(S, id), builtIn[id]);
        const uint8_t* zero = static_cast<const uint8_t*>(sysobj::ssGetDataTypeZero(S, 0));
        EXPECT_EQ(std::vector<uint8_t>(zero, zero + 32), std::vector<uint8_t>(32, 0));
    });
    EXPECT_TRUE(b->reports().empty()) << describe(*b);
    // A signed 1-bit type, 129 bits and 0 bits are each refused with id -10 and one badFixedType
    // report.
    for (auto wl : {std::make_pair(1, 1), std::make_pair(0, 129), std::make_pair(0, 0)}) {
        int id = 0;
        b->runInContext([&](SysObjAdaptorSFun* S) {
            id = dspGetFixPtDataTypeIDFromAttribs(S, wl.first, wl.second, 0, OVERRIDE_2);
        });
        EXPECT_EQ(id, -10);
        EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:badFixedType"});
    }
}

TEST(BlockServices, SupportedTypeSets) {
    auto b = blockWithParams({});
    // Slope-and-bias types are registered outside any frame, and the calls return their ids.
    const int sbSigned = b->registerSlopeBiasType(true, 16, 0.3, 2.0);
    const int sbUnsigned = b->registerSlopeBiasType(false, 16, 0.3, 2.0);
    int sfix = 0, ufix = 0;
    b->runInContext([&](SysObjAdaptorSFun* S) {
        sfix = dspGetFixPtDataTypeIDFromAttribs(S, 1, 12, 4, OVERRIDE_2);
        ufix = dspGetFixPtDataTypeIDFromAttribs(S, 0, 12, 4, OVERRIDE_2);
        // Only the slope 0.3, bias 2 type and double (id 0) fail the power-of-two-slope, zero-bias
        // test; the fixed-point type and built-in id 2 pass.
        EXPECT_FALSE(dspIsDataTypePowTwoSlopeZeroBias(S, sbSigned));
        EXPECT_TRUE(dspIsDataTypePowTwoSlopeZeroBias(S, sfix));
        EXPECT_TRUE(dspIsDataTypePowTwoSlopeZeroBias(S, 2));
        EXPECT_FALSE(dspIsDataTypePowTwoSlopeZeroBias(S, 0));
    });
    const int ids[] = {0, 1, 2, 3, 4, 6, 7, 8, sfix, ufix, sbSigned, sbUnsigned};
    struct Mask {
        unsigned mask;
        std::vector<bool> in;  // per identifier above
    } masks[] = {
        {3, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {255, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {0x2257, {1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0}},
        {0x66FF, {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
    };
    for (const auto& m : masks)
        for (size_t k = 0; k < sizeof ids / sizeof ids[0]; ++k)
            for (DataTypeErrorReport report : {REPORT_DTYPE_ERROR, SILENT_DTYPE_ERROR}) {
                bool ok = false;
                b->runInContext([&](SysObjAdaptorSFun* S) {
                    ok = dspIsDataTypeSupported(S, ids[k], PRODUCT_PREFIX_1, INPUT_PORT, "Image", m.mask, report);
                });
                EXPECT_EQ(ok, m.in[k]) << std::hex << m.mask << std::dec << " type " << ids[k];
                // A rejection gives one report in reporting mode and none in silent mode.
                EXPECT_EQ(b->reports().size(), !ok && report == REPORT_DTYPE_ERROR ? 1u : 0u);
            }
}

TEST(BlockServices, RunTimeParameterConversions) {
    // The values probe rounding of halves (2.5, -2.5, -0.5), the double just below 0.5, overflow,
    // NaN and both infinities.
    const std::vector<double> v = {2.5, -2.5, 1e10, -1e10, NAN, 0.49999999999999994, -0.5, INFINITY, -INFINITY};
    typedef __int128 i128;
    const i128 one = 1;
    const i128 min128 = static_cast<i128>(static_cast<unsigned __int128>(1) << 127);
    struct Case {
        host::sim::TypeSpec type;
        // The expectations show halves rounded away from zero, results beyond the range saturated
        // to the type's limits, and NaN becoming 0. The boolean type (8) gives 1 for every nonzero
        // value. With 2 fraction bits, 2.5 scales to 10 and 0.49999999999999994 scales to just
        // under 2, which rounds to 2.
        std::vector<i128> expected;
    } cases[] = {
        {host::sim::TypeSpec::builtIn(2), {3, -3, 127, -128, 0, 0, -1, 127, -128}},
        {host::sim::TypeSpec::builtIn(3), {3, 0, 255, 0, 0, 0, 0, 255, 0}},
        {host::sim::TypeSpec::builtIn(6), {3, -3, INT32_MAX, INT32_MIN, 0, 0, -1, INT32_MAX, INT32_MIN}},
        {host::sim::TypeSpec::builtIn(8), {1, 1, 1, 1, 0, 1, 1, 1, 1}},
        {host::sim::TypeSpec::fixedPoint(true, 8, 2), {10, -10, 127, -128, 0, 2, -2, 127, -128}},
        {host::sim::TypeSpec::fixedPoint(false, 70, 3),
         {20, 0, 80000000000, 0, 0, 4, 0, (one << 70) - 1, 0}},
        {host::sim::TypeSpec::fixedPoint(true, 128, 0),
         {3, -3, 10000000000, -10000000000, 0, 0, -1, ~min128, min128}},
    };
    auto b = blockWithParams({});
    for (const auto& c : cases) {
        std::vector<i128> got;
        b->runInContext([&](SysObjAdaptorSFun* S) {
            // The block's id for this type spec.
            const int id = b->typeId(c.type);
            sysobj::ssSetNumRunTimeParams(S, 1);
            const int dims[2] = {1, static_cast<int>(v.size())};
            // Creates run-time parameter 0, named "P", from the nine doubles converted to type id.
            ConvertDTypeAndCreateRTP(S, v.data(), 2, dims, 0, 0, 0, "P", id, 0, 0, 0, 0);
            const int size = sysobj::ssGetDataTypeSize(S, id);
            const uint8_t* p = static_cast<const uint8_t*>(GetRTPDataPtr(S, 0));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(GetRTPNumElements(S, 0), static_cast<int>(v.size()));
            EXPECT_EQ(GetRTPDTypeId(S, 0), id);
            // A built-in id is signed when it is even and not 8: int8 (2) and int32 (6) are
            // signed, uint8 (3) and boolean (8) are not.
            const bool isSigned = c.type.fixed ? c.type.isSigned : c.type.builtin % 2 == 0 && c.type.builtin != 8;
            for (size_t i = 0; i < v.size(); ++i) {
                i128 x = 0;
                std::memcpy(&x, p + i * static_cast<size_t>(size), static_cast<size_t>(size));
                // Sign-extends narrow values: for one byte, shifting left and then right by 120
                // bits turns 0xFD into -3.
                if (isSigned && size < 16) x = (x << (128 - 8 * size)) >> (128 - 8 * size);
                got.push_back(x);
            }
        });
        EXPECT_TRUE(b->reports().empty()) << describe(*b);
        EXPECT_TRUE(got == c.expected) << "word length " << c.type.wordLength << " type " << c.type.builtin;
    }
    // Complex pairs, an update in place, and data that is copied at creation.
    b->runInContext([&](SysObjAdaptorSFun* S) {
        sysobj::ssSetNumRunTimeParams(S, 2);
        double pairs[4] = {1.5, -1.5, 2.5, 0.25};
        const int dims[2] = {2, 1};
        // A complex int16 parameter (type 4) with two elements, interleaved as real and imaginary
        // parts: 1.5, -1.5, 2.5 and 0.25 become 2, -2, 3 and 0.
        ConvertDTypeAndCreateRTP(S, pairs, 2, dims, 0, 1, 0, "C", 4, -1, 0, 1, 0);
        // Overwriting the source after creation does not reach the parameter, since c[0] still
        // reads 2 below.
        pairs[0] = 99;
        const int16_t* c = static_cast<const int16_t*>(GetRTPDataPtr(S, 0));
        EXPECT_TRUE(GetRTPIsComplex(S, 0));
        EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{2, -2, 3, 0}));
        double again[4] = {-7.5, 0, 0, 0};
        // The update converts again into the same storage, so c sees -7.5 rounded away from zero
        // to -8.
        ConvertDTypeAndUpdateRTP(S, 0, again, 0, -1);
        EXPECT_EQ(c[0], -8);
        float data[3] = {1, 2, 3};
        const int d3[2] = {3, 1};
        // Parameter 1 takes float data; changing data[0] afterwards leaves the stored 1.0f.
        sysobj::ssCreateRunTimeParamFromData(S, data, 2, d3, 1, 0, 1, 1, 0, 1, "F", 8, 0);
        data[0] = 5;
        EXPECT_EQ(static_cast<const float*>(GetRTPDataPtr(S, 1))[0], 1.0f);
        // Index 7 lies beyond the two parameters and gives null.
        EXPECT_EQ(GetRTPDataPtr(S, 7), nullptr);
    });
    EXPECT_TRUE(b->reports().empty()) << describe(*b);
}

TEST(BlockServices, BlockMemory) {
    auto b = blockWithParams({});
    void* kept = nullptr;
    b->runInContext([&](SysObjAdaptorSFun* S) {
        // Block memory is zero-filled. A count times size that overflows returns null and reports
        // nomem.
        uint8_t* p = static_cast<uint8_t*>(kdCalloc(S, 4, 8));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 32), std::vector<uint8_t>(32, 0));
        kdFree(p);
        kept = kdCalloc(S, 1, 16);
        EXPECT_EQ(kdCalloc(S, SIZE_MAX, 2), nullptr) << "a size that overflows";
    });
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:nomem"}) << "the size passes any memory limit";
    int local = 0;
    // Freeing a pointer that kdCalloc did not hand out reports kdFreeUnknown.
    b->runInContext([&](SysObjAdaptorSFun*) { kdFree(&local); });
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:kdFreeUnknown"});
    // `kept` is never freed, so terminate reports kdLeak.
    b->terminate();
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:sim:kdLeak"});
    (void)kept;

    uint8_t dst[48];
    const double pair[2] = {1.5, -2};
    // Copies the 16-byte value in `pair` into each of the three 16-byte slots of the 48-byte
    // buffer.
    TQDSP_CopyScalarICs(dst, pair, 3, 16);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(dst + 16 * k, pair, 16), 0);
}

TEST(BlockServices, StorageCountsAgainstTheCallMemoryLimit) {
    struct Limit {
        // Sets a 64 KiB limit for this test; the destructor sets it back to 0 even when an
        // assertion leaves the test early.
        explicit Limit(size_t bytes) { host::testing::setCallMemoryLimit(bytes); }
        ~Limit() { host::testing::setCallMemoryLimit(0); }
    } limit(64 * 1024);
    // An input of 80,000 bytes alone passes the limit: set-up stops there.
    auto big = loadTestBlock();
    // 10,000 doubles take 80,000 bytes, more than the 65,536 allowed.
    big->setInputFrames(0, {doubles(std::vector<double>(10000, 1.0), {10000, 1})});
    EXPECT_FALSE(big->setup());
    ASSERT_EQ(reportIds(*big), std::vector<std::string>{"Calvora:nomem"});
    EXPECT_EQ(big->reports()[0].text, "Out of memory: block 'testblock' would hold more than 65536 bytes with input 1 "
                                      "of [10000 1] (CALVORA_CALL_MEMORY_LIMIT).");
    // Set-up stops before mdlSetWorkWidths is called.
    EXPECT_EQ(count(big->callLog(), "mdlSetWorkWidths"), 0);

    // 1,000 elements: the input, output 0 and the "Prev" work vector hold
    // 24,000 bytes; block memory and call-scoped memory come on top.
    auto b = loadTestBlock();
    b->setInputFrames(0, {doubles(std::vector<double>(1000, 1.0), {1000, 1})});
    ASSERT_TRUE(b->setup()) << describe(*b);
    ASSERT_TRUE(b->step(1));
    // 24,000 + 45,000 = 69,000 bytes exceeds 65,536. runInContext returns false once the callback
    // hits an error.
    EXPECT_FALSE(b->runInContext([](SysObjAdaptorSFun* S) { EXPECT_EQ(kdCalloc(S, 1, 45000), nullptr); }));
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:nomem"});
    EXPECT_FALSE(b->runInContext([](SysObjAdaptorSFun*) { vxMalloc(45000); }));
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:nomem"}) << "the callback's memory counts too";
    EXPECT_TRUE(b->runInContext([](SysObjAdaptorSFun* S) {
        // Each 30,000-byte block fits only because the one before it was freed: one live block
        // makes 54,000 bytes, two would make 84,000.
        for (int k = 0; k < 3; ++k) {
            void* p = kdCalloc(S, 1, 30000);
            ASSERT_NE(p, nullptr) << k << ": kdFree gives the memory back";
            kdFree(p);
        }
        vxFree(vxMalloc(30000));
        vxFree(vxMalloc(30000));
    })) << describe(*b);
    // Calls refused for memory leave the block able to step.
    EXPECT_TRUE(b->step(1)) << describe(*b);
}

TEST(BlockServices, PortQueriesAndWhatCannotChangeOnceRunning) {
    auto b = loadTestBlock();
    // A 2×3 input has width 6, and its dimension index 2, which does not exist, reads as 1.
    b->setInputFrames(0, {doubles({1, 2, 3, 4, 5, 6}, {2, 3})});
    ASSERT_TRUE(b->setup()) << describe(*b);
    b->runInContext([&](SysObjAdaptorSFun* S) {
        using namespace sysobj;
        EXPECT_EQ(ssGetNumInputPorts(S), 1);
        EXPECT_EQ(ssGetNumOutputPorts(S), 2);
        EXPECT_EQ(ssGetInputPortNumDimensions(S, 0), 2);
        EXPECT_EQ(ssGetInputPortDimensions(S, 0)[1], 3);
        EXPECT_EQ(ssGetInputPortDimensionSize(S, 0, 2), 1);
        EXPECT_EQ(ssGetInputPortWidth(S, 0), 6);
        EXPECT_EQ(ssGetOutputPortWidth(S, 1), 1);
        EXPECT_EQ(ssGetCurrentInputPortDimensions(S, 0, 1), 3);
        EXPECT_TRUE(isInput2D(S, 0));
        EXPECT_TRUE(isInputOriented(S, 0));
        EXPECT_FALSE(isInputScalar(S, 0));
        EXPECT_TRUE(isInputFloat(S, 0));
        EXPECT_FALSE(isInputSingle(S, 0));
        EXPECT_FALSE(isInputComplex(S, 0));
        EXPECT_TRUE(anyInputOrOutputDtypesFloat(S));
        EXPECT_FALSE(isInputDynamicallySized(S, 0));
        EXPECT_TRUE(ssGetInputPortConnected(S, 0));
        EXPECT_NE(ssGetInputPortSignal(S, 0), nullptr);
        // Five work vectors, the third named "Count"; four run-time parameters and six dialog
        // parameters.
        EXPECT_EQ(ssGetNumDWork(S), 5);
        EXPECT_STREQ(ssGetDWorkName(S, 2), "Count");
        EXPECT_EQ(ssGetNumRunTimeParams(S), 4);
        EXPECT_EQ(ssGetSFcnParamsCount(S), 6);
    });
    EXPECT_TRUE(b->reports().empty()) << describe(*b);
    struct Change {
        const char* what;
        std::function<void(SysObjAdaptorSFun*)> fn;
        const char* id;
    } changes[] = {
        {"data type", [](SysObjAdaptorSFun* S) { sysobj::ssSetInputPortDataType(S, 0, 1); }, "Calvora:sim:portsFixed"},
        {"dimensions", [](SysObjAdaptorSFun* S) { sysobj::ssSetInputPortMatrixDimensions(S, 0, 3, 2); },
         "Calvora:sim:portsFixed"},
        {"all to single", [](SysObjAdaptorSFun* S) { checkAndSetAllPortsToDblOrSngl(S, 1); }, "Calvora:sim:portsFixed"},
        {"work vector", [](SysObjAdaptorSFun* S) { sysobj::ssSetDWorkWidth(S, 0, 5); }, "Calvora:sim:workVectorsFixed"},
        {"current dims", [](SysObjAdaptorSFun* S) { sysobj::ssSetCurrentOutputPortDimensions(S, 0, 0, 3); },
         "Calvora:sim:currentDimsTooLarge"},
        {"current dims of a fixed-size output",
         [](SysObjAdaptorSFun* S) { sysobj::ssSetCurrentOutputPortDimensions(S, 0, 1, 2); },
         "Calvora:sim:fixedSizePort"},
        {"bad port", [](SysObjAdaptorSFun* S) { sysobj::ssGetInputPortWidth(S, 3); }, "Calvora:sim:badPort"},
        {"bad work vector", [](SysObjAdaptorSFun* S) { sysobj::ssGetDWork(S, 9); }, "Calvora:sim:badWorkVector"},
        {"error status", [](SysObjAdaptorSFun* S) { sysobj::ssSetErrorStatus(S, "broken"); }, "Calvora:sim:blockError"},
    };
    // Each refused change makes the call fail with exactly its own report id.
    for (const auto& c : changes) {
        EXPECT_FALSE(b->runInContext(c.fn)) << c.what;
        EXPECT_EQ(reportIds(*b), std::vector<std::string>{c.id}) << c.what;
    }
    // The refused type change left input 0 as type 0.
    EXPECT_EQ(b->inputPort(0).dataType, 0);
    EXPECT_TRUE(b->step(1)) << "the refused changes left the block running";
}

TEST(BlockServices, ReportsFromOtherStagesAndDiagnostics) {
    auto b = blockWithParams({});
    host::sim::LogRecord rec = {{1, 2, 3}, 1, -0.5, 2.0};
    // publishLogRecord stores the record under its role. reportHostError sets the error status to
    // the id and makes the call fail.
    EXPECT_FALSE(b->runInContext([&](SysObjAdaptorSFun* S) {
        host::sim::publishLogRecord(S, "Accumulator", rec);
        host::sim::reportHostError(S, "Calvora:fixpt:ruleFailed", "The accumulator rule needs 130 bits.");
        EXPECT_STREQ(sysobj::ssGetErrorStatus(S), "Calvora:fixpt:ruleFailed");
    }));
    ASSERT_EQ(b->logRecords().size(), 1u);
    EXPECT_EQ(b->logRecords()[0].role, "Accumulator");
    EXPECT_EQ(b->logRecords()[0].record.c[2], 3u);
    EXPECT_EQ(b->logRecords()[0].record.max, 2.0);

    TestFxpClient client;
    EXPECT_STREQ(client.getClassName(), "FxpCoreClientInterface");
    EXPECT_FALSE(client.isNullClient());
    EXPECT_EQ(client.getNetSlopeCorrectionMethod(), 0);
    EXPECT_FALSE(client.getSupportStrictSingle());
    EXPECT_EQ(client.releaseFatalError(), 0);
    client.initMaxSupportedWordLength();
    EXPECT_EQ(client.maxSupportedWordLength, 128);
    // Created with new. receiveDiagnosticError throws a host::Diagnostic carrying the id and sets
    // the caller's pointer to null.
    kdsvDiagnosticImpl* d = new kdsvDiagnosticImpl("Calvora:fixpt:netScaling", "Net scaling overflows.");
    try {
        client.receiveDiagnosticError(d);
        ADD_FAILURE() << "the diagnostic returned";
    } catch (const host::Diagnostic& e) {
        EXPECT_STREQ(e.id(), "Calvora:fixpt:netScaling");
    }
    EXPECT_EQ(d, nullptr);
    // Inside a block frame the same diagnostic becomes a report: the call fails and the report id
    // is the diagnostic's.
    EXPECT_FALSE(b->runInContext([&](SysObjAdaptorSFun*) {
        kdsvDiagnosticImpl* again = new kdsvDiagnosticImpl("Calvora:fixpt:netScaling", "Net scaling overflows.");
        client.receiveDiagnosticError(again);
    }));
    EXPECT_EQ(reportIds(*b), std::vector<std::string>{"Calvora:fixpt:netScaling"});
}

TEST(BlockServices, CatalogHoldsEveryBlockMessage) {
    // The file lists one id per line. Each "::" is replaced by ":", one at a time until none is
    // left, and blank lines are skipped.
    std::ifstream in(std::string(CALVORA_SOURCE_DIR) + "/tests/host/fixtures/block_message_ids.txt");
    ASSERT_TRUE(in.good());
    std::set<std::string> expected;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        for (size_t at; (at = line.find("::")) != std::string::npos;) line.replace(at, 2, ":");
        expected.insert(line);
    }
    EXPECT_EQ(expected.size(), 125u);
    const auto& catalog = host::sim::blockMessageCatalog();
    std::set<std::string> held(catalog.begin(), catalog.end());
    // A set holds no duplicates, so a smaller set than the catalog means some id appears twice.
    EXPECT_EQ(held.size(), catalog.size()) << "no identifier twice";
    // The two loops compare the sets both ways, so an id missing from either side fails.
    for (const auto& id : expected) EXPECT_TRUE(held.count(id)) << "missing from the catalog: " << id;
    for (const auto& id : held) EXPECT_TRUE(expected.count(id)) << "not a block message: " << id;

    EXPECT_EQ(vision::system::numColorsChanged().identifier(), "vision:system:numColorsChanged");
    EXPECT_EQ(dspshared::system::sgnFixptWdLenWrong1(resource_core::MsgArg(std::string("output"))).args().size(), 1u);
    // fragmentText gives a fragment's text, and for a message its identifier.
    EXPECT_EQ(host::sim::fragmentText(dspshared::systemmessagefragment::mapBlkSosMatrix()), "SOS matrix");
    EXPECT_EQ(host::sim::fragmentText(dsp::system::sosMatNotMx6()), "dsp:system:sosMatNotMx6");
}

TEST(BlockServices, SchedulerHitsAndSpecialHits) {
    host::sim::Scheduler s;
    // Rates of 1 tick, 2 ticks with offset 1, 3 ticks.
    s.configure({{1, 0, 1, 0}, {2, 1, 2, 1}, {3, 0, 3, 0}}, host::sim::Tasking::Single);
    std::string pattern;
    for (int64_t t = 0; t < 7; ++t) pattern += std::to_string(s.hits(1, t));
    EXPECT_EQ(pattern, "0101010");
    std::vector<host::sim::TaskCall> calls;
    // Tick 3 is a hit of rate 1 (offset 1, period 2) and of rate 2 (period 3); with single
    // tasking, one call carries both.
    s.advance(3, calls);
    s.begin(calls.at(0));
    EXPECT_TRUE(s.isSampleHit(1, 0));
    EXPECT_TRUE(s.isSpecialSampleHit(2, 1, 0)) << "both hit at tick 3";

    // With eager tasking, tick 3 is a hit of both rates, which gives two calls, one per task.
    s.configure({{1, 0, 1, 0}, {3, 0, 3, 0}}, host::sim::Tasking::Eager);
    calls.clear();
    s.advance(3, calls);
    ASSERT_EQ(calls.size(), 2u);
    s.begin(calls[0]);
    EXPECT_TRUE(s.isSampleHit(0, 0));
    EXPECT_FALSE(s.isSampleHit(1, 0)) << "multitasking: rate 1 is task 1's";
    EXPECT_TRUE(s.isSpecialSampleHit(1, 0, 0)) << "the slow rate hits at this fast hit";
    EXPECT_FALSE(s.isSpecialSampleHit(1, 0, 1)) << "asked from the slow task";
    calls.clear();
    // The slow rate's period is 3, so it does not hit at tick 4.
    s.advance(4, calls);
    s.begin(calls[0]);
    EXPECT_FALSE(s.isSpecialSampleHit(1, 0, 0));

    // A slow input task run late answers for the time of its release.
    s.configure({{2, 0, 2, 0}, {4, 0, 4, 0}}, host::sim::Tasking::Deadline);
    calls.clear();
    // After ticks 0 to 3, the last call is task 1's, run at tick 3 but released at tick 0. Its
    // special hit answers for tick 0.
    for (int64_t t = 0; t < 4; ++t) s.advance(t, calls);
    ASSERT_EQ(calls.back().tid, 1);
    EXPECT_EQ(calls.back().tick, 3);
    s.begin(calls.back());
    EXPECT_TRUE(s.isSpecialSampleHit(0, 1, 1)) << "rate 0 hit at tick 0, the release; not at tick 3";

    s.configure({{1, 0, 1, 0}, {4, 0, 4, 0}}, host::sim::Tasking::Deadline);
    calls.clear();
    for (int64_t t = 0; t < 2; ++t) s.advance(t, calls);
    // flush emits the slow task's pending call early: two fast calls, then task 1's, released at 0
    // and run at tick 1.
    s.flush(calls);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].tid, 1);
    EXPECT_EQ(calls[2].release, 0);
    EXPECT_EQ(calls[2].tick, 1) << "flushed early at the last tick run";
}
