// Fixed-point values: records, the factory, and the operations that leave
// the inline path of fixpt.h (complex elements, words above 64 bits,
// full-precision products, floating blocks, logging).
#include "fixpt.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "cgrt/cplx_rt.h"
#include "fixpt_testing.h"
#include "fxp_wide.h"
#include "glue.h"
#include "xtn_api.h"

using host::fxp::Exact;

// Zeroes the three event counters and sets min to +infinity and max to -infinity, so the first
// logged value replaces both.
void fxpBlockProperties::resetLog(bool minMaxLogging) {
    log_.counts[0] = log_.counts[1] = log_.counts[2] = 0;
    log_.flag = minMaxLogging ? 1 : 0;
    log_.min = std::numeric_limits<double>::infinity();
    log_.max = -std::numeric_limits<double>::infinity();
}

namespace KRNDSPFixpt {

namespace {

// Throws HostError with the id and text.
[[noreturn]] void fail(const char* id, const std::string& text) { throw host::HostError(id, text.c_str()); }

bool isFloatKind(uint8_t k) { return k == 3 || k == 4; }

// Container bytes of a fixed-point word of W bits.
uint8_t containerBytes(uint32_t W) { return W <= 8 ? 1 : W <= 16 ? 2 : W <= 32 ? 4 : W <= 64 ? 8 : 16; }

// The product type of an owner (product lengths prodW, prodF, word length 0
// for full precision, and its rounding and overflow codes; type a) and the
// other operand (type b): signed; at full precision the sum of the word
// lengths, one more when both are unsigned, and of the fraction lengths.
// False when that sum of fraction lengths leaves the 32 bits a type holds.
bool productType(int32_t prodW, int32_t prodF, int32_t rounding, int32_t overflow, const fxp_type& a,
                 const fxp_type& b, fxp_type* P) {
    P->is_signed = 1;
    P->rounding = rounding;
    P->overflow = overflow;
    // A positive prodW takes the owner's lengths as given. Otherwise the full precision of the two
    // operands is used: sfix16_En15 times ufix8_En4 gives 24 bits with fraction 19, and two
    // ufix8_En4 give 17 bits with fraction 8.
    if (prodW > 0) {
        P->word_length = prodW;
        P->frac_length = prodF;
        return true;
    }
    const bool bothUnsigned = !a.is_signed && !b.is_signed;
    const int64_t F = int64_t(a.frac_length) + b.frac_length;
    P->word_length = a.word_length + b.word_length + (bothUnsigned ? 1 : 0);
    P->frac_length = static_cast<int32_t>(F);
    // F is summed in 64 bits so that two large fraction lengths are caught before narrowing. The
    // word-length sum is not checked here.
    return F >= INT32_MIN && F <= INT32_MAX;
}

}  // namespace

// ---- records -----------------------------------------------------------------

DSPDataAttributesHandle::DSPDataAttributesHandle() { properties_.resetLog(false); }

// With a block, the compute type and min/max logging come from the block; otherwise the defaults
// stay. Either way the log is then reset with the chosen flag.
DSPDataAttributesHandle::DSPDataAttributesHandle(uint32_t wordLength, int32_t fracLength, uint32_t accumWordLength,
                                                 int32_t accumFracLength, uint32_t prodWordLength,
                                                 int32_t prodFracLength, sysobj::SysObjAdaptorSFun* S,
                                                 fxpModeOverflow_tag overflow, fxpModeRounding_tag rounding,
                                                 bool isComplex, bool isSigned, const std::string& roleName,
                                                 const std::string& productName, const std::string& accumName,
                                                 int overrideMode)
    : wordLength_(wordLength),
      fracLength_(fracLength),
      accumWordLength_(accumWordLength),
      accumFracLength_(accumFracLength),
      prodWordLength_(prodWordLength),
      prodFracLength_(prodFracLength),
      block_(S),
      overflow_(overflow),
      rounding_(rounding),
      complex_(isComplex),
      signed_(isSigned),
      roleName_(roleName),
      productName_(productName),
      accumName_(accumName),
      override_(overrideMode) {
    if (S) {
        computeType_ = host::fixpt::blockComputeType(S);
        minMaxLogging_ = host::fixpt::blockMinMaxLogging(S);
    }
    properties_.resetLog(minMaxLogging_);
}

// Turning logging on or off also clears the counters and min/max.
void DSPDataAttributesHandle::setMinMaxLogging(bool on) {
    minMaxLogging_ = on;
    properties_.resetLog(on);
}

// ---- private access for the out-of-line paths ---------------------------------

// Product temporaries: the owner's lengths, and storage for two words of
// every form a product can take.
struct Fixpt::TempState {
    int32_t prodW, prodF, accW, accF;  // word length 0: full precision
    alignas(16) uint8_t words[16];      // two narrow words (int64) or two floating ones
    Exact exact[2];                     // products above 64 bits
};

// Gathers the out-of-line helpers that read Fixpt's private state. Each works on the current
// element at cur_, where part 0 is the real part and part 1 the imaginary part.
struct FixptAccess {
    using Kind = Fixpt::Kind;

