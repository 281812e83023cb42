// Code construction for blocks: what a block's code generator builds with.
//
// Two front ends record into one intermediate representation (IR) held by
// the block's code-generation object (QGWCG::QGWCGBlock, the `qgwBlk` that
// mdlQGWCG receives):
//   - the construction facade DSPCG::ConstructionFacade with its value
//     classes (IdxVal, NumVal, GenericVal, IdxRef, NumRef) and operators,
//     used through DSPCG::CoreCtx and DSPCG::LibGenerator;
//   - the node interface of QGWCG::QGWCGCtx (appendNode, the inline node
//     helpers) and of the code-generation object itself, with the C
//     functions cg_* over CG_Obj handles.
// QGWCG::QGWCGCtx::constructCode drives one pass: setCodeGenFlags, then the
// output function (output()), then the initialize function (initialize()).
// The IR is printed as one C99 file per block (codegen_harness.h).
//
// Handles never own: every node lives until the pass's construction object
// is destroyed, so copying or dropping a handle costs nothing and an
// exception leaving a generator leaks nothing.
//
// Semantics the generators may rely on:
//   - localIdxVar/localNumVar declare a new variable at every call, also for
//     a name already declared; the printer keeps them apart.
//   - An index value is an expression, printed anew at every use.
//   - && and || short-circuit, left operand first.
//   - Index arithmetic (operands bool or integer) is int32: / truncates
//     toward zero, overflow wraps.
//   - A C++ number mixed with a handle takes the handle's type (a float
//     stays float); an index mixed with a floating value converts to it.
//   - setDefaultProdType / setDefaultAccumType type the products and the
//     sums (+, -) of numeric values built after them.
//   - Assignment converts to the target's type; a whole-matrix assignment
//     copies element by element and broadcasts a one-element source.
//   - nearest, floor, fix and cast of a floating value to an integer use
//     cgrt/cg_index.h (clamped to [-2^30, 2^30-1], NaN to -2^30).
//   - Complex products recover infinities (cgrt/cg_complex.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "fixpt.h"  // rounding and overflow codes
#include "vx_array.h"  // HOST_API
#include "xtn_api.h"   // host::HostError

namespace host {
namespace codegen {
class Construction;
struct Function;
}  // namespace codegen

// Raised by qgwcg_assertion_failed: code construction stops cleanly.
class HOST_API AssertionFailure : public HostError {
public:
    AssertionFailure(const char* file, int line, const char* text);
    const char* file() const { return file_.c_str(); }
    int line() const { return line_; }
    const char* expression() const { return expr_.c_str(); }

private:
    std::string file_;
    int line_;
    std::string expr_;
};
}  // namespace host

// ---------------------------------------------------------------------------
// IR objects. Modules hold and pass pointers; the fields are read by the
// host only.

struct CG_Obj {
    int cgKind;  // 3 a variable, 9 a typed object (expression, constant)
};
typedef struct CG_Ctx CG_Ctx;        // the IR context of one construction pass
typedef struct CG_String CG_String;  // a string of that context
typedef struct mempool mempool;      // its operand-list pool

namespace CG {

// A type of the IR. Types are interned: equal types are the same object,
// alive for the whole process.
class HOST_API Type {
public:
    enum Kind : unsigned char { Void, Bool, Int, Float, Fixed, Complex, Matrix, Pointer };
    Kind kind() const { return kind_; }
    bool isSigned() const { return signed_; }
    // Int and Fixed: word length; Float: 32 or 64; Bool: 8.
    int wordLength() const { return bits_; }
    int fracLength() const { return frac_; }
    // Complex: its real base; Matrix: the element type; Pointer: the target.
    Type* element() const { return elem_; }
    // Matrix: number of elements (0 for an empty one), kUnknownSize when
    // unknown (the target of a pointer argument).
    long numel() const { return numel_; }
    static constexpr long kUnknownSize = -1;
    bool isIndex() const { return kind_ == Bool || kind_ == Int; }
    bool isFloat() const { return kind_ == Float; }
    bool isComplex() const { return kind_ == Complex; }
    bool isMatrix() const { return kind_ == Matrix; }
    // "double", "single", "int32", "boolean", "sfix16_En15", "complex double",
    // "double[8]", "double*".
    std::string name() const;
    // The type itself; generators pass every looked-up type through it.
    static Type* cast(Type* t) { return t; }

protected:
    Type() = default;
    friend class TypeFactory;
    Kind kind_ = Void;
    bool signed_ = false;
    int bits_ = 0;
    int frac_ = 0;
    Type* elem_ = nullptr;
    long numel_ = 0;
};

// A scalar numeric type (boolean, integer, floating, fixed, complex).
class HOST_API NumericType : public Type {
public:
    // t as a numeric type, or null when t is a matrix, pointer or void.
    static NumericType* cast(Type* t);
};

class HOST_API TypeFactory {
public:
    static Type* voidT();
    static Type* boolT();
    static Type* doubleT();
    static Type* singleT();
    static Type* intT(bool isSigned, int bits);  // 8, 16, 32 or 64
    // Binary-point fixed point; a word length above 64 raises the host error
    // "Calvora:codegen:wordLength" (generated C holds at most 64 bits).
    static Type* fixedT(bool isSigned, int wordLength, int fracLength);
    static Type* complexT(Type* realBase);
    static Type* matrixT(Type* element, long numel);  // numel < 0: unknown size
    static Type* pointerT(Type* target);
    // The target's integer type: int32.
    static Type* targetIntType();
};

class HOST_API TypeTools {
public:
    // The real scalar under matrices and complexity.
    static Type* scalarBase(Type* t);
};

class HOST_API CoreAnalysisFacade {
public:
    // The element type of a matrix type; other types unchanged.
    static Type* baseT(Type* t);
};

class Scope;  // opaque

// A routine of the target library, called through ConstructionFacade::callIdxVal.
class HOST_API LibraryFcn {
public:
    // Intrinsic 2 is a side-effect-free int32 helper of two arguments (the
    // smaller of the two, cg_lib_min_int32 in cgrt/cg_complex.h); other
    // intrinsics raise "Calvora:codegen:libraryFcn".
    static LibraryFcn* lookup(int intrinsic, Type* type);
    int intrinsic() const { return intrinsic_; }
    Type* type() const { return type_; }
    const char* cName() const { return cname_; }

private:
    LibraryFcn(int k, Type* t, const char* n) : intrinsic_(k), type_(t), cname_(n) {}
    int intrinsic_;
    Type* type_;
    const char* cname_;
};

template <class T>
struct IdComparator {};

// An operand list of the node interface: count and buffer from the pool of
// the IR context.
template <class T, class Cmp, bool Owned>
class Array {
public:
    Array(mempool* pool, unsigned count, T* data) : pool_(pool), count_(count), data_(data) {}
    unsigned size() const { return count_; }
    T operator[](unsigned i) const { return data_[i]; }
    T* data() const { return data_; }
    mempool* pool() const { return pool_; }

private:
    mempool* pool_;
    unsigned count_;
    T* data_;
};

// Operations of the IR.
enum class Op : unsigned char {
    Var, Const, IndexVector,
    Index, Slice, Singleton, Deref, AddressOf, Read,
    Neg, Not, Add, Sub, Mul, Div, BitAnd,
    Lt, Le, Gt, Ge, Eq, Ne, And, Or,
    Convert, Nearest, Floor, Fix,
    Assign, AddAssign, SubAssign, MulAssign, DivAssign, PreInc, PreDec, PostInc, PostDec,
    MakeComplex, Real, Imag, Select, Call, SampleHit, FcnRef
};

struct Expr : CG_Obj {
    Op op;
    Type* type;
    virtual ~Expr() = default;

protected:
    Expr(int kind, Op o, Type* t) : CG_Obj{kind}, op(o), type(t) {}
};

struct Var : Expr {
    enum class Role : unsigned char { Local, Param, Input, Output, DWork, Rtp, InputDims, OutputDims };
    Var(Type* t, std::string n, Role r, int idx, int fn, int ser)
        : Expr(3, Op::Var, t), name(std::move(n)), role(r), index(idx), function(fn), serial(ser) {}
    std::string name;  // as requested
    Role role;
    int index;         // port, work vector, parameter or routine argument; dims: port * 64 + dim
    int function;      // declaring function (locals, parameters), -1 for block data
    int serial;        // declaration order within the pass
};

struct Node : Expr {
    Node(Op o, Type* t) : Expr(9, o, t) {}
    Expr* a = nullptr;
    Expr* b = nullptr;
    Expr* c = nullptr;
    std::vector<Expr*> args;  // Call
    double re = 0;            // Const: value (real part)
    double im = 0;            // Const: imaginary part
    int start = 0, step = 1, end = 0;  // IndexVector; SampleHit: start = out, end = in
    int rnd = FXP_ROUNDING_FLOOR;
    int ovf = FXP_OVERFLOW_MODE_WRAP;
    // Convert, arithmetic and compound assignments on integers: the
    // fixed-point rules (with rnd, ovf) instead of C's integer arithmetic.
    bool numericConversion = false;
    Type* prodType = nullptr;  // complex fixed-point products: the partial products' type
    std::string text;                // Call, FcnRef: the C name
};

struct Const : Node {
    Const(Type* t, double r, double i) : Node(Op::Const, t) { re = r; im = i; }
};

}  // namespace CG

