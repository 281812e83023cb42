// Message classes of the int16 to uint16 shift (signshift16).
#pragma once

#include "msg_id.h"

namespace images {
namespace signshift16 {
HOST_MESSAGE(wrongNumberOfInputs, "images:signshift16:wrongNumberOfInputs");
HOST_MESSAGE(invalidType, "images:signshift16:invalidType");
}  // namespace signshift16
}  // namespace images
