// Host utility library: run-time library loading, plain heap and NaN.
#pragma once

#include <cstddef>

#include "vx_array.h"

extern "C" {
// dlopen with immediate binding and local symbols; null and *err = 1 on failure.
HOST_API void* utLoadLibrary(const char* path, int* err);
// Address of a symbol, or null when it is missing.
HOST_API void* utFindSymbolInLibrary(void* handle, const char* name);
// Address of a function the library exports by that name, or null when the
// name is missing or names anything else (data above all): what a caller
// means to call must come through here. A GNU indirect function counts as a
// function; its address is the implementation its resolver chose.
HOST_API void* utFindFunctionInLibrary(void* handle, const char* name);
// 0 on success.
HOST_API int utUnloadLibrary(void* handle);
// Plain heap outside the call frames; utCalloc may return null.
HOST_API void* utCalloc(size_t n, size_t size);
HOST_API void utFree(void* p);
HOST_API double utGetNaN(void);
}
