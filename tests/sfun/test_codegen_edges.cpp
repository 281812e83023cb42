// The blocks' generated code at the edges of what their set-up accepts: for
// each block a table of sizes and settings at their limits (empty and
// one-element frames, no channel or one, factors of 1, fewer coefficients
// than the factor, one tap per phase, output images of no or one row or
// column, the smallest images), each case set up through the simulator and
// run beside its generated code, every output call compared bit for bit,
// under the sanitizers in a sanitized build. The generated files compile
// with -Wall -Wextra -Werror; a block's cases share one run of the compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "block_test_support.h"
#include "cascadeblock_dialog.h"
#include "codegen_check.h"
#include "interp_block_support.h"
#include "sim_engine.h"

namespace {

using block_test::Params;
using host::sim::Block;
using host::sim::Tasking;

struct EdgeCase {
    const char* what;
    Params params;                    // the dialog parameters that differ from the block's defaults
    std::vector<std::string> inputs;  // a signal literal per port; a cell gives one frame per hit
    bool frameBased;                  // input 0's frame flag
    Tasking tasking;
};

std::string errorsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports())
        if (r.error) s += r.id + ": " + r.text + "\n";
    return s;
}

// Ticks enough for every input frame once, as blockrun counts them.
int64_t stepsFor(const Block& b, size_t frames) {
    const auto& rates = b.scheduler().rates();
    int64_t perFrame = rates.empty() ? 1 : rates.back().ticks;
    if (b.numInputs() > 0 && b.inputPort(0).rate >= 0) perFrame = rates[size_t(b.inputPort(0).rate)].ticks;
    return perFrame * int64_t(frames);
}

// Sets every case up, checks all of them beside their generated code (the
// file of case k is <module>_<k>.c), and steps each through its frames.
template <size_t N>
void expectEdgesMatch(const char* module, const char* const (&defaults)[N], const std::vector<EdgeCase>& cases) {
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<int64_t> steps;
    std::vector<std::pair<Block*, std::string>> named;
    for (size_t k = 0; k < cases.size(); ++k) {
        const EdgeCase& c = cases[k];
        auto b = block_test::loadWithDefaults(module, defaults, c.params);
        size_t frames = 1;
        for (size_t p = 0; p < c.inputs.size(); ++p) {
            std::vector<host::sim::Signal> f = host::sim::parseSignalLiteral(c.inputs[p]);
            frames = std::max(frames, f.size());
            b->setInputFrames(int(p), std::move(f), p == 0 && c.frameBased);
        }
        b->setTasking(c.tasking);
        ASSERT_TRUE(b->setup()) << k << ": " << c.what << "\n" << errorsOf(*b);
        steps.push_back(stepsFor(*b, frames));
        named.emplace_back(b.get(), std::string(module) + "_" + std::to_string(k));
        blocks.push_back(std::move(b));
    }
    std::vector<std::unique_ptr<host::codegen::SideBySide>> sides;
    try {
        sides = host::codegen::SideBySide::together(named);
    } catch (const host::HostError& e) {
        FAIL() << e.id() << ": " << e.text();
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(std::to_string(k) + ": " + cases[k].what);
        Block& b = *blocks[k];
        EXPECT_TRUE(b.step(steps[k])) << errorsOf(b);
        b.flushPending();
        const host::codegen::CheckResult r = sides[k]->result();
        EXPECT_TRUE(r.match) << r.detail << "\n" << sides[k]->source();
        EXPECT_GE(r.steps, 1);
    }
}

const Tasking kSingle = Tasking::Single, kEager = Tasking::Eager, kDeadline = Tasking::Deadline;

// The ends of the fraction lengths a dialog accepts (whole numbers, taken to
// 32 bits).
const char* const kMaxFrac = "2147483647";
const char* const kMinFrac = "-2147483648";

}  // namespace

