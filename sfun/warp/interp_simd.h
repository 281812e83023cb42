// AVX2 blocks of the column-run interpolation: 8 float or 4 double pixels at
// a time, each lane doing exactly the scalar steps of its pixel (same
// operations, same order, no contraction), so the results are the same bits.
//
// A block is computed here only when every lane's whole window (nearest
// pixel) lies inside the image; otherwise its pixels are computed one by one
// with the tested rule (`pixel(i)`). Blocks leave DW_PTS unchanged when they
// refuse. The loop over a run's blocks is compiled for AVX2 too, so that
// the blocks are inlined into it.
#pragma once

#include <algorithm>
#include <cstdint>

// GCC on x86-64: the blocks are compiled for AVX2 by a target pragma and
// chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WARP_HAVE_AVX2 1

#include <immintrin.h>

// Whether this machine runs the AVX2 blocks; tests turn it off to run the
// one-pixel path alone.
inline bool& warpSimdEnabled() {
    static bool enabled = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return enabled;
}

// What a block needs of the interpolation object.
template <class T>
struct RunView {
    T* pts;         // DW_PTS, from the block's first pixel
    const T* in;    // plane 0 of the input
    T* out;         // plane 0 of the output, at the block's first pixel
    int32_t numInRow, numInCol, numPlanes;
    int64_t inPlane, outPlane;
};

#pragma GCC push_options
#pragma GCC target("avx2")

