// The interpolation block's code generator: the initialization code (the
// initial states of the work vectors) and the output code (a call of the
// shared routine of upfir_df_gen.h per input frame and, multirate, the
// double-buffered output read out at the output rate).
#pragma once

#include <cstdint>

#include "block_services.h"
#include "codegen.h"

struct UpFIRUserData;

class QGWCGUpFir : public DSPCG::CoreCtx {
public:
    // The sizes come from the block's user-data record, which holds them
    // from work-width time; accumTypeId and prodTypeId are block data-type
    // identifiers.
    QGWCGUpFir(sysobj::SysObjAdaptorSFun* S, void* qgwBlk, const UpFIRUserData& record, int accumTypeId,
               int prodTypeId, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow);
    ~QGWCGUpFir() override;

    void setCodeGenFlags() override;
    void generateOutputFcn() override;
    void generateInitializeFcn() override;

private:
    // One input frame filtered into `output` from "outIdx" on: the routine
    // call, or zeros when the filter has no taps.
    void filterFrame(const NumRef& output, const IdxRef& outIdx);
    void callRoutine(const NumRef& output, const IdxRef& outIdx);
    // Multirate: R samples of every channel from "ReadIdx" on to the output.
    void readOut();

    sysobj::SysObjAdaptorSFun* S_;
    CG::Type* accumType_;
    CG::Type* prodType_;
    // Nc channels of F input samples, factor L, P taps per phase, R output
    // samples per channel and output hit.
    bool isMultirate_;
    int32_t numChans_;          // Nc
    int32_t inFrameSize_;       // F
    int32_t iFactor_;           // L
    int32_t polyphaseFiltLen_;  // P
    int32_t halfBuffLen_;       // L*F*Nc: one half of "OutBuff", and where the second begins
    int32_t chanBuffLen_;       // L*F: one channel's run in one half
    int32_t secondHalfSkip_;    // halfBuffLen - chanBuffLen
    int32_t readIdxWrap_;       // 2*L*F: where "ReadIdx" returns to 0
    int32_t outFrameSize_;      // R
};
