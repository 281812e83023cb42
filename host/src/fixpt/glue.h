// What the fixed-point values ask of the block they belong to.
#pragma once

#include <string>

#include "fixpt.h"

namespace host {
namespace fixpt {

// The floating type of the block's input port 0 (None when fixed point).
KRNDSPFixpt::ComputeType blockComputeType(sysobj::SysObjAdaptorSFun* S);
// Whether the block logs minimum, maximum and overflows (logging mode 1).
bool blockMinMaxLogging(sysobj::SysObjAdaptorSFun* S);
// Appends a deleted value's (role, record) to the block's published list.
void publishLog(sysobj::SysObjAdaptorSFun* S, const std::string& role, const fxpLogStruct& log);

}  // namespace fixpt
}  // namespace host
