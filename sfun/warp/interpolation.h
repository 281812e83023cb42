// Interpolation of a column run for the geometric-transform block: nearest
// neighbour, bilinear and bicubic.
//
// A map has left in DW_PTS the input location of every pixel of a run of
// output pixels, (row, column) at positions 2i and 2i + 1; the interpolation
// writes the run's output values in every plane. Input pixel (i, j) of
// plane p, counted from 0, is element p·numInPix + j·numInRow + i; the run's
// pixels are consecutive output elements from outOffset in plane 0 and
// numOutPix further in each next plane.
//
// Template arguments: T (double or float) and I, int for the one-based
// instances (pixel (i, j) counted from 1 is centred at (i, j)) or unsigned
// int for the zero-based ones (counted from 0).
//
// Every pixel gets the value of the tested computation, in which a window
// sample (the nearest pixel) outside the image is the plane's fill value. A
// pixel whose whole window lies inside the image is computed without the
// tests, which gives the same value. The decision is made on the integer
// window of each pixel (of each block of SIMD lanes, all of whose windows
// must be inside), so no input element outside the image is ever read, also
// for NaN, infinite or huge coordinates (the float-to-index conversions clamp,
// NaN goes below every image).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "cgrt/cg_index.h"
#include "data_ref.h"
#include "interp_simd.h"
#include "run_buffers.h"

// The references and sizes every interpolation object is built from. The
// object takes ownership of the DataRef objects (the data stays the
// simulator's).
template <class T>
struct InterpolationSetup {
    DataRef<T>* inputRef = nullptr;     // the image input signal
    DataRef<T>* outputRef = nullptr;    // the image output signal
    DataRef<T>* fillRef = nullptr;      // "FILLVALUE_RTP": one value, or one per plane
    DataRef<T>* ptsRef = nullptr;       // DW_PTS
    DataRef<T>* pixRangeRef = nullptr;  // DW_PIXRANGE: the interior box
    int32_t numInRow = 0;
    int32_t numInCol = 0;
    int32_t numPlanes = 1;
    int32_t numOutPix = 0;  // output rows · output columns
};

template <class T, class I>
class Interpolation {
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value, "T is double or float");
    static_assert(std::is_same<I, int>::value || std::is_same<I, unsigned int>::value, "I is int or unsigned int");

public:
    static constexpr bool kOneBased = std::is_same<I, int>::value;
    static constexpr int32_t kBase = kOneBased ? 1 : 0;

    // Virtual operations, in the block's slot order.
    // Computes output elements outOffset + p·numOutPix + i, i < numPix, of
    // every plane p from the points in DW_PTS (interpolateRun on
    // workVectorBuffers).
    virtual void interpolateOneLineInAllPlane(int32_t numPix, int32_t outOffset) {
        RunBuffers<T> b = workVectorBuffers();
        interpolateRun(numPix, outOffset, b);
    }
    virtual int32_t getRowMargin() const = 0;
    virtual int32_t getColMargin() const = 0;
    virtual ~Interpolation() {
        delete inputRef;
        delete outputRef;
        delete fillRef;
        delete ptsRef;
        delete pixRangeRef;
    }
    // The same from the points in b.pts, leaving the scratch values in b.
    // It writes no member and no output element outside the run, so runs
    // may be interpolated on several threads at once, each with buffers of
    // its own.
    virtual void interpolateRun(int32_t numPix, int32_t outOffset, RunBuffers<T>& b) const = 0;
    // The block's work vectors as run buffers.
    virtual RunBuffers<T> workVectorBuffers() const {
        RunBuffers<T> b;
        b.pts = ptsRef->data;
        b.ptsLength = ptsRef->length;
        return b;
    }
    // A run whose input locations change linearly (MapBase::linearRun): the
    // points the map would write (linearPoints, at least the first), then
    // interpolateRun. A rule may make the points as it goes instead.
    virtual void interpolateLinearRun(int32_t numPix, int32_t outOffset, const T* start, const T* step,
                                      RunBuffers<T>& b) const {
        if (b.ptsLength >= 2) linearPoints(b.pts, std::max<int32_t>(numPix, 1), start, step);
        interpolateRun(numPix, outOffset, b);
    }

    // The input size, and the interior box DW_PIXRANGE that follows from it:
    // the smallest and largest row and column coordinates of a point whose
    // whole window (nearest pixel) lies inside the image, written in the
    // order 0, 2, 1, 3. Empty (largest below smallest) for an image smaller
    // than the window.
    void setInputSize(int32_t rows, int32_t cols) {
        numInRow = rows;
        numInCol = cols;
        numInPix = rows * cols;
        T* box = pixRangeRef->data;
        box[0] = T(getRowMargin() + kBase);
        box[2] = T(rows - 1 - getRowMargin() + kBase);
        box[1] = T(getColMargin() + kBase);
        box[3] = T(cols - 1 - getColMargin() + kBase);
    }
    void setOutputSize(int32_t rows, int32_t cols) { numOutPix = rows * cols; }

    // Fill value of plane p: its own when there is one, else the first.
    T fillValue(int32_t plane) const { return fillRef->data[plane < numFill ? plane : 0]; }

    // Background: the fill values into a run of every plane.
    void fillOneLineInAllPlane(int32_t numPix, int32_t outOffset) const {
        T* out = outputRef->data + outOffset;
        for (int32_t p = 0; p < numPlanes; ++p) {
            const T v = fillValue(p);
            T* o = out + int64_t(p) * numOutPix;
            for (int32_t i = 0; i < numPix; ++i) o[i] = v;
        }
    }
    // The whole output image as one background run.
    void fillAllPlanes() { fillOneLineInAllPlane(numOutPix, 0); }

    DataRef<T>* inputRef;
    DataRef<T>* outputRef;
    DataRef<T>* fillRef;
    DataRef<T>* ptsRef;
    DataRef<T>* pixRangeRef;
    int32_t numInRow;
    int32_t numInCol;
    int32_t numPlanes;
    int32_t numInPix;
    int32_t numOutPix;
    int32_t numFill;

