// Settings of the biquad filter block read from its dialog parameters and
// ports: parameter indices and values, frame length, channels and sections,
// the fixed-point data-type resolvers, the scale-value flags, and the
// coefficient run-time parameters, state work vectors and initial conditions
// built from them. The callbacks, the simulation objects and the code
// generator read the block through these helpers.
//
// Every helper takes the block handle first and reads the dialog and the
// ports afresh; nothing is cached between callbacks. A resolver that reports
// an error (dspError) still writes every output argument; callers that must
// not go on test ssGetErrorStatus afterwards.
#pragma once

#include <cstdint>

#include "block_framework.h"
#include "block_services.h"
#include "call_allocator.h"

// ---- Dialog parameters ----------------------------------------------------------
enum BiquadParam {
    PRM_COEFF_SOURCE = 0,       // 1 dialog, 2 input ports, 3 discrete-filter object
    PRM_STRUCTURE = 1,          // 0 DF1, 1 DF1 transposed, 2 DF2, 3 DF2 transposed
    PRM_SOS = 2,                // M x 6: b0 b1 b2 a0 a1 a2 per row
    PRM_SCALE = 3,              // 1 or M + 1 scale values
    PRM_UNITY_OPT = 4,          // exactly 1.0: skip scale values equal to one
    PRM_SCALE_PORT_MODE = 5,    // exactly 2.0: no scale-value port
    PRM_IC = 6,                 // states of DF2 and DF2 transposed
    PRM_NUM_IC = 7,             // zero-side states of DF1 and DF1 transposed
    PRM_DEN_IC = 8,             // pole-side states of DF1 and DF1 transposed
    PRM_INPUT_PROCESSING = 9,   // 1 columns are channels, 2 elements are channels, 3 inherited
    PRM_DFILT_ARITH = 10,       // filter object: 2 fixed point, else floating point
    PRM_DFILT_WL = 11,
    PRM_DFILT_FL = 12,
    PRM_DEN_COEFF_FL = 13,
    PRM_SCALE_FL = 14,
    PRM_SECIN_MODE = 15,        // 1 input's lengths, 2 or 3 parameters 17 and 18
    PRM_SECOUT_MODE = 16,       // 1 section input's lengths, 2 or 3 parameters 19 and 20
    PRM_SECIN_WL = 17,
    PRM_SECIN_FL = 18,
    PRM_SECOUT_WL = 19,
    PRM_SECOUT_FL = 20,
    PRM_MULT_MODE = 21,         // 1 output's type, 2 or 3 parameters 22 and 23
    PRM_MULT_WL = 22,
    PRM_MULT_FL = 23,
    PRM_DEN_PROD_FL = 24,
    PRM_DEN_ACC_FL = 25,
    PRM_DEN_STATE_FL = 26,
    PRM_COEFF_MODE = 27,        // 0 dialog lengths, 1 best precision, 2 input's word length, best precision
    PRM_COEFF_WL = 28,
    PRM_NUM_COEFF_FL = 29,
    PRM_PROD_MODE = 30,         // 0 dialog lengths, 2 input's lengths
    PRM_PROD_WL = 31,
    PRM_NUM_PROD_FL = 32,
    PRM_ACC_MODE = 33,          // 0 dialog lengths, 2 input's lengths, 3 product's lengths
    PRM_ACC_WL = 34,
    PRM_NUM_ACC_FL = 35,
    PRM_STATE_MODE = 36,        // 0 dialog lengths, 2 input's type, 4 accumulator's lengths
    PRM_STATE_WL = 37,
    PRM_STATE_FL = 38,
    PRM_OUT_MODE = 39,          // 0 dialog lengths, 2 input's lengths, 4 accumulator's lengths
    PRM_OUT_WL = 40,
    PRM_OUT_FL = 41,
    PRM_ROUNDING = 42,          // 1 to 7
    PRM_OVERFLOW = 43,          // 1 wrap, 2 saturate
    PRM_COUNT = 44
};

enum { COEFFS_FROM_DIALOG = 1, COEFFS_FROM_PORTS = 2, COEFFS_FROM_FILTER_OBJECT = 3 };
enum { BIQUAD_DF1 = 0, BIQUAD_DF1T = 1, BIQUAD_DF2 = 2, BIQUAD_DF2T = 3 };
enum { PROCESS_COLUMNS = 1, PROCESS_ELEMENTS = 2, PROCESS_INHERITED = 3 };

