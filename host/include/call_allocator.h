// Standard containers whose storage is call-scoped memory: their blocks come
// from the host's allocator (vxMalloc, vxFree), so they count against the
// memory one call may hold, and a request past that limit ends the call with
// "Calvora:nomem" as any other allocation of the call does.
//
// For containers that live within one call on the calling thread: made and
// destroyed there (unwinding by an error destroys them too). A container
// that outlives the call, or that a worker thread fills, must not use it:
// the host reclaims the call's blocks when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vx_array.h"
#include "xtn_api.h"

namespace host {

template <class T>
struct CallAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t), "vxMalloc gives the alignment of malloc");
    using value_type = T;

    CallAllocator() noexcept = default;
    template <class U>
    CallAllocator(const CallAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) xtnErrMsgIdAndTxt("Calvora:nomem", "Out of memory.");
        void* p = vxMalloc(n * sizeof(T));
        if (!p) xtnErrMsgIdAndTxt("Calvora:nomem", "Out of memory.");
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { vxFree(p); }
};

template <class T, class U>
bool operator==(const CallAllocator<T>&, const CallAllocator<U>&) noexcept {
    return true;
}
template <class T, class U>
bool operator!=(const CallAllocator<T>&, const CallAllocator<U>&) noexcept {
    return false;
}

template <class T>
using CallVector = std::vector<T, CallAllocator<T>>;
using CallString = std::basic_string<char, std::char_traits<char>, CallAllocator<char>>;

}  // namespace host
