// sortform: two-dimensional order-statistic (rank) filter.
//
//   B = sortform(A, ORDER, OFFSETS, START, OUTSIZE, DOMAINSIZE [, S])
//
// B(i, j) is the value of rank ORDER among A(base + i + j*M + OFFSETS(m)),
// m = 1..K, where base is the linear index of START in A (plus S(m) for
// double images when S is given). The caller pads A; this entry checks that
// every read of every output position stays inside A before any work.
#include <cstdint>
#include <cstring>

#include "catalog/sortform.h"
#include "sortform_kernels.h"
#include "window_kernels.h"
#include "parallel_ranges.h"
#include "sv_services.h"
#include "xtn_api.h"

namespace {

using namespace images::sortform;
using sortform::Geometry;

// Truncation toward zero to int32; NaN and values outside [-2^31, 2^31)
// give -2^31.
int32_t truncI32(double x) {
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Truncation toward zero to uint32, modulo 2^32; NaN and magnitudes of 2^63
// or more give 0.
uint32_t truncU32(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

bool isTwoElementDouble(const vxArray* a) {
    return vxIsDouble(a) && vxGetNumberOfElements(a) == 2;
}

// START: whole numbers 1..2^32 (2^32 wraps to 0 before the minus one).
bool startIsInteger(double x) {
    uint32_t u = truncU32(x) - 1u;
    return static_cast<double>(u) == x - 1.0;
}
// OUTSIZE, DOMAINSIZE: whole numbers 0..2^32-1.
bool sizeIsInteger(double x) { return static_cast<double>(truncU32(x)) == x; }

// Output columns are independent: split them into contiguous ranges, one
// scratch area per range, on the host's computational threads when the
// work is large enough to pay for it.
size_t chooseRanges(const Geometry& g) {
    const double work = static_cast<double>(g.outRows) * static_cast<double>(g.outCols) * g.K;
    if (g.outCols < 2 || work < 4.0e5) return 1;
    const size_t threads = imagethreads::hostThreads();
    return threads < g.outCols ? threads : g.outCols;
}

template <typename Fn>
void forEachRange(size_t ranges, size_t outCols, Fn fn) {
    imagethreads::forEachRange(ranges, ranges, outCols, fn);
}

// Neighbourhoods of up to 64 values are ranked by a selection network on
// several output rows at once; larger ones by quickselect.
constexpr uint32_t kMaxNetworkInputs = 64;

template <typename T, typename Work = T>
void runSelection(const vxArray* A, vxArray* out, const Geometry& g, const double* S) {
    const size_t ranges = chooseRanges(g);
    Work* scratch = static_cast<Work*>(vxCalloc(ranges * g.K, sizeof(Work)));
    const T* a = static_cast<const T*>(vxGetData(A));
    T* b = static_cast<T*>(vxGetData(out));
    if (g.K <= kMaxNetworkInputs) {
        uint16_t* pairs = static_cast<uint16_t*>(vxCalloc(2 * kMaxNetworkInputs * kMaxNetworkInputs, sizeof(uint16_t)));
        sortform::Network net;
        net.pairs = pairs;
        net.count = sortform::buildSelectionNetwork(g.K, g.k, pairs, net.out);
        forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
            sortform::networkColumns<T, Work>(a, b, g, S, net, scratch + r * g.K, j0, j1);
        });
        vxFree(pairs);
    } else {
        forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
            sortform::selectColumns<T, Work>(a, b, g, S, scratch + r * g.K, j0, j1);
        });
    }
    vxFree(scratch);
}

