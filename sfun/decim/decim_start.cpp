// mdlStart of the FIR decimation block: builds the simulation object for the
// data types in use and keeps it as the block's user data.
#include "decim/decim_start.h"

#include <cstdint>

#include "block_services.h"
#include "decim/decim_lengths.h"
#include "decim/decim_settings.h"
#include "decim/sim_objects.h"
#include "filter_attributes.h"
#include "fixpt.h"

using namespace sysobj;
using namespace KRNSimCommon;
using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;
using KRNDSPFixpt::Fltpt;

namespace decim {

namespace {

template <class T>
Fltpt<T>* view(void* data, int32_t count) {
    // Wraps the given pointer and element count in a newly allocated Fltpt over the block's own
    // memory.
    return new Fltpt<T>{static_cast<T*>(data), 0, count};
}
template <class T>
Fltpt<T>* view(const void* data, int32_t count) {
    return view<T>(const_cast<void*>(data), count);  // read only by the step routines
}
template <class T>
Fltpt<T>* dworkView(SysObjAdaptorSFun* S, int i) {
    // The work vector's width serves as its element count.
    return view<T>(ssGetDWork(S, i), ssGetDWorkWidth(S, i));
}

template <class T>
T* dworkAddress(SysObjAdaptorSFun* S, int i) {
    // The caller's T must match the work vector's declared element type: int32_t for the index
    // vectors, uint8_t for the buffer selectors.
    return static_cast<T*>(ssGetDWork(S, i));
}

// The index work vectors; the buffer selectors only in the frame set.
FirDnIndices indexWorkVectors(SysObjAdaptorSFun* S, bool sampleSet, bool tapDelay) {
    // In the sample set the selectors stay null, which is how OutCursor tells the sample set from
    // the frame set.
    FirDnIndices ix;
    ix.coeffIdx = dworkAddress<int32_t>(S, DW_COEFF_IDX);
    // TapDelayIndex exists only for algorithm 1, so it is never fetched otherwise.
    ix.tapDelayIndex = tapDelay ? dworkAddress<int32_t>(S, DW_TAP_DELAY_INDEX) : nullptr;
    ix.outIdx = dworkAddress<int32_t>(S, DW_OUT_IDX);
    ix.phaseIdx = dworkAddress<int32_t>(S, DW_PHASE_IDX);
    if (!sampleSet) {
        ix.wrtBufIdx = dworkAddress<uint8_t>(S, getWrtBufIdxIndex(S));
        ix.readBufIdx = dworkAddress<uint8_t>(S, getReadBufIdxIndex(S));
    }
    return ix;
}

FirDnSizes sizesOf(const FirDnSetup& s) {
    // Copies the sizes field by field; the setup's block pointer is not part of FirDnSizes.
    FirDnSizes z;
    z.numCoeffs = s.numCoeffs;
    z.numChans = s.numChans;
    z.inFrameSize = s.inFrameSize;
    z.outFrameSize = s.outFrameSize;
    z.decimFactor = s.decimFactor;
    z.polyphaseLength = s.polyphaseLength;
    z.outWidth = s.outWidth;
    return z;
}

// The floating-point object of one element-type combination.
template <class X, class C, class Y>
void createFIRDnCache(const FirDnSetup* setup) {
    SysObjAdaptorSFun* S = setup->block;
    auto* o = new FIRDnSFcnCache<Fltpt<X>, Fltpt<C>, Fltpt<Y>>();
    const bool tapDelay = isTapDelayAlgorithm(S);
    // Every view points straight at block memory (work vectors, ports, the FILT run-time
    // parameter), so the step routines compute in place.
    o->sumsView = dworkView<Y>(S, DW_SUMS);
    if (tapDelay) {
        // Algorithm 1's tap buffer holds past input samples, hence element type X; algorithm 2's
        // carried states are sums, hence Y.
        o->tapStatesView = dworkView<X>(S, DW_STATES_BUFF);
    } else {
        // One-tap has no StatesBuff, so partialStatesView is left unset there.
        if (!isOneTapPolyphase(S)) o->partialStatesView = dworkView<Y>(S, DW_STATES_BUFF);
        // The one-element scratch is the only buffer allocated here rather than borrowed from the
        // block.
        o->accScratch = new Fltpt<Y>{new Y[1](), 1, 1};
    }
    o->inView = view<X>(ssGetInputPortSignal(S, 0), ssGetInputPortWidth(S, 0));
    o->outBuffView = dworkView<Y>(S, DW_OUT_BUFF);
    o->coeffView = view<C>(GetRTPDataPtr(S, RTP_FILT), GetRTPNumElements(S, RTP_FILT));
    o->outView = view<Y>(ssGetOutputPortSignal(S, 0), ssGetOutputPortWidth(S, 0));
    o->size = sizesOf(*setup);
    o->index = indexWorkVectors(S, isSampleSet(setup->decimFactor, setup->inFrameSize), tapDelay);
    o->block = S;
    // Called last, once every view, size and index is in place.
    o->choose(getFirDnAlgorithm(S), isSampleSet(setup->decimFactor, setup->inFrameSize));
    ssSetUserData(S, o);
}

using cd = std::complex<double>;
using cf = std::complex<float>;
// By type index t = (single * 2 + input complex) * 2 + coefficients complex.
void (*const kCreators[8])(const FirDnSetup*) = {
    createFIRDnCache<double, double, double>, createFIRDnCache<double, cd, cd>,
    createFIRDnCache<cd, double, cd>,         createFIRDnCache<cd, cd, cd>,
    createFIRDnCache<float, float, float>,    createFIRDnCache<float, cf, cf>,
    createFIRDnCache<cf, float, cf>,          createFIRDnCache<cf, cf, cf>,
};

// The object over the host's fixed-point values: for fixed-point input, and
// for floating input with min/max logging (the values then compute in the
// input's floating type and only log).
void startFixpt(SysObjAdaptorSFun* S, const FirDnSetup& setup, bool inComplex, bool coeffComplex) {
    // The products and sums are complex when either operand is.
    const bool outComplex = inComplex || coeffComplex;
    FixptLengths prod, acc;
    // Returning here leaves the block with no simulation object.
    if (!objectLengths(S, kDecimFixpt, prod, acc)) return;
    // The partial sums' states take the accumulator type as well.
    if (isInputPortFixpt(S, 0) && isPartialSumAlgorithm(S))
        dspGetFixPtDataTypeIDFromAttribs(S, 1, int(acc.wordLength), acc.fracLength, OVERRIDE_2);
    // The input, the coefficients and the output by their data types and
    // complexity, with the block's product and accumulator lengths (default
    // codes wrap and floor: a fixed-point type takes the block's).
    const DSPDataAttributesHandle inRec = attribsFromInput<attribsFromSettings>(
        S, 0, "Input", prod.wordLength, prod.fracLength, acc.wordLength, acc.fracLength, "Product output",
        "Accumulator", FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR);
    // The accumulator record covers Sums, the carried states and the scratch, complex whenever the
    // output is.
    const DSPDataAttributesHandle accRec = accumulatorAttributes(S, kDecimFixpt, prod, acc, outComplex);
    // The coefficients are described by the FILT run-time parameter, not dialog parameter 1,
    // matching the data the views point at.
    const DSPDataAttributesHandle coeffRec = attribsFromRTP<attribsFromSettings>(
        S, RTP_FILT, "Coefficients", prod.wordLength, prod.fracLength, acc.wordLength, acc.fracLength,
        "Product output", "Accumulator", FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, int(OVERRIDE_2));
    const DSPDataAttributesHandle outRec = attribsFromOutput<attribsFromSettings>(
        S, 0, "Output", prod.wordLength, prod.fracLength, acc.wordLength, acc.fracLength, "Product output",
        "Accumulator", FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, int(OVERRIDE_2));

    const bool tapDelay = isTapDelayAlgorithm(S);
    const bool sampleSet = isSampleSet(setup.decimFactor, setup.inFrameSize);
    const int algorithm = getFirDnAlgorithm(S);

    // Without a log to keep, the arithmetic runs on the buffers' words.
    const bool states = tapDelay || !isOneTapPolyphase(S);  // StatesBuff exists
    // StatesBuff is passed in one of two slots: as the tap buffer under algorithm 1 or as the
    // carried states under algorithm 2. The one-tap case passes null for both and a state width of
    // 0.
    WordsSetup words = {{&inRec, &coeffRec, &accRec, &outRec},
                        ssGetInputPortSignal(S, 0),
                        GetRTPDataPtr(S, RTP_FILT),
                        ssGetDWork(S, DW_OUT_BUFF),
                        tapDelay ? ssGetDWork(S, DW_STATES_BUFF) : nullptr,
                        !tapDelay && states ? ssGetDWork(S, DW_STATES_BUFF) : nullptr,
                        ssGetDWork(S, DW_SUMS),
                        ssGetOutputPortSignal(S, 0),
                        algorithm,
                        setup.decimFactor,
                        setup.polyphaseLength,
                        ssGetDWorkWidth(S, DW_SUMS),
                        states ? ssGetDWorkWidth(S, DW_STATES_BUFF) : 0};
    auto* w = new FIRDnSFcnCache<WordsViews, WordsViews, WordsViews>();
    // When WordsArith::make declines, the half-built object is deleted and the general Fixpt
    // object below is built instead.
    if (WordsArith::make(words, &w->words)) {
        w->block = S;
        w->index = indexWorkVectors(S, sampleSet, tapDelay);
        w->size = sizesOf(setup);
        w->choose(algorithm, sampleSet);
        ssSetUserData(S, w);
        return;
    }
    delete w;

    auto* o = new FIRDnSFcnCache<Fixpt, Fixpt, Fixpt>();
    o->block = S;
    // Sums and the carried states take the accumulator record; the tap buffer stores input samples
    // and so takes the input record.
    o->sumsView = FixptFactory::createFixpt(accRec, ssGetDWork(S, DW_SUMS), ssGetDWorkWidth(S, DW_SUMS));
    if (tapDelay) {
        o->tapStatesView =
            FixptFactory::createFixpt(inRec, ssGetDWork(S, DW_STATES_BUFF), ssGetDWorkWidth(S, DW_STATES_BUFF));
    } else {
        // The scratch comes from the accumulator record with no block buffer behind it.
        o->accScratch = FixptFactory::createFixpt(accRec, 1, 0);
        if (!isOneTapPolyphase(S))
            o->partialStatesView =
                FixptFactory::createFixpt(accRec, ssGetDWork(S, DW_STATES_BUFF), ssGetDWorkWidth(S, DW_STATES_BUFF));
    }
    o->inView = FixptFactory::createFixpt(inRec, ssGetInputPortSignal(S, 0), ssGetInputPortWidth(S, 0));
    o->outBuffView = FixptFactory::createFixpt(outRec, ssGetDWork(S, DW_OUT_BUFF), ssGetDWorkWidth(S, DW_OUT_BUFF));
    o->coeffView = FixptFactory::createFixpt(coeffRec, static_cast<const void*>(GetRTPDataPtr(S, RTP_FILT)),
                                             GetRTPNumElements(S, RTP_FILT));
    o->outView = FixptFactory::createFixpt(outRec, ssGetOutputPortSignal(S, 0), ssGetOutputPortWidth(S, 0));
    // The index vectors and sizes are set the same way on both paths, so the step routines see
    // identical state whichever object is built.
    o->index = indexWorkVectors(S, sampleSet, tapDelay);
    o->size = sizesOf(setup);
    o->choose(algorithm, sampleSet);
    ssSetUserData(S, o);
}

}  // namespace

void startFirDnSimulation(SysObjAdaptorSFun* S) {
    const DecimShape shape = decimShape(S);
    const int32_t d = getDecimationFactor(S);
    // N is the FILT run-time parameter's length, which numCoefficients also prefers once it
    // exists.
    const int32_t n = GetRTPNumElements(S, RTP_FILT);
    FirDnSetup setup;
    setup.numCoeffs = n;
    setup.numChans = shape.channels;
    setup.inFrameSize = shape.inFrameSize;
    setup.outFrameSize = shape.outFrameSize;
    setup.decimFactor = d;
    // L truncates: N = 10, D = 4 gives L = 2. D = 0 gives 0 rather than dividing by zero.
    setup.polyphaseLength = d > 0 ? n / d : 0;
    // W counts every output element: rows times oriented columns.
    setup.outWidth = shape.outRows * shape.outCols;
    setup.block = S;
    const bool coeffComplex = GetRTPIsComplex(S, RTP_FILT);
    const bool inComplex = ssGetInputPortComplexSignal(S, 0) == 1;

    if (isInputFloat(S, 0)) {
        FixPtMinMaxOverflowLogging logging = 3;
        ssGetMinMaxOverflowLogging(S, &logging);
        const int simMode = ssGetSimMode(S);
        // The plain floating object is used unless logging is 1 and the simulation mode is neither
        // 2 nor 3; that case goes on to the fixed-point object.
        if (!(logging == 1 && simMode != 2 && simMode != 3)) {
            const int single = ssGetInputPortDataType(S, 0) == SS_SINGLE ? 1 : 0;
            // Single complex input with real coefficients gives (1 * 2 + 1) * 2 + 0 = 6,
            // createFIRDnCache<cf, float, cf>.
            const int t = (single * 2 + (inComplex ? 1 : 0)) * 2 + (coeffComplex ? 1 : 0);
            kCreators[t](&setup);
            return;
        }
    }
    // Reached for fixed-point input and for floating input in the logging case above.
    startFixpt(S, setup, inComplex, coeffComplex);
}

}  // namespace decim
