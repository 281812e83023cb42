// Memory of the benchmarks' images on the host's terms: the host layer maps
// an array of 4 MiB or more with transparent huge pages (host/src/array.cpp)
// and numpy does the same for the peers' arrays, but the block simulator's
// port buffers and a benchmark's own vectors come from the C library's heap
// in 4 KiB pages, which a warp's walk across image columns pays for in TLB
// misses. These are made huge pages too, so that both sides run on the same
// kind of memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace benchmem {

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Backs the whole 2 MiB pages inside [p, p + bytes) with huge pages where the
// system allows it, now (the pages may already be in use); blocks under
// 4 MiB are left as they are, as the host leaves them. A hint: nothing
// changes where it is refused.
inline void hugePages(void* p, size_t bytes) {
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    if (!p || bytes < (size_t(4) << 20)) return;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (e <= a) return;
    madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(a), e - a, MADV_COLLAPSE);
}

}  // namespace benchmem
