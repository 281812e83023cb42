// The statements of a pass as text, for tests that check what a generator
// appends (see CodegenPass::statementDump).
#include <cstdio>
#include <sstream>

#include "construction.h"

namespace host {
namespace codegen {

namespace {

using CG::Op;

// Maps each binary or assignment operator to the symbol printed between its operands. Any other op
// gives null, and expr then prints "?" for a node that no earlier case in expr handled.
const char* symbolOf(Op op) {
    switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::BitAnd: return "&";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::Eq: return "==";
    case Op::Ne: return "!=";
    case Op::And: return "&&";
    case Op::Or: return "||";
    case Op::Assign: return "=";
    case Op::AddAssign: return "+=";
    case Op::SubAssign: return "-=";
    case Op::MulAssign: return "*=";
    case Op::DivAssign: return "/=";
    default: return nullptr;
    }
}

// Renders one function per call of function(), which clears out_ first, so one renderer can serve
// every function of a construction. types_ gathers the type notes of only the statement being
// printed.
class StatementText {
public:
    explicit StatementText(const Construction& c) : c_(c) {}

    // The header names output and init functions by those fixed words and any other function by
    // its name. The body is indented one level, a closing "end" follows, and the returned text
    // holds only this function.
    std::string function(const Function& f) {
        out_.str("");
        out_ << "function " << (f.kind == Function::Output ? "output" : f.kind == Function::Init ? "init" : f.name)
             << '\n';
        block(f.body, 1);
        out_ << "end\n";
        return out_.str();
    }

private:
    // Each depth level adds two spaces, so depth 2 puts four spaces before the text.
    void line(int depth, const std::string& text) { out_ << std::string(2 * depth, ' ') << text << '\n'; }

    // A statement with the types of its numeric products and sums.
    std::string statement(const CG::Expr* e) {
        // Clearing types_ here makes the bracketed note cover only this statement's sums and
        // products. A condition or loop limit printed through statement() gets its own note inside
        // its header line.
        types_.clear();
        std::string s = expr(e, false);
        if (!types_.empty()) s += "  [" + types_ + "]";
        return s;
    }

    // Every nested construct prints a header at this depth, its body one level deeper, and an
    // "end" back at this depth.
    void block(const Block& b, int depth) {
        for (const Stmt* s : b) {
            switch (s->kind) {
            case Stmt::Expr:
            case Stmt::MatrixAssign: line(depth, statement(s->expr)); break;
            case Stmt::Comment: line(depth, "// " + s->text); break;
            case Stmt::If:
                // A branch with a null condition prints as "else". A conditioned branch prints "if
                // (" only at index 0 and "else if (" after that, so the wording follows the branch
                // order.
                for (size_t k = 0; k < s->branches.size(); ++k) {
                    const auto& br = s->branches[k];
                    if (!br.first) line(depth, "else");
                    else line(depth, std::string(k ? "else if (" : "if (") + statement(br.first) + ")");
                    block(br.second, depth + 1);
                }
                line(depth, "end");
                break;
            case Stmt::CFor:
                // A missing init, cond or step prints as nothing, as in "for (; i < n; )".
                line(depth, "for (" + (s->init ? statement(s->init) : "") + "; " + (s->cond ? statement(s->cond) : "") +
                                "; " + (s->step ? statement(s->step) : "") + ")");
                block(s->body, depth + 1);
                line(depth, "end");
                break;
            case Stmt::While:
                line(depth, "while (" + statement(s->cond) + ")");
                block(s->body, depth + 1);
                line(depth, "end");
                break;
            case Stmt::CountedFor:
                // The loop variable is printed through expr, so it adds no type note of its own,
                // and the step prints as a plain integer after "step".
                line(depth, "for " + expr(s->var, false) + " < " + statement(s->limit) + " step " +
                                std::to_string(s->stepBy));
                block(s->body, depth + 1);
                line(depth, "end");
                break;
            case Stmt::Task:
                line(depth, "task " + std::to_string(s->tid));
                block(s->body, depth + 1);
                line(depth, "end");
                break;
            }
        }
    }

    // Inputs and outputs always print as role plus index. Dwork and rtp variables use the block
    // shape's name when the index is in range and that name is nonempty; otherwise they print
    // prefix plus index, so dwork 3 without a name prints "dwork3".
    std::string var(const CG::Var* v) {
        const BlockShape& sh = c_.shape();
        auto named = [&](const std::vector<DataShape>& list, const char* prefix) {
            const std::string& n = v->index < static_cast<int>(list.size()) ? list[v->index].name : std::string();
            return n.empty() ? prefix + std::to_string(v->index) : n;
        };
        switch (v->role) {
        case CG::Var::Role::Input: return "in" + std::to_string(v->index);
        case CG::Var::Role::Output: return "out" + std::to_string(v->index);
        case CG::Var::Role::DWork: return named(sh.dworks, "dwork");
        case CG::Var::Role::Rtp: return named(sh.rtps, "rtp");
        case CG::Var::Role::InputDims:
            // The index packs port and dimension as port*64+dim, so index 130 prints
            // "in2_dims[2]".
            return "in" + std::to_string(v->index / 64) + "_dims[" + std::to_string(v->index % 64) + "]";
        case CG::Var::Role::OutputDims:
            return "out" + std::to_string(v->index / 64) + "_dims[" + std::to_string(v->index % 64) + "]";
        // Every other role prints the variable's own name.
        default: return v->name;
        }
    }

