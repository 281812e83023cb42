// Construction of the geometric-transform block's simulation object at block
// start: the interpolation object, the transform map and the scan line over
// the block's ports, run-time parameters and work vectors, the driver around
// them, and the edge tables of constant transforms and regions.
#pragma once

#include "block_services.h"
#include "warp/apply_geotform_base.h"

// T double or float; I int (one-based, layout switch on) or unsigned int.
// The caller owns the result. The work vectors, run-time parameters and
// ports must exist in the block's current settings with valid shapes.
template <class T, class I>
ApplyGeoTFormBase* createApplyGeoTForm(sysobj::SysObjAdaptorSFun* S);

extern template ApplyGeoTFormBase* createApplyGeoTForm<double, int>(sysobj::SysObjAdaptorSFun*);
extern template ApplyGeoTFormBase* createApplyGeoTForm<double, unsigned int>(sysobj::SysObjAdaptorSFun*);
extern template ApplyGeoTFormBase* createApplyGeoTForm<float, int>(sysobj::SysObjAdaptorSFun*);
extern template ApplyGeoTFormBase* createApplyGeoTForm<float, unsigned int>(sysobj::SysObjAdaptorSFun*);
