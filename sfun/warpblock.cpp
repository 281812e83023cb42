// warpblock: the geometric-transform block. This file holds its set-up,
// parameter checks, port propagation, sample times, run-time parameters,
// work vectors and termination; the settings queries live in
// warp/block_settings.
//
// A failure is reported by building the message object named after its
// identifier and passing it to dspError; the callback then returns, except
// where a check reports and goes on with the next one.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "block_framework.h"
#include "block_services.h"
#include "catalog/block_messages.h"
#include "warp/apply_geotform_base.h"
#include "warp/block_settings.h"
#include "warp/cg_apply_geotform.h"
#include "warp/factories.h"

using namespace sysobj;
using namespace KRNSimCommon;

BLOCK_EXPORT void mdlSetInputPortDimsMode(SysObjAdaptorSFun* S, int port, int mode);

namespace {

bool minMaxLoggingOn(SysObjAdaptorSFun* S) {
    FixPtMinMaxOverflowLogging logging = 3;
    ssGetMinMaxOverflowLogging(S, &logging);
    return logging == 1;
}

// Logging without a simulation mode that supports it: the block then builds
// no simulation object and keeps its index work vectors in the image's type.
bool loggingWithoutSimulation(SysObjAdaptorSFun* S) {
    const int mode = ssGetSimMode(S);
    return minMaxLoggingOn(S) && mode != 2 && mode != 3;
}

bool isImageRecord(const DimsInfo_tag* info) {
    return info && info->dims && (info->numDims == 2 || info->numDims == 3) && info->dims[0] >= 2 &&
           info->dims[1] >= 2;
}

// Rows and columns of the output view port.
void viewPortSize(SysObjAdaptorSFun* S, int* rows, int* cols) {
    int firstRow, firstCol, lastRow, lastCol;
    getOutputViewPort(S, &firstRow, &firstCol, &lastRow, &lastCol);
    *rows = static_cast<int>(std::min<int64_t>(int64_t(lastRow) - firstRow + 1, INT_MAX));
    *cols = static_cast<int>(std::min<int64_t>(int64_t(lastCol) - firstCol + 1, INT_MAX));
}

// The same floating type for the image input, the image output and the
// transformation input (when there is one). False when one of them already
// holds another type.
bool propagateDataType(SysObjAdaptorSFun* S, int t) {
    // An open port takes t; a typed one must hold t already.
    auto agree = [t](int current, auto set) {
        if (current != DYNAMICALLY_TYPED) return current == t;
        set();
        return true;
    };
    const int image = getInputPortIndex(S, IN_IMAGE), out = getOutputPortIndex(S, OUT_IMAGE);
    if (!agree(ssGetInputPortDataType(S, image), [&] { ssSetInputPortDataType(S, image, t); })) return false;
    if (!agree(ssGetOutputPortDataType(S, out), [&] { ssSetOutputPortDataType(S, out, t); })) return false;
    const int tform = getInputPortIndex(S, IN_TFORM);
    return tform < 0 || agree(ssGetInputPortDataType(S, tform), [&] { ssSetInputPortDataType(S, tform, t); });
}

// ---- Run-time parameters and work vectors ----------------------------------------------

const int kSelectInt32 = 6;  // work-vector data-type selector of the index vectors
const int kSelectImage = 0;

void registerRTP(SysObjAdaptorSFun* S, int logical, int dialogIndex, const char* name) {
    const int index = getRTPIndex(S, logical);
    if (index < 0) return;
    ssRegDlgParamAsRunTimeParam(S, dialogIndex, index, name, ssGetInputPortDataType(S, getInputPortIndex(S, IN_IMAGE)));
}

// int32 for the index vectors of a floating image, unless logging keeps the
// simulation from running; the image's type otherwise.
int dworkDataType(SysObjAdaptorSFun* S, int selector) {
    const int image = getInputPortIndex(S, IN_IMAGE);
    const int imageType = ssGetInputPortDataType(S, image);
    if (selector != kSelectInt32 || !isInputFloat(S, image) || loggingWithoutSimulation(S)) return imageType;
    return SS_INT32;
}

void registerDWork(SysObjAdaptorSFun* S, int logical, int selector, int width, const char* name, int usage) {
    const int index = getDWorkIndex(S, logical);
    if (index < 0) return;
    ssSetDWorkComplexSignal(S, index, 0);
    ssSetDWorkUsageType(S, index, usage);
    ssSetDWorkDataType(S, index, dworkDataType(S, selector));
    ssSetDWorkName(S, index, name);
    ssSetDWorkWidth(S, index, width);
}

struct WorkVectorEntry {
    int logical;
    const char* name;
    int selector;
    int64_t width;
    int usage;
};

// ---- Parameter checks -------------------------------------------------------------------

// The checks of the output corner and size also bound their magnitudes, so
// that the view port's last row and column fit an int.
const double kViewPortBound = 1073741824.0;  // 2^30

bool emptyParam(SysObjAdaptorSFun* S, int index) {
    const vxArray* a = ssGetSFcnParam(S, index);
    return !a || vxIsEmpty(a);
}

// The shape of the dialog's rectangles or polygons: a wrong shape is
// reported and the checks go on. False only when the parameter could not be
// read (the reader reported it).
bool checkDialogROIDims(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& fragment,
                        const resource_core::BaseMsgID& invalid) {
    if (ssGetSimMode(S) == 1 && emptyParam(S, index)) return true;
    dspParam p(S, PRODUCT_PREFIX_1, index, fragment);
    if (!p.isValid()) return false;
    if (!checkROIPortDims(S, p->getNumberOfDimensions(), p->getDimensions(), nullptr, nullptr, nullptr, nullptr))
        dspError(S, invalid);
    return true;
}

void checkParameters(SysObjAdaptorSFun* S, dspParamCheckerID& checker) {
    namespace fragment = dspshared::systemmessagefragment;
    if (!dspIsPopupParamValid(S, PRM_TFORM_SOURCE, 1, 2) || !dspIsPopupParamValid(S, PRM_ROI_TYPE, 1, 3) ||
        !dspIsPopupParamValid(S, PRM_ROI_SOURCE, 1, 2) || !dspIsPopupParamValid(S, PRM_INTERPOLATION, 1, 3) ||
        !dspIsPopupParamValid(S, PRM_OUTPUT_SIZE_MODE, 1, 2))
        return;
    if (!dspIsCheckboxParamValid(S, PRM_APPROXIMATE) || !dspIsCheckboxParamValid(S, PRM_ROI_FLAG) ||
        !dspIsCheckboxParamValid(S, PRM_CLIP_FLAG))
        return;

    checker.realOnly = true;
    checker.values = dspParamCheckerID::FINITE_VALUES;
    auto check = [&](int index, const resource_core::BaseMsgID& frag) {
        return checker.check(S, index, frag, PARAM_REPORT_ERROR, PARAM_CHECK_CONDITION_0);
    };

    if (!isTFormFromPort(S)) {
        if (!check(PRM_TFORM, fragment::mapBlkTransformationMatrix())) return;
        if (!(ssGetSimMode(S) == 1 && emptyParam(S, PRM_TFORM))) {
            dspParam p(S, PRODUCT_PREFIX_1, PRM_TFORM, fragment::mapBlkTransformationMatrix());
            if (!p.isValid()) return;
            if (!classifyTForm(p->getNumberOfDimensions(), p->getDimensions(), isOneBased(S)).valid)
                dspError(S, vision::system::transMatrixDimInvalid());
        }
    }
    if (paramCheckbox(S, PRM_APPROXIMATE)) {
        checker.dims = dspParamCheckerID::SCALAR;
        checker.setRelation(5, 0.0, true);
        if (!check(PRM_TOLERANCE, fragment::mapBlkErrorTolerance())) return;
        checker.dims = dspParamCheckerID::ANY_DIMS;
        checker.clearRelation();
    }
    const int roiType = paramSetting(S, PRM_ROI_TYPE);
    if (roiType == ROI_RECTANGLES && !isROIFromPort(S)) {
        checker.setRelation(7, 0.0, true);
        if (!check(PRM_RECTANGLES, fragment::mapBlkBoundingBoxOfROI())) return;
        checker.clearRelation();
        if (!checkDialogROIDims(S, PRM_RECTANGLES, fragment::mapBlkBoundingBoxOfROI(),
                                vision::system::boundBoxROIInvalid()))
            return;
    }
    if (roiType == ROI_POLYGONS && !isROIFromPort(S)) {
        if (!check(PRM_POLYGONS, fragment::mapBlkVerticesOfPolygonROI())) return;
        if (!checkDialogROIDims(S, PRM_POLYGONS, fragment::mapBlkVerticesOfPolygonROI(),
                                vision::system::verticesPolyInvalid()))
            return;
    }
    checker.dims = dspParamCheckerID::VECTOR;
    if (!check(PRM_FILL_VALUE, fragment::mapBlkBackgroundFillValue())) return;

    // The corner and the size: two whole numbers each.
    checker.values = dspParamCheckerID::INTEGER_VALUES;
    checker.numElements = 2;
    checker.upper = {true, kViewPortBound, true};
    if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_VIEW_PORT) {
        checker.lower = {true, -kViewPortBound, true};
        if (!check(PRM_OUTPUT_CORNER, fragment::mapBlkLocationOfTheUpperLeftCorner())) return;
    }
    checker.setRelation(5, 0.0, true);
    check(PRM_OUTPUT_SIZE, fragment::mapBlkOutputImageSize());
}

}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

