// Reading the per-channel model records of lagstep and lagadvance from host
// arrays, and writing a trajectory store back as structure fields.
#pragma once

#include <cstddef>

#include "delay_dae.h"
#include "vx_array.h"

namespace delaydae {

enum class BreakpointRule {
    lastMayBeInfinite,  // step response: a last breakpoint of +Inf asks for the stop test
    allFinite,
};

// Fills the model record of element `index` of a structure (or object) array
// whose first seven fields are, by position: nx, input delays, internal
// delays, breakpoints, system matrix, H, Q. `inputCount` is the number of
// input columns of the system matrix. Raises "control:InputArguments" when the
// data cannot describe a model of those sizes; the model points into the
// array's data. Internal delays of length 0 are closed into the model
// ("control:SingularDelayLoop" when their loop is singular).
DelayDaeModel readModel(const vxArray* data, size_t index, int inputCount, BreakpointRule rule);

// Frees what readModel allocated for the model (when it closed delays of
// length 0).
void releaseModel(DelayDaeModel& m);

// Number of values of a field by position (0 when the field is missing).
size_t fieldElementCount(const vxArray* data, size_t index, int field);

// Sets element `index` of `out` (fields "t", "x", "y", "z", "xL1", "xL3",
// "yL1", "yL3", "zL1", "zL3") from the first last+1 samples of the store.
void storeTrajectoryFields(vxArray* out, size_t index, const DelayDaeModel& m, const DelayDaeTrajectory& tr);

// Names of the ten output fields, in order.
extern const char* const kTrajectoryFieldNames[10];

}  // namespace delaydae
