// Fixed-point services of the host for block modules: rounding and overflow
// codes, data-attribute records, fixed-point values and their factory, the
// log records, the floating-point buffer record, and the word- and
// fraction-length rules.
//
// Arithmetic follows one rule set, written once in cgrt/fxp_rt.h for word
// lengths up to 64 bits (the generated C uses the same header) and in
// fxp_wide.h beyond: a value is I * 2^-F; results are exact until converted
// to their destination (rescaled with the destination's rounding code, then
// saturated or wrapped by its overflow code); a product is formed by its
// owner and converted to the owner's product type; A += B converts B to A's
// type first, then keeps the exact sum in A's word length. A block whose
// input port 0 is floating computes every value in that floating type and
// only logs.
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <string>

#include "block_services.h"
#include "cgrt/fxp_rt.h"
#include "vx_array.h"

// Rounding codes of the host (dialog value v of 1..7 gives code
// {2, 6, 3, 1, 5, 4, 0}[v - 1]).
enum fxpModeRounding_tag {
    FXP_ROUNDING_ZERO = FXP_ROUND_ZERO,              // toward zero
    FXP_ROUNDING_NEAREST = FXP_ROUND_NEAREST,        // nearest, ties toward +inf
    FXP_ROUNDING_CEILING = FXP_ROUND_CEILING,
    FXP_ROUNDING_FLOOR = FXP_ROUND_FLOOR,
    FXP_ROUNDING_SIMPLEST = FXP_ROUND_SIMPLEST,      // taken as floor
    FXP_ROUNDING_ROUND = FXP_ROUND_ROUND,            // nearest, ties away from zero
    FXP_ROUNDING_CONVERGENT = FXP_ROUND_CONVERGENT   // nearest, ties to even
};

// Overflow codes (dialog value v of 1..2 gives v - 1).
enum fxpModeOverflow_tag {
    FXP_OVERFLOW_MODE_WRAP = FXP_OVERFLOW_WRAP,
    FXP_OVERFLOW_MODE_SATURATE = FXP_OVERFLOW_SATURATE
};

// The codes of the rounding and overflow popups. A value outside the popup
// gives floor, and wrap.
inline fxpModeRounding_tag fxpRoundingFromPopup(int v) {
    static const fxpModeRounding_tag table[7] = {FXP_ROUNDING_CEILING, FXP_ROUNDING_CONVERGENT, FXP_ROUNDING_FLOOR,
                                                 FXP_ROUNDING_NEAREST, FXP_ROUNDING_ROUND, FXP_ROUNDING_SIMPLEST,
                                                 FXP_ROUNDING_ZERO};
    return (v >= 1 && v <= 7) ? table[v - 1] : FXP_ROUNDING_FLOOR;
}
inline fxpModeOverflow_tag fxpOverflowFromPopup(int v) {
    return v == 2 ? FXP_OVERFLOW_MODE_SATURATE : FXP_OVERFLOW_MODE_WRAP;
}

// The log record of one value: counters of wraps, saturations and writes,
// the flag (1 when every write updates min and max: min/max logging on), and
// the smallest and largest value written (+inf and -inf before any).
struct fxpLogStruct {
    uint32_t counts[3];
    uint32_t flag;
    double min;
    double max;
};
enum { FXP_LOG_WRAPS = 0, FXP_LOG_SATURATIONS = 1, FXP_LOG_WRITES = 2 };

class HOST_API fxpBlockProperties {
public:
    fxpBlockProperties() { resetLog(false); }
    fxpLogStruct& getLogStruct() { return log_; }
    const fxpLogStruct& getLogStruct() const { return log_; }
    void resetLog(bool minMaxLogging);

private:
    fxpLogStruct log_;
};

namespace KRNDSPFixpt {

// The floating type a block computes in (its input port 0), or None for a
// fixed-point block.
enum class ComputeType : uint8_t { None = 0, Double = 1, Single = 2 };

// Data-attribute record of one value (see the constructor). Copyable;
// every value keeps its own copy, whose log record is its own.
class HOST_API DSPDataAttributesHandle {
public:
    DSPDataAttributesHandle();
    // Word length 0 is a floating type (the record then has the precedence
    // flag); a product or accumulator word length of 0 means full precision.
    // When S is given, the record takes from the block its floating type
    // (input port 0) and its min/max logging mode.
    DSPDataAttributesHandle(uint32_t wordLength, int32_t fracLength, uint32_t accumWordLength,
                            int32_t accumFracLength, uint32_t prodWordLength, int32_t prodFracLength,
                            sysobj::SysObjAdaptorSFun* S, fxpModeOverflow_tag overflow,
                            fxpModeRounding_tag rounding, bool isComplex, bool isSigned,
                            const std::string& roleName, const std::string& productName,
                            const std::string& accumName, int overrideMode);

