#include "interp/interp_settings.h"

#include "block_framework.h"
#include "catalog/block_messages.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace fragment = dspshared::systemmessagefragment;

namespace {

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// The setting of a parameter opened through a reader; 0 when the parameter
// is empty or cannot be read (the reader has reported that).
int readSetting(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& frag) {
    dspParam p(S, PRODUCT_PREFIX_0, index, frag);
    if (!p.isValid() || p->getNumberOfElements() == 0) return 0;
    return settingFromDouble(p->getRealValueAsDouble(0));
}

FixptLengths dialogLengths(SysObjAdaptorSFun* S, int wordLength, int fracLength) {
    return {static_cast<uint32_t>(paramTruncated(S, wordLength)), paramTruncated(S, fracLength)};
}

FixptLengths inputLengths(SysObjAdaptorSFun* S) {
    return {static_cast<uint32_t>(dspGetInputPortWordLength(S, 0)), dspGetInputPortFracLength(S, 0)};
}

// The full-precision product of an input sample and the coefficient of
// largest magnitude; `flag` is the length rule's last argument.
FixptLengths fullPrecisionProduct(SysObjAdaptorSFun* S, bool flag) {
    const FixptLengths in = inputLengths(S);
    const FixptLengths coeff = getCoefLengths(S, largestCoefficient(S));
    FixptLengths p;
    dspComputeProdOutWordAndFracLength(S, in.wordLength, in.fracLength, coeff.wordLength, coeff.fracLength,
                                       &p.wordLength, &p.fracLength, true, flag);
    return p;
}

}  // namespace

// ---- Parameter readers ------------------------------------------------------------------

int getInterpolationFactor(SysObjAdaptorSFun* S) {
    return readSetting(S, PRM_INTERP_FACTOR, fragment::mapBlkInterpolationFactor());
}

int getFilterObjectArithmetic(SysObjAdaptorSFun* S) {
    return readSetting(S, PRM_FILTOBJ_ARITHMETIC, fragment::mapBlkFilterObjectArithmetic());
}

uint32_t getFilterObjectInputWordLength(SysObjAdaptorSFun* S) {
    return static_cast<uint32_t>(
        readSetting(S, PRM_FILTOBJ_WORD_LENGTH, fragment::mapBlkFilterObjectInputWordlength()));
}

int32_t getFilterObjectInputFracLength(SysObjAdaptorSFun* S) {
    return readSetting(S, PRM_FILTOBJ_FRAC_LENGTH, fragment::mapBlkFilterObjectInputFractionLength());
}

bool coefficientsComplex(SysObjAdaptorSFun* S) {
    dspParam p(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
    return p.isValid() && p->getNumberOfElements() != 0 && p->isComplex();
}

bool isSingleRateOption(SysObjAdaptorSFun* S) { return paramTruncated(S, PRM_RATE_OPTION) == RATE_SINGLE; }

bool isFrameBased(SysObjAdaptorSFun* S) {
    const int mode = getInputProcessingMode(S);
    return mode == INHERITED_PROCESSING ? ssGetInputPortFrameData(S, 0) == 1 : mode == COLUMNS_AS_CHANNELS;
}

bool isMultirate(SysObjAdaptorSFun* S) { return !isSingleRateOption(S) && getInterpolationFactor(S) != 1; }

void getInterpSetup(SysObjAdaptorSFun* S, InterpSetup& r) {
    const int inDims = ssGetInputPortNumDimensions(S, 0);
    const int* in = ssGetInputPortDimensions(S, 0);
    const int inRows = in && inDims >= 1 ? in[0] : 0;
    const int inCols = isInputOriented(S, 0) && in && inDims >= 2 ? in[1] : 1;
    const bool frameBased = isFrameBased(S);
    const int* out = ssGetOutputPortDimensions(S, 0);
    r.inWidth = inRows * inCols;
    r.numChans = frameBased ? inCols : r.inWidth;
    r.outRows = out && ssGetOutputPortNumDimensions(S, 0) >= 1 ? out[0] : 0;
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
        r.polyphaseFiltLen = r.iFactor > 0 ? n / r.iFactor : 0;
    }
    const int inType = ssGetInputPortDataType(S, 0), outType = ssGetOutputPortDataType(S, 0);
    r.inElemBytes = ssGetDataTypeSize(S, inType) * (r.inComplex ? 2 : 1);
    r.inZero = ssGetDataTypeZero(S, inType);
    r.outZero = ssGetDataTypeZero(S, outType);
    r.outElemBytes = ssGetDataTypeSize(S, outType) * (r.inComplex || r.coefComplex ? 2 : 1);
}

// ---- Fixed-point lengths -----------------------------------------------------------------

double largestCoefficient(SysObjAdaptorSFun* S) {
    const vxArray* a = ssGetSFcnParam(S, PRM_COEFFS);
    return a ? dspGetVxArrayDoubleValueWithMaxAbsVal(a) : 0.0;
}

FixptLengths getCoefLengths(SysObjAdaptorSFun* S, double largest) {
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

FixptLengths getProdOutputLengths(SysObjAdaptorSFun* S) {
    switch (paramTruncated(S, PRM_PROD_MODE)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, PRM_PROD_WORD_LENGTH, PRM_PROD_FRAC_LENGTH);
        case DTMODE_INPUT:
            return inputLengths(S);
        case DTMODE_FULL_PRECISION: {
            const FixptLengths p = fullPrecisionProduct(S, true);
            if (errorPending(S)) dspSetProdOutInternalRuleErr(S, PRODUCT_PREFIX_0, p.wordLength);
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
            return getProdOutputLengths(S);
        case DTMODE_FULL_PRECISION:
            break;
        default:
            return {};
    }
    FixptLengths product;
    if (paramTruncated(S, PRM_PROD_MODE) == DTMODE_FULL_PRECISION) {
        product = fullPrecisionProduct(S, false);
    } else {
        product = getProdOutputLengths(S);
        if (errorPending(S)) return {};
    }
    int n = 0, l = 0;
    bool complexCoeffs = false;
    {
        dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
        if (coeffs.isValid()) {
            n = coeffs->getNumberOfElements();
            complexCoeffs = n != 0 && coeffs->isComplex();
        }
    }
    l = getInterpolationFactor(S);
    // One output sample sums the P = N / L products of one polyphase filter:
    // P - 1 additions, one more when a complex product is itself a sum of two.
    const int p = l > 0 ? n / l : 0;
    const int32_t additions = isInputComplex(S, 0) && complexCoeffs ? p : p - 1;
    FixptLengths a;
    dspComputeAccumWordAndFracLength(S, product.wordLength, product.fracLength, &a.wordLength, &a.fracLength,
                                     additions, true);
    if (errorPending(S)) dspSetAccumInternalRuleErr(S, PRODUCT_PREFIX_0, a.wordLength);
    return a;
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
        if (product.wordLength == 0) product = getProdOutputLengths(S);
    }
    return KRNDSPFixpt::DSPDataAttributesHandle(
        static_cast<uint32_t>(dspGetDataTypeWordLength(S, dtype)), dspGetDataTypeFracLength(S, dtype),
        accum.wordLength, accum.fracLength, product.wordLength, product.fracLength, S, overflow, rounding, isComplex,
        dspGetDataTypeSignedStatus(S, dtype) == 1, roleName, productName, accumName, overrideMode);
}
