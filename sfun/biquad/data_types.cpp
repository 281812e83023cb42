// Fixed-point data types of the biquad block: the resolvers that turn the
// dialog's modes, word lengths and fraction lengths into lengths and type
// identifiers, the scale-value flags, and the coefficient-port type rules.
#include <algorithm>
#include <climits>
#include <cmath>

#include "biquad/block_settings.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "fixpt.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

FixptLengths inputLengths(SysObjAdaptorSFun* S)
{
    FixptLengths l;
    // A negative word length from the port query is clamped to 0 before the unsigned cast, so for
    // example -1 gives 0 rather than wrapping.
    l.wordLength = static_cast<uint32_t>(std::max(0, dspGetInputPortWordLength(S, IN_SIGNAL)));
    l.fracLength = dspGetInputPortFracLength(S, IN_SIGNAL);
    return l;
}

FixptLengths dialogLengths(SysObjAdaptorSFun* S, int wordLengthIndex, int fracLengthIndex)
{
    FixptLengths l;
    l.wordLength = dialogWordLength(S, wordLengthIndex);
    l.fracLength = dialogFracLength(S, fracLengthIndex);
    return l;
}

// A product or accumulator of the input's lengths: one fraction length for
// the numerator and the denominator.
FixptLengths2 inputLengths2(SysObjAdaptorSFun* S)
{
    const FixptLengths in = inputLengths(S);
    FixptLengths2 l;
    l.wordLength = in.wordLength;
    l.numFracLength = l.denFracLength = in.fracLength;
    return l;
}

// One word-length parameter serves both sides, while the numerator and denominator fraction
// lengths come from separate parameters.
FixptLengths2 dialogLengths2(SysObjAdaptorSFun* S, int wordLengthIndex, int numFracIndex, int denFracIndex)
{
    FixptLengths2 l;
    l.wordLength = dialogWordLength(S, wordLengthIndex);
    l.numFracLength = dialogFracLength(S, numFracIndex);
    l.denFracLength = dialogFracLength(S, denFracIndex);
    return l;
}

// The resolvers that call this still return zero lengths after the report.
void reportInvalidMemoryMode(SysObjAdaptorSFun* S) { dspError(S, dsp::system::invalidModeMemFixpt()); }

}  // namespace

int fixptTypeId(SysObjAdaptorSFun* S, uint32_t wordLength, int32_t fracLength)
{
    // A word length above INT_MAX is clamped rather than wrapped negative. The type is always
    // requested as signed, with override mode 2.
    const int w = wordLength > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(wordLength);
    return dspGetFixPtDataTypeIDFromAttribs(S, 1, w, fracLength, OVERRIDE_2);
}

void getSectionIOFixptLengths(SysObjAdaptorSFun* S, FixptLengths* sectionIn, FixptLengths* sectionOut)
{
    // Modes 2 and 3 both read parameters 17 and 18; any other mode silently gives zero lengths.
    switch (dialogSetting(S, PRM_SECIN_MODE)) {
        case 1: *sectionIn = inputLengths(S); break;
        case 2:
        case 3: *sectionIn = dialogLengths(S, PRM_SECIN_WL, PRM_SECIN_FL); break;
        default: *sectionIn = FixptLengths(); break;
    }
    // The section input is resolved first because mode 1 copies it. For example, an input mode of
    // 1 and an output mode of 1 both give the signal's lengths.
    switch (dialogSetting(S, PRM_SECOUT_MODE)) {
        case 1: *sectionOut = *sectionIn; break;
        case 2:
        case 3: *sectionOut = dialogLengths(S, PRM_SECOUT_WL, PRM_SECOUT_FL); break;
        default: *sectionOut = FixptLengths(); break;
    }
}

FixptLengths getProductOutputFixptLengths(SysObjAdaptorSFun* S)
{
    // Mode 0 takes only the numerator fraction length, because FixptLengths has one fraction
    // field. Every mode but 0 and 2 gives zeros without a report.
    switch (dialogSetting(S, PRM_PROD_MODE)) {
        case 0: return dialogLengths(S, PRM_PROD_WL, PRM_NUM_PROD_FL);
        case 2: return inputLengths(S);
        default: return FixptLengths();
    }
}

