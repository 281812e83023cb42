// Embedded run time of instrumentation logs and the coder library.
//
// The run time keeps fixed-point instrumentation logs in memory, keyed by
// the instrumented file's name ("XtnFileName"). instrdeposit hands a log
// over as flat record arrays; the run time copies what it keeps, so the
// caller may free its arrays as soon as the call returns.
//
// How the flat arrays divide among logged locations: the function records
// give each function's number of logged locations; each logged location owns
// max(1, its field count) data records and a run of location records that
// ends with the record whose notLast is 0. The sanity check that callers run
// first ("fixed.internal.logIsSane") admits only logs of that shape.
#pragma once

#include <cstdint>

#include "vx_array.h"

extern "C" {

struct ebkrtLocationLoggingHeaderType {
    const char* XtnFileName;
    const char* TimeStamp;
    const char* buildDir;
    int32_t numFunctions;
};

struct ebkrtLocationLoggingFunctionInfoType {
    const char* name;
    int32_t FunctionID;
    int32_t numLoggedLocations;
};

struct ebkrtLocationLoggingDataType {
    double SimMin;
    double SimMax;
    int32_t OverflowWraps;
    int32_t Saturations;
    uint8_t IsAlwaysInteger;
};

struct ebkrtLocationLoggingLocationType {
    int32_t VxInfoID;
    int32_t TextStart;   // 0-based
    int32_t TextLength;
    int16_t Reason;
    uint8_t notLast;     // 0 for the last location of a logged location
};

// Stores (or replaces) the log of header->XtnFileName. Arrays without
// elements are passed as null.
HOST_API void ebkrtLocationLoggingInstrdeposit(const ebkrtLocationLoggingHeaderType* header,
                                               const ebkrtLocationLoggingFunctionInfoType* functions,
                                               const ebkrtLocationLoggingDataType* data,
                                               const ebkrtLocationLoggingLocationType* locations,
                                               const uint8_t* report, int32_t reportBytes,
                                               const int32_t* fieldCounts,
                                               const char* const* fieldNames);

// The stored log as a 1x1 struct with the fields of the deposited log struct
// ("TextStart" 1-based again, "CompilationReport" rebuilt from its bytes), or
// a 0x0 double when no log has that name. With xtnFunction set, the name is
// matched against each file name's base name without folder and extension.
HOST_API vxArray* ebkrtLocationLoggingInstrfetch(const char* name, bool xtnFunction);

// The names of the stored logs, in the order of their first deposit, as an
// N-by-1 cell array of char rows (0x0 when the store is empty).
HOST_API vxArray* ebkrtLocationLoggingInstrenum(void);

// Clears the log of that name (true when there was one), or every log when
// name is null (always true).
HOST_API bool ebkrtLocationLoggingInstrpurge(const char* nameOrNull);
}

namespace GCP {
class HOST_API EbkCoderPackage {
public:
    // Registers the coder's classes; returns true.
    static bool registerUDClasses();
};
}  // namespace GCP
