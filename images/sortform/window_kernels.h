// Kernels of sortform for windows that are full rectangles (the offsets
// list every cell of an R x C rectangle, column by column): the median of
// small windows by sorted columns in registers, the rank of 8-bit windows
// by row histograms, and the rank of other windows by a sliding set of
// ranks. Each is built twice, for the baseline instruction set and for AVX2
// (with BMI2 and POPCNT); useAvx2 says which build the CPU runs. Both builds
// give the same values.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "sortform_kernels.h"
#include "window_networks.h"

namespace sortform {

// Rows of a strip of the 8-bit histogram kernel: fine and coarse counts are
// kept for kStripRows + R - 1 image rows.
constexpr size_t kStripRows = 512;

// Order-preserving unsigned key of a value (NaN excepted): -0 just below +0.
template <class T>
inline auto rankKey(T v) {
    if constexpr (std::is_same_v<T, double>) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return (b >> 63) ? ~b : b | (uint64_t(1) << 63);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return (b >> 31) ? ~b : b | (uint32_t(1) << 31);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<uint32_t>(static_cast<int32_t>(v)) ^ (uint32_t(1) << 31);
    } else {
        return static_cast<uint32_t>(v);
    }
}

template <class T>
struct RankEntry {
    decltype(rankKey(T())) key;
    uint32_t index;
    bool operator<(const RankEntry& o) const { return key < o.key; }
};

// Scratch of one thread, for bands of up to `capacity` image elements.
template <class T>
struct RankScratch {
    uint32_t* rank;       // rank of every band element (index x + y * X)
    T* sorted;            // band values by rank
    RankEntry<T>* order;  // sort buffer
    uint64_t* bits;       // capacity / 64 + 1 words
    uint32_t* blocks;     // capacity / 4096 + 1 counts
};

namespace baseline {
#define IMAGES_KERNEL_AVX2 0
#include "window_median.inc"
#include "column_histogram.inc"
#include "rank_slide.inc"
#undef IMAGES_KERNEL_AVX2
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
namespace avx2 {
#define IMAGES_KERNEL_AVX2 1
#include "window_median.inc"
#include "column_histogram.inc"
#include "rank_slide.inc"
#undef IMAGES_KERNEL_AVX2
}  // namespace avx2
#pragma GCC pop_options

inline const bool useAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                     __builtin_cpu_supports("bmi2") &&
                                                     __builtin_cpu_supports("popcnt"));

}  // namespace sortform
