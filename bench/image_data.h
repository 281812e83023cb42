// Test images of the image benchmarks, made by the same generator as
// bench/image_data.py so that a benchmark and its peer script work on the
// same values: element q (column-major linear index) is a function of q
// alone, splitmix64 of q + 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace benchdata {

inline uint64_t splitmix(uint64_t q) {
    uint64_t z = (q + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform byte.
inline uint8_t byteAt(size_t q) { return static_cast<uint8_t>(splitmix(q) >> 56); }

// Uniform double in [0, 1): 53 random bits.
inline double unitAt(size_t q) { return static_cast<double>(splitmix(q) >> 11) * 0x1p-53; }

// Uniform double in [0, 255), the intensity range of the warp benchmarks.
inline double intensityAt(size_t q) { return unitAt(q) * 255.0; }

}  // namespace benchdata
