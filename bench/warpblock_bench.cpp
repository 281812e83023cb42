// Speed of the geometric-transform block, stepped by the block simulator: one
// output step of a 3-plane single image through a projective transformation
// with bilinear interpolation, over the whole image, or a polygon region,
// at 480 x 640, 1080 x 1920 and 2160 x 3840. The image is written into the
// input port once; a step is the block's output callback (the simulator's
// own cost per call is blocksim_bench's, well under a microsecond). The
// block runs on one thread and writes into its output port's buffer.
//
// Peer: bench/warpblock_peer.py (cv2.warpPerspective of the same image with
// the same map, bilinear, constant border, on one thread and on all threads).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"
#include "warpblock_scene.h"

namespace {

// The peer's map from output (x, y) to input (x, y) pixel centres, both
// counted from 0; the block takes the transformation from input to output.
constexpr double kM[3][3] = {{1.02, 0.05, -20}, {0.03, 0.98, 15}, {2e-5, 1e-5, 1.0}};

// The block's transformation in the zero-based layout, a 3-by-3 matrix on
// (row, column, 1): the inverse (up to scale, the adjugate) of the peer's map
// written in (row, column) order.
std::string transformation() {
    const double I[9] = {kM[1][1], kM[1][0], kM[1][2], kM[0][1], kM[0][0], kM[0][2], kM[2][1], kM[2][0], kM[2][2]};
    const double L[9] = {I[4] * I[8] - I[5] * I[7], I[2] * I[7] - I[1] * I[8], I[1] * I[5] - I[2] * I[4],
                         I[5] * I[6] - I[3] * I[8], I[0] * I[8] - I[2] * I[6], I[2] * I[3] - I[0] * I[5],
                         I[3] * I[7] - I[4] * I[6], I[1] * I[6] - I[0] * I[7], I[0] * I[4] - I[1] * I[3]};
    std::string s = "[";
    for (int k = 0; k < 9; ++k) s += number(L[k]) + (k == 8 ? "]" : k % 3 == 2 ? "; " : " ");
    return s;
}

void step(benchmark::State& state, bool polygon) {
    const int rows = int(state.range(0)), cols = int(state.range(1)), planes = 3;
    auto b = host::sim::Block::load("warpblock", CALVORA_MODULE_DIR);
    const std::vector<std::string> p = {"1", transformation(), "0", "0", polygon ? "3" : "1", "1", "[1; 1; 4; 5]",
                                        polygon ? hexagon(rows, cols) : "[1; 1; 1; 6; 6; 1]", "0", "2", "0", "1",
                                        "[1 1]", "[1 1]", "0", "0"};
    std::vector<host::Array> params;
    for (const auto& s : p) params.push_back(calvora_test::lit(s));
    b->setDialogParams(std::move(params));
    host::sim::PortOffer image;
    image.dims = {rows, cols, planes};
    image.typed = true;
    image.type = host::sim::TypeSpec::builtIn(1);
    b->offerInput(0, image);
    b->setCapture(false);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return;
    }
    host::sim::Signal frame;
    frame.type = image.type;
    frame.dims = image.dims;
    std::vector<float> values(size_t(rows) * cols * planes);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 255);
    for (float& v : values) v = u(rng);
    frame.bytes.resize(values.size() * sizeof(float));
    std::memcpy(frame.bytes.data(), values.data(), frame.bytes.size());
    b->writeInput(0, frame);
    for (auto _ : state)
        if (!b->step(1)) {
            state.SkipWithError("a step failed");
            break;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * cols);
}

void BM_WarpBlock_single_bilinear_projective_whole(benchmark::State& s) { step(s, false); }
void BM_WarpBlock_single_bilinear_projective_polygon(benchmark::State& s) { step(s, true); }

// rows, columns
BENCHMARK(BM_WarpBlock_single_bilinear_projective_whole)
    ->Args({480, 640})
    ->Args({1080, 1920})
    ->Args({2160, 3840})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarpBlock_single_bilinear_projective_polygon)
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