    uint32_t getWordLength() const { return wordLength_; }
    int32_t getFracLength() const { return fracLength_; }
    uint32_t getAccumWordLength() const { return accumWordLength_; }
    int32_t getAccumFracLength() const { return accumFracLength_; }
    uint32_t getProdWordLength() const { return prodWordLength_; }
    int32_t getProdFracLength() const { return prodFracLength_; }
    sysobj::SysObjAdaptorSFun* getBlock() const { return block_; }
    fxpModeOverflow_tag getOverflowMode() const { return overflow_; }
    fxpModeRounding_tag getRoundingMode() const { return rounding_; }
    bool isComplex() const { return complex_; }
    bool isSigned() const { return signed_; }
    bool hasPrecedence() const { return wordLength_ == 0; }
    const std::string& getRoleName() const { return roleName_; }
    const std::string& getProductName() const { return productName_; }
    const std::string& getAccumName() const { return accumName_; }
    int getOverrideMode() const { return override_; }
    ComputeType getComputeType() const { return computeType_; }
    bool isMinMaxLogging() const { return minMaxLogging_; }
    // The owner rule of products in one number: precedence first, then
    // signedness (see formProduct).
    int ownerRank() const { return 2 * (hasPrecedence() ? 1 : 0) + (signed_ ? 1 : 0); }
    fxpBlockProperties* getBlockProperties() { return &properties_; }
    const fxpBlockProperties* getBlockProperties() const { return &properties_; }

    // Host side: what the block would answer (tests without a block).
    void setComputeType(ComputeType t) { computeType_ = t; }
    void setMinMaxLogging(bool on);

private:
    friend class Fixpt;
    uint32_t wordLength_ = 0;
    int32_t fracLength_ = 0;
    uint32_t accumWordLength_ = 0;
    int32_t accumFracLength_ = 0;
    uint32_t prodWordLength_ = 0;
    int32_t prodFracLength_ = 0;
    sysobj::SysObjAdaptorSFun* block_ = nullptr;
    fxpModeOverflow_tag overflow_ = FXP_OVERFLOW_MODE_WRAP;
    fxpModeRounding_tag rounding_ = FXP_ROUNDING_FLOOR;
    bool complex_ = false;
    bool signed_ = false;
    std::string roleName_;
    std::string productName_ = "Product output";
    std::string accumName_ = "Accumulator";
    int override_ = 2;
    ComputeType computeType_ = ComputeType::None;
    bool minMaxLogging_ = false;
    fxpBlockProperties properties_;
};

// CopyType of FixptFactory::createFixpt(Fixpt&, CopyType).
enum CopyType {
    COPY_OWN_STORAGE = 0,  // a value of the same type and count with zeroed storage of its own
    COPY_SHARED_VIEW = 1   // a second view of the same storage, with its own cursor
};

class FixptFactory;

// A fixed-point (or, in a floating block, floating) value over an array of
// elements. Operations act on the current element, chosen by select(); a
// complex element is two words, real part first, and the cursor counts words
// (element e of a complex value is selected with 2e).
//
// Buffers hold two's-complement integers in their containers (1, 2, 4, 8 or
// 16 bytes by word length), sign- or zero-extended; in a floating block they
// hold the block's floating type.
//
// Writing into a read-only view, selecting outside the elements or an
// unattached view, and arithmetic on a type the host cannot hold (word
// length 0 or above 128 in a fixed-point block) raise host::HostError.
class HOST_API Fixpt {
public:
    static constexpr int kInternalValues = 5;

    virtual ~Fixpt();
    Fixpt(const Fixpt&) = delete;
    Fixpt& operator=(const Fixpt&) = delete;

    // ---- element selection
    void select(int32_t cursor) {
        if (static_cast<uint32_t>(cursor) >= selectLimit_) badSelect(cursor);
        cur_ = data_ + static_cast<size_t>(cursor) * bytes_;
    }
    Fixpt& operator[](int32_t cursor) {
        select(cursor);
        return *this;
    }
    int32_t getCursor() const { return cur_ && bytes_ ? static_cast<int32_t>((cur_ - data_) / bytes_) : 0; }

    // ---- operations on the current element
    void clearRealPartPrecedence() { setPart(0, 0); }
    void clearImagPartPrecedence() { setPart(1, 0); }
    void clearRealPart() { setPart(0, 0); }
    void clearImagPart() { setPart(1, 0); }
    // Both parts (the imaginary one when complex).
    void clear() {
        setPart(0, 0);
        if (complex_) setPart(1, 0);
    }

