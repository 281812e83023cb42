// mdlQGWCG of the interpolation block and its code generator.
#include "interp/interp_codegen.h"

#include <memory>

#include "catalog/block_messages.h"
#include "interp/interp_settings.h"
#include "interp/upfir_record.h"
#include "interp/upfir_df_gen.h"

using namespace sysobj;
using namespace KRNSimCommon;

namespace {

// Every appended statement carries this file name and the __LINE__ of its append, so each piece of
// generated code can be traced back to the call here that emitted it.
const char kSource[] = "interp_codegen.cpp";

// True once any callback has reported an error through the host's error status; each type lookup
// in mdlQGWCG is followed by this check so that nothing is generated after a failure.
bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// Whether the generated initialization loads "IC" into "OutBuff": multirate
// in a multitasking model.
bool loadsInitialConditions(bool isMultirate, const InterpSetup& r) {
    return isMultirate && r.isBlockMultiRate && r.isModelMultiTasking;
}

}  // namespace

// Copies every size the generated code needs from the record, so emitting code reads only these
// members and never the record again; the rounding and overflow modes go to CoreCtx for the
// generated arithmetic.
QGWCGUpFir::QGWCGUpFir(SysObjAdaptorSFun* S, void* cgBlock, const UpFIRUserData& record, int accumTypeId,
                       int prodTypeId, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow)
    : CoreCtx(cgBlock, rounding, overflow, nullptr, nullptr),
      S_(S),
      isMultirate_(record.isMultirate),
      numChans_(record.numChans),
      inFrameSize_(record.inFrameSize),
      iFactor_(record.iFactor),
      polyphaseFiltLen_(record.polyphaseFiltLen),
      halfBuffLen_(record.halfBuffLen),
      chanBuffLen_(record.chanBuffLen),
      secondHalfSkip_(record.secondHalfSkip),
      readIdxWrap_(record.readIdxWrap),
      outFrameSize_(record.outFrameSize) {
    const bool complexOut = isOutputComplex(S, 0);
    // The accumulator and product types have width one and are complex whenever output port 0 is
    // complex, even if the input is real.
    accumType_ = qgwBlk()->cgTypeOf(accumTypeId, 1, complexOut);
    prodType_ = qgwBlk()->cgTypeOf(prodTypeId, 1, complexOut);
}

QGWCGUpFir::~QGWCGUpFir() {}

void QGWCGUpFir::setCodeGenFlags() {
    codeGenFlags[2] = true;
    codeGenFlags[3] = true;
}

// Emits one call of the routine that UpFIR_DFGen outlines, passing the input, coefficients, tap
// buffer and tap index by address, and the output plus outIdx as the place where the filtered
// values start; the channel count, frame size, L and P are passed as constants.
void QGWCGUpFir::callRoutine(const NumRef& output, const IdxRef& outIdx) {
    NumRef input = getInputNumRefAsMatrix(0);
    NumRef coeffs = getParamNumRefAsMatrix(RTP_FILTER_COEFF);
    NumRef taps = getDWorkNumRefAsMatrix(DW_TAP_DELAY_BUFF);
    IdxRef tapIndex = getDWorkIdxRef(DW_TAP_DELAY_INDEX);

    UpFIR_DFGen gen(*this);
    gen.inType = matrixBaseT(input.getType());
    gen.coefType = matrixBaseT(coeffs.getType());
    gen.outType = matrixBaseT(output.getType());
    gen.prodType = prodType_;
    gen.accumType = accumType_;
    gen.inComplex = isInputComplex(S_, 0);
    gen.coefComplex = GetRTPIsComplex(S_, RTP_FILTER_COEFF);
    gen.isFixpt = isInputPortFixpt(S_, 0);
    append(gen.callOutline(addressOf(input), addressOf(coeffs), addressOf(taps), addressOf(output),
                           addressOf(tapIndex), outIdx, idxConst(numChans_), idxConst(inFrameSize_),
                           idxConst(iFactor_), idxConst(polyphaseFiltLen_)),
           kSource, __LINE__);
}

// With fewer coefficients than L there are no taps (P = 0): the simulation
// stores no input and gives zeros, while the routine reads one tap per
// phase at least, so it must not run.
void QGWCGUpFir::filterFrame(const NumRef& output, const IdxRef& outIdx) {
    if (polyphaseFiltLen_ > 0) {
        callRoutine(output, outIdx);
        return;
    }
    // Writes halfBuffLen_ zeros from outIdx on, the count one filtered frame takes in the buffer.
    IdxRef i = localIdxVar(sint32T(), "i");
    beginCFor(i = 0, i < halfBuffLen_, ++i, kSource, __LINE__);
    append(output[outIdx + i] = 0, kSource, __LINE__);
    endCFor(kSource, __LINE__);
}