// Input ports: the signal, then (coefficients from ports) numerator 3 x M,
// denominator 2 x M and, unless parameter 5 is 2, the scale values 1 x (M + 1).
enum { IN_SIGNAL = 0, IN_NUMERATOR = 1, IN_DENOMINATOR = 2, IN_SCALE = 3 };

int biquadStructure(sysobj::SysObjAdaptorSFun* S);      // parameter 1
bool coefficientsFromPorts(sysobj::SysObjAdaptorSFun* S);  // parameter 0 is 2
bool unityScaleOptimisation(sysobj::SysObjAdaptorSFun* S); // parameter 4 equals 1.0
bool hasScaleValuePort(sysobj::SysObjAdaptorSFun* S);      // coefficients from ports, parameter 5 not 2.0
int biquadInputPortCount(sysobj::SysObjAdaptorSFun* S);    // 1, 3 or 4
// Structures with two state vectors (zero side and pole side).
inline bool isDirectFormI(int structure) { return structure == BIQUAD_DF1 || structure == BIQUAD_DF1T; }

// ---- Frames, channels, sections -----------------------------------------------------
// Columns are channels: parameter 9 is 1, or 3 with a frame-based input.
bool isFrameBased(sysobj::SysObjAdaptorSFun* S);
// Samples per channel and step: the rows of input 0 when frame based, else 1.
int getFrameLength(sysobj::SysObjAdaptorSFun* S);
// Frame based: the product of every dimension of input 0 but the first (a
// signal of more than two dimensions has that many columns); else the width.
int getNumChannels(sysobj::SysObjAdaptorSFun* S);
// M: the columns of input 1 (coefficients from ports) or the rows of
// parameter 2. False, with the reader's report, when parameter 2 cannot be read.
bool getNumSections(sysobj::SysObjAdaptorSFun* S, int* numSections);

// ---- Fixed-point data types ------------------------------------------------------------
// Lengths of one fixed-point value.
struct FixptLengths {
    uint32_t wordLength = 0;
    int32_t fracLength = 0;
};
// A product or accumulator type: one word length, numerator and denominator
// fraction lengths.
struct FixptLengths2 {
    uint32_t wordLength = 0;
    int32_t numFracLength = 0;
    int32_t denFracLength = 0;
};

// The signed, zero-bias, power-of-two-slope type of (W, F): the host's
// identifier, -10 (reported) for a word length outside 1..128.
int fixptTypeId(sysobj::SysObjAdaptorSFun* S, uint32_t wordLength, int32_t fracLength);

// Silent resolvers (modes outside the table give lengths 0).
void getSectionIOFixptLengths(sysobj::SysObjAdaptorSFun* S, FixptLengths* sectionIn, FixptLengths* sectionOut);
FixptLengths getProductOutputFixptLengths(sysobj::SysObjAdaptorSFun* S);
FixptLengths getAccumulatorFixptLengths(sysobj::SysObjAdaptorSFun* S);
// Reporting resolvers (invalidModeMemFixpt, lengths 0).
FixptLengths2 getProductOutputLengths(sysobj::SysObjAdaptorSFun* S);
FixptLengths2 getAccumulatorLengths(sysobj::SysObjAdaptorSFun* S);
// Parameter 21: 1 the output's type, 2 or 3 the type of (22, 23); otherwise
// invalidModeMultcanFixpt and 0.
int getMultiplicandDataTypeId(sysobj::SysObjAdaptorSFun* S);
// The type of the one state vector (DF2, DF2 transposed), and of the zero-side
// and pole-side vectors (DF1, DF1 transposed).
int getStateDataTypeId(sysobj::SysObjAdaptorSFun* S);
void getStateDataTypeIds(sysobj::SysObjAdaptorSFun* S, int* zeroSide, int* poleSide);
// The output's lengths by parameter 39; false (0, -999) when they are not
// determined yet or the mode is outside the table.
bool getOutputFixptLengths(sysobj::SysObjAdaptorSFun* S, FixptLengths* out);
int getRoundingMode(sysobj::SysObjAdaptorSFun* S);  // host rounding code of parameter 42
int getOverflowMode(sysobj::SysObjAdaptorSFun* S);  // host overflow code of parameter 43