namespace warp_avx2 {

template <class T>
struct Lanes;

template <>
struct Lanes<float> {
    using V = __m256;
    using VI = __m256i;
    static constexpr int N = 8;
    static V set1(float v) { return _mm256_set1_ps(v); }
    // plane[at[lane]] in each lane, by one load per lane: on the machines
    // this runs on, that costs a third of a gather instruction.
    static V gather(const float* plane, const int32_t* at) {
        const __m128 lo = _mm_setr_ps(plane[at[0]], plane[at[1]], plane[at[2]], plane[at[3]]);
        const __m128 hi = _mm_setr_ps(plane[at[4]], plane[at[5]], plane[at[6]], plane[at[7]]);
        return _mm256_set_m128(hi, lo);
    }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    // x0 y0 x1 y1 ... x7 y7 into x0..x7 and y0..y7.
    static void split(V a, V b, V& x, V& y) {
        const V xs = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // x0 x1 x4 x5 | x2 x3 x6 x7
        const V ys = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        x = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(xs), _MM_SHUFFLE(3, 1, 2, 0)));
        y = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(ys), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V floor(V a) { return _mm256_floor_ps(a); }
    static V geq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static V select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
    // Toward zero; NaN and values outside int32 give INT32_MIN.
    static VI toInt(V a) { return _mm256_cvttps_epi32(a); }
    static V toReal(VI k) { return _mm256_cvtepi32_ps(k); }
    static VI iset1(int32_t v) { return _mm256_set1_epi32(v); }
    static VI iadd(VI a, VI b) { return _mm256_add_epi32(a, b); }
    static VI imul(VI a, VI b) { return _mm256_mullo_epi32(a, b); }
    // Every lane lo <= a <= hi.
    static bool allWithin(VI a, int32_t lo, int32_t hi) {
        const VI out = _mm256_or_si256(_mm256_cmpgt_epi32(iset1(lo), a), _mm256_cmpgt_epi32(a, iset1(hi)));
        return _mm256_testz_si256(out, out);
    }
    static void storeInt(int32_t* p, VI v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // One window column of every lane: rows[a] holds row a of each lane's
    // column, which starts at plane[at[lane]] (consecutive rows).
    static void column(const float* plane, const int32_t* at, V (&rows)[2]) {
        auto pairs = [&](int i, int j) {
            const __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(plane + at[i]));
            return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(plane + at[j]));
        };
        const V a = _mm256_set_m128(pairs(4, 5), pairs(0, 1));  // lanes 0 1 | 4 5
        const V b = _mm256_set_m128(pairs(6, 7), pairs(2, 3));  // lanes 2 3 | 6 7
        rows[0] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        rows[1] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void column(const float* plane, const int32_t* at, V (&rows)[4]) {
        V v[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            v[q] = _mm256_set_m128(_mm_loadu_ps(plane + at[q + 4]), _mm_loadu_ps(plane + at[q]));
        // A 4 x 4 transpose in each half: lanes q and q + 4.
        const V t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const V t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
        rows[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        rows[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        rows[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        rows[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

template <>
struct Lanes<double> {
    using V = __m256d;
    using VI = __m128i;
    static constexpr int N = 4;
    static V set1(double v) { return _mm256_set1_pd(v); }
    static V gather(const double* plane, const int32_t* at) {
        const __m128d lo = _mm_loadh_pd(_mm_load_sd(plane + at[0]), plane + at[1]);
        const __m128d hi = _mm_loadh_pd(_mm_load_sd(plane + at[2]), plane + at[3]);
        return _mm256_set_m128d(hi, lo);
    }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    // x0 y0 x1 y1 | x2 y2 x3 y3 into x0..x3 and y0..y3.
    static void split(V a, V b, V& x, V& y) {
        x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V floor(V a) { return _mm256_floor_pd(a); }
    static V geq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static V select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    static VI toInt(V a) { return _mm256_cvttpd_epi32(a); }
    static V toReal(VI k) { return _mm256_cvtepi32_pd(k); }
    static VI iset1(int32_t v) { return _mm_set1_epi32(v); }
    static VI iadd(VI a, VI b) { return _mm_add_epi32(a, b); }
    static VI imul(VI a, VI b) { return _mm_mullo_epi32(a, b); }
    static bool allWithin(VI a, int32_t lo, int32_t hi) {
        const VI out = _mm_or_si128(_mm_cmpgt_epi32(iset1(lo), a), _mm_cmpgt_epi32(a, iset1(hi)));
        return _mm_testz_si128(out, out);
    }
    static void column(const double* plane, const int32_t* at, V (&rows)[2]) {
        const V a = _mm256_set_m128d(_mm_loadu_pd(plane + at[2]), _mm_loadu_pd(plane + at[0]));  // lanes 0 | 2
        const V b = _mm256_set_m128d(_mm_loadu_pd(plane + at[3]), _mm_loadu_pd(plane + at[1]));  // lanes 1 | 3
        rows[0] = _mm256_unpacklo_pd(a, b);
        rows[1] = _mm256_unpackhi_pd(a, b);
    }
    static void column(const double* plane, const int32_t* at, V (&rows)[4]) {
        V v[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_pd(plane + at[q]);
        const V t0 = _mm256_unpacklo_pd(v[0], v[1]), t1 = _mm256_unpackhi_pd(v[0], v[1]);
        const V t2 = _mm256_unpacklo_pd(v[2], v[3]), t3 = _mm256_unpackhi_pd(v[2], v[3]);
        rows[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        rows[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        rows[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        rows[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    static void storeInt(int32_t* p, VI v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

// Nearest neighbour: floor(x + 0.5) as the scalar rule computes it in double.
// For double lanes that is the same operation; a float x is exact in double,
// so its nearest integer is floor(x) plus one when x − floor(x), exact in
// float, is at least one half.
template <class T>
typename Lanes<T>::V nearest(typename Lanes<T>::V x) {
    using L = Lanes<T>;
    if (sizeof(T) == sizeof(double)) return L::floor(L::add(x, L::set1(T(0.5))));
    const auto f = L::floor(x);
    return L::select(L::geq(L::sub(x, f), L::set1(T(0.5))), L::add(f, L::set1(T(1))), f);
}

// Nearest neighbour in chunks of up to kNearestChunk pixels: the input
// indices of a chunk's blocks are made first, then each plane's pixels of
// the chunk are read and written, plane after plane (a tight loop of
// independent reads per plane, a quarter faster here than the three planes
// block by block at 480 x 640 double and 1080 x 1920 single), then the
// pixels of the blocks that reach outside the image one by one.
constexpr int32_t kNearestChunk = 256;

// The input indices of the block of pixels at rows x and columns y into
// idx, and whether all of them lie inside the image.
// Inlined into the run loops: called, it would return with the upper halves
// of the vector registers in use, and the plain code after the loop would
// pay for that at every instruction.
template <class T, bool oneBased>
__attribute__((always_inline)) inline bool nearestIndices(const RunView<T>& v, typename Lanes<T>::V x,
                                                          typename Lanes<T>::V y, int32_t* idx) {
    using L = Lanes<T>;
    const auto base = L::iset1(oneBased ? -1 : 0);
    const auto r = L::iadd(L::toInt(nearest<T>(x)), base);
    const auto c = L::iadd(L::toInt(nearest<T>(y)), base);
    L::storeInt(idx, L::iadd(L::imul(c, L::iset1(v.numInRow)), r));
    return L::allWithin(r, 0, v.numInRow - 1) && L::allWithin(c, 0, v.numInCol - 1);
}

// Pixels from..end - 1 of a run (whole blocks), whose blocks' indices idx
// (from pixel `from`) and insideness `inside` are made: every plane's
// pixels of the inside blocks, plane after plane, then the others' pixels
// by `pixel(i)`.
template <class T, class Pixel>
__attribute__((always_inline)) inline void nearestChunk(const RunView<T>& v, T* out, int32_t from, int32_t end,
                                                        const int32_t* idx, const bool* inside, Pixel& pixel) {
    using L = Lanes<T>;
    constexpr int32_t N = L::N;
    for (int32_t p = 0; p < v.numPlanes; ++p) {
        const T* plane = v.in + p * v.inPlane;
        T* o = out + p * v.outPlane;
        for (int32_t k = from; k < end; k += N)
            if (inside[(k - from) / N]) L::store(o + k, L::gather(plane, idx + (k - from)));
    }
    for (int32_t k = from; k < end; k += N)
        if (!inside[(k - from) / N])
            for (int32_t j = k; j < k + N; ++j) pixel(j);
}

// Nearest neighbour over a run whose points are in pts: the whole blocks
// from pixel 0; `prefetch(i)` is called `ahead` pixels ahead once per
// cache line of a column (16 single or 8 double elements; see
// nearestLinearBlocks). Returns the first pixel left to the caller.
template <class T, bool oneBased, class Pixel, class Prefetch>
int32_t nearestBlocks(const RunView<T>& v, const T* pts, T* out, int32_t numPix, int32_t ahead, Pixel& pixel,
                      Prefetch prefetch) {
    using L = Lanes<T>;
    constexpr int32_t N = L::N, kLine = 64 / int32_t(sizeof(T));
    alignas(32) int32_t idx[kNearestChunk];
    bool inside[kNearestChunk / N];
    int32_t i = 0;
    while (i + N <= numPix) {
        const int32_t from = i, end = std::min(numPix - (numPix - from) % N, from + kNearestChunk);
        for (; i < end; i += N) {
            if (i % kLine == 0 && i + ahead < numPix) prefetch(i + ahead);
            typename L::V x, y;
            L::split(L::load(pts + 2 * i), L::load(pts + 2 * i + N), x, y);
            inside[(i - from) / N] = nearestIndices<T, oneBased>(v, x, y, idx + (i - from));
        }
        nearestChunk(v, out, from, end, idx, inside, pixel);
    }
    return i;
}

// Bilinear and bicubic: Rule gives the window and the weights, whose steps
// are written once for T and for vectors of T.
template <class T, class Rule, bool oneBased>
inline bool windowBlock(const RunView<T>& v) {
    using L = Lanes<T>;
    using V = typename L::V;
    constexpr int32_t W = Rule::winSize;
    V a = L::load(v.pts), b = L::load(v.pts + L::N);
    if (oneBased) {
        const V one = L::set1(T(1));
        a = L::sub(a, one);
        b = L::sub(b, one);
    }
    V x, y;
    L::split(a, b, x, y);
    const auto kr = L::toInt(L::floor(x)), kc = L::toInt(L::floor(y));
    const auto r0 = L::iadd(kr, L::iset1(Rule::winOffset)), c0 = L::iadd(kc, L::iset1(Rule::winOffset));
    if (!L::allWithin(r0, 0, v.numInRow - W) || !L::allWithin(c0, 0, v.numInCol - W)) return false;
    if (oneBased) {
        L::store(v.pts, a);
        L::store(v.pts + L::N, b);
    }
    V wr[W], wc[W];
    const auto one = L::iset1(1);
    Rule::weights(x, L::toReal(L::iadd(kr, L::iset1(-1))), L::toReal(kr), L::toReal(L::iadd(kr, one)), wr);
    Rule::weights(y, L::toReal(L::iadd(kc, L::iset1(-1))), L::toReal(kc), L::toReal(L::iadd(kc, one)), wc);
    // Each lane's window: W consecutive rows in each of W columns.
    alignas(32) int32_t at[L::N];
    L::storeInt(at, L::iadd(L::imul(c0, L::iset1(v.numInRow)), r0));
    const V zero = L::set1(T(0));
    for (int32_t p = 0; p < v.numPlanes; ++p) {
        const T* plane = v.in + p * v.inPlane;
        V acc = zero;
#pragma GCC unroll 4
        for (int32_t bb = 0; bb < W; ++bb) {
            V rows[W];
            L::column(plane + bb * v.numInRow, at, rows);
            V colSum = zero;
#pragma GCC unroll 4
            for (int32_t aa = 0; aa < W; ++aa) colSum = L::add(colSum, L::mul(rows[aa], wr[aa]));
            acc = L::add(acc, L::mul(colSum, wc[bb]));
        }
        L::store(v.out + p * v.outPlane, acc);
    }
    return true;
}

// A (row, column) pair of T in the low lanes of a 128-bit register, and the
// points of a block made from it: the pair, then N - 1 times the previous
// plus the step, each lane's sum the scalar one. The points come in the
// layout of DW_PTS, the block's first half and second half.
template <class T>
struct Pairs;

template <>
struct Pairs<float> {
    using P = __m128;
    static P load(const float* p) { return _mm_setr_ps(p[0], p[1], 0, 0); }
    static void store(float* p, P q) {
        p[0] = _mm_cvtss_f32(q);
        p[1] = _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1));
    }
    static float row(P q) { return _mm_cvtss_f32(q); }
    static float column(P q) { return _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1)); }
    static void points(P& q, P d, __m256& a, __m256& b) {
        P p[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            p[k] = q;
            q = _mm_add_ps(q, d);
        }
        a = _mm256_set_m128(_mm_movelh_ps(p[2], p[3]), _mm_movelh_ps(p[0], p[1]));
        b = _mm256_set_m128(_mm_movelh_ps(p[6], p[7]), _mm_movelh_ps(p[4], p[5]));
    }
};

template <>
struct Pairs<double> {
    using P = __m128d;
    static P load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, P q) { _mm_storeu_pd(p, q); }
    static double row(P q) { return _mm_cvtsd_f64(q); }
    static double column(P q) { return _mm_cvtsd_f64(_mm_unpackhi_pd(q, q)); }
    static void points(P& q, P d, __m256d& a, __m256d& b) {
        P p[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            p[k] = q;
            q = _mm_add_pd(q, d);
        }
        a = _mm256_set_m128d(p[1], p[0]);
        b = _mm256_set_m128d(p[3], p[2]);
    }
};

// Nearest neighbour over a run whose points change linearly: the whole
// blocks from pixel 0, in chunks as nearestBlocks, their points made from
// `at` (the next pixel's location, advanced as the blocks go) and `step`
// and written to pts. `prefetch(row, column)` is called once per cache line
// of a column (16 single or 8 double elements), with the location of the
// pixel that has `ahead` more after it: the run moves about one row per
// pixel, so the lines it fetches serve the blocks up to the next call, and
// a call per block of single elements costs more than it saves. Returns the
// first pixel left to the caller, whose location `at` then holds.
template <class T, bool oneBased, class Pixel, class Prefetch>
int32_t nearestLinearBlocks(const RunView<T>& v, T* pts, T* out, int32_t numPix, T* at, const T* step,
                            int32_t ahead, Pixel& pixel, Prefetch prefetch) {
    using L = Lanes<T>;
    using Q = Pairs<T>;
    constexpr int32_t N = L::N, kLine = 64 / int32_t(sizeof(T));
    alignas(32) int32_t idx[kNearestChunk];
    bool inside[kNearestChunk / N];
    typename Q::P q = Q::load(at);
    const typename Q::P d = Q::load(step);
    int32_t i = 0;
    while (i + N <= numPix) {
        const int32_t from = i, end = std::min(numPix - (numPix - from) % N, from + kNearestChunk);
        for (; i < end; i += N) {
            if (i % kLine == 0 && i + ahead < numPix) prefetch(Q::row(q), Q::column(q));
            typename L::V a, b, x, y;
            Q::points(q, d, a, b);
            L::store(pts + 2 * i, a);
            L::store(pts + 2 * i + N, b);
            L::split(a, b, x, y);
            inside[(i - from) / N] = nearestIndices<T, oneBased>(v, x, y, idx + (i - from));
        }
        nearestChunk(v, out, from, end, idx, inside, pixel);
    }
    Q::store(at, q);
    return i;
}

template <class T, class Rule, bool oneBased>
struct WindowBlock {
    bool operator()(const RunView<T>& v) const { return windowBlock<T, Rule, oneBased>(v); }
};

// The blocks of N pixels of a run from pixel 0 while a whole block fits:
// each by `block` when it takes it, else pixel by pixel with `pixel(i)`;
// `prefetch(i)` is called `ahead` pixels ahead once per cache line of a
// column (16 single or 8 double elements; see nearestLinearBlocks). Returns
// the first pixel left to the caller.
template <class T, class Block, class Pixel, class Prefetch>
int32_t walkBlocks(RunView<T> v, T* pts, T* out, int32_t numPix, int32_t ahead, Block block, Pixel& pixel,
                   Prefetch prefetch) {
    constexpr int32_t N = Lanes<T>::N, kLine = 64 / int32_t(sizeof(T));
    int32_t i = 0;
    for (; i + N <= numPix; i += N) {
        if (i % kLine == 0 && i + ahead < numPix) prefetch(i + ahead);
        v.pts = pts + 2 * i;
        v.out = out + i;
        if (!block(v))
            for (int32_t j = i; j < i + N; ++j) pixel(j);
    }
    return i;
}

}  // namespace warp_avx2

#pragma GCC pop_options

#else
#define WARP_HAVE_AVX2 0
#endif
