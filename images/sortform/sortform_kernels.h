// Order-statistic kernels: quickselect over a copied neighbourhood for every
// numeric class, and a sliding histogram for 8- and 16-bit images whose
// domain is a full rectangle.
//
// Every kernel fills the output columns [j0, j1) of an outRows x outCols
// result. The neighbourhood of output (i, j) is A[base + i + j*M + o[m]],
// m = 0..K-1; the caller has checked that every such index lies inside A
// and that 0 <= k < K. Kernels allocate nothing and call nothing of the host.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <utility>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace sortform {

struct Geometry {
    ptrdiff_t base;   // linear index in A of output (0, 0)
    ptrdiff_t M;      // leading dimension of A
    size_t outRows;
    size_t outCols;
    const int32_t* o;  // K offsets
    uint32_t K;
    uint32_t k;        // 0-based rank
};

// Element of 0-based rank k of buf[0..n-1]: median-of-three quickselect.
// Leaves buf partly reordered. Which of several equal elements (for floats,
// -0 and +0) is returned depends on this exact sequence of exchanges.
template <typename T>
T selectRank(T* buf, uint32_t n, uint32_t k) {
    uint32_t lo = 0, hi = n - 1;
    for (;;) {
        if (hi <= lo + 1) {
            if (hi == lo + 1 && buf[hi] < buf[lo]) {
                T t = buf[lo]; buf[lo] = buf[hi]; buf[hi] = t;
            }
            return buf[k];
        }
        uint32_t mid = (lo + hi) / 2;
        if (buf[mid] < buf[lo]) { T t = buf[lo]; buf[lo] = buf[mid]; buf[mid] = t; }
        if (buf[hi] < buf[lo]) { T t = buf[lo]; buf[lo] = buf[hi]; buf[hi] = t; }
        if (buf[hi] < buf[mid]) { T t = buf[mid]; buf[mid] = buf[hi]; buf[hi] = t; }
        T v = buf[mid];
        buf[mid] = buf[hi - 1];
        buf[hi - 1] = v;
        // buf[lo] <= v and the pivot at hi-1 stop both scans inside [lo, hi-1].
        uint32_t i = lo + 1, j = hi - 1;
        for (;;) {
            while (buf[i] < v) ++i;
            do --j; while (v < buf[j]);
            if (i >= j) break;
            T t = buf[i]; buf[i] = buf[j]; buf[j] = t;
            ++i;
        }
        buf[hi - 1] = buf[i];
        buf[i] = v;
        if (i >= k) hi = i - 1;
        if (i <= k) lo = i + 1;
    }
}

// Value of rank k of the neighbourhood at p, by selectRank on buf; NaN for
// floating types when any value (after adding S) is NaN.
template <typename T, typename Work>
T selectOne(const T* p, const Geometry& g, const double* S, Work* buf) {
    constexpr bool isFloat = std::is_floating_point<T>::value;
    const int32_t* o = g.o;
    const uint32_t K = g.K;
    bool nan = false;
    if (S) {
        for (uint32_t m = 0; m < K; ++m) {
            Work x = static_cast<Work>(p[o[m]]) + S[m];
            buf[m] = x;
            nan |= (x != x);
        }
    } else {
        for (uint32_t m = 0; m < K; ++m) {
            Work x = p[o[m]];
            buf[m] = x;
            if (isFloat) nan |= (x != x);
        }
    }
    return nan ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(selectRank(buf, K, g.k));
}

// Selection kernel. Work is the buffer type (double for both double kernels);
// S, when not null, holds K values added to the neighbourhood (double only).
// For floating types any NaN in the neighbourhood gives NaN.
template <typename T, typename Work = T>
void selectColumns(const T* A, T* out, const Geometry& g, const double* S, Work* buf, size_t j0,
                   size_t j1) {
    for (size_t j = j0; j < j1; ++j) {
        const T* col = A + g.base + static_cast<ptrdiff_t>(j) * g.M;
        T* dst = out + j * g.outRows;
        for (size_t i = 0; i < g.outRows; ++i) dst[i] = selectOne<T, Work>(col + i, g, S, buf);
    }
}

// Selection network: the compare-exchanges of Batcher's odd-even merge sort
// of P = 2^n >= K inputs that can still move a value into position k.
// Inputs K..P-1 stand for the largest value of the type; compare-exchanges
// with them are resolved while the network is built (one with such an
// input above is a no-op, one below moves the other value down), so the
// kept ones work on K registers only and rank k ends in register out.
struct Network {
    const uint16_t* pairs;  // register pairs lo0, hi0, lo1, hi1, ...
    uint32_t count;         // compare-exchanges
    uint32_t out;           // register holding the value of rank k
};

