// Code generator of the biquad filter block (see biquad_code_generator.h).
#include "shared/biquad_code_generator.h"

#include <functional>
#include <optional>

#include "biquad/block_settings.h"
#include "dialog_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

const char kSource[] = "biquad_codegen.cpp";
#define AT kSource, __LINE__

CG::Type* indexType() { return CG::CoreConstructionFacade::sint32T(); }

}  // namespace

// ---- The skeleton every output body shares -----------------------------------------------------
//
// The locals in their declaration order, the channel and sample loops with
// the state offset of the channel, and the indices of one section. The
// section indices of a body are declared anew for every section copy.
struct QGWCGBiquad::Skeleton {
    using NumRef = DSPCG::ConstructionFacade::NumRef;
    using IdxRef = DSPCG::ConstructionFacade::IdxRef;

    QGWCGBiquad& g;
    const bool plain;
    const bool dfI;  // DF1 offsets its states per channel, the others per sample
    NumRef numAccum;
    NumRef numAccum2;  // DF1T unity only
    NumRef denAccum;
    NumRef tmpState;  // DF2 only
    NumRef stageIn;
    NumRef stageOut;
    NumRef multiplicand;  // DF1T only
    IdxRef i;
    IdxRef j;  // plain bodies only
    IdxRef k;
    IdxRef ioIdx;
    std::optional<IdxRef> memOffset, memIdx, numIdx, denIdx;

    // The declarations. "ioIdx" starts at 0 in its declaration, except in the
    // DF2 unity body, which declares it and then sets it.
    Skeleton(QGWCGBiquad& gen, bool plainBody, CG::Type* stateType, CG::Type* multiplicandType)
        : g(gen),
          plain(plainBody),
          dfI(gen.structure == 0),
          numAccum(g.localNumVar(g.numAccumType, "numAccum")),
          numAccum2(g.structure == 1 && !plain ? g.localNumVar(g.numAccumType, "numAccum2") : NumRef()),
          denAccum(g.localNumVar(g.denAccumType, "denAccum")),
          tmpState(stateType ? g.localNumVar(stateType, "tmpState") : NumRef()),
          stageIn(g.localNumVar(g.sectionInType, "stageIn")),
          stageOut(g.localNumVar(g.sectionOutType, "stageOut")),
          multiplicand(multiplicandType ? g.localNumVar(multiplicandType, "multiplicand") : NumRef()),
          i(g.localIdxVar(indexType(), "i")),
          j(plain ? g.localIdxVar(indexType(), "j") : IdxRef()),
          k(g.localIdxVar(indexType(), "k")),
          ioIdx(g.structure == 2 && !plain ? g.localIdxVar(indexType(), "ioIdx")
                                           : g.localIdxVar(indexType(), "ioIdx", 0, AT))
    {
        if (g.structure == 2 && !plain) g.append(ioIdx = 0, AT);
    }

    // The channel loop and the sample loop; memOffset <- (2M)·k in the one
    // the structure declares it in.
    void openLoops()
    {
        g.beginCFor(k = 0, k < g.numChannels, ++k, AT);
        if (dfI) declareMemOffset();
        g.beginCFor(i = 0, i < g.frameLength, ++i, AT);
        if (!dfI) declareMemOffset();
    }
    void declareMemOffset()
    {
        memOffset.emplace(g.localIdxVar(indexType(), "memOffset"));
        g.append(*memOffset = (2 * g.numSections) * k, AT);
    }
    // ++ioIdx, then the sample loop and the channel loop close.
    void closeLoops()
    {
        g.append(++ioIdx, AT);
        g.endCFor(AT);
        g.endCFor(AT);
    }

    // The plain bodies' section loop over j.
    void openSectionLoop()
    {
        g.beginCFor(j = 0, j < g.numSections, ++j, AT);
        memIdx.emplace(g.localIdxVar(indexType(), "memIdx"));
        g.append(*memIdx = *memOffset + 2 * j, AT);
        numIdx.emplace(g.localIdxVar(indexType(), "numIdx"));
        g.append(*numIdx = 3 * j, AT);
        denIdx.emplace(g.localIdxVar(indexType(), "denIdx"));
        g.append(*denIdx = 2 * j, AT);
    }
    void closeSectionLoop() { g.endCFor(AT); }

