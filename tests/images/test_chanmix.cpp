// chanmix through the host: every input/output class pair against a plain
// reference, the checks with their identifiers, shapes, and parallel runs
// against one thread.
#include <tbb/global_control.h>

#include <random>

#include "image_test_util.h"

using namespace calvora_test;
using namespace image_test;

namespace {

struct Mix {
    std::vector<double> image;  // npix x p, column-major, as double values
    size_t npix, p;
    std::vector<double> matrix;  // p x q
    size_t q;
    std::vector<double> offsets;
};

// out(i, j) before conversion, summed as the function must: s = 0, then each
// channel's product in channel order, then the offset.
double mixReference(const Mix& m, size_t i, size_t j) {
    double s = 0.0;
    for (size_t k = 0; k < m.p; ++k) {
        double product = m.image[i + k * m.npix] * m.matrix[k + j * m.p];
        s = s + product;
    }
    return s + m.offsets[j];
}

class ChanmixTest : public ::testing::Test {
protected:
    void SetUp() override { mod = loadModule("chanmix"); }
    host::CallResult run(int nlhs, std::initializer_list<const vxArray*> in) {
        host::CallOptions strict;
        strict.strictSlots = true;
        return call(*mod, nlhs, in, strict);
    }
    // Calls chanmix on m and compares every output element with the
    // reference, converted to outCls.
    void expectMatchesReference(Mix m, vxClassID inCls, vxClassID outCls, const char* outName,
                                const std::string& label) {
        host::Array img = makeArray(inCls, {m.npix, m.p}, m.image);
        m.image = re(img.get());  // the values as stored in the class
        host::Array mat = makeDouble({m.p, m.q}, m.matrix);
        host::Array off = makeDouble({1, m.offsets.size()}, m.offsets);
        host::Array cls = text(outName);
        host::CallResult r = run(1, {img.get(), mat.get(), off.get(), cls.get()});
        ASSERT_CALL_OK(r) << label;
        const vxArray* out = r.outputs[0].get();
        ASSERT_EQ(vxGetClassID(out), outCls) << label;
        ASSERT_EQ(dims(out), (std::vector<size_t>{m.npix, m.q})) << label;
        std::vector<double> got = re(out);
        for (size_t j = 0; j < m.q; ++j)
            for (size_t i = 0; i < m.npix; ++i) {
                double want = convertReference(outCls, mixReference(m, i, j));
                ASSERT_TRUE(sameValue(got[i + j * m.npix], want))
                    << label << " pixel " << i << " channel " << j << ": got " << got[i + j * m.npix]
                    << ", want " << want << " (sum " << mixReference(m, i, j) << ")";
            }
    }
    std::shared_ptr<host::Module> mod;
};

// Every pixel combination of the class's sample values through matrices that
// pass values straight through, halve, negate, mix with inexact weights and
// overflow every class.
TEST_F(ChanmixTest, EveryClassPairMatchesReference) {
    const std::vector<double> matrix = {
        1, 0, 0,          // channel 0 unchanged: the conversion of every sample value
        0.5, 0.25, 0.25,  // averages that land on halves
        -1, 0, 0,         // negation: -(-128) = 128 overflows int8
        0.1, 0.2, -3,     // inexact weights, rounded after each step
        1e10, 1, 1,       // overflow of every integer class
        0, 0, 0};         // only the offset
    const std::vector<double> offsets = {0, 0.5, -0.5, 0.25, 0, -0.0, 99};
    for (const ClassInfo& in : inputClasses()) {
        std::vector<double> values = sampleValues(in.id);
        Mix m;
        m.p = 3;
        m.q = 6;
        m.matrix = matrix;
        m.offsets = offsets;
        // Every value in every channel position, against varied neighbours.
        m.npix = values.size() * values.size();
        m.image.resize(m.npix * m.p);
        for (size_t a = 0; a < values.size(); ++a)
            for (size_t b = 0; b < values.size(); ++b) {
                size_t i = a * values.size() + b;
                m.image[i] = values[a];
                m.image[i + m.npix] = values[b];
                m.image[i + 2 * m.npix] = values[(a + b) % values.size()];
            }
        for (const ClassInfo& out : outputClasses())
            expectMatchesReference(m, in.id, out.id, out.name, std::string(in.name) + " -> " + out.name);
    }
}

// Channel counts beyond one group of four terms, and beyond the channels a
// tile widens at once (more than 16: computed pixel by pixel).
TEST_F(ChanmixTest, ManyChannels) {
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (size_t p : {5u, 16u, 17u, 40u}) {
        for (vxClassID in : {vxINT16_CLASS, vxDOUBLE_CLASS}) {
            Mix m;
            m.npix = 300;
            m.p = p;
            m.q = 3;
            m.image.resize(m.npix * p);
            for (double& v : m.image) v = value(rng);
            m.matrix.resize(p * m.q);
            for (double& v : m.matrix) v = weight(rng);
            m.offsets = {0.5, -7.25, 100};
            for (const ClassInfo& out : {ClassInfo{vxINT16_CLASS, "int16"}, ClassInfo{vxDOUBLE_CLASS, "double"}})
                expectMatchesReference(m, in, out.id, out.name, std::to_string(p) + " channels to " + out.name);
        }
    }
}

// uint8 to uint8 with one to five channels into one to three, for pixel
// counts around the widths the byte paths take at once (sixteen, eight) and
// their remainders, with weights that reach NaN and infinities.
TEST_F(ChanmixTest, BytesToBytesForEveryChannelCountAndLength) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> weight(-2.0, 2.0);
    const double specials[] = {kNaN, kInf, -kInf, 0.5, -0.0};
    for (size_t p = 1; p <= 5; ++p)
        for (size_t q = 1; q <= 3; ++q)
            for (size_t npix : {1u, 7u, 8u, 15u, 16u, 17u, 24u, 31u, 33u, 1031u}) {
                Mix m;
                m.npix = npix;
                m.p = p;
                m.q = q;
                m.image.resize(npix * p);
                for (double& v : m.image) v = byte(rng);
                m.matrix.resize(p * q);
                for (double& v : m.matrix) v = rng() % 8 == 0 ? specials[rng() % 5] : weight(rng);
                m.offsets.resize(q);
                for (double& v : m.offsets) v = 100.0 * weight(rng);
                expectMatchesReference(m, vxUINT8_CLASS, vxUINT8_CLASS, "uint8",
                                       std::to_string(p) + " x " + std::to_string(q) + ", " +
                                           std::to_string(npix) + " pixels");
            }
}

