// warpblock's generated code run beside its simulation: the block is set up
// through the block simulator, asked for its code (mdlQGWCG), and the
// printed C, compiled by the harness, runs its initialize function once and
// its output function after every simulated step on the same inputs; every
// output must hold the same bits (the approximated projective map within a
// tolerance after the first frame, as its sub-range length carries over
// from frame to frame in the simulation only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "codegen_check.h"
#include "codegen_harness.h"
#include "sim_engine.h"
#include "warpblock_config.h"

using namespace warpblock_config;

namespace {


std::string describe(const Config& c) {
    const char* kinds[] = {"affine", "projective", "approximated"};
    const char* modes[] = {"", "whole image", "rectangles", "polygons"};
    return std::string(kinds[int(c.kind)]) + ", " + modes[c.roiType] + (c.roiFromPort ? " from the port" : "") +
           ", interpolation " + std::to_string(c.interp) + (c.oneBased ? ", one-based" : ", zero-based") +
           (c.single ? ", single" : ", double") + (c.tformFromPort ? ", transforms from the port" : "") +
           (c.vectorForm ? " (vector form)" : "") + (c.viewPort ? ", view port" : "");
}

// Sets the block up on the scenes' frames (one per step, cycling), runs its
// code beside it for `steps` steps and expects every output equal.
// The generated code is compiled with the sanitizers (in a sanitized build)
// when `sanitize` is set; that compile is several times slower.
void expectGeneratedCodeMatches(const Config& cfg, const std::vector<Scene>& scenes, const std::string& what,
                                bool sanitize = true, int steps = 0) {
    SCOPED_TRACE(what);
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, scenes[0]));
    feed(*b, cfg, scenes);
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    host::codegen::CheckOptions options;
    options.compile.sanitize = options.compile.sanitize && sanitize;
    if (cfg.kind == Kind::Approx) {
        options.tolerance = 1e-2;
        options.toleranceFrom = 2;
    }
    std::unique_ptr<host::codegen::SideBySide> run;
    try {
        run = std::make_unique<host::codegen::SideBySide>(*b, "warp", options);
    } catch (const host::HostError& e) {
        FAIL() << e.id() << ": " << e.text() << "\n" << reportsOf(*b);
    }
    b->step(steps > 0 ? steps : int64_t(scenes.size()));
    const host::codegen::CheckResult r = run->result();
    EXPECT_TRUE(r.match) << "step " << r.step << " output " << r.port << ": " << r.detail << "\n" << reportsOf(*b);
    EXPECT_GE(r.steps, steps > 0 ? steps : int64_t(scenes.size()));
}

// Three frames of the configuration: new images every frame, new
// transforms and regions every frame where they come from a port; with a
// variable-size image the second frame is smaller.
std::vector<Scene> scenesFor(Rng& g, const Config& cfg, bool varSizeImage, int numTForm, int numROI, int planes) {
    const int vertices = g.i(3, 5);
    std::vector<Scene> scenes(3);
    for (size_t f = 0; f < scenes.size(); ++f) {
        Scene& s = scenes[f];
        s.rows = varSizeImage && f == 1 ? 7 : 9;
        s.cols = varSizeImage && f == 1 ? 8 : 11;
        s.planes = planes;
        s.image = randomImage(g, cfg, s.rows, s.cols, planes);
        // The variable-size case also varies the number of transforms and
        // regions that come from ports.
        const bool vary = varSizeImage && f == 1;
        const int tformsNow = vary && cfg.vectorForm ? 1 : numTForm;
        const int regionsNow = vary ? (numROI > 1 ? numROI - 1 : numROI + 1) : numROI;
        if (f == 0 || cfg.tformFromPort)
            for (int k = 0; k < tformsNow; ++k) s.tforms.push_back(randomTurn(g, cfg, s.rows, s.cols));
        else
            s.tforms = scenes[0].tforms;
        if (cfg.roiType != WHOLE) {
            if (f == 0 || cfg.roiFromPort)
                for (int k = 0; k < regionsNow; ++k)
                    s.regions.push_back(randomLooseRegion(g, cfg, s.rows, s.cols, vertices));
            else
                s.regions = scenes[0].regions;
        }
    }
    return scenes;
}

