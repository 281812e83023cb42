// Message classes of the distance transforms (distmap, distmapfast).
#pragma once

#include "msg_id.h"

namespace images {
namespace distmap {
HOST_MESSAGE(tooFewInputs, "images:distmap:tooFewInputs");
HOST_MESSAGE(maskMustBeLogical, "images:distmap:maskMustBeLogical");
}  // namespace distmap
namespace distmapfast {
HOST_MESSAGE(tooFewInputs, "images:distmapfast:tooFewInputs");
HOST_MESSAGE(maskMustBeLogical, "images:distmapfast:maskMustBeLogical");
HOST_MESSAGE(invalidLabelClass, "images:distmapfast:invalidLabelClass");
HOST_MESSAGE(labelSizeMismatch, "images:distmapfast:labelSizeMismatch");
}  // namespace distmapfast
}  // namespace images