// uint8 to uint8 with one to four channels into one to four, on random
// images, bit for bit against the double sums in their order, for matrices
// whose sums land on or near halves (where the single-precision first try
// must hand over to doubles), weights from tiny to beyond where single
// precision is tried at all, and images large enough to be split over 1, 3
// and 8 threads.
TEST_F(ChanmixTest, BytesToBytesMatchTheDoubleSumsOnRandomInputs) {
    std::mt19937 rng(47);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Kinds of weight: plain, multiples of 1/8 (sums exactly on halves),
    // three decimals (sums often within 1e-4 of a half), tiny, large (the
    // channel's bound far above 2^16), and about 64 (bound near 2^16).
    auto weight = [&](int kind) {
        switch (kind) {
            case 0: return 2.0 * unit(rng);
            case 1: return std::round(16.0 * unit(rng)) / 8.0;
            case 2: return std::round(1000.0 * unit(rng)) / 1000.0;
            case 3: return 1e-7 * unit(rng);
            case 4: return 1e4 * unit(rng);
            default: return 64.0 + unit(rng);
        }
    };
    for (int trial = 0; trial < 48; ++trial) {
        Mix m;
        m.p = 1 + trial % 4;
        m.q = 1 + (trial / 4) % 4;
        m.npix = 4000 + byte(rng);
        const int kind = trial % 6;
        m.image.resize(m.npix * m.p);
        for (double& v : m.image) v = byte(rng);
        m.matrix.resize(m.p * m.q);
        for (double& v : m.matrix) v = weight(kind);
        m.offsets.resize(m.q);
        for (double& v : m.offsets) v = kind == 1 ? std::round(8.0 * unit(rng)) / 2.0 : 200.0 * unit(rng);
        expectMatchesReference(m, vxUINT8_CLASS, vxUINT8_CLASS, "uint8",
                               "trial " + std::to_string(trial) + ", weights of kind " + std::to_string(kind));
    }
    // 1.2 million pixels: three pieces of the launch; the three-decimal
    // weights of a colour transform and an offset of 128.
    Mix m;
    m.p = 3;
    m.q = 3;
    m.npix = 1200001;
    m.image.resize(m.npix * m.p);
    for (double& v : m.image) v = byte(rng);
    m.matrix = {0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081};
    m.offsets = {0, 128, 128};
    for (int threads : {1, 3, 8}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        expectMatchesReference(m, vxUINT8_CLASS, vxUINT8_CLASS, "uint8", std::to_string(threads) + " threads");
    }
}

