// Fixed-point data-type rules of the FIR decimation block: the word and
// fraction lengths of the coefficients, products and accumulator that its
// data-type parameters select, the data types of its Sums and StatesBuff work
// vectors, and its data-attribute builder.
#pragma once

#include <cstdint>
#include <string>

#include "block_services.h"
#include "fixpt.h"
#include "multirate_fixpt.h"

// Where the block's fixed-point settings sit, and its additions.
extern const MultirateFixptLayout kDecimFixpt;

// By parameter 15: dialog lengths; dialog word length or the input's with the
// best-precision fraction length of `largest`, the coefficient of largest
// magnitude; (0, 0) for any other mode.
FixptLengths getCoeffLengths(sysobj::SysObjAdaptorSFun* S, double largest);
// By parameter 18: dialog lengths, the input's, or full precision; full
// precision beyond the host's widest type reports the internal-rule failure.
FixptLengths getProdOutLengths(sysobj::SysObjAdaptorSFun* S);
// By parameter 21: dialog lengths, the input's, the product's, or full
// precision over the N - 1 additions of N products (N with complex input and
// coefficients).
FixptLengths getAccumLengths(sysobj::SysObjAdaptorSFun* S);

// The signed binary-point type of these lengths.
int fixptDataType(sysobj::SysObjAdaptorSFun* S, const FixptLengths& lengths);

// The output's type for floating input, else the accumulator's type.
int getSumsDataType(sysobj::SysObjAdaptorSFun* S);
// The input's type for the tap-delay algorithm, else that of Sums.
int getStatesDataType(sysobj::SysObjAdaptorSFun* S);

// The attributes of one data role of type `dtype`: the type's lengths, the
// block's rounding and overflow for a fixed-point type (the defaults
// otherwise), and for a fixed-point type the product and accumulator lengths
// given, those of the block's rules where a word length 0 is given.
KRNDSPFixpt::DSPDataAttributesHandle attribsFromSettings(
    sysobj::SysObjAdaptorSFun* S, int dtype, bool isComplex, const std::string& roleName, uint32_t prodWordLength,
    int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength, const std::string& productName,
    const std::string& accumName, fxpModeOverflow_tag defaultOverflow, fxpModeRounding_tag defaultRounding,
    int overrideMode);
