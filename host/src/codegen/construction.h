// One code-construction pass: the IR of a block's generated code and the
// builder state (current function, open blocks, default types) that both
// front ends share.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "codegen.h"
#include "codegen_harness.h"

struct CG_Ctx {
    host::codegen::Construction* c;
};
struct CG_String {
    std::string text;
};
struct mempool {
    host::codegen::Construction* c;
};
namespace CG {
class Scope {
public:
    host::codegen::Construction* c;
};
}  // namespace CG

namespace host {
namespace codegen {

struct Stmt;
using Block = std::vector<Stmt*>;

struct Stmt {
    enum Kind { Expr, Comment, If, CFor, While, CountedFor, Task, MatrixAssign };
    Kind kind;
    std::string file;
    int line = 0;
    CG::Expr* expr = nullptr;  // Expr; MatrixAssign: the assignment node
    std::string text;          // Comment
    // If: (condition, body) per branch; a null condition is the else branch.
    std::vector<std::pair<CG::Expr*, Block>> branches;
    CG::Expr* init = nullptr;  // CFor
    CG::Expr* cond = nullptr;  // CFor, While
    CG::Expr* step = nullptr;  // CFor
    CG::Var* var = nullptr;    // CountedFor: the counter; MatrixAssign: the element counter
    CG::Expr* limit = nullptr;  // CountedFor
    int stepBy = 1;            // CountedFor
    int tid = -1;              // Task
    Block body;                // CFor, While, CountedFor, Task
};

struct Function {
    enum Kind { Output, Init, Routine };
    Kind kind;
    int id;
    std::string name;  // routines: the C name
    std::vector<CG::Var*> params;
    std::vector<CG::Var*> locals;  // in declaration order
    Block body;
    CG::Var* elementCounter = nullptr;  // loop counter of whole-matrix assignments
};

// Raises the host error "Calvora:codegen:<what>" with a one-line text.
[[noreturn]] void fail(const char* what, const std::string& text);

// The type in which two operands are compared (also the common type of a
// selection): int32 (int64) for indices, the wider floating type, or the
// fixed type holding both exactly.
CG::Type* comparisonType(CG::Type* a, CG::Type* b);

// The C99 file of a finished pass, and the dump of what generators fix.
std::string printC(const Construction& c);
std::string dumpIR(const Construction& c);
std::string dumpStatements(const Construction& c);

class Construction {
public:
    explicit Construction(BlockShape shape);
    ~Construction();
    Construction(const Construction&) = delete;
    Construction& operator=(const Construction&) = delete;

    const BlockShape& shape() const { return shape_; }
    QGWCG::QGWCGBlock* blockObject() { return &blk_; }
    CG_Ctx* ctx() { return &ctx_; }
    CG::Scope* globalScope() { return &scope_; }
    mempool* pool() { return &pool_; }

    // --- Pass control.
    enum State { Idle, Running, Done, Failed };
    State state() const { return state_; }
    void runPass(QGWCG::QGWCGCtx& generator);
    void openFunction(Function::Kind kind);
    void closeFunction();
    Function* current() const { return current_; }
    // Runs emit() into the routine `name` (created once per name); false when
    // the routine existed already.
    template <class Emit>
    bool buildRoutine(const std::string& name, const std::vector<std::pair<CG::Type*, std::string>>& params,
                      Emit emit);
    Function* routine(const std::string& name) const;
    const std::vector<std::unique_ptr<Function>>& functions() const { return functions_; }
    const Function* outputFunction() const { return output_; }
    const Function* initFunction() const { return init_; }

    // --- Settings of the facade.
    void setDefaultProdType(CG::Type* t) { defaultProd_ = t; }
    void setDefaultAccumType(CG::Type* t) { defaultAccum_ = t; }
    void setModes(int rnd, int ovf) {
        rnd_ = rnd;
        ovf_ = ovf;
    }

    // --- Variables.
    CG::Var* newLocal(CG::Type* type, const std::string& name);
    CG::Var* blockVar(CG::Var::Role role, int index, bool asMatrix);
    CG::Var* dimsVar(bool input, int port, int dim);
    CG::Type* typeOfId(int dataTypeId, bool complex) const;

    // --- Expressions. Types: see codegen.h for the rules.
    CG::Const* constant(CG::Type* type, double re, double im = 0);
    CG::Expr* literalLike(CG::Expr* other, double value);
    // numeric: integer operands follow the default types and the
    // fixed-point rules (a numeric handle took part).
    CG::Expr* binary(CG::Op op, CG::Expr* a, CG::Expr* b, bool numeric = false);
    CG::Expr* binaryTyped(CG::Op op, CG::Expr* a, CG::Expr* b, CG::Type* result, int rnd, int ovf);
    CG::Expr* unary(CG::Op op, CG::Expr* a);
    // To type; numeric conversions follow the fixed-point rules with the
    // given modes, the others the index rules.
    CG::Expr* convert(CG::Expr* x, CG::Type* to, bool numeric, int rnd, int ovf);
    CG::Expr* convert(CG::Expr* x, CG::Type* to) { return convert(x, to, false, rnd_, ovf_); }
    CG::Expr* toInteger(CG::Op op, CG::Expr* x, CG::Type* to);  // Nearest, Floor, Fix
    CG::Expr* index(CG::Expr* base, CG::Expr* idx);
    CG::Expr* singleton(CG::Expr* ref);
    CG::Expr* deref(CG::Expr* ref);
    CG::Expr* addressOf(CG::Expr* ref);
    CG::Expr* read(CG::Expr* x);
    CG::Expr* assign(CG::Op op, CG::Expr* target, CG::Expr* value, bool numeric = false);
    CG::Expr* step(CG::Op op, CG::Expr* target);
    CG::Expr* makeComplex(CG::Expr* re, CG::Expr* im);
    CG::Expr* part(CG::Op op, CG::Expr* z);
    CG::Expr* select(CG::Expr* cond, CG::Expr* a, CG::Expr* b);
    CG::Expr* call(const std::string& name, CG::Type* result, const std::vector<CG::Expr*>& args,
                   const std::vector<CG::Type*>& paramTypes);
    CG::Expr* sampleHit(int outTid, int inTid);
    CG::Const* indexVector(int start, int step, int end);
    CG::Expr* fcnRef(const std::string& name, CG::Type* type);

