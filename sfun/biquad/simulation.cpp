// Simulation objects of the biquad block and their start.
#include "biquad/simulation.h"

#include <complex>
#include <memory>
#include <type_traits>

#include "biquad/block_settings.h"
#include "biquad/data_attributes.h"
#include "biquad/fixed_cascades.h"
#include "biquad/float_cascades.h"
#include "biquad/word_cascades.h"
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

// True once any step has set the error status; every builder below checks it right after each
// record, so no cascade object is made from a record whose creation failed.
bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// Reached from the default branches of createFltpt and fixptParts, when the structure is none of
// the four the switches handle.
void reportStructure(SysObjAdaptorSFun* S) { dspError(S, dsp::system::filtStrucNotSupported()); }

// ---- Floating-point objects ------------------------------------------------------------

// Biquad_DF1_Fltpt, Biquad_DF1T_Fltpt, Biquad_DF2_Fltpt, Biquad_DF2T_Fltpt:
// the cascade of one structure over the buffers located at start.
template <Structure St, typename In, typename Coeff, typename Real, typename Out>
class BiquadFltptCache : private TunableBiquadSFcnCache {
    // Compiles only when Real is the type biquad::RealOf gives for Out, so each row of
    // createBiquadFltptCache must pair its scale-value type with its output type that way.
    static_assert(std::is_same<Real, typename biquad::RealOf<Out>::type>::value, "scale values are real");

public:
    // Copies the cascade description, which holds pointers into port, run-time parameter and
    // work-vector buffers rather than the data itself; portCoefficients decides whether
    // refreshRTPs does anything.
    explicit BiquadFltptCache(const biquad::FltptCascade<In, Coeff, Out>& k, bool portCoefficients)
        : k_(k), portCoefficients_(portCoefficients)
    {
    }
    // The base is inherited privately, so outside the class the conversion to DSPSFcnCache is not
    // accessible; this accessor is how the creators obtain the pointer they hand to ssSetUserData.
    DSPSFcnCache* cache() { return this; }

    void outputs() override { biquad::runCascade<St>(k_); }

    // Converts the dialog's coefficients into their run-time parameters again
    // and reads their data anew. With coefficients from input ports the
    // block has no coefficient run-time parameters: nothing to refresh.
    void refreshRTPs(SysObjAdaptorSFun* S) override
    {
        if (portCoefficients_) return;
        updateCoefficientRTPs(S);
        // Only the three coefficient pointers are re-read; input, output and state pointers in k_
        // keep the values set when the object was made.
        k_.numerator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_NUM));
        k_.denominator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_DEN));
        k_.scaleValues = static_cast<const Real*>(GetRTPDataPtr(S, RTP_SCALE));
    }

private:
    // A private copy, so refreshRTPs can retarget its coefficient pointers without touching the
    // description the creator built.
    biquad::FltptCascade<In, Coeff, Out> k_;
    bool portCoefficients_;
};

