// Coefficients, run-time parameters, state work vectors and initial
// conditions of the biquad block.
//
// Run-time parameters, in index order: "ICRTP"; with coefficients from the
// dialog or a filter object "RTP1COEFF" (3 x M), "RTP2COEFF" (2 x M),
// "RTP3COEFF" (M + 1 scale values, or parameter 3 as entered) and, with the
// unity-scale optimisation, "RTP_COEFF3_BOOL"; last "IC2RTP" for the direct
// forms I. States: 2·M·N elements per vector, N channel blocks of 2M.
#include <algorithm>
#include <climits>
#include <cstring>

#include "biquad/block_settings.h"
#include "catalog/block_messages.h"
#include "dialog_settings.h"
#include "fixpt.h"
#include "ut_lib.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace fragment = dspshared::systemmessagefragment;

namespace {

bool isSingleScaleValue(dspParam& scale) { return scale->getNumberOfElements() == 1; }

// Best-precision fraction length of the largest magnitude among n values
// (interleaved pairs when complex) at word length W, signed.
int32_t bestPrecision(const host::CallVector<double>& values, int n, bool complex, uint32_t wordLength)
{
    return dspComputeBestPrecFracLength(dspGetDoubleValueWithMaxAbsVal(values.data(), n, complex), wordLength, true);
}

// The scale values as "RTP3COEFF" holds them when they are built from data:
// the unity-scale optimisation zeroes the skipped ones, a single value is
// expanded with ones. Empty when a reader failed.
host::CallVector<double> builtScaleValues(SysObjAdaptorSFun* S, int numSections)
{
    return unityScaleOptimisation(S) ? fillUnityScaleValues(S) : expandScalarScaleValue(S, numSections + 1);
}

// The scale-value flags for "RTP_COEFF3_BOOL": M + 1 bytes, or empty after
// a report.
host::CallVector<uint8_t> scaleValueFlags(SysObjAdaptorSFun* S, int numSections)
{
    host::CallVector<uint8_t> flags;
    computeScaleValueFlags(S, flags);
    if (flags.size() != static_cast<size_t>(numSections) + 1) flags.clear();
    return flags;
}

// The types of the two state vectors (the pole side only for the direct
// forms I): by structure, from the state setting or, for the direct form I
// in fixed point, the section input and output types.
void stateDataTypes(SysObjAdaptorSFun* S, int* zeroSide, int* poleSide)
{
    const int structure = biquadStructure(S);
    if (structure == BIQUAD_DF1) {
        *zeroSide = *poleSide = ssGetInputPortDataType(S, IN_SIGNAL);
        if (!isInputPortFixpt(S, IN_SIGNAL)) return;
        FixptLengths in, out;
        getSectionIOFixptLengths(S, &in, &out);
        *zeroSide = fixptTypeId(S, in.wordLength, in.fracLength);
        *poleSide = fixptTypeId(S, out.wordLength, out.fracLength);
    } else if (structure == BIQUAD_DF1T) {
        getStateDataTypeIds(S, zeroSide, poleSide);
    } else {
        *zeroSide = *poleSide = getStateDataTypeId(S);
    }
}

// Converts doubles into an existing run-time parameter, in place, when they
// are as many as it holds; a parameter whose size or complexity changed
// is left as it is and the refusal reported.
void updateRTPFromDoubles(SysObjAdaptorSFun* S, int index, const host::CallVector<double>& values, int value)
{
    const size_t held = static_cast<size_t>(GetRTPNumElements(S, index)) * (GetRTPIsComplex(S, index) ? 2 : 1);
    if (held != values.size()) {
        ssSetErrorStatus(S, "A coefficient run-time parameter cannot change its size or complexity.");
        return;
    }
    ConvertDTypeAndUpdateRTP(S, index, values.data(), 0, value);
}

// Copies run-time parameter r into work vector d: one value into every
// state, 2M values into every channel block, or all 2·M·N values.
void fillStatesFromRTP(SysObjAdaptorSFun* S, int d, int r, int numSections, int numChannels)
{
    const int64_t perChannel = 2 * int64_t(numSections), total = perChannel * numChannels;
    const size_t elementBytes = static_cast<size_t>(ssGetDataTypeSize(S, ssGetDWorkDataType(S, d))) *
                                (ssGetDWorkComplexSignal(S, d) == 1 ? 2 : 1);
    const int n = GetRTPNumElements(S, r);
    if (ssGetErrorStatus(S)) return;
    // The parameter was registered with the vector's type and complexity;
    // anything else would copy elements of another size.
    const size_t rtpElementBytes = static_cast<size_t>(ssGetDataTypeSize(S, GetRTPDTypeId(S, r))) *
                                   (GetRTPIsComplex(S, r) ? 2 : 1);
    uint8_t* dst = static_cast<uint8_t*>(ssGetDWork(S, d));
    const uint8_t* src = static_cast<const uint8_t*>(GetRTPDataPtr(S, r));
    const bool shapeKnown = rtpElementBytes == elementBytes && ssGetDWorkWidth(S, d) == total;
    if (shapeKnown && n == 1) {
        TQDSP_CopyScalarICs(dst, src, static_cast<int>(total), static_cast<int>(elementBytes));
    } else if (shapeKnown && n == perChannel) {
        const size_t block = static_cast<size_t>(perChannel) * elementBytes;
        for (int c = 0; c < numChannels; ++c) std::memcpy(dst + static_cast<size_t>(c) * block, src, block);
    } else if (shapeKnown && n == total) {
        if (total > 0) std::memcpy(dst, src, static_cast<size_t>(total) * elementBytes);
    } else {
        dspError(S, dspshared::system::initCondWrongDims());
    }
}

}  // namespace

