// CGApplyGeoTForm: the geometric-transform block's code generator. It reads
// the block's settings, builds one generator per piece of the algorithm
// (boundary polygon, region polygon, scan line, map, interpolation) and
// writes the block's output and initialize functions by requesting their
// routines, so that the generated code takes the simulation's steps
// (warp/apply_geotform.h) on the same work vectors and gives the same bits.
//
// T is the image's element type (double or float). Both generated functions
// begin with the same prologue: the sizes (read from variable-size ports in
// the output function, generation-time constants in the initialize
// function), the validity flag "isSizeValid", the region copy into DW_ROI,
// the input image box and the output view port.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "block_services.h"
#include "codegen.h"
#include "pxw_interpolation.h"
#include "pxw_map.h"
#include "pxw_polygon.h"
#include "pxw_polygon_scanline.h"
#include "warp/block_settings.h"

// Expands to two arguments, a fixed path string and the current line, which every append and
// control-flow call below takes as its last arguments.
#define WARP_CG_AT "../../sfun/warpblock", __LINE__

// One object builds both generated functions, each through generateFcnBody with freshly read
// settings, fresh locals and fresh generators, so nothing built for one function carries over into
// the other.
template <class T>
class CGApplyGeoTForm : public DSPCG::CoreCtx {
public:
    // Keeps both the adaptor, which every settings and data query below reads, and the raw
    // code-gen handle, which is also passed to the base together with fixed fixed-point mode tags
    // and two null pointers.
    CGApplyGeoTForm(sysobj::SysObjAdaptorSFun* block, void* codeGenBlock)
        : DSPCG::CoreCtx(codeGenBlock, fxpModeRounding_tag(3), fxpModeOverflow_tag(0), nullptr, nullptr),
          block(block),
          codeGenBlock(codeGenBlock) {}

    // Sets only entries 2 and 3 of the base's flag array and leaves every other entry as the base
    // holds it.
    void setCodeGenFlags() override {
        codeGenFlags[2] = true;
        codeGenFlags[3] = true;
    }
    // Both overrides share one body; the flag picks run-time size reads over constants and the
    // output walk over the start-time edge build.
    void generateOutputFcn() override { generateFcnBody(true); }
    void generateInitializeFcn() override { generateFcnBody(false); }

    sysobj::SysObjAdaptorSFun* block;
    void* codeGenBlock;

private:
    // The settings one body reads once.
    struct Settings {
        // An input or output port index is negative when the block has no such port; the code
        // tests tformPort, roiPort, roiFlagPort and clipFlagPort for >= 0 before use.
        int imagePort, tformPort, roiPort;
        int outPort, roiFlagPort, clipFlagPort;
        // True only when the port's dimensions mode equals 1; the transform and region flags stay
        // false when their port is absent.
        bool isImageVarSize, isOutputVarSize, isTFormVarSize, isROIVarSize;
        // Generation-time sizes of the image input port; the plane count is never read at run time
        // and bounds the plane checks and the interpolation.
        int numInRow, numInCol, numPlanes;
        int numTForm;
        bool isAffine, isMatrixForm;
        // roiCountDim stays negative when the regions have no count dimension, and the prologue
        // then takes the region count as 1.
        int numROI, lenROI, roiCountDim, roiLenDim;
        int numFillValues;
        // approximate can be true only for a projective transform; an affine transform ignores the
        // checkbox.
        bool isTFormFromPort, isROIMode, isRectROI, isROIFromPort, approximate;
        int interpolation;
        bool oneBased;
        // 1 for one-based data and 0 otherwise; it starts the input box, the view port and the
        // interior box, and it is the lower limit of the region checks.
        int o;  // first row and column index
    };

    // Binds a handle to a local the body declares (assigning to a reference
    // builds an assignment; it never rebinds).
    template <class R>
    static void bind(R& slot, const R& local) {
        // The default-constructed handle is destroyed first so that placement new never overwrites
        // a live object; R must be copy-constructible.
        slot.~R();
        new (&slot) R(local);
    }

    // The prologue's locals that the generators and the body share.
    struct Locals {
        // Each handle is default-constructed and is bound in emitPrologue before any generator
        // that takes it is built, since the generators receive the handles at construction.
        IdxRef numInRow, numInCol, numInPix, numOutRow, numOutCol, numOutPix, numTForm, numROI, lenROI,
            numDataSet, lenDataSet, isSizeValid, isPortSizeValid, one;
        IdxRef isMore, col, firstRow, lastRow, isForeground, numPix, outOffset, isClipped;
        IdxRef colBdy, separatorBdy, colROI, separatorROI;
        IdxRef idxPtStartBdy, idxEdgeStartBdy, numEdgeBdy, activeColBdy, activeEdgeIdxBdy, lastActiveEdgeIdxBdy;
        IdxRef numPolygon, numVertice, sizePt;
        IdxRef firstOutCol, firstOutRow, lastOutCol, lastOutRow, firstOutRowMinusOne, lastOutRowPlusOne;
        IdxRef firstValidCol, firstValidRow, lastValidCol, lastValidRow, activeCol, lastSeparator,
            isForegroundScanLine;
        IdxRef hasInputPixBeforeOutput, hasInputPixBelowOutput;
        IdxRef idxPtStartROI, idxEdgeStartROI, numEdgeROI, activeColROI, activeEdgeIdxROI, lastActiveEdgeIdxROI;
        IdxRef numPolygonROI, numVerticeROI, sizePtROI;
        IdxRef fwdIdxStart, inIdxStart, scale;
        NumRef tolerance2;
        IdxRef firstRowInt, lastRowInt, firstColInt, lastColInt;
        // Stays a null handle unless the prologue binds it; emitOutputFcn tests isNull before
        // emitting the rebuild.
        IdxRef isInputSizeChanged;  // output function, variable-size image with a boundary backup
    };

    // The generators of one body; released in this order at its end, or by
    // the unwinding of an exception thrown while it constructs.
    struct Generators {
        // scanLine is built with raw pointers taken from roiPolygon and boundary, so both polygons
        // are created before the scan line in the prologue.
        std::unique_ptr<CGPolygon> roiPolygon;
        std::unique_ptr<CGPolygon> boundary;
        std::unique_ptr<CGScanLineBase> scanLine;
        std::unique_ptr<CGMapBase> map;
        std::unique_ptr<CGInterpolation> interp;
        // Resets the members in declaration order; on unwinding the destructor destroys them in
        // the reverse order instead.
        void release() {
            roiPolygon.reset();
            boundary.reset();
            scanLine.reset();
            map.reset();
            interp.reset();
        }
    };

