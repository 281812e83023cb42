// interpblock: the FIR interpolation block. This file holds its set-up,
// parameter checks, port propagation, sample times and data-type
// propagation; the settings and the fixed-point data-type rules live in
// interp/.
//
// A failure is reported by building the message object named after its
// identifier and passing it to dspError; the callback then returns.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_framework.h"
#include "block_services.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "filter_block.h"
#include "fixpt.h"
#include "interp/interp_settings.h"
#include "interp/upfir_record.h"
#include "multirate_filter.h"
#include "multirate_setup.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

namespace fragment = dspshared::systemmessagefragment;

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// ---- Parameter checks -------------------------------------------------------------------

bool check(SysObjAdaptorSFun* S, dspParamCheckerID& checker, int index, const resource_core::BaseMsgID& frag) {
    return checker.check(S, index, frag, PARAM_REPORT_ERROR, PARAM_CHECK_CONDITION_0);
}

void checkParameters(SysObjAdaptorSFun* S) {
    if (!dspIsPopupParamValid(S, PRM_COEFF_SOURCE, 1, 2) || !dspIsPopupParamValid(S, PRM_RATE_OPTION, 1, 2) ||
        !dspIsPopupParamValid(S, PRM_INPUT_PROCESSING, 1, 3))
        return;

    dspParamCheckerID factorChecker;
    factorChecker.classId = vxDOUBLE_CLASS;
    factorChecker.realOnly = true;
    factorChecker.dims = dspParamCheckerID::SCALAR;
    factorChecker.values = dspParamCheckerID::INTEGER_VALUES;
    factorChecker.lower = {true, 0.0, false};
    if (!check(S, factorChecker, PRM_INTERP_FACTOR, fragment::mapBlkInterpolationFactor())) return;

    dspParamCheckerID valuesChecker;  // the coefficients and the initial conditions
    valuesChecker.classId = vxDOUBLE_CLASS;
    if (!check(S, valuesChecker, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients())) return;
    if (!check(S, valuesChecker, PRM_OUTPUT_IC, fragment::mapBlkOutputBufferInitialConditions())) return;

    if (!checkFilterObjectSettings(S, PRM_COEFF_SOURCE, PRM_FILTOBJ_ARITHMETIC, PRM_FILTOBJ_WORD_LENGTH,
                                   PRM_FILTOBJ_FRAC_LENGTH))
        return;
    checkMultirateFixptSettings(S, kInterpFixpt);
}

// ---- Propagation ------------------------------------------------------------------------

// Single rate allowed: the rate option is 1, or L is 1.
bool singleRateAllowed(SysObjAdaptorSFun* S) { return isSingleRateOption(S) || getInterpolationFactor(S) == 1; }

// Input sample time over output sample time: 1 for the single-rate option,
// L otherwise (as given: a whole number past the int range too).
double rateFactor(SysObjAdaptorSFun* S) {
    return isSingleRateOption(S) ? 1.0 : paramValue(S, PRM_INTERP_FACTOR);
}

void setPortSampleTime(SysObjAdaptorSFun* S, bool input, double period, double offset) {
    (input ? ssSetInputPortSampleTime : ssSetOutputPortSampleTime)(S, 0, period);
    (input ? ssSetInputPortOffsetTime : ssSetOutputPortOffsetTime)(S, 0, offset);
}

// The time offered to one port is that port's; the other port, while still
// open, takes it at its own rate. A triggered or asynchronous time passes
// unchanged, and only where single rate is allowed.
void propagateSampleTime(SysObjAdaptorSFun* S, bool input, double period, double offset) {
    const double factor = rateFactor(S);
    if (period == 0.0 && factor != 1.0) {
        dspError(S, dspshared::system::sampTimeNotDiscreteNonConst());
        return;
    }
    const bool triggered = ssSampleAndOffsetAreTriggeredOrAsync(period, offset);
    if (triggered && !singleRateAllowed(S)) {
        dspError(S, dsp::system::multirateNotAllowed());
        return;
    }
    setPortSampleTime(S, input, period, offset);
    const double other = input ? ssGetOutputPortSampleTime(S, 0) : ssGetInputPortSampleTime(S, 0);
    if (other != -1.0) return;
    setPortSampleTime(S, !input, triggered ? period : input ? period / factor : period * factor, offset);
}

