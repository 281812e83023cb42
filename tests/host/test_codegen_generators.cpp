// Generators through constructCode: a facade generator with init and output
// functions, an outlined routine emitted once per name, a node-interface
// generator of a polyphase decimator, task sections, and the failures
// (exceptions, a missing code-generation object, open blocks, wide words).
#include <complex>
#include <sstream>
#include <stdexcept>

#include "codegen_test.h"

using namespace codegen_test;
using CG::CoreConstructionFacade;

namespace {

CG::Type* i32() { return CoreConstructionFacade::sint32T(); }

// Counts matches that may overlap, because each search resumes one character past the last match
// rather than past its end; for example, "aa" in "aaa" counts 2.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Splits on newlines with getline, so a final newline adds no empty element and back() is the last
// printed line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

// init: acc = IC (whole work vector), bias = GAIN broadcast, count = 0;
// output: acc[i] += in[i] * GAIN + bias[i]; out = acc; ++count.
TEST(CodegenGenerators, ToyGeneratorInitAndOutput) {
    // A block with three doubles in and out, three work vectors and two run-time parameters; the
    // generator below addresses them by index in the order listed here.
    BlockShape s;
    s.name = "toy";
    s.inputs = {data(kDouble, {3})};
    s.outputs = {data(kDouble, {3})};
    s.dworks = {data(kDouble, {3}, "acc"), data(kInt32, {1}, "count"), data(kDouble, {3}, "bias")};
    s.rtps = {data(kDouble, {3}, "IC"), data(kDouble, {1}, "GAIN")};
    auto b = build(
        s,
        [](LambdaGen& g) {
            F::NumRef in = g.getInputNumRef(0);
            F::NumRef out = g.getOutputNumRef(0);
            F::NumRef acc = g.getDWorkNumRef(0);
            F::NumRef bias = g.getDWorkNumRef(2);
            // The one-element work vector and the one-element parameter are made singleton
            // matrices so that they can be subscripted with [0] like the vectors.
            F::IdxRef count = F::toStaticSingletonMatrix(g.getDWorkIdxRef(1), 1);
            F::NumRef gain = F::toStaticSingletonMatrix(g.getParamNumRef(1), 1);
            g.append("Accumulate the scaled input.", FL);
            F::IdxRef i = g.localIdxVar(i32(), "i");
            // The bound of 3 matches the width of the input, output, acc and bias vectors.
            g.beginCFor(i = 0, i < 3, ++i, FL);
            // Because bias was set from GAIN in init, each step adds in[i] * GAIN + GAIN to the
            // accumulator.
            g.append(acc[i] += in[i] * gain[0] + bias[i], FL);
            g.endCFor(FL);
            // Whole-vector assignment copies all three accumulated values to the output after the
            // loop.
            g.append(out = acc, FL);
            g.append(++count[0], FL);
        },
        [](LambdaGen& g) {
            // Copies the whole IC parameter into acc, so the accumulator starts at IC.
            g.append(g.getDWorkNumRef(0) = g.getParamNumRef(0), FL);
            // Assigns the one-element GAIN to the three-element bias, broadcasting the single
            // value to each element.
            g.append(g.getDWorkNumRef(2) = g.getParamNumRef(1), FL);
            // Resets count in init, so the value planted before init must not survive.
            g.append(g.getDWorkIdxRef(1) = 0, FL);
        });
    std::vector<double> ic = {1, -2, 0.5}, gain = {0.25};
    put(b.gen->rtp(0), ic);
    put(b.gen->rtp(1), gain);
    // Stores 99 in count before init; the final count of 4 proves that init reset it to 0 rather
    // than leaving it to run on to 103.
    put(b.gen->dwork(1), std::vector<int32_t>{99});
    b.gen->init();
    std::vector<double> acc = ic;
    for (int step = 0; step < 4; ++step) {
        std::vector<double> in = {1.0 + step, 2.0 * step, -3.0};
        put(b.gen->input(0), in);
        b.gen->step(0);
        // The oracle mirrors the generated update with bias replaced by gain; at step 0, in = {1,
        // 0, -3} gives acc = {1.5, -1.75, 0}.
        for (int k = 0; k < 3; ++k) acc[k] += in[k] * gain[0] + gain[0];
        EXPECT_EQ(get<double>(b.gen->output(0)), acc) << "step " << step << "\n" << b.source;
    }
    EXPECT_EQ(get<int32_t>(b.gen->dwork(1))[0], 4);
    // The comment appended in the output function is printed indented by four spaces on its own
    // line.
    EXPECT_NE(b.source.find("    // Accumulate the scaled input.\n"), std::string::npos) << b.source;
    // The IR lists output before init and records only locals, comments and calls, not assignments
    // or loops.
    EXPECT_EQ(b.ir, "function output\nlocal i\ncomment Accumulate the scaled input.\nend\nfunction init\nend\n");
}

namespace {

// y[i] = x[i] * k for i < n, as the outlined routine "scale_D".
class ScaleGen : public DSPCG::LibGenerator {
public:
    explicit ScaleGen(const F& f) : LibGenerator(f) {}
    // Builds the routine body; the inputs are the routine's parameters, and y is written through
    // its pointer because the routine declares no outputs.
    void generate() override {
        NumRef x = getInputNumRef(0);
        NumRef y = getInputNumRef(1);
        IdxRef n = getInputIdxRef(2);
        NumRef k = getInputNumRef(3);
        append("Scale a vector.", FL);
        IdxRef i = localIdxVar(sint32T(), "i");
        // The loop bound is the run-time count n, so the routine works on any length the caller
        // passes.
        beginCFor(i = 0, i < n, ++i, FL);
        append(y[i] = x[i] * k, FL);
        endCFor(FL);
    }
    // The name depends on the element type's symbol, so two generators for the same type share one
    // routine name.
    std::string buildFcnName() override { return "scale_" + floatTypeSymbol(doubleT()); }
    unsigned getNumInputs() override { return 4; }
    // Parameters 0 and 1 are pointers to matrices of unknown static size, 2 is the int32 count and
    // 3 the double factor; other indices give null.
    CG::Type* getInputType(unsigned i) override {
        if (i < 2) return pointerT(staticUnknownMatrixT(doubleT()));
        return i == 2 ? sint32T() : i == 3 ? doubleT() : nullptr;
    }
    std::string getInputName(unsigned i) override {
        // Indexed without a bound check, so i must be below the four declared inputs.
        static const char* names[] = {"x", "y", "n", "k"};
        return names[i];
    }
    unsigned getNumOutputs() override { return 0; }
};

}  // namespace

TEST(CodegenGenerators, CallOutlineEmitsTheRoutineOncePerName) {
    BlockShape s;
    s.inputs = {data(kDouble, {4}), data(kDouble, {2})};
    s.outputs = {data(kDouble, {4}), data(kDouble, {2})};
    auto b = build(s, [](LambdaGen& g) {
        // The block's local i is set to 5 and later added to the output; the routine declares its
        // own i, and the two must not be merged.
        F::IdxRef i = g.localIdxVar(i32(), "i");  // the routine's own "i" stays apart
        g.append(i = 5, FL);
        {
            ScaleGen gen(g);
            g.append(gen.callOutline(g.addressOf(g.getInputNumRef(0)), g.addressOf(g.getOutputNumRef(0)),
                                     g.idxConst(4), g.numConst(2.0, g.doubleT())),
                     FL);
        }
        ScaleGen again(g);
        g.append(again.callOutline(g.addressOf(g.getInputNumRef(1)), g.addressOf(g.getOutputNumRef(1)),
                                   g.idxConst(2), g.numConst(0.5, g.doubleT())),
                 FL);
        g.append(g.getOutputNumRef(1)[1] += i, FL);
    });
    // The routine is defined exactly once although it is called twice.
    EXPECT_EQ(count(b.source, "static void scale_D("), 1u) << b.source;
    // Three occurrences: the single definition and the two call sites.
    EXPECT_EQ(count(b.source, "scale_D("), 3u) << b.source;
    // The outlined routine appears in the IR as its own function, after the block's output
    // function and before init.
    EXPECT_EQ(b.ir,
              "function output\nlocal i\ncall scale_D\ncall scale_D\nend\n"
              "function scale_D\nlocal i\ncomment Scale a vector.\nend\nfunction init\nend\n");
    put(b.gen->input(0), std::vector<double>{1, 2, 3, 4});
    put(b.gen->input(1), std::vector<double>{8, 16});
    b.gen->step(0);
    // Input 0 scaled by 2 over four elements.
    EXPECT_EQ(get<double>(b.gen->output(0)), (std::vector<double>{2, 4, 6, 8})) << b.source;
    // {8, 16} scaled by 0.5 gives {4, 8}; the outer i (5) is then added to element 1, giving 13.
    EXPECT_EQ(get<double>(b.gen->output(1)), (std::vector<double>{4, 13})) << b.source;
}

// The block's functions read every buffer they name into a restrict-
// qualified local; a routine's pointer parameters are restrict-qualified
// only when every call passes them distinct buffers: scaling a buffer onto
// itself, one element down, must read each element before it is changed.
TEST(CodegenGenerators, RestrictOnlyWhereBuffersAreDistinct) {
    struct Case {
        const char* what;
        bool inPlace;
        std::vector<double> out;
    };
    // In place, out first holds {1, 2, 3, 4}; scaling x = &out[1] into y = &out[0] for three
    // elements writes 2*2, 3*2, 4*2 and leaves out[3] at 4.
    const Case cases[] = {{"distinct buffers", false, {2, 4, 6, 8}}, {"one buffer, overlapping", true, {4, 6, 8, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockShape s;
        s.inputs = {data(kDouble, {4})};
        s.outputs = {data(kDouble, {4})};
        // Copied into a plain bool so that the lambda captures it by value.
        const bool inPlace = c.inPlace;
        auto b = build(s, [inPlace](LambdaGen& g) {
            F::NumRef in = g.getInputNumRef(0);
            F::NumRef out = g.getOutputNumRef(0);
            ScaleGen gen(g);
            if (inPlace) {
                F::IdxRef i = g.localIdxVar(i32(), "i");
                g.beginCFor(i = 0, i < 4, ++i, FL);
                g.append(out[i] = in[i], FL);
                g.endCFor(FL);
                // y[i] is out[i] and x[i] is out[i + 1], so each write lands on an element the
                // loop has already read; reordering the reads past the writes would give a
                // different result.
                g.append(gen.callOutline(g.addressOf(out[1]), g.addressOf(out[0]), g.idxConst(3),
                                         g.numConst(2.0, g.doubleT())),
                         FL);
            } else {
                g.append(gen.callOutline(g.addressOf(in), g.addressOf(out), g.idxConst(4), g.numConst(2.0, g.doubleT())),
                         FL);
            }
        });
        // In both cases the block reads its output through a restrict-qualified local copied from
        // the context.
        EXPECT_NE(b.source.find("    double *restrict out0 = ctx->out0;\n"), std::string::npos) << b.source;
        // No subscript goes through the context pointer directly.
        EXPECT_EQ(b.source.find("ctx->out0["), std::string::npos) << b.source;
        // The restrict-qualified signature must appear exactly when the buffers are distinct.
        EXPECT_EQ(b.source.find("static void scale_D(double *restrict x, double *restrict y, int32_t n, double k)") !=
                      std::string::npos,
                  !inPlace)
            << b.source;
        put(b.gen->input(0), std::vector<double>{1, 2, 3, 4});
        b.gen->step(0);
        EXPECT_EQ(get<double>(b.gen->output(0)), c.out) << b.source;
    }
}

// Subscripts that add or subtract 32-bit indices are printed in pointer-
// sized arithmetic; they must address the element of the exact sum, also
// when the operands are near the ends of the 32-bit range, and keep their
// grouping when a sum stands on either side of a difference. The oracle is
// the sum in 64-bit arithmetic.
TEST(CodegenGenerators, SubscriptSumsAddressTheExactElement) {
    struct Case {
        const char* what;
        std::vector<int32_t> ops;
    };
    // Expected addresses. Small operands give 3, 4, 3, 4. Operands near the ends give 7, 6, 2 and
    // 3, the last being -1 - (2147482995 - 2147482999). Negative operands give 6, 5, 5, 3.
    const Case cases[] = {
        {"small operands", {1, 2, 5, 1, 2, 2, 1, -5}},
        {"operands near the ends of the range",
         {2147483647, -2147483640, -2147483642, INT32_MIN, 2147483000, -2147482999, -1, 2147482995}},
        {"negative operands", {-3, 9, -4, -9, -2, 9, 2, -10}},
    };
    BlockShape s;
    s.inputs = {data(kDouble, {8})};
    s.outputs = {data(kDouble, {4})};
    // The indices come from a work vector, so they are unknown when the code is built and must be
    // computed at run time.
    s.dworks = {data(kInt32, {8}, "ops")};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef o = g.getDWorkIdxRef(0);
        F::NumRef in = g.getInputNumRef(0);
        F::NumRef out = g.getOutputNumRef(0);
        g.append(out[0] = in[o[0] + o[1]], FL);
        g.append(out[1] = in[o[2] - o[3]], FL);
        g.append(out[2] = in[o[4] + o[5] - o[6]], FL);
        // The parentheses group a sum on the right of a difference; dropping them would subtract
        // o[7] and add o[5].
        g.append(out[3] = in[o[6] - (o[7] + o[5])], FL);
    });
    // The cast on the first operand makes the whole sum be computed at pointer width.
    EXPECT_NE(b.source.find("in0[(ptrdiff_t)ops[0] + ops[1]]"), std::string::npos) << b.source;
    // The grouping of the sum on the right of the difference survives printing.
    EXPECT_NE(b.source.find("in0[(ptrdiff_t)ops[6] - (ops[7] + ops[5])]"), std::string::npos) << b.source;
    std::vector<double> in(8);
    // Each input element holds a distinct value, 10.5 + k, so the output shows which index was
    // read.
    for (int k = 0; k < 8; ++k) in[size_t(k)] = 10.5 + k;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The oracle widens each operand to 64 bits, so its sums are exact.
        std::vector<int64_t> o(c.ops.begin(), c.ops.end());
        const int64_t at[] = {o[0] + o[1], o[2] - o[3], o[4] + o[5] - o[6], o[6] - (o[7] + o[5])};
        std::vector<double> want;
        for (int64_t i : at) {
            // Stops the case if its operands would address outside the eight inputs, where the
            // comparison would mean nothing.
            ASSERT_TRUE(i >= 0 && i < 8) << i;
            want.push_back(in[size_t(i)]);
        }
        put(b.gen->input(0), in);
        put(b.gen->dwork(0), c.ops);
        b.gen->step(0);
        EXPECT_EQ(get<double>(b.gen->output(0)), want) << b.source;
    }
}