    Settings readSettings() const;
    void generateFcnBody(bool isOutputFcn);
    void emitPrologue(const Settings& s, bool isOutputFcn, Locals& v, Generators& g);
    void emitRegionCopy(const Settings& s, bool isOutputFcn, Locals& v);
    void emitOutputFcn(const Settings& s, Locals& v, Generators& g);
    void emitInitializeFcn(const Settings& s, Locals& v, Generators& g);
    void emitBoundaryIsFinite(const Settings& s, Locals& v, CGMapBase& map, const IdxRef& isFinite);
    // b is the first row and column index (Settings::o), used as the lower bound and to shift the
    // upper bound of each check.
    void checkRectROIOutside(const IdxRef& numInRow, const IdxRef& numInCol, const NumRef& roi,
                             const IdxRef& numInPt, const IdxRef& roiFlag, int b);
    void checkPolygonROIOutside(const IdxRef& numInRow, const IdxRef& numInCol, const NumRef& roi,
                                const IdxRef& numInPt, const IdxRef& roiFlag, int b);
    void buildPolygonEdgesAtStart(CGMapBase& map, CGPolygon& polygon, const IdxRef& isMore, bool isROI);

    // Writes the routine's name into the generator and has its body built
    // here.
    void request(PxwInlineGenerator& gen, const char* option) {
        gen.option = option;
        gen.constructInline(*this);
    }

    // Static one-element views of block data; an index the block does not
    // register is clamped to 0 where the configuration never uses the datum.
    int dworkIndex(int logical) const { return getDWorkIndex(block, logical); }
    // A negative index becomes 0, so a view of an absent datum still refers to a valid entry; its
    // contents are then never used.
    int clamped(int index) const { return index < 0 ? 0 : index; }
    NumRef dworkNum(int logical) const { return toStaticSingletonMatrix(getDWorkNumRef(clamped(dworkIndex(logical))), 1); }
    IdxRef dworkIdx(int logical) const { return toStaticSingletonMatrix(getDWorkIdxRef(clamped(dworkIndex(logical))), 1); }
    NumRef rtpNum(int logical) const { return toStaticSingletonMatrix(getParamNumRef(clamped(getRTPIndex(block, logical))), 1); }
    NumRef inputNum(int port) const { return toStaticSingletonMatrix(getInputNumRef(port), 1); }

    // index locals are 32-bit signed integers and flag locals are boolean; both are local
    // variables of the generated function, declared under the given name.
    IdxRef index(const char* name) const { return localIdxVar(sint32T(), name); }
    IdxRef flag(const char* name) const { return localIdxVar(boolT(), name); }
};

// ---- Settings ---------------------------------------------------------------------------------

template <class T>
typename CGApplyGeoTForm<T>::Settings CGApplyGeoTForm<T>::readSettings() const {
    using namespace sysobj;
    // Every query below takes the adaptor, so a short alias keeps the calls readable.
    sysobj::SysObjAdaptorSFun* S = block;
    Settings s{};
    s.imagePort = getInputPortIndex(S, IN_IMAGE);
    s.tformPort = getInputPortIndex(S, IN_TFORM);
    s.roiPort = getInputPortIndex(S, IN_ROI);
    s.outPort = getOutputPortIndex(S, OUT_IMAGE);
    s.roiFlagPort = getOutputPortIndex(S, OUT_ROI_FLAG);
    s.clipFlagPort = getOutputPortIndex(S, OUT_CLIP_FLAG);
    // Dimensions mode 1 means a variable-size port; any other mode is treated as fixed.
    s.isImageVarSize = ssGetInputPortDimensionsMode(S, s.imagePort) == 1;
    s.isOutputVarSize = ssGetOutputPortDimensionsMode(S, s.outPort) == 1;
    // The && short-circuit keeps a negative index of an absent port from reaching
    // ssGetInputPortDimensionsMode.
    s.isTFormVarSize = s.tformPort >= 0 && ssGetInputPortDimensionsMode(S, s.tformPort) == 1;
    s.isROIVarSize = s.roiPort >= 0 && ssGetInputPortDimensionsMode(S, s.roiPort) == 1;
    getInputPortSize(S, s.imagePort, &s.numInRow, &s.numInCol, &s.numPlanes);
    getTFormInfo(S, &s.numTForm, &s.isAffine, &s.isMatrixForm);
    // Preset before getROIInfo so that a count dimension it does not report stays -1, which the
    // prologue reads as one region.
    s.roiCountDim = -1;
    getROIInfo(S, &s.numROI, &s.lenROI, &s.roiCountDim, &s.roiLenDim);
    // The element count of the fill-value parameter; the interpolation generators receive it along
    // with the parameter itself.
    s.numFillValues = KRNSimCommon::GetRTPNumElements(S, getRTPIndex(S, RTP_FILLVALUE));
    s.isTFormFromPort = isTFormFromPort(S);
    s.isROIMode = isROIMode(S);
    s.isRectROI = isRectROIMode(S);
    s.isROIFromPort = isROIFromPort(S);
    s.approximate = !s.isAffine && paramCheckbox(S, PRM_APPROXIMATE);
    s.interpolation = paramSetting(S, PRM_INTERPOLATION);
    s.oneBased = isOneBased(S);
    s.o = s.oneBased ? 1 : 0;
    return s;
}

// ---- The body of both functions ------------------------------------------------------------

template <class T>
void CGApplyGeoTForm<T>::generateFcnBody(bool isOutputFcn) {
    // Settings are read again for each generated function, so both functions see the block's
    // current configuration.
    const Settings s = readSettings();
    Locals v;
    Generators g;
    // The prologue must run first: it binds every local and creates the generators that the two
    // emit functions dereference without checking.
    emitPrologue(s, isOutputFcn, v, g);
    if (isOutputFcn)
        emitOutputFcn(s, v, g);
    else
        emitInitializeFcn(s, v, g);
    // Explicit release at the end; if an emit call throws, the unique_ptr members are freed by
    // unwinding instead.
    g.release();
}

