// cascadeblock's generated code: compiled by the harness and run beside the
// simulation over several frames, bit for bit, for the four structures, the
// scale-value flag patterns (plain, unity from ports, unity from the dialog
// with every flag clear, mixed, only the first, only the last, every flag
// set, one section), real and complex data, double, single and fixed point
// (wrap and saturate, two rounding modes), and the three initial-condition
// sizes. The statements and locals the generator builds are read from the
// construction's record.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "cascadeblock_dialog.h"
#include "codegen_check.h"
#include "sim_engine.h"

namespace {

using namespace cascadeblock_test;

enum class Numeric { Double, Single, Fixed };
enum class Complexity { Real, ComplexInput, ComplexCoefficients };
enum class Source { Dialog, DialogUnity, PortsScaled, PortsUnity };
enum class ICSize { One, OneChannel, Full };

// A scale-value pattern: where the coefficients come from and the scale
// values (the dialog's unity-scale optimisation skips those equal to one).
struct Pattern {
    const char* name;
    Source source;
    std::vector<double> scale;  // M + 1 values
};

const Pattern kPatterns[] = {
    {"plain", Source::Dialog, {1.5, 0.75, 1.75}},
    {"plain from ports", Source::PortsScaled, {1.5, 0.75, 1.75}},
    {"unity from ports", Source::PortsUnity, {1.5, 0.75, 1.75}},
    {"every flag clear", Source::DialogUnity, {1, 1, 1}},
    {"mixed flags", Source::DialogUnity, {1.5, 1, 1.75}},
    {"only the first flag", Source::DialogUnity, {0.5, 1, 1}},
    {"only the last flag", Source::DialogUnity, {1, 1, 0.5}},
    {"every flag set", Source::DialogUnity, {1.5, 0.75, 1.75}},
    {"one section", Source::Dialog, {1.25, 0.5}},
    {"one section, last flag", Source::DialogUnity, {1, 0.75}},
};

struct Case {
    int structure;
    const Pattern* pattern;
    Numeric numeric;
    Complexity complexity;
    ICSize ic;
    bool elementsAsChannels;  // sample-based: every element a channel
    int rounding;             // fixed point: rounding popup (3 floor, 5 nearest)
    int overflow;             // 1 wrap, 2 saturate

