// Fixed-point values inside a block run by the simulator (the fixture block
// tests/fixtures/fxpblock.cpp): a floating block gives the same bits with
// min/max logging on and off, the published log records count writes, wraps
// and saturations, records take their floating type and logging mode from
// the block, and the length rules report on the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "block_framework.h"
#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "cgrt/fxp_rt.h"
#include "fixpt.h"
#include "sim_engine.h"

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

namespace {

struct Settings {
    std::vector<double> re, im;  // coefficients (im empty: real)
    int overflow = 1, rounding = 3, accumWL = 0;
};

host::Array coefficients(const Settings& s) {
    size_t L = s.re.size();
    host::Array a(vxCreateDoubleMatrix(1, L, s.im.empty() ? vxREAL : vxCOMPLEX));
    for (size_t j = 0; j < L; ++j) {
        vxGetPr(a.get())[j] = s.re[j];
        if (!s.im.empty()) vxGetPi(a.get())[j] = s.im[j];
    }
    return a;
}

std::unique_ptr<Block> load(const Settings& s) {
    auto b = Block::load("fxpblock", CALVORA_TEST_MODULE_DIR);
    std::vector<host::Array> p;
    p.push_back(coefficients(s));
    for (double v : {double(s.overflow), double(s.rounding), double(s.accumWL)}) p.emplace_back(vxCreateDoubleScalar(v));
    b->setDialogParams(std::move(p));
    return b;
}

std::string reportsOf(const Block& b) {
    std::string t;
    for (const auto& r : b.reports()) t += r.id + ": " + r.text + "\n";
    return t;
}

// Runs the block over the frames; returns the output bytes of every hit.
std::vector<uint8_t> run(Block& b, const std::vector<Signal>& frames) {
    b.setInputFrames(0, frames, true);
    EXPECT_TRUE(b.setup()) << reportsOf(b);
    std::vector<uint8_t> out;
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_TRUE(b.step()) << reportsOf(b);
        Signal y = b.readOutput(0);
        out.insert(out.end(), y.bytes.begin(), y.bytes.end());
    }
    b.terminate();
    return out;
}

template <typename T>
Signal floatingFrame(const std::vector<T>& v, bool complex) {
    Signal s;
    s.type = TypeSpec::builtIn(std::is_same<T, float>::value ? 1 : 0);
    s.complex = complex;
    s.dims = {static_cast<int>(complex ? v.size() / 2 : v.size()), 1};
    s.bytes.resize(v.size() * sizeof(T));
    std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

template <typename T>
std::vector<Signal> floatingFrames(bool complex, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<T> u(-3, 3);
    std::vector<Signal> frames;
    for (int f = 0; f < 3; ++f) {
        std::vector<T> v(complex ? 16 : 8);
        for (T& x : v) x = u(g);
        if (f == 1) {  // values that test the order of operations and the specials
            v[0] = std::numeric_limits<T>::infinity();
            v[1] = complex ? std::numeric_limits<T>::infinity() : T(-0.0);
            v[2] = T(1e30);
            v[3] = T(-1e30);
        }
        frames.push_back(floatingFrame(v, complex));
    }
    return frames;
}

std::map<std::string, std::vector<host::sim::LogRecord>> byRole(const Block& b) {
    std::map<std::string, std::vector<host::sim::LogRecord>> m;
    for (const auto& r : b.logRecords()) m[r.role].push_back(r.record);
    return m;
}

template <typename T>
void loggingKeepsBits() {
    for (bool cin : {false, true})
        for (bool cc : {false, true}) {
            SCOPED_TRACE(std::string(sizeof(T) == 4 ? "single" : "double") + (cin ? " complex input" : "") +
                         (cc ? " complex coefficients" : ""));
            Settings s;
            s.re = {0.5, -1.25, 0.3, 2.0};
            if (cc) s.im = {0.1, 0.7, -0.9, 0.0};
            std::vector<Signal> frames = floatingFrames<T>(cin, 11);
            auto plain = load(s);
            plain->setMinMaxOverflowLogging(0);
            std::vector<uint8_t> a = run(*plain, frames);
            EXPECT_TRUE(plain->logRecords().empty()) << "the plain loop logs nothing";

            auto logged = load(s);
            logged->setMinMaxOverflowLogging(1);
            std::vector<uint8_t> b = run(*logged, frames);
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0) << "logging changed a floating result";

            auto roles = byRole(*logged);
            for (const char* role : {"Input", "Coefficients", "Accumulator", "Output"})
                EXPECT_TRUE(roles.count(role)) << role;
            // The coefficients' product temporary is named by the product
            // name, or for complex by complex by the accumulator name.
            EXPECT_EQ(roles.count("Product output"), cin && cc ? 0u : 1u);
            EXPECT_EQ(roles["Accumulator"].size(), cin && cc ? 2u : 1u);
            const host::sim::LogRecord& out = roles["Output"].at(0);
            EXPECT_EQ(out.flag, 1u);
            EXPECT_EQ(out.c[2], 3u * 8u) << "one write per output element and hit";
            EXPECT_EQ(out.c[0] + out.c[1], 0u) << "floating values neither wrap nor saturate";
            EXPECT_LE(out.min, out.max);
            // The accumulator is written once per term.
            EXPECT_EQ(roles["Accumulator"].at(0).c[2], 3u * 8u * 4u);

            // Simulation mode 2 keeps the plain loop even with logging on.
            auto mode2 = load(s);
            mode2->setMinMaxOverflowLogging(1);
            mode2->setSimMode(2);
            EXPECT_EQ(run(*mode2, frames), a);
            EXPECT_TRUE(mode2->logRecords().empty());
        }
}

}  // namespace

