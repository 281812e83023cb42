// Message classes of the NITF image-segment pixel reader (tileread). The
// bit-depth message keeps the catalog's own spelling of its component.
#pragma once

#include <cstdint>
#include <string>

#include "msg_id.h"

namespace images {
namespace tielread {
HOST_MESSAGE1(unsupportedBitDepth, "images:tielread:unsupportedBitDepth", int64_t);
}  // namespace tielread
namespace tileread {
HOST_MESSAGE1(fileOpenNoMessage, "images:tileread:fileOpenNoMessage", std::string);
HOST_MESSAGE1(badPlanarConfiguration, "images:tileread:badPlanarConfiguration", std::string);
HOST_MESSAGE(badSampleFormat, "images:tileread:badSampleFormat");
HOST_MESSAGE(badBitsPluSampleCombo, "images:tileread:badBitsPluSampleCombo");
HOST_MESSAGE1(memoryAllocation, "images:tileread:memoryAllocation", int64_t);
}  // namespace tileread
}  // namespace images
