// Settings of the geometric-transform block read from its dialog parameters
// and ports: parameter indices and values, port roles and indices, the
// shapes of the transformation and region-of-interest data, the output view
// port and the registered indices of the run-time parameters and work
// vectors. The callbacks, the factories of the simulation objects and the
// code generator all read the block through these helpers.
//
// Every helper takes the block handle first and reads the parameters afresh;
// nothing is cached between callbacks.
#pragma once

#include "block_services.h"

// ---- Dialog parameters ----------------------------------------------------------
enum WarpParam {
    PRM_TFORM_SOURCE = 0,      // 1 dialog, 2 input port
    PRM_TFORM = 1,             // transformation matrix or matrices
    PRM_APPROXIMATE = 2,       // checkbox: approximate the projective transformation
    PRM_TOLERANCE = 3,         // error tolerance of the approximation
    PRM_ROI_TYPE = 4,          // 1 whole image, 2 rectangles, 3 polygons
    PRM_ROI_SOURCE = 5,        // 1 dialog, 2 input port
    PRM_RECTANGLES = 6,        // 4 values per rectangle
    PRM_POLYGONS = 7,          // 2 values per vertex
    PRM_ROI_FLAG = 8,          // checkbox: output the region-of-interest flag
    PRM_INTERPOLATION = 9,     // 1 nearest neighbour, 2 bilinear, 3 bicubic
    PRM_FILL_VALUE = 10,       // background fill value(s)
    PRM_OUTPUT_SIZE_MODE = 11, // 1 same as the input, 2 from parameters 12 and 13
    PRM_OUTPUT_SIZE = 12,      // rows, columns
    PRM_OUTPUT_CORNER = 13,    // upper-left corner of the output
    PRM_CLIP_FLAG = 14,        // checkbox: output the clipping flag
    PRM_LAYOUT = 15,           // non-zero: one-based, one item per row, points (x, y)
    PRM_COUNT = 16
};

enum { SOURCE_DIALOG = 1, SOURCE_PORT = 2 };
enum { ROI_WHOLE_IMAGE = 1, ROI_RECTANGLES = 2, ROI_POLYGONS = 3 };
enum { INTERP_NEAREST = 1, INTERP_BILINEAR = 2, INTERP_BICUBIC = 3 };
enum { OUTPUT_SAME_AS_INPUT = 1, OUTPUT_VIEW_PORT = 2 };

// The setting of a parameter: its first real element truncated toward zero
// (NaN gives 0, values beyond the int range the nearest int); 0 for an
// empty or missing parameter.
int paramSetting(sysobj::SysObjAdaptorSFun* S, int index);
// A checkbox is on when the low byte of its setting is non-zero.
bool paramCheckbox(sysobj::SysObjAdaptorSFun* S, int index);
// double to int by truncation toward zero, with the same clamping.
int truncateToInt(double v);

// Parameter 15 non-zero: coordinates start at 1, each transformation and
// region is a row, points are given column first, the affine matrix is 3 by 2.
bool isOneBased(sysobj::SysObjAdaptorSFun* S);
bool isTFormFromPort(sysobj::SysObjAdaptorSFun* S);  // parameter 0 is 2
bool isROIMode(sysobj::SysObjAdaptorSFun* S);        // parameter 4 is 2 or 3
bool isRectROIMode(sysobj::SysObjAdaptorSFun* S);    // parameter 4 is 2
// False in whole-image mode (parameter 4 is 1); else whether parameter 5 is 2.
bool isROIFromPort(sysobj::SysObjAdaptorSFun* S);

// ---- Ports ------------------------------------------------------------------------------
enum InputRole { IN_IMAGE = 0, IN_TFORM = 1, IN_ROI = 2, IN_COUNT = 3 };
enum OutputRole { OUT_IMAGE = 0, OUT_ROI_FLAG = 1, OUT_CLIP_FLAG = 2, OUT_COUNT = 3 };

// The port index of a role, -1 when the port is absent; role 3 gives the
// number of ports.
int getInputPortIndex(sysobj::SysObjAdaptorSFun* S, int role);
int getOutputPortIndex(sysobj::SysObjAdaptorSFun* S, int role);

