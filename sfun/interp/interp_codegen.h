// The interpolation block's code generator: the initialization code (the
// initial states of the work vectors) and the output code (a call of the
// shared routine of upfir_df_gen.h per input frame and, multirate, the
// double-buffered output read out at the output rate).
#pragma once

#include <cstdint>

#include "block_services.h"
#include "codegen.h"

// The block's sizes as its generated code uses them, fixed at work-width
// time: Nc channels of F input samples, factor L, P taps per phase, R output
// samples per channel and output hit.
struct UpFIRCodegenSizes {
    bool isMultirate = false;
    int32_t numChans = 0;          // Nc
    int32_t inFrameSize = 0;       // F
    int32_t iFactor = 0;           // L
    int32_t polyphaseFiltLen = 0;  // P
    int32_t halfBuffLen = 0;       // L*F*Nc: one half of "OutBuff", and where the second begins
    int32_t chanBuffLen = 0;       // L*F: one channel's run in one half
    int32_t secondHalfSkip = 0;    // halfBuffLen - chanBuffLen
    int32_t readIdxWrap = 0;       // 2*L*F: where "ReadIdx" returns to 0
    int32_t outFrameSize = 0;      // R
};
UpFIRCodegenSizes upFIRCodegenSizes(sysobj::SysObjAdaptorSFun* S);

class QGWCGUpFir : public DSPCG::CoreCtx {
public:
    // accumTypeId and prodTypeId are block data-type identifiers.
    QGWCGUpFir(sysobj::SysObjAdaptorSFun* S, void* qgwBlk, const UpFIRCodegenSizes& sizes, int accumTypeId,
               int prodTypeId, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow);
    ~QGWCGUpFir() override;

    void setCodeGenFlags() override;
    void generateOutputFcn() override;
    void generateInitializeFcn() override;

private:
    // The routine call of one input frame into `output` from "outIdx" on.
    void callRoutine(const NumRef& output, const IdxRef& outIdx);
    // Multirate: R samples of every channel from "ReadIdx" on to the output.
    void readOut();

    sysobj::SysObjAdaptorSFun* S_;
    CG::Type* accumType_;
    CG::Type* prodType_;
    UpFIRCodegenSizes n_;
};
