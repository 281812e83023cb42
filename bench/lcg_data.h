// Data of the benchmarks that compare with a peer script: element i of a
// sequence comes from the 64-bit linear congruential state
// h = i * 6364136223846793005 + 1442695040888963407 (mod 2^64), as a double
// in [-1, 1) (2u - 1, u the top 53 bits of h scaled to [0, 1)) or as a byte
// (the top 8 bits of h). bench/lcg_data.py gives the peers the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lcg {

inline uint64_t state(uint64_t i) { return i * 6364136223846793005ULL + 1442695040888963407ULL; }
inline double uniform(uint64_t i) { return 2.0 * (double(state(i) >> 11) * 0x1.0p-53) - 1.0; }
inline uint8_t byte(uint64_t i) { return uint8_t(state(i) >> 56); }

// Elements first .. first + n - 1 as doubles in [-1, 1).
inline std::vector<double> uniforms(size_t n, uint64_t first = 0) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uniform(first + i);
    return v;
}

}  // namespace lcg
