// Pieces shared by the multirate FIR blocks (decimation and interpolation):
// the input-processing setting and the default port data types.
#pragma once

#include <climits>
#include <cmath>

#include "block_services.h"

// Settings of the input-processing popup (dialog parameter 4).
enum InputProcessing { COLUMNS_AS_CHANNELS = 1, ELEMENTS_AS_CHANNELS = 2, INHERITED_PROCESSING = 3 };
const int PRM_INPUT_PROCESSING = 4;

// A setting read as a double, truncated toward zero to an int: NaN gives 0
// and values beyond the int range the nearest int.
inline int settingFromDouble(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// The first real element of a dialog parameter; 0 for an empty or missing
// parameter.
inline double paramValue(sysobj::SysObjAdaptorSFun* S, int index) {
    const vxArray* a = sysobj::ssGetSFcnParam(S, index);
    return a ? vxGetScalar(a) : 0.0;
}

// The same as a setting.
inline int paramTruncated(sysobj::SysObjAdaptorSFun* S, int index) { return settingFromDouble(paramValue(S, index)); }

// The input-processing setting; reports nothing.
inline int getInputProcessingMode(sysobj::SysObjAdaptorSFun* S) { return paramTruncated(S, PRM_INPUT_PROCESSING); }
