// The node interface: the block's code-generation object, the host's part
// of the code-generation context and the cg_* functions.
#include "construction.h"

using host::codegen::Construction;
using host::codegen::fail;
using CG::Op;

namespace host {
// Implements the host side of a code-generation node interface by forwarding each request to a
// Construction object. QGWCGBlock turns operator codes, ports and type ids into Construction calls
// for assignments, arithmetic, conversions, conditionals, counted loops, locals and constants, and
// passes most results through asNode so that a variable result becomes a read. QGWCGCtx reaches
// the same Construction through its _qgwBlk block, which must be set before any context method is
// called; its appendNode overloads dispatch by operator text or code after checking operands. The
// extern "C" cg_* functions give C callers scopes, strings, types, constants and pool memory
// through the c member of the handle they receive. Errors go through fail, or through
// qgwcg_assertion_failed, which throws host::AssertionFailure.
AssertionFailure::AssertionFailure(const char* file, int line, const char* text)
    : HostError("Calvora:codegen:assertion",
                ("Assertion failed: " + std::string(text ? text : "") + ", at " + (file ? file : "") + ":" +
                 std::to_string(line))
                    .c_str()),
      file_(file ? file : ""),
      line_(line),
      expr_(text ? text : "") {}
}  // namespace host

namespace {

// Unchecked cast: callers must pass an object that really is a CG::Expr.
CG::Expr* expr(CG_Obj* o) { return static_cast<CG::Expr*>(o); }

// Results of the node interface are nodes: a variable is read.
CG::Node* asNode(Construction* c, CG::Expr* e) {
    if (e->cgKind == 3) e = c->read(e);
    return static_cast<CG::Node*>(e);
}

// Only the three arithmetic codes map; any other code, OP_NOT included, is rejected through fail.
Op arithmeticOp(int code) {
    switch (code) {
    case QGWCG::OP_ADD: return Op::Add;
    case QGWCG::OP_SUB: return Op::Sub;
    case QGWCG::OP_MUL: return Op::Mul;
    default: fail("operator", "operator code " + std::to_string(code) + " is not arithmetic");
    }
}

// Checks the exact count first, then nulls; only the second operand of "subscript" may be null,
// because appendNode reads a missing index as the whole matrix. Example: ("subscript", {m, null})
// passes, ("+", {a, null}) fails.
void requireOperands(const QGWCG::OperandList& ops, unsigned n, const char* what) {
    if (ops.size() != n) fail("operator", std::string(what) + " takes " + std::to_string(n) + " operands");
    for (unsigned i = 0; i < n; ++i)
        if (!ops[i] && !(n == 2 && i == 1 && std::string(what) == "subscript"))
            fail("operator", std::string("a null operand of ") + what);
}

}  // namespace

// ---------------------------------------------------------------------------
// The block's code-generation object.