// ---------------------------------------------------------------------------
// Node C interface.

extern "C" {
HOST_API CG::Scope* cg_ctx_global_scope(CG_Ctx* ctx);
HOST_API CG_String* cg_string_create(CG_Ctx* ctx, const char* text);  // null text: empty
HOST_API const char* cg_string_toascii(CG_String* s);
HOST_API CG::Type* cg_ctx_type(CG_Ctx* ctx, int code);  // 19: the index type (int32)
HOST_API CG::Const* cg_const_create_numeric_from_double(CG::Scope* scope, CG::Type* type, double value,
                                                        CG_String* name);
HOST_API CG::Var* cg_var(CG_Obj* obj);          // null unless obj is a variable
HOST_API CG::Type* cg_var_type(CG::Var* var);
HOST_API CG::Type* cg_obj_type(CG_Obj* obj);    // the type recorded in the object
HOST_API CG::Type* cg_const_type(CG::Const* c);
HOST_API int cg_type_contains_matrix_type(CG::Type* t);
HOST_API int cg_type_contains_complex_type(CG::Type* t);
HOST_API mempool* cg_ctx_pool0(CG_Ctx* ctx);
HOST_API void* mempool_alloc_fast(mempool* pool, size_t bytes);
HOST_API void mempool_recycle_fast(mempool* pool, int size, void* block);  // size -1: the whole block
// Records the failed assertion and throws host::AssertionFailure.
HOST_API void qgwcg_assertion_failed(const char* file, int line, const char* text);
}

// Operator codes of the node interface.
namespace QGWCG {
enum : int {
    OP_ASSIGN = 0xf00000b,
    OP_LOOP_TEST = 0xf000021,
    OP_ADD = 0xf000029,
    OP_SUB = 0xf00002a,
    OP_SUBSCRIPT = 0xf00002c,
    OP_MUL = 0xf00002d,
    OP_NOT = 0xf000030,
    OP_READ = 0xf000037,
    OP_CONVERT = 0xf000038,
    OP_COMPLEX = 0xf000058,
    OP_REAL = 0xf000059,
    OP_IMAG = 0xf00005a
};
}  // namespace QGWCG

namespace KDCG {
enum SystemFcnEnum : int { SYSTEM_FCN_OUTPUT = 3 };
}

// ---------------------------------------------------------------------------
// The block's code-generation object.

