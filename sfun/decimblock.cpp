// decimblock: the FIR decimation block. This file holds its set-up,
// parameter checks, port propagation, sample times, run-time parameters,
// work vectors, initial conditions, code-generation settings and
// termination; the settings and the data-type rules live in decim/.
//
// A failure is reported by building the message object named after its
// identifier and passing it to dspError; the callback then returns, except
// where a check reports and goes on.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_framework.h"
#include "block_services.h"
#include "catalog/block_messages.h"
#include "decim/decim_lengths.h"
#include "decim/decim_settings.h"
#include "decim/decim_start.h"
#include "decim/multirate_cache.h"
#include "filter_block.h"
#include "fixpt.h"
#include "multirate_filter.h"
#include "multirate_setup.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

namespace fragment = dspshared::systemmessagefragment;

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// ---- Parameter checks -------------------------------------------------------------------

bool check(SysObjAdaptorSFun* S, dspParamCheckerID& checker, int index, const resource_core::BaseMsgID& frag,
           paramErrorMode mode) {
    return checker.check(S, index, frag, mode, PARAM_CHECK_CONDITION_0);
}

void checkParameters(SysObjAdaptorSFun* S) {
    if (!dspIsPopupParamValid(S, PRM_COEFF_SOURCE, 1, 2) || !dspIsPopupParamValid(S, PRM_RATE_OPTION, 1, 2) ||
        !dspIsPopupParamValid(S, PRM_INPUT_PROCESSING, 1, 3))
        return;
    // The algorithm popup offers the tap-delay and the partial-sum forms only:
    // each comes with the work vectors its steps need.
    if (!dspIsPopupParamValid(S, PRM_ALGORITHM, 1, 2)) return;

    dspParamCheckerID factorChecker;
    factorChecker.classId = vxDOUBLE_CLASS;
    factorChecker.realOnly = true;
    factorChecker.dims = dspParamCheckerID::SCALAR;
    factorChecker.values = dspParamCheckerID::INTEGER_VALUES;
    factorChecker.lower = {true, 0.0, false};
    if (!check(S, factorChecker, PRM_DECIM_FACTOR, fragment::mapBlkDecimationFactor(), PARAM_REPORT_ERROR)) return;

    dspParamCheckerID valuesChecker;  // the coefficients and the initial conditions
    valuesChecker.classId = vxDOUBLE_CLASS;
    if (!check(S, valuesChecker, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients(), PARAM_REPORT_ERROR)) return;

    {
        dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
        if (errorPending(S)) return;
        dspParam factor(S, PRODUCT_PREFIX_0, PRM_DECIM_FACTOR, fragment::mapBlkDecimationFactor());
        if (errorPending(S)) return;
        // At least two coefficients, and at least one per phase: a filter
        // shorter than D would leave the phases without coefficients. An
        // empty filter is refused with them.
        if (factor->getNumberOfElements() > 0) {
            const int n = coeffs->getNumberOfElements();
            if (n < 2 || n < settingFromDouble(factor->getRealValueAsDouble(0))) {
                dspError(S, dsp::system::polyPhCoefWrongNum());
                return;
            }
        }
    }

    if (!check(S, valuesChecker, PRM_OUTPUT_IC, fragment::mapBlkOutputBufferInitialConditions(), PARAM_REPORT_ERROR))
        return;

    if (!checkFilterObjectSettings(S, PRM_COEFF_SOURCE, PRM_FILTOBJ_ARITHMETIC, PRM_FILTOBJ_WORD_LENGTH,
                                   PRM_FILTOBJ_FRAC_LENGTH))
        return;
    checkMultirateFixptSettings(S, kDecimFixpt);
}

// ---- Propagation ------------------------------------------------------------------------

// Single rate: the rate option is 1, or D is 1 (1 / D is then exactly 1).
bool isSingleRate(SysObjAdaptorSFun* S, int decimFactor) {
    return isSingleRateOption(S) || 1.0 / decimFactor == 1.0;
}

// Output sample time over input sample time: 1 at a single rate, D multirate.
// The other port's time is the port's multiplied or divided by it, rounded
// once.
int rateFactor(SysObjAdaptorSFun* S) { return isSingleRateOption(S) ? 1 : getDecimationFactor(S); }