namespace {

// y[0] = x[0] for a routine that also takes a count it never reads.
class FirstGen : public DSPCG::LibGenerator {
public:
    explicit FirstGen(const F& f) : LibGenerator(f) {}
    // Reads and writes only element 0; parameter n is declared but never read, so the printer must
    // cast it to void.
    void generate() override { append(getInputNumRef(1)[0] = getInputNumRef(0)[0], FL); }
    std::string buildFcnName() override { return "first_D"; }
    unsigned getNumInputs() override { return 3; }
    CG::Type* getInputType(unsigned i) override {
        // Parameters 0 and 1 are pointers to matrices of unknown size, parameter 2 an int32 count;
        // other indices give null.
        return i < 2 ? pointerT(staticUnknownMatrixT(doubleT())) : i == 2 ? sint32T() : nullptr;
    }
    std::string getInputName(unsigned i) override {
        static const char* names[] = {"x", "y", "n"};
        return names[i];
    }
    unsigned getNumOutputs() override { return 0; }
};

}  // namespace

// The printer declares what the printed code names and casts to void what
// it never reads, so that the file compiles under -Wall -Wextra -Werror
// (the harness's flags): a whole-matrix assignment of one element prints no
// loop and no counter, one of no elements prints nothing, a local only
// incremented or only set is cast to void, and so are the task id of code
// without task sections, the context of an empty function and a routine's
// unused parameter.
TEST(CodegenGenerators, DeclarationsFollowThePrintedCode) {
    BlockShape s;
    s.name = "decl";
    s.inputs = {data(kDouble, {1})};
    s.outputs = {data(kDouble, {1}), data(kDouble, {1})};
    // "none" has zero elements, so an assignment to the whole of it must print nothing at all.
    s.dworks = {data(kDouble, {1}, "one"), data(kDouble, {0}, "none")};
    s.rtps = {data(kDouble, {1}, "GAIN")};
    auto b = build(
        s,
        [](LambdaGen& g) {
            F::IdxRef set = g.localIdxVar(i32(), "set");
            F::IdxRef bumped = g.localIdxVar(i32(), "bumped");
            // Declared but never used, so it must not be printed.
            g.localIdxVar(i32(), "never");
            g.append(set = 5, FL);
            g.append(++bumped, FL);
            // A whole-matrix copy of one element, which must print without a loop or an "el"
            // counter.
            g.append(g.getDWorkNumRefAsMatrix(0) = g.getParamNumRefAsMatrix(0), FL);
            // Assigns to the zero-element work vector, so this statement disappears and ctx->none
            // is never named.
            g.append(g.getDWorkNumRefAsMatrix(1) = g.getInputNumRef(0)[0], FL);
            g.append(g.getOutputNumRefAsMatrix(0) = g.getDWorkNumRefAsMatrix(0), FL);
            FirstGen gen(g);
            g.append(gen.callOutline(g.addressOf(g.getInputNumRefAsMatrix(0)),
                                     g.addressOf(g.getOutputNumRefAsMatrix(1)), g.idxConst(1)),
                     FL);
        },
        nullptr);
    EXPECT_EQ(b.source.find(" el = "), std::string::npos) << b.source;
    EXPECT_EQ(b.source.find(" never = "), std::string::npos) << b.source;
    EXPECT_EQ(b.source.find("ctx->none"), std::string::npos) << b.source;
    // Each unused name gets exactly one void cast: the set-only and increment-only locals, the
    // task id of code without task sections, the routine's n and the empty init's context.
    for (const char* line : {"    (void)set;", "    (void)bumped;", "    (void)tid;", "    (void)n;", "    (void)ctx;"})
        EXPECT_EQ(count(b.source, line), 1u) << line << "\n" << b.source;
    put(b.gen->input(0), std::vector<double>{-3});
    put(b.gen->rtp(0), std::vector<double>{0.75});
    b.gen->init();
    b.gen->step(0);
    // Output 0 receives work vector "one", which holds GAIN (0.75).
    EXPECT_EQ(get<double>(b.gen->output(0)), std::vector<double>{0.75}) << b.source;
    // Output 1 receives the first input element through the outlined routine.
    EXPECT_EQ(get<double>(b.gen->output(1)), std::vector<double>{-3}) << b.source;
}

