// Generated code beside the simulation, through the engine: a test block
// that generates its code (tests/fixtures/codegen_block.cpp) at one rate and
// at two, under each schedule; a difference is found at its step and port;
// blockrun's --emit-c and --check-codegen.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "calvora_test.h"
#include "codegen_check.h"

namespace {

using host::sim::Block;
using host::sim::Signal;
using host::sim::Tasking;

std::vector<host::Array> dialog(double d, double gain, double ic, double wrong) {
    std::vector<host::Array> v;
    for (double x : {d, gain, ic, wrong}) v.emplace_back(vxCreateDoubleScalar(x));
    return v;
}

// Six frames of three values, of class double or single.
std::vector<Signal> frames(bool single) {
    std::vector<Signal> f;
    for (int k = 0; k < 6; ++k) {
        std::ostringstream text;
        text << (single ? "single(" : "") << "[" << 0.1 * k - 0.25 << " " << 1.0 / (k + 3) << " " << -3.5 * k << "]"
             << (single ? ")" : "");
        f.push_back(host::sim::parseSignalLiteral(text.str())[0]);
    }
    return f;
}

std::unique_ptr<Block> loadBlock(double d, Tasking tasking, bool single, double wrong = 0) {
    auto b = Block::load("codegenblock", CALVORA_TEST_MODULE_DIR);
    b->setDialogParams(dialog(d, 0.75, 10, wrong));
    b->setTasking(tasking);
    b->setInputFrames(0, frames(single));
    return b;
}

struct EngineCase {
    double d;
    Tasking tasking;
    bool single;
};

}  // namespace

class CodegenEngine : public ::testing::TestWithParam<EngineCase> {};

