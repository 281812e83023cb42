// The C99 printer: one file per block, readable and warning-free under
// -Wall -Wextra -Werror.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "construction.h"

namespace host {
namespace codegen {

using CG::Op;
using CG::Type;
using CG::TypeFactory;

namespace {

// Precedence of C operators, 0 for primary expressions.
enum Prec { kPrimary = 0, kUnary = 1, kMul = 2, kAdd = 3, kRel = 5, kEq = 6, kBitAnd = 7, kAnd = 10, kOr = 11,
            kCond = 12, kAssign = 13 };

// A printed expression with the precedence of its outermost operator, so callers add parentheses
// only where C needs them or where -Wall would warn.
struct Text {
    std::string s;
    int prec;
};

// Parenthesizes t when it binds more loosely than maxPrec allows: a + b (kAdd) under kUnary
// becomes (a + b), while a name (kPrimary) stays bare.
std::string paren(const Text& t, int maxPrec) { return t.prec > maxPrec ? "(" + t.s + ")" : t.s; }

// Names no field, local or parameter may take: C99 keywords, the stdbool names, and identifiers
// the generated code uses itself, such as ctx, tid and the math functions and macros it calls.
const char* const kKeywords[] = {
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum", "extern",
    "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while", "_Bool",
    "_Complex", "_Imaginary", "bool", "true", "false", "ctx", "tid", "floor", "floorf", "trunc", "truncf",
    "INFINITY", "NAN", "main", "errno", "assert"};

// A non-empty run of letters, digits and underscores that does not start with a digit; the empty
// string fails.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

// The element type of a complex type, else the type itself; the fixed-point and suffix helpers
// work on this real part.
Type* realOf(Type* t) { return t->kind() == Type::Complex ? t->element() : t; }

bool isInt32(const Type* t) { return t->kind() == Type::Int && t->isSigned() && t->wordLength() == 32; }

// Prints a floating constant that C reads back as the same value, with an f suffix at 32 bits.
std::string floatText(double v, int bits) {
    std::string suffix = bits == 32 ? "f" : "";
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INFINITY" : "INFINITY";
    char buf[64];
    // Whole values below 1e15 print with one decimal, so 3 gives 3.0 or 3.0f; the bound keeps %.1f
    // from writing long digit strings for huge values.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.1f", v);  // whole numbers as 10.0
        return buf + suffix;
    }
    // Otherwise this takes the fewest significant digits, from 1 to 17, whose text reads back
    // equal, comparing as float at 32 bits: 0.1 stops at one digit. If none matches, the 17-digit
    // text is kept.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (bits == 32 ? std::strtof(buf, nullptr) == static_cast<float>(v) : std::strtod(buf, nullptr) == v) break;
    }
    std::string s = buf;
    // %g may print a whole number with no point or exponent, as 1234567890123456 at 16 digits; the
    // added .0 keeps it a floating constant.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + suffix;
}

// Suffix of the cg_ complex helpers: f for a 32-bit real part, d otherwise, as in cg_cadd_f.
const char* suffixOf(Type* t) { return realOf(t)->wordLength() == 32 ? "f" : "d"; }

// Column limit for a printed line, counted from the start of the line including indentation.
const size_t kWidth = 100;

// Breaks a statement that starts at column `col` and runs past kWidth:
// after the commas of its outermost wide call (the arguments aligned after
// the parenthesis), else before a top-level && or ||. The text is C that
// holds no string or character literal.
std::vector<std::string> wrap(const std::string& s, size_t col) {
    // A statement that fits from column col is returned as one line.
    if (col + s.size() <= kWidth) return {s};
    // Depth of every position, and the outermost call that is too wide.
    int depth = 0;
    // open becomes the first parenthesis right after a letter, digit or underscore, that is the
    // first call read from the left.
    size_t open = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') {
            if (open == std::string::npos && i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))
                open = i;
            ++depth;
        } else if (s[i] == ')') {
            --depth;
        }
    }
    if (open != std::string::npos) {
        std::vector<size_t> commas;
        size_t close = std::string::npos;
        int d = 0;
        // Finds the parenthesis matching open and the commas at depth 1, the ones that separate
        // the call's own arguments.
        for (size_t i = open; i < s.size(); ++i) {
            if (s[i] == '(') ++d;
            if (s[i] == ')' && --d == 0) {
                close = i;
                break;
            }
            if (s[i] == ',' && d == 1) commas.push_back(i);
        }
        // A call with one argument, or one whose parenthesis never closes, falls through to
        // breaking at an operator.
        if (close != std::string::npos && !commas.empty()) {
            // Arguments packed onto lines, aligned after the parenthesis.
            std::vector<std::string> args;
            size_t start = open + 1;
            // Each argument keeps its trailing comma; the last one also carries whatever follows
            // the call, so f(a, b); yields the pieces "a," and "b);".
            for (size_t k = 0; k <= commas.size(); ++k) {
                size_t end = k < commas.size() ? commas[k] + 1 : close;
                std::string arg = s.substr(start, end - start);
                if (k == commas.size()) arg += s.substr(close);
                while (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
                args.push_back(arg);
                start = end;
            }
            // Aligned after the parenthesis, or, when that is far right,
            // on the next lines, four columns in.
            bool hang = col + open + 1 > 56;
            std::vector<std::string> out = {s.substr(0, open + 1)};
            // pad is relative to the statement's start, since line() adds the indentation; argCol
            // is where an argument begins in absolute columns.
            std::string pad(hang ? 4 : open + 1, ' ');
            size_t argCol = col + pad.size();
            if (hang) out.push_back(pad);
            bool fresh = true;   // nothing after the parenthesis on this line yet
            bool broken = false;  // the last argument took several lines
            for (const auto& arg : args) {
                bool fits = col + out.back().size() + (fresh ? 0 : 1) + arg.size() <= kWidth;
                // A new line starts when the next argument does not fit after the last, or when
                // the previous argument needed several lines; a fresh line always takes the
                // argument even if it is too wide.
                if (!fresh && (!fits || broken)) {
                    out.push_back(pad);
                    fresh = true;
                }
                // An argument that is itself too long is wrapped recursively from its own column,
                // its later lines aligned with pad.
                auto parts = wrap(arg, argCol);
                out.back() += (fresh ? "" : " ") + parts[0];
                for (size_t p = 1; p < parts.size(); ++p) out.push_back(pad + parts[p]);
                fresh = false;
                broken = parts.size() > 1;
            }
            return out;
        }
    }
    // Before the last top-level operator of the weakest kind present.
    for (const char* op : {" || ", " && ", " + ", " - "}) {
        size_t n = std::strlen(op);
        int d = 0;
        size_t at = std::string::npos, first = std::string::npos;
        for (size_t i = 0; i + n <= s.size(); ++i) {
            if (s[i] == '(' || s[i] == '[') ++d;
            if (s[i] == ')' || s[i] == ']') --d;
            if (d == 0 && i > 0 && s.compare(i, n, op) == 0) {
                if (first == std::string::npos) first = i;
                // The break goes before the last occurrence that still starts within the width; if
                // every occurrence starts beyond it, before the first one.
                if (col + i <= kWidth) at = i;
            }
        }
        if (at == std::string::npos) at = first;
        if (at != std::string::npos) {
            std::vector<std::string> out = {s.substr(0, at)};
            // The rest after the break, without its leading space, is wrapped again four columns
            // further in and indented by four, so a continuation line starts with the operator.
            for (auto& p : wrap(s.substr(at + 1), col + 4)) out.push_back("    " + p);
            return out;
        }
    }
    // With no call to split and no top-level operator, the line is left over-long.
    return {s};
}

// Prints one finished construction as C; print() fills the naming tables, the per-function sets
// and the output stream as it goes.
class Printer {
public:
    explicit Printer(const Construction& c) : c_(c), shape_(c.shape()) {}
    std::string print();

private:
    // Names.
    void nameFields();
    void nameFunction(const Function& f);
    std::string fieldOf(const CG::Var* v) const;
    std::string cType(Type* t) const;
    // The fxp_type constant of a fixed-point or integer destination, as "&name".
    std::string fxpType(Type* t, int rnd, int ovf);

    // Expressions.
    Text expr(const CG::Expr* e);
    // An assignment target: a local named there is set, not read.
    Text lvalue(const CG::Expr* e);
    std::string arrayBase(const CG::Expr* e);
    Text constant(Type* t, double re, double im);
    // A value of type `from` as type `to`; fixed-point rules (with rnd, ovf)
    // for fixed types, and for integers when `numeric`.
    Text conv(Text t, Type* from, Type* to, bool numeric, int rnd = FXP_ROUNDING_FLOOR,
              int ovf = FXP_OVERFLOW_MODE_WRAP);
    Text arithmetic(const CG::Node* n);
    Text fixedArithmetic(const CG::Node* n);
    std::string fixedPart(const CG::Node* n, bool re);
    Text fixedCompound(const CG::Node* n);
    std::string complexPart(const CG::Expr* e, bool re);
    Text compound(const CG::Node* n);
    Text binaryText(const Text& a, const char* op, int prec, const Text& b, Op parent);
    std::string subscript(const CG::Expr* e);
    std::string elem(const CG::Expr* e, const std::string& idx);

    // Statements.
    void line(const std::string& s) {
        // Each wrapped piece gets the current indentation; an empty piece prints as a bare
        // newline, which is how blank lines come out without trailing spaces.
        for (const auto& l : wrap(s, indent_ * 4)) {
            if (!l.empty()) out_ << std::string(indent_ * 4, ' ') << l;
            out_ << '\n';
        }
    }
    void block(const Block& b);
    void statement(const Stmt& s);
    void function(const Function& f);
    std::string local(const CG::Var* v, bool read);

