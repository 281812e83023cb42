// Host-private state of one block instance: the object behind the handle
// sysobj::SysObjAdaptorSFun that every service receives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../internal.h"
#include "block_services.h"
#include "sim_engine.h"

namespace host {
namespace sim {
namespace detail {

struct Port {
    int numDims = -1;            // -1 unknown
    std::vector<int> dims;       // maximum dimensions; empty while unknown
    int width = -1;
    std::vector<int> current;    // current dimensions
    int dataType = -1;
    int complexity = -1;
    int frame = -1;
    int dimsMode = -1;
    bool dimsModeDeclared = false;  // the block set the dimensions mode itself
    int overwritable = -1;          // as the block declared it (inputs), -1 unsaid
    double sampleTime = -1.0;
    double offset = 0.0;
    int st = -1;                 // sample-time index after resolution
    bool connected = true;
    std::vector<uint8_t> buffer; // maximum size
    int elementBytes = 0;

    bool sized() const { return width >= 0; }
};

struct WorkVector {
    std::string name;
    int width = 0;
    int dataType = 0;
    int complexity = 0;
    int usage = 0;
    bool discreteState = false;
    std::vector<uint8_t> data;
};

struct RunTimeParam {
    bool defined = false;
    std::string name;
    int dataType = 0;
    bool complex = false;
    std::vector<int> dims;
    int numElements = 0;
    int dialogIndex = -1;
    bool fromDialog = false;  // converted from the dialog parameter, again on tuning
    std::vector<uint8_t> data;
};

struct FixedType {
    bool isSigned = true;
    int wordLength = 0;
    int fracLength = 0;
    bool slopeBias = false;
    double slope = 1.0;
    double bias = 0.0;
};

struct SameDims {
    int in;
    int out;
};

}  // namespace detail
}  // namespace sim
}  // namespace host

namespace sysobj {

using host::sim::detail::Port;

class SysObjAdaptorSFun {
public:
    std::string name;  // the block module's name, for messages

    // Dialog parameters.
    std::vector<host::Array> params;
    std::vector<bool> tunable;
    int expectedParams = -1;

    // Ports.
    int numInputsSet = -1, numOutputsSet = -1;
    std::vector<Port> inputs, outputs;
    MdlSetInputPortDimensionsModeFcn dimsModeFcn = nullptr;
    int signalSizesComputeType = -1;
    std::vector<host::sim::detail::SameDims> sameDims;
    bool moreThan2D = false;       // ssAllowSignalsWithMoreThan2D
    bool portsAllocated = false;

    // Sample times: as the block set them, and after resolution.
    int numSampleTimesSet = 1;
    std::vector<double> stPeriod, stOffset;
    std::vector<int> stRate;     // sample-time index -> rate index (task id)
    bool ratesResolved = false;
    bool multiRate = false;
    host::sim::Scheduler scheduler;
    host::sim::Tasking tasking = host::sim::Tasking::Single;
    bool triggered = false;

    // Storage. Everything the block holds (port buffers, work vectors,
    // run-time parameters, kdCalloc blocks: storageBytes) counts against the
    // call memory limit together with the call-scoped memory of the callback
    // that runs: frame->heldBytes is both.
    host::detail::Frame* frame = nullptr;
    size_t storageBytes = 0;
    int numDWorkSet = 0;
    std::vector<host::sim::detail::WorkVector> dwork;
    bool dworkAllocated = false;
    std::vector<host::sim::detail::RunTimeParam> rtp;
    void* userData = nullptr;
    std::vector<void*> kdBlocks;

    // Data types registered with the block: id 9 + k.
    std::vector<host::sim::detail::FixedType> fixedTypes;

    // Modes and settings.
    int simMode = 0;
    int minMaxLogging = 0;
    std::vector<host::sim::Setting> settings;
    std::vector<host::sim::QGWWrite> qgwWrites;
    bool codeGenByCallback = false;

    // Reports and status.
    std::vector<host::sim::Report> reports;
    std::string errorStatus;
    bool errorPending = false;
    std::vector<host::sim::RoleLogRecord> logRecords;

    // Injected failures: service name -> calls left before the failing one.
    std::map<std::string, int> injections;

    // Whether the services may still change the ports' attributes.
    bool propagating = true;

    void record(const char* call, const std::string& args);
    void report(const std::string& id, const std::string& text, std::vector<resource_core::MsgArg> args = {},
                bool error = true);
    // True when this call of `service` was injected to fail; the refusal is
    // reported.
    bool refused(const char* service);
    Port* input(int p);
    Port* output(int p);
    Port* port(bool isInput, int p) { return isInput ? input(p) : output(p); }
    int typeBytes(int dtype) const;  // 0 for an unknown identifier
    // Takes `bytes` more storage for `what` ("output 1"); false, reported as
    // "Calvora:nomem", when the block would pass the call memory limit.
    bool reserveStorage(size_t bytes, const std::string& what);
    void releaseStorage(size_t bytes);
    // Whether an input or output may take signals of another size than its
    // dimensions: the block declared it variable-size or inherited, or
    // registered its own dimensions-mode function.
    bool variableCapable(const Port& port) const;
    // "block 'decimblock'", for messages.
    std::string blockName() const;
    const host::sim::detail::FixedType* fixedType(int dtype) const;
    int registerFixed(const host::sim::detail::FixedType& t);
};

}  // namespace sysobj

namespace host {
namespace sim {
namespace detail {

using Block = sysobj::SysObjAdaptorSFun;

// The block whose callback runs on this thread, or null.
Block* currentBlock();
void setCurrentBlock(Block* b);

// Element conversions of the run-time parameters: doubles (interleaved pairs
// when complex) into n elements of dtype.
void convertDoubles(const Block& b, const double* src, size_t n, bool complex, int dtype, uint8_t* dst);
// The address of a block's storage: that of its bytes, and for storage of
// no bytes one that is not null either, so that copies of zero bytes from
// or to it are well defined.
void* storageAddress(std::vector<uint8_t>& bytes);
// Element i of a numeric, logical or char array as a double.
double arrayElement(const vxArray* a, bool imag, size_t i);

std::string formatArgs(std::initializer_list<double> values);
std::string dimsText(const std::vector<int>& dims);
// A size or an element count in decimal; one past 2^53 as a double reads.
std::string sizeText(double v);

}  // namespace detail
}  // namespace sim
}  // namespace host
