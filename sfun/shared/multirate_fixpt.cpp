/*
 * Works out the fixed-point word and fraction lengths of the multirate FIR blocks' coefficient,
 * product-output, accumulator and output roles from the mode parameters that a
 * MultirateFixptLayout points at, then builds data attributes and propagates port data types from
 * those lengths. The roles form a chain: the output can take the product's or the accumulator's
 * lengths, the accumulator can take the product's, and a full-precision product depends on the
 * coefficient lengths and the largest coefficient, so one call can run down the whole chain.
 * Errors are reported through the block's error status. The full-precision paths compare that
 * status before and after a rule, and callers stop once it is set.
 */
#include "multirate_fixpt.h"

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "multirate_filter.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// Both are parameter positions. Each value is a truncated setting, so NaN gives 0.
FixptLengths dialogLengths(SysObjAdaptorSFun* S, int wordLength, int fracLength) {
    return {static_cast<uint32_t>(paramTruncated(S, wordLength)), paramTruncated(S, fracLength)};
}

// The lengths of input port 0, taken by every mode that follows the input.
FixptLengths inputLengths(SysObjAdaptorSFun* S) {
    return {static_cast<uint32_t>(dspGetInputPortWordLength(S, 0)), dspGetInputPortFracLength(S, 0)};
}

// The full-precision product of an input sample and the coefficient of
// largest magnitude; `flag` is the length rule's last argument.
FixptLengths fullPrecisionProduct(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, bool flag) {
    const FixptLengths in = inputLengths(S);
    // The coefficient lengths follow the coefficient mode, so a full-precision product also
    // depends on that mode.
    const FixptLengths coeff = coefficientLengths(S, p, largestCoefficient(S, p));
    // Starts at (0, 0). Any error the rule reports stays in the block's status for the caller to
    // check.
    FixptLengths out;
    dspComputeProdOutWordAndFracLength(S, in.wordLength, in.fracLength, coeff.wordLength, coeff.fracLength,
                                       &out.wordLength, &out.fracLength, true, flag);
    return out;
}

}  // namespace

// Reads the coefficient parameter that p.coeffs names, and gives 0 when that parameter is missing.
double largestCoefficient(SysObjAdaptorSFun* S, const MultirateFixptLayout& p) {
    const vxArray* a = ssGetSFcnParam(S, p.coeffs);
    return a ? dspGetVxArrayDoubleValueWithMaxAbsVal(a) : 0.0;
}

FixptLengths coefficientLengths(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, double largest) {
    FixptLengths c;
    switch (paramTruncated(S, p.coeffMode)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, p.coeffWordLength, p.coeffFracLength);
        case DTMODE_DIALOG_BEST_PREC:
            c.wordLength = static_cast<uint32_t>(paramTruncated(S, p.coeffWordLength));
            break;
        case DTMODE_INPUT:
            c.wordLength = static_cast<uint32_t>(dspGetInputPortWordLength(S, 0));
            break;
        // Any other mode, DTMODE_PRODUCT included, leaves (0, 0) and reports nothing.
        default:
            return c;
    }
    // Both best-precision modes end here: they keep the word length set above and take the
    // fraction length that the services choose for `largest` in that word length.
    c.fracLength = dspComputeBestPrecFracLength(largest, c.wordLength, true);
    return c;
}

FixptLengths productOutputLengths(SysObjAdaptorSFun* S, const MultirateFixptLayout& p) {
    switch (paramTruncated(S, p.prodMode)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, p.prodWordLength, p.prodFracLength);
        case DTMODE_INPUT:
            return inputLengths(S);
        case DTMODE_FULL_PRECISION: {
            // Only a failure of this rule is reported as one: an error already
            // pending is not the rule's.
            const bool pendingBefore = errorPending(S);
            const FixptLengths out = fullPrecisionProduct(S, p, true);
            // The internal-rule error carries the word length the rule produced, so it can only be
            // reported after the rule has run.
            if (!pendingBefore && errorPending(S)) dspSetProdOutInternalRuleErr(S, PRODUCT_PREFIX_0, out.wordLength);
            return out;
        }
        // Modes this role does not take give (0, 0) without a report.
        default:
            return {};
    }
}