// Dimensions: input rows F and channels Nc (0, 1), the factor L (1; beyond
// the coefficient count, so that there is no tap, P = 0; 65536), taps per
// phase P (0, 1), coefficients N (1), the initial condition (one value, one
// per element of a half), sample-based channels of one element; one rate
// and multirate under each schedule; double, single, fixed point, complex;
// fraction lengths of 2^31 - 1 and -2^31 for every role.
TEST(CodegenEdges, Interpolator) {
    const char* fixedFrames = "{fixed(1, 16, 15, [4096; 8192]), fixed(1, 16, 15, [-100; 32767])}";
    const std::vector<EdgeCase> cases = {
        {"one rate, one channel, one tap per phase", {{1, "[0.5 1]"}}, {"{[1; 2], [3; 4]}"}, false, kSingle},
        {"one tap per phase, single", {{1, "[0.5 1]"}}, {"{single([1; 2]), single([3; 4])}"}, false, kSingle},
        {"one tap per phase, fixed point", {{1, "[0.5 1]"}}, {fixedFrames}, false, kSingle},
        {"fewer coefficients than L: zeros", {{1, "[0.5 0.5 1 0]"}, {2, "5"}}, {"[1; 2; 3]"}, true, kSingle},
        {"L = 65536, four coefficients", {{1, "[0.5 0.5 1 0]"}, {2, "65536"}}, {"[1; 2; 3]"}, true, kSingle},
        {"no taps, multirate, initial condition 3",
         {{1, "[0.5 0.5 1 0]"}, {2, "5"}, {3, "2"}, {5, "3"}},
         {"{[1; 2; 3], [4; 5; 6]}"},
         true,
         kDeadline},
        {"no taps, fixed point, complex coefficients, multirate",
         {{1, "complex([0.5 1], [1 0])"}, {2, "5"}, {3, "2"}},
         {"{fixed(1, 16, 12, [4096; 8192; 100]), fixed(1, 16, 12, [1; 2; 3])}"},
         true,
         kEager},
        {"one coefficient, L = 2: no taps", {{1, "0.5"}}, {"{[1 2], [3 4]}"}, true, kSingle},
        {"one coefficient, L = 1: a gain", {{1, "0.5"}, {2, "1"}}, {"{[1; 2], [3; 4]}"}, true, kSingle},
        {"multirate option with L = 1", {{2, "1"}, {3, "2"}}, {"{[1 2; 3 4], [5 6; 7 8]}"}, true, kEager},
        {"no rows, two channels, one rate", {}, {"reshape([], [0 2])"}, true, kSingle},
        {"no rows, two channels, multirate", {{3, "2"}}, {"{reshape([], [0 2]), reshape([], [0 2])}"}, true, kEager},
        {"no channels, multirate", {{3, "2"}}, {"reshape([], [3 0])"}, true, kEager},
        {"empty frames, multirate, single tasking", {{3, "2"}}, {"{[], []}"}, true, kSingle},
        {"one row, multirate, a value per element of a half",
         {{3, "2"}, {5, "[1 2 3 4]"}},
         {"{[1 2], [3 4], [5 6]}"},
         true,
         kDeadline},
        {"one element as a channel, multirate", {{3, "2"}, {4, "2"}, {5, "-1"}}, {"{5, 6, 7}"}, false, kEager},
        {"one complex element, one rate", {{2, "3"}}, {"{complex(1, 2), complex(-3, 0.5)}"}, false, kSingle},
        {"fraction lengths at the ends of the 32-bit range",
         {{13, "0"}, {15, kMaxFrac}, {16, "0"}, {18, kMinFrac}, {19, "0"}, {21, kMaxFrac}, {22, "0"}, {24, kMinFrac}},
         {fixedFrames},
         false,
         kSingle},
        {"fraction lengths at the other ends, complex coefficients, multirate",
         {{1, "complex([0.5 1], [1 0])"}, {3, "2"}, {13, "0"}, {15, kMinFrac}, {16, "0"}, {18, kMaxFrac}, {19, "0"},
          {21, kMinFrac}, {22, "0"}, {24, kMaxFrac}, {25, "2"}},
         {fixedFrames},
         false,
         kEager},
    };
    expectEdgesMatch("interpblock", interp_test::kDefaults, cases);
}

