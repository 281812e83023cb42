// Frame time of the geometric-transform block's generated code against its
// simulation on the same frame: a 3-plane image, single or double, 480 x 640
// or 1080 x 1920, through a rotation (affine) or a projective
// transformation, each with nearest-neighbour, bilinear and bicubic
// interpolation (24 cases), and the projective bilinear map over a polygon
// region. Before timing, the generated code runs beside the simulation
// (host::codegen::SideBySide) for one frame and must give the same bits.
// The simulation steps through the block simulator (its own cost per call is
// blocksim_bench's, well under a microsecond, with its comparison of the
// input port after each call turned off); the generated C is compiled
// by the host's harness as --check-codegen compiles it (-O2, no sanitizers)
// and its output function is called on copies of the block's buffers taken
// after set-up. Both run on one thread; seven repetitions, of which the
// minimum counts (best of 7). On a loaded machine interleave them:
//
//     build-bench/bench/warpblock_codegen_bench --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "codegen_check.h"
#include "codegen_harness.h"
#include "host_testing.h"
#include "sim_engine.h"
#include "warpblock_scene.h"

namespace {

// The zero-based (row, column) transformation: a turn by 0.3 about the
// centre, or a projective map.
std::string transformation(bool projective, int rows, int cols) {
    if (!projective) {
        const double a = 0.3, c = std::cos(a), s = std::sin(a), cr = (rows - 1) / 2.0, cc = (cols - 1) / 2.0;
        return "[" + number(c) + " " + number(-s) + " " + number(cr - c * cr + s * cc) + "; " + number(s) + " " +
               number(c) + " " + number(cc - s * cr - c * cc) + "]";
    }
    return "[0.98 0.03 -15; 0.05 1.02 20; 1e-5 2e-5 1]";
}

// state.range: rows, columns, projective, interpolation (1 nearest,
// 2 bilinear, 3 bicubic), double, polygon region.
struct Scene {
    int rows, cols, interpolation;
    bool projective, isDouble, polygon;
    explicit Scene(const benchmark::State& st)
        : rows(int(st.range(0))), cols(int(st.range(1))), interpolation(int(st.range(3))),
          projective(st.range(2) != 0), isDouble(st.range(4) != 0), polygon(st.range(5) != 0) {}
};

struct Setup {
    std::unique_ptr<host::sim::Block> block;
    host::sim::Signal frame;
};

bool setUp(benchmark::State& state, const Scene& sc, Setup& s) {
    const int planes = 3;
    s.block = host::sim::Block::load("warpblock", CALVORA_MODULE_DIR);
    const std::vector<std::string> p = {"1", transformation(sc.projective, sc.rows, sc.cols), "0", "0",
                                        sc.polygon ? "3" : "1", "1", "[1; 1; 4; 5]",
                                        sc.polygon ? hexagon(sc.rows, sc.cols) : "[1; 1; 1; 6; 6; 1]", "0",
                                        std::to_string(sc.interpolation), "0", "1", "[1 1]", "[1 1]", "0", "0"};
    std::vector<host::Array> params;
    for (const auto& v : p) params.push_back(calvora_test::lit(v));
    s.block->setDialogParams(std::move(params));
    host::sim::PortOffer image;
    image.dims = {sc.rows, sc.cols, planes};
    image.typed = true;
    image.type = host::sim::TypeSpec::builtIn(sc.isDouble ? 0 : 1);
    s.block->offerInput(0, image);
    s.block->setCapture(false);
    s.block->setInputCheck(false);  // it would read the whole image again at every step
    if (!s.block->setup()) {
        state.SkipWithError(s.block->reports().empty() ? "set-up failed" : s.block->reports()[0].text.c_str());
        return false;
    }
    s.frame.type = image.type;
    s.frame.dims = image.dims;
    const size_t n = size_t(sc.rows) * sc.cols * planes;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 255);
    s.frame.bytes.resize(n * (sc.isDouble ? 8 : 4));
    for (size_t k = 0; k < n; ++k) {
        const float v = u(rng);
        if (sc.isDouble) {
            const double d = v;
            std::memcpy(&s.frame.bytes[8 * k], &d, 8);
        } else {
            std::memcpy(&s.frame.bytes[4 * k], &v, 4);
        }
    }
    s.block->writeInput(0, s.frame);
    return true;
}

// The generated code gives the simulation's bits on the frame.
bool sameBits(benchmark::State& state, const Scene& sc) {
    Setup s;
    if (!setUp(state, sc, s)) return false;
    host::codegen::CheckOptions options;
    options.compile.sanitize = false;
    host::codegen::SideBySide side(*s.block, "warp", options);
    if (!s.block->step(1) || !side.result().match || side.result().steps == 0) {
        state.SkipWithError(("generated code differs: " + side.result().detail).c_str());
        return false;
    }
    return true;
}

void BM_WarpBlock_simulation(benchmark::State& state) {
    const Scene sc(state);
    if (!sameBits(state, sc)) return;
    Setup s;
    if (!setUp(state, sc, s)) return;
    // One thread, as the generated code: a large frame would otherwise be
    // drawn on all of the host's computational threads.
    host::testing::setNumComputationalThreads(1);
    for (auto _ : state)
        if (!s.block->step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    host::testing::setNumComputationalThreads(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * sc.rows * sc.cols);
}

void BM_WarpBlock_generated(benchmark::State& state) {
    const Scene sc(state);
    if (!sameBits(state, sc)) return;
    Setup s;
    if (!setUp(state, sc, s)) return;
    host::sim::Block& b = *s.block;
    const host::codegen::BlockShape shape = host::codegen::shapeOf(b, "warp");
    host::codegen::CompileOptions options;
    options.sanitize = false;
    host::codegen::GeneratedBlock gen(shape, host::codegen::generateC(b, "warp"), options);
    std::memcpy(gen.input(0).data(), s.frame.bytes.data(), s.frame.bytes.size());
    const auto rtps = b.runTimeParams();
    for (size_t k = 0; k < rtps.size(); ++k) std::memcpy(gen.rtp(int(k)).data(), rtps[k].data, rtps[k].bytes);
    const auto dworks = b.workVectors();
    for (size_t k = 0; k < dworks.size(); ++k) std::memcpy(gen.dwork(int(k)).data(), dworks[k].data, dworks[k].bytes);
    gen.init();
    for (auto _ : state) gen.step(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * sc.rows * sc.cols);
}

void frames(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "cols", "projective", "interp", "double", "polygon"});
    for (int isDouble : {0, 1})
        for (int projective : {0, 1})
            for (int interp : {1, 2, 3})
                for (auto size : {std::make_pair(480, 640), std::make_pair(1080, 1920)})
                    b->Args({size.first, size.second, projective, interp, isDouble, 0});
    b->Args({480, 640, 1, 2, 0, 1});
    b->Args({1080, 1920, 1, 2, 0, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ComputeStatistics("min", benchstat::minOf);
}
BENCHMARK(BM_WarpBlock_simulation)->Apply(frames);
BENCHMARK(BM_WarpBlock_generated)->Apply(frames);

}  // namespace

BENCHMARK_MAIN();