template <typename T>
void runHistogram(const vxArray* A, vxArray* out, const Geometry& g, uint32_t domRows, uint32_t domCols) {
    if (domRows <= 2) vxErrMsgId(tooFewRowsInDomainForHistMethod());
    int32_t* top = static_cast<int32_t*>(vxCalloc(domCols, sizeof(int32_t)));
    int32_t* bottom = static_cast<int32_t*>(vxCalloc(domCols, sizeof(int32_t)));
    for (uint32_t c = 0; c < domCols; ++c) {
        top[c] = g.o[static_cast<size_t>(c) * domRows];
        bottom[c] = g.o[static_cast<size_t>(c) * domRows + domRows - 1];
    }
    const size_t ranges = chooseRanges(g);
    const size_t nb = sortform::HistBins<T>::count;
    int32_t* hist = static_cast<int32_t*>(vxCalloc(ranges * nb, sizeof(int32_t)));
    const T* a = static_cast<const T*>(vxGetData(A));
    T* b = static_cast<T*>(vxGetData(out));
    forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
        sortform::histogramColumns<T>(a, b, g, top, bottom, domCols, hist + r * nb, j0, j1);
    });
    vxFree(hist);
    vxFree(bottom);
    vxFree(top);
}

// True when the offsets list every cell of the R x C rectangle column by
// column, top to bottom: o[c * R + r] = o[0] + r + c * M.
bool listsFullRectangle(const Geometry& g, uint32_t R, uint32_t C) {
    if (R == 0 || C == 0 || static_cast<uint64_t>(R) * C != g.K) return false;
    for (uint32_t c = 0; c < C; ++c)
        for (uint32_t r = 0; r < R; ++r)
            if (static_cast<int64_t>(g.o[static_cast<size_t>(c) * R + r]) !=
                static_cast<int64_t>(g.o[0]) + r + static_cast<int64_t>(c) * g.M)
                return false;
    return true;
}

// Kernels for full rectangular windows. Each gives exactly the values of
// the selection kernel (and, for the 8-bit histogram, of the sliding
// histogram, which ranks a full rectangle exactly too); which one serves a
// window is a matter of speed only.

template <typename T, typename Work, typename Net>
void runWindowMedian(const T* a, T* b, const Geometry& g) {
    const size_t ranges = chooseRanges(g);
    Work* scratch = static_cast<Work*>(vxCalloc(ranges * g.K, sizeof(Work)));
    auto kernel = sortform::useAvx2 ? sortform::avx2::windowMedianColumns<T, Work, Net>
                                    : sortform::baseline::windowMedianColumns<T, Work, Net>;
    forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
        kernel(a, b, g, g.o[0], scratch + r * g.K, j0, j1);
    });
    vxFree(scratch);
}

template <typename T>
void runColumnHistogram(const T* a, T* b, const Geometry& g, uint32_t R, uint32_t C) {
    const size_t ranges = chooseRanges(g);
    const size_t rows = std::min(sortform::kStripRows, g.outRows) + R - 1;
    const size_t perRange = rows * (256 + 16);
    uint16_t* counts = static_cast<uint16_t*>(vxCalloc(ranges * perRange, sizeof(uint16_t)));
    auto kernel = sortform::useAvx2 ? sortform::avx2::columnHistogramColumns<T>
                                    : sortform::baseline::columnHistogramColumns<T>;
    forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
        uint16_t* fine = counts + r * perRange;
        kernel(a, b, g, g.o[0], R, C, fine, fine + rows * 256, j0, j1);
    });
    vxFree(counts);
}

// Image elements of one band of the rank kernel: its rank set then takes
// 32 KiB.
constexpr size_t kRankBandElements = size_t(1) << 18;