namespace {

// One rate, D = 2, four real coefficients, frames of columns, tap delay.
const char* const kDecimDefaults[29] = {
    "1", "[0.5 -0.25 0.75 0.125]", "2", "1", "1", "0", "0", "1", "0", "16", "15", "[]", "[]", "[]", "[]",
    "1", "16", "15", "5", "32", "30", "5", "40", "30", "2", "16", "15", "1", "1"};

}  // namespace

// Dimensions: the factor D (1), taps per phase (1: N = D, the fewest
// coefficients the block takes), input rows (0 under multirate, D: one
// output row, 1: multirate frames of one row) and channels (0, 1),
// sample-based channels of one element;
// one rate and multirate under each schedule; double, single, fixed point,
// complex; fraction lengths of 2^31 - 1 and -2^31 for every role.
TEST(CodegenEdges, Decimator) {
    std::vector<EdgeCase> cases = {
        {"D = 1, one rate", {{2, "1"}}, {"{[1; 2], [3; 4]}"}, true, kSingle},
        {"D = 1, multirate option", {{2, "1"}, {3, "2"}}, {"{[1; 2], [3; 4]}"}, true, kEager},
        {"one tap per phase", {{1, "[0.5 0.25]"}}, {"{[1; 2; 3; 4], [5; 6; 7; 8]}"}, true, kSingle},
        {"one tap per phase, multirate, fixed point",
         {{1, "[0.5 0.25]"}, {3, "2"}},
         {"{fixed(1, 16, 12, [4096 1; 8192 -1]), fixed(1, 16, 12, [100 2; -100 3])}"},
         true,
         kDeadline},
        {"one output row", {}, {"{[1; 2], [3; 4], [5; 6]}"}, true, kSingle},
        {"one output row, fixed point",
         {},
         {"{fixed(1, 16, 12, [4096; 8192]), fixed(1, 16, 12, [-32768; 32767])}"},
         true,
         kSingle},
        {"no channels, one rate", {}, {"reshape([], [4 0])"}, true, kSingle},
        {"no channels, multirate", {{3, "2"}}, {"{reshape([], [4 0]), reshape([], [4 0])}"}, true, kEager},
        {"empty frames, multirate, single tasking", {{3, "2"}}, {"{[], []}"}, true, kSingle},
        {"no rows, two channels, multirate, fixed point",
         {{3, "2"}},
         {"{fixed(1, 16, 12, reshape([], [0 2])), fixed(1, 16, 12, reshape([], [0 2]))}"},
         true,
         kDeadline},
        {"frames of one row, multirate, initial condition per element",
         {{3, "2"}, {6, "[9 8]"}},
         {"{[1 2], [3 4], [5 6], [7 8]}"},
         true,
         kDeadline},
        {"one sample of one channel, multirate", {{3, "2"}, {6, "-1"}}, {"{5, 6, 7, 8}"}, false, kEager},
        {"one complex sample, single, D = 1, multirate option",
         {{2, "1"}, {3, "2"}},
         {"{single(complex(1, 2)), single(complex(3, -4))}"},
         false,
         kSingle},
    };
    const char* fixedColumn = "{fixed(1, 16, 12, [4096; 8192; -100; 7]), fixed(1, 16, 12, [-32768; 32767; 1; 0])}";
    cases.push_back({"fraction lengths at the ends of the 32-bit range",
                     {{15, "0"}, {17, kMaxFrac}, {18, "0"}, {20, kMinFrac}, {21, "0"}, {23, kMaxFrac}, {24, "0"},
                      {26, kMinFrac}},
                     {fixedColumn},
                     true,
                     kSingle});
    cases.push_back({"fraction lengths at the other ends, complex coefficients, multirate",
                     {{1, "complex([0.5 -0.25 0.75 0.125], [0 1 -1 0.5])"}, {3, "2"}, {15, "0"}, {17, kMinFrac},
                      {18, "0"}, {20, kMaxFrac}, {21, "0"}, {23, kMinFrac}, {24, "0"}, {26, kMaxFrac}, {27, "2"}},
                     {fixedColumn},
                     true,
                     kDeadline});
    expectEdgesMatch("decimblock", kDecimDefaults, cases);
}