protected:
    explicit Interpolation(const InterpolationSetup<T>& s)
        : inputRef(s.inputRef),
          outputRef(s.outputRef),
          fillRef(s.fillRef),
          ptsRef(s.ptsRef),
          pixRangeRef(s.pixRangeRef),
          numInRow(s.numInRow),
          numInCol(s.numInCol),
          numPlanes(s.numPlanes),
          numInPix(s.numInRow * s.numInCol),
          numOutPix(s.numOutPix),
          numFill(s.fillRef->length) {}

    // Is the window of `size` samples from (row, col) inside the image?
    bool windowInside(int32_t row, int32_t col, int32_t size) const {
        return row >= 0 && col >= 0 && row <= numInRow - size && col <= numInCol - size;
    }

    // The points of a run cross the input image's columns in a way the
    // hardware prefetchers do not foresee, and the runs of the next output
    // columns come back to the same input rows one or two columns further
    // on (for transforms near the identity). So ahead of pixel i the walk
    // asks for the lines at its rows in its window's columns and the next
    // two, in every plane.
    static constexpr int32_t kAhead = 64;  // pixels
    // A prefetch the optimiser keeps (GCC 12 drops some __builtin_prefetch
    // calls as dead code).
    static void prefetchLine(const void* p) {
#if defined(__x86_64__) && defined(__GNUC__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        (void)p;
#endif
    }
    void prefetchWindow(const T* pts, int32_t i, int32_t winOffset, int32_t winSize) const {
        prefetchAt(pts[2 * i], pts[2 * i + 1], winOffset, winSize);
    }
    void prefetchAt(T row, T column, int32_t winOffset, int32_t winSize) const {
        if (!(row > -1 && row < T(numInRow) && column > -1 && column < T(numInCol))) return;
        const int32_t r = std::max(int32_t(row) + winOffset - kBase, 0);
        const int32_t c = std::max(int32_t(column) + winOffset - kBase, 0);
        const int32_t cEnd = std::min(c + winSize + 2, numInCol);
        for (int32_t p = 0; p < numPlanes; ++p)
            for (int32_t cc = c; cc < cEnd; ++cc)
                prefetchLine(inputRef->data + p * int64_t(numInPix) + int64_t(cc) * numInRow + r);
    }

    // Walks a run: blocks of SIMD lanes where the machine has them and every
    // lane's window is inside the image, `pixel(i)` for everything else.
    template <class Block, class Pixel>
    void walkRun(T* pts, int32_t numPix, int32_t outOffset, int32_t winOffset, int32_t winSize, Block block,
                 Pixel pixel) const {
        int32_t i = 0;
#if WARP_HAVE_AVX2
        if (warpSimdEnabled()) {
            const RunView<T> v{nullptr, inputRef->data, nullptr, numInRow, numInCol, numPlanes, numInPix, numOutPix};
            i = warp_avx2::walkBlocks(v, pts, outputRef->data + outOffset, numPix, kAhead, block, pixel,
                                      [&](int32_t k) { prefetchWindow(pts, k, winOffset, winSize); });
        }
#else
        (void)pts, (void)outOffset, (void)winOffset, (void)winSize, (void)block;
#endif
        for (; i < numPix; ++i) pixel(i);
    }
};