BLOCK_EXPORT void mdlInitializeSizes(SysObjAdaptorSFun* S) {
    if (!registerSFunctionParams(S, PRM_COUNT)) return;
    ssSetModelReferenceSampleTimeInheritanceRule(S, 1);
    for (int i = 0; i < PRM_COUNT; ++i) ssSetSFcnParamTunable(S, i, 0);

    if (!ssSetNumInputPorts(S, getInputPortIndex(S, IN_COUNT))) return;
    for (int role = IN_IMAGE; role <= IN_ROI; ++role) {
        const int port = getInputPortIndex(S, role);
        if (port < 0) continue;
        if (!ssSetInputPortDimensionInfo(S, port, getDefaultDimensionInfo())) return;
        ssSetInputPortFrameData(S, port, -1);
        ssSetInputPortDataType(S, port, DYNAMICALLY_TYPED);
        ssSetInputPortComplexSignal(S, port, 0);
        ssSetInputPortOptimOpts(S, port, 1);
        ssSetInputPortDirectFeedThrough(S, port, 1);
        ssSetInputPortOverWritable(S, port, 0);
        ssSetInputPortRequiredContiguous(S, port, 1);
        ssSetInputPortDimensionsMode(S, port, -1);
    }

    if (!ssSetNumOutputPorts(S, getOutputPortIndex(S, OUT_COUNT))) return;
    const int image = getOutputPortIndex(S, OUT_IMAGE);
    ssSetOutputPortDataType(S, image, DYNAMICALLY_TYPED);
    if (!ssSetOutputPortDimensionInfo(S, image, getDefaultDimensionInfo())) return;
    ssSetOutputPortDimensionsMode(S, image, -1);
    ssSetOutputPortFrameData(S, image, 0);
    ssSetOutputPortComplexSignal(S, image, 0);
    ssSetOutputPortOptimOpts(S, image, 1);
    for (int role : {OUT_ROI_FLAG, OUT_CLIP_FLAG}) {
        const int port = getOutputPortIndex(S, role);
        if (port < 0) continue;
        if (!ssSetOutputPortVectorDimension(S, port, 1)) return;
        ssSetOutputPortDataType(S, port, SS_BOOLEAN);
        ssSetOutputPortDimensionsMode(S, port, 0);
        ssSetOutputPortFrameData(S, port, 0);
        ssSetOutputPortComplexSignal(S, port, 0);
        ssSetOutputPortOptimOpts(S, port, 1);
    }
    ssRegMdlSetInputPortDimensionsModeFcn(S, mdlSetInputPortDimsMode);

    if (!ssSetNumDWork(S, -1)) return;  // sized in mdlSetWorkWidths
    ssSetUserData(S, nullptr);
    ssSetNumSampleTimes(S, 1);
    ssSetSimStateCompliance(S, 1);
    ssSetOptions(S, 0x21280002);
    ssSetQGWCG(S, 1);
    dspEnableQGW33PlusCodeGen(S);
    ssAllowSignalsWithMoreThan2D(S);
}