// Dimensions: frame rows and channels (0, 1), one section (from the dialog
// or the ports), one scale value or one per section and the unity-scale
// setting, sample-based channels of one element; every structure; double,
// single, fixed point, complex; fraction lengths of 2^31 - 1 and -2^31 for
// every role.
TEST(CodegenEdges, Biquad) {
    const char* twoSections = "[1 0.5 0.25 1 -0.5 0.1; 2 0 1 1 0.2 0]";
    const char* fixedRow = "{fixed(1, 16, 12, [4096 8192]), fixed(1, 16, 12, [-4096 100])}";
    std::vector<EdgeCase> cases = {
        {"direct form I, one sample", {{1, "0"}}, {"{1, 2, 3}"}, false, kSingle},
        {"direct form I transposed, one sample", {{1, "1"}}, {"{1, 2, 3}"}, false, kSingle},
        {"direct form II, one sample", {{1, "2"}}, {"{1, 2, 3}"}, false, kSingle},
        {"direct form II transposed, one sample", {{1, "3"}}, {"{1, 2, 3}"}, false, kSingle},
        {"no rows, two channels", {}, {"reshape([], [0 2])"}, true, kSingle},
        {"no channels", {}, {"reshape([], [2 0])"}, true, kSingle},
        {"empty input, elements as channels", {{9, "2"}}, {"[]"}, false, kSingle},
        {"direct form II, fixed point, two sections, no channels",
         {{1, "2"}, {2, twoSections}, {3, "[1 0.5 1]"}, {9, "2"}},
         {"fixed(1, 16, 12, reshape([], [0 2]))"},
         false,
         kSingle},
        {"one scale value, unity-scale setting", {{3, "2"}, {4, "1"}}, {"{[1; 2], [3; 4]}"}, true, kSingle},
        {"direct form I, fixed point, one row", {{1, "0"}}, {fixedRow}, true, kSingle},
        {"direct form I transposed, fixed point, one row, two sections",
         {{1, "1"}, {2, twoSections}, {3, "[1 0.5 1]"}},
         {fixedRow},
         true,
         kSingle},
        {"one complex sample", {}, {"{complex(1, 2), complex(0, -1)}"}, true, kSingle},
        {"single, elements as channels, direct form II", {{1, "2"}, {9, "2"}}, {"{single([1 2]), single([3 4])}"},
         false, kSingle},
        {"one section from the ports, no scale-value port",
         {{0, "2"}, {1, "1"}, {5, "2"}},
         {"{[1 2; 3 4], [5 6; 7 8]}", "{[1; 0.5; 0.25], [2; 0; 1]}", "{[-0.5; 0.1], [0.2; 0]}"},
         false,
         kSingle},
    };
    // Every fraction length of the dialog at one end of the 32-bit range or
    // the other, alternating by role, under each structure (multiplicand and
    // denominator state: direct form I transposed).
    const int fracParams[] = {13, 14, 18, 20, 23, 24, 25, 26, 29, 32, 35, 38, 41};
    for (int structure = 0; structure < 4; ++structure) {
        for (int first = 0; first < 2; ++first) {
            Params p = {{1, std::to_string(structure)}, {2, twoSections}, {3, "[1 0.5 1]"}};
            int k = first;
            for (int index : fracParams) p[index] = k++ % 2 ? kMinFrac : kMaxFrac;
            cases.push_back({"fraction lengths at the ends of the 32-bit range", p, {fixedRow}, true, kSingle});
        }
    }
    expectEdgesMatch("cascadeblock", cascadeblock_test::kDefaults, cases);
}

namespace {

// A quarter turn of the image about its centre (zero-based, (row, column)),
// whole image, nearest neighbour, fill 0, output as large as the input.
const char* const kWarpDefaults[16] = {
    "1", "[0 1 0; -1 0 3]", "0", "0.1", "1", "1", "[1; 1; 4; 5]", "[1; 1; 1; 6; 6; 1]",
    "0", "1", "0", "1", "[1 1]", "[1 1]", "0", "0"};

const char* const kImage = "[1 2 3 4; 5 6 7 8; 9 10 11 12; 13 14 15 16]";
const char* const kProjective = "[0 1 0; -1 0 3; 0.01 0 1]";

}  // namespace