    // An invalid kind is rejected first. A value without storage is rejected unless it is exact,
    // whose parts live in temp_ rather than in data_.
    static void checkReadable(const Fixpt& v) {
        if (v.kind_ == Fixpt::kInvalid)
            fail("Calvora:fixpt:invalidType", "a value of \"" + v.attr_.getRoleName() +
                                                  "\" has a word length the host cannot hold (" +
                                                  std::to_string(v.type_.word_length) + " bits)");
        if (!v.data_ && v.kind_ != Fixpt::kExact)
            fail("Calvora:fixpt:unattached", "the value \"" + v.attr_.getRoleName() + "\" has no storage");
    }
    static void checkWritable(const Fixpt& v) {
        checkReadable(v);
        if (v.readOnly_) fail("Calvora:fixpt:readOnly", "the value \"" + v.attr_.getRoleName() + "\" is read-only");
    }

    // Part p lies at cur_ plus p*bytes_, so a complex element's imaginary word directly follows
    // its real word.
    static const uint8_t* word(const Fixpt& v, int part) { return v.cur_ + static_cast<size_t>(part) * v.bytes_; }
    static uint8_t* word(Fixpt& v, int part) { return v.cur_ + static_cast<size_t>(part) * v.bytes_; }

    // Part `part` of the current element as an exact integer (0 for the
    // imaginary part of a real value).
    static Exact exactPart(const Fixpt& v, int part) {
        if (part == 1 && !v.complex_) return Exact();
        switch (v.kind_) {
        case Fixpt::kNarrow: return Exact::of(v.loadWord(word(v, part)));
        case Fixpt::kWide: {
            fxp_u128 bits;
            std::memcpy(&bits, word(v, part), sizeof bits);
            // The 128-bit word is read as signed or unsigned, according to the type.
            return v.type_.is_signed ? Exact::of(static_cast<fxp_i128>(bits)) : Exact::ofUnsigned(bits);
        }
        case Fixpt::kExact: return v.temp_->exact[part];
        default: return Exact();
        }
    }
    static fxp_i128 narrowPart(const Fixpt& v, int part) {
        if (part == 1 && !v.complex_) return 0;
        return v.loadWord(word(v, part));
    }
    // Part of a floating value (0 for the imaginary part of a real one).
    static double floatPart(const Fixpt& v, int part) {
        if (part == 1 && !v.complex_) return 0.0;
        // A floating kind other than double is read as single.
        if (v.kind_ == Fixpt::kFloatDouble) return Fixpt::get<double>(word(v, part));
        return Fixpt::get<float>(word(v, part));
    }
    // Any part as the nearest double or float.
    static double asDouble(const Fixpt& v, int part) {
        if (isFloatKind(v.kind_)) return floatPart(v, part);
        // Narrow values convert from their 128-bit word; wide and exact values convert through
        // Exact.
        if (v.kind_ == Fixpt::kNarrow) return fxp_to_double(narrowPart(v, part), v.type_.frac_length);
        return host::fxp::toDouble(exactPart(v, part), v.type_.frac_length);
    }
    static float asFloat(const Fixpt& v, int part) {
        if (v.kind_ == Fixpt::kFloatSingle) return static_cast<float>(floatPart(v, part));
        if (v.kind_ == Fixpt::kFloatDouble) return static_cast<float>(floatPart(v, part));
        if (v.kind_ == Fixpt::kNarrow) return fxp_to_float(narrowPart(v, part), v.type_.frac_length);
        return host::fxp::toFloat(exactPart(v, part), v.type_.frac_length);
    }

