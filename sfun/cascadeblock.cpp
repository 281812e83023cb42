// cascadeblock: the biquad filter block, a cascade of M second-order
// sections in one of four direct forms. This file holds its callbacks:
// set-up, parameter checks, port propagation (dimensions, frames,
// complexity, data types), sample times, run-time parameters, work vectors,
// initial conditions, start, outputs, termination and code generation. The
// settings it reads live in biquad/block_settings.h, the simulation objects
// in biquad/simulation.h, the code generator in shared/biquad_code_generator.h.
//
// A failure is reported by building the message object named after its
// identifier and passing it to dspError; the callback then returns.
#include <cmath>

#include "biquad/block_settings.h"
#include "shared/biquad_code_generator.h"
#include "biquad/simulation.h"
#include "block_framework.h"
#include "block_services.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "filter_block.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace fragment = dspshared::systemmessagefragment;

namespace {

const unsigned kSupportedTypes = 0x2257;  // double, single, int8, int16, int32, signed fixed point

// ---- Parameter checks -----------------------------------------------------------------------

// The host's checker settings for the dialog's numeric parameters: double,
// finite values; the scale values also a vector.
dspParamCheckerID plainChecker()
{
    // The checker accepts only finite double values. The vector checker below builds on it, so the
    // scale values get these same rules plus a vector shape.
    dspParamCheckerID c;
    c.classId = vxDOUBLE_CLASS;
    c.values = dspParamCheckerID::FINITE_VALUES;
    return c;
}

dspParamCheckerID vectorChecker()
{
    dspParamCheckerID c = plainChecker();
    c.dims = dspParamCheckerID::VECTOR;
    return c;
}

// A missing parameter counts as empty too, so the analysis exemption in checkParameters covers
// both an absent and an empty coefficient matrix or scale-value vector.
bool emptyParam(SysObjAdaptorSFun* S, int index)
{
    const vxArray* a = ssGetSFcnParam(S, index);
    return !a || vxIsEmpty(a);
}

// A mode of parameters 15, 16 and 21: one real, non-sparse double that is
// finite, whole and from 1 to 3.
bool isValidModeValue(SysObjAdaptorSFun* S, int index)
{
    const vxArray* a = ssGetSFcnParam(S, index);
    // The checks fail in this order: not present, not double, complex, sparse, then not exactly
    // one element. The value itself is tested only once the array passes all of them.
    if (!a || !vxIsDouble(a) || vxIsComplex(a) || vxIsSparse(a) || vxGetNumberOfElements(a) != 1) return false;
    const double v = vxGetScalar(a);
    // The comparison with floor rejects fractions. For example, 2.0 passes, while 2.5, 0 and 4
    // fail.
    return std::isfinite(v) && v == std::floor(v) && v >= 1.0 && v <= 3.0;
}

// Answer-only check of one length parameter; reports msg when it fails.
bool checkLength(SysObjAdaptorSFun* S, dspParamCheckerID& checker, int index, const resource_core::BaseMsgID& name,
                 const resource_core::BaseMsgID& msg)
{
    // Because the checker is asked in answer-only mode, it reports nothing itself. The caller's
    // msg is the one error the user sees for this length.
    if (checker.check(S, index, name, PARAM_ANSWER_ONLY, PARAM_CHECK_CONDITION_0)) return true;
    dspError(S, msg);
    return false;
}

bool checkSectionIOSettings(SysObjAdaptorSFun* S, dspParamCheckerID& wordLength, dspParamCheckerID& fracLength)
{
    // The input mode is validated before the output mode, so fromDialog below only reads mode
    // values that are whole and from 1 to 3.
    if (!isValidModeValue(S, PRM_SECIN_MODE)) {
        dspError(S, dsp::system::secInModeArgNotValid());
        return false;
    }
    if (!isValidModeValue(S, PRM_SECOUT_MODE)) {
        dspError(S, dsp::system::secOutModeArgNotValid());
        return false;
    }
    // Modes 2 and 3 take their lengths from the dialog.
    auto fromDialog = [&](int modeIndex) {
        const int mode = dialogSetting(S, modeIndex);
        return mode == 2 || mode == 3;
    };
    // The input section lengths are checked only in modes 2 and 3, word length before fraction
    // length. Any failure stops the check before the output section settings.
    if (fromDialog(PRM_SECIN_MODE) &&
        (!checkLength(S, wordLength, PRM_SECIN_WL, fragment::mapBlkStageInputWordLength(),
                      dsp::system::stageInWordLenOutRange()) ||
         !checkLength(S, fracLength, PRM_SECIN_FL, fragment::mapBlkStageInputFracLength(),
                      dsp::system::sectionInFracLenNotInt())))
        return false;
    // Mode 1 for the section output passes without reading its word and fraction lengths.
    return !fromDialog(PRM_SECOUT_MODE) ||
           (checkLength(S, wordLength, PRM_SECOUT_WL, fragment::mapBlkStageOutputWordLength(),
                        dsp::system::sectOutWordLenOutRange()) &&
            checkLength(S, fracLength, PRM_SECOUT_FL, fragment::mapBlkStageOutputFracLength(),
                        dsp::system::sectionOutFracLenNotInt()));
}

bool checkMultiplicandSettings(SysObjAdaptorSFun* S, dspParamCheckerID& wordLength, dspParamCheckerID& fracLength)
{
    if (!isValidModeValue(S, PRM_MULT_MODE)) {
        dspError(S, dsp::system::invalidTapSumMode());
        return false;
    }
    const int mode = dialogSetting(S, PRM_MULT_MODE);
    // Only multiplicand modes 2 and 3 carry dialog lengths. Unlike the section settings, the
    // fraction length here is checked before the word length.
    if (mode != 2 && mode != 3) return true;
    return checkLength(S, fracLength, PRM_MULT_FL, fragment::mapBlkMultiplicandFracLength(),
                       dsp::system::multFracLenNotInt()) &&
           checkLength(S, wordLength, PRM_MULT_WL, fragment::mapBlkMultiplicandWordLength(),
                       dsp::system::multWordLenOutRange());
}

// The coefficient values of the dialog: an M x 6 matrix with M >= 1, 1 or
// M + 1 scale values, and a non-zero a0 in every section.
bool checkCoefficientValues(SysObjAdaptorSFun* S)
{
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, fragment::mapBlkSosMatrix());
    // Building either dspParam can itself report an error, so the error status is tested after
    // each one as well as isValid.
    if (!sos.isValid() || ssGetErrorStatus(S)) return false;
    dspParam scale(S, PRODUCT_PREFIX_0, PRM_SCALE, fragment::mapBlkScaleValues());
    if (!scale.isValid() || ssGetErrorStatus(S)) return false;
    // The row count of the matrix is M, the number of sections.
    const int m = sos->getDimensions()[0];
    // A cascade needs a section: without one there is nothing to filter with.
    if (sos.getNumberOfColumns() != 6 || m < 1) {
        dspError(S, dsp::system::sosMatNotMx6());
        return false;
    }
    const int numScale = scale->getNumberOfElements();
    // For example, m = 2 sections accept 1 or 3 scale values and reject 2.
    if (numScale != 1 && numScale != m + 1) {
        dspError(S, dsp::system::scaleValNotScalarOrWrongLen());
        return false;
    }
    for (int k = 0; k < m; ++k)
        if (sos->getRealValueAsDouble(k + 3 * m) == 0.0) {
            dspError(S, dsp::system::leadDenomCoeffZero());
            return false;
        }
    return true;
}

