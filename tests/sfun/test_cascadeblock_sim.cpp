// cascadeblock simulating through the block simulator: several frames with
// the states carried, in floating point (the eight element-type
// combinations, the four structures, coefficients from the dialog or from
// ports, with and without the unity-scale optimisation) against the
// step-by-step reference bit for bit and against scipy's sosfilt; logging a
// floating block changes no bit; fixed point against the exact model's cases
// bit for bit; the merged log records; and the start's failures, which leave
// no object behind.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "biquad/simulation.h"
#include "block_test_support.h"
#include "biquad_fixpt_cases.h"
#include "biquad_reference.h"
#include "cascadeblock_dialog.h"
#include "calvora_test.h"
#include "filter_block.h"
#include "fixpt.h"
#include "sim_engine.h"

namespace {

using biquad_test::Cascade;
using biquad_test::Reference;
using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;
using namespace cascadeblock_test;

template <typename T>
std::vector<T> valuesOf(const void* p, size_t bytes)
{
    std::vector<T> v(bytes / sizeof(T));
    std::memcpy(v.data(), p, v.size() * sizeof(T));
    return v;
}

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return false;
    return true;
}

// ---- Floating point against the step-by-step reference --------------------------------------

enum Source { DIALOG, DIALOG_UNITY, PORTS_SCALED, PORTS_UNITY };

// M = 2 sections of random stable biquads (a0 = 2 in the dialog, never read),
// N = 3 channels of L = 4 rows, three frames, random initial states.
template <typename T, bool CI, bool CC>
void checkFloatBlock(int structure, Source source, bool logging)
{
    SCOPED_TRACE("structure " + std::to_string(structure) + " source " + std::to_string(source) +
                 (logging ? " logged" : ""));
    const int M = 2, N = 3, L = 4, frames = 3;
    const bool co = CI || CC;
    const int cw = CC ? 2 : 1, ow = co ? 2 : 1, iw = CI ? 2 : 1;
    std::mt19937 g(static_cast<unsigned>(100 * structure + 10 * source + 2 * CI + CC));
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> num3, den2;
    for (int j = 0; j < M; ++j) {
        for (int i = 0; i < 3 * cw; ++i) num3.push_back(u(g));
        const double r = 0.5 + 0.2 * j;
        den2.push_back(-2 * r * std::cos(1.0 + j));
        if (CC) den2.push_back(0.1 * u(g));
        den2.push_back(r * r);
        if (CC) den2.push_back(0.1 * u(g));
    }
    const std::vector<double> scale = source == DIALOG_UNITY ? std::vector<double>{1.5, 1.0, 2.0}
                                                             : std::vector<double>{1.5, 0.75, 2.0};
    const bool dfI = structure <= 1;
    std::vector<double> ic0(static_cast<size_t>(2 * M * N * ow)), ic1(ic0.size());
    for (auto& v : ic0) v = 0.2 * u(g);
    for (auto& v : ic1) v = 0.2 * u(g);

    Params p;
    p[1] = std::to_string(structure);
    const bool ports = source == PORTS_SCALED || source == PORTS_UNITY;
    p[0] = ports ? "2" : "1";
    p[2] = sosMatrix(M, num3, den2, CC, 2.0);
    p[3] = matrixLiteral(1, M + 1, scale, false);
    p[4] = source == DIALOG_UNITY ? "1" : "0";
    p[5] = source == PORTS_UNITY ? "2" : "1";
    if (dfI) {
        p[7] = matrixLiteral(2 * M, N, ic0, co);
        p[8] = matrixLiteral(2 * M, N, ic1, co);
    } else {
        p[6] = matrixLiteral(2 * M, N, ic0, co);
    }
    auto b = cascade(p);
    if (logging) b->setMinMaxOverflowLogging(1);

    std::vector<Signal> in;
    std::vector<std::vector<T>> inValues;
    for (int f = 0; f < frames; ++f) {
        std::vector<T> x(static_cast<size_t>(L * N * iw));
        for (auto& v : x) v = static_cast<T>(u(g));
        inValues.push_back(x);
        in.push_back(floating(x, {L, N}, CI));
    }
    b->setInputFrames(0, in, true);
    auto cast = [](const std::vector<double>& v) { return std::vector<T>(v.begin(), v.end()); };
    if (ports) {
        b->setInputFrames(1, {floating(cast(num3), {3, M}, CC)});
        b->setInputFrames(2, {floating(cast(den2), {2, M}, CC)});
        if (source == PORTS_SCALED) b->setInputFrames(3, {floating(cast(scale), {1, M + 1}, false)});
    }
    ASSERT_TRUE(b->setup()) << describe(*b);
    ASSERT_TRUE(b->step(frames)) << describe(*b);
    const auto hits = b->takeCaptured();
    ASSERT_EQ(hits.size(), static_cast<size_t>(frames));

    Cascade<T> s;
    s.structure = structure, s.M = M, s.N = N, s.L = L, s.ci = CI, s.cc = CC;
    s.num = cast(num3), s.den = cast(den2), s.scale = cast(scale);
    s.unity = source == DIALOG_UNITY || source == PORTS_UNITY;
    s.hasFlags = source == DIALOG_UNITY;
    s.flags = {1, 0, 1};
    std::vector<T> st0 = cast(ic0), st1 = cast(ic1);
    for (int f = 0; f < frames; ++f) {
        std::vector<T> want(static_cast<size_t>(L * N * ow));
        Reference<T>{s}.run(inValues[static_cast<size_t>(f)], want, st0, st1);
        const Signal& got = hits[static_cast<size_t>(f)].value;
        ASSERT_EQ(got.complex, co);
        EXPECT_TRUE(sameBits(valuesOf<T>(got.bytes.data(), got.bytes.size()), want)) << "frame " << f;
    }
    const auto work = b->workVectors();
    ASSERT_EQ(work.size(), dfI ? 2u : 1u);
    EXPECT_TRUE(sameBits(valuesOf<T>(work[0].data, work[0].bytes), st0));
    if (dfI) {
        EXPECT_TRUE(sameBits(valuesOf<T>(work[1].data, work[1].bytes), st1));
    }
    b->terminate();  // the values publish their records as they go
    EXPECT_EQ(b->logRecords().empty(), !logging);
}

