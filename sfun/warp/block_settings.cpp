/*
 * Implements the block's settings queries by re-reading the dialog parameters and port dimensions
 * on every call. Dialog settings become truncated integers. Port indices come from a fixed table
 * whose row is chosen by which optional ports exist. Transformation and region data are validated
 * by their dimensions, and the view port is computed in 64-bit arithmetic, then saturated to int.
 * Run-time parameter and work vector indices come from bit masks of the entries that exist, so a
 * logical index maps to the count of existing entries below it.
 */
#include "block_settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "block_framework.h"
#include "catalog/block_messages.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

// Port index of each role by table row; the last column is the port count.
// The input and output tables hold the same numbers.
const int kPortTable[4][4] = {
    {0, -1, -1, 1},
    {0, 1, -1, 2},
    {0, -1, 1, 2},
    {0, 1, 2, 3},
};

// The caller builds the row as a sum of flags, and role 3 reads the count column. For example, an
// input row of 2 (regions from a port, transformation from the dialog) gives IN_ROI port 1 and a
// count of 2.
int tableEntry(int row, int role) { return role >= 0 && role < 4 ? kPortTable[row][role] : -1; }

// The view port's last row is a 64-bit sum, so a corner at INT_MAX with size 2 gives INT_MAX + 1,
// which is clamped back to INT_MAX.
int saturateToInt(int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX)); }

void portSize(int numDims, const int* dims, int* rows, int* cols, int* planes) {
    // A port that is not sized yet has no dimension array; it reads as 0 by 0 with one plane. Four
    // or more dimensions also count as one plane, since only exactly three is read.
    if (!dims || numDims < 1) {
        *rows = 0;
        *cols = 0;
        if (planes) *planes = 1;
        return;
    }
    *rows = dims[0];
    *cols = numDims >= 2 ? dims[1] : 1;
    if (planes) *planes = numDims == 3 ? dims[2] : 1;
}

template <typename T>
void store(T* out, T value) {
    if (out) *out = value;
}

// Bit k set when run-time parameter k exists.
unsigned rtpMask(SysObjAdaptorSFun* S) {
    // The RTP_COUNT bit is always set so that registeredIndex on it returns the number of existing
    // parameters. With the transformation from a port and no regions or approximation, bits 0 and
    // 4 are set, giving a count of 1.
    unsigned m = 1u << RTP_FILLVALUE | 1u << RTP_COUNT;
    if (!isTFormFromPort(S)) m |= 1u << RTP_TFORM;
    // The regions become a run-time parameter only in region mode and only when they come from the
    // dialog.
    if (isROIMode(S) && paramSetting(S, PRM_ROI_SOURCE) != SOURCE_PORT) m |= 1u << RTP_ROI;
    if (paramCheckbox(S, PRM_APPROXIMATE) && !isTFormAffine(S)) m |= 1u << RTP_TOLERANCE;
    return m;
}

// Bit k set when work vector k exists.
unsigned dworkMask(SysObjAdaptorSFun* S) {
    const bool roiMode = isROIMode(S);
    const bool tformFromDialog = !isTFormFromPort(S);
    const bool roiFromDialog = paramSetting(S, PRM_ROI_SOURCE) != SOURCE_PORT;
    unsigned m = 0;
    // The DW_COUNT bit lets getDWorkIndex report the number of registered work vectors.
    for (int k : {DW_PTS, DW_PIXRANGE, DW_INVTFORM, DW_CDTARRAY, DW_RECTEDGE, DW_INBBOX, DW_VERTICEBDY, DW_ROI,
                  DW_COUNT})
        m |= 1u << k;
    if (paramSetting(S, PRM_INTERPOLATION) != INTERP_NEAREST) m |= 1u << DW_ROWCOEFF | 1u << DW_COLCOEFF;
    if (roiMode) m |= 1u << DW_VERTICE | 1u << DW_ROIEDGE;
    if (paramCheckbox(S, PRM_APPROXIMATE) && !isTFormAffine(S)) m |= 1u << DW_CDTCOEFF;
    if (tformFromDialog) m |= 1u << DW_BKRECTEDGE;
    // The back-up region edges exist only when both the regions and the transformation come from
    // the dialog.
    if (roiMode && roiFromDialog && tformFromDialog) m |= 1u << DW_BKROIEDGE;
    return m;
}