FixptLengths accumulatorLengths(SysObjAdaptorSFun* S, const MultirateFixptLayout& p) {
    switch (paramTruncated(S, p.accumMode)) {
        case DTMODE_DIALOG:
            return dialogLengths(S, p.accumWordLength, p.accumFracLength);
        case DTMODE_INPUT:
            return inputLengths(S);
        case DTMODE_PRODUCT:
            return productOutputLengths(S, p);
        case DTMODE_FULL_PRECISION:
            break;
        default:
            return {};
    }
    FixptLengths product;
    // With a full-precision product, the accumulator starts from the product's own rule, called
    // with the last argument false and without the product's internal-rule report. Any error still
    // pending after the accumulator rule is then reported below as the accumulator's.
    if (paramTruncated(S, p.prodMode) == DTMODE_FULL_PRECISION) {
        product = fullPrecisionProduct(S, p, false);
    } else {
        product = productOutputLengths(S, p);
        // In the other product modes, an error from the product rule, already reported there, ends
        // this call with (0, 0).
        if (errorPending(S)) return {};
    }
    int32_t additions = 0;
    // The block's count of additions. When that count fails, its own error has already been
    // reported, so (0, 0) comes back with no further report.
    if (!p.additions(S, &additions)) return {};
    FixptLengths a;
    dspComputeAccumWordAndFracLength(S, product.wordLength, product.fracLength, &a.wordLength, &a.fracLength,
                                     additions, true);
    if (errorPending(S)) dspSetAccumInternalRuleErr(S, PRODUCT_PREFIX_0, a.wordLength);
    return a;
}

bool outputLengths(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, FixptLengths& out) {
    switch (paramTruncated(S, p.outputMode)) {
        case DTMODE_DIALOG:
            out = dialogLengths(S, p.outputWordLength, p.outputFracLength);
            return true;
        case DTMODE_INPUT:
            out = inputLengths(S);
            return true;
        case DTMODE_PRODUCT:
            out = productOutputLengths(S, p);
            return true;
        case DTMODE_ACCUMULATOR:
            out = accumulatorLengths(S, p);
            return true;
        // This is the only role whose unrecognised mode is reported. The product and accumulator
        // modes return true even when their rule reported an error, so callers also check the
        // error status.
        default:
            dspError(S, dspshared::system::fixptOutTypeError());
            return false;
    }
}

KRNDSPFixpt::DSPDataAttributesHandle roleAttributes(
    SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int dtype, bool isComplex, const std::string& roleName,
    uint32_t prodWordLength, int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength,
    const std::string& productName, const std::string& accumName, fxpModeOverflow_tag defaultOverflow,
    fxpModeRounding_tag defaultRounding, int overrideMode) {
    // An invalid type gets all-zero lengths, the default modes and fixed names. The role and name
    // arguments are not used for it.
    if (dtype == INVALID_DTYPE_ID)
        return KRNDSPFixpt::DSPDataAttributesHandle(0, 0, 0, 0, 0, 0, S, defaultOverflow, defaultRounding, false,
                                                    false, "", "Product output", "Accumulator", OVERRIDE_2);
    const bool fixpt = isDataTypeFixpt(S, dtype);
    const fxpModeOverflow_tag overflow = fixpt ? fxpOverflowFromPopup(paramTruncated(S, p.overflow)) : defaultOverflow;
    const fxpModeRounding_tag rounding = fixpt ? fxpRoundingFromPopup(paramTruncated(S, p.rounding)) : defaultRounding;
    FixptLengths product, accum;
    // Double and single leave the product and accumulator lengths at (0, 0).
    if (dtype > SS_SINGLE) {  // fixed point, integers and boolean
        product = {prodWordLength, prodFracLength};
        accum = {accumWordLength, accumFracLength};
        // A given length is replaced only when its word length is 0, so a caller that passes
        // nonzero lengths skips these rules and any reports they make.
        if (accum.wordLength == 0) accum = accumulatorLengths(S, p);
        if (product.wordLength == 0) product = productOutputLengths(S, p);
    }
    return KRNDSPFixpt::DSPDataAttributesHandle(
        static_cast<uint32_t>(dspGetDataTypeWordLength(S, dtype)), dspGetDataTypeFracLength(S, dtype),
        accum.wordLength, accum.fracLength, product.wordLength, product.fracLength, S, overflow, rounding, isComplex,
        dspGetDataTypeSignedStatus(S, dtype) == 1, roleName, productName, accumName, overrideMode);
}

