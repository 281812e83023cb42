// Pieces shared by the filter blocks (biquad, FIR decimation, FIR
// interpolation): the simulation-object base kept as the block's user data,
// the shared terminate step, and the builders of the data-role message
// arguments.
#pragma once

#include "block_services.h"
#include "msg_id.h"

// Base of every filter block's simulation object. The block simulator holds
// the object as the block's user data from mdlStart to mdlTerminate; the
// callbacks see it only through this class. Objects own nothing but their own
// storage: every buffer they point to belongs to the simulator.
class DSPSFcnCache {
public:
    virtual ~DSPSFcnCache() = default;
    // One output step: reads the inputs and states located at start, writes
    // the outputs and updates the states.
    virtual void outputs() = 0;
    // Work at simulation start; only the interpolation block needs any.
    virtual void start(sysobj::SysObjAdaptorSFun* S) {}
};

// Base of the biquad block's objects: adds the refresh of tunable
// coefficients from the run-time parameters.
class TunableBiquadSFcnCache : public DSPSFcnCache {
public:
    virtual void refreshRTPs(sysobj::SysObjAdaptorSFun* S) = 0;
};

// The object held as user data, or null.
inline DSPSFcnCache* filterBlockObject(sysobj::SysObjAdaptorSFun* S)
{
    return static_cast<DSPSFcnCache*>(sysobj::ssGetUserData(S));
}

// mdlOutputs of the filter blocks: one step of the object; nothing when start
// built none (it reported an error).
inline void filterBlockOutputs(sysobj::SysObjAdaptorSFun* S)
{
    if (DSPSFcnCache* object = filterBlockObject(S))
        object->outputs();
}

// mdlTerminate of the filter blocks: deletes the object and clears the user
// data, so a second terminate or a late output call finds nothing to free.
inline void filterBlockTerminate(sysobj::SysObjAdaptorSFun* S)
{
    delete filterBlockObject(S);
    sysobj::ssSetUserData(S, nullptr);
}

// Message arguments naming a data role, as narrow strings; the fixed-point
// setting messages (sgnFixptWdLenWrong1, fixptFracLenNotInt1) take one.
inline void roleArgOutput(resource_core::MsgArg& out) { out = std::string("output"); }
inline void roleArgFirstCoefficient(resource_core::MsgArg& out) { out = std::string("first coefficient"); }
inline void roleArgProductOutput(resource_core::MsgArg& out) { out = std::string("product output"); }
inline void roleArgAccumulator(resource_core::MsgArg& out) { out = std::string("accumulator"); }
inline void roleArgState(resource_core::MsgArg& out) { out = std::string("state"); }