void setPortSampleTime(SysObjAdaptorSFun* S, bool input, int port, double period, double offset) {
    (input ? ssSetInputPortSampleTime : ssSetOutputPortSampleTime)(S, port, period);
    (input ? ssSetInputPortOffsetTime : ssSetOutputPortOffsetTime)(S, port, offset);
}

// The time offered to one port (the input, or the output) is that port's;
// the other port, while still open, takes it at its own rate. A multirate
// block takes neither a continuous nor a triggered time.
void propagateSampleTime(SysObjAdaptorSFun* S, bool input, int port, double period, double offset) {
    const bool singleRate = isSingleRate(S, getDecimationFactor(S));
    if (period == 0.0 && !singleRate) {
        dspError(S, dspshared::system::sampTimeNotDiscreteNonConst());
        return;
    }
    const bool triggered = ssSampleAndOffsetAreTriggeredOrAsync(period, offset);
    if (triggered && !singleRate) {
        dspError(S, dsp::system::multirateNotAllowed());
        return;
    }
    setPortSampleTime(S, input, port, period, offset);
    const double other = input ? ssGetOutputPortSampleTime(S, 0) : ssGetInputPortSampleTime(S, 0);
    if (other != -1.0) return;
    const int factor = rateFactor(S);
    setPortSampleTime(S, !input, 0, triggered ? period : input ? period * factor : period / factor, offset);
}

// A port of `rows` rows and, for a record of more than one dimension, the
// record's columns.
bool setPortRows(SysObjAdaptorSFun* S, bool input, int rows, const DimsInfo_tag* like) {
    if (like->numDims > 1) {
        const int cols = like->dims[1];
        return input ? ssSetInputPortMatrixDimensions(S, 0, rows, cols)
                     : ssSetOutputPortMatrixDimensions(S, 0, rows, cols);
    }
    return input ? ssSetInputPortVectorDimension(S, 0, rows) : ssSetOutputPortVectorDimension(S, 0, rows);
}

// ---- Work vectors -------------------------------------------------------------------------

void declareIndex(SysObjAdaptorSFun* S, int index, const char* name, int dtype) {
    ssSetDWorkWidth(S, index, 1);
    ssSetDWorkDataType(S, index, dtype);
    ssSetDWorkComplexSignal(S, index, 0);
    ssSetDWorkName(S, index, name);
    ssSetDWorkUsageType(S, index, 1);
}

// A buffer of signal values; OutBuff and StatesBuff of a built-in type are
// the block's discrete states.
void declareBuffer(SysObjAdaptorSFun* S, int index, const char* name, int64_t width, int dtype, bool complex,
                   bool state) {
    ssSetDWorkWidth(S, index, static_cast<int>(width));
    ssSetDWorkDataType(S, index, dtype);
    ssSetDWorkComplexSignal(S, index, complex ? 1 : 0);
    ssSetDWorkName(S, index, name);
    if (state && dtype <= SS_BOOLEAN) ssSetDWorkUsedAsDState(S, index, 1);
}

size_t dworkBytes(SysObjAdaptorSFun* S, int index) {
    return static_cast<size_t>(ssGetDWorkWidth(S, index)) *
           static_cast<size_t>(ssGetDataTypeSize(S, ssGetDWorkDataType(S, index))) *
           (ssGetDWorkComplexSignal(S, index) == 1 ? 2u : 1u);
}

// A vector of no elements may have no storage at all.
void zeroDWork(SysObjAdaptorSFun* S, int index) {
    if (const size_t bytes = dworkBytes(S, index)) std::memset(ssGetDWork(S, index), 0, bytes);
}

template <typename T>
void setIndex(SysObjAdaptorSFun* S, int index, T value) {
    *static_cast<T*>(ssGetDWork(S, index)) = value;
}

// ---- Code-generation settings ---------------------------------------------------------------