void checkParameters(SysObjAdaptorSFun* S)
{
    // Both popups are validated before biquadStructure reads the structure. The structure must be
    // 0 to 3 and the input processing 1 to 3.
    if (!dspIsPopupParamValid(S, PRM_STRUCTURE, 0, 3) || !dspIsPopupParamValid(S, PRM_INPUT_PROCESSING, 1, 3)) return;
    const int structure = biquadStructure(S);

    dspParamCheckerID plain = plainChecker();
    auto check = [&](dspParamCheckerID& c, int index, const resource_core::BaseMsgID& name) {
        return c.check(S, index, name, PARAM_REPORT_ERROR, PARAM_CHECK_CONDITION_0);
    };
    if (isDirectFormI(structure)) {
        if (!check(plain, PRM_NUM_IC, fragment::mapBlkNumeratorInitialConditions()) ||
            !check(plain, PRM_DEN_IC, fragment::mapBlkDenominatorInitialConditions()))
            return;
    } else if (!check(plain, PRM_IC, fragment::mapBlkInitialConditions())) {
        return;
    }
    dspParamCheckerID vector = vectorChecker();
    if (!check(plain, PRM_SOS, fragment::mapBlkSosMatrix()) || !check(vector, PRM_SCALE, fragment::mapBlkScaleValues()))
        return;

    // In simulation mode 1, an empty matrix or scale vector skips the value checks. Coefficients
    // taken from ports skip them in every mode.
    const bool analysisWithoutValues = ssGetSimMode(S) == 1 && (emptyParam(S, PRM_SOS) || emptyParam(S, PRM_SCALE));
    if (!coefficientsFromPorts(S) && !analysisWithoutValues && !checkCoefficientValues(S)) return;

    // Word lengths are limited to 2 to 128 bits.
    dspParamCheckerID wordLength = dspGetWordLengthChecker(PRODUCT_PREFIX_0, 2, 128);
    dspParamCheckerID fracLength = dspGetFracLengthChecker(PRODUCT_PREFIX_0);
    if (ssGetErrorStatus(S)) return;
    // Each setting passes only if its mode popup is within -2 to 5, its word and fraction lengths
    // pass, and no error is pending. The first failure stops checkParameters.
    auto setting = [&](int mode, int wl, int fl, RoleArgFn role) {
        return dspIsPopupParamValid(S, mode, -2, 5) && checkFixptSetting(S, wordLength, fracLength, mode, wl, fl, role) &&
               !ssGetErrorStatus(S);
    };

    if (!setting(PRM_COEFF_MODE, PRM_COEFF_WL, PRM_NUM_COEFF_FL, roleArgFirstCoefficient)) return;
    // In coefficient mode 0 the word length is shared, but the denominator and the scale values
    // each have a fraction length of their own. Those two are checked here beyond the numerator's.
    if (dialogSetting(S, PRM_COEFF_MODE) == 0 &&
        (!checkLength(S, fracLength, PRM_DEN_COEFF_FL, fragment::mapBlkDenominatorFractionLength(),
                      dsp::system::denFracLenNotInt()) ||
         !checkLength(S, fracLength, PRM_SCALE_FL, fragment::mapBlkScaleValueFractionLength(),
                      dsp::system::scaleFracLenNotInt())))
        return;
    // The denominator fraction lengths of the product and the accumulator are checked in mode 0
    // before their full settings are checked further down.
    if (dialogSetting(S, PRM_PROD_MODE) == 0 &&
        !checkLength(S, fracLength, PRM_DEN_PROD_FL, fragment::mapBlkDenominatorProductOutputFractionLength(),
                     dsp::system::denProdOutFracLenNotInt()))
        return;
    if (dialogSetting(S, PRM_ACC_MODE) == 0 &&
        !checkLength(S, fracLength, PRM_DEN_ACC_FL, fragment::mapBlkDenominatorAccumulatorFractionLength(),
                     dsp::system::denAccFracLenNotInt()))
        return;
    if (!checkSectionIOSettings(S, wordLength, fracLength)) return;

    if (structure != BIQUAD_DF1) {
        if (!setting(PRM_STATE_MODE, PRM_STATE_WL, PRM_STATE_FL, roleArgState)) return;
        if (structure == BIQUAD_DF1T) {
            if (dialogSetting(S, PRM_STATE_MODE) == 0 &&
                !checkLength(S, fracLength, PRM_DEN_STATE_FL, fragment::mapBlkDenominatorStateFractionLength(),
                             dsp::system::denStateFracLenNotInt()))
                return;
            if (!checkMultiplicandSettings(S, wordLength, fracLength)) return;
        }
    }
    if (!setting(PRM_PROD_MODE, PRM_PROD_WL, PRM_NUM_PROD_FL, roleArgProductOutput) ||
        !setting(PRM_ACC_MODE, PRM_ACC_WL, PRM_NUM_ACC_FL, roleArgAccumulator) ||
        !setting(PRM_OUT_MODE, PRM_OUT_WL, PRM_OUT_FL, roleArgOutput))
        return;
    // Rounding must be 1 to 7 and overflow 1 or 2.
    if (!dspIsPopupParamValid(S, PRM_ROUNDING, 1, 7) || !dspIsPopupParamValid(S, PRM_OVERFLOW, 1, 2)) return;

    // This applies only to a filter object with arithmetic 2. The fraction length is checked only
    // after the word length passes, and as the last step its failure needs no early return.
    if (dialogSetting(S, PRM_COEFF_SOURCE) == COEFFS_FROM_FILTER_OBJECT && dialogSetting(S, PRM_DFILT_ARITH) == 2 &&
        checkLength(S, wordLength, PRM_DFILT_WL, fragment::mapBlkDfiltInputWordLength(),
                    dsp::system::dfiltInWordLenOutRange()))
        checkLength(S, fracLength, PRM_DFILT_FL, fragment::mapBlkDfiltInputFractionLength(),
                    dsp::system::dfiltInFracLenNotInt());
}