FixptLengths getAccumulatorFixptLengths(SysObjAdaptorSFun* S)
{
    switch (dialogSetting(S, PRM_ACC_MODE)) {
        case 0: return dialogLengths(S, PRM_ACC_WL, PRM_NUM_ACC_FL);
        case 2: return inputLengths(S);
        // Mode 3 follows the product mode, so an unknown product mode also makes the accumulator
        // lengths 0, still silently.
        case 3: return getProductOutputFixptLengths(S);
        default: return FixptLengths();
    }
}

FixptLengths2 getProductOutputLengths(SysObjAdaptorSFun* S)
{
    switch (dialogSetting(S, PRM_PROD_MODE)) {
        case 0: return dialogLengths2(S, PRM_PROD_WL, PRM_NUM_PROD_FL, PRM_DEN_PROD_FL);
        case 2: return inputLengths2(S);
        // Unlike the silent resolver, this one reports an unknown mode before returning zeros.
        default: reportInvalidMemoryMode(S); return FixptLengths2();
    }
}

FixptLengths2 getAccumulatorLengths(SysObjAdaptorSFun* S)
{
    switch (dialogSetting(S, PRM_ACC_MODE)) {
        case 0: return dialogLengths2(S, PRM_ACC_WL, PRM_NUM_ACC_FL, PRM_DEN_ACC_FL);
        case 2: return inputLengths2(S);
        // Mode 3 chains to the reporting product resolver, which reports by itself if its own mode
        // is unknown.
        case 3: return getProductOutputLengths(S);
        default: reportInvalidMemoryMode(S); return FixptLengths2();
    }
}

int getMultiplicandDataTypeId(SysObjAdaptorSFun* S)
{
    switch (dialogSetting(S, PRM_MULT_MODE)) {
        // Mode 1 returns output port 0's type identifier as it is, fixed point or not.
        case 1: return ssGetOutputPortDataType(S, 0);
        case 2:
        case 3: return fixptTypeId(S, dialogWordLength(S, PRM_MULT_WL), dialogFracLength(S, PRM_MULT_FL));
        // The report is followed by 0, so callers must test the error status rather than the
        // value.
        default: dspError(S, dsp::system::invalidModeMultcanFixpt()); return 0;
    }
}

int getStateDataTypeId(SysObjAdaptorSFun* S)
{
    const int inputType = ssGetInputPortDataType(S, IN_SIGNAL);
    // A floating input makes the state type the input's whatever parameter 36 holds, and the mode
    // is then not checked at all.
    if (!isInputPortFixpt(S, IN_SIGNAL)) return inputType;
    switch (dialogSetting(S, PRM_STATE_MODE)) {
        case 2: return inputType;
        case 4: {
            // The silent accumulator resolver is used, so in accumulator mode 0 the numerator
            // accumulator fraction length decides the single state type.
            const FixptLengths acc = getAccumulatorFixptLengths(S);
            return fixptTypeId(S, acc.wordLength, acc.fracLength);
        }
        case 0: return fixptTypeId(S, dialogWordLength(S, PRM_STATE_WL), dialogFracLength(S, PRM_STATE_FL));
        // After the report the input type is still returned.
        default: reportInvalidMemoryMode(S); return inputType;
    }
}

