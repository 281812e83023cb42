// The performance-primitives loader: enable rule, library location and
// loading, function lookup, status reports and the version line.
#include "pixprims.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sv_services.h"
#include "ut_lib.h"
#include "xtn_api.h"

namespace {

const char kLibraryFile[] = "libipptqpkt.so";
// The platform folder of this 64-bit x86 Linux build under <root>/bin.
const char kPlatformFolder[] = "lx64ia";

// Calls a Calvora function with no input and one output.
vxArray* callNoInput(const char* name) {
    vxArray* out[1] = {nullptr};
    xtnCallCalvora(1, out, 0, nullptr, name);
    return out[0];
}

}  // namespace

extern "C" {
const char* libpixprims_version = "1.0.0";
const char* libpixprims_build_date = __DATE__;
}

Pixprims::Pixprims(client_tag tag)
    : libraryHandle(nullptr),
      ipplEnabled(false),
      client(tag),
      ippGetStatusStringPtr(nullptr),
      ippiGetLibVersionPtr(nullptr),
      ippSetNumThreadsPtr(nullptr) {
    std::memset(libraryName, 0, sizeof libraryName);
    std::memcpy(libraryName, kLibraryFile, sizeof kLibraryFile);
    if (client == client_block && !svIsFeatureRegistered("ippSim"))
        svRegisterFeature("ippSim", 1, nullptr, nullptr);
    ipplEnabled = Pixprims::isIpplEnabled();
    ippGetStatusStringPtr = reinterpret_cast<const char* (*)(IppStatus)>(getMethodPointer("ippGetStatusString"));
    ippSetNumThreadsPtr = reinterpret_cast<IppStatus (*)(int)>(getMethodPointer("ippSetNumThreads"));
    if (ipplEnabled && ippSetNumThreadsPtr)
        ippSetNumThreadsPtr(services::threading::getNumComputationalThreads());
}

Pixprims::~Pixprims() {
    if (libraryHandle) utUnloadLibrary(libraryHandle);
}

bool Pixprims::isIpplEnabled() {
    if (client == client_block) return svIsFeatureEnabled("ippSim") != 0;
    if (ippIsEnvironmentVariableSet()) return false;
    return ippGetPreferenceSetting();
}

bool Pixprims::ippIsEnvironmentVariableSet() { return std::getenv("PKT_IPPL_OFF") != nullptr; }

bool Pixprims::ippGetPreferenceSetting() {
    vxArray* in[1] = {vxCreateString("UseIPPL")};
    vxArray* out[1] = {nullptr};
    xtnCallCalvora(1, out, 1, in, "pktgetpref");
    bool enabled = false;
    const vxArray* v = out[0];
    if (v && !vxIsEmpty(v)) {
        if (vxIsLogical(v))
            enabled = vxGetLogicals(v)[0];
        else if (vxIsNumeric(v))
            enabled = vxGetScalar(v) != 0;  // NaN counts as nonzero
    }
    vxDestroyArray(in[0]);
    if (out[0]) vxDestroyArray(out[0]);
    return enabled;
}

void Pixprims::getLibraryPath(char* path) {
    // Both kinds of client load by an absolute path under the installation
    // root, never by a bare name through the loader's search path.
    path[0] = '\0';
    vxArray* deployed = callNoInput("isdeployed");
    const bool isDeployed = deployed && vxIsLogical(deployed) && !vxIsEmpty(deployed) && vxGetLogicals(deployed)[0];
    vxArray* root = callNoInput(isDeployed ? "dpkroot" : "calvoraroot");
    char rootText[kPathSize] = "";
    const bool rootCut = !root || vxGetString(root, rootText, sizeof rootText) != 0;

    std::string joined = std::string(rootText) + "/bin/" + kPlatformFolder + "/" + libraryName;
    vxArray* fullfileIn[1] = {vxCreateString(joined.c_str())};
    vxArray* full[1] = {nullptr};
    xtnCallCalvora(1, full, 1, fullfileIn, "fullfile");
    // A root that is not absolute (an empty one included) and a path that
    // would be cut or is not absolute give no path.
    const bool pathCut = !full[0] || vxGetString(full[0], path, kPathSize) != 0;
    if (rootCut || rootText[0] != '/' || pathCut || path[0] != '/') path[0] = '\0';

    if (deployed) vxDestroyArray(deployed);
    if (root) vxDestroyArray(root);
    vxDestroyArray(fullfileIn[0]);
    if (full[0]) vxDestroyArray(full[0]);
}

void* Pixprims::getMethodPointer(const char* name) {
    if (!ipplEnabled) return nullptr;
    if (!libraryHandle) {
        char path[kPathSize];
        getLibraryPath(path);
        if (path[0] == '\0') return nullptr;
        int error = 0;
        void* handle = utLoadLibrary(path, &error);
        // Only a handle from a successful load is kept (and ever used).
        if (error != 0 || !handle) return nullptr;
        libraryHandle = handle;
    }
    // Every address handed out is called: a name the library exports as
    // data gives null, as a missing one does.
    return utFindFunctionInLibrary(libraryHandle, name);
}

bool Pixprims::getLibraryInfo(vxArray** info) {
    ippiGetLibVersionPtr = reinterpret_cast<const IppLibraryVersion* (*)()>(getMethodPointer("ippiGetLibVersion"));
    char* buffer = static_cast<char*>(vxCalloc(1024, 1));
    if (!buffer) xtnErrMsgIdAndTxt("Calvora:nomem", "Out of memory.");
    bool available = false;
    const IppLibraryVersion* v = ippiGetLibVersionPtr ? ippiGetLibVersionPtr() : nullptr;
    if (v) {
        // The processor variant is four characters without a terminator.
        char cpu[5] = {v->targetCpu[0], v->targetCpu[1], v->targetCpu[2], v->targetCpu[3], '\0'};
        std::snprintf(buffer, 1024, "%-8s %-15s %d.%d.%d.%-3d %-4s %s", v->Name ? v->Name : "",
                      v->Version ? v->Version : "", v->major, v->minor, v->majorBuild, v->build, cpu,
                      v->BuildDate ? v->BuildDate : "");
        available = true;
    } else {
        std::snprintf(buffer, 1024, ipplEnabled ? "Library %s could not be loaded." : "Library %s was disabled.",
                      libraryName);
    }
    *info = vxCreateString(buffer);
    vxFree(buffer);
    return available;
}

void Pixprims::ipplCheckStatus(IppStatus status) {
    if (status == 0) return;
    const bool known = ippGetStatusStringPtr != nullptr;
    const char* text = known ? ippGetStatusStringPtr(status) : "Unknown error occurred in IPPL.";
    if (!text) text = "";
    if (client == client_function)
        xtnErrMsgIdAndTxt(known ? "images:pixprims:ipplError" : "images:pixprims:unknownIpplError", "%s", text);
    xtnWarnMsgIdAndTxt(known ? "pxwblks:pixprims:ipplError" : "pxwblks:pixprims:unknownIpplError", "%s", text);
}
