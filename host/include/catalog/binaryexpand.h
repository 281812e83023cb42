// Message classes of the bit expansion (binaryexpand).
#pragma once

#include "msg_id.h"

namespace images {
namespace binaryExpand {
HOST_MESSAGE(oneOutputVariableRequired, "images:binaryExpand:oneOutputVariableRequired");
HOST_MESSAGE(twoInputArgsRequired, "images:binaryExpand:twoInputArgsRequired");
HOST_MESSAGE(firstArgMustBeFullNumArray, "images:binaryExpand:firstArgMustBeFullNumArray");
HOST_MESSAGE(firstArgMustBeVector, "images:binaryExpand:firstArgMustBeVector");
}  // namespace binaryExpand
}  // namespace images
