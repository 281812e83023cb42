// The start of the FIR decimation block's simulation.
#pragma once

#include "block_services.h"

namespace decim {

// mdlStart: builds the simulation object of the data types in use (Fltpt
// views, or fixed-point values for fixed-point input and for floating input
// with min/max logging) and stores it as the user data. Builds none when the
// fixed-point length rules leave an error pending.
void startFirDnSimulation(sysobj::SysObjAdaptorSFun* S);

}  // namespace decim
