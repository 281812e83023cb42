// instrenum(): the list of stored logs.
#include "ebk_rt.h"
#include "xtn_api.h"

// Any input or more than one output is refused first. The one output slot is then filled with
// whatever the run time's list call returns.
XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs > 0)
        xtnErrMsgIdAndTxt("LocationLogging:instrfetch:TooManyInputArguments", "'instrenum' takes no inputs.");
    if (nlhs > 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrfetch:TooManyOutputArguments",
                          "Too many output arguments for 'instrenum'.");
    plhs[0] = ebkrtLocationLoggingInstrenum();
}
