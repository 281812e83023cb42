/*
 * Reads the interpolation block's dialog parameters and port shapes for its callbacks, and binds
 * the block to the shared multirate fixed-point length rules. Each reader opens one dialog
 * parameter, and getInterpSetup gathers port dimensions, channel counts, complexity and element
 * sizes into one InterpSetup. kInterpFixpt records where the block's fixed-point parameters sit,
 * together with its addition count. Each fixed-point wrapper passes that layout to the shared rule
 * for the same role, so the additions function below is the only rule specific to this block.
 */
#include "interp/interp_settings.h"

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "multirate_setup.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace fragment = dspshared::systemmessagefragment;

namespace {

// One output sample sums the P = N / L products of one polyphase filter:
// P - 1 additions, one more when a complex product is itself a sum of two.
bool additions(SysObjAdaptorSFun* S, int32_t* count) {
    int n = 0;
    bool complexCoeffs = false;
    {
        dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
        if (coeffs.isValid()) {
            n = coeffs->getNumberOfElements();
            // Empty coefficients count as real, as in coefficientsComplex, so an empty parameter
            // never asks for the complex count.
            complexCoeffs = n != 0 && coeffs->isComplex();
        }
    }
    const int l = getInterpolationFactor(S);
    // P is truncated and guarded: N = 10 and L = 4 give P = 2 and a count of 1, or 2 with complex
    // input and coefficients; L <= 0 gives P = 0 rather than a division by zero.
    const int p = l > 0 ? n / l : 0;
    *count = isInputComplex(S, 0) && complexCoeffs ? p : p - 1;
    return true;
}

}  // namespace

// ---- Parameter readers ------------------------------------------------------------------

int getInterpolationFactor(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_INTERP_FACTOR, fragment::mapBlkInterpolationFactor());
}

int getFilterObjectArithmetic(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_FILTOBJ_ARITHMETIC, fragment::mapBlkFilterObjectArithmetic());
}

uint32_t getFilterObjectInputWordLength(SysObjAdaptorSFun* S) {
    return static_cast<uint32_t>(
        readFirstSetting(S, PRM_FILTOBJ_WORD_LENGTH, fragment::mapBlkFilterObjectInputWordlength()));
}

int32_t getFilterObjectInputFracLength(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_FILTOBJ_FRAC_LENGTH, fragment::mapBlkFilterObjectInputFractionLength());
}

