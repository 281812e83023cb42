// Code generator of the biquad filter block: QGWCGBiquad builds the
// block's initialize function (the states from their initial-condition
// run-time parameters) and its output function (the cascade of the block's
// structure) through the construction facade. The generated code computes
// what the simulation objects of biquad/simulation.h compute, bit for bit:
// every intermediate value is held in a local of the simulation value's
// type, and each group of statements is built under the product and
// accumulator types of the simulation's product owners.
//
// The plain output bodies apply every scale value inside one run-time
// section loop; the unity bodies repeat the section once per section and
// apply only the scale values whose flag is set (none when the
// coefficients come from ports without a scale-value port).
#pragma once

#include <cstdint>
#include <functional>

#include "block_services.h"
#include "codegen.h"

class QGWCGBiquad : public DSPCG::CoreCtx {
public:
    // Data types by block data-type identifier; multiplicandTypeId is -10
    // unless the structure is direct form I transposed.
    QGWCGBiquad(sysobj::SysObjAdaptorSFun* block, void* qgwBlk, int32_t numAccumTypeId, int32_t numProdTypeId,
                int32_t denAccumTypeId, int32_t denProdTypeId, int32_t sectionInTypeId, int32_t sectionOutTypeId,
                int32_t multiplicandTypeId, int32_t numSections, int32_t numChannels, int32_t frameLength,
                fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow, int32_t structure);
    ~QGWCGBiquad() override;

    void setCodeGenFlags() override;
    void generateOutputFcn() override;
    void generateInitializeFcn() override;

    // Work vector `dwork` from run-time parameter `rtp` of `numElements`
    // values: one whole assignment (1 value, or one per state), else the
    // 2M values of one channel given to every channel.
    void generateStateInit(int32_t dwork, int32_t rtp, int32_t numElements);

    void generateOutputDF1(const NumRef& in, const NumRef& out, const NumRef& zeroStates, const NumRef& poleStates,
                           const NumRef& num, const NumRef& den, const NumRef& scale);
    void generateOutputDF1Unity(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                const NumRef& poleStates, const NumRef& num, const NumRef& den, const NumRef& scale);
    void generateOutputDF1T(const NumRef& in, const NumRef& out, const NumRef& zeroStates, const NumRef& poleStates,
                            const NumRef& num, const NumRef& den, const NumRef& scale, CG::Type* multiplicandType);
    void generateOutputDF1TUnity(const NumRef& in, const NumRef& out, const NumRef& zeroStates,
                                 const NumRef& poleStates, const NumRef& num, const NumRef& den, const NumRef& scale,
                                 CG::Type* multiplicandType);
    void generateOutputDF2(const NumRef& in, const NumRef& out, const NumRef& states, CG::Type* stateType,
                           const NumRef& num, const NumRef& den, const NumRef& scale);
    void generateOutputDF2Unity(const NumRef& in, const NumRef& out, const NumRef& states, CG::Type* stateType,
                                const NumRef& num, const NumRef& den, const NumRef& scale);
    void generateOutputDF2T(const NumRef& in, const NumRef& out, const NumRef& states, const NumRef& num,
                            const NumRef& den, const NumRef& scale);
    void generateOutputDF2TUnity(const NumRef& in, const NumRef& out, const NumRef& states, const NumRef& num,
                                 const NumRef& den, const NumRef& scale);

private:
    struct Skeleton;

    // The section statements of each structure (see the bodies).
    void sectionDF1(const Skeleton& s, const NumRef& zeroStates, const NumRef& poleStates, const NumRef& num,
                    const NumRef& den);
    void sectionDF1T(const Skeleton& s, const NumRef& x, const NumRef& zeroSum, const NumRef& zeroStates,
                     const NumRef& poleStates, const NumRef& num, const NumRef& den,
                     const std::function<void()>& exit);
    void sectionDF2(const Skeleton& s, const NumRef& x, const NumRef& states, const NumRef& num, const NumRef& den);
    void sectionDF2T(const Skeleton& s, const NumRef& states, const NumRef& num, const NumRef& den);

    // Whether scale value s is applied by a unity body.
    bool flagSet(int s) const;
    // The product and accumulator types of the statements that follow.
    void types(CG::Type* prod, CG::Type* accum) const;

    sysobj::SysObjAdaptorSFun* block;
    int32_t multiplicandTypeId;
    int32_t frameLength;
    int32_t numChannels;
    int32_t numSections;
    int32_t structure;
    CG::Type* numAccumType;
    CG::Type* numProdType;
    CG::Type* denAccumType;
    CG::Type* denProdType;
    CG::Type* sectionInType;
    CG::Type* sectionOutType;
    CG::Type* numAccumRealType;
    CG::Type* denAccumRealType;
    CG::Type* sectionInRealType;
    CG::Type* outputRealType;
    bool unityScale;
    bool coeffsFromPorts;
    const uint8_t* flags = nullptr;  // the unity flags while a unity body is built
};

// mdlQGWCG: reads the block's settings and constructs its code.
void biquadGenerateCode(sysobj::SysObjAdaptorSFun* S, void* qgwBlk);
