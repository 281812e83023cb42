// Keeps the threading library loaded for the rest of the process once a
// module has started parallel work in it.
//
// TBB's worker threads outlive the call and sleep inside the TBB library.
// Unloading a module that was the library's only user must not unload the
// library under them, so the first parallel call of each module pins it.
#pragma once

#include <dlfcn.h>

#include <tbb/task_arena.h>

namespace imagethreads {

inline void pinThreadingLibrary() {
    static bool pinned = false;
    if (pinned) return;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&tbb::detail::r1::max_concurrency), &info) && info.dli_fname)
        pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace imagethreads