    const Construction& c_;
    const BlockShape& shape_;
    std::ostringstream out_;
    // Nesting depth; each level is four spaces.
    int indent_ = 0;
    // Prefix of the exported names and the context type: the block's name when it is a C
    // identifier, else block.
    std::string prefix_;
    // Field names of the block data, by index, chosen once by nameFields.
    std::vector<std::string> inputs_, outputs_, dworks_, rtps_;
    // Names of the current function's parameters and locals, rebuilt for each function.
    std::map<const CG::Var*, std::string> names_;
    // The function being printed, null outside function(); block data and sample-hit tests are
    // refused where it is a routine or unset.
    const Function* fn_ = nullptr;
    // What the printed body of the current function names: its locals and
    // parameters (and which of them it reads), the context, the task id.
    std::set<const CG::Var*> used_, read_;
    // Set by fieldOf, which is const, hence mutable.
    mutable bool ctxUsed_ = false;
    bool tidUsed_ = false;
    std::map<std::string, std::string> fxpTypes_;  // name -> initializer
    mutable bool usesFixed_ = false;  // cgrt/cg_fixed.h is needed
    // The block buffers the current function names, by (role, index): each
    // is read out of the context once, into a restrict-qualified local of
    // the field's name.
    mutable std::set<std::pair<int, int>> buffers_;
    // Routines whose pointer parameters are restrict-qualified: every call
    // passes them distinct block buffers or locals.
    std::set<std::string> restrictRoutines_;
    void findRestrictRoutines();
};

// Fixed-point values are printed as container integers: the type's word
// length rounded up to 8, 16, 32 or 64 bits; integers count as fixed point
// with no fraction bits.
int fracOf(const Type* t) { return t->kind() == Type::Fixed ? t->fracLength() : 0; }
// A complex type counts as fixed when its element is.
bool isFixed(const Type* t) { return realOf(const_cast<Type*>(t))->kind() == Type::Fixed; }
// 12 bits go in 16, 33 in 64; word lengths over 64 also map to 64.
int containerBits(const Type* t) {
    int w = t->wordLength();
    return w <= 8 ? 8 : w <= 16 ? 16 : w <= 32 ? 32 : 64;
}
// Spelled like int16 or uint16; cType appends _t, and the cg_ helpers use it as their type suffix,
// as in cg_cmake_int16.
std::string containerName(const Type* t) {
    return std::string(t->isSigned() ? "int" : "uint") + std::to_string(containerBits(t));
}

// The functions of fxp_rt.h return container bits as int64_t; C converts
// them to a narrower container exactly, so only an unsigned 64-bit container
// (whose large values come back negative) needs a cast.
std::string bitsCast(const Type* t) {
    return containerBits(t) == 64 && !t->isSigned() ? "(uint64_t)" : "";
}

// A conversion between fixed-point types that keeps every value: the same
// fraction length and a range that holds the source's.
bool exactWidening(const Type* from, const Type* to) {
    // Example: signed 8 bits with 4 fraction bits into signed 16 with 4 is exact (needs 8 bits);
    // unsigned 8 into signed 8 needs 9 bits, so it is not; signed into unsigned never is, since
    // negatives would be lost.
    if (fracOf(from) != fracOf(to)) return false;
    int need = from->wordLength() + (from->isSigned() ? 0 : (to->isSigned() ? 1 : 0));
    if (from->isSigned() && !to->isSigned()) return false;
    return to->wordLength() >= need;
}

// Rounding modes index both tables from 0 to 6, names for the constant names and codes for their
// initializers, so the two must keep the same order.
const char* const kRoundingNames[] = {"zero", "nearest", "ceiling", "floor", "simplest", "round", "convergent"};
const char* const kRoundingCodes[] = {"FXP_ROUND_ZERO",     "FXP_ROUND_NEAREST", "FXP_ROUND_CEILING",
                                      "FXP_ROUND_FLOOR",    "FXP_ROUND_SIMPLEST", "FXP_ROUND_ROUND",
                                      "FXP_ROUND_CONVERGENT"};

// Registers a static fxp_type constant whose name encodes the whole rule, so equal rules share one
// constant: signed 16 bits, 8 fraction bits, rounding index 3, saturating gives
// fxp_s16En8_floor_sat.
std::string Printer::fxpType(Type* t, int rnd, int ovf) {
    t = realOf(t);
    if (t->kind() != Type::Fixed && t->kind() != Type::Int) fail("print", "fixed-point rules for " + t->name());
    // An out-of-range rounding index is replaced by FXP_ROUNDING_FLOOR before it indexes the
    // tables.
    if (rnd < 0 || rnd > 6) rnd = FXP_ROUNDING_FLOOR;
    int f = fracOf(t);
    // A negative fraction length prints as E and its magnitude, so -2 becomes E2 where 2 would be
    // En2.
    std::string name = std::string("fxp_") + (t->isSigned() ? "s" : "u") + std::to_string(t->wordLength()) +
                       (f >= 0 ? "En" + std::to_string(f) : "E" + std::to_string(-static_cast<int64_t>(f))) + "_" + kRoundingNames[rnd] +
                       (ovf ? "_sat" : "_wrap");
    // The map is keyed by name, so registering a rule again rewrites the same initializer; print()
    // emits every entry in name order.
    fxpTypes_[name] = "{" + std::to_string(t->wordLength()) + ", " + std::to_string(f) + ", " +
                      (t->isSigned() ? "1" : "0") + ", " + kRoundingCodes[rnd] + ", " +
                      (ovf ? "FXP_OVERFLOW_SATURATE" : "FXP_OVERFLOW_WRAP") + "}";
    // Any use of fixed-point rules makes print() include cg_fixed.h.
    usesFixed_ = true;
    return "&" + name;
}

// The C spelling of a type; a matrix prints as its element type and a pointer appends a star.
std::string Printer::cType(Type* t) const {
    switch (t->kind()) {
    case Type::Void: return "void";
    case Type::Bool: return "bool";
    case Type::Int: return std::string(t->isSigned() ? "int" : "uint") + std::to_string(t->wordLength()) + "_t";
    case Type::Float: return t->wordLength() == 32 ? "float" : "double";
    case Type::Complex:
        if (t->element()->isFloat()) return t->element()->wordLength() == 32 ? "cg_csingle" : "cg_cdouble";
        // Complex fixed-point values use cg_c<container> from cg_fixed.h, so that header is marked
        // needed; the floating complex types come from cg_complex.h, which is always included.
        usesFixed_ = true;
        return "cg_c" + containerName(t->element());
    case Type::Fixed: return containerName(t) + "_t";
    case Type::Matrix: return cType(t->element());
    case Type::Pointer: return cType(t->element()) + " *";
    }
    return "void";
}

void Printer::nameFields() {
    prefix_ = isIdentifier(shape_.name) ? shape_.name : "block";
    std::set<std::string> taken;
    // pick keeps the wanted name unless it is not an identifier, is a keyword, is already taken,
    // starts with the runtime prefixes cg_ or fxp_, equals a context field name, or names a
    // routine; then it takes the fallback.
    auto pick = [&](const std::string& wanted, const std::string& fallback) {
        std::string n = isIdentifier(wanted) ? wanted : fallback;
        for (const char* k : kKeywords)
            if (n == k) n = fallback;
        // The functions name the fields by locals of the same names, beside
        // the routines and the fixed-point type constants.
        if (taken.count(n) || n.compare(0, 3, "cg_") == 0 || n.compare(0, 4, "fxp_") == 0 ||
            n == "special_sample_hit" || n == "env" || c_.routine(n))
            n = fallback;
        taken.insert(n);
        return n;
    };
    // Ports are named in0, in1 and out0, out1 by position; work vectors and parameters keep their
    // own names when usable, else dwork<i> or rtp<i>.
    for (size_t i = 0; i < shape_.inputs.size(); ++i) inputs_.push_back(pick("in" + std::to_string(i), ""));
    for (size_t i = 0; i < shape_.outputs.size(); ++i) outputs_.push_back(pick("out" + std::to_string(i), ""));
    for (size_t i = 0; i < shape_.dworks.size(); ++i)
        dworks_.push_back(pick(shape_.dworks[i].name, "dwork" + std::to_string(i)));
    for (size_t i = 0; i < shape_.rtps.size(); ++i)
        rtps_.push_back(pick(shape_.rtps[i].name, "rtp" + std::to_string(i)));
}

// A port, work vector or run-time parameter is named by its local pointer
// (declared by function()); the current dims are read from the context.
std::string Printer::fieldOf(const CG::Var* v) const {
    // Every field access goes through ctx, directly or through the local pointer read from it, so
    // the context counts as used.
    ctxUsed_ = true;
    switch (v->role) {
    case CG::Var::Role::Input:
    case CG::Var::Role::Output:
    case CG::Var::Role::DWork:
    case CG::Var::Role::Rtp: {
        if (!fn_ || fn_->kind == Function::Routine) fail("print", "block data named outside of the block's functions");
        // Recorded so that function() declares a restrict-qualified local for this buffer.
        buffers_.insert({static_cast<int>(v->role), v->index});
        const auto& names = v->role == CG::Var::Role::Input    ? inputs_
                            : v->role == CG::Var::Role::Output ? outputs_
                            : v->role == CG::Var::Role::DWork  ? dworks_
                                                               : rtps_;
        return names[v->index];
    }
    case CG::Var::Role::InputDims:
        // A dims variable's index packs port and dimension as port * 64 + dim: index 130 reads
        // ctx->in2_dims[2].
        return "ctx->" + inputs_[v->index / 64] + "_dims[" + std::to_string(v->index % 64) + "]";
    case CG::Var::Role::OutputDims:
        return "ctx->" + outputs_[v->index / 64] + "_dims[" + std::to_string(v->index % 64) + "]";
    default: return "";
    }
}