// ---- Propagation ------------------------------------------------------------------------------

// The size rule of the coefficient ports: numerator 3 x M, denominator
// 2 x M, scale values 1 x (M + 1), M >= 1. A fitting record on one port
// gives the others their dimensions.
void checkCoefficientPortDims(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info)
{
    const int rows = info->dims[0], cols = info->dims[1];
    // The scale port has one column more than there are sections. For example, a 1 x 4 scale
    // record gives 3 sections.
    const int numSections = port == IN_SCALE ? cols - 1 : cols;
    // Each port is checked against its own size rule, and any port with fewer than one section is
    // refused.
    if (port == IN_NUMERATOR && (rows != 3 || numSections < 1)) {
        dspError(S, dsp::system::biquadNumeratorWrongSize());
        return;
    }
    if (port == IN_DENOMINATOR && (rows != 2 || numSections < 1)) {
        dspError(S, dsp::system::biquadDenominatorWrongSize());
        return;
    }
    if (port == IN_SCALE && (rows != 1 || numSections < 1)) {
        dspError(S, dsp::system::biquadScaleValWrongSize());
        return;
    }
    // The other coefficient ports take rows 4 - p, so the port order fixes each one's row count.
    // Only the scale port gets M + 1 columns, and the first failed set stops the loop.
    for (int p = IN_NUMERATOR; p < ssGetNumInputPorts(S); ++p) {
        if (p == port) continue;
        if (!ssSetInputPortMatrixDimensions(S, p, 4 - p, p == IN_SCALE ? numSections + 1 : numSections)) return;
    }
}