template <typename T, bool CI, bool CC>
void checkFloatCombination()
{
    for (int structure = 0; structure < 4; ++structure)
        for (Source source : {DIALOG, DIALOG_UNITY, PORTS_SCALED, PORTS_UNITY})
            for (bool logging : {false, true}) checkFloatBlock<T, CI, CC>(structure, source, logging);
}

// Logging (min/max logging 1 outside simulation modes 2 and 3) runs the
// fixed-point objects in the input's floating type: the same bits.
TEST(CascadeBlockFloat, MatchesTheReferenceWithAndWithoutLogging)
{
    checkFloatCombination<double, false, false>();
    checkFloatCombination<double, false, true>();
    checkFloatCombination<double, true, false>();
    checkFloatCombination<double, true, true>();
    checkFloatCombination<float, false, false>();
    checkFloatCombination<float, false, true>();
    checkFloatCombination<float, true, false>();
    checkFloatCombination<float, true, true>();
}

// In simulation modes 2 and 3 logging is not done: the floating objects run
// and publish no records.
TEST(CascadeBlockFloat, NoLoggingInSimulationModesTwoAndThree)
{
    for (int mode : {2, 3}) {
        auto b = cascade({});
        b->setMinMaxOverflowLogging(1);
        b->setSimMode(mode);
        b->setInputFrames(0, {floating<double>({1, 0, 0, 0}, {4, 1}, false)}, true);
        ASSERT_TRUE(b->setup()) << describe(*b);
        ASSERT_TRUE(b->step(1));
        EXPECT_EQ(valuesOf<double>(b->readOutput(0).bytes.data(), 32), (std::vector<double>{1, 0.5, 0.25, 0.125}));
        b->terminate();
        EXPECT_TRUE(b->logRecords().empty());
    }
}

// ---- Against scipy.signal.sosfilt ----------------------------------------------------------

#include "biquad_golden.inc"