namespace QGWCG {

class HOST_API QGWCGBlock {
public:
    virtual ~QGWCGBlock();
    // Appends variable = value (no conversion) and returns the assignment.
    virtual CG::Node* assignStmt(CG_Obj* var, CG_Obj* value);
    // OP_REAL, OP_IMAG (one operand), OP_COMPLEX (real, imaginary).
    virtual CG::Node* intrinsicNode(int code, CG_Obj* a, CG_Obj* b = nullptr, CG_Obj* c = nullptr,
                                    CG_Obj* d = nullptr);
    virtual CG::Var* inputVar(int port);
    // The IR type of a block data-type id (0 double, 1 single, 2-7 integers,
    // 8 boolean, above 8 registered fixed point), complex when cplx is set.
    virtual CG::Type* cgTypeOf(int dataTypeId, int one, bool cplx);
    virtual CG::Var* outputVar(int port);
    virtual CG::Var* paramVar(int rtp);
    virtual CG_Obj* paramValue(int rtp);
    virtual CG::Var* dworkVar(int dwork);
    virtual CG::Node* dworkValue(int dwork);
    virtual CG::Node* setDWork(int dwork, CG_Obj* value);
    virtual CG::Node* initDWork(int dwork, CG_Obj* value);
    // OP_ADD, OP_SUB, OP_MUL computed and held in resultType with the given
    // modes; complex operands with a real result type give a complex result
    // of that base.
    virtual CG::Node* binaryNode(int code, int zero, CG_Obj* left, CG_Obj* right, CG::Type* resultType,
                                 CG::Type* leftType, CG::Type* rightType, int rounding, int overflow);
    virtual CG::Node* convertNode(int code, int zero, CG_Obj* operand, CG::Type* targetType,
                                  CG::Type* operandType, int rounding, int overflow);
    virtual CG::Node* operatorNode(int code, CG_Obj* a, CG_Obj* b = nullptr, CG_Obj* c = nullptr,
                                   CG_Obj* d = nullptr);
    // A call of the external C function `name`, typed by the first output.
    virtual CG::Node* targetLibFcnCallNode(const char* name, unsigned numIn, unsigned numOut, CG::Type** inTypes,
                                           CG::Type** outTypes);
    virtual CG::Node* targetLibFcnCallNodeIfExist(const char* name, unsigned numIn, unsigned numOut,
                                                  CG::Type** inTypes, CG::Type** outTypes);
    virtual void ifBegin(CG_Obj* condition);
    virtual void elseBegin();
    virtual void ifEnd();
    // for (v = 0; v < limit; v += step), the step given by forEnd.
    virtual void forBegin(CG::Var* v, CG_Obj* limit, int loopTestCode);
    virtual void forEnd(CG::Var* v, int step);
    virtual CG_Ctx* cgContext();
    virtual CG::Const* typedConst(int zero, double value, int dataTypeId);
    virtual CG::Var* localVarOfType(const char* name, CG::Type* type, int one);
    virtual CG::Var* localVar(const char* name, int dataTypeId, int one);
    // True in the steps of the input task in which the output task hits too.
    virtual CG::Node* specialSampleHit(int outTid, int inTid);
    // The boolean target query a generator asks before setting the third
    // code-generation flag; false here.
    virtual bool getBoolOption(int option, int dflt);

    host::codegen::Construction* construction() const { return c_; }

private:
    friend class host::codegen::Construction;
    explicit QGWCGBlock(host::codegen::Construction* c) : c_(c) {}
    host::codegen::Construction* c_;
};

typedef CG::Array<CG_Obj*, CG::IdComparator<CG_Obj*>, true> OperandList;

// The code-generation context of one block. constructCode is the host's;
// the node helpers below are written here, as every module carries them.
class HOST_API QGWCGCtx {
public:
    QGWCGCtx() = default;
    QGWCGCtx(void* qgwBlk, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow)
        : _qgwBlk(static_cast<QGWCGBlock*>(qgwBlk)), roundingMode(rounding), overflowMode(overflow) {}
    QGWCGCtx(const QGWCGCtx&) = delete;
    QGWCGCtx& operator=(const QGWCGCtx&) = delete;

    virtual void start() {}
    virtual void virtualOutportStart() {}
    virtual void initialize() {}
    virtual void output() {}
    virtual void update() {}
    virtual void derivative() {}
    virtual void projection() {}
    virtual void forcingFunction() { derivative(); }
    virtual void massMatrix() {}
    virtual void zerocrossings() {}
    virtual void enable() {}
    virtual void disable() {}
    virtual void setAllDims() {}
    virtual void setDims() {}
    virtual void terminate() {}
    virtual ~QGWCGCtx() {}
    virtual void setCodeGenFlags() = 0;
    virtual CG::Node* getTargetLibFcnCallCGNode(const char* name, unsigned numIn, unsigned numOut,
                                                CG::Type** inTypes, CG::Type** outTypes) {
        return targetLibLookup(name, numIn, numOut, inTypes, outTypes, false);
    }
    virtual CG::Node* getTargetLibFcnCallCGNodeIfExist(const char* name, unsigned numIn, unsigned numOut,
                                                       CG::Type** inTypes, CG::Type** outTypes) {
        return targetLibLookup(name, numIn, numOut, inTypes, outTypes, true);
    }

    // --- The host's part.
    // Builds a node of the operator over the operands in the function under
    // construction; OP_ASSIGN appends the statement. Operators by text:
    // "+", "-", "*", "==", "<", ">", ">=", "<=", "!=".
    CG::Node* appendNode(const char* operatorText, const OperandList& operands);
    CG::Node* appendNode(int operatorCode, const OperandList& operands);
    // The constant index vector start, start + step, ..., end.
    CG::Const* matrixVector(int start, int step, int end);
    // Brackets the code of one task of the output function.
    void startConstructCodeForTID(KDCG::SystemFcnEnum fcn, int tid);
    void endConstructCodeForTID(KDCG::SystemFcnEnum fcn, int tid);
    // Runs one construction pass: setCodeGenFlags(); output() into the
    // output function; initialize() into the initialize function.
    // Exceptions pass through; the construction is then marked failed.
    void constructCode();

