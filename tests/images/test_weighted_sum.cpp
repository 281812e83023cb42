// The weighted-sum tile kernels that chanmix and blendsum compile for each
// instruction set (baseline, AVX2, AVX-512): the builds against a plain
// reference for every output class, on values that reach NaN, infinities,
// halves and the class limits, and for every term count up to 9 (groups of
// four plus the rest).
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "output_class.h"

namespace {

using imageclass::saturateToClass;
using imageclass::IntegerBounds;
using imageclass::saturateToInt;
using imageclass::widen;

namespace baseline {
#include "weighted_sum.inc"
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2")
#define IMAGES_KERNEL_AVX2 1
namespace avx2 {
#include "weighted_sum.inc"
}  // namespace avx2
#undef IMAGES_KERNEL_AVX2
#pragma GCC pop_options

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#define IMAGES_KERNEL_AVX2 1
#define IMAGES_KERNEL_AVX512 1
namespace avx512 {
#include "weighted_sum.inc"
}  // namespace avx512
#undef IMAGES_KERNEL_AVX512
#undef IMAGES_KERNEL_AVX2
#pragma GCC pop_options
#pragma GCC diagnostic pop

bool hasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Written as the rule reads: NaN 0, clamp, halves away from zero.
template <class Out>
Out reference(double s) {
    if constexpr (std::is_floating_point_v<Out>) {
        return static_cast<Out>(s);
    } else {
        const double lo = static_cast<double>(std::numeric_limits<Out>::min());
        const double hi = static_cast<double>(std::numeric_limits<Out>::max());
        if (std::isnan(s)) return 0;
        if (s > hi) return std::numeric_limits<Out>::max();
        if (s < lo) return std::numeric_limits<Out>::min();
        return static_cast<Out>(s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5));
    }
}

template <class Out>
bool sameBits(Out a, Out b) {
    return std::memcmp(&a, &b, sizeof(Out)) == 0;
}

template <class Out>
void checkOutClass() {
    std::mt19937 rng(17);
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 0.5, -0.5, 2.5, -2.5, 0.49999999999999994,
                               127.5, -128.5, 255.5, 32767.5, -32768.5, 65535.5, 2147483647.4,
                               -2147483648.6, 4294967295.4, 1e300, -1e300, 16777217.0};
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    std::uniform_int_distribution<int> pick(0, sizeof(specials) / sizeof(specials[0]) - 1);
    const unsigned int len = 128 - 3;  // a tile not a multiple of any vector width
    for (uint32_t n = 0; n <= 9; ++n) {
        std::vector<double> rows(size_t(n ? n : 1) * 128);
        for (double& v : rows) v = rng() % 4 == 0 ? specials[pick(rng)] : wide(rng);
        std::vector<double> w(n ? n : 1);
        for (double& v : w) v = rng() % 5 == 0 ? 1.0 : std::ldexp(wide(rng), -16);
        const double c = 0.25;
        std::vector<double> acc(128);
        std::vector<Out> a(len), b(len);
        baseline::weightedSumTile(baseline::StridedRows{rows.data(), 128}, w.data(), n, c, a.data(), len, acc.data());
        if (__builtin_cpu_supports("avx2"))
            avx2::weightedSumTile(avx2::StridedRows{rows.data(), 128}, w.data(), n, c, b.data(), len, acc.data());
        else
            b = a;
        for (unsigned int t = 0; t < len; ++t) {
            double s = 0.0;
            for (uint32_t k = 0; k < n; ++k) s = s + rows[k * 128 + t] * w[k];
            Out want = reference<Out>(s + c);
            ASSERT_TRUE(sameBits(a[t], want)) << "baseline n=" << n << " t=" << t << " s=" << s + c;
            ASSERT_TRUE(sameBits(b[t], want)) << "avx2 n=" << n << " t=" << t << " s=" << s + c;
        }
    }
}

TEST(WeightedSumTile, BothBuildsMatchReference) {
    checkOutClass<uint8_t>();
    checkOutClass<uint16_t>();
    checkOutClass<uint32_t>();
    checkOutClass<int8_t>();
    checkOutClass<int16_t>();
    checkOutClass<int32_t>();
    checkOutClass<float>();
    checkOutClass<double>();
}

// The sums the byte paths convert: every quarter from -2 to 258 with the
// neighbours of each, the specials, values beyond the int32 range; a
// multiple of sixteen long.
std::vector<double> byteSumCases() {
    std::vector<double> sums = {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, 1e300, -1e300, 4294967296.0, -4294967296.0,
                                2147483648.0, -2147483649.0, 0.49999999999999994, 254.49999999999997};
    for (int q = -8; q <= 4 * 258; ++q) {
        const double v = q / 4.0;
        sums.insert(sums.end(), {v, std::nextafter(v, -kInf), std::nextafter(v, kInf)});
    }
    while (sums.size() % 16) sums.push_back(0.0);
    return sums;
}