// The golden cases without the unity-scale optimisation go through the
// dialog, the one with unity scale values and no flags through three ports.
TEST(CascadeBlockFloat, MatchesScipySosfiltFrameByFrame)
{
    int checked = 0;
    for (const BiquadGolden& gd : kBiquadGolden) {
        if (gd.hasFlags) continue;
        const bool co = gd.complexInput || gd.complexCoeffs;
        for (int structure = 0; structure < 4; ++structure) {
            SCOPED_TRACE(std::string(gd.name) + " structure " + std::to_string(structure));
            const int L = 8, frames = gd.R / L, iw = gd.complexInput ? 2 : 1, ow = co ? 2 : 1;
            Params p;
            p[1] = std::to_string(structure);
            p[2] = sosMatrix(gd.M, gd.num, gd.den, gd.complexCoeffs, 1.0);
            p[3] = matrixLiteral(1, gd.M + 1, gd.scale, false);
            if (gd.unity) p[0] = "2", p[5] = "2";
            auto b = cascade(p);
            std::vector<Signal> in;
            for (int f = 0; f < frames; ++f) {
                std::vector<double> x;
                for (int c = 0; c < gd.N; ++c)
                    for (int k = 0; k < L * iw; ++k) x.push_back(gd.x[static_cast<size_t>((c * gd.R + f * L) * iw + k)]);
                in.push_back(floating(x, {L, gd.N}, gd.complexInput));
            }
            b->setInputFrames(0, in, true);
            if (gd.unity) {
                b->setInputFrames(1, {floating(gd.num, {3, gd.M}, gd.complexCoeffs)});
                b->setInputFrames(2, {floating(gd.den, {2, gd.M}, gd.complexCoeffs)});
            }
            ASSERT_TRUE(b->setup()) << describe(*b);
            ASSERT_TRUE(b->step(frames));
            const auto hits = b->takeCaptured();
            double worst = 0, largest = 0;
            for (int f = 0; f < frames; ++f) {
                const std::vector<double> y = valuesOf<double>(hits[static_cast<size_t>(f)].value.bytes.data(),
                                                               hits[static_cast<size_t>(f)].value.bytes.size());
                for (int c = 0; c < gd.N; ++c)
                    for (int k = 0; k < L * ow; ++k) {
                        const double want = gd.y[static_cast<size_t>((c * gd.R + f * L) * ow + k)];
                        worst = std::max(worst, std::fabs(y[static_cast<size_t>(c * L * ow + k)] - want));
                        largest = std::max(largest, std::fabs(want));
                    }
            }
            EXPECT_LE(worst, 1e-12 * largest);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12);
}

// ---- Fixed point against the exact model ---------------------------------------------------

// A case of the model as the block's dialog: every type from the dialog
// (modes 0 and 2), coefficients and initial states exactly representable.
// Scale values with flags through the dialog's unity-scale optimisation;
// without flags but unity, through three ports; every other odd case through
// four ports.
std::unique_ptr<Block> blockOf(const biquad_test::FixptCase& c)
{
    auto t = [&](const char* name) { return c.types.at(name); };
    const auto tn = t("num"), td = t("den"), tg = t("g"), tz = t("z"), tsi = t("sin"), tso = t("sout");
    const auto tna = t("nacc"), tda = t("dacc"), to = t("out");
    const bool ports = (c.unity && !c.hasFlags) || (!c.unity && c.id % 2 == 1);
    const bool co = to.complex;
    Params p;
    p[0] = ports ? "2" : "1";
    p[1] = std::to_string(c.structure);
    p[2] = sosMatrix(c.M, realValues(c.data.at("num"), tn.F), realValues(c.data.at("den"), td.F), tn.complex, 1.0);
    p[3] = matrixLiteral(1, c.M + 1, realValues(c.data.at("g"), tg.F), false);
    p[4] = c.hasFlags ? "1" : "0";
    p[5] = c.unity && !c.hasFlags ? "2" : "1";
    const std::string ic0 = matrixLiteral(2 * c.M, c.N, realValues(c.data.at("z"), tz.F), co);
    if (c.structure <= 1) {
        p[7] = ic0;
        p[8] = matrixLiteral(2 * c.M, c.N, realValues(c.data.at("p"), t("p").F), co);
    } else {
        p[6] = ic0;
    }
    p[13] = std::to_string(td.F), p[14] = std::to_string(tg.F);
    p[17] = std::to_string(tsi.W), p[18] = std::to_string(tsi.F);
    p[19] = std::to_string(tso.W), p[20] = std::to_string(tso.F);
    if (c.structure == 1) {
        p[22] = std::to_string(t("mult").W), p[23] = std::to_string(t("mult").F);
        p[26] = std::to_string(t("p").F);
    }
    p[24] = std::to_string(tda.prodF), p[25] = std::to_string(tda.F);
    p[28] = std::to_string(tn.W), p[29] = std::to_string(tn.F);
    p[31] = std::to_string(tn.prodW), p[32] = std::to_string(tn.prodF);
    p[34] = std::to_string(tna.W), p[35] = std::to_string(tna.F);
    p[37] = std::to_string(tz.W), p[38] = std::to_string(tz.F);
    p[40] = std::to_string(to.W), p[41] = std::to_string(to.F);
    p[42] = std::to_string(roundingPopup(c.rounding)), p[43] = std::to_string(c.overflow + 1);
    auto b = cascade(p);
    const auto ti = t("in");
    const size_t width = static_cast<size_t>(c.N * c.L * (ti.complex ? 2 : 1));
    std::vector<Signal> frames;
    const std::vector<int64_t>& all = c.data.at("in");
    for (int f = 0; f < c.frames; ++f)
        frames.push_back(fixedSignal(std::vector<int64_t>(all.begin() + f * width, all.begin() + (f + 1) * width),
                                     ti.W, ti.F, {c.L, c.N}, ti.complex));
    b->setInputFrames(0, frames, true);
    if (ports) {
        b->setInputFrames(1, {fixedSignal(c.data.at("num"), tn.W, tn.F, {3, c.M}, tn.complex)});
        b->setInputFrames(2, {fixedSignal(c.data.at("den"), td.W, td.F, {2, c.M}, td.complex)});
        if (!c.unity) b->setInputFrames(3, {fixedSignal(c.data.at("g"), tg.W, tg.F, {1, c.M + 1}, false)});
    }
    return b;
}

TEST(CascadeBlockFixpt, MatchesTheExactModel)
{
    const std::vector<biquad_test::FixptCase> cases = biquad_test::readFixptCases(CALVORA_BIQUAD_FIXPT_CASES);
    int checked = 0;
    for (const auto& c : cases) {
        // Every third case with sections (the dialog needs M >= 1); without
        // min/max logging on the buffers' words, with it (every other case)
        // on the host's values.
        if (c.M == 0 || c.id % 3 != 0) continue;
        const int logging = c.id % 2;
        SCOPED_TRACE("case " + std::to_string(c.id) + " structure " + std::to_string(c.structure) +
                     (logging ? ", min/max logging" : ""));
        auto b = blockOf(c);
        b->setMinMaxOverflowLogging(logging);
        ASSERT_TRUE(b->setup()) << describe(*b);
        ASSERT_TRUE(b->step(c.frames)) << describe(*b);
        std::vector<int64_t> outs;
        for (const auto& h : b->takeCaptured()) {
            ASSERT_EQ(h.value.type.wordLength, static_cast<int>(c.types.at("out").W));
            const auto o = biquad_test::unpack(h.value.bytes, c.types.at("out").W);
            outs.insert(outs.end(), o.begin(), o.end());
        }
        EXPECT_EQ(outs, c.expect.at("out"));
        const auto work = b->workVectors();
        auto stored = [&](size_t i, const char* name) {
            const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(work[i].data),
                                             static_cast<const uint8_t*>(work[i].data) + work[i].bytes);
            return biquad_test::unpack(bytes, c.types.at(name).W);
        };
        EXPECT_EQ(stored(0, "z"), c.expect.at("z"));
        if (c.structure <= 1) {
            EXPECT_EQ(stored(1, "p"), c.expect.at("p"));
        }
        b->terminate();
        if (HasFailure()) return;
        ++checked;
    }
    EXPECT_GT(checked, 250);
}

