// Settings of the FIR interpolation block: its dialog parameters, the
// readers of the settings the callbacks share, and its fixed-point data-type
// rules (the lengths its data-type parameters select and its data-attribute
// builder).
#pragma once

#include <cstdint>
#include <string>

#include "block_services.h"
#include "fixpt.h"
#include "multirate_filter.h"
#include "multirate_fixpt.h"

// Dialog parameters; all but the coefficients are non-tunable. Parameter 4,
// the input processing, is PRM_INPUT_PROCESSING of the multirate blocks.
enum InterpParam {
    PRM_COEFF_SOURCE = 0,          // 1 dialog, 2 filter object
    PRM_COEFFS = 1,                // FIR coefficients phase by phase, real or complex; tunable
    PRM_INTERP_FACTOR = 2,         // L
    PRM_RATE_OPTION = 3,           // 1 single rate, 2 multirate
    PRM_OUTPUT_IC = 5,             // output-buffer initial conditions
    PRM_FILTOBJ_ARITHMETIC = 6,    // 2 fixed point
    PRM_FILTOBJ_WORD_LENGTH = 7,
    PRM_FILTOBJ_FRAC_LENGTH = 8,
    PRM_COEFF_MIN = 9,
    PRM_COEFF_MAX = 10,
    PRM_OUTPUT_MIN = 11,
    PRM_OUTPUT_MAX = 12,
    PRM_COEFF_MODE = 13,
    PRM_COEFF_WORD_LENGTH = 14,
    PRM_COEFF_FRAC_LENGTH = 15,
    PRM_PROD_MODE = 16,
    PRM_PROD_WORD_LENGTH = 17,
    PRM_PROD_FRAC_LENGTH = 18,
    PRM_ACCUM_MODE = 19,
    PRM_ACCUM_WORD_LENGTH = 20,
    PRM_ACCUM_FRAC_LENGTH = 21,
    PRM_OUTPUT_MODE = 22,
    PRM_OUTPUT_WORD_LENGTH = 23,
    PRM_OUTPUT_FRAC_LENGTH = 24,
    PRM_ROUNDING = 25,             // popup 1..7
    PRM_OVERFLOW = 26,             // popup 1..2
    PRM_COUNT = 27
};
static_assert(PRM_INPUT_PROCESSING == 4, "the input processing follows the rate option");

enum { COEFFS_FROM_DIALOG = 1, COEFFS_FROM_FILTER_OBJECT = 2 };
enum { FILTER_OBJECT_FIXED_POINT = 2 };
enum { RATE_SINGLE = 1, RATE_MULTI = 2 };

// The data-type modes of parameters 13, 16, 19 and 22: DTMODE_* of the
// multirate blocks.

// ---- Parameter readers ------------------------------------------------------------------
// Each opens its parameter with a reader (which reports an unreadable
// parameter) and answers its first real element truncated, 0 when empty.
int getInterpolationFactor(sysobj::SysObjAdaptorSFun* S);
int getFilterObjectArithmetic(sysobj::SysObjAdaptorSFun* S);
uint32_t getFilterObjectInputWordLength(sysobj::SysObjAdaptorSFun* S);
int32_t getFilterObjectInputFracLength(sysobj::SysObjAdaptorSFun* S);

// Whether dialog parameter 1 is non-empty and holds an imaginary part.
bool coefficientsComplex(sysobj::SysObjAdaptorSFun* S);
bool isSingleRateOption(sysobj::SysObjAdaptorSFun* S);
// Frame based: input processing 3 with a frame-based input, else 1.
bool isFrameBased(sysobj::SysObjAdaptorSFun* S);

// Run-time parameters and work vectors. The last three exist only multirate.
enum { RTP_FILTER_COEFF = 0, RTP_IC = 1, RTP_COUNT = 2 };
enum { DW_TAP_DELAY_BUFF = 0, DW_TAP_DELAY_INDEX = 1, DW_OUT_BUFF = 2, DW_READ_IDX = 3, DW_WRT_BUF_IDX = 4 };

// Multirate: the rate option is not 1 and L is not 1.
bool isMultirate(sysobj::SysObjAdaptorSFun* S);

// The shapes, counts and element sizes that the initial states and the
// generated initialization share.
struct InterpSetup {
    int32_t inWidth = 0;           // input elements
    int32_t numChans = 0;          // frame based: input columns; else inWidth
    int32_t outRows = 0;
    int32_t outFrameSize = 1;      // frame based: outRows; else 1
    int32_t iFactor = 0;           // L
    int32_t numIC = 0;             // elements of the initial conditions
    bool isBlockMultiRate = false;
    bool isModelMultiTasking = false;
    bool inComplex = false;
    bool coefComplex = false;
    int32_t polyphaseFiltLen = 0;  // N / L
    int32_t inElemBytes = 0;       // doubled when complex
    const void* inZero = nullptr;
    const void* outZero = nullptr;
    int32_t outElemBytes = 0;      // doubled when the input or the coefficients are complex
};
void getInterpSetup(sysobj::SysObjAdaptorSFun* S, InterpSetup& r);

// ---- Fixed-point lengths -----------------------------------------------------------------
// Where the block's fixed-point settings sit, and its additions.
extern const MultirateFixptLayout kInterpFixpt;

// The coefficient of largest magnitude of dialog parameter 1.
double largestCoefficient(sysobj::SysObjAdaptorSFun* S);
// By parameter 13: dialog lengths; the dialog's or the input's word length
// with the best-precision fraction length of `largest`; (0, 0) otherwise.
FixptLengths getCoefLengths(sysobj::SysObjAdaptorSFun* S, double largest);
// By parameter 16: dialog lengths, the input's, or the internal rule.
FixptLengths getProdOutputLengths(sysobj::SysObjAdaptorSFun* S);
// By parameter 19: dialog lengths, the input's, the product's, or the
// internal rule over the P - 1 additions of one polyphase filter of
// P = N / L products (P with complex input and coefficients).
FixptLengths getAccumLengths(sysobj::SysObjAdaptorSFun* S);

// The attributes of one data role of type `dtype`: the type's lengths, the
// block's rounding and overflow for a fixed-point type (the defaults
// otherwise), and for a type above single the product and accumulator
// lengths given, those of the block's rules where a word length 0 is given.
KRNDSPFixpt::DSPDataAttributesHandle attribsFromSettings(
    sysobj::SysObjAdaptorSFun* S, int dtype, bool isComplex, const std::string& roleName, uint32_t prodWordLength,
    int32_t prodFracLength, uint32_t accumWordLength, int32_t accumFracLength, const std::string& productName,
    const std::string& accumName, fxpModeOverflow_tag defaultOverflow, fxpModeRounding_tag defaultRounding,
    int overrideMode);
