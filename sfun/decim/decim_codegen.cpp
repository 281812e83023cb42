// mdlQGWCG of the FIR decimation block and its code generator.
#include "decim/decim_codegen.h"

#include <memory>

#include "block_framework.h"
#include "decim/decim_lengths.h"
#include "decim/decim_settings.h"
#include "fixpt.h"
#include "multirate_filter.h"

using namespace sysobj;
using namespace KRNSimCommon;
using QGWCG::OP_ADD;
using QGWCG::OP_ASSIGN;
using QGWCG::OP_CONVERT;
using QGWCG::OP_LOOP_TEST;
using QGWCG::OP_MUL;
using QGWCG::OP_NOT;
using QGWCG::OP_SUBSCRIPT;

namespace {

// True once the block's error status holds a message; the constructor checks it after each length
// query so it can stop before building types from failed lengths.
bool errorPending(SysObjAdaptorSFun* S) { return ssGetErrorStatus(S) != nullptr; }

// Type ids for the boolean buffer flags and the int32 index locals that `local` declares.
const int kBoolean = SS_BOOLEAN;
const int kInt32 = SS_INT32;

}  // namespace

// L is N / D by integer division, and 0 when D is not positive so the division never runs on zero;
// for example N = 12 and D = 3 give L = 4.
QGWCGFirDn::QGWCGFirDn(SysObjAdaptorSFun* S, void* cgBlock, int decimFactor_, int numCoeffs_, int numChans_,
                       int inFrameSize_, int outFrameSize_)
    : DSPCGCtx(cgBlock, fxpRoundingFromPopup(paramTruncated(S, PRM_ROUNDING)),
               fxpOverflowFromPopup(paramTruncated(S, PRM_OVERFLOW))),
      blockHandle(S),
      decimFactor(decimFactor_),
      numCoeffs(numCoeffs_),
      numChans(numChans_),
      inFrameSize(inFrameSize_),
      outFrameSize(outFrameSize_),
      polyphaseFiltLen(decimFactor_ > 0 ? numCoeffs_ / decimFactor_ : 0) {
    // For floating-point input the accumulator and product both take the output port's type id.
    // For fixed-point input the block's computed lengths replace it.
    int accId = ssGetOutputPortDataType(S, 0), prodId = accId;
    if (isInputPortFixpt(S, 0)) {
        const FixptLengths accum = getAccumLengths(S);
        // An early return leaves accType and prodType null; mdlQGWCG checks the same error status
        // and then skips constructCode.
        if (errorPending(S)) return;
        const FixptLengths product = getProdOutLengths(S);
        if (errorPending(S)) return;
        accId = fixptDataType(S, accum);
        prodId = fixptDataType(S, product);
    }
    accType = qgwBlk()->cgTypeOf(accId, 1, isOutputComplex(S, 0));
    prodType = qgwBlk()->cgTypeOf(prodId, 1, false);
}

QGWCGFirDn::~QGWCGFirDn() {}

void QGWCGFirDn::setCodeGenFlags() {
    codeGenFlags[3] = true;
    codeGenFlags[2] = true;
}

int QGWCGFirDn::outputWidth() const { return ssGetOutputPortWidth(blockHandle, 0); }
int QGWCGFirDn::wrtBufIdx() const { return getWrtBufIdxIndex(blockHandle); }
int QGWCGFirDn::readBufIdx() const { return getReadBufIdxIndex(blockHandle); }

// A scalar int32 local of the block, looked up or declared by name.
CG::Var* QGWCGFirDn::local(const char* name) { return qgwBlk()->localVar(name, kInt32, 1); }

// Gives v[index] as an assignable place for matrices and v itself otherwise, so a scalar buffer is
// assigned whole.
CG_Obj* QGWCGFirDn::element(CG::Var* v, CG_Obj* index) {
    return isMatrix(v) ? static_cast<CG_Obj*>(append(OP_SUBSCRIPT, v, index)) : v;
}

// ---- Initialization ------------------------------------------------------------------------

