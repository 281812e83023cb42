// Common base of the geometric-transform generators: each emits one named
// routine in place, at the requester's point of construction and with the
// requester's local variables, so none has a function name, inputs or
// outputs of its own.
#pragma once

#include <string>

#include "codegen.h"

class PxwInlineGenerator : public DSPCG::LibGenerator {
public:
    explicit PxwInlineGenerator(const DSPCG::ConstructionFacade& facade) : DSPCG::LibGenerator(facade) {}

    std::string buildFcnName() override { return std::string(); }
    unsigned getNumInputs() override { return 0; }
    CG::Type* getInputType(unsigned) override { return nullptr; }
    std::string getInputName(unsigned) override { return std::string(); }
    unsigned getNumOutputs() override { return 0; }
    CG::Type* getOutputType(unsigned) override { return nullptr; }
    std::string getOutputName(unsigned) override { return std::string(); }

    // The routine generate() emits; the requester writes it before each
    // constructInline.
    std::string option;
};
