// The IR builder shared by the construction facade and the node interface.
#include "construction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace host {
namespace codegen {

using CG::Op;
using CG::Type;
using CG::TypeFactory;

// Every check in the builder reports through here: it throws a HostError whose identifier is the
// fixed prefix followed by `what`, with `text` as the message. The throw unwinds out of whatever
// construction call is under way; runPass catches it on the way out.
void fail(const char* what, const std::string& text) {
    throw HostError(("Calvora:codegen:" + std::string(what)).c_str(), text.c_str());
}

namespace {

// The signed 32-bit integer type. It is the default index type for subscripts, element counters,
// dimension variables and integer roundings.
Type* int32T() { return TypeFactory::intT(true, 32); }

// Bool, integer, floating, fixed-point and complex types count as scalars. Matrices, pointers and
// void do not, so they are refused wherever a single value is required.
bool isScalar(const Type* t) {
    return t->kind() == Type::Bool || t->kind() == Type::Int || t->kind() == Type::Float || t->kind() == Type::Fixed ||
           t->kind() == Type::Complex;
}

// Real part type of a scalar.
Type* realOf(Type* t) { return t->kind() == Type::Complex ? t->element() : t; }

// Integer index arithmetic is int32 unless an operand needs 64 bits.
Type* indexCommon(const Type* a, const Type* b) {
    // A 64-bit integer, or an unsigned 32-bit one, has values outside int32. Either operand being
    // wide widens the result to signed 64 bits. For example, int16 with uint32 gives int64, while
    // int8 with int16 stays int32.
    auto wide = [](const Type* t) {
        return t->kind() == Type::Int && (t->wordLength() == 64 || (t->wordLength() == 32 && !t->isSigned()));
    };
    return wide(a) || wide(b) ? TypeFactory::intT(true, 64) : int32T();
}

// Integers take part in fixed-point arithmetic as fixed types with no
// fraction bits.
Type* asFixed(Type* t) {
    // For example, a signed 16-bit integer becomes a signed fixed type of word length 16 and
    // fraction length 0.
    if (t->kind() == Type::Int) return TypeFactory::fixedT(t->isSigned(), t->wordLength(), 0);
    // A boolean takes part as an unsigned one-bit fixed value.
    if (t->kind() == Type::Bool) return TypeFactory::fixedT(false, 1, 0);
    return t;
}

// The integer bits of fixed-point type t in a result of signedness s (one
// more for an unsigned t in a signed result). Lengths in 64 bits: a word
// length less a fraction length of -2^31 does not fit an int.
int64_t integerBits(Type* t, bool s) {
    // Example: an unsigned type with word length 8 and fraction length 4, in a signed result,
    // needs 8 - 4 + 1 = 5 integer bits. The extra bit gives its top value a place above the sign.
    return int64_t(t->wordLength()) - t->fracLength() + (s && !t->isSigned() ? 1 : 0);
}

// The fixed-point type of word length W and fraction length F that an exact
// result needs; an error when generated code cannot hold it.
Type* exactFixed(bool isSigned, int64_t W, int64_t F) {
    // The word length is checked before narrowing to int, so an oversized exact product such as 40
    // + 40 = 80 bits is reported rather than truncated.
    if (W > 64)
        fail("wordLength", "generated code holds at most 64 bits; an exact result needs " + std::to_string(W));
    // The fraction length is computed in 64 bits, so a sum of two extreme fraction lengths is
    // caught here instead of wrapping when cast to int.
    if (F < INT32_MIN || F > INT32_MAX)
        fail("fracLength", "an exact result needs a fraction length of " + std::to_string(F) +
                               ", beyond the 32 bits a type holds");
    return TypeFactory::fixedT(isSigned, static_cast<int>(W), static_cast<int>(F));
}

bool isArithmetic(Op op) { return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div; }
bool isComparison(Op op) {
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge || op == Op::Eq || op == Op::Ne;
}

// Gives " (file:line)" for messages about statements, or nothing when no file was recorded, so
// errors point at the generator's source line when known.
std::string where(const char* file, int line) {
    return file && *file ? std::string(" (") + file + ":" + std::to_string(line) + ")" : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Life of a pass.

Construction::Construction(BlockShape shape)
    : shape_(std::move(shape)), blk_(this), ctx_{this}, scope_{}, pool_{this} {
    scope_.c = this;
}

Construction::~Construction() {
    // Frees each block the pool still holds. poolRecycle removes a block from the set before
    // freeing it, so no block is freed twice here.
    for (void* p : poolBlocks_) std::free(p);
}

// A construction accepts exactly one pass. The state must still be Idle, and a pass that failed
// stays Failed, so it cannot be run again.
void Construction::runPass(QGWCG::QGWCGCtx& generator) {
    if (state_ != Idle) fail("pass", "constructCode runs once per construction pass");
    state_ = Running;
    try {
        // The generator's flags are set before either function is opened. The output function is
        // built first and the init function second, and each is closed before the next opens.
        generator.setCodeGenFlags();
        openFunction(Function::Output);
        generator.output();
        closeFunction();
        openFunction(Function::Init);
        generator.initialize();
        closeFunction();
        state_ = Done;
    } catch (...) {
        // On any exception the half-built function is dropped from view. The frame stack and the
        // building list are emptied before rethrowing, so no later call sees a dangling open
        // block.
        state_ = Failed;
        current_ = nullptr;
        frames_.clear();
        building_.clear();
        throw;
    }
}

// Only one function may be open at a time. Its id is its position in functions_, and the Output
// and Init kinds are also remembered in output_ and init_.
void Construction::openFunction(Function::Kind kind) {
    if (current_) fail("pass", "a function is already open");
    auto f = std::make_unique<Function>();
    f->kind = kind;
    f->id = static_cast<int>(functions_.size());
    current_ = f.get();
    if (kind == Function::Output) output_ = current_;
    if (kind == Function::Init) init_ = current_;
    functions_.push_back(std::move(f));
    // The stack restarts with a single root frame that has no statement and points at the function
    // body. top() relies on this root never matching a closing call.
    frames_.assign(1, Frame{nullptr, &current_->body});
}

void Construction::closeFunction() {
    // Exactly the root frame must remain: every begin call needs its matching end before the
    // function closes.
    if (frames_.size() != 1) fail("unbalanced", "a function ends with an open block");
    frames_.clear();
    current_ = nullptr;
}

// A linear search among Routine functions by name. It returns the first match, or null when no
// routine has that name.
Function* Construction::routine(const std::string& name) const {
    for (const auto& f : functions_)
        if (f->kind == Function::Routine && f->name == name) return f.get();
    return nullptr;
}

void Construction::requireFunction(const char* what) const {
    // Statements and locals need both an open function and a pass in the Running state.
    if (!current_ || state_ != Running)
        fail("noFunction", std::string(what) + " outside of a function under construction");
}

// ---------------------------------------------------------------------------
// Variables.

CG::Type* Construction::typeOfId(int id, bool complex) const {
    // Ids 0 to 8 are the built-in types: double, single, the signed and unsigned 8-, 16- and
    // 32-bit integers, and boolean.
    Type* t = nullptr;
    switch (id) {
    case 0: t = TypeFactory::doubleT(); break;
    case 1: t = TypeFactory::singleT(); break;
    case 2: t = TypeFactory::intT(true, 8); break;
    case 3: t = TypeFactory::intT(false, 8); break;
    case 4: t = TypeFactory::intT(true, 16); break;
    case 5: t = TypeFactory::intT(false, 16); break;
    case 6: t = TypeFactory::intT(true, 32); break;
    case 7: t = TypeFactory::intT(false, 32); break;
    case 8: t = TypeFactory::boolT(); break;
    default: {
        // Higher ids come from the fixed types captured in the shape. Failing that, they come from
        // the shape's lookup callback, which covers types registered after the shape was taken; an
        // id found by neither is an error.
        auto it = shape_.fixedTypes.find(id);
        FixedPointType f;
        if (it != shape_.fixedTypes.end())
            f = it->second;
        else if (!shape_.lookupType || !shape_.lookupType(id, f))
            fail("dataType", "no data type with id " + std::to_string(id));
        t = TypeFactory::fixedT(f.isSigned, f.wordLength, f.fracLength);
    }
    }
    // A complex flag wraps the base type, so complex int16 is a complex type whose element is
    // int16.
    return complex ? TypeFactory::complexT(t) : t;
}

CG::Var* Construction::newLocal(Type* type, const std::string& name) {
    requireFunction("a local declaration");
    // Locals must be scalar and named; matrices are reachable only through block data.
    if (!type || !isScalar(type)) fail("type", "local \"" + name + "\" of type " + (type ? type->name() : "null"));
    if (name.empty()) fail("name", "a local without a name");
    // The local's index is its position in the function's locals list. serial_ gives every
    // variable of the pass its own number.
    CG::Var* v = make<CG::Var>(type, name, CG::Var::Role::Local, static_cast<int>(current_->locals.size()),
                               current_->id, serial_++);
    current_->locals.push_back(v);
    return v;
}

// Each piece of block data has one variable per role, index and matrix-ness, created on first
// request and returned from the cache afterwards.
CG::Var* Construction::blockVar(CG::Var::Role role, int index, bool asMatrix) {
    const std::vector<DataShape>* list = nullptr;
    const char* what = "";
    switch (role) {
    case CG::Var::Role::Input: list = &shape_.inputs; what = "input port"; break;
    case CG::Var::Role::Output: list = &shape_.outputs; what = "output port"; break;
    case CG::Var::Role::DWork: list = &shape_.dworks; what = "work vector"; break;
    case CG::Var::Role::Rtp: list = &shape_.rtps; what = "run-time parameter"; break;
    default: fail("blockData", "not block data");
    }
    if (index < 0 || index >= static_cast<int>(list->size()))
        fail("blockData", std::string("no ") + what + " " + std::to_string(index));
    const DataShape& d = (*list)[index];
    long n = d.numel();
    // Data with more or fewer than one element is always a matrix. One-element data is a scalar
    // unless a matrix view is asked for, so it can have both variables.
    bool matrix = asMatrix || n != 1;
    // For example, a role numbered 2, viewed as a matrix, at index 3 gives the key
    // (2*2+1)*100000+3 = 500003. Indices stay below 100000, so keys of different roles never meet.
    long key = (static_cast<long>(role) * 2 + (matrix ? 1 : 0)) * 100000 + index;
    auto it = blockVars_.find(key);
    if (it != blockVars_.end()) return it->second;
    Type* t = typeOfId(d.dataType, d.complex);
    // The matrix type carries the element count, so whole-matrix assignments can check sizes
    // against it.
    if (matrix) t = TypeFactory::matrixT(t, n);
    CG::Var* v = make<CG::Var>(t, d.name, role, index, -1, serial_++);
    blockVars_[key] = v;
    return v;
}

CG::Var* Construction::dimsVar(bool input, int port, int dim) {
    const auto& ports = input ? shape_.inputs : shape_.outputs;
    if (port < 0 || port >= static_cast<int>(ports.size()))
        fail("blockData", std::string("no ") + (input ? "input" : "output") + " port " + std::to_string(port));
    // Dimensions past the port's own count are 1 (three are always there).
    if (dim < 0 || dim >= std::max<int>(static_cast<int>(ports[port].dims.size()), 3) || dim >= 64)
        fail("blockData", "port " + std::to_string(port) + " has no dimension " + std::to_string(dim));
    auto role = input ? CG::Var::Role::InputDims : CG::Var::Role::OutputDims;
    // For example, output dimension 2 of port 1 is stored at index 1*64+2 = 66. The key uses the
    // role's unmatrixed slot, so it cannot collide with a blockVar key.
    long key = (static_cast<long>(role) * 2) * 100000 + port * 64 + dim;
    auto it = blockVars_.find(key);
    if (it != blockVars_.end()) return it->second;
    CG::Var* v = make<CG::Var>(int32T(), "", role, port * 64 + dim, -1, serial_++);
    blockVars_[key] = v;
    return v;
}

// ---------------------------------------------------------------------------
// Expressions.

CG::Node* Construction::node(Op op, Type* type, CG::Expr* a, CG::Expr* b, CG::Expr* c) {
    CG::Node* n = make<CG::Node>(op, type);
    n->a = a;
    n->b = b;
    n->c = c;
    // Each node records the rounding and overflow modes in force when it is built. A later change
    // of modes leaves nodes already built unchanged.
    n->rnd = rnd_;
    n->ovf = ovf_;
    return n;
}

CG::Type* Construction::valueType(Type* t) {
    // The element type of a matrix, or the type itself otherwise; a null type passes through as
    // null.
    if (t && t->kind() == Type::Matrix) return t->element();
    return t;
}

bool Construction::isLvalue(const CG::Expr* e) {
    if (!e) return false;
    // Assignable forms: a variable, an element, a slice, a one-element view or a dereference.
    if (e->op == Op::Var) return true;
    return e->op == Op::Index || e->op == Op::Slice || e->op == Op::Singleton || e->op == Op::Deref;
}

bool Construction::hasEffect(const CG::Expr* e) {
    // Var, Const and IndexVector are not Nodes. They have to be answered here before the cast to
    // Node below.
    if (!e || e->op == Op::Var || e->op == Op::Const || e->op == Op::IndexVector) return false;
    switch (e->op) {
    case Op::Assign: case Op::AddAssign: case Op::SubAssign: case Op::MulAssign: case Op::DivAssign:
    case Op::PreInc: case Op::PreDec: case Op::PostInc: case Op::PostDec: case Op::Call:
        return true;
    default: break;
    }
    auto n = static_cast<const CG::Node*>(e);
    // An expression has an effect when any operand or call argument does, found by descending
    // recursively.
    if (hasEffect(n->a) || hasEffect(n->b) || hasEffect(n->c)) return true;
    for (auto* x : n->args)
        if (hasEffect(x)) return true;
    return false;
}

CG::Const* Construction::constant(Type* type, double re, double im) {
    if (!type || !isScalar(type)) fail("type", "a constant of type " + (type ? type->name() : "null"));
    Type* base = realOf(type);
    // Each part is made to fit the real base type. A boolean becomes 0 or 1, a single rounds to
    // single precision, and an integer must have no fraction. For example, 2.5 as int8 is an
    // error.
    auto fit = [&](double v) {
        switch (base->kind()) {
        case Type::Bool: return v != 0 ? 1.0 : 0.0;
        case Type::Float: return base->wordLength() == 32 ? static_cast<double>(static_cast<float>(v)) : v;
        case Type::Int:
            if (v != std::trunc(v)) fail("constant", "integer constant " + std::to_string(v) + " of " + base->name());
            return v;
        default: return v;
        }
    };
    // A real constant keeps an imaginary part of 0 whatever im was passed.
    return make<CG::Const>(type, fit(re), type->kind() == Type::Complex ? fit(im) : 0.0);
}

CG::Expr* Construction::literalLike(CG::Expr* other, double value) {
    // A number in the same kind as another expression, used for literals that the generator mixes
    // with that expression.
    Type* t = realOf(valueType(other->type));
    if (t->kind() == Type::Pointer || t->kind() == Type::Void || t->kind() == Type::Matrix)
        fail("type", "a number with a value of type " + other->type->name());
    if (t->isIndex()) {
        // Index operands take an int32 literal when the value is integral and fits, and a double
        // otherwise. For example, against int8, 3 gives int32 3 and 2.5 gives double 2.5.
        bool integral = value == std::trunc(value) && std::fabs(value) <= 2147483647.0;
        return constant(integral ? int32T() : TypeFactory::doubleT(), value);
    }
    return constant(t, value);
}

CG::Type* Construction::arithmeticType(Op op, Type* ta, Type* tb, bool numeric) const {
    // The default product type applies to Mul and the default accumulator type to Add and Sub.
    // Division has no default.
    Type* dflt = op == Op::Mul ? defaultProd_ : (op == Op::Add || op == Op::Sub) ? defaultAccum_ : nullptr;
    // Two index operands keep index arithmetic unless the operation is numeric and has a default
    // type. For example, int8 * int8 gives int32 without the numeric flag.
    if (ta->isIndex() && tb->isIndex() && !(numeric && dflt)) return indexCommon(ta, tb);
    bool cplx = ta->kind() == Type::Complex || tb->kind() == Type::Complex;
    Type* ra = realOf(ta);
    Type* rb = realOf(tb);
    Type* r = nullptr;
    if (dflt) {
        r = CG::TypeTools::scalarBase(dflt);
    } else if (ra->isFloat() || rb->isFloat()) {
        // The widest floating operand decides: single only when no operand is double.
        int bits = std::max(ra->isFloat() ? ra->wordLength() : 0, rb->isFloat() ? rb->wordLength() : 0);
        r = bits == 32 ? TypeFactory::singleT() : TypeFactory::doubleT();
    } else {
        // Full precision in fixed point: the exact product or sum.
        Type* fa = asFixed(ra);
        Type* fb = asFixed(rb);
        bool s = fa->isSigned() || fb->isSigned();
        if (op == Op::Mul) {
            // Example: signed word length 16 with fraction length 8, times unsigned word length 8
            // with fraction length 4. The product is signed with word length 24 and fraction
            // length 12.
            r = exactFixed(s, int64_t(fa->wordLength()) + fb->wordLength(), int64_t(fa->fracLength()) + fb->fracLength());
        } else if (op == Op::Div) {
            fail("fixedDivision", "division of fixed-point values");
        } else {
            // Integer bits of each, as signed, plus one for the carry.
            int64_t f = std::max(fa->fracLength(), fb->fracLength());
            // Example: signed 16/8 plus unsigned 8/4. The integer bits are max(8, 8-4+1) = 8, plus
            // one for the carry, plus 8 fraction bits, which gives word length 17 and fraction
            // length 8.
            r = exactFixed(s, std::max(integerBits(fa, s), integerBits(fb, s)) + 1 + f, f);
        }
    }
    return cplx ? TypeFactory::complexT(r) : r;
}

// This is the common type in which two values can be compared exactly. Unlike a sum, it needs no
// carry bit. For example, signed 16/8 against int8 needs max(8, 8) + 8 = 16 bits with fraction
// length 8.
CG::Type* comparisonType(Type* ta, Type* tb) {
    if (ta->kind() == Type::Complex || tb->kind() == Type::Complex) fail("complexComparison", "comparison of complex values");
    if (ta->isIndex() && tb->isIndex()) return indexCommon(ta, tb);
    if (ta->isFloat() || tb->isFloat()) {
        int bits = std::max(ta->isFloat() ? ta->wordLength() : 0, tb->isFloat() ? tb->wordLength() : 0);
        return bits == 32 ? TypeFactory::singleT() : TypeFactory::doubleT();
    }
    Type* fa = asFixed(ta);
    Type* fb = asFixed(tb);
    bool s = fa->isSigned() || fb->isSigned();
    int64_t f = std::max(fa->fracLength(), fb->fracLength());
    return exactFixed(s, std::max(integerBits(fa, s), integerBits(fb, s)) + f, f);
}

namespace {
// Operands of scalar operations must be present and scalar. Matrices are refused, with a hint to
// index them element by element.
void requireScalarValue(const CG::Expr* e, const char* what) {
    if (!e) fail("handle", std::string("an empty handle in ") + what);
    if (!isScalar(e->type))
        fail("type", std::string(what) + " of a value of type " + e->type->name() +
                         " (index matrices element by element)");
}
}  // namespace

CG::Expr* Construction::binary(Op op, CG::Expr* a, CG::Expr* b, bool numeric) {
    requireScalarValue(a, "an operation");
    requireScalarValue(b, "an operation");
    // Add, Sub, Mul and Div take their type from arithmeticType. Complex division is refused after
    // that type is known.
    if (isArithmetic(op)) {
        Type* t = arithmeticType(op, a->type, b->type, numeric);
        if (op == Op::Div && t->kind() == Type::Complex) fail("complexDivision", "division of complex values");
        // Only a fixed-point product of two complex operands takes this path. A real times complex
        // product keeps the plain product type.
        if (op == Op::Mul && t->kind() == Type::Complex && t->element()->kind() == Type::Fixed &&
            a->type->kind() == Type::Complex && b->type->kind() == Type::Complex) {
            // Four partial products in the product type, their difference and
            // sum in the accumulator type (the default, else exact).
            Type* p = t->element();
            Type* acc = defaultAccum_ ? CG::TypeTools::scalarBase(defaultAccum_)
                                      : TypeFactory::fixedT(true, p->wordLength() + 1, p->fracLength());
            CG::Node* n = node(op, TypeFactory::complexT(acc), a, b);
            n->prodType = p;
            return n;
        }
        CG::Node* n = node(op, t, a, b);
        // Index results from numeric operations are marked so that they follow numeric conversion
        // rules.
        n->numericConversion = numeric && t->isIndex();
        return n;
    }
    if (op == Op::BitAnd) {
        if (!a->type->isIndex() || !b->type->isIndex()) fail("type", "bitwise and of non-integer values");
        // A bitwise and needs index operands, and its result takes their common index type.
        return node(op, indexCommon(a->type, b->type), a, b);
    }
    if (isComparison(op)) {
        // The comparison type is discarded. The call is made for its failures on complex operands
        // or on exact types too wide to hold.
        comparisonType(a->type, b->type);  // checks the operands
        return node(op, TypeFactory::boolT(), a, b);
    }
    if (op == Op::And || op == Op::Or) {
        if (a->type->kind() == Type::Complex || b->type->kind() == Type::Complex)
            fail("type", "a complex value as a condition");
        return node(op, TypeFactory::boolT(), a, b);
    }
    fail("operator", "not a binary operator");
}

// Used when the caller fixes the result type and the rounding and overflow modes. These override
// the modes that node() copied from the current settings.
CG::Expr* Construction::binaryTyped(Op op, CG::Expr* a, CG::Expr* b, Type* result, int rnd, int ovf) {
    requireScalarValue(a, "an operation");
    requireScalarValue(b, "an operation");
    if (!result || !isScalar(result)) fail("type", "result type of an operation");
    // A real result type is made complex when either operand is complex, so the imaginary part is
    // kept.
    if (result->kind() != Type::Complex &&
        (a->type->kind() == Type::Complex || b->type->kind() == Type::Complex))
        result = TypeFactory::complexT(result);
    CG::Node* n = node(op, result, a, b);
    n->rnd = rnd;
    n->ovf = ovf;
    n->numericConversion = result->isIndex();
    return n;
}

CG::Expr* Construction::unary(Op op, CG::Expr* a) {
    requireScalarValue(a, "an operation");
    if (op == Op::Not) {
        if (a->type->kind() == Type::Complex) fail("type", "a complex value as a condition");
        return node(op, TypeFactory::boolT(), a);
    }
    if (op == Op::Neg) {
        // Negating an index value follows index arithmetic. For example, int8 negates as int32, so
        // negating -128 does not overflow, and uint32 negates as int64.
        Type* t = a->type->isIndex() ? indexCommon(a->type, a->type) : a->type;
        // Constants of floating type are negated at once. Fixed and index values are left to a Neg
        // node, so their overflow handling stays in the generated code.
        if (a->op == Op::Const && !t->isIndex() && t->kind() != Type::Fixed) {
            auto c = static_cast<CG::Const*>(a);
            return constant(t, -c->re, -c->im);
        }
        return node(op, t, a);
    }
    fail("operator", "not a unary operator");
}

// A conversion of a constant worked out now, where the index rules apply
// and the value stays exact; null otherwise.
CG::Expr* Construction::foldConversion(CG::Const* c, Type* to, bool numeric) {
    Type* rt = realOf(to);
    Type* rf = realOf(c->type);
    // Constants involving fixed point are never folded here; a Convert node carries their rounding
    // and overflow.
    if (rt->kind() == Type::Fixed || rf->kind() == Type::Fixed) return nullptr;
    double re = c->re;
    // The imaginary part survives only from complex to complex; converting to a real type keeps
    // the real part.
    double im = c->type->kind() == Type::Complex && to->kind() == Type::Complex ? c->im : 0.0;
    if (rt->kind() == Type::Int) {
        if (rf->isFloat()) {
            // Only the index conversion to int32 (toward zero, clamped).
            if (numeric || rt != int32T() || c->type->kind() == Type::Complex) return nullptr;
            // For example, -3.7 becomes -3 and 5e9 becomes 1073741823. A NaN fails the first
            // comparison and becomes -1073741824.
            re = std::trunc(re);
            if (!(re >= -1073741824.0)) re = -1073741824.0;
            if (re > 1073741823.0) re = 1073741823.0;
        }
        double lo = rt->isSigned() ? -std::ldexp(1.0, rt->wordLength() - 1) : 0.0;
        double hi = rt->isSigned() ? std::ldexp(1.0, rt->wordLength() - 1) : std::ldexp(1.0, rt->wordLength());
        // Values outside the target's range, such as 300 to uint8 (limit 256), are not folded and
        // become a node. 64-bit targets are never folded, since a double cannot hold all their
        // values.
        if (!(re >= lo && re < hi) || rt->wordLength() == 64) return nullptr;
    }
    return constant(to, re, im);
}

CG::Expr* Construction::convert(CG::Expr* x, Type* to, bool numeric, int rnd, int ovf) {
    if (!x) fail("handle", "an empty handle in a conversion");
    if (!to) fail("type", "conversion to no type");
    Type* from = x->type;
    // A scalar converts to the element type of a matrix target. A matrix with a different element
    // type becomes one Convert node over all its elements.
    if (to->kind() == Type::Matrix || from->kind() == Type::Matrix) {
        Type* elem = valueType(to);
        if (from->kind() != Type::Matrix) return convert(x, elem, numeric, rnd, ovf);
        if (from->element() == elem) return x;
        CG::Node* n = node(Op::Convert, TypeFactory::matrixT(elem, from->numel()), x);
        n->numericConversion = numeric;
        n->rnd = rnd;
        n->ovf = ovf;
        return n;
    }
    // The same type returns the expression unchanged, with no node built.
    if (from == to) return x;
    if (!isScalar(from) || !isScalar(to)) {
        // Pointers pass between pointer types as they are. Any other non-scalar conversion is an
        // error.
        if (from->kind() == Type::Pointer && to->kind() == Type::Pointer) return x;
        fail("type", "conversion of " + from->name() + " to " + to->name());
    }
    if (x->op == Op::Const) {
        if (CG::Expr* folded = foldConversion(static_cast<CG::Const*>(x), to, numeric)) return folded;
    }
    CG::Node* n = node(Op::Convert, to, x);
    // Any conversion into or out of fixed point is numeric, whatever the caller asked for, so its
    // rounding and overflow modes apply.
    n->numericConversion = numeric || realOf(to)->kind() == Type::Fixed || realOf(from)->kind() == Type::Fixed;
    n->rnd = rnd;
    n->ovf = ovf;
    return n;
}

CG::Expr* Construction::toInteger(Op op, CG::Expr* x, Type* to) {
    requireScalarValue(x, "a rounding");
    // With no target given, roundings produce int32.
    if (!to) to = int32T();
    if (x->type->kind() == Type::Complex || !isScalar(to) || to->kind() == Type::Complex)
        fail("type", "rounding of " + x->type->name() + " to " + to->name());
    // Index values are already integral, so the rounding operation reduces to a plain conversion.
    if (x->type->isIndex()) return convert(x, to);
    if (x->type->kind() == Type::Fixed) {
        // For fixed-point input, the operation chooses the rounding mode and overflow saturates.
        // Nearest, Floor and anything else (toward zero) map to the three modes.
        int code = op == Op::Nearest ? FXP_ROUNDING_NEAREST : op == Op::Floor ? FXP_ROUNDING_FLOOR : FXP_ROUNDING_ZERO;
        return convert(x, to, true, code, FXP_OVERFLOW_MODE_SATURATE);
    }
    // Floating input keeps the rounding operation itself as a node of the target type.
    return node(op, to, x);
}

CG::Expr* Construction::index(CG::Expr* base, CG::Expr* idx) {
    if (!base || !idx) fail("handle", "an empty handle in a subscript");
    // A Read wrapper is taken off, so the subscript refers to the variable itself and the result
    // stays assignable.
    if (base->op == Op::Read) base = static_cast<CG::Node*>(base)->a;
    if (!isLvalue(base)) fail("subscript", "a subscript of a value that is not a variable or element");
    Type* bt = base->type;
    // A pointer to a matrix is dereferenced first, so the subscript lands on the matrix's
    // elements.
    if (bt->kind() == Type::Pointer && bt->element()->kind() == Type::Matrix) {
        base = deref(base);
        bt = base->type;
    }
    if (idx->type->kind() == Type::Matrix) {
        // A matrix subscript must be an index vector. It gives a slice with as many elements as
        // the vector holds.
        if (idx->op != Op::IndexVector) fail("subscript", "a matrix subscript that is not an index vector");
        if (bt->kind() != Type::Matrix) fail("subscript", "an index vector into a scalar");
        return node(Op::Slice, TypeFactory::matrixT(bt->element(), idx->type->numel()), base, idx);
    }
    if (!idx->type->isIndex()) fail("subscript", "a subscript of type " + idx->type->name());
    if (base->op == Op::Slice) {
        // Element idx of a slice: the vector's start + idx * step.
        auto slice = static_cast<CG::Node*>(base);
        auto vec = static_cast<CG::Node*>(slice->b);
        // Subscripts of a slice are folded into its base. For example, with start 2 and step 3,
        // element 4 of the slice is element 2 + 4*3 = 14 of the base.
        CG::Expr* at = binary(Op::Add, constant(int32T(), vec->start),
                              vec->step == 1 ? idx : binary(Op::Mul, idx, constant(int32T(), vec->step)));
        return index(slice->a, at);
    }
    bool zero = idx->op == Op::Const && static_cast<CG::Const*>(idx)->re == 0;
    if (bt->kind() == Type::Matrix) {
        // Element 0 of a one-element view is the wrapped scalar itself, so the view and the
        // subscript cancel out.
        if (base->op == Op::Singleton && zero) return static_cast<CG::Node*>(base)->a;
        return node(Op::Index, bt->element(), base, idx);
    }
    if (!isScalar(bt)) fail("subscript", "a subscript of type " + bt->name());
    if (zero) return base;
    // A scalar with a non-zero subscript is indexed through a one-element view, so every Index
    // node has a matrix base.
    return node(Op::Index, bt, singleton(base), idx);
}

CG::Expr* Construction::singleton(CG::Expr* ref) {
    if (!ref) fail("handle", "an empty handle");
    // A matrix is already indexable, so it returns unchanged.
    if (ref->type->kind() == Type::Matrix) return ref;
    if (!isLvalue(ref)) fail("subscript", "a one-element view of a value that is not a variable");
    return node(Op::Singleton, TypeFactory::matrixT(ref->type, 1), ref);
}

CG::Expr* Construction::deref(CG::Expr* ref) {
    if (!ref) fail("handle", "an empty handle");
    if (ref->type->kind() == Type::Pointer) return node(Op::Deref, ref->type->element(), ref);
    // Dereferencing a matrix gives its first element.
    if (ref->type->kind() == Type::Matrix) return index(ref, constant(int32T(), 0));
    fail("type", "dereference of a value of type " + ref->type->name());
}

CG::Expr* Construction::addressOf(CG::Expr* ref) {
    if (!ref) fail("handle", "an empty handle");
    if (ref->op == Op::Read) ref = static_cast<CG::Node*>(ref)->a;
    // A slice has no single address; other assignable forms give a pointer to their own type.
    if (!isLvalue(ref) || ref->op == Op::Slice) fail("address", "the address of a value that is not a variable");
    return node(Op::AddressOf, TypeFactory::pointerT(ref->type), ref);
}

CG::Expr* Construction::read(CG::Expr* x) {
    if (!x) fail("handle", "an empty handle");
    // A read keeps the type of what it reads. index, addressOf and assign unwrap it again.
    return node(Op::Read, x->type, x);
}

CG::Expr* Construction::matrixValue(CG::Expr* value, long numel) {
    Type* vt = value->type;
    if (vt->kind() != Type::Matrix) return value;
    long n = vt->numel();
    // A negative count marks a size unknown here, which whole-matrix assignment cannot check.
    if (n < 0 || numel < 0) fail("size", "a whole-matrix assignment of unknown size");
    // The value must match the target's count or hold one element. For example, 3 elements into 4
    // fails.
    if (n != numel && n != 1)
        fail("size", "assignment of " + std::to_string(n) + " elements to " + std::to_string(numel));
    return value;
}

CG::Expr* Construction::assign(Op op, CG::Expr* target, CG::Expr* value, bool numeric) {
    if (!target || !value) fail("handle", "an empty handle in an assignment");
    if (target->op == Op::Read) target = static_cast<CG::Node*>(target)->a;
    if (!isLvalue(target)) fail("assignment", "an assignment to a value that is not a variable or element");
    Type* tt = target->type;
    if (op == Op::Assign) {
        if (tt->kind() == Type::Matrix) {
            if (tt->numel() < 0) fail("size", "a whole-matrix assignment of unknown size");
            // The value is first brought to the target's element type: a scalar to a single
            // element, a matrix elementwise.
            value = convert(matrixValue(value, tt->numel()), tt->element());
            if (value->type->kind() == Type::Matrix) value = convert(value, tt);
            return node(op, tt, target, value);
        }
        if (value->type->kind() == Type::Matrix) {
            if (value->type->numel() != 1) fail("size", "a matrix assigned to a scalar");
            // A one-element matrix assigned to a scalar gives its element 0.
            value = index(value, constant(int32T(), 0));
        }
        // Scalar assignment converts with the current rounding and overflow modes. Numeric rules
        // apply only to index targets.
        return node(op, tt, target, convert(value, tt, numeric && tt->isIndex(), rnd_, ovf_));
    }
    requireScalarValue(target, "a compound assignment");
    requireScalarValue(value, "a compound assignment");
    if (tt->kind() == Type::Bool) fail("type", "arithmetic on a boolean");
    if (tt->kind() == Type::Complex) {
        if (op == Op::DivAssign) fail("complexDivision", "division of complex values");
        // Into a complex target, a complex value converts to the target type, but a real value
        // converts only to its element type and stays real.
        value = convert(value, value->type->kind() == Type::Complex ? tt : tt->element());
    } else {
        value = convert(value, tt, numeric && tt->isIndex(), rnd_, ovf_);
    }
    CG::Node* n = node(op, tt, target, value);
    n->numericConversion = numeric && tt->isIndex();
    return n;
}

CG::Expr* Construction::step(Op op, CG::Expr* target) {
    if (!target) fail("handle", "an empty handle");
    if (!isLvalue(target)) fail("assignment", "an increment of a value that is not a variable");
    Type* t = target->type;
    if (t->kind() != Type::Int && t->kind() != Type::Float && t->kind() != Type::Fixed)
        fail("type", "increment of a value of type " + t->name());
    // An increment or decrement keeps the target's type; booleans, complex values and matrices are
    // refused.
    return node(op, t, target);
}

CG::Expr* Construction::makeComplex(CG::Expr* re, CG::Expr* im) {
    requireScalarValue(re, "a complex value");
    requireScalarValue(im, "a complex value");
    if (re->type->kind() == Type::Complex || im->type->kind() == Type::Complex)
        fail("type", "complex parts must be real");
    // Parts of different types meet in the exact type that holds both. Integer parts are then
    // promoted to double; for example, two int32 parts give complex double.
    Type* base = re->type == im->type ? re->type : comparisonType(re->type, im->type);
    if (base->isIndex()) base = TypeFactory::doubleT();
    re = convert(re, base);
    im = convert(im, base);
    Type* t = TypeFactory::complexT(base);
    // Two constant parts fold to one complex constant, except in fixed point.
    if (re->op == Op::Const && im->op == Op::Const && base->kind() != Type::Fixed)
        return constant(t, static_cast<CG::Const*>(re)->re, static_cast<CG::Const*>(im)->re);
    return node(Op::MakeComplex, t, re, im);
}

// Parts are taken through conversions of real values and through sums, which
// is exact: the real part of a sum is the sum of the real parts.
CG::Expr* Construction::part(Op op, CG::Expr* z) {
    requireScalarValue(z, "a complex part");
    // A real value is its own real part, and its imaginary part is a zero of its type.
    if (z->type->kind() != Type::Complex) return op == Op::Real ? z : constant(z->type, 0);
    Type* base = z->type->element();
    auto n = static_cast<CG::Node*>(z);
    if (z->op == Op::Convert && n->a->type->kind() != Type::Complex)
        return op == Op::Real ? convert(n->a, base, n->numericConversion, n->rnd, n->ovf) : constant(base, 0);
    if (z->op == Op::Add || z->op == Op::Sub)
        return binaryTyped(z->op, part(op, n->a), part(op, n->b), base, n->rnd, n->ovf);
    return node(op, base, z);
}

CG::Expr* Construction::select(CG::Expr* cond, CG::Expr* a, CG::Expr* b) {
    requireScalarValue(cond, "a condition");
    requireScalarValue(a, "a selection");
    requireScalarValue(b, "a selection");
    if (cond->type->kind() == Type::Complex) fail("type", "a complex value as a condition");
    Type* t;
    // The result type is the common index type for two index operands, the shared type when both
    // agree, and otherwise the exact common type.
    if (a->type->isIndex() && b->type->isIndex())
        t = indexCommon(a->type, b->type);
    else if (a->type == b->type)
        t = a->type;
    else
        t = comparisonType(a->type, b->type);
    return node(Op::Select, t, cond, convert(a, t), convert(b, t));
}

CG::Expr* Construction::call(const std::string& name, Type* result, const std::vector<CG::Expr*>& args,
                             const std::vector<Type*>& paramTypes) {
    // The argument count must match the parameter list exactly.
    if (args.size() != paramTypes.size())
        fail("call", name + " takes " + std::to_string(paramTypes.size()) + " arguments, given " +
                         std::to_string(args.size()));
    CG::Node* n = node(Op::Call, result ? result : TypeFactory::voidT());
    n->text = name;
    for (size_t i = 0; i < args.size(); ++i) {
        CG::Expr* a = args[i];
        Type* p = paramTypes[i];
        if (!a) fail("call", "argument " + std::to_string(i) + " of " + name + " is missing");
        // A pointer parameter needs a pointer argument to the same value type. A pointer to a
        // matrix and a pointer to its element count as alike.
        if (p->kind() == Type::Pointer) {
            if (a->type->kind() != Type::Pointer ||
                valueType(a->type->element()) != valueType(p->element()))
                fail("call", "argument " + std::to_string(i) + " of " + name + ": " + a->type->name() +
                                 " where " + p->name() + " is expected");
        } else {
            if (a->type->kind() == Type::Matrix) fail("call", "a matrix passed by value to " + name);
            // Arguments passed by value are converted to the parameter type; matrices cannot be
            // passed by value.
            a = convert(a, p);
        }
        n->args.push_back(a);
    }
    return n;
}

CG::Expr* Construction::sampleHit(int outTid, int inTid) {
    CG::Node* n = node(Op::SampleHit, TypeFactory::boolT());
    // The output task id is kept in the node's start field and the input task id in its end field.
    n->start = outTid;
    n->end = inTid;
    return n;
}

CG::Const* Construction::indexVector(int start, int step, int end) {
    if (step == 0) fail("indexVector", "index vector with step 0");
    // A range that runs the other way than its step holds no index (a read
    // or write of it touches nothing).
    const long span = static_cast<long>(end) - start;
    // Example: start 1, step 2, end 6 gives span 5 and count 5/2 + 1 = 3, which is 1, 3, 5. Start
    // 5, step 1, end 2 runs the wrong way and gives 0. Start 6, step -2, end 1 gives 6, 4, 2.
    const long count = span != 0 && (span < 0) != (step < 0) ? 0 : span / step + 1;
    CG::Const* c = make<CG::Const>(TypeFactory::matrixT(int32T(), count), 0.0, 0.0);
    c->op = Op::IndexVector;
    c->start = start;
    c->step = step;
    // The stored end is the last index actually reached: 5 rather than 6 in the first example.
    // With no elements it is start minus step.
    c->end = static_cast<int>(start + (count - 1) * step);
    return c;
}

CG::Expr* Construction::fcnRef(const std::string& name, Type* type) {
    // A named function reference whose type is void unless one is given.
    CG::Node* n = node(Op::FcnRef, type ? type : TypeFactory::voidT());
    n->text = name;
    return n;
}

// ---------------------------------------------------------------------------
// Statements.

Stmt* Construction::newStmt(Stmt::Kind kind, const char* file, int line) {
    // Statements are owned by stmts_; function bodies hold only pointers to them. A null file is
    // kept as an empty string.
    stmts_.push_back(std::make_unique<Stmt>());
    Stmt* s = stmts_.back().get();
    s->kind = kind;
    s->file = file ? file : "";
    s->line = line;
    return s;
}

// New statements go into the body of the innermost open frame.
void Construction::add(Stmt* s) { frames_.back().body->push_back(s); }

void Construction::push(Stmt* s, Block* body) { frames_.push_back(Frame{s, body}); }

Stmt* Construction::top(Stmt::Kind kind, const char* what) {
    // The root frame has no statement. Requiring more than one frame keeps a closing call without
    // its opener from reaching that null statement.
    if (frames_.size() <= 1 || frames_.back().stmt->kind != kind)
        fail("unbalanced", std::string(what) + " without its opening statement");
    return frames_.back().stmt;
}

void Construction::appendExpr(CG::Expr* e, const char* file, int line) {
    requireFunction("a statement");
    if (!e) fail("handle", "an empty statement" + where(file, line));
    // A whole-matrix assignment becomes a loop statement over the elements.
    if (e->op == Op::Assign && e->type->kind() == Type::Matrix) {
        Stmt* s = newStmt(Stmt::MatrixAssign, file, line);
        s->expr = e;
        // One element counter per function, made on first use and shared by every matrix
        // assignment of that function. Its index -1 keeps it outside the locals list.
        if (!current_->elementCounter)
            current_->elementCounter = make<CG::Var>(int32T(), "el", CG::Var::Role::Local, -1, current_->id, serial_++);
        s->var = current_->elementCounter;
        add(s);
        return;
    }
    // Any other matrix-valued expression cannot stand as a statement.
    if (e->type->kind() == Type::Matrix) fail("type", "a whole matrix as a statement" + where(file, line));
    Stmt* s = newStmt(Stmt::Expr, file, line);
    s->expr = e;
    add(s);
}

void Construction::appendComment(const std::string& text, const char* file, int line) {
    requireFunction("a comment");
    Stmt* s = newStmt(Stmt::Comment, file, line);
    s->text = text;
    add(s);
}

namespace {
void requireCondition(const CG::Expr* cond, const char* file, int line) {
    // Conditions must be real scalars; complex values and matrices are refused.
    if (!cond) fail("handle", "an empty condition" + where(file, line));
    if (!isScalar(cond->type) || cond->type->kind() == Type::Complex)
        fail("type", "a condition of type " + cond->type->name() + where(file, line));
}
}  // namespace

void Construction::beginIf(CG::Expr* cond, const char* file, int line) {
    requireFunction("an if");
    requireCondition(cond, file, line);
    Stmt* s = newStmt(Stmt::If, file, line);
    // The if holds its first branch; the new frame collects that branch's statements.
    s->branches.emplace_back(cond, Block());
    add(s);
    push(s, &s->branches.back().second);
}

void Construction::elseIf(CG::Expr* cond, const char* file, int line) {
    requireFunction("an else-if");
    requireCondition(cond, file, line);
    Stmt* s = top(Stmt::If, "else-if");
    // A null condition marks an else branch, after which no else-if may follow.
    if (!s->branches.back().first) fail("unbalanced", "else-if after else" + where(file, line));
    // The previous branch's frame is popped before the vector grows. This means no frame points
    // into the branches vector when emplace_back reallocates it.
    frames_.pop_back();
    s->branches.emplace_back(cond, Block());
    push(s, &s->branches.back().second);
}

void Construction::elseBranch(const char* file, int line) {
    requireFunction("an else");
    Stmt* s = top(Stmt::If, "else");
    if (!s->branches.back().first) fail("unbalanced", "a second else" + where(file, line));
    frames_.pop_back();
    s->branches.emplace_back(nullptr, Block());
    push(s, &s->branches.back().second);
}

void Construction::endIf(const char*, int) {
    requireFunction("an end-if");
    // Closes whichever branch is open, of an if in any state.
    top(Stmt::If, "end-if");
    frames_.pop_back();
}

void Construction::beginCFor(CG::Expr* init, CG::Expr* cond, CG::Expr* step, const char* file, int line) {
    requireFunction("a for loop");
    // The condition may be absent, for a loop without a test; init and step are stored unchecked.
    if (cond) requireCondition(cond, file, line);
    Stmt* s = newStmt(Stmt::CFor, file, line);
    s->init = init;
    s->cond = cond;
    s->step = step;
    add(s);
    push(s, &s->body);
}

void Construction::endCFor(const char*, int) {
    requireFunction("an end-for");
    top(Stmt::CFor, "end-for");
    frames_.pop_back();
}

void Construction::beginWhile(CG::Expr* cond, const char* file, int line) {
    requireFunction("a while loop");
    requireCondition(cond, file, line);
    Stmt* s = newStmt(Stmt::While, file, line);
    s->cond = cond;
    add(s);
    push(s, &s->body);
}

void Construction::endWhile(const char*, int) {
    requireFunction("an end-while");
    top(Stmt::While, "end-while");
    frames_.pop_back();
}

void Construction::beginCounted(CG::Var* v, CG::Expr* limit) {
    requireFunction("a counted loop");
    if (!v || !limit) fail("handle", "a counted loop without variable or limit");
    // Both the loop variable and its limit must be of index type.
    if (!v->type->isIndex() || !isScalar(limit->type) || !limit->type->isIndex())
        fail("type", "a counted loop over " + v->type->name());
    Stmt* s = newStmt(Stmt::CountedFor, "", 0);
    s->var = v;
    s->limit = limit;
    add(s);
    push(s, &s->body);
}

// The step is known only when the loop closes; it must be at least 1, and the closing variable
// must be the one that opened it.
void Construction::endCounted(CG::Var* v, int step) {
    requireFunction("an end of a counted loop");
    Stmt* s = top(Stmt::CountedFor, "end of a counted loop");
    if (s->var != v) fail("unbalanced", "a counted loop closed with another variable");
    if (step < 1) fail("loop", "a counted loop with step " + std::to_string(step));
    s->stepBy = step;
    frames_.pop_back();
}

void Construction::beginTask(int tid) {
    requireFunction("a task section");
    // Task sections exist only at the top of the output function, never nested. The side-by-side
    // check reads them in this order to run a single-tasking step.
    if (current_->kind != Function::Output) fail("task", "task sections belong to the output function");
    if (frames_.size() != 1) fail("task", "a task section inside another block");
    if (tid < 0) fail("task", "task " + std::to_string(tid));
    Stmt* s = newStmt(Stmt::Task, "", 0);
    s->tid = tid;
    add(s);
    push(s, &s->body);
}

void Construction::endTask(int tid) {
    requireFunction("the end of a task section");
    Stmt* s = top(Stmt::Task, "end of a task section");
    // A section must close with the task id it opened with.
    if (s->tid != tid) fail("unbalanced", "task " + std::to_string(s->tid) + " closed as task " + std::to_string(tid));
    frames_.pop_back();
}

// ---------------------------------------------------------------------------
// Memory of the node interface.

CG_String* Construction::newString(const char* text) {
    // Each string is owned by strings_ through its own allocation, so the returned pointer stays
    // valid as more strings are added.
    strings_.push_back(std::make_unique<CG_String>());
    strings_.back()->text = text ? text : "";
    return strings_.back().get();
}

void* Construction::poolAlloc(size_t bytes) {
    // A request for 0 bytes still allocates one byte, so every block is a distinct non-null
    // pointer that the set can track.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) fail("memory", "out of memory");
    poolBlocks_.insert(p);
    return p;
}

void Construction::poolRecycle(void* block) {
    if (!block) return;
    // Only blocks this pool handed out may be recycled. A null block is ignored; any other unknown
    // block is an error.
    if (!poolBlocks_.erase(block)) fail("memory", "recycling a block the pool did not give");
    std::free(block);
}

// ---------------------------------------------------------------------------

long DataShape::numel() const {
    // The product of the dimensions, or 1 when there are none. For example, {2, 3} gives 6, and a
    // run-time parameter shaped {0} gives 0.
    long n = 1;
    for (int d : dims) n *= d;
    return dims.empty() ? 1 : n;
}

}  // namespace codegen
}  // namespace host