// Every map kind, region mode and source, interpolation, layout, element
// type, and fixed- or variable-size image; transforms from the dialog or a
// port, in matrix or vector form, view ports, colour planes and integer
// region inputs vary along the way.
void runMatrix(bool varSizeImage) {
    int index = varSizeImage ? 1 : 0;
    for (Kind kind : {Kind::Affine, Kind::Projective, Kind::Approx})
        for (int mode = 0; mode < 5; ++mode)
            for (bool oneBased : {false, true})
                for (bool single : {false, true}) {
                    Rng g(2000 + index);
                    int planes;
                    Config cfg = matrixConfig(g, index, 1 + index % 3, kind, mode, oneBased, single, &planes);
                    cfg.roiFlag = cfg.roiType != WHOLE && index % 7 != 3;
                    cfg.clipFlag = index % 5 != 4;
                    const int numTForm = cfg.vectorForm ? 2 : 1;
                    const int numROI = cfg.roiType == WHOLE ? 1 : numTForm == 1 ? g.i(1, 3) : 2;
                    expectGeneratedCodeMatches(cfg, scenesFor(g, cfg, varSizeImage, numTForm, numROI, planes),
                                               describe(cfg) + (varSizeImage ? ", variable-size image" : ""),
                                               index % 12 < 2);
                    index += 2;
                }
}

}  // namespace

TEST(WarpBlockCodegen, EveryConfigurationMatchesTheSimulationFixedSize) { runMatrix(false); }

TEST(WarpBlockCodegen, EveryConfigurationMatchesTheSimulationVariableSize) { runMatrix(true); }


// ---- The generated code's own decisions ------------------------------------------------------

namespace {

std::vector<Scene> framesOfSizes(Rng& g, const Config& cfg, const std::vector<std::pair<int, int>>& sizes,
                                 const std::vector<std::vector<TForm>>& tforms,
                                 const std::vector<std::vector<double>>& regions = {}) {
    std::vector<Scene> scenes;
    for (size_t f = 0; f < sizes.size(); ++f) {
        Scene s;
        s.rows = sizes[f].first;
        s.cols = sizes[f].second;
        s.image = randomImage(g, cfg, s.rows, s.cols, 1);
        s.tforms = tforms[f % tforms.size()];
        s.regions = regions;
        scenes.push_back(s);
    }
    return scenes;
}

int workVectorIndex(const Block& b, const std::string& name) {
    const auto w = b.workVectors();
    for (size_t k = 0; k < w.size(); ++k)
        if (w[k].name == name) return int(k);
    return -1;
}

// The block's run-time parameters and work vectors as they are after
// set-up, copied into the generated code's buffers.
void copyBlockData(const Block& b, host::codegen::GeneratedBlock& gen) {
    const auto rtps = b.runTimeParams();
    for (size_t k = 0; k < rtps.size(); ++k) std::memcpy(gen.rtp(int(k)).data(), rtps[k].data, rtps[k].bytes);
    const auto dworks = b.workVectors();
    for (size_t k = 0; k < dworks.size(); ++k) std::memcpy(gen.dwork(int(k)).data(), dworks[k].data, dworks[k].bytes);
}

}  // namespace

// The output window stays 10 by 10 while a variable-size input shrinks and
// grows: rows beyond the current input must take the fill value, so the
// generated code keeps the interior box and the image boundary's edge
// tables (built at start for a transform from the dialog) at the current
// size, as the simulation does.
TEST(WarpBlockCodegen, VariableSizeInputKeepsTheInteriorBoxAndBoundaryCurrent) {
    for (int interp : {NEAREST, BILINEAR, BICUBIC})
        for (bool tformFromPort : {false, true})
            for (bool oneBased : {false, true}) {
                Rng g(31);
                Config cfg;
                cfg.interp = interp;
                cfg.tformFromPort = tformFromPort;
                cfg.oneBased = oneBased;
                cfg.viewPort = true;
                cfg.outRows = cfg.outCols = 10;
                cfg.cornerRow = cfg.cornerCol = cfg.base();
                cfg.clipFlag = true;
                const std::vector<Scene> scenes = framesOfSizes(
                    g, cfg, {{10, 10}, {6, 6}, {10, 10}, {8, 7}}, {{affine(1, 0, 2.25, 0, 1, 0.5)}});
                expectGeneratedCodeMatches(cfg, scenes, describe(cfg) + ", shrinking input", interp == BICUBIC);
            }
}