void getStateDataTypeIds(SysObjAdaptorSFun* S, int* zeroSide, int* poleSide)
{
    *zeroSide = *poleSide = ssGetInputPortDataType(S, IN_SIGNAL);
    // Both outputs already hold the input type, so a floating input or mode 2 leaves them as they
    // are.
    if (!isInputPortFixpt(S, IN_SIGNAL)) return;
    switch (dialogSetting(S, PRM_STATE_MODE)) {
        case 2: return;
        case 4: {
            // The reporting resolver gives each side its own fraction length. For example, W 32
            // with fraction lengths 30 and 28 gives types (32, 30) and (32, 28).
            const FixptLengths2 acc = getAccumulatorLengths(S);
            *zeroSide = fixptTypeId(S, acc.wordLength, acc.numFracLength);
            *poleSide = fixptTypeId(S, acc.wordLength, acc.denFracLength);
            return;
        }
        case 0: {
            // One state word length serves both sides; parameter 38 gives the zero side's fraction
            // length and parameter 26 the pole side's.
            const uint32_t w = dialogWordLength(S, PRM_STATE_WL);
            *zeroSide = fixptTypeId(S, w, dialogFracLength(S, PRM_STATE_FL));
            *poleSide = fixptTypeId(S, w, dialogFracLength(S, PRM_DEN_STATE_FL));
            return;
        }
        // After the report both sides keep the input's type.
        default: reportInvalidMemoryMode(S); return;
    }
}

bool getOutputFixptLengths(SysObjAdaptorSFun* S, FixptLengths* out)
{
    // The sentinel (0, -999) is written first, so every false return leaves it in place.
    out->wordLength = 0;
    out->fracLength = -999;
    switch (dialogSetting(S, PRM_OUT_MODE)) {
        case 2:
            // A dynamically typed input has no lengths yet, so the result is "not determined".
            if (isInputDynamicallyTyped(S, IN_SIGNAL)) return false;
            *out = inputLengths(S);
            return true;
        case 4:
            // For DF1 the output takes the denominator accumulator fraction length from the
            // reporting resolver. Other structures use the silent resolver, which gives the
            // numerator's.
            if (biquadStructure(S) == BIQUAD_DF1) {
                const FixptLengths2 acc = getAccumulatorLengths(S);
                out->wordLength = acc.wordLength;
                out->fracLength = acc.denFracLength;
            } else {
                *out = getAccumulatorFixptLengths(S);
            }
            // Mode 4 returns true even when an unknown accumulator mode has left the lengths at 0.
            return true;
        case 0: *out = dialogLengths(S, PRM_OUT_WL, PRM_OUT_FL); return true;
        // Every other mode, 1 and 3 among them, is returned as not determined rather than
        // reported.
        default: return false;
    }
}

int getRoundingMode(SysObjAdaptorSFun* S) { return roundingCodeOfPopup(dialogSetting(S, PRM_ROUNDING)); }

int getOverflowMode(SysObjAdaptorSFun* S) { return overflowCodeOfPopup(dialogSetting(S, PRM_OVERFLOW)); }

// ---- Scale-value flags ------------------------------------------------------------------

bool isQuantizedUnity(double value, uint32_t wordLength)
{
    // The negated comparison rejects NaN as well as zero and negative values.
    if (!(value > 0.0)) return false;
    // The value must need exactly one integer bit beside the sign and lie within half an LSB of 1.
    // For example, at W 16, f must be 14 and the tolerance is 2^-15, so 1.00002 counts as one and
    // 1.0001 does not.
    const int32_t f = dspComputeBestPrecFracLength(value, wordLength, true);
    return f == static_cast<int32_t>(wordLength) - 2 && std::fabs(value - 1.0) < std::ldexp(1.0, -(f + 1));
}

