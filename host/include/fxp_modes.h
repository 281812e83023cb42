// Rounding and overflow codes of the host's fixed-point rules.
//
// A block's dialog rounding value v (1 to 7) maps to the code at position
// v - 1 of {2, 6, 3, 1, 5, 4, 0}; its overflow value v maps to v - 1.
#pragma once

enum fxpModeRounding_tag {
    FXP_ROUNDING_ZERO = 0,        // toward zero
    FXP_ROUNDING_NEAREST = 1,     // nearest, ties toward +inf
    FXP_ROUNDING_CEILING = 2,
    FXP_ROUNDING_FLOOR = 3,
    FXP_ROUNDING_SIMPLEST = 4,    // taken as floor
    FXP_ROUNDING_ROUND = 5,       // nearest, ties away from zero
    FXP_ROUNDING_CONVERGENT = 6   // nearest, ties to even
};

enum fxpModeOverflow_tag {
    FXP_OVERFLOW_MODE_WRAP = 0,
    FXP_OVERFLOW_MODE_SATURATE = 1
};
