// Shared by the fuzz targets: each loads its module once through the host
// layer, turns the fuzzer's bytes into arguments, calls the module and
// checks the result against a reference written here, independently of the
// module. A mismatch aborts with a message, which the fuzzer reports.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host_harness.h"
#include "host_testing.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    std::abort();
}
#define FUZZ_CHECK(cond, ...) \
    do {                      \
        if (!(cond)) ::fuzz::fail(__VA_ARGS__); \
    } while (0)

// The module, loaded once and kept loaded until the process ends (the
// fuzzer's coverage counters live in it). One call may hold at most 256 MiB,
// far below the fuzzer's own memory limit.
inline host::Module& module(const char* name) {
    static std::shared_ptr<host::Module>* held = nullptr;
    if (!held) {
        host::testing::setCallMemoryLimit(size_t(256) << 20);
        held = new std::shared_ptr<host::Module>(host::Module::load(name, CALVORA_MODULE_DIR));
    }
    return **held;
}

// Names the target's module: libFuzzer calls LLVMFuzzerInitialize before
// it starts, so the module's coverage counters are there from the start.
#define FUZZ_TARGET_MODULE(name)                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {          \
        ::fuzz::module(name);                                     \
        return 0;                                                 \
    }                                                             \
    static host::Module& targetModule() { return ::fuzz::module(name); }

// Reads the fuzzer's bytes front to back; past the end it gives zeros.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() {
        const uint16_t hi = byte();
        return static_cast<uint16_t>(hi << 8 | byte());
    }
    // What is left, as the rest of the input.
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p_), static_cast<size_t>(end_ - p_));
        p_ = end_;
        return s;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// A regular file in memory holding bytes, named by a path of this process.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes) {
        fd_ = memfd_create("fuzz", MFD_CLOEXEC);
        if (fd_ < 0 || (!bytes.empty() && write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())))
            fail("cannot make an in-memory file");
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // spelling 0 and 1 name the same file by two different texts.
    std::string path(int spelling = 0) const {
        return std::string(spelling ? "/proc/self/fd/./" : "/proc/self/fd/") + std::to_string(fd_);
    }

private:
    int fd_ = -1;
};

inline host::Array text(const std::string& s) { return host::Array(vxCreateString(s.c_str())); }
inline host::Array number(double v) { return host::Array(vxCreateDoubleScalar(v)); }

// Calls with exactly max(nlhs, 1) output slots, so a write past them is seen.
inline host::CallResult call(host::Module& m, int nlhs, const std::vector<const vxArray*>& in) {
    host::CallOptions o;
    o.strictSlots = true;
    return m.call(nlhs, in, o);
}

inline std::vector<size_t> dims(const vxArray* a) {
    return std::vector<size_t>(vxGetDimensions(a), vxGetDimensions(a) + vxGetNumberOfDimensions(a));
}

// Dimensions as the host keeps them: at least two, trailing ones dropped.
inline std::vector<size_t> hostDims(std::vector<size_t> d) {
    while (d.size() > 2 && d.back() == 1) d.pop_back();
    return d;
}

}  // namespace fuzz