// The numerator and denominator ports share one complexity.
void propagateCoefficientComplexity(SysObjAdaptorSFun* S, int port, int complexity)
{
    const int other = port == IN_NUMERATOR ? IN_DENOMINATOR : IN_NUMERATOR;
    // -1 means the other port's complexity is not yet known, so it takes this port's complexity. A
    // known but different complexity is an error.
    const int current = ssGetInputPortComplexSignal(S, other);
    if (current == -1)
        ssSetInputPortComplexSignal(S, other, complexity);
    else if (current != complexity)
        dspError(S, dsp::system::numDenomCplxtyDiffer());
}

// ---- Data types ----------------------------------------------------------------------------

// Whether a typed port holds a signed fixed-point type, and one of
// power-of-two slope and zero bias; reports the first failure.
bool isSignedPowTwoFixpt(SysObjAdaptorSFun* S, bool isInput, int port)
{
    const int type = isInput ? ssGetInputPortDataType(S, port) : ssGetOutputPortDataType(S, port);
    const bool fixpt = isInput ? isInputPortFixpt(S, port) : isOutputPortFixpt(S, port);
    // A signed status of 1 is required. A floating or unsigned type reports the input or the
    // output message, depending on which port is being checked.
    if (!fixpt || dspGetDataTypeSignedStatus(S, type) != 1) {
        if (isInput)
            dspError(S, dspshared::system::inputNotSignFixpt());
        else
            dspError(S, dspshared::system::outputNotSignFixpt());
        return false;
    }
    // Slope and bias are checked only after the type is known to be signed fixed point.
    if (!dspIsDataTypePowTwoSlopeZeroBias(S, type)) {
        dspError(S, dspshared::system::fixptNotPowTwoSlopeZeroBias());
        return false;
    }
    return true;
}

void reportCoefficientWordLengths(SysObjAdaptorSFun* S)
{
    if (coeffWordLengthsMismatch(S)) dspError(S, dsp::system::coeffWordLengthsDiffer());
}

void setOutputFromSetting(SysObjAdaptorSFun* S, const FixptLengths& l, int last)
{
    dspSetOutputPortFixpt(S, 0, static_cast<int>(l.wordLength), l.fracLength, SIGNED_STAT, OVERRIDE_2, last);
}
}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

BLOCK_EXPORT void mdlInitializeSizes(SysObjAdaptorSFun* S)
{
    // When parameter registration fails, nothing else is set up.
    if (!registerSFunctionParams(S, PRM_COUNT)) return;
    ssAllowSignalsWithMoreThan2D(S);
    const int numParams = ssGetSFcnParamsCount(S);
    ssSetModelReferenceSampleTimeInheritanceRule(S, 1);
    ssSetSimStateCompliance(S, 1);
    // Every dialog parameter is non-tunable.
    for (int i = 0; i < numParams; ++i) ssSetSFcnParamTunable(S, i, 0);

    // Output dimensions, frame data, data type and complexity all start undetermined and are fixed
    // by the propagation callbacks below.
    if (!ssSetNumOutputPorts(S, 1) || !ssSetOutputPortDimensionInfo(S, 0, getDefaultDimensionInfo())) return;
    ssSetOutputPortFrameData(S, 0, -1);
    ssSetOutputPortOptimOpts(S, 0, 2);
    ssSetOutputPortDataType(S, 0, DYNAMICALLY_TYPED);
    ssSetOutputPortComplexSignal(S, 0, -1);

    const int numInputs = biquadInputPortCount(S);
    if (!ssSetNumInputPorts(S, numInputs)) return;
    for (int p = 0; p < numInputs; ++p) {
        if (!ssSetInputPortDimensionInfo(S, p, getDefaultDimensionInfo())) return;
        ssSetInputPortFrameData(S, p, -1);
        // The scale values are fixed as real (0). Every other input's complexity is left to
        // propagation (-1).
        ssSetInputPortComplexSignal(S, p, p == IN_SCALE ? 0 : -1);
        ssSetInputPortDataType(S, p, DYNAMICALLY_TYPED);
        // Each input must be contiguous, has direct feedthrough and may not be overwritten by the
        // output.
        ssSetInputPortRequiredContiguous(S, p, 1);
        ssSetInputPortDirectFeedThrough(S, p, 1);
        ssSetInputPortOverWritable(S, p, 0);
        ssSetInputPortOptimOpts(S, p, 1);
    }

    ssSetNumSampleTimes(S, 1);
    // The user data stays null until start builds a simulation object. Any failure in start leaves
    // it null, which is what the output call relies on.
    ssSetUserData(S, nullptr);
    ssSetModelReferenceNormalModeSupport(S, 2);
    dspEnableQGW33PlusCodeGen(S);
    ssSetQGWCG(S, 1);
    ssSetOptions(S, 0x21280022);
}