template <typename T, typename Work>
bool runRankSlide(const T* a, T* b, const Geometry& g, uint32_t R, uint32_t C) {
    const size_t X = g.outRows + R - 1;
    const size_t fit = kRankBandElements / X;
    const size_t bandCols = std::min(g.outCols, fit > C ? fit - (C - 1) : size_t(1));
    const size_t capacity = X * (bandCols + C - 1);
    if (capacity >= UINT32_MAX) return false;
    const size_t ranges = chooseRanges(g);
    const size_t words = capacity / 64 + 1, blocks = words / 64 + 1;
    struct Scratch {
        sortform::RankScratch<T> s;
        Work* buf;
    };
    Scratch* per = static_cast<Scratch*>(vxCalloc(ranges, sizeof(Scratch)));
    for (size_t r = 0; r < ranges; ++r) {
        per[r].s.rank = static_cast<uint32_t*>(vxCalloc(capacity, sizeof(uint32_t)));
        per[r].s.sorted = static_cast<T*>(vxCalloc(capacity, sizeof(T)));
        per[r].s.order = static_cast<sortform::RankEntry<T>*>(vxCalloc(capacity, sizeof(sortform::RankEntry<T>)));
        per[r].s.bits = static_cast<uint64_t*>(vxCalloc(words, sizeof(uint64_t)));
        per[r].s.blocks = static_cast<uint32_t*>(vxCalloc(blocks, sizeof(uint32_t)));
        per[r].buf = static_cast<Work*>(vxCalloc(g.K, sizeof(Work)));
    }
    auto kernel = sortform::useAvx2 ? sortform::avx2::rankSlideColumns<T, Work>
                                    : sortform::baseline::rankSlideColumns<T, Work>;
    forEachRange(ranges, g.outCols, [&](size_t r, size_t j0, size_t j1) {
        kernel(a, b, g, g.o[0], R, C, bandCols, per[r].s, per[r].buf, j0, j1);
    });
    for (size_t r = 0; r < ranges; ++r) {
        vxFree(per[r].buf);
        vxFree(per[r].s.blocks);
        vxFree(per[r].s.bits);
        vxFree(per[r].s.order);
        vxFree(per[r].s.sorted);
        vxFree(per[r].s.rank);
    }
    vxFree(per);
    return true;
}

// A full rectangular R x C window of the selection path (no additive
// values): the window median for 3 x 3 and 5 x 5 medians, the row
// histograms for 8-bit images, the sliding rank set for windows of more
// than 64 cells otherwise. False when none applies.
template <typename T, typename Work = T>
bool runRectangle(const vxArray* A, vxArray* out, const Geometry& g, uint32_t R, uint32_t C) {
    const T* a = static_cast<const T*>(vxGetData(A));
    T* b = static_cast<T*>(vxGetData(out));
    if (g.outRows == 0 || g.outCols == 0) return false;
    constexpr bool eightBit = sizeof(T) == 1;
    // Every lane of the widest build's vectors holds an output row.
    if (g.outRows >= 32 / sizeof(T) && R == C && g.k == (g.K - 1) / 2) {
        if (R == 3) {
            runWindowMedian<T, Work, sortform::windownet::Median<3, 3>>(a, b, g);
            return true;
        }
        if (R == 5) {
            runWindowMedian<T, Work, sortform::windownet::Median<5, 5>>(a, b, g);
            return true;
        }
    }
    if constexpr (eightBit) {
        if ((R > 6 || g.K > 64) && g.K < 32768 && R <= 4096) {
            runColumnHistogram<T>(a, b, g, R, C);
            return true;
        }
        return false;
    } else {
        return g.K > 64 && R >= 2 && runRankSlide<T, Work>(a, b, g, R, C);
    }
}

