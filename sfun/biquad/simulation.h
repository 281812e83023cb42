// Simulation start of the biquad block: the floating-point and fixed-point
// simulation objects, built once at start for the data types in use and kept
// as the block's user data until terminate.
#pragma once

#include "block_services.h"

// mdlStart: refuses a continuous sample time, then builds the fixed-point
// object (fixed-point input, or a floating input whose minima, maxima and
// overflows are logged outside simulation modes 2 and 3) or the floating
// object of the input's type index.
void biquadStart(sysobj::SysObjAdaptorSFun* S);

// The floating object for type index t = (single * 2 + complex input) * 2 +
// complex coefficients, and the fixed-point object, for the given structure
// (0 to 3). Either reports dsp:system:filtStrucNotSupported for any other
// structure and, like every failure, leaves the user data null.
void createBiquadFltptCache(sysobj::SysObjAdaptorSFun* S, int typeIndex, int structure);
void createBiquadFixptCache(sysobj::SysObjAdaptorSFun* S, int structure);