// Values the conversion must get right, one pixel each through weight 1.
TEST_F(ChanmixTest, ConversionEdgeValues) {
    struct Case {
        double in;
        const char* cls;
        double want;
    } cases[] = {
        {254.5, "uint8", 255},        {255.4, "uint8", 255},       {1e300, "uint8", 255},
        {-0.4, "uint8", 0},           {-300, "uint8", 0},          {kNaN, "uint8", 0},
        {0.49999999999999994, "uint8", 1},
        {126.5, "int8", 127},         {127.6, "int8", 127},        {-127.5, "int8", -128},
        {-128.4, "int8", -128},       {-2.5, "int8", -3},          {-0.4, "int8", 0},
        {-0.0, "int8", 0},            {-kInf, "int8", -128},       {kNaN, "int8", 0},
        {2147483647.4, "int32", 2147483647.0}, {-2147483648.4, "int32", -2147483648.0},
        {4294967294.5, "uint32", 4294967295.0}, {3e9, "uint32", 3e9},
        {1e40, "single", kInf},       {kNaN, "single", kNaN},      {16777217, "single", 16777216},
        {kNaN, "double", kNaN},
    };
    for (const Case& c : cases) {
        host::Array img = makeDouble({1, 1}, {c.in});
        host::Array mat = lit("1");
        host::Array off = lit("0");
        host::Array cls = text(c.cls);
        host::CallResult r = run(1, {img.get(), mat.get(), off.get(), cls.get()});
        ASSERT_CALL_OK(r);
        EXPECT_TRUE(sameValue(re(r.outputs[0].get())[0], c.want)) << c.in << " as " << c.cls;
    }
}

TEST_F(ChanmixTest, WorkedExample) {
    // (100, 150, 200) . (0.5, 0.25, 0.25) + 1 = 138.5
    host::Array img = lit("uint8([100 150 200])");
    host::Array mat = lit("[0.5; 0.25; 0.25]");
    host::Array off = lit("1");
    struct {
        const char* cls;
        double want;
    } cases[] = {{"uint8", 139}, {"int8", 127}, {"single", 138.5}, {"double", 138.5}};
    for (const auto& c : cases) {
        host::Array cls = text(c.cls);
        host::CallResult r = run(1, {img.get(), mat.get(), off.get(), cls.get()});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[0].get())[0], c.want) << c.cls;
    }
}

TEST_F(ChanmixTest, LogicalChannelsAndNonFiniteWeights) {
    // true contributes the weight; false contributes 0 * weight, which is NaN
    // for an infinite or NaN weight.
    host::Array img = lit("logical([1 0; 0 1])");
    host::Array mat = lit("[2 Inf; 3 1]");
    host::Array off = lit("[0 0]");
    host::Array cls = text("double");
    host::CallResult r = run(1, {img.get(), mat.get(), off.get(), cls.get()});
    ASSERT_CALL_OK(r);
    std::vector<double> v = re(r.outputs[0].get());
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], kInf);
    EXPECT_TRUE(std::isnan(v[3]));  // 0 * Inf
}