    // Section s of a unity body, its indices constants (memOffset + 2s is
    // still an addition for s = 0). DF1T gives them as initial values.
    void sectionCopy(int s)
    {
        if (g.structure == 1) {
            memIdx.emplace(g.localIdxVar(indexType(), "memIdx", *memOffset + 2 * s, AT));
            numIdx.emplace(g.localIdxVar(indexType(), "numIdx", 3 * s, AT));
            denIdx.emplace(g.localIdxVar(indexType(), "denIdx", 2 * s, AT));
            return;
        }
        memIdx.emplace(g.localIdxVar(indexType(), "memIdx"));
        g.append(*memIdx = *memOffset + 2 * s, AT);
        numIdx.emplace(g.localIdxVar(indexType(), "numIdx"));
        g.append(*numIdx = 3 * s, AT);
        denIdx.emplace(g.localIdxVar(indexType(), "denIdx"));
        g.append(*denIdx = 2 * s, AT);
    }

    // The section's first and second state, coefficients b0..b2, a1, a2.
    NumRef state(const NumRef& v, int which) const { return which ? v[*memIdx + 1] : v[*memIdx]; }
    NumRef b(const NumRef& num, int which) const { return which ? num[*numIdx + which] : num[*numIdx]; }
    NumRef a(const NumRef& den, int which) const { return which == 2 ? den[*denIdx + 1] : den[*denIdx]; }
    NumRef input(const NumRef& in) const { return in[ioIdx]; }

    // stageIn <- g0·in[ioIdx] (plain bodies), or by flag 0 (unity bodies:
    // where it is clear, stageIn <- in[ioIdx] when passInput, else nothing).
    void entryScaling(const NumRef& in, const NumRef& scale) const
    {
        g.types(g.sectionInRealType, g.numAccumRealType);
        g.append(stageIn = scale[0u] * input(in), AT);
        g.setDefaultProdType(g.numProdType);
    }
    void unityEntry(const NumRef& in, const NumRef& scale, bool passInput) const
    {
        g.types(g.numProdType, g.numAccumRealType);
        if (g.flagSet(0)) {
            g.setDefaultProdType(g.sectionInRealType);
            g.append(stageIn = scale[0u] * input(in), AT);
            g.setDefaultProdType(g.numProdType);
        } else if (passInput) {
            g.append(stageIn = input(in), AT);
        }
    }
    // stageIn <- g(j+1)·stageOut after the section of the plain loop.
    void exitScaling(const NumRef& scale) const
    {
        g.types(g.sectionInRealType, g.numAccumRealType);
        g.append(stageIn = scale[j + 1] * stageOut, AT);
        g.setDefaultProdType(g.numProdType);
    }
    // After section copy s of a unity body, by flag s + 1. fromSum: the
    // section's result is numAccum, which passes through stageOut only when
    // it is scaled (DF1T, DF2); otherwise stageIn <- stageOut where the flag
    // is clear (DF1, DF2T).
    void unityExit(int s, const NumRef& scale, bool fromSum) const
    {
        if (g.flagSet(s + 1)) {
            g.setDefaultProdType(g.sectionInRealType);
            if (fromSum) g.append(stageOut = numAccum, AT);
            g.append(stageIn = scale[static_cast<unsigned>(s + 1)] * stageOut, AT);
            g.setDefaultProdType(g.numProdType);
        } else if (!fromSum) {
            g.append(stageIn = stageOut, AT);
        }
    }
    // out[ioIdx] <- gM·stageOut; in a unity body `last` where flag M is clear.
    void finalOutput(const NumRef& out, const NumRef& scale) const
    {
        g.setDefaultProdType(g.outputRealType);
        g.append(input(out) = scale[static_cast<unsigned>(g.numSections)] * stageOut, AT);
    }
    void unityOutput(const NumRef& out, const NumRef& scale, const NumRef& last) const
    {
        if (g.flagSet(g.numSections)) finalOutput(out, scale);
        else g.append(input(out) = last, AT);
    }
};

