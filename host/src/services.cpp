// Host services: functions called by name and their stand-ins, run-time
// library loading, feature switches, thread count and scalar maths.
#include <dlfcn.h>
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
    unsigned n = std::thread::hardware_concurrency();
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
