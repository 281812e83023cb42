// Host services: functions called by name and their stand-ins, run-time
// library loading, feature switches, thread count and scalar maths.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "mfl_scalar.h"
#include "sv_services.h"
#include "ut_lib.h"
#include "xtn_api.h"

using host::detail::raise;

namespace {

std::mutex gServiceMutex;
std::string gRoot = "/opt/calvora";
std::map<std::string, std::pair<bool, int>> gFeatures;  // name -> (registered, enabled)
int gThreads = 0;
bool gFailUtCalloc = false;
bool gFailUnload = false;

// Text of a char argument, or empty.
std::string textOf(const vxArray* a) {
    if (!a || a->classID != vxCHAR_CLASS) return std::string();
    return host::detail::utf16ToUtf8(vxGetChars(a), vxGetNumberOfElements(a));
}

// The default answer to every "is it deployed" question, preference and path query.
std::map<std::string, host::testing::CalvoraFn> defaultFunctions() {
    std::map<std::string, host::testing::CalvoraFn> f;
    f["pktgetpref"] = [](int, vxArray* plhs[], int, vxArray*[]) {
        plhs[0] = vxCreateLogicalScalar(true);
        return 0;
    };
    f["isdeployed"] = [](int, vxArray* plhs[], int, vxArray*[]) {
        plhs[0] = vxCreateLogicalScalar(false);
        return 0;
    };
    auto root = [](int, vxArray* plhs[], int, vxArray*[]) {
        plhs[0] = vxCreateString(host::testing::calvoraRoot().c_str());
        return 0;
    };
    f["calvoraroot"] = root;
    f["dpkroot"] = root;
    // Joins its char arguments with "/" and collapses repeated separators.
    f["fullfile"] = [](int, vxArray* plhs[], int nrhs, vxArray* prhs[]) {
        std::string joined;
        for (int k = 0; k < nrhs; ++k) {
            std::string part = textOf(prhs[k]);
            if (part.empty()) continue;
            if (!joined.empty()) joined += "/";
            joined += part;
        }
        std::string out;
        for (char c : joined)
            if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
        plhs[0] = vxCreateString(out.c_str());
        return 0;
    };
    // A log is sane when it has the shape of the instrumentation-log data
    // model that the embedded run time relies on.
    f["fixed.internal.logIsSane"] = [](int, vxArray* plhs[], int nrhs, vxArray* prhs[]) {
        plhs[0] = vxCreateLogicalScalar(nrhs >= 1 && host::detail::logIsSane(prhs[0]));
        return 0;
    };
    return f;
}

std::map<std::string, host::testing::CalvoraFn>& functions() {
    static auto* f = new std::map<std::string, host::testing::CalvoraFn>(defaultFunctions());
    return *f;
}

// ---- Symbol kinds in a loaded object ------------------------------------------
// dlsym gives an address and nothing about what lies there; an exported name
// may be data, and a GNU indirect function resolves to an address that no
// exported symbol names. The kind of a name is read from the object's own
// dynamic symbol table, through its hash table as the dynamic linker finds it.

enum class SymbolKind { none, function, other };

struct DynamicTables {
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const Elf32_Word* sysvHash = nullptr;  // DT_HASH
    const Elf32_Word* gnuHash = nullptr;   // DT_GNU_HASH
};

DynamicTables tablesOf(const struct link_map* object) {
    DynamicTables t;
    if (!object || !object->l_ld) return t;
    // The dynamic linker relocates these entries in place unless the
    // dynamic section is read-only; an unrelocated one is an offset below
    // the load address.
    auto at = [object](ElfW(Addr) p) { return p < object->l_addr ? p + object->l_addr : p; };
    for (const ElfW(Dyn)* d = object->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: t.symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
            case DT_STRTAB: t.names = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
            case DT_HASH: t.sysvHash = reinterpret_cast<const Elf32_Word*>(at(d->d_un.d_ptr)); break;
            case DT_GNU_HASH: t.gnuHash = reinterpret_cast<const Elf32_Word*>(at(d->d_un.d_ptr)); break;
            default: break;
        }
    }
    return t;
}

