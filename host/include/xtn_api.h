// Extension-function interface of the host: the entry point every module
// exports, errors, warnings, printing and module services.
//
// Errors never return: they unwind the module (destructors run) to the
// loader's call frame, which frees what the call allocated.
#pragma once

#include "vx_array.h"

#define XTN_EXPORT extern "C" __attribute__((visibility("default")))

// Every extension module defines this entry point with XTN_EXPORT.
extern "C" void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]);

extern "C" {
[[noreturn]] HOST_API void xtnErrMsgIdAndTxt(const char* id, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] HOST_API void xtnErrMsgTxt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
HOST_API void xtnWarnMsgIdAndTxt(const char* id, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
HOST_API int xtnPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Keep the calling module loaded until the process ends.
HOST_API void xtnLock(void);
// Run fn when the calling module is unloaded; a later registration replaces it.
HOST_API int xtnAtExit(void (*fn)(void));
// Exempt a vxMalloc/vxCalloc block from the end-of-call reclamation.
HOST_API void xtnMakeMemoryPersistent(void* p);
// Call a host function by name; nonzero when the name is unknown.
// Outputs belong to the calling frame.
HOST_API int xtnCallCalvora(int nlhs, vxArray* plhs[], int nrhs, vxArray* prhs[], const char* name);
}

namespace matrix {
namespace detail {
[[noreturn]] HOST_API void error_minrhs();  // "Calvora:minrhs": not enough input arguments
[[noreturn]] HOST_API void error_maxrhs();  // "Calvora:maxrhs": too many input arguments
[[noreturn]] HOST_API void error_maxlhs();  // "Calvora:maxlhs": too many output arguments
}  // namespace detail
}  // namespace matrix

namespace host {
// What a non-returning host call throws. Not derived from std::exception so
// that a module's catch of standard exceptions cannot swallow it.
class HOST_API HostError {
public:
    HostError(const char* id, const char* text);
    HostError(const HostError&);
    HostError& operator=(const HostError&);
    virtual ~HostError();
    const char* id() const;
    const char* text() const;

private:
    char* id_;
    char* text_;
};
}  // namespace host
