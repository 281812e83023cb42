// The best-precision fraction length of a dialog parameter, which rests on the
// fixed-point length rules. Until they are built it raises a host error.
#include "block_framework.h"

namespace KRNSimCommon {

int dspVxArrayParam::getBestPrecisionFracLength(int, bool) {
    throw host::HostError("Calvora:host:notBuilt",
                          "The best-precision fraction length needs the fixed-point length rules, "
                          "which are not built yet.");
}

}  // namespace KRNSimCommon