// One fixed-point type written as a name-value pair; false, reported, when
// the host refuses it.
bool writeTypePair(SysObjAdaptorSFun* S, const char* name, int32_t dtype) {
    if (ssWriteQGWNameValuePair(S, 8, name, &dtype, SS_INT32, 1, 1)) return true;
    dspError(S, dspshared::system::errorWritingSettings());
    return false;
}

}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

BLOCK_EXPORT void mdlInitializeSizes(SysObjAdaptorSFun* S) {
    if (!registerSFunctionParams(S, PRM_COUNT)) return;
    ssSetModelReferenceSampleTimeInheritanceRule(S, 1);
    ssSetSimStateCompliance(S, 1);
    for (int i : {PRM_COEFF_SOURCE, PRM_FILTOBJ_ARITHMETIC, PRM_FILTOBJ_WORD_LENGTH, PRM_FILTOBJ_FRAC_LENGTH})
        ssSetSFcnParamTunable(S, i, 0);
    for (int i = PRM_COEFFS; i <= PRM_ALGORITHM; ++i) ssSetSFcnParamTunable(S, i, 0);
    for (int i = PRM_COEFF_MIN; i < PRM_COUNT; ++i) ssSetSFcnParamTunable(S, i, 0);
    ssSetNumSampleTimes(S, -1);  // port-based

    if (!declareMultirateFirPorts(S, 0, PRM_OUTPUT_MIN, PRM_OUTPUT_MAX)) return;

    if (!ssSetNumDWork(S, -1)) return;  // laid out in mdlSetWorkWidths
    dspEnableQGW33PlusCodeGen(S);
    ssSetOptions(S, 0x25280002);
    ssSetUserData(S, nullptr);
}

BLOCK_EXPORT void mdlCheckParameters(SysObjAdaptorSFun* S) { checkParameters(S); }

// ---- Propagation ----------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity) {
    setMultirateInputPortComplexSignal(S, port, complexity, coefficientsComplex(S));
}

BLOCK_EXPORT void mdlSetOutputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity) {
    setMultirateOutputPortComplexSignal(S, port, complexity, coefficientsComplex(S));
}

BLOCK_EXPORT void mdlSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (!ssSetInputPortDimensionInfo(S, port, info)) return;
    const int rows = info->numDims >= 1 ? info->dims[0] : 0;
    const bool singleRate = isSingleRateOption(S);
    int outRows = rows;
    if (singleRate) {
        const int d = getDecimationFactor(S);
        outRows = d > 0 ? rows / d : 0;
        if (d > rows) dspError(S, dsp::system::decimFactGTInRows());  // and goes on with 0 rows
    }
    if (ssGetOutputPortWidth(S, 0) != -1) {
        if (ssGetOutputPortDimensionSize(S, 0, 0) == outRows) return;
        if (singleRate)
            dspError(S, dsp::system::outFrameSizDecErr());
        else
            dspError(S, dsp::system::inOutFrameSizDiff());
        return;
    }
    setPortRows(S, false, outRows, info);
}

BLOCK_EXPORT void mdlSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (!ssSetOutputPortDimensionInfo(S, port, info)) return;
    const int rows = info->numDims >= 1 ? info->dims[0] : 0;
    const bool singleRate = isSingleRateOption(S);
    const int64_t inRows = singleRate ? int64_t(rows) * getDecimationFactor(S) : rows;
    const bool known = ssGetInputPortWidth(S, 0) != -1;
    // At one rate the input frame is D output frames: one too large for a
    // port is refused with the factor that makes it so.
    if (singleRate) {
        std::vector<double> sizes = {double(inRows)};
        if (info->numDims > 1) sizes.push_back(info->dims[1]);
        const dsp::system::inFrameSizDecErr tooLarge;
        if (!dspSizeFits(S, "input 1", sizes, PRM_DECIM_FACTOR, fragment::mapBlkDecimationFactor(), &tooLarge))
            return;
    }
    if (known && ssGetInputPortDimensionSize(S, 0, 0) != inRows) {
        if (singleRate)
            dspError(S, dsp::system::inFrameSizDecErr());
        else
            dspError(S, dsp::system::inOutFrameSizDiff());
        return;
    }
    if (!known) setPortRows(S, true, static_cast<int>(inRows), info);
}