    // --- Node helpers.
    template <class T>
    CG::Const* getConst(T value) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return nullptr;
        CG_Ctx* ctx = blk->cgContext();
        CG::Scope* scope = cg_ctx_global_scope(ctx);
        CG::Type* type = cg_ctx_type(ctx, 19);
        return cg_const_create_numeric_from_double(scope, type, static_cast<double>(value),
                                                   cg_string_create(ctx, nullptr));
    }
    // Operands are IR objects (CG_Obj, CG::Var, CG::Node, CG::Const pointers).
    template <class T, std::enable_if_t<std::is_convertible<T, CG_Obj*>::value, int> = 0>
    CG::Node* deref(T x) {
        return build(OP_READ, {x});
    }
    template <class A, class B,
              std::enable_if_t<std::is_convertible<A, CG_Obj*>::value && std::is_convertible<B, CG_Obj*>::value, int> = 0>
    CG::Node* append(int code, A a, B b) {
        return build(code, {a, b});
    }
    template <class A, class B,
              std::enable_if_t<std::is_convertible<A, CG_Obj*>::value && std::is_convertible<B, CG_Obj*>::value, int> = 0>
    CG::Node* append(const char* operatorText, A a, B b) {
        return build(operatorText, {a, b});
    }
    // v = v + n.
    CG::Node* increment(CG::Var* v, int n) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return nullptr;
        CG::Const* c = getConst<int>(n);
        CG::Node* r = deref(v);
        CG::Node* s = append("+", r, c);
        return blk->assignStmt(v, s);
    }
    // The value of v's element at index; of v itself when v is no matrix.
    CG::Node* getIndexedVar(CG::Var* v, CG_Obj* index) {
        if (index && cg_var(index)) index = deref(index);
        CG_Obj* obj = isMatrix(v) ? static_cast<CG_Obj*>(append(OP_SUBSCRIPT, v, index)) : v;
        return deref(obj);
    }
    // dst (or its element) = value converted to dst's type with the
    // context's modes.
    void castAssign(CG::Var* dst, CG_Obj* index, CG::Node* value) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return;
        if (index && cg_var(index)) index = deref(index);
        CG_Obj* c = blk->convertNode(OP_CONVERT, 0, value, cg_var_type(dst), cg_obj_type(value), roundingMode,
                                     overflowMode);
        CG_Obj* target = isMatrix(dst) ? static_cast<CG_Obj*>(append(OP_SUBSCRIPT, dst, index)) : dst;
        if (cg_var(c)) c = deref(c);
        append(OP_ASSIGN, target, c);
    }
    // One coefficient tap: the product of the elements in the type of
    // prodVar; complex by complex as four partial products converted to the
    // type of accVar before their difference and sum.
    CG::Node* multiply(CG::Var* accVar, CG::Var* prodVar, CG::Var* a, CG::Var* b, CG_Obj* aIndex,
                       CG_Obj* bIndex) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return nullptr;
        CG::Type* P = cg_var_type(prodVar);
        CG::Type* A = cg_var_type(accVar);
        if (cg_type_contains_complex_type(P))
            qgwcg_assertion_failed(kHeaderPath, 1799, "!cg_type_contains_complex_type(getType(prodVar))");
        if (!cg_type_contains_complex_type(cg_var_type(a)) || !cg_type_contains_complex_type(cg_var_type(b))) {
            CG::Node* y = getIndexedVar(b, bIndex);
            CG::Node* x = getIndexedVar(a, aIndex);
            return blk->binaryNode(OP_MUL, 0, x, y, P, cg_obj_type(x), cg_obj_type(y), roundingMode,
                                   overflowMode);
        }
        auto re = [&](CG::Node* z) { return blk->intrinsicNode(OP_REAL, z); };
        auto im = [&](CG::Node* z) { return blk->intrinsicNode(OP_IMAG, z); };
        auto mul = [&](CG::Node* x, CG::Node* y) {
            return blk->binaryNode(OP_MUL, 0, x, y, P, cg_obj_type(x), cg_obj_type(y), roundingMode, overflowMode);
        };
        auto toAcc = [&](CG::Node* x) {
            return blk->convertNode(OP_CONVERT, 0, x, A, cg_obj_type(x), roundingMode, overflowMode);
        };
        CG::Node* xa = getIndexedVar(a, aIndex);
        CG::Node* xb = getIndexedVar(b, bIndex);
        CG::Node* p1 = mul(re(xa), re(xb));
        CG::Node* p2 = mul(im(xa), im(xb));
        CG::Node* c2 = toAcc(p2);
        CG::Node* c1 = toAcc(p1);
        CG::Node* real = blk->binaryNode(OP_SUB, 0, c1, c2, A, A, A, roundingMode, overflowMode);
        xa = getIndexedVar(a, aIndex);
        xb = getIndexedVar(b, bIndex);
        CG::Node* p3 = mul(re(xa), im(xb));
        CG::Node* p4 = mul(im(xa), re(xb));
        CG::Node* c4 = toAcc(p4);
        CG::Node* c3 = toAcc(p3);
        CG::Node* imag = blk->binaryNode(OP_ADD, 0, c3, c4, A, A, A, roundingMode, overflowMode);
        return blk->intrinsicNode(OP_COMPLEX, real, imag);
    }

    // Fields, in this order.
    QGWCGBlock* _qgwBlk = nullptr;
    fxpModeRounding_tag roundingMode = FXP_ROUNDING_FLOOR;
    fxpModeOverflow_tag overflowMode = FXP_OVERFLOW_MODE_WRAP;
    bool codeGenFlags[17] = {};

    static constexpr const char* kHeaderPath =
        "../../../../derived/lx32ia/src/include/qgwcg/../../../../../src/qgwcg/export/include/qgwcg/QGWCGCtx";

protected:
    // _qgwBlk, reported through qgwcg_assertion_failed when missing.
    QGWCGBlock* qgwBlk() const {
        if (!_qgwBlk) qgwcg_assertion_failed(kHeaderPath, 416, "_qgwBlk != NULL");
        return _qgwBlk;
    }
    static bool isMatrix(CG_Obj* obj) {
        if (!obj) return false;
        if (obj->cgKind == 3) return cg_type_contains_matrix_type(cg_var_type(cg_var(obj))) != 0;
        if (obj->cgKind == 9) return cg_type_contains_matrix_type(cg_obj_type(obj)) != 0;
        return false;
    }

private:
    // An operand list from the context's pool, given back when the node is
    // built or its building throws.
    class Operands {
    public:
        Operands(CG_Ctx* ctx, std::initializer_list<CG_Obj*> ops)
            : pool_(cg_ctx_pool0(ctx)), count_(static_cast<unsigned>(ops.size())) {
            // One pointer per operand (the pool hands out bytes).
            buf_ = static_cast<CG_Obj**>(mempool_alloc_fast(pool_, count_ * sizeof(CG_Obj*)));
            unsigned i = 0;
            for (CG_Obj* o : ops) buf_[i++] = o;
        }
        ~Operands() {
            if (buf_) mempool_recycle_fast(pool_, -1, buf_);
        }
        Operands(const Operands&) = delete;
        Operands& operator=(const Operands&) = delete;
        OperandList list() const { return OperandList(pool_, count_, buf_); }

    private:
        mempool* pool_;
        unsigned count_;
        CG_Obj** buf_;
    };
    template <class Code>
    CG::Node* build(Code code, std::initializer_list<CG_Obj*> ops) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return nullptr;
        Operands list(blk->cgContext(), ops);
        return appendNode(code, list.list());
    }
    CG::Node* targetLibLookup(const char* name, unsigned numIn, unsigned numOut, CG::Type** inTypes,
                              CG::Type** outTypes, bool ifExist) {
        QGWCGBlock* blk = qgwBlk();
        if (!blk) return nullptr;
        CG_Ctx* ctx = blk->cgContext();
        const char* text = cg_string_toascii(cg_string_create(ctx, name));
        return ifExist ? blk->targetLibFcnCallNodeIfExist(text, numIn, numOut, inTypes, outTypes)
                       : blk->targetLibFcnCallNode(text, numIn, numOut, inTypes, outTypes);
    }
};

}  // namespace QGWCG

