// Settings of the FIR decimation block: its dialog parameters, the quantities
// derived from them and from the ports, and the indices of its run-time
// parameters and work vectors. The callbacks, the simulation objects and the
// code generator all read the block through these.
#pragma once

#include <cstdint>

#include "block_services.h"
#include "multirate_filter.h"
#include "multirate_fixpt.h"

// Dialog parameters (all non-tunable). Parameter 4, the input processing,
// is PRM_INPUT_PROCESSING of the multirate blocks.
enum DecimParam {
    PRM_COEFF_SOURCE = 0,          // 1 dialog, 2 filter object
    PRM_COEFFS = 1,                // FIR coefficients, real or complex
    PRM_DECIM_FACTOR = 2,          // D
    PRM_RATE_OPTION = 3,           // 1 single rate, 2 multirate
    PRM_PHASE_OFFSET = 5,
    PRM_OUTPUT_IC = 6,             // output-buffer initial conditions
    PRM_ALGORITHM = 7,             // 1 tap delay, 2 partial sums
    PRM_FILTOBJ_ARITHMETIC = 8,    // 2 fixed point
    PRM_FILTOBJ_WORD_LENGTH = 9,
    PRM_FILTOBJ_FRAC_LENGTH = 10,
    PRM_COEFF_MIN = 11,
    PRM_COEFF_MAX = 12,
    PRM_OUTPUT_MIN = 13,
    PRM_OUTPUT_MAX = 14,
    PRM_COEFF_MODE = 15,
    PRM_COEFF_WORD_LENGTH = 16,
    PRM_COEFF_FRAC_LENGTH = 17,
    PRM_PROD_MODE = 18,
    PRM_PROD_WORD_LENGTH = 19,
    PRM_PROD_FRAC_LENGTH = 20,
    PRM_ACCUM_MODE = 21,
    PRM_ACCUM_WORD_LENGTH = 22,
    PRM_ACCUM_FRAC_LENGTH = 23,
    PRM_OUTPUT_MODE = 24,
    PRM_OUTPUT_WORD_LENGTH = 25,
    PRM_OUTPUT_FRAC_LENGTH = 26,
    PRM_ROUNDING = 27,             // popup 1..7
    PRM_OVERFLOW = 28,             // popup 1..2
    PRM_COUNT = 29
};
static_assert(PRM_INPUT_PROCESSING == 4, "the input processing sits between the rate option and the phase");

enum { COEFFS_FROM_DIALOG = 1, COEFFS_FROM_FILTER_OBJECT = 2 };
enum { FILTER_OBJECT_FIXED_POINT = 2 };
enum { RATE_SINGLE = 1, RATE_MULTI = 2 };
enum { ALGORITHM_TAP_DELAY = 1, ALGORITHM_PARTIAL_SUMS = 2, ALGORITHM_ONE_TAP = 3 };

// The data-type modes of parameters 15, 18, 21 and 24: DTMODE_* of the
// multirate blocks.

// Run-time parameters.
enum { RTP_FILT = 0, RTP_IC = 1, RTP_COUNT = 2 };

// Work vectors at fixed indices; "wrtBufIdx" and "readBufIdx" (frame set
// only) follow the ones present, at getWrtBufIdxIndex and getReadBufIdxIndex.
enum {
    DW_PHASE_IDX = 0,
    DW_OUT_IDX = 1,
    DW_OUT_BUFF = 2,
    DW_SUMS = 3,
    DW_COEFF_IDX = 4,
    DW_STATES_BUFF = 5,            // absent for algorithm 3
    DW_TAP_DELAY_INDEX = 6         // algorithm 1 only
};

// ---- Parameter readers ------------------------------------------------------------------
// Each opens its parameter with a reader (which reports an unreadable
// parameter) and answers its first real element truncated, 0 when empty.
int getDecimationFactor(sysobj::SysObjAdaptorSFun* S);
int getFilterObjectArithmetic(sysobj::SysObjAdaptorSFun* S);
uint32_t getFilterObjectInputWordLength(sysobj::SysObjAdaptorSFun* S);
// Signed: a fraction length may be negative.
int32_t getFilterObjectInputFracLength(sysobj::SysObjAdaptorSFun* S);

// Algorithm popup 1 and 2.
bool isTapDelayAlgorithm(sysobj::SysObjAdaptorSFun* S);
bool isPartialSumAlgorithm(sysobj::SysObjAdaptorSFun* S);
// Partial sums with one coefficient per phase (N / D == 1).
bool isOneTapPolyphase(sysobj::SysObjAdaptorSFun* S);
// 1, 2 or 3: 1 for the tap-delay popup; else 3 when N / D == 1, 2 otherwise.
int getFirDnAlgorithm(sysobj::SysObjAdaptorSFun* S);

// N: the elements of run-time parameter "FILT" once it exists, of dialog
// parameter 1 before.
int numCoefficients(sysobj::SysObjAdaptorSFun* S);
// Whether dialog parameter 1 holds an imaginary part.
bool coefficientsComplex(sysobj::SysObjAdaptorSFun* S);
bool isSingleRateOption(sysobj::SysObjAdaptorSFun* S);
// The normalised phase offset, 0 .. D - 1 (D >= 1).
int phaseOffset(sysobj::SysObjAdaptorSFun* S, int decimFactor);

// ---- Port-derived quantities ----------------------------------------------------------------
// Frame based: input processing 1, or 3 with a frame-based input.
bool isFrameBased(sysobj::SysObjAdaptorSFun* S);

struct DecimShape {
    int inRows = 0, inCols = 1;    // columns: the second dimension of an oriented port, else 1
    int outRows = 0, outCols = 1;
    bool frameBased = false;
    int channels = 0;              // frame based: input columns; else input elements
    int inFrameSize = 1;           // frame based: input rows; else 1
    int outFrameSize = 1;
};
DecimShape decimShape(sysobj::SysObjAdaptorSFun* S);

// Sample set: D >= 2 with one sample per channel and step; the frame set is
// every other case.
inline bool isSampleSet(int decimFactor, int inFrameSize) { return decimFactor >= 2 && inFrameSize == 1; }

// Indices of the read and write selectors of the output double buffer (frame
// set): after TapDelayIndex for algorithm 1, after StatesBuff for 2, after
// Sums for 3.
int getWrtBufIdxIndex(sysobj::SysObjAdaptorSFun* S);
int getReadBufIdxIndex(sysobj::SysObjAdaptorSFun* S);