// Port 0 of `rows` rows and, for a record of more than one dimension, the
// record's columns.
void setPortRows(SysObjAdaptorSFun* S, bool input, int rows, const DimsInfo_tag* like) {
    if (like->numDims > 1) {
        const int cols = like->dims[1];
        input ? ssSetInputPortMatrixDimensions(S, 0, rows, cols) : ssSetOutputPortMatrixDimensions(S, 0, rows, cols);
    } else {
        input ? ssSetInputPortVectorDimension(S, 0, rows) : ssSetOutputPortVectorDimension(S, 0, rows);
    }
}

}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

BLOCK_EXPORT void mdlInitializeSizes(SysObjAdaptorSFun* S) {
    if (!registerSFunctionParams(S, PRM_COUNT)) return;
    ssSetQGWCG(S, 1);
    ssSetModelReferenceSampleTimeInheritanceRule(S, 1);
    ssSetSimStateCompliance(S, 1);
    // Every parameter but the coefficients, which stay tunable.
    for (int i : {int(PRM_COEFF_SOURCE), int(PRM_FILTOBJ_ARITHMETIC), int(PRM_FILTOBJ_WORD_LENGTH), int(PRM_FILTOBJ_FRAC_LENGTH),
                  int(PRM_INTERP_FACTOR), int(PRM_RATE_OPTION), PRM_INPUT_PROCESSING, int(PRM_OUTPUT_IC)})
        ssSetSFcnParamTunable(S, i, 0);
    for (int i = PRM_COEFF_MIN; i < PRM_COUNT; ++i) ssSetSFcnParamTunable(S, i, 0);
    ssSetNumSampleTimes(S, -1);  // port-based

    if (!declareMultirateFirPorts(S, 1, PRM_OUTPUT_MIN, PRM_OUTPUT_MAX)) return;

    if (!ssSetNumDWork(S, -1)) return;  // laid out in mdlSetWorkWidths
    dspEnableQGW33PlusCodeGen(S);
    ssSetOptions(S, 0x25280002);
    ssSetUserData(S, nullptr);
}

BLOCK_EXPORT void mdlCheckParameters(SysObjAdaptorSFun* S) { checkParameters(S); }

// ---- Propagation ----------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortFrameData(SysObjAdaptorSFun* S, int port, int frame) {
    ssSetInputPortFrameData(S, port, frame);
    ssSetOutputPortFrameData(S, 0, frame);
    // Single-rate operation stretches frames: it needs frame-based processing.
    if (ssGetInputPortConnected(S, 0) && ssGetOutputPortConnected(S, 0) && !isFrameBased(S) &&
        isSingleRateOption(S))
        dspError(S, dsp::system::maintainRateNotSupported());
}

BLOCK_EXPORT void mdlSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (!ssSetInputPortDimensionInfo(S, port, info)) return;
    const int rows = info->numDims >= 1 ? info->dims[0] : 0;
    const bool singleRate = isSingleRateOption(S);
    // At one rate the output frame is L input frames: one too large for a
    // port is refused with the factor that makes it so, read as given (a
    // whole number past the int range too).
    if (singleRate && rows > 0) {
        std::vector<double> sizes = {paramValue(S, PRM_INTERP_FACTOR) * rows};
        if (info->numDims > 1) sizes.push_back(info->dims[1]);
        const dsp::system::outNotInFrameXInterp tooLarge;
        if (!dspSizeFits(S, "output 1", sizes, PRM_INTERP_FACTOR, fragment::mapBlkInterpolationFactor(), &tooLarge))
            return;
    }
    const int64_t outRows = singleRate ? int64_t(getInterpolationFactor(S)) * rows : rows;
    const bool known = ssGetOutputPortWidth(S, 0) != -1;
    if (known && ssGetOutputPortDimensionSize(S, 0, 0) != outRows) {
        if (singleRate)
            dspError(S, dsp::system::outNotInFrameXInterp());
        else
            dspError(S, dsp::system::inOutFrameSizDiff());
        return;
    }
    if (!known) setPortRows(S, false, static_cast<int>(outRows), info);
}

