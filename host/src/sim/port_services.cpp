// Port services: counts, dimensions, variable size, frame data, complexity,
// data types, signals, recorded attributes, sample times and hits.
#include <climits>
#include <cstring>

#include "block.h"

using host::sim::detail::formatArgs;
using sysobj::Port;
using sysobj::SysObjAdaptorSFun;

namespace {

// Finds port p on the input or output side. A null S returns nullptr silently, while a missing
// port is reported under the calling service's name and also returns nullptr, so each caller only
// needs to test for null.
Port* portOf(SysObjAdaptorSFun* S, bool isInput, int p, const char* service) {
    if (!S) return nullptr;
    Port* port = S->port(isInput, p);
    if (!port) S->report("Calvora:sim:badPort", std::string(service) + ": there is no " +
                                                    (isInput ? "input" : "output") + " port " + std::to_string(p) + ".");
    return port;
}

// Attributes may change only while the simulator propagates them.
bool changeable(SysObjAdaptorSFun* S, const char* service) {
    // Outside propagation, the change is reported under the service name and refused.
    if (S->propagating) return true;
    S->report("Calvora:sim:portsFixed", std::string(service) + ": port attributes are fixed once the block runs.");
    return false;
}

bool setCount(SysObjAdaptorSFun* S, bool isInput, int n, const char* service) {
    // Checks run in order: the propagation phase, then S->refused, then the sign of n. The first
    // check to fail stops the call.
    if (!S || !changeable(S, service) || S->refused(service)) return false;
    if (n < 0) {
        S->report("Calvora:sim:refused", std::string(service) + ": a negative port count.");
        return false;
    }
    (isInput ? S->numInputsSet : S->numOutputsSet) = n;
    (isInput ? S->inputs : S->outputs).assign(static_cast<size_t>(n), Port());
    return true;
}

// Sets a port's dimensions from sizes (numDims of them). Width -1 leaves
// them open again; a width of -2 is taken from the sizes, any other must be
// their product.
bool setDims(SysObjAdaptorSFun* S, bool isInput, int p, int width, int numDims, const int* dims, const char* service) {
    Port* port = portOf(S, isInput, p, service);
    // Setting dimensions needs the port to exist, the simulator to be propagating and the call not
    // to be refused.
    if (!port || !changeable(S, service) || S->refused(service)) return false;
    if (width == -1) {
        // Reopening clears the declared and current sizes; numDims is kept when positive and
        // otherwise set to -1.
        port->width = -1;
        port->numDims = numDims > 0 ? numDims : -1;
        port->dims.clear();
        port->current.clear();
        return true;
    }
    // What is wrong with the sizes, if anything: the first negative size, an
    // element count past what a port holds, or a width that is not their
    // product. The count is a double so that any product reads as it is.
    const std::string portText = std::string(isInput ? "input" : "output") + " port " + std::to_string(p);
    std::string why;
    double count = 1;
    std::vector<int> sizes;
    // A null dims or a count below 1 fails before the loop; a null DimsInfo_tag ends up here.
    if (numDims < 1 || dims == nullptr) why = "no sizes were given";
    // The loop stops at the first negative size, so the message names only that one.
    for (int k = 0; why.empty() && k < numDims; ++k) {
        sizes.push_back(dims[k]);
        count *= dims[k];
        if (dims[k] < 0) why = "size " + std::to_string(dims[k]) + " is negative";
    }
    // Example: sizes {65536, 65536} multiply to 4294967296, past INT_MAX, so the port is refused
    // before any width comparison.
    if (why.empty() && count > INT_MAX)
        why = host::sim::detail::dimsText(sizes) + " would hold " + host::sim::detail::sizeText(count) +
              " elements, more than the 2147483647 (2^31 - 1) a port can hold";
    else if (why.empty() && width >= 0 && width != count)
        why = "width " + std::to_string(width) + " is not the product of " + host::sim::detail::dimsText(sizes);
    if (!why.empty()) {
        S->report("Calvora:sim:badDimensions",
                  std::string(service) + ": the dimensions of " + portText + " are not valid: " + why + ".");
        return false;
    }
    // The product fits in an int here, since larger counts were refused above.
    const long long product = static_cast<long long>(count);
    port->numDims = numDims;
    port->dims.assign(dims, dims + numDims);
    // The current sizes start equal to the declared ones and may later shrink for variable-size
    // outputs.
    port->current = port->dims;
    port->width = static_cast<int>(product);
    return true;
}

// An unsized port gives -1, and an index past the declared dimensions gives 1. So a 4x3 port
// reports 3 for d = 1 and 1 for d = 5.
int dimSize(const Port* port, int d) {
    if (!port || !port->sized()) return -1;
    return d >= 0 && d < static_cast<int>(port->dims.size()) ? port->dims[static_cast<size_t>(d)] : 1;
}

// Follows the same rules as dimSize, but reads the current sizes.
int currentSize(const Port* port, int d) {
    if (!port || !port->sized()) return -1;
    return d >= 0 && d < static_cast<int>(port->current.size()) ? port->current[static_cast<size_t>(d)] : 1;
}

int currentWidth(const Port* port) {
    if (!port || !port->sized()) return -1;
    // The product is taken in long long and cast back. Current sizes {4, 2} give 8, and an unsized
    // port gives -1.
    long long w = 1;
    for (int d : port->current) w *= d;
    return static_cast<int>(w);
}

template <typename F>
void setAttribute(SysObjAdaptorSFun* S, bool isInput, int p, const char* service, F f) {
    Port* port = portOf(S, isInput, p, service);
    if (port && changeable(S, service)) f(*port);
}

void recordPort(SysObjAdaptorSFun* S, const char* service, int p, double v) {
    // Records the service with the port index and value as formatted arguments; a null S records
    // nothing.
    if (S) S->record(service, formatArgs({double(p), v}));
}

}  // namespace

