// Generated code beside the simulation: the block's shape, its code, and a
// step-by-step comparison through the engine's call observer.
#include "codegen_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "construction.h"

namespace host {
namespace codegen {

namespace {

std::string identifierOf(const std::string& name) {
    std::string s;
    for (char ch : name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s = "block_" + s;
    return s;
}

void addType(BlockShape& shape, sysobj::SysObjAdaptorSFun* S, int id) {
    if (id <= 8 || shape.fixedTypes.count(id)) return;
    FixedPointType t;
    t.isSigned = KRNSimCommon::dspGetDataTypeSignedStatus(S, id) != 0;
    t.wordLength = KRNSimCommon::dspGetDataTypeWordLength(S, id);
    t.fracLength = KRNSimCommon::dspGetDataTypeFracLength(S, id);
    shape.fixedTypes[id] = t;
}

DataShape portShape(const host::sim::PortView& v) {
    DataShape d;
    d.dataType = v.dataType;
    d.complex = v.complexity == 1;
    d.dims = v.dims;
    d.variableSize = v.dimsMode == 1;
    return d;
}

// One element as text: floating values with all digits, others as the
// stored integer.
std::string elementText(const uint8_t* p, int dataType, size_t bytes) {
    char buf[64];
    if (dataType == 0) {
        double v;
        std::memcpy(&v, p, 8);
        std::snprintf(buf, sizeof buf, "%.17g", v);
    } else if (dataType == 1) {
        float v;
        std::memcpy(&v, p, 4);
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    } else {
        long long v = 0;
        std::memcpy(&v, p, std::min<size_t>(bytes, 8));  // little-endian container bits
        if (bytes < 8 && (p[bytes - 1] & 0x80) && dataType != 3 && dataType != 5 && dataType != 7 && dataType != 8)
            v = static_cast<long long>(static_cast<unsigned long long>(v) | ~0ULL << (8 * bytes));
        std::snprintf(buf, sizeof buf, "%lld", v);
    }
    return buf;
}

// Whether two parts agree: floating values bit for bit with NaN equal to
// NaN, or within the relative tolerance; other types byte for byte.
bool samePart(const uint8_t* a, const uint8_t* b, int dataType, size_t bytes, double tol) {
    if (dataType == 0 || dataType == 1) {
        double x, y;
        if (dataType == 0) {
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
        } else {
            float fx, fy;
            std::memcpy(&fx, a, 4);
            std::memcpy(&fy, b, 4);
            x = fx;
            y = fy;
        }
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        if (tol > 0) return x == y || std::fabs(x - y) <= tol * std::max(std::fabs(x), std::fabs(y));
        return std::memcmp(a, b, bytes) == 0;
    }
    return std::memcmp(a, b, bytes) == 0;
}

}  // namespace

BlockShape shapeOf(const host::sim::Block& block, const std::string& name) {
    BlockShape shape;
    shape.name = identifierOf(name);
    sysobj::SysObjAdaptorSFun* S = block.handle();
    // Types registered with the block after the shape was taken (by
    // mdlQGWCG itself) are looked up when a generator names them.
    shape.lookupType = [S](int id, FixedPointType& t) {
        if (!KRNSimCommon::dspIsDataTypePowTwoSlopeZeroBias(S, id)) return false;
        t.isSigned = KRNSimCommon::dspGetDataTypeSignedStatus(S, id) != 0;
        t.wordLength = KRNSimCommon::dspGetDataTypeWordLength(S, id);
        t.fracLength = KRNSimCommon::dspGetDataTypeFracLength(S, id);
        return true;
    };
    for (int p = 0; p < block.numInputs(); ++p) {
        auto v = block.inputPort(p);
        shape.inputs.push_back(portShape(v));
        addType(shape, S, v.dataType);
    }
    for (int p = 0; p < block.numOutputs(); ++p) {
        auto v = block.outputPort(p);
        shape.outputs.push_back(portShape(v));
        addType(shape, S, v.dataType);
    }
    for (const auto& w : block.workVectors()) {
        DataShape d;
        d.name = w.name;
        d.dataType = w.dataType;
        d.complex = w.complexity == 1;
        d.dims = {w.width};
        shape.dworks.push_back(d);
        addType(shape, S, w.dataType);
    }
    for (const auto& r : block.runTimeParams()) {
        DataShape d;
        d.name = r.name;
        d.dataType = r.dataType;
        d.complex = r.complex;
        d.dims = r.defined ? std::vector<int>{r.numElements} : std::vector<int>{0};
        shape.rtps.push_back(d);
        addType(shape, S, r.dataType);
    }
    // Every type registered with the block: a generator may name one that
    // no port or vector has (a product or accumulator type).
    for (int id = 9; KRNSimCommon::dspGetDataTypeWordLength(S, id) > 0; ++id) addType(shape, S, id);
    return shape;
}

namespace {

std::string firstError(const host::sim::Block& block) {
    for (const auto& r : block.reports())
        if (r.error) return r.id + ": " + r.text;
    return "";
}

// The tasks whose sections the output function holds, in the order of the
// sections, then the other tasks in rate order.
std::vector<int> sectionOrder(CodegenPass& pass, int numTasks) {
    std::vector<int> order;
    auto add = [&](int tid) {
        if (tid >= 0 && tid < numTasks && std::find(order.begin(), order.end(), tid) == order.end())
            order.push_back(tid);
    };
    if (const Function* f = pass.construction().outputFunction())
        for (const Stmt* st : f->body)
            if (st->kind == Stmt::Task) add(st->tid);
    for (int tid = 0; tid < numTasks; ++tid) add(tid);
    return order;
}

// Runs mdlQGWCG into a new pass.
std::unique_ptr<CodegenPass> construct(host::sim::Block& block, const BlockShape& shape) {
    auto pass = std::make_unique<CodegenPass>(shape);
    bool ok = block.generateCode(pass->qgwBlk());
    if (!ok) fail("noCode", "the block did not generate code: " + firstError(block));
    if (!pass->complete()) fail("noCode", "the block constructed no code");
    return pass;
}

}  // namespace

std::unique_ptr<CodegenPass> constructPass(host::sim::Block& block, const std::string& name) {
    return construct(block, shapeOf(block, name));
}

std::string generateC(host::sim::Block& block, const std::string& name) {
    return construct(block, shapeOf(block, name))->cSource();
}

struct SideBySide::State {
    host::sim::Block* block = nullptr;
    bool observing = false;  // the block's call observer is this state's
    BlockShape shape;
    CheckOptions options;
    std::string source;
    std::unique_ptr<GeneratedBlock> gen;
    std::vector<int> taskOrder;  // single tasking: the order in which the sections of a step run
    CheckResult result;

