// chanmix and blendsum speed on a 4096 x 4096 x 3 image: chanmix uint8 to
// uint8 and double to double through the 3 x 3 colour matrix with offsets
// (0, 128, 128) that bench/blend_peers.py gives cv2.transform (its row j
// holds the weights of output channel j, chanmix's column j), blendsum of
// three 4096 x 4096 x 3 uint8 images with a constant, each on all threads
// and on one (tbb::global_control). A parallel and a single-thread copy of
// the same bytes give the machine's memory bandwidth to compare with.
// Peers: bench/blend_peers.py on the same data and under the same case
// names; bench/images_side_by_side.py blend runs both in turn.
//
// Before timing, chanmix's output is checked against the double sums formed
// here (uint8: every byte equal; double: within 1e-12 relative), the values
// the peer script checks cv2.transform's output against. Every call creates
// its output through the host allocator, which hands a freed block of the
// same size back (the peers reuse their output likewise); each case is the
// best of ten single calls, the peers' statistic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <string>
#include <memory>
#include <thread>

#include "best_of.h"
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

// Row j: the weights of output channel j (cv2.transform's orientation).
constexpr double kMix[3][3] = {{0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
constexpr double kOffsets[3] = {0, 128, 128};

// Empty when out holds the double sums of img through kMix and kOffsets
// (uint8: rounded half away from zero and saturated, every byte equal;
// double: within 1e-12 relative), else where it first differs.
std::string mismatch(const vxArray* img, const vxArray* out, vxClassID cls) {
    for (size_t i = 0; i < kPixels; ++i)
        for (size_t j = 0; j < kChannels; ++j) {
            double s = 0.0;
            for (size_t k = 0; k < kChannels; ++k) {
                const size_t e = i + k * kPixels;
                const double x = cls == vxUINT8_CLASS ? static_cast<const uint8_t*>(vxGetData(img))[e] : vxGetPr(img)[e];
                s = s + x * kMix[j][k];
            }
            s = s + kOffsets[j];
            const size_t e = i + j * kPixels;
            const bool same = cls == vxUINT8_CLASS
                                  ? static_cast<const uint8_t*>(vxGetData(out))[e] ==
                                        static_cast<uint8_t>(std::trunc(std::min(255.0, std::max(0.0, s)) + 0.5))
                                  : std::fabs(vxGetPr(out)[e] - s) <= 1e-12 * std::fabs(s);
            if (!same) return "chanmix differs from the double sums at pixel " + std::to_string(i);
        }
    return "";
}

// The image as the caller passes it: Npix x 3 (pixels by channels).
void chanmix(benchmark::State& state, vxClassID cls, const char* outName, size_t elemBytes) {
    static auto mod = calvora_test::loadModule("chanmix");
    host::Array img = lcgArray(cls, {kPixels, kChannels}, 0);
    std::vector<double> m;  // chanmix's P x Q matrix, column-major: column j is row j of kMix
    for (const auto& row : kMix) m.insert(m.end(), row, row + 3);
    host::Array mat = calvora_test::makeDouble({3, 3}, m);
    host::Array off = calvora_test::makeDouble({1, 3}, {kOffsets[0], kOffsets[1], kOffsets[2]});
    host::Array outCls(vxCreateString(outName));
    {
        auto r = mod->call(1, {img.get(), mat.get(), off.get(), outCls.get()});
        const std::string why = r.ok ? mismatch(img.get(), r.outputs[0].get(), cls) : r.errorId;
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            for (auto _ : state) {
            }
            return;
        }
    }
    runCall(state, *mod, {img.get(), mat.get(), off.get(), outCls.get()}, 2 * kPixels * kChannels * elemBytes);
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

// Argument: thread count (0 = all hardware threads).
BENCHMARK(BM_Chanmix_uint8_to_uint8)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Apply(benchstat::bestOfCalls)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chanmix_double_to_double)->Arg(0)->Arg(1)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blendsum_3x_uint8)->Arg(0)->Arg(1)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCopy_uint8_image)->Arg(0)->Arg(1)->Apply(benchstat::bestOfCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