BLOCK_EXPORT void mdlCheckParameters(SysObjAdaptorSFun* S) {
    dspParamCheckerID checker;
    checkParameters(S, checker);
}

BLOCK_EXPORT void mdlInitializeSampleTimes(SysObjAdaptorSFun* S) {
    ssSetSampleTime(S, 0, -1.0);
    ssSetOffsetTime(S, 0, 0.0);
}

// ---- Propagation ----------------------------------------------------------------------------

BLOCK_EXPORT void mdlSetInputPortFrameData(SysObjAdaptorSFun* S, int port, int frame) {
    ssSetInputPortFrameData(S, port, frame);
}

BLOCK_EXPORT void mdlSetInputPortNumberOfDimensions(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (port == getInputPortIndex(S, IN_IMAGE))
        ssSetOutputPortNumDimensions(S, getOutputPortIndex(S, OUT_IMAGE), info->numDims);
}

BLOCK_EXPORT void mdlSetInputPortDimsMode(SysObjAdaptorSFun* S, int port, int mode) {
    ssSetInputPortDimensionsMode(S, port, mode);
    if (port == getInputPortIndex(S, IN_IMAGE))
        ssSetOutputPortDimensionsMode(S, getOutputPortIndex(S, OUT_IMAGE),
                                      paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_SAME_AS_INPUT ? mode : 0);
}