    static std::string number(double v) {
        char buf[40];
        // %.17g prints enough significant digits for the double to read back unchanged, so 0.1
        // prints as 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }

    // Operands that are operations themselves go in parentheses.
    std::string expr(const CG::Expr* e, bool operand) {
        // A null expression prints as empty text, which is how an absent operand or limit shows.
        if (!e) return "";
        if (e->op == Op::Var) return var(static_cast<const CG::Var*>(e));
        // From here every op is read as a Node. Each case below uses only the fields that its op
        // fills.
        auto n = static_cast<const CG::Node*>(e);
        switch (e->op) {
        case Op::Const:
            // A complex constant prints both parts, e.g. "complex(1, -2)". A real constant prints
            // only re.
            return e->type->kind() == CG::Type::Complex ? "complex(" + number(n->re) + ", " + number(n->im) + ")"
                                                        : number(n->re);
        case Op::IndexVector:
            // The step sits in the middle, as in [start:step:end].
            return "[" + std::to_string(n->start) + ":" + std::to_string(n->step) + ":" + std::to_string(n->end) + "]";
        case Op::Index:
        case Op::Slice: return expr(n->a, true) + "[" + expr(n->b, false) + "]";
        case Op::Singleton:
        case Op::Read:
        // The operand flag passes straight through, so the inner node alone decides on
        // parentheses, and no conversion shows in the text.
        case Op::Convert: return expr(n->a, operand);  // conversions are the types' business
        case Op::Deref: return "*" + expr(n->a, true);
        case Op::AddressOf: return "&" + expr(n->a, true);
        case Op::Neg: return "-" + expr(n->a, true);
        case Op::Not: return "!" + expr(n->a, true);
        case Op::Nearest: return "nearest(" + expr(n->a, false) + ")";
        case Op::Floor: return "floor(" + expr(n->a, false) + ")";
        case Op::Fix: return "fix(" + expr(n->a, false) + ")";
        case Op::PreInc: return "++" + expr(n->a, true);
        case Op::PreDec: return "--" + expr(n->a, true);
        case Op::PostInc: return expr(n->a, true) + "++";
        case Op::PostDec: return expr(n->a, true) + "--";
        case Op::MakeComplex: return "complex(" + expr(n->a, false) + ", " + expr(n->b, false) + ")";
        case Op::Real: return "real(" + expr(n->a, false) + ")";
        case Op::Imag: return "imag(" + expr(n->a, false) + ")";
        case Op::Select:
            // Each arm of the conditional is parenthesised when it is itself an operation. The
            // whole conditional is wrapped only when it is an operand.
            return wrap(expr(n->a, true) + " ? " + expr(n->b, true) + " : " + expr(n->c, true), operand);
        case Op::SampleHit: return "sampleHit(" + std::to_string(n->start) + ", " + std::to_string(n->end) + ")";
        case Op::FcnRef: return n->text;
        case Op::Call: {
            std::string s = n->text + "(";
            for (size_t k = 0; k < n->args.size(); ++k) s += (k ? ", " : "") + expr(n->args[k], false);
            return s + ")";
        }
        default: break;
        }
        const char* sym = symbolOf(e->op);
        if (!sym) return "?";
        // This test relies on Assign through DivAssign being contiguous in Op.
        const bool assignment = e->op >= Op::Assign && e->op <= Op::DivAssign;
        // The left operand is bracketed whenever it is an operation. The right operand is too,
        // except under an assignment, so "x = a + b" prints bare while "(a + b) * c" keeps its
        // brackets.
        std::string s = expr(n->a, true) + " " + sym + " " + expr(n->b, !assignment);
        const bool arithmetic = e->op == Op::Add || e->op == Op::Sub || e->op == Op::Mul || e->op == Op::Div;
        // Sums and products of index type add no note. Others add notes such as "* double" or "+
        // int32 of int16 products", separated by commas.
        if (arithmetic && !e->type->isIndex()) {
            std::string t = std::string(sym) + " " + e->type->name();
            if (n->prodType) t += " of " + n->prodType->name() + " products";
            types_ += (types_.empty() ? "" : ", ") + t;
        }
        // An assignment is never wrapped, even when it appears as an operand.
        return wrap(s, operand && !assignment);
    }

    static std::string wrap(const std::string& s, bool operand) { return operand ? "(" + s + ")" : s; }

    const Construction& c_;
    std::ostringstream out_;
    std::string types_;
};

}  // namespace

// Concatenates the text of the construction's functions, in the order functions() yields them,
// using a single renderer.
std::string dumpStatements(const Construction& c) {
    StatementText text(c);
    std::string s;
    for (const auto& f : c.functions()) s += text.function(*f);
    return s;
}

}  // namespace codegen
}  // namespace host
