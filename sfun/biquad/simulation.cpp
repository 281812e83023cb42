// Simulation objects of the biquad block and their start.
#include "biquad/simulation.h"

#include <complex>
#include <memory>
#include <type_traits>

#include "biquad/block_settings.h"
#include "biquad/data_attributes.h"
#include "biquad/fixed_cascades.h"
#include "biquad/float_cascades.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "filter_block.h"
#include "fixpt.h"
#include "fixpt_log_merge.h"

using namespace sysobj;
using namespace KRNSimCommon;
using biquad::Structure;
using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;

namespace {

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

void reportStructure(SysObjAdaptorSFun* S) { dspError(S, dsp::system::filtStrucNotSupported()); }

// ---- Floating-point objects ------------------------------------------------------------

// Biquad_DF1_Fltpt, Biquad_DF1T_Fltpt, Biquad_DF2_Fltpt, Biquad_DF2T_Fltpt:
// the cascade of one structure over the buffers located at start.
template <Structure St, typename In, typename Coeff, typename Real, typename Out>
class BiquadFltptCache : private TunableBiquadSFcnCache {
    static_assert(std::is_same<Real, typename biquad::RealOf<Out>::type>::value, "scale values are real");

public:
    explicit BiquadFltptCache(const biquad::FltptCascade<In, Coeff, Out>& k, bool portCoefficients)
        : k_(k), portCoefficients_(portCoefficients)
    {
    }
    DSPSFcnCache* cache() { return this; }

    void outputs() override { biquad::runCascade<St>(k_); }

    // Converts the dialog's coefficients into their run-time parameters again
    // and reads their data anew. With coefficients from input ports the
    // block has no coefficient run-time parameters: nothing to refresh.
    void refreshRTPs(SysObjAdaptorSFun* S) override
    {
        if (portCoefficients_) return;
        updateCoefficientRTPs(S);
        k_.numerator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_NUM));
        k_.denominator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_DEN));
        k_.scaleValues = static_cast<const Real*>(GetRTPDataPtr(S, RTP_SCALE));
    }

private:
    biquad::FltptCascade<In, Coeff, Out> k_;
    bool portCoefficients_;
};

template <typename In, typename Coeff, typename Real, typename Out>
void createFltpt(SysObjAdaptorSFun* S, int structure)
{
    biquad::FltptCascade<In, Coeff, Out> k;
    k.frameLength = getFrameLength(S);
    k.numChannels = getNumChannels(S);
    const bool ports = coefficientsFromPorts(S);
    if (ports) {
        k.numerator = static_cast<const Coeff*>(ssGetInputPortSignal(S, IN_NUMERATOR));
        k.denominator = static_cast<const Coeff*>(ssGetInputPortSignal(S, IN_DENOMINATOR));
        k.numSections = ssGetInputPortDimensionSize(S, IN_NUMERATOR, 1);
        k.scaleValues = ssGetNumInputPorts(S) == 4 ? static_cast<const Real*>(ssGetInputPortSignal(S, IN_SCALE))
                                                    : nullptr;
        k.unity = dialogValue(S, PRM_SCALE_PORT_MODE) == 2.0;
    } else {
        k.numerator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_NUM));
        k.denominator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_DEN));
        int M = 0;
        if (!getNumSections(S, &M)) return;
        k.numSections = M;
        k.scaleValues = static_cast<const Real*>(GetRTPDataPtr(S, RTP_SCALE));
        k.unity = unityScaleOptimisation(S);
        if (k.unity) k.scaleFlags = static_cast<const uint8_t*>(GetRTPDataPtr(S, RTP_SCALE_FLAGS));
    }
    k.input = static_cast<const In*>(ssGetInputPortSignal(S, IN_SIGNAL));
    k.output = static_cast<Out*>(ssGetOutputPortSignal(S, 0));
    k.states0 = static_cast<Out*>(ssGetDWork(S, 0));
    if (isDirectFormI(structure)) k.states1 = static_cast<Out*>(ssGetDWork(S, 1));
    DSPSFcnCache* object = nullptr;
    switch (structure) {
    case biquad::DF1: object = (new BiquadFltptCache<biquad::DF1, In, Coeff, Real, Out>(k, ports))->cache(); break;
    case biquad::DF1T: object = (new BiquadFltptCache<biquad::DF1T, In, Coeff, Real, Out>(k, ports))->cache(); break;
    case biquad::DF2: object = (new BiquadFltptCache<biquad::DF2, In, Coeff, Real, Out>(k, ports))->cache(); break;
    case biquad::DF2T: object = (new BiquadFltptCache<biquad::DF2T, In, Coeff, Real, Out>(k, ports))->cache(); break;
    default: reportStructure(S); return;
    }
    ssSetUserData(S, object);
}

