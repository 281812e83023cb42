// Keeps the threading library, and the module that starts parallel work in
// it, loaded for the rest of the process.
//
// TBB's worker threads outlive the call and sleep inside the TBB library:
// unloading a module that was the library's only user must not unload the
// library under them. A worker also runs the last instructions of the
// module's own task code (the task's clean-up) after it has released the
// calling thread, so a module unloaded as soon as its call returns could be
// unmapped under a worker. The first parallel call of each module pins both.
#pragma once

#include <dlfcn.h>

#include <tbb/task_arena.h>

namespace imagethreads {
namespace {

// A function of the module that includes this header (internal linkage: one
// per module), whose address names the module to the loader.
inline void moduleAnchor() {}

}  // namespace

// Marks the object that holds `address` as never to be unloaded.
inline bool pinLoadedObject(void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return handle != nullptr;
}

inline void pinForParallelWork() {
    static bool pinned = false;
    if (pinned) return;
    pinned = pinLoadedObject(reinterpret_cast<void*>(&tbb::detail::r1::max_concurrency)) &&
             pinLoadedObject(reinterpret_cast<void*>(&moduleAnchor));
}

}  // namespace imagethreads