// Locals keep their requested names; a repeated name gets _1, _2, ...
void Printer::nameFunction(const Function& f) {
    // The names a local may not take: keywords, every routine name, the exported names, and in the
    // block functions the local pointers of the block data.
    std::set<std::string> used(std::begin(kKeywords), std::end(kKeywords));
    for (const auto& r : c_.functions())
        if (r->kind == Function::Routine) used.insert(r->name);
    used.insert(prefix_ + "_ctx");
    used.insert(prefix_ + "_init");
    used.insert(prefix_ + "_output");
    if (f.kind != Function::Routine)  // the block buffers' local pointers
        for (const auto* names : {&inputs_, &outputs_, &dworks_, &rtps_}) used.insert(names->begin(), names->end());
    std::set<std::string> requested;
    // Every requested name is reserved against suffixed names, so one local's generated x_1 cannot
    // take the name another local asked for.
    for (const CG::Var* v : f.locals) requested.insert(v->name);
    auto take = [&](const CG::Var* v, std::string wanted) {
        if (!isIdentifier(wanted)) wanted = "v";
        // Names starting with cg_ would meet the runtime's, so they get an l_ prefix: cg_sum
        // becomes l_cg_sum.
        if (wanted.compare(0, 3, "cg_") == 0) wanted = "l_" + wanted;
        std::string n = wanted;
        // Example: locals requesting x, x and x_1 get x, then x_2 (x_1 was requested), then x_1.
        for (int k = 1; used.count(n) || (n != wanted && requested.count(n)); ++k) n = wanted + "_" + std::to_string(k);
        used.insert(n);
        names_[v] = n;
    };
    // Parameters are named before locals, so they keep their requested names first; the element
    // counter asks for el.
    for (const CG::Var* p : f.params) take(p, p->name);
    for (const CG::Var* v : f.locals) take(v, v->name);
    if (f.elementCounter) take(f.elementCounter, "el");
}

// ---------------------------------------------------------------------------
// Expressions.

Text Printer::constant(Type* t, double re, double im) {
    switch (t->kind()) {
    case Type::Bool: return {re != 0 ? "true" : "false", kPrimary};
    case Type::Int: {
        long long v = static_cast<long long>(re);
        std::string s;
        // A 64-bit constant goes through INT64_C or UINT64_C so it has the full 64-bit type.
        if (t->wordLength() == 64)
            s = std::string(t->isSigned() ? "INT64_C(" : "UINT64_C(") + std::to_string(v) + ")";
        else if (isInt32(t) && v == -2147483648LL)
            s = "INT32_MIN";
        else
            s = std::to_string(v) + (t->isSigned() || t->wordLength() < 32 ? "" : "u");
        // A leading minus gives unary precedence, so the callers that care add parentheses around
        // it.
        return {s, s[0] == '-' ? kUnary : kPrimary};
    }
    case Type::Float: {
        std::string s = floatText(re, t->wordLength());
        return {s, s[0] == '-' ? kUnary : kPrimary};
    }
    case Type::Complex: {
        Type* b = t->element();
        // Built with the cg_cmake_ helper of the element type, as cg_cmake_f(1.0f, 0.0f) for
        // single precision or cg_cmake_int16 for a 16-bit fixed element.
        std::string mk = b->isFloat() ? std::string("cg_cmake_") + suffixOf(t) : "cg_cmake_" + containerName(b);
        return {mk + "(" + constant(b, re, 0).s + ", " + constant(b, im, 0).s + ")", kPrimary};
    }
    case Type::Fixed: {
        // The stored integer when the value is one of the type's; else the
        // conversion at run time, to nearest and saturated.
        double stored = std::ldexp(re, t->fracLength());
        double lo = t->isSigned() ? -std::ldexp(1.0, t->wordLength() - 1) : 0.0;
        double hi = std::ldexp(1.0, t->wordLength() - (t->isSigned() ? 1 : 0));
        // The 9e15 bound keeps the value exact as a double and a long long; a value off the grid,
        // out of range or too large is converted at run time instead.
        if (stored == std::trunc(stored) && stored >= lo && stored < hi && std::fabs(stored) < 9e15) {
            long long v = static_cast<long long>(stored);
            std::string s = t->wordLength() > 32 ? std::string(t->isSigned() ? "INT64_C(" : "UINT64_C(") +
                                                       std::to_string(v) + ")"
                                                 : std::to_string(v);
            return {s, s[0] == '-' ? kUnary : kPrimary};
        }
        return {"(" + cType(t) + ")fxp_from_double(" + floatText(re, 64) + ", " +
                    fxpType(t, FXP_ROUNDING_NEAREST, FXP_OVERFLOW_MODE_SATURATE) + ", NULL)",
                kUnary};
    }
    default: fail("print", "a constant of type " + t->name());
    }
}

// A value of type `from` as type `to`. Index rules: floating to integer
// toward zero through cg_index_fix (clamped); integers by C conversion.
// Fixed-point rules (fxp_rt.h) for fixed types, and for integers when the
// conversion is numeric.
Text Printer::conv(Text t, Type* from, Type* to, bool numeric, int rnd, int ovf) {
    // Identical type pointers need no conversion.
    if (from == to) return t;
    // A complex target is rebuilt from parts: a complex source converts each part, a real one
    // becomes the real part beside a zero imaginary part.
    if (to->kind() == Type::Complex) {
        Type* b = to->element();
        std::string mk = b->isFloat() ? std::string("cg_cmake_") + suffixOf(to) + "("
                                      : "cg_cmake_" + containerName(b) + "(";
        if (from->kind() == Type::Complex) {
            std::string z = paren(t, kPrimary);
            return {mk + conv({z + ".re", kPrimary}, from->element(), b, numeric, rnd, ovf).s + ", " +
                        conv({z + ".im", kPrimary}, from->element(), b, numeric, rnd, ovf).s + ")",
                    kPrimary};
        }
        return {mk + conv(t, from, b, numeric, rnd, ovf).s + ", " + constant(b, 0, 0).s + ")", kPrimary};
    }
    // A complex value converted to a real type keeps only its real part.
    if (from->kind() == Type::Complex)
        return conv({paren(t, kPrimary) + ".re", kPrimary}, from->element(), to, numeric, rnd, ovf);
    // Fixed-point rules apply when either side is fixed, or for a numeric conversion into an
    // integer from anything but bool; a bool target always takes the != 0 test below.
    bool fixedRules = from->kind() == Type::Fixed || to->kind() == Type::Fixed ||
                      (numeric && to->kind() == Type::Int && from->kind() != Type::Bool);
    if (fixedRules && to->kind() != Type::Bool) {
        if (to->isFloat()) {
            // Floating to floating is a plain C cast even under these rules; a fixed or integer
            // source goes through fxp_to_float or fxp_to_double with its fraction length, 0 for
            // integers.
            if (from->isFloat()) return {"(" + cType(to) + ")" + paren(t, kUnary), kUnary};
            return {std::string(to->wordLength() == 32 ? "fxp_to_float(" : "fxp_to_double(") + t.s + ", " +
                        std::to_string(fracOf(from)) + ")",
                    kPrimary};
        }
        // A widening that keeps every value needs no call: C's own conversion of the container
        // gives the same stored integer.
        if (!from->isFloat() && from->kind() != Type::Bool && exactWidening(from, to)) return t;
        std::string dst = fxpType(to, rnd, ovf);
        if (from->isFloat())
            return {bitsCast(to) + (from->wordLength() == 32 ? "fxp_from_float(" : "fxp_from_double(") + t.s + ", " +
                        dst + ", NULL)",
                    kUnary};
        // Everything else goes through fxp_convert, given the source fraction length and the
        // destination's rule constant.
        return {bitsCast(to) + "fxp_convert(" + t.s + ", " + std::to_string(fracOf(from)) + ", " + dst + ", NULL)",
                kUnary};
    }
    switch (to->kind()) {
    case Type::Bool:
        if (from->kind() == Type::Bool) return t;
        // Any other value becomes a bool by comparison with zero, parenthesized when it binds
        // looser than a relational operator.
        return {paren(t, kRel) + " != 0", kEq};
    case Type::Int:
        if (from->kind() == Type::Float) {
            // Floating to integer under index rules goes through cg_index_fix, then a cast when
            // the target is not int32_t.
            Text fixed{"cg_index_fix(" + t.s + ")", kPrimary};
            return isInt32(to) ? fixed : Text{"(" + cType(to) + ")" + fixed.s, kUnary};
        }
        // Bools, narrower integers and signed 32-bit values reach int32_t by C's promotions
        // without a cast.
        if (isInt32(to) && (from->kind() == Type::Bool || from->wordLength() < 32 ||
                            (from->wordLength() == 32 && from->isSigned())))
            return t;  // C promotes
        // Likewise any integer of 32 bits or less fits a signed 64-bit target exactly.
        if (to->wordLength() == 64 && to->isSigned() && from->wordLength() <= 32) return t;
        return {"(" + cType(to) + ")" + paren(t, kUnary), kUnary};
    case Type::Float:
        return {"(" + cType(to) + ")" + paren(t, kUnary), kUnary};
    default: fail("conversion", "conversion of " + from->name() + " to " + to->name());
    }
}