// ---- Fixed-point objects -----------------------------------------------------------------

// Biquad_DF1_Fixpt, Biquad_DF1T_Fixpt, Biquad_DF2_Fixpt, Biquad_DF2T_Fixpt:
// the cascade of one structure on value objects the object owns.
template <Structure St, typename V>
class BiquadFixptCache : private TunableBiquadSFcnCache {
public:
    BiquadFixptCache(const biquad::FixptCascade<V>& k, bool portCoefficients)
        : k_(k), portCoefficients_(portCoefficients)
    {
    }
    DSPSFcnCache* cache() { return this; }

    // Merges the logs of values that share a name into the first of them,
    // then deletes every value (each publishes its record as it goes).
    ~BiquadFixptCache() override
    {
        FixptLogMap logs;
        biquad::forEachLoggedValue<St>(k_, [&](V* v, bool merge) { mergeMinMaxLogs(v, logs, merge); });
        biquad::forEachOwnedValue<St>(k_, [](V*& v) {
            delete v;
            v = nullptr;
        });
    }

    void outputs() override { biquad::runFixptCascade<St>(k_); }

    void refreshRTPs(SysObjAdaptorSFun* S) override
    {
        if (portCoefficients_) return;  // no coefficient run-time parameters
        updateCoefficientRTPs(S);
        const int rtp[3] = {RTP_NUM, RTP_DEN, RTP_SCALE};
        V* values[3] = {k_.numerator, k_.denominator, k_.scaleValues};
        for (int i = 0; i < 3; ++i)
            if (values[i] && !values[i]->ownsStorage()) values[i]->attach(GetRTPDataPtr(S, rtp[i]));
    }

private:
    biquad::FixptCascade<V> k_;
    bool portCoefficients_;
};

// The values made so far; whatever is still held when the start gives up is
// deleted with it.
struct Values {
    std::vector<std::unique_ptr<Fixpt>> held;
    Fixpt* keep(Fixpt* v)
    {
        held.emplace_back(v);
        return v;
    }
    Fixpt* view(const DSPDataAttributesHandle& rec, void* data, int32_t n)
    {
        return keep(FixptFactory::createFixpt(rec, data, n));
    }
    Fixpt* view(const DSPDataAttributesHandle& rec, const void* data, int32_t n)
    {
        return keep(FixptFactory::createFixpt(rec, data, n));
    }
    Fixpt* single(const DSPDataAttributesHandle& rec) { return keep(FixptFactory::createFixpt(rec, 1, 0)); }
    Fixpt* copy(Fixpt* v, KRNDSPFixpt::CopyType how) { return keep(FixptFactory::createFixpt(*v, how)); }
    // The object owns them from now on.
    void release()
    {
        for (auto& v : held) v.release();
    }
};

template <Structure St>
void storeFixpt(SysObjAdaptorSFun* S, Values& values, const biquad::FixptCascade<Fixpt>& k, bool ports)
{
    auto* object = new BiquadFixptCache<St, Fixpt>(k, ports);
    values.release();
    ssSetUserData(S, object->cache());
}

