// The node helpers of the code-generation context, one by one: the nodes
// they build (read through the IR's node fields), the statements they append
// (compiled and run), the assertions they raise without a code-generation
// object or with a complex product type, and the operand lists they take
// from the pass's pool and give back, also when building a node throws.
#include <functional>
#include <map>
#include <typeinfo>

#include "codegen_test.h"

using namespace codegen_test;
using CG::Op;
using host::codegen::CodegenPass;

namespace {

// A node-interface generator whose output function is a lambda.
class NodeGen : public DSPCGCtx {
public:
    using Body = std::function<void(NodeGen&)>;
    NodeGen(void* qgwBlk, Body out, fxpModeRounding_tag rounding = FXP_ROUNDING_FLOOR,
            fxpModeOverflow_tag overflow = FXP_OVERFLOW_MODE_WRAP)
        : DSPCGCtx(qgwBlk, rounding, overflow), out_(std::move(out)) {}
    void setCodeGenFlags() override {}
    void output() override {
        if (out_) out_(*this);
    }
    int derivatives = 0;
    void derivative() override { ++derivatives; }

    using QGWCG::QGWCGCtx::isMatrix;

private:
    Body out_;
};

CG::Node* asNode(CG_Obj* o) { return static_cast<CG::Node*>(o); }

// Runs body inside the output function of a pass over shape; the pass
// stays for inspection.
void run(CodegenPass& pass, NodeGen::Body body) {
    NodeGen g(pass.qgwBlk(), std::move(body));
    g.constructCode();
    EXPECT_EQ(pass.poolBlocksInUse(), 0u);
}

BlockShape vectors() {
    BlockShape s;
    s.name = "nodes";
    s.inputs = {data(kDouble, {3})};
    s.outputs = {data(kDouble, {1})};
    s.dworks = {data(kInt32, {1}, "Idx"), data(kDouble, {4}, "Buf")};
    return s;
}

}  // namespace

// getConst is an int32 constant; deref reads; append builds the operator's
// node over both operands, by code or by text.
TEST(CodegenNodes, ConstantsReadsAndOperators) {
    CodegenPass pass(vectors());
    run(pass, [](NodeGen& g) {
        CG::Const* c = g.getConst<int>(-7);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->cgKind, 9);
        EXPECT_EQ(c->type, CG::TypeFactory::targetIntType());
        EXPECT_EQ(cg_const_type(c), CG::TypeFactory::targetIntType());
        EXPECT_EQ(c->re, -7.0);

        CG::Var* idx = g._qgwBlk->dworkVar(0);
        CG::Node* r = g.deref(idx);
        EXPECT_EQ(r->op, Op::Read);
        EXPECT_EQ(r->a, idx);
        EXPECT_EQ(g.deref(static_cast<CG_Obj*>(idx))->a, idx);

        CG::Var* buf = g._qgwBlk->dworkVar(1);
        CG::Node* e = g.append(QGWCG::OP_SUBSCRIPT, buf, r);
        EXPECT_EQ(e->op, Op::Index);
        EXPECT_EQ(e->a, buf);
        EXPECT_EQ(e->b, r);
        CG::Node* sum = g.append("+", r, c);
        EXPECT_EQ(sum->op, Op::Add);
        EXPECT_EQ(sum->a, r);
        EXPECT_EQ(sum->b, c);
        CG::Node* cmp = g.append(">=", sum, r);
        EXPECT_EQ(cmp->op, Op::Ge);
        EXPECT_EQ(cmp->type->kind(), CG::Type::Bool);

        EXPECT_TRUE(NodeGen::isMatrix(buf));
        EXPECT_FALSE(NodeGen::isMatrix(idx));
        EXPECT_FALSE(NodeGen::isMatrix(nullptr));
        EXPECT_TRUE(NodeGen::isMatrix(g.matrixVector(0, 1, 2)));
    });
}