    std::string describe() const
    {
        static const char* const numeric[] = {"double", "single", "fixed"};
        static const char* const complexity[] = {"real", "complex input", "complex coefficients"};
        static const char* const ic[] = {"one value", "one channel", "every channel"};
        std::string s = "structure " + std::to_string(structure) + ", " + pattern->name + ", " +
                        numeric[int(this->numeric)] + ", " + complexity[int(this->complexity)] + ", initial conditions " +
                        ic[int(this->ic)] + (elementsAsChannels ? ", elements as channels" : "");
        if (this->numeric == Numeric::Fixed)
            s += std::string(rounding == 3 ? ", floor" : ", nearest") + (overflow == 1 ? ", wrap" : ", saturate");
        return s;
    }
};

constexpr int kL = 3, kN = 2, kFrames = 4;

// Fixed-point settings of every case: 16-bit Q14 coefficients, products
// and accumulators that round away bits the section values, states and
// output keep (so a product or sum built in the wrong type shows), and
// section values narrow enough to wrap or saturate now and then.
void fixedPointSettings(Params& p, const Case& c)
{
    p[13] = "14", p[14] = "14";                         // denominator, scale FL
    p[15] = "2", p[16] = "2";                           // section in, out from the dialog
    p[17] = "24", p[18] = "19", p[19] = "24", p[20] = "20";
    p[21] = "2", p[22] = "24", p[23] = "19";            // multiplicand
    p[24] = "21", p[25] = "20", p[26] = "19";           // den product, accumulator, state FL
    p[27] = "0", p[28] = "16", p[29] = "14";            // coefficients
    p[30] = "0", p[31] = "32", p[32] = "24";            // products
    p[33] = "0", p[34] = "28", p[35] = "22";            // accumulators
    p[36] = "0", p[37] = "24", p[38] = "20";            // states
    p[39] = "0", p[40] = "32", p[41] = "23";            // output
    p[42] = std::to_string(c.rounding), p[43] = std::to_string(c.overflow);
}

// Stored integers of values at fraction length F.
std::vector<int64_t> stored(const std::vector<double>& v, int F)
{
    std::vector<int64_t> out;
    for (double x : v) out.push_back(static_cast<int64_t>(std::llround(std::ldexp(x, F))));
    return out;
}

// Values a Q14 coefficient holds exactly.
double q14(double v) { return std::ldexp(std::round(std::ldexp(v, 14)), -14); }

// A coefficient, scale-value or input port's signal in the case's type.
Signal portSignal(const Case& c, const std::vector<double>& v, std::vector<int> dims, bool cplx, int fracLength)
{
    switch (c.numeric) {
    case Numeric::Double: return floating<double>(std::vector<double>(v.begin(), v.end()), dims, cplx);
    case Numeric::Single: return floating<float>(std::vector<float>(v.begin(), v.end()), dims, cplx);
    default: return fixedSignal(stored(v, fracLength), 16, fracLength, std::move(dims), cplx);
    }
}

std::unique_ptr<Block> blockOf(const Case& c)
{
    const Pattern& pat = *c.pattern;
    const int M = static_cast<int>(pat.scale.size()) - 1;
    const bool ci = c.complexity == Complexity::ComplexInput, cc = c.complexity == Complexity::ComplexCoefficients;
    const bool co = ci || cc;
    const int channels = c.elementsAsChannels ? kL * kN : kN;
    std::mt19937 g(static_cast<unsigned>(c.structure * 1000 + M * 100 + int(c.numeric) * 10 + int(c.complexity)));
    std::uniform_real_distribution<double> u(-1, 1);

    // Sections with poles at radius 0.6 to 0.9 and a gain above one, so that
    // fixed-point sections wrap or saturate now and then.
    std::vector<double> num3, den2;
    for (int j = 0; j < M; ++j) {
        for (int i = 0; i < 3 * (cc ? 2 : 1); ++i) num3.push_back(q14(0.9 * u(g)));
        const double r = 0.6 + 0.3 * j;
        den2.push_back(q14(-2 * r * std::cos(0.7 + j)));
        if (cc) den2.push_back(q14(0.1 * u(g)));
        den2.push_back(q14(r * r));
        if (cc) den2.push_back(q14(0.1 * u(g)));
    }
    const bool ports = pat.source == Source::PortsScaled || pat.source == Source::PortsUnity;
    Params p;
    p[0] = ports ? "2" : "1";
    p[1] = std::to_string(c.structure);
    p[2] = sosMatrix(M, num3, den2, cc, 1.0);
    p[3] = matrixLiteral(1, M + 1, pat.scale, false);
    p[4] = pat.source == Source::DialogUnity ? "1" : "0";
    p[5] = pat.source == Source::PortsUnity ? "2" : "1";
    p[9] = c.elementsAsChannels ? "2" : "1";
    // Initial states in the states' Q12: one value, the 2M of one channel,
    // or 2M for every channel (complex with a complex output).
    const int icRows = c.ic == ICSize::One ? 1 : 2 * M, icCols = c.ic == ICSize::Full ? channels : 1;
    const bool icComplex = co && c.ic != ICSize::One;
    auto ic = [&] {
        std::vector<double> v(static_cast<size_t>(icRows * icCols * (icComplex ? 2 : 1)));
        for (auto& x : v) x = std::ldexp(std::round(std::ldexp(0.5 * u(g), 11)), -11);
        return matrixLiteral(icRows, icCols, v, icComplex);
    };
    if (c.structure <= 1) {
        p[7] = ic();
        p[8] = ic();
    } else {
        p[6] = ic();
    }
    if (c.numeric == Numeric::Fixed) fixedPointSettings(p, c);
    auto b = cascade(p);

    std::vector<Signal> frames;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<double> x(static_cast<size_t>(kL * kN * (ci ? 2 : 1)));
        for (auto& v : x) v = std::ldexp(std::round(std::ldexp(3.5 * u(g), 12)), -12);
        frames.push_back(portSignal(c, x, {kL, kN}, ci, 12));
    }
    b->setInputFrames(0, frames, !c.elementsAsChannels);
    if (ports) {
        b->setInputFrames(1, {portSignal(c, num3, {3, M}, cc, 14)});
        b->setInputFrames(2, {portSignal(c, den2, {2, M}, cc, 14)});
        if (pat.source == Source::PortsScaled) b->setInputFrames(3, {portSignal(c, pat.scale, {1, M + 1}, false, 14)});
    }
    return b;
}