namespace sysobj {

// ---- Counts and dimensions ----------------------------------------------------
bool ssSetNumInputPorts(SysObjAdaptorSFun* S, int n) { return setCount(S, true, n, "ssSetNumInputPorts"); }
bool ssSetNumOutputPorts(SysObjAdaptorSFun* S, int n) { return setCount(S, false, n, "ssSetNumOutputPorts"); }
// Counts come from the port lists, so they reflect the last successful setCount.
int ssGetNumInputPorts(SysObjAdaptorSFun* S) { return static_cast<int>(S->inputs.size()); }
int ssGetNumOutputPorts(SysObjAdaptorSFun* S) { return static_cast<int>(S->outputs.size()); }

const DimsInfo_tag* getDefaultDimensionInfo() {
    // The object is static, so the returned pointer stays valid for the program's lifetime.
    static const DimsInfo_tag kDynamic = {-1, -1, nullptr};
    return &kDynamic;
}

bool ssSetInputPortDimensionInfo(SysObjAdaptorSFun* S, int p, const DimsInfo_tag* info) {
    // A null info passes no sizes, which setDims reports as invalid dimensions.
    if (!info) return setDims(S, true, p, 0, 0, nullptr, "ssSetInputPortDimensionInfo");
    return setDims(S, true, p, info->width, info->numDims, info->dims, "ssSetInputPortDimensionInfo");
}
bool ssSetOutputPortDimensionInfo(SysObjAdaptorSFun* S, int p, const DimsInfo_tag* info) {
    if (!info) return setDims(S, false, p, 0, 0, nullptr, "ssSetOutputPortDimensionInfo");
    return setDims(S, false, p, info->width, info->numDims, info->dims, "ssSetOutputPortDimensionInfo");
}
bool ssSetInputPortMatrixDimensions(SysObjAdaptorSFun* S, int p, int rows, int cols) {
    // Width -2 makes setDims take the width from the sizes: rows 3 and cols 4 give width 12.
    int d[2] = {rows, cols};
    return setDims(S, true, p, -2, 2, d, "ssSetInputPortMatrixDimensions");
}
bool ssSetOutputPortMatrixDimensions(SysObjAdaptorSFun* S, int p, int rows, int cols) {
    int d[2] = {rows, cols};
    return setDims(S, false, p, -2, 2, d, "ssSetOutputPortMatrixDimensions");
}
bool ssSetInputPortVectorDimension(SysObjAdaptorSFun* S, int p, int width) {
    // The width itself is passed as the single size.
    return setDims(S, true, p, -2, 1, &width, "ssSetInputPortVectorDimension");
}
bool ssSetOutputPortVectorDimension(SysObjAdaptorSFun* S, int p, int width) {
    return setDims(S, false, p, -2, 1, &width, "ssSetOutputPortVectorDimension");
}
bool ssSetInputPortNumDimensions(SysObjAdaptorSFun* S, int p, int numDims) {
    Port* port = portOf(S, true, p, "ssSetInputPortNumDimensions");
    if (!port || !changeable(S, "ssSetInputPortNumDimensions") || S->refused("ssSetInputPortNumDimensions"))
        return false;
    // A port that already has sizes keeps its numDims, yet the call still returns true.
    if (!port->sized()) port->numDims = numDims;
    return true;
}
bool ssSetOutputPortNumDimensions(SysObjAdaptorSFun* S, int p, int numDims) {
    Port* port = portOf(S, false, p, "ssSetOutputPortNumDimensions");
    if (!port || !changeable(S, "ssSetOutputPortNumDimensions") || S->refused("ssSetOutputPortNumDimensions"))
        return false;
    if (!port->sized()) port->numDims = numDims;
    return true;
}
int ssGetInputPortNumDimensions(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortNumDimensions");
    return port ? port->numDims : -1;
}
int ssGetOutputPortNumDimensions(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortNumDimensions");
    return port ? port->numDims : -1;
}
const int* ssGetInputPortDimensions(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortDimensions");
    // The pointer refers to the port's own storage, so a later setDims or setCount may invalidate
    // it; an unsized port gives nullptr.
    return port && port->sized() ? port->dims.data() : nullptr;
}
const int* ssGetOutputPortDimensions(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortDimensions");
    return port && port->sized() ? port->dims.data() : nullptr;
}
int ssGetInputPortDimensionSize(SysObjAdaptorSFun* S, int p, int d) {
    return dimSize(portOf(S, true, p, "ssGetInputPortDimensionSize"), d);
}
int ssGetOutputPortDimensionSize(SysObjAdaptorSFun* S, int p, int d) {
    return dimSize(portOf(S, false, p, "ssGetOutputPortDimensionSize"), d);
}
int ssGetInputPortWidth(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortWidth");
    // A missing port gives -1, the same width setDims stores for a port whose dimensions were
    // reopened.
    return port ? port->width : -1;
}
int ssGetOutputPortWidth(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortWidth");
    return port ? port->width : -1;
}

// ---- Variable size --------------------------------------------------------------
void ssSetInputPortDimensionsMode(SysObjAdaptorSFun* S, int p, int mode) {
    setAttribute(S, true, p, "ssSetInputPortDimensionsMode", [&](Port& port) {
        port.dimsMode = mode;
        // Marks the mode as set explicitly, separately from its value.
        port.dimsModeDeclared = true;
    });
}
void ssSetOutputPortDimensionsMode(SysObjAdaptorSFun* S, int p, int mode) {
    setAttribute(S, false, p, "ssSetOutputPortDimensionsMode", [&](Port& port) {
        port.dimsMode = mode;
        port.dimsModeDeclared = true;
    });
}
int ssGetInputPortDimensionsMode(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortDimensionsMode");
    return port ? port->dimsMode : -1;
}
int ssGetOutputPortDimensionsMode(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortDimensionsMode");
    return port ? port->dimsMode : -1;
}
// Stores the callback as given, without checks.
void ssRegMdlSetInputPortDimensionsModeFcn(SysObjAdaptorSFun* S, MdlSetInputPortDimensionsModeFcn fn) {
    S->dimsModeFcn = fn;
}
void ssSetSignalSizesComputeType(SysObjAdaptorSFun* S, int type) {
    S->signalSizesComputeType = type;
    // The type is both stored on S and recorded.
    S->record("ssSetSignalSizesComputeType", formatArgs({double(type)}));
}
void ssSetInputPortDimsSameAsOutputPortDims(SysObjAdaptorSFun* S, int in, int out) {
    // Both ports must exist. When the input is missing, the output is not looked up, so only one
    // report is made.
    if (!portOf(S, true, in, "ssSetInputPortDimsSameAsOutputPortDims") ||
        !portOf(S, false, out, "ssSetInputPortDimsSameAsOutputPortDims"))
        return;
    // Pairs are appended as given, so a repeated call records a duplicate pair.
    S->sameDims.push_back({in, out});
    S->record("ssSetInputPortDimsSameAsOutputPortDims", formatArgs({double(in), double(out)}));
}
int ssGetCurrentInputPortDimensions(SysObjAdaptorSFun* S, int p, int d) {
    return currentSize(portOf(S, true, p, "ssGetCurrentInputPortDimensions"), d);
}
int ssGetCurrentOutputPortDimensions(SysObjAdaptorSFun* S, int p, int d) {
    return currentSize(portOf(S, false, p, "ssGetCurrentOutputPortDimensions"), d);
}
int ssGetCurrentInputPortWidth(SysObjAdaptorSFun* S, int p) {
    return currentWidth(portOf(S, true, p, "ssGetCurrentInputPortWidth"));
}
int ssGetCurrentOutputPortWidth(SysObjAdaptorSFun* S, int p) {
    return currentWidth(portOf(S, false, p, "ssGetCurrentOutputPortWidth"));
}
void ssSetCurrentOutputPortDimensions(SysObjAdaptorSFun* S, int p, int d, int value) {
    Port* port = portOf(S, false, p, "ssSetCurrentOutputPortDimensions");
    if (!port) return;
    // The new size must lie between 0 and the declared size of an existing dimension. With
    // declared sizes {10}, 7 is accepted and 11 is reported.
    if (!port->sized() || d < 0 || d >= static_cast<int>(port->dims.size()) || value < 0 ||
        value > port->dims[static_cast<size_t>(d)]) {
        S->report("Calvora:sim:currentDimsTooLarge", "ssSetCurrentOutputPortDimensions: dimension " +
                                                         std::to_string(d) + " of output port " + std::to_string(p) +
                                                         " cannot be " + std::to_string(value) + ".");
        return;
    }
    // A port that is not variable-size keeps its dimensions.
    if (port->dimsMode != 1 && value != port->dims[static_cast<size_t>(d)]) {
        S->report("Calvora:sim:fixedSizePort", "ssSetCurrentOutputPortDimensions: output port " + std::to_string(p) +
                                                   " of " + S->blockName() + " is not variable-size; dimension " +
                                                   std::to_string(d) + " stays " +
                                                   std::to_string(port->dims[static_cast<size_t>(d)]) + ".");
        return;
    }
    // Only the current size changes; the declared size and the width stay as they were.
    port->current[static_cast<size_t>(d)] = value;
}

// ---- Frame data, complexity, data types -------------------------------------------
void ssSetInputPortFrameData(SysObjAdaptorSFun* S, int p, int f) {
    setAttribute(S, true, p, "ssSetInputPortFrameData", [&](Port& port) { port.frame = f; });
}
void ssSetOutputPortFrameData(SysObjAdaptorSFun* S, int p, int f) {
    setAttribute(S, false, p, "ssSetOutputPortFrameData", [&](Port& port) { port.frame = f; });
}
int ssGetInputPortFrameData(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortFrameData");
    return port ? port->frame : -1;
}
int ssGetOutputPortFrameData(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortFrameData");
    return port ? port->frame : -1;
}
void ssSetInputPortComplexSignal(SysObjAdaptorSFun* S, int p, int c) {
    setAttribute(S, true, p, "ssSetInputPortComplexSignal", [&](Port& port) { port.complexity = c; });
}
void ssSetOutputPortComplexSignal(SysObjAdaptorSFun* S, int p, int c) {
    setAttribute(S, false, p, "ssSetOutputPortComplexSignal", [&](Port& port) { port.complexity = c; });
}
int ssGetInputPortComplexSignal(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortComplexSignal");
    return port ? port->complexity : -1;
}
int ssGetOutputPortComplexSignal(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortComplexSignal");
    return port ? port->complexity : -1;
}
void ssSetInputPortDataType(SysObjAdaptorSFun* S, int p, int dtype) {
    setAttribute(S, true, p, "ssSetInputPortDataType", [&](Port& port) { port.dataType = dtype; });
}
void ssSetOutputPortDataType(SysObjAdaptorSFun* S, int p, int dtype) {
    setAttribute(S, false, p, "ssSetOutputPortDataType", [&](Port& port) { port.dataType = dtype; });
}
int ssGetInputPortDataType(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortDataType");
    return port ? port->dataType : -1;
}
int ssGetOutputPortDataType(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortDataType");
    return port ? port->dataType : -1;
}

// ---- Signals -------------------------------------------------------------------------
const void* ssGetInputPortSignal(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortSignal");
    // Buffers have addresses only once S->portsAllocated is set; before that, or for a missing
    // port, the result is nullptr.
    return port && S->portsAllocated ? host::sim::detail::storageAddress(port->buffer) : nullptr;
}
void* ssGetOutputPortSignal(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortSignal");
    return port && S->portsAllocated ? host::sim::detail::storageAddress(port->buffer) : nullptr;
}
bool ssGetInputPortConnected(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortConnected");
    // A missing port counts as unconnected.
    return port && port->connected;
}
bool ssGetOutputPortConnected(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortConnected");
    return port && port->connected;
}

// ---- Recorded attributes ---------------------------------------------------------------
void ssSetInputPortDirectFeedThrough(SysObjAdaptorSFun* S, int p, int on) {
    // Only recorded: no port attribute changes and the port index is not checked.
    recordPort(S, "ssSetInputPortDirectFeedThrough", p, on);
}
void ssSetInputPortOptimOpts(SysObjAdaptorSFun* S, int p, unsigned opts) {
    recordPort(S, "ssSetInputPortOptimOpts", p, opts);
}
void ssSetOutputPortOptimOpts(SysObjAdaptorSFun* S, int p, unsigned opts) {
    recordPort(S, "ssSetOutputPortOptimOpts", p, opts);
}
void ssSetInputPortOverWritable(SysObjAdaptorSFun* S, int p, int on) {
    // Recorded first, even when the port is missing or the phase forbids the change, and only then
    // stored on the port as a bool.
    recordPort(S, "ssSetInputPortOverWritable", p, on);
    setAttribute(S, true, p, "ssSetInputPortOverWritable", [&](Port& port) { port.overwritable = on != 0; });
}
void ssSetInputPortRequiredContiguous(SysObjAdaptorSFun* S, int p, int on) {
    recordPort(S, "ssSetInputPortRequiredContiguous", p, on);
}
void ssRegisterOutputPortMinMaxPrmIndices(SysObjAdaptorSFun* S, int p, int minParam, int maxParam) {
    // Only recorded; the indices are not checked.
    S->record("ssRegisterOutputPortMinMaxPrmIndices", formatArgs({double(p), double(minParam), double(maxParam)}));
}
void ssAllowSignalsWithMoreThan2D(SysObjAdaptorSFun* S) {
    S->record("ssAllowSignalsWithMoreThan2D", "()");
    // The call is both recorded and stored as a flag on S.
    S->moreThan2D = true;
}
void ssSetWarnForFrameUpgrade(SysObjAdaptorSFun* S) { S->record("ssSetWarnForFrameUpgrade", "()"); }

// ---- Sample times ------------------------------------------------------------------------
void ssSetNumSampleTimes(SysObjAdaptorSFun* S, int n) {
    S->numSampleTimesSet = n;
    // Zero or a negative n leaves no sample-time slots, though numSampleTimesSet keeps n as given.
    // Each slot starts at period -1 and offset 0.
    size_t k = n > 0 ? static_cast<size_t>(n) : 0;
    S->stPeriod.assign(k, -1.0);
    S->stOffset.assign(k, 0.0);
}
int ssGetNumSampleTimes(SysObjAdaptorSFun* S) {
    // Before rates resolve, this returns the count as set, which can be negative; afterwards it
    // returns the number of period slots.
    return S->ratesResolved ? static_cast<int>(S->stPeriod.size()) : S->numSampleTimesSet;
}
void ssSetSampleTime(SysObjAdaptorSFun* S, int st, double period) {
    // Once rates are resolved, every sample-time change is reported and ignored.
    if (st < 0 || st >= static_cast<int>(S->stPeriod.size()) || S->ratesResolved) {
        S->report("Calvora:sim:badSampleTime", "ssSetSampleTime: there is no sample time " + std::to_string(st) + ".");
        return;
    }
    S->stPeriod[static_cast<size_t>(st)] = period;
}
void ssSetOffsetTime(SysObjAdaptorSFun* S, int st, double offset) {
    if (st < 0 || st >= static_cast<int>(S->stOffset.size()) || S->ratesResolved) {
        S->report("Calvora:sim:badSampleTime", "ssSetOffsetTime: there is no sample time " + std::to_string(st) + ".");
        return;
    }
    S->stOffset[static_cast<size_t>(st)] = offset;
}
double ssGetSampleTime(SysObjAdaptorSFun* S, int st) {
    // An out-of-range index gives period -1.0 (and offset 0.0 below), the same values a new slot
    // starts with.
    return st >= 0 && st < static_cast<int>(S->stPeriod.size()) ? S->stPeriod[static_cast<size_t>(st)] : -1.0;
}
double ssGetOffsetTime(SysObjAdaptorSFun* S, int st) {
    return st >= 0 && st < static_cast<int>(S->stOffset.size()) ? S->stOffset[static_cast<size_t>(st)] : 0.0;
}
void ssSetInputPortSampleTime(SysObjAdaptorSFun* S, int p, double period) {
    setAttribute(S, true, p, "ssSetInputPortSampleTime", [&](Port& port) { port.sampleTime = period; });
}
void ssSetInputPortOffsetTime(SysObjAdaptorSFun* S, int p, double offset) {
    setAttribute(S, true, p, "ssSetInputPortOffsetTime", [&](Port& port) { port.offset = offset; });
}
void ssSetOutputPortSampleTime(SysObjAdaptorSFun* S, int p, double period) {
    setAttribute(S, false, p, "ssSetOutputPortSampleTime", [&](Port& port) { port.sampleTime = period; });
}
void ssSetOutputPortOffsetTime(SysObjAdaptorSFun* S, int p, double offset) {
    setAttribute(S, false, p, "ssSetOutputPortOffsetTime", [&](Port& port) { port.offset = offset; });
}
double ssGetInputPortSampleTime(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortSampleTime");
    return port ? port->sampleTime : -1.0;
}
double ssGetOutputPortSampleTime(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortSampleTime");
    return port ? port->sampleTime : -1.0;
}
double ssGetInputPortOffsetTime(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortOffsetTime");
    return port ? port->offset : 0.0;
}
double ssGetOutputPortOffsetTime(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortOffsetTime");
    return port ? port->offset : 0.0;
}
int ssGetInputPortSampleTimeIndex(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, true, p, "ssGetInputPortSampleTimeIndex");
    return port ? port->st : -1;
}
int ssGetOutputPortSampleTimeIndex(SysObjAdaptorSFun* S, int p) {
    Port* port = portOf(S, false, p, "ssGetOutputPortSampleTimeIndex");
    return port ? port->st : -1;
}
int ssGetSampleTimeTaskID(SysObjAdaptorSFun* S, int st) {
    // stRate maps a sample-time index to the rate passed to the scheduler; an out-of-range index
    // gives -1.
    return st >= 0 && st < static_cast<int>(S->stRate.size()) ? S->stRate[static_cast<size_t>(st)] : -1;
}
bool ssIsSampleHit(SysObjAdaptorSFun* S, int st, int tid) {
    // An out-of-range index never counts as a hit.
    if (st < 0 || st >= static_cast<int>(S->stRate.size())) return false;
    return S->scheduler.isSampleHit(S->stRate[static_cast<size_t>(st)], tid);
}
bool ssIsSpecialSampleHit(SysObjAdaptorSFun* S, int outSt, int inSt, int tid) {
    const int n = static_cast<int>(S->stRate.size());
    // Both indices must be in range before the scheduler compares their rates for tid.
    if (outSt < 0 || outSt >= n || inSt < 0 || inSt >= n) return false;
    return S->scheduler.isSpecialSampleHit(S->stRate[static_cast<size_t>(outSt)], S->stRate[static_cast<size_t>(inSt)],
                                           tid);
}
bool ssSampleAndOffsetAreTriggeredOrAsync(double period, double offset) {
    // True when period and offset are both -1, or when the period is -2 whatever the offset. The
    // pair (-1, 0) gives false.
    return (period == -1.0 && offset == -1.0) || period == -2.0;
}
bool ssGetPortBasedSampleTimeBlockIsTriggered(SysObjAdaptorSFun* S) { return S->triggered; }

}  // namespace sysobj

