// Data-attribute records of the filter blocks taken from a work vector, a
// run-time parameter or a port: each reads the data-type identifier and the
// complexity there and passes them, with the remaining arguments unchanged,
// to the block's own builder, the template argument Build, a function
//   DSPDataAttributesHandle Build(S, dtype, isComplex, roleName,
//       prodWordLength, prodFracLength, accumWordLength, accumFracLength,
//       productName, accumName, defaultOverflow, defaultRounding, override)
// that applies the block's dialog settings (rounding, overflow, default
// product and accumulator lengths). The remaining arguments are those of
// Build from the role name on (attribsFromInput: but the override, which is
// always 2).
#pragma once

#include <utility>

#include "block_services.h"
#include "fixpt.h"

template <auto Build, typename... Rest>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromDWork(sysobj::SysObjAdaptorSFun* S, int dwork, Rest&&... rest)
{
    return Build(S, sysobj::ssGetDWorkDataType(S, dwork), sysobj::ssGetDWorkComplexSignal(S, dwork) == 1,
                 std::forward<Rest>(rest)...);
}

template <auto Build, typename... Rest>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromRTP(sysobj::SysObjAdaptorSFun* S, int rtp, Rest&&... rest)
{
    return Build(S, KRNSimCommon::GetRTPDTypeId(S, rtp), KRNSimCommon::GetRTPIsComplex(S, rtp),
                 std::forward<Rest>(rest)...);
}

template <auto Build, typename... Rest>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromOutput(sysobj::SysObjAdaptorSFun* S, int port, Rest&&... rest)
{
    return Build(S, sysobj::ssGetOutputPortDataType(S, port), KRNSimCommon::isOutputComplex(S, port),
                 std::forward<Rest>(rest)...);
}

template <auto Build, typename... Rest>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromInput(sysobj::SysObjAdaptorSFun* S, int port, Rest&&... rest)
{
    return Build(S, sysobj::ssGetInputPortDataType(S, port), KRNSimCommon::isInputComplex(S, port),
                 std::forward<Rest>(rest)..., int(KRNSimCommon::OVERRIDE_2));
}
