// Message classes of the linear-combination function's own component
// (blendsum); its image checks use the blender component.
#pragma once

#include "msg_id.h"

namespace images {
namespace blendsum {
HOST_MESSAGE(tooFewInputs, "images:blendsum:tooFewInputs");
HOST_MESSAGE(tooManyInputs, "images:blendsum:tooManyInputs");
HOST_MESSAGE(mismatchedLength, "images:blendsum:mismatchedLength");
// The coefficients are not a full double array.
HOST_MESSAGE(invalidCoefficients, "images:blendsum:invalidCoefficients");
}  // namespace blendsum
}  // namespace images