template <class T>
void CGApplyGeoTForm<T>::emitPrologue(const Settings& s, bool isOutputFcn, Locals& v, Generators& g) {
    const int o = s.o;
    // A port's sizes are read at run time only in the output function.
    const bool imageDynamic = isOutputFcn && s.isImageVarSize;
    const bool outputDynamic = isOutputFcn && s.isOutputVarSize;
    const bool tformDynamic = isOutputFcn && s.isTFormVarSize;
    const bool roiDynamic = isOutputFcn && s.isROIVarSize;

    bind(v.numInRow, index("numInRow"));
    bind(v.numInCol, index("numInCol"));
    bind(v.numInPix, index("numInPix"));
    bind(v.numOutRow, index("numOutRow"));
    bind(v.numOutCol, index("numOutCol"));
    bind(v.numOutPix, index("numOutPix"));
    bind(v.numTForm, index("numTForm"));
    bind(v.numROI, index("numROI"));
    bind(v.lenROI, index("lenROI"));
    bind(v.numDataSet, index("numDataSet"));
    bind(v.lenDataSet, index("lenDataSet"));
    bind(v.isSizeValid, localIdxVar(boolT(), "isSizeValid", 1, WARP_CG_AT));
    bind(v.isPortSizeValid, localIdxVar(boolT(), "isPortSizeValid", 1, WARP_CG_AT));
    bind(v.one, localIdxVar(boolT(), "one", 1, WARP_CG_AT));
    // isPortSizeValid is overwritten by each port check, so the fold has to run right after each
    // one; once isSizeValid is false, no later check can make it true again.
    auto foldPortCheck = [&] { append(v.isSizeValid = v.isSizeValid && v.isPortSizeValid, WARP_CG_AT); };

    // Input size.
    if (imageDynamic) {
        append(v.numInRow = getInputDimSizeIdxRef(s.imagePort, 0), WARP_CG_AT);
        append(v.numInCol = getInputDimSizeIdxRef(s.imagePort, 1), WARP_CG_AT);
        // The plane count is checked only for multi-plane images; with one plane the third
        // dimension is not read.
        if (s.numPlanes > 1) {
            append(v.isPortSizeValid = (getInputDimSizeIdxRef(s.imagePort, 2) == s.numPlanes), WARP_CG_AT);
            foldPortCheck();
        }
    } else {
        append(v.numInRow = s.numInRow, WARP_CG_AT);
        append(v.numInCol = s.numInCol, WARP_CG_AT);
    }
    append(v.numInPix = v.numInRow * v.numInCol, WARP_CG_AT);

    // Output size.
    if (outputDynamic) {
        // A variable-size output takes the input image's current rows and columns; only its plane
        // count is read from the output port.
        append(v.numOutRow = getInputDimSizeIdxRef(s.imagePort, 0), WARP_CG_AT);
        append(v.numOutCol = getInputDimSizeIdxRef(s.imagePort, 1), WARP_CG_AT);
        if (s.numPlanes > 1) {
            append(v.isPortSizeValid = (getOutputDimSizeIdxRef(s.outPort, 2) == s.numPlanes), WARP_CG_AT);
            foldPortCheck();
        }
    } else {
        int rows = 0, cols = 0;
        // Only rows and columns are requested from the output port; the null pointer skips the
        // plane count.
        getOutputPortSize(block, s.outPort, &rows, &cols, nullptr);
        append(v.numOutRow = rows, WARP_CG_AT);
        append(v.numOutCol = cols, WARP_CG_AT);
    }
    append(v.numOutPix = v.numOutRow * v.numOutCol, WARP_CG_AT);

    // Number of transforms. A one-dimensional port holds one transform in
    // vector form whatever the layout.
    if (tformDynamic) {
        // da is the dimension along one transform's values (1 when one-based, 0 otherwise) and db
        // the other; a one-dimensional port always measures along dimension 0.
        const int da = s.oneBased ? 1 : 0, db = 1 - da;
        const bool oneDim = sysobj::ssGetInputPortNumDimensions(block, s.tformPort) == 1;
        const IdxRef along = getInputDimSizeIdxRef(s.tformPort, oneDim ? 0 : da);
        // Matrix form holds a single transform: for a zero-based layout, an affine transform needs
        // a 2-by-3 port and a projective one 3 by 3.
        if (s.isMatrixForm) {
            append(v.numTForm = 1, WARP_CG_AT);
            append(v.isPortSizeValid = (along == (s.isAffine ? 2 : 3)) &&
                                       (getInputDimSizeIdxRef(s.tformPort, db) == 3),
                   WARP_CG_AT);
        } else if (oneDim) {
            append(v.numTForm = 1, WARP_CG_AT);
            append(v.isPortSizeValid = (along == (s.isAffine ? 6 : 9)), WARP_CG_AT);
        } else {
            // Vector form stacks transforms along db, each with 6 (affine) or 9 (projective)
            // values; for example a one-based 4-by-9 projective port gives numTForm 4 and needs 4
            // > 0.
            append(v.numTForm = getInputDimSizeIdxRef(s.tformPort, db), WARP_CG_AT);
            append(v.isPortSizeValid = (along == (s.isAffine ? 6 : 9)) && (getInputDimSizeIdxRef(s.tformPort, db) > 0),
                   WARP_CG_AT);
        }
        foldPortCheck();
    } else {
        append(v.numTForm = s.numTForm, WARP_CG_AT);
    }

    append("Get the number of ROI and the number of point in each ROI.", WARP_CG_AT);
    if (roiDynamic) {
        // Rectangles need exactly 4 values each; a polygon needs an even count of at least 6, and
        // lenROI is halved to its vertex count, so 10 values give 5 vertices.
        append(v.lenROI = getInputDimSizeIdxRef(s.roiPort, s.roiLenDim), WARP_CG_AT);
        // Without a count dimension the region input holds a single region.
        const IdxVal count = s.roiCountDim < 0 ? idxConst(1) : IdxVal(getInputDimSizeIdxRef(s.roiPort, s.roiCountDim));
        // An empty region input passes the port check but gives numROI 0, which then fails the
        // positivity test below; any other length marks the port invalid.
        beginIf(v.lenROI == 0, WARP_CG_AT);
        append(v.numROI = 0, WARP_CG_AT);
        if (s.isRectROI) {
            beginElseIf(v.lenROI == 4, WARP_CG_AT);
            append(v.numROI = count, WARP_CG_AT);
        } else {
            beginElseIf((v.lenROI >= 6) && !(v.lenROI & 1), WARP_CG_AT);
            append(v.numROI = count, WARP_CG_AT);
            append(v.lenROI = v.lenROI / 2, WARP_CG_AT);
        }
        beginElse(WARP_CG_AT);
        append(v.numROI = 0, WARP_CG_AT);
        append(v.isPortSizeValid = 0, WARP_CG_AT);
        endIf(WARP_CG_AT);
    } else if (s.isROIMode) {
        append(v.numROI = s.numROI, WARP_CG_AT);
        append(v.lenROI = s.lenROI, WARP_CG_AT);
    } else {
        // Without region mode the map works on one four-value rectangle, the input box in
        // DW_INBBOX that it receives as its region data.
        append(v.numROI = 1, WARP_CG_AT);
        append(v.lenROI = 4, WARP_CG_AT);
    }
    // In the static cases this folds in the unchanged isPortSizeValid, so for them only the
    // earlier port checks and the positivity test can clear isSizeValid.
    foldPortCheck();
    // The data-set counts are copied before numROI is raised to numTForm below, so they keep the
    // real number of regions; the flag check and the map use these.
    append(v.numDataSet = v.numROI, WARP_CG_AT);
    append(v.lenDataSet = v.lenROI, WARP_CG_AT);
    append(callIdxVal(CG::LibraryFcn::lookup(2, CG::TypeFactory::targetIntType()), v.isSizeValid, v.one), WARP_CG_AT);
    // All five sizes must be positive; any zero leaves isSizeValid false, which skips the whole
    // walk in the output function.
    append(v.isSizeValid = v.isSizeValid &&
                           (((((v.numInRow > 0) && (v.numInCol > 0)) && (v.numTForm > 0)) && (v.numROI > 0)) &&
                            (v.lenROI > 0)),
           WARP_CG_AT);

    // The boundary's start-time edge tables hold the size the input had then;
    // the output function builds them again when a variable-size input
    // changes size. DW_INBBOX still holds the size of the previous step here.
    const NumRef inBBox = dworkNum(DW_INBBOX);
    // Only the output function with a variable-size image and a boundary backup needs to know
    // whether the size has changed.
    if (imageDynamic && dworkIndex(DW_BKRECTEDGE) >= 0) {
        bind(v.isInputSizeChanged, flag("isInputSizeChanged"));
        // This compares against entries 2 and 3 before they are overwritten below, while they
        // still hold the previous step's rows and columns; swapping the two steps would always
        // give false.
        append(v.isInputSizeChanged = (inBBox[2] != v.numInRow) || (inBBox[3] != v.numInCol), WARP_CG_AT);
    }
    append("Initialize the input image boundary.", WARP_CG_AT);
    // The box is (first row, first column, rows, columns), for example (1, 1, 480, 640) for a
    // one-based 480-by-640 image.
    append(inBBox[0] = o, WARP_CG_AT);
    append(inBBox[1] = o, WARP_CG_AT);
    append(inBBox[2] = v.numInRow, WARP_CG_AT);
    append(inBBox[3] = v.numInCol, WARP_CG_AT);

    // The copy runs after isSizeValid is final, because it is guarded by that flag, and before
    // numROI is raised, because it copies numROI regions.
    emitRegionCopy(s, isOutputFcn, v);

    // Example: 1 region and 3 transforms raise numROI to 3 while numDataSet stays 1.
    beginIf(v.numROI < v.numTForm, WARP_CG_AT);
    append(v.numROI = v.numTForm, WARP_CG_AT);
    endIf(WARP_CG_AT);

    bind(v.isMore, flag("isMore"));
    bind(v.col, index("col"));
    bind(v.firstRow, index("firstRow"));
    bind(v.lastRow, index("lastRow"));
    bind(v.isForeground, flag("isForeground"));
    bind(v.numPix, index("numPix"));
    bind(v.outOffset, index("outOffset"));
    bind(v.isClipped, flag("isClipped"));
    bind(v.colBdy, index("colBdy"));
    bind(v.separatorBdy, index("separatorBdy"));
    bind(v.colROI, index("colROI"));
    bind(v.separatorROI, index("separatorROI"));
    bind(v.idxPtStartBdy, index("idxPtStartBdy"));
    bind(v.idxEdgeStartBdy, index("idxEdgeStartBdy"));
    bind(v.numEdgeBdy, index("numEdgeBdy"));
    bind(v.activeColBdy, index("activeColBdy"));
    bind(v.activeEdgeIdxBdy, index("activeEdgeIdxBdy"));
    bind(v.lastActiveEdgeIdxBdy, index("lastActiveEdgeIdxBdy"));
    bind(v.numPolygon, index("numPolygon"));
    bind(v.numVertice, index("numVertice"));
    bind(v.sizePt, index("sizePt"));

    // One quadrilateral image boundary per transform. As in the simulation,
    // a variable-size transform input keeps the layers of its size at start
    // and cycles through the transforms it holds now.
    if (tformDynamic)
        append(v.numPolygon = s.numTForm, WARP_CG_AT);
    else
        append(v.numPolygon = v.numTForm, WARP_CG_AT);
    // Each boundary polygon is the image's four corners.
    append(v.numVertice = 4, WARP_CG_AT);
    append(v.sizePt = 4, WARP_CG_AT);
    // The boundary generator gets its vertex, edge and backup-edge work vectors, along with a flag
    // saying whether a backup exists; it shares isMore with the region polygon and the scan line.
    g.boundary.reset(new CGPolygon(*this, dworkIdx(DW_VERTICEBDY), dworkIdx(DW_RECTEDGE), dworkIdx(DW_BKRECTEDGE),
                                   v.numPolygon, v.numVertice, v.sizePt, dworkIndex(DW_BKRECTEDGE) >= 0,
                                   v.idxPtStartBdy, v.idxEdgeStartBdy, v.numEdgeBdy, v.activeColBdy,
                                   v.activeEdgeIdxBdy, v.lastActiveEdgeIdxBdy, v.isMore, v.colBdy, v.separatorBdy));

    bind(v.firstOutCol, index("firstOutCol"));
    bind(v.firstOutRow, index("firstOutRow"));
    bind(v.lastOutCol, index("lastOutCol"));
    bind(v.lastOutRow, index("lastOutRow"));
    bind(v.firstOutRowMinusOne, index("firstOutRowMinusOne"));
    bind(v.lastOutRowPlusOne, index("lastOutRowPlusOne"));
    append("Initialize view port.", WARP_CG_AT);
    // A variable-size output's view port is the whole output, for example rows 1..240 for a
    // one-based 240-row output; otherwise the block supplies a fixed port.
    if (s.isOutputVarSize) {
        append(v.firstOutRow = o, WARP_CG_AT);
        append(v.firstOutCol = o, WARP_CG_AT);
        append(v.lastOutRow = o + v.numOutRow - 1, WARP_CG_AT);
        append(v.lastOutCol = o + v.numOutCol - 1, WARP_CG_AT);
    } else {
        int firstRow, firstCol, lastRow, lastCol;
        getOutputViewPort(block, &firstRow, &firstCol, &lastRow, &lastCol);
        append(v.firstOutRow = firstRow, WARP_CG_AT);
        append(v.firstOutCol = firstCol, WARP_CG_AT);
        append(v.lastOutRow = lastRow, WARP_CG_AT);
        append(v.lastOutCol = lastCol, WARP_CG_AT);
    }
    // The rows just outside the view port on either end are passed to the scan line as bounds.
    append(v.firstOutRowMinusOne = v.firstOutRow - 1, WARP_CG_AT);
    append(v.lastOutRowPlusOne = v.lastOutRow + 1, WARP_CG_AT);

    bind(v.firstValidCol, index("firstValidCol"));
    bind(v.firstValidRow, index("firstValidRow"));
    bind(v.lastValidCol, index("lastValidCol"));
    bind(v.lastValidRow, index("lastValidRow"));
    bind(v.activeCol, index("activeCol"));
    bind(v.lastSeparator, index("lastSeparator"));
    bind(v.isForegroundScanLine, index("isForegroundScanLine"));
    bind(v.hasInputPixBeforeOutput, flag("hasInputPixBeforeOutput"));
    bind(v.hasInputPixBelowOutput, flag("hasInputPixBelowOutput"));
    bind(v.idxPtStartROI, index("idxPtStartROI"));
    bind(v.idxEdgeStartROI, index("idxEdgeStartROI"));
    bind(v.numEdgeROI, index("numEdgeROI"));
    bind(v.activeColROI, index("activeColROI"));
    bind(v.activeEdgeIdxROI, index("activeEdgeIdxROI"));
    bind(v.lastActiveEdgeIdxROI, index("lastActiveEdgeIdxROI"));
    bind(v.numPolygonROI, index("numPolygonROI"));
    bind(v.numVerticeROI, index("numVerticeROI"));
    bind(v.sizePtROI, index("sizePtROI"));
    if (s.isROIMode) {
        // The layers, as in the simulation: one per current region of a
        // variable-size region input, else the larger of the numbers of
        // regions and transforms at start.
        if (roiDynamic)
            append(v.numPolygonROI = v.numDataSet, WARP_CG_AT);
        else if (tformDynamic)
            append(v.numPolygonROI = std::max(s.numROI, s.numTForm), WARP_CG_AT);
        else
            append(v.numPolygonROI = v.numROI, WARP_CG_AT);
        // For polygons lenROI is already the vertex count, and for rectangles it is 4.
        append(v.numVerticeROI = v.lenROI, WARP_CG_AT);
        append(v.sizePtROI = v.lenROI, WARP_CG_AT);
        g.roiPolygon.reset(new CGPolygon(*this, dworkIdx(DW_VERTICE), dworkIdx(DW_ROIEDGE), dworkIdx(DW_BKROIEDGE),
                                         v.numPolygonROI, v.numVerticeROI, v.sizePtROI,
                                         dworkIndex(DW_BKROIEDGE) >= 0, v.idxPtStartROI, v.idxEdgeStartROI,
                                         v.numEdgeROI, v.activeColROI, v.activeEdgeIdxROI, v.lastActiveEdgeIdxROI,
                                         v.isMore, v.colROI, v.separatorROI));
        // The region scan line also takes the boundary generator and the boundary's column and
        // separator locals, so it walks both polygons.
        g.scanLine.reset(new CGScanLineROI(
            *this, g.roiPolygon.get(), v.firstOutRow, v.firstOutCol, v.lastOutRow, v.lastOutCol,
            v.firstOutRowMinusOne, v.lastOutRowPlusOne, v.firstValidCol, v.firstValidRow, v.lastValidCol,
            v.lastValidRow, v.activeCol, v.lastSeparator, v.isForegroundScanLine, v.isClipped,
            v.hasInputPixBeforeOutput, v.hasInputPixBelowOutput, v.isForeground, v.col, v.firstRow, v.lastRow,
            v.isMore, v.colROI, v.separatorROI, g.boundary.get(), v.colBdy, v.separatorBdy));
    } else {
        // Without regions the scan line walks only the image boundary.
        g.scanLine.reset(new CGScanLine(*this, g.boundary.get(), v.firstOutRow, v.firstOutCol, v.lastOutRow,
                                        v.lastOutCol, v.firstOutRowMinusOne, v.lastOutRowPlusOne, v.firstValidCol,
                                        v.firstValidRow, v.lastValidCol, v.lastValidRow, v.activeCol,
                                        v.lastSeparator, v.isForegroundScanLine, v.isClipped,
                                        v.hasInputPixBeforeOutput, v.hasInputPixBelowOutput, v.isForeground, v.col,
                                        v.firstRow, v.lastRow, v.isMore, v.colBdy, v.separatorBdy));
    }

    bind(v.fwdIdxStart, index("fwdIdxStart"));
    bind(v.inIdxStart, index("inIdxStart"));
    const NumRef tolerance = rtpNum(RTP_TOLERANCE);
    bind(v.tolerance2, localNumVar(tolerance.getValType(), "tolerance2"));
    // Squared once here; only the approximate projective maps receive tolerance2, and only they
    // receive scale, which is set to the output row count.
    append(v.tolerance2 = tolerance[0] * tolerance[0], WARP_CG_AT);
    bind(v.scale, index("scale"));
    append(v.scale = v.numOutRow, WARP_CG_AT);

    const uint8_t layout = s.oneBased ? 1 : 0;
    // The map reads its region data from DW_ROI in region mode and otherwise from the input box,
    // which matches the one-rectangle default set above.
    const NumRef roi = s.isROIMode ? dworkNum(DW_ROI) : dworkNum(DW_INBBOX);
    const IdxRef vertices = s.isROIMode ? dworkIdx(DW_VERTICE) : dworkIdx(DW_VERTICEBDY);
    const NumRef tform = s.isTFormFromPort ? inputNum(s.tformPort) : rtpNum(RTP_TFORM);
    // The null pointer argument only selects the map type through its pointer type and is never
    // dereferenced; both lambdas pass the same leading arguments.
    auto makeMap = [&](auto* tag) -> CGMapBase* {
        using M = std::remove_pointer_t<decltype(tag)>;
        return new M(static_cast<const DSPCG::ConstructionFacade&>(*this), s.isTFormFromPort, s.isRectROI, roi,
                     dworkNum(DW_PTS), vertices, tform, dworkNum(DW_INVTFORM), inBBox, dworkIdx(DW_VERTICEBDY),
                     v.fwdIdxStart, v.inIdxStart, dworkNum(DW_CDTARRAY), v.col, v.firstRow, v.lastRow, v.numTForm,
                     v.numDataSet, v.lenDataSet, layout);
    };
    auto makeApprox = [&](auto* tag) -> CGMapBase* {
        using M = std::remove_pointer_t<decltype(tag)>;
        return new M(static_cast<const DSPCG::ConstructionFacade&>(*this), s.isTFormFromPort, s.isRectROI, roi,
                     dworkNum(DW_PTS), vertices, tform, dworkNum(DW_INVTFORM), inBBox, dworkIdx(DW_VERTICEBDY),
                     v.fwdIdxStart, v.inIdxStart, dworkNum(DW_CDTARRAY), v.col, v.firstRow, v.lastRow, v.numTForm,
                     v.numDataSet, v.lenDataSet, layout, v.tolerance2, dworkNum(DW_CDTCOEFF), v.scale);
    };
    // Affine selects the affine maps, whatever the approximate setting (which is false for
    // affine); a projective transform picks the approximate map or the exact one, each in a matrix
    // or a vector form.
    if (s.isAffine)
        g.map.reset(s.isMatrixForm ? makeMap((CGMapAffineMatrix*)nullptr) : makeMap((CGMapAffineVector*)nullptr));
    else if (s.approximate)
        g.map.reset(s.isMatrixForm ? makeApprox((CGMapProjectiveApproxMatrix*)nullptr)
                                   : makeApprox((CGMapProjectiveApproxVector*)nullptr));
    else
        g.map.reset(s.isMatrixForm ? makeMap((CGMapProjectiveMatrix*)nullptr)
                                   : makeMap((CGMapProjectiveVector*)nullptr));

    bind(v.firstRowInt, index("firstRowInt"));
    bind(v.lastRowInt, index("lastRowInt"));
    bind(v.firstColInt, index("firstColInt"));
    bind(v.lastColInt, index("lastColInt"));
    // The interior box keeps the interpolation window inside the image.
    const int k = s.interpolation == INTERP_NEAREST ? 0 : s.interpolation == INTERP_BILINEAR ? 1 : 2;
    append(v.firstRowInt = o + k, WARP_CG_AT);
    append(v.lastRowInt = o + v.numInRow - 1 - k, WARP_CG_AT);
    append(v.firstColInt = o + k, WARP_CG_AT);
    append(v.lastColInt = o + v.numInCol - 1 - k, WARP_CG_AT);
    const DSPCG::ConstructionFacade& f = *this;
    const NumRef in = inputNum(s.imagePort);
    const NumRef out = toStaticSingletonMatrix(getOutputNumRef(s.outPort), 1);
    const NumRef fill = rtpNum(RTP_FILLVALUE);
    // The bilinear and bicubic generators also take the row and column coefficient work vectors,
    // and receive the plane and fill counts as int32_t.
    if (s.interpolation == INTERP_NEAREST)
        g.interp.reset(new CGInterpolationNN(f, in, out, fill, dworkNum(DW_PTS), dworkNum(DW_PIXRANGE), v.outOffset,
                                             v.numPix, s.numPlanes, v.numInPix, v.numOutPix, s.numFillValues,
                                             v.numInRow, v.numInCol, v.firstRowInt, v.firstColInt, v.lastRowInt,
                                             v.lastColInt, layout));
    else if (s.interpolation == INTERP_BILINEAR)
        g.interp.reset(new CGInterpolationBiLinear(
            dworkNum(DW_ROWCOEFF), dworkNum(DW_COLCOEFF), f, in, out, fill, dworkNum(DW_PTS), dworkNum(DW_PIXRANGE),
            v.outOffset, v.numPix, int32_t(s.numPlanes), v.numInPix, v.numOutPix, int32_t(s.numFillValues),
            v.numInRow, v.numInCol, v.firstRowInt, v.firstColInt, v.lastRowInt, v.lastColInt, layout));
    else
        g.interp.reset(new CGInterpolationBiCubic(
            dworkNum(DW_ROWCOEFF), dworkNum(DW_COLCOEFF), f, in, out, fill, dworkNum(DW_PTS), dworkNum(DW_PIXRANGE),
            v.outOffset, v.numPix, int32_t(s.numPlanes), v.numInPix, v.numOutPix, int32_t(s.numFillValues),
            v.numInRow, v.numInCol, v.firstRowInt, v.firstColInt, v.lastRowInt, v.lastColInt, layout));
}