// ---- The generator ------------------------------------------------------------------------------

QGWCGBiquad::QGWCGBiquad(SysObjAdaptorSFun* blk, void* codeGenObject, int32_t numAccumTypeId, int32_t numProdTypeId,
                         int32_t denAccumTypeId, int32_t denProdTypeId, int32_t sectionInTypeId,
                         int32_t sectionOutTypeId, int32_t multiplicandId, int32_t sections, int32_t channels,
                         int32_t frame, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow, int32_t form)
    : CoreCtx(codeGenObject, rounding, overflow, nullptr, nullptr),
      block(blk),
      multiplicandTypeId(multiplicandId),
      frameLength(frame),
      numChannels(channels),
      numSections(sections),
      structure(form)
{
    const bool complex = isOutputComplex(block, 0);
    QGWCG::QGWCGBlock* b = qgwBlk();
    numAccumType = b->cgTypeOf(numAccumTypeId, 1, complex);
    numProdType = b->cgTypeOf(numProdTypeId, 1, false);
    denAccumType = b->cgTypeOf(denAccumTypeId, 1, complex);
    denProdType = b->cgTypeOf(denProdTypeId, 1, false);
    sectionInType = b->cgTypeOf(sectionInTypeId, 1, complex);
    sectionOutType = b->cgTypeOf(sectionOutTypeId, 1, complex);
    numAccumRealType = b->cgTypeOf(numAccumTypeId, 1, false);
    denAccumRealType = b->cgTypeOf(denAccumTypeId, 1, false);
    sectionInRealType = b->cgTypeOf(sectionInTypeId, 1, false);
    outputRealType = CG::Type::cast(b->cgTypeOf(ssGetOutputPortDataType(block, 0), 1, false));
    coeffsFromPorts = coefficientsFromPorts(block);
    unityScale = coeffsFromPorts ? dialogValue(block, PRM_SCALE_PORT_MODE) == 2.0
                                 : dialogValue(block, PRM_UNITY_OPT) == 1.0;
}

QGWCGBiquad::~QGWCGBiquad() {}

void QGWCGBiquad::setCodeGenFlags()
{
    codeGenFlags[3] = true;
    if (qgwBlk()->getBoolOption(0, 1)) codeGenFlags[2] = true;
}

bool QGWCGBiquad::flagSet(int s) const { return flags && flags[s]; }

void QGWCGBiquad::types(CG::Type* prod, CG::Type* accum) const
{
    setDefaultProdType(prod);
    setDefaultAccumType(accum);
}

