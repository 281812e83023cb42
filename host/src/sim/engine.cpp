// The engine: loads a block module and drives its callbacks in order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <exception>
#include <new>
#include <iterator>

#include "block.h"

namespace host {
namespace sim {

namespace detail {
// Used by runTerminate after any mdlTerminate, so the blocks a module took through kdCalloc are
// given back whether or not the terminate callback ran.
void releaseKdBlocks(Block* b);
// Used by setDialogParam after a tuned value is swapped in, and again after swapping the old value
// back when the tune is refused, so the run-time parameters match whichever value is kept.
bool reconvertDialogParam(Block* b, int dlg);
}  // namespace detail

using sysobj::DimsInfo_tag;
using sysobj::Port;
using sysobj::SysObjAdaptorSFun;

namespace {

// Entry points looked up by name in Block::load. Any the module lacks stays null, and each call
// site tests for null first. The exceptions are initializeSizes and outputs, which load requires,
// so runCall and setupSequence call them directly.
struct Callbacks {
    void (*initializeSizes)(SysObjAdaptorSFun*) = nullptr;
    void (*checkParameters)(SysObjAdaptorSFun*) = nullptr;
    void (*initializeSampleTimes)(SysObjAdaptorSFun*) = nullptr;
    void (*setInputDims)(SysObjAdaptorSFun*, int, const DimsInfo_tag*) = nullptr;
    void (*setOutputDims)(SysObjAdaptorSFun*, int, const DimsInfo_tag*) = nullptr;
    void (*setInputNumDims)(SysObjAdaptorSFun*, int, const DimsInfo_tag*) = nullptr;
    void (*setDefaultDims)(SysObjAdaptorSFun*) = nullptr;
    void (*setInputFrame)(SysObjAdaptorSFun*, int, int) = nullptr;
    void (*setInputComplex)(SysObjAdaptorSFun*, int, int) = nullptr;
    void (*setOutputComplex)(SysObjAdaptorSFun*, int, int) = nullptr;
    void (*setInputDataType)(SysObjAdaptorSFun*, int, int) = nullptr;
    void (*setOutputDataType)(SysObjAdaptorSFun*, int, int) = nullptr;
    void (*setDefaultDataTypes)(SysObjAdaptorSFun*) = nullptr;
    void (*setInputSampleTime)(SysObjAdaptorSFun*, int, double, double) = nullptr;
    void (*setOutputSampleTime)(SysObjAdaptorSFun*, int, double, double) = nullptr;
    void (*setWorkWidths)(SysObjAdaptorSFun*) = nullptr;
    void (*initializeConditions)(SysObjAdaptorSFun*) = nullptr;
    void (*start)(SysObjAdaptorSFun*) = nullptr;
    void (*outputs)(SysObjAdaptorSFun*, int) = nullptr;
    void (*terminate)(SysObjAdaptorSFun*) = nullptr;
    void (*qgw)(SysObjAdaptorSFun*) = nullptr;
    void (*qgwcg)(SysObjAdaptorSFun*, void*) = nullptr;
};

// Whatever address the module gives for the name is cast to the member's function-pointer type. A
// null address leaves the callback unset, which later call sites read as not provided.
template <typename F>
void resolve(const Module& m, const char* name, F& fn) {
    fn = reinterpret_cast<F>(m.symbol(name));
}

// Dimensions compared without trailing singletons: [3] and [3 1] agree.
std::vector<int> normalized(std::vector<int> d) {
    while (d.size() > 1 && d.back() == 1) d.pop_back();
    // Only trailing ones are dropped, and one dimension always stays: [3 1 1] becomes [3] and [1
    // 1] becomes [1]. [1 3] is kept, so a row still differs from a column.
    return d;
}

// Euclid's algorithm on doubles, with remainders instead of integer division. The loop stops once
// the remainder is within 1e-9 of the larger starting value. For example, fgcd(0.5, 0.2) gives
// remainders 0.1 and then 0, so the result is 0.1. resolveRates uses it to find the base step of
// all periods and offsets.
double fgcd(double a, double b) {
    if (a < b) std::swap(a, b);
    const double tol = 1e-9 * a;
    while (b > tol) {
        double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

// A period as the messages write it: the shortest digits that read back.
std::string numberText(double v) {
    // 17 significant digits always read back as the same double, so the loop ends with a
    // round-tripping text in buf in every case.
    char buf[32];
    // For example, 2.71 prints "3" at one digit and "2.7" at two; neither reads back as 2.71, so
    // the loop stops at three digits with "2.71".
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// A port as users count them (from 1): "Input 1".
std::string portName(bool isInput, size_t p) { return std::string(isInput ? "Input " : "Output ") + std::to_string(p + 1); }

}  // namespace

// The frames given for one input, used over and over in order. next counts the frames taken so
// far, and feed reads frames[next % size]. With three frames, successive hits of the port get
// frames 0, 1, 2, 0, 1.
struct InputFeed {
    std::vector<Signal> frames;
    size_t next = 0;
};

// Everything behind a Block: the loaded module, the callback pointers taken from it, the adaptor
// passed to every callback, and the engine's own bookkeeping for offers, feeds, phase and captured
// output.
struct Block::State {
    std::shared_ptr<Module> module;
    Callbacks cb;
    // The object whose address every callback and service receives; Block::handle returns it.
    SysObjAdaptorSFun s;
    // Block::load points s.frame here. invoke pushes it around every callback, and drainFrame
    // resets its heldBytes to the block's storage once call-scoped memory is freed.
    host::detail::Frame frame;  // reused by every callback

    // Decides whether propagate and sampleTimes offer the outputs before or after the inputs.
    Order order = Order::InputFirst;
    // The sample time given to inputs that have no timed offer. Triggered sample times are
    // scheduled with this period, and it is the base step when no positive period or offset
    // exists.
    double basePeriod = 1.0;
    // Indexed by port and grown by offerInput and offerOutput. The matching flag separates a port
    // that was really offered from a gap left by growing the vector.
    std::vector<PortOffer> inOffers, outOffers;
    std::vector<bool> inOffered, outOffered;
    // Indexed by input port. Only entries with frames become fedPorts during setup.
    std::vector<InputFeed> feeds;  // by input port; empty frames: not fed
    // Every setConnected call in order. The calls are replayed after mdlInitializeSizes, when the
    // ports exist, so the last call for a port wins.
    std::vector<std::pair<std::pair<bool, int>, bool>> connections;  // (input?, port) -> connected

    // Loaded until setup succeeds, then Running. Any failure during setup or steps moves to
    // Stopped through stop(), and terminate() moves to Terminated. Only Running accepts steps,
    // resets and tuning.
    enum class Phase { Loaded, Running, Stopped, Terminated };
    Phase phase = Phase::Loaded;
    // Set once the ports have buffers, just before mdlSetWorkWidths. It gates mdlTerminate and
    // code generation, so a setup that fails earlier never calls mdlTerminate.
    bool widthsRan = false;
    // Keeps mdlTerminate to a single call across stop(), terminate() and the destructor.
    bool terminated = false;
    // Only named invocations are logged. mdlOutputs and the reconversion of tuned parameters pass
    // a null name, so stepping does not grow this log.
    std::vector<std::string> callLog;
    // Incremented before each mdlOutputs call, so it also counts a call whose callback then
    // failed.
    int64_t outputCalls = 0;
    // The next tick to run. It carries on across step() calls and is not reset by reset().
    int64_t nextTick = 0;
    // Reused buffer that the scheduler fills with the task calls due at one tick, or with those
    // left by a flush.
    std::vector<TaskCall> calls;
    // When no sink is set, output hits go to captured only while this is on.
    bool capture = true;
    bool inputCheck = true;
    std::vector<CapturedOutput> captured;
    OutputSink sink;
    // With a sink, hits wait here until no pending task can still add an earlier one; releaseHits
    // then hands them on in time order.
    std::vector<CapturedOutput> held;  // hits not yet handed to the sink
    // Called after each successful mdlOutputs call and before its outputs are captured.
    std::function<void(const TaskCall&)> observer;
    // Rebuilt at each setup from the feeds that have frames. feed and allocatePorts index feeds
    // and inputs by these entries.
    std::vector<int> fedPorts;
    // By input: the bytes last written into it (a fed frame or a copy of a
    // written one), against which an input that must not be overwritten is
    // checked after each output call.
    std::vector<const std::vector<uint8_t>*> reference;
    // Owned copies of frames given through writeInput, so that reference can point at bytes that
    // outlive the caller's Signal. Fed frames need no copy because feeds keeps them.
    std::vector<std::vector<uint8_t>> written;

    template <typename F>
    bool guarded(F&& f);
    bool setupSequence();
    bool stepSequence(int64_t ticks);
    void flushSequence();

    // A fed input that cannot vary in size is offered the dimensions of its
    // first frame: frames of another size are refused at their step.
    void offerFirstSizes() {
        // Changes the offers before propagate reads them. For example, frames [2 1] then [4 1]
        // make setInputFrames offer [4 1] with mode 1. A port that cannot vary is offered [2 1]
        // with mode 0 instead, and the [4 1] frame is refused at its step.
        for (int p : fedPorts) {
            // Fed ports past the block's inputs are skipped here; propagate reports them as offers
            // for ports that do not exist.
            if (p >= static_cast<int>(s.inputs.size()) || !hasOffer(true, p)) continue;
            PortOffer& o = inOffers[static_cast<size_t>(p)];
            if (o.dimsMode != 1 || s.variableCapable(s.inputs[static_cast<size_t>(p)])) continue;
            std::vector<int> first = feeds[static_cast<size_t>(p)].frames.front().dims;
            // The first frame's dimensions are padded with ones, or cut, to the offer's rank. A
            // frame [2] becomes [2 1] for a rank-2 offer.
            first.resize(o.dims.size(), 1);
            o.dims = first;
            o.dimsMode = 0;
        }
    }

    // Runs one callback with this block current: exceptions become the
    // block's error; what the callback took from the call-scoped allocator
    // is freed and its warnings become notices.
    template <typename F>
    bool invoke(const char* name, F&& f) {
        // A null name keeps frequent calls out of callLog.
        if (name) callLog.emplace_back(name);
        // The previous current block is put back afterwards, so a callback run inside another
        // block's callback returns control with the outer block current again.
        detail::Block* previous = detail::currentBlock();
        detail::setCurrentBlock(&s);
        // Call-scoped allocations, arrays and warnings made during the callback are kept in this
        // block's frame until drainFrame.
        host::detail::pushFrame(&frame);
        // Every exception is caught and turned into a report, so nothing thrown by the block
        // reaches the caller. The frame is then always popped and the previous block restored.
        try {
            f();
        } catch (const HostError& e) {
            s.report(e.id(), e.text());
        } catch (const std::bad_alloc&) {
            s.report("Calvora:nomem", "Out of memory: " + s.blockName() + " could not get the memory it asked for.");
        } catch (const std::exception& e) {
            s.report("Calvora:sim:unhandledException", e.what());
        } catch (...) {
            s.report("Calvora:sim:unhandledException", "The block threw an unknown exception.");
        }
        host::detail::popFrame();
        detail::setCurrentBlock(previous);
        if (!frame.allocations.empty() || !frame.arrays.empty() || !frame.warnings.empty()) drainFrame();
        // The result comes from errorPending rather than from the try, so a callback that returns
        // normally still fails when something set errorPending while it ran.
        return !s.errorPending;
    }

    void drainFrame() {
        // Once the call-scoped memory is freed, the frame counts only the block's own storage
        // against the memory limit again.
        host::detail::releaseFrameContents(frame);
        frame.heldBytes = s.storageBytes;
        // Warnings are reported with error=false, so they go into the reports without failing the
        // call.
        for (auto& w : frame.warnings) s.report(w.id, w.text, {}, false);
        frame.warnings.clear();
    }

    // Each public request starts with no reports and no pending error, so reports() describes only
    // the latest request.
    void beginRequest() {
        s.reports.clear();
        s.errorPending = false;
        s.errorStatus.clear();
    }

    // mdlTerminate once work widths ran; then what the block still holds
    // from kdCalloc is freed and reported.
    void runTerminate() {
        // mdlTerminate runs only when setup got as far as work widths, and only once. The kdCalloc
        // blocks are released on every call, even when the callback is skipped.
        if (widthsRan && !terminated) {
            terminated = true;
            if (cb.terminate) invoke("mdlTerminate", [&] { cb.terminate(&s); });
        }
        detail::releaseKdBlocks(&s);
    }

    // Returns false so that callers can end with return st.stop(). Held hits go to the sink before
    // mdlTerminate, so the outputs of finished steps are handed on.
    bool stop() {
        phase = Phase::Stopped;
        releaseHits(INT64_MAX);
        runTerminate();
        return false;
    }

    // Hands the held hits before tick `before` to the sink in time order.
    // False when the sink threw: that is the run's error.
    bool releaseHits(int64_t before) {
        // Sorted by tick and then port, keeping capture order among equal keys. For example, held
        // ticks 3, 1, 2 with before = 3 deliver 1 and 2, and 3 stays held.
        if (held.empty()) return true;
        std::stable_sort(held.begin(), held.end(), [](const CapturedOutput& a, const CapturedOutput& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.port < b.port;
        });
        auto end = std::find_if(held.begin(), held.end(), [&](const CapturedOutput& h) { return h.tick >= before; });
        // Moved out and erased before delivery, so the ready hits leave held even if the sink
        // throws partway.
        std::vector<CapturedOutput> ready(std::make_move_iterator(held.begin()), std::make_move_iterator(end));
        held.erase(held.begin(), end);
        for (const CapturedOutput& h : ready) {
            try {
                // A sink failure drops every hit still held and becomes the run's error. Messages
                // count steps from 1, hence tick + 1.
                sink(h.tick, h.port, h.value);
            } catch (const std::bad_alloc&) {
                held.clear();
                error("Calvora:nomem", "Out of memory: the output of step " + std::to_string(h.tick + 1) +
                                           " could not be handed on.");
                return false;
            } catch (const std::exception& e) {
                held.clear();
                error("Calvora:sim:outputSink", std::string("The output of step ") + std::to_string(h.tick + 1) +
                                                    " could not be handed on: " + e.what());
                return false;
            }
        }
        return true;
    }

    // Reports with the default error=true, so the id and text become the request's error.
    void error(const std::string& id, const std::string& text) { s.report(id, text); }

    // ---- Propagation -------------------------------------------------------------
    PortOffer inputOffer(int p) const {
        // An input with no offer, or an offer without timing, gets the base period with offset 0.
        // When the block is triggered it gets (-1, -1) instead. resolveRates also calls this for
        // input 0 when the block has no inputs; the result is then this default.
        PortOffer o = p < static_cast<int>(inOffers.size()) && inOffered[static_cast<size_t>(p)]
                          ? inOffers[static_cast<size_t>(p)]
                          : PortOffer();
        if (!o.timed) {
            o.timed = true;
            o.sampleTime = s.triggered ? -1.0 : basePeriod;
            o.offset = s.triggered ? -1.0 : 0.0;
        }
        return o;
    }
    // False for any port past the offered range, so callers may ask about any port index.
    bool hasOffer(bool isInput, int p) const {
        const auto& v = isInput ? inOffered : outOffered;
        return p < static_cast<int>(v.size()) && v[static_cast<size_t>(p)];
    }
    // Precondition: hasOffer(isInput, p) is true, or the vector index is out of range.
    const PortOffer& offer(bool isInput, int p) const {
        return isInput ? inOffers[static_cast<size_t>(p)] : outOffers[static_cast<size_t>(p)];
    }

    // Returns false so that offer functions can end with return mismatch(...).
    bool mismatch(bool isInput, int p, const std::string& what) {
        error("Calvora:sim:portMismatch", portName(isInput, static_cast<size_t>(p)) + " " + what);
        return false;
    }

    // A port of more than two dimensions needs a block that allows them.
    bool dimsAllowed(bool isInput, size_t p, const std::vector<int>& dims, const char* how) {
        // Counted after dropping trailing ones: [2 3 1] has two dimensions, and [2 3 4] passes
        // only when the block set moreThan2D.
        if (s.moreThan2D || normalized(dims).size() <= 2) return true;
        error("Calvora:sim:moreThan2D", portName(isInput, p) + " of " + s.blockName() + " " + how + " " +
                                            detail::dimsText(dims) +
                                            ", but the block takes signals of at most two dimensions.");
        return false;
    }

    // Precondition: p is an existing port. propagate rejects offers for ports past the block's
    // before any offer is made. A port that is already sized is only compared, and no callback
    // runs.
    bool offerDims(bool isInput, int p, const std::vector<int>& dims) {
        if (!dimsAllowed(isInput, static_cast<size_t>(p), dims, "was offered")) return false;
        Port& port = *s.port(isInput, p);
        if (port.sized()) {
            if (normalized(port.dims) != normalized(dims))
                return mismatch(isInput, p, "is " + detail::dimsText(port.dims) + " but " + detail::dimsText(dims) +
                                                " was offered.");
            return true;
        }
        std::vector<int> d = dims;
        int64_t width = 1;
        // The width is the product of the dimensions: an offer of [2 3] gives width 6 and two
        // dimensions.
        for (int v : d) width *= v;
        // info points into d, so it is valid only while this call runs.
        DimsInfo_tag info{static_cast<int>(width), static_cast<int>(d.size()), d.data()};
        // The number-of-dimensions callback runs first. When the block has a dimension callback,
        // its result is the answer and the simulator sets nothing itself; offersKept later checks
        // that the block kept the offer.
        if (isInput && cb.setInputNumDims &&
            !invoke("mdlSetInputPortNumberOfDimensions", [&] { cb.setInputNumDims(&s, p, &info); }))
            return false;
        if (isInput && cb.setInputDims)
            return invoke("mdlSetInputPortDimensionInfo", [&] { cb.setInputDims(&s, p, &info); });
        if (!isInput && cb.setOutputDims)
            return invoke("mdlSetOutputPortDimensionInfo", [&] { cb.setOutputDims(&s, p, &info); });
        // Without a callback the simulator sets the port, and an input's
        // dimensions go on to the outputs still open.
        if (!(isInput ? sysobj::ssSetInputPortDimensionInfo(&s, p, &info)
                      : sysobj::ssSetOutputPortDimensionInfo(&s, p, &info)))
            return false;
        // Only on this default path does an input pass its dimensions to the outputs still
        // unsized. For example, an input offered [4 1] to a block without dimension callbacks
        // makes each open output [4 1] with width 4.
        if (isInput)
            for (Port& o : s.outputs)
                if (!o.sized()) {
                    o.numDims = port.numDims;
                    o.dims = o.current = port.dims;
                    o.width = port.width;
                }
        return true;
    }

    // Mode 1 is variable-size and mode 0 fixed, as setInputFrames sets them. A mode already set
    // must match. For an input, a block with its own dimensions-mode function decides; otherwise
    // mode 1 needs a variable-capable port.
    bool offerMode(bool isInput, int p, int mode) {
        Port& port = *s.port(isInput, p);
        if (port.dimsMode >= 0) {
            if (port.dimsMode != mode)
                return mismatch(isInput, p, "has dimensions mode " + std::to_string(port.dimsMode) + " but " +
                                                std::to_string(mode) + " was offered.");
            return true;
        }
        if (isInput && s.dimsModeFcn) return invoke("mdlSetInputPortDimsMode", [&] { s.dimsModeFcn(&s, p, mode); });
        if (mode == 1 && !s.variableCapable(port))
            return mismatch(isInput, p, "is not variable-size but a variable-size signal was offered.");
        port.dimsMode = mode;
        return true;
    }

    // Frame data and complexity: an int attribute with optional callbacks.
    bool offerInt(bool isInput, int p, int value, int Port::*field, const char* what,
                  void (*inCb)(SysObjAdaptorSFun*, int, int), const char* inName,
                  void (*outCb)(SysObjAdaptorSFun*, int, int), const char* outName) {
        Port& port = *s.port(isInput, p);
        if (port.*field >= 0) {
            if (port.*field != value)
                return mismatch(isInput, p, std::string("has ") + what + " " + std::to_string(port.*field) + " but " +
                                                std::to_string(value) + " was offered.");
            return true;
        }
        if (isInput && inCb) return invoke(inName, [&] { inCb(&s, p, value); });
        if (!isInput && outCb) return invoke(outName, [&] { outCb(&s, p, value); });
        port.*field = value;
        if (isInput)
            for (Port& o : s.outputs)
                if (o.*field < 0) o.*field = value;
        return true;
    }

    // A negative identifier from typeIdOf ends the offer as failed; no mismatch is reported here.
    // Otherwise the rules of offerInt apply: compare when set, hand over to a callback, or store
    // and pass to open outputs.
    bool offerType(bool isInput, int p, const TypeSpec& t) {
        int id = typeIdOf(t);
        if (id < 0) return false;
        Port& port = *s.port(isInput, p);
        if (port.dataType >= 0) {
            if (port.dataType != id)
                return mismatch(isInput, p, "has data type " + std::to_string(port.dataType) + " but " +
                                                std::to_string(id) + " was offered.");
            return true;
        }
        if (isInput && cb.setInputDataType)
            return invoke("mdlSetInputPortDataType", [&] { cb.setInputDataType(&s, p, id); });
        if (!isInput && cb.setOutputDataType)
            return invoke("mdlSetOutputPortDataType", [&] { cb.setOutputDataType(&s, p, id); });
        port.dataType = id;
        if (isInput)
            for (Port& o : s.outputs)
                if (o.dataType < 0) o.dataType = id;
        return true;
    }

    // Unlike the other attributes, a sample time already set is kept without comparing it to the
    // offer. With a triggered block, a port marked with offset -1 also counts as set. -1 in
    // sampleTime marks a port not yet timed.
    bool offerSampleTime(bool isInput, int p, double period, double offset) {
        Port& port = *s.port(isInput, p);
        if (port.sampleTime != -1.0 || (s.triggered && port.offset == -1.0)) return true;
        if (isInput && cb.setInputSampleTime)
            return invoke("mdlSetInputPortSampleTime", [&] { cb.setInputSampleTime(&s, p, period, offset); });
        if (!isInput && cb.setOutputSampleTime)
            return invoke("mdlSetOutputPortSampleTime", [&] { cb.setOutputSampleTime(&s, p, period, offset); });
        port.sampleTime = period;
        port.offset = offset;
        return true;
    }

    // Built-in identifiers 0 to 8 pass as they are, and any other built-in gives -10. Fixed-point
    // specs are turned into an identifier by KRNSimCommon from sign, word length and fraction
    // length.
    int typeIdOf(const TypeSpec& t) {
        if (!t.fixed) return t.builtin >= 0 && t.builtin <= 8 ? t.builtin : -10;
        int id = KRNSimCommon::dspGetFixPtDataTypeIDFromAttribs(&s, t.isSigned, t.wordLength, t.fracLength,
                                                                KRNSimCommon::OVERRIDE_2);
        return id;
    }

    // Offers one port everything its offer holds, in the order of the phases.
    bool offerAll(bool isInput, int p, const PortOffer& o) {
        if (!o.dims.empty() && !offerDims(isInput, p, o.dims)) return false;
        if (o.dimsMode >= 0 && !offerMode(isInput, p, o.dimsMode)) return false;
        if (o.frame >= 0 && !offerInt(isInput, p, o.frame, &Port::frame, "frame data", cb.setInputFrame,
                                      "mdlSetInputPortFrameData", nullptr, nullptr))
            return false;
        if (o.complexity >= 0 &&
            !offerInt(isInput, p, o.complexity, &Port::complexity, "complexity", cb.setInputComplex,
                      "mdlSetInputPortComplexSignal", cb.setOutputComplex, "mdlSetOutputPortComplexSignal"))
            return false;
        if (o.typed && !offerType(isInput, p, o.type)) return false;
        return true;
    }

    // Offers for ports the block did not declare fail first. The ports are then offered in the set
    // order, and the final && chain runs defaults, sample times, the offersKept check and the
    // dimensions check, stopping at the first failure.
    bool propagate() {
        const int nIn = static_cast<int>(s.inputs.size()), nOut = static_cast<int>(s.outputs.size());
        for (int p = nIn; p < static_cast<int>(inOffered.size()); ++p)
            if (inOffered[static_cast<size_t>(p)]) {
                error("Calvora:sim:noSuchPort", "A signal was given for input " + std::to_string(p + 1) + " but the block has " +
                                                    host::countOf(nIn, "input") + ".");
                return false;
            }
        for (int p = nOut; p < static_cast<int>(outOffered.size()); ++p)
            if (outOffered[static_cast<size_t>(p)]) {
                error("Calvora:sim:noSuchPort", "Output " + std::to_string(p + 1) + " was offered but the block has " +
                                                    host::countOf(nOut, "output") + ".");
                return false;
            }
        auto offerOutputs = [&] {
            for (int p = 0; p < nOut; ++p)
                if (hasOffer(false, p) && !offerAll(false, p, offer(false, p))) return false;
            return true;
        };
        // With OutputFirst, each output gets its whole offer before any input.
        if (order == Order::OutputFirst && !offerOutputs()) return false;
        // Inputs phase by phase: dimensions of every port, then modes, ...
        for (int phaseNo = 0; phaseNo < 5; ++phaseNo)
            for (int p = 0; p < nIn; ++p) {
                if (!hasOffer(true, p)) continue;
                const PortOffer& o = offer(true, p);
                // part starts as a fresh PortOffer, and only the field of this phase is copied
                // into it, so offerAll passes one attribute at a time.
                PortOffer part;
                if (phaseNo == 0) part.dims = o.dims;
                if (phaseNo == 1) part.dimsMode = o.dimsMode;
                if (phaseNo == 2) part.frame = o.frame;
                if (phaseNo == 3) part.complexity = o.complexity;
                if (phaseNo == 4) {
                    part.typed = o.typed;
                    part.type = o.type;
                }
                if (!offerAll(true, p, part)) return false;
            }
        if (order == Order::InputFirst && !offerOutputs()) return false;
        return defaults() && sampleTimes() && offersKept() && dimensionsAllowed();
    }

    // Runs after defaults, so ports the block sized itself, or that took defaults, are checked as
    // well as offered ones.
    bool dimensionsAllowed() {
        for (int io = 0; io < 2; ++io) {
            const std::vector<Port>& ports = io == 0 ? s.inputs : s.outputs;
            for (size_t k = 0; k < ports.size(); ++k)
                if (!dimsAllowed(io == 0, k, ports[k].dims, "is")) return false;
        }
        return true;
    }

    // A port keeps what was offered to it: a block that changed an offered
    // attribute afterwards (while propagating another port) no longer fits
    // the signal connected to it.
    bool offersKept() {
        for (int io = 0; io < 2; ++io) {
            const bool isInput = io == 0;
            const std::vector<Port>& ports = isInput ? s.inputs : s.outputs;
            for (size_t k = 0; k < ports.size(); ++k) {
                const int p = static_cast<int>(k);
                if (!hasOffer(isInput, p)) continue;
                const PortOffer& o = offer(isInput, p);
                const Port& port = ports[k];
                if (!o.dims.empty() && normalized(port.dims) != normalized(o.dims))
                    return mismatch(isInput, p, "was offered " + detail::dimsText(o.dims) + " but the block made it " +
                                                    detail::dimsText(port.dims) + ".");
                if (o.frame >= 0 && port.frame != o.frame)
                    return mismatch(isInput, p, "was offered frame data " + std::to_string(o.frame) +
                                                    " but the block made it " + std::to_string(port.frame) + ".");
                if (o.complexity >= 0 && port.complexity != o.complexity)
                    return mismatch(isInput, p, "was offered complexity " + std::to_string(o.complexity) +
                                                    " but the block made it " + std::to_string(port.complexity) + ".");
                if (o.typed && port.dataType != typeIdOf(o.type))
                    return mismatch(isInput, p, "was offered data type " + std::to_string(typeIdOf(o.type)) +
                                                    " but the block made it " + std::to_string(port.dataType) + ".");
            }
        }
        return true;
    }

    // True when the predicate holds for any input or output.
    bool anyOpen(bool (*open)(const Port&)) const {
        for (const Port& p : s.inputs)
            if (open(p)) return true;
        for (const Port& p : s.outputs)
            if (open(p)) return true;
        return false;
    }

    // What propagation left open: the block's default callbacks first, then
    // the simulator's rules.
    bool defaults() {
        // Each default callback runs only when some port still lacks that attribute.
        if (anyOpen([](const Port& p) { return !p.sized(); }) && cb.setDefaultDims &&
            !invoke("mdlSetDefaultPortDimensionInfo", [&] { cb.setDefaultDims(&s); }))
            return false;
        if (anyOpen([](const Port& p) { return p.dataType < 0; }) && cb.setDefaultDataTypes &&
            !invoke("mdlSetDefaultPortDataTypes", [&] { cb.setDefaultDataTypes(&s); }))
            return false;
        // An input whose complexity nothing settled is real. The block hears
        // it through its callback, as it hears an offer, so that what it
        // derives from the input (an output's complexity) follows.
        if (cb.setInputComplex)
            for (int p = 0; p < static_cast<int>(s.inputs.size()); ++p)
                if (s.inputs[static_cast<size_t>(p)].complexity < 0 &&
                    !invoke("mdlSetInputPortComplexSignal", [&] { cb.setInputComplex(&s, p, 0); }))
                    return false;
        // Filled in order: the inputs first, so that the outputs can copy input 0's values after
        // its own defaults are set.
        const Port* in0 = s.inputs.empty() ? nullptr : &s.inputs[0];
        bool anyComplex = false;
        for (const Port& p : s.inputs) anyComplex = anyComplex || p.complexity == 1;
        for (Port& p : s.inputs) {
            // Unset input attributes become 0: identifier 0, real, sample-based and fixed-size.
            if (p.dataType < 0) p.dataType = 0;
            if (p.complexity < 0) p.complexity = 0;
            if (p.frame < 0) p.frame = 0;
            if (p.dimsMode < 0) p.dimsMode = 0;
        }
        for (Port& p : s.outputs) {
            // An open output takes input 0's data type only when the block has no input-type
            // callback; otherwise it takes identifier 0. With input 0 of type 1 and no such
            // callback, the output becomes 1.
            if (p.dataType < 0) p.dataType = in0 && !cb.setInputDataType ? in0->dataType : 0;
            // Complex when any input was complex before the defaults, which gives the same answer
            // as after them, since defaults only add real inputs.
            if (p.complexity < 0) p.complexity = anyComplex ? 1 : 0;
            if (p.frame < 0) p.frame = in0 ? in0->frame : 0;
            if (p.dimsMode < 0) p.dimsMode = in0 ? in0->dimsMode : 0;
        }
        for (int io = 0; io < 2; ++io) {
            std::vector<Port>& ports = io == 0 ? s.inputs : s.outputs;
            for (size_t k = 0; k < ports.size(); ++k) {
                // After all defaults, a port without dimensions, or with an identifier typeBytes
                // does not know, stops setup here.
                if (!ports[k].sized()) {
                    error("Calvora:sim:unresolvedDimensions", portName(io == 0, k) + " has no dimensions.");
                    return false;
                }
                if (s.typeBytes(ports[k].dataType) == 0) {
                    error("Calvora:sim:badDataType", portName(io == 0, k) + " has the unknown data type " +
                                                         std::to_string(ports[k].dataType) + ".");
                    return false;
                }
            }
        }
        return true;
    }

    bool sampleTimes() {
        // Only port-based blocks (numSampleTimesSet == -1) are timed here; blocks with their own
        // sample-time table are settled in resolveRates.
        if (s.numSampleTimesSet != -1) return true;
        const int nIn = static_cast<int>(s.inputs.size()), nOut = static_cast<int>(s.outputs.size());
        auto offerOutputs = [&] {
            for (int p = 0; p < nOut; ++p)
                if (hasOffer(false, p) && offer(false, p).timed &&
                    !offerSampleTime(false, p, offer(false, p).sampleTime, offer(false, p).offset))
                    return false;
            return true;
        };
        if (order == Order::OutputFirst && !offerOutputs()) return false;
        // Every input is timed, using the base-period default when it has no timed offer. Outputs
        // are timed only when they have a timed offer.
        for (int p = 0; p < nIn; ++p) {
            PortOffer o = inputOffer(p);
            if (!offerSampleTime(true, p, o.sampleTime, o.offset)) return false;
        }
        if (order == Order::InputFirst && !offerOutputs()) return false;
        // Without an output callback, an output still untimed and not marked triggered copies
        // input 0. With base period 0.1 and no offers, input 0 and every output end up at (0.1,
        // 0).
        if (!cb.setOutputSampleTime && nIn > 0)
            for (Port& o : s.outputs)
                if (o.sampleTime == -1.0 && o.offset != -1.0) {
                    o.sampleTime = s.inputs[0].sampleTime;
                    o.offset = s.inputs[0].offset;
                }
        return true;
    }

    // ---- Rates ------------------------------------------------------------------------
    bool resolveRates() {
        // For a port-based block, the sample-time table is built from the ports' distinct pairs.
        const bool portBased = s.numSampleTimesSet == -1;
        PortOffer in0 = inputOffer(0);
        auto isTriggered = [&](double period, double offset) { return period == -1.0 && offset == -1.0; };
        if (portBased) {
            std::vector<std::pair<double, double>> table;
            for (int io = 0; io < 2; ++io) {
                std::vector<Port>& ports = io == 0 ? s.inputs : s.outputs;
                for (size_t k = 0; k < ports.size(); ++k) {
                    Port& p = ports[k];
                    if (p.sampleTime == -1.0 && !(s.triggered && p.offset == -1.0)) {
                        error("Calvora:sim:sampleTimeUnresolved", portName(io == 0, k) + " has no sample time.");
                        return false;
                    }
                    std::pair<double, double> r{p.sampleTime, p.offset};
                    if (std::find(table.begin(), table.end(), r) == table.end()) table.push_back(r);
                }
            }
            // Sorted by period, triggered pairs counted at the base period, then by offset. Ports
            // at (0.2,0), (0.1,0), (0.2,0) give the table [(0.1,0), (0.2,0)] and indices 1, 0, 1.
            std::sort(table.begin(), table.end(), [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                double ka = isTriggered(a.first, a.second) ? basePeriod : a.first;
                double kb = isTriggered(b.first, b.second) ? basePeriod : b.first;
                return ka != kb ? ka < kb : a.second < b.second;
            });
            s.stPeriod.clear();
            s.stOffset.clear();
            for (auto& r : table) {
                s.stPeriod.push_back(r.first);
                s.stOffset.push_back(r.second);
            }
            for (Port* p : allPorts()) {
                std::pair<double, double> r{p->sampleTime, p->offset};
                p->st = static_cast<int>(std::find(table.begin(), table.end(), r) - table.begin());
            }
        } else {
            // For a block-based table, entries with period -1 and an offset other than -1 take
            // input 0's time. Every port then uses entry 0.
            if (s.stPeriod.empty()) {
                error("Calvora:sim:sampleTimeUnresolved", "The block has no sample time.");
                return false;
            }
            for (size_t k = 0; k < s.stPeriod.size(); ++k)
                if (s.stPeriod[k] == -1.0 && s.stOffset[k] != -1.0) {  // inherited from the input
                    s.stPeriod[k] = in0.sampleTime;
                    s.stOffset[k] = in0.offset;
                }
            for (Port* p : allPorts()) {
                p->st = 0;
                p->sampleTime = s.stPeriod[0];
                p->offset = s.stOffset[0];
            }
        }
        // Rates: the distinct sample times, fastest first; sample time ->
        // rate index, which is also the task identifier.
        std::vector<std::pair<double, double>> rates;
        for (size_t k = 0; k < s.stPeriod.size(); ++k) {
            // A triggered pair is scheduled as (base period, 0). Negative or NaN values are
            // refused. Period 0 is accepted and runs at every step.
            double period = isTriggered(s.stPeriod[k], s.stOffset[k]) ? basePeriod : s.stPeriod[k];
            double offset = isTriggered(s.stPeriod[k], s.stOffset[k]) ? 0.0 : s.stOffset[k];
            if (period < 0 || std::isnan(period) || offset < 0 || std::isnan(offset)) {
                error("Calvora:sim:badSampleTime", "Sample time " + std::to_string(k) + " (" +
                                                       std::to_string(s.stPeriod[k]) + ", " +
                                                       std::to_string(s.stOffset[k]) + ") cannot be scheduled.");
                return false;
            }
            if (std::find(rates.begin(), rates.end(), std::make_pair(period, offset)) == rates.end())
                rates.push_back({period, offset});
        }
        // Sorted by period and then offset, so rate index 0 is the fastest. The index is also the
        // task identifier given to mdlOutputs.
        std::sort(rates.begin(), rates.end());
        s.stRate.clear();
        for (size_t k = 0; k < s.stPeriod.size(); ++k) {
            double period = isTriggered(s.stPeriod[k], s.stOffset[k]) ? basePeriod : s.stPeriod[k];
            double offset = isTriggered(s.stPeriod[k], s.stOffset[k]) ? 0.0 : s.stOffset[k];
            s.stRate.push_back(static_cast<int>(std::find(rates.begin(), rates.end(), std::make_pair(period, offset)) -
                                                rates.begin()));
        }
        // The base step is the fgcd of every positive period and offset. For rates (0.1, 0) and
        // (0.25, 0.05) it is about 0.05, which gives ticks 2 and 5 and offset ticks 0 and 1. When
        // no positive value exists, the base period or 1 is used.
        double base = 0;
        for (auto& r : rates)
            for (double v : {r.first, r.second})
                if (v > 0) base = base > 0 ? fgcd(base, v) : v;
        if (base <= 0) base = basePeriod > 0 ? basePeriod : 1.0;
        std::vector<Rate> scheduled;
        for (auto& r : rates) {
            Rate rate;
            rate.period = r.first;
            rate.offset = r.second;
            rate.ticks = r.first > 0 ? std::llround(r.first / base) : 1;
            rate.offsetTicks = std::llround(r.second / base);
            // Each period must be a whole number of steps within 1e-9 of itself. For period 0 the
            // check compares the base with itself. For example, periods 1e-10 and 1 give fgcd 1,
            // since 1e-10 is below its tolerance; 1e-10 then rounds to 0 ticks, and the message
            // gives the 1e-9 cause.
            if (rate.ticks < 1 || std::fabs(double(rate.ticks) * base - std::max(r.first, base)) > 1e-9 * r.first ||
                rate.ticks > (int64_t(1) << 40)) {
                // The periods, and the cause when one is 1e-9 of another or
                // less: a step that short is taken for no step at all.
                std::string periods;
                double shortest = 0, longest = 0;
                for (size_t k = 0; k < rates.size(); ++k) {
                    periods += (k == 0 ? "" : k + 1 == rates.size() ? " and " : ", ") + numberText(rates[k].first);
                    if (rates[k].first > 0) {
                        shortest = shortest > 0 ? std::min(shortest, rates[k].first) : rates[k].first;
                        longest = std::max(longest, rates[k].first);
                    }
                }
                error("Calvora:sim:badSampleTime",
                      "The sample times have no common step the simulator can use: periods " + periods +
                          (shortest > 0 && shortest <= 1e-9 * longest
                               ? ", the shortest 1e-9 of the longest or less."
                               : "; each period must be a whole number of steps, 2^40 at most."));
                return false;
            }
            scheduled.push_back(rate);
        }
        // multiRate holds when the ports map to more than one rate. A block-based block never has
        // it, since all its ports use entry 0.
        int firstPortRate = -1;
        s.multiRate = false;
        for (Port* p : allPorts()) {
            int r = s.stRate[static_cast<size_t>(p->st)];
            if (firstPortRate < 0) firstPortRate = r;
            if (r != firstPortRate) s.multiRate = true;
        }
        // The rates are handed over in index order, so scheduler rate k matches stRate values.
        s.scheduler.configure(std::move(scheduled), s.tasking);
        s.ratesResolved = true;
        return true;
    }

    // Pointers into inputs and outputs. They hold only while those vectors are not resized.
    std::vector<Port*> allPorts() {
        std::vector<Port*> v;
        for (Port& p : s.inputs) v.push_back(&p);
        for (Port& p : s.outputs) v.push_back(&p);
        return v;
    }

    // ---- Storage ----------------------------------------------------------------------
    bool allocatePorts() {
        // Buffers are sized for the maximum dimensions, zeroed, and start with current equal to
        // the maximum. Complex ports double elementBytes: width 6 of an 8-byte complex type takes
        // 96 bytes. A refused reservation stops setup and is reported by reserveStorage.
        for (int io = 0; io < 2; ++io) {
            std::vector<Port>& ports = io == 0 ? s.inputs : s.outputs;
            for (size_t k = 0; k < ports.size(); ++k) {
                Port* p = &ports[k];
                p->elementBytes = s.typeBytes(p->dataType) * (p->complexity == 1 ? 2 : 1);
                const size_t bytes = static_cast<size_t>(p->width) * static_cast<size_t>(p->elementBytes);
                if (!s.reserveStorage(bytes, std::string(io == 0 ? "input " : "output ") + std::to_string(k + 1) +
                                                 " of " + detail::dimsText(p->dims)))
                    return false;
                p->buffer.assign(bytes, 0);
                p->current = p->dims;
            }
        }
        s.portsAllocated = true;
        // One reference slot and one copy slot per input, read by inputsKept and writeInput.
        reference.assign(s.inputs.size(), nullptr);
        written.assign(s.inputs.size(), {});
        // Fed inputs must take their frames as they are.
        for (int p : fedPorts) {
            const Port& port = s.inputs[static_cast<size_t>(p)];
            const Signal& f = feeds[static_cast<size_t>(p)].frames.front();
            if (port.dataType != typeIdOf(f.type) || (port.complexity == 1) != f.complex) {
                error("Calvora:sim:inputMismatch", portName(true, static_cast<size_t>(p)) +
                                                       " settled on another data type or complexity than its signal.");
                return false;
            }
        }
        return true;
    }

    bool allocateWorkVectors() {
        // Runs after mdlSetWorkWidths, where the block declares its work vectors. Each vector gets
        // width × type bytes, times 2 when complex, zeroed and counted against the memory limit.
        for (auto& w : s.dwork) {
            int bytes = s.typeBytes(w.dataType);
            if (bytes == 0) {
                error("Calvora:sim:badDataType", "Work vector '" + w.name + "' has an unknown data type.");
                return false;
            }
            const size_t total = static_cast<size_t>(w.width) * static_cast<size_t>(bytes) * (w.complexity == 1 ? 2 : 1);
            if (!s.reserveStorage(total, "work vector '" + w.name + "'")) return false;
            w.data.assign(total, 0);
        }
        s.dworkAllocated = true;
        // Every declared run-time parameter must have been registered by now.
        for (size_t k = 0; k < s.rtp.size(); ++k)
            if (!s.rtp[k].defined) {
                error("Calvora:sim:runTimeParamUnregistered",
                      "Run-time parameter " + std::to_string(k) + " was declared but not registered.");
                return false;
            }
        return true;
    }

    // ---- Steps ------------------------------------------------------------------------------
    int portRate(const Port& p) const { return s.stRate[static_cast<size_t>(p.st)]; }

    // The frames of the inputs that hit at `tick`; false, with the error,
    // when a frame does not fit its port.
    bool feed(int64_t tick) {
        // next advances even for a frame that is then refused, and the refusal stops the run in
        // stepSequence. reference points at the stored frame for the overwrite check.
        for (int p : fedPorts) {
            Port& port = s.inputs[static_cast<size_t>(p)];
            if (!s.scheduler.hits(portRate(port), tick)) continue;
            InputFeed& f = feeds[static_cast<size_t>(p)];
            const Signal& frame = f.frames[f.next % f.frames.size()];
            ++f.next;
            if (!fits(port, frame)) {
                error("Calvora:sim:frameSizeMismatch",
                      portName(true, static_cast<size_t>(p)) + " of " + s.blockName() + " is " +
                          detail::dimsText(port.dims) + " but its frame at step " + std::to_string(tick + 1) +
                          " is " + detail::dimsText(frame.dims) + "; the block did not declare the port variable-size.");
                return false;
            }
            write(port, frame);
            reference[static_cast<size_t>(p)] = &frame.bytes;
        }
        return true;
    }

    // A frame fits a variable-size port when no dimension passes the
    // port's, and any other port when it has the port's dimensions.
    static bool fits(const Port& port, const Signal& frame) {
        // A fixed-size port needs the same dimensions, ignoring trailing ones. For a variable-size
        // port [4 3], the frame [2 3] fits, while [5 1] and [4 3 2] do not, since dimensions past
        // the port's rank count as 1.
        if (port.dimsMode != 1) return normalized(frame.dims) == normalized(port.dims);
        std::vector<int> d = frame.dims;
        d.resize(std::max(d.size(), port.dims.size()), 1);
        for (size_t k = 0; k < d.size(); ++k)
            if (d[k] > (k < port.dims.size() ? port.dims[k] : 1)) return false;
        return true;
    }

    // An input the block declared not overwritable still holds what was
    // written into it.
    bool inputsKept(const TaskCall& c) {
        if (!inputCheck) return true;
        for (size_t p = 0; p < s.inputs.size(); ++p) {
            const Port& port = s.inputs[p];
            const std::vector<uint8_t>* ref = reference[p];
            // Only inputs declared not overwritable (0) that have had something written are
            // checked. The compare covers the shorter of the reference and the buffer, so a
            // smaller variable-size frame checks only its own bytes.
            if (port.overwritable != 0 || !ref) continue;
            const size_t n = std::min(ref->size(), port.buffer.size());
            if (n > 0 && std::memcmp(port.buffer.data(), ref->data(), n) != 0) {
                error("Calvora:sim:inputOverwritten", s.blockName() + " wrote into " + portName(true, p) +
                                                          ", which it declared not overwritable, at step " +
                                                          std::to_string(c.tick + 1) + ".");
                return false;
            }
        }
        return true;
    }

    void write(Port& port, const Signal& frame) {
        // Bytes past the frame keep whatever the buffer held.
        const size_t n = std::min(frame.bytes.size(), port.buffer.size());
        if (n > 0) std::memcpy(port.buffer.data(), frame.bytes.data(), n);  // an empty frame may have no data
        // A one-dimensional port records the element count: frame [3 1] into port [5] gives
        // current [3]. Other ports take the frame's dimensions padded or cut to the port's rank.
        if (port.dims.size() == 1) {
            port.current.assign(1, static_cast<int>(frame.elementCount()));
            return;
        }
        std::vector<int> d = frame.dims;
        d.resize(port.dims.size(), 1);
        port.current = d;
    }

    void followSizes() {
        // Only when signalSizesComputeType is 0 do outputs follow inputs. Each output's current
        // size is its input's, clamped to the output's maximum: input [5 2] into output maximum [4
        // 2] gives [4 2].
        if (s.signalSizesComputeType != 0) return;
        for (auto& sd : s.sameDims) {
            Port& in = s.inputs[static_cast<size_t>(sd.in)];
            Port& out = s.outputs[static_cast<size_t>(sd.out)];
            std::vector<int> d = in.current;
            d.resize(out.dims.size(), 1);
            for (size_t k = 0; k < d.size(); ++k) d[k] = std::min(d[k], out.dims[k]);
            out.current = d;
        }
    }

    bool runCall(const TaskCall& c) {
        // The scheduler is told of the call before mdlOutputs runs. A failed callback, or a
        // changed read-only input, fails the call before the observer or capture.
        s.scheduler.begin(c);
        ++outputCalls;
        if (!invoke(nullptr, [&] { cb.outputs(&s, c.tid); }) || !inputsKept(c)) return false;
        if (observer) observer(c);
        if (capture || sink) captureOutputs(c);
        return true;
    }

    void captureOutputs(const TaskCall& c) {
        for (size_t p = 0; p < s.outputs.size(); ++p) {
            int r = portRate(s.outputs[p]);
            // With single tasking, every output whose rate hits at the tick is recorded. Otherwise
            // only the outputs of the call's own task, hitting at its release tick, are recorded.
            // The release tick is stored as the hit's tick.
            bool hit = s.scheduler.tasking() == Tasking::Single ? s.scheduler.hits(r, c.tick)
                                                                : r == c.tid && s.scheduler.hits(r, c.release);
            if (hit) (sink ? held : captured).push_back({c.release, static_cast<int>(p), read(s.outputs[p])});
        }
    }

    TypeSpec specOf(int dtype) const {
        // A registered fixed type is described by sign, word length and fraction length only.
        if (const detail::FixedType* f = s.fixedType(dtype))
            return TypeSpec::fixedPoint(f->isSigned, f->wordLength, f->fracLength);
        return TypeSpec::builtIn(dtype);
    }

    Signal read(const Port& port) const {
        Signal sig;
        sig.type = specOf(port.dataType);
        sig.complex = port.complexity == 1;
        sig.dims = port.current;
        // A one-dimensional port reads as a column: current [3] of an 8-byte real type gives dims
        // [3 1] and 24 bytes. The byte count is capped at the buffer size.
        if (sig.dims.size() == 1) sig.dims.push_back(1);
        size_t n = std::min(sig.elementCount() * static_cast<size_t>(port.elementBytes), port.buffer.size());
        sig.bytes.assign(port.buffer.begin(), port.buffer.begin() + static_cast<std::ptrdiff_t>(n));
        return sig;
    }

    PortView view(const Port& p) const {
        PortView v;
        v.dataType = p.dataType;
        v.complexity = p.complexity;
        v.frame = p.frame;
        v.dimsMode = p.dimsMode;
        v.dims = p.dims;
        v.currentDims = p.current;
        v.width = p.width;
        v.elementBytes = p.elementBytes;
        // Gives the caller a writable pointer to the live buffer, null when it is empty. rate is
        // -1 until rates are resolved.
        v.data = p.buffer.empty() ? nullptr : const_cast<uint8_t*>(p.buffer.data());
        v.bytes = p.buffer.size();
        v.sampleTime = p.sampleTime;
        v.offset = p.offset;
        v.sampleTimeIndex = p.st;
        v.rate = p.st >= 0 && p.st < static_cast<int>(s.stRate.size()) ? s.stRate[static_cast<size_t>(p.st)] : -1;
        return v;
    }
};

// ---- Block --------------------------------------------------------------------------------
Block::Block(State* s) : s_(s) {}

// Runs mdlTerminate if setup passed work widths and nothing terminated the block yet, and releases
// its kdCalloc blocks.
Block::~Block() {
    s_->runTerminate();
    delete s_;
}

std::unique_ptr<Block> Block::load(const std::string& module, const std::string& dir) {
    // s.frame must point at the state's frame before any callback, so that services account
    // storage to it.
    std::shared_ptr<Module> m = Module::load(module, dir);
    auto* st = new State();
    st->module = m;
    st->s.name = m->name();
    st->s.frame = &st->frame;
    Callbacks& cb = st->cb;
    resolve(*m, "mdlInitializeSizes", cb.initializeSizes);
    resolve(*m, "mdlCheckParameters", cb.checkParameters);
    resolve(*m, "mdlInitializeSampleTimes", cb.initializeSampleTimes);
    resolve(*m, "mdlSetInputPortDimensionInfo", cb.setInputDims);
    resolve(*m, "mdlSetOutputPortDimensionInfo", cb.setOutputDims);
    resolve(*m, "mdlSetInputPortNumberOfDimensions", cb.setInputNumDims);
    resolve(*m, "mdlSetDefaultPortDimensionInfo", cb.setDefaultDims);
    resolve(*m, "mdlSetInputPortFrameData", cb.setInputFrame);
    resolve(*m, "mdlSetInputPortComplexSignal", cb.setInputComplex);
    resolve(*m, "mdlSetOutputPortComplexSignal", cb.setOutputComplex);
    resolve(*m, "mdlSetInputPortDataType", cb.setInputDataType);
    resolve(*m, "mdlSetOutputPortDataType", cb.setOutputDataType);
    resolve(*m, "mdlSetDefaultPortDataTypes", cb.setDefaultDataTypes);
    resolve(*m, "mdlSetInputPortSampleTime", cb.setInputSampleTime);
    resolve(*m, "mdlSetOutputPortSampleTime", cb.setOutputSampleTime);
    resolve(*m, "mdlSetWorkWidths", cb.setWorkWidths);
    resolve(*m, "mdlInitializeConditions", cb.initializeConditions);
    resolve(*m, "mdlStart", cb.start);
    resolve(*m, "mdlOutputs", cb.outputs);
    resolve(*m, "mdlTerminate", cb.terminate);
    resolve(*m, "mdlQGW", cb.qgw);
    resolve(*m, "mdlQGWCG", cb.qgwcg);
    // A module without mdlInitializeSizes, or without mdlOutputs, is not a block. When both are
    // missing, mdlInitializeSizes is named.
    if (!cb.initializeSizes || !cb.outputs) {
        const char* missing = cb.initializeSizes ? "mdlOutputs" : "mdlInitializeSizes";
        delete st;
        throw LoadError("module '" + module + "' is not a block: it has no " + missing + " callback");
    }
    return std::unique_ptr<Block>(new Block(st));
}

// A const Block still hands out the mutable adaptor.
sysobj::SysObjAdaptorSFun* Block::handle() const { return &s_->s; }

// ---- Configuration -------------------------------------------------------------------------
void Block::setDialogParams(std::vector<Array> params) {
    s_->s.params = std::move(params);
    // Every parameter starts tunable.
    s_->s.tunable.assign(s_->s.params.size(), true);
}
void Block::setOrder(Order order) { s_->order = order; }
void Block::setTasking(Tasking tasking) { s_->s.tasking = tasking; }
void Block::setBasePeriod(double period) { s_->basePeriod = period; }
void Block::setTriggered(bool on) { s_->s.triggered = on; }
void Block::offerInput(int port, const PortOffer& offer) {
    // Negative ports are ignored. Offering a port again replaces its earlier offer.
    if (port < 0) return;
    size_t k = static_cast<size_t>(port);
    if (s_->inOffers.size() <= k) {
        s_->inOffers.resize(k + 1);
        s_->inOffered.resize(k + 1, false);
    }
    s_->inOffers[k] = offer;
    s_->inOffered[k] = true;
}
void Block::offerOutput(int port, const PortOffer& offer) {
    if (port < 0) return;
    size_t k = static_cast<size_t>(port);
    if (s_->outOffers.size() <= k) {
        s_->outOffers.resize(k + 1);
        s_->outOffered.resize(k + 1, false);
    }
    s_->outOffers[k] = offer;
    s_->outOffered[k] = true;
}
void Block::setInputFrames(int port, std::vector<Signal> frames, bool frameBased) {
    // All frames must share complexity and data type, with sign, word length and fraction length
    // compared for fixed point.
    if (port < 0 || frames.empty()) throw std::invalid_argument("an input needs at least one frame");
    PortOffer o;
    size_t ndims = 0;
    for (const Signal& f : frames) {
        if (f.complex != frames[0].complex || f.type.fixed != frames[0].type.fixed ||
            f.type.builtin != frames[0].type.builtin ||
            (f.type.fixed && (f.type.isSigned != frames[0].type.isSigned ||
                              f.type.wordLength != frames[0].type.wordLength ||
                              f.type.fracLength != frames[0].type.fracLength)))
            throw std::invalid_argument("the frames of an input differ in data type or complexity");
        ndims = std::max(ndims, normalized(f.dims).size());
    }
    // The rank is that of the largest frame after dropping trailing ones, but at least 2. Each
    // offered dimension is the maximum over the frames: [3 1] and [2 4] give [3 4] with mode 1,
    // since the sizes differ.
    ndims = std::max<size_t>(ndims, 2);
    o.dims.assign(ndims, 0);
    bool varies = false;
    for (const Signal& f : frames) {
        std::vector<int> d = f.dims;
        d.resize(ndims, 1);
        for (size_t k = 0; k < ndims; ++k) o.dims[k] = std::max(o.dims[k], d[k]);
        std::vector<int> first = frames[0].dims;
        first.resize(ndims, 1);
        varies = varies || d != first;
    }
    o.dimsMode = varies ? 1 : 0;
    o.frame = frameBased ? 1 : 0;
    o.complexity = frames[0].complex ? 1 : 0;
    o.typed = true;
    o.type = frames[0].type;
    offerInput(port, o);
    if (s_->feeds.size() <= static_cast<size_t>(port)) s_->feeds.resize(static_cast<size_t>(port) + 1);
    s_->feeds[static_cast<size_t>(port)].frames = std::move(frames);
    // The feed starts again at frame 0. Any reference into the replaced frames is cleared so the
    // overwrite check does not read them.
    s_->feeds[static_cast<size_t>(port)].next = 0;
    if (static_cast<size_t>(port) < s_->reference.size()) s_->reference[static_cast<size_t>(port)] = nullptr;
}
void Block::setSimMode(int mode) { s_->s.simMode = mode; }
void Block::setMinMaxOverflowLogging(int mode) { s_->s.minMaxLogging = mode; }
void Block::setConnected(bool input, int port, bool connected) {
    // Recorded for replay after mdlInitializeSizes, and applied now if the port already exists.
    s_->connections.push_back({{input, port}, connected});
    if (Port* p = s_->s.port(input, port)) p->connected = connected;
}
void Block::injectFailure(const std::string& service, int occurrence) {
    // Occurrences below 1 count as 1.
    s_->s.injections[service] = std::max(occurrence, 1);
}
int Block::registerSlopeBiasType(bool isSigned, int wordLength, double slope, double bias) {
    // Word length, sign, slope and bias are set; fraction length keeps its default of 0.
    detail::FixedType t;
    t.isSigned = isSigned;
    t.wordLength = wordLength;
    t.slopeBias = true;
    t.slope = slope;
    t.bias = bias;
    return s_->s.registerFixed(t);
}
int Block::typeId(const TypeSpec& t) { return s_->typeIdOf(t); }

// ---- Sequence ---------------------------------------------------------------------------------
// The requests run through guarded(): memory that the host cannot get for a
// block (its buffers, or what its callbacks ask for outside them) stops the
// run with "Calvora:nomem" instead of ending the process.
template <typename F>
bool Block::State::guarded(F&& f) {
    // Only out-of-memory is turned into an error and a stop, which makes the request return false.
    // Other exceptions leave guarded as they are.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        error("Calvora:nomem", "Out of memory: " + s.blockName() + " needs more memory than the host could get.");
        return stop();
    }
}

bool Block::setup() {
    return s_->guarded([&] { return s_->setupSequence(); });
}

bool Block::State::setupSequence() {
    State& st = *this;
    st.beginRequest();
    // A failed setup leaves the phase Stopped, so setup runs at most once per Block.
    if (st.phase != State::Phase::Loaded) {
        st.error("Calvora:sim:badRequest", "The block was set up already.");
        return false;
    }
    SysObjAdaptorSFun& s = st.s;
    // Tunability is resized to match params, each entry tunable.
    if (s.tunable.size() != s.params.size()) s.tunable.assign(s.params.size(), true);
    if (!st.invoke("mdlInitializeSizes", [&] { st.cb.initializeSizes(&s); })) return st.stop();
    // Ports only exist after mdlInitializeSizes, so recorded connections are applied now, in
    // order.
    for (const auto& c : st.connections)
        if (Port* p = s.port(c.first.first, c.first.second)) p->connected = c.second;
    if (st.cb.checkParameters && !st.invoke("mdlCheckParameters", [&] { st.cb.checkParameters(&s); }))
        return st.stop();
    st.fedPorts.clear();
    for (size_t p = 0; p < st.feeds.size(); ++p)
        if (!st.feeds[p].frames.empty()) st.fedPorts.push_back(static_cast<int>(p));
    // Must run before propagate, which reads the offers it changes.
    st.offerFirstSizes();
    if (!st.propagate()) return st.stop();
    // mdlInitializeSampleTimes runs after propagation, so a port-based block sees the port times
    // sampleTimes set.
    if (st.cb.initializeSampleTimes && !st.invoke("mdlInitializeSampleTimes", [&] { st.cb.initializeSampleTimes(&s); }))
        return st.stop();
    if (!st.resolveRates()) return st.stop();
    // From here on, the services may no longer change the ports' attributes.
    s.propagating = false;
    if (!st.allocatePorts()) return st.stop();
    // Set before mdlSetWorkWidths, so a failure there or later still gets mdlTerminate through
    // stop().
    st.widthsRan = true;
    if (st.cb.setWorkWidths && !st.invoke("mdlSetWorkWidths", [&] { st.cb.setWorkWidths(&s); })) return st.stop();
    if (!st.allocateWorkVectors()) return st.stop();
    if (st.cb.initializeConditions &&
        !st.invoke("mdlInitializeConditions", [&] { st.cb.initializeConditions(&s); }))
        return st.stop();
    if (st.cb.start && !st.invoke("mdlStart", [&] { st.cb.start(&s); })) return st.stop();
    st.phase = State::Phase::Running;
    return true;
}

bool Block::step(int64_t ticks) {
    return s_->guarded([&] { return s_->stepSequence(ticks); });
}

bool Block::State::stepSequence(int64_t ticks) {
    State& st = *this;
    st.beginRequest();
    if (st.phase != State::Phase::Running) {
        st.error("Calvora:sim:notRunning", "The block is not running.");
        return false;
    }
    // ticks of 0 or less run nothing and succeed. Each tick feeds inputs, updates followed sizes,
    // collects the due task calls and runs them in order.
    for (int64_t i = 0; i < ticks; ++i) {
        const int64_t tick = st.nextTick++;
        // A frame refused here stops the run before anything of this tick.
        if (!st.fedPorts.empty() && !st.feed(tick)) return st.stop();
        if (!st.s.sameDims.empty()) st.followSizes();
        st.calls.clear();
        st.s.scheduler.advance(tick, st.calls);
        for (const TaskCall& c : st.calls)
            if (!st.runCall(c)) return st.stop();
        // Hits before the earliest task still waiting are final.
        if (st.sink && !st.releaseHits(std::min(tick + 1, st.s.scheduler.earliestPending()))) return st.stop();
    }
    return true;
}

void Block::flushPending() {
    s_->guarded([&] {
        s_->flushSequence();
        return true;
    });
}

void Block::State::flushSequence() {
    State& st = *this;
    // Outside Running nothing is flushed. The calls the scheduler still holds run, then every held
    // hit goes to the sink.
    if (st.phase != State::Phase::Running) return;
    st.calls.clear();
    st.s.scheduler.flush(st.calls);
    for (const TaskCall& c : st.calls)
        if (!st.runCall(c)) {
            st.stop();
            return;
        }
    if (st.sink && !st.releaseHits(INT64_MAX)) st.stop();
}

bool Block::reset() {
    State& st = *s_;
    st.beginRequest();
    // Only mdlInitializeConditions runs again. Ticks, feeds and buffers stay as they were unless
    // the callback changes them.
    if (st.phase != State::Phase::Running) {
        st.error("Calvora:sim:notRunning", "The block is not running.");
        return false;
    }
    if (st.cb.initializeConditions &&
        !st.invoke("mdlInitializeConditions", [&] { st.cb.initializeConditions(&st.s); }))
        return st.stop();
    return true;
}

bool Block::setDialogParam(int i, Array value) {
    State& st = *s_;
    SysObjAdaptorSFun& s = st.s;
    st.beginRequest();
    // Before setup, the value is only stored, growing the list as needed; a negative index is
    // refused without a report.
    if (st.phase == State::Phase::Loaded) {
        if (i < 0) return false;
        if (s.params.size() <= static_cast<size_t>(i)) {
            s.params.resize(static_cast<size_t>(i) + 1);
            s.tunable.resize(static_cast<size_t>(i) + 1, true);
        }
        s.params[static_cast<size_t>(i)] = std::move(value);
        return true;
    }
    if (st.phase != State::Phase::Running) {
        st.error("Calvora:sim:notRunning", "The block is not running.");
        return false;
    }
    if (i < 0 || i >= static_cast<int>(s.params.size()) || !value) {
        st.error("Calvora:sim:badParameter", "There is no dialog parameter " + std::to_string(i) + ".");
        return false;
    }
    const size_t k = static_cast<size_t>(i);
    if (!s.tunable[k]) {
        st.error("Calvora:sim:paramNotTunable", "Dialog parameter " + std::to_string(i) + " is not tunable.");
        return false;
    }
    // Tuning may change values but not the element count: a parameter of 3 elements cannot take 4.
    if (vxGetNumberOfElements(value.get()) != vxGetNumberOfElements(s.params[k].get())) {
        st.error("Calvora:sim:tunableSizeChange",
                 "Dialog parameter " + std::to_string(i) + " cannot change its number of elements while running.");
        return false;
    }
    // The new value is swapped in before mdlCheckParameters, which checks it in place. A refusal
    // swaps the old value back and reconverts, so parameters and run-time parameters again match
    // it.
    std::swap(s.params[k], value);
    bool ok = !st.cb.checkParameters || st.invoke("mdlCheckParameters", [&] { st.cb.checkParameters(&s); });
    if (ok) ok = st.invoke(nullptr, [&] { detail::reconvertDialogParam(&s, i); });
    if (!ok) {
        std::swap(s.params[k], value);
        detail::reconvertDialogParam(&s, i);
    }
    return ok;
}

bool Block::generateCode(void* qgwBlk) {
    State& st = *s_;
    st.beginRequest();
    // Code generation needs work widths, no termination yet, the callback, and the block's
    // codeGenByCallback setting.
    if (!st.widthsRan || st.terminated || !st.cb.qgwcg || !st.s.codeGenByCallback) {
        st.error("Calvora:sim:noCodeGeneration",
                 "The block does not generate code through mdlQGWCG now (it needs work widths, the callback and "
                 "ssSetQGWCG(S, 1)).");
        return false;
    }
    return st.invoke("mdlQGWCG", [&] { st.cb.qgwcg(&st.s, qgwBlk); });
}

bool Block::runQGW() {
    State& st = *s_;
    st.beginRequest();
    if (!st.widthsRan || st.terminated || !st.cb.qgw) {
        st.error("Calvora:sim:noCodeGeneration", "The block has no mdlQGW to run now.");
        return false;
    }
    return st.invoke("mdlQGW", [&] { st.cb.qgw(&st.s); });
}

void Block::terminate() {
    State& st = *s_;
    st.beginRequest();
    // Held hits go to the sink before mdlTerminate, and the phase becomes Terminated from any
    // phase.
    if (st.sink) st.releaseHits(INT64_MAX);
    st.runTerminate();
    st.phase = State::Phase::Terminated;
}

// Runs fn as a callback would: this block current, its frame pushed, exceptions reported, and the
// call logged.
bool Block::runInContext(const std::function<void(sysobj::SysObjAdaptorSFun*)>& fn) {
    State& st = *s_;
    st.beginRequest();
    return st.invoke("runInContext", [&] { fn(&st.s); });
}

// ---- Inspection -----------------------------------------------------------------------------------
const std::vector<Report>& Block::reports() const { return s_->s.reports; }
bool Block::stopped() const { return s_->phase == State::Phase::Stopped; }
bool Block::running() const { return s_->phase == State::Phase::Running; }
const std::vector<std::string>& Block::callLog() const { return s_->callLog; }
int64_t Block::outputCalls() const { return s_->outputCalls; }
int Block::numInputs() const { return static_cast<int>(s_->s.inputs.size()); }
int Block::numOutputs() const { return static_cast<int>(s_->s.outputs.size()); }
// An index the block does not have gives an empty PortView.
PortView Block::inputPort(int port) const {
    const Port* p = s_->s.input(port);
    return p ? s_->view(*p) : PortView();
}
PortView Block::outputPort(int port) const {
    const Port* p = s_->s.output(port);
    return p ? s_->view(*p) : PortView();
}
Signal Block::readInput(int port) const {
    const Port* p = s_->s.input(port);
    return p ? s_->read(*p) : Signal();
}
Signal Block::readOutput(int port) const {
    const Port* p = s_->s.output(port);
    return p ? s_->read(*p) : Signal();
}
// Refusals throw instead of becoming reports. The frame's bytes are kept as a copy, so the
// overwrite check compares against what was written.
void Block::writeInput(int port, const Signal& frame) {
    Port* p = s_->s.input(port);
    if (!p || !s_->s.portsAllocated) throw std::invalid_argument("input port " + std::to_string(port) + " has no buffer");
    if (p->dataType != s_->typeIdOf(frame.type) || (p->complexity == 1) != frame.complex)
        throw std::invalid_argument("the frame's data type or complexity differs from input port " +
                                    std::to_string(port));
    if (!State::fits(*p, frame))
        throw std::invalid_argument("the frame does not fit input port " + std::to_string(port) +
                                    (p->dimsMode == 1 ? "" : ", which is not variable-size"));
    s_->write(*p, frame);
    s_->written[static_cast<size_t>(port)] = frame.bytes;
    s_->reference[static_cast<size_t>(port)] = &s_->written[static_cast<size_t>(port)];
}
std::vector<WorkVectorView> Block::workVectors() const {
    std::vector<WorkVectorView> v;
    for (const auto& w : s_->s.dwork)
        v.push_back({w.name, w.dataType, w.complexity, w.width, w.usage, w.discreteState,
                     w.data.empty() ? nullptr : const_cast<uint8_t*>(w.data.data()), w.data.size()});
    return v;
}
std::vector<RunTimeParamView> Block::runTimeParams() const {
    std::vector<RunTimeParamView> v;
    for (const auto& r : s_->s.rtp)
        v.push_back({r.name, r.defined, r.dataType, r.complex, r.dims, r.numElements, r.dialogIndex,
                     r.data.empty() ? nullptr : const_cast<uint8_t*>(r.data.data()), r.data.size()});
    return v;
}
const std::vector<Setting>& Block::settings() const { return s_->s.settings; }
std::string Block::setting(const std::string& call) const {
    const auto& v = s_->s.settings;
    // Searched from the end, so the latest setting for the call wins; "" when there is none.
    for (size_t k = v.size(); k-- > 0;)
        if (v[k].call == call) return v[k].args;
    return "";
}
const std::vector<QGWWrite>& Block::qgwWrites() const { return s_->s.qgwWrites; }
const std::vector<RoleLogRecord>& Block::logRecords() const { return s_->s.logRecords; }
const Scheduler& Block::scheduler() const { return s_->s.scheduler; }
int64_t Block::nextTick() const { return s_->nextTick; }
void* Block::userData() const { return s_->s.userData; }
void Block::setCapture(bool on) { s_->capture = on; }
void Block::setInputCheck(bool on) { s_->inputCheck = on; }
// Hands over everything captured and empties the store, sorted by tick and then port.
std::vector<CapturedOutput> Block::takeCaptured() {
    std::vector<CapturedOutput> v;
    v.swap(s_->captured);
    std::stable_sort(v.begin(), v.end(), [](const CapturedOutput& a, const CapturedOutput& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.port < b.port;
    });
    return v;
}
void Block::setOutputSink(OutputSink sink) {
    s_->sink = std::move(sink);
    // Clearing the sink moves held hits back into captured. Setting a sink leaves captured as it
    // is.
    if (!s_->sink) {
        // Hits still held go back to the captured ones.
        for (auto& h : s_->held) s_->captured.push_back(std::move(h));
        s_->held.clear();
    }
}
void Block::setCallObserver(std::function<void(const TaskCall&)> fn) { s_->observer = std::move(fn); }

}  // namespace sim
}  // namespace host