DSPDataAttributesHandle stateRecord(SysObjAdaptorSFun* S, int dwork, const char* role)
{
    return attribsFromDWork<attribsFromSettings>(S, dwork, role, 0, 0, 0, 0, "Product output", "Accumulator",
                                                 FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, OVERRIDE_2);
}

}  // namespace

void createBiquadFltptCache(SysObjAdaptorSFun* S, int typeIndex, int structure)
{
    using cd = std::complex<double>;
    using cf = std::complex<float>;
    switch (typeIndex) {
    case 0: createFltpt<double, double, double, double>(S, structure); break;
    case 1: createFltpt<double, cd, double, cd>(S, structure); break;
    case 2: createFltpt<cd, double, double, cd>(S, structure); break;
    case 3: createFltpt<cd, cd, double, cd>(S, structure); break;
    case 4: createFltpt<float, float, float, float>(S, structure); break;
    case 5: createFltpt<float, cf, float, cf>(S, structure); break;
    case 6: createFltpt<cf, float, float, cf>(S, structure); break;
    default: createFltpt<cf, cf, float, cf>(S, structure); break;
    }
}

// Every step that names a check stops without an object when the error
// status is set; the records and values made so far go with the stop.
void createBiquadFixptCache(SysObjAdaptorSFun* S, int structure)
{
    const FixptLengths2 accum = getAccumulatorLengths(S);
    const FixptLengths2 prod = getProductOutputLengths(S);
    const fxpModeOverflow_tag wrap = FXP_OVERFLOW_MODE_WRAP;  // the defaults of non-fixed-point types
    const fxpModeRounding_tag toFloor = FXP_ROUNDING_FLOOR;

    const DSPDataAttributesHandle inRec = attribsFromSettings(S, ssGetInputPortDataType(S, IN_SIGNAL),
                                                              isInputComplex(S, IN_SIGNAL), "Input", 0, 0, 0, 0,
                                                              "Product output", "Accumulator", wrap, toFloor, OVERRIDE_2);
    if (errorPending(S)) return;
    const DSPDataAttributesHandle outRec =
        attribsFromOutput<attribsFromSettings>(S, 0, "Output", 0, 0, 0, 0, "Product output", "Accumulator", wrap,
                                               toFloor, OVERRIDE_2);
    if (errorPending(S)) return;
    const bool outComplex = isOutputComplex(S, 0);
    const DSPDataAttributesHandle numAccRec = attribsFromAccumulatorSettings(S, NUMERATOR_ACCUMULATOR, outComplex);
    if (errorPending(S)) return;
    const DSPDataAttributesHandle denAccRec = attribsFromAccumulatorSettings(S, DENOMINATOR_ACCUMULATOR, outComplex);
    if (errorPending(S)) return;
    FixptLengths sectionIn, sectionOut;
    getSectionIOFixptLengths(S, &sectionIn, &sectionOut);
    const DSPDataAttributesHandle secInRec = attribsFromSectionSettings(S, SECTION_INPUT);
    if (errorPending(S)) return;
    const DSPDataAttributesHandle secOutRec = attribsFromSectionSettings(S, SECTION_OUTPUT);
    if (errorPending(S)) return;

    Values values;
    biquad::FixptCascade<Fixpt> k;
    k.input = values.view(inRec, ssGetInputPortSignal(S, IN_SIGNAL), ssGetInputPortWidth(S, IN_SIGNAL));
    k.output = values.view(outRec, ssGetOutputPortSignal(S, 0), ssGetOutputPortWidth(S, 0));
    k.sectionIn = values.single(secInRec);
    k.sectionOut = values.single(secOutRec);
    k.numAcc = values.single(numAccRec);
    k.denAcc = values.single(denAccRec);

    // Coefficient and scale-value records fall back on the dialog's codes.
    const fxpModeRounding_tag rounding = biquadRounding(S);
    const fxpModeOverflow_tag overflow = biquadOverflow(S);
    const bool ports = coefficientsFromPorts(S);
    if (!ports) {
        int M = 0;
        if (!getNumSections(S, &M)) return;
        k.numSections = M;
        const DSPDataAttributesHandle numRec = attribsFromRTP<attribsFromSettings>(
            S, RTP_NUM, "Numerator coefficients", prod.wordLength, prod.numFracLength, accum.wordLength,
            accum.numFracLength, "Numerator product output", "Numerator accumulator", wrap, toFloor, OVERRIDE_2);
        if (errorPending(S)) return;
        const DSPDataAttributesHandle denRec = attribsFromRTP<attribsFromSettings>(
            S, RTP_DEN, "Denominator coefficients", prod.wordLength, prod.denFracLength, accum.wordLength,
            accum.denFracLength, "Denominator product output", "Denominator accumulator", wrap, toFloor, OVERRIDE_2);
        if (errorPending(S)) return;
        const DSPDataAttributesHandle scaleRec = attribsFromSettings(
            S, GetRTPDTypeId(S, RTP_SCALE), GetRTPIsComplex(S, RTP_SCALE), "Scale values", sectionIn.wordLength,
            sectionIn.fracLength, accum.wordLength, accum.numFracLength, "Section input", "Numerator accumulator",
            overflow, rounding, OVERRIDE_2);
        if (errorPending(S)) return;
        k.numerator = values.view(numRec, GetRTPDataPtr(S, RTP_NUM), GetRTPNumElements(S, RTP_NUM));
        k.denominator = values.view(denRec, GetRTPDataPtr(S, RTP_DEN), GetRTPNumElements(S, RTP_DEN));
        k.scaleValues = values.view(scaleRec, GetRTPDataPtr(S, RTP_SCALE), GetRTPNumElements(S, RTP_SCALE));
        k.unity = unityScaleOptimisation(S);
        if (k.unity) k.scaleFlags = static_cast<const uint8_t*>(GetRTPDataPtr(S, RTP_SCALE_FLAGS));
    } else {
        k.numSections = ssGetInputPortDimensionSize(S, IN_NUMERATOR, 1);
        auto portRecord = [&](int port, int32_t prodFrac, int32_t accumFrac, const char* prodName,
                              const char* accumName) {
            return attribsFromSettings(S, ssGetInputPortDataType(S, port), isInputComplex(S, port), "Input",
                                       prod.wordLength, prodFrac, accum.wordLength, accumFrac, prodName, accumName,
                                       overflow, rounding, OVERRIDE_2);
        };
        k.numerator = values.view(portRecord(IN_NUMERATOR, prod.numFracLength, accum.numFracLength,
                                             "Numerator product output", "Numerator accumulator"),
                                  ssGetInputPortSignal(S, IN_NUMERATOR), ssGetInputPortWidth(S, IN_NUMERATOR));
        k.denominator = values.view(portRecord(IN_DENOMINATOR, prod.denFracLength, accum.denFracLength,
                                               "Denominator product output", "Denominator accumulator"),
                                    ssGetInputPortSignal(S, IN_DENOMINATOR), ssGetInputPortWidth(S, IN_DENOMINATOR));
        if (ssGetNumInputPorts(S) == 4) {
            const DSPDataAttributesHandle scaleRec = attribsFromSettings(
                S, ssGetInputPortDataType(S, IN_SCALE), isInputComplex(S, IN_SCALE), "Input", sectionIn.wordLength,
                sectionIn.fracLength, accum.wordLength, accum.numFracLength, "Section input",
                "Numerator accumulator", overflow, rounding, OVERRIDE_2);
            k.scaleValues = values.view(scaleRec, ssGetInputPortSignal(S, IN_SCALE), ssGetInputPortWidth(S, IN_SCALE));
        }
        k.unity = dialogValue(S, PRM_SCALE_PORT_MODE) == 2.0;
    }
    k.frameLength = getFrameLength(S);
    k.numChannels = getNumChannels(S);

    auto stateView = [&](int dwork, const DSPDataAttributesHandle& rec) {
        return values.view(rec, ssGetDWork(S, dwork), ssGetDWorkWidth(S, dwork));
    };
    switch (structure) {
    case biquad::DF1: {
        const DSPDataAttributesHandle zeroRec = stateRecord(S, 0, "Input state");
        if (errorPending(S)) return;
        const DSPDataAttributesHandle poleRec = stateRecord(S, 1, "Output state");
        if (errorPending(S)) return;
        k.states0 = stateView(0, zeroRec);
        k.states0Second = values.copy(k.states0, KRNDSPFixpt::COPY_SHARED_VIEW);
        k.states1 = stateView(1, poleRec);
        k.states1Second = values.copy(k.states1, KRNDSPFixpt::COPY_SHARED_VIEW);
        storeFixpt<biquad::DF1>(S, values, k, ports);
        break;
    }
    case biquad::DF1T: {
        const DSPDataAttributesHandle zeroRec = stateRecord(S, 0, "State");
        if (errorPending(S)) return;
        const DSPDataAttributesHandle poleRec = stateRecord(S, 1, "State");
        if (errorPending(S)) return;
        k.states0 = stateView(0, zeroRec);
        k.states1 = stateView(1, poleRec);
        const DSPDataAttributesHandle multRec =
            attribsFromSettings(S, getMultiplicandDataTypeId(S), outComplex, "Multiplicand", 0, 0, 0, 0,
                                "Product output", "Accumulator", wrap, toFloor, OVERRIDE_2);
        if (errorPending(S)) return;
        k.multiplicand = values.single(multRec);
        k.numAcc2 = values.single(numAccRec);
        storeFixpt<biquad::DF1T>(S, values, k, ports);
        break;
    }
    case biquad::DF2:
    case biquad::DF2T: {
        const DSPDataAttributesHandle stateRec = stateRecord(S, 0, "State");
        if (errorPending(S)) return;
        k.states0 = stateView(0, stateRec);
        if (structure == biquad::DF2) {
            k.states0Second = values.copy(k.states0, KRNDSPFixpt::COPY_SHARED_VIEW);
            k.scratch = values.copy(k.states0, KRNDSPFixpt::COPY_OWN_STORAGE);
            storeFixpt<biquad::DF2>(S, values, k, ports);
        } else {
            storeFixpt<biquad::DF2T>(S, values, k, ports);
        }
        break;
    }
    default: reportStructure(S); break;
    }
}

void biquadStart(SysObjAdaptorSFun* S)
{
    if (ssGetSampleTime(S, 0) == 0.0) {
        dspError(S, dspshared::system::sampleTimeNotDiscrete());
        return;
    }
    const int structure = biquadStructure(S);
    if (!isInputFloat(S, IN_SIGNAL)) {
        createBiquadFixptCache(S, structure);
        return;
    }
    // A logged floating input runs through the fixed-point objects, which
    // compute in its floating type and only log.
    FixPtMinMaxOverflowLogging logging = 3;
    ssGetMinMaxOverflowLogging(S, &logging);
    const int mode = ssGetSimMode(S);
    if (logging == 1 && mode != 2 && mode != 3) {
        createBiquadFixptCache(S, structure);
        return;
    }
    const bool complexCoeffs =
        coefficientsFromPorts(S) ? isInputComplex(S, IN_NUMERATOR) : GetRTPIsComplex(S, RTP_NUM);
    const int typeIndex = ((isInputSingle(S, IN_SIGNAL) ? 1 : 0) * 2 + (isInputComplex(S, IN_SIGNAL) ? 1 : 0)) * 2 +
                          (complexCoeffs ? 1 : 0);
    createBiquadFltptCache(S, typeIndex, structure);
}
