// Speed of the geometric-transform block, stepped by the block simulator: one
// output step of an image through an affine or a projective transformation
// with nearest-neighbour, bilinear or bicubic interpolation, single or
// double, at 480 x 640 and 1080 x 1920 with 3 colour planes (and with one
// plane at 1080 x 1920), over the whole image, and a polygon region of a
// projective bilinear one; nearest affine ones again with the transformation
// from the input port, moved by one pixel at every step (a frame with the
// transformation of the one before starts from that frame's column walk;
// these make every walk anew); on one thread and on all of the host's
// computational threads. The image is written into the input port once; a
// step is the block's output callback (the simulator's own cost per call is
// blocksim_bench's, well under a microsecond, with its comparison of the
// input port after each call turned off), which writes into the output
// port's buffer, the same memory at every step. The image ports' buffers
// are given huge pages as the host's and numpy's large arrays have
// (bench/huge_pages.h).
//
// Images come from bench/image_data.h, the generator of the peer script;
// the transformations are the inverses of the peer's maps
// (bench/warpblock_scene.h). `--dump=DIR` writes each case's output for the
// peer script to compare (bench/output_dump.h). A case is the best of ten
// single steps (bench/best_of.h) of one block set up for them all.
//
// Peer: bench/warpblock_peer.py (cv2.warpAffine and cv2.warpPerspective of
// the same image with the same map and interpolation, constant border, on
// one thread and on OpenCV's default thread count, into the same output
// array at every call).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "calvora_test.h"
#include "host_testing.h"
#include "huge_pages.h"
#include "image_data.h"
#include "output_dump.h"
#include "sim_engine.h"
#include "warpblock_scene.h"

namespace {

enum Interp { NEAREST = 1, BILINEAR = 2, BICUBIC = 3 };

struct Case {
    bool single;
    Interp interp;
    bool affine;
    int rows, cols, planes;
    bool polygon;
    // The transformation comes from the input port and moves by one pixel
    // at every step, so that each frame is walked anew.
    bool moving = false;

