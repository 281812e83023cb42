// The block simulator (host::sim): loads a block module, drives its callbacks
// in the simulator's order and offers a test API over its ports, work
// vectors, run-time parameters, reports and schedule.
//
// Order of a run (Block::setup, then step):
//   mdlInitializeSizes; mdlCheckParameters; propagation (input-first or
//   output-first: dimensions, dimensions modes, frame data, complexity, data
//   types of the offered ports, then the default callbacks for what is still
//   open, an open input complexity offered as real through
//   mdlSetInputPortComplexSignal, then port sample times; a port must end
//   with what was offered to it); mdlInitializeSampleTimes; port buffers;
//   mdlSetWorkWidths, then work-vector storage; mdlInitializeConditions;
//   mdlStart; mdlOutputs per hit; mdlTerminate.
// A failing service or a set error status stops the sequence when the
// callback returns. The simulator holds the block to what it declared of
// its ports: sizes (a fixed-size port takes frames of its dimensions only),
// at most two dimensions unless allowed, inputs not overwritten unless
// allowed; and to the call memory limit with everything it holds, where
// "Calvora:nomem" stops it. Once mdlSetWorkWidths ran, mdlTerminate runs exactly
// once (at the stop, at terminate() or when the Block is destroyed). An
// exception leaving a callback is caught and becomes the block's error.
//
// Schedule: every rate is an integer multiple of the base step (the greatest
// common divisor of the periods and offsets); rate (k, o) hits at tick n when
// n >= o and (n - o) mod k = 0. Tasks are the distinct rates, fastest first
// (task id = rate index = sample-time index). Single-tasking: one
// mdlOutputs(S, 0) per tick with a hit. Eager: mdlOutputs(S, tid) for every
// task with a hit, fastest first. Deadline: the fastest task runs at its
// hits; a slower task released at tick r runs at tick r + k - 1, after the
// faster tasks of that tick, just before its next hit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_services.h"
#include "host_harness.h"
#include "msg_id.h"

namespace host {
namespace sim {

enum class Tasking { Single, Eager, Deadline };
enum class Order { InputFirst, OutputFirst };

// A data type by its attributes: a built-in identifier (0-8) or a binary-point
// fixed-point type (registered with the block when used).
struct TypeSpec {
    int builtin = 0;
    bool fixed = false;
    bool isSigned = true;
    int wordLength = 0;
    int fracLength = 0;

    static TypeSpec builtIn(int id) {
        TypeSpec t;
        t.builtin = id;
        return t;
    }
    static TypeSpec fixedPoint(bool isSigned, int wordLength, int fracLength) {
        TypeSpec t;
        t.fixed = true;
        t.isSigned = isSigned;
        t.wordLength = wordLength;
        t.fracLength = fracLength;
        return t;
    }
};
// Bytes of one real element: the built-in sizes; fixed point in 1, 2, 4, 8
// or 16 bytes by word length (two's complement, sign- or zero-extended).
HOST_API int typeSize(const TypeSpec& t);

// One frame of a signal: elements in the type's container, column-major,
// complex as (real, imaginary) pairs.
struct Signal {
    TypeSpec type;
    bool complex = false;
    std::vector<int> dims;
    std::vector<uint8_t> bytes;

