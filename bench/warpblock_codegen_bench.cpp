// Frame time of the geometric-transform block's generated code against its
// simulation on the same frame: a 3-plane single image through a projective
// transformation with bilinear interpolation (over the whole image and over
// a polygon region) and a rotation with nearest-neighbour interpolation.
// The simulation steps through the block simulator (its own cost per call is
// blocksim_bench's, well under a microsecond); the generated C is compiled
// by the host's harness (-O2, no sanitizers) and its output function is
// called on copies of the block's buffers taken after set-up. Both run on
// one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "codegen_check.h"
#include "codegen_harness.h"
#include "sim_engine.h"
#include "warpblock_scene.h"

namespace {

enum class Scene { ProjectiveWhole, ProjectivePolygon, RotationNearest };


// The zero-based (row, column) transformation of each scene.
std::string transformation(Scene scene, int rows, int cols) {
    if (scene == Scene::RotationNearest) {
        const double a = 0.3, c = std::cos(a), s = std::sin(a), cr = (rows - 1) / 2.0, cc = (cols - 1) / 2.0;
        return "[" + number(c) + " " + number(-s) + " " + number(cr - c * cr + s * cc) + "; " + number(s) + " " +
               number(c) + " " + number(cc - s * cr - c * cc) + "]";
    }
    return "[0.98 0.03 -15; 0.05 1.02 20; 1e-5 2e-5 1]";
}

struct Setup {
    std::unique_ptr<host::sim::Block> block;
    host::sim::Signal frame;
};

bool setUp(benchmark::State& state, Scene scene, Setup& s) {
    const int rows = int(state.range(0)), cols = int(state.range(1)), planes = 3;
    s.block = host::sim::Block::load("warpblock", CALVORA_MODULE_DIR);
    const bool polygon = scene == Scene::ProjectivePolygon;
    const std::vector<std::string> p = {"1", transformation(scene, rows, cols), "0", "0", polygon ? "3" : "1", "1",
                                        "[1; 1; 4; 5]", polygon ? hexagon(rows, cols) : "[1; 1; 1; 6; 6; 1]", "0",
                                        scene == Scene::RotationNearest ? "1" : "2", "0", "1", "[1 1]", "[1 1]", "0",
                                        "0"};
    std::vector<host::Array> params;
    for (const auto& v : p) params.push_back(calvora_test::lit(v));
    s.block->setDialogParams(std::move(params));
    host::sim::PortOffer image;
    image.dims = {rows, cols, planes};
    image.typed = true;
    image.type = host::sim::TypeSpec::builtIn(1);
    s.block->offerInput(0, image);
    s.block->setCapture(false);
    if (!s.block->setup()) {
        state.SkipWithError(s.block->reports().empty() ? "set-up failed" : s.block->reports()[0].text.c_str());
        return false;
    }
    s.frame.type = image.type;
    s.frame.dims = image.dims;
    std::vector<float> values(size_t(rows) * cols * planes);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 255);
    for (float& v : values) v = u(rng);
    s.frame.bytes.resize(values.size() * sizeof(float));
    std::memcpy(s.frame.bytes.data(), values.data(), s.frame.bytes.size());
    s.block->writeInput(0, s.frame);
    return true;
}

void simulation(benchmark::State& state, Scene scene) {
    Setup s;
    if (!setUp(state, scene, s)) return;
    for (auto _ : state)
        if (!s.block->step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void generatedCode(benchmark::State& state, Scene scene) {
    Setup s;
    if (!setUp(state, scene, s)) return;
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
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

void BM_WarpBlock_simulation_projective_whole(benchmark::State& s) { simulation(s, Scene::ProjectiveWhole); }
void BM_WarpBlock_generated_projective_whole(benchmark::State& s) { generatedCode(s, Scene::ProjectiveWhole); }
void BM_WarpBlock_simulation_projective_polygon(benchmark::State& s) { simulation(s, Scene::ProjectivePolygon); }
void BM_WarpBlock_generated_projective_polygon(benchmark::State& s) { generatedCode(s, Scene::ProjectivePolygon); }
void BM_WarpBlock_simulation_rotation_nearest(benchmark::State& s) { simulation(s, Scene::RotationNearest); }
void BM_WarpBlock_generated_rotation_nearest(benchmark::State& s) { generatedCode(s, Scene::RotationNearest); }

// rows, columns
#define WARP_FRAMES(f) BENCHMARK(f)->Args({480, 640})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime()
WARP_FRAMES(BM_WarpBlock_simulation_projective_whole);
WARP_FRAMES(BM_WarpBlock_generated_projective_whole);
WARP_FRAMES(BM_WarpBlock_simulation_projective_polygon);
WARP_FRAMES(BM_WarpBlock_generated_projective_polygon);
WARP_FRAMES(BM_WarpBlock_simulation_rotation_nearest);
WARP_FRAMES(BM_WarpBlock_generated_rotation_nearest);

}  // namespace

BENCHMARK_MAIN();
