#include "decim/decim_lengths.h"

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "decim/decim_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

FixptLengths dialogLengths(SysObjAdaptorSFun* S, int wordLength, int fracLength) {
    return {static_cast<uint32_t>(paramTruncated(S, wordLength)), paramTruncated(S, fracLength)};
}

FixptLengths inputLengths(SysObjAdaptorSFun* S) {
    return {static_cast<uint32_t>(dspGetInputPortWordLength(S, 0)), dspGetInputPortFracLength(S, 0)};
}

double largestCoefficient(SysObjAdaptorSFun* S) {
    const vxArray* a = ssGetSFcnParam(S, PRM_COEFFS);
    return a ? dspGetVxArrayDoubleValueWithMaxAbsVal(a) : 0.0;
}

// The full-precision product of an input sample and a coefficient.
FixptLengths fullPrecisionProduct(SysObjAdaptorSFun* S, bool flag) {
    const FixptLengths in = inputLengths(S);
    const FixptLengths coeff = getCoeffLengths(S, largestCoefficient(S));
    FixptLengths p;
    dspComputeProdOutWordAndFracLength(S, in.wordLength, in.fracLength, coeff.wordLength, coeff.fracLength,
                                       &p.wordLength, &p.fracLength, true, flag);
    return p;
}

}  // namespace

FixptLengths getCoeffLengths(SysObjAdaptorSFun* S, double largest) {
    FixptLengths c;
    switch (paramTruncated(S, PRM_COEFF_MODE)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, PRM_COEFF_WORD_LENGTH, PRM_COEFF_FRAC_LENGTH);
        case DTMODE_DIALOG_BEST_PREC:
            c.wordLength = static_cast<uint32_t>(paramTruncated(S, PRM_COEFF_WORD_LENGTH));
            break;
        case DTMODE_INPUT:
            c.wordLength = static_cast<uint32_t>(dspGetInputPortWordLength(S, 0));
            break;
        default:
            return c;
    }
    c.fracLength = dspComputeBestPrecFracLength(largest, c.wordLength, true);
    return c;
}

FixptLengths getProdOutLengths(SysObjAdaptorSFun* S) {
    switch (paramTruncated(S, PRM_PROD_MODE)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, PRM_PROD_WORD_LENGTH, PRM_PROD_FRAC_LENGTH);
        case DTMODE_INPUT:
            return inputLengths(S);
        case DTMODE_FULL_PRECISION: {
            // Only a failure of this rule is reported as one: an error already
            // pending is not the rule's.
            const bool pendingBefore = errorPending(S);
            const FixptLengths p = fullPrecisionProduct(S, true);
            if (!pendingBefore && errorPending(S)) dspSetProdOutInternalRuleErr(S, PRODUCT_PREFIX_0, p.wordLength);
            return p;
        }
        default:
            return {};
    }
}

FixptLengths getAccumLengths(SysObjAdaptorSFun* S) {
    switch (paramTruncated(S, PRM_ACCUM_MODE)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, PRM_ACCUM_WORD_LENGTH, PRM_ACCUM_FRAC_LENGTH);
        case DTMODE_INPUT:
            return inputLengths(S);
        case DTMODE_PRODUCT:
            return getProdOutLengths(S);
        case DTMODE_FULL_PRECISION:
            break;
        default:
            return {};
    }
    FixptLengths product;
    if (paramTruncated(S, PRM_PROD_MODE) == DTMODE_FULL_PRECISION) {
        product = fullPrecisionProduct(S, false);
    } else {
        product = getProdOutLengths(S);
        if (errorPending(S)) return {};
    }
    dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, dspshared::systemmessagefragment::mapBlkFIRFilterCoefficients());
    if (errorPending(S)) return {};
    // Every output sums the products of all N coefficients, D phases of L
    // each: N - 1 additions, one more when a complex product is itself a
    // difference of two.
    const int n = coeffs->getNumberOfElements();
    const int32_t additions = isInputComplex(S, 0) && coeffs->isComplex() ? n : n - 1;
    FixptLengths a;
    dspComputeAccumWordAndFracLength(S, product.wordLength, product.fracLength, &a.wordLength, &a.fracLength,
                                     additions, true);
    if (errorPending(S)) dspSetAccumInternalRuleErr(S, PRODUCT_PREFIX_0, a.wordLength);
    return a;
}

int fixptDataType(SysObjAdaptorSFun* S, const FixptLengths& lengths) {
    return dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, static_cast<int>(lengths.wordLength), lengths.fracLength,
                                            OVERRIDE_2);
}

int getSumsDataType(SysObjAdaptorSFun* S) {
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
    if (dtype == INVALID_DTYPE_ID)
        return KRNDSPFixpt::DSPDataAttributesHandle(0, 0, 0, 0, 0, 0, S, defaultOverflow, defaultRounding, false,
                                                    false, "", "Product output", "Accumulator", OVERRIDE_2);
    const bool fixpt = isDataTypeFixpt(S, dtype);
    const fxpModeOverflow_tag overflow = fixpt ? fxpOverflowFromPopup(paramTruncated(S, PRM_OVERFLOW)) : defaultOverflow;
    const fxpModeRounding_tag rounding = fixpt ? fxpRoundingFromPopup(paramTruncated(S, PRM_ROUNDING)) : defaultRounding;
    FixptLengths product, accum;
    if (dtype > SS_SINGLE) {  // fixed point, integers and boolean
        product = {prodWordLength, prodFracLength};
        accum = {accumWordLength, accumFracLength};
        if (accum.wordLength == 0) accum = getAccumLengths(S);
        if (product.wordLength == 0) product = getProdOutLengths(S);
    }
    return KRNDSPFixpt::DSPDataAttributesHandle(
        static_cast<uint32_t>(dspGetDataTypeWordLength(S, dtype)), dspGetDataTypeFracLength(S, dtype),
        accum.wordLength, accum.fracLength, product.wordLength, product.fracLength, S, overflow, rounding, isComplex,
        dspGetDataTypeSignedStatus(S, dtype) == 1, roleName, productName, accumName, overrideMode);
}
