// Fixed-point data-type rules of the multirate FIR blocks (decimation and
// interpolation): the word and fraction lengths that their coefficient,
// product-output, accumulator and output data-type parameters select, the
// attributes of one data role, and the data-type propagation callbacks.
// Each block names where its settings sit and how many additions its
// full-precision sum makes in a MultirateFixptLayout.
#pragma once

#include <cstdint>
#include <string>

#include "block_services.h"
#include "fixpt.h"

struct FixptLengths {
    uint32_t wordLength = 0;
    int32_t fracLength = 0;
};

// Values of the data-type mode parameters. Each role takes only some of
// them; the others give word and fraction length 0.
enum {
    DTMODE_DIALOG = 0,             // word and fraction length from the dialog
    DTMODE_DIALOG_BEST_PREC = 1,   // word length from the dialog, best-precision fraction length
    DTMODE_INPUT = 2,
    DTMODE_PRODUCT = 3,
    DTMODE_ACCUMULATOR = 4,
    DTMODE_FULL_PRECISION = 5      // the block services' internal rule
};

struct MultirateFixptLayout {
    int coeffs;
    int coeffMode, coeffWordLength, coeffFracLength;
    int prodMode, prodWordLength, prodFracLength;
    int accumMode, accumWordLength, accumFracLength;
    int outputMode, outputWordLength, outputFracLength;
    int rounding, overflow;
    // The additions of one full-precision sum of products; false when
    // reading the block's settings reported an error.
    bool (*additions)(sysobj::SysObjAdaptorSFun* S, int32_t* count);
};

// The coefficient of largest magnitude.
double largestCoefficient(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p);
// By the coefficient mode: dialog lengths; the dialog's or the input's word
// length with the best-precision fraction length of `largest`; (0, 0)
// otherwise.
FixptLengths coefficientLengths(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, double largest);
// By the product mode: dialog lengths, the input's, or full precision (an
// input sample times the coefficient of largest magnitude); a failure of the
// full-precision rule is reported as the product's internal-rule error.
FixptLengths productOutputLengths(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p);
// By the accumulator mode: dialog lengths, the input's, the product's, or
// full precision over the block's additions.
FixptLengths accumulatorLengths(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p);
// By the output mode: dialog lengths, the input's, the product's or the
// accumulator's; any other mode reports fixptOutTypeError (false).
bool outputLengths(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, FixptLengths& out);

// The attributes of one data role of type `dtype`: the type's lengths, the
// block's rounding and overflow for a fixed-point type (the defaults
// otherwise), and for a type above single the product and accumulator
// lengths given, those of the block's rules where a word length 0 is given.
KRNDSPFixpt::DSPDataAttributesHandle roleAttributes(
    sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int dtype, bool isComplex, const std::string& roleName,
    uint32_t prodWordLength, int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength,
    const std::string& productName, const std::string& accumName, fxpModeOverflow_tag defaultOverflow,
    fxpModeRounding_tag defaultRounding, int overrideMode);

// The product-output and accumulator lengths of a fixed-point simulation
// object; false when a rule reported an error. A fixed-point input has both
// types registered with the block.
bool objectLengths(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, FixptLengths& prod,
                   FixptLengths& acc);
// The accumulator's attributes: its lengths as the value's and as the
// accumulator's, the product's, the block's rounding and overflow, signed.
KRNDSPFixpt::DSPDataAttributesHandle accumulatorAttributes(sysobj::SysObjAdaptorSFun* S,
                                                           const MultirateFixptLayout& p, const FixptLengths& prod,
                                                           const FixptLengths& acc, bool isComplex);

// mdlSetInputPortDataType: floating types go to both ports; a fixed-point
// input gives a dynamically typed output the lengths of the output mode, or
// checks a typed output against them.
void setMultirateInputPortDataType(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int port, int dtype);
// mdlSetOutputPortDataType: floating types go to both ports; a fixed-point
// type must match the dialog's output lengths when the output mode names
// them.
void setMultirateOutputPortDataType(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p, int port, int dtype);
