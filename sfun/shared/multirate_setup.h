// Set-up pieces of the multirate FIR blocks (decimation and interpolation):
// the declaration of their two ports, the checks of their fixed-point
// settings, their complexity propagation and the check of the propagated
// sample times.
#pragma once

#include "block_services.h"
#include "multirate_fixpt.h"

// The setting of a parameter opened through a reader: its first real
// element truncated; 0 when the parameter is empty or cannot be read (the
// reader has reported that).
int readFirstSetting(sysobj::SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& fragment);

// Input port 0 and output port 0, every attribute inherited; the output's
// optimisation options and minimum/maximum parameters as given. False when
// the simulator refused a port.
bool declareMultirateFirPorts(sysobj::SysObjAdaptorSFun* S, int outputOptimOpts, int outputMin, int outputMax);

// The filter-object settings, checked only when the coefficients come from
// a filter object: the arithmetic popup and, for fixed point, its input
// word length (2 to 128) and fraction length. False after a report.
bool checkFilterObjectSettings(sysobj::SysObjAdaptorSFun* S, int coeffSource, int arithmetic, int wordLength,
                               int fracLength);
// The data-type modes (-2 to 5) with their word and fraction lengths, role by
// role (coefficients, product output, accumulator, output), then the
// rounding and overflow popups; stops at the first failure.
void checkMultirateFixptSettings(sysobj::SysObjAdaptorSFun* S, const MultirateFixptLayout& p);

// The complexity callbacks: complex coefficients or a complex input give a
// complex output, anything else a real one; an unsigned fixed-point input
// must be real.
void setMultirateInputPortComplexSignal(sysobj::SysObjAdaptorSFun* S, int port, int complexity, bool coeffsComplex);
void setMultirateOutputPortComplexSignal(sysobj::SysObjAdaptorSFun* S, int port, int complexity, bool coeffsComplex);