void computeScaleValueFlags(SysObjAdaptorSFun* S, host::CallVector<uint8_t>& flags)
{
    namespace fragment = dspshared::systemmessagefragment;
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, fragment::mapBlkSosMatrix());
    // Either reader may set the error status, and the check after each read returns before
    // anything is appended.
    if (!sos.isValid() || ssGetErrorStatus(S)) return;
    dspParam scale(S, PRODUCT_PREFIX_0, PRM_SCALE, fragment::mapBlkScaleValues());
    if (!scale.isValid() || ssGetErrorStatus(S)) return;
    // M is the row count of the SOS matrix; a single scale value is followed by M zero flags.
    const int numSections = sos->getDimensions()[0];

    // With a floating input the word length stays 0 and only an exact 1.0 counts as one.
    const bool fixedPoint = isInputPortFixpt(S, IN_SIGNAL);
    uint32_t wordLength = 0;
    if (fixedPoint) {
        switch (dialogSetting(S, PRM_COEFF_MODE)) {
            case 0:
            // Modes 0 and 1 share the dialog's coefficient word length, and mode 2 uses the
            // input's, clamped at 0.
            case 1: wordLength = dialogWordLength(S, PRM_COEFF_WL); break;
            case 2: wordLength = static_cast<uint32_t>(std::max(0, dspGetInputPortWordLength(S, IN_SIGNAL))); break;
            // This error return leaves flags untouched.
            default: dspError(S, dsp::system::invalidModeSpecCoefFixpt()); return;
        }
    }
    // 1: the value must be applied; 0: it is one and may be skipped.
    auto flag = [&](double g) -> uint8_t {
        // For a floating input, g equal to 1.0 gives 0, while 1.0000001 gives 1.
        const bool one = fixedPoint ? isQuantizedUnity(g, wordLength) : g == 1.0;
        return one ? 0 : 1;
    };
    // A scalar scale value is tested as g0 only. For example, M = 3 and g = 0.5 give the flags 1 0
    // 0 0.
    if (scale->getNumberOfElements() == 1) {
        flags.push_back(flag(scale->getRealValueAsDouble(0)));
        // std::max keeps a negative count from becoming a huge size_t.
        flags.insert(flags.end(), static_cast<size_t>(std::max(0, numSections)), 0);
        return;
    }
    // k runs from 0 to M inclusive, so at least M + 1 scale values are read here.
    for (int k = 0; k <= numSections; ++k) flags.push_back(flag(scale->getRealValueAsDouble(k)));
}

// ---- Port data types --------------------------------------------------------------------

bool coeffWordLengthsMismatch(SysObjAdaptorSFun* S)
{
    // The sentinels start so that the first typed port overwrites both. Only ports from 1 on, the
    // coefficient ports, are compared.
    int lo = INT_MAX, hi = INT_MIN, typed = 0;
    for (int p = 1; p < ssGetNumInputPorts(S); ++p) {
        if (isInputDynamicallyTyped(S, p)) continue;
        const int w = dspGetInputPortWordLength(S, p);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
        ++typed;
    }
    // Fewer than two typed ports cannot disagree. For example, typed widths of 16, 16 and 18 give
    // true.
    return typed >= 2 && lo != hi;
}

bool outputMatchesOutputSetting(SysObjAdaptorSFun* S)
{
    FixptLengths setting;
    // An output that is not fixed point, or an undetermined setting, counts as a match, so false
    // comes only from concrete differing lengths.
    if (!isOutputPortFixpt(S, 0) || !getOutputFixptLengths(S, &setting)) return true;
    return dspGetOutputPortWordLength(S, 0) == static_cast<int64_t>(setting.wordLength) &&
           dspGetOutputPortFracLength(S, 0) == setting.fracLength;
}

void setCoefficientPortDefaultTypes(SysObjAdaptorSFun* S)
{
    const int numInputs = ssGetNumInputPorts(S);
    if (numInputs > 1) {
        // The first typed coefficient port sets the type of the open ones;
        // with none typed they take the signal's.
        int type = ssGetInputPortDataType(S, IN_SIGNAL);
        // Only the first typed coefficient port is taken, even if later typed ports differ; that
        // disagreement is reported below.
        for (int p = 1; p < numInputs; ++p)
            if (!isInputDynamicallyTyped(S, p)) {
                type = ssGetInputPortDataType(S, p);
                break;
            }
        // The second pass gives every open coefficient port the chosen type. For example, ports 1
        // and 3 open with port 2 typed as int16 makes all three int16.
        for (int p = 1; p < numInputs; ++p)
            if (isInputDynamicallyTyped(S, p)) ssSetInputPortDataType(S, p, type);
    }
    // The check also runs when only the signal port exists; it then finds fewer than two typed
    // ports and stays silent.
    if (coeffWordLengthsMismatch(S)) dspError(S, dsp::system::coeffWordLengthsDiffer());
}