// Random cascades and fixed-point types (every structure, the scale values
// applied or skipped as one, every rounding code, wrapping and saturation,
// fraction lengths that shift both ways, and in half the trials fraction
// lengths at the ends of the 32-bit range): the block without a log (on its
// buffers' words) gives the bits of the block with one (on the host's
// values).
TEST(CascadeBlockFixpt, WordsGiveTheBitsOfTheValuesOnRandomTypes)
{
    std::mt19937_64 g(48);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(g() % static_cast<uint64_t>(hi - lo + 1)); };
    auto word = [&](int W) {  // a random word of a signed type of W bits
        const int64_t half = int64_t(1) << (W - 1);
        return static_cast<int64_t>(g() % static_cast<uint64_t>(2 * half)) - half;
    };
    for (int trial = 0; trial < 120; ++trial) {
        // From trial 60 on, any role's fraction length may be an extreme one.
        const bool extremes = trial >= 60;
        auto frac = [&](int usual, int W) { return extremes ? block_test::fractionLengthOrExtreme(g, usual, W) : usual; };
        const int structure = pick(0, 3), M = pick(1, 4), N = pick(1, 3), L = pick(1, 5), frames = 3;
        const int inW = pick(4, 24), inF = frac(pick(0, inW), inW), coeffW = pick(4, 24),
                  coeffF = frac(pick(0, coeffW - 2), coeffW);
        Params p;
        p[1] = std::to_string(structure);
        std::vector<double> num3, den2;
        for (int i = 0; i < 3 * M; ++i) num3.push_back(std::ldexp(static_cast<double>(pick(-1000, 1000)), -10));
        for (int i = 0; i < 2 * M; ++i) den2.push_back(std::ldexp(static_cast<double>(pick(-700, 700)), -10));
        p[2] = sosMatrix(M, num3, den2, false, 1.0);
        std::vector<double> scale;
        for (int i = 0; i <= M; ++i)
            scale.push_back(g() % 3 == 0 ? 1.0 : std::ldexp(static_cast<double>(pick(-600, 600)), -9));
        p[3] = matrixLiteral(1, M + 1, scale, false);
        p[4] = g() % 2 ? "1" : "0";
        const int icFrac = pick(4, 10);
        const std::string ic = num(std::ldexp(static_cast<double>(word(8)), -icFrac));
        if (structure <= 1) p[7] = ic, p[8] = ic;
        else p[6] = ic;
        p[13] = std::to_string(frac(pick(0, coeffW - 2), coeffW));
        p[14] = std::to_string(frac(pick(0, coeffW - 2), coeffW));
        auto lengths = [&](int wIndex, int fIndex, int lo, int hi) {
            const int W = pick(lo, hi);
            p[wIndex] = std::to_string(W);
            p[fIndex] = std::to_string(frac(pick(W / 2 - 4, W - 1), W));
            return W;
        };
        lengths(17, 18, 6, 32);  // section input
        lengths(19, 20, 6, 32);  // section output
        lengths(22, 23, 6, 32);  // multiplicand
        p[28] = std::to_string(coeffW), p[29] = std::to_string(coeffF);
        const int prodW = lengths(31, 32, 12, 64);
        p[24] = std::to_string(frac(pick(prodW / 2 - 4, prodW - 1), prodW));
        int accW = lengths(34, 35, 16, 64);
        if (g() % 10 == 0) accW = 70, p[34] = "70";
        p[25] = std::to_string(frac(pick(accW / 2 - 4, accW - 1), accW));
        lengths(37, 38, 6, 32);  // states
        p[26] = std::to_string(frac(pick(4, 20), 20));
        lengths(40, 41, 6, 32);  // output
        p[42] = std::to_string(pick(1, 7)), p[43] = std::to_string(pick(1, 2));
        std::vector<Signal> in;
        for (int f = 0; f < frames; ++f) {
            std::vector<int64_t> words(static_cast<size_t>(L * N));
            const int64_t half = int64_t(1) << (inW - 1);
            for (auto& w : words) w = g() % 6 == 0 ? (g() % 2 ? half - 1 : -half) : word(inW);
            in.push_back(fixedSignal(words, static_cast<uint32_t>(inW), inF, {L, N}, false));
        }
        std::string trace = "structure " + std::to_string(structure) + " M " + std::to_string(M) + " N " +
                            std::to_string(N) + " L " + std::to_string(L) + " in " + std::to_string(inW) + "/" +
                            std::to_string(inF);
        for (const auto& kv : p)
            if (kv.first >= 13) trace += " p" + std::to_string(kv.first) + "=" + kv.second;
        SCOPED_TRACE(trace);
        block_test::expectLoggingKeepsTheBits(
            [&] {
                auto b = cascade(p);
                b->setInputFrames(0, in, true);
                return b;
            },
            frames, accW <= 64);
        if (HasFailure()) return;
    }
}