    // this = src, converted to this value's type with its codes. A complex
    // source into a real value gives its real part; a real source into a
    // complex value sets the imaginary part to 0.
    void assign(const Fixpt& src) {
        if (fastDst_ & src.fastSrc_) {
            unsigned ev = 0;
            int64_t v = fxp_convert(src.load(), src.type_.frac_length, &type_, &ev);
            store(v, ev);
        } else {
            slowArith(src, kAssign);
        }
    }
    // this += b and this -= b: b converted to this value's type, the exact
    // sum kept in its word length. A real b changes only the real part.
    void add(const Fixpt& b) {
        if (fastDst_ & b.fastSrc_) {
            unsigned ev = 0;
            int64_t v = fxp_add(load(), b.load(), b.type_.frac_length, &type_, &ev);
            store(v, ev);
        } else {
            slowArith(b, kAdd);
        }
    }
    void subtract(const Fixpt& b) {
        if (fastDst_ & b.fastSrc_) {
            unsigned ev = 0;
            int64_t v = fxp_sub(load(), b.load(), b.type_.frac_length, &type_, &ev);
            store(v, ev);
        } else {
            slowArith(b, kSubtract);
        }
    }
    void accumulate(const Fixpt& b) { add(b); }

    // The product temporary this value hands out for a product with an
    // operand of the given complexity: internal value 0 (real operand) or 1
    // (complex operand), typed by this value's product lengths (for complex
    // by complex, its accumulator lengths) and rounding and overflow codes,
    // and named by its product name (accumulator name). Made at the first
    // call, reused at every later one.
    Fixpt& multiplier(bool otherComplex) {
        Fixpt* t = internal_[otherComplex ? 1 : 0];
        return t ? *t : makeMultiplier(otherComplex);
    }
    // On a product temporary: element 0 := owner * other (current elements),
    // owner being the value that handed the temporary out.
    void multiply(const Fixpt& owner, const Fixpt& other) {
        if (fastProduct_ & owner.fastSrc_ & other.fastSrc_) {
            unsigned ev = 0;
            int64_t v = fxp_mul(owner.load(), owner.type_.frac_length, other.load(), other.type_.frac_length,
                                &type_, &ev);
            cur_ = data_;
            put(cur_, v);  // a temporary's narrow words are 64-bit
            noteWrite(ev);
        } else {
            slowMultiply(owner, other);
        }
    }

    // Set a part of the current element to an integer value (not logged).
    void setRealFromInt32(int32_t v) { setPart(0, v); }
    void setImagFromInt32(int32_t v) { setPart(1, v); }
    void setRealFromUInt32(uint32_t v) { setPart(0, v); }
    void setImagFromUInt32(uint32_t v) { setPart(1, v); }

    // ---- queries
    bool isComplex() const { return complex_; }
    bool isSigned() const { return attr_.signed_; }
    bool hasPrecedence() const { return attr_.hasPrecedence(); }
    // The owner rule in one number: precedence first, then signedness.
    int ownerRank() const { return ownerRank_; }
    const std::string& getRoleName() const { return attr_.roleName_; }
    fxpBlockProperties* getBlockProperties() { return &attr_.properties_; }
    const DSPDataAttributesHandle& getAttributes() const { return attr_; }
    bool ownsStorage() const { return owns_; }
    int32_t getNumElements() const { return count_; }
    // Internal values (product temporaries), k = 0..4; null where absent.
    Fixpt* getInternalValue(int k) const { return (k >= 0 && k < kInternalValues) ? internal_[k] : nullptr; }

    // Point a view at a buffer (null detaches). Values with storage of their
    // own ignore this.
    void attach(void* data);
    void attach(const void* data);

    // The current element's parts as doubles (nearest).
    double getRealAsDouble() const;
    double getImagAsDouble() const;

protected:
    Fixpt() = default;

private:
    friend class FixptFactory;
    friend struct FixptAccess;
    enum Op { kAssign, kAdd, kSubtract };
    enum Kind : uint8_t { kNarrow, kWide, kExact, kFloatDouble, kFloatSingle, kInvalid };