// The base of the node-interface generators (the decimation block's).
class DSPCGCtx : public QGWCG::QGWCGCtx {
public:
    using QGWCG::QGWCGCtx::QGWCGCtx;
    ~DSPCGCtx() override {}
};

// ---------------------------------------------------------------------------
// The construction facade.

namespace CG {
class HOST_API CoreConstructionFacade {
public:
    virtual ~CoreConstructionFacade();
    virtual Scope* getDefaultUtilityFcnScope() const;
    virtual void setDefaultUtilityFcnScope(Scope* scope);

    static Type* sint32T();
    static Type* boolT();
    static Type* doubleT();
    static Type* singleT();
    static Type* pointerT(Type* target);
    static Type* staticUnknownMatrixT(Type* element);
    static Type* matrixBaseT(Type* t);  // the element type of a matrix type

protected:
    Scope* defaultScope_ = nullptr;
};
}  // namespace CG

namespace DSPCG {

class ConstructionFacade;

namespace detail {
struct Sema;  // the host's expression builder
}

class HOST_API ConstructionFacade : public CG::CoreConstructionFacade {
public:
    // --- Value classes: handles of one expression each.
    class HOST_API ExprH {
    public:
        ExprH() : e_(nullptr), f_(nullptr) {}
        ExprH(CG::Expr* e, const ConstructionFacade* f) : e_(e), f_(f) {}
        ExprH(const ExprH&) = default;
        virtual ~ExprH() {}
        virtual CG::Expr* getRawExpr() const { return e_; }
        virtual CG::Expr* getUnattachedExpr() const { return e_; }
        virtual CG::Expr* getUnattachedExpr(CG::Expr* e) const { return e; }
        virtual CG::Expr* getUnattachedExpr(const ExprH& h) const { return h.e_; }
        virtual CG::Expr* getUnattachedExpr(const ExprH& h, const ExprH&) const { return h.e_; }
        virtual const ConstructionFacade* getFacade() const { return f_; }
        virtual CG::Type* getType() const;
        virtual CG::Type* getValType() const;
        // A constant of this handle's value type.
        virtual CG::Expr* createConstEWithSameType(double value) const;
        virtual void dummyFunctionToEnforceAbstraction() = 0;
        bool isNull() const { return e_ == nullptr; }

    protected:
        ExprH& operator=(const ExprH&) = default;
        friend struct detail::Sema;
        friend class ConstructionFacade;
        CG::Expr* e_;
        const ConstructionFacade* f_;
    };

    // The handle classes; each is built from an expression and its facade,
    // or explicitly from any other handle.
#define DSPCG_HANDLE_CONSTRUCTORS(Cls, Base)                              \
    Cls() = default;                                                      \
    Cls(CG::Expr* e, const ConstructionFacade* f) : Base(e, f) {}         \
    Cls(const Cls&) = default;                                            \
    ~Cls() override {}

    class HOST_API Val : public ExprH {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(Val, ExprH)
        void dummyFunctionToEnforceAbstraction() override = 0;
    };

    class HOST_API Ref : public ExprH {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(Ref, ExprH)
        CG::Type* getType() const override;
        CG::Type* getValType() const override;  // the element type of a matrix
        void dummyFunctionToEnforceAbstraction() override {}
    };

    // Values convert implicitly from any handle (a reference reads).
    class HOST_API IdxVal : public Val {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(IdxVal, Val)
        IdxVal(const ExprH& h) : Val(h.getRawExpr(), h.getFacade()) {}
        IdxVal& operator=(const IdxVal&) = default;
        void dummyFunctionToEnforceAbstraction() override {}
    };

    class HOST_API NumVal : public Val {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(NumVal, Val)
        NumVal(const ExprH& h) : Val(h.getRawExpr(), h.getFacade()) {}
        NumVal& operator=(const NumVal&) = default;
        void dummyFunctionToEnforceAbstraction() override {}
    };

    class HOST_API GenericVal : public Val {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(GenericVal, Val)
        GenericVal(const ExprH& h) : Val(h.getRawExpr(), h.getFacade()) {}
        GenericVal& operator=(const GenericVal&) = default;
        void dummyFunctionToEnforceAbstraction() override {}
    };

    // References: assignment builds an assignment expression (append it as
    // a statement); it never rebinds the handle. Copy construction copies.
    class HOST_API IdxRef : public Ref {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(IdxRef, Ref)
        explicit IdxRef(const ExprH& h) : Ref(h.getRawExpr(), h.getFacade()) {}
        void dummyFunctionToEnforceAbstraction() override {}
        IdxVal operator=(const IdxRef& v) const;
        IdxVal operator=(const ExprH& v) const;
        IdxVal operator=(int v) const;
        IdxVal operator=(double v) const;
        IdxRef operator[](const ExprH& index) const;
        template <class I, class = std::enable_if_t<std::is_integral<I>::value>>
        IdxRef operator[](I index) const {
            return at(static_cast<long long>(index));
        }

    private:
        IdxRef at(long long index) const;
    };

    class HOST_API NumRef : public Ref {
    public:
        DSPCG_HANDLE_CONSTRUCTORS(NumRef, Ref)
        // Also the numeric view of an index reference.
        explicit NumRef(const ExprH& h) : Ref(h.getRawExpr(), h.getFacade()) {}
        void dummyFunctionToEnforceAbstraction() override {}
        NumVal operator=(const NumRef& v) const;
        NumVal operator=(const ExprH& v) const;
        NumVal operator=(int v) const;
        NumVal operator=(double v) const;
        NumRef operator[](const ExprH& index) const;
        template <class I, class = std::enable_if_t<std::is_integral<I>::value>>
        NumRef operator[](I index) const {
            return at(static_cast<long long>(index));
        }

    private:
        NumRef at(long long index) const;
    };
#undef DSPCG_HANDLE_CONSTRUCTORS

