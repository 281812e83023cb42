/*
 * Binds the FIR decimation block's fixed-point parameter indices and its addition count into one
 * layout, kDecimFixpt, and answers every length and attribute query by handing that layout to the
 * shared multirate rules. The Sums work vector takes the output port's type for floating input and
 * the accumulator lengths otherwise. StatesBuff takes the input type under the tap-delay algorithm
 * and the Sums type under the others.
 */
#include "decim/decim_lengths.h"

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "decim/decim_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

// Every output sums the products of all N coefficients, D phases of L each:
// N - 1 additions, one more when a complex product is itself a difference of
// two.
bool additions(SysObjAdaptorSFun* S, int32_t* count) {
    dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, dspshared::systemmessagefragment::mapBlkFIRFilterCoefficients());
    // A failed read leaves an error pending on the block, and the function returns false without
    // writing count.
    if (ssGetErrorStatus(S)) return false;
    const int n = coeffs->getNumberOfElements();
    *count = isInputComplex(S, 0) && coeffs->isComplex() ? n : n - 1;
    return true;
}

}  // namespace

// Aggregate-initialized, so the entries must stay in MultirateFixptLayout's member order;
// reordering the parameter indices silently swaps settings.
const MultirateFixptLayout kDecimFixpt = {
    PRM_COEFFS,
    PRM_COEFF_MODE, PRM_COEFF_WORD_LENGTH, PRM_COEFF_FRAC_LENGTH,
    PRM_PROD_MODE, PRM_PROD_WORD_LENGTH, PRM_PROD_FRAC_LENGTH,
    PRM_ACCUM_MODE, PRM_ACCUM_WORD_LENGTH, PRM_ACCUM_FRAC_LENGTH,
    PRM_OUTPUT_MODE, PRM_OUTPUT_WORD_LENGTH, PRM_OUTPUT_FRAC_LENGTH,
    PRM_ROUNDING, PRM_OVERFLOW,
    additions,
};

FixptLengths getCoeffLengths(SysObjAdaptorSFun* S, double largest) { return coefficientLengths(S, kDecimFixpt, largest); }

FixptLengths getProdOutLengths(SysObjAdaptorSFun* S) { return productOutputLengths(S, kDecimFixpt); }

FixptLengths getAccumLengths(SysObjAdaptorSFun* S) { return accumulatorLengths(S, kDecimFixpt); }

int fixptDataType(SysObjAdaptorSFun* S, const FixptLengths& lengths) {
    return dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, static_cast<int>(lengths.wordLength), lengths.fracLength,
                                            OVERRIDE_2);
}

int getSumsDataType(SysObjAdaptorSFun* S) {
    // For floating input no fixed-point lengths are computed at all, so the accumulator rules
    // never run.
    return isInputFloat(S, 0) ? ssGetOutputPortDataType(S, 0) : fixptDataType(S, getAccumLengths(S));
}

int getStatesDataType(SysObjAdaptorSFun* S) {
    return isTapDelayAlgorithm(S) ? ssGetInputPortDataType(S, 0) : getSumsDataType(S);
}

KRNDSPFixpt::DSPDataAttributesHandle attribsFromSettings(
    SysObjAdaptorSFun* S, int dtype, bool isComplex, const std::string& roleName, uint32_t prodWordLength,
    int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength, const std::string& productName,
    const std::string& accumName, fxpModeOverflow_tag defaultOverflow, fxpModeRounding_tag defaultRounding,
    int overrideMode) {
    return roleAttributes(S, kDecimFixpt, dtype, isComplex, roleName, prodWordLength, prodFracLength,
                          accumWordLength, accumFracLength, productName, accumName, defaultOverflow, defaultRounding,
                          overrideMode);
}
