// Call frames and what runs inside them: the call-scoped allocator, errors,
// warnings, printing, module services, functions called by name, message
// objects and LAPACK's argument-error hook.
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "fortran_errors.h"
#include "internal.h"
#include "msg_id.h"
#include "xtn_api.h"

namespace host {
namespace detail {

namespace {
// Trivially destructible: it stays valid through the process's exit, when
// at-exit callbacks of modules still push frames.
thread_local Frame* tTopFrame = nullptr;

// 0 until first asked for.
std::atomic<size_t> gCallMemoryLimit{0};

// CALVORA_CALL_MEMORY_LIMIT: a byte count, optionally with a suffix K, M, G
// or T (powers of 1024); otherwise half the physical memory.
size_t defaultCallMemoryLimit() {
    // strtoull skips leading blanks and accepts a sign, so the isdigit check on env[0] further
    // down rejects those forms.
    if (const char* env = std::getenv("CALVORA_CALL_MEMORY_LIMIT")) {
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(env, &end, 10);
        unsigned shift = 0;
        if (end && *end) {
            // OR-ing with 0x20 folds 'K' to 'k'. An unknown suffix sets shift to 64, which fails
            // validation.
            switch (*end | 0x20) {
                case 'k': shift = 10; break;
                case 'm': shift = 20; break;
                case 'g': shift = 30; break;
                case 't': shift = 40; break;
                default: shift = 64;
            }
            // After the one suffix character the string must end, so "10KB" is rejected.
            ++end;
        }
        // The check v <= SIZE_MAX >> shift keeps the shift from overflowing, and v > 0 rejects
        // "0". For example, "512M" gives 512 << 20 = 536870912.
        const bool valid = errno == 0 && end != env && *end == '\0' && v > 0 && shift < 64 &&
                           v <= (SIZE_MAX >> shift) && std::isdigit(static_cast<unsigned char>(env[0]));
        if (valid) return static_cast<size_t>(v) << shift;
        std::fprintf(stderr, "host: CALVORA_CALL_MEMORY_LIMIT=%s is not a byte count; using half the physical memory\n",
                     env);
    }
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // Dividing before multiplying keeps the product from overflowing. If sysconf fails, SIZE_MAX
    // leaves calls effectively unlimited.
    if (pages > 0 && page > 0) return static_cast<size_t>(pages) / 2 * static_cast<size_t>(page);
    return SIZE_MAX;
}

// State for test failure injection, read and written only under gHookMutex.
std::mutex gHookMutex;
int gFailAllocationCountdown = 0;
bool gFailAllocationReturnsNull = false;

std::mutex gXerblaMutex;
std::vector<testing::XerblaRecord> gLastXerbla;

// The first vsnprintf only measures and uses up its va_list, so it runs on a copy. The buffer gets
// room for the terminator, which is then cut off. On a format error the raw format is returned.
std::string vformat(const char* fmt, va_list ap) {
    if (!fmt) return std::string();
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string(fmt);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}
}  // namespace

Frame* currentFrame() { return tTopFrame; }
// Frames form a per-thread stack linked through parent, so pushes and pops must pair in LIFO
// order.
void pushFrame(Frame* f) {
    f->parent = tTopFrame;
    tTopFrame = f;
}
void popFrame() {
    // Popping an empty stack does nothing.
    if (tTopFrame) tTopFrame = tTopFrame->parent;
}

// Frees every array and raw block the frame still owns and zeroes its byte count.
void releaseFrameContents(Frame& f) {
    for (vxArray* a : f.arrays) destroyArrayTree(a);
    for (auto& block : f.allocations) std::free(block.first);
    f.arrays.clear();
    f.allocations.clear();
    f.heldBytes = 0;
}

// The limit is computed on first use and cached; testing::setCallMemoryLimit replaces it.
size_t callMemoryLimit() {
    size_t v = gCallMemoryLimit.load();
    if (v == 0) {
        v = defaultCallMemoryLimit();
        gCallMemoryLimit.store(v);
    }
    return v;
}

void reserveCallMemory(Frame& f, size_t bytes) {
    const size_t limit = callMemoryLimit();
    // Writing the test as held > limit - bytes avoids overflow in held + bytes. For example, with
    // limit 100, held 60 and bytes 50, 60 > 50 raises. The count is only raised on success, so a
    // failed reservation leaves it unchanged.
    if (bytes > limit || f.heldBytes > limit - bytes) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Out of memory: the call would hold more than %zu bytes (CALVORA_CALL_MEMORY_LIMIT).", limit);
        raise("Calvora:nomem", text);
    }
    f.heldBytes += bytes;
}

// Saturates at 0 instead of wrapping when more is released than is held.
void releaseCallMemory(Frame& f, size_t bytes) { f.heldBytes = bytes < f.heldBytes ? f.heldBytes - bytes : 0; }

// After failAllocation(3), calls one and two return false and call three returns true, taking the
// countdown to 0. Later calls return false, so only one allocation fails. A countdown of 0 or less
// disables the hook.
bool allocationShouldFail() {
    std::lock_guard<std::mutex> g(gHookMutex);
    if (gFailAllocationCountdown <= 0) return false;
    if (--gFailAllocationCountdown > 0) return false;
    return true;
}

void raise(const char* id, const std::string& text) { throw HostError(id, text.c_str()); }

void setLastCallXerbla(std::vector<testing::XerblaRecord> records) {
    std::lock_guard<std::mutex> g(gXerblaMutex);
    gLastXerbla = std::move(records);
}

std::string formatText(const char* fmt, va_list ap) { return vformat(fmt, ap); }

}  // namespace detail

