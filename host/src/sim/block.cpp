// The block's own bookkeeping: reports, recorded settings, injected
// failures, the data-type registry and the element conversions.
#include "block.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sysobj {

using host::sim::detail::FixedType;

// Settings keep every recorded call, in the order the calls arrive, with its arguments as text.
void SysObjAdaptorSFun::record(const char* call, const std::string& args) { settings.push_back({call, args}); }

// Every report is kept. Only an error arriving while none is pending sets errorStatus, so the
// first error's id stays there even when later errors follow.
void SysObjAdaptorSFun::report(const std::string& id, const std::string& text, std::vector<resource_core::MsgArg> args,
                               bool error) {
    reports.push_back({id, text, std::move(args), error});
    if (error && !errorPending) {
        errorPending = true;
        errorStatus = id;
    }
}

// Each injection counts down by one per request for its service. The request that brings it to
// zero or below is refused, reported and removes the entry. A count of 2 lets the first request
// through and refuses the second; a count of 1 refuses the first.
bool SysObjAdaptorSFun::refused(const char* service) {
    if (injections.empty()) return false;
    auto it = injections.find(service);
    if (it == injections.end()) return false;
    if (--it->second > 0) return false;
    injections.erase(it);
    report("Calvora:sim:refused", std::string(service) + " was refused.");
    return true;
}

// A negative or too-large index gives nullptr rather than a port.
Port* SysObjAdaptorSFun::input(int p) {
    return p >= 0 && p < static_cast<int>(inputs.size()) ? &inputs[static_cast<size_t>(p)] : nullptr;
}
Port* SysObjAdaptorSFun::output(int p) {
    return p >= 0 && p < static_cast<int>(outputs.size()) ? &outputs[static_cast<size_t>(p)] : nullptr;
}

// Registered ids start at 9, so id 9 is fixedTypes[0]. The dtype >= 9 test keeps a smaller id from
// wrapping into a huge index.
const FixedType* SysObjAdaptorSFun::fixedType(int dtype) const {
    size_t k = static_cast<size_t>(dtype - 9);
    return dtype >= 9 && k < fixedTypes.size() ? &fixedTypes[k] : nullptr;
}

// Whole 8-, 16- and 32-bit types without slope and bias take the built-in ids: 2/3 for 8 bits, 4/5
// for 16 and 6/7 for 32, with the signed one first. Any other type reuses an identical registered
// entry or is appended. The first one appended makes the size 1, giving id 9.
int SysObjAdaptorSFun::registerFixed(const FixedType& t) {
    if (!t.slopeBias && t.fracLength == 0 && (t.wordLength == 8 || t.wordLength == 16 || t.wordLength == 32)) {
        int k = t.wordLength == 8 ? 2 : t.wordLength == 16 ? 4 : 6;
        return t.isSigned ? k : k + 1;
    }
    for (size_t k = 0; k < fixedTypes.size(); ++k) {
        const FixedType& f = fixedTypes[k];
        if (f.isSigned == t.isSigned && f.wordLength == t.wordLength && f.fracLength == t.fracLength &&
            f.slopeBias == t.slopeBias && f.slope == t.slope && f.bias == t.bias)
            return static_cast<int>(k) + 9;
    }
    fixedTypes.push_back(t);
    return static_cast<int>(fixedTypes.size()) + 8;
}

// The total checked is the frame's when there is one, else the block's own. Comparing held with
// limit - bytes after the bytes > limit guard avoids overflowing held + bytes. With limit 100,
// held 70 and bytes 40, 70 > 60 refuses.
bool SysObjAdaptorSFun::reserveStorage(size_t bytes, const std::string& what) {
    const size_t limit = host::detail::callMemoryLimit();
    const size_t held = frame ? frame->heldBytes : storageBytes;
    if (bytes > limit || held > limit - bytes) {
        report("Calvora:nomem", "Out of memory: " + blockName() + " would hold more than " + std::to_string(limit) +
                                    " bytes with " + what + " (CALVORA_CALL_MEMORY_LIMIT).");
        return false;
    }
    storageBytes += bytes;
    if (frame) frame->heldBytes += bytes;
    return true;
}

// Both counts are clamped so a release larger than what is held leaves them at zero rather than
// wrapping.
void SysObjAdaptorSFun::releaseStorage(size_t bytes) {
    bytes = std::min(bytes, storageBytes);
    storageBytes -= bytes;
    if (frame) frame->heldBytes -= std::min(bytes, frame->heldBytes);
}