// A subscript that is a 32-bit signed sum or difference is printed in
// ptrdiff_t arithmetic: the same element whenever the 32-bit result does not
// wrap, and no subscript of a buffer relies on a wrapped sum. Under -fwrapv
// the 32-bit form would make the compiler sign-extend and add every index
// anew (it cannot fold a loop counter's offset into the address); the wide
// form lets it keep one base address and step from it.
std::string Printer::subscript(const CG::Expr* e) {
    // Example: with i an int32_t local, in0[i + 1] prints as in0[(ptrdiff_t)i + 1]; any other
    // subscript prints as an ordinary expression.
    if (e->op != Op::Add && e->op != Op::Sub) return expr(e).s;
    auto n = static_cast<const CG::Node*>(e);
    auto int32 = [](const Type* t) { return t->kind() == Type::Int && t->isSigned() && t->wordLength() == 32; };
    // Only a plain signed 32-bit sum or difference of two signed 32-bit operands qualifies; a
    // numeric conversion keeps its fixed-point text.
    if (n->numericConversion || !int32(e->type) || !int32(n->a->type) || !int32(n->b->type)) return expr(e).s;
    const Text a = expr(n->a);
    // Only the left operand is cast; C then converts the right one to ptrdiff_t.
    return binaryText({"(ptrdiff_t)" + paren(a, kUnary), kUnary}, e->op == Op::Add ? "+" : "-", kAdd, expr(n->b),
                      e->op)
        .s;
}

Text Printer::binaryText(const Text& a, const char* op, int prec, const Text& b, Op parent) {
    // An operand needs parentheses when it binds more loosely, or equally on the right, so a - (b
    // - c) keeps its grouping.
    auto needs = [&](const Text& t, bool right) {
        if (t.prec > prec || (right && t.prec == prec)) return true;
        // The remaining cases add parentheses C does not need, around && inside ||, a comparison
        // inside a comparison and any non-unary operand of &, the groupings that -Wparentheses in
        // -Wall warns about.
        if (parent == Op::Or && t.prec == kAnd) return true;
        if ((prec == kRel || prec == kEq) && (t.prec == kRel || t.prec == kEq)) return true;
        if (prec == kBitAnd && t.prec > kUnary) return true;
        return false;
    };
    std::string l = needs(a, false) ? "(" + a.s + ")" : a.s;
    std::string r = needs(b, true) ? "(" + b.s + ")" : b.s;
    return {l + " " + op + " " + r, prec};
}

Text Printer::arithmetic(const CG::Node* n) {
    Type* t = n->type;
    Type* ta = n->a->type;
    Type* tb = n->b->type;
    const char* sym = n->op == Op::Add ? "+" : n->op == Op::Sub ? "-" : n->op == Op::Mul ? "*" : "/";
    int prec = n->op == Op::Add || n->op == Op::Sub ? kAdd : kMul;
    // Fixed-point results, and integer results of a numeric conversion, use the fxp_ routines.
    if (isFixed(t) || (n->numericConversion && t->kind() == Type::Int)) return fixedArithmetic(n);
    // Real arithmetic converts both operands to the result type by index rules and uses C's
    // operator.
    if (t->kind() != Type::Complex)
        return binaryText(conv(expr(n->a), ta, t, false), sym, prec, conv(expr(n->b), tb, t, false), n->op);
    Type* base = t->element();
    std::string sfx = suffixOf(t);
    bool ca = ta->kind() == Type::Complex, cb = tb->kind() == Type::Complex;
    // z converts an operand to the complex result type, r to its real element type.
    auto z = [&](const CG::Expr* e) { return conv(expr(e), e->type, t, false).s; };
    auto r = [&](const CG::Expr* e) { return conv(expr(e), e->type, base, false).s; };
    auto fn = [&](const char* name, const std::string& x, const std::string& y) {
        return Text{std::string("cg_") + name + "_" + sfx + "(" + x + ", " + y + ")", kPrimary};
    };
    switch (n->op) {
    case Op::Add:
        if (ca && !cb) return fn("caddr", z(n->a), r(n->b));
        if (!ca && cb) return fn("caddr", z(n->b), r(n->a));  // exact either way round
        return fn("cadd", z(n->a), z(n->b));
    case Op::Sub:
        if (ca && !cb) return fn("csubr", z(n->a), r(n->b));
        if (!ca && cb) return fn("crsub", r(n->a), z(n->b));
        return fn("csub", z(n->a), z(n->b));
    case Op::Mul:
        // cscale takes the real factor first, whichever side it came from.
        if (ca && !cb) return fn("cscale", r(n->b), z(n->a));
        if (!ca && cb) return fn("cscale", r(n->a), z(n->b));
        return fn("cmul", z(n->a), z(n->b));
    // Complex division is refused; Div reaches C's operator only for real types.
    default: fail("complexDivision", "division of complex values");
    }
}

Text Printer::compound(const CG::Node* n) {
    Type* t = n->type;
    std::string target = lvalue(n->a).s;
    if (isFixed(t) || (n->numericConversion && t->kind() == Type::Int)) return fixedCompound(n);
    if (t->kind() == Type::Complex) {
        std::string sfx = suffixOf(t);
        bool real = n->b->type->kind() != Type::Complex;
        std::string v = expr(n->b).s;
        std::string call;
        switch (n->op) {
        // The complex helpers return a new value, so a compound assignment prints as target =
        // helper(target, value); a real right side picks the _r variant or cscale.
        case Op::AddAssign: call = (real ? "cg_caddr_" : "cg_cadd_") + sfx + "(" + target + ", " + v + ")"; break;
        case Op::SubAssign: call = (real ? "cg_csubr_" : "cg_csub_") + sfx + "(" + target + ", " + v + ")"; break;
        case Op::MulAssign:
            call = real ? "cg_cscale_" + sfx + "(" + v + ", " + target + ")"
                        : "cg_cmul_" + sfx + "(" + target + ", " + v + ")";
            break;
        default: fail("complexDivision", "division of complex values");
        }
        return {target + " = " + call, kAssign};
    }
    const char* sym = n->op == Op::AddAssign ? " += " : n->op == Op::SubAssign ? " -= " : n->op == Op::MulAssign ? " *= " : " /= ";
    return {target + sym + expr(n->b).s, kAssign};
}

// Sums, differences and products under the fixed-point rules: a product is
// exact and converted to the result type; a sum converts its left operand
// to the result type and adds the right one converted to it, keeping the
// exact sum in the result's word length. Complex values part by part; a
// complex product through fxp_cmul.
Text Printer::fixedArithmetic(const CG::Node* n) {
    Type* t = n->type;
    Type* r = realOf(t);
    // A real result is one fixedPart call, with a cast back for an unsigned 64-bit container.
    if (t->kind() != Type::Complex) return {bitsCast(r) + fixedPart(n, true), kPrimary};
    bool ca = n->a->type->kind() == Type::Complex, cb = n->b->type->kind() == Type::Complex;
    // A product of two complex values passes both operands' parts and fraction lengths to cg_cmul,
    // with prodType (or the result type when there is none) and the result type as its two
    // destination rules.
    if (n->op == Op::Mul && ca && cb) {
        auto fr = [](const CG::Expr* e) { return std::to_string(fracOf(realOf(e->type))); };
        return {"cg_cmul_" + containerName(r) + "(" + complexPart(n->a, true) + ", " + complexPart(n->a, false) + ", " +
                    fr(n->a) + ", " + complexPart(n->b, true) + ", " + complexPart(n->b, false) + ", " + fr(n->b) +
                    ", " + fxpType(n->prodType ? n->prodType : r, n->rnd, n->ovf) + ", " + fxpType(r, n->rnd, n->ovf) +
                    ")",
                kPrimary};
    }
    return {"cg_cmake_" + containerName(r) + "(" + fixedPart(n, true) + ", " + fixedPart(n, false) + ")", kPrimary};
}

// One part of a fixed-point sum, difference or product (the real part of a
// real one): the operation on the operands' parts, in the result type.
std::string Printer::fixedPart(const CG::Node* n, bool re) {
    Type* r = realOf(n->type);
    std::string dst = fxpType(r, n->rnd, n->ovf);
    // A floating operand enters as a value of the result type.
    auto typeOf = [&](const CG::Expr* e) { return realOf(e->type)->isFloat() ? r : realOf(e->type); };
    // part gives one part of an operand as text: a complex operand's part, or a real operand's
    // value as its real part and 0 as its imaginary part; a floating operand is converted to the
    // result type first.
    auto part = [&](const CG::Expr* e, bool wantRe) {
        std::string x;
        if (e->type->kind() == Type::Complex)
            x = complexPart(e, wantRe);
        else if (!wantRe)
            return std::string("0");
        else
            x = expr(e).s;
        Type* et = realOf(e->type);
        return et->isFloat() ? conv({x, kPrimary}, et, r, true, n->rnd, n->ovf).s : x;
    };
    Type* ta = typeOf(n->a);
    Type* tb = typeOf(n->b);
    std::string fa = std::to_string(fracOf(ta)), fb = std::to_string(fracOf(tb));
    switch (n->op) {
    case Op::Mul: {
        // Complex by real: the real factor scales both parts.
        bool ca = n->a->type->kind() == Type::Complex;
        const CG::Expr* z = ca ? n->a : n->b;
        const CG::Expr* x = ca ? n->b : n->a;
        // The complex operand comes first with its own fraction length: a complex a times a real b
        // gives fxp_mul(a.re, fa, b, fb, dst, NULL) for the real part.
        return "fxp_mul(" + part(z, re) + ", " + (ca ? fa : fb) + ", " + part(x, true) + ", " + (ca ? fb : fa) + ", " +
               dst + ", NULL)";
    }
    case Op::Add:
    case Op::Sub: {
        std::string x = part(n->a, re);
        // The left operand is brought into the result type unless that is already exact; the right
        // operand goes in with its own fraction length, for fxp_add or fxp_sub to align.
        std::string xr = exactWidening(ta, r) ? x : "fxp_convert(" + x + ", " + fa + ", " + dst + ", NULL)";
        return std::string(n->op == Op::Add ? "fxp_add(" : "fxp_sub(") + xr + ", " + part(n->b, re) + ", " + fb + ", " +
               dst + ", NULL)";
    }
    default: fail("fixedDivision", "division of fixed-point values");
    }
}