    ConstructionFacade();
    ConstructionFacade(const ConstructionFacade& other);
    ~ConstructionFacade() override;
    ConstructionFacade& operator=(const ConstructionFacade&) = delete;

    virtual CG::Scope* getUtilityFcnScope() const;
    virtual void* getUtilityFcnPostProcessor() const;

    // --- Declarations: a new local of the function under construction at
    // every call. An initial value is assigned in place.
    IdxRef localIdxVar(CG::Type* type, const char* name) const;
    IdxRef localIdxVar(CG::Type* type, const char* name, const ExprH& init, const char* file, int line) const;
    IdxRef localIdxVar(CG::Type* type, const char* name, int init, const char* file, int line) const;
    NumRef localNumVar(CG::Type* type, const char* name) const;

    // --- Statements, appended in call order.
    void append(const ExprH& expr, const char* file, int line) const;
    void append(const char* comment, const char* file, int line) const;  // a comment line
    void beginIf(const ExprH& cond, const char* file, int line) const;
    void beginElseIf(const ExprH& cond, const char* file, int line) const;
    void beginElse(const char* file, int line) const;
    void endIf(const char* file, int line) const;
    // for (init; cond; step); a null handle leaves its slot empty.
    void beginCFor(const ExprH& init, const ExprH& cond, const ExprH& step, const char* file, int line) const;
    void endCFor(const char* file, int line) const;
    void beginWhile(const ExprH& cond, const char* file, int line) const;
    void endWhile(const char* file, int line) const;

    // Types of the products and sums built from now on (null: none).
    void setDefaultProdType(CG::Type* type) const;
    void setDefaultAccumType(CG::Type* type) const;

    // --- Expressions.
    IdxVal idxConst(int value) const;
    NumVal numConst(double value, CG::Type* type) const;
    NumVal complex(const ExprH& re, const ExprH& im) const;  // typed by the parts
    GenericVal addressOf(const ExprH& ref) const;
    // Conversion to type: to an integer from floating it is fix.
    GenericVal cast(const ExprH& x, CG::Type* type) const;
    // To an integer type (int32 by default) through cgrt/cg_index.h:
    // nearest = floor((double)x + 0.5), floor, fix toward zero.
    IdxVal nearest(const ExprH& x, CG::Type* type = nullptr) const;
    IdxVal floor(const ExprH& x, CG::Type* type = nullptr) const;
    IdxVal fix(const ExprH& x, CG::Type* type = nullptr) const;
    // x as a condition (a boolean: x != 0), and the select cond ? a : b.
    IdxVal logicalCondition(const ExprH& x) const;
    GenericVal logicalCondition(const ExprH& cond, const ExprH& a, const ExprH& b) const;
    // A one-element matrix view of a scalar, indexable as element 0; a
    // matrix unchanged.
    static NumRef toStaticSingletonMatrix(const NumRef& ref, unsigned numel);
    static IdxRef toStaticSingletonMatrix(const IdxRef& ref, unsigned numel);
    // A call of a target-library routine; its value (int32).
    IdxVal callIdxVal(CG::LibraryFcn* fcn, const ExprH& a0, const ExprH& a1 = GenericVal(),
                      const ExprH& a2 = GenericVal(), const ExprH& a3 = GenericVal()) const;