void QGWCGUpFir::generateOutputFcn() {
    // The routine's sums and products take the block's types.
    setDefaultAccumType(accumType_);
    setDefaultProdType(prodType_);
    IdxRef outIdx = localIdxVar(sint32T(), "outIdx");
    // At a single rate the frame is filtered straight into the output from element 0, with no
    // buffer, selector or read index.
    if (!isMultirate_) {
        append(outIdx = 0, kSource, __LINE__);
        filterFrame(getOutputNumRefAsMatrix(0), outIdx);
        return;
    }
    // The filtering and the read-out are emitted under separate task IDs, so the first runs at the
    // input port's rate and the second at the output port's.
    const int inTid = ssGetSampleTimeTaskID(S_, ssGetInputPortSampleTimeIndex(S_, 0));
    const int outTid = ssGetSampleTimeTaskID(S_, ssGetOutputPortSampleTimeIndex(S_, 0));

    // The input frame goes into the half that "wrtBufIdx" selects.
    startCodeForTID(inTid, kSource, __LINE__);
    IdxRef wrtBufIdx = getDWorkIdxRef(DW_WRT_BUF_IDX);
    beginIf(wrtBufIdx, kSource, __LINE__);
    // A true selector puts the frame in the second half, starting at halfBuffLen_; a false one
    // puts it in the first half, starting at 0.
    append(outIdx = halfBuffLen_, kSource, __LINE__);
    beginElse(kSource, __LINE__);
    append(outIdx = 0, kSource, __LINE__);
    endIf(kSource, __LINE__);
    filterFrame(getDWorkNumRefAsMatrix(DW_OUT_BUFF), outIdx);
    // Flipping the selector after each frame makes the next input frame fill the other half,
    // leaving this one for the read-outs.
    append(wrtBufIdx = !wrtBufIdx, kSource, __LINE__);
    endCodeForTID(inTid, kSource, __LINE__);

    startCodeForTID(outTid, kSource, __LINE__);
    readOut();
    endCodeForTID(outTid, kSource, __LINE__);
}

void QGWCGUpFir::readOut() {
    CG::Type* idx = sint32T();
    IdxRef j = localIdxVar(idx, "j");
    IdxRef k = localIdxVar(idx, "k");
    IdxRef outBufIdx = localIdxVar(idx, "outBufIdx");
    IdxRef outBufIdx1 = localIdxVar(idx, "outBufIdx1");
    IdxRef outBufBaseIdx = localIdxVar(idx, "outBufBaseIdx");
    IdxRef outIdx = localIdxVar(idx, "outIdx", 0, kSource, __LINE__);
    IdxRef readIdx = getDWorkIdxRef(DW_READ_IDX);
    NumRef outBuff = getDWorkNumRefAsMatrix(DW_OUT_BUFF);
    NumRef output = getOutputNumRefAsMatrix(0);

    // A read position from L*F on lies in the second half, where channel k's
    // run starts at halfBuffLen + k*L*F.
    beginIf(readIdx >= chanBuffLen_, kSource, __LINE__);
    append(outBufBaseIdx = secondHalfSkip_, kSource, __LINE__);
    beginElse(kSource, __LINE__);
    append(outBufBaseIdx = 0, kSource, __LINE__);
    endIf(kSource, __LINE__);
    append(outBufIdx = outBufBaseIdx + readIdx, kSource, __LINE__);
    beginCFor(k = 0, k < numChans_, ++k, kSource, __LINE__);
    append(outBufIdx1 = outBufIdx, kSource, __LINE__);
    beginCFor(j = 0, j < outFrameSize_, ++j, kSource, __LINE__);
    append(output[outIdx] = outBuff[outBufIdx1], kSource, __LINE__);
    append(outIdx += 1, kSource, __LINE__);
    append(outBufIdx1 += 1, kSource, __LINE__);
    endCFor(kSource, __LINE__);
    // Each channel's run in OutBuff lies chanBuffLen_ elements after the previous channel's.
    append(outBufIdx += chanBuffLen_, kSource, __LINE__);
    endCFor(kSource, __LINE__);
    // The read position moves one output frame per read-out and returns to 0 once it reaches
    // readIdxWrap_, which starts the cycle over both halves again.
    append(readIdx += outFrameSize_, kSource, __LINE__);
    beginIf(readIdx >= readIdxWrap_, kSource, __LINE__);
    append(readIdx = 0, kSource, __LINE__);
    endIf(kSource, __LINE__);
}