// The real or imaginary part of a complex value, without building the pair
// when the value is one made from its parts.
std::string Printer::complexPart(const CG::Expr* e, bool re) {
    auto n = static_cast<const CG::Node*>(e);
    // A value made from parts yields the asked part directly, with no cg_cmake pair built and read
    // back.
    if (e->op == Op::MakeComplex) return expr(re ? n->a : n->b).s;
    if (e->op == Op::Const) return constant(e->type->element(), re ? n->re : n->im, 0).s;
    if (e->op == Op::Convert && n->a->type->kind() == Type::Complex)
        return conv({complexPart(n->a, re), kPrimary}, n->a->type->element(), e->type->element(), n->numericConversion,
                    n->rnd, n->ovf)
            .s;
    bool partwise = (e->op == Op::Add || e->op == Op::Sub ||
                     (e->op == Op::Mul && (n->a->type->kind() != Type::Complex || n->b->type->kind() != Type::Complex)));
    // A fixed-point sum, difference, or product with a real factor is computed for the one part
    // asked.
    if (partwise && isFixed(e->type)) return bitsCast(realOf(e->type)) + fixedPart(n, re);
    return paren(expr(e), kPrimary) + (re ? ".re" : ".im");
}

// A op= B under the fixed-point rules, in A's type (B was converted to it).
Text Printer::fixedCompound(const CG::Node* n) {
    Type* t = n->type;
    Type* r = realOf(t);
    std::string target = lvalue(n->a).s;
    // fxp_add and fxp_sub convert their second operand to the target type
    // themselves, as the conversion to it would with the same modes.
    const CG::Expr* b = n->b;
    // Example: acc += (convert to acc's type)(x) with matching modes prints fxp_add(acc, x, <x's
    // fraction length>, dst, NULL) without converting x first; a floating source or a mismatch in
    // complexness keeps the conversion.
    if (b->op == Op::Convert && (n->op == Op::AddAssign || n->op == Op::SubAssign)) {
        auto c = static_cast<const CG::Node*>(b);
        Type* from = c->a->type;
        if (c->rnd == n->rnd && c->ovf == n->ovf && !realOf(from)->isFloat() &&
            (from->kind() == Type::Complex) == (t->kind() == Type::Complex))
            b = c->a;
    }
    std::string v = expr(b).s;
    std::string dst = fxpType(r, n->rnd, n->ovf);
    // f is the fraction length of the value as printed, after any conversion was stripped; fa is
    // the target's.
    std::string f = std::to_string(fracOf(realOf(b->type)));
    std::string fa = std::to_string(fracOf(r));
    auto real = [&](const std::string& x, const std::string& y) {
        switch (n->op) {
        case Op::AddAssign: return "fxp_add(" + x + ", " + y + ", " + f + ", " + dst + ", NULL)";
        case Op::SubAssign: return "fxp_sub(" + x + ", " + y + ", " + f + ", " + dst + ", NULL)";
        case Op::MulAssign: return "fxp_mul(" + x + ", " + fa + ", " + y + ", " + f + ", " + dst + ", NULL)";
        default: fail("fixedDivision", "division of fixed-point values");
        }
    };
    if (t->kind() != Type::Complex) return {target + " = " + bitsCast(r) + real(target, v), kAssign};
    bool cv = b->type->kind() == Type::Complex;
    std::string mk = "cg_cmake_" + containerName(r);
    // The fused form needs a product type, matching modes and non-floating complex factors;
    // otherwise the general paths below apply.
    if (n->op == Op::AddAssign && cv && b->op == Op::Mul && b->type == t) {
        // sum += a * b of two complex values: one product, added part by part.
        auto m = static_cast<const CG::Node*>(b);
        if (m->prodType && m->rnd == n->rnd && m->ovf == n->ovf && m->a->type->kind() == Type::Complex &&
            m->b->type->kind() == Type::Complex && !realOf(m->a->type)->isFloat() && !realOf(m->b->type)->isFloat())
            return {target + " = cg_cmac_" + containerName(r) + "(" + target + ", " + complexPart(m->a, true) + ", " +
                        complexPart(m->a, false) + ", " + std::to_string(fracOf(realOf(m->a->type))) + ", " +
                        complexPart(m->b, true) + ", " + complexPart(m->b, false) + ", " +
                        std::to_string(fracOf(realOf(m->b->type))) + ", " + fxpType(m->prodType, m->rnd, m->ovf) +
                        ", " + dst + ")",
                    kAssign};
    }
    // A complex target times a complex value uses cg_cmul with the target's rule as both
    // destinations.
    if (n->op == Op::MulAssign && cv)
        return {target + " = cg_cmul_" + containerName(r) + "(" + target + ".re, " + target + ".im, " + fa + ", " + v +
                    ".re, " + v + ".im, " + f + ", " + dst + ", " + dst + ")",
                kAssign};
    // The rest go part by part: a real value adds to or subtracts from the real part only, and
    // scales both parts in a product.
    std::string vre = cv ? complexPart(b, true) : v;
    std::string re = real(target + ".re", vre);
    std::string im = n->op == Op::MulAssign ? real(target + ".im", v)
                                            : cv ? real(target + ".im", complexPart(b, false)) : target + ".im";
    return {target + " = " + mk + "(" + re + ", " + im + ")", kAssign};
}

// Looks the variable up in the current function's names, so a variable of another function has no
// entry and fails; the used and read sets decide what function() declares.
std::string Printer::local(const CG::Var* v, bool read) {
    auto it = names_.find(v);
    if (it == names_.end()) fail("print", "variable \"" + v->name + "\" used outside of its function");
    used_.insert(v);
    if (read) read_.insert(v);
    return it->second;
}

// Compound assignments and increments count as setting only: some
// compilers warn about a variable that is only ever incremented.
Text Printer::lvalue(const CG::Expr* e) {
    if (e->op == Op::Var) {
        auto v = static_cast<const CG::Var*>(e);
        if (v->role == CG::Var::Role::Local || v->role == CG::Var::Role::Param) return {local(v, false), kPrimary};
    }
    return expr(e);
}

// The pointer or array a subscript indexes: a local or parameter by name, block data by its local
// pointer, a scalar under Singleton by its address, a pointer under Deref as itself, and Read by
// its operand.
std::string Printer::arrayBase(const CG::Expr* e) {
    if (e->op == Op::Var) {
        auto v = static_cast<const CG::Var*>(e);
        if (v->role == CG::Var::Role::Local || v->role == CG::Var::Role::Param) return local(v, true);
        return fieldOf(v);
    }
    auto n = static_cast<const CG::Node*>(e);
    if (e->op == Op::Singleton) return "(&" + paren(expr(n->a), kUnary) + ")";
    if (e->op == Op::Deref) return paren(expr(n->a), kPrimary);
    if (e->op == Op::Read) return arrayBase(n->a);
    fail("print", "a subscript of an expression that is not a matrix variable");
}