void QGWCGBiquad::generateOutputFcn()
{
    const bool scalePort = coeffsFromPorts && !(dialogValue(block, PRM_SCALE_PORT_MODE) == 2.0);
    const NumRef in = toStaticSingletonMatrix(getInputNumRef(IN_SIGNAL), 1);
    const NumRef out = toStaticSingletonMatrix(getOutputNumRef(0), 1);
    const NumRef num = toStaticSingletonMatrix(coeffsFromPorts ? getInputNumRef(IN_NUMERATOR) : getParamNumRef(RTP_NUM), 1);
    const NumRef den =
        toStaticSingletonMatrix(coeffsFromPorts ? getInputNumRef(IN_DENOMINATOR) : getParamNumRef(RTP_DEN), 1);
    // Without a scale-value port the unity body runs, which never reads it.
    const NumRef scale = toStaticSingletonMatrix(
        scalePort ? getInputNumRef(IN_SCALE) : coeffsFromPorts ? getInputNumRef(IN_NUMERATOR) : getParamNumRef(RTP_SCALE),
        1);
    // The unity bodies take the flags at generation time; with coefficients
    // from ports there are none and no scale value is applied.
    flags = unityScale && !coeffsFromPorts ? static_cast<const uint8_t*>(GetRTPDataPtr(block, RTP_SCALE_FLAGS)) : nullptr;
    switch (structure) {
    case 0: {
        const NumRef zero = toStaticSingletonMatrix(getDWorkNumRef(0), 1);
        const NumRef pole = toStaticSingletonMatrix(getDWorkNumRef(1), 1);
        if (unityScale) generateOutputDF1Unity(in, out, zero, pole, num, den, scale);
        else generateOutputDF1(in, out, zero, pole, num, den, scale);
        break;
    }
    case 1: {
        const NumRef zero = toStaticSingletonMatrix(getDWorkNumRef(0), 1);
        const NumRef pole = toStaticSingletonMatrix(getDWorkNumRef(1), 1);
        CG::Type* multiplicandType =
            CG::Type::cast(qgwBlk()->cgTypeOf(multiplicandTypeId, 1, isOutputComplex(block, 0)));
        if (unityScale) generateOutputDF1TUnity(in, out, zero, pole, num, den, scale, multiplicandType);
        else generateOutputDF1T(in, out, zero, pole, num, den, scale, multiplicandType);
        break;
    }
    case 2: {
        CG::Type* stateType =
            CG::Type::cast(qgwBlk()->cgTypeOf(ssGetDWorkDataType(block, 0), 1, ssGetDWorkComplexSignal(block, 0) == 1));
        const NumRef states = toStaticSingletonMatrix(getDWorkNumRef(0), 1);
        if (unityScale) generateOutputDF2Unity(in, out, states, stateType, num, den, scale);
        else generateOutputDF2(in, out, states, stateType, num, den, scale);
        break;
    }
    case 3: {
        const NumRef states = toStaticSingletonMatrix(getDWorkNumRef(0), 1);
        if (unityScale) generateOutputDF2TUnity(in, out, states, num, den, scale);
        else generateOutputDF2T(in, out, states, num, den, scale);
        break;
    }
    default: break;  // no structure, no code
    }
    flags = nullptr;
}

void QGWCGBiquad::generateInitializeFcn()
{
    generateStateInit(0, RTP_IC, GetRTPNumElements(block, RTP_IC));
    if (structure != 0 && structure != 1) return;
    // "IC2RTP" follows the coefficient run-time parameters.
    const int ic2 = ic2RunTimeParamIndex(block);
    generateStateInit(1, ic2, GetRTPNumElements(block, ic2));
}

void QGWCGBiquad::generateStateInit(int32_t dwork, int32_t rtp, int32_t numElements)
{
    const int32_t L = 2 * numSections;
    const NumRef work = toStaticSingletonMatrix(getDWorkNumRef(dwork), 1);
    const NumRef ic = toStaticSingletonMatrix(getParamNumRef(rtp), 1);
    if (numElements == 1 || numElements == L * numChannels) {
        append(work = ic, AT);
        return;
    }
    // One channel's states for every channel.
    const IdxRef i = localIdxVar(indexType(), "i");
    const IdxRef j = localIdxVar(indexType(), "j");
    beginCFor(i = 0, i < numChannels, ++i, AT);
    beginCFor(j = 0, j < L, ++j, AT);
    append(work[j + L * i] = ic[j], AT);
    endCFor(AT);
    endCFor(AT);
}

// ---- Direct form I --------------------------------------------------------------------------------

void QGWCGBiquad::generateOutputDF1(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                    const NumRef& poleStates, const NumRef& num, const NumRef& den,
                                    const NumRef& scale)
{
    Skeleton s(*this, true, nullptr, nullptr);
    s.openLoops();
    s.entryScaling(in, scale);
    s.openSectionLoop();
    sectionDF1(s, zeroStates, poleStates, num, den);
    s.exitScaling(scale);
    s.closeSectionLoop();
    s.finalOutput(out, scale);
    s.closeLoops();
}