BLOCK_EXPORT void mdlSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (!ssSetOutputPortDimensionInfo(S, port, info)) return;
    const int rows = info->numDims >= 1 ? info->dims[0] : 0;
    const bool singleRate = isSingleRateOption(S);
    int inRows = rows;
    if (singleRate) {
        // The output frame is L input frames: an output whose rows are not a
        // multiple of L matches no input.
        const int l = getInterpolationFactor(S);
        if (l < 1 || rows % l != 0) {
            dspError(S, dsp::system::inNotOutFrameDInterp());
            return;
        }
        inRows = rows / l;
    }
    if (ssGetInputPortWidth(S, 0) != -1) {
        if (ssGetInputPortDimensionSize(S, 0, 0) == inRows) return;
        if (singleRate)
            dspError(S, dsp::system::inNotOutFrameDInterp());
        else
            dspError(S, dsp::system::inOutFrameSizDiff());
        return;
    }
    setPortRows(S, true, inRows, info);
}

BLOCK_EXPORT void mdlSetInputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity) {
    setMultirateInputPortComplexSignal(S, port, complexity, coefficientsComplex(S));
}

BLOCK_EXPORT void mdlSetOutputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity) {
    setMultirateOutputPortComplexSignal(S, port, complexity, coefficientsComplex(S));
}

BLOCK_EXPORT void mdlSetInputPortSampleTime(SysObjAdaptorSFun* S, int, double period, double offset) {
    propagateSampleTime(S, true, period, offset);
}

BLOCK_EXPORT void mdlSetOutputPortSampleTime(SysObjAdaptorSFun* S, int, double period, double offset) {
    propagateSampleTime(S, false, period, offset);
}

// ---- Data types -------------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortDataType(SysObjAdaptorSFun* S, int port, int dtype) {
    setMultirateInputPortDataType(S, kInterpFixpt, port, dtype);
}

BLOCK_EXPORT void mdlSetOutputPortDataType(SysObjAdaptorSFun* S, int port, int dtype) {
    setMultirateOutputPortDataType(S, kInterpFixpt, port, dtype);
}

// ---- Run-time parameters, work vectors and initial conditions --------------------------------