bool objectLengths(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, FixptLengths& prod, FixptLengths& acc) {
    prod = productOutputLengths(S, p);
    // The first error stops the call, because a full-precision accumulator would otherwise report
    // that same pending error again as its own.
    if (errorPending(S)) return false;
    acc = accumulatorLengths(S, p);
    if (errorPending(S)) return false;
    if (isInputPortFixpt(S, 0)) {
        // These calls register the two types with the block. The type IDs they return are not
        // kept.
        dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, int(prod.wordLength), prod.fracLength, OVERRIDE_2);
        dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, int(acc.wordLength), acc.fracLength, OVERRIDE_2);
    }
    return true;
}

KRNDSPFixpt::DSPDataAttributesHandle accumulatorAttributes(SysObjAdaptorSFun* S, const MultirateFixptLayout& p,
                                                           const FixptLengths& prod, const FixptLengths& acc,
                                                           bool isComplex) {
    // The `true` makes the accumulator signed, whatever the input's sign.
    return KRNDSPFixpt::DSPDataAttributesHandle(
        acc.wordLength, acc.fracLength, acc.wordLength, acc.fracLength, prod.wordLength, prod.fracLength, S,
        fxpOverflowFromPopup(paramTruncated(S, p.overflow)), fxpRoundingFromPopup(paramTruncated(S, p.rounding)),
        isComplex, true, "Accumulator", "Product output", "Accumulator", OVERRIDE_2);
}

void setMultirateInputPortDataType(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int port, int dtype) {
    // An unsupported type has been reported by the check itself, and nothing is set.
    if (!dspIsDataTypeSupported(S, dtype, PRODUCT_PREFIX_0, INPUT_PORT, nullptr, 0x66FF, REPORT_DTYPE_ERROR)) return;
    if (dtype == SS_DOUBLE || dtype == SS_SINGLE) {
        checkAndSetAllPortsToDblOrSngl(S, dtype);
        return;
    }
    // The input type is set before the rules run, because they read the input's word and fraction
    // length.
    ssSetInputPortDataType(S, port, dtype);
    FixptLengths out;
    // The error status is checked as well, because a product or accumulator rule can report an
    // error while outputLengths still returns true.
    if (!outputLengths(S, p, out) || errorPending(S)) return;
    if (isOutputDynamicallyTyped(S, 0)) {
        // A word length of 0 means the output mode gave no lengths, so no fixed-point output type
        // can be made from them.
        if (out.wordLength == 0)
            dspError(S, dspshared::system::outFixptTypeFailed());
        else
            dspSetOutputPortFixpt(S, 0, static_cast<int>(out.wordLength), out.fracLength, SIGNED_STAT, OVERRIDE_2, 0);
    } else if (static_cast<int64_t>(dspGetOutputPortWordLength(S, 0)) != out.wordLength ||
               dspGetOutputPortFracLength(S, 0) != out.fracLength) {
        // An output that is already typed must carry exactly these lengths.
        dspError(S, dspshared::system::outTypeSettingMismatch());
    }
}

void setMultirateOutputPortDataType(SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int port, int dtype) {
    if (!dspIsDataTypeSupported(S, dtype, PRODUCT_PREFIX_0, OUTPUT_PORT, nullptr, 0x2257, REPORT_DTYPE_ERROR)) return;
    if (dtype == SS_DOUBLE || dtype == SS_SINGLE) {
        checkAndSetAllPortsToDblOrSngl(S, dtype);
        return;
    }
    ssSetOutputPortDataType(S, port, dtype);
    // Only the dialog mode fixes the output lengths in advance. In the other modes, a fixed-point
    // output can be checked only once the input type is known, in setMultirateInputPortDataType.
    if (paramTruncated(S, p.outputMode) == DTMODE_DIALOG &&
        (static_cast<uint32_t>(dspGetDataTypeWordLength(S, dtype)) !=
             static_cast<uint32_t>(paramTruncated(S, p.outputWordLength)) ||
         dspGetDataTypeFracLength(S, dtype) != paramTruncated(S, p.outputFracLength)))
        dspError(S, dspshared::system::backPropFixptMismatchSpec());
}
