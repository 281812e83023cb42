// Host-private state: containers of struct/cell/object arrays, call frames
// and the registry of live arrays.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "host_harness.h"
#include "host_testing.h"
#include "vx_array.h"

struct vxArrayContainer {
    std::vector<std::string> fieldNames;  // struct and object arrays
    // cell: one per element; struct/object: element-major, elems[i * nfields + k]
    std::vector<vxArray*> elems;
    std::string className;                // object arrays
};

namespace host {
namespace detail {

struct ModuleRecord {
    std::string name;
    std::string path;
    void* handle = nullptr;
    bool locked = false;
    void (*atExit)() = nullptr;
    std::mutex callMutex;
};

// One extension call in progress. Frames nest only through xtnCallCalvora's
// stand-ins, which run in the caller's frame.
struct Frame {
    ModuleRecord* module = nullptr;
    std::unordered_set<void*> allocations;
    std::unordered_set<vxArray*> arrays;        // made in this call, not yet handed on
    std::unordered_set<const vxArray*> inputs;  // the caller's; never destroyed here
    std::vector<Warning> warnings;
    std::string printed;
    std::vector<testing::XerblaRecord> xerbla;
};

Frame* currentFrame();
void pushFrame(Frame* f);
void popFrame();

// Live-array registry.
vxArray* newArray(vxClassID cls, size_t ndim, const size_t* dims, bool complex, bool zeroFill);
void destroyArrayTree(vxArray* a);       // frees a and what it contains
bool isLive(const vxArray* a);
void markContained(vxArray* a, bool contained);
bool isContained(const vxArray* a);
size_t liveCount();

// Raises "Calvora:nomem" (or returns true for a null result) when the
// allocation hook fires.
bool allocationShouldFail();

[[noreturn]] void raise(const char* id, const std::string& text);

size_t checkedElementCount(size_t ndim, const size_t* dims);
void setLastCallXerbla(std::vector<testing::XerblaRecord> records);

// Whether a log struct has the shape the embedded run time relies on.
bool logIsSane(const vxArray* log);

// Element i of a numeric, logical or char array's data as a double; a double
// stored into element i of class cls (integers round half away from zero and
// saturate).
double readAsDouble(const vxArray* a, const void* data, size_t i);
void writeFromDouble(vxClassID cls, void* data, size_t i, double v);

}  // namespace detail
}  // namespace host