bool coefficientsComplex(SysObjAdaptorSFun* S) {
    dspParam p(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
    return p.isValid() && p->getNumberOfElements() != 0 && p->isComplex();
}

bool isSingleRateOption(SysObjAdaptorSFun* S) { return paramTruncated(S, PRM_RATE_OPTION) == RATE_SINGLE; }

bool isFrameBased(SysObjAdaptorSFun* S) {
    const int mode = getInputProcessingMode(S);
    // Inherited processing follows the port's frame flag; otherwise only columns-as-channels is
    // frame based.
    return mode == INHERITED_PROCESSING ? ssGetInputPortFrameData(S, 0) == 1 : mode == COLUMNS_AS_CHANNELS;
}

// Both conditions are needed: a multirate option with L = 1 still runs single rate.
bool isMultirate(SysObjAdaptorSFun* S) { return !isSingleRateOption(S) && getInterpolationFactor(S) != 1; }

void getInterpSetup(SysObjAdaptorSFun* S, InterpSetup& r) {
    const int inDims = ssGetInputPortNumDimensions(S, 0);
    const int* in = ssGetInputPortDimensions(S, 0);
    // Missing dimensions give 0 rows, and the column count is taken only from an oriented input
    // with two dimensions, so a plain vector of 4 has width 4 × 1.
    const int inRows = in && inDims >= 1 ? in[0] : 0;
    const int inCols = isInputOriented(S, 0) && in && inDims >= 2 ? in[1] : 1;
    const bool frameBased = isFrameBased(S);
    const int* out = ssGetOutputPortDimensions(S, 0);
    r.inWidth = inRows * inCols;
    // With frame-based input each column is a channel, so a 4x3 input gives 3 channels of 4
    // samples; with sample-based input every element is its own channel, giving 12.
    r.numChans = frameBased ? inCols : r.inWidth;
    r.outRows = out && ssGetOutputPortNumDimensions(S, 0) >= 1 ? out[0] : 0;
    // Frame-based output takes all its rows per hit; sample-based output moves one sample per
    // channel.
    r.outFrameSize = frameBased ? r.outRows : 1;
    r.iFactor = getInterpolationFactor(S);
    {
        dspParam ic(S, PRODUCT_PREFIX_0, PRM_OUTPUT_IC, fragment::mapBlkOutputBufferInitialConditions());
        r.numIC = ic.isValid() ? ic->getNumberOfElements() : 0;
    }
    r.isBlockMultiRate = isBlockMultiRate(S, 0, 0);
    r.isModelMultiTasking = isModelMultiTasking(S);
    r.inComplex = ssGetInputPortComplexSignal(S, 0) == 1;
    r.coefComplex = coefficientsComplex(S);
    {
        dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
        const int n = coeffs.isValid() ? coeffs->getNumberOfElements() : 0;
        // This has the same truncation as the additions count: 10 coefficients with L = 4 give 2
        // taps per phase.
        r.polyphaseFiltLen = r.iFactor > 0 ? n / r.iFactor : 0;
    }
    const int inType = ssGetInputPortDataType(S, 0), outType = ssGetOutputPortDataType(S, 0);
    // Complex elements are two parts of the type's size, so the byte counts are doubled.
    r.inElemBytes = ssGetDataTypeSize(S, inType) * (r.inComplex ? 2 : 1);
    r.inZero = ssGetDataTypeZero(S, inType);
    r.outZero = ssGetDataTypeZero(S, outType);
    // The output is complex when either the input or the coefficients are, so the doubling here
    // tests both flags.
    r.outElemBytes = ssGetDataTypeSize(S, outType) * (r.inComplex || r.coefComplex ? 2 : 1);
}

// ---- Fixed-point lengths -----------------------------------------------------------------

const MultirateFixptLayout kInterpFixpt = {
    PRM_COEFFS,
    PRM_COEFF_MODE, PRM_COEFF_WORD_LENGTH, PRM_COEFF_FRAC_LENGTH,
    PRM_PROD_MODE, PRM_PROD_WORD_LENGTH, PRM_PROD_FRAC_LENGTH,
    PRM_ACCUM_MODE, PRM_ACCUM_WORD_LENGTH, PRM_ACCUM_FRAC_LENGTH,
    PRM_OUTPUT_MODE, PRM_OUTPUT_WORD_LENGTH, PRM_OUTPUT_FRAC_LENGTH,
    PRM_ROUNDING, PRM_OVERFLOW,
    additions,
};

// The global qualifier selects the shared overload that takes a layout; without it, this call
// would resolve to this function itself.
double largestCoefficient(SysObjAdaptorSFun* S) { return ::largestCoefficient(S, kInterpFixpt); }

FixptLengths getCoefLengths(SysObjAdaptorSFun* S, double largest) { return coefficientLengths(S, kInterpFixpt, largest); }

FixptLengths getProdOutputLengths(SysObjAdaptorSFun* S) { return productOutputLengths(S, kInterpFixpt); }

FixptLengths getAccumLengths(SysObjAdaptorSFun* S) { return accumulatorLengths(S, kInterpFixpt); }

KRNDSPFixpt::DSPDataAttributesHandle attribsFromSettings(
    SysObjAdaptorSFun* S, int dtype, bool isComplex, const std::string& roleName, uint32_t prodWordLength,
    int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength, const std::string& productName,
    const std::string& accumName, fxpModeOverflow_tag defaultOverflow, fxpModeRounding_tag defaultRounding,
    int overrideMode) {
    // All role attributes go through the same layout, so rounding, overflow and the product and
    // accumulator rules match those of the length readers above.
    return roleAttributes(S, kInterpFixpt, dtype, isComplex, roleName, prodWordLength, prodFracLength,
                          accumWordLength, accumFracLength, productName, accumName, defaultOverflow, defaultRounding,
                          overrideMode);
}
