// Message classes of the block modules and the parameter-name fragments.
//
// vision::system::numColorsChanged stands for "vision:system:numColorsChanged".
// A fragment (dspshared::systemmessagefragment::mapBlk*) names a dialog
// parameter in the messages of the parameter readers and checkers; its text
// is the parameter's name (host::sim::fragmentText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msg_id.h"

// Classes without arguments, by namespace.
#define CALVORA_VISION_SYSTEM_MESSAGES(X) \
    X(boundBoxROIInvalid)                 \
    X(errROIClipOutNotBool)               \
    X(fillValueClrPansDiffer)             \
    X(imageAndTFormSameType)              \
    X(imageTFormAndROISameType)           \
    X(imgNotMxNOrMxNxP)                   \
    X(minMaxLogNotSupported)              \
    X(numColorsChanged)                   \
    X(outDimsSettingDiffer)               \
    X(tranMatWrongDims)                   \
    X(tranMatsROIDiffer)                  \
    X(transMatrixDimInvalid)              \
    X(transToInfinity)                    \
    X(verticesPolyInvalid)                \
    X(wrongROIDims)

// Each entry is a bare name that the expansion at the `dsp::system` namespace turns into a message
// class. The name is also stringized into the identifier, so it must be a valid C++ identifier
// spelled exactly as the catalog identifier. For example, `leadDenomCoeffZero` yields
// `"dsp:system:leadDenomCoeffZero"`. Messages that take arguments cannot go in this list, because
// the expander passes only the name and prefix.
#define CALVORA_DSP_SYSTEM_MESSAGES(X) \
    X(biquadDenominatorWrongSize)      \
    X(biquadNumeratorWrongSize)        \
    X(biquadScaleValWrongSize)         \
    X(coeffWordLengthsDiffer)          \
    X(coeffsNotRealVal)                \
    X(cpxOutBufInitCondNotAllow)       \
    X(dataArrMemAllocFailed)           \
    X(decimFactGTInRows)               \
    X(denAccFracLenNotInt)             \
    X(denFracLenNotInt)                \
    X(denProdOutFracLenNotInt)         \
    X(denStateFracLenNotInt)           \
    X(dfiltInFracLenNotInt)            \
    X(dfiltInWordLenOutRange)          \
    X(filtStrucNotSupported)           \
    X(inFixptFltFlptMismatch)          \
    X(inFlptFltFixptMismatch)          \
    X(inFrameSizDecErr)                \
    X(inFrameSizDecMltErr)             \
    X(inNotOutFrameDInterp)            \
    X(inOutFrameSizDiff)               \
    X(incorrectFilterDenICDims)        \
    X(incorrectFilterICDims)           \
    X(incorrectFilterNumICDims)        \
    X(invalidModeMemFixpt)             \
    X(invalidModeMultcanFixpt)         \
    X(invalidModeSpecCoefFixpt)        \
    X(invalidTapSumMode)               \
    X(leadDenomCoeffZero)              \
    X(maintainRateNotSupported)        \
    X(multFracLenNotInt)               \
    X(multWordLenOutRange)             \
    X(multirateNotAllowed)             \
    X(numDenomCplxtyDiffer)            \
    X(outBufIntCondWrongDims)          \
    X(outFrameSizDecErr)               \
    X(outNotCmpxWhenInFiltCmpx)        \
    X(outNotInFrameXInterp)            \
    X(polyPhCoefWrongNum)              \
    X(scaleFracLenNotInt)              \
    X(scaleValNotScalarOrWrongLen)     \
    X(secInModeArgNotValid)            \
    X(secOutModeArgNotValid)           \
    X(sectOutWordLenOutRange)          \
    X(sectionInFracLenNotInt)          \
    X(sectionOutFracLenNotInt)         \
    X(sosMatNotMx6)                    \
    X(stageInWordLenOutRange)

// Same pattern as the `dsp` list, expanded under `dspshared::system` with the
// `"dspshared:system:"` prefix. `sgnFixptWdLenWrong1` and `fixptFracLenNotInt1` take a role
// argument, so they are declared by hand after the expansion rather than listed here.
#define CALVORA_DSPSHARED_SYSTEM_MESSAGES(X) \
    X(backPropFixptMismatchSpec)             \
    X(errorWritingSettings)                  \
    X(fixptNotPowTwoSlopeZeroBias)           \
    X(fixptOutTypeError)                     \
    X(fixptTypeBackPropError)                \
    X(inNotRealValOutRealVal)                \
    X(inNotSampForElemChan)                  \
    X(initCondCmplxInputReal)                \
    X(initCondWrongDims)                     \
    X(inputNot2D)                            \
    X(inputNotSignFixpt)                     \
    X(inputOutputTypesDiffer)                \
    X(memoryAllocationFailed)                \
    X(outFixptTypeFailed)                    \
    X(outTypeSettingMismatch)                \
    X(outputAndSettingTypeMismatch)          \
    X(outputNotSignFixpt)                    \
    X(rtpAllocFailed)                        \
    X(sameSmpRateErr)                        \
    X(sampTimeNotDiscreteNonConst)           \
    X(sampleTimeNotDiscrete)                 \
    X(sampleTimePropFailed)                  \
    X(unsgnFixptNotReal)

