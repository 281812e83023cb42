// Rounding and overflow codes of the host's fixed-point rules.
//
// A block's dialog rounding value v (1 to 7) maps to the code at position
// v - 1 of {2, 6, 3, 1, 5, 4, 0}; its overflow value v maps to v - 1.
#pragma once

typedef enum fxpModeRounding_tag {
    FXP_ROUND_ZERO = 0,        // toward zero
    FXP_ROUND_NEAREST = 1,     // nearest, ties toward +inf
    FXP_ROUND_CEILING = 2,
    FXP_ROUND_FLOOR = 3,
    FXP_ROUND_SIMPLEST = 4,    // taken as floor
    FXP_ROUND_NEAREST_AWAY = 5,  // nearest, ties away from zero
    FXP_ROUND_CONVERGENT = 6   // nearest, ties to even
} fxpModeRounding_tag;

typedef enum fxpModeOverflow_tag {
    FXP_OVERFLOW_WRAP = 0,
    FXP_OVERFLOW_SATURATE = 1
} fxpModeOverflow_tag;