    // --- Statements at the point of construction.
    void appendExpr(CG::Expr* e, const char* file, int line);
    void appendComment(const std::string& text, const char* file, int line);
    void beginIf(CG::Expr* cond, const char* file, int line);
    void elseIf(CG::Expr* cond, const char* file, int line);
    void elseBranch(const char* file, int line);
    void endIf(const char* file, int line);
    void beginCFor(CG::Expr* init, CG::Expr* cond, CG::Expr* step, const char* file, int line);
    void endCFor(const char* file, int line);
    void beginWhile(CG::Expr* cond, const char* file, int line);
    void endWhile(const char* file, int line);
    void beginCounted(CG::Var* v, CG::Expr* limit);
    void endCounted(CG::Var* v, int step);
    void beginTask(int tid);
    void endTask(int tid);
    // The number of open blocks (0 at a function's top level).
    size_t depth() const { return frames_.empty() ? 0 : frames_.size() - 1; }

    // --- Memory of the node interface.
    CG_String* newString(const char* text);
    void* poolAlloc(size_t bytes);
    void poolRecycle(void* block);
    size_t poolBlocksInUse() const { return poolBlocks_.size(); }

    // Whether a value has an effect when evaluated (assignments, calls).
    static bool hasEffect(const CG::Expr* e);
    // The element type of a matrix (or pointer to a matrix); t otherwise.
    static CG::Type* valueType(CG::Type* t);
    static bool isLvalue(const CG::Expr* e);

private:
    template <class T, class... A>
    T* make(A&&... args) {
        exprs_.push_back(std::make_unique<T>(std::forward<A>(args)...));
        return static_cast<T*>(exprs_.back().get());
    }
    CG::Node* node(CG::Op op, CG::Type* type, CG::Expr* a = nullptr, CG::Expr* b = nullptr,
                   CG::Expr* c = nullptr);
    Stmt* newStmt(Stmt::Kind kind, const char* file, int line);
    void add(Stmt* s);
    Stmt* top(Stmt::Kind kind, const char* what);
    void push(Stmt* s, Block* body);
    void requireFunction(const char* what) const;
    CG::Type* arithmeticType(CG::Op op, CG::Type* a, CG::Type* b, bool numeric) const;
    CG::Expr* matrixValue(CG::Expr* value, long numel);
    CG::Expr* foldConversion(CG::Const* c, CG::Type* to, bool numeric);

    BlockShape shape_;
    QGWCG::QGWCGBlock blk_;
    CG_Ctx ctx_;
    CG::Scope scope_;
    mempool pool_;

    std::vector<std::unique_ptr<CG::Expr>> exprs_;
    std::vector<std::unique_ptr<Stmt>> stmts_;
    std::vector<std::unique_ptr<Function>> functions_;
    std::vector<std::unique_ptr<CG_String>> strings_;
    std::unordered_set<void*> poolBlocks_;

    State state_ = Idle;
    Function* output_ = nullptr;
    Function* init_ = nullptr;
    Function* current_ = nullptr;
    struct Frame {
        Stmt* stmt;   // null at a function's top level
        Block* body;  // where statements go
    };
    std::vector<Frame> frames_;
    std::vector<std::string> building_;  // routines under construction

    CG::Type* defaultProd_ = nullptr;
    CG::Type* defaultAccum_ = nullptr;
    int rnd_ = FXP_ROUNDING_FLOOR;
    int ovf_ = FXP_OVERFLOW_MODE_WRAP;
    int serial_ = 0;
    std::map<long, CG::Var*> blockVars_;  // by (role, index, matrix form)
};

template <class Emit>
bool Construction::buildRoutine(const std::string& name,
                                const std::vector<std::pair<CG::Type*, std::string>>& params, Emit emit) {
    if (routine(name)) return false;
    for (const auto& b : building_)
        if (b == name) fail("recursion", "routine " + name + " requested while it is being built");
    Function* saved = current_;
    std::vector<Frame> savedFrames;
    savedFrames.swap(frames_);
    auto f = std::make_unique<Function>();
    f->kind = Function::Routine;
    f->id = static_cast<int>(functions_.size());
    f->name = name;
    current_ = f.get();
    functions_.push_back(std::move(f));
    frames_.push_back({nullptr, &current_->body});
    for (size_t i = 0; i < params.size(); ++i)
        current_->params.push_back(make<CG::Var>(params[i].first, params[i].second, CG::Var::Role::Param,
                                                 static_cast<int>(i), current_->id, serial_++));
    building_.push_back(name);
    emit();
    if (frames_.size() != 1) fail("unbalanced", "routine " + name + " ends with an open block");
    building_.pop_back();
    frames_.swap(savedFrames);
    current_ = saved;
    return true;
}

}  // namespace codegen
}  // namespace host
