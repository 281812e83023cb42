// Message classes of the channel-matrix function (chanmix).
#pragma once

#include "msg_id.h"

namespace images {
namespace chanmix {
HOST_MESSAGE(tooFewInputs, "images:chanmix:tooFewInputs");
HOST_MESSAGE(tooManyInputs, "images:chanmix:tooManyInputs");
HOST_MESSAGE(invalidOutputType, "images:chanmix:invalidOutputType");
HOST_MESSAGE(invalidInputClass, "images:chanmix:invalidInputClass");
HOST_MESSAGE(invalidOutputClass, "images:chanmix:invalidOutputClass");
// The matrix is not a full double array.
HOST_MESSAGE(invalidMatrix, "images:chanmix:invalidMatrix");
// The offsets are not a full double array, or hold fewer than Q elements.
HOST_MESSAGE(invalidOffsets, "images:chanmix:invalidOffsets");
// The image has fewer channels (columns) than the matrix has rows.
HOST_MESSAGE(tooFewChannels, "images:chanmix:tooFewChannels");
}  // namespace chanmix
}  // namespace images
