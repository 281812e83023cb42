/*
 * Reads the FIR decimation block's dialog parameters and derives, from them and from port 0, the
 * algorithm in use, the coefficient count, the phase offset, the channel and frame shape, and the
 * work-vector indices of the output double-buffer selectors. Algorithm 3 is never a popup value.
 * It is chosen when the partial-sums popup meets exactly one coefficient per phase. It has no
 * StatesBuff, which moves the selector indices down by one.
 */
#include "decim/decim_settings.h"

#include <algorithm>
#include <climits>

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "multirate_setup.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

// A null dimension array or zero dimensions give 0 rows.
int firstRows(int numDims, const int* dims) { return dims && numDims >= 1 ? dims[0] : 0; }
// A port that is not oriented counts as one column, whatever dimensions it reports.
int secondDim(bool oriented, int numDims, const int* dims) { return oriented && dims && numDims >= 2 ? dims[1] : 1; }

}  // namespace

// ---- Parameter readers ------------------------------------------------------------------

namespace fragment = dspshared::systemmessagefragment;

int getDecimationFactor(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_DECIM_FACTOR, fragment::mapBlkDecimationFactor());
}

int getFilterObjectArithmetic(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_FILTOBJ_ARITHMETIC, fragment::mapBlkFilterObjectArithmetic());
}

uint32_t getFilterObjectInputWordLength(SysObjAdaptorSFun* S) {
    return static_cast<uint32_t>(
        readFirstSetting(S, PRM_FILTOBJ_WORD_LENGTH, fragment::mapBlkFilterObjectInputWordlength()));
}

int32_t getFilterObjectInputFracLength(SysObjAdaptorSFun* S) {
    return readFirstSetting(S, PRM_FILTOBJ_FRAC_LENGTH, fragment::mapBlkFilterObjectInputFractionLength());
}

bool isTapDelayAlgorithm(SysObjAdaptorSFun* S) { return paramTruncated(S, PRM_ALGORITHM) == ALGORITHM_TAP_DELAY; }
bool isPartialSumAlgorithm(SysObjAdaptorSFun* S) {
    return paramTruncated(S, PRM_ALGORITHM) == ALGORITHM_PARTIAL_SUMS;
}

int numCoefficients(SysObjAdaptorSFun* S) {
    // Once run-time parameter FILT exists its length takes precedence over dialog parameter 1; a
    // missing dialog parameter gives 0 and a count beyond INT_MAX is clamped.
    if (ssGetNumRunTimeParams(S) > RTP_FILT) return GetRTPNumElements(S, RTP_FILT);
    const vxArray* a = ssGetSFcnParam(S, PRM_COEFFS);
    return a ? static_cast<int>(std::min<size_t>(vxGetNumberOfElements(a), INT_MAX)) : 0;
}

bool isOneTapPolyphase(SysObjAdaptorSFun* S) {
    const int d = getDecimationFactor(S);
    // Integer division, so any D <= N < 2D qualifies: N = 9, D = 8 gives 9 / 8 == 1; d > 0 guards
    // the division.
    return isPartialSumAlgorithm(S) && d > 0 && numCoefficients(S) / d == 1;
}

int getFirDnAlgorithm(SysObjAdaptorSFun* S) {
    if (!isPartialSumAlgorithm(S)) return ALGORITHM_TAP_DELAY;
    return isOneTapPolyphase(S) ? ALGORITHM_ONE_TAP : ALGORITHM_PARTIAL_SUMS;
}

bool coefficientsComplex(SysObjAdaptorSFun* S) {
    const vxArray* a = ssGetSFcnParam(S, PRM_COEFFS);
    return a && vxIsComplex(a);
}

bool isSingleRateOption(SysObjAdaptorSFun* S) { return paramTruncated(S, PRM_RATE_OPTION) == RATE_SINGLE; }

// Adding D until the offset is no longer negative, then taking it modulo D,
// is the non-negative remainder.
int phaseOffset(SysObjAdaptorSFun* S, int decimFactor) {
    // C++ % keeps the dividend's sign: offset -3 with D = 4 gives r = -3, returned as 1; offset 6
    // gives 2, returned as is.
    const int r = paramTruncated(S, PRM_PHASE_OFFSET) % decimFactor;
    return r < 0 ? r + decimFactor : r;
}

// ---- Port-derived quantities ----------------------------------------------------------------

bool isFrameBased(SysObjAdaptorSFun* S) {
    const int mode = getInputProcessingMode(S);
    // Any mode other than columns-as-channels or inherited is sample based.
    return mode == COLUMNS_AS_CHANNELS || (mode == INHERITED_PROCESSING && ssGetInputPortFrameData(S, 0) == 1);
}

DecimShape decimShape(SysObjAdaptorSFun* S) {
    DecimShape s;
    const int inDims = ssGetInputPortNumDimensions(S, 0), outDims = ssGetOutputPortNumDimensions(S, 0);
    const int* in = ssGetInputPortDimensions(S, 0);
    const int* out = ssGetOutputPortDimensions(S, 0);
    s.inRows = firstRows(inDims, in);
    s.inCols = secondDim(isInputOriented(S, 0), inDims, in);
    s.outRows = firstRows(outDims, out);
    s.outCols = secondDim(isOutputOriented(S, 0), outDims, out);
    s.frameBased = isFrameBased(S);
    // A frame-based 64x2 input decimated to 16x2 gives 2 channels with frames of 64 in and 16 out;
    // a sample-based oriented 3x2 input gives 6 channels of one sample each.
    if (s.frameBased) {
        s.channels = s.inCols;
        s.inFrameSize = s.inRows;
        s.outFrameSize = s.outRows;
    } else {
        s.channels = s.inRows * s.inCols;  // the port's width
        s.inFrameSize = 1;
        s.outFrameSize = 1;
    }
    return s;
}

int getWrtBufIdxIndex(SysObjAdaptorSFun* S) {
    // The selectors follow the last work vector present: 0..6 for tap delay, 0..5 for partial
    // sums, and 0..4 for one tap, where StatesBuff (5) is absent.
    if (isTapDelayAlgorithm(S)) return 7;
    return isOneTapPolyphase(S) ? 5 : 6;
}

// readBufIdx always sits directly after wrtBufIdx.
int getReadBufIdxIndex(SysObjAdaptorSFun* S) { return getWrtBufIdxIndex(S) + 1; }