Text Printer::expr(const CG::Expr* e) {
    if (e->op == Op::Var) {
        auto v = static_cast<const CG::Var*>(e);
        if (v->role == CG::Var::Role::Local || v->role == CG::Var::Role::Param) return {local(v, true), kPrimary};
        std::string f = fieldOf(v);
        // A dims variable is already an element of the dims array.
        if (v->role == CG::Var::Role::InputDims || v->role == CG::Var::Role::OutputDims) return {f, kPrimary};
        if (v->type->kind() == Type::Matrix) fail("print", "a whole matrix as a value");
        // Scalar block data is element 0 of its buffer.
        return {f + "[0]", kPrimary};
    }
    auto n = static_cast<const CG::Node*>(e);
    switch (e->op) {
    case Op::Const: return constant(e->type, n->re, n->im);
    // Index vectors, slices and singletons are printed only by subscript and elem; reaching one
    // here fails.
    case Op::IndexVector: fail("print", "an index vector outside of a subscript");
    case Op::Index: return {arrayBase(n->a) + "[" + subscript(n->b) + "]", kPrimary};
    case Op::Slice:
    case Op::Singleton: fail("print", "a whole matrix as a value");
    case Op::Deref:
        if (n->a->type->element()->kind() == Type::Matrix) fail("print", "a whole matrix as a value");
        return {"*" + paren(expr(n->a), kUnary), kUnary};
    case Op::AddressOf: {
        const CG::Expr* r = n->a;
        if (r->op == Op::Var) {
            auto v = static_cast<const CG::Var*>(r);
            // Block data is already a pointer local, so its address prints as the name; a local
            // matrix decays to its base.
            if (v->role != CG::Var::Role::Local && v->role != CG::Var::Role::Param &&
                v->role != CG::Var::Role::InputDims && v->role != CG::Var::Role::OutputDims)
                return {fieldOf(v), kPrimary};
            if (r->type->kind() == Type::Matrix) return {arrayBase(r), kPrimary};
        }
        if (r->op == Op::Singleton) return {"&" + paren(expr(static_cast<const CG::Node*>(r)->a), kUnary), kUnary};
        // &*p prints as p.
        if (r->op == Op::Deref) return expr(static_cast<const CG::Node*>(r)->a);
        return {"&" + paren(expr(r), kUnary), kUnary};
    }
    case Op::Read: {
        if (n->a->type->kind() == Type::Matrix) fail("print", "a whole matrix as a value");
        return expr(n->a);
    }
    case Op::Neg: {
        if (isFixed(e->type)) {
            // The negated value converted back (the most negative one saturates
            // or wraps by the mode).
            Type* r = realOf(e->type);
            std::string x = expr(n->a).s;
            std::string f = std::to_string(fracOf(r)), dst = fxpType(r, n->rnd, n->ovf);
            auto neg = [&](const std::string& v) { return "fxp_convert(-(fxp_i128)" + v + ", " + f + ", " + dst + ", NULL)"; };
            if (e->type->kind() == Type::Complex)
                return {"cg_cmake_" + containerName(r) + "(" + neg("(" + x + ").re") + ", " + neg("(" + x + ").im") + ")",
                        kPrimary};
            return {bitsCast(r) + neg(x), kPrimary};
        }
        Text a = conv(expr(n->a), n->a->type, e->type, false);
        if (e->type->kind() == Type::Complex)
            return {std::string("cg_cneg_") + suffixOf(e->type) + "(" + a.s + ")", kPrimary};
        // Parentheses keep a looser operand grouped and keep a leading minus from forming --.
        return {"-" + (a.prec > kUnary || a.s[0] == '-' ? "(" + a.s + ")" : a.s), kUnary};
    }
    case Op::Not: return {"!" + paren(expr(n->a), kUnary), kUnary};
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div: return arithmetic(n);
    case Op::BitAnd:
        return binaryText(conv(expr(n->a), n->a->type, e->type, false), "&", kBitAnd,
                          conv(expr(n->b), n->b->type, e->type, false), e->op);
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
    case Op::Eq:
    case Op::Ne: {
        Type* ct = comparisonType(n->a->type, n->b->type);
        static const char* syms[] = {"<", "<=", ">", ">=", "==", "!="};
        // syms is indexed by the offset from Op::Lt, so Lt, Le, Gt, Ge, Eq and Ne must stay
        // consecutive in this order.
        int k = static_cast<int>(e->op) - static_cast<int>(Op::Lt);
        int prec = e->op == Op::Eq || e->op == Op::Ne ? kEq : kRel;
        // C's usual conversions compare as ct, except an unsigned 32-bit
        // operand, which is widened explicitly; fixed-point values compare
        // exactly, scaled to the finer fraction length.
        auto side = [&](const CG::Expr* x) {
            Text t = expr(x);
            if (ct->kind() == Type::Fixed) {
                // Each side is shifted left in fxp_i128 by the difference of fraction lengths:
                // with ct at 8 fraction bits, a side at 4 bits is shifted by 4 and one at 8 is
                // left alone.
                int shift = fracOf(ct) - fracOf(x->type);
                return shift == 0 ? t
                                  : Text{"((fxp_i128)" + paren(t, kUnary) + " << " + std::to_string(shift) + ")",
                                         kPrimary};
            }
            if (ct->isFloat() && isFixed(x->type)) return conv(t, x->type, ct, true);
            return ct->isIndex() && x->type->kind() == Type::Int && !x->type->isSigned() && x->type->wordLength() >= 32
                       ? conv(t, x->type, ct, false)
                       : t;
        };
        return binaryText(side(n->a), syms[k], prec, side(n->b), e->op);
    }
    case Op::And: return binaryText(expr(n->a), "&&", kAnd, expr(n->b), e->op);
    case Op::Or: return binaryText(expr(n->a), "||", kOr, expr(n->b), e->op);
    case Op::Convert:
        // A complex fixed-point conversion is built from its converted parts through complexPart.
        if (e->type->kind() == Type::Complex && n->a->type->kind() == Type::Complex && isFixed(e->type))
            return {"cg_cmake_" + containerName(realOf(e->type)) + "(" + complexPart(e, true) + ", " +
                        complexPart(e, false) + ")",
                    kPrimary};
        return conv(expr(n->a), n->a->type, e->type, n->numericConversion, n->rnd, n->ovf);
    case Op::Nearest:
    case Op::Floor:
    case Op::Fix: {
        const char* what = e->op == Op::Nearest ? "nearest" : e->op == Op::Floor ? "floor" : "fix";
        if (e->type->kind() == Type::Float) {
            bool f32 = e->type->wordLength() == 32;
            std::string x = conv(expr(n->a), n->a->type, e->type, false).s;
            // Nearest on floats rounds half up as floor(x + 0.5): 2.5 gives 3, -2.5 gives -2.
            if (e->op == Op::Nearest) return {std::string(f32 ? "floorf(" : "floor(") + x + (f32 ? " + 0.5f)" : " + 0.5)"), kPrimary};
            return {std::string(e->op == Op::Floor ? "floor" : "trunc") + (f32 ? "f(" : "(") + x + ")", kPrimary};
        }
        // Integer results come from cg_index_nearest, cg_index_floor or cg_index_fix, taken as the
        // target integer type and then converted as usual.
        Text r{std::string("cg_index_") + what + "(" + expr(n->a).s + ")", kPrimary};
        return conv(r, TypeFactory::targetIntType(), e->type, false);
    }
    case Op::Assign:
        if (e->type->kind() == Type::Matrix) fail("print", "a whole-matrix assignment inside an expression");
        return {lvalue(n->a).s + " = " + paren(expr(n->b), kAssign), kAssign};
    case Op::AddAssign:
    case Op::SubAssign:
    case Op::MulAssign:
    case Op::DivAssign: return compound(n);
    case Op::PreInc:
    case Op::PreDec:
        // A fixed-point increment adds the integer 1 with fraction length 0 under the node's
        // modes.
        if (isFixed(e->type)) {
            std::string x = lvalue(n->a).s;
            return {x + " = " + bitsCast(e->type) + (e->op == Op::PreInc ? "fxp_add(" : "fxp_sub(") + x +
                        ", 1, 0, " + fxpType(e->type, n->rnd, n->ovf) + ", NULL)",
                    kAssign};
        }
        return {(e->op == Op::PreInc ? "++" : "--") + paren(lvalue(n->a), kUnary), kUnary};
    case Op::PostInc:
    case Op::PostDec:
        if (isFixed(e->type)) fail("print", "a post-increment of a fixed-point value");
        return {paren(lvalue(n->a), kPrimary) + (e->op == Op::PostInc ? "++" : "--"), kPrimary};
    case Op::MakeComplex: {
        Type* b = e->type->element();
        std::string mk = b->isFloat() ? std::string("cg_cmake_") + suffixOf(e->type) : "cg_cmake_" + containerName(b);
        return {mk + "(" + expr(n->a).s + ", " + expr(n->b).s + ")", kPrimary};
    }
    case Op::Real: return {paren(expr(n->a), kPrimary) + ".re", kPrimary};
    case Op::Imag: return {paren(expr(n->a), kPrimary) + ".im", kPrimary};
    case Op::Select: {
        Text c = expr(n->a);
        Text a = expr(n->b);
        Text b = expr(n->c);
        // Each operand is parenthesized when it binds looser than ||, so nested conditionals and
        // assignments stay grouped.
        return {paren(c, kOr) + " ? " + paren(a, kOr) + " : " + paren(b, kOr), kCond};
    }
    case Op::Call: {
        std::string s = n->text + "(";
        for (size_t i = 0; i < n->args.size(); ++i) s += (i ? ", " : "") + expr(n->args[i]).s;
        return {s + ")", kPrimary};
    }
    case Op::SampleHit:
        // Sample-hit tests read ctx and tid, which only the output function has.
        if (!fn_ || fn_->kind != Function::Output) fail("print", "a sample-hit test outside of the output function");
        ctxUsed_ = tidUsed_ = true;
        // The node's start and end become the third and fourth arguments, out_tid and in_tid in
        // the struct's prototype.
        return {"ctx->special_sample_hit(ctx->env, tid, " + std::to_string(n->start) + ", " + std::to_string(n->end) +
                    ")",
                kPrimary};
    // A function reference prints as the bare routine name.
    case Op::FcnRef: return {n->text, kPrimary};
    default: fail("print", "an unknown operation");
    }
}

// Element `idx` of a matrix-valued expression; a scalar is itself.
std::string Printer::elem(const CG::Expr* e, const std::string& idx) {
    Type* t = e->type;
    if (t->kind() != Type::Matrix) return expr(e).s;
    // A one-element matrix always reads element 0, whatever the index.
    std::string at = t->numel() == 1 ? "0" : idx;
    auto n = static_cast<const CG::Node*>(e);
    switch (e->op) {
    case Op::Var:
    case Op::Deref: return arrayBase(e) + "[" + at + "]";
    case Op::Singleton: return expr(n->a).s;
    case Op::Read: return elem(n->a, idx);
    case Op::Slice: {
        auto v = static_cast<const CG::Node*>(n->b);
        // A slice maps element i to start + i * step: start 2, step 3 gives base[2 + i * 3]; a
        // unit step and a zero start leave i alone.
        std::string i = v->step == 1 ? at : at + " * " + std::to_string(v->step);
        if (v->start != 0) i = std::to_string(v->start) + " + " + i;
        return arrayBase(n->a) + "[" + i + "]";
    }
    case Op::Convert:
        // A converted matrix converts each element as it is read.
        return conv({elem(n->a, idx), kPrimary}, n->a->type->element(), t->element(), n->numericConversion, n->rnd,
                    n->ovf)
            .s;
    default: fail("print", "an element of an unsupported matrix expression");
    }
}