// ---- Log records --------------------------------------------------------------------------------

std::map<std::string, std::vector<host::sim::LogRecord>> byRole(const Block& b)
{
    std::map<std::string, std::vector<host::sim::LogRecord>> m;
    for (const auto& r : b.logRecords()) m[r.role].push_back(r.record);
    return m;
}

// Direct form I transposed, real, M sections, min/max logging on: the two
// numerator accumulators share a name, so the first one's record (published
// first) carries the writes of both and the wider extremes; the second keeps
// its own. Values walked with merge flag 0 (the input) keep theirs.
TEST(CascadeBlockFixpt, LogRecordsOfOneNameMerge)
{
    const int M = 2, L = 5, N = 2, frames = 3, samples = L * N * frames;
    Params p;
    p[1] = "1";
    p[2] = "[0.5 0.25 -0.25 1 -0.5 0.125; 0.75 -0.5 0.25 1 0.25 -0.25]";
    p[3] = "[1 1 1]";
    auto b = cascade(p);
    b->setMinMaxOverflowLogging(1);
    std::vector<Signal> in;
    std::mt19937 g(5);
    for (int f = 0; f < frames; ++f) {
        std::vector<int64_t> x(static_cast<size_t>(L * N));
        for (auto& v : x) v = static_cast<int64_t>(g() % 60000) - 30000;
        in.push_back(fixedSignal(x, 16, 15, {L, N}, false));
    }
    b->setInputFrames(0, in, true);
    ASSERT_TRUE(b->setup()) << describe(*b);
    ASSERT_TRUE(b->step(frames));
    b->terminate();
    auto roles = byRole(*b);
    // nAcc: two writes a section and sample; the second accumulator three.
    const auto& acc = roles.at("Numerator accumulator");
    ASSERT_EQ(acc.size(), 2u);
    EXPECT_EQ(acc[0].c[FXP_LOG_WRITES], 5u * M * samples);
    EXPECT_EQ(acc[1].c[FXP_LOG_WRITES], 3u * M * samples);
    EXPECT_EQ(acc[0].flag, 1u);
    EXPECT_LE(acc[0].min, acc[1].min);
    EXPECT_GE(acc[0].max, acc[1].max);
    // The output writes once a sample; the input is only read.
    EXPECT_EQ(roles.at("Output").at(0).c[FXP_LOG_WRITES], static_cast<uint32_t>(samples));
    EXPECT_EQ(roles.at("Input").at(0).c[FXP_LOG_WRITES], 0u);
}