TEST(FixptBlock, FloatingBlocksLogWithoutChangingBits) {
    loggingKeepsBits<double>();
    loggingKeepsBits<float>();
}

// Q15 input, coefficients 0.9 (Q15 at best precision), products Q30 in 32
// bits, a 32-bit Q30 accumulator (range +-2), output Q15: sums of three
// terms near 0.9 * 0.9 overflow the accumulator, and values above 1 the
// output. The records count what fxp_rt.h says of each write.
TEST(FixptBlock, RecordsCountWritesWrapsAndSaturations) {
    for (int overflow : {1, 2}) {
        SCOPED_TRACE(overflow == 1 ? "wrap" : "saturate");
        Settings s;
        s.re = {0.9, 0.9, 0.9};
        s.overflow = overflow;
        s.rounding = 7;  // toward zero
        s.accumWL = 32;
        const int n = 6;
        std::vector<int16_t> x = {29491, 29491, 29491, 1000, 32767, -32768};
        Signal frame;
        frame.type = TypeSpec::fixedPoint(true, 16, 15);
        frame.dims = {n, 1};
        frame.bytes.resize(n * 2);
        std::memcpy(frame.bytes.data(), x.data(), frame.bytes.size());

        auto b = load(s);
        std::vector<uint8_t> out = run(*b, {frame});

        // The same arithmetic step by step.
        const int32_t cF = KRNSimCommon::dspComputeBestPrecFracLength(0.9, 16, true);
        ASSERT_EQ(cF, 15);
        fxp_type ct = {16, cF, 1, FXP_ROUND_CONVERGENT, FXP_OVERFLOW_SATURATE};
        int64_t c = fxp_from_double(0.9, &ct, nullptr);
        int o = overflow - 1;
        fxp_type prod = {32, 30, 1, FXP_ROUND_ZERO, o}, acc = {32, 30, 1, FXP_ROUND_ZERO, o},
                 y = {16, 15, 1, FXP_ROUND_ZERO, o};
        uint32_t accWraps = 0, accSats = 0, outWraps = 0, outSats = 0;
        for (int e = 0; e < n; ++e) {
            int64_t a = 0;
            for (int j = 0; j < 3; ++j) {
                unsigned ev = 0;
                int64_t p = fxp_mul(c, cF, x[(e + j) % n], 15, &prod, nullptr);
                a = fxp_add(a, p, 30, &acc, &ev);
                accWraps += (ev & FXP_EVENT_WRAP) != 0;
                accSats += (ev & FXP_EVENT_SATURATE) != 0;
            }
            unsigned ev = 0;
            int16_t want = static_cast<int16_t>(fxp_convert(a, 30, &y, &ev));
            outWraps += (ev & FXP_EVENT_WRAP) != 0;
            outSats += (ev & FXP_EVENT_SATURATE) != 0;
            int16_t got;
            std::memcpy(&got, &out[2 * e], 2);
            EXPECT_EQ(got, want) << "element " << e;
        }
        EXPECT_GT(accWraps + accSats, 0u) << "the case must overflow";
        auto roles = byRole(*b);
        const host::sim::LogRecord& A = roles["Accumulator"].at(0);
        EXPECT_EQ(A.c[FXP_LOG_WRITES], 3u * n);
        EXPECT_EQ(A.c[FXP_LOG_WRAPS], accWraps);
        EXPECT_EQ(A.c[FXP_LOG_SATURATIONS], accSats);
        EXPECT_EQ(A.flag, 0u) << "min/max logging is off";
        const host::sim::LogRecord& Y = roles["Output"].at(0);
        EXPECT_EQ(Y.c[FXP_LOG_WRITES], static_cast<uint32_t>(n));
        EXPECT_EQ(Y.c[FXP_LOG_WRAPS], outWraps);
        EXPECT_EQ(Y.c[FXP_LOG_SATURATIONS], outSats);
        // The coefficients own the products (both signed, first operand):
        // their temporary counts one write per term.
        EXPECT_EQ(roles["Product output"].at(0).c[FXP_LOG_WRITES], 3u * n);
        EXPECT_EQ(roles["Input"].at(0).c[FXP_LOG_WRITES], 0u);
    }
}