// ---------------------------------------------------------------------------
// Statements.

void Printer::block(const Block& b) {
    ++indent_;
    for (const Stmt* s : b) statement(*s);
    --indent_;
}

void Printer::statement(const Stmt& s) {
    switch (s.kind) {
    case Stmt::Expr: {
        Text t = expr(s.expr);
        // An expression without effects is cast to void so -Wall does not warn about an unused
        // value.
        line(Construction::hasEffect(s.expr) ? t.s + ";" : "(void)(" + t.s + ");");
        break;
    }
    case Stmt::Comment: {
        std::istringstream lines(s.text);
        std::string l;
        bool any = false;
        while (std::getline(lines, l)) {
            // Each line of the comment text gets its own // line; an empty text still prints one
            // //.
            line(l.empty() ? "//" : "// " + l);
            any = true;
        }
        if (!any) line("//");
        break;
    }
    case Stmt::If:
        // The first branch opens with if, later ones close the previous block on the same line; a
        // branch with no condition is the else.
        for (size_t i = 0; i < s.branches.size(); ++i) {
            const auto& br = s.branches[i];
            std::string head = br.first ? "if (" + expr(br.first).s + ") {" : "else {";
            if (i == 0)
                line(head);
            else
                line(br.first ? "} else " + head : "} " + head);
            block(br.second);
        }
        line("}");
        break;
    case Stmt::CFor:
        // Missing parts of a C for are left empty, so with none the loop is for (;;).
        line("for (" + (s.init ? expr(s.init).s : std::string()) + "; " + (s.cond ? expr(s.cond).s : std::string()) +
             "; " + (s.step ? expr(s.step).s : std::string()) + ") {");
        block(s.body);
        line("}");
        break;
    case Stmt::While:
        line("while (" + expr(s.cond).s + ") {");
        block(s.body);
        line("}");
        break;
    case Stmt::CountedFor: {
        std::string v = expr(s.var).s;
        // A counted loop runs its variable from 0 up to, not including, the limit, stepping by
        // stepBy; the limit is parenthesized when it binds looser than +.
        line("for (" + v + " = 0; " + v + " < " + paren(expr(s.limit), kAdd) + "; " +
             (s.stepBy == 1 ? "++" + v : v + " += " + std::to_string(s.stepBy)) + ") {");
        block(s.body);
        line("}");
        break;
    }
    case Stmt::Task:
        tidUsed_ = true;
        // A task section runs only when the output function was called with its task id.
        line("if (tid == " + std::to_string(s.tid) + ") {");
        block(s.body);
        line("}");
        break;
    case Stmt::MatrixAssign: {
        auto a = static_cast<const CG::Node*>(s.expr);
        long n = a->type->numel();
        if (n == 0) break;  // no elements: nothing to print
        // A single element needs no loop and no counter.
        if (n == 1) {
            line(elem(a->a, "0") + " = " + elem(a->b, "0") + ";");
            break;
        }
        std::string i = expr(s.var).s;
        std::string body = elem(a->a, i) + " = " + elem(a->b, i) + ";";
        // Larger matrices copy element by element, with the statement's variable as counter over
        // all n elements.
        line("for (" + i + " = 0; " + i + " < " + std::to_string(n) + "; ++" + i + ") {");
        ++indent_;
        line(body);
        --indent_;
        line("}");
        break;
    }
    }
}

// The buffer a pointer argument points into: (role, index) of block data,
// (-1, serial) of a local; false when it cannot be told (a pointer
// parameter of the caller, a dereference).
bool bufferOf(const CG::Expr* e, std::pair<int, int>& key) {
    // Walks down through address-of, subscripts, slices, singletons and reads to the variable
    // underneath.
    for (;;) {
        if (e->op == Op::Var) {
            auto v = static_cast<const CG::Var*>(e);
            switch (v->role) {
            case CG::Var::Role::Input:
            case CG::Var::Role::Output:
            case CG::Var::Role::DWork:
            case CG::Var::Role::Rtp: key = {static_cast<int>(v->role), v->index}; return true;
            case CG::Var::Role::Local:
                if (v->type->kind() != Type::Matrix) return false;
                // A local matrix is keyed by its serial, so &buf[0] and &buf[4] count as the same
                // buffer; a scalar local gives false.
                key = {-1, v->serial};
                return true;
            default: return false;
            }
        }
        auto n = static_cast<const CG::Node*>(e);
        if (e->op == Op::AddressOf || e->op == Op::Index || e->op == Op::Slice || e->op == Op::Singleton ||
            e->op == Op::Read)
            e = n->a;
        else
            return false;
    }
}

void collectCalls(const CG::Expr* e, std::vector<const CG::Node*>& calls) {
    // A variable has no operands to visit.
    if (!e || e->op == Op::Var) return;
    auto n = static_cast<const CG::Node*>(e);
    // Function references are collected beside calls so findRestrictRoutines can refuse routines
    // whose address is taken.
    if (e->op == Op::Call || e->op == Op::FcnRef) calls.push_back(n);
    for (const CG::Expr* x : {n->a, n->b, n->c}) collectCalls(x, calls);
    for (const CG::Expr* x : n->args) collectCalls(x, calls);
}

void collectCalls(const Block& b, std::vector<const CG::Node*>& calls) {
    for (const Stmt* s : b) {
        for (const CG::Expr* e : {s->expr, s->init, s->cond, s->step, s->limit}) collectCalls(e, calls);
        for (const auto& br : s->branches) {
            collectCalls(br.first, calls);
            collectCalls(br.second, calls);
        }
        collectCalls(s->body, calls);
    }
}

// A routine's pointer parameters may be restrict-qualified when every call
// passes them pointers into distinct buffers: then no object that the
// routine changes through one parameter is reached through another.
void Printer::findRestrictRoutines() {
    std::vector<const CG::Node*> calls;
    for (const auto& f : c_.functions()) collectCalls(f->body, calls);
    std::set<std::string> refused;
    // Candidates are the routines with at least one pointer parameter.
    for (const auto& f : c_.functions()) {
        if (f->kind != Function::Routine) continue;
        bool any = false;
        for (const CG::Var* p : f->params) any = any || p->type->kind() == Type::Pointer;
        if (any) restrictRoutines_.insert(f->name);
    }
    for (const CG::Node* call : calls) {
        // Calls to names that are not candidates, such as runtime helpers, are skipped.
        if (!restrictRoutines_.count(call->text)) continue;
        if (call->op == Op::FcnRef) {  // taken by address: may be called with anything
            refused.insert(call->text);
            continue;
        }
        std::set<std::pair<int, int>> seen;
        // A call refuses its routine when any pointer argument has no known buffer or repeats
        // another argument's: f(in0, out0) keeps restrict, f(buf, &buf[3]) does not.
        for (const CG::Expr* a : call->args) {
            if (a->type->kind() != Type::Pointer) continue;
            std::pair<int, int> key;
            if (!bufferOf(a, key) || !seen.insert(key).second) refused.insert(call->text);
        }
    }
    for (const auto& r : refused) restrictRoutines_.erase(r);
}

// The body is printed first: the declarations list what it names, so that
// nothing declared goes unused, and a parameter it never names (the task id
// of code without task sections, the context of an empty function) is cast
// to void.
void Printer::function(const Function& f) {
    fn_ = &f;
    names_.clear();
    nameFunction(f);
    used_.clear();
    read_.clear();
    buffers_.clear();
    ctxUsed_ = tidUsed_ = false;
    // The body is printed into the emptied stream and the earlier text is then put back, so the
    // declarations written before it know what it names.
    const std::string before = out_.str();
    out_.str("");
    block(f.body);
    const std::string body = out_.str();
    out_.str("");
    out_ << before;

    std::string head;
    std::vector<std::string> unusedParams;
    if (f.kind == Function::Routine) {
        head = "static void " + f.name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            const CG::Var* p = f.params[i];
            std::string t = cType(p->type);
            // restrict goes after the star, giving int16_t *restrict x.
            if (t.back() == '*' && restrictRoutines_.count(f.name)) t += "restrict ";
            // A type ending in a star, or in the space after restrict, joins the name without
            // another space.
            head += (i ? ", " : "") + t + (t.back() == '*' || t.back() == ' ' ? "" : " ") + names_.at(p);
            if (!used_.count(p)) unusedParams.push_back(names_.at(p));
        }
        // An empty parameter list prints as (void), which C99 reads as no parameters rather than
        // unspecified ones.
        head += f.params.empty() ? "void)" : ")";
    } else if (f.kind == Function::Output) {
        head = "void " + prefix_ + "_output(" + prefix_ + "_ctx *ctx, int tid)";
        if (!ctxUsed_) unusedParams.push_back("ctx");
        if (!tidUsed_) unusedParams.push_back("tid");
    } else {
        head = "void " + prefix_ + "_init(" + prefix_ + "_ctx *ctx)";
        if (!ctxUsed_) unusedParams.push_back("ctx");
    }
    line(head);
    line("{");
    ++indent_;
    // The buffers never overlap (see the context struct), so the compiler
    // may keep what it read of one across stores to another.
    for (const auto& b : buffers_) {
        // Each buffer the body named is loaded from ctx once, typed by the element type of its
        // data type id.
        const auto role = static_cast<CG::Var::Role>(b.first);
        const DataShape& d = role == CG::Var::Role::Input    ? shape_.inputs[b.second]
                             : role == CG::Var::Role::Output ? shape_.outputs[b.second]
                             : role == CG::Var::Role::DWork  ? shape_.dworks[b.second]
                                                             : shape_.rtps[b.second];
        const std::string& name = role == CG::Var::Role::Input    ? inputs_[b.second]
                                  : role == CG::Var::Role::Output ? outputs_[b.second]
                                  : role == CG::Var::Role::DWork  ? dworks_[b.second]
                                                                  : rtps_[b.second];
        line(cType(c_.typeOfId(d.dataType, d.complex)) + " *restrict " + name + " = ctx->" + name + ";");
    }
    std::vector<const CG::Var*> locals(f.locals.begin(), f.locals.end());
    if (f.elementCounter) locals.push_back(f.elementCounter);
    // Locals are hoisted and start at zero; initial values of declarations
    // are assignments in place.
    std::vector<std::string> unread;
    size_t declared = 0;
    for (const CG::Var* v : locals) {
        if (!used_.count(v)) continue;  // declared by a generator, never printed
        Type* t = v->type;
        // Every local starts at zero of its type; a complex local uses a brace initializer of two
        // zero parts.
        std::string zero = t->kind() == Type::Complex ? "{" + constant(t->element(), 0, 0).s + ", " +
                                                            constant(t->element(), 0, 0).s + "}"
                                                      : constant(t, 0, 0).s;
        line(cType(t) + " " + names_.at(v) + " = " + zero + ";");
        ++declared;
        if (!read_.count(v)) unread.push_back(names_.at(v));
    }
    // Locals only ever set are cast to void, as are parameters the body never names, so the -Wall
    // and -Wextra unused warnings stay quiet.
    for (const auto& n : unread) line("(void)" + n + ";  // set, never read");
    for (const auto& n : unusedParams) line("(void)" + n + ";  // not used");
    // A blank line separates the declarations from a non-empty body.
    if ((declared || !buffers_.empty() || !unusedParams.empty()) && !body.empty()) line("");
    --indent_;
    out_ << body;
    line("}");
    fn_ = nullptr;
}

