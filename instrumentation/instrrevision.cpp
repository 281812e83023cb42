// instrrevision(path): the log-format version an instrumented extension
// library was built with, asked through its exported
// ebkrtLocationLoggingGetVersion; empty when it can't be had.
//
// Loading the named library runs its code, which is this function's job; so
// the name must resolve to an existing regular file (never a search of the
// library path for a bare name), and every loaded library is unloaded again.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "ut_lib.h"
#include "xtn_api.h"

namespace {

// The absolute path of an existing regular file, or empty.
std::string resolveRegularFile(const char* text) {
    char* real = realpath(text, nullptr);
    if (!real) return std::string();
    std::string path(real);
    std::free(real);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    return path;
}

vxArray* empty() { return vxCreateDoubleMatrix(0, 0, vxREAL); }

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs != 1 || !vxIsChar(prhs[0]))
        xtnErrMsgIdAndTxt("LocationLogging:instrrevision:WrongNumberOfInputs",
                          "'instrrevision' requires 1 string input.");
    if (nlhs > 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrrevision:TooManyOutputArguments",
                          "Too many output arguments for 'instrrevision'.");

    char* text = vxArrayToString(prhs[0]);
    const std::string path = resolveRegularFile(text);
    vxFree(text);
    if (path.empty()) {
        plhs[0] = empty();
        return;
    }
    int error = 0;
    void* handle = utLoadLibrary(path.c_str(), &error);
    if (!handle || error != 0) {
        if (handle) utUnloadLibrary(handle);
        plhs[0] = empty();
        return;
    }
    typedef int (*VersionFn)(void);
    // A library may export the name as data, which must not be called.
    VersionFn version = reinterpret_cast<VersionFn>(utFindFunctionInLibrary(handle, "ebkrtLocationLoggingGetVersion"));
    if (!version) {
        utUnloadLibrary(handle);
        plhs[0] = empty();
        return;
    }
    vxArray* out = vxCreateDoubleScalar(static_cast<double>(version()));
    if (utUnloadLibrary(handle) != 0) {
        vxDestroyArray(out);
        out = empty();
    }
    plhs[0] = out;
}