TEST(FixptBlock, RecordsTakeTypeAndLoggingFromTheBlock) {
    for (int inType : {0, 1}) {
        Settings s;
        s.re = {1.0};
        auto b = load(s);
        b->setMinMaxOverflowLogging(1);
        Signal f = inType == 0 ? floatingFrame<double>({1.0, 2.0}, false) : floatingFrame<float>({1.0f, 2.0f}, false);
        b->setInputFrames(0, {f});
        ASSERT_TRUE(b->setup()) << reportsOf(*b);
        ASSERT_TRUE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
            KRNDSPFixpt::DSPDataAttributesHandle rec(32, 30, 0, 0, 0, 0, S, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR,
                                                     false, true, "Accumulator", "Product output", "Accumulator", 2);
            EXPECT_EQ(rec.getComputeType(),
                      inType == 0 ? KRNDSPFixpt::ComputeType::Double : KRNDSPFixpt::ComputeType::Single);
            EXPECT_TRUE(rec.isMinMaxLogging());
            EXPECT_EQ(rec.getBlockProperties()->getLogStruct().flag, 1u);
        }));
        b->terminate();
    }
}

TEST(FixptBlock, LengthRulesReportOnTheBlock) {
    Settings s;
    s.re = {1.0};
    auto b = load(s);
    b->setInputFrames(0, {floatingFrame<double>({1.0}, false)});
    ASSERT_TRUE(b->setup());
    uint32_t WL = 0;
    int32_t FL = 0;
    // In range: no report.
    ASSERT_TRUE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
        KRNSimCommon::dspComputeProdOutWordAndFracLength(S, 16, 15, 18, 17, &WL, &FL, true, true);
        KRNSimCommon::dspComputeAccumWordAndFracLength(S, WL, FL, &WL, &FL, 5, true);
    }));
    EXPECT_EQ(WL, 37u);
    EXPECT_EQ(FL, 32);
    // A dialog parameter's best-precision fraction length: the rule on its
    // element of largest magnitude (the coefficients, 1.0).
    ASSERT_TRUE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
        KRNSimCommon::dspParam p(S, KRNSimCommon::PRODUCT_PREFIX_0, 0,
                                 dspshared::systemmessagefragment::mapBlkCoefficient());
        ASSERT_NE(p.get(), nullptr);
        EXPECT_EQ(p->getBestPrecisionFracLength(16, true), 14);
        EXPECT_EQ(p->getBestPrecisionFracLength(16, false), 15);
    }));
    // Beyond 128 bits: the rule sets the status, the caller adds its own report.
    EXPECT_FALSE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
        KRNSimCommon::dspComputeProdOutWordAndFracLength(S, 100, 0, 40, 0, &WL, &FL, true, true);
        ASSERT_NE(sysobj::ssGetErrorStatus(S), nullptr);
        KRNSimCommon::dspSetProdOutInternalRuleErr(S, KRNSimCommon::PRODUCT_PREFIX_0, WL);
    }));
    EXPECT_EQ(WL, 140u);
    ASSERT_EQ(b->reports().size(), 2u);
    EXPECT_EQ(b->reports()[0].id, "Calvora:fixpt:productTooWide");
    EXPECT_EQ(b->reports()[1].id, "Calvora:fixpt:prodOutInternalRule");
    EXPECT_FALSE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
        KRNSimCommon::dspComputeAccumWordAndFracLength(S, 126, 0, &WL, &FL, 7, true);
        KRNSimCommon::dspSetAccumInternalRuleErr(S, KRNSimCommon::PRODUCT_PREFIX_0, WL);
    }));
    EXPECT_EQ(WL, 129u);
    ASSERT_EQ(b->reports().size(), 2u);
    EXPECT_EQ(b->reports()[0].id, "Calvora:fixpt:accumulatorTooWide");
    EXPECT_EQ(b->reports()[1].id, "Calvora:fixpt:accumInternalRule");
    // Fraction lengths whose sum reaches an end of the 32-bit range are
    // taken; one beyond it is reported (a clamped length would misstate
    // every product).
    struct Sum {
        int32_t inFL, cFL;
        bool fits;
    };
    for (const Sum& c : {Sum{INT32_MAX - 12, 12, true}, Sum{INT32_MIN + 1, -1, true}, Sum{12, INT32_MAX, false},
                         Sum{INT32_MIN, -1, false}, Sum{INT32_MIN, INT32_MIN, false}}) {
        SCOPED_TRACE(std::to_string(c.inFL) + " + " + std::to_string(c.cFL));
        EXPECT_EQ(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
            KRNSimCommon::dspComputeProdOutWordAndFracLength(S, 16, c.inFL, 16, c.cFL, &WL, &FL, true, true);
        }), c.fits);
        if (c.fits) {
            EXPECT_EQ(FL, int64_t(c.inFL) + c.cFL);
        } else {
            ASSERT_EQ(b->reports().size(), 1u);
            EXPECT_EQ(b->reports()[0].id, "Calvora:fixpt:productFracLengthOutOfRange");
        }
    }
    b->terminate();
}
