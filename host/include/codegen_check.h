// A block's generated code run beside its simulation.
//
//   auto block = host::sim::Block::load("interpblock");
//   ... parameters, inputs ...; block->setup();
//   host::codegen::SideBySide run(*block, "interpblock");
//   block->step(8);
//   host::codegen::CheckResult r = run.result();  // r.match, or r.step, r.port, r.detail
//
// SideBySide asks the block for its code (mdlQGWCG through the engine),
// prints, compiles and loads it, and binds it to copies of the block's
// buffers taken then (after the initial conditions); it runs the generated
// initialize function once. From then on, after every mdlOutputs(S, tid)
// of the simulation's schedule, it runs the generated output function for
// the same task on the same inputs and current dims, and compares every
// output port element by element: bit for bit (NaN equal to NaN), or within
// a relative tolerance for floating outputs from a given step on.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codegen_harness.h"
#include "sim_engine.h"

namespace host {
namespace codegen {

// The shape of a live block (after setup): its ports with their types,
// complexity and maximum dims, its work vectors and run-time parameters,
// and the fixed-point types they use. `name` prefixes the C names.
HOST_API BlockShape shapeOf(const host::sim::Block& block, const std::string& name);

// The construction pass of a set-up block (its record and its C).
HOST_API std::unique_ptr<CodegenPass> constructPass(host::sim::Block& block, const std::string& name);

// The generated C of a set-up block. Raises "Calvora:codegen:noCode" when
// the block reports an error or constructs no code.
HOST_API std::string generateC(host::sim::Block& block, const std::string& name);

struct CheckOptions {
    CompileOptions compile;
    // Floating outputs compare within this relative tolerance from step
    // toleranceFrom on (steps count from 1); 0 compares bit for bit.
    double tolerance = 0;
    int64_t toleranceFrom = 1;
};

struct CheckResult {
    bool match = true;
    int64_t steps = 0;  // output calls compared
    int64_t step = 0;   // the first step (tick + 1) with a difference
    int port = -1;      // its output port, from 0
    std::string detail;  // one line
};

class HOST_API SideBySide {
public:
    // Raises "Calvora:codegen:noCode" or "Calvora:codegen:compile".
    SideBySide(host::sim::Block& block, const std::string& name, const CheckOptions& options = CheckOptions());
    ~SideBySide();
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    // Several set-up blocks, each beside its generated code as under a
    // SideBySide of its own, their files compiled by one run of the compiler
    // (cheaper than one run each). The names must differ.
    static std::vector<std::unique_ptr<SideBySide>> together(
        const std::vector<std::pair<host::sim::Block*, std::string>>& blocks,
        const CheckOptions& options = CheckOptions());

    const std::string& source() const;
    // What the comparison found so far; the first difference stops it.
    CheckResult result() const;

    struct State;

private:
    SideBySide();
    std::unique_ptr<State> s_;
};

}  // namespace codegen
}  // namespace host
