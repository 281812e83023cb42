// Message classes of the conversion to uint8 intensities (intensity_u8).
#pragma once

#include "msg_id.h"

namespace images {
namespace intensity_u8 {
HOST_MESSAGE(tooFewInputs, "images:intensity_u8:tooFewInputs");
HOST_MESSAGE(tooManyInputs, "images:intensity_u8:tooManyInputs");
HOST_MESSAGE(invalidType, "images:intensity_u8:invalidType");
HOST_MESSAGE(ignoringImaginaryPartOfInput, "images:intensity_u8:ignoringImaginaryPartOfInput");
}  // namespace intensity_u8
}  // namespace images