// A projective transform that sends a corner of the image to w = 0, or
// folds the image's boundary over itself, ends the walk at that layer: the
// output keeps the layers drawn before it (all of the previous step's
// output when it is the first) and the flags are written. The simulation
// reports it as an error, which stops the simulator, so the generated code
// runs here step by step on the block's inputs and is compared after each.
TEST(WarpBlockCodegen, BoundaryAtInfinityStopsTheLayersAsInTheSimulation) {
    const TForm tilt = {{0.9, -0.2, 1.5, 0.15, 0.95, -0.5, 0.01, -0.005, 1}};
    const TForm cornerAtInfinity = {{1, 0, 0, 0, 1, 0, 0.125, 0, 0}};  // w = 0 at row 0, column 0
    const TForm folded = {{1, 0, 0.5, 0, 1, 0.25, -0.2, 0, 1}};         // w changes sign between rows 5 and 6
    for (bool single : {false, true})
        for (int roiType : {WHOLE, RECTS})
            for (const TForm& last : {cornerAtInfinity, folded}) {
                Rng g(32);
                Config cfg;
                cfg.kind = Kind::Projective;
                cfg.interp = BILINEAR;
                cfg.tformFromPort = true;
                cfg.vectorForm = true;
                cfg.single = single;
                cfg.roiType = roiType;
                cfg.roiFlag = roiType != WHOLE;
                cfg.clipFlag = true;
                const std::vector<std::vector<double>> rect = {{1, 2, 6, 7}};
                std::vector<Scene> scenes =
                    framesOfSizes(g, cfg, {{9, 11}, {9, 11}, {9, 11}}, {{tilt, tilt}, {tilt, last}, {last, tilt}},
                                  roiType == WHOLE ? std::vector<std::vector<double>>{} : rect);
                for (Scene& s : scenes)
                    for (TForm& t : s.tforms)
                        for (double& l : t.L) l = cfg.round(l);
                SCOPED_TRACE(describe(cfg) + (&last == &folded ? ", folded" : ", corner at infinity"));

                auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
                b->setDialogParams(dialog(cfg, scenes[0]));
                feed(*b, cfg, scenes);
                ASSERT_TRUE(b->setup()) << reportsOf(*b);
                const host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "warp");
                host::codegen::GeneratedBlock gen(shape, host::codegen::generateC(*b, "warp"));
                copyBlockData(*b, gen);
                gen.init();
                // The step that meets the boundary at infinity is the last the
                // simulator runs.
                for (int step = 0; step < 2; ++step) {
                    const bool ok = b->step(1);
                    EXPECT_EQ(step == 0, ok) << reportsOf(*b);
                    for (int port = 0; port < b->numInputs(); ++port) {
                        const Signal in = b->readInput(port);
                        std::memcpy(gen.input(port).data(), in.bytes.data(), in.bytes.size());
                    }
                    gen.step(0);
                    for (int port = 0; port < b->numOutputs(); ++port) {
                        const Signal out = b->readOutput(port);
                        ASSERT_LE(out.bytes.size(), gen.output(port).size());
                        EXPECT_EQ(0, std::memcmp(out.bytes.data(), gen.output(port).data(), out.bytes.size()))
                            << "step " << step + 1 << ", output " << port;
                    }
                }
                EXPECT_TRUE(reported(*b, "vision:system:transToInfinity")) << reportsOf(*b);
            }
}

// The initialize function maps the dialog's regions: it copies them into
// DW_ROI (from their run-time parameter, in the work vector's layout) before
// the start-time region pass.
TEST(WarpBlockCodegen, InitializeFunctionCopiesTheDialogRegions) {
    for (int roiType : {RECTS, POLYGONS})
        for (bool oneBased : {false, true}) {
            Rng g(33);
            Config cfg;
            cfg.roiType = roiType;
            cfg.oneBased = oneBased;
            const std::vector<std::vector<double>> regions =
                roiType == RECTS ? std::vector<std::vector<double>>{{2, 3, 4, 5}, {1, 1, 3, 2}}
                                 : std::vector<std::vector<double>>{{1, 2, 6, 3, 4, 8}, {2, 2, 7, 7, 3, 9}};
            const Scene s = framesOfSizes(g, cfg, {{9, 11}}, {{affine(0.9, -0.3, 1.25, 0.35, 0.95, -0.75)}}, regions)[0];
            auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
            b->setDialogParams(dialog(cfg, s));
            feed(*b, cfg, {s});
            ASSERT_TRUE(b->setup()) << reportsOf(*b);
            const host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "warp");
            host::codegen::CompileOptions plain;
            plain.sanitize = false;
            host::codegen::GeneratedBlock gen(shape, host::codegen::generateC(*b, "warp"), plain);
            copyBlockData(*b, gen);
            gen.init();
            const int roi = workVectorIndex(*b, "DW_ROI");
            ASSERT_GE(roi, 0);
            std::vector<double> want;
            for (const auto& r : regions) want.insert(want.end(), r.begin(), r.end());
            std::vector<double> got(want.size());
            ASSERT_GE(gen.dwork(roi).size(), got.size() * sizeof(double));
            std::memcpy(got.data(), gen.dwork(roi).data(), got.size() * sizeof(double));
            EXPECT_EQ(want, got) << describe(cfg);
        }
}

