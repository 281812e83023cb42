// Message classes of the bit-stream unpacking (fieldsplit).
#pragma once

#include "msg_id.h"

namespace images {
namespace fieldsplit {
HOST_MESSAGE(unsupportedBPS, "images:fieldsplit:unsupportedBPS");
// A sample width of 0 bits.
HOST_MESSAGE(zeroBPS, "images:fieldsplit:zeroBPS");
// Fewer than two inputs (the data and the sample width).
HOST_MESSAGE(twoInputArgsRequired, "images:fieldsplit:twoInputArgsRequired");
}  // namespace fieldsplit
}  // namespace images
