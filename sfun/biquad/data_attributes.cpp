// Data-attribute records of the biquad block.
#include "biquad/data_attributes.h"

#include "biquad/block_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;
using KRNDSPFixpt::DSPDataAttributesHandle;

// The host rounding code is cast straight to the enumeration, so the codes that getRoundingMode
// returns must coincide with the enumerators' values.
fxpModeRounding_tag biquadRounding(SysObjAdaptorSFun* S) { return static_cast<fxpModeRounding_tag>(getRoundingMode(S)); }

fxpModeOverflow_tag biquadOverflow(SysObjAdaptorSFun* S) { return static_cast<fxpModeOverflow_tag>(getOverflowMode(S)); }

DSPDataAttributesHandle attribsFromSettings(SysObjAdaptorSFun* S, const int& dtype, const bool& isComplex,
                                            const std::string& roleName, uint32_t prodWordLength,
                                            int32_t prodFracLength, uint32_t accumWordLength,
                                            int32_t accumFracLength, const std::string& productName,
                                            const std::string& accumName, fxpModeOverflow_tag defaultOverflow,
                                            fxpModeRounding_tag defaultRounding, int overrideMode)
{
    // An invalid identifier returns before any type query. The record has all lengths 0, is real
    // and unsigned, has an empty role name, fixed product and accumulator names and override 2,
    // whatever the caller passed.
    if (dtype == INVALID_DTYPE_ID)
        return DSPDataAttributesHandle(0, 0, 0, 0, 0, 0, S, defaultOverflow, defaultRounding, false, false, "",
                                       "Product output", "Accumulator", OVERRIDE_2);
    const uint32_t wordLength = static_cast<uint32_t>(dspGetDataTypeWordLength(S, dtype));
    const int32_t fracLength = dspGetDataTypeFracLength(S, dtype);
    // Only a fixed-point type takes the dialog's overflow and rounding. For example, a double type
    // keeps defaultRounding whatever parameter 42 holds.
    const bool fixpt = isDataTypeFixpt(S, dtype);
    const fxpModeOverflow_tag overflow = fixpt ? biquadOverflow(S) : defaultOverflow;
    const fxpModeRounding_tag rounding = fixpt ? biquadRounding(S) : defaultRounding;
    const bool isSigned = dspGetDataTypeSignedStatus(S, dtype) == 1;
    FixptLengths prod, accum;
    // For double and single, prod and accum stay at their zero defaults, so those records carry no
    // product or accumulator lengths. Every other type gets them.
    if (dtype != SS_DOUBLE && dtype != SS_SINGLE) {
        accum.wordLength = accumWordLength, accum.fracLength = accumFracLength;
        // A word length of 0 from the caller means none was given, and the silent resolver is
        // asked instead. That resolver itself gives 0 lengths, without a report, for a mode
        // outside its table.
        if (accum.wordLength == 0) accum = getAccumulatorFixptLengths(S);
        prod.wordLength = prodWordLength, prod.fracLength = prodFracLength;
        if (prod.wordLength == 0) prod = getProductOutputFixptLengths(S);
    }
    return DSPDataAttributesHandle(wordLength, fracLength, accum.wordLength, accum.fracLength, prod.wordLength,
                                   prod.fracLength, S, overflow, rounding, isComplex, isSigned, roleName, productName,
                                   accumName, overrideMode);
}

DSPDataAttributesHandle attribsFromSectionSettings(SysObjAdaptorSFun* S, int which)
{
    FixptLengths sectionIn, sectionOut;
    // Section lengths come from the silent resolver, so an unknown section mode leaves zero
    // lengths with no error.
    getSectionIOFixptLengths(S, &sectionIn, &sectionOut);
    const bool isComplex = isOutputComplex(S, 0);
    // These resolvers report an unknown mode and still return zeros. The record is built either
    // way, so callers must test the error status.
    const FixptLengths2 accum = getAccumulatorLengths(S);
    const FixptLengths2 prod = getProductOutputLengths(S);
    // The section input's products use the product word length with the numerator fraction length.
    // The record is always marked signed.
    if (which == SECTION_INPUT)
        return DSPDataAttributesHandle(sectionIn.wordLength, sectionIn.fracLength, accum.wordLength,
                                       accum.numFracLength, prod.wordLength, prod.numFracLength, S, biquadOverflow(S),
                                       biquadRounding(S), isComplex, true, "Section input", "Section input",
                                       "Accumulator", OVERRIDE_2);
    // The section output's product slot takes output port 0's lengths, so the output's data type
    // must already be propagated.
    return DSPDataAttributesHandle(sectionOut.wordLength, sectionOut.fracLength, accum.wordLength,
                                   accum.numFracLength, static_cast<uint32_t>(dspGetOutputPortWordLength(S, 0)),
                                   dspGetOutputPortFracLength(S, 0), S, biquadOverflow(S), biquadRounding(S),
                                   isComplex, true, "Section output", "Section output", "Accumulator", OVERRIDE_2);
}

DSPDataAttributesHandle attribsFromAccumulatorSettings(SysObjAdaptorSFun* S, int which, int isComplex)
{
    const FixptLengths2 accum = getAccumulatorLengths(S);
    const FixptLengths2 prod = getProductOutputLengths(S);
    // Any value of which other than NUMERATOR_ACCUMULATOR selects the denominator side.
    const bool numerator = which == NUMERATOR_ACCUMULATOR;
    const int32_t accumFrac = numerator ? accum.numFracLength : accum.denFracLength;
    const int32_t prodFrac = numerator ? prod.numFracLength : prod.denFracLength;
    const char* name = numerator ? "Numerator accumulator" : "Denominator accumulator";
    // The accumulator lengths fill both the value and the accumulator slots. For example, W 32
    // with fraction lengths 30 and 28 gives a denominator record (32, 28, 32, 28, ...). The record
    // is complex only when isComplex is exactly 1.
    return DSPDataAttributesHandle(accum.wordLength, accumFrac, accum.wordLength, accumFrac, prod.wordLength, prodFrac,
                                   S, biquadOverflow(S), biquadRounding(S), isComplex == 1, true, name,
                                   numerator ? "Numerator product output" : "Denominator product output", name,
                                   OVERRIDE_2);
}
