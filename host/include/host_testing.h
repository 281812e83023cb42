// Test controls of the host: stand-ins for functions called by name, feature
// switches, thread count, injected failures and the live-array count.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_harness.h"

namespace host {
namespace testing {

using CalvoraFn = std::function<int(int nlhs, vxArray* plhs[], int nrhs, vxArray* prhs[])>;
// Replaces the stand-in for a function called through xtnCallCalvora; an
// empty function removes the name. resetCalvoraFunctions restores the defaults.
HOST_API void setCalvoraFunction(const std::string& name, CalvoraFn fn);
HOST_API void resetCalvoraFunctions();
// What "calvoraroot" and "dpkroot" return.
HOST_API void setCalvoraRoot(const std::string& root);
HOST_API std::string calvoraRoot();

// Feature switches: registered/enabled state; reset clears every switch.
HOST_API void setFeature(const std::string& name, bool registered, int enabled);
HOST_API void resetFeatures();
HOST_API void setNumComputationalThreads(int n);  // 0 restores the hardware count

// The most call-scoped memory (vxMalloc/vxCalloc/vxRealloc blocks and the
// data of arrays made in the call) one call may hold; a request beyond it
// ends the call with "Calvora:nomem". A block's storage counts against it
// too, with what its callbacks take. 0 restores the default: the
// environment variable CALVORA_CALL_MEMORY_LIMIT, else half the physical memory.
HOST_API void setCallMemoryLimit(size_t bytes);
HOST_API size_t callMemoryLimit();

// The k-th call-scoped allocation from now (1 = the next) fails: it ends the
// call with "Calvora:nomem" or, with returnNull, returns null. 0 disarms.
HOST_API void failAllocation(int k, bool returnNull = false);
// The next utCalloc returns null.
HOST_API void failNextUtCalloc(bool fail);
// The next utUnloadLibrary reports failure (and unloads nothing).
HOST_API void failNextUnload(bool fail);

// A zero-filled rows x cols object array of class className with the given
// properties (all unset); fill them with vxSetFieldByNumber. Tests use it for
// arrays of models; the literal notation builds only 1x1 objects.
HOST_API vxArray* newObjectArray(const std::string& className, size_t rows, size_t cols,
                                 const std::vector<std::string>& props);

// Frees an array's imaginary data but keeps its complex flag: an array
// flagged complex without imaginary data, which counts as real.
HOST_API void dropImaginaryData(vxArray* a);

// Arrays currently alive (created and not destroyed), for leak checks.
HOST_API size_t liveArrayCount();

// Argument errors reported by LAPACK/SLICOT through xerbla_ in the last call.
struct XerblaRecord {
    std::string routine;
    int argument;
};
HOST_API std::vector<XerblaRecord> lastCallXerbla();

}  // namespace testing
}  // namespace host