BLOCK_EXPORT void mdlSetInputPortFrameData(SysObjAdaptorSFun* S, int port, int frame) {
    ssSetInputPortFrameData(S, port, frame);
    ssSetOutputPortFrameData(S, 0, frame);
    if (!isFrameBased(S) && isSingleRateOption(S) && getDecimationFactor(S) != 1)
        dspError(S, dspshared::system::sameSmpRateErr());
}

BLOCK_EXPORT void mdlSetInputPortSampleTime(SysObjAdaptorSFun* S, int port, double period, double offset) {
    propagateSampleTime(S, true, port, period, offset);
}

BLOCK_EXPORT void mdlSetOutputPortSampleTime(SysObjAdaptorSFun* S, int port, double period, double offset) {
    propagateSampleTime(S, false, port, period, offset);
}

// ---- Data types -------------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortDataType(SysObjAdaptorSFun* S, int port, int dtype) {
    setMultirateInputPortDataType(S, kDecimFixpt, port, dtype);
}

BLOCK_EXPORT void mdlSetOutputPortDataType(SysObjAdaptorSFun* S, int port, int dtype) {
    setMultirateOutputPortDataType(S, kDecimFixpt, port, dtype);
}

// ---- Run-time parameters and work vectors ----------------------------------------------

BLOCK_EXPORT void mdlSetWorkWidths(SysObjAdaptorSFun* S) {
    const DecimShape shape = decimShape(S);
    dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
    if (errorPending(S)) return;
    const int n = coeffs->getNumberOfElements();
    const bool inComplex = ssGetInputPortComplexSignal(S, 0) == 1;
    const bool outComplex = coeffs->isComplex() || inComplex;
    const int outType = ssGetOutputPortDataType(S, 0);
    const int d = getDecimationFactor(S);
    const bool sampleSet = isSampleSet(d, shape.inFrameSize);
    const int64_t inElements = int64_t(shape.inRows) * shape.inCols;

    const int frame = ssGetInputPortFrameData(S, 0);
    const bool multirateOption = paramValue(S, PRM_RATE_OPTION) == 2.0;
    if (getInputProcessingMode(S) == INHERITED_PROCESSING && !isInputScalar(S, 0) &&
        (frame == 0 || (frame == 1 && multirateOption)))
        ssSetWarnForFrameUpgrade(S);
    if (frame == 1 && multirateOption && getInputProcessingMode(S) == ELEMENTS_AS_CHANNELS)
        dspError(S, dspshared::system::inNotSampForElemChan());  // and goes on
    if (isSingleRateOption(S) && int64_t(shape.outRows) * d != shape.inRows) {
        dspError(S, dsp::system::inFrameSizDecMltErr());
        return;
    }

    if (isInputPortFixpt(S, 0) && paramTruncated(S, PRM_COEFF_SOURCE) == COEFFS_FROM_FILTER_OBJECT &&
        getFilterObjectArithmetic(S) == FILTER_OBJECT_FIXED_POINT) {
        const uint32_t objectWordLength = getFilterObjectInputWordLength(S);
        const int32_t objectFracLength = getFilterObjectInputFracLength(S);
        const int wordLength = dspGetInputPortWordLength(S, 0), fracLength = dspGetInputPortFracLength(S, 0);
        if (wordLength != int64_t(objectWordLength)) {
            dspError(S, dsp::system::inFltWdLenMismatch(objectWordLength, objectFracLength, wordLength));
            return;
        }
        if (fracLength != objectFracLength) {
            dspError(S, dsp::system::inFltFraLenMismatch(objectWordLength, objectFracLength, fracLength));
            return;
        }
    }

    if (!ssSetNumRunTimeParams(S, RTP_COUNT)) {
        dspError(S, dspshared::system::rtpAllocFailed());
        return;
    }
    int coeffType = outType;
    if (!isInputFloat(S, 0)) {
        const FixptLengths c = getCoeffLengths(S, dspGetVxArrayDoubleValueWithMaxAbsVal(ssGetSFcnParam(S, PRM_COEFFS)));
        coeffType = fixptDataType(S, c);
    }
    ssRegDlgParamAsRunTimeParam(S, PRM_COEFFS, RTP_FILT, "FILT", coeffType);
    ssRegisterRunTimeParamMinMaxPrmIndices(S, RTP_FILT, PRM_COEFF_MIN, PRM_COEFF_MAX);

    dspParam ic(S, PRM_OUTPUT_IC, "Initial condition");
    if (errorPending(S)) return;
    if (!outComplex && ic->isComplex()) {
        dspError(S, dsp::system::cpxOutBufInitCondNotAllow());
        return;
    }
    ssRegDlgParamAsRunTimeParamFull(S, PRM_OUTPUT_IC, RTP_IC, "IC", outType, ssGetOutputPortComplexSignal(S, 0));

    const bool tapDelay = isTapDelayAlgorithm(S);
    const bool oneTap = isOneTapPolyphase(S);
    const int l = n / d;
    const int64_t outBuffWidth = sampleSet ? inElements : 2 * inElements;
    const int64_t statesWidth = int64_t(shape.channels) * (tapDelay ? n : l - 1);
    const int64_t sumsWidth = int64_t(shape.channels) * (tapDelay ? 1 : l);
    // Widths beyond the int range cannot be laid out.
    if (outBuffWidth > INT_MAX || statesWidth > INT_MAX || sumsWidth > INT_MAX) {
        dspError(S, dspshared::system::memoryAllocationFailed());
        return;
    }
    const int count = (tapDelay ? 7 : oneTap ? 5 : 6) + (sampleSet ? 0 : 2);
    if (!ssSetNumDWork(S, count)) return;

    declareIndex(S, DW_PHASE_IDX, "PhaseIdx", SS_INT32);
    declareIndex(S, DW_COEFF_IDX, "CoeffIdx", SS_INT32);
    declareBuffer(S, DW_OUT_BUFF, "OutBuff", outBuffWidth, outType, outComplex, true);
    declareIndex(S, DW_OUT_IDX, "OutIdx", SS_INT32);
    if (!sampleSet) {
        declareIndex(S, getWrtBufIdxIndex(S), "wrtBufIdx", SS_BOOLEAN);
        declareIndex(S, getReadBufIdxIndex(S), "readBufIdx", SS_BOOLEAN);
    }
    if (!oneTap)
        declareBuffer(S, DW_STATES_BUFF, "StatesBuff", statesWidth, getStatesDataType(S),
                      tapDelay ? inComplex : outComplex, true);
    declareBuffer(S, DW_SUMS, "Sums", sumsWidth, getSumsDataType(S), outComplex, false);
    if (tapDelay) {
        declareIndex(S, DW_TAP_DELAY_INDEX, "TapDelayIndex", SS_INT32);
        ssSetQGWCG(S, 1);  // code through mdlQGWCG; the other algorithms through the mdlQGW settings
    }
}