// Dimensions: output rows and columns (0, 1), image rows and columns (2,
// the least accepted), planes (0, 1, 3), region counts (0 and 1,
// rectangles and polygons from a variable-size port); every interpolation;
// affine, projective and approximated projective maps; double and single
// images.
TEST(CodegenEdges, GeometricTransform) {
    const std::string image = kImage;
    const std::vector<EdgeCase> cases = {
        {"no output rows, nearest", {{11, "2"}, {12, "[0 5]"}}, {image}, false, kSingle},
        {"no output rows, bilinear", {{9, "2"}, {11, "2"}, {12, "[0 5]"}}, {image}, false, kSingle},
        {"no output rows, bicubic, clipping flag", {{9, "3"}, {11, "2"}, {12, "[0 5]"}, {14, "1"}}, {image}, false,
         kSingle},
        {"no output rows, projective", {{1, kProjective}, {9, "2"}, {11, "2"}, {12, "[0 5]"}}, {image}, false,
         kSingle},
        {"no output rows, approximated projective",
         {{1, kProjective}, {2, "1"}, {9, "3"}, {11, "2"}, {12, "[0 5]"}},
         {image},
         false,
         kSingle},
        {"no output columns, rectangles", {{4, "2"}, {8, "1"}, {11, "2"}, {12, "[5 0]"}}, {image}, false, kSingle},
        {"no output pixels, clipping flag", {{11, "2"}, {12, "[0 0]"}, {14, "1"}}, {image}, false, kSingle},
        {"one output pixel, bilinear", {{9, "2"}, {11, "2"}, {12, "[1 1]"}}, {image}, false, kSingle},
        {"one output row, rectangles, region flag", {{4, "2"}, {8, "1"}, {11, "2"}, {12, "[1 5]"}}, {image},
         false, kSingle},
        {"one output column, polygons, bicubic", {{4, "3"}, {9, "3"}, {11, "2"}, {12, "[5 1]"}}, {image}, false,
         kSingle},
        {"2-by-2 image, bicubic", {{9, "3"}}, {"[1 2; 3 4]"}, false, kSingle},
        {"2-by-2 image of three planes, bilinear, one output row",
         {{9, "2"}, {11, "2"}, {12, "[1 5]"}, {13, "[0 0]"}},
         {"reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 2 3])"},
         false,
         kSingle},
        {"no planes, bilinear, rectangle, region flag",
         {{4, "2"}, {8, "1"}, {9, "2"}},
         {"reshape([], [4 4 0])"},
         false,
         kSingle},
        {"no planes, approximated projective, bicubic, polygon, clipping flag",
         {{1, kProjective}, {2, "1"}, {4, "3"}, {8, "1"}, {9, "3"}, {11, "2"}, {12, "[3 2]"}, {14, "1"}},
         {"reshape([], [4 4 0])"},
         false,
         kSingle},
        {"single image, one output pixel, projective", {{1, kProjective}, {11, "2"}, {12, "[1 1]"}},
         {"single(" + image + ")"}, false, kSingle},
        {"rectangles from a port, none in the second frame",
         {{4, "2"}, {5, "2"}, {8, "1"}, {9, "2"}, {14, "1"}},
         {"{" + image + ", " + image + ", " + image + "}", "{[1; 1; 2; 2], reshape([], [4 0]), [1 2; 1 2; 3 2; 3 2]}"},
         false,
         kSingle},
        {"a polygon from a port, none in the second frame, bicubic",
         {{4, "3"}, {5, "2"}, {8, "1"}, {9, "3"}, {14, "1"}},
         {"{" + image + ", " + image + ", " + image + "}", "{[1; 1; 1; 3; 3; 1], reshape([], [6 0]), [1; 1; 1; 3; 3; 1]}"},
         false,
         kSingle},
    };
    expectEdgesMatch("warpblock", kWarpDefaults, cases);
}
