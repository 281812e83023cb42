// The most heap a stretch of code holds beyond what the process held when it
// began, as the AddressSanitizer's allocator counts it: every malloc,
// operator new and host allocation of the process, the modules' included,
// also memory that no call accounting sees. Only a sanitized build can
// measure; elsewhere available() is false and peak() is 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define CALVORA_HEAP_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CALVORA_HEAP_PEAK 1
#endif
#endif

#ifdef CALVORA_HEAP_PEAK
// The sanitizer runtime's allocator interface (not in every release's headers).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                               void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace calvora_test {

class HeapPeak {
public:
    static bool available() {
#ifdef CALVORA_HEAP_PEAK
        return installed();
#else
        return false;
#endif
    }
    HeapPeak() {
        available();  // installs the hooks
        state().held = 0;
        state().peak = 0;
        state().on = true;
    }
    ~HeapPeak() { state().on = false; }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    size_t peak() const { return static_cast<size_t>(state().peak.load()); }

private:
    struct State {
        std::atomic<bool> on{false};
        std::atomic<int64_t> held{0};  // since the start; blocks older than it make it negative
        std::atomic<int64_t> peak{0};
    };
    static State& state() {
        static State s;
        return s;
    }
#ifdef CALVORA_HEAP_PEAK
    // The hooks run inside the allocator: atomics only, no allocation.
    static void onMalloc(const volatile void*, size_t size) {
        State& s = state();
        if (!s.on) return;
        const int64_t now = s.held += static_cast<int64_t>(size);
        int64_t seen = s.peak.load();
        while (now > seen && !s.peak.compare_exchange_weak(seen, now)) {
        }
    }
    static void onFree(const volatile void* p) {
        State& s = state();
        if (s.on) s.held -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
    }
    static bool installed() {
        static const bool ok = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return ok;
    }
#endif
};

}  // namespace calvora_test