void QGWCGFirDn::initialize() {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    SysObjAdaptorSFun* S = blockHandle;
    const int32_t D = decimFactor, L = polyphaseFiltLen;
    const int32_t phase = phaseOffset(S, D);
    // The phase counter starts one short of a full group shifted by the offset; for example with D
    // = 3, offset 0 gives 2 and offset 1 gives 0.
    const int32_t phaseIdx = (D - 1 + phase) % D;
    blk->initDWork(DW_TAP_DELAY_INDEX, num(phase));
    blk->initDWork(DW_PHASE_IDX, num(phaseIdx));
    // The simulation's first group reads its coefficient row from the
    // start, PhaseIdx * L (the same as (N - L + phase * L) mod N when D
    // divides N).
    blk->initDWork(DW_COEFF_IDX, num(phaseIdx * L));
    blk->initDWork(DW_OUT_IDX, num(0));
    blk->initDWork(DW_OUT_BUFF, num(0));
    blk->initDWork(DW_SUMS, num(0));
    blk->initDWork(DW_STATES_BUFF, num(0));
    // Sample-set code writes and reads OutBuff without halves, so it needs neither buffer flag nor
    // the initial conditions below.
    if (isSampleSet()) return;

    const bool multi = isBlockMultiRate(S, 0, 0);
    const bool tasking = isModelMultiTasking(S);
    // The read flag starts at 1, so the first read-out takes the high half. The write flag starts
    // at 0 for multirate multitasking or frame-based blocks, so the first input step fills the low
    // half, and at 1 otherwise.
    blk->initDWork(readBufIdx(), blk->typedConst(0, 1.0, kBoolean));
    blk->initDWork(wrtBufIdx(), blk->typedConst(0, multi && (tasking || isFrameBased(S)) ? 0.0 : 1.0, kBoolean));
    // The first multirate read-out returns the second half: the initial
    // conditions, one value for all or one per element. A single-rate step
    // overwrites that half before reading it, and the simulation loads
    // nothing there.
    if (multi && inFrameSize >= 2) {
        const int w = outputWidth();
        CG_Obj* ic = blk->paramValue(RTP_IC);
        if (cg_var(ic)) ic = deref(ic);
        // A variable parameter is dereferenced to its value. With w = 4 the initial conditions
        // land in OutBuff[4..7], the half the first read-out returns.
        append(OP_ASSIGN, element(blk->dworkVar(DW_OUT_BUFF), matrixVector(w, 1, 2 * w - 1)), ic);
    }
}

// ---- Step ------------------------------------------------------------------------------------

void QGWCGFirDn::output() {
    SysObjAdaptorSFun* S = blockHandle;
    // Single-rate blocks and D = 1 emit the input and output code together in one output function,
    // with no task split.
    const bool multirate = !isSingleRateOption(S) && decimFactor != 1;
    if (!multirate) {
        genInputCode();
        genOutputCode();
        return;
    }
    const int inTid = ssGetSampleTimeTaskID(S, ssGetInputPortSampleTimeIndex(S, 0));
    const int outTid = ssGetSampleTimeTaskID(S, ssGetOutputPortSampleTimeIndex(S, 0));
    // Sample set means D > 1 with one input sample per frame.
    if (isSampleSet()) {
        startConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, inTid);
        genSampleModeCode(inTid, outTid);
        endConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, inTid);
        return;
    }
    startConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, inTid);
    genInputCode();
    endConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, inTid);
    startConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, outTid);
    genOutputCode();
    endConstructCodeForTID(KDCG::SYSTEM_FCN_OUTPUT, outTid);
}

