// The code generator of the FIR decimation block: the tap-delay algorithm
// (the only one the block generates through mdlQGWCG) built through the node
// interface of the code-generation context, on the block's own work vectors
// and run-time parameters. The generated code runs the simulation's step
// statement for statement (decim/kernels.h, inputTapDelay and the read-outs)
// and sets the work vectors as mdlInitializeConditions does.
#pragma once

#include "block_services.h"
#include "codegen.h"

class QGWCGFirDn : public DSPCGCtx {
public:
    // Reads the rounding and overflow settings and, for fixed-point input,
    // the accumulator and product lengths; when those leave an error pending
    // the types stay null and the generator must not construct code.
    QGWCGFirDn(sysobj::SysObjAdaptorSFun* S, void* qgwBlk, int decimFactor, int numCoeffs, int numChans,
               int inFrameSize, int outFrameSize);
    ~QGWCGFirDn() override;

    void initialize() override;
    void output() override;
    void setCodeGenFlags() override;

    // Frame set: the input step (fills the half of "OutBuff" that
    // "wrtBufIdx" names) and the output step (reads the half "readBufIdx"
    // names). Sample set: the whole step under the input task, with the
    // read-out guarded by the output task's hit.
    void genInputCode();
    void genSampleModeCode(int inTid, int outTid);
    void genOutputCode();

    sysobj::SysObjAdaptorSFun* blockHandle;
    int32_t decimFactor;       // D
    int32_t numCoeffs;         // N
    int32_t numChans;
    int32_t inFrameSize;
    int32_t outFrameSize;
    int32_t polyphaseFiltLen;  // L = N / D
    CG::Type* accType = nullptr;   // complex when the output is
    CG::Type* prodType = nullptr;  // always real

private:
    // The handles both input steps use.
    struct StepVars {
        CG::Var *input, *states, *outBuff, *sums, *coeffs;
        CG::Var *cffIdx, *phaseIdx, *outIdx, *curTapIdx, *k, *inputIdx, *acc, *prod;
    };
    StepVars declareStepVars(bool withCurBuf, CG::Var** curBuf);
    void loadIndices(const StepVars& v);
    // Stores the sample at "inputIdx" at "tapIdx" and runs the tap loop of
    // channel "k", whose circular buffer starts at chanStart.
    void genTaps(const StepVars& v, CG::Var* tapIdx, CG::Var* chanStart);
    // Floating complex samples and coefficients: a tap is one complex product.
    bool floatComplexTaps(const StepVars& v) const;
    // The index updates after a sample; returns with the output test open.
    void genIndexUpdates(const StepVars& v);
    void storeIndices(const StepVars& v);

    CG::Var* local(const char* name);
    CG::Const* num(int value) { return getConst<int>(value); }
    CG_Obj* element(CG::Var* v, CG_Obj* index);  // v[index] as a place, v itself when no matrix
    bool isSampleSet() const { return decimFactor > 1 && inFrameSize == 1; }
    int outputWidth() const;
    int wrtBufIdx() const;
    int readBufIdx() const;
};