BLOCK_EXPORT void mdlSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (port == getInputPortIndex(S, IN_IMAGE)) {
        if (!isImageRecord(info)) {
            dspError(S, vision::system::imgNotMxNOrMxNxP());
            return;
        }
        const int out = getOutputPortIndex(S, OUT_IMAGE);
        if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_SAME_AS_INPUT) {
            if (ssSetOutputPortDimensionInfo(S, out, info)) ssSetInputPortDimensionInfo(S, port, info);
            return;
        }
        int rows, cols;
        viewPortSize(S, &rows, &cols);
        int dims[3] = {rows, cols, info->numDims == 3 ? info->dims[2] : 1};
        // The output image size, times the planes, must fit a port.
        std::vector<double> sizes = {double(rows), double(cols)};
        if (info->numDims == 3) sizes.push_back(dims[2]);
        if (!dspSizeFits(S, "output 1", sizes, PRM_OUTPUT_SIZE,
                         dspshared::systemmessagefragment::mapBlkOutputImageSize()))
            return;
        const DimsInfo_tag outInfo = {rows * cols * dims[2], info->numDims, dims};
        ssSetOutputPortDimensionInfo(S, out, &outInfo);
        ssSetInputPortDimensionInfo(S, port, info);
    } else if (port == getInputPortIndex(S, IN_TFORM)) {
        if (!classifyTForm(info->numDims, info->dims, isOneBased(S)).valid) {
            dspError(S, vision::system::tranMatWrongDims());
            return;
        }
        ssSetInputPortDimensionInfo(S, port, info);
    } else if (port == getInputPortIndex(S, IN_ROI)) {
        if (!checkROIPortDims(S, info->numDims, info->dims, nullptr, nullptr, nullptr, nullptr)) {
            dspError(S, vision::system::wrongROIDims());
            return;
        }
        ssSetInputPortDimensionInfo(S, port, info);
    } else {
        ssSetInputPortDimensionInfo(S, port, info);
    }
}

BLOCK_EXPORT void mdlSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int port, const DimsInfo_tag* info) {
    if (port != getOutputPortIndex(S, OUT_IMAGE)) {  // a flag
        if (info->width == 1)
            ssSetOutputPortDimensionInfo(S, port, info);
        else
            dspError(S, vision::system::errROIClipOutNotBool());
        return;
    }
    if (!isImageRecord(info)) {
        dspError(S, vision::system::imgNotMxNOrMxNxP());
        return;
    }
    if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_SAME_AS_INPUT) {
        if (ssSetInputPortDimensionInfo(S, getInputPortIndex(S, IN_IMAGE), info))
            ssSetOutputPortDimensionInfo(S, port, info);
        return;
    }
    int rows, cols;
    viewPortSize(S, &rows, &cols);
    if (info->dims[0] == rows && info->dims[1] == cols)
        ssSetOutputPortDimensionInfo(S, port, info);
    else
        dspError(S, vision::system::outDimsSettingDiffer());
}

BLOCK_EXPORT void mdlSetDefaultPortDimensionInfo(SysObjAdaptorSFun* S) {
    const int image = getInputPortIndex(S, IN_IMAGE);
    if (isInputDynamicallySized(S, image) && !ssSetInputPortMatrixDimensions(S, image, 2, 2)) return;
    const int out = getOutputPortIndex(S, OUT_IMAGE);
    if (isOutputDynamicallySized(S, out)) {
        int rows = 2, cols = 2;
        if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) != OUTPUT_SAME_AS_INPUT) {
            dspParam size(S, PRODUCT_PREFIX_1, PRM_OUTPUT_SIZE,
                          dspshared::systemmessagefragment::mapBlkOutputImageSize());
            if (!size.isValid()) return;
            rows = truncateToInt(size->getRealValueAsDouble(0));
            cols = truncateToInt(size->getRealValueAsDouble(1));
            if (!dspSizeFits(S, "output 1", {double(rows), double(cols)}, PRM_OUTPUT_SIZE,
                             dspshared::systemmessagefragment::mapBlkOutputImageSize()))
                return;
        }
        if (!ssSetOutputPortMatrixDimensions(S, out, rows, cols)) return;
    }
    const int length = isRectROIMode(S) ? 4 : 6;
    const bool oneBased = isOneBased(S);
    const int tform = getInputPortIndex(S, IN_TFORM);
    if (tform >= 0 && isInputDynamicallySized(S, tform) &&
        !ssSetInputPortMatrixDimensions(S, tform, oneBased ? 3 : 2, oneBased ? 2 : 3))
        return;
    const int roi = getInputPortIndex(S, IN_ROI);
    if (roi >= 0 && isInputDynamicallySized(S, roi))
        ssSetInputPortMatrixDimensions(S, roi, oneBased ? 1 : length, oneBased ? length : 1);
}

BLOCK_EXPORT void mdlSetInputPortDataType(SysObjAdaptorSFun* S, int port, int t) {
    ssSetInputPortDataType(S, port, t);
    const int image = getInputPortIndex(S, IN_IMAGE);
    if (port == image || port == getInputPortIndex(S, IN_TFORM)) {
        if (!dspIsDataTypeSupported(S, t, PRODUCT_PREFIX_1, INPUT_PORT, port == image ? "Image" : "TForm", 3,
                                    REPORT_DTYPE_ERROR))
            return;
        if (!propagateDataType(S, t)) {
            dspError(S, vision::system::imageAndTFormSameType());
            return;
        }
    } else if (port == getInputPortIndex(S, IN_ROI)) {
        if (!dspIsDataTypeSupported(S, t, PRODUCT_PREFIX_1, INPUT_PORT, "ROI", 255, REPORT_DTYPE_ERROR)) return;
        // Integer regions leave the image's type open.
        if ((t == SS_DOUBLE || t == SS_SINGLE) && !propagateDataType(S, t)) {
            dspError(S, vision::system::imageTFormAndROISameType());
            return;
        }
    }
    if (minMaxLoggingOn(S)) dspError(S, vision::system::minMaxLogNotSupported());
}

