// Block-simulator services: the system-object adaptor (sysobj::ss*) and the
// block services (KRNSimCommon::*) that block modules call, and the exported
// callbacks the simulator calls in them.
//
// Every service takes the block handle first (sysobj::SysObjAdaptorSFun*,
// written S), unless said otherwise. A failure is reported on the block: it
// is added to the block's reports in order and sets the error status
// (ssGetErrorStatus non-null); the service then returns, and the simulator
// stops its sequence when the callback returns.
//
// Conventions:
// - Ports, work vectors, run-time parameters and sample times are indexed
//   from 0. Dimensions are rows first; signals are contiguous, column-major,
//   complex elements as (real, imaginary) pairs.
// - -1 means "not set yet" for widths, data types, complexity (0 real,
//   1 complex), frame data (0 sample based, 1 frame based), dimensions mode
//   (0 fixed, 1 variable size) and -1.0 for sample times.
// - Data-type identifiers: -1 dynamic, 0 double, 1 single, 2 int8, 3 uint8,
//   4 int16, 5 uint16, 6 int32, 7 uint32, 8 boolean (one byte), above 8 the
//   fixed-point types registered with the block, -10 invalid.
// - A variable-size port keeps its buffer at its maximum dimensions (the ones
//   set during propagation); its current dimensions are at most those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msg_id.h"
#include "vx_array.h"

// Block modules define their callbacks with BLOCK_EXPORT.
#define BLOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace sysobj {

// One block instance. Opaque to modules.
class SysObjAdaptorSFun;

// A port's dimensions: width (element count), number of dimensions, sizes.
// Width -1 (getDefaultDimensionInfo) leaves the dimensions to propagation.
struct DimsInfo_tag {
    int width;
    int numDims;
    int* dims;
};

enum BuiltInDTypeId {
    DYNAMICALLY_TYPED = -1,
    SS_DOUBLE = 0,
    SS_SINGLE = 1,
    SS_INT8 = 2,
    SS_UINT8 = 3,
    SS_INT16 = 4,
    SS_UINT16 = 5,
    SS_INT32 = 6,
    SS_UINT32 = 7,
    SS_BOOLEAN = 8,
    INVALID_DTYPE_ID = -10
};

// The min-max-overflow logging setting (1 = log minima, maxima, overflows).
typedef int FixPtMinMaxOverflowLogging;

typedef void (*MdlSetInputPortDimensionsModeFcn)(SysObjAdaptorSFun* S, int port, int mode);

// ---- Dialog parameters ------------------------------------------------------
// The dialog parameter i as the simulator holds it (split complex), or null
// when i is out of range.
HOST_API const vxArray* ssGetSFcnParam(SysObjAdaptorSFun* S, int i);
HOST_API int ssGetSFcnParamsCount(SysObjAdaptorSFun* S);
// Parameters are tunable unless marked 0 here.
HOST_API void ssSetSFcnParamTunable(SysObjAdaptorSFun* S, int i, int tunable);