    template <typename T>
    static T asFloating(const Fixpt& v, int part);

    static void putFloat(Fixpt& v, int part, double x) {
        if (v.kind_ == Fixpt::kFloatDouble) Fixpt::put(word(v, part), x);
        else Fixpt::put(word(v, part), static_cast<float>(x));
    }
    static void putExact(Fixpt& v, int part, const Exact& x) {
        switch (v.kind_) {
        // A narrow store keeps the low 64 bits of the exact value.
        case Fixpt::kNarrow: v.storeWord(word(v, part), static_cast<int64_t>(x.low128())); break;
        case Fixpt::kWide: {
            fxp_i128 bits = x.low128();
            std::memcpy(word(v, part), &bits, sizeof bits);
            break;
        }
        case Fixpt::kExact: v.temp_->exact[part] = x; break;
        default: break;
        }
    }

    static std::string partText(const Fixpt& v, int part) {
        checkReadable(v);
        if (isFloatKind(v.kind_)) {
            char buf[64];
            // %a prints the floating value in hexadecimal, with every bit shown.
            std::snprintf(buf, sizeof buf, "%a", floatPart(v, part));
            return buf;
        }
        return host::fxp::toString(exactPart(v, part));
    }

    // Part `part` of b converted to v's fixed-point type.
    static Exact convertTo(const Fixpt& v, const Fixpt& b, int part, unsigned* ev) {
        if (part == 1 && !b.complex_) return Exact();
        int64_t bF = b.type_.frac_length;
        // For a narrow target, narrow and floating sources convert through the C routines and come
        // back as Exact through fxp_value. A wide or exact source uses the exact converter.
        if (v.kind_ == Fixpt::kNarrow) {
            int64_t bits;
            if (b.kind_ == Fixpt::kNarrow) bits = fxp_convert(narrowPart(b, part), bF, &v.type_, ev);
            else if (b.kind_ == Fixpt::kFloatDouble) bits = fxp_from_double(floatPart(b, part), &v.type_, ev);
            else if (b.kind_ == Fixpt::kFloatSingle)
                bits = fxp_from_float(static_cast<float>(floatPart(b, part)), &v.type_, ev);
            else return host::fxp::convert(exactPart(b, part), bF, host::fxp::typeOf(v.type_), ev);
            return Exact::of(fxp_value(bits, &v.type_));
        }
        host::fxp::Type t = host::fxp::typeOf(v.type_);
        if (b.kind_ == Fixpt::kFloatDouble) return host::fxp::fromDouble(floatPart(b, part), t, ev);
        if (b.kind_ == Fixpt::kFloatSingle) return host::fxp::fromFloat(static_cast<float>(floatPart(b, part)), t, ev);
        return host::fxp::convert(exactPart(b, part), bF, t, ev);
    }