// A scale value counts as one at word length W when it is positive, its
// best-precision fraction length F at W is W - 2 and |g - 1| < 2^-(F+1).
bool isQuantizedUnity(double value, uint32_t wordLength);
// Appends M + 1 flags (1: apply g_k, 0: g_k is one and is skipped). Appends
// nothing when a parameter cannot be read or, with a fixed-point input, the
// coefficient mode is invalid (invalidModeSpecCoefFixpt).
void computeScaleValueFlags(sysobj::SysObjAdaptorSFun* S, host::CallVector<uint8_t>& flags);
// The typed coefficient ports (1 on) do not all have one word length.
bool coeffWordLengthsMismatch(sysobj::SysObjAdaptorSFun* S);
// Output 0 is not fixed point, its setting is not determined, or it has the
// setting's lengths.
bool outputMatchesOutputSetting(sysobj::SysObjAdaptorSFun* S);
// Gives the dynamically typed coefficient ports a type; reports
// coeffWordLengthsDiffer when the typed ones disagree.
void setCoefficientPortDefaultTypes(sysobj::SysObjAdaptorSFun* S);

// ---- Coefficients, run-time parameters, states ---------------------------------------
// Run-time parameter indices.
enum { RTP_IC = 0, RTP_NUM = 1, RTP_DEN = 2, RTP_SCALE = 3, RTP_SCALE_FLAGS = 4 };
// The number of run-time parameters and the index of "IC2RTP" (-1 when the
// structure has one state vector).
int runTimeParamCount(sysobj::SysObjAdaptorSFun* S);
int ic2RunTimeParamIndex(sysobj::SysObjAdaptorSFun* S);

// Numerator (b0 b1 b2 per section) and denominator (a1 a2 per section)
// values of parameter 2, interleaved pairs when it is complex; a0 is dropped.
struct SosCoefficients {
    host::CallVector<double> numerator;
    host::CallVector<double> denominator;
    int numSections = 0;
    bool complex = false;
};
// False, with the reader's report, when parameter 2 cannot be read.
bool readSosCoefficients(sysobj::SysObjAdaptorSFun* S, SosCoefficients* out);
// n values: the first scale value's real part, then ones.
host::CallVector<double> expandScalarScaleValue(sysobj::SysObjAdaptorSFun* S, int n);
// M + 1 values: g_k where its flag is set, else 0 (a single scale value: g0,
// then zeros). Empty when a parameter cannot be read.
host::CallVector<double> fillUnityScaleValues(sysobj::SysObjAdaptorSFun* S);

// The data types of "RTP1COEFF", "RTP2COEFF" and "RTP3COEFF": the input's
// floating type, or signed fixed point by the coefficient mode (27).
struct CoefficientTypes {
    int numerator = -1;
    int denominator = -1;
    int scale = -1;
};
CoefficientTypes getCoefficientDataTypes(sysobj::SysObjAdaptorSFun* S);
// Best-precision fraction lengths of the coefficient mode (or the dialog's
// in mode 0), with the coefficient word length.
struct CoefficientLengths {
    uint32_t wordLength = 0;
    int32_t numFracLength = 0;
    int32_t denFracLength = 0;
    int32_t scaleFracLength = 0;
};
// False after invalidModeSpecCoefFixpt or a reader's report.
bool getCoefficientFixptLengths(sysobj::SysObjAdaptorSFun* S, CoefficientLengths* out);

// The states are complex: input 0, or the coefficients (run-time parameter 1,
// or input 1 with coefficients from ports).
bool isStateComplex(sysobj::SysObjAdaptorSFun* S);
// An initial-condition parameter of n elements fits: 1 value, 2M values, or
// a matrix of 2M·N values.
bool icSizeMatches(sysobj::SysObjAdaptorSFun* S, KRNSimCommon::dspParam& ic);

void registerRunTimeParams(sysobj::SysObjAdaptorSFun* S);
void registerStateWorkVectors(sysobj::SysObjAdaptorSFun* S);
// Writes the initial conditions into the state work vectors.
void initializeStates(sysobj::SysObjAdaptorSFun* S);
// Converts the coefficient run-time parameters again from the dialog, in
// place (their addresses stay): numerator, denominator, scale values and,
// with the unity-scale optimisation, the scale-value flags.
void updateCoefficientRTPs(sysobj::SysObjAdaptorSFun* S);
