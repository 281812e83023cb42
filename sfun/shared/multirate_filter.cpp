// The default port data types of the multirate FIR blocks: compiled into
// each of them, which export it as their own callback.
#include "catalog/block_messages.h"
#include "multirate_filter.h"

// Both ports still open take double. A typed output is refused here: its
// type can only have come back from downstream, which these blocks do not
// derive their settings from. An input typed alone has already given the
// output what it needs.
BLOCK_EXPORT void mdlSetDefaultPortDataTypes(sysobj::SysObjAdaptorSFun* S) {
    if (!KRNSimCommon::isOutputDynamicallyTyped(S, 0)) {
        KRNSimCommon::dspError(S, dspshared::system::fixptTypeBackPropError());
        return;
    }
    if (KRNSimCommon::isInputDynamicallyTyped(S, 0)) {
        sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_DOUBLE);
        sysobj::ssSetOutputPortDataType(S, 0, sysobj::SS_DOUBLE);
    }
}