    std::string name(int threads) const {
        static const char* rules[] = {"", "nearest", "bilinear", "bicubic"};
        return std::string("warpblock_") + (single ? "single_" : "double_") + rules[interp] +
               (affine ? "_affine_" : "_projective_") + std::to_string(rows) + "x" + std::to_string(cols) + "x" +
               std::to_string(planes) + (polygon ? "_polygon" : "") + (moving ? "_moving" : "") +
               "/threads:" + (threads ? "1" : "all");
    }
};

// The block's transformation of the case's map (shifted by one input
// column with `shift`) as a signal for its transformation port: the matrix,
// column-major, of the image's element type.
host::sim::Signal transformSignal(const Case& c, bool shift) {
    PeerMap m = peerMap(c.affine, c.rows, c.cols);
    if (shift) m.M[0][2] += 1;
    const BlockTransform t = blockTransform(m, c.affine);
    const int rows = c.affine ? 2 : 3;
    host::sim::Signal s;
    s.type = host::sim::TypeSpec::builtIn(c.single ? 1 : 0);
    s.dims = {rows, 3};
    const size_t size = c.single ? sizeof(float) : sizeof(double);
    s.bytes.resize(size_t(rows) * 3 * size);
    for (int k = 0; k < rows * 3; ++k) {
        const size_t at = size_t(k % 3) * rows + size_t(k / 3);
        const float f = float(t.L[k]);
        std::memcpy(s.bytes.data() + at * size, c.single ? static_cast<const void*>(&f) : &t.L[k], size);
    }
    return s;
}

std::unique_ptr<host::sim::Block> setUp(benchmark::State& state, const Case& c) {
    auto b = host::sim::Block::load("warpblock", CALVORA_MODULE_DIR);
    const BlockTransform t = blockTransform(peerMap(c.affine, c.rows, c.cols), c.affine);
    const std::vector<std::string> p = {c.moving ? "2" : "1", transformLiteral(t, c.affine), "0", "0", c.polygon ? "3" : "1", "1",
                                        "[1; 1; 4; 5]", c.polygon ? hexagon(c.rows, c.cols) : "[1; 1; 1; 6; 6; 1]",
                                        "0", std::to_string(int(c.interp)), "0", "1", "[1 1]", "[1 1]", "0", "0"};
    std::vector<host::Array> params;
    for (const auto& s : p) params.push_back(calvora_test::lit(s));
    b->setDialogParams(std::move(params));
    host::sim::PortOffer image;
    image.dims = {c.rows, c.cols};
    if (c.planes > 1) image.dims.push_back(c.planes);
    image.typed = true;
    image.type = host::sim::TypeSpec::builtIn(c.single ? 1 : 0);
    b->offerInput(0, image);
    if (c.moving) {
        host::sim::PortOffer tform;
        tform.dims = {c.affine ? 2 : 3, 3};
        tform.typed = true;
        tform.type = image.type;
        b->offerInput(1, tform);
    }
    b->setCapture(false);
    // The simulator's comparison of the input port with the frame written
    // into it would read the whole image again at every step; the host
    // does not make it.
    b->setInputCheck(false);
    if (!b->setup()) {
        state.SkipWithError(b->reports().empty() ? "set-up failed" : b->reports()[0].text.c_str());
        return nullptr;
    }
    host::sim::Signal frame;
    frame.type = image.type;
    frame.dims = image.dims;
    const size_t n = size_t(c.rows) * c.cols * c.planes, size = c.single ? sizeof(float) : sizeof(double);
    frame.bytes.resize(n * size);
    for (size_t q = 0; q < n; ++q) {
        const double v = benchdata::intensityAt(q);
        const float f = float(v);
        std::memcpy(frame.bytes.data() + q * size, c.single ? static_cast<const void*>(&f) : &v, size);
    }
    b->writeInput(0, frame);
    for (const host::sim::PortView& p : {b->inputPort(0), b->outputPort(0)}) benchmem::hugePages(p.data, p.bytes);
    return b;
}

// The block of the case being timed, set up once for all its calls, and
// the configuration (the case and thread count) its last warm-up step was
// for.
struct Current {
    std::string caseName, runName;
    std::unique_ptr<host::sim::Block> block;
    host::sim::Signal transforms[2];  // a moving case's, unshifted and shifted
    int64_t steps = 0;                // of the block, counted for a moving case's turns
};
Current& current() {
    static Current c;
    return c;
}

// Each call of a case is one step of the same block, warm as the peer's
// calls are: a configuration's first call runs one untimed step first,
// whose output is the one --dump writes.
void run(benchmark::State& state, const Case& c, int threads) {
    Current& cur = current();
    if (cur.caseName != c.name(1)) {
        cur.block.reset();
        cur.runName.clear();
        cur.block = setUp(state, c);
        cur.caseName = cur.block ? c.name(1) : "";
        if (!cur.block) return;
        for (int shift = 0; shift < 2; ++shift) cur.transforms[shift] = transformSignal(c, shift == 1);
    }
    host::sim::Block& b = *cur.block;
    host::testing::setNumComputationalThreads(threads);
    // A moving case's steps take the transformation and the shifted one in
    // turn (each call of this function times one step), from the unshifted
    // one at the untimed step.
    auto step = [&] {
        if (c.moving) b.writeInput(1, cur.transforms[cur.steps++ % 2]);
        return b.step(1);
    };
    const std::string name = c.name(threads);
    if (cur.runName != name) {
        cur.steps = 0;
        if (!step()) {
            state.SkipWithError("a step failed");
            return;
        }
        const host::sim::Signal out = b.readOutput(0);
        if (!benchdump::write(name, out.bytes.data(), out.bytes.size())) {
            state.SkipWithError("the output could not be written");
            return;
        }
        cur.runName = name;
    }
    for (auto _ : state)
        if (!step()) {
            state.SkipWithError("a step failed");
            break;
        }
    host::testing::setNumComputationalThreads(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * c.rows * c.cols);
}

void add(const Case& c) {
    for (int threads : {1, 0})
        benchmark::RegisterBenchmark(c.name(threads).c_str(), [=](benchmark::State& s) { run(s, c, threads); })
            ->Apply(benchstat::bestOfCalls)
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (int rows : {480, 1080})
        for (bool single : {true, false})
            for (bool affine : {true, false})
                for (Interp interp : {NEAREST, BILINEAR, BICUBIC})
                    add({single, interp, affine, rows, rows == 480 ? 640 : 1920, 3, false});
    for (bool single : {true, false})
        for (Interp interp : {NEAREST, BILINEAR, BICUBIC}) add({single, interp, false, 1080, 1920, 1, false});
    add({true, BILINEAR, false, 1080, 1920, 3, true});
    for (int rows : {480, 1080})
        for (bool single : {true, false}) add({single, NEAREST, true, rows, rows == 480 ? 640 : 1920, 3, false, true});
    benchdump::takeFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    current().block.reset();
    benchmark::Shutdown();
    return 0;
}