// Only the frame-set step asks for curBuf. The index locals are int32 scalars shared by name with
// the helpers.
QGWCGFirDn::StepVars QGWCGFirDn::declareStepVars(bool withCurBuf, CG::Var** curBuf) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    StepVars v;
    v.input = blk->inputVar(0);
    v.states = blk->dworkVar(DW_STATES_BUFF);
    v.outBuff = blk->dworkVar(DW_OUT_BUFF);
    v.sums = blk->dworkVar(DW_SUMS);
    v.coeffs = blk->paramVar(RTP_FILT);
    v.cffIdx = local("cffIdx");
    v.phaseIdx = local("phaseIdx");
    v.outIdx = local("outIdx");
    v.curTapIdx = local("curTapIdx");
    if (withCurBuf) *curBuf = local("curBuf");
    v.k = local("k");
    v.inputIdx = local("inputIdx");
    // Never assigned: they give the products and sums their types.
    v.acc = blk->localVarOfType("acc", accType, 1);
    v.prod = blk->localVarOfType("prod", prodType, 1);
    return v;
}

// Every channel starts from the stored index values.
void QGWCGFirDn::loadIndices(const StepVars& v) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    // Indices are reloaded inside the channel loop and stored once after it, so all channels
    // advance through identical index values within a step.
    blk->assignStmt(v.phaseIdx, blk->dworkValue(DW_PHASE_IDX));
    blk->assignStmt(v.curTapIdx, blk->dworkValue(DW_TAP_DELAY_INDEX));
    blk->assignStmt(v.outIdx, blk->dworkValue(DW_OUT_IDX));
    blk->assignStmt(v.cffIdx, blk->dworkValue(DW_COEFF_IDX));
}

void QGWCGFirDn::genTaps(const StepVars& v, CG::Var* tapIdx, CG::Var* chanStart) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    // Channel k's circular state buffer occupies States[k*N .. k*N+N-1]. "curTapIdx" is the slot
    // for the newest sample.
    blk->assignStmt(tapIdx, append("+", deref(chanStart), deref(v.curTapIdx)));
    // "inputIdx" runs on across frames and channels, so the input is read channel by channel, one
    // frame each.
    castAssign(v.states, tapIdx, getIndexedVar(v.input, v.inputIdx));
    increment(v.inputIdx, 1);

    // Sums[k] += StatesBuff[tapIdx] * coefficient cffIdx, for the newest
    // sample and those D, 2D, ... older.
    CG::Var* j = local("j");
    // The loop runs L times, reading the next L coefficients in order from "cffIdx".
    blk->forBegin(j, num(polyphaseFiltLen), OP_LOOP_TEST);
    CG::Node* p;
    if (floatComplexTaps(v)) {
        // One complex product, which recovers infinite results as the
        // simulation's does; the four partial products would give NaN.
        CG::Node* y = getIndexedVar(v.coeffs, v.cffIdx);
        CG::Node* x = getIndexedVar(v.states, tapIdx);
        p = blk->binaryNode(OP_MUL, 0, x, y, accType, cg_obj_type(x), cg_obj_type(y), roundingMode,
                            overflowMode);
    } else {
        // The product is typed through the unassigned acc and prod locals.
        p = multiply(v.acc, v.prod, v.states, v.coeffs, tapIdx, v.cffIdx);
    }
    // Both the product and the running sum are converted to the accumulator type before the add,
    // and the result is cast back into Sums[k].
    CG::Node* c2 = blk->convertNode(OP_CONVERT, 0, p, accType, cg_obj_type(p), roundingMode, overflowMode);
    CG::Node* sum = getIndexedVar(v.sums, v.k);
    CG::Node* c1 = blk->convertNode(OP_CONVERT, 0, sum, accType, cg_obj_type(sum), roundingMode, overflowMode);
    CG::Node* t = blk->binaryNode(OP_ADD, 0, c1, c2, accType, accType, accType, roundingMode, overflowMode);
    castAssign(v.sums, v.k, t);
    increment(v.cffIdx, 1);
    // The tap index steps back D samples and wraps by N below the channel's start. With N = 12, D
    // = 3 and start 0, tap 1 becomes -2 and then 10.
    blk->assignStmt(tapIdx, append("-", deref(tapIdx), num(decimFactor)));
    blk->ifBegin(append("<", deref(tapIdx), deref(chanStart)));
    increment(tapIdx, numCoeffs);
    blk->ifEnd();
    blk->forEnd(j, 1);
}

