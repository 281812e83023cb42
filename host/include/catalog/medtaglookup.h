// Message classes of the DICOM dictionary lookup (medtaglookup) and the
// components it shares (medlookup, dicomutils, dicomparse).
#pragma once

#include <string>

#include "msg_id.h"

namespace images {
namespace medtaglookup {
HOST_MESSAGE(nargin, "images:medtaglookup:nargin");
// The dictionary path is not a char array.
HOST_MESSAGE(badPath, "images:medtaglookup:badPath");
}  // namespace medtaglookup
namespace medlookup {
HOST_MESSAGE(badInput, "images:medlookup:badInput");
}  // namespace medlookup
namespace dicomutils {
HOST_MESSAGE1(dictionaryOpen, "images:dicomutils:dictionaryOpen", std::string);
}  // namespace dicomutils
namespace dicomparse {
HOST_MESSAGE(memAllocateGrouping, "images:dicomparse:memAllocateGrouping");
HOST_MESSAGE(memAllocateAttr, "images:dicomparse:memAllocateAttr");
HOST_MESSAGE(memAllocateAttrName, "images:dicomparse:memAllocateAttrName");
}  // namespace dicomparse
}  // namespace images
