// instrfetch(name) or instrfetch(name, '-xtnfunction'): the stored log.
#include <cstring>

#include "ebk_rt.h"
#include "xtn_api.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    // Both arguments must be character arrays. A second argument is allowed only as the flag
    // tested below, so one or two inputs are the only accepted counts.
    if (nrhs < 1 || nrhs > 2 || !vxIsChar(prhs[0]) || (nrhs == 2 && !vxIsChar(prhs[1])))
        xtnErrMsgIdAndTxt("LocationLogging:instrfetch:WrongNumberOfInputs",
                          "'instrfetch' requires 1 or 2 string inputs.");
    if (nlhs > 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrfetch:TooManyOutputArguments",
                          "Too many output arguments for 'instrfetch'.");
    // The flag stays false unless a second argument is given. It is handed unchanged to the fetch
    // call as that call's second argument.
    bool xtnFunctionFlag = false;
    if (nrhs == 2) {
        // The text copy of the flag is compared with strcmp, so any added spaces or a different
        // case fail the test.
        char* flag = vxArrayToString(prhs[1]);
        // Only the exact text passes: nothing before or after, case-sensitive.
        if (std::strcmp(flag, "-xtnfunction") != 0)
            xtnErrMsgIdAndTxt("LocationLogging:instrfetch:WrongFlag",
                              "'instrfetch' accepts only the flag '-xtnfunction'.");
        vxFree(flag);
        xtnFunctionFlag = true;
    }
    char* name = vxArrayToString(prhs[0]);
    plhs[0] = ebkrtLocationLoggingInstrfetch(name, xtnFunctionFlag);
    // The name's copy is released only after the fetch call, which reads it.
    vxFree(name);
}
