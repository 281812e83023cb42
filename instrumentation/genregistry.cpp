// genregistry('register'): registers the coder's classes once and keeps
// this module loaded from then on.
#include <cstring>

#include "ebk_rt.h"
#include "xtn_api.h"

namespace {

bool needToRegister = true;

[[noreturn]] void genregistryErrorMsg(const char* reason) {
    xtnErrMsgIdAndTxt("ebk:coder", "%s.\n%s", reason,
                      "Use <a href=\"calvora: help('genregistry')\">help genregistry</a> for more "
                      "information on using this feature.");
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs != 1) genregistryErrorMsg("This function requires one input");
    if (nlhs > 0) genregistryErrorMsg("Too many output arguments for this function");
    if (!vxIsChar(prhs[0])) genregistryErrorMsg("This function requires a string input");
    char command[128];
    vxGetString(prhs[0], command, sizeof command);  // at most 127 characters
    if (std::strcmp(command, "register") != 0) genregistryErrorMsg("Unrecognized function command");
    if (needToRegister) {
        // Lock first: the flag lives in this module and must not be lost.
        xtnLock();
        GCP::EbkCoderPackage::registerUDClasses();
        needToRegister = false;
    }
}
