/*
 * Builds the geometric-transform driver for a block from its ports, run-time parameters and work
 * vectors. Each helper wraps one piece of simulator memory in a heap-allocated borrowing DataRef
 * or a raw index pointer. The interpolation object, the transform map and the scan line are built
 * first and then handed to ApplyGeoTForm. The driver's flags are copied from the block settings,
 * and the edge tables are filled only for a transform that does not come from a port. The four
 * explicit instantiations at the end are the only ones the header declares extern.
 */
#include "warp/factories.h"

#include <algorithm>
#include <cstdint>

#include "warp/apply_geotform.h"
#include "warp/block_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;
using warp::Polygon;
using warp::ScanLineBase;

namespace {

// ---- References to the simulator's data --------------------------------------------------

template <class T>
DataRef<T>* workVectorRef(SysObjAdaptorSFun* S, int logical) {
    // getDWorkIndex turns the logical work-vector id into the simulator's index, and the vector's
    // width becomes the DataRef length.
    const int i = getDWorkIndex(S, logical);
    return new DataRef<T>(static_cast<T*>(ssGetDWork(S, i)), ssGetDWorkWidth(S, i));
}

// A negative index, meaning the work vector is absent in the current settings, gives nullptr
// instead of a pointer.
int32_t* indexWorkVector(SysObjAdaptorSFun* S, int logical) {
    const int i = getDWorkIndex(S, logical);
    return i < 0 ? nullptr : static_cast<int32_t*>(ssGetDWork(S, i));
}

template <class T>
DataRef<T>* runTimeParamRef(SysObjAdaptorSFun* S, int logical) {
    const int i = getRTPIndex(S, logical);
    return new DataRef<T>(static_cast<T*>(GetRTPDataPtr(S, i)), GetRTPNumElements(S, i));
}

template <class T>
DataRef<T>* inputRef(SysObjAdaptorSFun* S, int port) {
    // The input signal comes back const, and DataRef holds a non-const T*, so constness is cast
    // away here.
    return new DataRef<T>(static_cast<T*>(const_cast<void*>(ssGetInputPortSignal(S, port))),
                          ssGetInputPortWidth(S, port));
}

template <class T>
DataRef<T>* outputRef(SysObjAdaptorSFun* S, int port) {
    return new DataRef<T>(static_cast<T*>(ssGetOutputPortSignal(S, port)), ssGetOutputPortWidth(S, port));
}

// Returns nullptr when the block has no port for this role, so callers must test before writing
// through it.
uint8_t* flagSignal(SysObjAdaptorSFun* S, int role) {
    const int port = getOutputPortIndex(S, role);
    return port < 0 ? nullptr : static_cast<uint8_t*>(ssGetOutputPortSignal(S, port));
}

bool isVariableSizeInput(SysObjAdaptorSFun* S, int role) {
    const int port = getInputPortIndex(S, role);
    // An absent port counts as fixed-size; only dimensions mode 1 counts as variable-size.
    return port >= 0 && ssGetInputPortDimensionsMode(S, port) == 1;
}

// The number of regions and their length: the whole image is one box.
void regionCounts(SysObjAdaptorSFun* S, int32_t* numROI, int32_t* lenROI) {
    // Outside ROI mode there is one region of length 4; in ROI mode getROIInfo overwrites both
    // values and skips the dimension outputs.
    int n = 1, len = 4;
    if (isROIMode(S)) getROIInfo(S, &n, &len, nullptr, nullptr);
    *numROI = n;
    *lenROI = len;
}

// ---- Workers ---------------------------------------------------------------------------------

template <class T, class I>
Interpolation<T, I>* createInterpolation(SysObjAdaptorSFun* S) {
    const int in = getInputPortIndex(S, IN_IMAGE), out = getOutputPortIndex(S, OUT_IMAGE);
    InterpolationSetup<T> s;
    int rows, cols, planes, outRows, outCols;
    getInputPortSize(S, in, &rows, &cols, &planes);
    getOutputPortSize(S, out, &outRows, &outCols, nullptr);
    s.inputRef = inputRef<T>(S, in);
    s.outputRef = outputRef<T>(S, out);
    s.fillRef = runTimeParamRef<T>(S, RTP_FILLVALUE);
    s.ptsRef = workVectorRef<T>(S, DW_PTS);
    s.pixRangeRef = workVectorRef<T>(S, DW_PIXRANGE);
    s.numInRow = rows;
    s.numInCol = cols;
    s.numPlanes = planes;
    // Counts output pixels per plane only; planes are passed separately through numPlanes.
    s.numOutPix = outRows * outCols;
    // Any setting other than nearest or bilinear gives bicubic. Both window kinds also receive the
    // row and column coefficient work vectors.
    switch (paramSetting(S, PRM_INTERPOLATION)) {
        case INTERP_NEAREST:
            return new InterpolationNN<T, I>(s);
        case INTERP_BILINEAR:
            return new InterpolationBiLinear<T, I>(s, workVectorRef<T>(S, DW_ROWCOEFF), workVectorRef<T>(S, DW_COLCOEFF));
        default:
            return new InterpolationBiCubic<T, I>(s, workVectorRef<T>(S, DW_ROWCOEFF), workVectorRef<T>(S, DW_COLCOEFF));
    }
}

template <class T, class I>
MapBase<T, I>* createMap(SysObjAdaptorSFun* S) {
    MapSetup<T> s;
    s.isTFormFromPort = isTFormFromPort(S);
    s.inBBoxRef = workVectorRef<T>(S, DW_INBBOX);
    s.verticesBdy = indexWorkVector(S, DW_VERTICEBDY);
    if (isROIMode(S)) {
        s.isROIRect = isRectROIMode(S);
        s.vertices = indexWorkVector(S, DW_VERTICE);
        s.roiRef = workVectorRef<T>(S, DW_ROI);
    } else {
        // The whole image: its bounding box is the one region.
        s.isROIRect = true;
        // The boundary vertices and the input bounding-box DataRef are reused as the region, so
        // both setup fields point at the same objects.
        s.vertices = s.verticesBdy;
        s.roiRef = s.inBBoxRef;
    }
    s.ptsRef = workVectorRef<T>(S, DW_PTS);
    // A transform fed by a port is read from that input signal; otherwise it comes from the
    // run-time parameter.
    s.tformRef = s.isTFormFromPort ? inputRef<T>(S, getInputPortIndex(S, IN_TFORM)) : runTimeParamRef<T>(S, RTP_TFORM);
    s.invTFormRef = workVectorRef<T>(S, DW_INVTFORM);
    s.cdtArrayRef = workVectorRef<T>(S, DW_CDTARRAY);
    int numTForm = 0;
    bool affine = true, matrixForm = true;
    getTFormInfo(S, &numTForm, &affine, &matrixForm);
    s.numTForm = numTForm;
    regionCounts(S, &s.numROI, &s.lenROI);

    // An affine transform ignores the approximate checkbox. Only projective transforms choose
    // between the approximate and exact maps, each in matrix or vector form.
    if (affine) {
        if (matrixForm) return new MapAffineMatrix<T, I>(s);
        return new MapAffineVector<T, I>(s);
    }
    if (paramCheckbox(S, PRM_APPROXIMATE)) {
        int outRows, outCols;
        getOutputPortSize(S, getOutputPortIndex(S, OUT_IMAGE), &outRows, &outCols, nullptr);
        // The tolerance is read once here, from the first element of the run-time parameter, and
        // the map keeps that value rather than a reference to the parameter.
        const T tolerance = static_cast<const T*>(GetRTPDataPtr(S, getRTPIndex(S, RTP_TOLERANCE)))[0];
        DataRef<T>* coeff = workVectorRef<T>(S, DW_CDTCOEFF);
        if (matrixForm) return new MapProjectiveApproxMatrix<T, I>(s, outRows, tolerance, coeff);
        return new MapProjectiveApproxVector<T, I>(s, outRows, tolerance, coeff);
    }
    if (matrixForm) return new MapProjectiveMatrix<T, I>(s);
    return new MapProjectiveVector<T, I>(s);
}

Polygon* newPolygon(int32_t* vertices, int32_t* edges, int32_t* bkEdges, int32_t numPolygon, int32_t numVertice) {
    // The vertex count is passed twice, and the six remaining fields start at zero.
    return new Polygon{vertices, edges, bkEdges, numPolygon, numVertice, numVertice, 0, 0, 0, 0, 0, 0};
}

ScanLineBase* createScanLine(SysObjAdaptorSFun* S) {
    int numTForm = 0;
    getTFormInfo(S, &numTForm, nullptr, nullptr);
    // The boundary polygon set has one four-vertex polygon per transform.
    Polygon* boundary = newPolygon(indexWorkVector(S, DW_VERTICEBDY), indexWorkVector(S, DW_RECTEDGE),
                                   indexWorkVector(S, DW_BKRECTEDGE), numTForm, 4);
    ScanLineBase* s;
    if (isROIMode(S)) {
        int32_t numROI, lenROI;
        regionCounts(S, &numROI, &lenROI);
        Polygon* region = newPolygon(indexWorkVector(S, DW_VERTICE), indexWorkVector(S, DW_ROIEDGE),
                                     indexWorkVector(S, DW_BKROIEDGE), std::max(numROI, int32_t(numTForm)), lenROI);
        s = new warp::ScanLineROI(region, boundary);
    } else {
        s = new warp::ScanLine(boundary);
    }
    int firstRow, firstCol, lastRow, lastCol;
    getOutputViewPort(S, &firstRow, &firstCol, &lastRow, &lastCol);
    // The scan line is limited to the output view port that the block reports.
    s->setViewPort(firstRow, firstCol, lastRow, lastCol);
    return s;
}

}  // namespace