// Every structure, pattern, number type and complexity; the rounding and
// overflow modes, the initial-condition sizes, the kind of complex data and
// sample-based input go round so that each structure meets each of them
// with each number type.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    int n = 0;
    for (int structure = 0; structure < 4; ++structure)
        for (const Pattern& pat : kPatterns)
            for (Numeric numeric : {Numeric::Double, Numeric::Single, Numeric::Fixed})
                for (bool cplx : {false, true}) {
                    Case c;
                    c.structure = structure;
                    c.pattern = &pat;
                    c.numeric = numeric;
                    c.complexity = !cplx ? Complexity::Real
                                         : (n / 2) % 2 ? Complexity::ComplexCoefficients : Complexity::ComplexInput;
                    c.ic = static_cast<ICSize>(n % 3);
                    c.elementsAsChannels = n % 7 == 3;
                    const int mode = (n / 3) % 4;
                    c.rounding = mode % 2 ? 5 : 3;
                    c.overflow = mode / 2 ? 2 : 1;
                    cases.push_back(c);
                    ++n;
                }
    return cases;
}

class CascadeBlockCodegen : public ::testing::TestWithParam<int> {};

// The generated code beside the simulation, frame by frame, for the cases
// of one structure. Every fifth case compiles the generated code with the
// sanitizers (in a sanitized build).
TEST_P(CascadeBlockCodegen, MatchesTheSimulationBitForBit)
{
    int n = 0;
    for (const Case& c : allCases()) {
        if (c.structure != GetParam()) continue;
        SCOPED_TRACE(c.describe());
        auto b = blockOf(c);
        ASSERT_TRUE(b->setup()) << b->reports().front().id << ": " << b->reports().front().text;
        host::codegen::CheckOptions options;
        options.compile.sanitize = options.compile.sanitize && n++ % 5 == 0;
        host::codegen::SideBySide side(*b, "cascadeblock", options);
        ASSERT_TRUE(b->step(kFrames));
        const host::codegen::CheckResult r = side.result();
        EXPECT_TRUE(r.match) << r.detail << "\n" << side.source();
        EXPECT_EQ(r.steps, kFrames);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, CascadeBlockCodegen, ::testing::Values(0, 1, 2, 3));

}  // namespace

namespace {

// The construction record of a case's block: its locals and comments, and
// its statements.
struct Record {
    std::string ir, statements;
};
Record recordOf(const Case& c)
{
    auto b = blockOf(c);
    EXPECT_TRUE(b->setup());
    auto pass = host::codegen::constructPass(*b, "cascadeblock");
    return {pass->irDump(), pass->statementDump()};
}

const Pattern* pattern(const char* name)
{
    for (const Pattern& p : kPatterns)
        if (std::string(p.name) == name) return &p;
    return nullptr;
}

Case fixedCase(int structure, const char* patternName, ICSize ic = ICSize::Full)
{
    return Case{structure, pattern(patternName), Numeric::Fixed, Complexity::Real, ic, false, 3, 2};
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : "|") + x;
    return s;
}