void QGWCGBiquad::generateOutputDF1Unity(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                         const NumRef& poleStates, const NumRef& num, const NumRef& den,
                                         const NumRef& scale)
{
    Skeleton s(*this, false, nullptr, nullptr);
    s.openLoops();
    s.unityEntry(in, scale, true);
    for (int sec = 0; sec < numSections; ++sec) {
        s.sectionCopy(sec);
        sectionDF1(s, zeroStates, poleStates, num, den);
        setDefaultAccumType(numAccumRealType);
        s.unityExit(sec, scale, false);
    }
    s.unityOutput(out, scale, s.stageOut);
    s.closeLoops();
}

// The numerator and denominator sums of one section and the shift of its
// input and output states.
void QGWCGBiquad::sectionDF1(const Skeleton& s, const NumRef& zeroStates, const NumRef& poleStates, const NumRef& num,
                             const NumRef& den)
{
    types(numProdType, numAccumRealType);
    append(s.numAccum = s.b(num, 0) * s.stageIn, AT);
    append(s.numAccum += s.b(num, 1) * s.state(zeroStates, 0), AT);
    append(s.numAccum += s.b(num, 2) * s.state(zeroStates, 1), AT);
    types(denProdType, denAccumRealType);
    append(s.denAccum = s.numAccum, AT);
    append(s.denAccum -= s.a(den, 1) * s.state(poleStates, 0), AT);
    append(s.denAccum -= s.a(den, 2) * s.state(poleStates, 1), AT);
    append(s.stageOut = s.denAccum, AT);
    append(s.state(zeroStates, 1) = s.state(zeroStates, 0), AT);
    append(s.state(zeroStates, 0) = s.stageIn, AT);
    append(s.state(poleStates, 1) = s.state(poleStates, 0), AT);
    append(s.state(poleStates, 0) = s.stageOut, AT);
}

// ---- Direct form I transposed -----------------------------------------------------------------------

void QGWCGBiquad::generateOutputDF1T(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                     const NumRef& poleStates, const NumRef& num, const NumRef& den,
                                     const NumRef& scale, CG::Type* multiplicandType)
{
    Skeleton s(*this, true, nullptr, multiplicandType);
    s.openLoops();
    s.entryScaling(in, scale);
    s.openSectionLoop();
    sectionDF1T(s, s.stageIn, s.numAccum, zeroStates, poleStates, num, den, [&] {
        setDefaultProdType(sectionInRealType);
        append(s.stageOut = s.numAccum, AT);
        s.exitScaling(scale);
    });
    s.closeSectionLoop();
    s.finalOutput(out, scale);
    s.closeLoops();
}

void QGWCGBiquad::generateOutputDF1TUnity(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                          const NumRef& poleStates, const NumRef& num, const NumRef& den,
                                          const NumRef& scale, CG::Type* multiplicandType)
{
    Skeleton s(*this, false, nullptr, multiplicandType);
    s.openLoops();
    s.unityEntry(in, scale, false);
    for (int sec = 0; sec < numSections; ++sec) {
        s.sectionCopy(sec);
        // An unflagged scale value passes the previous sum on unconverted;
        // the zero-state sums go to numAccum2, so numAccum keeps it.
        const NumRef x = flagSet(sec) ? s.stageIn : sec == 0 ? s.input(in) : s.numAccum;
        sectionDF1T(s, x, s.numAccum2, zeroStates, poleStates, num, den, [&] { s.unityExit(sec, scale, true); });
    }
    s.unityOutput(out, scale, s.numAccum);
    s.closeLoops();
}

