// The simulation-object base of the FIR decimation block.
#pragma once

#include "filter_block.h"

// A decimation object steps per task: the task's rate decides whether a step
// takes input, gives output, or both. It is held as the block's user data
// like every filter block's object, so the shared terminate deletes it.
class MultiRateDSPSFcnCache : public DSPSFcnCache {
public:
    virtual void outputs(int tid) = 0;
    // The shared task-less step is the single-tasking one.
    void outputs() final { outputs(0); }
};

// mdlOutputs of the block: one step of the object for task tid; nothing when
// the block has no object.
inline void multiRateBlockOutputs(sysobj::SysObjAdaptorSFun* S, int tid) {
    if (DSPSFcnCache* object = filterBlockObject(S)) static_cast<MultiRateDSPSFcnCache*>(object)->outputs(tid);
}
