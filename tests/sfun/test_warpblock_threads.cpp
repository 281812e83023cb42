// warpblock's simulation drawing its frames on several threads: on 1, 3 and
// 8 computational threads, and with the count changing from step to step,
// every output (the image and both flags) and every work vector holds the
// same bits after every step, over every map, interpolation and region mode
// on randomized frames large enough to be spread over the threads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_testing.h"
#include "sim_engine.h"
#include "warp/frame_threads.h"
#include "warpblock_config.h"

using namespace warpblock_config;

namespace {

// Frames a little larger than the simulation draws on one thread; with a
// variable-size image the second is smaller, and drawn on one thread. The
// third and fourth take the first's transforms and regions, from the port
// too, and the fifth new ones: a frame whose walk starts as the last
// threaded one did may take that walk's runs, and one that does not must
// walk again.
std::vector<Scene> scenesFor(Rng& g, const Config& cfg, bool varSize, int planes, int numTForm, int numROI,
                             size_t frames = 5) {
    // The rules 1, 2, 3 have margins 0, 1, 2.
    const double elements = 1.25 * warp::FrameThreads::parallelElements(cfg.interp - 1) / planes;
    const int rows = int(std::sqrt(elements * 0.8)), cols = int(elements / rows) + 1;
    const int vertices = g.i(3, 9);
    std::vector<Scene> scenes(frames);
    for (size_t f = 0; f < scenes.size(); ++f) {
        Scene& s = scenes[f];
        s.rows = varSize && f == 1 ? rows / 3 : rows;
        s.cols = varSize && f == 1 ? cols / 2 : cols;
        s.planes = planes;
        s.image = randomImage(g, cfg, s.rows, s.cols, planes);
        if (f == 2 || f == 3) {
            s.tforms = scenes[0].tforms;
            s.regions = scenes[0].regions;
            continue;
        }
        if (f == 0 || cfg.tformFromPort)
            for (int k = 0; k < numTForm; ++k) s.tforms.push_back(randomTurn(g, cfg, s.rows, s.cols, 4, 5e-3));
        else
            s.tforms = scenes[0].tforms;
        if (cfg.roiType != WHOLE) {
            if (f == 0 || cfg.roiFromPort)
                for (int k = 0; k < numROI; ++k)
                    s.regions.push_back(randomLooseRegion(g, cfg, s.rows, s.cols, vertices, 3, s.rows / 2));
            else
                s.regions = scenes[0].regions;
        }
    }
    return scenes;
}

// What a run leaves after each step: the reports, every output port's
// bytes and every work vector's bytes.
struct StepRecord {
    std::string reports;
    std::vector<std::vector<uint8_t>> outputs, workVectors;
};

// Runs the block over the scenes with threads[k % threads.size()]
// computational threads at step k.
std::vector<StepRecord> runWith(const Config& cfg, const std::vector<Scene>& scenes, const std::vector<int>& threads) {
    std::vector<StepRecord> steps;
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, scenes[0]));
    feed(*b, cfg, scenes);
    b->setCapture(false);
    host::testing::setNumComputationalThreads(threads[0]);
    if (!b->setup()) {
        ADD_FAILURE() << reportsOf(*b);
        return steps;
    }
    for (size_t k = 0; k < scenes.size(); ++k) {
        host::testing::setNumComputationalThreads(threads[k % threads.size()]);
        const bool ok = b->step(1);
        StepRecord r;
        r.reports = reportsOf(*b);
        for (int port = 0; port < b->numOutputs(); ++port) r.outputs.push_back(b->readOutput(port).bytes);
        for (const auto& w : b->workVectors()) {
            const uint8_t* d = static_cast<const uint8_t*>(w.data);
            r.workVectors.emplace_back(d, d + w.bytes);
        }
        steps.push_back(std::move(r));
        if (!ok) break;
    }
    host::testing::setNumComputationalThreads(0);
    return steps;
}

