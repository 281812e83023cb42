// The construction facade, its value classes and the generator bases.
#include <cctype>

#include "construction.h"

namespace DSPCG {

using host::codegen::Construction;
using host::codegen::fail;
using CG::Op;
using Facade = ConstructionFacade;

namespace {

// Resolves a handle to the pass it builds on. An empty handle, meaning a null node or a null
// facade, fails first. A facade with no construction is reported through qgwcg_assertion_failed
// and then raised as the host error "assertion".
Construction* constructionOf(const Facade::ExprH& h) {
    if (!h.getRawExpr() || !h.getFacade()) fail("handle", "an empty handle");
    Construction* c = h.getFacade()->construction();
    if (!c) {
        qgwcg_assertion_failed(QGWCG::QGWCGCtx::kHeaderPath, 416, "_qgwBlk != NULL");
        fail("assertion", "no code-generation object");
    }
    return c;
}

// The result keeps the facade of `like`, which is the left operand or the assignment target. This
// way chained operators stay tied to the same facade as their first handle.
Facade::GenericVal wrap(CG::Expr* e, const Facade::ExprH& like) { return Facade::GenericVal(e, like.getFacade()); }

// Tests for a C identifier: the first character must be a letter or underscore, and the rest
// letters, digits or underscores. For example, "_x1" passes, while "1x", "a-b" and "" fail.
// Characters go through unsigned char so that <cctype> never sees a negative value.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Value classes.

CG::Type* Facade::ExprH::getType() const { return e_ ? e_->type : nullptr; }
// Unlike Ref::getValType, this returns the node's own type and never strips a matrix down to its
// element type.
CG::Type* Facade::ExprH::getValType() const { return e_ ? e_->type : nullptr; }
// The literal gets the handle's type through literalLike. An empty handle fails in constructionOf.
CG::Expr* Facade::ExprH::createConstEWithSameType(double value) const {
    return constructionOf(*this)->literalLike(e_, value);
}
CG::Type* Facade::Ref::getType() const { return e_ ? e_->type : nullptr; }
// Matrices and pointers to matrices give their element type through valueType; any other type
// comes back unchanged.
CG::Type* Facade::Ref::getValType() const { return e_ ? Construction::valueType(e_->type) : nullptr; }

// Index references assign with numeric false, so the index rules apply. The NumRef operators below
// pass true, which brings in the default types and the fixed-point rules.
Facade::IdxVal Facade::IdxRef::operator=(const IdxRef& v) const {
    return detail::Sema::assign(Op::Assign, *this, v, false);
}
Facade::IdxVal Facade::IdxRef::operator=(const ExprH& v) const {
    return detail::Sema::assign(Op::Assign, *this, v, false);
}
// Both int and double pass through as a double. literalLike gives the literal the target's type
// before the assignment is built.
Facade::IdxVal Facade::IdxRef::operator=(int v) const {
    return detail::Sema::assignNumber(Op::Assign, *this, v, false);
}
Facade::IdxVal Facade::IdxRef::operator=(double v) const {
    return detail::Sema::assignNumber(Op::Assign, *this, v, false);
}
// The index node reuses this handle's facade f_, so the element reference stays on the same pass.
Facade::IdxRef Facade::IdxRef::operator[](const ExprH& index) const {
    return IdxRef(constructionOf(*this)->index(e_, index.getRawExpr()), f_);
}
// The constant index is typed as the target int type. For example, at(3) builds index(e_, constant
// 3) instead of needing a handle for the 3.
Facade::IdxRef Facade::IdxRef::at(long long index) const {
    Construction* c = constructionOf(*this);
    return IdxRef(c->index(e_, c->constant(CG::TypeFactory::targetIntType(), static_cast<double>(index))), f_);
}

Facade::NumVal Facade::NumRef::operator=(const NumRef& v) const {
    return detail::Sema::assign(Op::Assign, *this, v, true);
}
Facade::NumVal Facade::NumRef::operator=(const ExprH& v) const {
    return detail::Sema::assign(Op::Assign, *this, v, true);
}
Facade::NumVal Facade::NumRef::operator=(int v) const {
    return detail::Sema::assignNumber(Op::Assign, *this, v, true);
}
Facade::NumVal Facade::NumRef::operator=(double v) const {
    return detail::Sema::assignNumber(Op::Assign, *this, v, true);
}
Facade::NumRef Facade::NumRef::operator[](const ExprH& index) const {
    return NumRef(constructionOf(*this)->index(e_, index.getRawExpr()), f_);
}
Facade::NumRef Facade::NumRef::at(long long index) const {
    Construction* c = constructionOf(*this);
    return NumRef(c->index(e_, c->constant(CG::TypeFactory::targetIntType(), static_cast<double>(index))), f_);
}

// ---------------------------------------------------------------------------
// Operators.

namespace detail {

// Only `a` goes through constructionOf, so `b` is checked for emptiness on its own. The facade of
// `b` is never consulted, and the result carries the facade of `a`.
Facade::GenericVal Sema::binary(Op op, const ExprH& a, const ExprH& b, bool numeric) {
    Construction* c = constructionOf(a);
    if (!b.getRawExpr()) fail("handle", "an empty handle");
    return wrap(c->binary(op, a.getRawExpr(), b.getRawExpr(), numeric), a);
}

// The number becomes a literal typed like `a`. numberLeft keeps the source order, so `2 - x`
// builds binary(op, literal, x) rather than x - 2, which matters for operators that do not
// commute.
Facade::GenericVal Sema::binaryNumber(Op op, const ExprH& a, double n, bool numeric, bool numberLeft) {
    Construction* c = constructionOf(a);
    CG::Expr* lit = c->literalLike(a.getRawExpr(), n);
    return wrap(numberLeft ? c->binary(op, lit, a.getRawExpr(), numeric) : c->binary(op, a.getRawExpr(), lit, numeric),
                a);
}

Facade::GenericVal Sema::unary(Op op, const ExprH& a) { return wrap(constructionOf(a)->unary(op, a.getRawExpr()), a); }

// The target is validated through constructionOf and the value separately. Construction::assign
// decides the conversion, following the fixed-point rules when numeric is true.
Facade::GenericVal Sema::assign(Op op, const ExprH& target, const ExprH& value, bool numeric) {
    Construction* c = constructionOf(target);
    if (!value.getRawExpr()) fail("handle", "an empty handle");
    return wrap(c->assign(op, target.getRawExpr(), value.getRawExpr(), numeric), target);
}

Facade::GenericVal Sema::assignNumber(Op op, const ExprH& target, double n, bool numeric) {
    Construction* c = constructionOf(target);
    return wrap(c->assign(op, target.getRawExpr(), c->literalLike(target.getRawExpr(), n), numeric), target);
}

Facade::GenericVal Sema::step(Op op, const ExprH& target) {
    return wrap(constructionOf(target)->step(op, target.getRawExpr()), target);
}

Facade::GenericVal Sema::deref(const ExprH& ref) { return wrap(constructionOf(ref)->deref(ref.getRawExpr()), ref); }

}  // namespace detail

// ---------------------------------------------------------------------------
// The facade.

Facade::ConstructionFacade() = default;
// A copy shares the same Construction pointer. LibGenerator relies on this to build on the
// requester's pass.
Facade::ConstructionFacade(const ConstructionFacade& other) : CG::CoreConstructionFacade(other), c_(other.c_) {}
Facade::~ConstructionFacade() {}
CG::Scope* Facade::getUtilityFcnScope() const { return getDefaultUtilityFcnScope(); }
void* Facade::getUtilityFcnPostProcessor() const { return nullptr; }

// Raises the same failure as constructionOf does for a facade without a construction. Every facade
// method below calls this before touching the pass.
Construction* Facade::requireConstruction() const {
    if (!c_) {
        qgwcg_assertion_failed(QGWCG::QGWCGCtx::kHeaderPath, 416, "_qgwBlk != NULL");
        fail("assertion", "no code-generation object");
    }
    return c_;
}

namespace {
// Names the role of the missing operand in the error. For example, a null condition reads "an
// empty handle as a condition".
CG::Expr* raw(const Facade::ExprH& h, const char* what) {
    if (!h.getRawExpr()) fail("handle", std::string("an empty handle as ") + what);
    return h.getRawExpr();
}
}  // namespace

// A null name is passed on as an empty string. No statement is emitted; only the local is
// declared.
Facade::IdxRef Facade::localIdxVar(CG::Type* type, const char* name) const {
    return IdxRef(requireConstruction()->newLocal(type, name ? name : ""), this);
}

// The local is created before the assignment that uses it. The initialisation is then appended at
// the current point of construction, tagged with the given file and line.
Facade::IdxRef Facade::localIdxVar(CG::Type* type, const char* name, const ExprH& init, const char* file,
                                   int line) const {
    Construction* c = requireConstruction();
    CG::Var* v = c->newLocal(type, name ? name : "");
    c->appendExpr(c->assign(Op::Assign, v, raw(init, "an initial value")), file, line);
    return IdxRef(v, this);
}

// The integer initialiser becomes a literal typed like the new variable, so for example `int32 i =
// 0` needs no cast.
Facade::IdxRef Facade::localIdxVar(CG::Type* type, const char* name, int init, const char* file, int line) const {
    Construction* c = requireConstruction();
    CG::Var* v = c->newLocal(type, name ? name : "");
    c->appendExpr(c->assign(Op::Assign, v, c->literalLike(v, init)), file, line);
    return IdxRef(v, this);
}

Facade::NumRef Facade::localNumVar(CG::Type* type, const char* name) const {
    return NumRef(requireConstruction()->newLocal(type, name ? name : ""), this);
}

void Facade::append(const ExprH& expr, const char* file, int line) const {
    requireConstruction()->appendExpr(raw(expr, "a statement"), file, line);
}
// A null comment is appended as an empty comment rather than failing.
void Facade::append(const char* comment, const char* file, int line) const {
    requireConstruction()->appendComment(comment ? comment : "", file, line);
}
void Facade::beginIf(const ExprH& cond, const char* file, int line) const {
    requireConstruction()->beginIf(raw(cond, "a condition"), file, line);
}
void Facade::beginElseIf(const ExprH& cond, const char* file, int line) const {
    requireConstruction()->elseIf(raw(cond, "a condition"), file, line);
}
void Facade::beginElse(const char* file, int line) const { requireConstruction()->elseBranch(file, line); }
void Facade::endIf(const char* file, int line) const { requireConstruction()->endIf(file, line); }
// Unlike the other block openers, this does not reject empty handles. A null init, condition or
// step goes straight to Construction::beginCFor.
void Facade::beginCFor(const ExprH& init, const ExprH& cond, const ExprH& step, const char* file, int line) const {
    requireConstruction()->beginCFor(init.getRawExpr(), cond.getRawExpr(), step.getRawExpr(), file, line);
}
void Facade::endCFor(const char* file, int line) const { requireConstruction()->endCFor(file, line); }
void Facade::beginWhile(const ExprH& cond, const char* file, int line) const {
    requireConstruction()->beginWhile(raw(cond, "a condition"), file, line);
}
void Facade::endWhile(const char* file, int line) const { requireConstruction()->endWhile(file, line); }

// The default product and accumulator types live on the Construction, so every facade that shares
// the pass sees the change.
void Facade::setDefaultProdType(CG::Type* type) const { requireConstruction()->setDefaultProdType(type); }
void Facade::setDefaultAccumType(CG::Type* type) const { requireConstruction()->setDefaultAccumType(type); }

// Index constants always use the target int type; numConst below uses the type the caller gives.
Facade::IdxVal Facade::idxConst(int value) const {
    return IdxVal(requireConstruction()->constant(CG::TypeFactory::targetIntType(), value), this);
}

Facade::NumVal Facade::numConst(double value, CG::Type* type) const {
    return NumVal(requireConstruction()->constant(type, value), this);
}

Facade::NumVal Facade::complex(const ExprH& re, const ExprH& im) const {
    return NumVal(requireConstruction()->makeComplex(raw(re, "a real part"), raw(im, "an imaginary part")), this);
}

Facade::GenericVal Facade::addressOf(const ExprH& ref) const {
    return GenericVal(requireConstruction()->addressOf(raw(ref, "an address")), this);
}

// The two-argument convert uses numeric false and the pass's stored rounding and overflow modes. A
// cast therefore follows the index rules, not the fixed-point rules.
Facade::GenericVal Facade::cast(const ExprH& x, CG::Type* type) const {
    return GenericVal(requireConstruction()->convert(raw(x, "a cast"), type), this);
}

// nearest, floor and fix differ only in the rounding operation handed to toInteger.
Facade::IdxVal Facade::nearest(const ExprH& x, CG::Type* type) const {
    return IdxVal(requireConstruction()->toInteger(Op::Nearest, raw(x, "a rounding"), type), this);
}
Facade::IdxVal Facade::floor(const ExprH& x, CG::Type* type) const {
    return IdxVal(requireConstruction()->toInteger(Op::Floor, raw(x, "a rounding"), type), this);
}
Facade::IdxVal Facade::fix(const ExprH& x, CG::Type* type) const {
    return IdxVal(requireConstruction()->toInteger(Op::Fix, raw(x, "a rounding"), type), this);
}

// Converts the value to the boolean type under the index rules, for use as a condition.
Facade::IdxVal Facade::logicalCondition(const ExprH& x) const {
    return IdxVal(requireConstruction()->convert(raw(x, "a condition"), CG::TypeFactory::boolT()), this);
}

// Builds the selection cond ? a : b from three non-empty handles.
Facade::GenericVal Facade::logicalCondition(const ExprH& cond, const ExprH& a, const ExprH& b) const {
    return GenericVal(requireConstruction()->select(raw(cond, "a condition"), raw(a, "a choice"), raw(b, "a choice")),
                      this);
}

// This is static and takes the pass and the facade from `ref` itself. The unsigned argument is
// ignored.
Facade::NumRef Facade::toStaticSingletonMatrix(const NumRef& ref, unsigned) {
    return NumRef(constructionOf(ref)->singleton(ref.getRawExpr()), ref.getFacade());
}
Facade::IdxRef Facade::toStaticSingletonMatrix(const IdxRef& ref, unsigned) {
    return IdxRef(constructionOf(ref)->singleton(ref.getRawExpr()), ref.getFacade());
}

// Empty handles are skipped, so the non-empty ones are packed in order. For example, an empty a0
// with a non-empty a1 and a2 still counts as two arguments. Exactly two are required, and both
// parameters and the result take the routine's type.
Facade::IdxVal Facade::callIdxVal(CG::LibraryFcn* fcn, const ExprH& a0, const ExprH& a1, const ExprH& a2,
                                  const ExprH& a3) const {
    Construction* c = requireConstruction();
    if (!fcn) fail("libraryFcn", "no library routine");
    std::vector<CG::Expr*> args;
    for (const ExprH* a : {&a0, &a1, &a2, &a3})
        if (a->getRawExpr()) args.push_back(a->getRawExpr());
    if (args.size() != 2) fail("libraryFcn", "intrinsic 2 takes two arguments");
    return IdxVal(c->call(fcn->cName(), fcn->type(), args, {fcn->type(), fcn->type()}), this);
}

// ---------------------------------------------------------------------------
// Utility-routine generators.

LibGenerator::LibGenerator(const ConstructionFacade& facade) : ConstructionFacade(facade) {}
LibGenerator::~LibGenerator() {}
// Utility routines use the default scope and no post-processor.
CG::Scope* LibGenerator::getUtilityFcnScope() const { return getDefaultUtilityFcnScope(); }
void* LibGenerator::getUtilityFcnPostProcessor() const { return nullptr; }

// A null name is stored as an empty string. Such a name fails the identifier check in callOutline.
void LibGenerator::setFcnName(const char* name) { fcnName_ = name ? name : ""; }
// Setting a higher index first grows the list with untyped, unnamed slots. For example,
// setInput(2, t) alone gives three inputs, and callOutline then fails because input 0 has no type.
void LibGenerator::setInput(unsigned index, CG::Type* type, const char* name) {
    if (inputs_.size() <= index) inputs_.resize(index + 1);
    inputs_[index] = {type, name ? name : ""};
}
// The default name is "in" followed by the index, so setInput(1, t) names the input "in1".
void LibGenerator::setInput(unsigned index, CG::Type* type) { setInput(index, type, ("in" + std::to_string(index)).c_str()); }
void LibGenerator::setOutput(unsigned index, CG::Type* type, const char* name) {
    if (outputs_.size() <= index) outputs_.resize(index + 1);
    outputs_[index] = {type, name ? name : ""};
}
// The default name is "out" followed by the index. callOutline still rejects any declared output.
void LibGenerator::setOutput(unsigned index, CG::Type* type) {
    setOutput(index, type, ("out" + std::to_string(index)).c_str());
}
std::string LibGenerator::buildFcnName() { return fcnName_; }
unsigned LibGenerator::getNumInputs() { return static_cast<unsigned>(inputs_.size()); }
// An index past the end gives a null type here and an empty name below, instead of failing.
CG::Type* LibGenerator::getInputType(unsigned index) { return index < inputs_.size() ? inputs_[index].first : nullptr; }
std::string LibGenerator::getInputName(unsigned index) {
    return index < inputs_.size() ? inputs_[index].second : std::string();
}
unsigned LibGenerator::getNumOutputs() { return static_cast<unsigned>(outputs_.size()); }
CG::Type* LibGenerator::getOutputType(unsigned index) {
    return index < outputs_.size() ? outputs_[index].first : nullptr;
}
std::string LibGenerator::getOutputName(unsigned index) {
    return index < outputs_.size() ? outputs_[index].second : std::string();
}

// Runs generate() in place, at the requester's current point in the same pass. Argument nodes are
// refused. The function and the block depth are recorded before generate() and compared after, so
// generate() must close every block it opens.
void LibGenerator::constructInline(const ConstructionFacade& requester, CG_Obj* a0, CG_Obj* a1, CG_Obj* a2,
                                   CG_Obj* a3, CG_Obj* a4, CG_Obj* a5, CG_Obj* a6, CG_Obj* a7, CG_Obj* a8,
                                   CG_Obj* a9, CG_Obj* a10, CG_Obj* a11, CG_Obj* a12, CG_Obj* a13, CG_Obj* a14,
                                   CG_Obj* a15, CG_Obj* a16, CG_Obj* a17, CG_Obj* a18, CG_Obj* a19, CG_Obj* a20,
                                   CG_Obj* a21, CG_Obj* a22, CG_Obj* a23, CG_Obj* a24) {
    Construction* c = requireConstruction();
    for (CG_Obj* a : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20,
                      a21, a22, a23, a24})
        if (a) fail("inlineArgument", "an inline request passes argument nodes");
    if (requester.construction() != c) fail("inline", "the requester builds another pass");
    host::codegen::Function* f = c->current();
    if (!f) fail("noFunction", "an inline request outside of a function under construction");
    size_t depth = c->depth();
    generate();
    if (c->current() != f || c->depth() != depth) fail("unbalanced", "an inline body ends with an open block");
}

// Validates the routine name and its inputs, then builds the routine body once per name. It then
// emits a void call to it at the current point, passing up to ten positional arguments.
Facade::GenericVal LibGenerator::callOutline(const ExprH& a0, const ExprH& a1, const ExprH& a2, const ExprH& a3,
                                     const ExprH& a4, const ExprH& a5, const ExprH& a6, const ExprH& a7,
                                     const ExprH& a8, const ExprH& a9) {
    Construction* c = requireConstruction();
    if (!c->current()) fail("noFunction", "an outlined call outside of a function under construction");
    std::string name = buildFcnName();
    if (!isIdentifier(name)) fail("outline", "routine name \"" + name + "\" is not a C identifier");
    if (getNumOutputs() != 0) fail("outline", "routine " + name + " declares outputs; pass pointers instead");
    unsigned n = getNumInputs();
    if (n > 10) fail("outline", "routine " + name + " has more than ten inputs");
    std::vector<std::pair<CG::Type*, std::string>> params;
    for (unsigned i = 0; i < n; ++i) {
        CG::Type* t = getInputType(i);
        std::string pname = getInputName(i);
        if (!t) fail("outline", "input " + std::to_string(i) + " of " + name + " has no type");
        if (!isIdentifier(pname)) fail("outline", "input name \"" + pname + "\" of " + name + " is not a C identifier");
        params.emplace_back(t, pname);
    }
    // The routine_ member is saved and restored on both normal exit and exception, so nested
    // outlined requests see their own parameters. If the routine already exists, buildRoutine
    // skips this lambda, and generate() runs only for the first request of a name.
    c->buildRoutine(name, params, [&] {
        host::codegen::Function* saved = routine_;
        routine_ = c->current();
        try {
            generate();
        } catch (...) {
            routine_ = saved;
            throw;
        }
        routine_ = saved;
    });
    host::codegen::Function* r = c->routine(name);
    // Catches a routine of the same name that was built earlier with a different number of inputs.
    if (r->params.size() != n) fail("outline", "routine " + name + " was built with another signature");
    std::vector<CG::Expr*> args;
    std::vector<CG::Type*> types;
    const ExprH* given[] = {&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9};
    // The first n arguments must be present and the rest empty. For example, with n = 2, passing
    // a0, a1 and a2 fails with "takes 2 arguments". Each argument is typed by the matching routine
    // parameter.
    for (unsigned i = 0; i < 10; ++i) {
        CG::Expr* e = given[i]->getRawExpr();
        if (i < n && !e) fail("call", "argument " + std::to_string(i) + " of " + name + " is missing");
        if (i >= n && e) fail("call", name + " takes " + std::to_string(n) + " arguments");
        if (e) {
            args.push_back(e);
            types.push_back(r->params[i]->type);
        }
    }
    // The result type is void because outputs were refused above; results come back through
    // pointer inputs.
    return GenericVal(c->call(name, CG::TypeFactory::voidT(), args, types), this);
}

Facade::NumRef LibGenerator::getInputNumRef(unsigned index) const {
    Construction* c = requireConstruction();
    // Only valid while generate() builds an outlined routine, because routine_ is set only inside
    // callOutline's lambda.
    if (!routine_) fail("outline", "routine arguments are read inside generate() of an outlined routine");
    if (index >= routine_->params.size()) fail("outline", "the routine has no argument " + std::to_string(index));
    CG::Var* p = routine_->params[index];
    // A pointer parameter is dereferenced, so reads and writes reach the caller's data; any other
    // parameter is used as it is.
    return NumRef(p->type->kind() == CG::Type::Pointer ? c->deref(p) : p, this);
}

Facade::IdxRef LibGenerator::getInputIdxRef(unsigned index) const { return IdxRef(getInputNumRef(index)); }

// Returns "F" for a 32-bit floating base and "D" for any other floating width. A non-floating type
// fails, and fail never returns.
std::string LibGenerator::floatTypeSymbol(CG::Type* type) {
    CG::Type* b = CG::TypeTools::scalarBase(type);
    if (b && b->isFloat()) return b->wordLength() == 32 ? "F" : "D";
    fail("type", "no floating-point symbol for " + (type ? type->name() : std::string("no type")));
}

// Builds sign, word length and fraction length into a short name. For example, signed 16 bits with
// fraction 15 gives "s16En15", fraction -3 gives "s16E3", and an unsigned 8-bit integer gives
// "u8En0".
std::string LibGenerator::fixptTypeShortName(CG::Type* type) {
    CG::Type* b = CG::TypeTools::scalarBase(type);
    if (!b || (b->kind() != CG::Type::Fixed && b->kind() != CG::Type::Int))
        fail("type", "no fixed-point name for " + (type ? type->name() : std::string("no type")));
    int f = b->kind() == CG::Type::Fixed ? b->fracLength() : 0;
    return std::string(b->isSigned() ? "s" : "u") + std::to_string(b->wordLength()) +
           (f >= 0 ? "En" + std::to_string(f) : "E" + std::to_string(-static_cast<int64_t>(f)));
}

// ---------------------------------------------------------------------------
// The facade generators' context.

namespace {
// A null block gives a facade without a construction, so every later requireConstruction call
// fails.
Construction* constructionOfBlock(void* qgwBlk) {
    return qgwBlk ? static_cast<QGWCG::QGWCGBlock*>(qgwBlk)->construction() : nullptr;
}
}  // namespace

// The modes are always copied to the pass. The default types are set only when they are given, so
// a null keeps the earlier defaults.
CoreCtx::CoreCtx(void* qgwBlk, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow, CG::Type* prodType,
                 CG::Type* accumType)
    : QGWCG::QGWCGCtx(qgwBlk, rounding, overflow), ConstructionFacade(constructionOfBlock(qgwBlk)) {
    if (Construction* c = construction()) {
        c->setModes(rounding, overflow);
        if (prodType) c->setDefaultProdType(prodType);
        if (accumType) c->setDefaultAccumType(accumType);
    }
}

CoreCtx::~CoreCtx() {}
// Each pass step forwards to the generator's hook: initialize to generateInitializeFcn and output
// to generateOutputFcn.
void CoreCtx::initialize() { generateInitializeFcn(); }
void CoreCtx::output() { generateOutputFcn(); }
CG::Scope* CoreCtx::getUtilityFcnScope() const { return getDefaultUtilityFcnScope(); }

namespace {
using Role = CG::Var::Role;
}

// The AsMatrix variants request the matrix form of the block variable, and the others the plain
// form. IdxRef or NumRef then selects the index or numeric rules for later assignments.
Facade::NumRef CoreCtx::getInputNumRef(int port) const {
    return NumRef(requireConstruction()->blockVar(Role::Input, port, false), this);
}
Facade::NumRef CoreCtx::getInputNumRefAsMatrix(int port) const {
    return NumRef(requireConstruction()->blockVar(Role::Input, port, true), this);
}
Facade::IdxRef CoreCtx::getInputIdxRef(int port) const {
    return IdxRef(requireConstruction()->blockVar(Role::Input, port, false), this);
}
Facade::NumRef CoreCtx::getOutputNumRef(int port) const {
    return NumRef(requireConstruction()->blockVar(Role::Output, port, false), this);
}
Facade::NumRef CoreCtx::getOutputNumRefAsMatrix(int port) const {
    return NumRef(requireConstruction()->blockVar(Role::Output, port, true), this);
}
Facade::IdxRef CoreCtx::getOutputIdxRef(int port) const {
    return IdxRef(requireConstruction()->blockVar(Role::Output, port, false), this);
}
Facade::NumRef CoreCtx::getDWorkNumRef(int dwork) const {
    return NumRef(requireConstruction()->blockVar(Role::DWork, dwork, false), this);
}
Facade::NumRef CoreCtx::getDWorkNumRefAsMatrix(int dwork) const {
    return NumRef(requireConstruction()->blockVar(Role::DWork, dwork, true), this);
}
Facade::IdxRef CoreCtx::getDWorkIdxRef(int dwork) const {
    return IdxRef(requireConstruction()->blockVar(Role::DWork, dwork, false), this);
}
Facade::NumRef CoreCtx::getParamNumRef(int rtp) const {
    return NumRef(requireConstruction()->blockVar(Role::Rtp, rtp, false), this);
}
Facade::NumRef CoreCtx::getParamNumRefAsMatrix(int rtp) const {
    return NumRef(requireConstruction()->blockVar(Role::Rtp, rtp, true), this);
}
Facade::IdxRef CoreCtx::getParamIdxRef(int rtp) const {
    return IdxRef(requireConstruction()->blockVar(Role::Rtp, rtp, false), this);
}
// The first argument of dimsVar tells the input dimension sizes (true) from the output ones
// (false).
Facade::IdxRef CoreCtx::getInputDimSizeIdxRef(int port, int dim) const {
    return IdxRef(requireConstruction()->dimsVar(true, port, dim), this);
}
Facade::IdxRef CoreCtx::getOutputDimSizeIdxRef(int port, int dim) const {
    return IdxRef(requireConstruction()->dimsVar(false, port, dim), this);
}
// The file and line are ignored. Each beginTask must be matched by an endTask for the same task
// id.
void CoreCtx::startCodeForTID(int tid, const char*, int) { requireConstruction()->beginTask(tid); }
void CoreCtx::endCodeForTID(int tid, const char*, int) { requireConstruction()->endTask(tid); }

}  // namespace DSPCG