BLOCK_EXPORT void mdlCheckParameters(SysObjAdaptorSFun* S) { checkParameters(S); }

BLOCK_EXPORT void mdlInitializeSampleTimes(SysObjAdaptorSFun* S)
{
    // The sample time is inherited (-1). A continuous result is refused later, in
    // mdlSetWorkWidths.
    ssSetSampleTime(S, 0, -1.0);
    ssSetOffsetTime(S, 0, 0.0);
}

// ---- Dimensions, frames, complexity ---------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info)
{
    if (!ssSetInputPortDimensionInfo(S, port, info)) return;
    // The signal input passes its dimensions to a still-dynamic output. Coefficient ports must be
    // 2-D and then size each other through checkCoefficientPortDims.
    if (port == IN_SIGNAL) {
        if (isOutputDynamicallySized(S, 0)) ssSetOutputPortDimensionInfo(S, 0, info);
        return;
    }
    if (!isInput2D(S, port)) {
        dspError(S, dspshared::system::inputNot2D());
        return;
    }
    checkCoefficientPortDims(S, port, info);
}

BLOCK_EXPORT void mdlSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info)
{
    // Back propagation: once the output's dimensions are set, they size a still-dynamic signal
    // input.
    if (ssSetOutputPortDimensionInfo(S, port, info) && isInputDynamicallySized(S, IN_SIGNAL))
        ssSetInputPortDimensionInfo(S, IN_SIGNAL, info);
}

BLOCK_EXPORT void mdlSetDefaultPortDimensionInfo(SysObjAdaptorSFun* S)
{
    if (isInputDynamicallySized(S, IN_SIGNAL)) {
        // The default signal is a 1 x 1 scalar, given to the output too when it is still dynamic.
        int dims[2] = {1, 1};
        const DimsInfo_tag scalar = {1, 2, dims};
        if (!ssSetInputPortDimensionInfo(S, IN_SIGNAL, &scalar)) return;
        if (isOutputDynamicallySized(S, 0) && !ssSetOutputPortDimensionInfo(S, 0, &scalar)) return;
    }
    const int numInputs = ssGetNumInputPorts(S);
    // Coefficient ports default to one section: numerator 3 x 1, denominator 2 x 1 and, when a
    // fourth port exists, scale values 1 x 2, which is M + 1 for M = 1.
    if (numInputs < 2 || !isInputDynamicallySized(S, IN_NUMERATOR)) return;
    if (!ssSetInputPortMatrixDimensions(S, IN_NUMERATOR, 3, 1) ||
        !ssSetInputPortMatrixDimensions(S, IN_DENOMINATOR, 2, 1))
        return;
    if (numInputs >= 4) ssSetInputPortMatrixDimensions(S, IN_SCALE, 1, 2);
}

BLOCK_EXPORT void mdlSetInputPortFrameData(SysObjAdaptorSFun* S, int port, int frame)
{
    ssSetInputPortFrameData(S, port, frame);
    if (port != IN_SIGNAL) return;
    ssSetOutputPortFrameData(S, 0, frame);
    // A frame value of 1 means frame-based input, which element-wise processing refuses.
    if (frame == 1 && dialogSetting(S, PRM_INPUT_PROCESSING) == PROCESS_ELEMENTS)
        dspError(S, dspshared::system::inNotSampForElemChan());
}