// Elements: a matrix is subscripted by the index read; a scalar is read
// itself, its index read and then unused.
TEST(CodegenNodes, IndexedVariables) {
    CodegenPass pass(vectors());
    run(pass, [](NodeGen& g) {
        CG::Var* idx = g._qgwBlk->dworkVar(0);
        CG::Var* buf = g._qgwBlk->dworkVar(1);
        CG::Node* e = g.getIndexedVar(buf, idx);
        EXPECT_EQ(e->op, Op::Read);
        CG::Node* sub = asNode(e->a);
        EXPECT_EQ(sub->op, Op::Index);
        EXPECT_EQ(sub->a, buf);
        EXPECT_EQ(asNode(sub->b)->op, Op::Read);
        EXPECT_EQ(asNode(sub->b)->a, idx);
        // A node index is used as it is.
        CG::Const* two = g.getConst<int>(2);
        EXPECT_EQ(asNode(g.getIndexedVar(buf, two)->a)->b, two);

        CG::Var* scalar = g._qgwBlk->outputVar(0);
        CG::Node* s = g.getIndexedVar(scalar, idx);
        EXPECT_EQ(s->op, Op::Read);
        EXPECT_EQ(s->a, scalar);
        EXPECT_EQ(g.getIndexedVar(scalar, nullptr)->a, scalar);
    });
}

// increment appends v = v + n (also for n = 0); castAssign converts to the
// destination's type with the context's modes, into an element or, with a
// null index or a scalar destination, into the destination itself.
TEST(CodegenNodes, IncrementAndConvertedAssignments) {
    BlockShape s;
    s.name = "nodes";
    s.inputs = {data(kDouble, {3})};
    s.outputs = {data(kInt8, {1}), data(kInt32, {3})};
    s.dworks = {data(kInt32, {1}, "Idx")};
    CodegenPass pass(s);
    run(pass, [](NodeGen& g) {
        QGWCG::QGWCGBlock* blk = g._qgwBlk;
        CG::Var* idx = blk->dworkVar(0);
        CG::Node* inc = g.increment(idx, 0);
        EXPECT_EQ(inc->op, Op::Assign);
        EXPECT_EQ(inc->a, idx);
        CG::Node* plus = asNode(inc->b);
        EXPECT_EQ(plus->op, Op::Add);
        EXPECT_EQ(asNode(plus->a)->op, Op::Read);
        EXPECT_EQ(static_cast<CG::Const*>(plus->b)->re, 0.0);
        g.increment(idx, 2);
        // out1 = in[Idx] as int8 (floor, wrap); out2[Idx - 2] = in[2].
        g.castAssign(blk->outputVar(0), nullptr, g.getIndexedVar(blk->inputVar(0), idx));
        g.castAssign(blk->outputVar(1), g.append("-", g.deref(idx), g.getConst<int>(2)),
                     g.getIndexedVar(blk->inputVar(0), g.getConst<int>(2)));
        g.castAssign(blk->outputVar(1), idx, g.getConst<int>(-5));
    });
    host::codegen::GeneratedBlock gen(s, pass.cSource());
    put(gen.input(0), std::vector<double>{1.5, 2.75, 300.5});
    put(gen.dwork(0), std::vector<int32_t>{0});
    gen.step(0);
    EXPECT_EQ(get<int32_t>(gen.dwork(0))[0], 2);
    EXPECT_EQ(get<int8_t>(gen.output(0))[0], 44);  // floor(300.5) = 300 wraps to 44
    EXPECT_EQ(get<int32_t>(gen.output(1)), (std::vector<int32_t>{300, 0, -5}));
}

// A range that runs against its step holds no index: assignments of it,
// and to a vector of no elements, touch nothing (as the decimator's
// read-out of an output of no elements does), and print nothing.
TEST(CodegenNodes, EmptyRangesSelectNothing) {
    BlockShape s;
    s.name = "nodes";
    s.inputs = {data(kDouble, {2})};
    s.outputs = {data(kDouble, {0}), data(kDouble, {4})};
    s.dworks = {data(kDouble, {4}, "Buf")};
    CodegenPass pass(s);
    run(pass, [](NodeGen& g) {
        QGWCG::QGWCGBlock* blk = g._qgwBlk;
        EXPECT_EQ(g.matrixVector(0, 1, -1)->type->numel(), 0);
        EXPECT_EQ(g.matrixVector(5, 2, 4)->type->numel(), 0);
        EXPECT_EQ(g.matrixVector(0, -1, 1)->type->numel(), 0);
        EXPECT_EQ(g.matrixVector(3, -1, 1)->type->numel(), 3);
        EXPECT_EQ(g.matrixVector(0, 2, 5)->type->numel(), 3);
        CG::Var* buf = blk->dworkVar(0);
        g.append(QGWCG::OP_ASSIGN, g.append(QGWCG::OP_SUBSCRIPT, buf, g.matrixVector(4, 1, 3)),
                 g.getIndexedVar(blk->inputVar(0), g.getConst<int>(1)));
        CG::Node* none = g.deref(g.append(QGWCG::OP_SUBSCRIPT, buf, g.matrixVector(2, 1, 1)));
        blk->assignStmt(blk->outputVar(0), none);
        blk->assignStmt(blk->outputVar(1), g.deref(buf));
    });
    const std::string c = pass.cSource();
    EXPECT_EQ(c.find("ctx->out0["), std::string::npos) << c;
    host::codegen::GeneratedBlock gen(s, c);
    put(gen.input(0), std::vector<double>{7, 8});
    put(gen.dwork(0), std::vector<double>{1, 2, 3, 4});
    gen.step(0);
    EXPECT_EQ(get<double>(gen.output(1)), (std::vector<double>{1, 2, 3, 4})) << c;
}

