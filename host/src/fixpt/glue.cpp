// Block side of the fixed-point values: a value asks its block for the type
// it computes in and for the logging mode, and publishes its log record on
// the block when it is deleted.
#include "glue.h"

#include "block_services.h"
#include "sim_engine.h"

namespace host {
namespace fixpt {

KRNDSPFixpt::ComputeType blockComputeType(sysobj::SysObjAdaptorSFun* S) {
    if (sysobj::ssGetNumInputPorts(S) < 1) return KRNDSPFixpt::ComputeType::None;
    switch (sysobj::ssGetInputPortDataType(S, 0)) {
    case sysobj::SS_DOUBLE: return KRNDSPFixpt::ComputeType::Double;
    case sysobj::SS_SINGLE: return KRNDSPFixpt::ComputeType::Single;
    default: return KRNDSPFixpt::ComputeType::None;
    }
}

bool blockMinMaxLogging(sysobj::SysObjAdaptorSFun* S) {
    sysobj::FixPtMinMaxOverflowLogging mode = 3;
    sysobj::ssGetMinMaxOverflowLogging(S, &mode);
    return mode == 1;
}

void publishLog(sysobj::SysObjAdaptorSFun* S, const std::string& role, const fxpLogStruct& log) {
    host::sim::LogRecord r;
    for (int k = 0; k < 3; ++k) r.c[k] = log.counts[k];
    r.flag = log.flag;
    r.min = log.min;
    r.max = log.max;
    host::sim::publishLogRecord(S, role, r);
}

}  // namespace fixpt
}  // namespace host