// ---- Ports --------------------------------------------------------------------
// The count and dimension setters answer false when they refuse (a negative
// count, a bad port, a record whose width is not the product of its sizes,
// or an injected failure); the refusal is reported on the block.
HOST_API bool ssSetNumInputPorts(SysObjAdaptorSFun* S, int n);
HOST_API bool ssSetNumOutputPorts(SysObjAdaptorSFun* S, int n);
HOST_API int ssGetNumInputPorts(SysObjAdaptorSFun* S);
HOST_API int ssGetNumOutputPorts(SysObjAdaptorSFun* S);
HOST_API const DimsInfo_tag* getDefaultDimensionInfo();
HOST_API bool ssSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info);
HOST_API bool ssSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info);
HOST_API bool ssSetInputPortMatrixDimensions(SysObjAdaptorSFun* S, int port, int rows, int cols);
HOST_API bool ssSetOutputPortMatrixDimensions(SysObjAdaptorSFun* S, int port, int rows, int cols);
HOST_API bool ssSetInputPortVectorDimension(SysObjAdaptorSFun* S, int port, int width);
HOST_API bool ssSetOutputPortVectorDimension(SysObjAdaptorSFun* S, int port, int width);
// Only the number of dimensions, while the sizes are still open.
HOST_API bool ssSetInputPortNumDimensions(SysObjAdaptorSFun* S, int port, int numDims);
HOST_API bool ssSetOutputPortNumDimensions(SysObjAdaptorSFun* S, int port, int numDims);
// -1 while unknown. Dimensions are the maximum ones of a variable-size port.
HOST_API int ssGetInputPortNumDimensions(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortNumDimensions(SysObjAdaptorSFun* S, int port);
HOST_API const int* ssGetInputPortDimensions(SysObjAdaptorSFun* S, int port);   // null while unknown
HOST_API const int* ssGetOutputPortDimensions(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetInputPortDimensionSize(SysObjAdaptorSFun* S, int port, int dim);  // 1 beyond the last
HOST_API int ssGetOutputPortDimensionSize(SysObjAdaptorSFun* S, int port, int dim);
HOST_API int ssGetInputPortWidth(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortWidth(SysObjAdaptorSFun* S, int port);

// Variable size. Dimensions mode: -1 inherited, 0 fixed, 1 variable. A port
// whose block neither set the mode to -1 or 1 nor registered a
// dimensions-mode function is fixed-size: it is not offered variable-size
// signals, and a frame of another size than its dimensions stops the run at
// its step ("Calvora:sim:frameSizeMismatch").
HOST_API void ssSetInputPortDimensionsMode(SysObjAdaptorSFun* S, int port, int mode);
HOST_API void ssSetOutputPortDimensionsMode(SysObjAdaptorSFun* S, int port, int mode);
HOST_API int ssGetInputPortDimensionsMode(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortDimensionsMode(SysObjAdaptorSFun* S, int port);
// The simulator calls fn(S, port, mode) to offer an input's dimensions mode.
HOST_API void ssRegMdlSetInputPortDimensionsModeFcn(SysObjAdaptorSFun* S, MdlSetInputPortDimensionsModeFcn fn);
// With compute type 0 and an input tied to an output, the simulator copies
// the input's current dimensions to the output before each output call.
HOST_API void ssSetSignalSizesComputeType(SysObjAdaptorSFun* S, int type);
HOST_API void ssSetInputPortDimsSameAsOutputPortDims(SysObjAdaptorSFun* S, int inPort, int outPort);
// Current dimension d of a port (its maximum for a fixed-size port).
HOST_API int ssGetCurrentInputPortDimensions(SysObjAdaptorSFun* S, int port, int dim);
HOST_API int ssGetCurrentOutputPortDimensions(SysObjAdaptorSFun* S, int port, int dim);
HOST_API int ssGetCurrentInputPortWidth(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetCurrentOutputPortWidth(SysObjAdaptorSFun* S, int port);
// A value above the maximum, or another value than the dimension of a port
// that is not variable-size, is refused and reported.
HOST_API void ssSetCurrentOutputPortDimensions(SysObjAdaptorSFun* S, int port, int dim, int value);

HOST_API void ssSetInputPortFrameData(SysObjAdaptorSFun* S, int port, int frame);
HOST_API void ssSetOutputPortFrameData(SysObjAdaptorSFun* S, int port, int frame);
HOST_API int ssGetInputPortFrameData(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortFrameData(SysObjAdaptorSFun* S, int port);
HOST_API void ssSetInputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity);
HOST_API void ssSetOutputPortComplexSignal(SysObjAdaptorSFun* S, int port, int complexity);
HOST_API int ssGetInputPortComplexSignal(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortComplexSignal(SysObjAdaptorSFun* S, int port);
HOST_API void ssSetInputPortDataType(SysObjAdaptorSFun* S, int port, int dtype);
HOST_API void ssSetOutputPortDataType(SysObjAdaptorSFun* S, int port, int dtype);
HOST_API int ssGetInputPortDataType(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortDataType(SysObjAdaptorSFun* S, int port);

// Signals, allocated at the maximum size once propagation is done (before
// mdlSetWorkWidths); outputs start zeroed. Null before that; a signal of no
// elements has an address that is not null either.
HOST_API const void* ssGetInputPortSignal(SysObjAdaptorSFun* S, int port);
HOST_API void* ssGetOutputPortSignal(SysObjAdaptorSFun* S, int port);
// A test option of the simulator; true by default.
HOST_API bool ssGetInputPortConnected(SysObjAdaptorSFun* S, int port);
HOST_API bool ssGetOutputPortConnected(SysObjAdaptorSFun* S, int port);

// Attributes the simulator records (tests read them). It also holds blocks
// to two of them: an input declared not overwritable (0) must hold what was
// written into it after every output call ("Calvora:sim:inputOverwritten"),
// and without ssAllowSignalsWithMoreThan2D no port may have more than two
// dimensions ("Calvora:sim:moreThan2D"). Contiguity is always given; the
// others are hints for a model around the block.
HOST_API void ssSetInputPortDirectFeedThrough(SysObjAdaptorSFun* S, int port, int on);
HOST_API void ssSetInputPortOptimOpts(SysObjAdaptorSFun* S, int port, unsigned opts);
HOST_API void ssSetOutputPortOptimOpts(SysObjAdaptorSFun* S, int port, unsigned opts);
HOST_API void ssSetInputPortOverWritable(SysObjAdaptorSFun* S, int port, int on);
HOST_API void ssSetInputPortRequiredContiguous(SysObjAdaptorSFun* S, int port, int on);
HOST_API void ssRegisterOutputPortMinMaxPrmIndices(SysObjAdaptorSFun* S, int port, int minParam, int maxParam);
HOST_API void ssAllowSignalsWithMoreThan2D(SysObjAdaptorSFun* S);
HOST_API void ssSetWarnForFrameUpgrade(SysObjAdaptorSFun* S);

// ---- Sample times -------------------------------------------------------------
// n = 1 (or more): the block's own sample times, set in
// mdlInitializeSampleTimes; -1: port-based, set on the ports during
// propagation. After propagation the table holds the block's distinct rates,
// fastest first; a rate's index is also its task identifier.
HOST_API void ssSetNumSampleTimes(SysObjAdaptorSFun* S, int n);
HOST_API int ssGetNumSampleTimes(SysObjAdaptorSFun* S);
HOST_API void ssSetSampleTime(SysObjAdaptorSFun* S, int st, double period);  // -1: inherited
HOST_API void ssSetOffsetTime(SysObjAdaptorSFun* S, int st, double offset);
HOST_API double ssGetSampleTime(SysObjAdaptorSFun* S, int st);  // 0.0: continuous
HOST_API double ssGetOffsetTime(SysObjAdaptorSFun* S, int st);
HOST_API void ssSetInputPortSampleTime(SysObjAdaptorSFun* S, int port, double period);
HOST_API void ssSetInputPortOffsetTime(SysObjAdaptorSFun* S, int port, double offset);
HOST_API void ssSetOutputPortSampleTime(SysObjAdaptorSFun* S, int port, double period);
HOST_API void ssSetOutputPortOffsetTime(SysObjAdaptorSFun* S, int port, double offset);
HOST_API double ssGetInputPortSampleTime(SysObjAdaptorSFun* S, int port);
HOST_API double ssGetOutputPortSampleTime(SysObjAdaptorSFun* S, int port);
HOST_API double ssGetInputPortOffsetTime(SysObjAdaptorSFun* S, int port);
HOST_API double ssGetOutputPortOffsetTime(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetInputPortSampleTimeIndex(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetOutputPortSampleTimeIndex(SysObjAdaptorSFun* S, int port);
HOST_API int ssGetSampleTimeTaskID(SysObjAdaptorSFun* S, int st);
// Single-tasking: whether sample time st hits at this step. Multitasking:
// whether st belongs to task tid.
HOST_API bool ssIsSampleHit(SysObjAdaptorSFun* S, int st, int tid);
// Whether sample time outSt hits at this hit of inSt: single-tasking both
// hit now; multitasking tid is inSt's task and outSt hits at its time.
HOST_API bool ssIsSpecialSampleHit(SysObjAdaptorSFun* S, int outSt, int inSt, int tid);
// (-1, -1) is triggered and a period of -2 asynchronous. No block handle.
HOST_API bool ssSampleAndOffsetAreTriggeredOrAsync(double period, double offset);
HOST_API bool ssGetPortBasedSampleTimeBlockIsTriggered(SysObjAdaptorSFun* S);

// ---- Work vectors -------------------------------------------------------------
// ssSetNumDWork(-1) defers the count to mdlSetWorkWidths. The storage is
// allocated zero-filled when mdlSetWorkWidths returns and stays at the same
// address, keeping its contents, until mdlTerminate; a work vector of width
// 0 has an address too. Port buffers, work vectors, run-time parameters and
// kdCalloc memory count against the call memory limit
// (CALVORA_CALL_MEMORY_LIMIT) together with what a callback takes from the
// call-scoped allocator: beyond it the block stops with "Calvora:nomem".
HOST_API bool ssSetNumDWork(SysObjAdaptorSFun* S, int n);
HOST_API int ssGetNumDWork(SysObjAdaptorSFun* S);
HOST_API void ssSetDWorkWidth(SysObjAdaptorSFun* S, int i, int width);
HOST_API void ssSetDWorkDataType(SysObjAdaptorSFun* S, int i, int dtype);
HOST_API void ssSetDWorkComplexSignal(SysObjAdaptorSFun* S, int i, int complexity);
HOST_API void ssSetDWorkName(SysObjAdaptorSFun* S, int i, const char* name);
HOST_API void ssSetDWorkUsageType(SysObjAdaptorSFun* S, int i, int usage);
HOST_API void ssSetDWorkUsedAsDState(SysObjAdaptorSFun* S, int i, int on);
HOST_API int ssGetDWorkWidth(SysObjAdaptorSFun* S, int i);
HOST_API int ssGetDWorkDataType(SysObjAdaptorSFun* S, int i);
HOST_API int ssGetDWorkComplexSignal(SysObjAdaptorSFun* S, int i);
HOST_API const char* ssGetDWorkName(SysObjAdaptorSFun* S, int i);
HOST_API void* ssGetDWork(SysObjAdaptorSFun* S, int i);  // null before allocation

// ---- Run-time parameters ------------------------------------------------------
// Every creation copies its data: the block may free its buffer at once.
// Conversions of doubles to an integer or fixed-point type round to nearest
// (ties away from zero), saturate, and turn NaN into 0; to boolean, nonzero
// is 1.
HOST_API bool ssSetNumRunTimeParams(SysObjAdaptorSFun* S, int n);
HOST_API int ssGetNumRunTimeParams(SysObjAdaptorSFun* S);
// Dialog parameter dlg converted to dtype as run-time parameter idx, with the
// dialog parameter's complexity (Full: the given complexity, dropping or
// zero-filling the imaginary part). Re-converted when the dialog parameter
// is tuned.
HOST_API void ssRegDlgParamAsRunTimeParam(SysObjAdaptorSFun* S, int dlg, int idx, const char* name, int dtype);
HOST_API void ssRegDlgParamAsRunTimeParamFull(SysObjAdaptorSFun* S, int dlg, int idx, const char* name, int dtype,
                                              int complexity);
HOST_API void ssUpdateDlgParamAsRunTimeParam(SysObjAdaptorSFun* S, int idx);
// data already in dtype (interleaved when complex); `index` is the
// run-time parameter index; the other plain values are recorded.
HOST_API void ssCreateRunTimeParamFromData(SysObjAdaptorSFun* S, const void* data, int nDims, const int* dims,
                                           int dtype, int complexity, int transformed, int dlgCount, int dlgIndex,
                                           int index, const char* name, int a12, int a13);
HOST_API void ssRegisterRunTimeParamMinMaxPrmIndices(SysObjAdaptorSFun* S, int idx, int minParam, int maxParam);

// ---- User data, modes, status, settings ---------------------------------------
HOST_API void ssSetUserData(SysObjAdaptorSFun* S, void* data);
HOST_API void* ssGetUserData(SysObjAdaptorSFun* S);
HOST_API int ssGetSimMode(SysObjAdaptorSFun* S);  // a test option; 0 by default
// Writes the block's setting (a test option; 0 by default) into *mode.
HOST_API void ssGetMinMaxOverflowLogging(SysObjAdaptorSFun* S, FixPtMinMaxOverflowLogging* mode);
// The identifier of the first pending error, or null.
HOST_API const char* ssGetErrorStatus(SysObjAdaptorSFun* S);
// Sets the error status with a plain text (identifier "Calvora:sim:blockError").
HOST_API void ssSetErrorStatus(SysObjAdaptorSFun* S, const char* text);
// Recorded settings.
HOST_API void ssSetOptions(SysObjAdaptorSFun* S, unsigned options);
HOST_API void ssSetSimStateCompliance(SysObjAdaptorSFun* S, int value);
HOST_API void ssSetModelReferenceSampleTimeInheritanceRule(SysObjAdaptorSFun* S, int value);
HOST_API void ssSetModelReferenceNormalModeSupport(SysObjAdaptorSFun* S, int value);
HOST_API void ssSupportsMultipleExecInstances(SysObjAdaptorSFun* S, bool on);
// 1: the block generates its code through mdlQGWCG.
HOST_API void ssSetQGWCG(SysObjAdaptorSFun* S, int on);

// ---- Data types -----------------------------------------------------------------
// Bytes of one element: 8, 4, 1, 1, 2, 2, 4, 4, 1 for the built-in types; a
// fixed-point type is held sign- or zero-extended in 1, 2, 4, 8 or 16 bytes
// by its word length. 0 for an unknown identifier.
HOST_API int ssGetDataTypeSize(SysObjAdaptorSFun* S, int dtype);
// Points at zero bytes enough for one complex element of any type.
HOST_API const void* ssGetDataTypeZero(SysObjAdaptorSFun* S, int dtype);

// ---- Code-generation settings (mdlQGW) ------------------------------------------
// n entries, each (int kind, const char* name, const void* value, int dtype);
// the value is read in dtype. False (and reported) for an unknown kind or an
// injected refusal.
HOST_API bool ssWriteQGWParamSettings(SysObjAdaptorSFun* S, int n, ...);
// kind 3: (const double* value, int); kind 8: (const int32_t* value, int dtype,
// int, int). False for another kind or an injected refusal.
HOST_API bool ssWriteQGWNameValuePair(SysObjAdaptorSFun* S, int kind, const char* name, ...);

}  // namespace sysobj

namespace KRNSimCommon {

using sysobj::SysObjAdaptorSFun;

// Plain values the blocks pass; the enumerators name the values used.
enum ProductPrefix { PRODUCT_PREFIX_0 = 0, PRODUCT_PREFIX_1 = 1 };
enum IODirection { INPUT_PORT = 0, OUTPUT_PORT = 1 };
// 0: the check reports its failure on the block; 1: it only answers.
enum DataTypeErrorReport { REPORT_DTYPE_ERROR = 0, SILENT_DTYPE_ERROR = 1 };
enum SignedStat_T { UNSIGNED_STAT = 0, SIGNED_STAT = 1 };
enum overrideDType { OVERRIDE_0 = 0, OVERRIDE_1 = 1, OVERRIDE_2 = 2 };
enum paramErrorMode { PARAM_REPORT_ERROR = 0, PARAM_ANSWER_ONLY = 1 };
enum paramCheckCondition { PARAM_CHECK_CONDITION_0 = 0 };

// ---- Parameters and reports ----------------------------------------------------
// False, reported as "Calvora:sim:paramCount", when n differs from the number
// of dialog parameters given to the block.
HOST_API bool registerSFunctionParams(SysObjAdaptorSFun* S, int n);
// Popup: a real non-empty numeric parameter whose first element is finite,
// whole and in [lo, hi]. Checkbox: a real scalar 0 or 1. Each reports its own
// failure ("Calvora:param:invalidPopup", "Calvora:param:invalidCheckbox").
HOST_API bool dspIsPopupParamValid(SysObjAdaptorSFun* S, int i, int lo, int hi);
HOST_API bool dspIsCheckboxParamValid(SysObjAdaptorSFun* S, int i);
// Records the message (identifier and arguments) on the block, sets the
// error status and returns.
HOST_API void dspError(SysObjAdaptorSFun* S, const resource_core::BaseMsgID& msg);
// Where a block computes the sizes of a port or a work vector from dialog
// parameter `index`: true when they hold at most 2^31 - 1 elements, the
// most a port or a work vector holds. Otherwise false and reported, with the
// parameter (named by its fragment), what it sizes (`what`: "output 1",
// "input 1", "work vector 'OutBuff'"), the sizes and their element count:
// under msg, its text followed by that reason, or without msg as
// "Calvora:sim:badDimensions". Sizes are doubles so that a product past any
// integer range still reads as what it is.
HOST_API bool dspSizeFits(SysObjAdaptorSFun* S, const char* what, const std::vector<double>& sizes, int index,
                          const resource_core::BaseMsgID& fragment, const resource_core::BaseMsgID* msg = nullptr);
// Recorded setting.
HOST_API void dspEnableQGW33PlusCodeGen(SysObjAdaptorSFun* S);

// ---- Data types -----------------------------------------------------------------
// The one identifier of a binary-point fixed-point type: the built-in integer
// type for word lengths 8, 16 and 32 with fraction length 0, otherwise a type
// registered with the block. Word lengths 1 to 128; -10 (reported) otherwise.
HOST_API int dspGetFixPtDataTypeIDFromAttribs(SysObjAdaptorSFun* S, int isSigned, int wordLength, int fracLength,
                                              overrideDType dtOverride);
// Word length, fraction length, signedness (1 signed) of a type; floating
// types report 0, 0, 1; an unknown identifier 0, 0, 0.
HOST_API int dspGetDataTypeWordLength(SysObjAdaptorSFun* S, int dtype);
HOST_API int dspGetDataTypeFracLength(SysObjAdaptorSFun* S, int dtype);
HOST_API int dspGetDataTypeSignedStatus(SysObjAdaptorSFun* S, int dtype);
HOST_API int dspGetInputPortWordLength(SysObjAdaptorSFun* S, int port);
HOST_API int dspGetInputPortFracLength(SysObjAdaptorSFun* S, int port);
HOST_API int dspGetInputPortSignedStatus(SysObjAdaptorSFun* S, int port);
HOST_API int dspGetOutputPortWordLength(SysObjAdaptorSFun* S, int port);
HOST_API int dspGetOutputPortFracLength(SysObjAdaptorSFun* S, int port);
// Integer types 2-7 and the registered types are fixed point.
HOST_API bool isDataTypeFixpt(SysObjAdaptorSFun* S, int dtype);
// A fixed-point type whose slope is a power of two and whose bias is zero.
HOST_API bool dspIsDataTypePowTwoSlopeZeroBias(SysObjAdaptorSFun* S, int dtype);
HOST_API bool isInputPortFixpt(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputPortFixpt(SysObjAdaptorSFun* S, int port);
HOST_API bool isInputPortUnsignedFixpt(SysObjAdaptorSFun* S, int port);
HOST_API bool isInputFloat(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputFloat(SysObjAdaptorSFun* S, int port);
HOST_API bool isInputSingle(SysObjAdaptorSFun* S, int port);
HOST_API bool anyInputOrOutputDtypesFloat(SysObjAdaptorSFun* S);
HOST_API bool isInputDynamicallyTyped(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputDynamicallyTyped(SysObjAdaptorSFun* S, int port);
// Gives every port the type dtype (0 or 1); false, reported, when a port
// already holds another type.
HOST_API bool checkAndSetAllPortsToDblOrSngl(SysObjAdaptorSFun* S, int dtype);
// Registers (signed, WL, FL) and gives it to output port p; false, reported,
// for a word length outside 1..128. The last value is recorded.
HOST_API bool dspSetOutputPortFixpt(SysObjAdaptorSFun* S, int port, int wordLength, int fracLength,
                                    SignedStat_T isSigned, overrideDType dtOverride, int last);
// Whether dtype is in the set `mask`: bit t for built-in identifier t (0-8),
// bits 9 and 10 for signed and unsigned binary-point fixed-point types, bits
// 13 and 14 for signed and unsigned slope-bias types (so 3 = double and
// single, 255 = identifiers 0-7, 0x2257 = double, single, int8, int16, int32
// and signed fixed point, 0x66FF = every numeric type). With report 0 a type
// outside the set is reported ("Calvora:sim:dataTypeNotSupported", with the
// port name when given); with report 1 it only answers.
HOST_API bool dspIsDataTypeSupported(SysObjAdaptorSFun* S, int dtype, ProductPrefix prefix, IODirection dir,
                                     const char* portName, unsigned mask, DataTypeErrorReport report);

// ---- Ports --------------------------------------------------------------------------
HOST_API bool isInputDynamicallySized(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputDynamicallySized(SysObjAdaptorSFun* S, int port);
HOST_API bool isInput2D(SysObjAdaptorSFun* S, int port);
HOST_API bool isInputScalar(SysObjAdaptorSFun* S, int port);
// Oriented: two or more dimensions, so the columns are the channels.
HOST_API bool isInputOriented(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputOriented(SysObjAdaptorSFun* S, int port);
HOST_API bool isInputComplex(SysObjAdaptorSFun* S, int port);
HOST_API bool isOutputComplex(SysObjAdaptorSFun* S, int port);

// ---- Run-time parameters ------------------------------------------------------------
// Converts doubles (interleaved pairs when complex) to dtype and creates
// run-time parameter idx. srcType must be 0 (double); the plain values are
// recorded.
HOST_API void ConvertDTypeAndCreateRTP(SysObjAdaptorSFun* S, const double* data, int nDims, const int* dims,
                                       int srcType, int complexity, int idx, const char* name, int dtype, int v,
                                       int a10, int dlgCount, int dlgIndex);
// Converts the doubles again into the existing parameter (same element count).
HOST_API void ConvertDTypeAndUpdateRTP(SysObjAdaptorSFun* S, int idx, const double* data, int srcType, int v);
HOST_API void* GetRTPDataPtr(SysObjAdaptorSFun* S, int idx);  // not null for a defined empty one
HOST_API int GetRTPNumElements(SysObjAdaptorSFun* S, int idx);
HOST_API bool GetRTPIsComplex(SysObjAdaptorSFun* S, int idx);
HOST_API int GetRTPDTypeId(SysObjAdaptorSFun* S, int idx);

// ---- Memory --------------------------------------------------------------------------------
// Zeroed memory owned by the block until kdFree; it counts against the call
// memory limit with the block's other storage (null, reported as
// "Calvora:nomem", beyond it or when the system has no memory to give).
// What is left at termination is reported ("Calvora:sim:kdLeak") and freed.
HOST_API void* kdCalloc(SysObjAdaptorSFun* S, size_t count, size_t size);
HOST_API void kdFree(void* p);

// ---- Rates ------------------------------------------------------------------------------------
// Whether the block's ports run at different rates (the two plain values are
// ignored).
HOST_API bool isBlockMultiRate(SysObjAdaptorSFun* S, int a, int b);
// Whether the simulator runs its tasks apart (eager or deadline schedule).
HOST_API bool isModelMultiTasking(SysObjAdaptorSFun* S);

}  // namespace KRNSimCommon

// Writes count copies of the elemBytes-byte element at src into dst.
extern "C" HOST_API void TQDSP_CopyScalarICs(void* dst, const void* src, int count, int elemBytes);

// Array error `code` (40: an element count of 2^31 or more). Inside a block
// callback it is recorded on the block ("Calvora:array:error40") and
// returns; elsewhere it is recorded as a warning of the current call.
extern "C" HOST_API void vxErrMsg(int code);

// The callbacks the simulator calls in a block module. Only mdlInitializeSizes
// and mdlOutputs are required; the engine calls the others when the module
// exports them.
BLOCK_EXPORT void mdlInitializeSizes(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlCheckParameters(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlInitializeSampleTimes(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlSetInputPortDimensionInfo(sysobj::SysObjAdaptorSFun* S, int port,
                                               const sysobj::DimsInfo_tag* info);
BLOCK_EXPORT void mdlSetOutputPortDimensionInfo(sysobj::SysObjAdaptorSFun* S, int port,
                                                const sysobj::DimsInfo_tag* info);
BLOCK_EXPORT void mdlSetInputPortNumberOfDimensions(sysobj::SysObjAdaptorSFun* S, int port,
                                                    const sysobj::DimsInfo_tag* info);
BLOCK_EXPORT void mdlSetDefaultPortDimensionInfo(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlSetInputPortFrameData(sysobj::SysObjAdaptorSFun* S, int port, int frame);
BLOCK_EXPORT void mdlSetInputPortComplexSignal(sysobj::SysObjAdaptorSFun* S, int port, int complexity);
BLOCK_EXPORT void mdlSetOutputPortComplexSignal(sysobj::SysObjAdaptorSFun* S, int port, int complexity);
BLOCK_EXPORT void mdlSetInputPortDataType(sysobj::SysObjAdaptorSFun* S, int port, int dtype);
BLOCK_EXPORT void mdlSetOutputPortDataType(sysobj::SysObjAdaptorSFun* S, int port, int dtype);
BLOCK_EXPORT void mdlSetDefaultPortDataTypes(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlSetInputPortSampleTime(sysobj::SysObjAdaptorSFun* S, int port, double period, double offset);
BLOCK_EXPORT void mdlSetOutputPortSampleTime(sysobj::SysObjAdaptorSFun* S, int port, double period, double offset);
BLOCK_EXPORT void mdlSetWorkWidths(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlInitializeConditions(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlStart(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlOutputs(sysobj::SysObjAdaptorSFun* S, int tid);
BLOCK_EXPORT void mdlTerminate(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlQGW(sysobj::SysObjAdaptorSFun* S);
BLOCK_EXPORT void mdlQGWCG(sysobj::SysObjAdaptorSFun* S, void* qgwBlk);
