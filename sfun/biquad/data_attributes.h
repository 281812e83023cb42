// Data-attribute records of the biquad block: the builder that applies the
// block's dialog (rounding, overflow, default product and accumulator
// lengths) to a data type, and the records of its section input and output
// and of its two accumulators. The records taken from a work vector, a
// run-time parameter or a port are the shared wrappers of
// shared/filter_attributes.h bound to attribsFromSettings.
//
// Each call reads the dialog and the ports afresh (after data-type
// propagation). A reporting resolver may set the error status (invalid
// product or accumulator mode); the record is built anyway, with lengths 0
// where the resolver gave 0, and callers test the status after each builder.
#pragma once

#include <cstdint>
#include <string>

#include "block_services.h"
#include "filter_attributes.h"
#include "fixpt.h"

// Identifier -10 (invalid) gives an empty record. Otherwise the type's word
// and fraction length and signedness; for a fixed-point type the dialog's
// rounding and overflow (else the defaults); for double and single no
// product or accumulator lengths, for other types the given ones, where a
// word length 0 takes the dialog's (silent resolvers).
KRNDSPFixpt::DSPDataAttributesHandle attribsFromSettings(sysobj::SysObjAdaptorSFun* S, const int& dtype,
                                                         const bool& isComplex, const std::string& roleName,
                                                         uint32_t prodWordLength, int32_t prodFracLength,
                                                         uint32_t accumWordLength, int32_t accumFracLength,
                                                         const std::string& productName,
                                                         const std::string& accumName,
                                                         fxpModeOverflow_tag defaultOverflow,
                                                         fxpModeRounding_tag defaultRounding, int overrideMode);

enum { SECTION_INPUT = 0, SECTION_OUTPUT = 1 };
enum { NUMERATOR_ACCUMULATOR = 0, DENOMINATOR_ACCUMULATOR = 1 };

// The section input (products by the product lengths) or output (products by
// the output port's lengths), complex with the output; signed, the dialog's
// rounding and overflow, whatever the ports' types.
KRNDSPFixpt::DSPDataAttributesHandle attribsFromSectionSettings(sysobj::SysObjAdaptorSFun* S, int which);
// The numerator or denominator accumulator: the accumulator word length with
// that side's fraction lengths, its products by the product lengths.
KRNDSPFixpt::DSPDataAttributesHandle attribsFromAccumulatorSettings(sysobj::SysObjAdaptorSFun* S, int which,
                                                                    int isComplex);

// The output's and the section's rounding and overflow as host codes.
fxpModeRounding_tag biquadRounding(sysobj::SysObjAdaptorSFun* S);
fxpModeOverflow_tag biquadOverflow(sysobj::SysObjAdaptorSFun* S);