bool QGWCGFirDn::floatComplexTaps(const StepVars& v) const {
    return CG::TypeTools::scalarBase(accType)->isFloat() && cg_type_contains_complex_type(cg_var_type(v.states)) &&
           cg_type_contains_complex_type(cg_var_type(v.coeffs));
}

void QGWCGFirDn::genIndexUpdates(const StepVars& v) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    increment(v.curTapIdx, 1);
    // The newest-sample slot wraps to 0 at N.
    blk->ifBegin(append(">=", deref(v.curTapIdx), num(numCoeffs)));
    blk->assignStmt(v.curTapIdx, num(0));
    blk->ifEnd();
    increment(v.phaseIdx, 1);
    // A group completes after D samples. Over one group "cffIdx" advances D*L = N, which covers
    // every coefficient once before the caller resets it to 0.
    blk->ifBegin(append(">=", deref(v.phaseIdx), num(decimFactor)));
}

// The values the last channel reached.
void QGWCGFirDn::storeIndices(const StepVars& v) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    // Every channel ends with the same values, so the last channel's values serve for all.
    blk->setDWork(DW_COEFF_IDX, v.cffIdx);
    blk->setDWork(DW_PHASE_IDX, v.phaseIdx);
    blk->setDWork(DW_TAP_DELAY_INDEX, v.curTapIdx);
    blk->setDWork(DW_OUT_IDX, v.outIdx);
}

void QGWCGFirDn::genInputCode() {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    CG::Var* curBuf = nullptr;
    const StepVars v = declareStepVars(true, &curBuf);
    blk->assignStmt(v.inputIdx, num(0));
    blk->forBegin(v.k, num(numChans), OP_LOOP_TEST);
    CG::Var* s2 = local("s2");
    CG::Var* s1 = local("s1");
    // s2 is channel k's offset in each output half, and s1 is the start of its state buffer.
    blk->assignStmt(s2, append("*", deref(v.k), num(outFrameSize)));
    blk->assignStmt(s1, append("*", deref(v.k), num(numCoeffs)));
    // Each channel reads the stored flag, so all channels write the same half in a given step.
    blk->assignStmt(curBuf, blk->dworkValue(wrtBufIdx()));
    loadIndices(v);

    CG::Var* i = local("i");
    blk->forBegin(i, num(inFrameSize), OP_LOOP_TEST);
    CG::Var* tapIdx = local("tapIdx");
    genTaps(v, tapIdx, s1);
    genIndexUpdates(v);
    // The group is complete: its sum goes to the half "curBuf" names.
    CG::Var* outputIdx = local("outputIdx");
    blk->assignStmt(outputIdx, append("+", deref(s2), deref(v.outIdx)));
    blk->ifBegin(append(">", deref(curBuf), num(0)));
    // The high half starts numChans*outFrameSize past the low one; for example with 2 channels,
    // outFrameSize 3, k = 1 and outIdx 2, curBuf 1 gives index 3+2+6 = 11.
    increment(outputIdx, numChans * outFrameSize);
    blk->ifEnd();
    castAssign(v.outBuff, outputIdx, getIndexedVar(v.sums, v.k));
    // The sum is cleared so the next group accumulates from zero.
    castAssign(v.sums, v.k, num(0));
    increment(v.outIdx, 1);
    blk->ifBegin(append(">=", deref(v.outIdx), num(outFrameSize)));
    blk->assignStmt(v.outIdx, num(0));
    // Once a full output frame is written, the flag flips so the next frame fills the other half.
    blk->assignStmt(curBuf, blk->operatorNode(OP_NOT, curBuf, curBuf, nullptr, nullptr));
    blk->ifEnd();
    blk->assignStmt(v.phaseIdx, num(0));
    blk->assignStmt(v.cffIdx, num(0));
    // Closes the group-complete test that genIndexUpdates left open.
    blk->ifEnd();
    blk->forEnd(i, 1);
    blk->forEnd(v.k, 1);

    storeIndices(v);
    // The flipped flag persists so the next step continues in the right half.
    blk->setDWork(wrtBufIdx(), curBuf);
}