    size_t elementCount() const {
        size_t n = 1;
        for (int d : dims) n *= static_cast<size_t>(d);
        return n;
    }
};

// Signal literals of the runner and the tests: any array literal
// (host_harness.h) of a numeric or logical class (logical is boolean);
// fixed(SIGNED, WL, FL, STORED) with STORED the stored integers (whole
// doubles, or int64(...)/uint64(...) for exact values beyond 2^53); a cell
// {f1, f2, ...} of such frames, one per hit. An @file reference to a text
// file stands for the file's text wherever it appears (a cell of frames, a
// frame, a part of one), as in parseLiteral. A whole input whose literal is
// a cell value (frames(L, n)), or a fixed(...) whose STORED is one, gives one
// frame per element. Throws std::invalid_argument with a one-line reason.
HOST_API std::vector<Signal> parseSignalLiteral(const std::string& text);
// The literal of one frame: the array notation for built-in types (boolean
// as logical), fixed(...) for fixed point.
HOST_API std::string formatSignal(const Signal& s);
HOST_API Signal signalFromArray(const vxArray* a);  // numeric or logical arrays

// What the engine offers a port during propagation. Unset fields stay open.
struct PortOffer {
    std::vector<int> dims;     // empty: not offered
    int dimsMode = -1;
    int frame = -1;
    int complexity = -1;
    bool typed = false;
    TypeSpec type;
    bool timed = false;        // offers sampleTime, offset
    double sampleTime = -1.0;
    double offset = 0.0;
};

// A report of the block: an error (it set the error status) or a notice
// (warnings raised in callbacks, leftover kdCalloc blocks).
struct Report {
    std::string id;
    std::string text;
    std::vector<resource_core::MsgArg> args;
    bool error = true;
};

// A fixed-point log record as the fixed-point values publish it.
struct LogRecord {
    uint32_t c[3];
    uint32_t flag;
    double min;
    double max;
};
struct RoleLogRecord {
    std::string role;
    LogRecord record;
};

// Plain views for tests and the code-generation harness. Pointers stay valid
// until mdlTerminate; dims are the maximum ones.
struct PortView {
    int dataType = -1;
    int complexity = -1;
    int frame = -1;
    int dimsMode = -1;
    std::vector<int> dims;
    std::vector<int> currentDims;
    int width = -1;
    int elementBytes = 0;  // one element, both parts when complex
    void* data = nullptr;
    size_t bytes = 0;
    double sampleTime = -1.0;
    double offset = 0.0;
    int sampleTimeIndex = -1;
    int rate = -1;  // index into Scheduler::rates(), also the task id
};
struct WorkVectorView {
    std::string name;
    int dataType = 0;
    int complexity = 0;
    int width = 0;
    int usage = 0;
    bool discreteState = false;
    void* data = nullptr;
    size_t bytes = 0;
};
struct RunTimeParamView {
    std::string name;
    bool defined = false;
    int dataType = 0;
    bool complex = false;
    std::vector<int> dims;
    int numElements = 0;
    int dialogIndex = -1;  // the dialog parameter it was made from, or -1
    void* data = nullptr;
    size_t bytes = 0;
};
// A setting the simulator only records: the service and its arguments, "(1, 2)".
struct Setting {
    std::string call;
    std::string args;
};
// A value written by mdlQGW: the service, the name, the data type and the
// value read as a double.
struct QGWWrite {
    std::string call;
    std::string name;
    int dataType = 0;
    double value = 0;
};

struct Rate {
    double period = 0;       // 0: continuous, hits every tick
    double offset = 0;
    int64_t ticks = 1;       // k
    int64_t offsetTicks = 0; // o
};
// One mdlOutputs call: task, the tick of the task's release (its hit) and
// the tick at which the call runs (later than the release under deadline).
struct TaskCall {
    int tid = 0;
    int64_t release = 0;
    int64_t tick = 0;
};

class HOST_API Scheduler {
public:
    void configure(std::vector<Rate> rates, Tasking tasking);
    const std::vector<Rate>& rates() const { return rates_; }
    int numTasks() const { return static_cast<int>(rates_.size()); }
    Tasking tasking() const { return tasking_; }
    bool hits(int rate, int64_t tick) const {
        const Rate& r = rates_[static_cast<size_t>(rate)];
        return tick >= r.offsetTicks && (tick - r.offsetTicks) % r.ticks == 0;
    }
    // The calls to make at `tick`, in order; ticks advance one at a time.
    void advance(int64_t tick, std::vector<TaskCall>& calls);
    // The calls of released tasks still waiting for their deadline.
    void flush(std::vector<TaskCall>& calls);
    // The earliest release of a task still waiting for its deadline, or
    // INT64_MAX: no later call can hit an output before that tick.
    int64_t earliestPending() const;
    // Makes `call` the current one (the state the hit queries answer from).
    void begin(const TaskCall& call);
    // ssIsSampleHit and ssIsSpecialSampleHit, over rate indices.
    bool isSampleHit(int rate, int tid) const;
    bool isSpecialSampleHit(int outRate, int inRate, int tid) const;
    int64_t tick() const { return tick_; }
    int64_t taskTime(int tid) const { return taskTime_[static_cast<size_t>(tid)]; }

private:
    std::vector<Rate> rates_;
    Tasking tasking_ = Tasking::Single;
    std::vector<int64_t> taskTime_;
    std::vector<int64_t> pending_;  // deadline: release waiting per task, or -1
    int64_t tick_ = 0;
};

// One captured output hit.
struct CapturedOutput {
    int64_t tick = 0;  // the hit (release tick of the output's task)
    int port = 0;
    Signal value;      // at the port's current dimensions
};

// Receives output hits as the run makes them: the tick of the hit (0-based;
// the release tick of the output's task), the output port (0-based) and its
// value at the port's current dimensions. Hits come in time order (tick,
// then port): a hit is handed on once no call still to run can make an
// earlier one, which under the deadline schedule holds the faster outputs
// back until the slower task released before them has run. An exception
// thrown by the sink stops the run with the error "Calvora:sim:outputSink".
typedef std::function<void(int64_t tick, int port, const Signal& value)> OutputSink;

class HOST_API Block {
public:
    // Loads "<dir>/<module>.so" (same refusals as Module::load) and resolves
    // its callbacks; throws LoadError without mdlInitializeSizes or mdlOutputs.
    static std::unique_ptr<Block> load(const std::string& module, const std::string& dir = "");
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // ---- Configuration (before setup) ---------------------------------------------
    void setDialogParams(std::vector<Array> params);
    void setOrder(Order order);
    void setTasking(Tasking tasking);
    // The period (offset 0) offered to the inputs; 1 by default; 0 offers
    // a continuous sample time.
    void setBasePeriod(double period);
    // Offers (-1, -1) to the inputs and answers
    // ssGetPortBasedSampleTimeBlockIsTriggered true; runs at every base step.
    void setTriggered(bool on);
    void offerInput(int port, const PortOffer& offer);
    void offerOutput(int port, const PortOffer& offer);
    // One frame per hit of input `port`, cycling; offers their type,
    // complexity, dimensions and frame data (frameBased: 1, else 0). Frames
    // of differing sizes are offered as a variable-size signal of the largest
    // of each dimension to a port its block declared variable-size (or
    // inherited); any other port is offered the first frame's dimensions, and
    // a frame of another size stops the run at its step
    // ("Calvora:sim:frameSizeMismatch"). Throws std::invalid_argument when
    // the frames differ in type or complexity.
    void setInputFrames(int port, std::vector<Signal> frames, bool frameBased = false);
    void setSimMode(int mode);
    void setMinMaxOverflowLogging(int mode);
    // Whether a port is connected (ssGet*PortConnected); true by default.
    void setConnected(bool input, int port, bool connected);
    // The occurrence-th call from now of a bool-returning service (by name,
    // e.g. "ssSetNumInputPorts", or "dspParam" for a reader) fails.
    void injectFailure(const std::string& service, int occurrence = 1);
    // A registered slope-bias type (for the checks that refuse one).
    int registerSlopeBiasType(bool isSigned, int wordLength, double slope, double bias);
    int typeId(const TypeSpec& t);