// w = x - p1 into the multiplicand, y = b0·w + z1 into numAccum, then
// `exit` (the exit scaling), then the new zero-side states (their sums in
// zeroSum) and pole-side states.
void QGWCGBiquad::sectionDF1T(const Skeleton& s, const NumRef& x, const NumRef& zeroSum, const NumRef& zeroStates,
                              const NumRef& poleStates, const NumRef& num, const NumRef& den,
                              const std::function<void()>& exit)
{
    types(denProdType, denAccumRealType);
    append(s.denAccum = x, AT);
    append(s.denAccum -= s.state(poleStates, 0), AT);
    append(s.multiplicand = s.denAccum, AT);
    types(numProdType, numAccumRealType);
    append(s.numAccum = s.b(num, 0) * s.multiplicand, AT);
    append(s.numAccum += s.state(zeroStates, 0), AT);
    exit();
    append(zeroSum = s.state(zeroStates, 1), AT);
    append(zeroSum += s.b(num, 1) * s.multiplicand, AT);
    append(s.state(zeroStates, 0) = zeroSum, AT);
    append(zeroSum = s.b(num, 2) * s.multiplicand, AT);
    append(s.state(zeroStates, 1) = zeroSum, AT);
    types(denProdType, denAccumRealType);
    append(s.denAccum = s.state(poleStates, 1), AT);
    append(s.denAccum += s.a(den, 1) * s.multiplicand, AT);
    append(s.state(poleStates, 0) = s.denAccum, AT);
    append(s.denAccum = s.a(den, 2) * s.multiplicand, AT);
    append(s.state(poleStates, 1) = s.denAccum, AT);
}

// ---- Direct form II ---------------------------------------------------------------------------------

void QGWCGBiquad::generateOutputDF2(const NumRef& in, const NumRef& out, const NumRef& states, CG::Type* stateType,
                                    const NumRef& num, const NumRef& den, const NumRef& scale)
{
    Skeleton s(*this, true, stateType, nullptr);
    s.openLoops();
    s.entryScaling(in, scale);
    s.openSectionLoop();
    sectionDF2(s, s.stageIn, states, num, den);
    append(s.stageOut = s.numAccum, AT);
    s.exitScaling(scale);
    s.closeSectionLoop();
    s.finalOutput(out, scale);
    s.closeLoops();
}

void QGWCGBiquad::generateOutputDF2Unity(const NumRef& in, const NumRef& out, const NumRef& states,
                                         CG::Type* stateType, const NumRef& num, const NumRef& den,
                                         const NumRef& scale)
{
    Skeleton s(*this, false, stateType, nullptr);
    s.openLoops();
    s.unityEntry(in, scale, false);
    for (int sec = 0; sec < numSections; ++sec) {
        s.sectionCopy(sec);
        // An unflagged scale value passes the previous sum on unconverted.
        const NumRef x = flagSet(sec) ? s.stageIn : sec == 0 ? s.input(in) : s.numAccum;
        sectionDF2(s, x, states, num, den);
        s.unityExit(sec, scale, true);
    }
    s.unityOutput(out, scale, s.numAccum);
    s.closeLoops();
}

// The feedback sum from the section input x into w (tmpState), the
// feed-forward sum into numAccum and the shift of the states.
void QGWCGBiquad::sectionDF2(const Skeleton& s, const NumRef& x, const NumRef& states, const NumRef& num,
                             const NumRef& den)
{
    types(denProdType, denAccumRealType);
    append(s.denAccum = x, AT);
    append(s.denAccum -= s.a(den, 1) * s.state(states, 0), AT);
    append(s.denAccum -= s.a(den, 2) * s.state(states, 1), AT);
    append(s.tmpState = s.denAccum, AT);
    types(numProdType, numAccumRealType);
    append(s.numAccum = s.b(num, 0) * s.tmpState, AT);
    append(s.numAccum += s.b(num, 1) * s.state(states, 0), AT);
    append(s.numAccum += s.b(num, 2) * s.state(states, 1), AT);
    append(s.state(states, 1) = s.state(states, 0), AT);
    append(s.state(states, 0) = s.tmpState, AT);
}

// ---- Direct form II transposed ------------------------------------------------------------------------

void QGWCGBiquad::generateOutputDF2T(const NumRef& in, const NumRef& out, const NumRef& states, const NumRef& num,
                                     const NumRef& den, const NumRef& scale)
{
    Skeleton s(*this, true, nullptr, nullptr);
    s.openLoops();
    s.entryScaling(in, scale);
    s.openSectionLoop();
    sectionDF2T(s, states, num, den);
    s.exitScaling(scale);
    s.closeSectionLoop();
    s.finalOutput(out, scale);
    s.closeLoops();
}

