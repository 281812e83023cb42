// Storage that grows with what a call computes (response samples, delay
// lines, trajectories) comes from the host's call-scoped allocator. When the
// host refuses it (the memory one call may hold is used up) the call ends
// with "control:OutOfMemory", which names what ran out of room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xtn_api.h"

namespace control_checks {

[[noreturn]] inline void outOfMemory(const char* what) {
    xtnErrMsgIdAndTxt("control:OutOfMemory", "Out of memory: %s needs more memory than one call may use.", what);
}

// Storage bounded by a count of samples rather than by bytes ends the same
// way, saying which bound it met.
[[noreturn]] inline void sampleLimitReached(const char* what, int64_t limit) {
    xtnErrMsgIdAndTxt("control:OutOfMemory",
                      "Out of memory: %s needs more than %lld samples, the most this call may store.", what,
                      static_cast<long long>(limit));
}

// count * size zero-filled bytes, or the end of the call.
inline void* callocOrOutOfMemory(size_t count, size_t size, const char* what) {
    if (size != 0 && count > SIZE_MAX / size) outOfMemory(what);
    void* p = nullptr;
    try {
        p = vxCalloc(count ? count : 1, size);
    } catch (const host::HostError& e) {
        if (std::strcmp(e.id(), "Calvora:nomem") != 0) throw;
    }
    if (!p) outOfMemory(what);
    return p;
}

}  // namespace control_checks
