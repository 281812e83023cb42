// Block side of the fixed-point values. Without a block simulator a value
// computes in fixed point, logs no minimum or maximum and publishes nothing.
#include "glue.h"

namespace host {
namespace fixpt {

KRNDSPFixpt::ComputeType blockComputeType(sysobj::SysObjAdaptorSFun*) { return KRNDSPFixpt::ComputeType::None; }

bool blockMinMaxLogging(sysobj::SysObjAdaptorSFun*) { return false; }

void publishLog(sysobj::SysObjAdaptorSFun*, const std::string&, const fxpLogStruct&) {}

}  // namespace fixpt
}  // namespace host