// Logical images: the value of rank k is true exactly when fewer than k+1
// neighbours are false.
void runLogical(const vxArray* A, vxArray* out, const Geometry& g) {
    const uint8_t* a = static_cast<const uint8_t*>(vxGetData(A));
    uint8_t* b = static_cast<uint8_t*>(vxGetData(out));
    for (size_t j = 0; j < g.outCols; ++j) {
        const uint8_t* col = a + g.base + static_cast<ptrdiff_t>(j) * g.M;
        for (size_t i = 0; i < g.outRows; ++i) {
            uint32_t ones = 0;
            const uint8_t* p = col + i;
            for (uint32_t m = 0; m < g.K; ++m) ones += p[g.o[m]] != 0;
            b[j * g.outRows + i] = (g.K - ones) < g.k + 1u;
        }
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 1) vxErrMsgId(tooManyOutputs());
    if (nrhs != 6 && nrhs != 7) vxErrMsgId(badNumInputs());
    const vxArray* A = prhs[0];
    const vxArray* offsets = prhs[2];
    const vxArray* start = prhs[3];
    const vxArray* outsize = prhs[4];
    const vxArray* domainsize = prhs[5];
    const vxArray* additive = nrhs == 7 ? prhs[6] : nullptr;

    const size_t numOffsets = vxGetNumberOfElements(offsets);
    if (additive && vxGetNumberOfElements(additive) != numOffsets)
        vxErrMsgId(numElementsNotEqualForOFFSETSAndS());
    // OFFSETS and S are read as K doubles; anything else would be read past
    // its end. K stays within the kernels' 32-bit indices.
    if (!vxIsDouble(offsets) || (additive && !vxIsDouble(additive)) || numOffsets > INT32_MAX)
        vxErrMsgId(invalidInput());
    const uint32_t K = static_cast<uint32_t>(numOffsets);

    const int64_t k = static_cast<int64_t>(truncI32(vxGetScalar(prhs[1]))) - 1;
    int32_t* o = static_cast<int32_t*>(vxCalloc(K ? K : 1, sizeof(int32_t)));
    const double* od = vxGetPr(offsets);
    for (uint32_t m = 0; m < K; ++m) o[m] = truncI32(od[m]);

    if (!isTwoElementDouble(start)) vxErrMsgId(STARTMustBe2elemDoubleVector());
    const double* sv = vxGetPr(start);
    if (!startIsInteger(sv[0]) || !startIsInteger(sv[1])) vxErrMsgId(STARTMustContainIntegers());
    if (!isTwoElementDouble(outsize)) vxErrMsgId(OUTSIZEMustBe2elemDoubleVector());
    const double* ov = vxGetPr(outsize);
    if (!sizeIsInteger(ov[0]) || !sizeIsInteger(ov[1])) vxErrMsgId(OUTSIZEMustContainIntegers());
    if (!isTwoElementDouble(domainsize)) vxErrMsgId(DOMAINSIZEMustBe2elemDoubleVector());
    const double* dv = vxGetPr(domainsize);
    if (!sizeIsInteger(dv[0]) || !sizeIsInteger(dv[1])) vxErrMsgId(DOMAINSIZEMustContainIntegers());

    const int64_t r0 = truncU32(sv[0]) - 1u;  // uint32 wrap: START 2^32 gives 2^32-1
    const int64_t c0 = truncU32(sv[1]) - 1u;
    const int64_t outRows = truncU32(ov[0]);
    const int64_t outCols = truncU32(ov[1]);
    const uint32_t domRows = truncU32(dv[0]);
    const uint32_t domCols = truncU32(dv[1]);
    const int64_t M = static_cast<int64_t>(vxGetM(A));
    const int64_t N = static_cast<int64_t>(vxGetN(A));

    // The output rectangle inside A, in 64 bits: the last row and column
    // r0 + outRows - 1 and c0 + outCols - 1 are -1 only for a start of 1 with
    // a size of 0, which is refused; they can never wrap back into range.
    const int64_t lastRow = r0 + outRows - 1;
    const int64_t lastCol = c0 + outCols - 1;
    if (!(r0 < M) || !(c0 < N) || lastRow < 0 || !(lastRow < M) || lastCol < 0 || !(lastCol < N))
        vxErrMsgId(invalidInput());

    // Every neighbourhood read inside A: the index base + i + j*M + o grows
    // with i and j, so the first and the last output positions bound it.
    const int64_t base = c0 * M + r0;
    const int64_t numelA = M * N;
    const bool anyOutput = outRows > 0 && outCols > 0;
    const int64_t last = base + (outRows - 1) + (outCols - 1) * M;
    for (uint32_t m = 0; m < K; ++m) {
        const int64_t first = base + o[m];
        if (first < 0 || first > numelA - 1) vxErrMsgId(outOfRangeOFFSETS());
        if (anyOutput && last + o[m] > numelA - 1) vxErrMsgId(outOfRangeOFFSETS());
    }
    // The rank must name one of the K neighbours.
    if (k < 0 || k >= static_cast<int64_t>(K)) vxErrMsgId(invalidInput());

    const size_t outDims[2] = {static_cast<size_t>(outRows), static_cast<size_t>(outCols)};
    const vxClassID cls = vxGetClassID(A);
    // Containers (cell, struct, object, function) have no array of their
    // class to create: refuse them before trying.
    if (!vxIsNumeric(A) && !vxIsLogical(A) && !vxIsChar(A)) vxErrMsgId(invalidInputClass());
    vxArray* out = vxCreateUninitNumericArray(2, outDims, cls, vxREAL);

    Geometry g;
    g.base = static_cast<ptrdiff_t>(base);
    g.M = static_cast<ptrdiff_t>(M);
    g.outRows = static_cast<size_t>(outRows);
    g.outCols = static_cast<size_t>(outCols);
    g.o = o;
    g.K = K;
    g.k = static_cast<uint32_t>(k);

    // Full-rectangle domains may use the sliding histogram (products in 64 bits).
    const uint64_t domCells = static_cast<uint64_t>(domRows) * domCols;
    const bool fullDomain = domCells == K;
    const bool hist8 = fullDomain && domRows > 6 && domCols != 0;
    const bool hist16 = fullDomain && domRows > 2 && K > 519;

    const bool rect = listsFullRectangle(g, domRows, domCols);
    switch (cls) {
        case vxLOGICAL_CLASS: runLogical(A, out, g); break;
        case vxDOUBLE_CLASS:
            if (additive) runSelection<double>(A, out, g, vxGetPr(additive));
            else if (!(rect && runRectangle<double>(A, out, g, domRows, domCols)))
                runSelection<double>(A, out, g, nullptr);
            break;
        case vxSINGLE_CLASS:
            if (!(rect && runRectangle<float>(A, out, g, domRows, domCols))) runSelection<float>(A, out, g, nullptr);
            break;
        case vxINT8_CLASS:
            if (rect && runRectangle<int8_t>(A, out, g, domRows, domCols)) break;
            if (hist8) runHistogram<int8_t>(A, out, g, domRows, domCols);
            else runSelection<int8_t>(A, out, g, nullptr);
            break;
        case vxUINT8_CLASS:
            if (rect && runRectangle<uint8_t>(A, out, g, domRows, domCols)) break;
            if (hist8) runHistogram<uint8_t>(A, out, g, domRows, domCols);
            else runSelection<uint8_t>(A, out, g, nullptr);
            break;
        case vxINT16_CLASS:
            if (hist16) runHistogram<int16_t>(A, out, g, domRows, domCols);
            else if (!(rect && runRectangle<int16_t>(A, out, g, domRows, domCols)))
                runSelection<int16_t>(A, out, g, nullptr);
            break;
        case vxUINT16_CLASS:
            if (hist16) runHistogram<uint16_t>(A, out, g, domRows, domCols);
            else if (!(rect && runRectangle<uint16_t>(A, out, g, domRows, domCols)))
                runSelection<uint16_t>(A, out, g, nullptr);
            break;
        case vxINT32_CLASS:
            if (!(rect && runRectangle<int32_t>(A, out, g, domRows, domCols)))
                runSelection<int32_t>(A, out, g, nullptr);
            break;
        case vxUINT32_CLASS:
            if (!(rect && runRectangle<uint32_t>(A, out, g, domRows, domCols)))
                runSelection<uint32_t>(A, out, g, nullptr);
            break;
        default: vxErrMsgId(invalidInputClass());
    }
    vxFree(o);
    plhs[0] = out;
}