    void copy(std::vector<uint8_t>& dst, const void* src, size_t bytes, const char* what, int k) {
        if (dst.size() != bytes)
            fail("bind", std::string(what) + " " + std::to_string(k) + " holds " + std::to_string(bytes) +
                             " bytes; the generated code expects " + std::to_string(dst.size()));
        if (bytes) std::memcpy(dst.data(), src, bytes);
    }

    void bind() {
        for (int p = 0; p < block->numInputs(); ++p) {
            auto v = block->inputPort(p);
            copy(gen->input(p), v.data, v.bytes, "input", p);
        }
        for (int p = 0; p < block->numOutputs(); ++p) {
            auto v = block->outputPort(p);
            copy(gen->output(p), v.data, v.bytes, "output", p);
        }
        auto works = block->workVectors();
        for (size_t k = 0; k < works.size(); ++k) copy(gen->dwork(k), works[k].data, works[k].bytes, "work vector", k);
        auto rtps = block->runTimeParams();
        for (size_t k = 0; k < rtps.size(); ++k)
            if (rtps[k].defined) copy(gen->rtp(k), rtps[k].data, rtps[k].bytes, "run-time parameter", k);
    }

    static void setDims(std::vector<int32_t>& dst, const std::vector<int>& current) {
        if (current.empty()) return;
        for (size_t k = 0; k < dst.size(); ++k) dst[k] = k < current.size() ? current[k] : 1;
    }

