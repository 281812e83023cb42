// The kernels of sortform for full rectangular windows, each in both builds
// (baseline and AVX2), against the selection kernel's own element function
// (quickselect over a copy of the window, whose exchanges decide which of
// +0 and -0 a rank gives) and a sort of every window: the window median
// (3 x 3 and 5 x 5), the 8-bit row histograms and the sliding rank set, on
// random images with ties, the ends of each class's range, NaN, infinities
// and signed zeros, with output rectangles away from the image's corner,
// column ranges split as the threads split them, and short bands. The merge
// networks are also run on every 0-1 input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "window_kernels.h"

namespace {

using sortform::Geometry;

const bool haveAvx2 = sortform::useAvx2;

// ---- Merge networks: every 0-1 input --------------------------------------

// Runs column sorts and merge on every 0-1 input of K = R * R registers, 64
// inputs at a time (bit l of a word is input l of the word's block; inputs
// 0..5 take the bits of l, the others the bits of the block number), and
// checks the output register against the median.
template <class Net>
void checkNetworkOnEveryZeroOneInput() {
    constexpr int R = Net::rows, K = R * R, k = Net::rank;
    static_assert(K <= 32, "inputs fit the block number");
    const uint64_t lanePattern[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                     0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    // Lanes whose own six bits hold at least m ones, m = 0..6.
    uint64_t atLeast[8] = {};
    for (uint64_t l = 0; l < 64; ++l)
        for (int m = 0; m <= __builtin_popcountll(l); ++m) atLeast[m] |= uint64_t(1) << l;
    auto exchange = [](uint64_t* w, const sortform::windownet::Exchange& e) {
        const uint64_t lo = w[e.lo] & w[e.hi], hi = w[e.lo] | w[e.hi];
        if (e.keep & 1) w[e.lo] = lo;
        if (e.keep & 2) w[e.hi] = hi;
    };
    for (uint64_t block = 0; block < (uint64_t(1) << (K - 6)); ++block) {
        uint64_t w[K];
        for (int m = 0; m < K; ++m) w[m] = m < 6 ? lanePattern[m] : ((block >> (m - 6)) & 1) ? ~uint64_t(0) : 0;
        for (int c = 0; c < R; ++c)
            for (const auto& e : Net::sortColumn) {
                sortform::windownet::Exchange ec{static_cast<uint8_t>(c * R + e.lo), static_cast<uint8_t>(c * R + e.hi),
                                                 e.keep};
                exchange(w, ec);
            }
        for (const auto& e : Net::merge) exchange(w, e);
        // The median (rank k) is 1 exactly when at most k inputs are 0.
        const int highOnes = __builtin_popcountll(block);
        const int need = K - k - highOnes;  // ones still needed from the lane's bits
        const uint64_t want = need <= 0 ? ~uint64_t(0) : need > 6 ? 0 : atLeast[need];
        ASSERT_EQ(w[Net::out], want) << R << " x " << R << " block " << block;
    }
}

TEST(SortformKernels, MergeNetworksSelectTheMedianOfEveryZeroOneInput) {
    checkNetworkOnEveryZeroOneInput<sortform::windownet::Median<3, 3>>();
    checkNetworkOnEveryZeroOneInput<sortform::windownet::Median<5, 5>>();
}

// ---- Images and references -------------------------------------------------

enum class Values { Full, Few, Specials };

template <class T>
T randomValue(std::mt19937& rng, Values kind) {
    using Lim = std::numeric_limits<T>;
    std::uniform_int_distribution<int> pick(0, 9);
    if constexpr (std::is_floating_point_v<T>) {
        const T pool[] = {T(0), -T(0), T(1), T(-1), Lim::infinity(), -Lim::infinity(), T(2.5), T(0), -T(0), T(1)};
        if (kind == Values::Specials) {
            const int p = pick(rng);
            return p == 0 && rng() % 40 == 0 ? Lim::quiet_NaN() : pool[p];
        }
        if (kind == Values::Few) return pool[pick(rng) % 4];
        return static_cast<T>(std::uniform_real_distribution<double>(-1000, 1000)(rng));
    } else {
        if (kind != Values::Full) {
            const int p = pick(rng) % 4;
            return p == 0 ? Lim::min() : p == 1 ? Lim::max() : static_cast<T>(p);
        }
        using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
        return static_cast<T>(std::uniform_int_distribution<Wide>(Lim::min(), Lim::max())(rng));
    }
}

// A window problem: an M x N image holding the output rectangle (outRows x
// outCols) with a margin, and the offsets of the R x C window column by
// column.
struct Problem {
    size_t M, N, outRows, outCols;
    uint32_t R, C;
    std::vector<int32_t> offsets;
    Geometry g;
};

Problem makeProblem(std::mt19937& rng, size_t outRows, size_t outCols, uint32_t R, uint32_t C, uint32_t k) {
    Problem p;
    const size_t top = rng() % 3, left = rng() % 3;  // margin before the first window cell
    p.M = outRows + R - 1 + top + rng() % 3;
    p.N = outCols + C - 1 + left + rng() % 3;
    p.outRows = outRows;
    p.outCols = outCols;
    p.R = R;
    p.C = C;
    // The output position is the window's centre cell.
    const int cr = static_cast<int>(R - 1) / 2, cc = static_cast<int>(C - 1) / 2;
    for (uint32_t c = 0; c < C; ++c)
        for (uint32_t r = 0; r < R; ++r)
            p.offsets.push_back(static_cast<int32_t>(r) - cr + (static_cast<int32_t>(c) - cc) * static_cast<int32_t>(p.M));
    p.g.base = static_cast<ptrdiff_t>(top + cr + (left + cc) * p.M);
    p.g.M = static_cast<ptrdiff_t>(p.M);
    p.g.outRows = outRows;
    p.g.outCols = outCols;
    p.g.o = p.offsets.data();
    p.g.K = R * C;
    p.g.k = k;
    return p;
}

template <class T>
using WorkOf = std::conditional_t<std::is_same_v<T, double>, double, T>;

template <class T>
std::string describe(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::to_string(static_cast<double>(v)) + (std::signbit(v) ? " (sign set)" : "");
    } else {
        return std::to_string(static_cast<int64_t>(v));
    }
}

// The result of the selection kernel's element function for every output,
// checked against a sort of the window (by value; NaN when the window holds
// one).
template <class T>
std::vector<T> selection(const std::vector<T>& A, const Problem& p) {
    std::vector<WorkOf<T>> buf(p.g.K);
    std::vector<double> window(p.g.K);
    std::vector<T> want(p.outRows * p.outCols);
    for (size_t j = 0; j < p.outCols; ++j)
        for (size_t i = 0; i < p.outRows; ++i) {
            const T* at = A.data() + p.g.base + static_cast<ptrdiff_t>(i + j * p.M);
            const T w = sortform::selectOne<T, WorkOf<T>>(at, p.g, nullptr, buf.data());
            want[j * p.outRows + i] = w;
            bool nan = false;
            for (uint32_t m = 0; m < p.g.K; ++m) {
                window[m] = static_cast<double>(at[p.offsets[m]]);
                nan |= std::isnan(window[m]);
            }
            std::sort(window.begin(), window.end());
            if (nan)
                EXPECT_TRUE(std::isnan(static_cast<double>(w)));
            else
                EXPECT_EQ(static_cast<double>(w), window[p.g.k]);
        }
    return want;
}

// Every output bit for bit as the selection kernel gives it.
template <class T>
void expectSame(const std::vector<T>& want, const std::vector<T>& got, const Problem& p, const std::string& what) {
    for (size_t q = 0; q < want.size(); ++q)
        ASSERT_EQ(std::memcmp(&got[q], &want[q], sizeof(T)), 0)
            << what << " at (" << q % p.outRows << ", " << q / p.outRows << "): got " << describe(got[q])
            << ", selection " << describe(want[q]);
}

// Column ranges as the threads take them: [0, n) in `parts` pieces.
std::vector<std::pair<size_t, size_t>> ranges(size_t n, size_t parts) {
    std::vector<std::pair<size_t, size_t>> r;
    for (size_t q = 0; q < parts; ++q) r.push_back({n * q / parts, n * (q + 1) / parts});
    return r;
}

// Calls f(T()) for each type T in turn.
template <class... T, class F>
void forTypes(F f) {
    (f(T()), ...);
}

std::vector<const char*> builds() {
    std::vector<const char*> b = {"baseline"};
    if (haveAvx2) b.push_back("avx2");
    return b;
}

// ---- Window median ---------------------------------------------------------

template <class T, class Net>
void checkWindowMedian(std::mt19937& rng) {
    constexpr uint32_t R = Net::rows;
    const size_t lanes = 32 / sizeof(T);
    for (Values kind : {Values::Full, Values::Few, Values::Specials})
        for (size_t outRows : {lanes, lanes + 1, 2 * lanes + 3, 5 * lanes - 1}) {
            Problem p = makeProblem(rng, outRows, 9 + rng() % 5, R, R, Net::rank);
            std::vector<T> A(p.M * p.N);
            for (auto& x : A) x = randomValue<T>(rng, kind);
            const std::vector<T> want = selection(A, p);
            for (const char* build : builds())
                for (size_t parts : {1, 3}) {
                    std::vector<T> out(outRows * p.outCols);
                    std::vector<WorkOf<T>> buf(p.g.K);
                    for (auto [j0, j1] : ranges(p.outCols, parts)) {
                        if (std::string(build) == "avx2")
                            sortform::avx2::windowMedianColumns<T, WorkOf<T>, Net>(A.data(), out.data(), p.g,
                                                                                   p.offsets[0], buf.data(), j0, j1);
                        else
                            sortform::baseline::windowMedianColumns<T, WorkOf<T>, Net>(
                                A.data(), out.data(), p.g, p.offsets[0], buf.data(), j0, j1);
                    }
                    expectSame(want, out, p,
                               std::string(build) + " " + std::to_string(R) + "x" + std::to_string(R) + " rows " +
                                   std::to_string(outRows) + " kind " + std::to_string(int(kind)));
                }
        }
}

template <class T>
void checkWindowMedianBothSizes(std::mt19937& rng) {
    checkWindowMedian<T, sortform::windownet::Median<3, 3>>(rng);
    checkWindowMedian<T, sortform::windownet::Median<5, 5>>(rng);
}

TEST(SortformKernels, WindowMedianMatchesSelectionForEveryClass) {
    std::mt19937 rng(41);
    forTypes<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>(
        [&](auto t) { checkWindowMedianBothSizes<decltype(t)>(rng); });
}

// ---- Row histograms (8-bit) ------------------------------------------------

template <class T>
void runColumnHistogram(const char* build, const std::vector<T>& A, const Problem& p, std::vector<T>& out,
                        size_t parts) {
    const size_t rows = std::min(sortform::kStripRows, p.outRows) + p.R - 1;
    std::vector<uint16_t> counts(rows * 272);
    for (auto [j0, j1] : ranges(p.outCols, parts)) {
        if (std::string(build) == "avx2")
            sortform::avx2::columnHistogramColumns<T>(A.data(), out.data(), p.g, p.offsets[0], p.R, p.C,
                                                      counts.data(), counts.data() + rows * 256, j0, j1);
        else
            sortform::baseline::columnHistogramColumns<T>(A.data(), out.data(), p.g, p.offsets[0], p.R, p.C,
                                                          counts.data(), counts.data() + rows * 256, j0, j1);
    }
}

template <class T>
void checkColumnHistogram(std::mt19937& rng) {
    struct Shape {
        size_t outRows, outCols;
        uint32_t R, C;
    };
    // Windows summed afresh (up to 12 rows) and caught up (more); more than
    // one strip of rows; one column; wide and short windows.
    const Shape shapes[] = {{40, 7, 7, 7}, {37, 5, 13, 9}, {600, 3, 15, 3}, {530, 2, 40, 1},
                            {20, 6, 3, 25}, {9, 4, 21, 21}};
    for (const Shape& s : shapes)
        for (Values kind : {Values::Full, Values::Few}) {
            const uint32_t K = s.R * s.C;
            for (uint32_t k : {0u, 1u, K / 2, K - 2, K - 1}) {
                Problem p = makeProblem(rng, s.outRows, s.outCols, s.R, s.C, k);
                std::vector<T> A(p.M * p.N);
                // Smooth images (the rank stays in one coarse bin for a
                // while) as well as noise.
                const bool smooth = rng() % 2;
                for (size_t q = 0; q < A.size(); ++q)
                    A[q] = smooth && kind == Values::Full
                               ? static_cast<T>(static_cast<int>((q % p.M) / 3 + q / p.M + rng() % 5) - 60)
                               : randomValue<T>(rng, kind);
                const std::vector<T> want = selection(A, p);
                for (const char* build : builds())
                    for (size_t parts : {1, 2}) {
                        std::vector<T> out(s.outRows * s.outCols);
                        runColumnHistogram<T>(build, A, p, out, parts);
                        expectSame(want, out, p,
                                   std::string(build) + " " + std::to_string(s.R) + "x" + std::to_string(s.C) + " k " +
                                       std::to_string(k));
                    }
            }
        }
}

TEST(SortformKernels, RowHistogramsMatchSelection) {
    std::mt19937 rng(42);
    forTypes<uint8_t, int8_t>([&](auto t) { checkColumnHistogram<decltype(t)>(rng); });
}

// ---- Sliding rank set ------------------------------------------------------

template <class T>
void runRankSlide(const char* build, const std::vector<T>& A, const Problem& p, std::vector<T>& out, size_t parts,
                  size_t bandCols) {
    const size_t X = p.outRows + p.R - 1, capacity = X * (bandCols + p.C - 1);
    std::vector<uint32_t> rank(capacity);
    std::vector<T> sorted(capacity);
    std::vector<sortform::RankEntry<T>> order(capacity);
    std::vector<uint64_t> bits(capacity / 64 + 1);
    std::vector<uint32_t> blocks(bits.size() / 64 + 1);
    std::vector<WorkOf<T>> buf(p.g.K);
    sortform::RankScratch<T> s{rank.data(), sorted.data(), order.data(), bits.data(), blocks.data()};
    for (auto [j0, j1] : ranges(p.outCols, parts)) {
        if (std::string(build) == "avx2")
            sortform::avx2::rankSlideColumns<T, WorkOf<T>>(A.data(), out.data(), p.g, p.offsets[0], p.R, p.C,
                                                           bandCols, s, buf.data(), j0, j1);
        else
            sortform::baseline::rankSlideColumns<T, WorkOf<T>>(A.data(), out.data(), p.g, p.offsets[0], p.R, p.C,
                                                               bandCols, s, buf.data(), j0, j1);
    }
}

template <class T>
void checkRankSlide(std::mt19937& rng) {
    struct Shape {
        size_t outRows, outCols;
        uint32_t R, C;
    };
    // Square, tall, wide (two rows) and a window whose ranks span more
    // than one block of 4096 (a long band).
    const Shape shapes[] = {{30, 9, 9, 9}, {50, 4, 33, 2}, {25, 6, 2, 35}, {300, 30, 11, 7}};
    for (const Shape& s : shapes)
        for (Values kind : {Values::Full, Values::Few, Values::Specials}) {
            const uint32_t K = s.R * s.C;
            const bool big = s.outRows * s.outCols > 1000;
            for (uint32_t k : {0u, K / 2, K - 1, static_cast<uint32_t>(rng() % K)}) {
                if (big && k != K / 2) continue;
                Problem p = makeProblem(rng, s.outRows, s.outCols, s.R, s.C, k);
                std::vector<T> A(p.M * p.N);
                for (auto& x : A) x = randomValue<T>(rng, kind);
                const std::vector<T> want = selection(A, p);
                for (const char* build : builds())
                    for (size_t bandCols : {size_t(1), size_t(4), s.outCols}) {
                        if (big && bandCols != 4) continue;
                        std::vector<T> out(s.outRows * s.outCols);
                        runRankSlide<T>(build, A, p, out, bandCols == 4 ? 2 : 1, bandCols);
                        expectSame(want, out, p,
                                   std::string(build) + " " + std::to_string(s.R) + "x" + std::to_string(s.C) +
                                       " k " + std::to_string(k) + " band " + std::to_string(bandCols) + " kind " +
                                       std::to_string(int(kind)));
                    }
            }
        }
}

TEST(SortformKernels, SlidingRankSetMatchesSelection) {
    std::mt19937 rng(43);
    forTypes<uint16_t, int16_t, uint32_t, int32_t, float, double>([&](auto t) { checkRankSlide<decltype(t)>(rng); });
}

}  // namespace