namespace {

// A polyphase FIR decimator in the tap-delay form, frame based and single
// rate, built through the node interface the way a decimation block's
// generator builds it. Work vectors: 0 PhaseIdx, 1 OutIdx, 2 OutBuff,
// 3 Sums, 4 CoeffIdx, 5 StatesBuff, 6 TapDelayIndex, 7 wrtBufIdx,
// 8 readBufIdx; run-time parameters 0 FILT, 1 IC.
class FirDnGen : public DSPCGCtx {
public:
    // Derives the output frame size as inFrameSize / D and the taps per phase L as N / D; both
    // divisions truncate, so the cases below use multiples of D.
    FirDnGen(void* qgwBlk, int D, int N, int numChans, int inFrameSize, bool complex, int accId, int prodId)
        : DSPCGCtx(qgwBlk, FXP_ROUNDING_FLOOR, FXP_OVERFLOW_MODE_SATURATE),
          D_(D), N_(N), numChans_(numChans), inFrameSize_(inFrameSize), outFrameSize_(inFrameSize / D),
          L_(N / D) {
        // The accumulator type follows the signal's complexity; the product type is always real.
        accType_ = _qgwBlk->cgTypeOf(accId, 1, complex);
        prodType_ = _qgwBlk->cgTypeOf(prodId, 1, false);
    }
    void setCodeGenFlags() override {
        codeGenFlags[3] = true;
        codeGenFlags[2] = true;
    }
    void output() override {
        // The input section writes finished sums into one half of OutBuff before the output
        // section copies a half out, so the two must run in this order.
        genInputCode();
        genOutputCode();
    }
    void initialize() override {
        QGWCG::QGWCGBlock* blk = _qgwBlk;
        int v = 0;
        // With v = 0 the tap index starts at 0, the phase at D - 1 and the coefficient index at N
        // - L; for D = 3 and N = 12, the phase is 2 and the coefficient index 8.
        blk->initDWork(6, getConst<int>(v));
        // Starting at phase D - 1 makes the very first input sample complete a phase period, so
        // output 0 uses sample 0 with the last coefficient phase.
        blk->initDWork(0, getConst<int>((D_ - 1 + v) % D_));
        blk->initDWork(4, getConst<int>(((N_ - L_) + v * L_) % N_));
        blk->initDWork(1, getConst<int>(0));
        blk->initDWork(2, getConst<int>(0));
        blk->initDWork(3, getConst<int>(0));
        blk->initDWork(5, getConst<int>(0));
        blk->initDWork(8, blk->typedConst(0, 1.0, 8));
        blk->initDWork(7, blk->typedConst(0, 1.0, 8));
        int w = numChans_ * outFrameSize_;
        CG_Obj* ic = blk->paramValue(1);
        // If the IC parameter is a variable, it is dereferenced so that its value is assigned
        // rather than the variable object.
        if (cg_var(ic)) ic = deref(ic);
        CG::Var* outBuff = blk->dworkVar(2);
        // IC fills the upper half of the double buffer, indices w to 2w - 1; a non-matrix buffer
        // is assigned whole.
        CG_Obj* target =
            isMatrix(outBuff) ? static_cast<CG_Obj*>(append(QGWCG::OP_SUBSCRIPT, outBuff, matrixVector(w, 1, 2 * w - 1)))
                              : outBuff;
        append(QGWCG::OP_ASSIGN, target, ic);
    }

private:
    CG::Var* local(const char* name) { return _qgwBlk->localVar(name, 6, 1); }