// A port's sizes as set: rows = first dimension, cols = second (1 with fewer
// than two dimensions), planes = third with exactly three dimensions, else 1.
// planes may be null. A port not sized yet gives 0 rows and 0 columns.
void getInputPortSize(sysobj::SysObjAdaptorSFun* S, int port, int* rows, int* cols, int* planes);
void getOutputPortSize(sysobj::SysObjAdaptorSFun* S, int port, int* rows, int* cols, int* planes);

// ---- Transformation and regions of interest ---------------------------------------------
// The shape of transformation data: valid are one dimension of 6 (affine) or
// 9 (projective) values; or two dimensions where, with a the size along a
// transformation and b the other (a = dims[1], b = dims[0] when one-based),
// a is 2 or 3 and b is 3 (one matrix), or a is 6 or 9 and b is at least 1
// (b transformations in vector form). Anything else is invalid: no
// transformations, affine, not matrix form.
struct TFormShape {
    bool valid = false;
    int numTForm = 0;
    bool affine = true;
    bool matrixForm = false;
};
TFormShape classifyTForm(int numDims, const int* dims, bool oneBased);

// From the transformation input's dimensions when parameter 0 is 2, else
// from parameter 1. Each out-pointer may be null; the result is the shape's
// validity.
bool getTFormInfo(sysobj::SysObjAdaptorSFun* S, int* numTForm, bool* isAffine, bool* isMatrixForm);
bool isTFormAffine(sysobj::SysObjAdaptorSFun* S);

// Validates region-of-interest dimensions and derives the number of regions,
// the length of one region (4 for a rectangle, the vertex count for a
// polygon), the dimension along which regions are counted (-1 for one
// dimension) and the dimension holding one region's values. A rectangle has
// 4 values, a polygon an even number of at least 6. Zero regions are
// refused. Each out-pointer may be null.
bool checkROIPortDims(sysobj::SysObjAdaptorSFun* S, int numDims, const int* dims, int* numROI, int* lenROI,
                      int* countDim, int* valueDim);
// checkROIPortDims over the region input's dimensions when the regions come
// from the port, else over parameter 6 (rectangles) or 7 (every other mode).
bool getROIInfo(sysobj::SysObjAdaptorSFun* S, int* numROI, int* lenROI, int* countDim, int* valueDim);

// First and last row and column of the output image in the block's
// coordinates: the input image's extent when parameter 11 is 1, else the
// corner (parameter 13, column first when one-based) and the size
// (parameter 12, rows first). Each out-pointer may be null.
void getOutputViewPort(sysobj::SysObjAdaptorSFun* S, int* firstRow, int* firstCol, int* lastRow, int* lastCol);

// ---- Run-time parameters and work vectors ----------------------------------------------
enum RunTimeParamLogical { RTP_FILLVALUE = 0, RTP_TFORM = 1, RTP_ROI = 2, RTP_TOLERANCE = 3, RTP_COUNT = 4 };
enum DWorkLogical {
    DW_PTS = 0,
    DW_PIXRANGE = 1,
    DW_ROWCOEFF = 2,
    DW_COLCOEFF = 3,
    DW_INVTFORM = 4,
    DW_VERTICE = 5,
    DW_CDTARRAY = 6,
    DW_CDTCOEFF = 7,
    DW_RECTEDGE = 8,
    DW_BKRECTEDGE = 9,
    DW_ROIEDGE = 10,
    DW_BKROIEDGE = 11,
    DW_INBBOX = 12,
    DW_VERTICEBDY = 13,
    DW_ROI = 14,
    DW_COUNT = 15
};

// The registered index of a run-time parameter or work vector: the number of
// existing entries before it, or -1 when it does not exist (or the logical
// index is out of range). The last logical index gives the count.
int getRTPIndex(sysobj::SysObjAdaptorSFun* S, int logical);
int getDWorkIndex(sysobj::SysObjAdaptorSFun* S, int logical);