    // ---- Sequence -----------------------------------------------------------------------
    // Each request clears the reports and the error status first.
    bool setup();                  // through mdlStart
    bool step(int64_t ticks = 1);  // false when an error stopped the run
    void flushPending();           // runs deadline calls still waiting
    bool reset();                  // mdlInitializeConditions again
    // Changes a dialog parameter. Before setup it is only stored; while
    // running it must be tunable and keep its element count: mdlCheckParameters
    // runs and the run-time parameters registered from it are converted
    // again; on a failure the old value stays.
    bool setDialogParam(int i, Array value);
    // mdlQGWCG(S, qgwBlk) after work widths, when the block asked for it
    // with ssSetQGWCG(S, 1); mdlQGW(S) after work widths.
    bool generateCode(void* qgwBlk);
    bool runQGW();
    void terminate();
    // Runs fn as if it were a callback of this block (reports, error status,
    // exceptions caught), for tests of the services.
    bool runInContext(const std::function<void(sysobj::SysObjAdaptorSFun*)>& fn);

    // ---- Inspection ------------------------------------------------------------------------
    sysobj::SysObjAdaptorSFun* handle() const;
    const std::vector<Report>& reports() const;
    bool stopped() const;       // an error stopped the sequence
    bool running() const;       // set up, not terminated
    // Callbacks called so far, in order, except mdlOutputs (counted apart).
    const std::vector<std::string>& callLog() const;
    int64_t outputCalls() const;
    int numInputs() const;
    int numOutputs() const;
    PortView inputPort(int port) const;
    PortView outputPort(int port) const;
    Signal readInput(int port) const;
    Signal readOutput(int port) const;   // at its current dimensions
    // Writes one frame into an input now (its type and complexity must match,
    // and its size fit the port).
    void writeInput(int port, const Signal& frame);
    std::vector<WorkVectorView> workVectors() const;
    std::vector<RunTimeParamView> runTimeParams() const;
    const std::vector<Setting>& settings() const;
    // The arguments of the last recorded call of `call`, or "" when none.
    std::string setting(const std::string& call) const;
    const std::vector<QGWWrite>& qgwWrites() const;
    const std::vector<RoleLogRecord>& logRecords() const;
    const Scheduler& scheduler() const;
    int64_t nextTick() const;
    void* userData() const;
    // Output hits are captured by default (off for speed); takeCaptured
    // hands over every hit so far, sorted by tick and port.
    void setCapture(bool on);
    std::vector<CapturedOutput> takeCaptured();
    // After every mdlOutputs call, each input the block declared not
    // overwritable is compared with what was written into it (on by
    // default). The comparison reads the whole port: a benchmark of a block
    // with large inputs turns it off to time the block alone.
    void setInputCheck(bool on);
    // Hands every hit to `sink` instead, in time order, and keeps none; an
    // empty sink goes back to capturing. Hits still held back for order are
    // handed on by flushPending, when an error stops the run, and at
    // terminate.
    void setOutputSink(OutputSink sink);
    // Called after every mdlOutputs call that left no error.
    void setCallObserver(std::function<void(const TaskCall&)> fn);

    struct State;

private:
    explicit Block(State* s);
    State* s_;
};

// ---- Services of the host's other stages ------------------------------------------------
// Reports an error with a host-owned identifier on the block and sets its
// error status (the fixed-point length rules and values use it).
HOST_API void reportHostError(sysobj::SysObjAdaptorSFun* S, const char* id, const std::string& text);
// Appends a merged log record of a fixed-point value to the block's list.
HOST_API void publishLogRecord(sysobj::SysObjAdaptorSFun* S, const std::string& role, const LogRecord& record);

}  // namespace sim
}  // namespace host