TEST_F(ChanmixTest, ShapesAndDefaults) {
    auto d = [](size_t m, size_t n, std::vector<double> v = {}) {
        if (v.empty()) v.assign(m * n, 0.0);
        return makeArray(vxDOUBLE_CLASS, {m, n}, v);
    };
    struct Case {
        host::Array image, matrix, offsets;
        const char* cls;  // null: three inputs
        int nlhs;
        host::Array want;
    };
    std::vector<Case> cases;
    // three inputs: the image's class
    cases.push_back({lit("single([1.5 2])"), lit("[1; 1]"), lit("0.25"), nullptr, 1, lit("single(3.75)")});
    cases.push_back({lit("uint8([1 2])"), lit("[1; 1]"), lit("0.5"), "uint16", 1, lit("uint16(4)")});
    // no pixels: 0 x Q; no output channels: Npix x 0
    cases.push_back({d(0, 3), d(3, 2, {1, 1, 1, 1, 1, 1}), lit("[0 0]"), "uint8", 1,
                     makeArray(vxUINT8_CLASS, {0, 2}, {})});
    cases.push_back({lit("[1 2 3; 4 5 6]"), d(3, 0), lit("[]"), "int16", 1, makeArray(vxINT16_CLASS, {2, 0}, {})});
    // an image without pixels gives 0 x Q whatever its channel count
    cases.push_back({d(0, 0), d(3, 2, {1, 1, 1, 1, 1, 1}), lit("[0 0]"), "single", 1,
                     makeArray(vxSINGLE_CLASS, {0, 2}, {})});
    // no input channels: each output channel is its converted offset
    cases.push_back({d(2, 0), d(0, 2), lit("[-0.5 7.5]"), "int8", 1, lit("int8([-1 8; -1 8])")});
    // ... and +0.0, never -0.0, since the sum starts at +0.0
    cases.push_back({d(1, 0), d(0, 1), lit("[-0.0]"), "double", 1, lit("0")});
    // extra offsets and extra image channels are not read
    cases.push_back({lit("[1 2 99]"), lit("[1; 10]"), lit("[0.5 100 200]"), "double", 1, lit("21.5")});
    // output count 0 still gives the output
    cases.push_back({lit("[1 2]"), lit("[1; 1]"), lit("0"), "double", 0, lit("3")});
    // channel j gets column j of the matrix and offset j
    cases.push_back({lit("[1 2; 3 4]"), lit("[1 0 2; 0 1 2]"), lit("[0 10 100]"), "double", 1,
                     lit("[1 12 106; 3 14 114]")});
    for (const Case& c : cases) {
        host::CallResult r;
        if (c.cls) {
            host::Array cls = text(c.cls);
            r = run(c.nlhs, {c.image.get(), c.matrix.get(), c.offsets.get(), cls.get()});
        } else {
            r = run(c.nlhs, {c.image.get(), c.matrix.get(), c.offsets.get()});
        }
        ASSERT_CALL_OK(r) << host::formatLiteral(c.image.get());
        EXPECT_TRUE(host::arraysEqual(r.outputs[0].get(), c.want.get()))
            << host::formatLiteral(c.image.get()) << ": got " << host::formatLiteral(r.outputs[0].get())
            << ", want " << host::formatLiteral(c.want.get());
    }
}

