// Speed of the geometric-transform block's kernels on a 1080 x 1920 x 3
// image through a projective map: every output column is one run,
// inverse-mapped into the point buffer and interpolated, as the block's
// driver does for a foreground run, on one thread. The output image is made
// once and written by every frame, as the block writes its output port's
// buffer at every step. Both images are given huge pages as numpy's
// arrays of the peer have (bench/huge_pages.h).
//
// The image comes from bench/image_data.h and the map from
// bench/warpblock_scene.h, as in the peer script; `--dump=DIR` writes each
// case's output for the peer script to compare (bench/output_dump.h). A
// case is the best of ten single frames (bench/best_of.h).
//
// Peer: bench/warp_peer.py (cv2.warpPerspective with the same inverse map,
// interpolation and constant border, into the same output array at every
// call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "huge_pages.h"
#include "image_data.h"
#include "output_dump.h"
#include "warp/interpolation.h"
#include "warp/maps.h"
#include "warpblock_scene.h"

namespace {

constexpr int32_t kRows = 1080, kCols = 1920, kPlanes = 3;

enum class Rule { Nearest, BiLinear, BiCubic };

template <class T>
struct Fixture {
    std::vector<T> in, out, fill{T(0)}, pts = std::vector<T>(2 * kRows), box = std::vector<T>(4),
                               rowCoeff = std::vector<T>(4), colCoeff = std::vector<T>(4), tform = std::vector<T>(9),
                               inv = std::vector<T>(9), bbox = std::vector<T>(4), cdt = std::vector<T>(10),
                               coeff = std::vector<T>(6), roi = std::vector<T>(4);
    std::vector<int32_t> vertices = std::vector<int32_t>(8), bdy = std::vector<int32_t>(8);
    std::unique_ptr<MapBase<T, unsigned int>> map;
    std::unique_ptr<Interpolation<T, unsigned int>> interp;

    DataRef<T>* ref(std::vector<T>& v) { return new DataRef<T>(v.data(), int32_t(v.size())); }

    Fixture(Rule rule, bool approx, double tolerance) {
        in.resize(size_t(kRows) * kCols * kPlanes);
        for (size_t q = 0; q < in.size(); ++q) in[q] = T(benchdata::intensityAt(q));
        out.resize(in.size());
        benchmem::hugePages(in.data(), in.size() * sizeof(T));
        benchmem::hugePages(out.data(), out.size() * sizeof(T));

        // The block's transform, stored as the zero-based vector form.
        const BlockTransform t = blockTransform(peerMap(false, kRows, kCols), false);
        for (int k = 0; k < 9; ++k) tform[size_t(k)] = T(t.L[k]);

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
        is.outputRef = ref(out);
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

    // One frame, every column one run.
    void frame() {
        for (int32_t col = 0; col < kCols; ++col) {
            map->tformInvLine(col, 0, kRows - 1);
            interp->interpolateOneLineInAllPlane(kRows, col * kRows);
        }
    }
};

// The fixture of the case being timed, made once for all its calls.
template <class T>
struct Current {
    std::string name;
    std::unique_ptr<Fixture<T>> fixture;
};
template <class T>
Current<T>& current() {
    static Current<T> c;
    return c;
}

// Each call of a case is one frame of the same fixture, warm as the peer's
// calls are: the case's first call makes one untimed frame first, whose
// output is the one --dump writes.
template <class T>
void warp(benchmark::State& state, const std::string& name, Rule rule, bool approx) {
    Current<T>& cur = current<T>();
    if (cur.name != name) {
        cur.fixture.reset();
        cur.fixture = std::make_unique<Fixture<T>>(rule, approx, 0.1);
        cur.fixture->frame();
        cur.name = name;
        if (!benchdump::write(name, cur.fixture->out.data(), cur.fixture->out.size() * sizeof(T))) {
            state.SkipWithError("the output could not be written");
            return;
        }
    }
    Fixture<T>& f = *cur.fixture;
    for (auto _ : state) {
        f.frame();
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
}

template <class T>
void add(const char* type, const char* rule, Rule r, bool approx = false) {
    const std::string name = std::string("warp_") + type + "_" + rule + (approx ? "_approx01" : "") + "/threads:1";
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { warp<T>(s, name, r, approx); })
        ->Apply(benchstat::bestOfCalls)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    add<float>("single", "nearest", Rule::Nearest);
    add<float>("single", "bilinear", Rule::BiLinear);
    add<float>("single", "bicubic", Rule::BiCubic);
    add<float>("single", "bilinear", Rule::BiLinear, true);
    add<double>("double", "nearest", Rule::Nearest);
    add<double>("double", "bilinear", Rule::BiLinear);
    add<double>("double", "bicubic", Rule::BiCubic);
    benchdump::takeFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    current<float>().fixture.reset();
    current<double>().fixture.reset();
    benchmark::Shutdown();
    return 0;
}
