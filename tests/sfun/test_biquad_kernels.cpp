// The biquad block's cascade kernels called directly:
// - floating point, for the eight element-type combinations, the four
//   structures and the scale patterns, several frames with states carried,
//   against a plain sample-by-sample reference in the order of the
//   recurrences (bit for bit) and against scipy.signal.sosfilt (tolerance);
// - fixed point on the host's values, against the exact Python model
//   (tests/common/fxp_model.py) through the cases biquad_fixpt_cases.py
//   writes, bit for bit;
// - the fixed-point kernels on the values of a logged floating block give
//   the floating kernels' bits;
// - the merge of the values' log records.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "biquad/fixed_cascades.h"
#include "biquad/float_cascades.h"
#include "biquad/word_cascades.h"
#include "biquad_fixpt_cases.h"
#include "biquad_reference.h"
#include "cgrt/cplx_rt.h"
#include "fixpt.h"
#include "fixpt_log_merge.h"
#include "xtn_api.h"

namespace {

using biquad::Structure;
using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;

const Structure kStructures[] = {biquad::DF1, biquad::DF1T, biquad::DF2, biquad::DF2T};

using biquad_test::Cascade;
using biquad_test::Reference;
template <typename T>
using Cplx = std::complex<T>;

// Picks the element types of one kernel instantiation from the two flags, and the output is
// complex when either operand is complex. For example, CI = false and CC = true gives a real
// input, complex coefficients and a complex output.
template <typename T, bool CI, bool CC>
struct Types {
    using In = typename std::conditional<CI, Cplx<T>, T>::type;
    using Coeff = typename std::conditional<CC, Cplx<T>, T>::type;
    using Out = typename std::conditional<CI || CC, Cplx<T>, T>::type;
};

// One output call of the kernel over the buffers.
template <typename T, bool CI, bool CC>
void runFloatKernel(const Cascade<T>& s, const std::vector<T>& in, std::vector<T>& out, std::vector<T>& st0,
                    std::vector<T>& st1)
{
    using Ty = Types<T, CI, CC>;
    // Builds the kernel's descriptor over the test's plain T vectors. A complex element is read as
    // two consecutive T values (real, then imaginary), which matches the array layout std::complex
    // guarantees. So every buffer here is an interleaved T vector.
    biquad::FltptCascade<typename Ty::In, typename Ty::Coeff, typename Ty::Out> k;
    k.input = reinterpret_cast<const typename Ty::In*>(in.data());
    k.numerator = reinterpret_cast<const typename Ty::Coeff*>(s.num.data());
    k.denominator = reinterpret_cast<const typename Ty::Coeff*>(s.den.data());
    // Scale pattern 1 hands the kernel no scale array at all, so it must rely on unity alone.
    k.scaleValues = s.nullScale ? nullptr : s.scale.data();
    k.states0 = reinterpret_cast<typename Ty::Out*>(st0.data());
    // Only structures 0 and 1 (DF1, DF1T) get a second state array. The direct form II variants
    // get null, and their st1 is neither read nor written.
    k.states1 = s.structure <= 1 ? reinterpret_cast<typename Ty::Out*>(st1.data()) : nullptr;
    k.output = reinterpret_cast<typename Ty::Out*>(out.data());
    k.unity = s.unity;
    k.scaleFlags = s.hasFlags ? s.flags.data() : nullptr;
    k.numSections = s.M, k.numChannels = s.N, k.frameLength = s.L;
    // Maps the integer structure onto the template argument. Any value other than 0, 1 or 2 runs
    // DF2T.
    switch (s.structure) {
    case 0: biquad::runCascade<biquad::DF1>(k); break;
    case 1: biquad::runCascade<biquad::DF1T>(k); break;
    case 2: biquad::runCascade<biquad::DF2>(k); break;
    default: biquad::runCascade<biquad::DF2T>(k); break;
    }
}

// Two NaNs count as equal whatever their payloads. Everything else is compared byte by byte, so +0
// and -0 differ, which is stricter than operator==.
template <typename T>
bool sameBits(T a, T b)
{
    if (std::isnan(a) && std::isnan(b)) return true;  // payloads may differ
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reports only the first differing element, with both values, so a failing frame names where the
// kernel and the reference part ways.
template <typename T>
::testing::AssertionResult allSameBits(const std::vector<T>& got, const std::vector<T>& want)
{
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (!sameBits(got[i], want[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " vs " << want[i];
    return ::testing::AssertionSuccess();
}

// Random cascade for one structure, sizes and scale pattern. Per section the numerator holds 3
// values (6 interleaved when the coefficients are complex). The denominator holds a1 then a2, each
// followed by an imaginary part when complex.
template <typename T>
Cascade<T> randomSetup(std::mt19937& g, int structure, bool ci, bool cc, int M, int N, int L, int pattern)
{
    std::uniform_real_distribution<double> u(-1, 1);
    Cascade<T> s;
    s.structure = structure, s.M = M, s.N = N, s.L = L, s.ci = ci, s.cc = cc;
    // cw is the width of a coefficient and sw the width of a state. The state width follows
    // s.co(), since states hold output-typed values.
    const int cw = cc ? 2 : 1, sw = s.co() ? 2 : 1;
    for (int j = 0; j < M; ++j) {
        // r lies in [0.4, 0.9] and th in [0, 3]. With a1 = -2 r cos th and a2 = r*r, the real
        // sections have poles at radius r inside the unit circle. Complex sections get an extra
        // imaginary part of up to ±0.2 on each coefficient.
        const double r = 0.4 + 0.5 * (u(g) + 1) / 2, th = 3.0 * (u(g) + 1) / 2;
        for (int i = 0; i < 3 * cw; ++i) s.num.push_back(static_cast<T>(u(g)));
        s.den.push_back(static_cast<T>(-2 * r * std::cos(th)));
        if (cc) s.den.push_back(static_cast<T>(0.2 * u(g)));
        s.den.push_back(static_cast<T>(r * r));
        if (cc) s.den.push_back(static_cast<T>(0.2 * u(g)));
    }
    // Scale values differ from 1, so a skipped one shows.
    for (int i = 0; i <= M; ++i) s.scale.push_back(static_cast<T>(1.5 + 0.25 * i));
    // 0: every scale value applies; 1: unity without flags (and no values);
    // 2: unity with mixed flags; 3: unity with all flags 0.
    s.unity = pattern != 0;
    // Flags exist only for patterns 2 and 3. Pattern 2 alternates 7 on even indices and 0 on odd
    // ones. The flags vector is filled for every pattern, but the kernel only sees it when
    // hasFlags is set.
    s.hasFlags = pattern >= 2;
    s.nullScale = pattern == 1;
    for (int i = 0; i <= M; ++i) s.flags.push_back(pattern == 2 ? uint8_t(i % 2 == 0 ? 7 : 0) : 0);
    // Two states per section per channel, doubled for complex states. For example, M = 3, N = 2
    // and complex output give 24 values. Both arrays start random and nonzero, so a kernel that
    // ignores carried states fails on the first frame.
    const size_t nst = static_cast<size_t>(2 * M * N * sw);
    for (size_t i = 0; i < nst; ++i) s.states0.push_back(static_cast<T>(0.3 * u(g)));
    for (size_t i = 0; i < nst; ++i) s.states1.push_back(static_cast<T>(0.3 * u(g)));
    return s;
}

// Cascade sizes as randomSetup stores them: sections M, channels N, samples per channel per frame
// L.
struct Sizes {
    int M, N, L;
};

// Several frames through kernel and reference, states carried; bit for bit.
template <typename T, bool CI, bool CC>
void checkAgainstReference(const std::vector<Sizes>& sizes = {{1, 1, 1}, {3, 2, 7}, {2, 5, 4}, {4, 9, 1}, {0, 2, 3}})
{
    // The seed depends only on the two flags, so double and float runs with the same flags draw
    // the same sequence.
    std::mt19937 g(1234 + 2 * CI + CC);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int structure = 0; structure < 4; ++structure)
        for (int pattern = 0; pattern < 4; ++pattern)
            for (const auto& z : sizes) {
                SCOPED_TRACE("structure " + std::to_string(structure) + " pattern " + std::to_string(pattern) +
                             " M " + std::to_string(z.M) + " N " + std::to_string(z.N) + " L " +
                             std::to_string(z.L));
                Cascade<T> s = randomSetup<T>(g, structure, CI, CC, z.M, z.N, z.L, pattern);
                // Kernel and reference each carry their own copy of the same initial states across
                // the three frames. A state written wrongly in frame 0 therefore shows up in the
                // outputs of later frames.
                std::vector<T> kst0 = s.states0, kst1 = s.states1, rst0 = s.states0, rst1 = s.states1;
                // Each default size exercises a corner: {0, 2, 3} is a cascade of no sections, and
                // {4, 9, 1} is one sample per channel across many channels.
                const size_t width = static_cast<size_t>(z.N * z.L);
                for (int frame = 0; frame < 3; ++frame) {
                    std::vector<T> in(width * (CI ? 2 : 1));
                    for (auto& v : in) v = static_cast<T>(u(g));
                    // The third frame plants an infinity in the first input, so inf and NaN
                    // propagation must also agree bit for bit, including into the carried states.
                    if (frame == 2 && !in.empty()) in[0] = std::numeric_limits<T>::infinity();
                    // The output is prefilled with -99, so any element the kernel leaves unwritten
                    // differs from the reference.
                    std::vector<T> kout(width * (s.co() ? 2 : 1), T(-99)), rout = kout;
                    runFloatKernel<T, CI, CC>(s, in, kout, kst0, kst1);
                    Reference<T>{s}.run(in, rout, rst0, rst1);
                    ASSERT_TRUE(allSameBits(kout, rout)) << "frame " << frame;
                    ASSERT_TRUE(allSameBits(kst0, rst0)) << "frame " << frame;
                    // The second state array is compared only where the kernel was given one (DF1,
                    // DF1T).
                    if (structure <= 1) {
                        ASSERT_TRUE(allSameBits(kst1, rst1)) << "frame " << frame;
                    }
                }
            }
}

// Every structure, scale pattern and size runs for all eight combinations of precision, complex
// input and complex coefficients.
TEST(BiquadFloatKernels, MatchTheReferenceBitForBit)
{
    checkAgainstReference<double, false, false>();
    checkAgainstReference<double, false, true>();
    checkAgainstReference<double, true, false>();
    checkAgainstReference<double, true, true>();
    checkAgainstReference<float, false, false>();
    checkAgainstReference<float, false, true>();
    checkAgainstReference<float, true, false>();
    checkAgainstReference<float, true, true>();
}

// Channels left over from the groups of four run with their sections
// staggered in time (real data, up to 16 double or 32 single sections):
// frames shorter than the cascade, as long, longer, and long enough for
// the vector steps; cascades at and past the staggered limit; one, three
// and six channels (a group and two more).
TEST(BiquadFloatKernels, StaggeredChannelsMatchTheReferenceBitForBit)
{
    // For each M the frame lengths are 1, M-1, M, M+1 and 3M+5. L > 0 drops M-1 when M is 1. N is
    // 1 for odd L and 3 for even L. For example, M = 6 gives (L, N) = (1,1), (5,1), (6,3), (7,1),
    // (23,1).
    std::vector<Sizes> sizes;
    for (int M : {1, 2, 3, 6, 16, 17})
        for (int L : {1, M - 1, M, M + 1, 3 * M + 5})
            if (L > 0) sizes.push_back({M, L % 2 ? 1 : 3, L});
    // Larger mixed cases: six channels with 40 samples, 257 samples on two channels, and 17
    // sections on one channel.
    sizes.insert(sizes.end(), {{6, 6, 40}, {5, 2, 257}, {17, 1, 60}});
    checkAgainstReference<double, false, false>(sizes);
    // Appended after the double run, so only single precision sees the 32 and 33 section cascades.
    sizes.insert(sizes.end(), {{32, 1, 70}, {33, 1, 40}});
    checkAgainstReference<float, false, false>(sizes);
}

// One section b = (1, 0, 0), a1 = -0.5, on a unit impulse: 1, 0.5, 0.25, ...
// in every structure, with the states after the first step of each.
TEST(BiquadFloatKernels, ImpulseOfOnePole)
{
    // The expected states after the first step of each structure. s0 and s1 are the first two
    // entries of each state array. Only rows 0 and 1 have their s1 checked.
    const struct {
        int structure;
        double s0[2], s1[2];  // states after one step (zero side, pole side)
    } rows[] = {{0, {1, 0}, {1, 0}}, {1, {0, 0}, {-0.5, 0}}, {2, {1, 0}, {0, 0}}, {3, {0.5, 0}, {0, 0}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.structure);
        Cascade<double> s;
        s.structure = r.structure;
        s.num = {1, 0, 0};
        // a1 = -0.5 and a2 = 0 make the recurrence y[n] = x[n] + 0.5 y[n-1], and b = (1, 0, 0)
        // passes x through. Traced for DF2T: the output is 1, and the first state becomes 0 -
        // (-0.5)(1) = 0.5, as in row 3.
        s.den = {-0.5, 0};
        s.unity = true;
        // Unity with a null scale array means no scale value is applied at either end of the
        // cascade.
        s.nullScale = true;
        std::vector<double> st0(2, 0.0), st1(2, 0.0), out(1);
        runFloatKernel<double, false, false>(s, {1.0}, out, st0, st1);
        EXPECT_EQ(out[0], 1.0);
        EXPECT_EQ(st0, std::vector<double>(r.s0, r.s0 + 2));
        if (r.structure <= 1) {
            EXPECT_EQ(st1, std::vector<double>(r.s1, r.s1 + 2));
        }
        // Each zero input halves the previous output, and every step reuses the states the call
        // before left behind.
        for (double want : {0.5, 0.25, 0.125, 0.0625}) {
            runFloatKernel<double, false, false>(s, {0.0}, out, st0, st1);
            EXPECT_EQ(out[0], want);
        }
    }
}

// Real input with complex coefficients: the first section sees the scaled
// input with imaginary part +0, and the direct form I stores that value.
TEST(BiquadFloatKernels, RealInputEntersAsComplex)
{
    Cascade<double> s;
    s.structure = 0, s.cc = true;
    // One section with b0 = 2 + 1i and b1 = b2 = 0, and a zero denominator. The input 3 is scaled
    // by -1 to -3, then (-3)(2 + 1i) gives -6 - 3i. The trailing scale value of 1 leaves that
    // unchanged.
    s.num = {2, 1, 0, 0, 0, 0};
    s.den = {0, 0, 0, 0};
    s.scale = {-1.0, 1.0};
    std::vector<double> st0(4, 0.0), st1(4, 0.0), out(2);
    runFloatKernel<double, false, true>(s, {3.0}, out, st0, st1);
    EXPECT_EQ(out[0], -6.0);
    EXPECT_EQ(out[1], -3.0);
    EXPECT_EQ(st0[0], -3.0);
    // A real -3 promoted to complex must carry imaginary part +0. Multiplying by a complex scale
    // would give -0 here, and signbit tells the two apart.
    EXPECT_FALSE(std::signbit(st0[1]));  // +0, not -1 * 0
}

// ---- Against scipy.signal.sosfilt ----------------------------------------------------------

#include "biquad_golden.inc"

template <typename T, bool CI, bool CC>
void checkGolden(const BiquadGolden& gd, double tolerance)
{
    // Frames of one sample, of seven, and of the whole record. The states carried between frames
    // must make all three agree with the one-shot scipy output.
    const int frameRows[] = {1, 7, gd.R};
    for (int structure = 0; structure < 4; ++structure)
        for (int L : frameRows) {
            SCOPED_TRACE(std::string(gd.name) + " structure " + std::to_string(structure) + " L " +
                         std::to_string(L));
            Cascade<T> s;
            s.structure = structure, s.M = gd.M, s.N = gd.N, s.L = L, s.ci = CI, s.cc = CC;
            s.num.assign(gd.num.begin(), gd.num.end());
            s.den.assign(gd.den.begin(), gd.den.end());
            s.scale.assign(gd.scale.begin(), gd.scale.end());
            s.unity = gd.unity, s.hasFlags = gd.hasFlags, s.flags = gd.flags;
            // Matches randomSetup's pattern 1: unity without flags passes no scale array.
            s.nullScale = gd.unity && !gd.hasFlags;
            const int iw = CI ? 2 : 1, ow = s.co() ? 2 : 1;
            // Golden runs start from zero states, sized for the output width.
            std::vector<T> st0(static_cast<size_t>(2 * gd.M * gd.N * ow)), st1 = st0;
            double worst = 0, scale = 0;
            // Only whole frames run. With L = 7, trailing rows past the last multiple of 7 are not
            // compared.
            for (int r0 = 0; r0 + L <= gd.R; r0 += L) {
                // Frame: rows r0 .. r0+L-1 of every channel.
                std::vector<T> in(static_cast<size_t>(L * gd.N * iw)), out(static_cast<size_t>(L * gd.N * ow));
                // Golden x is channel-major with R rows per channel, and the frame is
                // channel-major with L rows. For example, with R = 20, r0 = 7, c = 1, k = 2 and
                // real input, source index 29 goes to frame index 9.
                for (int c = 0; c < gd.N; ++c)
                    for (int k = 0; k < L; ++k)
                        for (int p = 0; p < iw; ++p)
                            in[static_cast<size_t>((c * L + k) * iw + p)] =
                                static_cast<T>(gd.x[static_cast<size_t>((c * gd.R + r0 + k) * iw + p)]);
                runFloatKernel<T, CI, CC>(s, in, out, st0, st1);
                for (int c = 0; c < gd.N; ++c)
                    for (int k = 0; k < L; ++k)
                        for (int p = 0; p < ow; ++p) {
                            const double want = gd.y[static_cast<size_t>((c * gd.R + r0 + k) * ow + p)];
                            const double got = out[static_cast<size_t>((c * L + k) * ow + p)];
                            // worst is the largest absolute error and scale the largest |want|
                            // over every frame and channel. The bound is therefore relative to the
                            // largest output, not to each sample.
                            worst = std::max(worst, std::fabs(got - want));
                            scale = std::max(scale, std::fabs(want));
                        }
            }
            EXPECT_LE(worst, tolerance * scale);
        }
}

// Double precision within 1e-12 of the largest output; single precision
// (inputs and coefficients rounded to single, every operation in single)
// within 2e-4.
TEST(BiquadFloatKernels, MatchScipySosfilt)
{
    // Dispatches each golden record to the instantiation its complex flags call for. Every record
    // runs in double and in single precision with their tolerances.
    for (const BiquadGolden& gd : kBiquadGolden) {
        if (!gd.complexInput && !gd.complexCoeffs) {
            checkGolden<double, false, false>(gd, 1e-12);
            checkGolden<float, false, false>(gd, 2e-4);
        } else if (gd.complexInput && !gd.complexCoeffs) {
            checkGolden<double, true, false>(gd, 1e-12);
            checkGolden<float, true, false>(gd, 2e-4);
        } else if (!gd.complexInput) {
            checkGolden<double, false, true>(gd, 1e-12);
            checkGolden<float, false, true>(gd, 2e-4);
        } else {
            checkGolden<double, true, true>(gd, 1e-12);
            checkGolden<float, true, true>(gd, 2e-4);
        }
    }
}

// ---- Fixed point: the kernels on host values against the exact model --------------------

using biquad_test::FixptCase;
using biquad_test::ValueType;
using biquad_test::pack;
using biquad_test::unpack;

// The values of one cascade, made as the block makes them, with the storage
// of their views.
struct FixptValues {
    // k holds raw pointers. owned deletes the Fixpt objects when the struct goes, and buffers
    // holds the packed bytes the views point into. Each name is packed once, so its data pointer
    // is not replaced while the struct lives.
    biquad::FixptCascade<Fixpt> k;
    std::vector<std::unique_ptr<Fixpt>> owned;
    std::map<std::string, std::vector<uint8_t>> buffers;

    // Takes ownership and hands the same pointer back, so creation and storage fit in one
    // expression.
    Fixpt* keep(Fixpt* v)
    {
        owned.emplace_back(v);
        return v;
    }
};

// Builds the attribute record of one case value: word and fraction lengths of the value, its
// accumulator and its product. It adds the case's overflow and rounding modes, and names the
// product and accumulator after the role.
DSPDataAttributesHandle recordOf(const ValueType& t, int rounding, int overflow, const std::string& role)
{
    return DSPDataAttributesHandle(t.W, t.F, t.accW, t.accF, t.prodW, t.prodF, nullptr,
                                   static_cast<fxpModeOverflow_tag>(overflow),
                                   static_cast<fxpModeRounding_tag>(rounding), t.complex, true, role,
                                   role + " product", role + " accumulator", 2);
}

void buildValues(const FixptCase& c, FixptValues& v)
{
    auto rec = [&](const std::string& name) { return recordOf(c.types.at(name), c.rounding, c.overflow, name); };
    // A view over the named buffer, packed at the value's word length from the case's integers.
    auto view = [&](const std::string& name, bool readOnly) -> Fixpt* {
        const ValueType& t = c.types.at(name);
        auto it = c.data.find(name);
        std::vector<int64_t> ints = it != c.data.end() ? it->second : std::vector<int64_t>();
        // The case's "in" data holds every frame, and out has no data. Both are sized to one frame
        // of zeros (N*L, doubled for complex); the test copies each frame into in before a step.
        if (name == "in" || name == "out")
            ints.assign(static_cast<size_t>(c.N * c.L * (t.complex ? 2 : 1)), 0);
        std::vector<uint8_t>& buf = v.buffers[name] = pack(ints, t.W);
        // The element count passed to the view counts a complex pair as one element.
        const int32_t n = static_cast<int32_t>(ints.size() / (t.complex ? 2 : 1));
        // Only the input view is made over const storage. Every other view, coefficients included,
        // is writable.
        if (readOnly) return v.keep(FixptFactory::createFixpt(rec(name), static_cast<const void*>(buf.data()), n));
        return v.keep(FixptFactory::createFixpt(rec(name), static_cast<void*>(buf.data()), n));
    };
    // A one-element value with its own storage, used for the per-section temporaries.
    auto single = [&](const std::string& name) { return v.keep(FixptFactory::createFixpt(rec(name), 1, 0)); };
    biquad::FixptCascade<Fixpt>& k = v.k;
    k.input = view("in", true);
    k.output = view("out", false);
    k.numerator = view("num", false);
    k.denominator = view("den", false);
    k.scaleValues = view("g", false);
    k.states0 = view("z", false);
    // The second state array exists only when the case declares a "p" type.
    if (c.types.count("p")) k.states1 = view("p", false);
    k.sectionIn = single("sin");
    k.sectionOut = single("sout");
    k.numAcc = single("nacc");
    k.denAcc = single("dacc");
    // Each structure needs different extra values. DF1 gets second values made from z and p with
    // COPY_SHARED_VIEW, and relies on every structure-0 case having a "p" type. DF1T gets a
    // multiplicand and a second numerator accumulator on the "nacc" record. DF2 gets a shared-view
    // value of z plus a scratch value with COPY_OWN_STORAGE. DF2T needs none.
    if (c.structure == 0) {
        k.states0Second = v.keep(FixptFactory::createFixpt(*k.states0, KRNDSPFixpt::COPY_SHARED_VIEW));
        k.states1Second = v.keep(FixptFactory::createFixpt(*k.states1, KRNDSPFixpt::COPY_SHARED_VIEW));
    } else if (c.structure == 1) {
        k.multiplicand = single("mult");
        k.numAcc2 = single("nacc");
    } else if (c.structure == 2) {
        k.states0Second = v.keep(FixptFactory::createFixpt(*k.states0, KRNDSPFixpt::COPY_SHARED_VIEW));
        k.scratch = v.keep(FixptFactory::createFixpt(*k.states0, KRNDSPFixpt::COPY_OWN_STORAGE));
    }
    k.unity = c.unity;
    k.scaleFlags = c.hasFlags ? c.flags.data() : nullptr;
    k.numSections = c.M, k.frameLength = c.L, k.numChannels = c.N;
}

// A host error from a value (a bad element, a read-only view written) fails
// the test with its identifier and text.
template <typename V>
void runFixpt(int structure, biquad::FixptCascade<V>& k)
{
    // The HostError is turned into a nonfatal failure, so the caller still compares the buffers
    // and reports those mismatches too.
    try {
        switch (structure) {
        case 0: biquad::runFixptCascade<biquad::DF1>(k); break;
        case 1: biquad::runFixptCascade<biquad::DF1T>(k); break;
        case 2: biquad::runFixptCascade<biquad::DF2>(k); break;
        default: biquad::runFixptCascade<biquad::DF2T>(k); break;
        }
    } catch (const host::HostError& e) {
        ADD_FAILURE() << e.id() << ": " << e.text();
    }
}

// The cascade of a case on the words of its buffers (the kernel of a block
// without logging), made from the same records; false when the case has a
// value that kernel does not take (complex, or wider than 64 bits).
struct WordsValues {
    // buffers holds the packed words the kernel reads and writes in place. check reads them the
    // same way as for FixptValues.
    biquad::WordsCascade k;
    std::map<std::string, std::vector<uint8_t>> buffers;
};

bool buildWords(const FixptCase& c, WordsValues& w)
{
    std::map<std::string, DSPDataAttributesHandle> recs;
    // A record is made for every name the case types, from the same recordOf as the value path, so
    // both kernels see identical attributes.
    for (const auto& t : c.types) recs[t.first] = recordOf(t.second, c.rounding, c.overflow, t.first);
    // Same buffer sizing as the view path: in and out hold one zero-filled frame, and the rest
    // hold the case's integers. The returned pointer stays valid because each name is stored once.
    auto buffer = [&](const std::string& name) -> void* {
        const ValueType& t = c.types.at(name);
        auto it = c.data.find(name);
        std::vector<int64_t> ints = it != c.data.end() ? it->second : std::vector<int64_t>();
        if (name == "in" || name == "out") ints.assign(static_cast<size_t>(c.N * c.L * (t.complex ? 2 : 1)), 0);
        return (w.buffers[name] = pack(ints, t.W)).data();
    };
    biquad::WordsCascadeSetup f;
    f.structure = static_cast<Structure>(c.structure);
    f.in = &recs.at("in"), f.out = &recs.at("out"), f.secIn = &recs.at("sin"), f.secOut = &recs.at("sout");
    f.numAcc = &recs.at("nacc"), f.denAcc = &recs.at("dacc"), f.num = &recs.at("num"), f.den = &recs.at("den");
    f.scale = &recs.at("g"), f.state0 = &recs.at("z"), f.state1 = c.types.count("p") ? &recs.at("p") : nullptr;
    f.mult = c.structure == 1 ? &recs.at("mult") : nullptr;
    f.inData = buffer("in"), f.outData = buffer("out"), f.numData = buffer("num"), f.denData = buffer("den");
    f.scaleData = buffer("g"), f.states0Data = buffer("z"), f.states1Data = f.state1 ? buffer("p") : nullptr;
    // States per array, two per section per channel; this path has no complex doubling.
    f.numStates = 2 * c.M * c.N;
    // When make refuses the case, nothing else is set and the caller skips the words run.
    if (!w.k.make(f)) return false;
    w.k.unity = c.unity;
    w.k.scaleFlags = c.hasFlags ? c.flags.data() : nullptr;
    w.k.numSections = c.M, w.k.frameLength = c.L, w.k.numChannels = c.N;
    return true;
}

// Same structure mapping as runFixpt, without a catch.
void runWords(int structure, biquad::WordsCascade& k)
{
    switch (structure) {
    case 0: k.run<biquad::DF1>(); break;
    case 1: k.run<biquad::DF1T>(); break;
    case 2: k.run<biquad::DF2>(); break;
    default: k.run<biquad::DF2T>(); break;
    }
}

// Every case on the host's values, and the real ones up to 64 bits on the
// words as well: the outputs frame by frame and the final states.
TEST(BiquadFixptKernels, MatchTheExactModel)
{
    // The case file path comes from a build-time macro.
    const std::vector<FixptCase> cases = biquad_test::readFixptCases(CALVORA_BIQUAD_FIXPT_CASES);
    // A missing or truncated case file fails here instead of passing over too few cases.
    ASSERT_GT(cases.size(), 800u) << CALVORA_BIQUAD_FIXPT_CASES;
    int onWords = 0;
    for (const FixptCase& c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.id) + " structure " + std::to_string(c.structure));
        const ValueType& ti = c.types.at("in");
        const ValueType& to = c.types.at("out");
        // Integers per input frame, so frame f is the slice [f*width, (f+1)*width) of the case's
        // in data.
        const size_t width = static_cast<size_t>(c.N * c.L * (ti.complex ? 2 : 1));
        // The same frame loop and comparisons run for both kernels. Only the buffer map and the
        // step differ.
        auto check = [&](std::map<std::string, std::vector<uint8_t>>& buffers, const std::function<void()>& step) {
            std::vector<int64_t> outs;
            for (int f = 0; f < c.frames; ++f) {
                const std::vector<int64_t>& all = c.data.at("in");
                std::vector<uint8_t> frame =
                    pack(std::vector<int64_t>(all.begin() + f * width, all.begin() + (f + 1) * width), ti.W);
                // Copies into the existing bytes instead of reassigning the vector. The view or
                // word kernel keeps the pointer it was given, and a new vector would leave it
                // reading stale memory.
                std::memcpy(buffers["in"].data(), frame.data(), frame.size());
                step();
                // Outputs are collected frame by frame and compared once. The states are compared
                // only at the end, after every frame has run.
                std::vector<int64_t> o = unpack(buffers["out"], to.W);
                outs.insert(outs.end(), o.begin(), o.end());
            }
            EXPECT_EQ(outs, c.expect.at("out"));
            EXPECT_EQ(unpack(buffers["z"], c.types.at("z").W), c.expect.at("z"));
            if (c.types.count("p")) {
                EXPECT_EQ(unpack(buffers["p"], c.types.at("p").W), c.expect.at("p"));
            }
        };
        {
            SCOPED_TRACE("values");
            FixptValues v;
            buildValues(c, v);
            check(v.buffers, [&] { runFixpt(c.structure, v.k); });
        }
        WordsValues w;
        if (buildWords(c, w)) {
            SCOPED_TRACE("words");
            check(w.buffers, [&] { runWords(c.structure, w.k); });
            ++onWords;
        }
        // Stops at the first case with any failure, to keep the output short.
        if (HasFailure()) return;
    }
    // Guards that the words path was actually exercised on a good share of the cases.
    EXPECT_GT(onWords, 200);
}

// ---- Logged floating blocks: the fixed-point kernels give the floating bits ------------

template <typename T, bool CI, bool CC>
void checkLoggedFloat()
{
    // Independent seeds from checkAgainstReference. Again only the flags vary the seed, not T.
    std::mt19937 g(77 + 2 * CI + CC);
    std::uniform_real_distribution<double> u(-1, 1);
    // The records compute in the block's own floating type, so the fixed-point kernels must
    // reproduce the floating kernel's single or double rounding.
    const KRNDSPFixpt::ComputeType ct =
        std::is_same<T, double>::value ? KRNDSPFixpt::ComputeType::Double : KRNDSPFixpt::ComputeType::Single;
    for (int structure = 0; structure < 4; ++structure)
        for (int pattern = 0; pattern < 4; ++pattern)
            for (int M : {0, 1, 3}) {
                SCOPED_TRACE("structure " + std::to_string(structure) + " pattern " + std::to_string(pattern) +
                             " M " + std::to_string(M));
                // Fixed small sizes. M runs 0, 1 and 3, so the empty cascade is covered too.
                const int N = 2, L = 3;
                Cascade<T> s = randomSetup<T>(g, structure, CI, CC, M, N, L, pattern);
                const bool co = s.co();
                // Records as a floating block makes them: word length 0, its
                // floating type, min/max logging on.
                auto rec = [&](bool cplx, const std::string& role) {
                    // Word length 0 together with the compute type set below describes a floating
                    // value, not a fixed-point one. The other size fields are zero.
                    DSPDataAttributesHandle r(0, 0, 0, 0, 0, 0, nullptr, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR,
                                              cplx, true, role, "Product output", "Accumulator", 2);
                    r.setComputeType(ct);
                    r.setMinMaxLogging(true);
                    return r;
                };
                std::vector<std::unique_ptr<Fixpt>> owned;
                auto keep = [&](Fixpt* p) {
                    owned.emplace_back(p);
                    return p;
                };
                const int width = N * L;
                std::vector<T> in(static_cast<size_t>(width * (CI ? 2 : 1))), fout(static_cast<size_t>(width * (co ? 2 : 1)));
                // The fixed-point kernel writes kout, kst0 and kst1 through its views. The
                // floating kernel gets its own copies fout, fst0 and fst1, started from the same
                // random states.
                std::vector<T> kout = fout, fst0 = s.states0, fst1 = s.states1, kst0 = s.states0, kst1 = s.states1;
                // The scale view gets its own copy, so it does not point into s.scale, which the
                // floating kernel reads.
                std::vector<T> scale = s.scale;
                biquad::FixptCascade<Fixpt> k;
                // The view points at in's storage. in is refilled element by element each frame,
                // never resized, so the view keeps seeing the current frame.
                k.input = keep(FixptFactory::createFixpt(rec(CI, "Input"), static_cast<const void*>(in.data()), width));
                k.output = keep(FixptFactory::createFixpt(rec(co, "Output"), static_cast<void*>(kout.data()), width));
                k.numerator = keep(FixptFactory::createFixpt(rec(CC, "Numerator coefficients"),
                                                             static_cast<void*>(s.num.data()), 3 * M));
                k.denominator = keep(FixptFactory::createFixpt(rec(CC, "Denominator coefficients"),
                                                               static_cast<void*>(s.den.data()), 2 * M));
                // The scale view is made even for pattern 1. It is the unity and flags settings
                // that decide whether any value applies, as with the floating kernel's null array.
                k.scaleValues =
                    keep(FixptFactory::createFixpt(rec(false, "Scale values"), static_cast<void*>(scale.data()), M + 1));
                // Both state views, the second values and the scratch are made for every
                // structure. The structure then decides which of them the kernel uses.
                k.states0 = keep(FixptFactory::createFixpt(rec(co, "State"), static_cast<void*>(kst0.data()), 2 * M * N));
                k.states1 = keep(FixptFactory::createFixpt(rec(co, "State"), static_cast<void*>(kst1.data()), 2 * M * N));
                k.states0Second = keep(FixptFactory::createFixpt(*k.states0, KRNDSPFixpt::COPY_SHARED_VIEW));
                k.states1Second = keep(FixptFactory::createFixpt(*k.states1, KRNDSPFixpt::COPY_SHARED_VIEW));
                k.scratch = keep(FixptFactory::createFixpt(*k.states0, KRNDSPFixpt::COPY_OWN_STORAGE));
                // All six per-section temporaries share one record, complex whenever the output is
                // complex.
                for (Fixpt** p : {&k.sectionIn, &k.sectionOut, &k.numAcc, &k.numAcc2, &k.denAcc, &k.multiplicand})
                    *p = keep(FixptFactory::createFixpt(rec(co, "Value"), 1, 0));
                k.unity = s.unity;
                k.scaleFlags = s.hasFlags ? s.flags.data() : nullptr;
                k.numSections = M, k.numChannels = N, k.frameLength = L;
                for (int frame = 0; frame < 3; ++frame) {
                    for (auto& x : in) x = static_cast<T>(u(g));
                    // Both kernels run on the same frame. Their outputs and states are then
                    // compared exactly, and the second state array only for DF1 and DF1T.
                    runFixpt(structure, k);
                    runFloatKernel<T, CI, CC>(s, in, fout, fst0, fst1);
                    ASSERT_TRUE(allSameBits(kout, fout)) << "frame " << frame;
                    ASSERT_TRUE(allSameBits(kst0, fst0)) << "frame " << frame;
                    if (structure <= 1) {
                        ASSERT_TRUE(allSameBits(kst1, fst1)) << "frame " << frame;
                    }
                }
            }
}

// The same eight combinations as the floating tests, here through the fixed-point kernels on
// floating records.
TEST(BiquadFixptKernels, LoggedFloatingBlockKeepsTheFloatingBits)
{
    checkLoggedFloat<double, false, false>();
    checkLoggedFloat<double, false, true>();
    checkLoggedFloat<double, true, false>();
    checkLoggedFloat<double, true, true>();
    checkLoggedFloat<float, false, false>();
    checkLoggedFloat<float, false, true>();
    checkLoggedFloat<float, true, false>();
    checkLoggedFloat<float, true, true>();
}

// ---- Log merge --------------------------------------------------------------------------------

DSPDataAttributesHandle loggedRecord(const std::string& role, bool minMax, uint32_t W = 16)
{
    // A 16-bit word with 8 fraction bits spans [-128, 128 - 2^-8]. Overflow saturates, rounding is
    // floor, and the value is real. W changes only the word length.
    DSPDataAttributesHandle r(W, 8, 32, 8, 32, 16, nullptr, FXP_OVERFLOW_MODE_SATURATE, FXP_ROUNDING_FLOOR, false,
                              true, role, role + " product", "Accumulator", 2);
    r.setMinMaxLogging(minMax);
    return r;
}

// Two values of one name: the first walked collects the counters and the
// wider extremes; the second keeps its own record. A value walked with merge
// flag 0 takes no part, but its product temporaries do.
TEST(BiquadLogMerge, FirstValueOfANameCollects)
{
    auto value = [](const std::string& role, bool minMax, uint32_t W = 16) {
        // One-element value whose record logs extremes only when minMax is set.
        std::unique_ptr<Fixpt> v(FixptFactory::createFixpt(loggedRecord(role, minMax, W), 1, 0));
        v->select(0);
        return v;
    };
    std::unique_ptr<Fixpt> a = value("State", true), b = value("State", true), c = value("State", true);
    // The source is 24 bits wide, so a value such as 200 is representable there and the overflow
    // happens only in the assignment.
    std::unique_ptr<Fixpt> src = value("Source", false, 24);
    auto write = [&](Fixpt& dst, int32_t v) {
        src->setRealFromInt32(v);  // not logged
        dst.assign(*src);
    };
    write(*a, 1);
    write(*a, 2);
    // 200 exceeds 127.99609375, the largest 16-bit value with 8 fraction bits.
    write(*b, 200);  // saturates at 128 - 2^-8
    write(*c, 5);
    c->multiplier(false).multiply(*c, *c);  // c's product temporary, "State product"

    // Order matters: a is merged first, so "State" maps to a's record. b's counts and extremes
    // fold into it, while c, merged with flag false, adds only its product's record.
    FixptLogMap map;
    mergeMinMaxLogs(a.get(), map, true);
    mergeMinMaxLogs(b.get(), map, true);
    mergeMinMaxLogs(c.get(), map, false);
    const fxpLogStruct& la = a->getBlockProperties()->getLogStruct();
    // Three writes: a's two plus b's one; c's write of 5 is not counted. The saturation comes from
    // b, the minimum 1 from a and the maximum from b.
    EXPECT_EQ(la.counts[FXP_LOG_WRITES], 3u);
    EXPECT_EQ(la.counts[FXP_LOG_SATURATIONS], 1u);
    EXPECT_EQ(la.min, 1.0);
    EXPECT_EQ(la.max, 128.0 - 1.0 / 256);
    const fxpLogStruct& lb = b->getBlockProperties()->getLogStruct();
    // b's own record is left as it was: one write, and the saturated value as its minimum.
    EXPECT_EQ(lb.counts[FXP_LOG_WRITES], 1u);
    EXPECT_EQ(lb.min, 128.0 - 1.0 / 256);
    // Two keys, "State" and c's "State product". The product key comes from c even though c itself
    // was merged with flag false.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("State"), a->getBlockProperties());
    EXPECT_EQ(map.count("State product"), 1u);
}

// Without min/max logging on the first value, only the counters add up.
TEST(BiquadLogMerge, ExtremesOnlyUnderMinMaxLogging)
{
    std::unique_ptr<Fixpt> a(FixptFactory::createFixpt(loggedRecord("Output", false), 1, 0));
    std::unique_ptr<Fixpt> b(FixptFactory::createFixpt(loggedRecord("Output", true), 1, 0));
    a->select(0), b->select(0);
    // b's log is set directly, standing for extremes and wrap counts it has already gathered.
    b->getBlockProperties()->getLogStruct().min = -4;
    b->getBlockProperties()->getLogStruct().max = 4;
    b->getBlockProperties()->getLogStruct().counts[FXP_LOG_WRAPS] = 2;
    // (2^32 - 2) + 2 would wrap to 0 in 32 bits. The merge is expected to hold the sum at
    // UINT32_MAX instead.
    a->getBlockProperties()->getLogStruct().counts[FXP_LOG_WRAPS] = UINT32_MAX - 1;
    FixptLogMap map;
    mergeMinMaxLogs(a.get(), map, true);
    mergeMinMaxLogs(b.get(), map, true);
    const fxpLogStruct& la = a->getBlockProperties()->getLogStruct();
    EXPECT_EQ(la.counts[FXP_LOG_WRAPS], UINT32_MAX);  // stops at the largest count
    // a has min/max logging off, so b's ±4 are not taken. a's extremes stay at the infinite values
    // its record started with.
    EXPECT_TRUE(std::isinf(la.min));
    EXPECT_TRUE(std::isinf(la.max));
}

}  // namespace