// multiply: a tap with at most one complex operand is one product in the
// product type; complex by complex is (re re - im im, re im + im re) with
// the partial products converted to the accumulator type.
TEST(CodegenNodes, MultiplyForms) {
    BlockShape s;
    s.name = "nodes";
    s.fixedTypes = {{20, {true, 16, 15}}, {21, {true, 32, 30}}, {22, {true, 40, 30}}};
    s.inputs = {data(20, {2}, "", true)};
    s.outputs = {data(22, {1}, "", true)};
    s.dworks = {data(20, {4}, "States"), data(20, {4}, "CplxStates", true), data(kInt32, {1}, "Idx")};
    s.rtps = {data(20, {2}, "FILT", true)};
    CodegenPass pass(s);
    run(pass, [](NodeGen& g) {
        QGWCG::QGWCGBlock* blk = g._qgwBlk;
        CG::Type* acc = blk->cgTypeOf(22, 1, true);
        CG::Type* prod = blk->cgTypeOf(21, 1, false);
        CG::Var* accVar = blk->localVarOfType("acc", acc, 1);
        CG::Var* prodVar = blk->localVarOfType("prod", prod, 1);
        CG::Var* idx = blk->dworkVar(2);

        CG::Node* p = g.multiply(accVar, prodVar, blk->dworkVar(0), blk->paramVar(0), idx, g.getConst<int>(1));
        EXPECT_EQ(p->op, Op::Mul);
        EXPECT_EQ(p->type, CG::TypeFactory::complexT(prod));
        EXPECT_EQ(asNode(p->a)->op, Op::Read);
        EXPECT_EQ(asNode(p->b)->op, Op::Read);

        CG::Node* z = g.multiply(accVar, prodVar, blk->dworkVar(1), blk->paramVar(0), idx, idx);
        ASSERT_EQ(z->op, Op::MakeComplex);
        // Four products in the product type, each converted to the
        // accumulator type; one difference and one sum.
        std::map<Op, int> ops;
        std::function<void(CG::Expr*)> walk = [&](CG::Expr* e) {
            if (!e || e->op == Op::Var) return;
            ++ops[e->op];
            if (e->op == Op::Mul) {
                EXPECT_EQ(e->type, prod);
                for (CG::Expr* operand : {asNode(e)->a, asNode(e)->b}) EXPECT_FALSE(operand->type->isComplex());
            }
            CG::Node* n = asNode(e);
            for (CG::Expr* k : {n->a, n->b, n->c}) walk(k);
        };
        walk(z);
        EXPECT_EQ(ops[Op::Mul], 4);
        EXPECT_GE(ops[Op::Convert], 4);
        EXPECT_EQ(ops[Op::Sub], 1);
        EXPECT_EQ(ops[Op::Add], 1);
        EXPECT_GE(ops[Op::Real] + ops[Op::Imag], 8) << "one part of each operand per product";

        // A complex product type is the failed assertion of line 1799.
        CG::Var* cplxProd = blk->localVarOfType("cprod", acc, 1);
        try {
            g.multiply(accVar, cplxProd, blk->dworkVar(0), blk->paramVar(0), idx, idx);
            ADD_FAILURE() << "no assertion";
        } catch (const host::AssertionFailure& e) {
            EXPECT_EQ(e.line(), 1799);
            EXPECT_STREQ(e.expression(), "!cg_type_contains_complex_type(getType(prodVar))");
        }
    });
}

