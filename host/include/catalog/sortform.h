// Message classes of the order-statistic filter (sortform).
#pragma once

#include "msg_id.h"

namespace images {
namespace sortform {
// Every class here takes no arguments. Its identifier is `"images:sortform:"` followed by the
// class name with its exact capitalisation, so a rename must change both together.
HOST_MESSAGE(tooManyOutputs, "images:sortform:tooManyOutputs");
HOST_MESSAGE(badNumInputs, "images:sortform:badNumInputs");
HOST_MESSAGE(numElementsNotEqualForOFFSETSAndS, "images:sortform:numElementsNotEqualForOFFSETSAndS");
// `START`, `OUTSIZE` and `DOMAINSIZE` each have a pair of classes: one for a value that is not a
// two-element double vector, and one for contents that are not integers.
HOST_MESSAGE(STARTMustBe2elemDoubleVector, "images:sortform:STARTMustBe2elemDoubleVector");
HOST_MESSAGE(STARTMustContainIntegers, "images:sortform:STARTMustContainIntegers");
HOST_MESSAGE(OUTSIZEMustBe2elemDoubleVector, "images:sortform:OUTSIZEMustBe2elemDoubleVector");
HOST_MESSAGE(OUTSIZEMustContainIntegers, "images:sortform:OUTSIZEMustContainIntegers");
HOST_MESSAGE(DOMAINSIZEMustBe2elemDoubleVector, "images:sortform:DOMAINSIZEMustBe2elemDoubleVector");
HOST_MESSAGE(DOMAINSIZEMustContainIntegers, "images:sortform:DOMAINSIZEMustContainIntegers");
HOST_MESSAGE(invalidInput, "images:sortform:invalidInput");
HOST_MESSAGE(outOfRangeOFFSETS, "images:sortform:outOfRangeOFFSETS");
HOST_MESSAGE(invalidInputClass, "images:sortform:invalidInputClass");
// The last `sortform` class, named for the histogram method's requirement on the domain's row
// count.
HOST_MESSAGE(tooFewRowsInDomainForHistMethod, "images:sortform:tooFewRowsInDomainForHistMethod");
}  // namespace sortform
}  // namespace images
