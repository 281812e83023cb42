// Fixed-point values as the block kernels use them: storage forms, element
// selection and its errors, real/complex mixing, clears and sets, the owner
// rule, product temporaries, logs, floating blocks, full precision, and the
// length rules. The arithmetic itself is held to the exact model by
// test_fixpt_tables.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "calvora_test.h"
#include "cgrt/cplx_rt.h"
#include "fixpt.h"
#include "fixpt_testing.h"
#include "fxp_wide.h"
#include "xtn_api.h"

// Allocations made by this process, to show that stepping allocates nothing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> gAllocations{0};
// Replaces the global scalar new so that every allocation in the process increments gAllocations.
// A request for zero bytes asks malloc for one byte, so a distinct non-null pointer still comes
// back, and a failed malloc throws bad_alloc.
void* operator new(size_t n) {
    ++gAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Array new forwards to the counting scalar new, so array allocations are counted as well.
void* operator new[](size_t n) { return operator new(n); }
// Every delete form releases with free to match the malloc in operator new. The sized forms ignore
// their size argument.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

extern "C" {
// C entry points for complex multiplication. The infinity test checks that they give the same
// parts as cplx_mul_d and cplx_mul_f.
void c99_cplx_mul_d(double a, double b, double c, double d, double* re, double* im);
void c99_cplx_mul_f(float a, float b, float c, float d, float* re, float* im);
}

using namespace KRNDSPFixpt;
using Ptr = std::unique_ptr<Fixpt>;

namespace {

// rec takes the product pair before the accumulator pair, and both pairs default to 0. Overflow
// defaults to wrap and rounding to floor, as the record's own defaults do.
DSPDataAttributesHandle rec(uint32_t W, int32_t F, bool s, bool cplx = false, uint32_t prodW = 0, int32_t prodF = 0,
                            uint32_t accW = 0, int32_t accF = 0,
                            fxpModeOverflow_tag o = FXP_OVERFLOW_MODE_WRAP,
                            fxpModeRounding_tag r = FXP_ROUNDING_FLOOR, const char* role = "Input") {
    // The handle's constructor takes the accumulator pair before the product pair, so the
    // arguments are reordered here. The trailing names are what getProductName, getAccumName and
    // getRoleName read back.
    return DSPDataAttributesHandle(W, F, accW, accF, prodW, prodF, nullptr, o, r, cplx, s, role, "Product output",
                                   "Accumulator", 2);
}

// Builds a signed record with fraction length 0 through rec, then switches its compute type. W
// stays 0 unless a caller passes one, as the accumulators below do with 32 and 40.
DSPDataAttributesHandle floating(ComputeType t, bool cplx, uint32_t W = 0, const char* role = "Input") {
    DSPDataAttributesHandle h = rec(W, 0, true, cplx, 0, 0, 0, 0, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, role);
    h.setComputeType(t);
    return h;
}

// Gives part p (0 real, 1 imaginary) of the selected element as text, so values of any width
// compare as strings.
std::string part(const Fixpt& v, int p = 0) { return host::testing::fixptPartText(v, p); }

// Returns the id of a HostError thrown by f, or an empty string if f returns normally. Any other
// exception propagates and fails the test.
template <typename F>
std::string errorId(F f) {
    try {
        f();
    } catch (const host::HostError& e) {
        return e.id();
    }
    return "";
}

// Returns a reference into the block properties, so a caller that holds it sees counts written by
// later operations.
const fxpLogStruct& logOf(Fixpt& v) { return v.getBlockProperties()->getLogStruct(); }

}  // namespace

// Popup indices 1 to 7 map through the table, and 0 and 8 fall back to floor. For overflow, only
// popup 2 gives saturate, while 1 and 3 both give wrap.
TEST(FixptCodes, PopupsAndTheirCodes) {
    // Index v maps to rounding[v - 1]. For example, popup 1 expects code 2 and popup 7 expects
    // code 0.
    const int rounding[7] = {2, 6, 3, 1, 5, 4, 0};
    for (int v = 1; v <= 7; ++v) EXPECT_EQ(fxpRoundingFromPopup(v), rounding[v - 1]) << v;
    EXPECT_EQ(fxpRoundingFromPopup(0), FXP_ROUNDING_FLOOR);
    EXPECT_EQ(fxpRoundingFromPopup(8), FXP_ROUNDING_FLOOR);
    EXPECT_EQ(fxpOverflowFromPopup(1), FXP_OVERFLOW_MODE_WRAP);
    EXPECT_EQ(fxpOverflowFromPopup(2), FXP_OVERFLOW_MODE_SATURATE);
    EXPECT_EQ(fxpOverflowFromPopup(3), FXP_OVERFLOW_MODE_WRAP);
    // The record defaults: wrap, floor.
    DSPDataAttributesHandle h;
    EXPECT_EQ(h.getOverflowMode(), FXP_OVERFLOW_MODE_WRAP);
    EXPECT_EQ(h.getRoundingMode(), FXP_ROUNDING_FLOOR);
    EXPECT_EQ(h.getProductName(), "Product output");
    EXPECT_EQ(h.getAccumName(), "Accumulator");
}

TEST(FixptValues, ContainersHoldExtendedIntegers) {
    // W = 12 in 16-bit words, W = 40 in 64-bit words, W = 100 in 128-bit words.
    int16_t s12[2] = {0, 0};
    uint16_t u12[1] = {0};
    int64_t s40[1] = {0};
    unsigned char s100[16] = {};
    // A view made over caller storage with a count writes straight into that array, which lets
    // each test read the raw words.
    Ptr a(FixptFactory::createFixpt(rec(12, 0, true), s12, 2));
    Ptr b(FixptFactory::createFixpt(rec(12, 0, false), u12, 1));
    Ptr c(FixptFactory::createFixpt(rec(40, 0, true), s40, 1));
    Ptr d(FixptFactory::createFixpt(rec(100, 0, true), s100, 1));
    // select(1) moves to the second word, so the set lands in s12[1] and leaves s12[0] alone.
    a->select(1);
    a->setRealFromInt32(-5);
    EXPECT_EQ(s12[1], -5) << "sign-extended in its container";
    b->setRealFromUInt32(4095);
    EXPECT_EQ(u12[0], 4095);
    // 4097 is 4096 + 1. Keeping the low 12 bits leaves 1.
    b->setRealFromUInt32(4097);  // wraps to the low 12 bits
    EXPECT_EQ(u12[0], 1);
    c->setRealFromInt32(-7);
    EXPECT_EQ(s40[0], -7);
    // -1 in a 100-bit signed value is sign-extended through the whole 16-byte container, so every
    // byte becomes 0xff.
    d->setRealFromInt32(-1);
    for (unsigned char byte : s100) EXPECT_EQ(byte, 0xff);
    EXPECT_EQ(part(*d), "-1");
    // A set from an integer is a value: with fraction length 4, 3 is 48.
    int16_t q[1] = {0};
    Ptr e(FixptFactory::createFixpt(rec(16, 4, true), q, 1));
    // The stored integer is the value times 2^F, so 3 * 2^4 = 48.
    e->setRealFromInt32(3);
    EXPECT_EQ(q[0], 48);
    EXPECT_EQ(logOf(*e).counts[FXP_LOG_WRITES], 0u) << "sets and clears are not logged";
}

TEST(FixptValues, SelectionAndStorageErrors) {
    int16_t buf[4] = {1, 2, 3, 4};
    const int16_t* ro = buf;
    // For complex values select takes a word index. Here select(2) is element 1, with its real
    // part in buf[2] and its imaginary part in buf[3].
    Ptr cplx(FixptFactory::createFixpt(rec(16, 0, true, true), buf, 2));
    cplx->select(2);  // element 1
    EXPECT_EQ(cplx->getRealAsDouble(), 3.0);
    EXPECT_EQ(cplx->getImagAsDouble(), 4.0);
    // From word 3 the imaginary word would be buf[4], past the two elements. Negative indices are
    // refused the same way.
    EXPECT_EQ(errorId([&] { cplx->select(3); }), "Calvora:fixpt:badElement") << "no imaginary word after 3";
    EXPECT_EQ(errorId([&] { cplx->select(-1); }), "Calvora:fixpt:badElement");

    // The const pointer makes in a read-only view over the same buf that out writes through.
    Ptr in(FixptFactory::createFixpt(rec(16, 0, true), ro, 4));
    Ptr out(FixptFactory::createFixpt(rec(16, 0, true), buf, 4));
    EXPECT_EQ(errorId([&] { in->assign(*out); }), "Calvora:fixpt:readOnly");
    EXPECT_EQ(errorId([&] { in->clearRealPart(); }), "Calvora:fixpt:readOnly");
    out->select(3);
    in->select(0);
    // Word 3 of out receives word 0 of in, which holds 1.
    out->assign(*in);  // reading a read-only view is fine
    EXPECT_EQ(buf[3], 1);

    // A null pointer leaves the view unattached. Both select and assign fail until attach gives it
    // storage.
    Ptr later(FixptFactory::createFixpt(rec(16, 0, true), nullptr, 4));
    EXPECT_EQ(errorId([&] { later->select(0); }), "Calvora:fixpt:unattached");
    EXPECT_EQ(errorId([&] { later->assign(*in); }), "Calvora:fixpt:unattached");
    later->attach(static_cast<void*>(buf));
    later->select(3);
    EXPECT_EQ(later->getRealAsDouble(), 1.0);
    EXPECT_FALSE(later->ownsStorage());

    // The overload without a storage pointer makes a value with storage of its own, which reads as
    // 0 before any write.
    Ptr own(FixptFactory::createFixpt(rec(16, 0, true), 1, 0));
    EXPECT_TRUE(own->ownsStorage());
    // Attaching does not redirect a value that owns its storage. It still reads its own 0, not
    // buf[0].
    own->attach(static_cast<void*>(buf));  // ignored: it keeps its storage
    EXPECT_EQ(own->getRealAsDouble(), 0.0);

    // Types the host cannot hold fail when used, not when made.
    Ptr none(FixptFactory::createFixpt(rec(0, 0, true), 1, 0));
    Ptr huge(FixptFactory::createFixpt(rec(129, 0, true), 1, 0));
    EXPECT_EQ(errorId([&] { none->assign(*in); }), "Calvora:fixpt:invalidType");
    EXPECT_EQ(errorId([&] { out->assign(*huge); }), "Calvora:fixpt:invalidType");
}

TEST(FixptValues, SecondViewsAndCopies) {
    int32_t states[4] = {10, 20, 30, 40};
    Ptr v(FixptFactory::createFixpt(rec(32, 0, true), states, 4));
    // The shared view reads and writes states, while the own-storage copy gets a separate buffer
    // with the same element count.
    Ptr second(FixptFactory::createFixpt(*v, COPY_SHARED_VIEW));
    Ptr scratch(FixptFactory::createFixpt(*v, COPY_OWN_STORAGE));
    EXPECT_FALSE(second->ownsStorage());
    EXPECT_TRUE(scratch->ownsStorage());
    EXPECT_EQ(scratch->getNumElements(), 4);
    // z2 <- z1 read through the second view, then z1 <- 99.
    v->select(1);
    second->select(0);
    // Element 1 of v takes element 0 as read through second, so states[1] becomes 10.
    v->assign(*second);
    EXPECT_EQ(states[1], 10);
    v->select(0);
    v->setRealFromInt32(99);
    EXPECT_EQ(second->getRealAsDouble(), 99.0) << "the second view sees the same storage";
    scratch->select(3);
    EXPECT_EQ(scratch->getRealAsDouble(), 0.0) << "storage of its own starts at zero";
    // scratch at element 3 takes v's selected element, 99, into its own buffer, so states[3] stays
    // 40.
    scratch->assign(*v);
    EXPECT_EQ(states[3], 40);
}

TEST(FixptValues, ComplexAndRealMixAndClears) {
    int16_t c[2] = {5, 6}, r[1] = {9};
    Ptr cv(FixptFactory::createFixpt(rec(16, 0, true, true), c, 1));
    Ptr rv(FixptFactory::createFixpt(rec(16, 0, true), r, 1));
    // Only c[0] reaches r. The imaginary word 6 is dropped.
    rv->assign(*cv);  // complex into real keeps the real part
    EXPECT_EQ(r[0], 5);
    r[0] = 7;
    // With r[0] = 7, the real part becomes 5 + 7 = 12 and the imaginary part stays 6.
    cv->add(*rv);  // a real addend changes only the real part
    EXPECT_EQ(c[0], 12);
    EXPECT_EQ(c[1], 6);
    cv->subtract(*rv);
    EXPECT_EQ(c[0], 5);
    cv->assign(*rv);  // real into complex sets the imaginary part to 0
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(c[1], 0);
    c[1] = 3;
    // Here only the imaginary word is zeroed and the real part 7 is kept.
    cv->clearImagPartPrecedence();
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(c[1], 0);
    cv->clearRealPart();
    EXPECT_EQ(c[0], 0);
    // Clearing the imaginary part of a real value is a no-op, not an error, and r[0] keeps 7.
    rv->clearImagPart();  // a real value has no imaginary part
    EXPECT_EQ(r[0], 7);
    c[0] = c[1] = 4;
    cv->clear();
    // The OR is zero only when both words are zero.
    EXPECT_EQ(c[0] | c[1], 0);
}

TEST(FixptValues, OwnerRuleAndTemporaries) {
    int16_t x[1] = {3}, y[1] = {-4};
    uint16_t u[1] = {5};
    // products Q30 in 32 bits for x, Q20 for the unsigned one
    Ptr sx(FixptFactory::createFixpt(rec(16, 15, true, false, 32, 30), x, 1));
    Ptr sy(FixptFactory::createFixpt(rec(16, 15, true, false, 32, 30), y, 1));
    Ptr uu(FixptFactory::createFixpt(rec(16, 15, false, false, 32, 20), u, 1));
    // formProduct returns a temporary held in one operand's internal value slots. The assertions
    // check which operand is chosen.
    Fixpt& t1 = formProduct(*sx, *sy);
    EXPECT_EQ(&t1, sx->getInternalValue(0)) << "equal flags: the first owns";
    EXPECT_EQ(part(t1), "-12");
    Fixpt& t2 = formProduct(*uu, *sx);
    // With the unsigned value first, the signed sx still owns the product.
    EXPECT_EQ(&t2, sx->getInternalValue(0)) << "a signed operand owns a product with an unsigned one";
    Fixpt& t3 = formProduct(*sx, *uu);
    EXPECT_EQ(&t3, sx->getInternalValue(0));
    // The unsigned operand never received a temporary.
    EXPECT_EQ(uu->getInternalValue(0), nullptr);
    EXPECT_EQ(t3.getRoleName(), "Product output");
    EXPECT_TRUE(t3.isSigned()) << "product types are signed";
    // Real products use only slot 0. Every other slot stays empty, and so does slot 5.
    for (int k = 1; k < Fixpt::kInternalValues; ++k) EXPECT_EQ(sx->getInternalValue(k), nullptr);
    EXPECT_EQ(sx->getInternalValue(5), nullptr);

    // The precedence flag (floating records) decides before signedness.
    double cf[1] = {0.5}, xf[1] = {4.0};
    // The two floating records differ only in W and role name, and only the one named Input has
    // the precedence flag.
    DSPDataAttributesHandle acc = floating(ComputeType::Double, false, 32, "Accumulator");
    ASSERT_FALSE(acc.hasPrecedence());
    Ptr a(FixptFactory::createFixpt(acc, xf, 1));
    Ptr coef(FixptFactory::createFixpt(floating(ComputeType::Double, false), cf, 1));
    ASSERT_TRUE(coef->hasPrecedence());
    // coef owns the product even though it is the second operand. 4.0 * 0.5 = 2 prints as the hex
    // float 0x1p+1.
    Fixpt& t4 = formProduct(*a, *coef);
    EXPECT_EQ(&t4, coef->getInternalValue(0));
    EXPECT_EQ(part(t4), "0x1p+1");

    // Complex by complex is typed by the accumulator lengths and named so.
    int16_t c1[2] = {1, 2}, c2[2] = {3, 4};
    // p's accumulator pair, W = 33 and F = 0, types the complex product, which goes into p's slot
    // 1 rather than slot 0.
    Ptr p(FixptFactory::createFixpt(rec(16, 0, true, true, 32, 0, 33, 0), c1, 1));
    Ptr q(FixptFactory::createFixpt(rec(16, 0, true, true), c2, 1));
    Fixpt& t5 = formProduct(*p, *q);
    EXPECT_EQ(&t5, p->getInternalValue(1));
    EXPECT_EQ(t5.getRoleName(), "Accumulator");
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i, which is -5 + 10i.
    EXPECT_EQ(part(t5, 0), "-5");
    EXPECT_EQ(part(t5, 1), "10");
}

TEST(FixptValues, FullPrecisionProducts) {
    // Product word length 0: the exact product, however wide.
    unsigned char a[16], b[16];
    // The operands sit near the ends of the 100-bit range. With product word length 0, the product
    // must be exact and record no wrap or saturation.
    fxp_i128 va = -(((fxp_i128)1) << 99) + 12345, vb = (((fxp_i128)1) << 98) - 777;
    std::memcpy(a, &va, 16);
    std::memcpy(b, &vb, 16);
    // Fraction lengths 90 and 3 give the product fraction length 93.
    Ptr x(FixptFactory::createFixpt(rec(100, 90, true, false, 0, 0), static_cast<const void*>(a), 1));
    Ptr y(FixptFactory::createFixpt(rec(100, 3, true), static_cast<const void*>(b), 1));
    Fixpt& t = formProduct(*x, *y);
    host::fxp::Exact want = host::fxp::Exact::of(va) * host::fxp::Exact::of(vb);
    EXPECT_EQ(part(t), host::fxp::toString(want));
    EXPECT_EQ(logOf(t).counts[FXP_LOG_WRAPS] + logOf(t).counts[FXP_LOG_SATURATIONS], 0u);
    // Into a 128-bit accumulator at fraction length 93: exact, then rounded
    // and wrapped by the accumulator's codes.
    unsigned char acc[16] = {};
    Ptr s(FixptFactory::createFixpt(rec(128, 0, true), acc, 1));
    // The exact product is added into a 128-bit accumulator with fraction length 0. The expected
    // word is the exact product converted from fraction length 93 into that type.
    s->accumulate(t);
    fxp_i128 got;
    std::memcpy(&got, acc, 16);
    unsigned ev = 0;
    host::fxp::Type T;
    T.W = 128;
    T.F = 0;
    EXPECT_EQ(host::fxp::toString(host::fxp::Exact::of(got)), host::fxp::toString(host::fxp::convert(want, 93, T, &ev)));
}

TEST(FixptValues, FullPrecisionProductsAtTheEndsOfTheFractionLengths) {
    // Fraction lengths whose sum stays within 32 bits give the exact
    // product; a sum beyond them is refused (no product type holds it), and
    // a kernel on words is told the product type is not narrow.
    struct Case {
        int32_t fa, fb;
        bool fits;
    };
    // The sums are INT32_MAX and INT32_MIN, which fit, then INT32_MAX + 1, INT32_MIN - 1 and 2 *
    // INT32_MIN, which leave the 32-bit range.
    for (const Case& c : {Case{INT32_MAX - 3, 3, true}, Case{INT32_MIN, 0, true}, Case{INT32_MAX, 1, false},
                          Case{INT32_MIN, -1, false}, Case{INT32_MIN, INT32_MIN, false}}) {
        SCOPED_TRACE(std::to_string(c.fa) + " + " + std::to_string(c.fb));
        int16_t a = -300, b = 7;
        const DSPDataAttributesHandle ra = rec(16, c.fa, true), rb = rec(16, c.fb, true);
        Ptr x(FixptFactory::createFixpt(ra, static_cast<const void*>(&a), 1));
        Ptr y(FixptFactory::createFixpt(rb, static_cast<const void*>(&b), 1));
        fxp_type P;
        EXPECT_EQ(narrowProductTypeOf(ra, rb, &P), c.fits);
        if (c.fits) {
            Fixpt& t = formProduct(*x, *y);
            // -300 * 7 = -2100. The text is of the raw integer, so it does not change with the
            // fraction lengths.
            EXPECT_EQ(part(t), "-2100");
            // The expected sum is formed in int64 so that the check itself cannot overflow.
            EXPECT_EQ(P.frac_length, int64_t(c.fa) + c.fb);
        } else {
            EXPECT_EQ(errorId([&] { formProduct(*x, *y); }), "Calvora:fixpt:invalidType");
        }
    }
}

TEST(FixptValues, LogsCountAndTrack) {
    int8_t buf[2] = {0, 0};
    // An 8-bit signed complex target that saturates, with min/max logging turned on.
    DSPDataAttributesHandle h = rec(8, 0, true, true, 0, 0, 0, 0, FXP_OVERFLOW_MODE_SATURATE);
    h.setMinMaxLogging(true);
    Ptr v(FixptFactory::createFixpt(h, buf, 1));
    int16_t src[2] = {300, -3};
    Ptr s(FixptFactory::createFixpt(rec(16, 0, true, true), src, 1));
    const fxpLogStruct& L = logOf(*v);
    EXPECT_EQ(L.flag, 1u);
    EXPECT_EQ(L.min, std::numeric_limits<double>::infinity());
    // The real part 300 exceeds 127 and saturates, and the imaginary part -3 is stored as it is.
    v->assign(*s);  // 300 saturates to 127
    EXPECT_EQ(buf[0], 127);
    // The real sum saturates again, while the imaginary part becomes -3 + -3 = -6, which becomes
    // the logged minimum.
    v->add(*s);     // saturates again (both the addend and the sum)
    src[0] = -1;
    v->assign(*s);
    // Three writes give two saturations: the first assign and the add. The last assign of -1 stays
    // in range.
    EXPECT_EQ(L.counts[FXP_LOG_WRITES], 3u);
    EXPECT_EQ(L.counts[FXP_LOG_SATURATIONS], 2u) << "counted once per write";
    EXPECT_EQ(L.counts[FXP_LOG_WRAPS], 0u);
    EXPECT_EQ(L.min, -6.0) << "both parts of complex values";
    EXPECT_EQ(L.max, 127.0);

    // Without min/max logging the counters still count.
    int8_t w[1] = {0};
    Ptr quiet(FixptFactory::createFixpt(rec(8, 0, true), w, 1));
    quiet->assign(*s);
    src[0] = 200;
    quiet->assign(*s);
    // 200 does not fit in 8 signed bits and wraps to 200 - 256 = -56. The earlier assign of -1 did
    // not wrap.
    EXPECT_EQ(w[0], -56) << "wraps";
    const fxpLogStruct& Q = logOf(*quiet);
    EXPECT_EQ(Q.flag, 0u);
    EXPECT_EQ(Q.counts[FXP_LOG_WRITES], 2u);
    EXPECT_EQ(Q.counts[FXP_LOG_WRAPS], 1u);
    // With logging off, the maximum keeps its starting value of -infinity.
    EXPECT_EQ(Q.max, -std::numeric_limits<double>::infinity());
}

// A floating block computes in its floating type: every operation is the
// plain one, so a kernel through values gives the bits of the plain kernel.
void cmul(double a, double b, double c, double d, double* re, double* im) { cplx_mul_d(a, b, c, d, re, im); }
// The overloads choose the double or float kernel by argument type, so the template calls one
// name.
void cmul(float a, float b, float c, float d, float* re, float* im) { cplx_mul_f(a, b, c, d, re, im); }

// Treats two values as the same when their bytes match or when both are NaN, whatever the NaN
// payload.
template <typename T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

template <typename T>
void floatingMacMatchesPlain(ComputeType type) {
    // The fixed seed makes every run use the same inputs.
    std::mt19937 g(7);
    std::uniform_real_distribution<T> u(-2, 2);
    const int n = 64;
    std::vector<std::complex<T>> x(n), c(n);
    for (int k = 0; k < n; ++k) {
        x[k] = {u(g), u(g)};
        c[k] = {u(g), u(g)};
    }
    // Element 5 puts infinities into both parts of x, so the sum meets the infinity handling of
    // the complex multiply.
    x[5] = {std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity()};
    c[5] = {0, 1};
    // When cx is false only the real part of c is used, which scales both parts of x.
    for (bool cx : {false, true}) {
        // Plain: acc = 0; acc += c * x for each k (c real or complex).
        T accRe = 0, accIm = 0;
        for (int k = 0; k < n; ++k) {
            T re, im;
            if (cx) {
                cmul(c[k].real(), c[k].imag(), x[k].real(), x[k].imag(), &re, &im);
            } else {
                re = c[k].real() * x[k].real();
                im = c[k].real() * x[k].imag();
            }
            accRe = accRe + re;
            accIm = accIm + im;
        }
        std::vector<T> cr(n);
        for (int k = 0; k < n; ++k) cr[k] = c[k].real();
        // Complex views take word indices, so 2 * k selects element k of x. The real coefficient
        // view is indexed by k directly.
        Ptr xv(FixptFactory::createFixpt(floating(type, true), x.data(), n));
        Ptr cv(cx ? FixptFactory::createFixpt(floating(type, true), c.data(), n)
                  : FixptFactory::createFixpt(floating(type, false), cr.data(), n));
        // The accumulator owns its storage and is cleared before the first accumulate.
        Ptr acc(FixptFactory::createFixpt(floating(type, true, 40, "Accumulator"), 1, 0));
        acc->clear();
        for (int k = 0; k < n; ++k) {
            xv->select(2 * k);
            cv->select(cx ? 2 * k : k);
            acc->accumulate(formProduct(*cv, *xv));
        }
        // The accumulator's parts are read back through their text for the bitwise comparison with
        // the plain sums.
        T re = static_cast<T>(std::strtod(part(*acc, 0).c_str(), nullptr));
        T im = static_cast<T>(std::strtod(part(*acc, 1).c_str(), nullptr));
        EXPECT_TRUE(sameBits(re, accRe)) << re << " vs " << accRe;
        EXPECT_TRUE(sameBits(im, accIm)) << im << " vs " << accIm;
    }
}

TEST(FixptFloatingBlocks, DoubleAndSingleComputeLikePlainArithmetic) {
    floatingMacMatchesPlain<double>(ComputeType::Double);
    floatingMacMatchesPlain<float>(ComputeType::Single);
}

TEST(FixptFloatingBlocks, ComplexProductRecoversInfinities) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        double a, b, c, d, re, im;
    } cases[] = {
        {inf, inf, 0, 1, -inf, inf},     // plain formula gives NaN in both parts
        {1, 2, 3, 4, -5, 10},            // ordinary
        {inf, 0, 1, 0, inf, nan},        // one part not NaN: no recovery
        {inf, 0, nan, 0, nan, nan},      // recovered operands still give NaN
        {1e300, 1e300, 1e300, -1e300, inf, nan},
        {nan, nan, 1, 2, nan, nan},      // no infinity anywhere: NaN stands
    };
    for (const Case& k : cases) {
        double re, im, cre, cim;
        // Each case checks the expected parts, then that the C entry point agrees, then that
        // swapping the operands gives the same result.
        cplx_mul_d(k.a, k.b, k.c, k.d, &re, &im);
        c99_cplx_mul_d(k.a, k.b, k.c, k.d, &cre, &cim);
        EXPECT_TRUE(re == k.re || (std::isnan(re) && std::isnan(k.re))) << re;
        EXPECT_TRUE(im == k.im || (std::isnan(im) && std::isnan(k.im))) << im;
        EXPECT_TRUE(cre == re || (std::isnan(cre) && std::isnan(re)));
        EXPECT_TRUE(cim == im || (std::isnan(cim) && std::isnan(im)));
        // The operand order does not change the result.
        double sre, sim;
        cplx_mul_d(k.c, k.d, k.a, k.b, &sre, &sim);
        EXPECT_TRUE(sre == re || (std::isnan(sre) && std::isnan(re)));
        EXPECT_TRUE(sim == im || (std::isnan(sim) && std::isnan(im)));
    }
    float fre, fim, cfre, cfim;
    cplx_mul_f(INFINITY, INFINITY, 0.0f, 1.0f, &fre, &fim);
    c99_cplx_mul_f(INFINITY, INFINITY, 0.0f, 1.0f, &cfre, &cfim);
    EXPECT_EQ(fre, -INFINITY);
    EXPECT_EQ(fim, INFINITY);
    EXPECT_EQ(cfre, fre);
    EXPECT_EQ(cfim, fim);
}