// What the object's exported definitions of `name` are: a function when
// every one of them (versions of the name included) is a function or an
// indirect function, none when the object does not define the name.
SymbolKind kindInObject(const struct link_map* object, const char* name) {
    const DynamicTables t = tablesOf(object);
    if (!t.symbols || !t.names || (!t.gnuHash && !t.sysvHash)) return SymbolKind::none;
    bool found = false, allFunctions = true;
    auto consider = [&](Elf32_Word index) {
        const ElfW(Sym)& sym = t.symbols[index];
        if (sym.st_shndx == SHN_UNDEF || std::strcmp(t.names + sym.st_name, name) != 0) return;
        const unsigned bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
        if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return;
        found = true;
        allFunctions = allFunctions && (type == STT_FUNC || type == STT_GNU_IFUNC);
    };
    if (t.gnuHash) {
        // nbuckets, symoffset, bloom words, bloom shift; the bloom filter;
        // the buckets; one chain word per hashed symbol, bit 0 ending a chain.
        uint32_t h = 5381;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 33 + *c;
        const Elf32_Word nbuckets = t.gnuHash[0], symoffset = t.gnuHash[1], bloomWords = t.gnuHash[2];
        if (nbuckets == 0) return SymbolKind::none;
        const Elf32_Word* buckets = reinterpret_cast<const Elf32_Word*>(
            reinterpret_cast<const ElfW(Addr)*>(t.gnuHash + 4) + bloomWords);
        const Elf32_Word* chain = buckets + nbuckets;
        Elf32_Word index = buckets[h % nbuckets];
        if (index >= symoffset) {
            for (;; ++index) {
                const Elf32_Word word = chain[index - symoffset];
                if ((word | 1) == (h | 1)) consider(index);
                if (word & 1) break;
            }
        }
    } else {
        uint32_t h = 0;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
            h = (h << 4) + *c;
            const uint32_t g = h & 0xf0000000u;
            if (g) h ^= g >> 24;
            h &= ~g;
        }
        const Elf32_Word nbucket = t.sysvHash[0];
        if (nbucket == 0) return SymbolKind::none;
        const Elf32_Word* bucket = t.sysvHash + 2;
        const Elf32_Word* chain = bucket + nbucket;
        for (Elf32_Word index = bucket[h % nbucket]; index != STN_UNDEF; index = chain[index]) consider(index);
    }
    if (!found) return SymbolKind::none;
    return allFunctions ? SymbolKind::function : SymbolKind::other;
}

}  // namespace

namespace host {
namespace testing {
void setCalvoraFunction(const std::string& name, CalvoraFn fn) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    if (fn)
        functions()[name] = std::move(fn);
    else
        functions().erase(name);
}
void resetCalvoraFunctions() {
    std::lock_guard<std::mutex> g(gServiceMutex);
    functions() = defaultFunctions();
}
void setCalvoraRoot(const std::string& root) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gRoot = root;
}
std::string calvoraRoot() {
    std::lock_guard<std::mutex> g(gServiceMutex);
    return gRoot;
}
void setFeature(const std::string& name, bool registered, int enabled) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gFeatures[name] = {registered, enabled};
}
void resetFeatures() {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gFeatures.clear();
}
void setNumComputationalThreads(int n) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gThreads = n;
}
void failNextUtCalloc(bool fail) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gFailUtCalloc = fail;
}
void failNextUnload(bool fail) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    gFailUnload = fail;
}
}  // namespace testing
}  // namespace host