std::string describe(const Config& c, int planes) {
    const char* kinds[] = {"affine", "projective", "approximated"};
    const char* modes[] = {"", "whole image", "rectangles", "polygons"};
    return std::string(kinds[int(c.kind)]) + ", " + modes[c.roiType] + (c.roiFromPort ? " from the port" : "") +
           ", interpolation " + std::to_string(c.interp) + (c.oneBased ? ", one-based" : ", zero-based") +
           (c.single ? ", single" : ", double") + ", " + std::to_string(planes) + " plane(s)" +
           (c.tformFromPort ? ", transforms from the port" : "") + (c.vectorForm ? " (vector form)" : "") +
           (c.viewPort ? ", view port" : "");
}

}  // namespace

TEST(WarpBlockThreads, EveryConfigurationGivesTheSameBitsOnAnyThreadCount) {
    const std::vector<std::vector<int>> counts = {{3}, {8}, {8, 1, 3}};
    int index = 0;
    for (Kind kind : {Kind::Affine, Kind::Projective, Kind::Approx})
        for (int mode = 0; mode < 5; ++mode)
            for (int interp : {NEAREST, BILINEAR, BICUBIC}) {
                Rng g(5000 + index);
                int planes;
                const bool oneBased = index / 2 % 2 == 1, single = index / 3 % 2 == 1;
                Config cfg = matrixConfig(g, index, interp, kind, mode, oneBased, single, &planes);
                cfg.tolerance = index % 2 ? 1e-2 : 1e-3;
                const bool varSize = index % 3 == 2;
                const int numTForm = cfg.vectorForm ? 2 : 1;
                const int numROI = cfg.roiType == WHOLE ? 1 : numTForm == 1 ? g.i(1, 3) : 2;
                const std::vector<Scene> scenes = scenesFor(g, cfg, varSize, planes, numTForm, numROI);
                if (cfg.viewPort) {
                    // A view port as large as the image, shifted.
                    cfg.outRows = scenes[0].rows + 4;
                    cfg.outCols = scenes[0].cols - 6;
                }
                SCOPED_TRACE(describe(cfg, planes) + (varSize ? ", variable-size image" : ""));
                const std::vector<StepRecord> one = runWith(cfg, scenes, {1});
                ASSERT_FALSE(one.empty());
                for (const auto& threads : counts) {
                    const std::vector<StepRecord> many = runWith(cfg, scenes, threads);
                    ASSERT_EQ(one.size(), many.size()) << threads.size() << " thread counts from " << threads[0];
                    for (size_t k = 0; k < one.size(); ++k) {
                        const int n = threads[k % threads.size()];
                        SCOPED_TRACE("step " + std::to_string(k + 1) + ", " + std::to_string(n) + " threads");
                        EXPECT_EQ(one[k].reports, many[k].reports);
                        ASSERT_EQ(one[k].outputs.size(), many[k].outputs.size());
                        for (size_t p = 0; p < one[k].outputs.size(); ++p)
                            EXPECT_TRUE(one[k].outputs[p] == many[k].outputs[p]) << "output " << p;
                        ASSERT_EQ(one[k].workVectors.size(), many[k].workVectors.size());
                        for (size_t w = 0; w < one[k].workVectors.size(); ++w)
                            EXPECT_TRUE(one[k].workVectors[w] == many[k].workVectors[w]) << "work vector " << w;
                    }
                }
                ++index;
            }
}

// A worker runs the last instructions of the block's task code after the
// frame has returned to the simulator: a block module unloaded as soon as a
// threaded frame is done must not be unmapped under one. Load, draw one
// threaded frame and unload at once, over and over; the module stays mapped
// once it has run on the threads.
TEST(WarpBlockThreads, BlockUnloadedRightAfterAThreadedFrameStaysMapped) {
    for (int round = 0; round < 24; ++round) {
        Rng g(7000 + round);
        Config cfg;
        cfg.interp = round % 3 + 1;
        cfg.kind = round % 2 ? Kind::Projective : Kind::Affine;
        cfg.clipFlag = true;
        const std::vector<Scene> scenes = scenesFor(g, cfg, false, 3, 1, 1, 1);
        const std::vector<StepRecord> steps = runWith(cfg, std::vector<Scene>(scenes.begin(), scenes.begin() + 1), {8});
        ASSERT_EQ(steps.size(), 1u) << "round " << round;
        EXPECT_EQ(steps[0].reports, "") << "round " << round;
    }
    const std::string path = std::string(CALVORA_MODULE_DIR) + "/warpblock.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "warpblock was unloaded after running on worker threads";
    if (h) dlclose(h);
}