TEST(FixptValues, SteppingAllocatesNothing) {
    std::vector<int16_t> x(64, 1234), c(64, -321);
    Ptr xv(FixptFactory::createFixpt(rec(16, 15, true, false, 32, 30, 40, 30), x.data(), 64));
    Ptr cv(FixptFactory::createFixpt(rec(16, 15, true, false, 32, 30), c.data(), 64));
    Ptr acc(FixptFactory::createFixpt(rec(40, 30, true), 1, 0));
    std::vector<int16_t> cx(128, 77);
    Ptr zv(FixptFactory::createFixpt(rec(16, 15, true, true, 32, 30, 40, 30), cx.data(), 64));
    Ptr zacc(FixptFactory::createFixpt(rec(40, 30, true, true), 1, 0));
    // These first calls create the temporaries that the loop reuses. The allocation count is taken
    // only after them.
    formProduct(*xv, *cv);  // first products make the temporaries
    formProduct(*zv, *zv);
    formProduct(*zv, *cv);
    long before = gAllocations.load();
    for (int k = 0; k < 64; ++k) {
        xv->select(k);
        cv->select(k);
        zv->select(2 * k);
        acc->select(0);
        acc->accumulate(formProduct(*xv, *cv));
        zacc->accumulate(formProduct(*zv, *zv));
        zacc->accumulate(formProduct(*zv, *cv));
    }
    // The count is unchanged after 64 steps of real, complex and mixed products.
    EXPECT_EQ(gAllocations.load(), before);
}