BLOCK_EXPORT void mdlSetOutputPortDataType(SysObjAdaptorSFun* S, int port, int t) {
    ssSetOutputPortDataType(S, port, t);
    if (port == getOutputPortIndex(S, OUT_IMAGE) &&
        dspIsDataTypeSupported(S, t, PRODUCT_PREFIX_1, OUTPUT_PORT, "Image", 3, REPORT_DTYPE_ERROR) &&
        !propagateDataType(S, t))
        dspError(S, vision::system::imageAndTFormSameType());
}

// The image takes the transformation's type when that is known, else double;
// a transformation input still open takes the image's type. A region input
// still open takes int32.
BLOCK_EXPORT void mdlSetDefaultPortDataTypes(SysObjAdaptorSFun* S) {
    const int image = getInputPortIndex(S, IN_IMAGE);
    const int tform = getInputPortIndex(S, IN_TFORM);
    if (ssGetInputPortDataType(S, image) == DYNAMICALLY_TYPED) {
        const int tformType = tform >= 0 ? ssGetInputPortDataType(S, tform) : DYNAMICALLY_TYPED;
        if (!propagateDataType(S, tformType != DYNAMICALLY_TYPED ? tformType : SS_DOUBLE)) {
            dspError(S, vision::system::imageAndTFormSameType());
            return;
        }
    }
    if (tform >= 0 && ssGetInputPortDataType(S, tform) == DYNAMICALLY_TYPED)
        ssSetInputPortDataType(S, tform, ssGetInputPortDataType(S, image));
    const int roi = getInputPortIndex(S, IN_ROI);
    if (roi >= 0 && ssGetInputPortDataType(S, roi) == DYNAMICALLY_TYPED) ssSetInputPortDataType(S, roi, SS_INT32);
}

// ---- Run-time parameters and work vectors ----------------------------------------------

BLOCK_EXPORT void mdlSetWorkWidths(SysObjAdaptorSFun* S) {
    if (!ssSetNumRunTimeParams(S, getRTPIndex(S, RTP_COUNT))) {
        dspError(S, dspshared::system::rtpAllocFailed());
        return;
    }
    const bool rect = isRectROIMode(S);
    registerRTP(S, RTP_FILLVALUE, PRM_FILL_VALUE, "FILLVALUE_RTP");
    registerRTP(S, RTP_TFORM, PRM_TFORM, "TFORM_RTP");
    registerRTP(S, RTP_TOLERANCE, PRM_TOLERANCE, "TOLERANCE_RTP");
    registerRTP(S, RTP_ROI, rect ? PRM_RECTANGLES : PRM_POLYGONS, "ROI_RTP");

    if (!ssSetNumDWork(S, getDWorkIndex(S, DW_COUNT))) {
        dspError(S, dspshared::system::memoryAllocationFailed());
        return;
    }
    int numROI = 0, lenROI = 0, numTForm = 0;
    bool affine = true;
    getROIInfo(S, &numROI, &lenROI, nullptr, nullptr);
    getTFormInfo(S, &numTForm, &affine, nullptr);
    if (ssGetErrorStatus(S)) return;  // a parameter reader failed
    const int64_t outRows = std::max(0, ssGetOutputPortDimensionSize(S, getOutputPortIndex(S, OUT_IMAGE), 0));
    const int64_t coeffWidth = paramSetting(S, PRM_INTERPOLATION) == INTERP_BILINEAR ? 2 : 4;
    const bool approximate = !affine && paramCheckbox(S, PRM_APPROXIMATE);
    const int64_t roiEdgeWidth = int64_t(9) * lenROI * std::max(numROI, numTForm);

    const WorkVectorEntry entries[] = {
        {DW_PTS, "DW_PTS", kSelectImage, 2 * outRows, 2},
        {DW_PIXRANGE, "DW_PIXRANGE", kSelectImage, 4, 0},
        {DW_ROWCOEFF, "DW_ROWCOEFF", kSelectImage, coeffWidth, 2},
        {DW_COLCOEFF, "DW_COLCOEFF", kSelectImage, coeffWidth, 2},
        {DW_INVTFORM, "DW_INVTFORM", kSelectImage, affine ? 6 : 9, 0},
        {DW_VERTICE, "DW_VERTICE", kSelectInt32, int64_t(2) * lenROI, 2},
        {DW_CDTARRAY, "DW_CDTARRAY", kSelectImage, approximate ? 10 : 8, 2},
        {DW_CDTCOEFF, "DW_CDTCOEFF", kSelectImage, 6, 2},
        {DW_RECTEDGE, "DW_RECTEDGE", kSelectInt32, int64_t(36) * numTForm, 0},
        {DW_BKRECTEDGE, "DW_BKRECTEDGE", kSelectInt32, int64_t(36) * numTForm, 0},
        {DW_ROIEDGE, "DW_ROIEDGE", kSelectInt32, roiEdgeWidth, 0},
        {DW_BKROIEDGE, "DW_BKROIEDGE", kSelectInt32, roiEdgeWidth, 0},
        {DW_INBBOX, "DW_INBBOX", kSelectImage, 4, 0},
        {DW_VERTICEBDY, "DW_VERTICEBDY", kSelectInt32, 8, 2},
        {DW_ROI, "DW_ROI", kSelectImage, int64_t(numROI) * lenROI * (rect ? 1 : 2), 2},
    };
    // A width beyond the int range cannot be allocated.
    for (const WorkVectorEntry& d : entries)
        if (d.width > INT_MAX && getDWorkIndex(S, d.logical) >= 0) {
            dspError(S, dspshared::system::memoryAllocationFailed());
            return;
        }
    for (const WorkVectorEntry& d : entries)
        registerDWork(S, d.logical, d.selector, static_cast<int>(d.width), d.name, d.usage);

    if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_SAME_AS_INPUT) {
        ssSetSignalSizesComputeType(S, 0);
        ssSetInputPortDimsSameAsOutputPortDims(S, getInputPortIndex(S, IN_IMAGE), getOutputPortIndex(S, OUT_IMAGE));
    }
}

