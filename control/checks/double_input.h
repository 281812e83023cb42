// The control functions read their matrices as doubles straight from the
// host arrays. An array of another class holds elements of another size, so
// reading it as doubles would run past its data: such inputs are refused.
#pragma once

#include "xtn_api.h"

namespace control_checks {

inline bool isDoubleArray(const vxArray* a) { return vxGetClassID(a) == vxDOUBLE_CLASS; }

// Raises the given error unless every given array is of class double.
inline void requireDoubleInputs(int count, const vxArray* const* arrays, const char* id, const char* text) {
    for (int k = 0; k < count; ++k)
        if (!isDoubleArray(arrays[k])) xtnErrMsgIdAndTxt(id, "%s", text);
}

// Raises "control:InputArguments" unless every given array is of class double.
inline void requireDoubleInputs(int count, const vxArray* const* arrays) {
    requireDoubleInputs(count, arrays, "control:InputArguments", "Input matrices must be of class double.");
}

}  // namespace control_checks