// The statements of the output function's section loop, unindented.
std::string sectionLoop(const std::string& statements)
{
    std::vector<std::string> body;
    bool inside = false;
    for (const std::string& l : lines(statements)) {
        const std::string t = l.substr(l.find_first_not_of(' '));
        if (t.rfind("for (j = 0;", 0) == 0) inside = true;
        else if (inside && t == "end") break;
        else if (inside) body.push_back(t);
    }
    return joined(body);
}

// The statements of the output function that start with one of `starts`,
// unindented.
std::string statementsStarting(const std::string& statements, std::initializer_list<const char*> starts)
{
    std::vector<std::string> out;
    bool output = false;
    for (const std::string& l : lines(statements)) {
        if (l.rfind("function ", 0) == 0) output = l == "function output";
        const std::string t = l.substr(l.find_first_not_of(' '));
        for (const char* st : starts)
            if (output && t.rfind(st, 0) == 0) {
                out.push_back(t);
                break;
            }
    }
    return joined(out);
}

// The lines of the record that start with `kind`, without it.
std::string only(const std::string& ir, const std::string& kind)
{
    std::vector<std::string> out;
    for (const std::string& l : lines(ir))
        if (l.rfind(kind, 0) == 0) out.push_back(l.substr(kind.size()));
    return joined(out);
}

// The types of the fixed-point settings: products of the numerator and the
// denominator, the section input (entry and exit scaling) and the output.
const char* const P = "  [* sfix32_En24]";
const char* const D = "  [* sfix32_En21]";
const char* const S = "  [* sfix24_En19]";
const char* const O = "  [* sfix32_En23]";

}  // namespace