// A port can vary in size when it declares a nonzero dimensions mode, or when the block has a
// dimensions-mode callback.
bool SysObjAdaptorSFun::variableCapable(const Port& port) const {
    return (port.dimsModeDeclared && port.dimsMode != 0) || dimsModeFcn != nullptr;
}

std::string SysObjAdaptorSFun::blockName() const { return "block '" + name + "'"; }

// Ids 0–8 use the built-in table. Registered fixed-point ids are sized from their word length
// through typeSize, and any other id gives 0.
int SysObjAdaptorSFun::typeBytes(int dtype) const {
    static const int kBuiltIn[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
    if (dtype >= 0 && dtype <= 8) return kBuiltIn[dtype];
    if (const FixedType* f = fixedType(dtype))
        return host::sim::typeSize(host::sim::TypeSpec::fixedPoint(f->isSigned, f->wordLength, f->fracLength));
    return 0;
}

}  // namespace sysobj

namespace host {
namespace sim {

// Fixed-point word lengths round up to 1, 2, 4, 8 or 16 bytes: 12 bits take 2 bytes and 40 bits
// take 8.
int typeSize(const TypeSpec& t) {
    if (!t.fixed) {
        static const int kBuiltIn[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
        return t.builtin >= 0 && t.builtin <= 8 ? kBuiltIn[t.builtin] : 0;
    }
    int w = t.wordLength;
    return w <= 8 ? 1 : w <= 16 ? 2 : w <= 32 ? 4 : w <= 64 ? 8 : 16;
}

void reportHostError(sysobj::SysObjAdaptorSFun* S, const char* id, const std::string& text) {
    if (S) S->report(id ? id : "", text);
}

void publishLogRecord(sysobj::SysObjAdaptorSFun* S, const std::string& role, const LogRecord& record) {
    if (S) S->logRecords.push_back({role, record});
}

namespace detail {

namespace {
// Each thread has its own current block, which vxErrMsg consults.
thread_local Block* tCurrent = nullptr;

// v scaled by 2^fracLength, rounded to nearest (ties away from zero) and
// saturated to the word length, as a two's-complement bit pattern; NaN
// gives 0.
unsigned __int128 storedInteger(double v, bool isSigned, int wordLength, int fracLength) {
    typedef unsigned __int128 u128;
    if (std::isnan(v)) return 0;
    // Example: 1.3 with 4 fraction bits is 20.8, which rounds to 21.
    const double r = std::round(std::ldexp(v, fracLength));
    const int magnitudeBits = isSigned ? wordLength - 1 : wordLength;
    const double hi = std::ldexp(1.0, magnitudeBits);  // first value too large
    const double lo = isSigned ? -hi : 0.0;            // smallest value
    // Signed 8 bits gives hi 128. A scaled 160 saturates to 127, and -160 falls below -128 and
    // gives the pattern whose low byte is 0x80.
    if (r >= hi) return magnitudeBits >= 128 ? ~u128(0) : (u128(1) << magnitudeBits) - 1;
    if (r < lo) return isSigned ? ~((u128(1) << magnitudeBits) - 1) : 0;
    // Negative values go through the signed 128-bit type so the unsigned result carries their
    // two's-complement bits.
    return r < 0 ? static_cast<u128>(static_cast<__int128>(r)) : static_cast<u128>(r);
}
}  // namespace

Block* currentBlock() { return tCurrent; }
void setCurrentBlock(Block* b) { tCurrent = b; }

// src holds n values, or n pairs when complex, so count doubles are read. Ids 0, 1 and 8 are
// copied, narrowed to float, or turned into logicals (NaN and zero give 0). An unknown dtype
// leaves dst untouched.
void convertDoubles(const Block& b, const double* src, size_t n, bool complex, int dtype, uint8_t* dst) {
    const size_t parts = complex ? 2 : 1;
    const size_t count = n * parts;
    switch (dtype) {
        case 0:
            if (count) std::memcpy(dst, src, count * sizeof(double));  // an empty parameter has no buffers
            return;
        case 1:
            for (size_t i = 0; i < count; ++i) reinterpret_cast<float*>(dst)[i] = static_cast<float>(src[i]);
            return;
        case 8:
            for (size_t i = 0; i < count; ++i) dst[i] = !std::isnan(src[i]) && src[i] != 0.0;
            return;
        default:
            break;
    }
    bool isSigned;
    int wl, fl = 0;
    // Even ids are signed: 5 is unsigned 16-bit.
    if (dtype >= 2 && dtype <= 7) {
        isSigned = dtype % 2 == 0;
        wl = dtype <= 3 ? 8 : dtype <= 5 ? 16 : 32;
    } else if (const FixedType* f = b.fixedType(dtype)) {
        isSigned = f->isSigned;
        wl = f->wordLength;
        fl = f->fracLength;
        if (f->slopeBias) {
            // Stored integer of a slope-bias type: (v - bias) / slope.
            const int size = b.typeBytes(dtype);
            for (size_t i = 0; i < count; ++i) {
                // The fraction length plays no part here. With bias 10 and slope 0.5, the value 12
                // stores 4.
                unsigned __int128 q = storedInteger((src[i] - f->bias) / f->slope, isSigned, wl, 0);
                std::memcpy(dst + i * static_cast<size_t>(size), &q, static_cast<size_t>(size));
            }
            return;
        }
    } else {
        return;
    }
    const int size = b.typeBytes(dtype);
    for (size_t i = 0; i < count; ++i) {
        unsigned __int128 q = storedInteger(src[i], isSigned, wl, fl);
        // Little-endian: the low `size` bytes of the two's-complement value.
        std::memcpy(dst + i * static_cast<size_t>(size), &q, static_cast<size_t>(size));
    }
}

// An empty vector still yields a non-null, 16-byte-aligned address, from a shared one-byte buffer.
void* storageAddress(std::vector<uint8_t>& bytes) {
    alignas(16) static uint8_t none[1];
    return bytes.empty() ? none : bytes.data();
}

// A missing real or imaginary buffer reads as 0.
double arrayElement(const vxArray* a, bool imag, size_t i) {
    const void* data = imag ? a->pi : a->pr;
    if (!data) return 0.0;
    return host::detail::readAsDouble(a, data, i);
}

// %.17g prints enough digits to give the same double back. The values 1 and 0.5 give "(1, 0.5)".
std::string formatArgs(std::initializer_list<double> values) {
    std::string s = "(";
    bool first = true;
    for (double v : values) {
        if (!first) s += ", ";
        first = false;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        s += buf;
    }
    return s + ")";
}

// {2, 3} gives "[2 3]".
std::string dimsText(const std::vector<int>& dims) {
    std::string s = "[";
    for (size_t k = 0; k < dims.size(); ++k) s += (k ? " " : "") + std::to_string(dims[k]);
    return s + "]";
}

// Values within the bound are truncated toward zero, so 2.5 prints as "2". NaN fails both tests
// and reaches snprintf.
std::string sizeText(double v) {
    // Whole numbers up to 2^53 are exact in a double and print in full.
    if (std::fabs(v) <= 9007199254740992.0) return std::to_string(static_cast<long long>(v));
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace detail
}  // namespace sim
}  // namespace host

// Array errors: inside a block callback they are recorded on the block and
// the caller goes on.
extern "C" void vxErrMsg(int code) {
    // The message goes to the current block if there is one, else to the current frame's warnings,
    // else to stderr. Code 40 alone has its own text.
    std::string id = "Calvora:array:error" + std::to_string(code);
    std::string text = code == 40 ? "The number of elements exceeds the largest count an int can hold."
                                  : "Array error " + std::to_string(code) + ".";
    if (host::sim::detail::Block* b = host::sim::detail::currentBlock()) {
        b->report(id, text);
        return;
    }
    if (host::detail::Frame* f = host::detail::currentFrame()) {
        f->warnings.push_back({id, text});
        return;
    }
    std::fprintf(stderr, "warning %s: %s\n", id.c_str(), text.c_str());
}

// The one element at src is repeated count times: count 3 with 4-byte elements fills 12 bytes. A
// nonpositive count or size writes nothing.
extern "C" void TQDSP_CopyScalarICs(void* dst, const void* src, int count, int elemBytes) {
    if (count <= 0 || elemBytes <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int k = 0; k < count; ++k) std::memcpy(d + static_cast<size_t>(k) * static_cast<size_t>(elemBytes), src,
                                                static_cast<size_t>(elemBytes));
}
