// Generated code of a block: one construction pass, its C99 text, and the
// compiled code bound to buffers laid out like the block's.
//
//   host::codegen::BlockShape shape = ...;        // ports, work vectors, parameters
//   host::codegen::CodegenPass pass(shape);
//   mdlQGWCG(S, pass.qgwBlk());                   // the module constructs code
//   std::string c = pass.cSource();               // one C99 file
//   host::codegen::GeneratedBlock gen(shape, c);  // compiled and loaded
//   ... fill gen.input(0), gen.dwork(k) ...; gen.init(); gen.step(tid);
//
// The printed file holds a context struct (one pointer per input, output,
// work vector and run-time parameter, in that order, then one pointer to the
// current dims of each input and output port, then the scheduler query and
// its environment), the outlined routines, <name>_init(ctx) and
// <name>_output(ctx, tid). The output function runs its untasked code at
// every call and the code of task tid's sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vx_array.h"  // HOST_API

namespace QGWCG {
class QGWCGBlock;
}

namespace host {
namespace codegen {

class Construction;

// A port, work vector or run-time parameter as generated code sees it.
struct HOST_API DataShape {
    std::string name;       // work vectors and run-time parameters ("" for ports)
    int dataType = 0;       // block data-type id
    bool complex = false;   // elements are (re, im) pairs
    std::vector<int> dims;  // maximum dims; a vector of n elements is {n}
    bool variableSize = false;
    long numel() const;
};

struct FixedPointType {
    bool isSigned = true;
    int wordLength = 16;
    int fracLength = 0;
};

// What the printer and the bound code need to know of a block.
struct BlockShape {
    std::string name = "block";  // prefix of the generated C names
    std::vector<DataShape> inputs, outputs, dworks, rtps;
    std::map<int, FixedPointType> fixedTypes;  // data-type ids above 8
    // Ids above 8 missing from fixedTypes (a block's product or accumulator
    // type): true with the type when the id names one.
    std::function<bool(int id, FixedPointType& type)> lookupType;
};

// Bytes of one element (both parts of a complex element).
HOST_API size_t elementBytes(const BlockShape& shape, int dataType, bool complex);

// One code-construction pass over a block.
class HOST_API CodegenPass {
public:
    explicit CodegenPass(BlockShape shape);
    ~CodegenPass();
    CodegenPass(const CodegenPass&) = delete;
    CodegenPass& operator=(const CodegenPass&) = delete;

    // The block's code-generation object, for mdlQGWCG(S, qgwBlk).
    QGWCG::QGWCGBlock* qgwBlk();
    const BlockShape& shape() const;
    // constructCode ran to its end.
    bool complete() const;
    // The generated C99 file; raises "Calvora:codegen:incomplete" before.
    std::string cSource() const;
    // What the generators fix, one item a line: "function NAME",
    // "local NAME" (requested names, in declaration order), "comment TEXT",
    // "call NAME", "task TID", "end".
    std::string irDump() const;
    // Every function's statements, one a line, nested blocks indented and
    // closed by "end": "for (k = 0; k < 2; ++k)", "numAccum += RTP1COEFF[numIdx + 1] * stageIn".
    // Block data reads as in0, out0 and the names of work vectors and
    // run-time parameters; conversions are implicit; a statement with
    // products or sums of numeric values ends with their types in evaluation
    // order, "  [* sfix32_En28]".
    std::string statementDump() const;
    // Operand-list buffers of the node interface taken from the pass's pool
    // and not given back yet (0 after every completed node).
    size_t poolBlocksInUse() const;
    Construction& construction();

private:
    std::unique_ptr<Construction> c_;
};

struct HOST_API CompileOptions {
    // Compile the generated code with the address and undefined-behaviour
    // sanitizers; on by default in sanitized builds of the host.
    bool sanitize;
    CompileOptions();
};

// Generated C compiled by the system C compiler (argument vector, no shell,
// a private temporary folder; -std=c99 -O2 -ffp-contract=off -fwrapv -Wall
// -Wextra -Werror) and loaded, with its own copies of the block's buffers.
class HOST_API GeneratedBlock {
public:
    // Raises "Calvora:codegen:compile" with the compiler's messages.
    GeneratedBlock(const BlockShape& shape, const std::string& cSource,
                   const CompileOptions& options = CompileOptions());
    ~GeneratedBlock();
    GeneratedBlock(const GeneratedBlock&) = delete;
    GeneratedBlock& operator=(const GeneratedBlock&) = delete;

    // Buffers, zero-filled, sized for the maximum dims.
    std::vector<uint8_t>& input(int port);
    std::vector<uint8_t>& output(int port);
    std::vector<uint8_t>& dwork(int index);
    std::vector<uint8_t>& rtp(int index);
    // Current dims (start at the maximum), at least three, the missing ones 1.
    std::vector<int32_t>& inputDims(int port);
    std::vector<int32_t>& outputDims(int port);
    // The scheduler behind specialSampleHit: true when task tid runs the
    // input task inTid and outTid's rate hits now.
    void setSpecialSampleHit(std::function<bool(int tid, int outTid, int inTid)> query);

    // <name>_init(ctx), and <name>_output(ctx, tid) for one task of a step.
    void init();
    void step(int tid);

    template <class T>
    T* data(std::vector<uint8_t>& buffer) {
        return reinterpret_cast<T*>(buffer.data());
    }

    struct Impl;

private:
    friend HOST_API std::vector<std::unique_ptr<GeneratedBlock>> compileBlocks(
        const std::vector<BlockShape>& shapes, const std::vector<std::string>& cSources, const CompileOptions& options);
    explicit GeneratedBlock(std::unique_ptr<Impl> p);
    std::unique_ptr<Impl> p_;
};

// Several blocks' generated files compiled by one run of the compiler into
// one shared object, which the returned blocks share; each then runs as a
// GeneratedBlock of its own. The shapes' names, which prefix the C names,
// must differ ("Calvora:codegen:compile" otherwise, and for any file that
// does not compile).
HOST_API std::vector<std::unique_ptr<GeneratedBlock>> compileBlocks(const std::vector<BlockShape>& shapes,
                                                                    const std::vector<std::string>& cSources,
                                                                    const CompileOptions& options = CompileOptions());

}  // namespace codegen
}  // namespace host