    // For each channel, pushes every input sample into that channel's circular state buffer of N
    // entries, accumulates L taps into the channel's running sum, and every D samples moves the
    // sum into the write half of OutBuff.
    void genInputCode() {
        QGWCG::QGWCGBlock* blk = _qgwBlk;
        CG::Var* input = blk->inputVar(0);
        CG::Var* states = blk->dworkVar(5);
        CG::Var* outBuff = blk->dworkVar(2);
        CG::Var* sums = blk->dworkVar(3);
        CG::Var* coeffs = blk->paramVar(0);
        CG::Var* cffIdx = local("cffIdx");
        CG::Var* phaseIdx = local("phaseIdx");
        CG::Var* outIdx = local("outIdx");
        CG::Var* curTapIdx = local("curTapIdx");
        CG::Var* curBuf = local("curBuf");
        CG::Var* k = local("k");
        CG::Var* inputIdx = local("inputIdx");
        CG::Var* acc = blk->localVarOfType("acc", accType_, 1);
        CG::Var* prod = blk->localVarOfType("prod", prodType_, 1);
        // inputIdx is not reset per channel; the input is laid out channel after channel, so it
        // runs straight through all numChans * inFrameSize samples.
        blk->assignStmt(inputIdx, getConst<int>(0));
        blk->forBegin(k, getConst<int>(numChans_), QGWCG::OP_LOOP_TEST);
        CG::Var* s2 = local("s2");
        CG::Var* s1 = local("s1");
        // s2 is the channel's base in one half of OutBuff and s1 its base in the state buffer.
        blk->assignStmt(s2, append("*", deref(k), getConst<int>(outFrameSize_)));
        blk->assignStmt(s1, append("*", deref(k), getConst<int>(N_)));
        // The counters are reloaded from the work vectors for every channel, so each channel
        // starts from the same saved state; the values saved after the loop come from the last
        // channel.
        blk->assignStmt(curBuf, blk->dworkValue(7));
        blk->assignStmt(phaseIdx, blk->dworkValue(0));
        blk->assignStmt(curTapIdx, blk->dworkValue(6));
        blk->assignStmt(outIdx, blk->dworkValue(1));
        blk->assignStmt(cffIdx, blk->dworkValue(4));
        CG::Var* i = local("i");
        blk->forBegin(i, getConst<int>(inFrameSize_), QGWCG::OP_LOOP_TEST);
        CG::Var* tapIdx = local("tapIdx");
        // The newest sample goes to the channel's current tap slot.
        blk->assignStmt(tapIdx, append("+", deref(s1), deref(curTapIdx)));
        castAssign(states, tapIdx, getIndexedVar(input, inputIdx));
        increment(inputIdx, 1);
        CG::Var* j = local("j");
        blk->forBegin(j, getConst<int>(L_), QGWCG::OP_LOOP_TEST);
        // multiply takes acc and prod only for their types; the product is then converted to the
        // accumulator type and added to Sums[k] under the configured rounding and overflow modes.
        CG::Node* p = multiply(acc, prod, states, coeffs, tapIdx, cffIdx);
        CG::Node* c2 = blk->convertNode(QGWCG::OP_CONVERT, 0, p, accType_, cg_obj_type(p), roundingMode, overflowMode);
        CG::Node* sk = getIndexedVar(sums, k);
        CG::Node* c1 = blk->convertNode(QGWCG::OP_CONVERT, 0, sk, accType_, cg_obj_type(sk), roundingMode, overflowMode);
        CG::Node* t = blk->binaryNode(QGWCG::OP_ADD, 0, c1, c2, accType_, accType_, accType_, roundingMode,
                                      overflowMode);
        castAssign(sums, k, t);
        // Coefficients are consumed consecutively across the phases of one period, so phase p uses
        // h[p L + j].
        increment(cffIdx, 1);
        // Each tap steps back D samples; a step below the channel's base wraps by N, keeping the
        // index inside the channel's circular buffer.
        blk->assignStmt(tapIdx, append("-", deref(tapIdx), getConst<int>(D_)));
        blk->ifBegin(append("<", deref(tapIdx), deref(s1)));
        increment(tapIdx, N_);
        blk->ifEnd();
        blk->forEnd(j, 1);
        increment(curTapIdx, 1);
        // The tap slot wraps at N, so the buffer always holds the last N samples.
        blk->ifBegin(append(">=", deref(curTapIdx), getConst<int>(N_)));
        blk->assignStmt(curTapIdx, getConst<int>(0));
        blk->ifEnd();
        increment(phaseIdx, 1);
        // After D samples one output is complete.
        blk->ifBegin(append(">=", deref(phaseIdx), getConst<int>(D_)));
        CG::Var* outputIdx = local("outputIdx");
        blk->assignStmt(outputIdx, append("+", deref(s2), deref(outIdx)));
        // A nonzero curBuf selects the upper half of OutBuff, at an offset of w.
        blk->ifBegin(append(">", deref(curBuf), getConst<int>(0)));
        increment(outputIdx, numChans_ * outFrameSize_);
        blk->ifEnd();
        castAssign(outBuff, outputIdx, getIndexedVar(sums, k));
        // The sum is cleared after being stored, so each output starts from zero.
        castAssign(sums, k, getConst<int>(0));
        increment(outIdx, 1);
        // After a full output frame the write index wraps and the write half flips.
        blk->ifBegin(append(">=", deref(outIdx), getConst<int>(outFrameSize_)));
        blk->assignStmt(outIdx, getConst<int>(0));
        blk->assignStmt(curBuf, blk->operatorNode(QGWCG::OP_NOT, curBuf, curBuf, nullptr, nullptr));
        blk->ifEnd();
        // Phase and coefficient index restart for the next period.
        blk->assignStmt(phaseIdx, getConst<int>(0));
        blk->assignStmt(cffIdx, getConst<int>(0));
        blk->ifEnd();
        blk->forEnd(i, 1);
        blk->forEnd(k, 1);
        // Saves the counters so that the next step continues the filter where this one stopped.
        blk->setDWork(4, cffIdx);
        blk->setDWork(0, phaseIdx);
        blk->setDWork(6, curTapIdx);
        blk->setDWork(1, outIdx);
        blk->setDWork(7, curBuf);
    }

