// Message classes of the image checks of the linear-combination function.
#pragma once

#include "msg_id.h"

namespace images {
namespace blender {
HOST_MESSAGE(mismatchedArrayClass, "images:blender:mismatchedArrayClass");
HOST_MESSAGE(mismatchedArraySize, "images:blender:mismatchedArraySize");
HOST_MESSAGE(invalidArray, "images:blender:invalidArray");
HOST_MESSAGE(invalidOutputType, "images:blender:invalidOutputType");
HOST_MESSAGE(invalidInputClass, "images:blender:invalidInputClass");
HOST_MESSAGE(invalidOutputClass, "images:blender:invalidOutputClass");
}  // namespace blender
}  // namespace images
