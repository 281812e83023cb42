// Order-statistic kernels: quickselect over a copied neighbourhood for every
// numeric class, and a sliding histogram for 8- and 16-bit images whose
// domain is a full rectangle.
//
// Every kernel fills the output columns [j0, j1) of an outRows x outCols
// result. The neighbourhood of output (i, j) is A[base + i + j*M + o[m]],
// m = 0..K-1; the caller has checked that every such index lies inside A
// and that 0 <= k < K. Kernels allocate nothing and call nothing of the host.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Selection kernel. Work is the buffer type (double for both double kernels);
// S, when not null, holds K values added to the neighbourhood (double only).
// For floating types any NaN in the neighbourhood gives NaN.
template <typename T, typename Work = T>
void selectColumns(const T* A, T* out, const Geometry& g, const double* S, Work* buf, size_t j0,
                   size_t j1) {
    constexpr bool isFloat = std::is_floating_point<T>::value;
    const int32_t* o = g.o;
    const uint32_t K = g.K;
    for (size_t j = j0; j < j1; ++j) {
        const T* col = A + g.base + static_cast<ptrdiff_t>(j) * g.M;
        T* dst = out + j * g.outRows;
        for (size_t i = 0; i < g.outRows; ++i) {
            const T* p = col + i;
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
            dst[i] = nan ? std::numeric_limits<T>::quiet_NaN()
                         : static_cast<T>(selectRank(buf, K, g.k));
        }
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
            for (uint32_t c = 0; c < domCols; ++c) {
                int32_t x = static_cast<int32_t>(Bins::bin(leave[top[c]]));
                --hist[x];
                below -= (x < b);
            }
            for (uint32_t c = 0; c < domCols; ++c) {
                int32_t x = static_cast<int32_t>(Bins::bin(enter[bottom[c]]));
                ++hist[x];
                below += (x < b);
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