// The regions into DW_ROI in the image's type: in the output function from
// their source, in the initialize function from the dialog's regions (so that
// the start-time region pass maps the regions, not zeros).
template <class T>
void CGApplyGeoTForm<T>::emitRegionCopy(const Settings& s, bool isOutputFcn, Locals& v) {
    // This returns when there are no regions, or in the initialize function when the regions come
    // from the port, since the copy would then have nothing to read at start.
    if (!s.isROIMode || (!isOutputFcn && s.isROIFromPort)) return;
    const NumRef W = dworkNum(DW_ROI);
    const NumRef S = s.isROIFromPort ? inputNum(s.roiPort) : rtpNum(RTP_ROI);
    CG::Type* t = W.getValType();
    IdxRef i = index("i");
    IdxRef j = index("j");
    // With invalid sizes DW_ROI keeps its previous contents.
    beginIf(v.isSizeValid, WARP_CG_AT);
    if (!s.oneBased) {
        // A zero-based source is copied straight: numROI*4 values for rectangles, or
        // numROI*lenROI*2 for polygons, where lenROI counts vertices.
        const IdxVal n = s.isRectROI ? v.numROI * 4 : v.numROI * v.lenROI * 2;
        beginCFor(i = 0, i < n, ++i, WARP_CG_AT);
        append(W[i] = cast(S[i], t), WARP_CG_AT);
        endCFor(WARP_CG_AT);
    } else if (s.isRectROI) {
        // One rectangle per row of a numROI-row array: (x, y, width, height).
        beginCFor(i = 0, i < v.numROI, ++i, WARP_CG_AT);
        // The source is column-major with one rectangle per row; columns 1, 0, 3, 2 give each
        // rectangle's four consecutive values, so with 2 rectangles W[0..3] = S[2], S[0], S[6],
        // S[4].
        const int from[4] = {1, 0, 3, 2};
        for (int k = 0; k < 4; ++k) append(W[i * 4 + k] = cast(S[i + v.numROI * from[k]], t), WARP_CG_AT);
        endCFor(WARP_CG_AT);
    } else {
        // One polygon per row, then each vertex's two coordinates swapped.
        beginCFor(i = 0, i < v.numROI, ++i, WARP_CG_AT);
        beginCFor(j = 0, j < 2 * v.lenROI, ++j, WARP_CG_AT);
        // This transposes the rows into one run per polygon; with 2 polygons of 3 vertices,
        // W[0..5] = S[0], S[2], S[4], S[6], S[8], S[10].
        append(W[i * 2 * v.lenROI + j] = cast(S[i + j * v.numROI], t), WARP_CG_AT);
        endCFor(WARP_CG_AT);
        endCFor(WARP_CG_AT);
        // A second pass swaps each pair in place, so every vertex is stored in the reversed
        // coordinate order.
        beginCFor(i = 0, i < v.numROI * 2 * v.lenROI, i += 2, WARP_CG_AT);
        NumRef tmp = toStaticSingletonMatrix(localNumVar(t, "tmp"), 1);
        append(tmp[0] = W[i], WARP_CG_AT);
        append(W[i] = W[i + 1], WARP_CG_AT);
        append(W[i + 1] = tmp[0], WARP_CG_AT);
        endCFor(WARP_CG_AT);
    }
    endIf(WARP_CG_AT);
}