BLOCK_EXPORT void mdlSetInputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity)
{
    ssSetInputPortComplexSignal(S, port, complexity);
    if (coefficientsFromPorts(S)) {
        if (port != IN_SIGNAL) {
            propagateCoefficientComplexity(S, port, complexity);
            if (ssGetErrorStatus(S)) return;
        }
        // The output becomes complex if any input is complex, and real only when every input is
        // known real. For example, a real signal with a numerator of unknown complexity leaves the
        // output unset.
        bool anyComplex = false, allReal = true;
        for (int p = 0; p < ssGetNumInputPorts(S); ++p) {
            const int c = ssGetInputPortComplexSignal(S, p);
            anyComplex = anyComplex || c == 1;
            allReal = allReal && c == 0;
        }
        if (anyComplex) ssSetOutputPortComplexSignal(S, 0, 1);
        else if (allReal) ssSetOutputPortComplexSignal(S, 0, 0);
        return;
    }
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, fragment::mapBlkSosMatrix());
    if (!sos.isValid() || ssGetErrorStatus(S)) return;
    // With dialog coefficients, the output is complex when the coefficient matrix or this port is
    // complex.
    ssSetOutputPortComplexSignal(S, 0, sos->isComplex() || complexity == 1 ? 1 : 0);
}

BLOCK_EXPORT void mdlSetOutputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity)
{
    ssSetOutputPortComplexSignal(S, port, complexity);
    if (coefficientsFromPorts(S)) {
        if (complexity == 0) {
            // A real output needs real inputs (the scale values are real already).
            for (int p = IN_SIGNAL; p <= IN_DENOMINATOR; ++p) {
                const int c = ssGetInputPortComplexSignal(S, p);
                if (c == -1) {
                    ssSetInputPortComplexSignal(S, p, 0);
                } else if (c == 1) {
                    dspError(S, dspshared::system::inNotRealValOutRealVal());
                    return;
                }
            }
        } else if (ssGetInputPortComplexSignal(S, IN_NUMERATOR) != 1 &&
                   ssGetInputPortComplexSignal(S, IN_DENOMINATOR) != 1) {
            ssSetInputPortComplexSignal(S, IN_SIGNAL, 1);
        }
        return;
    }
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, fragment::mapBlkSosMatrix());
    if (!sos.isValid() || ssGetErrorStatus(S)) return;
    const int input = ssGetInputPortComplexSignal(S, IN_SIGNAL);
    if (complexity == 0) {
        // A real output fixes an undetermined input as real. It is still an error if the dialog
        // coefficients are complex.
        if (input == -1) {
            ssSetInputPortComplexSignal(S, IN_SIGNAL, 0);
            if (sos->isComplex()) dspError(S, dsp::system::coeffsNotRealVal());
        } else if (input == 1) {
            dspError(S, dspshared::system::inNotRealValOutRealVal());
        }
    } else if (input == -1 && !sos->isComplex()) {
        ssSetInputPortComplexSignal(S, IN_SIGNAL, 1);
    }
}

// ---- Data types -----------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetOutputPortDataType(SysObjAdaptorSFun* S, int port, int type)
{
    // The type is stored before the support check, so a refused type is reported with the port
    // already set.
    ssSetOutputPortDataType(S, port, type);
    if (!dspIsDataTypeSupported(S, type, PRODUCT_PREFIX_0, OUTPUT_PORT, nullptr, kSupportedTypes, REPORT_DTYPE_ERROR))
        return;
    // A floating output moves every port to the same double or single type.
    if (isOutputFloat(S, 0)) {
        checkAndSetAllPortsToDblOrSngl(S, type);
        reportCoefficientWordLengths(S);
        return;
    }
    // From here on the output is fixed point, so any floating port is a mismatch.
    if (anyInputOrOutputDtypesFloat(S)) {
        dspError(S, dspshared::system::inputOutputTypesDiffer());
        return;
    }
    if (!isSignedPowTwoFixpt(S, false, 0)) return;
    // Only inputs that already have a type are checked. Dynamic ones are checked when they receive
    // a type.
    for (int p = 0; p < ssGetNumInputPorts(S); ++p)
        if (!isInputDynamicallyTyped(S, p) && !isSignedPowTwoFixpt(S, true, p)) return;
    const int outMode = dialogSetting(S, PRM_OUT_MODE);
    // Output mode 0 names the output's word and fraction lengths in the dialog, so the propagated
    // type must match them exactly.
    if (outMode == 0 && (dspGetOutputPortWordLength(S, 0) != static_cast<int64_t>(dialogWordLength(S, PRM_OUT_WL)) ||
                         dspGetOutputPortFracLength(S, 0) != dialogFracLength(S, PRM_OUT_FL))) {
        dspError(S, dspshared::system::outputAndSettingTypeMismatch());
        return;
    }
    // The input takes the output's type where the settings make them equal.
    const int accMode = dialogSetting(S, PRM_ACC_MODE), prodMode = dialogSetting(S, PRM_PROD_MODE);
    // For example, output mode 4 with accumulator mode 2 gives true, as does mode 4 with
    // accumulator mode 3 and product mode 2. Mode 4 with accumulator mode 3 and product mode 1
    // gives false.
    const bool outputIsInputType =
        outMode == 2 || (outMode == 4 && accMode == 2) || (outMode == 4 && accMode == 3 && prodMode == 2);
    if (isInputDynamicallyTyped(S, IN_SIGNAL) && outputIsInputType) ssSetInputPortDataType(S, IN_SIGNAL, type);
    // An input that is still dynamic skips this check. A typed input requires the output to agree
    // with the output setting.
    if (!isInputDynamicallyTyped(S, IN_SIGNAL) && !outputMatchesOutputSetting(S)) {
        dspError(S, dspshared::system::backPropFixptMismatchSpec());
        return;
    }
    reportCoefficientWordLengths(S);
}

