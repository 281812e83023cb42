// A block that does nothing, for the simulator's overhead: one input and one
// output of any size; with dialog parameter D > 1 the output runs D times
// slower than the input (port-based rates), with D = 1 the block has one
// inherited sample time.
#include "block_services.h"

using namespace sysobj;

namespace {
int factor(SysObjAdaptorSFun* S) { return static_cast<int>(vxGetScalar(ssGetSFcnParam(S, 0))); }
}  // namespace

BLOCK_EXPORT void mdlInitializeSizes(SysObjAdaptorSFun* S) {
    if (!KRNSimCommon::registerSFunctionParams(S, 1)) return;
    if (!ssSetNumInputPorts(S, 1) || !ssSetNumOutputPorts(S, 1)) return;
    if (!ssSetInputPortDimensionInfo(S, 0, getDefaultDimensionInfo())) return;
    if (!ssSetOutputPortDimensionInfo(S, 0, getDefaultDimensionInfo())) return;
    ssSetNumSampleTimes(S, factor(S) > 1 ? -1 : 1);
}

BLOCK_EXPORT void mdlSetInputPortSampleTime(SysObjAdaptorSFun* S, int port, double t, double offset) {
    ssSetInputPortSampleTime(S, port, t);
    ssSetInputPortOffsetTime(S, port, offset);
    ssSetOutputPortSampleTime(S, 0, t * factor(S));
    ssSetOutputPortOffsetTime(S, 0, offset);
}

BLOCK_EXPORT void mdlInitializeSampleTimes(SysObjAdaptorSFun* S) {
    if (factor(S) > 1) return;
    ssSetSampleTime(S, 0, -1.0);
    ssSetOffsetTime(S, 0, 0.0);
}

BLOCK_EXPORT void mdlOutputs(SysObjAdaptorSFun*, int) {}
