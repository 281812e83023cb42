// Message classes of the DICOM RLE segment decoder (runlengthseg).
#pragma once

#include "msg_id.h"

namespace images {
namespace runlengthseg {
HOST_MESSAGE(threeInputArgsRequired, "images:runlengthseg:threeInputArgsRequired");
HOST_MESSAGE(tooManyOutputArgs, "images:runlengthseg:tooManyOutputArgs");
HOST_MESSAGE(segmentMustBeUint8Vector, "images:runlengthseg:segmentMustBeUint8Vector");
HOST_MESSAGE(segmentMustBeRealScalar, "images:runlengthseg:segmentMustBeRealScalar");
// The output length is negative, NaN or not below 2^32.
HOST_MESSAGE(invalidOutputLength, "images:runlengthseg:invalidOutputLength");
// Warning: the segment ended inside a run header.
HOST_MESSAGE(passedInputEnd, "images:runlengthseg:passedInputEnd");
}  // namespace runlengthseg
}  // namespace images