    void genOutputCode() {
        QGWCG::QGWCGBlock* blk = _qgwBlk;
        int w = numChans_ * outFrameSize_;
        CG::Var* outBuff = blk->dworkVar(2);
        CG::Var* out = blk->outputVar(0);
        // Copies one half of OutBuff to the output, converting to the output's type; a non-matrix
        // buffer is read whole.
        auto readOut = [&](CG::Const* half) {
            CG_Obj* src = isMatrix(outBuff) ? static_cast<CG_Obj*>(append(QGWCG::OP_SUBSCRIPT, outBuff, half)) : outBuff;
            CG::Node* r = deref(src);
            CG::Node* c = blk->convertNode(QGWCG::OP_CONVERT, 0, r, cg_var_type(out), cg_obj_type(r), roundingMode,
                                           overflowMode);
            blk->assignStmt(out, c);
        };
        // A read index of 1 selects the upper half, otherwise the lower.
        blk->ifBegin(append("==", blk->dworkValue(8), getConst<int>(1)));
        readOut(matrixVector(w, 1, 2 * w - 1));
        blk->elseBegin();
        readOut(matrixVector(0, 1, w - 1));
        blk->ifEnd();
        // The read half flips after each step.
        blk->assignStmt(blk->dworkVar(8),
                        blk->operatorNode(QGWCG::OP_NOT, blk->dworkValue(8), blk->dworkValue(8), nullptr, nullptr));
    }

    // outFrameSize_ and L_ are derived in the constructor from the other four values.
    int D_, N_, numChans_, inFrameSize_, outFrameSize_, L_;
    CG::Type* accType_;
    CG::Type* prodType_;
};

struct DecimCase {
    int D, N, numChans, inFrame;
    bool complex;
    bool fixedPoint;  // Q15 signals and coefficients, products Q30 in 32 bits, sums Q30 in 40 bits
};

// Fixed-point values of the test: sign-extended stored integers.
int64_t saturateBits(int64_t v, int bits) {
    int64_t hi = (int64_t(1) << (bits - 1)) - 1;
    return v > hi ? hi : v < -hi - 1 ? -hi - 1 : v;
}

}  // namespace

class CodegenDecimator : public ::testing::TestWithParam<DecimCase> {};