// The default operations do nothing, but forcingFunction, which runs the
// object's own derivative; both classes carry their type information.
TEST(CodegenNodes, DefaultOperations) {
    CodegenPass pass(vectors());
    NodeGen g(pass.qgwBlk(), nullptr);
    g.start();
    g.virtualOutportStart();
    g.initialize();
    g.update();
    g.projection();
    g.massMatrix();
    g.zerocrossings();
    g.enable();
    g.disable();
    g.setAllDims();
    g.setDims();
    g.terminate();
    EXPECT_EQ(g.derivatives, 0);
    QGWCG::QGWCGCtx& base = g;
    base.forcingFunction();
    EXPECT_EQ(g.derivatives, 1);
    for (bool f : g.codeGenFlags) EXPECT_FALSE(f);
    EXPECT_NE(std::string(typeid(QGWCG::QGWCGCtx).name()).find("QGWCGCtx"), std::string::npos);
    EXPECT_NE(std::string(typeid(DSPCGCtx).name()).find("DSPCGCtx"), std::string::npos);
    EXPECT_NE(dynamic_cast<DSPCGCtx*>(&base), nullptr);
    // The target-library lookups name the call; the optional one finds no
    // function without a name.
    run(pass, [](NodeGen& g) {
        CG::Type* d = CG::TypeFactory::doubleT();
        CG::Node* call = g.getTargetLibFcnCallCGNode("rt_hypot", 2, 1, nullptr, &d);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->text, "rt_hypot");
        EXPECT_EQ(g.getTargetLibFcnCallCGNodeIfExist("", 0, 0, nullptr, nullptr), nullptr);
    });
}

// Without a code-generation object every helper reports the failed
// assertion "_qgwBlk != NULL" of line 416 and calls through nothing.
TEST(CodegenNodes, MissingCodeGenerationObject) {
    CodegenPass pass(vectors());
    CG::Var* v = pass.qgwBlk()->dworkVar(1);
    CG::Var* idx = pass.qgwBlk()->dworkVar(0);
    NodeGen g(nullptr, nullptr);
    const std::function<void()> calls[] = {
        [&] { g.getConst<int>(1); },
        [&] { g.deref(v); },
        [&] { g.append(QGWCG::OP_SUBSCRIPT, v, idx); },
        [&] { g.append("+", idx, idx); },
        [&] { g.increment(idx, 1); },
        [&] { g.getIndexedVar(v, idx); },
        [&] { g.castAssign(v, idx, g.deref(idx)); },
        [&] { g.multiply(v, v, v, v, idx, idx); },
        [&] { g.getTargetLibFcnCallCGNode("f", 0, 0, nullptr, nullptr); },
        [&] { g.getTargetLibFcnCallCGNodeIfExist("f", 0, 0, nullptr, nullptr); },
        [&] { g.matrixVector(0, 1, 1); },
        [&] { g.constructCode(); },
    };
    int k = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE("call " + std::to_string(k++));
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const host::AssertionFailure& e) {
            EXPECT_EQ(e.line(), 416);
            EXPECT_STREQ(e.expression(), "_qgwBlk != NULL");
        }
    }
    EXPECT_EQ(pass.poolBlocksInUse(), 0u);
}

// Operand lists go back to the pool after every node, and when the host
// refuses the node with the list in flight.
TEST(CodegenNodes, OperandListsReturnToThePoolOnAThrow) {
    CodegenPass pass(vectors());
    NodeGen g(pass.qgwBlk(), [&pass](NodeGen& g) {
        CG::Var* idx = g._qgwBlk->dworkVar(0);
        const std::function<void()> refused[] = {
            [&] { g.append(0x1234, idx, idx); },             // no such operator
            [&] { g.append("%", idx, idx); },                // no such operator text
            [&] { g.append(QGWCG::OP_ASSIGN, idx, nullptr); },  // a null operand
            [&] { g.deref(static_cast<CG_Obj*>(nullptr)); },
        };
        for (const auto& call : refused) {
            EXPECT_THROW(call(), host::HostError);
            EXPECT_EQ(pass.poolBlocksInUse(), 0u);
        }
        g.increment(idx, 1);
        EXPECT_EQ(pass.poolBlocksInUse(), 0u);
    });
    g.constructCode();
    EXPECT_TRUE(pass.complete());
}