    // The exact sum or difference of v's part and bt (both of v's type),
    // kept in v's word length.
    static Exact combine(const Fixpt& v, int part, const Exact& bt, bool subtract, unsigned* ev) {
        // The narrow sum is taken in 128 bits, so two 64-bit words cannot overflow before
        // fxp_convert applies the type's rounding and overflow and records events in ev.
        if (v.kind_ == Fixpt::kNarrow) {
            fxp_i128 a = narrowPart(v, part), b = bt.low128();
            int64_t bits = fxp_convert(subtract ? a - b : a + b, v.type_.frac_length, &v.type_, ev);
            return Exact::of(fxp_value(bits, &v.type_));
        }
        Exact a = exactPart(v, part);
        return host::fxp::convert(subtract ? a - bt : a + bt, v.type_.frac_length, host::fxp::typeOf(v.type_), ev);
    }
};

template <>
double FixptAccess::asFloating<double>(const Fixpt& v, int part) { return asDouble(v, part); }
template <>
float FixptAccess::asFloating<float>(const Fixpt& v, int part) { return asFloat(v, part); }

namespace {
// These overloads let floatProduct pick the double or float routine from T.
void cplxMul(double a, double b, double c, double d, double* re, double* im) { cplx_mul_d(a, b, c, d, re, im); }
void cplxMul(float a, float b, float c, float d, float* re, float* im) { cplx_mul_f(a, b, c, d, re, im); }
}  // namespace

// ---- values --------------------------------------------------------------------

Fixpt::~Fixpt() {
    // Product temporaries are deleted first. The log is then published to the block, when one is
    // set, under the role name, and only after that are temp_ and owned storage freed.
    for (Fixpt*& t : internal_) {
        delete t;
        t = nullptr;
    }
    if (attr_.block_) host::fixpt::publishLog(attr_.block_, attr_.roleName_, logStruct());
    delete temp_;
    delete[] own_;
}

// Copies the record and counts two words per complex element. A floating compute type overrides
// the word length. Fixed words of 1 to 64 bits are stored narrow and 65 to 128 wide; any other
// length is marked invalid, which checkReadable rejects.
void Fixpt::setUp(const DSPDataAttributesHandle& rec, int32_t count) {
    attr_ = rec;
    attr_.properties_.resetLog(rec.minMaxLogging_);
    complex_ = rec.complex_;
    // A negative count becomes 0.
    count_ = count < 0 ? 0 : count;
    words_ = complex_ ? 2 * count_ : count_;
    uint32_t W = rec.wordLength_;
    type_.word_length = static_cast<int32_t>(W);
    type_.frac_length = rec.fracLength_;
    type_.is_signed = rec.signed_ ? 1 : 0;
    type_.rounding = rec.rounding_;
    type_.overflow = rec.overflow_;
    if (rec.computeType_ == ComputeType::Double) {
        kind_ = kFloatDouble;
        bytes_ = 8;
    } else if (rec.computeType_ == ComputeType::Single) {
        kind_ = kFloatSingle;
        bytes_ = 4;
    } else if (W >= 1 && W <= 128) {
        kind_ = W <= 64 ? kNarrow : kWide;
        bytes_ = containerBytes(W);
    } else {
        kind_ = kInvalid;
        bytes_ = 1;
    }
    // Computed as 2*bytes plus 1 when signed, so a signed 16-bit word gives 5.
    loadCode_ = static_cast<uint8_t>(2 * bytes_ + (rec.signed_ ? 1 : 0));
    ownerRank_ = static_cast<uint8_t>(rec.ownerRank());
    // Unsigned words narrower than 8 bytes are masked to their width, e.g. 0xFF for one byte.
    // Signed or 8-byte words keep all bits (-1).
    valueMask_ = (rec.signed_ || bytes_ >= 8) ? -1 : static_cast<int64_t>((uint64_t(1) << (8 * bytes_)) - 1);
}

void Fixpt::setData(uint8_t* data) {
    data_ = data;
    cur_ = data;
    // The limit is words_ for a real value and words_-1 for a complex one. It is 0 with no data or
    // no words.
    selectLimit_ = data ? static_cast<uint32_t>(complex_ ? words_ - 1 : words_) : 0;
    if (words_ == 0) selectLimit_ = 0;
    // 64-bit unsigned words do not fit the inline path's int64_t loads.
    bool narrowReal = data && selectLimit_ > 0 && kind_ == kNarrow && !complex_ &&
                      !(type_.word_length > 63 && !type_.is_signed);
    fastSrc_ = narrowReal;
    fastDst_ = narrowReal && !readOnly_;
}

void Fixpt::attach(void* data) {
    // Owned storage and temporaries keep their own words, so attach does nothing for them. A
    // writable attach clears readOnly_.
    if (owns_ || temporary_) return;
    readOnly_ = false;
    setData(static_cast<uint8_t*>(data));
}

void Fixpt::attach(const void* data) {
    if (owns_ || temporary_) return;
    // A const attach marks the value read-only, and checkWritable then rejects writes.
    readOnly_ = true;
    setData(static_cast<uint8_t*>(const_cast<void*>(data)));
}

// A missing storage is reported ahead of an out-of-range cursor.
void Fixpt::badSelect(int32_t cursor) const {
    if (!data_)
        fail("Calvora:fixpt:unattached", "the value \"" + attr_.roleName_ + "\" has no storage");
    fail("Calvora:fixpt:badElement", "word " + std::to_string(cursor) + " selected in the value \"" +
                                         attr_.roleName_ + "\" of " + std::to_string(words_) + " words");
}

// Wrap and saturation counters stop at UINT32_MAX instead of rolling over. Min/max is updated only
// when the flag is on, and covers both parts of a complex current element.
void Fixpt::noteEvents(unsigned ev) {
    fxpLogStruct& log = logStruct();
    uint32_t* c = log.counts;
    if (ev & FXP_EVENT_WRAP) c[FXP_LOG_WRAPS] += c[FXP_LOG_WRAPS] != UINT32_MAX;
    if (ev & FXP_EVENT_SATURATE) c[FXP_LOG_SATURATIONS] += c[FXP_LOG_SATURATIONS] != UINT32_MAX;
    if (!log.flag) return;
    for (int p = 0; p < (complex_ ? 2 : 1); ++p) {
        double x = FixptAccess::asDouble(*this, p);
        if (x < log.min) log.min = x;  // NaN changes nothing
        if (x > log.max) log.max = x;
    }
}

double Fixpt::getRealAsDouble() const {
    FixptAccess::checkReadable(*this);
    return FixptAccess::asDouble(*this, 0);
}

double Fixpt::getImagAsDouble() const {
    FixptAccess::checkReadable(*this);
    return FixptAccess::asDouble(*this, 1);
}

// The integer is taken with fraction length 0 and converted to this type's rounding and overflow,
// and its events are dropped. A write to the imaginary part of a real value is ignored.
void Fixpt::setPart(int part, int64_t v) {
    FixptAccess::checkWritable(*this);
    if (part == 1 && !complex_) return;  // a real value has no imaginary part
    if (isFloatKind(kind_)) {
        FixptAccess::putFloat(*this, part, static_cast<double>(v));
    } else if (kind_ == kNarrow) {
        storeWord(FixptAccess::word(*this, part), fxp_convert(v, 0, &type_, nullptr));
    } else {
        FixptAccess::putExact(*this, part, host::fxp::convert(Exact::of(v), 0, host::fxp::typeOf(type_), nullptr));
    }
}

// Floating targets compute in their own precision. Fixed targets first convert b's part to this
// type, then add or subtract and convert again. Events from every part are gathered and passed to
// noteWrite once.
void Fixpt::slowArith(const Fixpt& b, Op op) {
    FixptAccess::checkWritable(*this);
    FixptAccess::checkReadable(b);
    unsigned ev = 0;
    for (int p = 0; p < (complex_ ? 2 : 1); ++p) {
        // For add and subtract, a real b leaves the imaginary part untouched. Assign still writes
        // it, with 0.
        if (p == 1 && op != kAssign && !b.complex_) continue;  // a real b leaves the imaginary part
        if (kind_ == kFloatDouble) {
            double bv = FixptAccess::asDouble(b, p);
            double a = FixptAccess::floatPart(*this, p);
            FixptAccess::putFloat(*this, p, op == kAssign ? bv : op == kAdd ? a + bv : a - bv);
        } else if (kind_ == kFloatSingle) {
            float bv = FixptAccess::asFloat(b, p);
            float a = static_cast<float>(FixptAccess::floatPart(*this, p));
            float r = op == kAssign ? bv : op == kAdd ? a + bv : a - bv;
            FixptAccess::putFloat(*this, p, r);
        } else {
            Exact bt = FixptAccess::convertTo(*this, b, p, &ev);
            if (op != kAssign) bt = FixptAccess::combine(*this, p, bt, op == kSubtract, &ev);
            FixptAccess::putExact(*this, p, bt);
        }
    }
    noteWrite(ev);
}

// Builds a one-element signed temporary with the product lengths, or the accumulator lengths when
// both operands are complex. It is kept in internal_ slot 1 for a complex other and slot 0
// otherwise, and the destructor deletes it.
Fixpt& Fixpt::makeMultiplier(bool otherComplex) {
    auto* t = new Fixpt();
    DSPDataAttributesHandle rec = attr_;
    bool both = complex_ && otherComplex;
    rec.roleName_ = both ? attr_.accumName_ : attr_.productName_;
    rec.complex_ = complex_ || otherComplex;
    rec.signed_ = true;
    rec.wordLength_ = both ? attr_.accumWordLength_ : attr_.prodWordLength_;
    rec.fracLength_ = both ? attr_.accumFracLength_ : attr_.prodFracLength_;
    t->setUp(rec, 1);
    t->temporary_ = true;
    // These flags make attach a no-op, so the temporary stays on ts.words.
    t->owns_ = true;
    t->temp_ = new TempState();
    TempState& ts = *t->temp_;
    ts.prodW = static_cast<int32_t>(attr_.prodWordLength_);
    ts.prodF = attr_.prodFracLength_;
    ts.accW = static_cast<int32_t>(attr_.accumWordLength_);
    ts.accF = attr_.accumFracLength_;
    std::memset(ts.words, 0, sizeof ts.words);
    if (isFloatKind(t->kind_)) {
        t->setData(ts.words);
    } else {
        // A real product of a fixed type up to 64 bits is stored narrow and
        // takes the inline path; every other product is typed when formed.
        t->kind_ = kNarrow;
        t->bytes_ = 8;
        // 17 is setUp's formula applied to a signed 8-byte word: 2*8+1.
        t->loadCode_ = 17;
        t->setData(ts.words);
        // Only real products with an explicit prodW of 1 to 64 start with fastProduct_. Full
        // precision (prodW 0) starts on this slow path.
        t->fastProduct_ = !t->complex_ && ts.prodW >= 1 && ts.prodW <= 64;
        if (!t->fastProduct_) t->fastSrc_ = t->fastDst_ = false;
    }
    internal_[otherComplex ? 1 : 0] = t;
    return *t;
}

// A product of a floating block: one rounding per operation, complex by
// complex with the recovering formula.
template <typename T>
void Fixpt::floatProduct(const Fixpt& owner, const Fixpt& other) {
    const bool oc = owner.complex_, qc = other.complex_;
    T ar = FixptAccess::asFloating<T>(owner, 0), ai = FixptAccess::asFloating<T>(owner, 1);
    T br = FixptAccess::asFloating<T>(other, 0), bi = FixptAccess::asFloating<T>(other, 1);
    T re, im = 0;
    // Real by complex scales both parts, so (1+2i)*3 gives 3+6i. A real by real product leaves im
    // at 0.
    if (oc && qc) cplxMul(ar, ai, br, bi, &re, &im);
    else if (oc) re = ar * br, im = ai * br;
    else if (qc) re = ar * br, im = ar * bi;
    else re = ar * br;
    FixptAccess::putFloat(*this, 0, re);
    // ts.words holds 16 bytes, room for two doubles, so part 1 always has a slot even when the
    // product is real.
    FixptAccess::putFloat(*this, 1, im);
}

// Complexity and type are recomputed from the operands on every call, so one temporary can serve
// products of different types. Results fitting 64 bits go to ts.words, and wider ones go to
// temp_->exact.
void Fixpt::slowMultiply(const Fixpt& owner, const Fixpt& other) {
    if (!temporary_) fail("Calvora:fixpt:notProduct", "multiply is an operation of a product temporary");
    FixptAccess::checkReadable(owner);
    FixptAccess::checkReadable(other);
    TempState& ts = *temp_;
    bool oc = owner.complex_, qc = other.complex_;
    bool both = oc && qc;
    complex_ = oc || qc;
    words_ = complex_ ? 2 : 1;
    unsigned ev = 0;

    if (isFloatKind(kind_)) {
        cur_ = data_;
        selectLimit_ = 1;
        if (kind_ == kFloatDouble) floatProduct<double>(owner, other);
        else floatProduct<float>(owner, other);
        noteWrite(0);
        return;
    }
    // A fixed-point temporary rejects floating operands.
    if (isFloatKind(owner.kind_) || isFloatKind(other.kind_))
        fail("Calvora:fixpt:mixedTypes", "a fixed-point product of a floating value");

    // The product type: the owner's product lengths, or full precision.
    fxp_type P;
    if (!productType(ts.prodW, ts.prodF, attr_.rounding_, attr_.overflow_, owner.type_, other.type_, &P))
        fail("Calvora:fixpt:invalidType", "the full-precision product of fraction lengths " +
                                              std::to_string(owner.type_.frac_length) + " and " +
                                              std::to_string(other.type_.frac_length) +
                                              " has a fraction length beyond the host's 32 bits");
    fxp_type R = P;  // the type of the result
    // A complex product sums two products, so full precision adds one bit: a P of 24 bits gives an
    // R of 25. An explicit accumulator length replaces this.
    if (both) {
        if (ts.accW > 0) {
            R.word_length = ts.accW;
            R.frac_length = ts.accF;
        } else {
            R.word_length = P.word_length + 1;
        }
    }
    // Types above 300 bits are rejected.
    if (R.word_length > 300 || P.word_length > 300)
        fail("Calvora:fixpt:invalidType", "a product type beyond the host's width");
    type_ = R;
    // The narrow path needs both operands narrow and both P and R within 64 bits. Otherwise the
    // arithmetic is exact, and an R of 64 bits or fewer is still stored narrow.
    bool narrow = owner.kind_ == kNarrow && other.kind_ == kNarrow && P.word_length <= 64 && R.word_length <= 64;
    int64_t oF = owner.type_.frac_length, qF = other.type_.frac_length;

    if (R.word_length <= 64) {
        kind_ = kNarrow;
        data_ = cur_ = ts.words;
    } else {
        kind_ = kExact;
        data_ = cur_ = nullptr;
    }
    selectLimit_ = 1;
    if (narrow) {
        fxp_i128 ar = FixptAccess::narrowPart(owner, 0), ai = FixptAccess::narrowPart(owner, 1);
        fxp_i128 br = FixptAccess::narrowPart(other, 0), bi = FixptAccess::narrowPart(other, 1);
        int64_t re, im = 0;
        if (both) {
            fxp_cmul(ar, ai, oF, br, bi, qF, &P, &R, &re, &im, &ev);
        } else {
            re = fxp_mul(ar, oF, br, qF, &P, &ev);
            if (oc) im = fxp_mul(ai, oF, br, qF, &P, &ev);
            if (qc) im = fxp_mul(ar, oF, bi, qF, &P, &ev);
        }
        storeWord(ts.words, re);
        // The imaginary word at offset 8 is written even for a real product, so no earlier
        // imaginary part remains.
        storeWord(ts.words + 8, im);
    } else {
        host::fxp::Type wP = host::fxp::typeOf(P), wR = host::fxp::typeOf(R);
        Exact ar = FixptAccess::exactPart(owner, 0), ai = FixptAccess::exactPart(owner, 1);
        Exact br = FixptAccess::exactPart(other, 0), bi = FixptAccess::exactPart(other, 1);
        Exact re, im;
        if (both) {
            host::fxp::cmul(ar, ai, oF, br, bi, qF, wP, wR, &re, &im, &ev);
        } else {
            re = host::fxp::mul(ar, oF, br, qF, wP, &ev);
            if (oc) im = host::fxp::mul(ai, oF, br, qF, wP, &ev);
            if (qc) im = host::fxp::mul(ar, oF, bi, qF, wP, &ev);
        }
        FixptAccess::putExact(*this, 0, re);
        FixptAccess::putExact(*this, 1, im);
    }
    // A real product of the fixed narrow product type takes the inline path
    // next time; any other leaves the temporary on this one.
    fastSrc_ = fastDst_ = kind_ == kNarrow && !complex_;
    fastProduct_ = fastSrc_ && ts.prodW >= 1 && ts.prodW <= 64;
    noteWrite(ev);
}

// ---- narrow types ----------------------------------------------------------------

bool narrowTypeOf(const DSPDataAttributesHandle& rec, fxp_type* t) {
    // Accepts only fixed types of 1 to 63 bits, or 64 bits signed. A floating compute type or an
    // unsigned 64-bit type returns false.
    const uint32_t W = rec.getWordLength();
    if (rec.getComputeType() != ComputeType::None || W < 1 || W > 64 || (W == 64 && !rec.isSigned())) return false;
    t->word_length = static_cast<int32_t>(W);
    t->frac_length = rec.getFracLength();
    t->is_signed = rec.isSigned() ? 1 : 0;
    t->rounding = rec.getRoundingMode();
    t->overflow = rec.getOverflowMode();
    return true;
}

bool narrowProductTypeOf(const DSPDataAttributesHandle& first, const DSPDataAttributesHandle& second, fxp_type* p) {
    // The side with the higher ownerRank is the owner, whose product lengths and modes apply. On a
    // tie, first is the owner.
    const bool swap = second.ownerRank() > first.ownerRank();
    const DSPDataAttributesHandle& owner = swap ? second : first;
    const DSPDataAttributesHandle& other = swap ? first : second;
    fxp_type a, b;
    if (!narrowTypeOf(owner, &a) || !narrowTypeOf(other, &b)) return false;
    // False when either side is not narrow or the product falls outside 1 to 64 bits; a
    // full-precision product of two 40-bit types, at 80 bits, fails.
    return productType(static_cast<int32_t>(owner.getProdWordLength()), owner.getProdFracLength(),
                       owner.getRoundingMode(), owner.getOverflowMode(), a, b, p) &&
           p->word_length >= 1 && p->word_length <= 64;
}

// ---- factory -------------------------------------------------------------------

Fixpt* FixptFactory::createFixpt(const DSPDataAttributesHandle& rec, const void* data, int32_t n) {
    Fixpt* v = new Fixpt();
    v->setUp(rec, n);
    // Data passed through a const pointer is attached read-only.
    v->attach(data);
    return v;
}

Fixpt* FixptFactory::createFixpt(const DSPDataAttributesHandle& rec, void* data, int32_t n) {
    Fixpt* v = new Fixpt();
    v->setUp(rec, n);
    v->attach(data);
    return v;
}

// A bare nullptr would be ambiguous between the two pointer overloads. This routes it to the
// writable one, which leaves the value unattached.
Fixpt* FixptFactory::createFixpt(const DSPDataAttributesHandle& rec, std::nullptr_t, int32_t n) {
    return createFixpt(rec, static_cast<void*>(nullptr), n);
}

Fixpt* FixptFactory::createFixpt(const DSPDataAttributesHandle& rec, int32_t count, int32_t) {
    Fixpt* v = new Fixpt();
    v->setUp(rec, count);
    size_t bytes = static_cast<size_t>(v->words_) * v->bytes_;
    // Storage of words*bytes is allocated zeroed, at least 1 byte so an empty value still has
    // storage. owns_ then makes any later attach a no-op.
    v->own_ = new uint8_t[bytes ? bytes : 1]();
    v->owns_ = true;
    v->setData(v->own_);
    return v;
}

Fixpt* FixptFactory::createFixpt(Fixpt& src, CopyType how) {
    // A shared view uses src's storage and read-only flag without owning them. Every other copy
    // type allocates new zeroed storage for the same record and count.
    if (how == COPY_SHARED_VIEW) {
        Fixpt* v = new Fixpt();
        v->setUp(src.attr_, src.count_);
        v->readOnly_ = src.readOnly_;
        v->setData(src.data_);
        return v;
    }
    return createFixpt(src.attr_, src.count_, 0);
}

}  // namespace KRNDSPFixpt

namespace host {
namespace testing {

// Test access to a part's text; it checks readability first.
std::string fixptPartText(const KRNDSPFixpt::Fixpt& v, int part) {
    return KRNDSPFixpt::FixptAccess::partText(v, part);
}

}  // namespace testing
}  // namespace host
