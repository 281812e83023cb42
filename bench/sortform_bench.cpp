// sortform speed: medians of square windows over an n x n image, as a user
// calls them: the image is padded by the window's half-size on every side
// (the border value repeated, as OpenCV does) inside the clock, and the call
// creates its output. Images come from bench/image_data.h, the generator of
// the peer script bench/sortform_peers.py, which times OpenCV on the same
// cases under the same names; bench/images_side_by_side.py runs both,
// interleaved.
//
// Cases: uint8 windows from 3 x 3 to 31 x 31 on 2048^2 (selection network
// up to 5 x 5, histograms above), single and double 5 x 5 on 2048^2, double
// 31 x 31 on 1024^2; each on one thread and on the host's thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "image_data.h"

namespace {

template <class T>
T valueAt(size_t q) {
    if constexpr (sizeof(T) == 1)
        return benchdata::byteAt(q);
    else
        return static_cast<T>(benchdata::unitAt(q));
}

host::Array makeImage(vxClassID cls, size_t n) {
    size_t dims[2] = {n, n};
    host::Array a(vxCreateUninitNumericArray(2, dims, cls, vxREAL));
    auto fill = [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        for (size_t q = 0; q < n * n; ++q) p[q] = valueAt<T>(q);
    };
    if (cls == vxUINT8_CLASS) fill(static_cast<uint8_t*>(a->pr));
    else if (cls == vxSINGLE_CLASS) fill(static_cast<float*>(a->pr));
    else fill(static_cast<double*>(a->pr));
    return a;
}

// The image with pad rows and columns added on every side, each a copy of
// the nearest border element.
template <class T>
host::Array padReplicate(const vxArray* img, size_t pad) {
    const size_t n = vxGetM(img), M = n + 2 * pad;
    size_t dims[2] = {M, M};
    host::Array out(vxCreateUninitNumericArray(2, dims, vxGetClassID(img), vxREAL));
    const T* src = static_cast<const T*>(img->pr);
    T* dst = static_cast<T*>(out->pr);
    for (size_t c = 0; c < M; ++c) {
        const size_t sc = std::min(n - 1, c < pad ? 0 : c - pad);
        const T* s = src + sc * n;
        T* d = dst + c * M;
        std::fill(d, d + pad, s[0]);
        std::memcpy(d + pad, s, n * sizeof(T));
        std::fill(d + pad + n, d + M, s[n - 1]);
    }
    return out;
}

// Arguments of a d x d median on the padded image of an n x n one.
struct MedianArgs {
    host::Array order, offsets, start, outsize, domainsize;
};

MedianArgs medianArgs(size_t n, size_t d) {
    const size_t pad = d / 2, M = n + 2 * pad;
    std::vector<double> off;
    for (size_t col = 0; col < d; ++col)
        for (size_t r = 0; r < d; ++r)
            off.push_back((double(r) - double(pad)) + (double(col) - double(pad)) * double(M));
    MedianArgs a;
    a.order = calvora_test::makeDouble({1, 1}, {double((d * d + 1) / 2)});
    a.offsets = calvora_test::makeDouble({1, off.size()}, off);
    a.start = calvora_test::makeDouble({1, 2}, {double(pad + 1), double(pad + 1)});
    a.outsize = calvora_test::makeDouble({1, 2}, {double(n), double(n)});
    a.domainsize = calvora_test::makeDouble({1, 2}, {double(d), double(d)});
    return a;
}

template <class T>
void runMedian(benchmark::State& state, vxClassID cls, size_t n, size_t d, int threads) {
    static auto mod = calvora_test::loadModule("sortform");
    host::testing::setNumComputationalThreads(threads);
    host::Array image = makeImage(cls, n);
    MedianArgs a = medianArgs(n, d);
    for (auto _ : state) {
        host::Array padded = padReplicate<T>(image.get(), d / 2);
        auto r = mod->call(1, {padded.get(), a.order.get(), a.offsets.get(), a.start.get(), a.outsize.get(),
                               a.domainsize.get()});
        if (!r.ok) {
            state.SkipWithError(r.errorId.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.outputs[0]->pr);
    }
    host::testing::setNumComputationalThreads(0);
}

template <class T>
void add(const char* cls, vxClassID id, size_t n, size_t d) {
    for (int threads : {1, 0}) {
        const std::string name = std::string("median_") + cls + "_" + std::to_string(d) + "x" + std::to_string(d) +
                                 "_" + std::to_string(n) + "/threads:" + (threads ? "1" : "all");
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { runMedian<T>(s, id, n, d, threads); })
            ->Apply(benchstat::bestOfCalls)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t d : {3, 5, 7, 9, 15, 21, 31}) add<uint8_t>("uint8", vxUINT8_CLASS, 2048, d);
    add<float>("single", vxSINGLE_CLASS, 2048, 5);
    add<double>("double", vxDOUBLE_CLASS, 2048, 5);
    add<double>("double", vxDOUBLE_CLASS, 1024, 31);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