// ---- HostError ---------------------------------------------------------------
static char* dupText(const char* s) {
    // A null argument is copied as an empty string. new[] pairs with the delete[] in the
    // destructor and in assignment.
    s = s ? s : "";
    size_t n = std::strlen(s);
    char* d = new char[n + 1];
    std::memcpy(d, s, n + 1);
    return d;
}
HostError::HostError(const char* id, const char* text) : id_(dupText(id)), text_(dupText(text)) {}
HostError::HostError(const HostError& o) : id_(dupText(o.id_)), text_(dupText(o.text_)) {}
HostError& HostError::operator=(const HostError& o) {
    if (this != &o) {
        // Both copies are made before the old buffers are released, and self-assignment is
        // skipped.
        char* i = dupText(o.id_);
        char* t = dupText(o.text_);
        delete[] id_;
        delete[] text_;
        id_ = i;
        text_ = t;
    }
    return *this;
}
HostError::~HostError() {
    delete[] id_;
    delete[] text_;
}
const char* HostError::id() const { return id_; }
const char* HostError::text() const { return text_; }

// ---- Test controls -------------------------------------------------------------
namespace testing {
void setCallMemoryLimit(size_t bytes) {
    // Passing 0 recomputes the default from the environment and physical memory.
    detail::gCallMemoryLimit.store(bytes ? bytes : detail::defaultCallMemoryLimit());
}
size_t callMemoryLimit() { return detail::callMemoryLimit(); }
void failAllocation(int k, bool returnNull) {
    std::lock_guard<std::mutex> g(detail::gHookMutex);
    detail::gFailAllocationCountdown = k;
    detail::gFailAllocationReturnsNull = returnNull;
}
size_t liveArrayCount() { return detail::liveCount(); }
std::vector<XerblaRecord> lastCallXerbla() {
    std::lock_guard<std::mutex> g(detail::gXerblaMutex);
    return detail::gLastXerbla;
}
}  // namespace testing

}  // namespace host

using namespace host::detail;

namespace {

// An injected failure either returns null or raises, as failAllocation chose. Otherwise the bytes
// are reserved against the frame's limit before allocating, and returned if malloc fails, so the
// account stays exact. A zero-byte request allocates 1 byte but is recorded as 0. Outside any
// frame nothing is limited or tracked.
void* trackedAlloc(size_t bytes, bool zero) {
    if (allocationShouldFail()) {
        bool returnNull;
        {
            std::lock_guard<std::mutex> g(gHookMutex);
            returnNull = gFailAllocationReturnsNull;
        }
        if (returnNull) return nullptr;
        raise("Calvora:nomem", "Out of memory.");
    }
    Frame* f = currentFrame();
    if (f) reserveCallMemory(*f, bytes);
    void* p = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p) {
        if (f) releaseCallMemory(*f, bytes);
        raise("Calvora:nomem", "Out of memory.");
    }
    if (f) f->allocations.emplace(p, bytes);
    return p;
}

}  // namespace

extern "C" {

void* vxCalloc(size_t n, size_t size) {
    // Rejects n·size overflow before multiplying. For example, n = SIZE_MAX with size 2 raises.
    if (size != 0 && n > SIZE_MAX / size) raise("Calvora:nomem", "Out of memory.");
    return trackedAlloc(n * size, true);
}

void* vxMalloc(size_t size) { return trackedAlloc(size, false); }

// Only growth of a block held by the current frame is reserved. Other blocks are resized without
// accounting. For example, growing from 100 to 150 bytes reserves 50. If realloc fails, the
// reservation is undone and the old block stays valid. On success the entry is re-keyed, because
// the address may have moved.
void* vxRealloc(void* p, size_t size) {
    if (!p) return vxMalloc(size);
    Frame* f = currentFrame();
    size_t old = 0;
    bool tracked = false;
    if (f) {
        auto it = f->allocations.find(p);
        tracked = it != f->allocations.end();
        if (tracked) old = it->second;
    }
    if (tracked && size > old) reserveCallMemory(*f, size - old);
    void* q = std::realloc(p, size ? size : 1);
    if (!q) {
        if (tracked && size > old) releaseCallMemory(*f, size - old);
        raise("Calvora:nomem", "Out of memory.");
    }
    if (tracked) {
        if (size < old) releaseCallMemory(*f, old - size);
        f->allocations.erase(p);
        f->allocations.emplace(q, size);
    }
    return q;
}

namespace {
// Takes a block out of the call's accounts; false when the call does not hold it.
bool untrack(void* p) {
    Frame* f = currentFrame();
    if (!f) return false;
    auto it = f->allocations.find(p);
    if (it == f->allocations.end()) return false;
    releaseCallMemory(*f, it->second);
    f->allocations.erase(it);
    return true;
}
}  // namespace

// The block is freed whether or not the current frame held it.
void vxFree(void* p) {
    if (!p) return;
    untrack(p);
    std::free(p);
}

// Once untracked, the block no longer counts against the limit and is not freed when the frame is
// released.
void xtnMakeMemoryPersistent(void* p) { untrack(p); }

void xtnErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatText(fmt, ap);
    va_end(ap);
    raise(id ? id : "", text);
}

