// The FIR interpolation block's user-data record: made zeroed with kdCalloc
// at work-width time, it holds the simulation object and the sizes that the
// output-hit read-out and the code generator share.
#pragma once

#include <cstdint>

#include "block_services.h"

class DSPSFcnCache;

struct UpFIRUserData {
    DSPSFcnCache* cache;        // the simulation object; null when the fixed-point set-up failed
    int32_t numChans;           // frame based: input columns; else every input element
    int32_t inFrameSize;        // frame based: input rows; else 1
    int32_t iFactor;            // L
    int32_t polyphaseFiltLen;   // P = N / L
    int32_t halfBuffLen;        // L * input width: elements of one half of OutBuff
    int32_t outFrameSize;       // frame based: output rows; else 1
    int32_t outElemBytes;       // one output element, both parts when complex
    int32_t outFrameBytes;      // outFrameSize * outElemBytes
    int32_t chanBuffLen;        // halfBuffLen / numChans = L * inFrameSize
    int32_t chanBuffBytes;      // chanBuffLen * outElemBytes
    int32_t secondHalfSkip;     // halfBuffLen - chanBuffLen
    int32_t secondHalfSkipBytes;
    int32_t readIdxWrap;        // 2 * chanBuffLen: ReadIdx returns to 0 there
    bool isMultirate;
    sysobj::SysObjAdaptorSFun* block;
};

// The block's record, or null before work widths and after termination.
inline UpFIRUserData* upFIRUserData(sysobj::SysObjAdaptorSFun* S) {
    return static_cast<UpFIRUserData*>(sysobj::ssGetUserData(S));
}

// Fills the record from the block's settings, stores it as the user data and
// makes the simulation object for the data types in use (floating, or the
// host's fixed-point values for fixed-point input and for floating input with
// min/max logging). The object stays unmade when the fixed-point length
// rules report an error.
void createUpFIRSFcnCache(sysobj::SysObjAdaptorSFun* S);
