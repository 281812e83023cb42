// Data-attribute records of the filter blocks taken from a work vector, a
// run-time parameter or a port: each reads the data-type identifier and the
// complexity there and passes everything else to the block's own builder,
// the template argument Build, a function
//   DSPDataAttributesHandle Build(S, dtype, isComplex, roleName,
//       prodWordLength, prodFracLength, accumWordLength, accumFracLength,
//       productName, accumName, defaultOverflow, defaultRounding, override)
// that applies the block's dialog settings (rounding, overflow, default
// product and accumulator lengths).
#pragma once

#include <cstdint>
#include <string>

#include "block_services.h"
#include "fixpt.h"

template <auto Build>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromDWork(sysobj::SysObjAdaptorSFun* S, int dwork,
                                                      const std::string& roleName, uint32_t prodWordLength,
                                                      int32_t prodFracLength, uint32_t accumWordLength,
                                                      int32_t accumFracLength, const std::string& productName,
                                                      const std::string& accumName,
                                                      fxpModeOverflow_tag defaultOverflow,
                                                      fxpModeRounding_tag defaultRounding, int overrideMode)
{
    const int dtype = sysobj::ssGetDWorkDataType(S, dwork);
    const bool isComplex = sysobj::ssGetDWorkComplexSignal(S, dwork) == 1;
    return Build(S, dtype, isComplex, roleName, prodWordLength, prodFracLength, accumWordLength, accumFracLength,
                 productName, accumName, defaultOverflow, defaultRounding, overrideMode);
}

template <auto Build>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromRTP(sysobj::SysObjAdaptorSFun* S, int rtp, const std::string& roleName,
                                                    uint32_t prodWordLength, int32_t prodFracLength,
                                                    uint32_t accumWordLength, int32_t accumFracLength,
                                                    const std::string& productName, const std::string& accumName,
                                                    fxpModeOverflow_tag defaultOverflow,
                                                    fxpModeRounding_tag defaultRounding, int overrideMode)
{
    const int dtype = KRNSimCommon::GetRTPDTypeId(S, rtp);
    const bool isComplex = KRNSimCommon::GetRTPIsComplex(S, rtp);
    return Build(S, dtype, isComplex, roleName, prodWordLength, prodFracLength, accumWordLength, accumFracLength,
                 productName, accumName, defaultOverflow, defaultRounding, overrideMode);
}

template <auto Build>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromOutput(sysobj::SysObjAdaptorSFun* S, int port,
                                                       const std::string& roleName, uint32_t prodWordLength,
                                                       int32_t prodFracLength, uint32_t accumWordLength,
                                                       int32_t accumFracLength, const std::string& productName,
                                                       const std::string& accumName,
                                                       fxpModeOverflow_tag defaultOverflow,
                                                       fxpModeRounding_tag defaultRounding, int overrideMode)
{
    const int dtype = sysobj::ssGetOutputPortDataType(S, port);
    const bool isComplex = KRNSimCommon::isOutputComplex(S, port);
    return Build(S, dtype, isComplex, roleName, prodWordLength, prodFracLength, accumWordLength, accumFracLength,
                 productName, accumName, defaultOverflow, defaultRounding, overrideMode);
}

// The override passed on is always 2.
template <auto Build>
KRNDSPFixpt::DSPDataAttributesHandle attribsFromInput(sysobj::SysObjAdaptorSFun* S, int port,
                                                      const std::string& roleName, uint32_t prodWordLength,
                                                      int32_t prodFracLength, uint32_t accumWordLength,
                                                      int32_t accumFracLength, const std::string& productName,
                                                      const std::string& accumName,
                                                      fxpModeOverflow_tag defaultOverflow,
                                                      fxpModeRounding_tag defaultRounding)
{
    const int dtype = sysobj::ssGetInputPortDataType(S, port);
    const bool isComplex = KRNSimCommon::isInputComplex(S, port);
    return Build(S, dtype, isComplex, roleName, prodWordLength, prodFracLength, accumWordLength, accumFracLength,
                 productName, accumName, defaultOverflow, defaultRounding, int(KRNSimCommon::OVERRIDE_2));
}