// Output frame m of channel c: y[m] = sum over p < D, j < L of
// h[p L + j] x[m D - (D - 1) + p - j D], x zero before the start; each
// product (re re - im im, re im + im re) added to the running sum. In fixed
// point every product is exact, each partial difference, sum and running sum
// saturates to 40 bits, and the output rounds down to Q15 and saturates.
TEST_P(CodegenDecimator, NodeInterfaceGeneratorMatchesTheFilter) {
    using C = std::complex<double>;
    const DecimCase tc = GetParam();
    // For D = 3, N = 12, two channels and frames of 6: L = 4, outFrame = 2 and w = 4.
    const int L = tc.N / tc.D, outFrame = tc.inFrame / tc.D, w = tc.numChans * outFrame;
    // In fixed point, signals use type 20 (Q15 in 16 bits), sums use 22 (Q30 in 40 bits) and
    // products use 21 (Q30 in 32 bits).
    const int E = tc.fixedPoint ? 20 : kDouble, A = tc.fixedPoint ? 22 : kDouble, P = tc.fixedPoint ? 21 : kDouble;
    BlockShape s;
    s.name = "firdn";
    s.fixedTypes = {{20, {true, 16, 15}}, {21, {true, 32, 30}}, {22, {true, 40, 30}}};
    s.inputs = {data(E, {tc.inFrame, tc.numChans}, "", tc.complex)};
    s.outputs = {data(E, {outFrame, tc.numChans}, "", tc.complex)};
    // OutBuff holds two halves of w elements each; StatesBuff holds N past samples per channel.
    s.dworks = {data(kInt32, {1}, "PhaseIdx"),          data(kInt32, {1}, "OutIdx"),
                data(E, {2 * w}, "OutBuff", tc.complex), data(A, {tc.numChans}, "Sums", tc.complex),
                data(kInt32, {1}, "CoeffIdx"),          data(E, {tc.numChans * tc.N}, "StatesBuff", tc.complex),
                data(kInt32, {1}, "TapDelayIndex"),     data(kBool, {1}, "wrtBufIdx"),
                data(kBool, {1}, "readBufIdx")};
    s.rtps = {data(E, {tc.N}, "FILT", tc.complex), data(E, {w}, "IC", tc.complex)};

    host::codegen::CodegenPass pass(s);
    {
        // The generator lives only while it builds code; the source is printed after it is
        // destroyed.
        FirDnGen gen(pass.qgwBlk(), tc.D, tc.N, tc.numChans, tc.inFrame, tc.complex, A, P);
        gen.constructCode();
    }
    std::string source = pass.cSource();
    host::codegen::GeneratedBlock gen(s, source);

    // Values as complex doubles; in fixed point they hold the stored integers.
    auto encode = [&](std::vector<uint8_t>& buf, const std::vector<C>& v) {
        if (tc.fixedPoint) {
            std::vector<int16_t> q;
            for (auto z : v) {
                // Fixed-point values are stored as int16, with the imaginary part interleaved
                // after the real part when complex.
                q.push_back(static_cast<int16_t>(z.real()));
                if (tc.complex) q.push_back(static_cast<int16_t>(z.imag()));
            }
            put(buf, q);
        } else if (tc.complex) {
            put(buf, v);
        } else {
            std::vector<double> re;
            for (auto z : v) re.push_back(z.real());
            put(buf, re);
        }
    };
    auto decode = [&](const std::vector<uint8_t>& buf) {
        std::vector<C> v;
        if (tc.fixedPoint) {
            auto q = get<int16_t>(buf);
            for (size_t k = 0; k < q.size(); k += tc.complex ? 2 : 1) v.emplace_back(q[k], tc.complex ? q[k + 1] : 0);
        } else if (tc.complex) {
            v = get<C>(buf);
        } else {
            for (double d : get<double>(buf)) v.emplace_back(d, 0.0);
        }
        return v;
    };
    auto value = [&](double re, double im) {
        // In fixed point, values are scaled by 29000 and floored, so magnitudes up to 1 fit in 16
        // bits.
        return tc.fixedPoint ? C(std::floor(re * 29000), std::floor(im * 29000)) : C(re, im);
    };

    std::vector<C> h(tc.N);
    for (int k = 0; k < tc.N; ++k) h[k] = value(std::sin(1.3 * k + 0.2) * 0.95, tc.complex ? 0.3 * std::cos(k) : 0.0);
    encode(gen.rtp(0), h);
    // Every initial-condition element gets the same value.
    encode(gen.rtp(1), std::vector<C>(w, value(-0.7, 0.0)));
    gen.init();

    const int steps = 4;
    int saturated = 0;
    std::vector<std::vector<C>> x(tc.numChans);
    for (int step = 0; step < steps; ++step) {
        std::vector<C> frame(tc.inFrame * tc.numChans);
        for (int c = 0; c < tc.numChans; ++c)
            for (int i = 0; i < tc.inFrame; ++i) {
                int n = step * tc.inFrame + i;
                C v = value(std::sin(0.7 * n + c) * 0.9 + 0.05 * c, tc.complex ? std::cos(0.3 * n - c) * 0.9 : 0.0);
                // Channel c occupies inFrame consecutive entries, matching the order in which the
                // generated code advances inputIdx.
                frame[c * tc.inFrame + i] = v;
                x[c].push_back(v);
            }
        encode(gen.input(0), frame);
        gen.step(0);
        std::vector<C> y = decode(gen.output(0));
        for (int c = 0; c < tc.numChans; ++c)
            for (int r = 0; r < outFrame; ++r) {
                int m = step * outFrame + r;
                C sum = 0;
                int64_t accRe = 0, accIm = 0;
                // The simulation's order: per input sample of the period, its taps.
                for (int p = 0; p < tc.D; ++p)
                    for (int j = 0; j < L; ++j) {
                        // Sample index of tap j in phase p; for D = 3, m = 1, p = 0, j = 0 it is
                        // 1.
                        int n = m * tc.D - (tc.D - 1) + p - j * tc.D;
                        // Samples before the start count as zero and are skipped.
                        if (n < 0) continue;
                        C a = x[c][n], b = h[p * L + j];
                        if (tc.fixedPoint) {
                            int64_t ar = int64_t(a.real()), ai = int64_t(a.imag()), br = int64_t(b.real()),
                                    bi = int64_t(b.imag());
                            // Each product of two Q15 values is an exact Q30; the difference and
                            // the running sum saturate to 40 bits, as the generated conversions
                            // do.
                            accRe = saturateBits(accRe + saturateBits(ar * br - ai * bi, 40), 40);
                            accIm = saturateBits(accIm + saturateBits(ar * bi + ai * br, 40), 40);
                        } else {
                            sum = C(sum.real() + (a.real() * b.real() - a.imag() * b.imag()),
                                    sum.imag() + (a.real() * b.imag() + a.imag() * b.real()));
                        }
                    }
                if (tc.fixedPoint)
                    sum = C(double(saturateBits(accRe >> 15, 16)), double(saturateBits(accIm >> 15, 16)));
                C got = y[c * outFrame + r];
                // Counts outputs that reached the 16-bit limit, so the fixed-point cases prove
                // they exercise saturation.
                saturated += std::fabs(sum.real()) >= 32767 || std::fabs(sum.imag()) >= 32767;
                // Compares bit patterns, not approximate values, since both sides follow the same
                // order of operations.
                EXPECT_TRUE(sameBits(got.real(), sum.real()) && sameBits(got.imag(), sum.imag()))
                    << "step " << step << " channel " << c << " row " << r << ": " << got << " vs " << sum;
            }
    }
    if (tc.fixedPoint) {
        EXPECT_GT(saturated, 0) << "the outputs never saturate";
    }
    // Prints the source once for the whole test instead of once per mismatched element.
    if (HasFailure()) ADD_FAILURE() << source;
    // The generated code keeps the generator's names; "acc" and "prod" only
    // give multiply its types and are not declared.
    for (const char* name : {"cffIdx", "phaseIdx", "curTapIdx", "tapIdx", "outputIdx", " OutBuff[", " Sums["})
        EXPECT_NE(source.find(name), std::string::npos) << name;
    EXPECT_EQ(source.find(" acc ="), std::string::npos) << source;
}