// Parameter-name fragments with their texts.
#define CALVORA_PARAMETER_FRAGMENTS(X)                                                     \
    X(mapBlkBackgroundFillValue, "Background fill value")                                  \
    X(mapBlkBoundingBoxOfROI, "Bounding box of ROI")                                       \
    X(mapBlkCoefficient, "Coefficient")                                                    \
    X(mapBlkDecimationFactor, "Decimation factor")                                         \
    X(mapBlkDenominatorAccumulatorFractionLength, "Denominator accumulator fraction length") \
    X(mapBlkDenominatorFractionLength, "Denominator fraction length")                      \
    X(mapBlkDenominatorInitialConditions, "Denominator initial conditions")                \
    X(mapBlkDenominatorProductOutputFractionLength, "Denominator product output fraction length") \
    X(mapBlkDenominatorStateFractionLength, "Denominator state fraction length")           \
    X(mapBlkDfiltInputFractionLength, "Filter input fraction length")                      \
    X(mapBlkDfiltInputWordLength, "Filter input word length")                              \
    X(mapBlkErrorTolerance, "Error tolerance")                                             \
    X(mapBlkFIRFilterCoefficients, "FIR filter coefficients")                              \
    X(mapBlkFilterObjectArithmetic, "Filter object arithmetic")                            \
    X(mapBlkFilterObjectInputFractionLength, "Filter object input fraction length")        \
    X(mapBlkFilterObjectInputWordlength, "Filter object input word length")                \
    X(mapBlkFractionLength, "Fraction length")                                             \
    X(mapBlkInitialConditions, "Initial conditions")                                       \
    X(mapBlkInterpolationFactor, "Interpolation factor")                                   \
    X(mapBlkLocationOfTheUpperLeftCorner, "Location of the upper left corner")             \
    X(mapBlkMultiplicandFracLength, "Multiplicand fraction length")                        \
    X(mapBlkMultiplicandWordLength, "Multiplicand word length")                            \
    X(mapBlkNumeratorInitialConditions, "Numerator initial conditions")                    \
    X(mapBlkOutputBufferInitialConditions, "Output buffer initial conditions")             \
    X(mapBlkOutputImageSize, "Output image size")                                          \
    X(mapBlkScaleValueFractionLength, "Scale value fraction length")                       \
    X(mapBlkScaleValues, "Scale values")                                                   \
    X(mapBlkSosMatrix, "SOS matrix")                                                       \
    X(mapBlkStageInputFracLength, "Section input fraction length")                         \
    X(mapBlkStageInputWordLength, "Section input word length")                             \
    X(mapBlkStageOutputFracLength, "Section output fraction length")                       \
    X(mapBlkStageOutputWordLength, "Section output word length")                           \
    X(mapBlkTransformationMatrix, "Transformation matrix")                                 \
    X(mapBlkVerticesOfPolygonROI, "Vertices of polygon ROI")                               \
    X(mapBlkWordLength, "Word length")

namespace vision {
namespace system {
// The `#` operator turns the name into a string literal, and adjacent literals join. So
// `X(wrongROIDims)` becomes `HOST_MESSAGE(wrongROIDims, "vision:system:wrongROIDims");`. The
// macro's own semicolon ends each declaration, so the list entries carry none. The same macro name
// is defined again with other prefixes below, which is why each definition is undefined right
// after use: redefining a macro with a different body is ill-formed.
#define CALVORA_DECLARE_MESSAGE(name) HOST_MESSAGE(name, "vision:system:" #name);
// Declares one class per name of the vision list inside `vision::system`. Classes with equal names
// in other namespaces, such as the `dsp` ones, do not clash.
CALVORA_VISION_SYSTEM_MESSAGES(CALVORA_DECLARE_MESSAGE)
#undef CALVORA_DECLARE_MESSAGE
}  // namespace system
}  // namespace vision

