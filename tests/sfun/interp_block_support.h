// The interpolation block's tests: the block loaded with default dialog
// parameters and some overridden, and an input port offer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "block_test_support.h"
#include "calvora_test.h"
#include "interp/interp_settings.h"
#include "sim_engine.h"

namespace interp_test {

using block_test::Params;

// The defaults: eight real coefficients from the dialog, L = 2 at a single
// rate, frame based, initial condition 0; coefficients of 16 bits at best
// precision, full-precision products and accumulator, the output at the
// input's lengths, rounding popup 1, wrap.
inline const char* const kDefaults[PRM_COUNT] = {
    "1",                                          // 0 coefficients from the dialog
    "[0.5 0.25 -0.75 0.125 0.375 0.0625 0.5 1]",  // 1 N = 8, largest magnitude 1
    "2",                                          // 2 L
    "1",                                          // 3 single rate
    "1",                                          // 4 frame based
    "0",                                          // 5 initial condition
    "0",                                          // 6 filter-object arithmetic
    "16",                                         // 7 filter-object input word length
    "15",                                         // 8 filter-object input fraction length
    "[]", "[]",                                   // 9, 10 coefficient minimum, maximum
    "[]", "[]",                                   // 11, 12 output minimum, maximum
    "1", "16", "15",                              // 13..15 coefficients: word length 16, best precision
    "5", "32", "30",                              // 16..18 product: full precision
    "5", "40", "30",                              // 19..21 accumulator: full precision
    "2", "16", "15",                              // 22..24 output: the input's lengths
    "1",                                          // 25 rounding
    "1",                                          // 26 overflow: wrap
};

inline std::unique_ptr<host::sim::Block> interp(const Params& overrides = {}) {
    return block_test::loadWithDefaults("interpblock", kDefaults, overrides);
}

// An input offer: dims, frame data, complexity and type (double by default).
inline host::sim::PortOffer input(std::vector<int> dims, int frame = 1, int complexity = 0,
                                  host::sim::TypeSpec type = host::sim::TypeSpec::builtIn(0)) {
    host::sim::PortOffer o;
    o.dims = std::move(dims);
    o.frame = frame;
    o.complexity = complexity;
    o.typed = true;
    o.type = type;
    return o;
}

}  // namespace interp_test