    host::codegen::Construction* construction() const { return c_; }

protected:
    explicit ConstructionFacade(host::codegen::Construction* c) : c_(c) {}
    void bind(host::codegen::Construction* c) { c_ = c; }
    host::codegen::Construction* requireConstruction() const;
    friend struct detail::Sema;

private:
    host::codegen::Construction* c_ = nullptr;
};

// --- Operators on handles.
namespace detail {
template <class T>
struct HandleClass {
    static constexpr int value = -1;
};
template <>
struct HandleClass<ConstructionFacade::IdxVal> {
    static constexpr int value = 0;
};
template <>
struct HandleClass<ConstructionFacade::IdxRef> {
    static constexpr int value = 0;
};
template <>
struct HandleClass<ConstructionFacade::NumVal> {
    static constexpr int value = 1;
};
template <>
struct HandleClass<ConstructionFacade::NumRef> {
    static constexpr int value = 1;
};
template <>
struct HandleClass<ConstructionFacade::GenericVal> {
    static constexpr int value = 2;
};
template <class T>
constexpr bool isHandle = HandleClass<T>::value >= 0;
template <class T>
constexpr bool isNumber = std::is_arithmetic<T>::value;

template <int K>
struct ValueOf;
template <>
struct ValueOf<0> {
    using type = ConstructionFacade::IdxVal;
};
template <>
struct ValueOf<1> {
    using type = ConstructionFacade::NumVal;
};
template <>
struct ValueOf<2> {
    using type = ConstructionFacade::GenericVal;
};
constexpr int combine(int a, int b) { return (a == 2 || b == 2) ? 2 : (a == 1 || b == 1) ? 1 : 0; }
template <class A, class B>
using Result = typename ValueOf<combine(HandleClass<A>::value, HandleClass<B>::value)>::type;
// A handle with a number: an index with a non-integer number gives a numeric value.
template <class A, class N>
using ResultN = typename ValueOf<combine(HandleClass<A>::value, std::is_floating_point<N>::value ? 1 : 0)>::type;
template <class R>
using RefValue = typename ValueOf<HandleClass<R>::value>::type;
template <class T>
constexpr bool isRef = std::is_same<T, ConstructionFacade::IdxRef>::value ||
                       std::is_same<T, ConstructionFacade::NumRef>::value;

struct HOST_API Sema {
    using ExprH = ConstructionFacade::ExprH;
    using GenericVal = ConstructionFacade::GenericVal;
    // numeric: an operand (or the target) is a numeric handle, so integer
    // operands follow the fixed-point rules and the default types.
    static GenericVal binary(CG::Op op, const ExprH& a, const ExprH& b, bool numeric);
    // a op n (numberLeft: n op a); the number takes a's type.
    static GenericVal binaryNumber(CG::Op op, const ExprH& a, double n, bool numeric, bool numberLeft);
    static GenericVal unary(CG::Op op, const ExprH& a);
    // Assignments and compound assignments (Op::Assign ... Op::DivAssign).
    static GenericVal assign(CG::Op op, const ExprH& target, const ExprH& value, bool numeric);
    static GenericVal assignNumber(CG::Op op, const ExprH& target, double n, bool numeric);
    // ++x, --x, x++, x--.
    static GenericVal step(CG::Op op, const ExprH& target);
    static GenericVal deref(const ExprH& ref);
};
template <class A, class B = A>
constexpr bool numericPair = HandleClass<A>::value == 1 || HandleClass<B>::value == 1;
}  // namespace detail

// Arithmetic: index with index gives an index value, anything numeric a
// numeric value, a generic operand a generic value.
#define DSPCG_ARITHMETIC(sym, OP)                                                                         \
    template <class A, class B, std::enable_if_t<detail::isHandle<A> && detail::isHandle<B>, int> = 0>   \
    detail::Result<A, B> operator sym(const A& a, const B& b) {                                           \
        return detail::Result<A, B>(detail::Sema::binary(CG::Op::OP, a, b, detail::numericPair<A, B>));    \
    }                                                                                                     \
    template <class A, class N, std::enable_if_t<detail::isHandle<A> && detail::isNumber<N>, int> = 0>    \
    detail::ResultN<A, N> operator sym(const A& a, N n) {                                                 \
        return detail::ResultN<A, N>(detail::Sema::binaryNumber(CG::Op::OP, a, static_cast<double>(n),     \
                                                                detail::numericPair<A>, false));          \
    }                                                                                                     \
    template <class N, class A, std::enable_if_t<detail::isHandle<A> && detail::isNumber<N>, int> = 0>    \
    detail::ResultN<A, N> operator sym(N n, const A& a) {                                                 \
        return detail::ResultN<A, N>(detail::Sema::binaryNumber(CG::Op::OP, a, static_cast<double>(n),     \
                                                                detail::numericPair<A>, true));           \
    }

// Comparisons and logical operators give a boolean (an index value).
#define DSPCG_BOOLEAN(sym, OP)                                                                            \
    template <class A, class B, std::enable_if_t<detail::isHandle<A> && detail::isHandle<B>, int> = 0>   \
    ConstructionFacade::IdxVal operator sym(const A& a, const B& b) {                                     \
        return detail::Sema::binary(CG::Op::OP, a, b, detail::numericPair<A, B>);                         \
    }                                                                                                     \
    template <class A, class N, std::enable_if_t<detail::isHandle<A> && detail::isNumber<N>, int> = 0>    \
    ConstructionFacade::IdxVal operator sym(const A& a, N n) {                                            \
        return detail::Sema::binaryNumber(CG::Op::OP, a, static_cast<double>(n), detail::numericPair<A>,  \
                                          false);                                                         \
    }                                                                                                     \
    template <class N, class A, std::enable_if_t<detail::isHandle<A> && detail::isNumber<N>, int> = 0>    \
    ConstructionFacade::IdxVal operator sym(N n, const A& a) {                                            \
        return detail::Sema::binaryNumber(CG::Op::OP, a, static_cast<double>(n), detail::numericPair<A>,  \
                                          true);                                                          \
    }

// Compound assignments on references: the value converted to the target's
// type, the operation in the target's type.
#define DSPCG_COMPOUND(sym, OP)                                                                           \
    template <class R, class B, std::enable_if_t<detail::isRef<R> && detail::isHandle<B>, int> = 0>       \
    detail::RefValue<R> operator sym(const R& r, const B& b) {                                            \
        return detail::RefValue<R>(detail::Sema::assign(CG::Op::OP, r, b, detail::numericPair<R>));        \
    }                                                                                                     \
    template <class R, class N, std::enable_if_t<detail::isRef<R> && detail::isNumber<N>, int> = 0>       \
    detail::RefValue<R> operator sym(const R& r, N n) {                                                   \
        return detail::RefValue<R>(                                                                        \
            detail::Sema::assignNumber(CG::Op::OP, r, static_cast<double>(n), detail::numericPair<R>));     \
    }

DSPCG_ARITHMETIC(+, Add)
DSPCG_ARITHMETIC(-, Sub)
DSPCG_ARITHMETIC(*, Mul)
DSPCG_ARITHMETIC(/, Div)
DSPCG_BOOLEAN(<, Lt)
DSPCG_BOOLEAN(<=, Le)
DSPCG_BOOLEAN(>, Gt)
DSPCG_BOOLEAN(>=, Ge)
DSPCG_BOOLEAN(==, Eq)
DSPCG_BOOLEAN(!=, Ne)
DSPCG_BOOLEAN(&&, And)
DSPCG_BOOLEAN(||, Or)
DSPCG_BOOLEAN(&, BitAnd)
DSPCG_COMPOUND(+=, AddAssign)
DSPCG_COMPOUND(-=, SubAssign)
DSPCG_COMPOUND(*=, MulAssign)
DSPCG_COMPOUND(/=, DivAssign)

#undef DSPCG_ARITHMETIC
#undef DSPCG_BOOLEAN
#undef DSPCG_COMPOUND

template <class A, std::enable_if_t<detail::isHandle<A>, int> = 0>
detail::RefValue<A> operator-(const A& a) {
    return detail::RefValue<A>(detail::Sema::unary(CG::Op::Neg, a));
}
template <class A, std::enable_if_t<detail::isHandle<A>, int> = 0>
ConstructionFacade::IdxVal operator!(const A& a) {
    return detail::Sema::unary(CG::Op::Not, a);
}
// Dereference: the target of a pointer; element 0 of a matrix.
template <class R, std::enable_if_t<detail::isRef<R>, int> = 0>
R operator*(const R& r) {
    return R(detail::Sema::deref(r));
}
template <class R, std::enable_if_t<detail::isRef<R>, int> = 0>
detail::RefValue<R> operator++(const R& r) {
    return detail::RefValue<R>(detail::Sema::step(CG::Op::PreInc, r));
}
template <class R, std::enable_if_t<detail::isRef<R>, int> = 0>
detail::RefValue<R> operator--(const R& r) {
    return detail::RefValue<R>(detail::Sema::step(CG::Op::PreDec, r));
}
template <class R, std::enable_if_t<detail::isRef<R>, int> = 0>
detail::RefValue<R> operator++(const R& r, int) {
    return detail::RefValue<R>(detail::Sema::step(CG::Op::PostInc, r));
}
template <class R, std::enable_if_t<detail::isRef<R>, int> = 0>
detail::RefValue<R> operator--(const R& r, int) {
    return detail::RefValue<R>(detail::Sema::step(CG::Op::PostDec, r));
}

// ---------------------------------------------------------------------------
// Utility-routine generators.

class HOST_API LibGenerator : public ConstructionFacade {
public:
    // Shares the facade's function and point of construction.
    explicit LibGenerator(const ConstructionFacade& facade);
    ~LibGenerator() override;

