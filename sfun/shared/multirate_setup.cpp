/*
 * Declares the two ports of the multirate FIR blocks with every attribute left to propagation,
 * checks their fixed-point and filter-object dialog settings, and propagates complexity between
 * input and output. The checks report through the block's error status and stop at the first
 * failure. The complexity callbacks fill in whichever port is still open (-1). They then check
 * that complex coefficients or a complex input give a complex output, and that anything else gives
 * a real one.
 */
#include "multirate_setup.h"

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "filter_block.h"
#include "multirate_filter.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace fragment = dspshared::systemmessagefragment;

// Unlike paramTruncated, this opens the parameter through dspParam, which reports an unreadable
// parameter under the given message fragment.
int readFirstSetting(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& frag) {
    dspParam p(S, PRODUCT_PREFIX_0, index, frag);
    if (!p.isValid() || p->getNumberOfElements() == 0) return 0;
    return settingFromDouble(p->getRealValueAsDouble(0));
}

bool declareMultirateFirPorts(SysObjAdaptorSFun* S, int outputOptimOpts, int outputMin, int outputMax) {
    if (!ssSetNumInputPorts(S, 1)) return false;
    if (!ssSetInputPortDimensionInfo(S, 0, getDefaultDimensionInfo())) return false;
    // A value of -1 leaves frame data, complexity and sample time to propagation. The complexity
    // callbacks test for this -1 to find an open port.
    ssSetInputPortFrameData(S, 0, -1);
    ssSetInputPortComplexSignal(S, 0, -1);
    ssSetInputPortSampleTime(S, 0, -1.0);
    ssSetInputPortDataType(S, 0, DYNAMICALLY_TYPED);
    ssSetInputPortDirectFeedThrough(S, 0, 1);
    ssSetInputPortOptimOpts(S, 0, 1);
    ssSetInputPortOverWritable(S, 0, 0);
    ssSetInputPortRequiredContiguous(S, 0, 1);

    if (!ssSetNumOutputPorts(S, 1)) return false;
    if (!ssSetOutputPortDimensionInfo(S, 0, getDefaultDimensionInfo())) return false;
    ssSetOutputPortFrameData(S, 0, -1);
    ssSetOutputPortComplexSignal(S, 0, -1);
    ssSetOutputPortSampleTime(S, 0, -1.0);
    ssSetOutputPortDataType(S, 0, DYNAMICALLY_TYPED);
    ssSetOutputPortOptimOpts(S, 0, outputOptimOpts);
    ssRegisterOutputPortMinMaxPrmIndices(S, 0, outputMin, outputMax);
    return true;
}

bool checkFilterObjectSettings(SysObjAdaptorSFun* S, int coeffSource, int arithmetic, int wordLength,
                               int fracLength) {
    // Coefficient source 2 is treated as the filter-object source.
    if (paramTruncated(S, coeffSource) != 2) return true;  // coefficients from the dialog
    // The popup is validated before it is read, so the comparison below only ever sees a checked
    // setting.
    if (!dspIsPopupParamValid(S, arithmetic, 0, 2)) return false;
    if (readFirstSetting(S, arithmetic, fragment::mapBlkFilterObjectArithmetic()) != 2) return true;  // not fixed point
    dspParamCheckerID checker;
    checker.classId = vxDOUBLE_CLASS;
    checker.realOnly = true;
    checker.dims = dspParamCheckerID::SCALAR;
    checker.values = dspParamCheckerID::INTEGER_VALUES;
    // The word length must be a real integer scalar from 2 to 128.
    checker.lower = {true, 2.0, true};
    checker.upper = {true, 128.0, true};
    if (!checker.check(S, wordLength, fragment::mapBlkFilterObjectInputWordlength(), PARAM_REPORT_ERROR,
                       PARAM_CHECK_CONDITION_0))
        return false;
    // The same checker, with its bounds cleared, then checks the fraction length as a real integer
    // scalar.
    checker.lower = {};
    checker.upper = {};
    return checker.check(S, fracLength, fragment::mapBlkFilterObjectInputFractionLength(), PARAM_REPORT_ERROR,
                         PARAM_CHECK_CONDITION_0);
}

void checkMultirateFixptSettings(SysObjAdaptorSFun* S, const MultirateFixptLayout& p) {
    struct Role {
        int mode, wordLength, fracLength;
        RoleArgFn arg;
    };
    const Role roles[] = {
        {p.coeffMode, p.coeffWordLength, p.coeffFracLength, roleArgFirstCoefficient},
        {p.prodMode, p.prodWordLength, p.prodFracLength, roleArgProductOutput},
        {p.accumMode, p.accumWordLength, p.accumFracLength, roleArgAccumulator},
        {p.outputMode, p.outputWordLength, p.outputFracLength, roleArgOutput},
    };
    dspParamCheckerID fracLengths = dspGetFracLengthChecker(PRODUCT_PREFIX_0);
    // Fetching the fraction-length checker can itself report an error, so the status is checked
    // before any role is looked at.
    if (ssGetErrorStatus(S)) return;
    dspParamCheckerID wordLengths = dspGetWordLengthChecker(PRODUCT_PREFIX_0, 2, 128);
    for (const Role& r : roles) {
        // An invalid mode ends the checks before that role's lengths are read.
        if (!dspIsPopupParamValid(S, r.mode, -2, 5)) return;
        checkFixptSetting(S, wordLengths, fracLengths, r.mode, r.wordLength, r.fracLength, r.arg);
        if (ssGetErrorStatus(S)) return;
    }
    // Overflow is checked only after rounding passes, so at most one of the two is reported.
    if (dspIsPopupParamValid(S, p.rounding, 1, 7)) dspIsPopupParamValid(S, p.overflow, 1, 2);
}

namespace {

void checkOutputComplexity(SysObjAdaptorSFun* S, bool coeffsComplex) {
    // For example, real coefficients with a real input require 0, and an output already set to
    // complex is then reported.
    const int required = coeffsComplex || ssGetInputPortComplexSignal(S, 0) == 1 ? 1 : 0;
    if (ssGetOutputPortComplexSignal(S, 0) != required) dspError(S, dsp::system::outNotCmpxWhenInFiltCmpx());
}

}  // namespace

void setMultirateInputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity, bool coeffsComplex) {
    ssSetInputPortComplexSignal(S, port, complexity);
    // Complex unsigned fixed point is refused before the output is touched.
    if (isInputPortUnsignedFixpt(S, 0) && complexity == 1) {
        dspError(S, dspshared::system::unsgnFixptNotReal());
        return;
    }
    // An open output becomes complex when the coefficients are complex, and otherwise takes the
    // input's complexity, so the check below passes for it.
    if (ssGetOutputPortComplexSignal(S, 0) == -1) ssSetOutputPortComplexSignal(S, 0, coeffsComplex ? 1 : complexity);
    checkOutputComplexity(S, coeffsComplex);
}

void setMultirateOutputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity, bool coeffsComplex) {
    ssSetOutputPortComplexSignal(S, port, complexity);
    // With complex coefficients the input stays open, because a complex output then says nothing
    // about the input's complexity.
    if (ssGetInputPortComplexSignal(S, 0) == -1 && !coeffsComplex) ssSetInputPortComplexSignal(S, 0, complexity);
    checkOutputComplexity(S, coeffsComplex);
}