    // Narrow words: load and store by container.
    fxp_i128 loadWord(const uint8_t* p) const {
        switch (loadCode_) {
        case 2: return *p;
        case 3: return static_cast<int8_t>(*p);
        case 4: return get<uint16_t>(p);
        case 5: return get<int16_t>(p);
        case 8: return get<uint32_t>(p);
        case 9: return get<int32_t>(p);
        case 16: return get<uint64_t>(p);
        default: return get<int64_t>(p);
        }
    }
    void storeWord(uint8_t* p, int64_t bits) const {
        switch (bytes_) {  // the low bytes (little-endian)
        case 1: *p = static_cast<uint8_t>(bits); break;
        case 2: put(p, static_cast<uint16_t>(bits)); break;
        case 4: put(p, static_cast<uint32_t>(bits)); break;
        default: put(p, bits); break;
        }
    }
    template <typename T>
    static T get(const uint8_t* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename T>
    static void put(uint8_t* p, T v) {
        std::memcpy(p, &v, sizeof v);
    }
    // The inline path's load: containers of signed values or of unsigned
    // ones below 64 bits, whose values fit int64_t.
    int64_t load() const {
        switch (bytes_) {
        case 1: return static_cast<int64_t>(static_cast<int8_t>(*cur_)) & valueMask_;
        case 2: return static_cast<int64_t>(get<int16_t>(cur_)) & valueMask_;
        case 4: return static_cast<int64_t>(get<int32_t>(cur_)) & valueMask_;
        default: return get<int64_t>(cur_);
        }
    }
    void store(int64_t bits, unsigned ev) {
        storeWord(cur_, bits);
        noteWrite(ev);
    }
    void noteWrite(unsigned ev) {
        fxpLogStruct& log = logStruct();
        log.counts[FXP_LOG_WRITES] += log.counts[FXP_LOG_WRITES] != UINT32_MAX;
        if (ev | log.flag) noteEvents(ev);
    }

    fxpLogStruct& logStruct() { return attr_.properties_.getLogStruct(); }
    void noteEvents(unsigned ev);  // counts wraps and saturations, updates min and max
    [[noreturn]] void badSelect(int32_t cursor) const;
    void setPart(int part, int64_t v);
    void slowArith(const Fixpt& b, Op op);
    void slowMultiply(const Fixpt& owner, const Fixpt& other);
    template <typename T>
    void floatProduct(const Fixpt& owner, const Fixpt& other);
    Fixpt& makeMultiplier(bool otherComplex);
    void setUp(const DSPDataAttributesHandle& rec, int32_t count);
    void setData(uint8_t* data);

    DSPDataAttributesHandle attr_;
    uint8_t* data_ = nullptr;   // element storage (owned or a view)
    uint8_t* cur_ = nullptr;    // the current word
    uint8_t* own_ = nullptr;    // storage allocated here
    int32_t count_ = 0;         // elements
    int32_t words_ = 0;         // words: count, twice for complex
    uint32_t selectLimit_ = 0;  // cursors below it are valid (0 while unattached)
    fxp_type type_ = {0, 0, 0, 0, 0};
    Kind kind_ = kInvalid;
    uint8_t bytes_ = 0;         // bytes per word
    uint8_t loadCode_ = 0;      // 2 * bytes + signed, narrow words
    int64_t valueMask_ = -1;    // bits of an unsigned container (all for signed)
    bool complex_ = false;
    uint8_t ownerRank_ = 0;     // 2 * precedence + signed
    bool owns_ = false;
    bool readOnly_ = false;
    bool temporary_ = false;    // a product temporary (typed per product)
    bool fastSrc_ = false;      // narrow and real: fxp_rt.h inline
    bool fastDst_ = false;      // fastSrc_ and writable
    bool fastProduct_ = false;  // a temporary with a fixed narrow real product type
    Fixpt* internal_[kInternalValues] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    struct TempState;
    TempState* temp_ = nullptr;  // product temporaries: owner's lengths and wide storage
};

// The product of first and second by the owner rule: the operand whose
// record has the precedence flag owns the product when the other's does not;
// with equal flags, a signed operand owns it when the other is unsigned;
// otherwise first owns it. Returns the owner's product temporary, holding the
// product at element 0.
inline Fixpt& formProduct(Fixpt& first, Fixpt& second) {
    bool swap = second.ownerRank() > first.ownerRank();
    Fixpt& owner = swap ? second : first;
    Fixpt& other = swap ? first : second;
    Fixpt& t = owner.multiplier(other.isComplex());
    t.multiply(owner, other);
    return t;
}

// ---- Narrow types, for kernels that compute on a block's words directly --------------------
//
// A kernel that reads and writes the words of a block's buffers itself
// (instead of through values) takes its types from the same records and
// computes with the fxp_rt.h functions, which gives the values' bits: a
// narrow real value's assign, add and subtract are fxp_convert, fxp_add and
// fxp_sub into its type, and a product is fxp_mul into the product type
// below. Such a kernel keeps no log record.

// The type of the values of record rec: true when rec is a fixed-point type
// of 1 to 64 bits, not 64-bit unsigned, in a block computing in fixed point
// (its words then hold values that fit int64_t: containers of 1, 2, 4 or 8
// bytes by word length, read sign- or zero-extended, 8-byte ones as
// int64_t).
HOST_API bool narrowTypeOf(const DSPDataAttributesHandle& rec, fxp_type* t);
// The type that the product of real values of records first and second
// takes (formProduct's owner rule picks whose product lengths and codes):
// true when both types and the product type are narrow.
HOST_API bool narrowProductTypeOf(const DSPDataAttributesHandle& first, const DSPDataAttributesHandle& second,
                                  fxp_type* p);

class HOST_API FixptFactory {
public:
    // A read-only view of n elements.
    static Fixpt* createFixpt(const DSPDataAttributesHandle& rec, const void* data, int32_t n);
    // A view of n elements; unattached when data is null.
    static Fixpt* createFixpt(const DSPDataAttributesHandle& rec, void* data, int32_t n);
    static Fixpt* createFixpt(const DSPDataAttributesHandle& rec, std::nullptr_t, int32_t n);
    // count elements of storage of its own, zeroed (the blocks pass 1, 0).
    static Fixpt* createFixpt(const DSPDataAttributesHandle& rec, int32_t count, int32_t reserved);
    // A second view of src's storage, or a value of src's type and count
    // with storage of its own.
    static Fixpt* createFixpt(Fixpt& src, CopyType how);
};

// Floating-point buffer record: no behaviour; the owner frees owned data.
template <typename T>
struct Fltpt {
    T* data;
    uint8_t owns;
    int32_t count;
};

}  // namespace KRNDSPFixpt

namespace KRNSimCommon {

// Best-precision fraction length of v at word length W: with
// frexp(|v|) = m * 2^E, F = W - E - signed (W - 2 at 1.0, signed). 0 gives
// W - signed; a non-finite v gives 0.
HOST_API int32_t dspComputeBestPrecFracLength(double v, uint32_t wordLength, bool isSigned);

// The element of largest magnitude (real and imaginary parts counted
// separately, the first of equal magnitudes, NaN never); 0 when there is none.
// buf holds n elements, interleaved pairs when complex.
HOST_API double dspGetDoubleValueWithMaxAbsVal(const double* buf, int32_t n, bool isComplex);
HOST_API double dspGetVxArrayDoubleValueWithMaxAbsVal(const vxArray* a);

// Full-precision lengths. A product of (inWL, inFL) and (cWL, cFL) takes
// WL = inWL + cWL, FL = inFL + cFL; a sum of nAdds + 1 such terms takes
// ceil(log2(nAdds + 1)) more bits at the same FL. A word length above 128
// sets the block's error status ("Calvora:fixpt:productTooWide",
// "Calvora:fixpt:accumulatorTooWide"), and so does a product fraction length
// beyond 32 bits ("Calvora:fixpt:productFracLengthOutOfRange"); the lengths
// are written either way (FL clamped to 32 bits).
// The two flags are recorded on the block.
HOST_API void dspComputeProdOutWordAndFracLength(SysObjAdaptorSFun* S, uint32_t inWL, int32_t inFL, uint32_t cWL,
                                                 int32_t cFL, uint32_t* WL, int32_t* FL, bool flag1, bool flag2);
HOST_API void dspComputeAccumWordAndFracLength(SysObjAdaptorSFun* S, uint32_t pWL, int32_t pFL, uint32_t* WL,
                                               int32_t* FL, int32_t nAdds, bool flag);
// The caller's report that an internal length rule failed, with the word
// length reached ("Calvora:fixpt:prodOutInternalRule",
// "Calvora:fixpt:accumInternalRule").
HOST_API void dspSetProdOutInternalRuleErr(SysObjAdaptorSFun* S, ProductPrefix prefix, uint32_t WL);
HOST_API void dspSetAccumInternalRuleErr(SysObjAdaptorSFun* S, ProductPrefix prefix, uint32_t WL);

// The same rules as pure functions (no block).
HOST_API void fxpFullPrecisionProduct(uint32_t inWL, int32_t inFL, uint32_t cWL, int32_t cFL, uint32_t* WL,
                                      int32_t* FL);
HOST_API void fxpFullPrecisionAccum(uint32_t pWL, int32_t pFL, int32_t nAdds, uint32_t* WL, int32_t* FL);

}  // namespace KRNSimCommon