// The section statements of the plain bodies, in order, each under the
// product type in force: the statement tables of the four structures.
TEST(CascadeBlockCodegenRecord, PlainSectionStatements)
{
    const std::string p = P, d = D, sc = S;
    const std::string df1 = joined({
        "numAccum = RTP1COEFF[numIdx] * stageIn" + p,
        "numAccum += RTP1COEFF[numIdx + 1] * ZERO_STATES[memIdx]" + p,
        "numAccum += RTP1COEFF[numIdx + 2] * ZERO_STATES[memIdx + 1]" + p,
        "denAccum = numAccum",
        "denAccum -= RTP2COEFF[denIdx] * POLE_STATES[memIdx]" + d,
        "denAccum -= RTP2COEFF[denIdx + 1] * POLE_STATES[memIdx + 1]" + d,
        "stageOut = denAccum",
        "ZERO_STATES[memIdx + 1] = ZERO_STATES[memIdx]",
        "ZERO_STATES[memIdx] = stageIn",
        "POLE_STATES[memIdx + 1] = POLE_STATES[memIdx]",
        "POLE_STATES[memIdx] = stageOut",
        "stageIn = RTP3COEFF[j + 1] * stageOut" + sc,
    });
    const std::string df1t = joined({
        "denAccum = stageIn",
        "denAccum -= POLE_STATES[memIdx]",
        "multiplicand = denAccum",
        "numAccum = RTP1COEFF[numIdx] * multiplicand" + p,
        "numAccum += ZERO_STATES[memIdx]",
        "stageOut = numAccum",
        "stageIn = RTP3COEFF[j + 1] * stageOut" + sc,
        "numAccum = ZERO_STATES[memIdx + 1]",
        "numAccum += RTP1COEFF[numIdx + 1] * multiplicand" + p,
        "ZERO_STATES[memIdx] = numAccum",
        "numAccum = RTP1COEFF[numIdx + 2] * multiplicand" + p,
        "ZERO_STATES[memIdx + 1] = numAccum",
        "denAccum = POLE_STATES[memIdx + 1]",
        "denAccum += RTP2COEFF[denIdx] * multiplicand" + d,
        "POLE_STATES[memIdx] = denAccum",
        "denAccum = RTP2COEFF[denIdx + 1] * multiplicand" + d,
        "POLE_STATES[memIdx + 1] = denAccum",
    });
    const std::string df2 = joined({
        "denAccum = stageIn",
        "denAccum -= RTP2COEFF[denIdx] * FILT_STATES[memIdx]" + d,
        "denAccum -= RTP2COEFF[denIdx + 1] * FILT_STATES[memIdx + 1]" + d,
        "tmpState = denAccum",
        "numAccum = RTP1COEFF[numIdx] * tmpState" + p,
        "numAccum += RTP1COEFF[numIdx + 1] * FILT_STATES[memIdx]" + p,
        "numAccum += RTP1COEFF[numIdx + 2] * FILT_STATES[memIdx + 1]" + p,
        "FILT_STATES[memIdx + 1] = FILT_STATES[memIdx]",
        "FILT_STATES[memIdx] = tmpState",
        "stageOut = numAccum",
        "stageIn = RTP3COEFF[j + 1] * stageOut" + sc,
    });
    const std::string df2t = joined({
        "numAccum = FILT_STATES[memIdx]",
        "numAccum += RTP1COEFF[numIdx] * stageIn" + p,
        "stageOut = numAccum",
        "numAccum = FILT_STATES[memIdx + 1]",
        "numAccum += RTP1COEFF[numIdx + 1] * stageIn" + p,
        "denAccum = numAccum",
        "denAccum -= RTP2COEFF[denIdx] * stageOut" + d,
        "FILT_STATES[memIdx] = denAccum",
        "numAccum = RTP1COEFF[numIdx + 2] * stageIn" + p,
        "denAccum = numAccum",
        "denAccum -= RTP2COEFF[denIdx + 1] * stageOut" + d,
        "FILT_STATES[memIdx + 1] = denAccum",
        "stageIn = RTP3COEFF[j + 1] * stageOut" + sc,
    });
    const std::string indices = "memIdx = memOffset + (2 * j)|numIdx = 3 * j|denIdx = 2 * j|";
    const std::string want[4] = {df1, df1t, df2, df2t};
    for (int structure = 0; structure < 4; ++structure) {
        SCOPED_TRACE("structure " + std::to_string(structure));
        const Record r = recordOf(fixedCase(structure, "plain"));
        EXPECT_EQ(sectionLoop(r.statements), indices + want[structure]);
    }
}

// The skeleton around the sections: one section loop, the entry scaling
// under the section-input product type, the output under the output's,
// the state offset per channel (DF1) or per sample.
TEST(CascadeBlockCodegenRecord, PlainSkeleton)
{
    const std::string head = "function output\n  ioIdx = 0\n  for (k = 0; k < 2; ++k)\n";
    const std::string entry = std::string("      stageIn = RTP3COEFF[0] * in0[ioIdx]") + S + "\n      for (j = 0; j < 2; ++j)\n";
    const std::string tail = std::string("      end\n      out0[ioIdx] = RTP3COEFF[2] * stageOut") + O +
                             "\n      ++ioIdx\n    end\n  end\nend\n";
    for (int structure = 0; structure < 4; ++structure) {
        SCOPED_TRACE("structure " + std::to_string(structure));
        const Record r = recordOf(fixedCase(structure, "plain"));
        const std::string loops = structure == 0 ? "    memOffset = 4 * k\n    for (i = 0; i < 3; ++i)\n"
                                                 : "    for (i = 0; i < 3; ++i)\n      memOffset = 4 * k\n";
        EXPECT_EQ(r.statements.rfind(head + loops + entry, 0), 0u) << r.statements;
        const std::string output = r.statements.substr(0, r.statements.find("function init"));
        EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    }
}