// Whole sums of 1 to 9 byte rows of `width` (at most 16) elements with
// random weights, specials among them, against the scalar reference.
// sums(rows, n, w, c, got) forms them, row k at rows + k * width, results in
// got[0 .. width).
template <class Sums>
void checkWholeSums(unsigned seed, size_t width, const Sums& sums) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wide(-3.0, 3.0);
    const double weightSpecials[] = {kNaN, kInf, -kInf, 0.5, -0.5, 1.0 / 3.0, 0.0, -0.0};
    for (uint32_t n = 1; n <= 9; ++n)
        for (int trial = 0; trial < 64; ++trial) {
            std::vector<uint8_t> rows(n * width);
            for (uint8_t& v : rows) v = uint8_t(rng());
            std::vector<double> w(n);
            for (double& v : w) v = rng() % 6 == 0 ? weightSpecials[rng() % 8] : wide(rng);
            const double c = trial % 2 ? 0.5 : -wide(rng);
            uint8_t got[16];
            sums(rows.data(), n, w.data(), c, got);
            for (size_t t = 0; t < width; ++t) {
                double s = 0.0;
                for (uint32_t k = 0; k < n; ++k) s = s + static_cast<double>(rows[k * width + t]) * w[k];
                ASSERT_EQ(got[t], reference<uint8_t>(s + c)) << "n=" << n << " t=" << t << " s=" << s + c;
            }
        }
}

// The AVX2 uint8-to-uint8 path: widening every byte value, the conversion
// of sums that reach every rounding and saturation case, and whole sums of
// 1 to 9 byte rows against the scalar conversion saturateToInt.
#pragma GCC push_options
#pragma GCC target("avx2")
void checkBytePath() {
    for (int x = 0; x < 256; x += 4) {
        const uint8_t bytes[4] = {uint8_t(x), uint8_t(x + 1), uint8_t(x + 2), uint8_t(x + 3)};
        double got[4];
        _mm256_storeu_pd(got, avx2::widenBytes4(bytes));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(sameBits(got[i], static_cast<double>(bytes[i]))) << x + i;
    }

    const std::vector<double> sums = byteSumCases();
    for (size_t i = 0; i < sums.size(); i += 8) {
        const __m128i words = _mm_packs_epi32(avx2::saturateToByte4(_mm256_loadu_pd(&sums[i])),
                                              avx2::saturateToByte4(_mm256_loadu_pd(&sums[i + 4])));
        uint8_t got[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(got), _mm_packus_epi16(words, words));
        for (int t = 0; t < 8; ++t)
            ASSERT_EQ(got[t], saturateToInt<uint8_t>(sums[i + t])) << "s=" << sums[i + t];
    }

    checkWholeSums(5, 8, [](const uint8_t* rows, uint32_t n, const double* w, double c, uint8_t* got) {
        const auto row = [&](uint32_t k, __m256d& lo, __m256d& hi) { avx2::widenBytes8(rows + k * 8, lo, hi); };
        __m128i packed;
        switch (n) {
            case 1: packed = avx2::byteSums8<1>(row, n, w, c); break;
            case 2: packed = avx2::byteSums8<2>(row, n, w, c); break;
            case 3: packed = avx2::byteSums8<3>(row, n, w, c); break;
            case 4: packed = avx2::byteSums8<4>(row, n, w, c); break;
            default: packed = avx2::byteSums8<0>(row, n, w, c);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(got), packed);
    });
}
#pragma GCC pop_options

TEST(WeightedSumTile, BytePathMatchesScalarConversion) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    checkBytePath();
}

// The AVX-512 form of the uint8-to-uint8 path: the same checks as the AVX2
// one, sixteen elements at a time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
void checkBytePath512() {
    for (int x = 0; x < 256; x += 8) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(x + i);
        double got[8];
        _mm512_storeu_pd(got, avx512::widenBytes8x8(bytes));
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(sameBits(got[i], static_cast<double>(bytes[i]))) << x + i;
    }

    const std::vector<double> sums = byteSumCases();
    for (size_t i = 0; i < sums.size(); i += 8) {
        uint8_t got[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(got), avx512::saturateToByte8(_mm512_loadu_pd(&sums[i])));
        for (int t = 0; t < 8; ++t) ASSERT_EQ(got[t], saturateToInt<uint8_t>(sums[i + t])) << "s=" << sums[i + t];
    }

    checkWholeSums(7, 16, [](const uint8_t* rows, uint32_t n, const double* w, double c, uint8_t* got) {
        const auto row = [&](uint32_t k, __m512d& lo, __m512d& hi) {
            lo = avx512::widenBytes8x8(rows + k * 16);
            hi = avx512::widenBytes8x8(rows + k * 16 + 8);
        };
        __m128i packed;
        switch (n) {
            case 1: packed = avx512::byteSums16<1>(row, n, w, c); break;
            case 2: packed = avx512::byteSums16<2>(row, n, w, c); break;
            case 3: packed = avx512::byteSums16<3>(row, n, w, c); break;
            case 4: packed = avx512::byteSums16<4>(row, n, w, c); break;
            default: packed = avx512::byteSums16<0>(row, n, w, c);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(got), packed);
    });
}
#pragma GCC pop_options
#pragma GCC diagnostic pop

TEST(WeightedSumTile, Avx512BytePathMatchesScalarConversion) {
    if (!hasAvx512()) GTEST_SKIP() << "no AVX-512";
    checkBytePath512();
}

}  // namespace