// ---- length rules -----------------------------------------------------------------

TEST(FixptLengthRules, BestPrecisionFractionLength) {
    struct Case {
        double v;
        uint32_t W;
        bool s;
        int32_t F;
    } cases[] = {
        {1.0, 16, true, 14},  {0.75, 16, true, 15},   {-0.75, 16, true, 15}, {0.5, 16, true, 15},
        {0.499, 16, true, 16}, {1.0, 16, false, 15},  {3.0, 8, true, 5},     {1e-3, 16, true, 24},
        {0.0, 16, true, 15},  {0.0, 16, false, 16},   {-0.0, 12, true, 11},  {INFINITY, 16, true, 0},
        {NAN, 16, true, 0},   {1e10, 16, true, -19},  {1.0, 128, true, 126},
    };
    // For a signed 16-bit word the largest value is (2^15 - 1) / 2^F. For 1.0 the largest F that
    // still reaches it is 14. For 0.499, F = 16 still gives 0.49998, so F = 16.
    for (const Case& c : cases)
        EXPECT_EQ(KRNSimCommon::dspComputeBestPrecFracLength(c.v, c.W, c.s), c.F) << c.v << " W " << c.W;
}

TEST(FixptLengthRules, LargestMagnitude) {
    double real[] = {0.5, -3.0, 3.0, NAN, 2.0};
    // NaN entries are skipped, and of -3 and 3 the first one seen is returned.
    EXPECT_EQ(KRNSimCommon::dspGetDoubleValueWithMaxAbsVal(real, 5, false), -3.0) << "the first of equal magnitudes";
    double cplx[] = {1.0, -4.0, 2.0, 4.0};  // parts counted separately
    // Each part counts as its own entry, so -4 comes before 4.
    EXPECT_EQ(KRNSimCommon::dspGetDoubleValueWithMaxAbsVal(cplx, 2, true), -4.0);
    double nans[] = {NAN, NAN};
    // When every entry is NaN, or the count is 0, the result is 0.
    EXPECT_EQ(KRNSimCommon::dspGetDoubleValueWithMaxAbsVal(nans, 2, false), 0.0);
    EXPECT_EQ(KRNSimCommon::dspGetDoubleValueWithMaxAbsVal(real, 0, false), 0.0);
    EXPECT_EQ(KRNSimCommon::dspGetVxArrayDoubleValueWithMaxAbsVal(calvora_test::lit("[0.25 -0.75 0.5]").get()), -0.75);
    EXPECT_EQ(KRNSimCommon::dspGetVxArrayDoubleValueWithMaxAbsVal(calvora_test::lit("complex([1 2], [-5 1])").get()),
              -5.0);
    EXPECT_EQ(KRNSimCommon::dspGetVxArrayDoubleValueWithMaxAbsVal(calvora_test::lit("int16([3 -9 9])").get()), -9.0);
    EXPECT_EQ(KRNSimCommon::dspGetVxArrayDoubleValueWithMaxAbsVal(calvora_test::lit("[]").get()), 0.0);
}

TEST(FixptLengthRules, FullPrecision) {
    uint32_t W;
    int32_t F;
    // The word lengths and fraction lengths add: 16 + 18 = 34 and 15 + 17 = 32.
    KRNSimCommon::fxpFullPrecisionProduct(16, 15, 18, 17, &W, &F);
    EXPECT_EQ(W, 34u);
    EXPECT_EQ(F, 32);
    struct Case {
        int32_t adds;
        uint32_t guard;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {7, 3}, {8, 4}, {-1, 0}};
    for (const Case& c : cases) {
        KRNSimCommon::fxpFullPrecisionAccum(32, 30, c.adds, &W, &F);
        EXPECT_EQ(W, 32u + c.guard) << c.adds;
        EXPECT_EQ(F, 30);
    }
}