BLOCK_EXPORT void mdlSetWorkWidths(SysObjAdaptorSFun* S) {
    InterpSetup r;
    getInterpSetup(S, r);
    const bool multirate = isMultirate(S);
    const int outType = ssGetOutputPortDataType(S, 0), inType = ssGetInputPortDataType(S, 0);
    const int processing = getInputProcessingMode(S);
    const bool multirateOption = paramValue(S, PRM_RATE_OPTION) == 2.0;

    // The warning and the check read the input's own frame status: with
    // elements as channels the block never processes frames, but a
    // frame-based input is still refused.
    const bool inputFrames = ssGetInputPortFrameData(S, 0) == 1;
    if (processing == INHERITED_PROCESSING && !isInputScalar(S, 0) && (!inputFrames || multirateOption))
        ssSetWarnForFrameUpgrade(S);
    if (inputFrames && multirateOption && processing == ELEMENTS_AS_CHANNELS)
        dspError(S, dspshared::system::inNotSampForElemChan());  // and goes on

    if (isInputPortFixpt(S, 0) && paramTruncated(S, PRM_COEFF_SOURCE) == COEFFS_FROM_FILTER_OBJECT &&
        getFilterObjectArithmetic(S) == FILTER_OBJECT_FIXED_POINT) {
        const int64_t objectWordLength = getFilterObjectInputWordLength(S);
        const int64_t objectFracLength = getFilterObjectInputFracLength(S);
        const int64_t wordLength = dspGetInputPortWordLength(S, 0), fracLength = dspGetInputPortFracLength(S, 0);
        if (wordLength != objectWordLength) {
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
    if (isInputPortFixpt(S, 0)) {
        const FixptLengths c = getCoefLengths(S, largestCoefficient(S));
        coeffType = dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, static_cast<int>(c.wordLength), c.fracLength,
                                                     OVERRIDE_2);
    }
    ssRegDlgParamAsRunTimeParam(S, PRM_COEFFS, RTP_FILTER_COEFF, "FILTER_COEFF", coeffType);
    ssRegisterRunTimeParamMinMaxPrmIndices(S, RTP_FILTER_COEFF, PRM_COEFF_MIN, PRM_COEFF_MAX);

    {
        dspParam ic(S, PRM_OUTPUT_IC, "Initial condition");
        if (errorPending(S)) return;
        if (ssGetOutputPortComplexSignal(S, 0) != 1 && ic->isComplex()) {
            dspError(S, dsp::system::cpxOutBufInitCondNotAllow());
            return;
        }
    }
    ssRegDlgParamAsRunTimeParamFull(S, PRM_OUTPUT_IC, RTP_IC, "IC", outType, ssGetOutputPortComplexSignal(S, 0));

    // Widths beyond the int range cannot be declared.
    const int64_t tapWidth = int64_t(r.numChans) * r.polyphaseFiltLen;
    const int64_t outBuffWidth = int64_t(r.inWidth) * 2 * r.iFactor;
    if (tapWidth > INT_MAX) {
        dspError(S, dspshared::system::memoryAllocationFailed());
        return;
    }
    const dspshared::system::memoryAllocationFailed noRoom;
    if (multirate && !dspSizeFits(S, "work vector 'OutBuff'", {double(outBuffWidth)}, PRM_INTERP_FACTOR,
                                  fragment::mapBlkInterpolationFactor(), &noRoom))
        return;
    if (!ssSetNumDWork(S, multirate ? 5 : 2)) return;
    ssSetDWorkWidth(S, DW_TAP_DELAY_INDEX, 1);
    ssSetDWorkDataType(S, DW_TAP_DELAY_INDEX, SS_INT32);
    ssSetDWorkName(S, DW_TAP_DELAY_INDEX, "TapDelayIndex");
    ssSetDWorkComplexSignal(S, DW_TAP_DELAY_INDEX, 0);

    ssSetDWorkWidth(S, DW_TAP_DELAY_BUFF, static_cast<int>(tapWidth));
    ssSetDWorkDataType(S, DW_TAP_DELAY_BUFF, inType);
    ssSetDWorkName(S, DW_TAP_DELAY_BUFF, "TapDelayBuff");
    ssSetDWorkComplexSignal(S, DW_TAP_DELAY_BUFF, r.inComplex ? 1 : 0);
    if (ssGetDWorkDataType(S, DW_TAP_DELAY_BUFF) <= SS_BOOLEAN) ssSetDWorkUsedAsDState(S, DW_TAP_DELAY_BUFF, 1);

    if (multirate) {
        ssSetDWorkWidth(S, DW_OUT_BUFF, static_cast<int>(outBuffWidth));
        ssSetDWorkDataType(S, DW_OUT_BUFF, outType);
        ssSetDWorkName(S, DW_OUT_BUFF, "OutBuff");
        ssSetDWorkComplexSignal(S, DW_OUT_BUFF, r.inComplex || r.coefComplex ? 1 : 0);

        ssSetDWorkWidth(S, DW_WRT_BUF_IDX, 1);
        ssSetDWorkDataType(S, DW_WRT_BUF_IDX, SS_BOOLEAN);
        ssSetDWorkName(S, DW_WRT_BUF_IDX, "wrtBufIdx");
        ssSetDWorkComplexSignal(S, DW_WRT_BUF_IDX, 0);

        ssSetDWorkWidth(S, DW_READ_IDX, 1);
        ssSetDWorkDataType(S, DW_READ_IDX, SS_INT32);
        ssSetDWorkName(S, DW_READ_IDX, "ReadIdx");
        ssSetDWorkComplexSignal(S, DW_READ_IDX, 0);
    }
    ssSupportsMultipleExecInstances(S, true);
    createUpFIRSFcnCache(S);
}

BLOCK_EXPORT void mdlInitializeConditions(SysObjAdaptorSFun* S) {
    InterpSetup r;
    getInterpSetup(S, r);
    TQDSP_CopyScalarICs(ssGetDWork(S, DW_TAP_DELAY_BUFF), r.inZero, r.polyphaseFiltLen * r.numChans,
                        r.inElemBytes);
    *static_cast<int32_t*>(ssGetDWork(S, DW_TAP_DELAY_INDEX)) = 0;
    if (isSingleRateOption(S) || getInterpolationFactor(S) == 1) return;

    *static_cast<uint8_t*>(ssGetDWork(S, DW_WRT_BUF_IDX)) = 0;
    char* outBuff = static_cast<char*>(ssGetDWork(S, DW_OUT_BUFF));
    TQDSP_CopyScalarICs(outBuff, r.outZero, ssGetDWorkWidth(S, DW_OUT_BUFF), r.outElemBytes);
    int32_t& readIdx = *static_cast<int32_t*>(ssGetDWork(S, DW_READ_IDX));
    if (!(r.isBlockMultiRate && r.isModelMultiTasking)) {
        readIdx = 0;
        return;
    }
    // Multitasking: the first read-outs return the second half, loaded with
    // the initial conditions, while the first input frame fills the first.
    const int32_t half = r.inWidth * r.iFactor;
    readIdx = r.numChans > 0 ? half / r.numChans : 0;
    // One value for every element of a half, or one for all. An empty
    // initial condition has none to give.
    if (r.numIC < 1 || (r.numIC > 1 && r.numIC != half)) {
        dspError(S, dsp::system::outBufIntCondWrongDims());
        return;
    }
    const void* values = GetRTPDataPtr(S, RTP_IC);
    char* second = outBuff + size_t(half) * size_t(r.outElemBytes);
    const int count = r.iFactor * r.numChans * r.outFrameSize;
    if (r.numIC < 2)
        TQDSP_CopyScalarICs(second, values, count, r.outElemBytes);
    else
        std::memcpy(second, values, size_t(count) * size_t(r.outElemBytes));
}

// ---- Run time -----------------------------------------------------------------------------------

BLOCK_EXPORT void mdlStart(SysObjAdaptorSFun* S) {
    if (UpFIRUserData* r = upFIRUserData(S))
        if (r->cache) r->cache->start(S);
}

namespace {

// An output hit of a multirate block: one output frame per channel from
// OutBuff at ReadIdx, which walks both halves channel run by channel run.
void readOut(SysObjAdaptorSFun* S, const UpFIRUserData& u) {
    int32_t& r = *static_cast<int32_t*>(ssGetDWork(S, DW_READ_IDX));
    const char* base = static_cast<const char*>(ssGetDWork(S, DW_OUT_BUFF)) +
                       (r < u.chanBuffLen ? 0 : u.secondHalfSkipBytes) + size_t(r) * size_t(u.outElemBytes);
    char* out = static_cast<char*>(ssGetOutputPortSignal(S, 0));
    // An empty frame (no input rows) has no buffer to copy from.
    for (int32_t c = 0; c < u.numChans && u.outFrameBytes > 0; ++c)
        std::memcpy(out + size_t(c) * size_t(u.outFrameBytes), base + size_t(c) * size_t(u.chanBuffBytes),
                    size_t(u.outFrameBytes));
    r += u.outFrameSize;
    if (r >= u.readIdxWrap) r = 0;
}

}  // namespace

// Single rate: one step per call. Multirate: the input hit filters a frame
// into the write half of OutBuff, then the output hit of the same call reads
// one frame out.
BLOCK_EXPORT void mdlOutputs(SysObjAdaptorSFun* S, int tid) {
    const UpFIRUserData* u = upFIRUserData(S);
    if (!u || !u->cache) return;
    if (ssGetNumSampleTimes(S) < 2) {
        u->cache->outputs();
        return;
    }
    if (ssIsSampleHit(S, ssGetInputPortSampleTimeIndex(S, 0), tid)) u->cache->outputs();
    if (ssIsSampleHit(S, ssGetOutputPortSampleTimeIndex(S, 0), tid)) readOut(S, *u);
}

// Deletes the object and frees the record.
BLOCK_EXPORT void mdlTerminate(SysObjAdaptorSFun* S) {
    UpFIRUserData* u = upFIRUserData(S);
    if (!u) return;
    delete u->cache;
    kdFree(u);
    ssSetUserData(S, nullptr);
}