// ---- Start, output and termination --------------------------------------------------------

namespace {

// The settings whose work vectors are sized: in simulation mode 1 an empty
// transformation or region parameter passes the checks and leaves the edge
// and region work vectors empty, and no simulation may run on them.
bool simulationSized(SysObjAdaptorSFun* S) {
    int numTForm = 0, numROI = 0, lenROI = 0;
    if (!getTFormInfo(S, &numTForm, nullptr, nullptr) || numTForm < 1) return false;
    return !isROIMode(S) || (getROIInfo(S, &numROI, &lenROI, nullptr, nullptr) && numROI >= 1);
}

// The current size of dimension d of a port: a one-dimensional port is a
// column.
int currentSize(SysObjAdaptorSFun* S, bool input, int port, int d) {
    return input ? ssGetCurrentInputPortDimensions(S, port, d) : ssGetCurrentOutputPortDimensions(S, port, d);
}

// A variable-size signal whose current size exceeds the size its buffers
// and the block's work vectors were made for would be read or written out
// of bounds.
bool withinMaximum(SysObjAdaptorSFun* S, bool input, int port) {
    const int n = input ? ssGetInputPortNumDimensions(S, port) : ssGetOutputPortNumDimensions(S, port);
    const int* max = input ? ssGetInputPortDimensions(S, port) : ssGetOutputPortDimensions(S, port);
    if (!max) return false;
    for (int d = 0; d < n; ++d) {
        const int size = currentSize(S, input, port, d);
        if (size < 0 || size > max[d]) return false;
    }
    return true;
}

// Reports an image whose number of planes differs from the one at block start.
bool planesChanged(SysObjAdaptorSFun* S, bool input, int port, int numPlanes) {
    if (numPlanes <= 1 || currentSize(S, input, port, 2) == numPlanes) return false;
    dspError(S, vision::system::numColorsChanged());
    return true;
}

int workVectorWidth(SysObjAdaptorSFun* S, int logical) {
    const int i = getDWorkIndex(S, logical);
    return i < 0 ? 0 : ssGetDWorkWidth(S, i);
}

// The current regions of a variable-size region input: the count and the
// length (0 regions of length 0 for an empty input). False, after the
// report, for a wrong shape or more than the work vectors hold.
bool currentRegions(SysObjAdaptorSFun* S, const ApplyGeoTFormBase& sim, int* numROI, int* lenROI) {
    const int port = getInputPortIndex(S, IN_ROI);
    const int n = currentSize(S, true, port, sim.roiLenDim);
    const int count = sim.roiCountDim < 0 ? 1 : currentSize(S, true, port, sim.roiCountDim);
    *numROI = 0;
    *lenROI = n;
    if (n == 0) {
        *lenROI = 0;
        return true;
    }
    const bool shapeOk = sim.isRectROIMode ? n == 4 : n % 2 == 0 && n > 5;
    const int len = sim.isRectROIMode ? 4 : n / 2;
    // DW_VERTICE holds one region's vertices, DW_ROI every region's values
    // and DW_ROIEDGE one record per vertex and layer.
    const int64_t values = int64_t(count) * n;
    const bool fits = withinMaximum(S, true, port) && 2 * len <= workVectorWidth(S, DW_VERTICE) &&
                      values <= workVectorWidth(S, DW_ROI) &&
                      int64_t(9) * count * len <= workVectorWidth(S, DW_ROIEDGE);
    if (!shapeOk || !fits) {
        dspError(S, vision::system::wrongROIDims());
        return false;
    }
    *numROI = count;
    *lenROI = len;
    return true;
}

// The number of transformations of a variable-size transformation input,
// 0 after the report for a wrong shape.
int currentTransformations(SysObjAdaptorSFun* S, const ApplyGeoTFormBase& sim) {
    const int port = getInputPortIndex(S, IN_TFORM);
    const bool oneBased = isOneBased(S);
    int x, y;
    if (ssGetInputPortNumDimensions(S, port) == 1) {  // one transformation as a vector
        x = currentSize(S, true, port, 0);
        y = 1;
    } else {
        x = currentSize(S, true, port, oneBased ? 1 : 0);
        y = currentSize(S, true, port, oneBased ? 0 : 1);
    }
    int q = 0;
    if (withinMaximum(S, true, port)) {
        if (sim.isMatrixForm)
            q = x == (sim.isAffine ? 2 : 3) && y == 3 ? 1 : 0;
        else if (x == (sim.isAffine ? 6 : 9))
            q = y;
    }
    if (q < 1) dspError(S, vision::system::tranMatWrongDims());
    return q;
}

// Region values from the source into DW_ROI, in the image's type T: with
// the layout switch off they are in DW_ROI's order already; with it on a
// region is a row, points are given column first and rectangles as
// (x, y, width, height).
template <class T, class Src>
void copyRegions(T* dst, const Src* src, int R, int L, bool rect, bool oneBased) {
    if (!oneBased) {
        const int64_t n = int64_t(R) * L * (rect ? 1 : 2);
        for (int64_t k = 0; k < n; ++k) dst[k] = static_cast<T>(src[k]);
    } else if (rect) {
        for (int64_t i = 0; i < R; ++i) {
            dst[4 * i] = static_cast<T>(src[R + i]);
            dst[4 * i + 1] = static_cast<T>(src[i]);
            dst[4 * i + 2] = static_cast<T>(src[3 * int64_t(R) + i]);
            dst[4 * i + 3] = static_cast<T>(src[2 * int64_t(R) + i]);
        }
    } else {
        const int64_t len = 2 * int64_t(L);
        for (int64_t i = 0; i < R; ++i)
            for (int64_t k = 0; k < len; k += 2) {
                dst[i * len + k] = static_cast<T>(src[(k + 1) * R + i]);
                dst[i * len + k + 1] = static_cast<T>(src[k * R + i]);
            }
    }
}

// Fills DW_ROI with R regions of length L from the region input or the
// run-time parameter "ROI_RTP".
template <class T>
void copyROIToDWork(SysObjAdaptorSFun* S, int R, int L) {
    T* dst = static_cast<T*>(ssGetDWork(S, getDWorkIndex(S, DW_ROI)));
    const bool rect = isRectROIMode(S), oneBased = isOneBased(S);
    if (!isROIFromPort(S)) {
        copyRegions(dst, static_cast<const T*>(GetRTPDataPtr(S, getRTPIndex(S, RTP_ROI))), R, L, rect, oneBased);
        return;
    }
    const int port = getInputPortIndex(S, IN_ROI);
    const void* src = ssGetInputPortSignal(S, port);
    switch (ssGetInputPortDataType(S, port)) {
        case SS_INT8: copyRegions(dst, static_cast<const int8_t*>(src), R, L, rect, oneBased); break;
        case SS_UINT8: copyRegions(dst, static_cast<const uint8_t*>(src), R, L, rect, oneBased); break;
        case SS_INT16: copyRegions(dst, static_cast<const int16_t*>(src), R, L, rect, oneBased); break;
        case SS_UINT16: copyRegions(dst, static_cast<const uint16_t*>(src), R, L, rect, oneBased); break;
        case SS_INT32: copyRegions(dst, static_cast<const int32_t*>(src), R, L, rect, oneBased); break;
        case SS_UINT32: copyRegions(dst, static_cast<const uint32_t*>(src), R, L, rect, oneBased); break;
        default: copyRegions(dst, static_cast<const T*>(src), R, L, rect, oneBased); break;
    }
}

}  // namespace

