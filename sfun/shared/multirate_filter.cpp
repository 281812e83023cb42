// Callbacks that the multirate FIR blocks share: compiled into each of
// them, which export them as their own.
#include "catalog/block_messages.h"
#include "multirate_filter.h"

// Both ports still open take double. A typed output is refused here: its
// type can only have come back from downstream, which these blocks do not
// derive their settings from. An input typed alone has already given the
// output what it needs.
BLOCK_EXPORT void mdlSetDefaultPortDataTypes(sysobj::SysObjAdaptorSFun* S) {
    if (!KRNSimCommon::isOutputDynamicallyTyped(S, 0)) {
        KRNSimCommon::dspError(S, dspshared::system::fixptTypeBackPropError());
        return;
    }
    if (KRNSimCommon::isInputDynamicallyTyped(S, 0)) {
        sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_DOUBLE);
        sysobj::ssSetOutputPortDataType(S, 0, sysobj::SS_DOUBLE);
    }
}

// Both ports must have a discrete sample time by now (a triggered block may
// leave them open).
BLOCK_EXPORT void mdlInitializeSampleTimes(sysobj::SysObjAdaptorSFun* S) {
    const double in = sysobj::ssGetInputPortSampleTime(S, 0), out = sysobj::ssGetOutputPortSampleTime(S, 0);
    if ((in == -1.0 || out == -1.0) && !sysobj::ssGetPortBasedSampleTimeBlockIsTriggered(S)) {
        KRNSimCommon::dspError(S, dspshared::system::sampleTimePropFailed());
        return;
    }
    if (in == 0.0 || out == 0.0) KRNSimCommon::dspError(S, dspshared::system::sampleTimeNotDiscrete());
}
