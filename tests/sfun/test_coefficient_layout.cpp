// The README's coefficient layouts of the FIR decimation and interpolation
// blocks: an unsymmetric impulse response h laid out by the README's numpy
// line filters as h itself does in scipy (golden data of
// gen_layout_golden.py), through the block in the simulator.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "multirate_block_run.h"
#include "sim_engine.h"

namespace {

struct LayoutCase {
    const char* block;
    int algorithm;  // the algorithm popup (decimblock); 1 for interpblock
    int factor;     // D or L
    int rows;       // of an input frame
    int channels;
    int frames;
    const char* recipe;
    std::vector<double> h, c, x, y;  // x and y channel-major
};

const LayoutCase kCases[] = {
#include "layout_golden.inc"
};

// The block's dialog: the coefficients c, one rate, columns as channels,
// initial condition 0 (the decimator's phase offset 0 and the algorithm
// popup), fixed-point settings that a double input leaves unused.
std::vector<host::Array> dialog(const LayoutCase& k) {
    const std::string c = multirate_test::literal(k.c), factor = std::to_string(k.factor);
    std::vector<std::string> v;
    if (std::string(k.block) == "decimblock")
        v = {"1", c, factor, "1", "1", "0", "0", std::to_string(k.algorithm)};
    else
        v = {"1", c, factor, "1", "1", "0"};
    for (const char* s : {"0", "16", "15", "[]", "[]", "[]", "[]", "1", "16", "15", "5", "32", "30", "5", "40", "30",
                          "2", "16", "15", "1", "1"})
        v.push_back(s);
    std::vector<host::Array> params;
    for (const auto& s : v) params.push_back(calvora_test::lit(s));
    return params;
}

std::string readme() {
    std::ifstream in(std::string(CALVORA_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(CoefficientLayout, TheReadmeRecipeFiltersAsTheImpulseResponse) {
    const std::string doc = readme();
    for (const LayoutCase& k : kCases) {
        SCOPED_TRACE(std::string(k.block) + " algorithm " + std::to_string(k.algorithm) + ", factor " +
                     std::to_string(k.factor) + ", " + std::to_string(k.h.size()) + " taps");
        EXPECT_NE(doc.find(k.recipe), std::string::npos) << "the README no longer gives " << k.recipe;

        auto b = host::sim::Block::load(k.block, CALVORA_MODULE_DIR);
        b->setDialogParams(dialog(k));
        const size_t n = k.x.size() / size_t(k.channels);  // samples per channel
        std::vector<host::sim::Signal> frames;
        for (int f = 0; f < k.frames; ++f) {
            std::vector<double> frame;
            for (int ch = 0; ch < k.channels; ++ch)
                for (int i = 0; i < k.rows; ++i) frame.push_back(k.x[size_t(ch) * n + size_t(f * k.rows + i)]);
            frames.push_back(multirate_test::floatFrame(frame, {k.rows, k.channels}));
        }
        b->setInputFrames(0, frames, true);
        ASSERT_TRUE(b->setup()) << multirate_test::reportsOf(*b);
        ASSERT_TRUE(b->step(k.frames)) << multirate_test::reportsOf(*b);

        // Output frames in time order, each rows-by-channels.
        std::vector<std::vector<double>> got(size_t(k.channels));
        for (const auto& out : b->takeCaptured()) {
            const auto v = multirate_test::elements<double>(out.value);
            const size_t rows = v.size() / size_t(k.channels);
            for (int ch = 0; ch < k.channels; ++ch)
                got[size_t(ch)].insert(got[size_t(ch)].end(), v.begin() + long(size_t(ch) * rows),
                                       v.begin() + long(size_t(ch + 1) * rows));
        }
        // Multiples of 2^-10 in [-1, 1]: every sum is exact, on both sides.
        const size_t m = k.y.size() / size_t(k.channels);
        for (int ch = 0; ch < k.channels; ++ch) {
            const std::vector<double> want(k.y.begin() + long(size_t(ch) * m), k.y.begin() + long(size_t(ch + 1) * m));
            EXPECT_EQ(got[size_t(ch)], want) << "channel " << ch + 1;
        }
    }
}