void xtnErrMsgTxt(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatText(fmt, ap);
    va_end(ap);
    raise("", text);
}

// Inside a call the warning is collected on the frame; outside any call it goes to stderr.
void xtnWarnMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatText(fmt, ap);
    va_end(ap);
    if (Frame* f = currentFrame())
        f->warnings.push_back({id ? id : "", text});
    else
        std::fprintf(stderr, "warning %s: %s\n", id ? id : "", text.c_str());
}

// Returns the formatted byte count. Inside a call the text is buffered on the frame instead of
// written to stdout.
int xtnPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatText(fmt, ap);
    va_end(ap);
    if (Frame* f = currentFrame())
        f->printed += text;
    else
        std::fputs(text.c_str(), stdout);
    return static_cast<int>(text.size());
}

void xtnLock(void) {
    if (Frame* f = currentFrame())
        if (f->module) f->module->locked = true;
}

// Returns 1 outside a module's call and 0 otherwise. A later registration replaces the earlier
// one.
int xtnAtExit(void (*fn)(void)) {
    Frame* f = currentFrame();
    if (!f || !f->module) return 1;
    f->module->atExit = fn;
    return 0;
}

// LAPACK and SLICOT report argument errors here. The reference version
// prints and may stop the process; this one records the error for the call
// and returns, so that the routine hands INFO < 0 back to its caller.
void xerbla_(const char* name, const int* info, size_t len) {
    // A Fortran name carries a separate length and need not be NUL-terminated, so strnlen bounds
    // it. Trailing blank padding is trimmed, so "DGESV " becomes "DGESV".
    std::string routine(name ? name : "", name ? strnlen(name, len) : 0);
    while (!routine.empty() && routine.back() == ' ') routine.pop_back();
    int arg = info ? *info : 0;
    // Outside any frame the error is dropped.
    if (Frame* f = currentFrame()) f->xerbla.push_back({routine, arg});
}

}  // extern "C"

void host::discardXerbla(const char* routine) {
    Frame* f = currentFrame();
    if (!f || !routine) return;
    auto& v = f->xerbla;
    // Walking backward lets erase remove every matching record without skipping the one after it.
    for (size_t i = v.size(); i-- > 0;)
        if (v[i].routine == routine) v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
}

namespace matrix {
namespace detail {
void error_minrhs() { raise("Calvora:minrhs", "Not enough input arguments."); }
void error_maxrhs() { raise("Calvora:maxrhs", "Too many input arguments."); }
void error_maxlhs() { raise("Calvora:maxlhs", "Too many output arguments."); }
}  // namespace detail
}  // namespace matrix

// ---- Message objects -------------------------------------------------------------
namespace resource_core {

BaseMsgID::BaseMsgID(const char* identifier, std::vector<MsgArg> args)
    : args_(std::move(args)), identifier_(identifier ? identifier : "") {
    // The catalog key is the identifier without its last component's colon.
    catalogKey_ = identifier_;
}

BaseMsgID::~BaseMsgID() = default;

// Gives "(a, b)" for two arguments and an empty string when there are none.
std::string BaseMsgID::argumentText() const {
    if (args_.empty()) return std::string();
    std::string t = "(";
    for (size_t k = 0; k < args_.size(); ++k) {
        if (k) t += ", ";
        t += host::messageArgumentText(args_[k]);
    }
    return t + ")";
}

}  // namespace resource_core

// The message's identifier becomes the error id and its catalog text becomes the message.
void vxErrMsgId(const resource_core::BaseMsgID& msg) { raise(msg.identifier().c_str(), host::messageText(msg)); }

// Handled like xtnWarnMsgIdAndTxt: collected on the frame inside a call, printed to stderr outside
// one.
void vxWarningMsgId(const resource_core::BaseMsgID& msg) {
    std::string text = host::messageText(msg);
    if (Frame* f = currentFrame())
        f->warnings.push_back({msg.identifier(), text});
    else
        std::fprintf(stderr, "warning %s: %s\n", msg.identifier().c_str(), text.c_str());
}
