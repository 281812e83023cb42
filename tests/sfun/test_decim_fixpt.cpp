// The decimation block's step routines on the host's fixed-point values,
// bit for bit against the exact model: the cases and their read-outs come
// from decim_fixpt_cases.py (fxp_model.py), written at build time. They
// cover the three algorithms, one rate, multirate frames and the sample set,
// phase offsets, real and complex inputs and coefficients, signed and
// unsigned inputs (the coefficient then forms the tap-delay products),
// every rounding code, wrapping and saturation, and accumulators beyond 64
// bits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decim/fixpt_kernels.h"
#include "decim_fixpt_cases.h"
#include "decim/kernels.h"
#include "decim/word_kernels.h"
#include "fixpt.h"
#include "fixpt_testing.h"

namespace {

using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;
using decim_test::Case;
using decim_test::Step;
using decim_test::TypeLine;

// Container bytes of a word, as the host stores it.
size_t containerBytes(uint32_t W) { return W <= 8 ? 1 : W <= 16 ? 2 : W <= 32 ? 4 : W <= 64 ? 8 : 16; }

// A buffer of n elements of a type, two words each when complex.
struct Buffer {
    const TypeLine& t;
    std::vector<uint8_t> bytes;
    Buffer(const TypeLine& type, size_t n)
        : t(type), bytes(n * (type.isComplex ? 2 : 1) * containerBytes(type.W)) {}
    // Word w (parts counted) set to the integer v, sign-extended.
    void setWord(size_t w, int64_t v) {
        const size_t b = containerBytes(t.W);
        __int128 wide = v;
        std::memcpy(bytes.data() + w * b, &wide, b);  // the low bytes (little-endian)
    }
};

DSPDataAttributesHandle record(const TypeLine& t, const Case& c, const char* role) {
    return DSPDataAttributesHandle(t.W, t.F, t.accW, t.accF, t.prodW, t.prodF, nullptr,
                                   static_cast<fxpModeOverflow_tag>(c.overflow),
                                   static_cast<fxpModeRounding_tag>(c.rounding), t.isComplex, t.isSigned, role,
                                   "Product output", "Accumulator", 2);
}

// The buffers of a case.
struct Buffers {
    Buffer in, coeff, outBuff, taps, partial, sums, out;
    explicit Buffers(const Case& c)
        : in(c.in, size_t(c.M) * c.Fi),
          coeff(c.coeff, size_t(c.N)),
          outBuff(c.out, size_t(c.sampleSet ? c.M * c.Fo : 2 * c.M * c.Fo)),
          taps(c.in, c.alg == 1 ? size_t(c.M) * c.N : 0),
          partial(c.acc, c.alg == 2 ? size_t(c.M) * (c.N / c.D - 1) : 0),
          sums(c.acc, size_t(c.M) * (c.alg == 1 ? 1 : c.N / c.D)),
          out(c.out, size_t(c.M * c.Fo)) {
        for (size_t w = 0; w < c.coeffs.size(); ++w) coeff.setWord(w, c.coeffs[w]);
        const int W = c.M * c.Fo;
        if (c.multirate && c.Fi >= 2) {
            const size_t parts = c.out.isComplex ? 2 : 1;
            for (size_t i = 0; i < size_t(W); ++i)
                for (size_t p = 0; p < parts; ++p)
                    outBuff.setWord((size_t(W) + i) * parts + p, c.ic[(c.ic.size() == parts ? 0 : i) * parts + p]);
        }
    }
};

// The steps of a case through an arithmetic over its buffers; `output`
// gives word w (parts counted) of the output as text.
template <class A>
void runSteps(const Case& c, A& a, Buffers& b, const std::function<std::string(int)>& output) {
    const int L = c.N / c.D, W = c.M * c.Fo;
    decim::FirDnSizes z;
    z.numCoeffs = c.N;
    z.numChans = c.M;
    z.inFrameSize = c.Fi;
    z.outFrameSize = c.Fo;
    z.decimFactor = c.D;
    z.polyphaseLength = L;
    z.outWidth = W;
    int32_t phaseIdx = c.state[0], coeffIdx = c.state[1], tapDelayIndex = c.state[2], outIdx = c.state[3];
    uint8_t wrtBufIdx = uint8_t(c.state[4]), readBufIdx = uint8_t(c.state[5]);
    decim::FirDnIndices ix;
    ix.coeffIdx = &coeffIdx;
    ix.tapDelayIndex = c.alg == 1 ? &tapDelayIndex : nullptr;
    ix.outIdx = &outIdx;
    ix.phaseIdx = &phaseIdx;
    if (!c.sampleSet) {
        ix.wrtBufIdx = &wrtBufIdx;
        ix.readBufIdx = &readBufIdx;
    }

    for (size_t s = 0; s < c.run.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const Step& st = c.run[s];
        for (size_t w = 0; w < st.inputs.size(); ++w) b.in.setWord(w, st.inputs[w]);
        if (c.alg == 1) decim::inputTapDelay(a, z, ix);
        else if (c.alg == 2) decim::inputPartialSums(a, z, ix);
        else decim::inputOneTap(a, z, ix);
        if (!st.readOut) continue;
        if (c.sampleSet) decim::readOutSample(a, z);
        else decim::readOutFrame(a, z, ix);
        const int parts = c.out.isComplex ? 2 : 1;
        for (int w = 0; w < W * parts; ++w)
            ASSERT_EQ(output(w), std::to_string(st.outputs[size_t(w)]))
                << "output " << w / parts << " part " << w % parts;
    }
}

// A case on the host's values.
void runOnValues(const Case& c) {
    SCOPED_TRACE("values");
    const int L = c.N / c.D, W = c.M * c.Fo;
    const DSPDataAttributesHandle inRec = record(c.in, c, "Input"), coeffRec = record(c.coeff, c, "Coefficients");
    const DSPDataAttributesHandle accRec = record(c.acc, c, "Accumulator"), outRec = record(c.out, c, "Output");
    Buffers b(c);
    std::unique_ptr<Fixpt> inView(FixptFactory::createFixpt(inRec, static_cast<const void*>(b.in.bytes.data()), c.M * c.Fi));
    std::unique_ptr<Fixpt> coeffView(FixptFactory::createFixpt(coeffRec, static_cast<const void*>(b.coeff.bytes.data()), c.N));
    std::unique_ptr<Fixpt> outBuffView(
        FixptFactory::createFixpt(outRec, static_cast<void*>(b.outBuff.bytes.data()), c.sampleSet ? W : 2 * W));
    std::unique_ptr<Fixpt> sumsView(
        FixptFactory::createFixpt(accRec, static_cast<void*>(b.sums.bytes.data()), c.M * (c.alg == 1 ? 1 : L)));
    std::unique_ptr<Fixpt> outView(FixptFactory::createFixpt(outRec, static_cast<void*>(b.out.bytes.data()), W));
    std::unique_ptr<Fixpt> tapsView, partialView, scratch;
    if (c.alg == 1) tapsView.reset(FixptFactory::createFixpt(inRec, static_cast<void*>(b.taps.bytes.data()), c.M * c.N));
    else scratch.reset(FixptFactory::createFixpt(accRec, 1, 0));
    if (c.alg == 2)
        partialView.reset(FixptFactory::createFixpt(accRec, static_cast<void*>(b.partial.bytes.data()), c.M * (L - 1)));

    decim::FixptArith a;
    a.in = inView.get();
    a.coeff = coeffView.get();
    a.outBuff = outBuffView.get();
    a.taps = tapsView.get();
    a.partial = partialView.get();
    a.sums = sumsView.get();
    a.scratch = scratch.get();
    a.out = outView.get();
    const int parts = c.out.isComplex ? 2 : 1;
    runSteps(c, a, b, [&](int w) {
        outView->select(w - w % parts);
        return host::testing::fixptPartText(*outView, w % parts);
    });
}

// A case on the words of its buffers (a fixed-point block without logging):
// false when the case has a value that this arithmetic does not take
// (complex, or wider than 64 bits).
bool runOnWords(const Case& c) {
    const DSPDataAttributesHandle inRec = record(c.in, c, "Input"), coeffRec = record(c.coeff, c, "Coefficients");
    const DSPDataAttributesHandle accRec = record(c.acc, c, "Accumulator"), outRec = record(c.out, c, "Output");
    Buffers b(c);
    const decim::WordsSetup setup = {{&inRec, &coeffRec, &accRec, &outRec},
                                     b.in.bytes.data(),
                                     b.coeff.bytes.data(),
                                     b.outBuff.bytes.data(),
                                     b.taps.bytes.data(),
                                     b.partial.bytes.data(),
                                     b.sums.bytes.data(),
                                     b.out.bytes.data(),
                                     c.alg,
                                     c.D,
                                     c.N / c.D,
                                     int32_t(b.sums.bytes.size() / containerBytes(c.acc.W)),
                                     int32_t((c.alg == 1 ? b.taps.bytes.size() / containerBytes(c.in.W)
                                                         : b.partial.bytes.size() / containerBytes(c.acc.W)))};
    decim::WordsArith a;
    if (!decim::WordsArith::make(setup, &a)) return false;
    SCOPED_TRACE("words");
    runSteps(c, a, b, [&](int w) { return std::to_string(a.out.get(w)); });
    return true;
}

// Every case on the host's values, and the real ones up to 64 bits on the
// words as well.
TEST(DecimFixpt, MatchTheExactModel) {
    const std::vector<Case> cases = decim_test::loadFixptCases(CALVORA_DECIM_FIXPT_CASES);
    ASSERT_GT(cases.size(), 100u);
    int onWords = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runOnValues(c);
        if (HasFatalFailure()) return;
        onWords += runOnWords(c) ? 1 : 0;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(onWords, 50);
}

}  // namespace