extern "C" {

int xtnCallCalvora(int nlhs, vxArray* plhs[], int nrhs, vxArray* prhs[], const char* name) {
    host::testing::CalvoraFn fn;
    {
        std::lock_guard<std::mutex> g(gServiceMutex);
        auto it = functions().find(name ? name : "");
        if (it == functions().end()) return 1;
        fn = it->second;
    }
    // Stand-ins always fill at least one slot, so give them one even at nlhs 0.
    vxArray* scratch[1] = {nullptr};
    vxArray** out = nlhs > 0 ? plhs : scratch;
    for (int k = 0; k < (nlhs > 0 ? nlhs : 1); ++k) out[k] = nullptr;
    int rc = fn(nlhs, out, nrhs, prhs);
    if (nlhs == 0 && scratch[0]) vxDestroyArray(scratch[0]);
    return rc;
}

// A path (a name with a "/") must name a regular file: the loader would
// block on a FIFO and cannot load a directory or a device.
void* utLoadLibrary(const char* path, int* err) {
    struct stat st;
    const bool loadable = path && (!std::strchr(path, '/') || (stat(path, &st) == 0 && S_ISREG(st.st_mode)));
    void* h = loadable ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (err) *err = h ? 0 : 1;
    return h;
}

void* utFindSymbolInLibrary(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

// dlsym searches the library first and then what it depends on: the
// library's own definition decides, and a name it takes from a dependency
// must be a function there, in the object that holds the address.
void* utFindFunctionInLibrary(void* handle, const char* name) {
    void* address = utFindSymbolInLibrary(handle, name);
    if (!address) return nullptr;
    struct link_map* library = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 || !library) return nullptr;
    switch (kindInObject(library, name)) {
        case SymbolKind::function: return address;
        case SymbolKind::other: return nullptr;
        case SymbolKind::none: break;
    }
    Dl_info info;
    struct link_map* holder = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || !holder || holder == library)
        return nullptr;
    return kindInObject(holder, name) == SymbolKind::function ? address : nullptr;
}

int utUnloadLibrary(void* handle) {
    {
        std::lock_guard<std::mutex> g(gServiceMutex);
        if (gFailUnload) {
            gFailUnload = false;
            return 1;
        }
    }
    if (!handle) return 1;
    return dlclose(handle) == 0 ? 0 : 1;
}

void* utCalloc(size_t n, size_t size) {
    {
        std::lock_guard<std::mutex> g(gServiceMutex);
        if (gFailUtCalloc) {
            gFailUtCalloc = false;
            return nullptr;
        }
    }
    return std::calloc(n, size);
}

void utFree(void* p) { std::free(p); }

double utGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }

bool svIsFeatureRegistered(const char* name) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    auto it = gFeatures.find(name ? name : "");
    return it != gFeatures.end() && it->second.first;
}

void svRegisterFeature(const char* name, int defaultValue, void*, void*) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    auto& f = gFeatures[name ? name : ""];
    if (!f.first) f = {true, defaultValue};
}

int svIsFeatureEnabled(const char* name) {
    std::lock_guard<std::mutex> g(gServiceMutex);
    auto it = gFeatures.find(name ? name : "");
    return (it != gFeatures.end() && it->second.first) ? it->second.second : 0;
}

}  // extern "C"

namespace services {
namespace threading {
int getNumComputationalThreads() {
    std::lock_guard<std::mutex> g(gServiceMutex);
    if (gThreads > 0) return gThreads;
    // Asking the system costs microseconds (it reads a file): ask once.
    static const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}
}  // namespace threading
}  // namespace services

namespace mfl_scalar {
namespace detail {
double mflFdlibm_exp(double x) { return std::exp(x); }
double mflFdlibm_log(double x) { return std::log(x); }
double mflFdlibm_pow(double x, double y) { return std::pow(x, y); }
double mflFdlibm_hypot(double x, double y) { return std::hypot(x, y); }
double mflFdlibm_atan2(double y, double x) { return std::atan2(y, x); }
double mflFdlibm_frexp(double x, int* e) { return std::frexp(x, e); }
double mflFdlibm_round(double x) { return std::round(x); }
double mflFdlibm_floor(double x) { return std::floor(x); }
void mflFdlibm_sincos(double x, double* s, double* c) {
    *s = std::sin(x);
    *c = std::cos(x);
}
}  // namespace detail
}  // namespace mfl_scalar