int registeredIndex(unsigned mask, int logical, int last) {
    // The shift stays defined because every logical index here is below 32.
    if (logical < 0 || logical > last || !(mask >> logical & 1u)) return -1;
    int index = 0;
    // Counts the set bits below logical. With bits 0, 1, 4 and 6 set, logical 4 gives 2, and
    // logical 2 gives -1 on the line above.
    for (int k = 0; k < logical; ++k) index += mask >> k & 1u;
    return index;
}

}  // namespace

// ---- Dialog parameters ----------------------------------------------------------

int truncateToInt(double v) {
    // NaN is tested first because every comparison with it is false. The range clamps are needed
    // because casting an out-of-range double to int is undefined.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

int paramSetting(SysObjAdaptorSFun* S, int index) {
    const vxArray* a = ssGetSFcnParam(S, index);
    // A missing parameter reads as 0, which matches no source or region-type value. The
    // transformation then counts as coming from the dialog, and region mode is off.
    return a ? truncateToInt(vxGetScalar(a)) : 0;
}

// A setting of 256 counts as unchecked.
bool paramCheckbox(SysObjAdaptorSFun* S, int index) { return (paramSetting(S, index) & 0xFF) != 0; }

bool isOneBased(SysObjAdaptorSFun* S) { return paramSetting(S, PRM_LAYOUT) != 0; }
bool isTFormFromPort(SysObjAdaptorSFun* S) { return paramSetting(S, PRM_TFORM_SOURCE) == SOURCE_PORT; }
bool isROIMode(SysObjAdaptorSFun* S) {
    const int roi = paramSetting(S, PRM_ROI_TYPE);
    return roi == ROI_RECTANGLES || roi == ROI_POLYGONS;
}
bool isRectROIMode(SysObjAdaptorSFun* S) { return paramSetting(S, PRM_ROI_TYPE) == ROI_RECTANGLES; }
bool isROIFromPort(SysObjAdaptorSFun* S) {
    // Whole-image mode is checked first so that a left-over source setting adds no port.
    if (paramSetting(S, PRM_ROI_TYPE) == ROI_WHOLE_IMAGE) return false;
    return paramSetting(S, PRM_ROI_SOURCE) == SOURCE_PORT;
}

// ---- Ports ------------------------------------------------------------------------------

int getInputPortIndex(SysObjAdaptorSFun* S, int role) {
    // With both the transformation and the regions from ports, the row is 3 and the regions are at
    // port 2.
    const int row = (isTFormFromPort(S) ? 1 : 0) + (isROIFromPort(S) ? 2 : 0);
    return tableEntry(row, role);
}

int getOutputPortIndex(SysObjAdaptorSFun* S, int role) {
    // The region flag port exists only in region mode, even when its checkbox is on.
    const int row = (paramCheckbox(S, PRM_CLIP_FLAG) ? 2 : 0) +
                    (isROIMode(S) && paramCheckbox(S, PRM_ROI_FLAG) ? 1 : 0);
    return tableEntry(row, role);
}

void getInputPortSize(SysObjAdaptorSFun* S, int port, int* rows, int* cols, int* planes) {
    portSize(ssGetInputPortNumDimensions(S, port), ssGetInputPortDimensions(S, port), rows, cols, planes);
}

void getOutputPortSize(SysObjAdaptorSFun* S, int port, int* rows, int* cols, int* planes) {
    portSize(ssGetOutputPortNumDimensions(S, port), ssGetOutputPortDimensions(S, port), rows, cols, planes);
}

// ---- Transformation and regions of interest ---------------------------------------------

TFormShape classifyTForm(int numDims, const int* dims, bool oneBased) {
    TFormShape shape;
    if (!dims) return shape;
    if (numDims == 1) {
        // Matrix form stays false for one dimension.
        if (dims[0] == 9 || dims[0] == 6) {
            shape.valid = true;
            shape.numTForm = 1;
            shape.affine = dims[0] == 6;
        }
        return shape;
    }
    if (numDims != 2) return shape;
    // With the one-based layout, each transformation is a row, so a is the second dimension.
    // Zero-based {3,3} is one projective matrix; one-based {5,6} is 5 affine transformations in
    // vector form.
    const int a = oneBased ? dims[1] : dims[0];
    const int b = oneBased ? dims[0] : dims[1];
    if ((a == 2 || a == 3) && b == 3) {
        shape.valid = true;
        shape.numTForm = 1;
        shape.affine = a == 2;
        shape.matrixForm = true;
    } else if ((a == 9 || a == 6) && b >= 1) {  // no transformations at all is refused
        shape.valid = true;
        shape.numTForm = b;
        shape.affine = a == 6;
    }
    return shape;
}

bool getTFormInfo(SysObjAdaptorSFun* S, int* numTForm, bool* isAffine, bool* isMatrixForm) {
    TFormShape shape;
    if (isTFormFromPort(S)) {
        const int port = getInputPortIndex(S, IN_TFORM);
        // A transformation port with an invalid shape still writes the default outputs: 0
        // transformations, affine, not matrix form.
        shape = classifyTForm(ssGetInputPortNumDimensions(S, port), ssGetInputPortDimensions(S, port), isOneBased(S));
    } else {
        dspParam p(S, PRODUCT_PREFIX_1, PRM_TFORM, dspshared::systemmessagefragment::mapBlkTransformationMatrix());
        if (p.isValid()) shape = classifyTForm(p->getNumberOfDimensions(), p->getDimensions(), isOneBased(S));
    }
    store(numTForm, shape.numTForm);
    store(isAffine, shape.affine);
    store(isMatrixForm, shape.matrixForm);
    return shape.valid;
}

bool isTFormAffine(SysObjAdaptorSFun* S) {
    bool affine = true;
    // The validity is ignored, so an invalid shape counts as affine and drops the approximation
    // entries.
    getTFormInfo(S, nullptr, &affine, nullptr);
    return affine;
}

bool checkROIPortDims(SysObjAdaptorSFun* S, int numDims, const int* dims, int* numROI, int* lenROI, int* countDim,
                      int* valueDim) {
    const bool rect = isRectROIMode(S);
    int length, regions, count, value;
    if (dims && numDims == 1) {
        length = dims[0];
        regions = 1;
        count = -1;
        value = 0;
    } else if (dims && numDims == 2) {
        // v is the dimension holding one region's values. When it has size 1, the data is read as
        // one region laid along the other dimension. For example, one-based {3,8} polygons gives 3
        // regions of 8 values, with count 0 and value 1.
        const int v = isOneBased(S) ? 1 : 0, c = 1 - v;
        if (dims[v] == 1) {
            length = dims[c];
            regions = 1;
            count = v;
            value = c;
        } else {
            length = dims[v];
            regions = dims[c];
            count = c;
            value = v;
        }
    } else {
        // More than two dimensions, or none, is refused with every output zeroed.
        store(numROI, 0);
        store(lenROI, 0);
        store(countDim, 0);
        store(valueDim, 0);
        return false;
    }
    // A polygon needs an even length of at least 6, that is at least 3 vertices. A length of 8
    // gives lenROI 4.
    const bool lengthValid = rect ? length == 4 : length % 2 == 0 && length > 5;
    // Zero regions would leave the region and edge work vectors empty.
    const bool valid = lengthValid && regions > 0;
    // The region count is stored even when the shape is invalid; only lenROI drops to 0.
    store(numROI, regions);
    store(lenROI, valid ? (rect ? 4 : length / 2) : 0);
    store(countDim, count);
    store(valueDim, value);
    return valid;
}

namespace {
// checkROIPortDims over a parameter's dimensions; an unreadable parameter
// (reported by the reader) has none.
bool checkParamROIDims(SysObjAdaptorSFun* S, const dspParam& p, int* numROI, int* lenROI, int* countDim,
                       int* valueDim) {
    if (!p.isValid()) return checkROIPortDims(S, 0, nullptr, numROI, lenROI, countDim, valueDim);
    return checkROIPortDims(S, p->getNumberOfDimensions(), p->getDimensions(), numROI, lenROI, countDim, valueDim);
}
}  // namespace

bool getROIInfo(SysObjAdaptorSFun* S, int* numROI, int* lenROI, int* countDim, int* valueDim) {
    if (paramSetting(S, PRM_ROI_TYPE) != ROI_WHOLE_IMAGE && paramSetting(S, PRM_ROI_SOURCE) == SOURCE_PORT) {
        const int port = getInputPortIndex(S, IN_ROI);
        return checkROIPortDims(S, ssGetInputPortNumDimensions(S, port), ssGetInputPortDimensions(S, port), numROI,
                                lenROI, countDim, valueDim);
    }
    // Every mode other than rectangles, including whole image, reads the polygon parameter.
    if (isRectROIMode(S)) {
        dspParam p(S, PRODUCT_PREFIX_1, PRM_RECTANGLES, dspshared::systemmessagefragment::mapBlkBoundingBoxOfROI());
        return checkParamROIDims(S, p, numROI, lenROI, countDim, valueDim);
    }
    dspParam p(S, PRODUCT_PREFIX_1, PRM_POLYGONS, dspshared::systemmessagefragment::mapBlkVerticesOfPolygonROI());
    return checkParamROIDims(S, p, numROI, lenROI, countDim, valueDim);
}

void getOutputViewPort(SysObjAdaptorSFun* S, int* firstRow, int* firstCol, int* lastRow, int* lastCol) {
    int64_t r0, c0, r1, c1;
    if (paramSetting(S, PRM_OUTPUT_SIZE_MODE) == OUTPUT_SAME_AS_INPUT) {
        const int64_t b = isOneBased(S) ? 1 : 0;
        const int image = getInputPortIndex(S, IN_IMAGE);
        r0 = c0 = b;
        // For example, a one-based 480 by 640 input gives rows 1 to 480 and columns 1 to 640.
        r1 = b + ssGetInputPortDimensionSize(S, image, 0) - 1;
        c1 = b + ssGetInputPortDimensionSize(S, image, 1) - 1;
    } else {
        dspParam corner(S, PRODUCT_PREFIX_1, PRM_OUTPUT_CORNER,
                        dspshared::systemmessagefragment::mapBlkLocationOfTheUpperLeftCorner());
        dspParam size(S, PRODUCT_PREFIX_1, PRM_OUTPUT_SIZE, dspshared::systemmessagefragment::mapBlkOutputImageSize());
        if (!corner.isValid() || !size.isValid()) {  // reported by the reader: an empty view port
            r0 = c0 = 0;
            // The last row and column lie before the first, so the view port has zero size.
            r1 = c1 = -1;
        } else {
            // For example, a one-based corner (10,20) with size (100,200) gives rows 20 to 119 and
            // columns 10 to 209.
            const int64_t x = truncateToInt(corner->getRealValueAsDouble(0));
            const int64_t y = truncateToInt(corner->getRealValueAsDouble(1));
            r0 = isOneBased(S) ? y : x;  // one-based corners are given column first
            c0 = isOneBased(S) ? x : y;
            // The sums are 64-bit so that they cannot overflow before saturation.
            r1 = r0 + truncateToInt(size->getRealValueAsDouble(0)) - 1;
            c1 = c0 + truncateToInt(size->getRealValueAsDouble(1)) - 1;
        }
    }
    store(firstRow, saturateToInt(r0));
    store(firstCol, saturateToInt(c0));
    store(lastRow, saturateToInt(r1));
    store(lastCol, saturateToInt(c1));
}

// ---- Run-time parameters and work vectors ----------------------------------------------

int getRTPIndex(SysObjAdaptorSFun* S, int logical) {
    if (logical < 0 || logical > RTP_COUNT) return -1;
    return registeredIndex(rtpMask(S), logical, RTP_COUNT);
}

int getDWorkIndex(SysObjAdaptorSFun* S, int logical) {
    if (logical < 0 || logical > DW_COUNT) return -1;
    return registeredIndex(dworkMask(S), logical, DW_COUNT);
}