namespace QGWCG {

QGWCGBlock::~QGWCGBlock() {}

// The assignment is appended to the current code at once, so the returned node is already emitted
// and callers must not append it again.
CG::Node* QGWCGBlock::assignStmt(CG_Obj* var, CG_Obj* value) {
    CG::Expr* e = c_->assign(Op::Assign, expr(var), expr(value));
    c_->appendExpr(e, "", 0);
    return static_cast<CG::Node*>(e);
}

// Only a and b are used; the last two operands are ignored.
CG::Node* QGWCGBlock::intrinsicNode(int code, CG_Obj* a, CG_Obj* b, CG_Obj*, CG_Obj*) {
    if (!a) fail("operator", "an intrinsic without operand");
    switch (code) {
    case OP_REAL: return asNode(c_, c_->part(Op::Real, expr(a)));
    case OP_IMAG: return asNode(c_, c_->part(Op::Imag, expr(a)));
    case OP_COMPLEX: {
        // Parts given as complex values (sums of partial products converted
        // to a complex accumulator type) contribute their real parts.
        if (!b) fail("operator", "a complex value without imaginary part");
        CG::Expr* re = expr(a);
        CG::Expr* im = expr(b);
        // Each part is tested on its own, so a real a with a complex b keeps a as it is and takes
        // only b's real part.
        if (re->type->kind() == CG::Type::Complex) re = c_->part(Op::Real, re);
        if (im->type->kind() == CG::Type::Complex) im = c_->part(Op::Real, im);
        return asNode(c_, c_->makeComplex(re, im));
    }
    default: fail("operator", "intrinsic code " + std::to_string(code));
    }
}

// All four roles are looked up by index with the same false flag; the int picks the port, runtime
// parameter or dwork slot.
CG::Var* QGWCGBlock::inputVar(int port) { return c_->blockVar(CG::Var::Role::Input, port, false); }
CG::Type* QGWCGBlock::cgTypeOf(int dataTypeId, int, bool cplx) { return c_->typeOfId(dataTypeId, cplx); }
CG::Var* QGWCGBlock::outputVar(int port) { return c_->blockVar(CG::Var::Role::Output, port, false); }
CG::Var* QGWCGBlock::paramVar(int rtp) { return c_->blockVar(CG::Var::Role::Rtp, rtp, false); }
// Returns the variable itself, not a read, unlike dworkValue, which goes through asNode.
CG_Obj* QGWCGBlock::paramValue(int rtp) { return paramVar(rtp); }
CG::Var* QGWCGBlock::dworkVar(int dwork) { return c_->blockVar(CG::Var::Role::DWork, dwork, false); }
CG::Node* QGWCGBlock::dworkValue(int dwork) { return asNode(c_, dworkVar(dwork)); }
// setDWork and initDWork produce the same assignment statement.
CG::Node* QGWCGBlock::setDWork(int dwork, CG_Obj* value) { return assignStmt(dworkVar(dwork), value); }
CG::Node* QGWCGBlock::initDWork(int dwork, CG_Obj* value) { return assignStmt(dworkVar(dwork), value); }

// Only the result type, rounding and overflow reach binaryTyped; the second int and both operand
// types are ignored.
CG::Node* QGWCGBlock::binaryNode(int code, int, CG_Obj* left, CG_Obj* right, CG::Type* resultType, CG::Type*,
                                 CG::Type*, int rounding, int overflow) {
    if (!left || !right) fail("operator", "a null operand");
    return asNode(c_, c_->binaryTyped(arithmeticOp(code), expr(left), expr(right), resultType, rounding, overflow));
}

CG::Node* QGWCGBlock::convertNode(int code, int, CG_Obj* operand, CG::Type* targetType, CG::Type*, int rounding,
                                  int overflow) {
    // Only OP_CONVERT is accepted; the second int and the last type argument are ignored.
    if (code != OP_CONVERT) fail("operator", "conversion code " + std::to_string(code));
    if (!operand) fail("operator", "a conversion without operand");
    return asNode(c_, c_->convert(expr(operand), targetType, true, rounding, overflow));
}

// Only logical negation is supported; operands after the first are ignored.
CG::Node* QGWCGBlock::operatorNode(int code, CG_Obj* a, CG_Obj*, CG_Obj*, CG_Obj*) {
    if (code != OP_NOT) fail("operator", "operator code " + std::to_string(code));
    if (!a) fail("operator", "a negation without operand");
    return asNode(c_, c_->unary(Op::Not, expr(a)));
}

// Builds a reference by name whose type is the first output type, or null when there are no
// outputs; the input count and types are unused.
CG::Node* QGWCGBlock::targetLibFcnCallNode(const char* name, unsigned, unsigned numOut, CG::Type**,
                                           CG::Type** outTypes) {
    return asNode(c_, c_->fcnRef(name ? name : "", numOut && outTypes ? outTypes[0] : nullptr));
}

CG::Node* QGWCGBlock::targetLibFcnCallNodeIfExist(const char* name, unsigned numIn, unsigned numOut,
                                                  CG::Type** inTypes, CG::Type** outTypes) {
    // A null or empty name yields null instead of failing; any other name is forwarded unchanged.
    if (!name || !*name) return nullptr;
    return targetLibFcnCallNode(name, numIn, numOut, inTypes, outTypes);
}

// These three forward in the order the caller issues them; nesting is not tracked here.
void QGWCGBlock::ifBegin(CG_Obj* condition) { c_->beginIf(expr(condition), "", 0); }
void QGWCGBlock::elseBegin() { c_->elseBranch("", 0); }
void QGWCGBlock::ifEnd() { c_->endIf("", 0); }

void QGWCGBlock::forBegin(CG::Var* v, CG_Obj* limit, int loopTestCode) {
    // The loop test must be OP_LOOP_TEST; forEnd must later receive the same counter v to close
    // the loop.
    if (loopTestCode != OP_LOOP_TEST) fail("operator", "loop test code " + std::to_string(loopTestCode));
    c_->beginCounted(v, expr(limit));
}
void QGWCGBlock::forEnd(CG::Var* v, int step) { c_->endCounted(v, step); }

CG_Ctx* QGWCGBlock::cgContext() { return c_->ctx(); }

// The first int is ignored and the type is never complex.
CG::Const* QGWCGBlock::typedConst(int, double value, int dataTypeId) {
    return c_->constant(c_->typeOfId(dataTypeId, false), value);
}

CG::Var* QGWCGBlock::localVarOfType(const char* name, CG::Type* type, int) {
    return c_->newLocal(type, name ? name : "");
}
CG::Var* QGWCGBlock::localVar(const char* name, int dataTypeId, int) {
    return c_->newLocal(c_->typeOfId(dataTypeId, false), name ? name : "");
}

CG::Node* QGWCGBlock::specialSampleHit(int outTid, int inTid) { return asNode(c_, c_->sampleHit(outTid, inTid)); }
// Every option answers false.
bool QGWCGBlock::getBoolOption(int, int) { return false; }

// ---------------------------------------------------------------------------
// The host's part of the context.

namespace {
// Every context method goes through here, so a context without a block fails before touching any
// Construction; the assertion hook throws, and fail stays as a fallback.
Construction* constructionOf(const QGWCGCtx& ctx) {
    if (!ctx._qgwBlk) {
        qgwcg_assertion_failed(QGWCGCtx::kHeaderPath, 416, "_qgwBlk != NULL");
        fail("assertion", "no code-generation object");
    }
    return ctx._qgwBlk->construction();
}
}  // namespace

// Operators match by exact text, so "=" or " +" fail; null text becomes empty and is rejected too.
// Unlike binaryNode, no result type, rounding or overflow is given.
CG::Node* QGWCGCtx::appendNode(const char* operatorText, const OperandList& operands) {
    Construction* c = constructionOf(*this);
    static const struct {
        const char* text;
        Op op;
    } table[] = {{"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"==", Op::Eq}, {"!=", Op::Ne},
                 {"<", Op::Lt},  {">", Op::Gt},  {">=", Op::Ge}, {"<=", Op::Le}};
    std::string text = operatorText ? operatorText : "";
    for (const auto& t : table) {
        if (text == t.text) {
            // The table text serves as the operand-check label, so the subscript exception never
            // applies here.
            requireOperands(operands, 2, t.text);
            return asNode(c, c->binary(t.op, expr(operands[0]), expr(operands[1])));
        }
    }
    fail("operator", "operator \"" + text + "\"");
}

CG::Node* QGWCGCtx::appendNode(int operatorCode, const OperandList& operands) {
    Construction* c = constructionOf(*this);
    switch (operatorCode) {
    // Same as assignStmt: the statement is emitted right away.
    case OP_ASSIGN: {
        requireOperands(operands, 2, "assignment");
        CG::Expr* e = c->assign(Op::Assign, expr(operands[0]), expr(operands[1]));
        c->appendExpr(e, "", 0);
        return static_cast<CG::Node*>(e);
    }
    case OP_READ:
        requireOperands(operands, 1, "read");
        // The read result is returned directly, without asNode.
        return static_cast<CG::Node*>(c->read(expr(operands[0])));
    case OP_SUBSCRIPT:
        requireOperands(operands, 2, "subscript");
        // A null index returns the operand itself as the whole matrix.
        if (!operands[1]) return asNode(c, expr(operands[0]));  // no index: the whole matrix
        return asNode(c, c->index(expr(operands[0]), expr(operands[1])));
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
        requireOperands(operands, 2, "arithmetic");
        return asNode(c, c->binary(arithmeticOp(operatorCode), expr(operands[0]), expr(operands[1])));
    case OP_NOT:
        // Extra operands are allowed here, unlike the requireOperands checks.
        if (operands.size() < 1 || !operands[0]) fail("operator", "a negation without operand");
        return asNode(c, c->unary(Op::Not, expr(operands[0])));
    case OP_REAL:
    case OP_IMAG:
        requireOperands(operands, 1, "complex part");
        // Delegates to the block so complex-part handling matches intrinsicNode; _qgwBlk was
        // already checked by constructionOf.
        return _qgwBlk->intrinsicNode(operatorCode, operands[0]);
    case OP_COMPLEX:
        requireOperands(operands, 2, "complex value");
        return _qgwBlk->intrinsicNode(operatorCode, operands[0], operands[1]);
    default:
        fail("operator", "operator code " + std::to_string(operatorCode));
    }
}

CG::Const* QGWCGCtx::matrixVector(int start, int step, int end) {
    return constructionOf(*this)->indexVector(start, step, end);
}

void QGWCGCtx::startConstructCodeForTID(KDCG::SystemFcnEnum fcn, int tid) {
    // Task sections are accepted only for the output function; begin and end take the same tid.
    if (fcn != KDCG::SYSTEM_FCN_OUTPUT) fail("task", "task sections belong to the output function");
    constructionOf(*this)->beginTask(tid);
}

void QGWCGCtx::endConstructCodeForTID(KDCG::SystemFcnEnum fcn, int tid) {
    if (fcn != KDCG::SYSTEM_FCN_OUTPUT) fail("task", "task sections belong to the output function");
    constructionOf(*this)->endTask(tid);
}

// The context passes itself to the pass.
void QGWCGCtx::constructCode() { constructionOf(*this)->runPass(*this); }

}  // namespace QGWCG

// ---------------------------------------------------------------------------
// The C interface.

extern "C" {

// C callers reach the Construction through the c member of the ctx, scope or pool, so these
// handles must not be null.
CG::Scope* cg_ctx_global_scope(CG_Ctx* ctx) { return ctx->c->globalScope(); }
CG_String* cg_string_create(CG_Ctx* ctx, const char* text) { return ctx->c->newString(text); }
// A null string gives an empty text, not null.
const char* cg_string_toascii(CG_String* s) { return s ? s->text.c_str() : ""; }

CG::Type* cg_ctx_type(CG_Ctx*, int code) {
    // Only code 19 is supported and maps to the target integer type; any other code fails.
    if (code != 19) fail("type", "no type with code " + std::to_string(code));
    return CG::TypeFactory::targetIntType();
}

// The CG_String argument is ignored.
CG::Const* cg_const_create_numeric_from_double(CG::Scope* scope, CG::Type* type, double value, CG_String*) {
    return scope->c->constant(type, value);
}

CG::Var* cg_var(CG_Obj* obj) {
    // Returns null both for a null object and for one whose cgKind is not 3, so it also works as a
    // test.
    return obj && obj->cgKind == 3 ? static_cast<CG::Var*>(static_cast<CG::Expr*>(obj)) : nullptr;
}
CG::Type* cg_var_type(CG::Var* var) { return var ? var->type : nullptr; }
CG::Type* cg_obj_type(CG_Obj* obj) { return obj ? static_cast<CG::Expr*>(obj)->type : nullptr; }
CG::Type* cg_const_type(CG::Const* c) { return c ? c->type : nullptr; }

int cg_type_contains_matrix_type(CG::Type* t) {
    // Walks the element chain, so a type whose inner element is a matrix yields 1 even if the
    // outer type is not one.
    for (; t; t = t->element())
        if (t->kind() == CG::Type::Matrix) return 1;
    return 0;
}

int cg_type_contains_complex_type(CG::Type* t) {
    for (; t; t = t->element())
        if (t->kind() == CG::Type::Complex) return 1;
    return 0;
}

mempool* cg_ctx_pool0(CG_Ctx* ctx) { return ctx->c->pool(); }
// Allocation and recycling both go to the Construction behind the pool; the int argument of
// recycle is ignored.
void* mempool_alloc_fast(mempool* pool, size_t bytes) { return pool->c->poolAlloc(bytes); }
void mempool_recycle_fast(mempool* pool, int, void* block) { pool->c->poolRecycle(block); }

void qgwcg_assertion_failed(const char* file, int line, const char* text) {
    // Turns the C-style report into a C++ exception carrying file, line and text.
    throw host::AssertionFailure(file, line, text);
}

}  // extern "C"