// What the unity bodies emit around their section copies where a flag is
// set or clear: the skeleton's statements, the sections' first feedback
// statements (DF1T, DF2) and their indices, for flags (set, clear, set),
// (clear, clear, set) and none at all (coefficients from ports).
TEST(CascadeBlockCodegenRecord, UnityBodiesFollowTheFlags)
{
    const std::string s = S, o = O;
    struct Want {
        int structure;
        const char* pattern;
        std::string statements;
    };
    const std::string in = "stageIn = in0[ioIdx]", scaled0 = "stageIn = RTP3COEFF[0] * in0[ioIdx]" + s;
    const std::string scaled2 = "stageIn = RTP3COEFF[2] * stageOut" + s, out2 = "out0[ioIdx] = RTP3COEFF[2] * stageOut" + o;
    const std::string m0 = "memIdx = memOffset + 0", m2 = "memIdx = memOffset + 2";
    const Want wants[] = {
        {0, "mixed flags", joined({scaled0, m0, "stageOut = denAccum", "stageIn = stageOut", m2, "stageOut = denAccum",
                                   scaled2, out2})},
        {0, "only the last flag", joined({in, m0, "stageOut = denAccum", "stageIn = stageOut", m2,
                                          "stageOut = denAccum", scaled2, out2})},
        {0, "unity from ports", joined({in, m0, "stageOut = denAccum", "stageIn = stageOut", m2, "stageOut = denAccum",
                                        "stageIn = stageOut", "out0[ioIdx] = stageOut"})},
        {3, "mixed flags", joined({scaled0, m0, "stageOut = numAccum", "stageIn = stageOut", m2, "stageOut = numAccum",
                                   scaled2, out2})},
        {3, "only the last flag", joined({in, m0, "stageOut = numAccum", "stageIn = stageOut", m2,
                                          "stageOut = numAccum", scaled2, out2})},
        {3, "unity from ports", joined({in, m0, "stageOut = numAccum", "stageIn = stageOut", m2, "stageOut = numAccum",
                                        "stageIn = stageOut", "out0[ioIdx] = stageOut"})},
        {1, "mixed flags", joined({scaled0, m0, "denAccum = stageIn", m2, "denAccum = numAccum", "stageOut = numAccum",
                                   scaled2, out2})},
        {1, "only the last flag", joined({m0, "denAccum = in0[ioIdx]", m2, "denAccum = numAccum",
                                          "stageOut = numAccum", scaled2, out2})},
        {1, "unity from ports", joined({m0, "denAccum = in0[ioIdx]", m2, "denAccum = numAccum",
                                        "out0[ioIdx] = numAccum"})},
        {2, "mixed flags", joined({scaled0, m0, "denAccum = stageIn", m2, "denAccum = numAccum", "stageOut = numAccum",
                                   scaled2, out2})},
        {2, "only the last flag", joined({m0, "denAccum = in0[ioIdx]", m2, "denAccum = numAccum",
                                          "stageOut = numAccum", scaled2, out2})},
        {2, "unity from ports", joined({m0, "denAccum = in0[ioIdx]", m2, "denAccum = numAccum",
                                        "out0[ioIdx] = numAccum"})},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE("structure " + std::to_string(w.structure) + ", " + w.pattern);
        const Record r = recordOf(fixedCase(w.structure, w.pattern));
        // DF1 and DF2T sections also set denAccum from numAccum: only the
        // first feedback statements of DF1T and DF2 are the section inputs.
        const std::string got =
            w.structure == 1 || w.structure == 2
                ? statementsStarting(r.statements, {"stageIn =", "stageOut =", "out0[", "memIdx =", "denAccum = in0",
                                                    "denAccum = numAccum", "denAccum = stageIn"})
                : statementsStarting(r.statements, {"stageIn =", "stageOut =", "out0[", "memIdx ="});
        EXPECT_EQ(got, w.statements)
            << r.statements;
        // No section loop, and no multiplication by an unflagged scale value.
        EXPECT_EQ(r.statements.find("for (j"), std::string::npos);
        EXPECT_EQ(r.statements.find("RTP3COEFF[1]"), std::string::npos);
    }
}