void QGWCGBiquad::generateOutputDF2TUnity(const NumRef& in, const NumRef& out, const NumRef& states,
                                          const NumRef& num, const NumRef& den, const NumRef& scale)
{
    Skeleton s(*this, false, nullptr, nullptr);
    s.openLoops();
    s.unityEntry(in, scale, true);
    for (int sec = 0; sec < numSections; ++sec) {
        s.sectionCopy(sec);
        sectionDF2T(s, states, num, den);
        types(numProdType, numAccumRealType);
        s.unityExit(sec, scale, false);
    }
    s.unityOutput(out, scale, s.stageOut);
    s.closeLoops();
}

// y into stageOut, then the two new states; the exit scaling is the caller's.
void QGWCGBiquad::sectionDF2T(const Skeleton& s, const NumRef& states, const NumRef& num, const NumRef& den)
{
    types(numProdType, numAccumRealType);
    append(s.numAccum = s.state(states, 0), AT);
    append(s.numAccum += s.b(num, 0) * s.stageIn, AT);
    append(s.stageOut = s.numAccum, AT);
    append(s.numAccum = s.state(states, 1), AT);
    append(s.numAccum += s.b(num, 1) * s.stageIn, AT);
    types(denProdType, denAccumRealType);
    append(s.denAccum = s.numAccum, AT);
    append(s.denAccum -= s.a(den, 1) * s.stageOut, AT);
    append(s.state(states, 0) = s.denAccum, AT);
    types(numProdType, numAccumRealType);
    append(s.numAccum = s.b(num, 2) * s.stageIn, AT);
    append(s.denAccum = s.numAccum, AT);
    types(denProdType, denAccumRealType);
    append(s.denAccum -= s.a(den, 2) * s.stageOut, AT);
    append(s.state(states, 1) = s.denAccum, AT);
}

// ---- mdlQGWCG -------------------------------------------------------------------------------------------

void biquadGenerateCode(SysObjAdaptorSFun* S, void* qgwBlk)
{
    int M = 0;
    if (!getNumSections(S, &M) || ssGetErrorStatus(S)) return;
    const int structure = biquadStructure(S);
    const bool fixpt = isInputPortFixpt(S, IN_SIGNAL);
    const int inputType = ssGetInputPortDataType(S, IN_SIGNAL);
    // A floating block has no multiplicand of its own: it computes in the
    // input's type throughout, as its simulation does.
    const int multiplicandTypeId = structure != 1 ? -10 : fixpt ? getMultiplicandDataTypeId(S) : inputType;
    int numAccum = inputType, denAccum = inputType, numProd = inputType, denProd = inputType;
    int sectionIn = inputType, sectionOut = inputType;
    if (fixpt) {
        const FixptLengths2 acc = getAccumulatorLengths(S);
        const FixptLengths2 prod = getProductOutputLengths(S);
        auto id = [&](uint32_t w, int32_t f) { return fixptTypeId(S, w, f); };
        numAccum = id(acc.wordLength, acc.numFracLength);
        denAccum = id(acc.wordLength, acc.denFracLength);
        numProd = id(prod.wordLength, prod.numFracLength);
        denProd = id(prod.wordLength, prod.denFracLength);
        FixptLengths in, out;
        getSectionIOFixptLengths(S, &in, &out);
        sectionIn = id(in.wordLength, in.fracLength);
        sectionOut = id(out.wordLength, out.fracLength);
    }
    QGWCGBiquad gen(S, qgwBlk, numAccum, numProd, denAccum, denProd, sectionIn, sectionOut, multiplicandTypeId, M,
                    getNumChannels(S), getFrameLength(S), static_cast<fxpModeRounding_tag>(getRoundingMode(S)),
                    static_cast<fxpModeOverflow_tag>(getOverflowMode(S)), structure);
    gen.constructCode();
}
