// Speed of the geometric-transform block's kernels on a 1920 x 1080 x 3
// single image through a projective map: every output column is one run,
// inverse-mapped into the point buffer and interpolated, as the block's
// driver does for a foreground run. The block runs on one thread.
//
// The output is created inside the clock, as the peer's, and the same way
// numpy creates the peer's: malloc, with huge pages asked for a block of 4 MB
// or more (so the C library reuses a freed 25 MB block and maps a 50 MB one
// afresh each time). Peer: bench/warp_peer.py (cv2.warpPerspective with the
// same inverse map, interpolation and constant border, on one thread and on
// all threads).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "warp/interpolation.h"
#include "warp/maps.h"

namespace {

constexpr int32_t kRows = 1080, kCols = 1920, kPlanes = 3;

// The peer's map from output (x, y) to input (x, y) pixel centres; both
// sides count pixels from 0 at their centres.
constexpr double kM[3][3] = {{1.02, 0.05, -20}, {0.03, 0.98, 15}, {2e-5, 1e-5, 1.0}};

enum class Rule { Nearest, BiLinear, BiCubic };

template <class T>
struct Fixture {
    std::vector<T> in, fill{T(0)}, pts = std::vector<T>(2 * kRows), box = std::vector<T>(4),
                               rowCoeff = std::vector<T>(4), colCoeff = std::vector<T>(4), tform = std::vector<T>(9),
                               inv = std::vector<T>(9), bbox = std::vector<T>(4), cdt = std::vector<T>(10),
                               coeff = std::vector<T>(6), roi = std::vector<T>(4);
    std::vector<int32_t> vertices = std::vector<int32_t>(8), bdy = std::vector<int32_t>(8);
    std::unique_ptr<MapBase<T, unsigned int>> map;
    std::unique_ptr<Interpolation<T, unsigned int>> interp;

    DataRef<T>* ref(std::vector<T>& v) { return new DataRef<T>(v.data(), int32_t(v.size())); }

    Fixture(Rule rule, bool approx, double tolerance) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0, 255);
        in.resize(size_t(kRows) * kCols * kPlanes);
        for (auto& v : in) v = T(u(rng));

        // In (row, column) coordinates the peer's map is the inverse
        // [m11 m10 m12; m01 m00 m02; m21 m20 m22]; the block's transform is
        // its inverse (up to scale: the adjugate), stored as the zero-based
        // vector form, row by row.
        const double I[9] = {kM[1][1], kM[1][0], kM[1][2], kM[0][1], kM[0][0], kM[0][2], kM[2][1], kM[2][0], kM[2][2]};
        const double L[9] = {I[4] * I[8] - I[5] * I[7], I[2] * I[7] - I[1] * I[8], I[1] * I[5] - I[2] * I[4],
                             I[5] * I[6] - I[3] * I[8], I[0] * I[8] - I[2] * I[6], I[2] * I[3] - I[0] * I[5],
                             I[3] * I[7] - I[4] * I[6], I[1] * I[6] - I[0] * I[7], I[0] * I[4] - I[1] * I[3]};
        for (int k = 0; k < 9; ++k) tform[size_t(k)] = T(L[k]);

        MapSetup<T> s;
        s.ptsRef = ref(pts);
        s.tformRef = ref(tform);
        s.invTFormRef = ref(inv);
        s.inBBoxRef = ref(bbox);
        s.roiRef = s.inBBoxRef;
        s.vertices = s.verticesBdy = bdy.data();
        s.cdtArrayRef = ref(cdt);
        if (approx)
            map = std::make_unique<MapProjectiveApproxVector<T, unsigned int>>(s, kRows, T(tolerance), ref(coeff));
        else
            map = std::make_unique<MapProjectiveVector<T, unsigned int>>(s);
        map->setInputBBox(kRows, kCols);

        InterpolationSetup<T> is;
        is.inputRef = ref(in);
        is.outputRef = new DataRef<T>(nullptr, 0);
        is.fillRef = ref(fill);
        is.ptsRef = ref(pts);
        is.pixRangeRef = ref(box);
        is.numInRow = kRows;
        is.numInCol = kCols;
        is.numPlanes = kPlanes;
        is.numOutPix = kRows * kCols;
        if (rule == Rule::Nearest)
            interp = std::make_unique<InterpolationNN<T, unsigned int>>(is);
        else if (rule == Rule::BiLinear)
            interp = std::make_unique<InterpolationBiLinear<T, unsigned int>>(is, ref(rowCoeff), ref(colCoeff));
        else
            interp = std::make_unique<InterpolationBiCubic<T, unsigned int>>(is, ref(rowCoeff), ref(colCoeff));
        interp->setInputSize(kRows, kCols);
    }

    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    using Image = std::unique_ptr<T, Free>;
    static Image newImage(size_t n) {
        const size_t bytes = n * sizeof(T);
        T* p = static_cast<T*>(std::malloc(bytes));
        if (bytes >= (size_t(1) << 22)) {  // the whole pages inside the block
            const uintptr_t page = 4096, a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
            const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
            madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
        }
        return Image(p);
    }

    // One frame: a new output image, every column one run.
    Image frame() {
        Image out = newImage(size_t(kRows) * kCols * kPlanes);
        interp->outputRef->data = out.get();
        for (int32_t col = 0; col < kCols; ++col) {
            map->tformInvLine(col, 0, kRows - 1);
            interp->interpolateOneLineInAllPlane(kRows, col * kRows);
        }
        return out;
    }
};

template <class T>
void warp(benchmark::State& state, Rule rule, bool approx = false) {
    Fixture<T> f(rule, approx, 0.1);
    for (auto _ : state) {
        auto out = f.frame();
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
}

void BM_Warp_single_nearest(benchmark::State& s) { warp<float>(s, Rule::Nearest); }
void BM_Warp_single_bilinear(benchmark::State& s) { warp<float>(s, Rule::BiLinear); }
void BM_Warp_single_bicubic(benchmark::State& s) { warp<float>(s, Rule::BiCubic); }
void BM_Warp_single_bilinear_approx01(benchmark::State& s) { warp<float>(s, Rule::BiLinear, true); }
void BM_Warp_double_bilinear(benchmark::State& s) { warp<double>(s, Rule::BiLinear); }
void BM_Warp_double_bicubic(benchmark::State& s) { warp<double>(s, Rule::BiCubic); }

BENCHMARK(BM_Warp_single_nearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp_single_bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp_single_bicubic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp_single_bilinear_approx01)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp_double_bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Warp_double_bicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
