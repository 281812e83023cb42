// Interned IR types and the type tools.
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "construction.h"

namespace CG {

namespace {

// Equal types are one object; the table lives for the process.
class TypeTable {
public:
    // Looks up a type under the mutex by all six attributes. The first request creates the type,
    // and later equal requests return the same pointer, which is why types can be compared by
    // address as LibraryFcn::lookup does.
    Type* get(Type::Kind kind, bool isSigned, int bits, int frac, Type* elem, long numel) {
        std::lock_guard<std::mutex> lock(mutex_);
        Key key{kind, isSigned, bits, frac, elem, numel};
        auto it = types_.find(key);
        if (it != types_.end()) return it->second.get();
        auto t = std::unique_ptr<Type>(new NumericTypeImpl(kind, isSigned, bits, frac, elem, numel));
        Type* raw = t.get();
        types_.emplace(key, std::move(t));
        return raw;
    }

private:
    // All types are allocated as NumericType so that NumericType::cast is a
    // plain downcast for the scalar ones.
    struct NumericTypeImpl : NumericType {
        NumericTypeImpl(Kind k, bool s, int b, int f, Type* e, long n) {
            kind_ = k;
            signed_ = s;
            bits_ = b;
            frac_ = f;
            elem_ = e;
            numel_ = n;
        }
    };
    using Key = std::tuple<int, bool, int, int, Type*, long>;
    std::mutex mutex_;
    // The map owns the types, and nothing here removes an entry, so a returned pointer stays valid
    // for the life of the process.
    std::map<Key, std::unique_ptr<Type>> types_;
};

TypeTable& table() {
    // A function-local static is constructed once, on first use; C++11 makes that initialisation
    // thread-safe.
    static TypeTable t;
    return t;
}

}  // namespace

// Builds the text from the kind. A signed 16-bit int prints "int16", a signed 16-bit fixed type
// with fraction 15 prints "sfix16_En15", and the same with fraction -3 prints "sfix16_E3".
std::string Type::name() const {
    switch (kind_) {
    case Void: return "void";
    case Bool: return "boolean";
    case Int: return std::string(signed_ ? "int" : "uint") + std::to_string(bits_);
    case Float: return bits_ == 32 ? "single" : "double";
    case Fixed:
        return std::string(signed_ ? "sfix" : "ufix") + std::to_string(bits_) +
               (frac_ >= 0 ? "_En" + std::to_string(frac_) : "_E" + std::to_string(-static_cast<int64_t>(frac_)));
    case Complex: return "complex " + elem_->name();
    // A negative numel prints as empty brackets, e.g. "double[]".
    case Matrix: return elem_->name() + "[" + (numel_ >= 0 ? std::to_string(numel_) : std::string()) + "]";
    case Pointer: return elem_->name() + "*";
    }
    return "?";
}

// Returns null for null, void, matrix and pointer types. Bool, int, float, fixed and complex types
// are downcast, which holds because TypeTable allocates every type as NumericTypeImpl.
NumericType* NumericType::cast(Type* t) {
    if (!t || t->kind() == Void || t->kind() == Matrix || t->kind() == Pointer) return nullptr;
    return static_cast<NumericType*>(t);
}

Type* TypeFactory::voidT() { return table().get(Type::Void, false, 0, 0, nullptr, 0); }
// Bool is keyed with 8 bits. Pointers below are keyed with 64.
Type* TypeFactory::boolT() { return table().get(Type::Bool, false, 8, 0, nullptr, 0); }
Type* TypeFactory::doubleT() { return table().get(Type::Float, true, 64, 0, nullptr, 0); }
Type* TypeFactory::singleT() { return table().get(Type::Float, true, 32, 0, nullptr, 0); }

Type* TypeFactory::intT(bool isSigned, int bits) {
    // Only widths of 8, 16, 32 and 64 bits are accepted; any other width goes to fail.
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
        host::codegen::fail("type", "no integer type of " + std::to_string(bits) + " bits");
    return table().get(Type::Int, isSigned, bits, 0, nullptr, 0);
}

Type* TypeFactory::fixedT(bool isSigned, int wordLength, int fracLength) {
    // Word lengths from 1 to 64 are accepted. The fraction length is not checked and may be
    // negative.
    if (wordLength > 64)
        host::codegen::fail("wordLength", "generated code holds at most 64 bits; a word length of " +
                                              std::to_string(wordLength) + " cannot be constructed");
    if (wordLength < 1) host::codegen::fail("type", "word length " + std::to_string(wordLength));
    return table().get(Type::Fixed, isSigned, wordLength, fracLength, nullptr, 0);
}

Type* TypeFactory::complexT(Type* realBase) {
    // Only a scalar base is accepted. The complex type copies its base's sign, word length and
    // fraction length, so complex int16 is keyed as signed 16 bits with elem int16.
    if (!realBase || realBase->kind() == Type::Complex || realBase->kind() == Type::Matrix ||
        realBase->kind() == Type::Pointer || realBase->kind() == Type::Void)
        host::codegen::fail("type", "no complex type over " + (realBase ? realBase->name() : std::string("null")));
    return table().get(Type::Complex, realBase->isSigned(), realBase->wordLength(), realBase->fracLength(), realBase,
                       0);
}

Type* TypeFactory::matrixT(Type* element, long numel) {
    if (!element || element->kind() == Type::Matrix || element->kind() == Type::Void)
        host::codegen::fail("type", "no matrix of " + (element ? element->name() : std::string("null")));
    // Any negative numel becomes kUnknownSize, so all unknown-size matrices of one element share a
    // single type.
    return table().get(Type::Matrix, false, 0, 0, element, numel < 0 ? Type::kUnknownSize : numel);
}

Type* TypeFactory::pointerT(Type* target) {
    if (!target) host::codegen::fail("type", "pointer to no type");
    return table().get(Type::Pointer, false, 64, 0, target, 0);
}

Type* TypeFactory::targetIntType() { return intT(true, 32); }

Type* TypeTools::scalarBase(Type* t) {
    while (t && (t->kind() == Type::Matrix || t->kind() == Type::Complex)) t = t->element();
    return t;
}

// Unlike scalarBase, this removes only one matrix layer, so a matrix of complex double gives
// complex double.
Type* CoreAnalysisFacade::baseT(Type* t) { return t && t->kind() == Type::Matrix ? t->element() : t; }

// Only intrinsic 2 on the signed 32-bit type has a routine. The pointer comparison works because
// types are interned, and every other request goes to fail.
LibraryFcn* LibraryFcn::lookup(int intrinsic, Type* type) {
    static LibraryFcn minInt32(2, TypeFactory::targetIntType(), "cg_lib_min_int32");
    if (intrinsic == 2 && type == TypeFactory::targetIntType()) return &minInt32;
    host::codegen::fail("libraryFcn", "no library routine for intrinsic " + std::to_string(intrinsic) + " of " +
                                          (type ? type->name() : std::string("no type")));
}

Type* CoreConstructionFacade::sint32T() { return TypeFactory::intT(true, 32); }
Type* CoreConstructionFacade::boolT() { return TypeFactory::boolT(); }
Type* CoreConstructionFacade::doubleT() { return TypeFactory::doubleT(); }
Type* CoreConstructionFacade::singleT() { return TypeFactory::singleT(); }
Type* CoreConstructionFacade::pointerT(Type* target) { return TypeFactory::pointerT(target); }
// Builds a matrix of unknown size over the element, through the same interning as matrixT.
Type* CoreConstructionFacade::staticUnknownMatrixT(Type* element) {
    return TypeFactory::matrixT(element, Type::kUnknownSize);
}
Type* CoreConstructionFacade::matrixBaseT(Type* t) { return CoreAnalysisFacade::baseT(t); }

CoreConstructionFacade::~CoreConstructionFacade() {}
Scope* CoreConstructionFacade::getDefaultUtilityFcnScope() const { return defaultScope_; }
void CoreConstructionFacade::setDefaultUtilityFcnScope(Scope* scope) { defaultScope_ = scope; }

}  // namespace CG