template <class T, class I>
class InterpolationNN : public Interpolation<T, I> {
    using Base = Interpolation<T, I>;

public:
    explicit InterpolationNN(const InterpolationSetup<T>& s) : Base(s) {}

    // The nearest pixel, floor(coordinate + 0.5) in double: halves go up.
    void interpolateRun(int32_t numPix, int32_t outOffset, RunBuffers<T>& b) const override {
        if (this->numPlanes < 1) return;
        auto pixel = pixelRule(b.pts, outOffset);
        int32_t i = 0;
#if WARP_HAVE_AVX2
        if (warpSimdEnabled()) {
            const RunView<T> v{nullptr, this->inputRef->data, nullptr, this->numInRow, this->numInCol,
                               this->numPlanes, this->numInPix, this->numOutPix};
            i = warp_avx2::nearestBlocks<T, Base::kOneBased>(v, b.pts, this->outputRef->data + outOffset, numPix,
                                                              Base::kAhead, pixel,
                                                              [&](int32_t k) { this->prefetchWindow(b.pts, k, 0, 1); });
        }
#endif
        for (; i < numPix; ++i) pixel(i);
    }

    // The points made block by block as the pixels are looked up, so that
    // the sums along the column overlap the lookups.
    void interpolateLinearRun(int32_t numPix, int32_t outOffset, const T* start, const T* step,
                              RunBuffers<T>& b) const override {
#if WARP_HAVE_AVX2
        if (warpSimdEnabled() && numPix > 0 && this->numPlanes > 0) {
            auto pixel = pixelRule(b.pts, outOffset);
            const RunView<T> v{nullptr, this->inputRef->data, nullptr, this->numInRow, this->numInCol,
                               this->numPlanes, this->numInPix, this->numOutPix};
            T at[2] = {start[0], start[1]};
            const T ahead[2] = {T(Base::kAhead) * step[0], T(Base::kAhead) * step[1]};
            int32_t i = warp_avx2::nearestLinearBlocks<T, Base::kOneBased>(
                v, b.pts, this->outputRef->data + outOffset, numPix, at, step, Base::kAhead, pixel,
                [&](T row, T column) { this->prefetchAt(row + ahead[0], column + ahead[1], 0, 1); });
            // The rest one by one, from where the sums stand.
            for (; i < numPix; ++i) {
                b.pts[2 * i] = at[0];
                b.pts[2 * i + 1] = at[1];
                pixel(i);
                at[0] = at[0] + step[0];
                at[1] = at[1] + step[1];
            }
            return;
        }
#endif
        Base::interpolateLinearRun(numPix, outOffset, start, step, b);
    }
    int32_t getRowMargin() const override { return 0; }
    int32_t getColMargin() const override { return 0; }

private:
    // One pixel by the tested rule, from its point in pts.
    auto pixelRule(const T* pts, int32_t outOffset) const {
        return [this, pts, out = this->outputRef->data + outOffset](int32_t i) {
            const int32_t r = cg_index_nearest(double(pts[2 * i])) - Base::kBase;
            const int32_t c = cg_index_nearest(double(pts[2 * i + 1])) - Base::kBase;
            const int32_t numPlanes = this->numPlanes;
            const int64_t inPlane = this->numInPix, outPlane = this->numOutPix;
            if (this->windowInside(r, c, 1)) {
                const T* src = this->inputRef->data + int64_t(c) * this->numInRow + r;
                for (int32_t p = 0; p < numPlanes; ++p) out[p * outPlane + i] = src[p * inPlane];
            } else {
                for (int32_t p = 0; p < numPlanes; ++p) out[p * outPlane + i] = this->fillValue(p);
            }
        };
    }
};

// Window rules: size, offset of the first window sample from the floored
// coordinate k, border margin of the interior box, and the weights of the
// window samples for coordinate x from k − 1, k and k + 1 converted to T.
// The weights are written once for T and for SIMD vectors of T, so both
// take the same steps. The vector forms are always inlined into the AVX2
// blocks; values go by reference so that no vector crosses a call boundary
// compiled without AVX.
#define WARP_INLINE inline __attribute__((always_inline))