// ---- Output function ------------------------------------------------------------------------

template <class T>
void CGApplyGeoTForm<T>::emitOutputFcn(const Settings& s, Locals& v, Generators& g) {
    CGMapBase& map = *g.map;
    CGScanLineBase& scanLine = *g.scanLine;
    CGInterpolation& interp = *g.interp;

    // With a variable-size image the interpolation's Initialize routine is emitted here on every
    // step.
    if (s.isImageVarSize) {
        // The interior box follows the current input size.
        request(interp, "Initialize");
        if (!v.isInputSizeChanged.isNull()) {
            beginIf(v.isInputSizeChanged, WARP_CG_AT);
            // When the size has changed, the boundary's start-time edges are rebuilt so they match
            // the new input box.
            buildPolygonEdgesAtStart(map, *scanLine.getPolygonGenerator(), v.isMore, false);
            endIf(WARP_CG_AT);
        }
    }

    // The whole layer walk runs only when the sizes are valid; the else branch below fills the
    // output and clears the flags.
    beginIf(v.isSizeValid, WARP_CG_AT);
    IdxRef iLayer = index("iLayer");
    request(map, "Reset");
    request(scanLine, "Reset");
    // isMore is set to 1 before IsMoreLayer is emitted, so the generated loop begins from a known
    // value.
    append(iLayer = 0, WARP_CG_AT);
    append(v.isMore = 1, WARP_CG_AT);
    request(scanLine, "IsMoreLayer");
    beginWhile(v.isMore == 1, WARP_CG_AT);
    request(map, "IniMap");
    request(map, "TFormFwdAndQuantizeImgBdy");
    // A projective boundary that reaches infinity (or folds over) ends the
    // walk: the output keeps the layers drawn so far.
    IdxRef isBdyFinite;
    // Only projective maps are tested; the if opened here is closed by the else below, which sets
    // isMore to 0 and ends the layer loop.
    if (!s.isAffine) {
        bind(isBdyFinite, flag("isBdyFinite"));
        emitBoundaryIsFinite(s, v, map, isBdyFinite);
        beginIf(isBdyFinite == 1, WARP_CG_AT);
    }
    // The regions are mapped only in region mode.
    if (s.isROIMode) request(map, "TFormFwdAndQuantizeROI");
    request(scanLine, "IniLayer");
    // outOffset restarts at 0 for each layer and advances by each scan line's length, whether the
    // line is drawn or not; rows 5..9 give numPix 5.
    append(v.outOffset = 0, WARP_CG_AT);
    request(scanLine, "IsMoreScanLine");
    beginWhile(v.isMore == 1, WARP_CG_AT);
    request(scanLine, "GetScanLine");
    append(v.numPix = v.lastRow - v.firstRow + 1, WARP_CG_AT);
    beginIf(v.isForeground == 1, WARP_CG_AT);
    request(map, "TFormInvLine");
    request(interp, "InterpolateOneLineInAllPlane");
    // Background lines are filled only on the first layer, so later layers leave the pixels that
    // earlier layers wrote.
    beginElseIf(iLayer == 0, WARP_CG_AT);
    request(interp, "FillOneLineInAllPlane");
    endIf(WARP_CG_AT);
    append(v.outOffset += v.numPix, WARP_CG_AT);
    request(scanLine, "IsMoreScanLine");
    endWhile(WARP_CG_AT);
    // The layer count and both generators advance before IsMoreLayer sets isMore for the next pass
    // of the loop.
    append(iLayer = iLayer + 1, WARP_CG_AT);
    request(scanLine, "NextLayer");
    request(map, "NextTFormAndDataSetWithRewind");
    request(scanLine, "IsMoreLayer");
    if (!s.isAffine) {
        beginElse(WARP_CG_AT);
        append(v.isMore = 0, WARP_CG_AT);
        endIf(WARP_CG_AT);
    }
    endWhile(WARP_CG_AT);

    // With 2 rectangles this is 2*4 = 8 values, checked 4 at a time; with polygons it is the
    // vertex count, checked one vertex at a time.
    IdxRef numInPt = index("numInPt");
    append(numInPt = v.numDataSet * v.lenDataSet, WARP_CG_AT);
    if (s.roiFlagPort >= 0) {
        append("Check if any part of ROIs is outside the input image boundary.", WARP_CG_AT);
        // The check reads the region data that the map holds in map.roi.
        const IdxRef roiFlag = toStaticSingletonMatrix(getOutputIdxRef(s.roiFlagPort), 1);
        if (s.isRectROI)
            checkRectROIOutside(v.numInRow, v.numInCol, map.roi, numInPt, roiFlag, s.o);
        else
            checkPolygonROIOutside(v.numInRow, v.numInCol, map.roi, numInPt, roiFlag, s.o);
    }
    if (s.clipFlagPort >= 0) {
        append("Set the output clipping flag.", WARP_CG_AT);
        // The clip flag copies isClipped, which the scan line generator sets.
        append(toStaticSingletonMatrix(getOutputIdxRef(s.clipFlagPort), 1)[0] = v.isClipped, WARP_CG_AT);
    }
    // With invalid sizes every plane is filled, and any flag output is set to 0.
    beginElse(WARP_CG_AT);
    request(interp, "FillAllPlanes");
    if (s.roiFlagPort >= 0) append(toStaticSingletonMatrix(getOutputIdxRef(s.roiFlagPort), 1)[0] = 0, WARP_CG_AT);
    if (s.clipFlagPort >= 0) append(toStaticSingletonMatrix(getOutputIdxRef(s.clipFlagPort), 1)[0] = 0, WARP_CG_AT);
    endIf(WARP_CG_AT);
}