    CG::Scope* getUtilityFcnScope() const override;
    void* getUtilityFcnPostProcessor() const override;
    // Emits the routine's statements through this generator.
    virtual void generate() = 0;
    virtual void setFcnName(const char* name);
    virtual void setInput(unsigned index, CG::Type* type, const char* name);
    virtual void setInput(unsigned index, CG::Type* type);
    virtual void setOutput(unsigned index, CG::Type* type, const char* name);
    virtual void setOutput(unsigned index, CG::Type* type);
    // The signature of an outlined routine; the defaults answer what the
    // set* operations recorded.
    virtual std::string buildFcnName();
    virtual unsigned getNumInputs();
    virtual CG::Type* getInputType(unsigned index);
    virtual std::string getInputName(unsigned index);
    virtual unsigned getNumOutputs();
    virtual CG::Type* getOutputType(unsigned index);
    virtual std::string getOutputName(unsigned index);

    // Runs generate() at the requester's point of construction: no call, no
    // parameters; the body uses the requester's locals. Requests nest. The
    // node arguments must be null ("Calvora:codegen:inlineArgument").
    void constructInline(const ConstructionFacade& requester, CG_Obj* a0 = nullptr, CG_Obj* a1 = nullptr,
                         CG_Obj* a2 = nullptr, CG_Obj* a3 = nullptr, CG_Obj* a4 = nullptr, CG_Obj* a5 = nullptr,
                         CG_Obj* a6 = nullptr, CG_Obj* a7 = nullptr, CG_Obj* a8 = nullptr, CG_Obj* a9 = nullptr,
                         CG_Obj* a10 = nullptr, CG_Obj* a11 = nullptr, CG_Obj* a12 = nullptr,
                         CG_Obj* a13 = nullptr, CG_Obj* a14 = nullptr, CG_Obj* a15 = nullptr,
                         CG_Obj* a16 = nullptr, CG_Obj* a17 = nullptr, CG_Obj* a18 = nullptr,
                         CG_Obj* a19 = nullptr, CG_Obj* a20 = nullptr, CG_Obj* a21 = nullptr,
                         CG_Obj* a22 = nullptr, CG_Obj* a23 = nullptr, CG_Obj* a24 = nullptr);
    // Emits the routine once per buildFcnName() in the pass (parameters from
    // getNumInputs/getInputType/getInputName; a pointer type passes a
    // matrix, any other type a value) and returns its call with the given
    // arguments, one per input; append it as a statement.
    GenericVal callOutline(const ExprH& a0 = GenericVal(), const ExprH& a1 = GenericVal(),
                           const ExprH& a2 = GenericVal(), const ExprH& a3 = GenericVal(),
                           const ExprH& a4 = GenericVal(), const ExprH& a5 = GenericVal(),
                           const ExprH& a6 = GenericVal(), const ExprH& a7 = GenericVal(),
                           const ExprH& a8 = GenericVal(), const ExprH& a9 = GenericVal());
    // Inside generate() of an outlined routine: its argument i, the matrix
    // that a pointer argument points to, or the value argument itself.
    NumRef getInputNumRef(unsigned index) const;
    IdxRef getInputIdxRef(unsigned index) const;

    // "D" for double, "F" for single.
    static std::string floatTypeSymbol(CG::Type* type);
    // "s16En15": sign letter, word length, "En" and the fraction length
    // ("E" and its magnitude when negative).
    static std::string fixptTypeShortName(CG::Type* type);

private:
    host::codegen::Function* routine_ = nullptr;  // the outlined routine generate() builds
    std::string fcnName_;
    std::vector<std::pair<CG::Type*, std::string>> inputs_, outputs_;
};

// The base of the facade generators: a code-generation context and a
// construction facade over the block's code-generation object.
class HOST_API CoreCtx : public QGWCG::QGWCGCtx, public ConstructionFacade {
public:
    CoreCtx(void* qgwBlk, fxpModeRounding_tag rounding, fxpModeOverflow_tag overflow, CG::Type* prodType,
            CG::Type* accumType);
    ~CoreCtx() override;

    using ConstructionFacade::append;
    using QGWCG::QGWCGCtx::append;

    // output() builds generateOutputFcn(), initialize() generateInitializeFcn().
    void initialize() override;
    void output() override;
    virtual void generateOutputDimsFcn() {}
    virtual void generateOutputFcn() {}
    virtual void generateStartFcn() {}
    virtual void generateInitializeFcn() {}
    virtual void generateUpdateFcn() {}
    virtual void generateProjectionFcn() {}
    virtual void generateForcingFunctionFcn() {}
    virtual void generateDerivativeFcn() {}
    virtual void generateMassMatrixFcn() {}
    virtual void generateZerocrossingsFcn() {}
    virtual void generateEnableFcn() {}
    virtual void generateDisableFcn() {}
    virtual void generateTerminateFcn() {}
    CG::Scope* getUtilityFcnScope() const override;

    // Block data. A port, work vector or run-time parameter of one element
    // is a scalar, of more a matrix; the AsMatrix forms are always matrices.
    NumRef getInputNumRef(int port) const;
    NumRef getInputNumRefAsMatrix(int port) const;
    IdxRef getInputIdxRef(int port) const;
    NumRef getOutputNumRef(int port) const;
    NumRef getOutputNumRefAsMatrix(int port) const;
    IdxRef getOutputIdxRef(int port) const;
    NumRef getDWorkNumRef(int dwork) const;
    NumRef getDWorkNumRefAsMatrix(int dwork) const;
    IdxRef getDWorkIdxRef(int dwork) const;
    NumRef getParamNumRef(int rtp) const;
    NumRef getParamNumRefAsMatrix(int rtp) const;
    IdxRef getParamIdxRef(int rtp) const;
    // The current size of dimension dim of a port (read at run time).
    IdxRef getInputDimSizeIdxRef(int port, int dim) const;
    IdxRef getOutputDimSizeIdxRef(int port, int dim) const;
    // Bracket the code of one task of the output function.
    void startCodeForTID(int tid, const char* label, int line);
    void endCodeForTID(int tid, const char* label, int line);
};

}  // namespace DSPCG