std::string Printer::print() {
    if (c_.state() != Construction::Done)
        fail("incomplete", "the construction pass did not finish; there is no code to print");
    nameFields();
    // The restrict routines must be known before any routine header is printed.
    findRestrictRoutines();

    // Body first: it decides which run-time headers are needed.
    std::ostringstream header;
    std::ostringstream body;
    std::vector<const Function*> order;
    // Routines are printed before init and output, which may call them; being static and without
    // prototypes, each must be defined before its first call.
    for (const auto& f : c_.functions())
        if (f->kind == Function::Routine) order.push_back(f.get());
    order.push_back(c_.initFunction());
    order.push_back(c_.outputFunction());
    for (const Function* f : order) {
        function(*f);
        out_ << '\n';
    }
    std::string functions = out_.str();
    out_.str("");

    // The field comment describes the data: its type's name, the dims joined by x, and whether the
    // size varies.
    auto describe = [&](const DataShape& d) {
        std::string s = c_.typeOfId(d.dataType, d.complex)->name();
        if (!d.dims.empty()) {
            s += ", ";
            for (size_t i = 0; i < d.dims.size(); ++i) s += (i ? " x " : "") + std::to_string(d.dims[i]);
        }
        return s + (d.variableSize ? ", variable size" : "");
    };
    // The context struct first: its field types decide, with the functions,
    // which run-time headers the file includes.
    std::ostringstream context;
    context << "/* The engine never hands a block overlapping buffers: the functions read the\n"
            << "   pointers of the ports, work vectors and run-time parameters into\n"
            << "   restrict-qualified locals. */\n"
            << "typedef struct " << prefix_ << "_ctx {\n";
    auto field = [&](const std::string& type, const std::string& name, const std::string& comment) {
        context << "    " << type << (type.back() == '*' ? "" : " ") << name << ";  /* " << comment << " */\n";
    };
    auto ptrType = [&](const DataShape& d) { return cType(c_.typeOfId(d.dataType, d.complex)) + " *"; };
    // The field order, buffers by role, then the dims of inputs and outputs, then the hit function
    // and env, is the order in which the harness's bind() fills the context.
    for (size_t i = 0; i < shape_.inputs.size(); ++i)
        field(ptrType(shape_.inputs[i]), inputs_[i], "input " + std::to_string(i) + ": " + describe(shape_.inputs[i]));
    for (size_t i = 0; i < shape_.outputs.size(); ++i)
        field(ptrType(shape_.outputs[i]), outputs_[i], "output " + std::to_string(i) + ": " + describe(shape_.outputs[i]));
    for (size_t i = 0; i < shape_.dworks.size(); ++i)
        field(ptrType(shape_.dworks[i]), dworks_[i],
              "work vector " + std::to_string(i) + " \"" + shape_.dworks[i].name + "\": " + describe(shape_.dworks[i]));
    for (size_t i = 0; i < shape_.rtps.size(); ++i)
        field(ptrType(shape_.rtps[i]), rtps_[i],
              "run-time parameter " + std::to_string(i) + " \"" + shape_.rtps[i].name + "\": " + describe(shape_.rtps[i]));
    for (size_t i = 0; i < shape_.inputs.size(); ++i)
        field("int32_t *", inputs_[i] + "_dims", "current dims of input " + std::to_string(i));
    for (size_t i = 0; i < shape_.outputs.size(); ++i)
        field("int32_t *", outputs_[i] + "_dims", "current dims of output " + std::to_string(i));
    context << "    /* Whether task tid runs input task in_tid and output task out_tid hits now. */\n"
            << "    int (*special_sample_hit)(void *env, int tid, int out_tid, int in_tid);\n"
            << "    void *env;\n"
            << "} " << prefix_ << "_ctx;\n\n"
            << "size_t " << prefix_ << "_ctx_size(void);\n"
            << "void " << prefix_ << "_init(" << prefix_ << "_ctx *ctx);\n"
            << "void " << prefix_ << "_output(" << prefix_ << "_ctx *ctx, int tid);\n\n"
            << "size_t " << prefix_ << "_ctx_size(void)\n{\n    return sizeof(" << prefix_ << "_ctx);\n}\n\n";
    // The header is built last because printing the functions and the context struct decides
    // whether cg_fixed.h is needed and which fxp_type constants exist.
    header << "/*\n * Code generated for block \"" << shape_.name << "\".\n *\n"
           << " * " << prefix_ << "_init sets the initial state; " << prefix_
           << "_output computes one step\n * of task tid: its untasked code and the sections of task tid.\n */\n"
           << "#include <math.h>\n#include <stdbool.h>\n#include <stddef.h>\n#include <stdint.h>\n\n"
           << "#include \"cgrt/cg_complex.h\"\n"
           << (usesFixed_ ? "#include \"cgrt/cg_fixed.h\"\n" : "") << "#include \"cgrt/cg_index.h\"\n\n";
    if (!fxpTypes_.empty()) {
        header << "/* Fixed-point destinations: word length, fraction length, signed, rounding, overflow. */\n";
        // One static const per fixed-point rule in use, in name order.
        for (const auto& t : fxpTypes_) header << "static const fxp_type " << t.first << " = " << t.second << ";\n";
        header << "\n";
    }
    std::string text = header.str() + context.str() + functions;
    while (text.size() > 1 && text[text.size() - 2] == '\n') text.pop_back();
    return text;
}

// ---------------------------------------------------------------------------

void dumpBlock(std::ostringstream& out, const Block& b, const Function& f) {
    // Lists, for each statement, its comment text, task entries and the names of called functions,
    // then recurses into branches and bodies; a task's contents close with end.
    for (const Stmt* s : b) {
        if (s->kind == Stmt::Comment) out << "comment " << s->text << '\n';
        if (s->kind == Stmt::Task) out << "task " << s->tid << '\n';
        std::vector<const CG::Expr*> todo = {s->expr, s->init, s->cond, s->step, s->limit};
        for (const auto& br : s->branches) todo.push_back(br.first);
        // The expression tree is walked with an explicit stack, so one statement's calls come out
        // in stack order rather than source order.
        while (!todo.empty()) {
            const CG::Expr* e = todo.back();
            todo.pop_back();
            if (!e || e->op == Op::Var) continue;
            auto n = static_cast<const CG::Node*>(e);
            if (e->op == Op::Call) out << "call " << n->text << '\n';
            todo.insert(todo.end(), {n->a, n->b, n->c});
            todo.insert(todo.end(), n->args.begin(), n->args.end());
        }
        for (const auto& br : s->branches) dumpBlock(out, br.second, f);
        dumpBlock(out, s->body, f);
        if (s->kind == Stmt::Task) out << "end\n";
    }
}

}  // namespace

// A fresh Printer per call, since a Printer's tables are filled by a single print().
std::string printC(const Construction& c) { return Printer(c).print(); }

std::string dumpIR(const Construction& c) {
    std::ostringstream out;
    for (const auto& f : c.functions()) {
        // init and output are labeled by kind, routines by their names.
        out << "function " << (f->kind == Function::Output ? "output" : f->kind == Function::Init ? "init" : f->name)
            << '\n';
        // Locals in declaration order, interleaved with the statements only
        // by their order among themselves.
        for (const CG::Var* v : f->locals) out << "local " << v->name << '\n';
        dumpBlock(out, f->body, *f);
        out << "end\n";
    }
    return out.str();
}

}  // namespace codegen
}  // namespace host