// pairs must hold 2 * 64 * 64 entries (K <= 64); returns the pairs kept.
inline uint32_t buildSelectionNetwork(uint32_t K, uint32_t k, uint16_t* pairs, uint32_t& out) {
    uint32_t P = 1;
    while (P < K) P <<= 1;
    uint16_t reg[64];  // register of each network position
    bool top[64];      // the position holds an input standing for the maximum
    for (uint32_t t = 0; t < P; ++t) {
        reg[t] = static_cast<uint16_t>(t);
        top[t] = t >= K;
    }
    uint32_t n = 0;
    for (uint32_t p = 1; p < P; p <<= 1)
        for (uint32_t q = p; q >= 1; q >>= 1)
            for (uint32_t j = q % p; j + q < P; j += 2 * q)
                for (uint32_t i = 0; i < q && i + j + q < P; ++i) {
                    const uint32_t a = i + j, b = i + j + q;
                    if ((i + j) / (2 * p) != (i + j + q) / (2 * p) || top[b]) continue;
                    if (top[a]) {
                        std::swap(reg[a], reg[b]);
                        top[a] = false;
                        top[b] = true;
                        continue;
                    }
                    pairs[2 * n] = reg[a];
                    pairs[2 * n + 1] = reg[b];
                    ++n;
                }
    out = reg[k];
    // Keep, from the last backwards, what can reach the output register.
    bool needed[64] = {};
    needed[out] = true;
    uint32_t kept = 0;
    for (uint32_t c = n; c-- > 0;) {
        const uint16_t a = pairs[2 * c], b = pairs[2 * c + 1];
        if (!needed[a] && !needed[b]) continue;
        needed[a] = needed[b] = true;
        pairs[2 * (n - 1 - kept)] = a;
        pairs[2 * (n - 1 - kept) + 1] = b;
        ++kept;
    }
    for (uint32_t c = 0; c < kept; ++c) {
        pairs[2 * c] = pairs[2 * (n - kept + c)];
        pairs[2 * c + 1] = pairs[2 * (n - kept + c) + 1];
    }
    return kept;
}

// Vector min and max with the meaning of (a < b ? a : b) and (a < b ? b : a)
// lane by lane; SSE2 has them as single instructions for some lane types.
template <typename V>
inline V vmin(V a, V b) { return a < b ? a : b; }
template <typename V>
inline V vmax(V a, V b) { return a < b ? b : a; }
typedef double V2d __attribute__((vector_size(16)));
typedef float V4f __attribute__((vector_size(16)));
typedef uint8_t V16u8 __attribute__((vector_size(16)));
typedef int16_t V8i16 __attribute__((vector_size(16)));
template <> inline V2d vmin(V2d a, V2d b) { return (V2d)_mm_min_pd((__m128d)a, (__m128d)b); }
template <> inline V2d vmax(V2d a, V2d b) { return (V2d)_mm_max_pd((__m128d)b, (__m128d)a); }
template <> inline V4f vmin(V4f a, V4f b) { return (V4f)_mm_min_ps((__m128)a, (__m128)b); }
template <> inline V4f vmax(V4f a, V4f b) { return (V4f)_mm_max_ps((__m128)b, (__m128)a); }
template <> inline V16u8 vmin(V16u8 a, V16u8 b) { return (V16u8)_mm_min_epu8((__m128i)a, (__m128i)b); }
template <> inline V16u8 vmax(V16u8 a, V16u8 b) { return (V16u8)_mm_max_epu8((__m128i)a, (__m128i)b); }
template <> inline V8i16 vmin(V8i16 a, V8i16 b) { return (V8i16)_mm_min_epi16((__m128i)a, (__m128i)b); }
template <> inline V8i16 vmax(V8i16 a, V8i16 b) { return (V8i16)_mm_max_epi16((__m128i)a, (__m128i)b); }

// Network selection over U * L consecutive output rows at once (L = 16 /
// sizeof(T) lanes per vector): the m-th values of neighbouring rows are
// contiguous in A, so vector loads serve L rows and each compare-exchange is
// a vector min and max. Groups holding a NaN, results equal to zero (whose
// sign the quickselect's exchanges decide when +0 and -0 meet), and the last
// rows of a column go to selectOne, so every result is the one selectRank
// gives.
template <typename T, typename Work, size_t U>
bool networkGroup(const T* p, T* dst, const Geometry& g, const double* S, const Network& net, Work* buf) {
    typedef Work V __attribute__((vector_size(16)));
    typedef decltype(V{} != V{}) Mask;
    constexpr size_t L = 16 / sizeof(Work);
    constexpr bool isFloat = std::is_floating_point<T>::value;
    V w[64][U];
    Mask nan = {};
    for (uint32_t m = 0; m < g.K; ++m)
        for (size_t u = 0; u < U; ++u) {
            V x;
            std::memcpy(&x, p + g.o[m] + u * L, sizeof(V));
            if (S) x = x + static_cast<Work>(S[m]);
            if (isFloat) nan |= (x != x);
            w[m][u] = x;
        }
    if (isFloat) {
        bool any = false;
        for (size_t l = 0; l < L; ++l) any |= nan[l] != 0;
        if (any) return false;
    }
    for (uint32_t c = 0; c < net.count; ++c) {
        V* a = w[net.pairs[2 * c]];
        V* b = w[net.pairs[2 * c + 1]];
        for (size_t u = 0; u < U; ++u) {
            V lo = vmin(a[u], b[u]);
            V hi = vmax(a[u], b[u]);
            a[u] = lo;
            b[u] = hi;
        }
    }
    for (size_t u = 0; u < U; ++u)
        for (size_t l = 0; l < L; ++l) {
            Work r = w[net.out][u][l];
            dst[u * L + l] = (isFloat && r == 0) ? selectOne<T, Work>(p + u * L + l, g, S, buf) : static_cast<T>(r);
        }
    return true;
}