// ---- Coefficient refresh ----------------------------------------------------------------------

// No callback refreshes the coefficients; called between two steps it
// converts the dialog's values again and re-reads their run-time parameters,
// so the filter goes on unchanged. With coefficients from ports there is
// nothing to refresh.
TEST(CascadeBlockRefresh, RefreshLeavesTheFilterAsItIs)
{
    for (const char* source : {"1", "2"})
        for (bool fixedPoint : {false, true})
            for (int structure = 0; structure < 4; ++structure) {
                SCOPED_TRACE(std::string("source ") + source + (fixedPoint ? " fixed" : " floating") + " structure " +
                             std::to_string(structure));
                std::vector<Signal> in;
                for (int f = 0; f < 3; ++f)
                    in.push_back(fixedPoint ? fixedSignal({1000 * f + 700, -300, 2500}, 16, 12, {3, 1}, false)
                                            : floating<double>({0.7 + f, -0.3, 2.5}, {3, 1}, false));
                auto run = [&](bool refresh) {
                    auto b = cascade({{0, source}, {1, std::to_string(structure)}, {2, "[0.5 0.25 -0.25 1 -0.5 0.125]"},
                                      {3, "[0.75 1.25]"}});
                    b->setInputFrames(0, in, true);
                    if (std::string(source) == "2") {
                        b->setInputFrames(1, {fixedPoint ? fixedSignal({2048, 1024, -1024}, 16, 12, {3, 1}, false)
                                                         : floating<double>({0.5, 0.25, -0.25}, {3, 1}, false)});
                        b->setInputFrames(2, {fixedPoint ? fixedSignal({-2048, 512}, 16, 12, {2, 1}, false)
                                                         : floating<double>({-0.5, 0.125}, {2, 1}, false)});
                        b->setInputFrames(3, {fixedPoint ? fixedSignal({3072, 5120}, 16, 12, {1, 2}, false)
                                                         : floating<double>({0.75, 1.25}, {1, 2}, false)});
                    }
                    EXPECT_TRUE(b->setup()) << describe(*b);
                    EXPECT_TRUE(b->step(1));
                    if (refresh) {
                        EXPECT_TRUE(b->runInContext([](sysobj::SysObjAdaptorSFun* S) {
                            static_cast<TunableBiquadSFcnCache*>(filterBlockObject(S))->refreshRTPs(S);
                        })) << describe(*b);
                    }
                    EXPECT_TRUE(b->step(2));
                    std::vector<std::vector<uint8_t>> out;
                    for (const auto& h : b->takeCaptured()) out.push_back(h.value.bytes);
                    return out;
                };
                EXPECT_EQ(run(true), run(false));
            }
}