BLOCK_EXPORT void mdlStart(SysObjAdaptorSFun* S) {
    ssSetUserData(S, nullptr);
    if (isROIMode(S)) {
        int numTForm = 0, numROI = 0;
        getTFormInfo(S, &numTForm, nullptr, nullptr);
        getROIInfo(S, &numROI, nullptr, nullptr, nullptr);
        if (numTForm != 1 && numROI != 1 && numTForm != numROI) {
            dspError(S, vision::system::tranMatsROIDiffer());
            return;
        }
    }
    const int image = getInputPortIndex(S, IN_IMAGE);
    int rows, cols, planes;
    getInputPortSize(S, image, &rows, &cols, &planes);
    {
        dspParam fill(S, PRODUCT_PREFIX_1, PRM_FILL_VALUE, dspshared::systemmessagefragment::mapBlkBackgroundFillValue());
        if (!fill.isValid()) return;
        const int count = fill->getNumberOfElements();
        if (count != 1 && count != planes) {
            dspError(S, vision::system::fillValueClrPansDiffer());
            return;
        }
    }
    if (!isInputFloat(S, image) || loggingWithoutSimulation(S) || !simulationSized(S)) return;
    const bool dbl = ssGetInputPortDataType(S, image) == SS_DOUBLE;
    ApplyGeoTFormBase* sim;
    if (isOneBased(S))
        sim = dbl ? createApplyGeoTForm<double, int>(S) : createApplyGeoTForm<float, int>(S);
    else
        sim = dbl ? createApplyGeoTForm<double, unsigned int>(S) : createApplyGeoTForm<float, unsigned int>(S);
    ssSetUserData(S, sim);
}

