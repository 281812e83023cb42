// A test client of libpixprims: an extension module that keeps one Pixprims
// object between calls, as an image function would for its lifetime.
//   pixprims_client('new', 'function'|'block')   builds the object
//   pixprims_client('lookup', name)              whether name was found
//   pixprims_client('call', name, arg)           calls int name(int), returns its result
//   pixprims_client('check', name, arg)          calls it and passes the status to ipplCheckStatus
//   pixprims_client('status', s)                 ipplCheckStatus(s)
//   pixprims_client('info')                      [line, available] = getLibraryInfo
//   pixprims_client('enabledNow')                isIpplEnabled() evaluated now
//   pixprims_client('delete')                    destroys the object
#include <string>

#include "pixprims.h"
#include "xtn_api.h"

namespace {

Pixprims* gObject = nullptr;

void destroy() {
    delete gObject;
    gObject = nullptr;
}

std::string textArg(const vxArray* a) {
    char* t = vxArrayToString(a);
    if (!t) xtnErrMsgIdAndTxt("pixprimsclient:badArgument", "Expected text.");
    std::string s(t);
    vxFree(t);
    return s;
}

Pixprims& object() {
    if (!gObject) xtnErrMsgIdAndTxt("pixprimsclient:noObject", "No object.");
    return *gObject;
}

typedef int (*IntFn)(int);

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    const std::string cmd = textArg(prhs[0]);
    if (cmd == "new") {
        destroy();
        gObject = new Pixprims(textArg(prhs[1]) == "block" ? client_block : client_function);
        xtnAtExit(destroy);
        plhs[0] = vxCreateLogicalScalar(true);
    } else if (cmd == "lookup") {
        plhs[0] = vxCreateLogicalScalar(object().getMethodPointer(textArg(prhs[1]).c_str()) != nullptr);
    } else if (cmd == "call" || cmd == "check") {
        IntFn fn = reinterpret_cast<IntFn>(object().getMethodPointer(textArg(prhs[1]).c_str()));
        if (!fn) xtnErrMsgIdAndTxt("pixprimsclient:missing", "Function not available.");
        int result = fn(static_cast<int>(vxGetScalar(prhs[2])));
        if (cmd == "check") object().ipplCheckStatus(result);
        plhs[0] = vxCreateDoubleScalar(result);
    } else if (cmd == "status") {
        object().ipplCheckStatus(static_cast<IppStatus>(vxGetScalar(prhs[1])));
        plhs[0] = vxCreateDoubleScalar(0);
    } else if (cmd == "info") {
        vxArray* line = nullptr;
        bool ok = object().getLibraryInfo(&line);
        plhs[0] = line;
        if (nlhs > 1) plhs[1] = vxCreateLogicalScalar(ok);
    } else if (cmd == "enabledNow") {
        plhs[0] = vxCreateLogicalScalar(object().isIpplEnabled());
    } else if (cmd == "delete") {
        destroy();
        plhs[0] = vxCreateLogicalScalar(true);
    } else {
        xtnErrMsgIdAndTxt("pixprimsclient:badCommand", "Unknown command.");
    }
}