// The cases include a D = 1 case with three channels, and a fixed-point twin of a real and of a
// complex case.
INSTANTIATE_TEST_SUITE_P(Cases, CodegenDecimator,
                         ::testing::Values(DecimCase{3, 12, 2, 6, false, false}, DecimCase{2, 6, 1, 4, true, false},
                                           DecimCase{1, 4, 3, 2, false, false}, DecimCase{3, 12, 2, 6, false, true},
                                           DecimCase{2, 6, 1, 4, true, true}));

// Task sections run only for their task; a sample-hit test asks the
// harness's scheduler.
TEST(CodegenGenerators, TaskSectionsAndSampleHits) {
    BlockShape s;
    s.dworks = {data(kInt32, {3}, "hits")};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef hits = g.getDWorkIdxRef(0);
        // Outside any task section, this runs on every step call, both tid 0 and tid 1: 6 ticks
        // times 2 calls gives 12.
        g.append(hits[0] += 1, FL);
        g.startCodeForTID(1, FL);
        g.append(hits[1] += 1, FL);
        // The sample-hit node is asked of the harness's scheduler at run time through the callback
        // below.
        F::IdxVal hit(g._qgwBlk->specialSampleHit(2, 1), &g);
        g.beginIf(hit, FL);
        g.append(hits[2] += 1, FL);
        g.endIf(FL);
        g.endCodeForTID(1, FL);
    });
    // Task 2 hits every third tick, task 1 every tick.
    int tick = 0;
    b.gen->setSpecialSampleHit([&tick](int tid, int outTid, int inTid) {
        // Reports a hit only for the input task of the call and output task 2 on every third tick,
        // giving ticks 0 and 3.
        return tid == inTid && outTid == 2 && tick % 3 == 0;
    });
    for (tick = 0; tick < 6; ++tick) {
        b.gen->step(0);
        b.gen->step(1);
    }
    // hits[1] counts only the six tid 1 calls; hits[2] counts the two ticks whose hit the
    // scheduler reports.
    EXPECT_EQ(get<int32_t>(b.gen->dwork(0)), (std::vector<int32_t>{12, 6, 2})) << b.source;
    EXPECT_NE(b.source.find("if (tid == 1) {"), std::string::npos) << b.source;
}

// Current dims of a variable-size port are read at run time; a library
// routine's call stands as a statement.
TEST(CodegenGenerators, CurrentDimsAndLibraryCall) {
    BlockShape s;
    s.inputs = {data(kDouble, {4, 3})};
    s.inputs[0].variableSize = true;
    s.outputs = {data(kInt32, {2})};
    auto b = build(s, [](LambdaGen& g) {
        F::IdxRef y = g.getOutputIdxRef(0);
        // Both locals are booleans created with the value 1.
        F::IdxRef valid = g.localIdxVar(g.boolT(), "isSizeValid", 1, FL);
        F::IdxRef one = g.localIdxVar(g.boolT(), "one", 1, FL);
        // valid stays true only while the first current dimension is positive.
        g.append(valid = valid && g.getInputDimSizeIdxRef(0, 0) > 0, FL);
        // The library call's result is discarded, so it must print as a bare statement.
        g.append(g.callIdxVal(CG::LibraryFcn::lookup(2, CG::TypeFactory::targetIntType()), valid, one), FL);
        g.append(y[0] = g.getInputDimSizeIdxRef(0, 0) * g.getInputDimSizeIdxRef(0, 1), FL);
        g.append(y[1] = valid, FL);
    });
    b.gen->inputDims(0) = {2, 3};
    b.gen->step(0);
    // Dims {2, 3} give 6 elements and a valid size.
    EXPECT_EQ(get<int32_t>(b.gen->output(0)), (std::vector<int32_t>{6, 1})) << b.source;
    b.gen->inputDims(0) = {0, 3};
    b.gen->step(0);
    // A zero first dimension makes both the product and the validity 0.
    EXPECT_EQ(get<int32_t>(b.gen->output(0)), (std::vector<int32_t>{0, 0})) << b.source;
    EXPECT_NE(b.source.find("    cg_lib_min_int32(isSizeValid, one);\n"), std::string::npos) << b.source;
}

namespace {

// Throws from inside an outlined routine, with blocks open at both levels.
class ThrowingGen : public DSPCG::LibGenerator {
public:
    explicit ThrowingGen(const F& f) : LibGenerator(f) {}
    void generate() override {
        IdxRef i = localIdxVar(sint32T(), "i");
        // Leaves a for loop open inside the routine when it throws.
        beginCFor(i = 0, i < 3, ++i, FL);
        throw std::runtime_error("generator failed");
    }
    std::string buildFcnName() override { return "fails"; }
    unsigned getNumInputs() override { return 0; }
    unsigned getNumOutputs() override { return 0; }
};

}  // namespace