namespace dsp {
namespace system {
// The same expander as the vision one with the `"dsp:system:"` prefix, so `X(sosMatNotMx6)` gives
// the identifier `"dsp:system:sosMatNotMx6"`.
#define CALVORA_DECLARE_MESSAGE(name) HOST_MESSAGE(name, "dsp:system:" #name);
// Declares the argument-free `dsp` classes. The two classes that follow carry three integer
// arguments, so they cannot come from this list.
CALVORA_DSP_SYSTEM_MESSAGES(CALVORA_DECLARE_MESSAGE)
#undef CALVORA_DECLARE_MESSAGE

// A filter object's input word length (or fraction length) differs from the
// input's: (object word length zero-extended, object fraction length
// sign-extended, the input's value).
struct inFltWdLenMismatch : ::resource_core::BaseMsgID {
    // Wraps each integer in a `MsgArg` and hands the three to `BaseMsgID` in parameter order:
    // object word length, object fraction length, then the input value. Callers must keep that
    // order, since the arguments are positional and nothing checks which value went where.
    inFltWdLenMismatch(int64_t objWordLength, int64_t objFracLength, int64_t inputWordLength)
        : ::resource_core::BaseMsgID("dsp:system:inFltWdLenMismatch",
                                     {::resource_core::MsgArg(objWordLength), ::resource_core::MsgArg(objFracLength),
                                      ::resource_core::MsgArg(inputWordLength)}) {}
};
// The fraction-length counterpart of `inFltWdLenMismatch`. It has the same first two arguments,
// but its third is the input's fraction length rather than its word length.
struct inFltFraLenMismatch : ::resource_core::BaseMsgID {
    // Same positional order as the word-length class: object word length, object fraction length,
    // input fraction length.
    inFltFraLenMismatch(int64_t objWordLength, int64_t objFracLength, int64_t inputFracLength)
        : ::resource_core::BaseMsgID("dsp:system:inFltFraLenMismatch",
                                     {::resource_core::MsgArg(objWordLength), ::resource_core::MsgArg(objFracLength),
                                      ::resource_core::MsgArg(inputFracLength)}) {}
};
}  // namespace system
}  // namespace dsp

namespace dspshared {
namespace system {
// Expander for the `dspshared::system` classes, with the identifier built the same way as for
// vision and `dsp`.
#define CALVORA_DECLARE_MESSAGE(name) HOST_MESSAGE(name, "dspshared:system:" #name);
// Declares the argument-free `dspshared` classes. The two role-taking classes follow by hand.
CALVORA_DSPSHARED_SYSTEM_MESSAGES(CALVORA_DECLARE_MESSAGE)
#undef CALVORA_DECLARE_MESSAGE

// A word length (fraction length) setting the host's rule refuses; the
// argument names the data role ("output", "accumulator", ...).
struct sgnFixptWdLenWrong1 : ::resource_core::BaseMsgID {
    // `explicit` keeps a bare `MsgArg` from converting silently into this message. The role is the
    // only argument passed to `BaseMsgID`.
    explicit sgnFixptWdLenWrong1(const ::resource_core::MsgArg& role)
        : ::resource_core::BaseMsgID("dspshared:system:sgnFixptWdLenWrong1", {role}) {}
};
// The fraction-length form of the role message. Its one argument likewise names the data role
// whose fraction length is refused.
struct fixptFracLenNotInt1 : ::resource_core::BaseMsgID {
    // Forwards the role as the sole message argument, exactly as `sgnFixptWdLenWrong1` does.
    explicit fixptFracLenNotInt1(const ::resource_core::MsgArg& role)
        : ::resource_core::BaseMsgID("dspshared:system:fixptFracLenNotInt1", {role}) {}
};
}  // namespace system

namespace systemmessagefragment {
// Takes both name and text but uses only the name. The text has no part in the class or its
// identifier, so `mapBlkSosMatrix` gets `"dspshared:systemmessagefragment:mapBlkSosMatrix"`, while
// `"SOS matrix"` stays unused by this expansion.
#define CALVORA_DECLARE_FRAGMENT(name, text) HOST_MESSAGE(name, "dspshared:systemmessagefragment:" #name);
// Declares one fragment class per entry in `dspshared::systemmessagefragment`. A fragment has the
// same class form as the system messages. It differs only in its prefix and in being used to name
// a parameter.
CALVORA_PARAMETER_FRAGMENTS(CALVORA_DECLARE_FRAGMENT)
#undef CALVORA_DECLARE_FRAGMENT
}  // namespace systemmessagefragment
}  // namespace dspshared

namespace host {
namespace sim {
// Every block message identifier of the catalog, in the colon form.
HOST_API const std::vector<std::string>& blockMessageCatalog();
// The parameter name a fragment stands for; for any other message, its
// identifier.
HOST_API std::string fragmentText(const resource_core::BaseMsgID& fragment);
}  // namespace sim
}  // namespace host
