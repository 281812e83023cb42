// The interface of the block's simulation object, kept as the block's user
// data from block start to termination. The start callback builds one
// instance for the image's element type and index convention; the output
// callback reaches it only through these operations, and the termination
// callback deletes it through the virtual destructor.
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
};