// isFinite = 0 when a corner of the image boundary (in DW_CDTARRAY after
// "TFormFwdAndQuantizeImgBdy") maps to w = 0, or when the rounded boundary
// in DW_VERTICEBDY crosses itself: the tests of the simulation's projective
// map, in its order and element type.
template <class T>
void CGApplyGeoTForm<T>::emitBoundaryIsFinite(const Settings& s, Locals& v, CGMapBase& map, const IdxRef& isFinite) {
    // The cast is unchecked; emitOutputFcn calls this only for maps that are not affine.
    auto& proj = static_cast<CGMapProjective&>(map);
    CG::Type* t = map.pts.getValType();
    // Scalars take the element type of the map's points, so every product is rounded the same way
    // as the map's own arithmetic.
    auto scalar = [&](const char* name) { return toStaticSingletonMatrix(localNumVar(t, name), 1); };
    // Logical transform entry 6 + k of the current transform.
    auto M = [&](int k) -> NumRef {
        // p is a logical position; a one-based layout stores transforms column-major, so p = 7
        // with numTForm 3 reads fwdIdxStart + 21.
        const int32_t p = proj.tformIdxLastRow[k];
        return map.tform[v.fwdIdxStart + (s.oneBased ? IdxVal(v.numTForm * p) : idxConst(p))];
    };
    append("Check that the image boundary stays finite and does not fold over.", WARP_CG_AT);
    append(isFinite = 1, WARP_CG_AT);
    NumRef w = scalar("w");
    NumRef tmp = scalar("tmp");
    const NumRef& cdt = map.cdtArray;
    // w = x*M(0) + y*M(1) + M(2) for each corner, built one product and one sum at a time; only an
    // exact zero clears isFinite.
    for (int corner = 0; corner < 4; ++corner) {
        append(w[0] = cdt[2 * corner], WARP_CG_AT);
        append(w[0] *= M(0), WARP_CG_AT);
        append(tmp[0] = cdt[2 * corner + 1], WARP_CG_AT);
        append(tmp[0] *= M(1), WARP_CG_AT);
        append(w[0] += tmp[0], WARP_CG_AT);
        append(w[0] += M(2), WARP_CG_AT);
        beginIf(w[0] == 0, WARP_CG_AT);
        append(isFinite = 0, WARP_CG_AT);
        endIf(WARP_CG_AT);
    }
    // The fold test runs only when all four corners are finite.
    beginIf(isFinite == 1, WARP_CG_AT);
    const IdxRef& vb = map.verticesBdy;
    // Sides (a0, a1) and (b0, b1) cross when both side parameters lie
    // strictly inside (0, 1): corners 0-1 against 2-3, then 1-2 against 3-0.
    const int pairs[2][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}};
    for (const auto& pr : pairs) {
        // These locals are declared once per pair of sides, and each diff or cross call declares
        // its own scratch local.
        NumRef e = scalar("e"), f = scalar("f"), g = scalar("g");  // e, f, g as (row, column)
        NumRef eq = scalar("eq"), fq = scalar("fq"), gq = scalar("gq");
        auto diff = [&](const NumRef& dst, int a, int b, int axis) {
            append(dst[0] = vb[2 * a + axis], WARP_CG_AT);
            NumRef sub = scalar("sub");
            append(sub[0] = vb[2 * b + axis], WARP_CG_AT);
            append(dst[0] -= sub[0], WARP_CG_AT);
        };
        // e = a1 - a0, f = b1 - b0 and g = a0 - b0, where axis 0 is the row and axis 1 the column.
        diff(e, pr[1], pr[0], 0);
        diff(eq, pr[1], pr[0], 1);
        diff(f, pr[3], pr[2], 0);
        diff(fq, pr[3], pr[2], 1);
        diff(g, pr[0], pr[2], 0);
        diff(gq, pr[0], pr[2], 1);
        // cross(a, b) = a.row·b.col − a.col·b.row, each product rounded.
        auto cross = [&](const NumRef& dst, const NumRef& ap, const NumRef& aq, const NumRef& bp, const NumRef& bq) {
            NumRef ba = scalar("ba");
            append(dst[0] = ap[0], WARP_CG_AT);
            append(dst[0] *= bq[0], WARP_CG_AT);
            append(ba[0] = aq[0], WARP_CG_AT);
            append(ba[0] *= bp[0], WARP_CG_AT);
            append(dst[0] -= ba[0], WARP_CG_AT);
        };
        NumRef d = scalar("d"), sp = scalar("s"), tp = scalar("t");
        // The sides cross when s/d and t/d both lie strictly in (0, 1), tested by sign cases
        // without division; the bowtie (0,0), (2,2), (0,2), (2,0) gives d = -8 and s = t = -4, so
        // isFinite becomes 0.
        cross(d, e, eq, f, fq);
        cross(sp, f, fq, g, gq);
        cross(tp, e, eq, g, gq);
        beginIf((((((d[0] > 0) && (sp[0] > 0)) && (tp[0] > 0)) && (sp[0] < d[0])) && (tp[0] < d[0])) ||
                    (((((d[0] < 0) && (sp[0] < 0)) && (tp[0] < 0)) && (sp[0] > d[0])) && (tp[0] > d[0])),
                WARP_CG_AT);
        append(isFinite = 0, WARP_CG_AT);
        endIf(WARP_CG_AT);
    }
    endIf(WARP_CG_AT);
}