template <typename In, typename Coeff, typename Real, typename Out>
void createFltpt(SysObjAdaptorSFun* S, int structure)
{
    // Filled field by field from ports or run-time parameters, then copied into the object; no
    // object is stored when the section count cannot be read or the structure is unknown.
    biquad::FltptCascade<In, Coeff, Out> k;
    k.frameLength = getFrameLength(S);
    k.numChannels = getNumChannels(S);
    const bool ports = coefficientsFromPorts(S);
    if (ports) {
        k.numerator = static_cast<const Coeff*>(ssGetInputPortSignal(S, IN_NUMERATOR));
        k.denominator = static_cast<const Coeff*>(ssGetInputPortSignal(S, IN_DENOMINATOR));
        // With port coefficients the section count M is the numerator port's size along dimension
        // 1, not a dialog value.
        k.numSections = ssGetInputPortDimensionSize(S, IN_NUMERATOR, 1);
        // Scale values exist only when the block has a fourth input port; with three ports the
        // cascade gets a null pointer here.
        k.scaleValues = ssGetNumInputPorts(S) == 4 ? static_cast<const Real*>(ssGetInputPortSignal(S, IN_SCALE))
                                                    : nullptr;
        // In port mode the unity flag comes from comparing the scale-port mode setting with 2.0;
        // in dialog mode it comes from unityScaleOptimisation instead.
        k.unity = dialogValue(S, PRM_SCALE_PORT_MODE) == 2.0;
    } else {
        k.numerator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_NUM));
        k.denominator = static_cast<const Coeff*>(GetRTPDataPtr(S, RTP_DEN));
        int M = 0;
        // A failed section count returns before any object is made, leaving the user data unset.
        if (!getNumSections(S, &M)) return;
        k.numSections = M;
        k.scaleValues = static_cast<const Real*>(GetRTPDataPtr(S, RTP_SCALE));
        k.unity = unityScaleOptimisation(S);
        // "RTP_COEFF3_BOOL" is registered only with the unity-scale optimisation, so its pointer
        // is read only then; otherwise scaleFlags keeps its default.
        if (k.unity) k.scaleFlags = static_cast<const uint8_t*>(GetRTPDataPtr(S, RTP_SCALE_FLAGS));
    }
    k.input = static_cast<const In*>(ssGetInputPortSignal(S, IN_SIGNAL));
    k.output = static_cast<Out*>(ssGetOutputPortSignal(S, 0));
    k.states0 = static_cast<Out*>(ssGetDWork(S, 0));
    if (isDirectFormI(structure)) k.states1 = static_cast<Out*>(ssGetDWork(S, 1));
    DSPSFcnCache* object = nullptr;
    // Maps the run-time structure to the template parameter, e.g. biquad::DF2 yields
    // BiquadFltptCache<biquad::DF2, ...>; the new object is owned through the user data from here
    // on.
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
        // Logs must be merged before any value is deleted, because deleting a value publishes its
        // record.
        FixptLogMap logs;
        biquad::forEachLoggedValue<St>(k_, [&](V* v, bool merge) { mergeMinMaxLogs(v, logs, merge); });
        // The callback takes each pointer by reference and nulls it in k_ after deleting it.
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
        // Index i pairs each value with its run-time parameter: numerator with RTP_NUM,
        // denominator with RTP_DEN, scale values with RTP_SCALE.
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
    // unique_ptr ownership means an early return or exception during the start deletes every value
    // made so far when Values goes out of scope.
    std::vector<std::unique_ptr<Fixpt>> held;
    Fixpt* keep(Fixpt* v)
    {
        held.emplace_back(v);
        return v;
    }
    // Overload for writable buffers such as the output port and the state work vectors.
    Fixpt* view(const DSPDataAttributesHandle& rec, void* data, int32_t n)
    {
        return keep(FixptFactory::createFixpt(rec, data, n));
    }
    // Overload for read-only buffers, such as the coefficient and scale data FixptParts keeps as
    // const void*.
    Fixpt* view(const DSPDataAttributesHandle& rec, const void* data, int32_t n)
    {
        return keep(FixptFactory::createFixpt(rec, data, n));
    }
    // A one-element value with no block buffer behind it, used for section input/output,
    // accumulators and the multiplicand.
    Fixpt* single(const DSPDataAttributesHandle& rec) { return keep(FixptFactory::createFixpt(rec, 1, 0)); }
    // A further value made from an existing one; the caller's CopyType chooses a shared view or
    // own storage.
    Fixpt* copy(Fixpt* v, KRNDSPFixpt::CopyType how) { return keep(FixptFactory::createFixpt(*v, how)); }
    // The object owns them from now on.
    void release()
    {
        // unique_ptr::release gives up ownership without deleting, so the now-empty pointers in
        // held delete nothing when Values is destroyed.
        for (auto& v : held) v.release();
    }
};

template <Structure St>
void storeFixpt(SysObjAdaptorSFun* S, Values& values, const biquad::FixptCascade<Fixpt>& k, bool ports)
{
    // The object is constructed before release, so if new throws, the values are still owned by
    // Values and deleted with it.
    auto* object = new BiquadFixptCache<St, Fixpt>(k, ports);
    values.release();
    ssSetUserData(S, object->cache());
}

DSPDataAttributesHandle stateRecord(SysObjAdaptorSFun* S, int dwork, const char* role)
{
    // States take their type from the work vector itself, with zero product and accumulator
    // lengths and wrap/floor defaults.
    return attribsFromDWork<attribsFromSettings>(S, dwork, role, 0, 0, 0, 0, "Product output", "Accumulator",
                                                 FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, OVERRIDE_2);
}

}  // namespace