    // After the simulation's mdlOutputs(S, tid): the generated code on the
    // same inputs, then the outputs compared.
    void observe(const host::sim::TaskCall& call) {
        if (!result.match) return;
        for (int p = 0; p < block->numInputs(); ++p) {
            auto v = block->inputPort(p);
            copy(gen->input(p), v.data, v.bytes, "input", p);
            setDims(gen->inputDims(p), v.currentDims);
        }
        for (int p = 0; p < block->numOutputs(); ++p) setDims(gen->outputDims(p), block->outputPort(p).currentDims);
        // A single-tasking step runs the sections of every task that hits,
        // in the order the output function holds them (as one call of a
        // single-tasking target would); a multitasking call those of its
        // task.
        const host::sim::Scheduler& sched = block->scheduler();
        if (sched.tasking() == host::sim::Tasking::Single) {
            for (int r : taskOrder)
                if (sched.hits(r, call.tick)) gen->step(r);
        } else {
            gen->step(call.tid);
        }
        ++result.steps;
        int64_t step = call.release + 1;
        double tol = step >= options.toleranceFrom ? options.tolerance : 0.0;
        for (int p = 0; p < block->numOutputs() && result.match; ++p) {
            auto v = block->outputPort(p);
            const DataShape& d = shape.outputs[p];
            size_t n = 1;
            for (int k : (v.currentDims.empty() ? v.dims : v.currentDims)) n *= static_cast<size_t>(k);
            size_t eb = elementBytes(shape, d.dataType, d.complex);
            size_t pb = d.complex ? eb / 2 : eb;
            const uint8_t* sim = static_cast<const uint8_t*>(v.data);
            const uint8_t* out = gen->output(p).data();
            for (size_t e = 0; e < n * (d.complex ? 2 : 1); ++e) {
                if (samePart(sim + e * pb, out + e * pb, d.dataType, pb, tol)) continue;
                result.match = false;
                result.step = step;
                result.port = p;
                size_t elem = d.complex ? e / 2 : e;
                result.detail = "step" + std::to_string(step) + " out" + std::to_string(p + 1) + " differs at element " +
                                std::to_string(elem + 1) + (d.complex ? (e % 2 ? " (imaginary part)" : " (real part)") : "") +
                                ": simulation " + elementText(sim + e * pb, d.dataType, pb) + ", generated code " +
                                elementText(out + e * pb, d.dataType, pb);
                break;
            }
        }
    }
};

namespace {

// The block's shape, code and source: all but the compiler's run.
void prepare(SideBySide::State& s, host::sim::Block& block, const std::string& name, const CheckOptions& options) {
    s.block = &block;
    s.options = options;
    s.shape = shapeOf(block, name);
    std::unique_ptr<CodegenPass> pass = construct(block, s.shape);
    s.source = pass->cSource();
    s.taskOrder = sectionOrder(*pass, block.scheduler().numTasks());
}

// The compiled code bound to copies of the block's buffers, initialized,
// and run after each output call of the simulation from now on.
void attach(SideBySide::State& s) {
    s.bind();
    host::sim::Block* b = s.block;
    s.gen->setSpecialSampleHit(
        [b](int tid, int outTid, int inTid) { return b->scheduler().isSpecialSampleHit(outTid, inTid, tid); });
    s.gen->init();
    SideBySide::State* st = &s;
    b->setCallObserver([st](const host::sim::TaskCall& call) { st->observe(call); });
    s.observing = true;
}

}  // namespace

SideBySide::SideBySide() : s_(std::make_unique<State>()) {}

SideBySide::SideBySide(host::sim::Block& block, const std::string& name, const CheckOptions& options)
    : s_(std::make_unique<State>()) {
    prepare(*s_, block, name, options);
    s_->gen = std::make_unique<GeneratedBlock>(s_->shape, s_->source, options.compile);
    attach(*s_);
}

std::vector<std::unique_ptr<SideBySide>> SideBySide::together(
    const std::vector<std::pair<host::sim::Block*, std::string>>& blocks, const CheckOptions& options) {
    std::vector<std::unique_ptr<SideBySide>> sides;
    std::vector<BlockShape> shapes;
    std::vector<std::string> sources;
    for (const auto& b : blocks) {
        sides.push_back(std::unique_ptr<SideBySide>(new SideBySide()));
        prepare(*sides.back()->s_, *b.first, b.second, options);
        shapes.push_back(sides.back()->s_->shape);
        sources.push_back(sides.back()->s_->source);
    }
    std::vector<std::unique_ptr<GeneratedBlock>> gens = compileBlocks(shapes, sources, options.compile);
    for (size_t k = 0; k < sides.size(); ++k) {
        sides[k]->s_->gen = std::move(gens[k]);
        attach(*sides[k]->s_);
    }
    return sides;
}

SideBySide::~SideBySide() {
    if (s_->observing) s_->block->setCallObserver(nullptr);
}
const std::string& SideBySide::source() const { return s_->source; }
CheckResult SideBySide::result() const { return s_->result; }

}  // namespace codegen
}  // namespace host
