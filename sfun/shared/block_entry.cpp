// The extension entry point every block module exports. A block is reached
// through its callbacks, so the entry does nothing.
#include "xtn_api.h"

XTN_EXPORT void xtnFunction(int, vxArray*[], int, const vxArray*[]) {}