template <class T>
struct BilinearRule {
    static constexpr int32_t winSize = 2;
    static constexpr int32_t winOffset = 0;
    static constexpr int32_t margin = 1;
    // (k + 1 − x, x − k) for rows (columns) k and k + 1.
    template <class V>
    static WARP_INLINE void weights(const V& x, const V& kMinus1, const V& k, const V& kPlus1, V* w) {
        (void)kMinus1;
        w[0] = kPlus1 - x;
        w[1] = x - k;
    }
};

template <class T>
struct BicubicRule {
    static constexpr int32_t winSize = 4;
    static constexpr int32_t winOffset = -1;
    static constexpr int32_t margin = 2;
    // Cubic convolution kernel with a = −0.5, at distances in [1, 2] ...
    template <class V>
    static WARP_INLINE void outer(const V& d, V& w) {
        w = T(5) - d;
        w = w * d;
        w = w + T(-8);
        w = w * d;
        w = w + T(4);
        w = w * T(0.5);
    }
    // ... and in [0, 1].
    template <class V>
    static WARP_INLINE void inner(const V& d, V& w) {
        w = d * T(3);
        w = w + T(-5);
        w = w * d;
        w = w * d;
        w = w + T(2);
        w = w * T(0.5);
    }
    // Samples k − 1, k, k + 1, k + 2.
    template <class V>
    static WARP_INLINE void weights(const V& x, const V& kMinus1, const V& k, const V& kPlus1, V* w) {
        (void)k;
        (void)kPlus1;
        V d = x - kMinus1;
        outer(d, w[0]);
        d = d - T(1);
        inner(d, w[1]);
        d = -d;
        d = d + T(1);
        inner(d, w[2]);
        d = d + T(1);
        outer(d, w[3]);
    }
};

template <class T, class I>
class InterpolationBiLinearBiCubic : public Interpolation<T, I> {
    using Base = Interpolation<T, I>;

public:
    ~InterpolationBiLinearBiCubic() override {
        delete rowCoeffRef;
        delete colCoeffRef;
    }
    virtual int32_t getFirstWinRow(int32_t k) const = 0;
    virtual int32_t getFirstWinCol(int32_t k) const = 0;
    // The winSize weights of coordinate pts[position], whose floor is k.
    virtual void calcCoefficients(const DataRef<T>* pts, int32_t position, int32_t k, DataRef<T>* coeffs) const = 0;
    RunBuffers<T> workVectorBuffers() const override {
        RunBuffers<T> b = Base::workVectorBuffers();
        b.rowCoeff = rowCoeffRef->data;
        b.colCoeff = colCoeffRef->data;
        b.weights = winSize;
        return b;
    }

    DataRef<T>* rowCoeffRef;  // DW_ROWCOEFF
    DataRef<T>* colCoeffRef;  // DW_COLCOEFF
    int32_t winSize;

protected:
    InterpolationBiLinearBiCubic(const InterpolationSetup<T>& s, DataRef<T>* rowCoeffRef, DataRef<T>* colCoeffRef,
                                 int32_t winSize)
        : Base(s), rowCoeffRef(rowCoeffRef), colCoeffRef(colCoeffRef), winSize(winSize) {}

    template <class Rule>
    void interpolateRule(int32_t numPix, int32_t outOffset, RunBuffers<T>& b) const;

    // The weights of coordinate x whose floor is k.
    template <class Rule>
    static void windowWeights(T x, int32_t k, T* w) {
        Rule::weights(x, T(k - 1), T(k), T(k + 1), w);
    }
};