template <class T, class I>
ApplyGeoTFormBase* createApplyGeoTForm(SysObjAdaptorSFun* S) {
    const int image = getInputPortIndex(S, IN_IMAGE);
    int rows, cols, planes;
    getInputPortSize(S, image, &rows, &cols, &planes);
    int numTForm = 0;
    bool affine = true, matrixForm = true;
    getTFormInfo(S, &numTForm, &affine, &matrixForm);
    int countDim = -1, lenDim = 0;
    // Outside ROI mode the dimensions stay at -1 and 0.
    if (isROIMode(S)) getROIInfo(S, nullptr, nullptr, &countDim, &lenDim);

    // The interpolation object and the map exist before the driver, and the scan line is created
    // inside the constructor call.
    Interpolation<T, I>* interp = createInterpolation<T, I>(S);
    MapBase<T, I>* map = createMap<T, I>(S);
    auto* d = new ApplyGeoTForm<T, I>(map, interp, createScanLine(S));
    d->isInputVarSize = ssGetInputPortDimensionsMode(S, image) == 1;
    d->isOutputVarSize = ssGetOutputPortDimensionsMode(S, getOutputPortIndex(S, OUT_IMAGE)) == 1;
    d->numPlanes = planes;
    d->isTFormPortVarSize = isVariableSizeInput(S, IN_TFORM);
    d->isAffine = affine;
    d->isMatrixForm = matrixForm;
    d->isRectROIMode = isRectROIMode(S);
    d->isROIPortVarSize = isVariableSizeInput(S, IN_ROI);
    d->roiCountDim = countDim;
    d->roiLenDim = lenDim;
    d->roiFlag = flagSignal(S, OUT_ROI_FLAG);
    d->clipFlag = flagSignal(S, OUT_CLIP_FLAG);
    d->isROIMode = isROIMode(S);
    d->roiFromPort = isROIFromPort(S);
    // The region flag output starts cleared whenever the port exists.
    if (d->roiFlag) *d->roiFlag = 0;

    // The interior box and the input bounding box hold the start-time input
    // size before the first step.
    d->setInputSize(rows, cols);
    // Only a constant transform gets its edge tables now. The boundary always does; the regions do
    // only in ROI mode when they are not fed by a port.
    if (!map->isTFormFromPort) {
        d->iniAllPolygons(d->scanLine->getPolygonBdy(), false);
        if (d->isROIMode && !d->roiFromPort) d->iniAllPolygons(d->scanLine->polygon, true);
    }
    return d;
}

// These definitions satisfy the extern template declarations in the header.
template ApplyGeoTFormBase* createApplyGeoTForm<double, int>(SysObjAdaptorSFun*);
template ApplyGeoTFormBase* createApplyGeoTForm<double, unsigned int>(SysObjAdaptorSFun*);
template ApplyGeoTFormBase* createApplyGeoTForm<float, int>(SysObjAdaptorSFun*);
template ApplyGeoTFormBase* createApplyGeoTForm<float, unsigned int>(SysObjAdaptorSFun*);