// ---- Start and its failures -----------------------------------------------------------------

// A continuous sample time stops the start (the unconnected input keeps
// the work widths from reporting it first): no object, outputs do nothing.
TEST(CascadeBlockStart, ContinuousSampleTimeBuildsNoObject)
{
    auto b = cascade({});
    b->setBasePeriod(0);
    b->setConnected(true, 0, false);
    b->setInputFrames(0, {floating<double>({1}, {1, 1}, false)}, true);
    EXPECT_FALSE(b->setup());
    ASSERT_FALSE(b->reports().empty());
    EXPECT_EQ(b->reports().back().id, "dspshared:system:sampleTimeNotDiscrete");
    EXPECT_EQ(b->userData(), nullptr);
}

// A structure outside 0 to 3 (which the parameter checks keep from the
// dialog) is reported on the floating and the fixed-point path alike, leaves
// no object, and the output call then does nothing.
TEST(CascadeBlockStart, UnsupportedStructureIsReportedOnBothPaths)
{
    for (bool fixedPoint : {false, true}) {
        SCOPED_TRACE(fixedPoint ? "fixed point" : "floating point");
        auto b = cascade({});
        b->setInputFrames(0, {fixedPoint ? fixedSignal({1024}, 16, 12, {1, 1}, false)
                                         : floating<double>({1}, {1, 1}, false)},
                          true);
        ASSERT_TRUE(b->setup()) << describe(*b);
        ASSERT_NE(b->userData(), nullptr);
        EXPECT_FALSE(b->runInContext([&](sysobj::SysObjAdaptorSFun* S) {
            filterBlockTerminate(S);
            if (fixedPoint) createBiquadFixptCache(S, 4);
            else createBiquadFltptCache(S, 0, 4);
        }));
        ASSERT_EQ(b->reports().size(), 1u);
        EXPECT_EQ(b->reports()[0].id, "dsp:system:filtStrucNotSupported");
        EXPECT_EQ(b->userData(), nullptr);
        EXPECT_TRUE(b->step(2));
        b->terminate();
    }
}

// A product-output mode that the parameter checks admit but the resolvers
// do not know stops the fixed-point start with invalidModeMemFixpt: no
// object, and (under the sanitizers) nothing leaked.
TEST(CascadeBlockStart, InvalidProductModeStopsTheFixedPointStart)
{
    auto b = cascade({{30, "1"}});
    b->setInputFrames(0, {fixedSignal({1024}, 16, 12, {1, 1}, false)}, true);
    EXPECT_FALSE(b->setup());
    ASSERT_FALSE(b->reports().empty());
    EXPECT_EQ(b->reports()[0].id, "dsp:system:invalidModeMemFixpt");
    EXPECT_EQ(b->callLog().back(), "mdlTerminate");
    EXPECT_EQ(b->userData(), nullptr);
}

// Every reader of a dialog parameter failing in turn, on the floating and
// the fixed-point paths of each structure: the set-up stops cleanly, and
// when the start was reached it left no object.
TEST(CascadeBlockStart, EveryFailingReaderLeavesNothingBehind)
{
    for (bool fixedPoint : {false, true})
        for (int structure = 0; structure < 4; ++structure)
            for (int k = 1; k < 40; ++k) {
                auto b = cascade({{1, std::to_string(structure)}});
                b->setInputFrames(0, {fixedPoint ? fixedSignal({1024}, 16, 12, {1, 1}, false)
                                                 : floating<double>({1}, {1, 1}, false)},
                                  true);
                b->injectFailure("dspParam", k);
                if (b->setup()) break;  // fewer than k readers
                EXPECT_EQ(b->userData(), nullptr);
            }
}

}  // namespace