namespace KRNSimCommon {

namespace {
// Read-only lookups through portOf, so missing ports are still reported.
const Port* in(SysObjAdaptorSFun* S, int p, const char* service) { return portOf(S, true, p, service); }
const Port* out(SysObjAdaptorSFun* S, int p, const char* service) { return portOf(S, false, p, service); }
}  // namespace

bool isInputDynamicallySized(SysObjAdaptorSFun* S, int p) {
    const Port* port = in(S, p, "isInputDynamicallySized");
    // A port counts as dynamically sized only when it exists and has no sizes yet.
    return port && !port->sized();
}
bool isOutputDynamicallySized(SysObjAdaptorSFun* S, int p) {
    const Port* port = out(S, p, "isOutputDynamicallySized");
    return port && !port->sized();
}
bool isInput2D(SysObjAdaptorSFun* S, int p) {
    const Port* port = in(S, p, "isInput2D");
    // Requires exactly two dimensions; isInputOriented below also accepts more.
    return port && port->numDims == 2;
}
bool isInputScalar(SysObjAdaptorSFun* S, int p) {
    const Port* port = in(S, p, "isInputScalar");
    // Scalar means a declared width of 1; a reopened port with width -1 is not scalar.
    return port && port->width == 1;
}
bool isInputOriented(SysObjAdaptorSFun* S, int p) {
    const Port* port = in(S, p, "isInputOriented");
    return port && port->numDims >= 2;
}
bool isOutputOriented(SysObjAdaptorSFun* S, int p) {
    const Port* port = out(S, p, "isOutputOriented");
    return port && port->numDims >= 2;
}
bool isInputComplex(SysObjAdaptorSFun* S, int p) {
    const Port* port = in(S, p, "isInputComplex");
    // Only complexity 1 counts as complex.
    return port && port->complexity == 1;
}
bool isOutputComplex(SysObjAdaptorSFun* S, int p) {
    const Port* port = out(S, p, "isOutputComplex");
    return port && port->complexity == 1;
}

// The two int arguments are ignored; the answer is the block's multiRate flag.
bool isBlockMultiRate(SysObjAdaptorSFun* S, int, int) { return S->multiRate; }
// Any tasking mode other than Single counts as multitasking.
bool isModelMultiTasking(SysObjAdaptorSFun* S) { return S->tasking != host::sim::Tasking::Single; }

}  // namespace KRNSimCommon