TEST_F(ChanmixTest, ChecksRaiseTheirIdentifiers) {
    host::Array img = lit("uint8([1 2 3])"), mat = lit("[1; 1; 1]"), off = lit("0");
    host::Array u8 = text("uint8"), t64 = text("int64"), tu64 = text("uint64"), tlog = text("logical"),
                tU8 = text("Uint8"), tsp = text(" uint8"), tempty = text("");
    host::Array i64img = makeArray(vxINT64_CLASS, {1, 3}, {1, 2, 3});
    host::Array logimg = lit("logical([1 0 1])");
    host::Array charimg = lit("'abc'");
    host::Array cellimg = lit("{1, 2, 3}");
    host::Array singleMat = lit("single([1; 1; 1])"), intMat = lit("int32([1; 1; 1])");
    host::Array sparseMat = sparseCopy(mat.get()), sparseImg = sparseCopy(img.get());
    host::Array singleOff = lit("single(0)"), sparseOff = sparseCopy(off.get());
    host::Array mat2 = lit("[1 1; 1 1; 1 1]");
    host::Array narrow = lit("uint8([1 2])");
    host::Array number = lit("9");
    // "uint8" followed by a NUL character: the whole text must match.
    size_t nulDims[2] = {1, 6};
    host::Array withNul(vxCreateCharArray(2, nulDims));
    const char16_t nulText[6] = {u'u', u'i', u'n', u't', u'8', 0};
    std::memcpy(vxGetChars(withNul.get()), nulText, sizeof nulText);
    struct Case {
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {{img.get(), mat.get()}, "images:chanmix:tooFewInputs"},
        {{img.get(), mat.get(), off.get(), u8.get(), u8.get()}, "images:chanmix:tooManyInputs"},
        {{img.get(), mat.get(), off.get(), t64.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), tu64.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), tlog.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), tU8.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), tsp.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), tempty.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), number.get()}, "images:chanmix:invalidOutputType"},
        {{img.get(), mat.get(), off.get(), withNul.get()}, "images:chanmix:invalidOutputType"},
        {{logimg.get(), mat.get(), off.get()}, "images:chanmix:invalidOutputClass"},
        {{i64img.get(), mat.get(), off.get()}, "images:chanmix:invalidInputClass"},
        {{i64img.get(), mat.get(), off.get(), u8.get()}, "images:chanmix:invalidInputClass"},
        {{charimg.get(), mat.get(), off.get()}, "images:chanmix:invalidInputClass"},
        {{cellimg.get(), mat.get(), off.get(), u8.get()}, "images:chanmix:invalidInputClass"},
        {{sparseImg.get(), mat.get(), off.get()}, "images:chanmix:invalidInputClass"},
        {{img.get(), singleMat.get(), off.get()}, "images:chanmix:invalidMatrix"},
        {{img.get(), intMat.get(), off.get()}, "images:chanmix:invalidMatrix"},
        {{img.get(), sparseMat.get(), off.get()}, "images:chanmix:invalidMatrix"},
        {{img.get(), mat2.get(), off.get()}, "images:chanmix:invalidOffsets"},
        {{img.get(), mat.get(), singleOff.get()}, "images:chanmix:invalidOffsets"},
        {{img.get(), mat.get(), sparseOff.get()}, "images:chanmix:invalidOffsets"},
        {{narrow.get(), mat.get(), off.get()}, "images:chanmix:tooFewChannels"},
    };
    size_t live = host::testing::liveArrayCount();
    for (const Case& c : cases) {
        host::CallOptions strict;
        strict.strictSlots = true;
        host::CallResult r = mod->call(1, c.in, strict);
        EXPECT_CALL_ERROR(r, c.id);
    }
    EXPECT_EQ(host::testing::liveArrayCount(), live);
}

// The launch splits at 500000 pixels: one piece, two pieces, three pieces.
// Each size gives the same bits with all threads as with one, and matches
// the reference.
TEST_F(ChanmixTest, ParallelRunsEqualOneThread) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> real(-300, 300);
    for (size_t npix : {499999u, 500000u, 500001u, 1000001u}) {
        struct {
            vxClassID in;
            vxClassID out;
            const char* name;
        } pairs[] = {{vxUINT8_CLASS, vxUINT8_CLASS, "uint8"}, {vxDOUBLE_CLASS, vxINT16_CLASS, "int16"}};
        for (const auto& pc : pairs) {
            Mix m;
            m.npix = npix;
            m.p = 3;
            m.q = 2;
            m.matrix = {0.299, 0.587, 0.114, -0.5, 1.25, 0.3};
            m.offsets = {0.5, -3.25};
            m.image.resize(npix * 3);
            for (double& v : m.image) v = pc.in == vxUINT8_CLASS ? byte(rng) : real(rng);
            host::Array img = makeArray(pc.in, {npix, 3}, m.image);
            host::Array mat = makeDouble({3, 2}, m.matrix);
            host::Array off = makeDouble({1, 2}, m.offsets);
            host::Array cls = text(pc.name);
            host::CallResult many = run(1, {img.get(), mat.get(), off.get(), cls.get()});
            host::CallResult one;
            {
                tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
                one = run(1, {img.get(), mat.get(), off.get(), cls.get()});
            }
            ASSERT_CALL_OK(many);
            ASSERT_CALL_OK(one);
            EXPECT_TRUE(host::arraysEqual(many.outputs[0].get(), one.outputs[0].get())) << npix;
            std::vector<double> got = re(many.outputs[0].get());
            for (size_t j = 0; j < m.q; ++j)
                for (size_t i = 0; i < npix; ++i)
                    ASSERT_EQ(got[i + j * npix], convertReference(pc.out, mixReference(m, i, j)))
                        << npix << " pixel " << i << " channel " << j;
        }
    }
}

}  // namespace