// An exception leaves the pass failed and incomplete; the sanitizers see no
// leak (every node belongs to the pass).
TEST(CodegenGenerators, ExceptionInGeneratorLeaksNothing) {
    BlockShape s;
    s.outputs = {data(kDouble, {2})};
    host::codegen::CodegenPass pass(s);
    LambdaGen g(pass.qgwBlk(), [](LambdaGen& g) {
        F::IdxRef k = g.localIdxVar(i32(), "k");
        // The while loop is still open in the block's function when the routine throws.
        g.beginWhile(k < 2, FL);
        ThrowingGen gen(g);
        g.append(gen.callOutline(), FL);
    });
    EXPECT_THROW(g.constructCode(), std::runtime_error);
    // The thrown exception leaves the pass marked incomplete.
    EXPECT_FALSE(pass.complete());
    try {
        // Printing an incomplete pass must raise the incomplete error instead of returning text.
        pass.cSource();
        ADD_FAILURE() << "printed an incomplete pass";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:codegen:incomplete");
    }
    // A host error in the node interface with an operand list in flight.
    host::codegen::CodegenPass pass2(s);
    struct BadNode : DSPCGCtx {
        using DSPCGCtx::DSPCGCtx;
        void setCodeGenFlags() override {}
        // Passes an operator code that the node interface rejects, while its operand list is being
        // built.
        void output() override { append(0x1234, getConst<int>(1), getConst<int>(2)); }
    } bad(pass2.qgwBlk(), FXP_ROUNDING_FLOOR, FXP_OVERFLOW_MODE_WRAP);
    try {
        bad.constructCode();
        ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.id(), "Calvora:codegen:operator");
    }
}

namespace {
struct NullBlockGen : DSPCG::CoreCtx {
    // Built with a null block, so every entry point that needs the block must assert first.
    NullBlockGen() : CoreCtx(nullptr, FXP_ROUNDING_FLOOR, FXP_OVERFLOW_MODE_WRAP, nullptr, nullptr) {}
    void setCodeGenFlags() override {}
};
}  // namespace

// A missing code-generation object is reported as the failed assertion at
// line 416 and stops generation; nothing calls through the null pointer.
TEST(CodegenGenerators, MissingCodeGenerationObjectStopsGeneration) {
    NullBlockGen g;
    try {
        g.constructCode();
        ADD_FAILURE() << "no assertion";
    } catch (const host::AssertionFailure& e) {
        EXPECT_EQ(e.line(), 416);
        EXPECT_STREQ(e.expression(), "_qgwBlk != NULL");
        EXPECT_STREQ(e.id(), "Calvora:codegen:assertion");
    }
    // Other entry points also assert on the null block instead of calling through it.
    EXPECT_THROW(g.getTargetLibFcnCallCGNode("f", 0, 0, nullptr, nullptr), host::AssertionFailure);
    EXPECT_THROW(g.localIdxVar(i32(), "i"), host::AssertionFailure);
}

namespace {

// A routine that assigns to the whole of a matrix it knows only through a
// pointer: a size the construction cannot know.
class WholeOfUnknownSizeGen : public DSPCG::LibGenerator {
public:
    explicit WholeOfUnknownSizeGen(const F& f) : LibGenerator(f) {}
    // Assigns to the whole of a matrix reached only through a pointer of unknown size, which the
    // construction cannot size.
    void generate() override { append(getInputNumRef(0) = 0, FL); }
    std::string buildFcnName() override { return "fill_D"; }
    unsigned getNumInputs() override { return 1; }
    CG::Type* getInputType(unsigned i) override { return i == 0 ? pointerT(staticUnknownMatrixT(doubleT())) : nullptr; }
    std::string getInputName(unsigned) override { return "y"; }
    unsigned getNumOutputs() override { return 0; }
};

}  // namespace

// Misuse raises host errors with their own identifiers.
TEST(CodegenGenerators, MisuseRaisesHostErrors) {
    BlockShape s;
    s.inputs = {data(kDouble, {3})};
    s.outputs = {data(kDouble, {2})};
    // Declares type 20 with an 80-bit word, which cgTypeOf must reject.
    s.fixedTypes[20] = {true, 80, 40};
    struct Case {
        const char* id;
        LambdaGen::Body body;
    };
    const Case cases[] = {
        {"Calvora:codegen:unbalanced", [](LambdaGen& g) { g.beginIf(g.idxConst(1), FL); }},
        {"Calvora:codegen:unbalanced", [](LambdaGen& g) { g.endCFor(FL); }},
        {"Calvora:codegen:wordLength", [](LambdaGen& g) { g._qgwBlk->cgTypeOf(20, 1, false); }},
        {"Calvora:codegen:inlineArgument",
         [](LambdaGen& g) {
             ThrowingGen gen(g);
             // ThrowingGen declares no inputs, so passing it one argument inline is rejected
             // before its body runs.
             gen.constructInline(g, static_cast<CG_Obj*>(g.idxConst(1).getRawExpr()));
         }},
        {"Calvora:codegen:blockData", [](LambdaGen& g) { g.getDWorkNumRef(0); }},
        {"Calvora:codegen:size", [](LambdaGen& g) { g.append(g.getOutputNumRef(0) = g.getInputNumRef(0), FL); }},
        {"Calvora:codegen:size",
         [](LambdaGen& g) {
             WholeOfUnknownSizeGen gen(g);
             g.append(gen.callOutline(g.addressOf(g.getOutputNumRefAsMatrix(0))), FL);
         }},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh pass, so an earlier failure cannot affect the next.
        host::codegen::CodegenPass pass(s);
        LambdaGen g(pass.qgwBlk(), c.body);
        try {
            g.constructCode();
            ADD_FAILURE() << "no error, expected " << c.id;
        } catch (const host::HostError& e) {
            EXPECT_STREQ(e.id(), c.id) << e.text();
        }
    }
    // constructCode runs once per pass.
    host::codegen::CodegenPass pass(s);
    LambdaGen g(pass.qgwBlk(), nullptr);
    g.constructCode();
    // A second construction on the same pass raises a host error.
    EXPECT_THROW(g.constructCode(), host::HostError);
    // The code from the first construction still prints, and it ends with a closing brace.
    EXPECT_EQ(lines(pass.cSource()).back(), "}");
}