// Per pixel: (one-based instances) the coordinates made zero-based in
// DW_PTS, their floors, the weights of both axes, then every plane's output,
// summed window column by window column:
//   out = 0; per column b: colSum = 0; per row a: colSum += sample·rowW[a];
//   out += colSum·colW[b].
// A sample outside the image is the plane's fill value; a window column left
// of the image is all fill values.
template <class T, class I>
template <class Rule>
void InterpolationBiLinearBiCubic<T, I>::interpolateRule(int32_t numPix, int32_t outOffset, RunBuffers<T>& b) const {
    constexpr int32_t W = Rule::winSize;
    T* pts = b.pts;
    const T* in = this->inputRef->data;
    T* out = this->outputRef->data + outOffset;
    const int32_t numPlanes = this->numPlanes, numInRow = this->numInRow, numInCol = this->numInCol;
    const int64_t inPlane = this->numInPix, outPlane = this->numOutPix;
    auto pixel = [&](int32_t i) {
        T x = pts[2 * i], y = pts[2 * i + 1];
        if (Base::kOneBased) {
            x = x - T(1);
            y = y - T(1);
            pts[2 * i] = x;
            pts[2 * i + 1] = y;
        }
        const int32_t kr = cg_index_floor(double(x)), kc = cg_index_floor(double(y));
        T wr[W], wc[W];
        windowWeights<Rule>(x, kr, wr);
        windowWeights<Rule>(y, kc, wc);
        const int32_t r0 = kr + Rule::winOffset, c0 = kc + Rule::winOffset;
        if (this->windowInside(r0, c0, W)) {
            const T* win = in + int64_t(c0) * numInRow + r0;
            for (int32_t p = 0; p < numPlanes; ++p) {
                const T* src = win + p * inPlane;
                T acc = 0;
                for (int32_t b = 0; b < W; ++b) {
                    T colSum = 0;
                    for (int32_t a = 0; a < W; ++a) {
                        const T term = src[b * numInRow + a] * wr[a];
                        colSum = colSum + term;
                    }
                    colSum = colSum * wc[b];
                    acc = acc + colSum;
                }
                out[p * outPlane + i] = acc;
            }
        } else {
            for (int32_t p = 0; p < numPlanes; ++p) {
                const T fill = this->fillValue(p);
                const T* plane = in + p * inPlane;
                T acc = 0;
                for (int32_t b = 0; b < W; ++b) {
                    const int32_t col = c0 + b;
                    T colSum = 0;
                    for (int32_t a = 0; a < W; ++a) {
                        const int32_t row = r0 + a;
                        const bool inside = col >= 0 && row >= 0 && col < numInCol && row < numInRow;
                        const T sample = inside ? plane[int64_t(col) * numInRow + row] : fill;
                        const T term = sample * wr[a];
                        colSum = colSum + term;
                    }
                    colSum = colSum * wc[b];
                    acc = acc + colSum;
                }
                out[p * outPlane + i] = acc;
            }
        }
    };
#if WARP_HAVE_AVX2
    const warp_avx2::WindowBlock<T, Rule, Base::kOneBased> block;
#else
    auto block = nullptr;
#endif
    this->walkRun(pts, numPix, outOffset, Rule::winOffset, W, block, pixel);
    // The work vectors hold the last pixel's weights, as after the block's
    // per-pixel steps.
    if (numPix > 0) {
        const T x = pts[2 * numPix - 2], y = pts[2 * numPix - 1];
        windowWeights<Rule>(x, cg_index_floor(double(x)), b.rowCoeff);
        windowWeights<Rule>(y, cg_index_floor(double(y)), b.colCoeff);
        b.wrote |= kWroteWeights;
    }
}

// The operations of one window rule; the two leaves name their rule.
template <class T, class I, class Rule>
class InterpolationWindowRule : public InterpolationBiLinearBiCubic<T, I> {
    using Base = InterpolationBiLinearBiCubic<T, I>;

public:
    InterpolationWindowRule(const InterpolationSetup<T>& s, DataRef<T>* rowCoeffRef, DataRef<T>* colCoeffRef)
        : Base(s, rowCoeffRef, colCoeffRef, Rule::winSize) {}

    void interpolateRun(int32_t numPix, int32_t outOffset, RunBuffers<T>& b) const override {
        this->template interpolateRule<Rule>(numPix, outOffset, b);
    }
    int32_t getRowMargin() const override { return Rule::margin; }
    int32_t getColMargin() const override { return Rule::margin; }
    int32_t getFirstWinRow(int32_t k) const override { return k + Rule::winOffset; }
    int32_t getFirstWinCol(int32_t k) const override { return k + Rule::winOffset; }
    void calcCoefficients(const DataRef<T>* pts, int32_t position, int32_t k, DataRef<T>* coeffs) const override {
        Base::template windowWeights<Rule>(pts->data[position], k, coeffs->data);
    }
};

template <class T, class I>
class InterpolationBiLinear : public InterpolationWindowRule<T, I, BilinearRule<T>> {
public:
    using InterpolationWindowRule<T, I, BilinearRule<T>>::InterpolationWindowRule;
};

template <class T, class I>
class InterpolationBiCubic : public InterpolationWindowRule<T, I, BicubicRule<T>> {
public:
    using InterpolationWindowRule<T, I, BicubicRule<T>>::InterpolationWindowRule;
};