// ---- Counts ---------------------------------------------------------------------------------

int runTimeParamCount(SysObjAdaptorSFun* S)
{
    int count = coefficientsFromPorts(S) ? 1 : (unityScaleOptimisation(S) ? 5 : 4);
    return count + (isDirectFormI(biquadStructure(S)) ? 1 : 0);
}

int ic2RunTimeParamIndex(SysObjAdaptorSFun* S)
{
    return isDirectFormI(biquadStructure(S)) ? runTimeParamCount(S) - 1 : -1;
}

// ---- Coefficients ------------------------------------------------------------------------------

bool readSosCoefficients(SysObjAdaptorSFun* S, SosCoefficients* out)
{
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, fragment::mapBlkSosMatrix());
    if (!sos.isValid() || ssGetErrorStatus(S)) return false;
    const int m = sos->getDimensions()[0];
    const bool complex = sos->isComplex();
    const int parts = complex ? 2 : 1;
    out->numSections = m;
    out->complex = complex;
    out->numerator.assign(static_cast<size_t>(3 * m * parts), 0.0);
    out->denominator.assign(static_cast<size_t>(2 * m * parts), 0.0);
    // Element (k, j) of the M x 6 matrix is k + j·M; column 3 (a0) is dropped.
    auto put = [&](host::CallVector<double>& v, int at, int element) {
        v[static_cast<size_t>(at * parts)] = sos->getRealValueAsDouble(element);
        if (complex) v[static_cast<size_t>(at * parts + 1)] = sos->getImagValueAsDouble(element);
    };
    for (int k = 0; k < m; ++k) {
        for (int j = 0; j < 3; ++j) put(out->numerator, 3 * k + j, k + j * m);
        for (int i = 0; i < 2; ++i) put(out->denominator, 2 * k + i, k + (4 + i) * m);
    }
    return true;
}

host::CallVector<double> expandScalarScaleValue(SysObjAdaptorSFun* S, int n)
{
    host::CallVector<double> out(static_cast<size_t>(std::max(0, n)), 1.0);
    if (!out.empty()) out[0] = dialogValue(S, PRM_SCALE);
    return out;
}