template <typename T, typename Work = T>
void networkColumns(const T* A, T* out, const Geometry& g, const double* S, const Network& net, Work* buf,
                    size_t j0, size_t j1) {
    static_assert(sizeof(T) == sizeof(Work), "vector lanes hold elements of the image");
    constexpr size_t L = 16 / sizeof(Work), U = 4;
    for (size_t j = j0; j < j1; ++j) {
        const T* col = A + g.base + static_cast<ptrdiff_t>(j) * g.M;
        T* dst = out + j * g.outRows;
        size_t i = 0;
        for (; i + U * L <= g.outRows; i += U * L)
            if (!networkGroup<T, Work, U>(col + i, dst + i, g, S, net, buf))
                for (size_t r = i; r < i + U * L; ++r) dst[r] = selectOne<T, Work>(col + r, g, S, buf);
        for (; i + L <= g.outRows; i += L)
            if (!networkGroup<T, Work, 1>(col + i, dst + i, g, S, net, buf))
                for (size_t r = i; r < i + L; ++r) dst[r] = selectOne<T, Work>(col + r, g, S, buf);
        for (; i < g.outRows; ++i) dst[i] = selectOne<T, Work>(col + i, g, S, buf);
    }
}

// Bin layout of the histogram kernels: bin = value - minimum of the type.
template <typename T>
struct HistBins {
    static constexpr int32_t count = 1 << (8 * sizeof(T));
    static constexpr int32_t shift = std::is_signed<T>::value ? count / 2 : 0;
    static uint32_t bin(T v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + shift); }
    static T value(int32_t b) { return static_cast<T>(b - shift); }
};

// Sliding-histogram kernel. The offsets list the full domRows x domCols
// rectangle column by column; top[c] and bottom[c] are the offsets of the
// domain's first and last row in column c. hist holds HistBins<T>::count
// counters. Moving down one output row removes the leaving domain row and
// adds the entering one, then walks the rank bin from where it was.
template <typename T>
void histogramColumns(const T* A, T* out, const Geometry& g, const int32_t* top, const int32_t* bottom,
                      uint32_t domCols, int32_t* hist, size_t j0, size_t j1) {
    using Bins = HistBins<T>;
    const int32_t nb = Bins::count;
    const int32_t t = static_cast<int32_t>(g.k) + 1;  // 1-based rank
    for (size_t j = j0; j < j1; ++j) {
        const T* p = A + g.base + static_cast<ptrdiff_t>(j) * g.M;
        T* dst = out + j * g.outRows;
        for (int32_t b = 0; b < nb; ++b) hist[b] = 0;
        for (uint32_t m = 0; m < g.K; ++m) ++hist[Bins::bin(p[g.o[m]])];
        int32_t b = 0, below = 0;
        while (b < nb && below + hist[b] < t) below += hist[b++];
        dst[0] = Bins::value(b);
        for (size_t i = 1; i < g.outRows; ++i) {
            const T* leave = p + (i - 1);
            const T* enter = p + i;
            // The order of the updates inside one step does not matter:
            // counts and below are whole numbers.
            for (uint32_t c = 0; c < domCols; ++c) {
                const int32_t x = static_cast<int32_t>(Bins::bin(leave[top[c]]));
                const int32_t y = static_cast<int32_t>(Bins::bin(enter[bottom[c]]));
                --hist[x];
                ++hist[y];
                below += (y < b) - (x < b);
            }
            if (below >= t) {
                do {
                    --b;
                    if (b < 0) break;
                    below -= hist[b];
                } while (below >= t);
            } else {
                // The bound is tested before the count is read.
                while (b < nb && below + hist[b] < t) below += hist[b++];
            }
            dst[i] = Bins::value(b);
        }
    }
}

}  // namespace sortform