// Bound after the initial conditions, run after each output call of the
// schedule, the generated code gives the simulation's outputs bit for bit.
TEST_P(CodegenEngine, GeneratedCodeMatchesTheSimulation) {
    const EngineCase c = GetParam();
    auto b = loadBlock(c.d, c.tasking, c.single);
    ASSERT_TRUE(b->setup());
    host::codegen::SideBySide side(*b, "codegenblock");
    ASSERT_TRUE(b->step(12));
    b->flushPending();
    auto r = side.result();
    EXPECT_TRUE(r.match) << r.detail << "\n" << side.source();
    EXPECT_GE(r.steps, 12);
    EXPECT_EQ(side.source().find("if (tid =="), c.d > 1 ? side.source().find("if (tid ==") : std::string::npos);
    if (c.d > 1) {
        EXPECT_NE(side.source().find("ctx->special_sample_hit(ctx->env, tid, 1, 0)"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules, CodegenEngine,
                         ::testing::Values(EngineCase{1, Tasking::Single, false}, EngineCase{1, Tasking::Eager, true},
                                           EngineCase{3, Tasking::Single, false}, EngineCase{3, Tasking::Eager, false},
                                           EngineCase{3, Tasking::Deadline, true}));

// The first difference stops the comparison and names its step and port.
TEST(CodegenEngineCheck, FirstDifferenceIsReported) {
    auto b = loadBlock(1, Tasking::Single, false, 1);
    ASSERT_TRUE(b->setup());
    host::codegen::SideBySide side(*b, "codegenblock");
    ASSERT_TRUE(b->step(6));
    auto r = side.result();
    EXPECT_FALSE(r.match);
    EXPECT_EQ(r.step, 3);
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.detail.rfind("step3 out1 differs at element 1: simulation ", 0), 0u) << r.detail;
    EXPECT_EQ(r.steps, 3);
}

// Blocks checked together share one compiler run and one library, and each
// is compared on its own: schedules and data types mixed, one with a planted
// difference, which the others do not see. Two blocks of one name are
// refused before anything is compiled, and the refusal leaves the blocks
// already checked as they were.
TEST(CodegenEngineCheck, BlocksCheckedTogether) {
    std::vector<std::unique_ptr<Block>> blocks;
    blocks.push_back(loadBlock(3, Tasking::Deadline, true));
    blocks.push_back(loadBlock(1, Tasking::Single, false, 1));
    blocks.push_back(loadBlock(3, Tasking::Single, false));
    std::vector<std::pair<Block*, std::string>> named;
    for (size_t k = 0; k < blocks.size(); ++k) {
        ASSERT_TRUE(blocks[k]->setup());
        named.emplace_back(blocks[k].get(), "codegenblock" + std::to_string(k));
    }
    auto sides = host::codegen::SideBySide::together(named);
    ASSERT_EQ(sides.size(), 3u);
    for (auto& b : blocks) ASSERT_TRUE(b->step(6));
    for (auto& b : blocks) b->flushPending();
    for (size_t k : {0, 2}) {
        const auto r = sides[k]->result();
        EXPECT_TRUE(r.match) << k << ": " << r.detail << "\n" << sides[k]->source();
        EXPECT_GE(r.steps, 6);
    }
    EXPECT_FALSE(sides[1]->result().match);
    EXPECT_EQ(sides[1]->result().step, 3);
    EXPECT_NE(sides[2]->source().find("void codegenblock2_output(codegenblock2_ctx *ctx, int tid)"), std::string::npos);

    auto again = loadBlock(1, Tasking::Single, false);
    ASSERT_TRUE(again->setup());
    try {
        host::codegen::SideBySide::together({{again.get(), "twice"}, {blocks[0].get(), "twice"}});
        ADD_FAILURE() << "two blocks of one name compiled together";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:codegen:compile");
    }
    // The refused check leaves the first one running.
    const int64_t before = sides[0]->result().steps;
    ASSERT_TRUE(blocks[0]->step(3));
    EXPECT_GT(sides[0]->result().steps, before);
}

// The shape of a live block: ports, work vectors, run-time parameters and
// the fixed-point types registered with it.
TEST(CodegenEngineCheck, ShapeOfABlock) {
    auto b = loadBlock(3, Tasking::Eager, true);
    ASSERT_TRUE(b->setup());
    const int accum = b->typeId(host::sim::TypeSpec::fixedPoint(true, 40, 30));
    auto s = host::codegen::shapeOf(*b, "codegen block");
    ASSERT_EQ(s.fixedTypes.count(accum), 1u);
    EXPECT_EQ(s.fixedTypes[accum].wordLength, 40);
    EXPECT_EQ(s.fixedTypes[accum].fracLength, 30);
    EXPECT_EQ(s.name, "codegen_block");
    ASSERT_EQ(s.inputs.size(), 1u);
    EXPECT_EQ(s.inputs[0].dataType, 1);
    EXPECT_EQ(s.inputs[0].numel(), 3);
    ASSERT_EQ(s.outputs.size(), 2u);
    EXPECT_EQ(s.outputs[1].dataType, 0);
    ASSERT_EQ(s.dworks.size(), 3u);
    EXPECT_EQ(s.dworks[2].name, "Count");
    EXPECT_EQ(s.dworks[2].dataType, 6);
    ASSERT_EQ(s.rtps.size(), 2u);
    EXPECT_EQ(s.rtps[0].name, "GAIN");
    EXPECT_EQ(s.rtps[0].dataType, 1);
}

namespace {
calvora_test::ProgramOutput blockrun(const std::string& args) {
    return calvora_test::runProgram(std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_TEST_MODULE_DIR + " " + args);
}
}  // namespace

TEST(CodegenBlockrun, EmitAndCheck) {
    std::string file = std::string(CALVORA_BINARY_DIR) + "/tests/codegenblock_emitted.c";
    std::remove(file.c_str());
    auto r = blockrun("--check-codegen --emit-c " + file + " --tasking eager codegenblock 2 0.5 1 0 -- '{[1 2], [3 4], [5 6]}'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("step1 out1 = [0.5 1]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 15), "codegen: match\n") << r.out;
    std::ifstream in(file);
    std::stringstream c;
    c << in.rdbuf();
    EXPECT_NE(c.str().find("void codegenblock_output(codegenblock_ctx *ctx, int tid)"), std::string::npos) << c.str();
    std::remove(file.c_str());

    auto bad = blockrun("--check-codegen codegenblock 1 0.5 1 1 -- '{[1 2], [3 4], [5 6], [7 8]}'");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("codegen: step3 out1 differs at element 1: simulation 2.5, generated code 3.5\n"),
              std::string::npos)
        << bad.out;
    auto unwritable = blockrun("--emit-c /nonexistent/dir/x.c codegenblock 1 0.5 1 0 -- 1");
    EXPECT_EQ(unwritable.status, 2) << unwritable.out;
}