// The tap index and the taps start at zero in every mode; the multirate state after them is left
// untouched at a single rate.
void QGWCGUpFir::generateInitializeFcn() {
    InterpSetup r;
    getInterpSetup(S_, r);
    append(getDWorkIdxRef(DW_TAP_DELAY_INDEX) = 0, kSource, __LINE__);
    append(getDWorkNumRefAsMatrix(DW_TAP_DELAY_BUFF) = 0, kSource, __LINE__);
    IdxRef i = localIdxVar(sint32T(), "i");
    if (!isMultirate_) return;

    // The first input frame is written to the first half, matching the false branch of the
    // selector test in generateOutputFcn.
    append(getDWorkIdxRef(DW_WRT_BUF_IDX) = 0, kSource, __LINE__);
    NumRef outBuff = getDWorkNumRefAsMatrix(DW_OUT_BUFF);
    append(outBuff = 0, kSource, __LINE__);
    IdxRef readIdx = getDWorkIdxRef(DW_READ_IDX);
    if (!loadsInitialConditions(isMultirate_, r)) {
        // Without initial conditions the first read-out starts at the beginning of the zeroed
        // first half.
        append(readIdx = 0, kSource, __LINE__);
        return;
    }
    // The first read-outs take the second half, which holds the initial
    // conditions, while the first input frame fills the first half. One
    // value fills both halves.
    const int32_t half = r.inWidth * r.iFactor;
    // The per-channel position of the second half's start. Example: inWidth 4 and iFactor 3 give
    // half 12; with 2 channels readIdx starts at 6. A channel count of zero gives 0 rather than a
    // division by zero.
    append(readIdx = r.numChans > 0 ? half / r.numChans : 0, kSource, __LINE__);
    NumRef ic = getParamNumRefAsMatrix(RTP_IC);
    if (r.numIC <= 1) {
        append(outBuff = ic[0], kSource, __LINE__);
        return;
    }
    // Copies the initial conditions in order into elements half through 2 * half - 1, so IC
    // element 0 lands at the start of the second half.
    beginCFor(i = half, i < 2 * half, ++i, kSource, __LINE__);
    append(outBuff[i] = ic[i - half], kSource, __LINE__);
    endCFor(kSource, __LINE__);
}

BLOCK_EXPORT void mdlQGWCG(SysObjAdaptorSFun* S, void* qgwBlk) {
    const UpFIRUserData* record = upFIRUserData(S);
    // A floating input uses its own port type for both products and sums.
    int accumTypeId = ssGetInputPortDataType(S, 0), prodTypeId = accumTypeId;
    if (isInputPortFixpt(S, 0)) {
        const FixptLengths prod = getProdOutputLengths(S);
        if (errorPending(S)) return;
        const FixptLengths accum = getAccumLengths(S);
        if (errorPending(S)) return;
        // For a fixed-point input, both the product and accumulator types are signed, built from
        // the word and fraction lengths that the settings give.
        prodTypeId = dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, static_cast<int>(prod.wordLength),
                                                      prod.fracLength, OVERRIDE_2);
        accumTypeId = dspGetFixPtDataTypeIDFromAttribs(S, SIGNED_STAT, static_cast<int>(accum.wordLength),
                                                       accum.fracLength, OVERRIDE_2);
    }
    // The generated initialization reads one initial condition, or one per
    // element of a half of "OutBuff": any other count would read past "IC".
    InterpSetup r;
    getInterpSetup(S, r);
    const bool icCountFits = r.numIC == 1 || r.numIC == r.inWidth * r.iFactor;
    if (loadsInitialConditions(isMultirate(S), r) && !icCountFits) {
        dspError(S, dsp::system::outBufIntCondWrongDims());
        return;
    }
    if (!record) return;  // the work widths made none: nothing to generate for
    const fxpModeRounding_tag rounding = fxpRoundingFromPopup(paramTruncated(S, PRM_ROUNDING));
    const fxpModeOverflow_tag overflow = fxpOverflowFromPopup(paramTruncated(S, PRM_OVERFLOW));
    // The generator is owned here and is destroyed when mdlQGWCG returns, right after
    // constructCode has emitted all the code.
    std::unique_ptr<QGWCGUpFir> gen(new QGWCGUpFir(S, qgwBlk, *record, accumTypeId, prodTypeId, rounding, overflow));
    gen->constructCode();
}
