// Host-private state: containers of struct/cell/object arrays, call frames
// and the registry of live arrays.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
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
    Frame* parent = nullptr;  // the frame below on this thread's stack
    ModuleRecord* module = nullptr;
    std::unordered_map<void*, size_t> allocations;  // call-scoped blocks and their sizes
    size_t heldBytes = 0;  // call-scoped memory held: the blocks and the data of arrays made here
    std::unordered_set<vxArray*> arrays;        // made in this call, not yet handed on
    std::unordered_set<const vxArray*> inputs;  // the caller's; never destroyed here
    std::vector<Warning> warnings;
    std::string printed;
    std::vector<testing::XerblaRecord> xerbla;
};

// The frame stack of a thread is a list threaded through the frames
// themselves, so it needs no storage that the end of the process could
// destroy before the last at-exit callback has run.
Frame* currentFrame();
void pushFrame(Frame* f);
void popFrame();
// Frees what a finished call still holds: its blocks and its arrays.
void releaseFrameContents(Frame& f);

// Call-scoped memory: a call may hold at most callMemoryLimit() bytes
// (CALVORA_CALL_MEMORY_LIMIT, else half the physical memory). reserve raises
// "Calvora:nomem" when the request would pass the limit.
size_t callMemoryLimit();
void reserveCallMemory(Frame& f, size_t bytes);
void releaseCallMemory(Frame& f, size_t bytes);
// Bytes of data an array holds, with everything it contains.
size_t arrayTreeBytes(const vxArray* a);

// Texts: char arrays hold UTF-16 code units; C texts are UTF-8. Malformed
// input becomes U+FFFD.
std::u16string utf8ToUtf16(const char* s, size_t n);
std::string utf16ToUtf8(const char16_t* s, size_t n);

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
// The literal text with every @file reference to a text file (outside
// quoted texts) replaced by the file's text, trimmed, and read on from
// there; references to .npy files stay for the parser, which reads their
// arrays. A name is quoted ('it''s.txt') or runs to the first ',', ';',
// ')', ']' or '}' or the end. Throws std::invalid_argument.
std::string expandFileReferences(const std::string& text);
void writeFromDouble(vxClassID cls, void* data, size_t i, double v);

}  // namespace detail
}  // namespace host