void createBiquadFltptCache(SysObjAdaptorSFun* S, int typeIndex, int structure)
{
    using cd = std::complex<double>;
    using cf = std::complex<float>;
    // typeIndex packs three bits as built in biquadStart: (single input × 2 + complex input) × 2 +
    // complex coefficients. Example: single real input with complex coefficients gives (1·2 + 0)·2
    // + 1 = 5, i.e. float input, complex float coefficients, float scale values, complex float
    // output. Any index above 6 falls to the default row.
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

namespace {

// Biquad_DF1_Fixpt .. Biquad_DF2T_Fixpt for a block that keeps no
// fixed-point log: the cascade on the words of the block's buffers. No
// value, no log record. A refresh converts the coefficient run-time
// parameters again and reads their words from where their data now are.
template <Structure St>
class BiquadWordsCache : private TunableBiquadSFcnCache {
public:
    BiquadWordsCache(const biquad::WordsCascade& k, bool portCoefficients) : k_(k), portCoefficients_(portCoefficients)
    {
    }
    DSPSFcnCache* cache() { return this; }

    // Runs the cascade of structure St directly on the words of the block's buffers.
    void outputs() override { k_.run<St>(); }

    void refreshRTPs(SysObjAdaptorSFun* S) override
    {
        if (portCoefficients_) return;  // no coefficient run-time parameters
        updateCoefficientRTPs(S);
        fixwords::Value* values[3] = {&k_.num, &k_.den, &k_.scale};
        const int rtp[3] = {RTP_NUM, RTP_DEN, RTP_SCALE};
        // Only a value whose words pointer was set is retargeted, so a cascade without scale data
        // keeps a null scale pointer after a refresh.
        for (int i = 0; i < 3; ++i)
            if (values[i]->words.data) values[i]->words.data = const_cast<void*>(GetRTPDataPtr(S, rtp[i]));
    }

private:
    biquad::WordsCascade k_;
    bool portCoefficients_;
};

// What a fixed-point cascade is made of: its records, buffers and sizes.
struct FixptParts {
    // state1 is filled only for DF1 and DF1T, mult only for DF1T; the others stay
    // default-constructed.
    DSPDataAttributesHandle in, out, numAcc, denAcc, secIn, secOut, num, den, scale, state0, state1, mult;
    bool hasScale = false;
    bool ports = false;
    bool unity = false;
    const uint8_t* scaleFlags = nullptr;
    // All zero until fixptParts fills them; numCount, denCount and scaleCount are element counts
    // of the coefficient data, not byte sizes.
    int32_t numSections = 0, frameLength = 0, numChannels = 0;
    const void *numData = nullptr, *denData = nullptr, *scaleData = nullptr;
    int32_t numCount = 0, denCount = 0, scaleCount = 0;
};

// The records, in the order of their checks; false (after reporting a
// structure outside 0 to 3) when a check finds the error status set.
bool fixptParts(SysObjAdaptorSFun* S, int structure, FixptParts& f)
{
    // Product and accumulator lengths are read once and shared by the coefficient, scale and port
    // records below.
    const FixptLengths2 accum = getAccumulatorLengths(S);
    const FixptLengths2 prod = getProductOutputLengths(S);
    const fxpModeOverflow_tag wrap = FXP_OVERFLOW_MODE_WRAP;  // the defaults of non-fixed-point types
    const fxpModeRounding_tag toFloor = FXP_ROUNDING_FLOOR;

    f.in = attribsFromSettings(S, ssGetInputPortDataType(S, IN_SIGNAL), isInputComplex(S, IN_SIGNAL), "Input", 0, 0,
                               0, 0, "Product output", "Accumulator", wrap, toFloor, OVERRIDE_2);
    if (errorPending(S)) return false;
    f.out = attribsFromOutput<attribsFromSettings>(S, 0, "Output", 0, 0, 0, 0, "Product output", "Accumulator", wrap,
                                                   toFloor, OVERRIDE_2);
    if (errorPending(S)) return false;
    const bool outComplex = isOutputComplex(S, 0);
    // Both accumulators take the output's complexity rather than the input's.
    f.numAcc = attribsFromAccumulatorSettings(S, NUMERATOR_ACCUMULATOR, outComplex);
    if (errorPending(S)) return false;
    f.denAcc = attribsFromAccumulatorSettings(S, DENOMINATOR_ACCUMULATOR, outComplex);
    if (errorPending(S)) return false;
    FixptLengths sectionIn, sectionOut;
    // Section input lengths set the product of the scale-value record, which uses them in place of
    // the coefficient product lengths.
    getSectionIOFixptLengths(S, &sectionIn, &sectionOut);
    f.secIn = attribsFromSectionSettings(S, SECTION_INPUT);
    if (errorPending(S)) return false;
    f.secOut = attribsFromSectionSettings(S, SECTION_OUTPUT);
    if (errorPending(S)) return false;

    // Coefficient and scale-value records fall back on the dialog's codes.
    const fxpModeRounding_tag rounding = biquadRounding(S);
    const fxpModeOverflow_tag overflow = biquadOverflow(S);
    f.ports = coefficientsFromPorts(S);
    if (!f.ports) {
        int M = 0;
        if (!getNumSections(S, &M)) return false;
        f.numSections = M;
        // Numerator and denominator records use their own product and accumulator fraction lengths
        // from prod and accum.
        f.num = attribsFromRTP<attribsFromSettings>(S, RTP_NUM, "Numerator coefficients", prod.wordLength,
                                                    prod.numFracLength, accum.wordLength, accum.numFracLength,
                                                    "Numerator product output", "Numerator accumulator", wrap,
                                                    toFloor, OVERRIDE_2);
        if (errorPending(S)) return false;
        f.den = attribsFromRTP<attribsFromSettings>(S, RTP_DEN, "Denominator coefficients", prod.wordLength,
                                                    prod.denFracLength, accum.wordLength, accum.denFracLength,
                                                    "Denominator product output", "Denominator accumulator", wrap,
                                                    toFloor, OVERRIDE_2);
        if (errorPending(S)) return false;
        // Unlike the coefficient records, the scale record takes the dialog's overflow and
        // rounding modes instead of wrap and floor.
        f.scale = attribsFromSettings(S, GetRTPDTypeId(S, RTP_SCALE), GetRTPIsComplex(S, RTP_SCALE), "Scale values",
                                      sectionIn.wordLength, sectionIn.fracLength, accum.wordLength,
                                      accum.numFracLength, "Section input", "Numerator accumulator", overflow,
                                      rounding, OVERRIDE_2);
        if (errorPending(S)) return false;
        f.hasScale = true;
        f.numData = GetRTPDataPtr(S, RTP_NUM);
        f.denData = GetRTPDataPtr(S, RTP_DEN);
        f.scaleData = GetRTPDataPtr(S, RTP_SCALE);
        f.numCount = GetRTPNumElements(S, RTP_NUM);
        f.denCount = GetRTPNumElements(S, RTP_DEN);
        f.scaleCount = GetRTPNumElements(S, RTP_SCALE);
        f.unity = unityScaleOptimisation(S);
        if (f.unity) f.scaleFlags = static_cast<const uint8_t*>(GetRTPDataPtr(S, RTP_SCALE_FLAGS));
    } else {
        f.numSections = ssGetInputPortDimensionSize(S, IN_NUMERATOR, 1);
        // Captures prod, accum, overflow and rounding by reference, so both port records share one
        // configuration and differ only in fraction lengths and names.
        auto portRecord = [&](int port, int32_t prodFrac, int32_t accumFrac, const char* prodName,
                              const char* accumName) {
            return attribsFromSettings(S, ssGetInputPortDataType(S, port), isInputComplex(S, port), "Input",
                                       prod.wordLength, prodFrac, accum.wordLength, accumFrac, prodName, accumName,
                                       overflow, rounding, OVERRIDE_2);
        };
        f.num = portRecord(IN_NUMERATOR, prod.numFracLength, accum.numFracLength, "Numerator product output",
                           "Numerator accumulator");
        f.den = portRecord(IN_DENOMINATOR, prod.denFracLength, accum.denFracLength, "Denominator product output",
                           "Denominator accumulator");
        f.numData = ssGetInputPortSignal(S, IN_NUMERATOR);
        f.denData = ssGetInputPortSignal(S, IN_DENOMINATOR);
        f.numCount = ssGetInputPortWidth(S, IN_NUMERATOR);
        f.denCount = ssGetInputPortWidth(S, IN_DENOMINATOR);
        // Four input ports means a scale-values port; without it hasScale stays false and
        // scaleData null.
        if (ssGetNumInputPorts(S) == 4) {
            f.scale = attribsFromSettings(S, ssGetInputPortDataType(S, IN_SCALE), isInputComplex(S, IN_SCALE),
                                          "Input", sectionIn.wordLength, sectionIn.fracLength, accum.wordLength,
                                          accum.numFracLength, "Section input", "Numerator accumulator", overflow,
                                          rounding, OVERRIDE_2);
            f.hasScale = true;
            f.scaleData = ssGetInputPortSignal(S, IN_SCALE);
            f.scaleCount = ssGetInputPortWidth(S, IN_SCALE);
        }
        f.unity = dialogValue(S, PRM_SCALE_PORT_MODE) == 2.0;
    }
    f.frameLength = getFrameLength(S);
    f.numChannels = getNumChannels(S);

    // One state record per work vector: DF1 and DF1T have two, matching the two vectors registered
    // for direct forms I; DF2 and DF2T have one.
    switch (structure) {
    case biquad::DF1:
        f.state0 = stateRecord(S, 0, "Input state");
        if (errorPending(S)) return false;
        f.state1 = stateRecord(S, 1, "Output state");
        return !errorPending(S);
    case biquad::DF1T:
        f.state0 = stateRecord(S, 0, "State");
        if (errorPending(S)) return false;
        f.state1 = stateRecord(S, 1, "State");
        if (errorPending(S)) return false;
        f.mult = attribsFromSettings(S, getMultiplicandDataTypeId(S), outComplex, "Multiplicand", 0, 0, 0, 0,
                                     "Product output", "Accumulator", wrap, toFloor, OVERRIDE_2);
        return !errorPending(S);
    case biquad::DF2:
    case biquad::DF2T:
        f.state0 = stateRecord(S, 0, "State");
        return !errorPending(S);
    default:
        reportStructure(S);
        return false;
    }
}

// The cascade on the words of the buffers, when the block keeps no log and
// every value and product is narrow and real.
bool storeWords(SysObjAdaptorSFun* S, int structure, const FixptParts& f)
{
    const bool twoStates = isDirectFormI(structure);
    // The setup holds pointers to records inside f, which the caller keeps alive across this call.
    biquad::WordsCascadeSetup w;
    w.structure = static_cast<Structure>(structure);
    w.in = &f.in, w.out = &f.out, w.secIn = &f.secIn, w.secOut = &f.secOut, w.numAcc = &f.numAcc;
    w.denAcc = &f.denAcc, w.num = &f.num, w.den = &f.den, w.scale = f.hasScale ? &f.scale : nullptr;
    w.state0 = &f.state0, w.state1 = twoStates ? &f.state1 : nullptr;
    w.mult = structure == biquad::DF1T ? &f.mult : nullptr;
    w.inData = ssGetInputPortSignal(S, IN_SIGNAL), w.outData = ssGetOutputPortSignal(S, 0);
    w.numData = f.numData, w.denData = f.denData, w.scaleData = f.scaleData;
    w.states0Data = ssGetDWork(S, 0), w.states1Data = twoStates ? ssGetDWork(S, 1) : nullptr;
    w.numStates = ssGetDWorkWidth(S, 0);
    biquad::WordsCascade k;
    // When make refuses, false sends createBiquadFixptCache on to storeValues.
    if (!k.make(w)) return false;
    // Set after make, since the setup carries no flags or sizes.
    k.unity = f.unity, k.scaleFlags = f.scaleFlags;
    k.numSections = f.numSections, k.frameLength = f.frameLength, k.numChannels = f.numChannels;
    DSPSFcnCache* object = nullptr;
    switch (structure) {
    case biquad::DF1: object = (new BiquadWordsCache<biquad::DF1>(k, f.ports))->cache(); break;
    case biquad::DF1T: object = (new BiquadWordsCache<biquad::DF1T>(k, f.ports))->cache(); break;
    case biquad::DF2: object = (new BiquadWordsCache<biquad::DF2>(k, f.ports))->cache(); break;
    // fixptParts already rejected any structure outside the four, so only DF2T reaches the
    // default.
    default: object = (new BiquadWordsCache<biquad::DF2T>(k, f.ports))->cache(); break;
    }
    ssSetUserData(S, object);
    return true;
}

// The cascade on the host's values.
void storeValues(SysObjAdaptorSFun* S, int structure, const FixptParts& f)
{
    // Holds every value until storeFixpt hands them to the object; leaving the switch without
    // storing would delete them all.
    Values values;
    biquad::FixptCascade<Fixpt> k;
    k.input = values.view(f.in, ssGetInputPortSignal(S, IN_SIGNAL), ssGetInputPortWidth(S, IN_SIGNAL));
    k.output = values.view(f.out, ssGetOutputPortSignal(S, 0), ssGetOutputPortWidth(S, 0));
    k.sectionIn = values.single(f.secIn);
    k.sectionOut = values.single(f.secOut);
    k.numAcc = values.single(f.numAcc);
    k.denAcc = values.single(f.denAcc);
    k.numerator = values.view(f.num, f.numData, f.numCount);
    k.denominator = values.view(f.den, f.denData, f.denCount);
    if (f.hasScale) k.scaleValues = values.view(f.scale, f.scaleData, f.scaleCount);
    k.unity = f.unity;
    k.scaleFlags = f.scaleFlags;
    k.numSections = f.numSections;
    k.frameLength = f.frameLength;
    k.numChannels = f.numChannels;
    auto stateView = [&](int dwork, const DSPDataAttributesHandle& rec) {
        return values.view(rec, ssGetDWork(S, dwork), ssGetDWorkWidth(S, dwork));
    };
    switch (structure) {
    case biquad::DF1:
        k.states0 = stateView(0, f.state0);
        // DF1 keeps a second value sharing each state vector's storage, so two positions can be
        // tracked on the same states.
        k.states0Second = values.copy(k.states0, KRNDSPFixpt::COPY_SHARED_VIEW);
        k.states1 = stateView(1, f.state1);
        k.states1Second = values.copy(k.states1, KRNDSPFixpt::COPY_SHARED_VIEW);
        storeFixpt<biquad::DF1>(S, values, k, f.ports);
        break;
    case biquad::DF1T:
        k.states0 = stateView(0, f.state0);
        k.states1 = stateView(1, f.state1);
        k.multiplicand = values.single(f.mult);
        // A second numerator accumulator, made from the same record as numAcc.
        k.numAcc2 = values.single(f.numAcc);
        storeFixpt<biquad::DF1T>(S, values, k, f.ports);
        break;
    case biquad::DF2:
        k.states0 = stateView(0, f.state0);
        k.states0Second = values.copy(k.states0, KRNDSPFixpt::COPY_SHARED_VIEW);
        // Unlike states0Second, this copy has its own storage, so writes to it do not reach the
        // work vector.
        k.scratch = values.copy(k.states0, KRNDSPFixpt::COPY_OWN_STORAGE);
        storeFixpt<biquad::DF2>(S, values, k, f.ports);
        break;
    default:
        k.states0 = stateView(0, f.state0);
        storeFixpt<biquad::DF2T>(S, values, k, f.ports);
        break;
    }
}

}  // namespace

// Every step that names a check stops without an object when the error
// status is set. The values are made once every record stands: a block that
// keeps a log (or whose values are not all narrow and real) computes on
// them, any other on its buffers' words.
void createBiquadFixptCache(SysObjAdaptorSFun* S, int structure)
{
    FixptParts f;
    // fixptParts has already reported any error; nothing is stored then.
    if (!fixptParts(S, structure, f)) return;
    // Word-level cascade first; storeValues runs only when storeWords declines.
    if (storeWords(S, structure, f)) return;
    storeValues(S, structure, f);
}

void biquadStart(SysObjAdaptorSFun* S)
{
    // A zero sample time is rejected before any object is made.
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
    // Only logging setting 1 outside simulation modes 2 and 3 sends a floating input through the
    // fixed-point objects.
    if (logging == 1 && mode != 2 && mode != 3) {
        createBiquadFixptCache(S, structure);
        return;
    }
    const bool complexCoeffs =
        coefficientsFromPorts(S) ? isInputComplex(S, IN_NUMERATOR) : GetRTPIsComplex(S, RTP_NUM);
    // Example: double complex input with real coefficients gives (0·2 + 1)·2 + 0 = 2, the row with
    // complex double input, double coefficients and complex double output.
    const int typeIndex = ((isInputSingle(S, IN_SIGNAL) ? 1 : 0) * 2 + (isInputComplex(S, IN_SIGNAL) ? 1 : 0)) * 2 +
                          (complexCoeffs ? 1 : 0);
    createBiquadFltptCache(S, typeIndex, structure);
}
