// The interface of the block's simulation object, kept as the block's user
// data from block start to termination. The start callback builds one
// instance for the image's element type and index convention; the output
// callback reaches it only through these operations and fields, and the
// termination callback deletes it through the virtual destructor.
#pragma once

#include <cstdint>

class ApplyGeoTFormBase {
public:
    virtual ~ApplyGeoTFormBase() {}
    // Produces the output image and flags of one step; isValid false fills the
    // output with the background. False when the transformation sends the
    // input image's boundary to infinity.
    virtual bool run(bool isValid) = 0;
    virtual void setNumTForm(int32_t numTForm) = 0;
    virtual void setROISize(int32_t numROI, int32_t lenROI) = 0;
    virtual void setInputSize(int32_t rows, int32_t cols) = 0;
    virtual void setOutputSize(int32_t rows, int32_t cols) = 0;

    // What the output callback reads to decide which sizes to pass each
    // step; set by the factory.
    bool isInputVarSize = false;
    bool isOutputVarSize = false;
    int32_t numPlanes = 1;            // of the image input at block start
    bool isTFormPortVarSize = false;  // the transformation comes from a variable-size input
    bool isAffine = true;
    bool isMatrixForm = true;
    bool isRectROIMode = false;
    bool isROIPortVarSize = false;    // the regions come from a variable-size input
    int32_t roiCountDim = -1;         // dimension counting the regions, -1 for one dimension
    int32_t roiLenDim = 0;            // dimension holding one region's values
};
