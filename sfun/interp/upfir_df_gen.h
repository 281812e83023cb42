// Generator of the interpolation block's shared routine "UpFIR_DF...": the
// polyphase FIR interpolation of one input frame, with the tap buffers, the
// coefficients and the destination passed by pointer and the sizes by value,
// so that every block instance whose types agree calls one routine.
//
// The routine takes the steps of the simulation kernel in the same order:
// channel after channel, sample after sample, phase after phase, the taps
// from the newest sample backwards, each product tap first and coefficient
// second, accumulated in the block's accumulator type. The circular tap
// buffer is read in two straight runs split at the buffer start, so the
// inner loops hold no modulo and no branch.
#pragma once

#include <string>

#include "codegen.h"

class UpFIR_DFGen : public DSPCG::LibGenerator {
public:
    explicit UpFIR_DFGen(const DSPCG::ConstructionFacade& facade) : LibGenerator(facade) {}
    ~UpFIR_DFGen() override;

    void generate() override;
    // "UpFIR_DF", then "_Z" for a complex input and "_C" for complex
    // coefficients; then the output's floating-point symbol, or the short
    // names of the input, output, coefficient, accumulator and product types
    // after "_I", "_O", "_F", "_A" and "_P".
    std::string buildFcnName() override;
    unsigned getNumInputs() override { return 10; }
    CG::Type* getInputType(unsigned index) override;
    std::string getInputName(unsigned index) override;
    unsigned getNumOutputs() override { return 0; }
    CG::Type* getOutputType(unsigned) override { return nullptr; }
    std::string getOutputName(unsigned) override { return std::string(); }

    // Set by the creator right after construction.
    CG::Type* inType = nullptr;     // input element; also the tap buffers'
    CG::Type* coefType = nullptr;   // coefficient element
    CG::Type* outType = nullptr;    // element of the destination
    CG::Type* prodType = nullptr;   // the block's product type
    CG::Type* accumType = nullptr;  // the block's accumulator type
    bool inComplex = false;
    bool coefComplex = false;
    bool isFixpt = false;           // the input is fixed point
};
