// instrpurge() clears every log, instrpurge(name) the log of that name.
#include "ebk_rt.h"
#include "xtn_api.h"

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrpurge:TooManyOutputArguments",
                          "Too many output arguments for 'instrpurge'.");
    // A character array is refused unless its vxGetM is exactly 1, so a character matrix with
    // several rows fails here even though vxIsChar accepts it.
    if (nrhs == 1 && (!vxIsChar(prhs[0]) || vxGetM(prhs[0]) != 1))
        xtnErrMsgIdAndTxt("LocationLogging:instrpurge:WrongInputType",
                          "'instrpurge' input argument must be a string.");
    if (nrhs > 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrpurge:TooManyInputArguments",
                          "'instrpurge' requires 0 input arguments or 1 string input argument.");
    // With no name, nullptr is passed as the all-logs case. Either way the run time's boolean
    // result is wrapped as a logical scalar.
    if (nrhs == 0) {
        plhs[0] = vxCreateLogicalScalar(ebkrtLocationLoggingInstrpurge(nullptr));
        return;
    }
    // The string copy is freed only after the purge call has used it.
    char* name = vxArrayToString(prhs[0]);
    plhs[0] = vxCreateLogicalScalar(ebkrtLocationLoggingInstrpurge(name));
    vxFree(name);
}