BLOCK_EXPORT void mdlInitializeConditions(SysObjAdaptorSFun* S) {
    const DecimShape shape = decimShape(S);
    const bool multirate = isBlockMultiRate(S, 0, 0);
    const bool multitasking = isModelMultiTasking(S);
    const int d = getDecimationFactor(S);
    const int n = numCoefficients(S);
    const int icCount = GetRTPNumElements(S, RTP_IC);

    // One value for every output element, or one per input element. An empty
    // initial condition has none to give.
    if (icCount <= 0 || (icCount > 1 && icCount != int64_t(shape.inRows) * shape.inCols)) {
        dspError(S, dsp::system::outBufIntCondWrongDims());
        return;
    }
    const int phase = phaseOffset(S, d);
    const bool tapDelay = isTapDelayAlgorithm(S);
    const int l = n / d;

    if (tapDelay) setIndex<int32_t>(S, DW_TAP_DELAY_INDEX, phase);
    setIndex<int32_t>(S, DW_OUT_IDX, 0);
    setIndex<int32_t>(S, DW_PHASE_IDX, tapDelay ? (d - 1 + phase) % d : 0);
    if (!isSampleSet(d, shape.inFrameSize)) {
        // Both selectors name the second half, so a read-out returns the
        // half its own step has just filled; a multirate block (multitasking,
        // or frame based) fills the first half first and reads out one frame
        // behind, the initial conditions first.
        const bool behind = multirate && (multitasking || shape.frameBased);
        setIndex<uint8_t>(S, getReadBufIdxIndex(S), 1);
        setIndex<uint8_t>(S, getWrtBufIdxIndex(S), behind ? 0 : 1);
    }
    // The first group reads its coefficient row from the start, as every
    // later one does: CoeffIdx = PhaseIdx * L, which is (N - L + phase * L)
    // mod N when D divides N. For other N that formula starts the first
    // group inside a row, and the first output misses the filter.
    const int64_t coeffIdx = tapDelay ? int64_t((d - 1 + phase) % d) * l : 0;
    setIndex<int32_t>(S, DW_COEFF_IDX, static_cast<int32_t>(coeffIdx));

    zeroDWork(S, DW_OUT_BUFF);
    zeroDWork(S, DW_SUMS);
    if (!isOneTapPolyphase(S)) zeroDWork(S, DW_STATES_BUFF);

    if (multirate && shape.inFrameSize >= 2) {
        // The second half of OutBuff is what the first read-out returns.
        const int outWidth = shape.outRows * shape.outCols;
        const int elementBytes = ssGetDataTypeSize(S, ssGetOutputPortDataType(S, 0)) *
                                 (ssGetOutputPortComplexSignal(S, 0) == 1 ? 2 : 1);
        char* second = static_cast<char*>(ssGetDWork(S, DW_OUT_BUFF)) + size_t(outWidth) * size_t(elementBytes);
        const void* values = GetRTPDataPtr(S, RTP_IC);
        if (icCount > 1)
            std::memcpy(second, values, size_t(outWidth) * size_t(elementBytes));
        else
            TQDSP_CopyScalarICs(second, values, outWidth, elementBytes);
    }
}

