// Test access to fixed-point values.
#pragma once

#include <string>

#include "fixpt.h"

namespace host {
namespace testing {

// The exact content of part `part` (0 real, 1 imaginary) of a value's
// current element: its integer I in decimal for fixed point, the floating
// value in hexadecimal ("%a") for a floating block.
HOST_API std::string fixptPartText(const KRNDSPFixpt::Fixpt& v, int part);

}  // namespace testing
}  // namespace host