// Passes the current sizes of variable-size inputs and outputs to the
// simulation object, copies the regions into DW_ROI and runs one step. A
// step whose sizes or inputs are unusable is filled with the background.
// Without a simulation object (a non-floating image, logging without
// simulation, settings that left the work vectors empty) a step writes
// nothing.
BLOCK_EXPORT void mdlOutputs(SysObjAdaptorSFun* S, int) {
    auto* sim = static_cast<ApplyGeoTFormBase*>(ssGetUserData(S));
    if (!sim) return;
    bool sizesOk = true, valid = true;
    const int image = getInputPortIndex(S, IN_IMAGE), out = getOutputPortIndex(S, OUT_IMAGE);
    if (sim->isInputVarSize) {
        if (!withinMaximum(S, true, image)) {
            sizesOk = valid = false;
        } else {
            if (planesChanged(S, true, image, sim->numPlanes)) sizesOk = valid = false;
            sim->setInputSize(currentSize(S, true, image, 0), currentSize(S, true, image, 1));
        }
    }
    if (sim->isOutputVarSize) {
        const int rows = currentSize(S, false, out, 0), cols = currentSize(S, false, out, 1);
        if (!withinMaximum(S, false, out)) {
            sizesOk = valid = false;
        } else {
            if (planesChanged(S, false, out, sim->numPlanes))
                sizesOk = valid = false;
            else
                sizesOk = valid = sizesOk && rows > 0 && cols > 0;
            sim->setOutputSize(rows, cols);
        }
    }
    if (sim->isTFormPortVarSize) {
        const int q = currentTransformations(S, *sim);
        if (q < 1) {
            valid = false;
        } else {
            valid = sizesOk;
            if (!sim->isMatrixForm) sim->setNumTForm(q);
        }
    }
    int numROI = 0, lenROI = 0;
    if (sim->isROIPortVarSize) {
        if (!currentRegions(S, *sim, &numROI, &lenROI)) numROI = 0;
        valid = valid && numROI > 0 && lenROI > 0;
        sim->setROISize(numROI, lenROI);
    } else if (isROIMode(S)) {
        getROIInfo(S, &numROI, &lenROI, nullptr, nullptr);
    }
    if (valid && isROIMode(S)) {
        if (ssGetInputPortDataType(S, image) == SS_DOUBLE)
            copyROIToDWork<double>(S, numROI, lenROI);
        else
            copyROIToDWork<float>(S, numROI, lenROI);
    }
    if (!sim->run(valid)) dspError(S, vision::system::transToInfinity());
}

BLOCK_EXPORT void mdlTerminate(SysObjAdaptorSFun* S) {
    delete static_cast<ApplyGeoTFormBase*>(ssGetUserData(S));
    ssSetUserData(S, nullptr);
}

// The block's code: the generator of the image's element type, for floating
// images only and not while logging keeps the simulation from running. The
// generator lives on the stack, so it is destroyed also when construction
// throws; the generators it builds are released by its body either way.
BLOCK_EXPORT void mdlQGWCG(SysObjAdaptorSFun* S, void* qgwBlk) {
    const int image = getInputPortIndex(S, IN_IMAGE);
    if (!isInputFloat(S, image) || loggingWithoutSimulation(S)) return;
    if (ssGetInputPortDataType(S, image) == SS_DOUBLE) {
        CGApplyGeoTForm<double> generator(S, qgwBlk);
        generator.constructCode();
    } else {
        CGApplyGeoTForm<float> generator(S, qgwBlk);
        generator.constructCode();
    }
}