// ---- Code-generation settings ---------------------------------------------------------------

BLOCK_EXPORT void mdlQGW(SysObjAdaptorSFun* S) {
    const int32_t factor = getDecimationFactor(S);
    const uint8_t algorithm = static_cast<uint8_t>(getFirDnAlgorithm(S));
    const uint8_t frameBased = isFrameBased(S) ? 1 : 0;
    if (!ssWriteQGWParamSettings(S, 3, 6, "DFACTOR", &factor, SS_INT32, 6, "INFRAMEBASED", &frameBased, SS_INT8, 6,
                                 "FIRDNALGO", &algorithm, SS_INT8))
        return;
    if (!isInputPortFixpt(S, 0)) return;

    const double rounding = fxpRoundingFromPopup(paramTruncated(S, PRM_ROUNDING));
    const double saturation = paramTruncated(S, PRM_OVERFLOW) - 1;
    if (!ssWriteQGWNameValuePair(S, 3, "FixPtRoundingMode", &rounding, 0) ||
        !ssWriteQGWNameValuePair(S, 3, "FixPtSaturationMode", &saturation, 0))
        dspError(S, dspshared::system::errorWritingSettings());  // and goes on
    if (!writeTypePair(S, "CFF_DATA_TYPE", GetRTPDTypeId(S, RTP_FILT))) return;
    const FixptLengths product = getProdOutLengths(S);
    if (errorPending(S)) return;
    if (!writeTypePair(S, "PROD_DATA_TYPE", fixptDataType(S, product))) return;
    const FixptLengths accum = getAccumLengths(S);
    if (errorPending(S)) return;
    const int32_t accumType = fixptDataType(S, accum);
    if (!writeTypePair(S, "ACC_DATA_TYPE", accumType)) return;
    writeTypePair(S, "POLYACC_DATA_TYPE", accumType);
}

// ---- Simulation and termination ---------------------------------------------------------------

BLOCK_EXPORT void mdlStart(SysObjAdaptorSFun* S) { decim::startFirDnSimulation(S); }

BLOCK_EXPORT void mdlOutputs(SysObjAdaptorSFun* S, int tid) { multiRateBlockOutputs(S, tid); }

BLOCK_EXPORT void mdlTerminate(SysObjAdaptorSFun* S) { filterBlockTerminate(S); }