host::CallVector<double> fillUnityScaleValues(SysObjAdaptorSFun* S)
{
    host::CallVector<uint8_t> flags;
    computeScaleValueFlags(S, flags);
    dspParam scale(S, PRODUCT_PREFIX_0, PRM_SCALE, fragment::mapBlkScaleValues());
    if (!scale.isValid() || ssGetErrorStatus(S) || flags.empty()) return {};
    host::CallVector<double> out(flags.size(), 0.0);
    if (isSingleScaleValue(scale)) {
        out[0] = scale->getRealValueAsDouble(0);
        return out;
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (flags[i]) out[i] = scale->getRealValueAsDouble(static_cast<int>(i));
    return out;
}

bool getCoefficientFixptLengths(SysObjAdaptorSFun* S, CoefficientLengths* out)
{
    const int mode = dialogSetting(S, PRM_COEFF_MODE);
    if (mode == 0) {
        out->wordLength = dialogWordLength(S, PRM_COEFF_WL);
        out->numFracLength = dialogFracLength(S, PRM_NUM_COEFF_FL);
        out->denFracLength = dialogFracLength(S, PRM_DEN_COEFF_FL);
        out->scaleFracLength = dialogFracLength(S, PRM_SCALE_FL);
        return true;
    }
    if (mode != 1 && mode != 2) {
        dspError(S, dsp::system::invalidModeSpecCoefFixpt());
        return false;
    }
    const uint32_t w = mode == 1 ? dialogWordLength(S, PRM_COEFF_WL)
                                 : static_cast<uint32_t>(std::max(0, dspGetInputPortWordLength(S, IN_SIGNAL)));
    SosCoefficients sos;
    if (!readSosCoefficients(S, &sos)) return false;
    dspParam scale(S, PRODUCT_PREFIX_0, PRM_SCALE, fragment::mapBlkScaleValues());
    if (!scale.isValid() || ssGetErrorStatus(S)) return false;
    out->wordLength = w;
    out->numFracLength = bestPrecision(sos.numerator, 3 * sos.numSections, sos.complex, w);
    out->denFracLength = bestPrecision(sos.denominator, 2 * sos.numSections, sos.complex, w);
    const bool single = isSingleScaleValue(scale);
    if (unityScaleOptimisation(S) && !single) {
        // fillUnityScaleValues holds real parts only, so the values are read
        // as real whatever the complexity of parameter 3.
        const host::CallVector<double> values = fillUnityScaleValues(S);
        if (values.empty()) return false;
        out->scaleFracLength = bestPrecision(values, static_cast<int>(values.size()), false, w);
    } else {
        out->scaleFracLength = scale->getBestPrecisionFracLength(static_cast<int>(w), true);
        // The expanded ones of a single value must be representable.
        if (single && !unityScaleOptimisation(S))
            out->scaleFracLength = std::min(out->scaleFracLength, static_cast<int32_t>(w) - 2);
    }
    return !ssGetErrorStatus(S);
}

CoefficientTypes getCoefficientDataTypes(SysObjAdaptorSFun* S)
{
    CoefficientTypes t;
    if (isInputFloat(S, IN_SIGNAL)) {
        t.numerator = t.denominator = t.scale = ssGetInputPortDataType(S, IN_SIGNAL);
        return t;
    }
    CoefficientLengths l;
    if (!getCoefficientFixptLengths(S, &l)) return t;
    t.numerator = fixptTypeId(S, l.wordLength, l.numFracLength);
    t.denominator = fixptTypeId(S, l.wordLength, l.denFracLength);
    t.scale = fixptTypeId(S, l.wordLength, l.scaleFracLength);
    return t;
}

// ---- Run-time parameters ----------------------------------------------------------------------

bool isStateComplex(SysObjAdaptorSFun* S)
{
    if (isInputComplex(S, IN_SIGNAL)) return true;
    return coefficientsFromPorts(S) ? isInputComplex(S, IN_NUMERATOR) : GetRTPIsComplex(S, RTP_NUM);
}

bool icSizeMatches(SysObjAdaptorSFun* S, dspParam& ic)
{
    const int n = ic->getNumberOfElements();
    if (n == 1) return true;
    int numSections = 0;
    if (!getNumSections(S, &numSections)) return false;
    const int64_t perChannel = 2 * int64_t(numSections);
    const int64_t total = perChannel * getNumChannels(S);
    const int numDims = ic->getNumberOfDimensions();
    const int* dims = ic->getDimensions();
    int64_t trailing = 1;
    for (int k = 1; k < numDims; ++k) trailing *= dims[k];
    const bool matrix = numDims >= 2 && dims[0] > 1 && trailing > 1;
    return n == perChannel || (matrix && n == total);
}

void registerRunTimeParams(SysObjAdaptorSFun* S)
{
    if (!ssSetNumRunTimeParams(S, runTimeParamCount(S))) {
        dspError(S, dspshared::system::rtpAllocFailed());
        return;
    }
    if (!coefficientsFromPorts(S)) {
        const CoefficientTypes types = getCoefficientDataTypes(S);
        if (ssGetErrorStatus(S)) return;
        SosCoefficients sos;
        if (!readSosCoefficients(S, &sos)) return;
        const int m = sos.numSections, complexity = sos.complex ? 1 : 0;
        const int numDims[2] = {3, m}, denDims[2] = {2, m};
        ConvertDTypeAndCreateRTP(S, sos.numerator.data(), 2, numDims, 0, complexity, RTP_NUM, "RTP1COEFF",
                                 types.numerator, -1, 0, 1, PRM_SOS);
        if (ssGetErrorStatus(S)) return;
        ConvertDTypeAndCreateRTP(S, sos.denominator.data(), 2, denDims, 0, complexity, RTP_DEN, "RTP2COEFF",
                                 types.denominator, -1, 0, 1, PRM_SOS);
        if (ssGetErrorStatus(S)) return;

        dspParam scale(S, PRODUCT_PREFIX_0, PRM_SCALE, fragment::mapBlkScaleValues());
        if (!scale.isValid() || ssGetErrorStatus(S)) return;
        const bool unity = unityScaleOptimisation(S);
        if (unity || isSingleScaleValue(scale)) {
            const int n = m + 1;
            const host::CallVector<double> values = builtScaleValues(S, m);
            if (static_cast<int>(values.size()) != n) return;  // a reader reported
            const int dims[2] = {n, 1};
            ConvertDTypeAndCreateRTP(S, values.data(), 2, dims, 0, 0, RTP_SCALE, "RTP3COEFF", types.scale, 0, 0, 1,
                                     PRM_SCALE);
            if (unity) {
                const host::CallVector<uint8_t> flags = scaleValueFlags(S, m);
                if (flags.empty()) return;
                uint8_t* buffer = static_cast<uint8_t*>(utCalloc(static_cast<size_t>(n), 1));
                if (!buffer) {
                    dspError(S, dsp::system::dataArrMemAllocFailed());
                    return;
                }
                std::memcpy(buffer, flags.data(), flags.size());
                ssCreateRunTimeParamFromData(S, buffer, 2, dims, SS_BOOLEAN, 0, 1, 1, PRM_SCALE, RTP_SCALE_FLAGS,
                                             "RTP_COEFF3_BOOL", 8, 0);
                utFree(buffer);
            }
        } else {
            ssRegDlgParamAsRunTimeParam(S, PRM_SCALE, RTP_SCALE, "RTP3COEFF", types.scale);
        }
    }

    int zeroSide = -1, poleSide = -1;
    stateDataTypes(S, &zeroSide, &poleSide);
    if (ssGetErrorStatus(S)) return;
    const int complexity = isStateComplex(S) ? 1 : 0;
    if (isDirectFormI(biquadStructure(S))) {
        ssRegDlgParamAsRunTimeParamFull(S, PRM_NUM_IC, RTP_IC, "ICRTP", zeroSide, complexity);
        ssRegDlgParamAsRunTimeParamFull(S, PRM_DEN_IC, ic2RunTimeParamIndex(S), "IC2RTP", poleSide, complexity);
    } else {
        ssRegDlgParamAsRunTimeParamFull(S, PRM_IC, RTP_IC, "ICRTP", zeroSide, complexity);
    }
}

void registerStateWorkVectors(SysObjAdaptorSFun* S)
{
    int numSections = 0;
    if (!getNumSections(S, &numSections)) return;
    const int64_t width = 2 * int64_t(numSections) * getNumChannels(S);
    if (width > INT_MAX) {  // more states than a work vector can hold
        dspError(S, dspshared::system::memoryAllocationFailed());
        return;
    }
    const int structure = biquadStructure(S);
    if (structure < BIQUAD_DF1 || structure > BIQUAD_DF2T) return;
    int types[2] = {-1, -1};
    stateDataTypes(S, &types[0], &types[1]);
    if (ssGetErrorStatus(S)) return;
    const bool twoVectors = isDirectFormI(structure);
    const bool complex = structure == BIQUAD_DF1 ? ssGetOutputPortComplexSignal(S, 0) == 1 : isStateComplex(S);
    static const char* const kNames[2][2] = {{"FILT_STATES", nullptr}, {"ZERO_STATES", "POLE_STATES"}};
    if (!ssSetNumDWork(S, twoVectors ? 2 : 1)) return;
    for (int d = 0; d < (twoVectors ? 2 : 1); ++d) {
        ssSetDWorkName(S, d, kNames[twoVectors][d]);
        ssSetDWorkWidth(S, d, static_cast<int>(width));
        ssSetDWorkDataType(S, d, types[d]);
        ssSetDWorkComplexSignal(S, d, complex ? 1 : 0);
        ssSetDWorkUsedAsDState(S, d, types[d] <= SS_BOOLEAN ? 1 : 0);
    }
}

void initializeStates(SysObjAdaptorSFun* S)
{
    const int numChannels = getNumChannels(S);
    int numSections = 0;
    if (!getNumSections(S, &numSections)) return;
    const int structure = biquadStructure(S);
    if (structure == BIQUAD_DF2 || structure == BIQUAD_DF2T) {
        fillStatesFromRTP(S, 0, RTP_IC, numSections, numChannels);
    } else if (isDirectFormI(structure)) {
        fillStatesFromRTP(S, 0, RTP_IC, numSections, numChannels);
        if (!ssGetErrorStatus(S)) fillStatesFromRTP(S, 1, ic2RunTimeParamIndex(S), numSections, numChannels);
    }
}

void updateCoefficientRTPs(SysObjAdaptorSFun* S)
{
    SosCoefficients sos;
    if (!readSosCoefficients(S, &sos)) return;
    updateRTPFromDoubles(S, RTP_NUM, sos.numerator, -1);
    updateRTPFromDoubles(S, RTP_DEN, sos.denominator, -1);

    dspParam scale(S, PRM_SCALE, "Scale values");
    if (!scale.isValid() || ssGetErrorStatus(S)) return;
    const bool unity = unityScaleOptimisation(S);
    if (!unity && !isSingleScaleValue(scale)) {
        ssUpdateDlgParamAsRunTimeParam(S, RTP_SCALE);
        return;
    }
    // Rebuilt as registerRunTimeParams builds them, so the values and their
    // flags stay in step.
    const host::CallVector<double> values = builtScaleValues(S, sos.numSections);
    if (static_cast<int>(values.size()) != sos.numSections + 1) return;
    updateRTPFromDoubles(S, RTP_SCALE, values, 0);
    if (!unity) return;
    const host::CallVector<uint8_t> flags = scaleValueFlags(S, sos.numSections);
    if (flags.empty()) return;
    updateRTPFromDoubles(S, RTP_SCALE_FLAGS, host::CallVector<double>(flags.begin(), flags.end()), 0);
}