// ---- Region check ---------------------------------------------------------------------------

template <class T>
void CGApplyGeoTForm<T>::checkRectROIOutside(const IdxRef& numInRow, const IdxRef& numInCol, const NumRef& roi,
                                             const IdxRef& numInPt, const IdxRef& roiFlag, int b) {
    CG::Type* t = roi.getValType();
    // The flag is cleared first and can only be set by the loop, so a single region outside the
    // image is enough to flag the whole set.
    append(roiFlag[0] = 0, WARP_CG_AT);
    IdxRef i = index("i");
    // Each rectangle is (row, column, row extent, column extent), stepped 4 values at a time.
    beginCFor(i = 0, i < numInPt, i += 4, WARP_CG_AT);
    const NumVal rowEnd = cast(numInRow + b, t), colEnd = cast(numInCol + b, t);
    // For a one-based 100-row image, row 90 with extent 12 reaches 102 > 101 and is flagged;
    // extent 11 reaches exactly 101 and is not.
    beginIf((((roi[i] < b) || (roi[i + 1] < b)) || (roi[i] + roi[i + 2] > rowEnd)) ||
                (roi[i + 1] + roi[i + 3] > colEnd),
            WARP_CG_AT);
    append(roiFlag[0] = 1, WARP_CG_AT);
    endIf(WARP_CG_AT);
    endCFor(WARP_CG_AT);
}