// No code while min/max logging keeps the simulation from running, code in
// the simulation modes that log. (The block refuses logging and integer
// images at set-up; logging is switched on after it here.)
TEST(WarpBlockCodegen, NoCodeUnderLogging) {
    Rng g(34);
    Config cfg;
    const Scene s = framesOfSizes(g, cfg, {{6, 7}}, {{affine(1, 0, 0.5, 0, 1, 0.5)}})[0];
    for (int mode : {0, 1, 2, 3}) {
        auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(cfg, s));
        feed(*b, cfg, {s});
        ASSERT_TRUE(b->setup()) << reportsOf(*b);
        b->setMinMaxOverflowLogging(1);
        b->setSimMode(mode);
        bool noCode = false;
        try {
            host::codegen::generateC(*b, "warp");
        } catch (const host::HostError& e) {
            noCode = std::string(e.id()) == "Calvora:codegen:noCode";
        }
        EXPECT_EQ(mode < 2, noCode) << "simulation mode " << mode;
    }
}

// Construction that throws half-way (a work vector missing from the block
// the code is built for, met after the polygons and the scan line exist)
// leaves the block's error and releases every generator: the address
// sanitizer's leak check runs at the end of the test program.
TEST(WarpBlockCodegen, GeneratorsAreReleasedWhenConstructionThrows) {
    Rng g(35);
    Config cfg;
    cfg.roiType = POLYGONS;
    const Scene s = framesOfSizes(g, cfg, {{9, 11}}, {{affine(1, 0, 0.5, 0, 1, 0.5)}}, {{1, 2, 6, 3, 4, 8}})[0];
    auto b = Block::load("warpblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(cfg, s));
    feed(*b, cfg, {s});
    ASSERT_TRUE(b->setup()) << reportsOf(*b);
    host::codegen::BlockShape shape = host::codegen::shapeOf(*b, "warp");
    ASSERT_EQ("DW_ROI", shape.dworks.back().name);
    shape.dworks.pop_back();
    host::codegen::CodegenPass pass(shape);
    EXPECT_FALSE(b->generateCode(pass.qgwBlk()));
    EXPECT_TRUE(reported(*b, "Calvora:codegen:blockData")) << reportsOf(*b);
    EXPECT_FALSE(pass.complete());
}

// The README's rotation: blockrun prints the generated C, which compiles on
// its own with -Wall -Werror.
TEST(WarpBlockCodegen, BlockrunPrintsCodeThatCompilesCleanly) {
    char folder[] = "/tmp/calvora_warpcg_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, file = dir + "/rotation.c", object = dir + "/rotation.o";
    auto r = calvora_test::runProgram(
        std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_MODULE_DIR + " --emit-c " + file +
        " warpblock 1 \"[0.8660254 -0.5 0.951; 0.5 0.8660254 -0.549]\" 0 0 1 1 \"[1;1;4;5]\" \"[1;1;1;6;6;1]\" 0 2"
        " -1 1 \"[1 1]\" \"[1 1]\" 1 0 -- \"[1 2 3 4; 5 6 7 8; 9 10 11 12; 13 14 15 16]\"");
    ASSERT_EQ(r.status, 0) << r.out;
    r = calvora_test::runProgram("cc -std=c99 -Wall -Werror -c -I" + std::string(CALVORA_SOURCE_DIR) +
                                 "/host/include -o " + object + " " + file);
    EXPECT_EQ(r.status, 0) << r.out;
    std::remove(object.c_str());
    std::remove(file.c_str());
    rmdir(folder);
}