BLOCK_EXPORT void mdlSetInputPortDataType(SysObjAdaptorSFun* S, int port, int type)
{
    ssSetInputPortDataType(S, port, type);
    if (!dspIsDataTypeSupported(S, type, PRODUCT_PREFIX_0, INPUT_PORT, nullptr, kSupportedTypes, REPORT_DTYPE_ERROR))
        return;
    if (isInputFloat(S, port)) {
        // Word lengths are compared only when every port was set to the floating type.
        if (checkAndSetAllPortsToDblOrSngl(S, type)) reportCoefficientWordLengths(S);
        return;
    }
    if (anyInputOrOutputDtypesFloat(S)) {
        dspError(S, dspshared::system::inputOutputTypesDiffer());
        return;
    }
    if (!isSignedPowTwoFixpt(S, true, port)) return;
    // When the output already has a type, it must be signed power-of-two fixed point, and a new
    // signal type must agree with the output setting.
    if (!isOutputDynamicallyTyped(S, 0)) {
        if (!isSignedPowTwoFixpt(S, false, 0)) return;
        if (port == IN_SIGNAL && !outputMatchesOutputSetting(S)) {
            dspError(S, dspshared::system::outputAndSettingTypeMismatch());
            return;
        }
    } else if (port == IN_SIGNAL) {
        // A dynamic output takes the lengths the settings derive from the signal type. If they
        // cannot be derived, the output stays dynamic.
        FixptLengths out;
        if (getOutputFixptLengths(S, &out)) setOutputFromSetting(S, out, 0);
    } else if (dialogSetting(S, PRM_OUT_MODE) == 0) {
        FixptLengths out;
        out.wordLength = dialogWordLength(S, PRM_OUT_WL);
        out.fracLength = dialogFracLength(S, PRM_OUT_FL);
        setOutputFromSetting(S, out, port);
    }
    reportCoefficientWordLengths(S);
}

BLOCK_EXPORT void mdlSetDefaultPortDataTypes(SysObjAdaptorSFun* S)
{
    // The defaults fill the most determined case first. A typed signal gives only the coefficient
    // defaults.
    if (!isInputDynamicallyTyped(S, IN_SIGNAL)) {
        setCoefficientPortDefaultTypes(S);
        return;
    }
    if (!isOutputDynamicallyTyped(S, 0)) {
        // A typed output gives the signal its type.
        ssSetInputPortDataType(S, IN_SIGNAL, ssGetOutputPortDataType(S, 0));
        setCoefficientPortDefaultTypes(S);
        return;
    }
    bool coefficientTyped = false;
    for (int p = 1; p < ssGetNumInputPorts(S); ++p) coefficientTyped = coefficientTyped || !isInputDynamicallyTyped(S, p);
    // A typed coefficient port makes the signal take the numerator port's type, with the output
    // derived from the settings.
    if (coefficientTyped) {
        setCoefficientPortDefaultTypes(S);
        ssSetInputPortDataType(S, IN_SIGNAL, ssGetInputPortDataType(S, IN_NUMERATOR));
        FixptLengths out;
        if (getOutputFixptLengths(S, &out)) setOutputFromSetting(S, out, 0);
        return;
    }
    // With nothing typed anywhere, every port falls back to double.
    for (int p = 0; p < ssGetNumInputPorts(S); ++p)
        if (isInputDynamicallyTyped(S, p)) ssSetInputPortDataType(S, p, SS_DOUBLE);
    ssSetOutputPortDataType(S, 0, SS_DOUBLE);
}

// ---- Run-time parameters, work vectors, initial conditions ----------------------------------