template <class T>
void CGApplyGeoTForm<T>::checkPolygonROIOutside(const IdxRef& numInRow, const IdxRef& numInCol, const NumRef& roi,
                                                const IdxRef& numInPt, const IdxRef& roiFlag, int b) {
    CG::Type* t = roi.getValType();
    append(roiFlag[0] = 0, WARP_CG_AT);
    IdxRef i = index("i");
    IdxRef idxRow = index("idxRow");
    IdxRef idxCol = index("idxCol");
    // idxRow and idxCol walk the (row, column) pairs, so vertex i is read at positions 2i and 2i +
    // 1.
    append(idxRow = 0, WARP_CG_AT);
    append(idxCol = 1, WARP_CG_AT);
    beginCFor(i = 0, i < numInPt, ++i, WARP_CG_AT);
    const NumVal rowEnd = cast(numInRow + b, t), colEnd = cast(numInCol + b, t);
    // A vertex is outside when it is below b or at least n + b; for a one-based 100-row image, row
    // 101 is flagged and row 100.5 is not.
    beginIf((((roi[idxRow] < b) || (roi[idxCol] < b)) || (roi[idxRow] >= rowEnd)) || (roi[idxCol] >= colEnd),
            WARP_CG_AT);
    append(roiFlag[0] = 1, WARP_CG_AT);
    endIf(WARP_CG_AT);
    append(idxRow += 2, WARP_CG_AT);
    append(idxCol += 2, WARP_CG_AT);
    endCFor(WARP_CG_AT);
}

// ---- Initialize function ----------------------------------------------------------------------

template <class T>
void CGApplyGeoTForm<T>::emitInitializeFcn(const Settings& s, Locals& v, Generators& g) {
    // The interpolation is initialized and the map is reset before any edges are built.
    request(*g.interp, "Initialize");
    request(*g.map, "ResetForced");
    // Transforms from the port change at run time, so no start-time edge tables are built.
    if (s.isTFormFromPort) return;
    // The edges from getPolygonGenerator are built with the image-boundary transform; the scan
    // line's polygon member gets region edges only when the regions come from the dialog.
    buildPolygonEdgesAtStart(*g.map, *g.scanLine->getPolygonGenerator(), v.isMore, false);
    if (s.isROIMode && !s.isROIFromPort) buildPolygonEdgesAtStart(*g.map, *g.scanLine->polygon, v.isMore, true);
}

// The edge tables of every layer of a polygon whose data do not change,
// built once and kept in its backup.
template <class T>
void CGApplyGeoTForm<T>::buildPolygonEdgesAtStart(CGMapBase& map, CGPolygon& polygon, const IdxRef& isMore,
                                                  bool isROI) {
    // The polygon and the map are reset before IsMorePolygon first sets isMore.
    request(polygon, "Reset");
    request(map, "Reset");
    request(polygon, "IsMorePolygon");
    // Each pass maps one layer's data and forces that layer's edge build; the map then moves to
    // the next transform and data set, rewinding as needed, before the polygon moves to its next
    // layer.
    beginWhile(isMore, WARP_CG_AT);
    request(map, "IniMap");
    request(map, isROI ? "TFormFwdAndQuantizeROI" : "TFormFwdAndQuantizeImgBdy");
    request(polygon, "IniPolygonForced");
    request(map, "NextTFormAndDataSetWithRewind");
    request(polygon, "NextPolygon");
    request(polygon, "IsMorePolygon");
    endWhile(WARP_CG_AT);
}