// The locals of every body in their declaration order; no comments.
TEST(CascadeBlockCodegenRecord, Locals)
{
    const std::string sections = "|memIdx|numIdx|denIdx";
    const std::string want[4][2] = {
        {"numAccum|denAccum|stageIn|stageOut|i|j|k|ioIdx|memOffset" + sections,
         "numAccum|denAccum|stageIn|stageOut|i|k|ioIdx|memOffset" + sections + sections},
        {"numAccum|denAccum|stageIn|stageOut|multiplicand|i|j|k|ioIdx|memOffset" + sections,
         "numAccum|numAccum2|denAccum|stageIn|stageOut|multiplicand|i|k|ioIdx|memOffset" + sections + sections},
        {"numAccum|denAccum|tmpState|stageIn|stageOut|i|j|k|ioIdx|memOffset" + sections,
         "numAccum|denAccum|tmpState|stageIn|stageOut|i|k|ioIdx|memOffset" + sections + sections},
        {"numAccum|denAccum|stageIn|stageOut|i|j|k|ioIdx|memOffset" + sections,
         "numAccum|denAccum|stageIn|stageOut|i|k|ioIdx|memOffset" + sections + sections},
    };
    for (int structure = 0; structure < 4; ++structure)
        for (int unity = 0; unity < 2; ++unity) {
            SCOPED_TRACE("structure " + std::to_string(structure) + (unity ? " unity" : " plain"));
            const Record r = recordOf(fixedCase(structure, unity ? "mixed flags" : "plain"));
            EXPECT_EQ(only(r.ir, "local "), want[structure][unity]);
            EXPECT_EQ(only(r.ir, "comment "), "");
        }
}

// The initialize function: one whole assignment for one value or a value
// per state, the double loop over channels and states for one channel's.
TEST(CascadeBlockCodegenRecord, StateInitialization)
{
    const std::string loop = "  for (i = 0; i < 2; ++i)\n    for (j = 0; j < 4; ++j)\n";
    for (int structure = 0; structure < 4; ++structure)
        for (ICSize ic : {ICSize::One, ICSize::OneChannel, ICSize::Full}) {
            SCOPED_TRACE("structure " + std::to_string(structure) + " size " + std::to_string(int(ic)));
            const Record r = recordOf(fixedCase(structure, "plain", ic));
            const std::string init = r.statements.substr(r.statements.find("function init\n"));
            std::string want = "function init\n";
            const bool dfI = structure <= 1;
            for (const char* name : {"ZERO_STATES = ICRTP", "POLE_STATES = IC2RTP", "FILT_STATES = ICRTP"}) {
                const std::string n = name;
                if ((n[0] == 'F') == dfI) continue;
                const std::string work = n.substr(0, n.find(' ')), rtp = n.substr(n.rfind(' ') + 1);
                want += ic == ICSize::OneChannel ? loop + "      " + work + "[j + (4 * i)] = " + rtp + "[j]\n    end\n  end\n"
                                                 : "  " + n + "\n";
            }
            EXPECT_EQ(init, want + "end\n");
            EXPECT_EQ(only(r.ir.substr(r.ir.find("function init")), "local "),
                      ic == ICSize::OneChannel ? (dfI ? "i|j|i|j" : "i|j") : "");
        }
}

// A failing read of the second-order-section matrix ends mdlQGWCG with the
// reader's report before anything is built.
TEST(CascadeBlockCodegenRecord, FailingSectionReadBuildsNothing)
{
    auto b = blockOf(fixedCase(3, "plain"));
    ASSERT_TRUE(b->setup());
    b->injectFailure("dspParam", 1);
    host::codegen::CodegenPass pass(host::codegen::shapeOf(*b, "cascadeblock"));
    EXPECT_FALSE(b->generateCode(pass.qgwBlk()));
    EXPECT_FALSE(pass.complete());
    EXPECT_EQ(pass.statementDump(), "");
}
