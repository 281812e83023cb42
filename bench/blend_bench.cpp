// chanmix and blendsum speed on a 4096 x 4096 x 3 image: chanmix uint8 to
// uint8 and double to double through a 3 x 3 matrix with offsets, blendsum
// of three 4096 x 4096 x 3 uint8 images with a constant, each on all
// threads and on one (tbb::global_control). A parallel and a single-thread
// copy of the same bytes give the machine's memory bandwidth to compare
// with. Peers: bench/blend_peers.py on the same sizes.
//
// Every call creates its output through the host allocator, so the timings
// include the first touch of fresh pages (large blocks come straight from
// mmap). For the kernels alone, let the C library reuse its heap:
//   MALLOC_MMAP_THRESHOLD_=2000000000 MALLOC_TRIM_THRESHOLD_=4000000000 blend_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <memory>
#include <thread>

#include "calvora_test.h"
#include "lcg_data.h"

namespace {

constexpr size_t kSide = 4096, kChannels = 3, kPixels = kSide * kSide;

// Element i (column-major) of the lcg sequence (first = the sequence
// position of element 0): a byte for uint8, 127.5 (u + 1) in [0, 255) for
// double, as blend_peers.py forms it.
host::Array lcgArray(vxClassID cls, std::vector<size_t> d, uint64_t first) {
    host::Array a(vxCreateNumericArray(d.size(), d.data(), cls, vxREAL));
    size_t n = vxGetNumberOfElements(a.get());
    if (cls == vxUINT8_CLASS) {
        auto* p = static_cast<uint8_t*>(vxGetData(a.get()));
        for (size_t i = 0; i < n; ++i) p[i] = lcg::byte(first + i);
    } else {
        auto* p = vxGetPr(a.get());
        for (size_t i = 0; i < n; ++i) p[i] = 127.5 * (lcg::uniform(first + i) + 1.0);
    }
    return a;
}

std::unique_ptr<tbb::global_control> limitThreads(benchmark::State& state) {
    size_t threads = static_cast<size_t>(state.range(0));
    if (threads == 0) return nullptr;
    return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
}

void runCall(benchmark::State& state, host::Module& mod, const std::vector<const vxArray*>& in, size_t bytes) {
    auto limit = limitThreads(state);
    for (auto _ : state) {
        auto r = mod.call(1, in);
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The image as the caller passes it: Npix x 3 (pixels by channels).
void chanmix(benchmark::State& state, vxClassID cls, const char* outName, size_t elemBytes) {
    static auto mod = calvora_test::loadModule("chanmix");
    host::Array img = lcgArray(cls, {kPixels, kChannels}, 0);
    host::Array m = calvora_test::makeDouble({3, 3}, {0.299, -0.169, 0.5, 0.587, -0.331, -0.419, 0.114, 0.5, -0.081});
    host::Array off = calvora_test::makeDouble({1, 3}, {0, 128, 128});
    host::Array outCls(vxCreateString(outName));
    runCall(state, *mod, {img.get(), m.get(), off.get(), outCls.get()}, 2 * kPixels * kChannels * elemBytes);
}

void BM_Chanmix_uint8_to_uint8(benchmark::State& s) { chanmix(s, vxUINT8_CLASS, "uint8", 1); }
void BM_Chanmix_double_to_double(benchmark::State& s) { chanmix(s, vxDOUBLE_CLASS, "double", 8); }

void BM_Blendsum_3x_uint8(benchmark::State& state) {
    static auto mod = calvora_test::loadModule("blendsum");
    host::Array cell(vxCreateCellMatrix(1, 3));
    for (size_t i = 0; i < 3; ++i)
        vxSetCell(cell.get(), i, lcgArray(vxUINT8_CLASS, {kSide, kSide, kChannels}, (i + 1) << 32).release());
    host::Array k = calvora_test::makeDouble({1, 4}, {0.25, 0.5, 0.25, 3});
    runCall(state, *mod, {cell.get(), k.get()}, 4 * kPixels * kChannels);
}

// Reading and writing the bytes of one 4096 x 4096 x 3 uint8 image, in
// pieces spread over the threads (into a destination touched before).
void BM_MemoryCopy_uint8_image(benchmark::State& state) {
    const size_t n = kPixels * kChannels;
    std::vector<uint8_t> src(n, 1), dst(n, 0);
    auto limit = limitThreads(state);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 20), [&](const tbb::blocked_range<size_t>& r) {
            std::memcpy(dst.data() + r.begin(), src.data() + r.begin(), r.size());
        });
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * n));
}

}  // namespace

// On a shared machine the fastest of several repetitions is the figure least
// disturbed by other work; run with --benchmark_repetitions=N to get it.
double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Argument: thread count (0 = all hardware threads).
BENCHMARK(BM_Chanmix_uint8_to_uint8)->Arg(0)->Arg(1)->Arg(2)->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK(BM_Chanmix_double_to_double)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK(BM_Blendsum_3x_uint8)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK(BM_MemoryCopy_uint8_image)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minOf);
BENCHMARK_MAIN();