BLOCK_EXPORT void mdlSetWorkWidths(SysObjAdaptorSFun* S)
{
    // With inherited processing, a sample-based non-scalar signal gets the frame upgrade warning.
    if (dialogSetting(S, PRM_INPUT_PROCESSING) == PROCESS_INHERITED && ssGetInputPortFrameData(S, IN_SIGNAL) == 0 &&
        !isInputScalar(S, IN_SIGNAL))
        ssSetWarnForFrameUpgrade(S);
    // A continuous sample time (0.0) is refused only when the signal port is connected.
    if (ssGetInputPortConnected(S, IN_SIGNAL) && ssGetSampleTime(S, 0) == 0.0) {
        dspError(S, dspshared::system::sampleTimeNotDiscrete());
        return;
    }
    const bool filterObject = dialogSetting(S, PRM_COEFF_SOURCE) == COEFFS_FROM_FILTER_OBJECT;
    const bool objectFixpt = dialogSetting(S, PRM_DFILT_ARITH) == 2;
    // A fixed-point filter object requires the input's word and fraction lengths to equal its
    // dialog lengths. The word length is checked first, and each message carries both sides.
    if (filterObject && objectFixpt && isInputPortFixpt(S, IN_SIGNAL)) {
        const uint32_t w = dialogWordLength(S, PRM_DFILT_WL);
        const int32_t f = dialogFracLength(S, PRM_DFILT_FL);
        if (dspGetInputPortWordLength(S, IN_SIGNAL) != static_cast<int64_t>(w)) {
            dspError(S, dsp::system::inFltWdLenMismatch(w, f, dspGetInputPortWordLength(S, IN_SIGNAL)));
            return;
        }
        if (dspGetInputPortFracLength(S, IN_SIGNAL) != f) {
            dspError(S, dsp::system::inFltFraLenMismatch(w, f, dspGetInputPortFracLength(S, IN_SIGNAL)));
            return;
        }
    }
    if (filterObject) {
        // The filter object's arithmetic must match the input, floating with floating and fixed
        // with fixed.
        if (!objectFixpt && !isInputFloat(S, IN_SIGNAL)) {
            dspError(S, dsp::system::inFlptFltFixptMismatch());
            return;
        }
        if (objectFixpt && isInputFloat(S, IN_SIGNAL)) {
            dspError(S, dsp::system::inFixptFltFlptMismatch());
            return;
        }
    }

    // The initial conditions: a size that fits the states, and real unless
    // the output is complex.
    const bool outputComplex = ssGetOutputPortComplexSignal(S, 0) == 1;
    auto checkIC = [&](int index, const resource_core::BaseMsgID& name, const resource_core::BaseMsgID& wrongSize) {
        dspParam ic(S, PRODUCT_PREFIX_0, index, name);
        if (!ic.isValid() || ssGetErrorStatus(S)) return false;
        if (!icSizeMatches(S, ic)) {
            // The size message is reported only when icSizeMatches has not already reported an
            // error of its own.
            if (!ssGetErrorStatus(S)) dspError(S, wrongSize);
            return false;
        }
        if (ic->isComplex() && !outputComplex) {
            dspError(S, dspshared::system::initCondCmplxInputReal());
            return false;
        }
        return true;
    };
    if (isDirectFormI(biquadStructure(S))) {
        if (!checkIC(PRM_NUM_IC, fragment::mapBlkNumeratorInitialConditions(),
                     dsp::system::incorrectFilterNumICDims()) ||
            !checkIC(PRM_DEN_IC, fragment::mapBlkDenominatorInitialConditions(),
                     dsp::system::incorrectFilterDenICDims()))
            return;
    } else if (!checkIC(PRM_IC, fragment::mapBlkInitialConditions(), dsp::system::incorrectFilterICDims())) {
        return;
    }
    // Run-time parameters are registered before the state work vectors, and an error stops the
    // work vectors from being registered.
    registerRunTimeParams(S);
    if (ssGetErrorStatus(S)) return;
    registerStateWorkVectors(S);
}

BLOCK_EXPORT void mdlInitializeConditions(SysObjAdaptorSFun* S) { initializeStates(S); }

// ---- Start, outputs, termination -------------------------------------------------------------

// The simulation object of the data types in use (biquad/simulation.h); an
// output call does nothing when the start reported an error and built none.
BLOCK_EXPORT void mdlStart(SysObjAdaptorSFun* S) { biquadStart(S); }

BLOCK_EXPORT void mdlOutputs(SysObjAdaptorSFun* S, int) { filterBlockOutputs(S); }

// Terminate ends the period, begun in start, during which the simulation object is kept as user
// data.
BLOCK_EXPORT void mdlTerminate(SysObjAdaptorSFun* S) { filterBlockTerminate(S); }

// ---- Code generation ------------------------------------------------------------------------

// The block's initialize and output code (shared/biquad_code_generator.h).
BLOCK_EXPORT void mdlQGWCG(SysObjAdaptorSFun* S, void* qgwBlk) { biquadGenerateCode(S, qgwBlk); }
