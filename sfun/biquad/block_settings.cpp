// Parameter values, frames, channels and sections of the biquad block.
#include "biquad/block_settings.h"

#include "catalog/block_messages.h"
#include "dialog_settings.h"

using namespace sysobj;
using namespace KRNSimCommon;

int biquadStructure(SysObjAdaptorSFun* S) { return dialogSetting(S, PRM_STRUCTURE); }

bool coefficientsFromPorts(SysObjAdaptorSFun* S) { return dialogSetting(S, PRM_COEFF_SOURCE) == COEFFS_FROM_PORTS; }

bool unityScaleOptimisation(SysObjAdaptorSFun* S) { return dialogValue(S, PRM_UNITY_OPT) == 1.0; }

bool hasScaleValuePort(SysObjAdaptorSFun* S)
{
    return coefficientsFromPorts(S) && dialogValue(S, PRM_SCALE_PORT_MODE) != 2.0;
}

int biquadInputPortCount(SysObjAdaptorSFun* S)
{
    if (!coefficientsFromPorts(S)) return 1;
    return hasScaleValuePort(S) ? 4 : 3;
}

bool isFrameBased(SysObjAdaptorSFun* S)
{
    const int mode = dialogSetting(S, PRM_INPUT_PROCESSING);
    if (mode == PROCESS_INHERITED) return ssGetInputPortFrameData(S, IN_SIGNAL) == 1;
    return mode == PROCESS_COLUMNS;
}

int getFrameLength(SysObjAdaptorSFun* S)
{
    return isFrameBased(S) ? ssGetInputPortDimensionSize(S, IN_SIGNAL, 0) : 1;
}

int getNumChannels(SysObjAdaptorSFun* S)
{
    if (!isFrameBased(S)) return ssGetInputPortWidth(S, IN_SIGNAL);
    // Every element of the signal belongs to a channel: beyond two dimensions
    // the trailing ones count as columns too. The product is at most the
    // port's width, so it fits an int.
    const int numDims = ssGetInputPortNumDimensions(S, IN_SIGNAL);
    const int* dims = ssGetInputPortDimensions(S, IN_SIGNAL);
    if (!dims) return -1;
    int channels = 1;
    for (int k = 1; k < numDims; ++k) channels *= dims[k];
    return channels;
}

bool getNumSections(SysObjAdaptorSFun* S, int* numSections)
{
    if (coefficientsFromPorts(S)) {
        *numSections = ssGetInputPortDimensionSize(S, IN_NUMERATOR, 1);
        return true;
    }
    dspParam sos(S, PRODUCT_PREFIX_0, PRM_SOS, dspshared::systemmessagefragment::mapBlkSosMatrix());
    if (!sos.isValid()) return false;
    *numSections = sos->getDimensions()[0];
    return true;
}
