// The best-precision fraction length of a dialog parameter: the length rule
// applied to its element of largest magnitude.
#include "block_framework.h"
#include "fixpt.h"

namespace KRNSimCommon {

int dspVxArrayParam::getBestPrecisionFracLength(int wordLength, bool isSigned) {
    return dspComputeBestPrecFracLength(dspGetVxArrayDoubleValueWithMaxAbsVal(a_),
                                        wordLength < 0 ? 0u : static_cast<uint32_t>(wordLength), isSigned);
}

}  // namespace KRNSimCommon
