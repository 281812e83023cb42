// Arrays: creation, queries, containers, conversion and destruction.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "xtn_api.h"

using host::detail::currentFrame;
using host::detail::raise;

namespace host {
namespace detail {

namespace {
// Guards registry(); isLive, markContained, isContained, liveCount, newArray and destroyArrayTree
// each take it for a single lookup or update.
std::mutex gRegistryMutex;
// value: true while the array is held inside a struct, cell or object
std::unordered_map<const vxArray*, bool>& registry() {
    // Allocated once and never deleted, so the map stays usable from code running during static
    // destruction. Every array made by newArray has an entry until destroyArrayTree erases it, so
    // a missing entry means the pointer was destroyed or never made here.
    static auto* r = new std::unordered_map<const vxArray*, bool>();
    return *r;
}
}  // namespace

// Large data blocks are mapped directly and asked for transparent huge
// pages, so that first touching a big fresh output costs few page faults.
// The mapping is a whole number of huge pages: a partial last one would be
// faulted in small pages, one fault per 4 KiB. A few freed mappings are kept
// and handed out again for a block of the same mapped length, as a host's
// memory manager does in steady state: calling a function again on images
// of the same size then neither maps, faults in nor clears its blocks
// afresh. Sanitized builds keep every block on the heap, where the
// sanitizer sees reads and writes past its end.
constexpr size_t kMappedBlock = size_t(4) << 20;
// Mapped lengths are rounded up to a multiple of this. Example: a 5 MiB request maps 6 MiB, and a
// 4 MiB request maps exactly 4 MiB.
constexpr size_t kHugePage = size_t(2) << 20;
// Freed mappings are kept only while there are at most this many and they add up to at most
// kKeptBytes; freeData unmaps the oldest until both bounds hold.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t(256) << 20;

#ifndef __SANITIZE_ADDRESS__
// Smaller blocks, and what modules allocate for themselves, come from the C
// library's heap. Left to itself it hands a call's freed temporaries back to
// the system as soon as they add up to twice the largest block seen, and the
// next call faults the same memory in again, one page fault per 4 KiB. Here
// blocks up to the library's limit stay on the heap and freed memory is kept
// for reuse up to a bound.
const bool gHeapKept = [] {
    // Requests below 32 MiB are served from the heap arenas rather than from a mapping of their
    // own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap goes back to the system only once it exceeds 256 MiB.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();
#endif
// Guards both mappedBlocks() and keptBlocks(); allocateData and freeData hold it across each
// lookup and each move between the two.
std::mutex gMappedMutex;
// Every block currently handed out, whether fresh from mmap or taken from the kept list, with its
// mapped length. freeData uses membership here to tell mapped blocks from heap ones.
std::unordered_map<void*, size_t>& mappedBlocks() {
    static auto* m = new std::unordered_map<void*, size_t>();
    return *m;
}
// A freed mapping waiting for reuse; length is the rounded mapped length, not the byte count first
// asked for.
struct KeptBlock {
    void* p;
    size_t length;
};
// New entries are appended at the back, so eviction takes the front and reuse searches from the
// back.
std::vector<KeptBlock>& keptBlocks() {  // oldest first
    static auto* k = new std::vector<KeptBlock>();
    return *k;
}

// Returns a block of at least bytes bytes, zeroed when zeroFill is set, or null if the heap cannot
// supply it.
void* allocateData(size_t bytes, bool zeroFill) {
#ifndef __SANITIZE_ADDRESS__
    if (bytes >= kMappedBlock) {
        const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        {
            std::lock_guard<std::mutex> g(gMappedMutex);
            auto& kept = keptBlocks();
            // Searches newest first, so the most recently freed mapping of that length is reused.
            // Only an exact length matches: a 6 MiB request never takes a kept 8 MiB block.
            for (size_t i = kept.size(); i-- > 0;)
                if (kept[i].length == length) {
                    void* p = kept[i].p;
                    kept.erase(kept.begin() + static_cast<ptrdiff_t>(i));
                    // Registered again as handed out, so freeData recognises it.
                    mappedBlocks()[p] = length;
                    // A reused mapping still holds its previous contents, unlike a fresh one. Only
                    // the requested bytes are cleared, not the rounded tail.
                    if (zeroFill) std::memset(p, 0, bytes);
                    return p;
                }
        }
        // If mmap fails, control falls through to the heap below instead of failing.
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            madvise(p, length, MADV_HUGEPAGE);  // a hint; fine if refused
            std::lock_guard<std::mutex> g(gMappedMutex);
            mappedBlocks()[p] = length;
            return p;  // mapped pages read as zero
        }
    }
#endif
    // malloc(0) may return null; asking for one byte keeps a null result meaning only failure.
    if (bytes == 0) bytes = 1;  // never a null data pointer
    return zeroFill ? std::calloc(bytes, 1) : std::malloc(bytes);
}

// Accepts null or any pointer from allocateData. Mapped blocks go to the kept list instead of
// being unmapped at once.
void freeData(void* p) {
    if (!p) return;
    {
        std::lock_guard<std::mutex> g(gMappedMutex);
        auto it = mappedBlocks().find(p);
        if (it != mappedBlocks().end()) {
            const size_t length = it->second;
            mappedBlocks().erase(it);
            auto& kept = keptBlocks();
            kept.push_back({p, length});
            // The total is recomputed over the whole list after each push. Example: if a push
            // leaves eight 40 MiB blocks (320 MiB), the two oldest are unmapped, leaving six at
            // 240 MiB.
            size_t total = 0;
            for (const KeptBlock& k : kept) total += k.length;
            while (!kept.empty() && (kept.size() > kKeptBlocks || total > kKeptBytes)) {
                total -= kept.front().length;
                munmap(kept.front().p, kept.front().length);
                kept.erase(kept.begin());
            }
            return;
        }
    }
    // Not a tracked mapping, so it came from malloc or calloc.
    std::free(p);
}

// True only between newArray and destroyArrayTree for that pointer.
bool isLive(const vxArray* a) {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    return registry().count(a) != 0;
}

// Does nothing for a pointer that is not registered.
void markContained(vxArray* a, bool contained) {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    auto it = registry().find(a);
    if (it != registry().end()) it->second = contained;
}

// False for unregistered pointers as well as for loose arrays.
bool isContained(const vxArray* a) {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    auto it = registry().find(a);
    return it != registry().end() && it->second;
}

size_t liveCount() {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    return registry().size();
}

// Multiplies the dimensions, raising before any product would wrap. A zero dimension skips the
// check and makes the product zero, after which no later dimension can overflow. An empty list
// yields 1. Example on 64-bit: dims {2^33, 2^32} raise, since the limit divided by 2^32 is just
// under 2^32.
size_t checkedElementCount(size_t ndim, const size_t* dims) {
    size_t n = 1;
    for (size_t k = 0; k < ndim; ++k) {
        if (dims[k] != 0 && n > std::numeric_limits<size_t>::max() / dims[k])
            raise("Calvora:array:tooLarge", "Requested array exceeds the maximum possible size.");
        n *= dims[k];
    }
    return n;
}

// Allocates and registers an array of any class; every creation function here ends up in it.
// Numeric, logical and char classes get data blocks, while classes of size zero get an empty
// container instead.
vxArray* newArray(vxClassID cls, size_t ndim, const size_t* dims, bool complex, bool zeroFill) {
    size_t d2[2] = {0, 0};
    // Zero dimensions become 0x0 and one dimension m becomes m x 1, so every array has at least
    // two.
    if (ndim < 2) {
        if (ndim == 1) d2[0] = dims[0], d2[1] = 1;
        dims = d2;
        ndim = 2;
    }
    while (ndim > 2 && dims[ndim - 1] == 1) --ndim;  // trailing singletons are dropped
    size_t count = checkedElementCount(ndim, dims);
    size_t elem = vxGetClassSize(cls);
    // Halving the limit leaves room for a second, imaginary block, so count*elem*2 below cannot
    // wrap.
    if (elem != 0 && count > std::numeric_limits<size_t>::max() / elem / 2)
        raise("Calvora:array:tooLarge", "Requested array exceeds the maximum possible size.");
    // Checked before anything is reserved or allocated, so raising here leaves nothing to undo.
    if (allocationShouldFail())
        raise("Calvora:nomem", "Out of memory.");
    // Data made during a call counts against the call's memory limit.
    const size_t dataBytes = count * elem * (complex ? 2 : 1);
    Frame* frame = currentFrame();
    // Reserved before allocation; the failure path below releases the same amount, and
    // vxDestroyArray later releases arrayTreeBytes, which for a data array is this same figure.
    if (frame) reserveCallMemory(*frame, dataBytes);

    vxArray* a = new vxArray_tag();
    a->classID = cls;
    a->complexFlag = complex;
    a->sparseFlag = false;
    a->ndim = ndim;
    // Owned by the array; destroyArrayTree frees it with delete[] and vxSetDimensions replaces it.
    a->dims = new size_t[ndim];
    std::memcpy(a->dims, dims, ndim * sizeof(size_t));
    a->pr = a->pi = nullptr;
    a->container = nullptr;
    if (elem != 0) {
        size_t bytes = count * elem;
        a->pr = allocateData(bytes, zeroFill);
        if (complex) a->pi = allocateData(bytes, zeroFill);
#ifdef CALVORA_POISON_UNINIT
        if (!zeroFill) {
            if (a->pr) std::memset(a->pr, 0xA5, bytes);
            if (a->pi) std::memset(a->pi, 0xA5, bytes);
        }
#endif
        // Either block may have failed; freeData ignores null, so both are passed without checks
        // before the error is raised.
        if (!a->pr || (complex && !a->pi)) {
            freeData(a->pr);
            freeData(a->pi);
            delete[] a->dims;
            delete a;
            if (frame) releaseCallMemory(*frame, dataBytes);
            raise("Calvora:nomem", "Out of memory.");
        }
    } else {
        // Cells get one null slot per element here; struct and object slots depend on the field
        // count and are sized by makeContainerArray.
        a->container = new vxArrayContainer();
        if (cls == vxCELL_CLASS) a->container->elems.assign(count, nullptr);
    }
    {
        std::lock_guard<std::mutex> g(gRegistryMutex);
        // Registered as loose, not contained; adopt flips this when the array is stored in a
        // container.
        registry()[a] = false;
    }
    // The call frame tracks its loose arrays; adopt and vxDestroyArray remove entries from this
    // set.
    if (frame) frame->arrays.insert(a);
    return a;
}

// Sums the real and imaginary data bytes of a and, recursively, of every non-null element;
// containers themselves count zero. Example: a complex 2x3 double gives 2*6*8 = 96 bytes.
size_t arrayTreeBytes(const vxArray* a) {
    if (!a) return 0;
    size_t bytes = 0;
    if (a->pr) bytes += vxGetNumberOfElements(a) * vxGetClassSize(a->classID);
    if (a->pi) bytes += vxGetNumberOfElements(a) * vxGetClassSize(a->classID);
    if (a->container)
        for (const vxArray* e : a->container->elems) bytes += arrayTreeBytes(e);
    return bytes;
}

// Decodes n bytes of UTF-8 into UTF-16, replacing each malformed sequence with U+FFFD. The output
// never has more units than the input has bytes, so reserve(n) is an upper bound.
std::u16string utf8ToUtf16(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t k = 0;
    while (k < n) {
        const unsigned c = p[k];
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++k;
            continue;
        }
        // Length and smallest code point of the sequence a lead byte starts.
        const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
        // Anything below least is an overlong encoding and is replaced. Example: E0 80 80 decodes
        // to 0, below 0x800, and becomes one U+FFFD after consuming three bytes.
        const uint32_t least = len == 4 ? 0x10000 : len == 3 ? 0x800 : 0x80;
        uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
        size_t j = 1;
        // Stops at the first byte that is not 10xxxxxx, or at the end of input, leaving j short of
        // len. Example: E2 82 followed by 'A' stops at j = 2, so the two bytes become one U+FFFD
        // and 'A' is decoded next.
        for (; len && j < len && k + j < n && (p[k + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (p[k + j] & 0x3F);
        if (len == 0 || j < len || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            k += len == 0 ? 1 : j;  // skip the lead byte and the continuation bytes read
            continue;
        }
        // Splits the code point into a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        k += len;
    }
    return out;
}

// Encodes n UTF-16 units as UTF-8. A high surrogate followed by a low one forms one code point;
// any other surrogate becomes U+FFFD, the bytes EF BF BD.
std::string utf16ToUtf8(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        uint32_t cp = s[k];
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < n && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF) {
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then
            // written as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[k + 1] - 0xDC00);
            ++k;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Frees a and everything it holds, bottom up. It touches neither the call frame nor call memory;
// vxDestroyArray handles those before calling here. Contained elements are reachable only through
// their container, since adopt took them off the frame's list.
void destroyArrayTree(vxArray* a) {
    if (!a) return;
    {
        std::lock_guard<std::mutex> g(gRegistryMutex);
        // Unregistered first, so isLive reports false for a from here on.
        registry().erase(a);
    }
    if (a->container) {
        for (vxArray* e : a->container->elems) destroyArrayTree(e);
        delete a->container;
    }
    freeData(a->pr);
    freeData(a->pi);
    delete[] a->dims;
    delete a;
}

}  // namespace detail
}  // namespace host

using namespace host::detail;

namespace {

// Takes v out of the call's loose arrays: it now lives inside a container.
void adopt(vxArray* v) {
    // A null value just empties a slot and needs no bookkeeping.
    if (!v) return;
    // The rules kept here: the array is live, held by no other container, and not one of the
    // current call's inputs. Erasing it from the frame's loose list means it is freed only with
    // its container.
    if (!isLive(v)) raise("Calvora:host:deadArray", "A destroyed array was stored in a container.");
    if (isContained(v)) raise("Calvora:host:sharedArray", "An array was stored in two containers.");
    if (Frame* f = currentFrame()) {
        if (f->inputs.count(v)) raise("Calvora:host:inputStored", "An input array was stored in a container.");
        f->arrays.erase(v);
    }
    markContained(v, true);
}

// Raises unless a is non-null and exactly of class cls.
void requireContainer(const vxArray* a, vxClassID cls) {
    if (!a || a->classID != cls)
        raise("Calvora:host:notContainer", "The array is not of the class this access needs.");
}

bool isFieldHolder(const vxArray* a) {
    return a && (a->classID == vxSTRUCT_CLASS || a->classID == vxOBJECT_CLASS);
}

// When cls is not cell, names must hold nfields strings. Element e of a struct or object keeps its
// fields at slots e*nfields up to e*nfields+nfields-1, all null at first.
vxArray* makeContainerArray(vxClassID cls, size_t ndim, const size_t* dims, int nfields,
                            const char** names) {
    vxArray* a = newArray(cls, ndim, dims, false, true);
    if (cls != vxCELL_CLASS) {
        for (int k = 0; k < nfields; ++k) a->container->fieldNames.emplace_back(names[k]);
        a->container->elems.assign(vxGetNumberOfElements(a) * static_cast<size_t>(nfields), nullptr);
    }
    return a;
}

// Reads element i of any numeric, logical or char array as double.
double elementAsDouble(const vxArray* a, const void* data, size_t i) {
    // Integer classes up to 32 bits convert exactly, while 64-bit values above 2^53 in magnitude
    // round to the nearest double. Logical gives 1 for any nonzero byte, char gives the UTF-16
    // unit value, and container or unknown classes give 0.
    switch (a->classID) {
        case vxDOUBLE_CLASS: return static_cast<const double*>(data)[i];
        case vxSINGLE_CLASS: return static_cast<const float*>(data)[i];
        case vxINT8_CLASS: return static_cast<const int8_t*>(data)[i];
        case vxUINT8_CLASS: return static_cast<const uint8_t*>(data)[i];
        case vxINT16_CLASS: return static_cast<const int16_t*>(data)[i];
        case vxUINT16_CLASS: return static_cast<const uint16_t*>(data)[i];
        case vxINT32_CLASS: return static_cast<const int32_t*>(data)[i];
        case vxUINT32_CLASS: return static_cast<const uint32_t*>(data)[i];
        case vxINT64_CLASS: return static_cast<double>(static_cast<const int64_t*>(data)[i]);
        case vxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t*>(data)[i]);
        case vxLOGICAL_CLASS: return static_cast<const uint8_t*>(data)[i] ? 1.0 : 0.0;
        case vxCHAR_CLASS: return static_cast<const char16_t*>(data)[i];
        default: return 0.0;
    }
}

// Rounds half away from zero and clamps into T's range; NaN gives 0. Example: 300.6 to uint8 gives
// 255, -1.5 to int8 gives -2, and -4 to uint16 gives 0.
template <typename T>
T roundSaturate(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    // The range is checked as doubles before the cast, since converting an out-of-range double to
    // an integer is undefined. For int64 the maximum rounds up to 2^63 as a double, so any r at or
    // above that clamps.
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// Writes v into element i of a block of class cls; unlisted classes leave the block untouched.
// Logical stores true for any nonzero v, NaN included, because NaN compares unequal to zero.
void storeDouble(vxClassID cls, void* data, size_t i, double v) {
    switch (cls) {
        case vxDOUBLE_CLASS: static_cast<double*>(data)[i] = v; break;
        case vxSINGLE_CLASS: static_cast<float*>(data)[i] = static_cast<float>(v); break;
        case vxINT8_CLASS: static_cast<int8_t*>(data)[i] = roundSaturate<int8_t>(v); break;
        case vxUINT8_CLASS: static_cast<uint8_t*>(data)[i] = roundSaturate<uint8_t>(v); break;
        case vxINT16_CLASS: static_cast<int16_t*>(data)[i] = roundSaturate<int16_t>(v); break;
        case vxUINT16_CLASS: static_cast<uint16_t*>(data)[i] = roundSaturate<uint16_t>(v); break;
        case vxINT32_CLASS: static_cast<int32_t*>(data)[i] = roundSaturate<int32_t>(v); break;
        case vxUINT32_CLASS: static_cast<uint32_t*>(data)[i] = roundSaturate<uint32_t>(v); break;
        case vxINT64_CLASS: static_cast<int64_t*>(data)[i] = roundSaturate<int64_t>(v); break;
        case vxUINT64_CLASS: static_cast<uint64_t*>(data)[i] = roundSaturate<uint64_t>(v); break;
        case vxLOGICAL_CLASS: static_cast<uint8_t*>(data)[i] = (v != 0.0); break;
        case vxCHAR_CLASS: static_cast<char16_t*>(data)[i] = roundSaturate<char16_t>(v); break;
        default: break;
    }
}

}  // namespace

// Exposed to the literal parser.
namespace host {
namespace detail {
// Give the literal parser the same conversions vxMustBe uses.
double readAsDouble(const vxArray* a, const void* data, size_t i) { return elementAsDouble(a, data, i); }
void writeFromDouble(vxClassID cls, void* data, size_t i, double v) { storeDouble(cls, data, i, v); }
}  // namespace detail
}  // namespace host

extern "C" {

// Bytes per element for data-holding classes. Zero covers every other class, and newArray uses
// that zero to give such arrays a container instead of data.
size_t vxGetClassSize(vxClassID c) {
    switch (c) {
        case vxDOUBLE_CLASS: case vxINT64_CLASS: case vxUINT64_CLASS: return 8;
        case vxSINGLE_CLASS: case vxINT32_CLASS: case vxUINT32_CLASS: return 4;
        case vxINT16_CLASS: case vxUINT16_CLASS: case vxCHAR_CLASS: return 2;
        case vxINT8_CLASS: case vxUINT8_CLASS: case vxLOGICAL_CLASS: return 1;
        default: return 0;
    }
}

size_t vxGetElementSize(const vxArray* a) { return vxGetClassSize(a->classID); }

const char* vxGetClassName(const vxArray* a) {
    switch (a->classID) {
        case vxCELL_CLASS: return "cell";
        case vxSTRUCT_CLASS: return "struct";
        case vxLOGICAL_CLASS: return "logical";
        case vxCHAR_CLASS: return "char";
        case vxFUNCTION_CLASS: return "function_handle";
        case vxDOUBLE_CLASS: return "double";
        case vxSINGLE_CLASS: return "single";
        case vxINT8_CLASS: return "int8";
        case vxUINT8_CLASS: return "uint8";
        case vxINT16_CLASS: return "int16";
        case vxUINT16_CLASS: return "uint16";
        case vxINT32_CLASS: return "int32";
        case vxUINT32_CLASS: return "uint32";
        case vxINT64_CLASS: return "int64";
        case vxUINT64_CLASS: return "uint64";
        // An object reports the class name held in its container; the generic name is used only
        // when there is no container.
        case vxOBJECT_CLASS: return a->container ? a->container->className.c_str() : "object";
        default: return "unknown";
    }
}

// Returns the first element's real part as a double, or 0.0 for null, empty or data-less arrays
// such as containers.
double vxGetScalar(const vxArray* a) {
    if (!a || a->pr == nullptr || vxIsEmpty(a)) return 0.0;
    return elementAsDouble(a, a->pr, 0);
}

// Texts go out as UTF-8; a cut never splits a character.
int vxGetString(const vxArray* a, char* buf, size_t buflen) {
    // With no room even for a terminator, nothing is written and 1 is returned. The result is also
    // 1 for a non-char array or a truncated text, and 0 for a complete copy.
    if (buflen == 0) return 1;
    buf[0] = '\0';
    if (!a || a->classID != vxCHAR_CLASS) return 1;
    const std::string s = utf16ToUtf8(static_cast<const char16_t*>(a->pr), vxGetNumberOfElements(a));
    size_t k = s.size() < buflen ? s.size() : buflen - 1;
    while (k < s.size() && k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::memcpy(buf, s.data(), k);
    buf[k] = '\0';
    return k < s.size() ? 1 : 0;
}

// Returns the whole text as a terminated UTF-8 copy from vxMalloc, or null for a non-char array or
// a failed allocation.
char* vxArrayToString(const vxArray* a) {
    if (!a || a->classID != vxCHAR_CLASS) return nullptr;
    const std::string s = utf16ToUtf8(static_cast<const char16_t*>(a->pr), vxGetNumberOfElements(a));
    char* out = static_cast<char*>(vxMalloc(s.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// False for anything that is not a one-element logical array, empty logical arrays included.
bool vxIsLogicalScalarTrue(const vxArray* a) {
    return a && a->classID == vxLOGICAL_CLASS && vxGetNumberOfElements(a) == 1 &&
           static_cast<const uint8_t*>(a->pr)[0] != 0;
}

bool vxIsNaN(double x) { return std::isnan(x); }
bool vxIsInf(double x) { return std::isinf(x); }
bool vxIsFinite(double x) { return std::isfinite(x); }
double vxGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }
double vxGetInf(void) { return std::numeric_limits<double>::infinity(); }
double vxGetEps(void) { return std::numeric_limits<double>::epsilon(); }

// Counts the fields of struct and object arrays; every other class reports zero.
int vxGetNumberOfFields(const vxArray* a) {
    return isFieldHolder(a) ? static_cast<int>(a->container->fieldNames.size()) : 0;
}

const char* vxGetFieldNameByNumber(const vxArray* a, int k) {
    if (!isFieldHolder(a) || k < 0 || k >= vxGetNumberOfFields(a)) return nullptr;
    return a->container->fieldNames[static_cast<size_t>(k)].c_str();
}

// Exact, case-sensitive match. Returns -1 when the name is absent, which the by-number accessors
// treat as out of range.
int vxGetFieldNumber(const vxArray* a, const char* name) {
    if (!isFieldHolder(a) || !name) return -1;
    const auto& names = a->container->fieldNames;
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return static_cast<int>(k);
    return -1;
}

vxArray* vxGetFieldByNumber(const vxArray* a, size_t i, int k) {
    if (!isFieldHolder(a) || k < 0 || k >= vxGetNumberOfFields(a) || i >= vxGetNumberOfElements(a))
        return nullptr;
    // The fields of one element are stored together. Example: with 3 fields, field 1 of element 2
    // is slot 2*3+1 = 7.
    return a->container->elems[i * a->container->fieldNames.size() + static_cast<size_t>(k)];
}

// Takes only structs; vxGetProperty is the object form. A missing name gives -1 and so a null
// result.
vxArray* vxGetField(const vxArray* a, size_t i, const char* name) {
    if (!a || a->classID != vxSTRUCT_CLASS) return nullptr;
    return vxGetFieldByNumber(a, i, vxGetFieldNumber(a, name));
}

vxArray* vxGetProperty(const vxArray* a, size_t i, const char* name) {
    if (!a || a->classID != vxOBJECT_CLASS) return nullptr;
    return vxGetFieldByNumber(a, i, vxGetFieldNumber(a, name));
}

const char* vxGetObjectClassName(const vxArray* a) {
    return (a && a->classID == vxOBJECT_CLASS) ? a->container->className.c_str() : nullptr;
}

// Returns the stored element, which stays owned by the cell. The result is null both for an empty
// slot and for a bad index.
vxArray* vxGetCell(const vxArray* a, size_t i) {
    if (!a || a->classID != vxCELL_CLASS || i >= vxGetNumberOfElements(a)) return nullptr;
    return a->container->elems[i];
}

// Accepts structs and objects; any other class raises through requireContainer.
void vxSetFieldByNumber(vxArray* a, size_t i, int k, vxArray* value) {
    if (!isFieldHolder(a)) requireContainer(a, vxSTRUCT_CLASS);
    if (k < 0 || k >= vxGetNumberOfFields(a) || i >= vxGetNumberOfElements(a))
        raise("Calvora:host:badIndex", "Field or element index out of range.");
    vxArray*& slot = a->container->elems[i * a->container->fieldNames.size() + static_cast<size_t>(k)];
    // Storing the array already in the slot does nothing; going on would make adopt raise, because
    // the value is already contained.
    if (slot == value) return;
    // adopt runs before the old value is destroyed, so a rejected value leaves the slot and its
    // contents as they were.
    adopt(value);
    // The replaced array and everything inside it are freed here, so any pointers to them become
    // invalid.
    destroyArrayTree(slot);
    slot = value;
}

// Unlike vxSetFieldByNumber, accepts only structs, and adds the field first when the name is new.
void vxSetField(vxArray* a, size_t i, const char* name, vxArray* value) {
    requireContainer(a, vxSTRUCT_CLASS);
    int k = vxGetFieldNumber(a, name);
    if (k < 0) {
        // A new field: widen every element's field list.
        auto& c = *a->container;
        size_t nf = c.fieldNames.size(), n = vxGetNumberOfElements(a);
        // Rebuilds the slot list with one more field per element. Example: two elements with
        // fields {a} go from [a0, a1] to [a0, null, a1, null].
        std::vector<vxArray*> grown(n * (nf + 1), nullptr);
        for (size_t e = 0; e < n; ++e)
            for (size_t f = 0; f < nf; ++f) grown[e * (nf + 1) + f] = c.elems[e * nf + f];
        c.elems.swap(grown);
        c.fieldNames.emplace_back(name);
        k = static_cast<int>(nf);
    }
    vxSetFieldByNumber(a, i, k, value);
}

// Same ownership rules as vxSetFieldByNumber: the cell takes value and frees what the slot held
// before.
void vxSetCell(vxArray* a, size_t i, vxArray* value) {
    requireContainer(a, vxCELL_CLASS);
    if (i >= vxGetNumberOfElements(a)) raise("Calvora:host:badIndex", "Cell index out of range.");
    vxArray*& slot = a->container->elems[i];
    if (slot == value) return;
    adopt(value);
    destroyArrayTree(slot);
    slot = value;
}

// Zero-filled numeric, logical or char array; the complexity argument decides only whether an
// imaginary block is allocated.
vxArray* vxCreateNumericArray(size_t ndim, const size_t* dims, vxClassID cls, vxComplexity c) {
    if (vxGetClassSize(cls) == 0)
        raise("Calvora:host:badClass", "vxCreateNumericArray needs a numeric, logical or char class.");
    return newArray(cls, ndim, dims, c == vxCOMPLEX, true);
}

// Contents are whatever the block held, except that a fresh mapping reads as zero.
vxArray* vxCreateUninitNumericArray(size_t ndim, const size_t* dims, vxClassID cls, vxComplexity c) {
    if (vxGetClassSize(cls) == 0)
        raise("Calvora:host:badClass", "vxCreateUninitNumericArray needs a numeric, logical or char class.");
    return newArray(cls, ndim, dims, c == vxCOMPLEX, false);
}

// In this int-sized form a negative ndim counts as zero, giving 0x0. Each dimension is checked for
// sign before it is widened.
vxArray* vxCreateNumericArray_700(int ndim, const int* dims, vxClassID cls, vxComplexity c) {
    std::vector<size_t> d(static_cast<size_t>(ndim > 0 ? ndim : 0));
    for (size_t k = 0; k < d.size(); ++k) {
        if (dims[k] < 0) raise("Calvora:host:negativeDimension", "Array dimensions must not be negative.");
        d[k] = static_cast<size_t>(dims[k]);
    }
    return vxCreateNumericArray(d.size(), d.data(), cls, c);
}

vxArray* vxCreateNumericMatrix(size_t m, size_t n, vxClassID cls, vxComplexity c) {
    size_t d[2] = {m, n};
    return vxCreateNumericArray(2, d, cls, c);
}

vxArray* vxCreateDoubleMatrix(size_t m, size_t n, vxComplexity c) {
    return vxCreateNumericMatrix(m, n, vxDOUBLE_CLASS, c);
}

vxArray* vxCreateDoubleMatrix_700(int m, int n, vxComplexity c) {
    if (m < 0 || n < 0) raise("Calvora:host:negativeDimension", "Array dimensions must not be negative.");
    return vxCreateDoubleMatrix(static_cast<size_t>(m), static_cast<size_t>(n), c);
}

vxArray* vxCreateDoubleScalar(double v) {
    vxArray* a = vxCreateDoubleMatrix(1, 1, vxREAL);
    vxGetPr(a)[0] = v;
    return a;
}

vxArray* vxCreateLogicalScalar(bool v) {
    vxArray* a = vxCreateLogicalMatrix(1, 1);
    vxGetLogicals(a)[0] = v;
    return a;
}

vxArray* vxCreateLogicalArray(size_t ndim, const size_t* dims) {
    return newArray(vxLOGICAL_CLASS, ndim, dims, false, true);
}

vxArray* vxCreateLogicalMatrix(size_t m, size_t n) {
    size_t d[2] = {m, n};
    return vxCreateLogicalArray(2, d);
}

vxArray* vxCreateCharArray(size_t ndim, const size_t* dims) {
    return newArray(vxCHAR_CLASS, ndim, dims, false, true);
}

// Dimensions count UTF-16 units, not bytes: "é", two UTF-8 bytes, gives 1x1, and null or "" gives
// 0x0.
vxArray* vxCreateString(const char* text) {
    const std::u16string units = utf8ToUtf16(text ? text : "", text ? std::strlen(text) : 0);
    const size_t n = units.size();
    size_t d[2] = {n ? 1u : 0u, n};
    vxArray* a = vxCreateCharArray(2, d);
    std::copy(units.begin(), units.end(), vxGetChars(a));
    return a;
}

// names needs nfields entries; every field of every element starts null.
vxArray* vxCreateStructArray(size_t ndim, const size_t* dims, int nfields, const char** names) {
    return makeContainerArray(vxSTRUCT_CLASS, ndim, dims, nfields, names);
}

vxArray* vxCreateStructMatrix(size_t m, size_t n, int nfields, const char** names) {
    size_t d[2] = {m, n};
    return vxCreateStructArray(2, d, nfields, names);
}

vxArray* vxCreateCellArray(size_t ndim, const size_t* dims) {
    return makeContainerArray(vxCELL_CLASS, ndim, dims, 0, nullptr);
}

vxArray* vxCreateCellMatrix(size_t m, size_t n) {
    size_t d[2] = {m, n};
    return vxCreateCellArray(2, d);
}

// Deep copy: container elements are copied recursively, and each copy is adopted into the new
// container. A data array gets an imaginary block only if a has both complexFlag and pi.
vxArray* vxDuplicateArray(const vxArray* a) {
    if (!a) return nullptr;
    vxArray* b;
    if (a->container) {
        b = newArray(a->classID, a->ndim, a->dims, false, true);
        b->container->fieldNames = a->container->fieldNames;
        b->container->className = a->container->className;
        b->container->elems.assign(a->container->elems.size(), nullptr);
        for (size_t k = 0; k < a->container->elems.size(); ++k) {
            vxArray* e = vxDuplicateArray(a->container->elems[k]);
            // Adoption takes the copy off the frame's loose list, so only the new top-level array
            // stays on it.
            if (e) adopt(e);
            b->container->elems[k] = e;
        }
    } else {
        b = newArray(a->classID, a->ndim, a->dims, a->complexFlag && a->pi, false);
        size_t bytes = vxGetNumberOfElements(a) * vxGetElementSize(a);
        std::memcpy(b->pr, a->pr, bytes);
        if (b->pi) std::memcpy(b->pi, a->pi, bytes);
        b->complexFlag = a->complexFlag;
    }
    b->sparseFlag = a->sparseFlag;
    return b;
}

// Destroys a loose top-level array and everything inside it. It first takes the array off the call
// frame and gives its data bytes back to the call's memory count.
void vxDestroyArray(vxArray* a) {
    if (!a) return;
    // An unregistered pointer, such as one destroyed twice, ends the process with a message
    // instead of raising an error.
    if (!isLive(a)) {
        std::fprintf(stderr, "host: vxDestroyArray on an array that is not alive\n");
        std::abort();
    }
    // Contained arrays are freed only through their container: by replacing their slot, or by
    // destroying the container.
    if (isContained(a))
        raise("Calvora:host:destroyContained", "An array held inside a container was destroyed.");
    if (Frame* f = currentFrame()) {
        if (f->inputs.count(a)) raise("Calvora:host:destroyInput", "An input array was destroyed.");
        f->arrays.erase(a);
        releaseCallMemory(*f, arrayTreeBytes(a));
    }
    destroyArrayTree(a);
}

// Drops the imaginary block when every imaginary part equals zero; -0.0 counts as zero.
void vxFreeImagIfZero(vxArray* a) {
    if (!a || !a->pi) return;
    size_t n = vxGetNumberOfElements(a);
    for (size_t i = 0; i < n; ++i)
        if (elementAsDouble(a, a->pi, i) != 0.0) return;  // NaN is not zero
    freeData(a->pi);
    a->pi = nullptr;
    a->complexFlag = false;
}

// Returns a itself when it already has class cls, so a different pointer means a new array.
// Otherwise each real and imaginary element goes through double, with the rounding and clamping of
// storeDouble. Example: int16 value -7 becomes uint8 0.
vxArray* vxMustBe(const vxArray* a, vxClassID cls) {
    if (a->classID == cls) return const_cast<vxArray*>(a);
    if (vxGetClassSize(a->classID) == 0 || vxGetClassSize(cls) == 0)
        raise("Calvora:host:conversion", "The array cannot be converted to that class.");
    bool cplx = vxIsComplex(a);
    vxArray* b = newArray(cls, a->ndim, a->dims, cplx, false);
    size_t n = vxGetNumberOfElements(a);
    for (size_t i = 0; i < n; ++i) {
        storeDouble(cls, b->pr, i, elementAsDouble(a, a->pr, i));
        if (cplx) storeDouble(cls, b->pi, i, elementAsDouble(a, a->pi, i));
    }
    return b;
}

// Changes only the shape; returns false and leaves a unchanged when the element count differs. One
// dimension m becomes m x 1, and trailing ones beyond the second are dropped. Example: a 2x6 array
// accepts {3,4}, or {12}, which is stored as 12x1.
bool vxSetDimensions(vxArray* a, const size_t* dims, size_t ndim) {
    if (checkedElementCount(ndim, dims) != vxGetNumberOfElements(a)) return false;
    size_t n = ndim < 2 ? 2 : ndim;
    size_t* d = new size_t[n];
    for (size_t k = 0; k < n; ++k) d[k] = k < ndim ? dims[k] : (ndim == 1 && k == 1 ? 1 : 0);
    while (n > 2 && d[n - 1] == 1) --n;
    delete[] a->dims;
    a->dims = d;
    a->ndim = n;
    return true;
}

}  // extern "C"

namespace host {
namespace testing {
// Builds a rows x cols object array with the given property names, every property value null.
vxArray* newObjectArray(const std::string& className, size_t rows, size_t cols,
                        const std::vector<std::string>& props) {
    std::vector<const char*> names;
    for (const auto& p : props) names.push_back(p.c_str());
    size_t d[2] = {rows, cols};
    vxArray* a = makeContainerArray(vxOBJECT_CLASS, 2, d, static_cast<int>(names.size()), names.data());
    a->container->className = className;
    return a;
}

// Frees the imaginary block and clears pi, leaving complexFlag as it was.
void dropImaginaryData(vxArray* a) {
    freeData(a->pi);
    a->pi = nullptr;
}
}  // namespace testing

namespace detail {
// Used by the literal parser to build 1x1 objects.
vxArray* newObject(const std::string& className, const std::vector<std::string>& props) {
    // A 1x1 object whose properties all start null.
    return testing::newObjectArray(className, 1, 1, props);
}
}  // namespace detail
}  // namespace host