void QGWCGFirDn::genSampleModeCode(int inTid, int outTid) {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    const StepVars v = declareStepVars(false, nullptr);
    blk->assignStmt(v.inputIdx, num(0));
    blk->forBegin(v.k, num(numChans), OP_LOOP_TEST);
    CG::Var* ii = local("ii");
    blk->assignStmt(ii, append("*", deref(v.k), num(numCoeffs)));
    loadIndices(v);
    CG::Var* tapIdx = local("tapIdx");
    genTaps(v, tapIdx, ii);
    genIndexUpdates(v);
    // With one input sample per step, each group writes a single value per channel at k + outIdx,
    // and there are no halves.
    castAssign(v.outBuff, append("+", deref(v.k), deref(v.outIdx)), getIndexedVar(v.sums, v.k));
    castAssign(v.sums, v.k, num(0));
    increment(v.outIdx, 1);
    blk->ifBegin(append(">=", deref(v.outIdx), num(outFrameSize)));
    blk->assignStmt(v.outIdx, num(0));
    blk->ifEnd();
    blk->assignStmt(v.phaseIdx, num(0));
    blk->assignStmt(v.cffIdx, num(0));
    blk->ifEnd();
    blk->forEnd(v.k, 1);
    storeIndices(v);

    // The last value of every channel, when the output rate hits too.
    blk->ifBegin(blk->specialSampleHit(outTid, inTid));
    CG::Var* out = blk->outputVar(0);
    CG::Node* all = blk->dworkValue(DW_OUT_BUFF);
    // The whole OutBuff is converted to the output type in one assignment.
    blk->assignStmt(out, blk->convertNode(OP_CONVERT, 0, all, cg_var_type(out), cg_obj_type(all), roundingMode,
                                          overflowMode));
    blk->ifEnd();
}

void QGWCGFirDn::genOutputCode() {
    QGWCG::QGWCGBlock* blk = qgwBlk();
    const int w = outputWidth();
    // lo covers indices 0..w-1 and hi covers w..2w-1 of OutBuff.
    CG::Const* lo = matrixVector(0, 1, w - 1);
    CG::Const* hi = matrixVector(w, 1, 2 * w - 1);
    CG::Var* outBuff = blk->dworkVar(DW_OUT_BUFF);
    CG::Var* out = blk->outputVar(0);
    auto readOut = [&](CG::Const* half) {
        CG::Node* r = deref(element(outBuff, half));
        blk->assignStmt(out, blk->convertNode(OP_CONVERT, 0, r, cg_var_type(out), cg_obj_type(r), roundingMode,
                                              overflowMode));
    };
    const int read = readBufIdx();
    // A flag of 1 reads the high half, and the flag then flips, so read-outs alternate halves;
    // with the initial flag 1 the first output is the initial conditions.
    blk->ifBegin(append("==", blk->dworkValue(read), num(1)));
    readOut(hi);
    blk->elseBegin();
    readOut(lo);
    blk->ifEnd();
    blk->assignStmt(blk->dworkVar(read), blk->operatorNode(OP_NOT, blk->dworkValue(read), blk->dworkValue(read),
                                                            nullptr, nullptr));
}

// ---- The callback ------------------------------------------------------------------------------

BLOCK_EXPORT void mdlQGWCG(SysObjAdaptorSFun* S, void* qgwBlk) {
    const DecimShape shape = decimShape(S);
    const int d = getDecimationFactor(S);
    const int n = GetRTPNumElements(S, RTP_FILT);
    // unique_ptr frees the generator on every return, including the early one.
    std::unique_ptr<QGWCGFirDn> gen(
        new QGWCGFirDn(S, qgwBlk, d, n, shape.channels, shape.inFrameSize, shape.outFrameSize));
    // An error left by the constructor means null types, so no code is constructed.
    if (errorPending(S)) return;
    gen->constructCode();
}
