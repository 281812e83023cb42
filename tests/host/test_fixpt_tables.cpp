// Fixed-point arithmetic against the exact Python model, bit for bit: the
// tables written by fixpt_tables.py are run through cgrt/fxp_rt.h (included
// here as C++ and compiled apart as C99), through the wide path of
// fxp_wide.h, and through Fixpt values over containers as the blocks use them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cgrt/fxp_rt.h"
#include "fixpt.h"
#include "fixpt_testing.h"
#include "fxp_wide.h"

using host::fxp::Exact;
using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;

extern "C" {
// Each c99_ function is the C-linkage build of the fxp_rt.h routine of the same name. Every narrow
// case below asserts that its bits and its event mask equal those of the inline C++ call, so the
// two builds must agree exactly, not just both match the table.
int64_t c99_fxp_convert(fxp_i128 x, int64_t src_frac, const fxp_type* t, unsigned* events);
int64_t c99_fxp_from_double(double v, const fxp_type* t, unsigned* events);
int64_t c99_fxp_from_float(float v, const fxp_type* t, unsigned* events);
double c99_fxp_to_double(fxp_i128 x, int64_t frac);
float c99_fxp_to_float(fxp_i128 x, int64_t frac);
int64_t c99_fxp_add(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events);
int64_t c99_fxp_sub(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events);
int64_t c99_fxp_mul(fxp_i128 a, int64_t a_frac, fxp_i128 b, int64_t b_frac, const fxp_type* p, unsigned* events);
void c99_fxp_cmul(fxp_i128 ar, fxp_i128 ai, int64_t a_frac, fxp_i128 br, fxp_i128 bi, int64_t b_frac,
                  const fxp_type* p, const fxp_type* acc, int64_t* re, int64_t* im, unsigned* events);
}

namespace {

// One parsed table line. The raw text is kept for SCOPED_TRACE, tokens before "->" are inputs, and
// tokens after it are expected outputs. The leading operation name is not stored here; it is the
// map key.
struct Row {
    std::string line;
    std::vector<std::string> in, out;
};

const std::map<std::string, std::vector<Row>>& tables() {
    // The function-local static is built on the first call only, so the file is read once for all
    // tests. If the file cannot be opened, getline fails at once and the map stays empty; rowsOf
    // then reports every operation as missing.
    static std::map<std::string, std::vector<Row>> rows = [] {
        std::map<std::string, std::vector<Row>> r;
        std::ifstream f(CALVORA_FIXPT_TABLES);
        std::string line;
        // The first token of each line names the operation ("add", "mul", "fromd", ...) and groups
        // rows under that key. Lines keep file order within a key, so failures trace back in
        // order.
        while (std::getline(f, line)) {
            std::istringstream s(line);
            std::string op, tok;
            s >> op;
            Row row;
            row.line = line;
            bool after = false;
            while (s >> tok) {
                // The first "->" turns every later token into an output; a second "->" is simply
                // dropped, since the flag only ever becomes true.
                if (tok == "->") after = true;
                else (after ? row.out : row.in).push_back(tok);
            }
            r[op].push_back(row);
        }
        return r;
    }();
    return rows;
}

const std::vector<Row>& rowsOf(const char* op) {
    // A missing operation records a nonfatal failure and returns a shared empty vector. The test's
    // loop then runs zero times, but the test still fails instead of passing with no cases.
    auto it = tables().find(op);
    static const std::vector<Row> none;
    EXPECT_NE(it, tables().end()) << "no '" << op << "' cases in " << CALVORA_FIXPT_TABLES;
    return it == tables().end() ? none : it->second;
}

// Fields of a row, read left to right.
struct Fields {
    // Fields reads a row as a cursor over its tokens: each reader consumes tokens at k and
    // advances it, so the call order must match the table's column order. at() throws on a short
    // row, and stoll throws on a non-numeric token.
    const std::vector<std::string>& v;
    size_t k = 0;
    long long i() { return std::stoll(v.at(k++)); }
    Exact x() {
        Exact e;
        // A parse failure is only an EXPECT, and k still advances, so the remaining fields of the
        // row stay aligned for the checks that follow.
        EXPECT_TRUE(host::fxp::parse(v.at(k), &e)) << v.at(k);
        ++k;
        return e;
    }
    // strtod also accepts the "inf" and "nan" spellings, so floating columns can carry special
    // values.
    double d() { return std::strtod(v.at(k++).c_str(), nullptr); }
    // A type occupies five integer columns in this fixed order: word length, fraction length,
    // signedness, rounding code, overflow code.
    fxp_type type() {
        fxp_type t;
        t.word_length = static_cast<int32_t>(i());
        t.frac_length = static_cast<int32_t>(i());
        t.is_signed = static_cast<int32_t>(i());
        t.rounding = static_cast<int32_t>(i());
        t.overflow = static_cast<int32_t>(i());
        return t;
    }
};

// The fxp_rt.h routines return int64_t bits, so only word lengths 1 to 64 can be checked through
// them. Zero or wider types are checked only through the wide path and through Fixpt values.
bool narrow(const fxp_type& t) { return t.word_length >= 1 && t.word_length <= 64; }
// Bits are turned back into the value they mean under t via fxp_value. Comparisons are then made
// on the text of exact values, so a failure prints both values readably.
Exact ofBits(int64_t bits, const fxp_type& t) { return Exact::of(fxp_value(bits, &t)); }
std::string text(const Exact& e) { return host::fxp::toString(e); }

// NaN matches NaN, and zeros must agree in sign: 0.0 against -0.0 fails because signbit differs
// even though a == b is true.
bool sameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// ---- Fixpt values over containers --------------------------------------------

size_t containerBytes(int W) { return W <= 8 ? 1 : W <= 16 ? 2 : W <= 32 ? 4 : W <= 64 ? 8 : 16; }

// A record of a plain fixed-point type with the given product and
// accumulator lengths and codes.
DSPDataAttributesHandle record(int W, int F, bool s, const fxp_type& codes, int prodW = 0, int prodF = 0,
                               int accW = 0, int accF = 0, bool cplx = false) {
    // The constructor takes the accumulator lengths before the product lengths, so the argument
    // order here is swapped relative to this helper's parameter list. Only the overflow and
    // rounding codes of codes are used; its lengths are ignored.
    return DSPDataAttributesHandle(W, F, accW, accF, prodW, prodF, nullptr,
                                   static_cast<fxpModeOverflow_tag>(codes.overflow),
                                   static_cast<fxpModeRounding_tag>(codes.rounding), cplx, s, "value", "product",
                                   "accumulator", 2);
}

// A buffer of words holding values in their containers.
struct Buffer {
    // The word length of each stored value; it sets the container size (for example, W = 12 uses 2
    // bytes).
    int W;
    bool s;
    std::vector<uint8_t> bytes;
    // Bytes are value-initialized to zero, so unwritten words read back as 0.
    Buffer(int W_, bool s_, size_t words) : W(W_), s(s_), bytes(words * containerBytes(W_)) {}
    void put(size_t k, const Exact& x) {
        fxp_i128 bits = x.low128();  // two's complement, so sign-extended
        // Only the low containerBytes(W) bytes are kept, so the container holds the sign-extended
        // bits. For example, W = 12 with value -1 stores two 0xFF bytes.
        std::memcpy(&bytes[k * containerBytes(W)], &bits, containerBytes(W));
    }
    Exact get(size_t k) const {
        size_t n = containerBytes(W);
        fxp_u128 bits = 0;
        std::memcpy(&bits, &bytes[k * n], n);
        // The sign is taken from the container's top bit, not from bit W-1; put always
        // sign-extends to the container width, so the two agree. With n == 16 the 128-bit read
        // already holds every bit, so no extension is done.
        if (s && n < 16 && ((bits >> (8 * n - 1)) & 1)) bits |= ~fxp_u128(0) << (8 * n);
        // Unsigned values go through ofUnsigned, so a set top bit reads as a large positive value
        // rather than a negative one.
        return s ? Exact::of(static_cast<fxp_i128>(bits)) : Exact::ofUnsigned(bits);
    }
};

Exact exactOf(const Fixpt& v, int part) {
    Exact e;
    // The value is read back through its printed text; part 0 is the real part and part 1 the
    // imaginary part, as ComplexProducts uses them.
    EXPECT_TRUE(host::fxp::parse(host::testing::fixptPartText(v, part), &e));
    return e;
}

unsigned eventsOf(const Fixpt& v) {
    const fxpLogStruct& L = const_cast<Fixpt&>(v).getBlockProperties()->getLogStruct();
    // The block log's counters are folded into the event mask shape used by fxp_rt.h. Any nonzero
    // count sets the bit, so one wrap and several wraps look the same here.
    return (L.counts[FXP_LOG_WRAPS] ? FXP_EVENT_WRAP : 0u) | (L.counts[FXP_LOG_SATURATIONS] ? FXP_EVENT_SATURATE : 0u);
}

// A floating value of a floating block holding v (storage of its own).
std::unique_ptr<Fixpt> floatingValue(double v, bool single) {
    DSPDataAttributesHandle rec(0, 0, 0, 0, 0, 0, nullptr, FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR, false, true,
                                "in", "product", "accumulator", 2);
    // Word length 0 and the compute type make this a floating record; the Single or Double choice
    // decides whether the view below reads a float or a double.
    rec.setComputeType(single ? KRNDSPFixpt::ComputeType::Single : KRNDSPFixpt::ComputeType::Double);
    // The (1, 0) form gives the value storage of its own, unlike the view below, which points at
    // caller memory.
    std::unique_ptr<Fixpt> f(FixptFactory::createFixpt(rec, 1, 0));
    double d = v;
    float s = static_cast<float>(v);
    // The view points at the locals d or s. Its content is copied into f by assign before return,
    // which is why f, and not the view, can be returned.
    std::unique_ptr<Fixpt> view(
        FixptFactory::createFixpt(rec, single ? static_cast<const void*>(&s) : static_cast<const void*>(&d), 1));
    f->assign(*view);
    return f;
}

// ---- conversions ---------------------------------------------------------------

TEST(FixptTables, FromFloating) {
    for (const char* op : {"fromd", "froms"}) {
        // "fromd" and "froms" differ only at index 4, which picks float or double input.
        bool single = op[4] == 's';
        for (const Row& row : rowsOf(op)) {
            Fields in{row.in}, out{row.out};
            // Row layout is: target type, floating input, then the expected exact value and
            // expected event bits.
            fxp_type t = in.type();
            double v = in.d();
            Exact want = out.x();
            unsigned wantEv = static_cast<unsigned>(out.i());
            SCOPED_TRACE(row.line);
            if (narrow(t)) {
                unsigned ev = 0, evc = 0;
                // Single rows narrow the parsed double to float first, so the table's value is
                // taken as the float it rounds to.
                int64_t bits = single ? fxp_from_float(static_cast<float>(v), &t, &ev) : fxp_from_double(v, &t, &ev);
                int64_t cbits = single ? c99_fxp_from_float(static_cast<float>(v), &t, &evc)
                                       : c99_fxp_from_double(v, &t, &evc);
                ASSERT_EQ(text(ofBits(bits, t)), text(want));
                ASSERT_EQ(ev, wantEv);
                ASSERT_EQ(cbits, bits);
                ASSERT_EQ(evc, ev);
            }
            unsigned evw = 0;
            // The wide path runs for every row, including types too wide for int64_t.
            Exact w = single ? host::fxp::fromFloat(static_cast<float>(v), host::fxp::typeOf(t), &evw)
                             : host::fxp::fromDouble(v, host::fxp::typeOf(t), &evw);
            ASSERT_EQ(text(w), text(want));
            ASSERT_EQ(evw, wantEv);
            // A fixed-point value assigned from a floating one.
            Buffer buf(t.word_length, t.is_signed, 1);
            std::unique_ptr<Fixpt> dst(
                FixptFactory::createFixpt(record(t.word_length, t.frac_length, t.is_signed, t), buf.bytes.data(), 1));
            dst->assign(*floatingValue(v, single));
            ASSERT_EQ(text(buf.get(0)), text(want));
            ASSERT_EQ(eventsOf(*dst), wantEv);
        }
    }
}

TEST(FixptTables, BetweenFixedTypes) {
    for (const Row& row : rowsOf("conv")) {
        Fields in{row.in}, out{row.out};
        // Row layout is: source word length, fraction length, signedness, source value, target
        // type, expected value, events.
        int Ws = static_cast<int>(in.i()), Fs = static_cast<int>(in.i());
        bool ss = in.i() != 0;
        Exact x = in.x();
        fxp_type t = in.type();
        Exact want = out.x();
        unsigned wantEv = static_cast<unsigned>(out.i());
        SCOPED_TRACE(row.line);
        // Both the target and the source must fit 64 bits for the fxp_rt.h check. The source value
        // is still passed as 128 bits, with its fraction length Fs.
        if (narrow(t) && Ws <= 64) {
            unsigned ev = 0, evc = 0;
            int64_t bits = fxp_convert(x.low128(), Fs, &t, &ev);
            ASSERT_EQ(text(ofBits(bits, t)), text(want));
            ASSERT_EQ(ev, wantEv);
            ASSERT_EQ(c99_fxp_convert(x.low128(), Fs, &t, &evc), bits);
            ASSERT_EQ(evc, ev);
        }
        unsigned evw = 0;
        ASSERT_EQ(text(host::fxp::convert(x, Fs, host::fxp::typeOf(t), &evw)), text(want));
        ASSERT_EQ(evw, wantEv);
        // Source and destination each get a container of their own width. assign converts between
        // them, and the destination's log supplies the events.
        Buffer src(Ws, ss, 1), dst(t.word_length, t.is_signed, 1);
        src.put(0, x);
        std::unique_ptr<Fixpt> a(FixptFactory::createFixpt(record(Ws, Fs, ss, t), static_cast<const void*>(src.bytes.data()), 1));
        std::unique_ptr<Fixpt> b(
            FixptFactory::createFixpt(record(t.word_length, t.frac_length, t.is_signed, t), dst.bytes.data(), 1));
        b->assign(*a);
        ASSERT_EQ(text(dst.get(0)), text(want));
        ASSERT_EQ(eventsOf(*b), wantEv);
    }
}

TEST(FixptTables, ToFloating) {
    for (const char* op : {"tod", "tos"}) {
        // "tod" and "tos" differ at index 2.
        bool single = op[2] == 's';
        for (const Row& row : rowsOf(op)) {
            Fields in{row.in}, out{row.out};
            int W = static_cast<int>(in.i()), F = static_cast<int>(in.i());
            bool s = in.i() != 0;
            Exact x = in.x();
            double want = out.d();
            SCOPED_TRACE(row.line);
            // The fxp_rt.h conversions take fxp_i128 bits, but this check is limited to sources of
            // 64 bits or fewer; wider sources use only the wide path.
            if (W <= 64) {
                double got = single ? fxp_to_float(x.low128(), F) : fxp_to_double(x.low128(), F);
                double gotc = single ? c99_fxp_to_float(x.low128(), F) : c99_fxp_to_double(x.low128(), F);
                ASSERT_TRUE(sameDouble(got, want)) << got;
                ASSERT_TRUE(sameDouble(gotc, want)) << gotc;
            }
            double gotw = single ? host::fxp::toFloat(x, F) : host::fxp::toDouble(x, F);
            ASSERT_TRUE(sameDouble(gotw, want)) << gotw;
            // Through values: a fixed value read as double, or assigned into a
            // single-precision value of a floating block.
            fxp_type codes = {W, F, s, 3, 0};
            Buffer buf(W, s, 1);
            buf.put(0, x);
            std::unique_ptr<Fixpt> v(FixptFactory::createFixpt(record(W, F, s, codes), static_cast<const void*>(buf.bytes.data()), 1));
            // Double rows read the value directly. Single rows assign it into a single-precision
            // floating value and read back its printed text; widening that float to double is
            // exact, so it can be compared with the table's double.
            if (!single) {
                ASSERT_TRUE(sameDouble(v->getRealAsDouble(), want));
            } else {
                std::unique_ptr<Fixpt> f = floatingValue(0.0, true);
                f->assign(*v);
                ASSERT_TRUE(sameDouble(std::strtod(host::testing::fixptPartText(*f, 0).c_str(), nullptr), want));
            }
        }
    }
}

// ---- sums ----------------------------------------------------------------------

TEST(FixptTables, AddAndSubtract) {
    for (const char* op : {"add", "sub"}) {
        bool subtract = op[0] == 's';
        for (const Row& row : rowsOf(op)) {
            Fields in{row.in}, out{row.out};
            fxp_type t = in.type();
            // Row layout is: result type t, then b's word length, fraction length and signedness,
            // then a and b, expected value, events. a is taken to be in type t, since its buffer
            // and record use t.
            int Wb = static_cast<int>(in.i()), Fb = static_cast<int>(in.i());
            bool sb = in.i() != 0;
            Exact a = in.x(), b = in.x();
            Exact want = out.x();
            unsigned wantEv = static_cast<unsigned>(out.i());
            SCOPED_TRACE(row.line);
            if (narrow(t) && Wb <= 64) {
                unsigned ev = 0, evc = 0;
                int64_t bits = subtract ? fxp_sub(a.low128(), b.low128(), Fb, &t, &ev)
                                        : fxp_add(a.low128(), b.low128(), Fb, &t, &ev);
                int64_t cbits = subtract ? c99_fxp_sub(a.low128(), b.low128(), Fb, &t, &evc)
                                         : c99_fxp_add(a.low128(), b.low128(), Fb, &t, &evc);
                ASSERT_EQ(text(ofBits(bits, t)), text(want));
                ASSERT_EQ(ev, wantEv);
                ASSERT_EQ(cbits, bits);
                ASSERT_EQ(evc, ev);
            }
            unsigned evw = 0;
            Exact w = subtract ? host::fxp::sub(a, b, Fb, host::fxp::typeOf(t), &evw) : host::fxp::add(a, b, Fb, host::fxp::typeOf(t), &evw);
            ASSERT_EQ(text(w), text(want));
            ASSERT_EQ(evw, wantEv);
            Buffer ab(t.word_length, t.is_signed, 1), bb(Wb, sb, 1);
            ab.put(0, a);
            bb.put(0, b);
            std::unique_ptr<Fixpt> av(
                FixptFactory::createFixpt(record(t.word_length, t.frac_length, t.is_signed, t), ab.bytes.data(), 1));
            std::unique_ptr<Fixpt> bv(FixptFactory::createFixpt(record(Wb, Fb, sb, t), bb.bytes.data(), 1));
            // subtract and accumulate write into av, whose storage is ab, so the result is read
            // back from ab in place of a.
            if (subtract) av->subtract(*bv);
            else av->accumulate(*bv);
            ASSERT_EQ(text(ab.get(0)), text(want));
            ASSERT_EQ(eventsOf(*av), wantEv);
        }
    }
}

// ---- products ------------------------------------------------------------------

struct Operand {
    int W, F;
    bool s;
};
// Reads one operand's word length, fraction length and signedness, in that order.
Operand operand(Fields& in) {
    Operand o;
    o.W = static_cast<int>(in.i());
    o.F = static_cast<int>(in.i());
    o.s = in.i() != 0;
    return o;
}

TEST(FixptTables, Products) {
    for (const Row& row : rowsOf("mul")) {
        Fields in{row.in}, out{row.out};
        // Row layout is: operand a, operand b, product type, the two values, the expected product,
        // events.
        Operand a = operand(in), b = operand(in);
        fxp_type p = in.type();
        Exact x = in.x(), y = in.x();
        Exact want = out.x();
        unsigned wantEv = static_cast<unsigned>(out.i());
        SCOPED_TRACE(row.line);
        // Product word length 0 means the exact product. fxp_mul and the wide mul take a sized
        // type, so such rows are checked only through Fixpt values.
        bool full = p.word_length == 0;
        if (!full) {
            if (narrow(p) && a.W <= 64 && b.W <= 64) {
                unsigned ev = 0, evc = 0;
                int64_t bits = fxp_mul(x.low128(), a.F, y.low128(), b.F, &p, &ev);
                ASSERT_EQ(text(ofBits(bits, p)), text(want));
                ASSERT_EQ(ev, wantEv);
                ASSERT_EQ(c99_fxp_mul(x.low128(), a.F, y.low128(), b.F, &p, &evc), bits);
                ASSERT_EQ(evc, ev);
            }
            unsigned evw = 0;
            ASSERT_EQ(text(host::fxp::mul(x, a.F, y, b.F, host::fxp::typeOf(p), &evw)), text(want));
            ASSERT_EQ(evw, wantEv);
        }
        // The owner's product temporary; product word length 0 keeps the
        // exact product.
        Buffer xb(a.W, a.s, 1), yb(b.W, b.s, 1);
        xb.put(0, x);
        yb.put(0, y);
        // x's record carries the product lengths, so x's product temporary is typed by them; y's
        // record leaves them 0.
        std::unique_ptr<Fixpt> xv(FixptFactory::createFixpt(record(a.W, a.F, a.s, p, p.word_length, p.frac_length),
                                                            static_cast<const void*>(xb.bytes.data()), 1));
        std::unique_ptr<Fixpt> yv(FixptFactory::createFixpt(record(b.W, b.F, b.s, p), static_cast<const void*>(yb.bytes.data()), 1));
        Fixpt& t = xv->multiplier(false);
        t.multiply(*xv, *yv);
        ASSERT_EQ(text(exactOf(t, 0)), text(want));
        ASSERT_EQ(eventsOf(t), wantEv);
        // Running the same product again must give the same value, showing that the temporary
        // keeps no state from the earlier write; events are not checked a second time.
        t.multiply(*xv, *yv);  // the temporary is reused
        ASSERT_EQ(text(exactOf(t, 0)), text(want));
    }
}

TEST(FixptTables, ComplexProducts) {
    for (const Row& row : rowsOf("cmul")) {
        Fields in{row.in}, out{row.out};
        Operand a = operand(in), b = operand(in);
        // Two types follow the operands: the product type, then the accumulator type that the real
        // and imaginary results are written in.
        fxp_type p = in.type(), acc = in.type();
        Exact xr = in.x(), xi = in.x(), yr = in.x(), yi = in.x();
        Exact wantRe = out.x(), wantIm = out.x();
        unsigned wantEv = static_cast<unsigned>(out.i());
        SCOPED_TRACE(row.line);
        if (narrow(p) && narrow(acc) && a.W <= 64 && b.W <= 64) {
            unsigned ev = 0, evc = 0;
            int64_t re, im, cre, cim;
            fxp_cmul(xr.low128(), xi.low128(), a.F, yr.low128(), yi.low128(), b.F, &p, &acc, &re, &im, &ev);
            c99_fxp_cmul(xr.low128(), xi.low128(), a.F, yr.low128(), yi.low128(), b.F, &p, &acc, &cre, &cim, &evc);
            // Results are read as bits of acc, not of p, because each part is a sum of two
            // products.
            ASSERT_EQ(text(ofBits(re, acc)), text(wantRe));
            ASSERT_EQ(text(ofBits(im, acc)), text(wantIm));
            ASSERT_EQ(ev, wantEv);
            ASSERT_EQ(cre, re);
            ASSERT_EQ(cim, im);
            ASSERT_EQ(evc, ev);
        }
        unsigned evw = 0;
        Exact re, im;
        host::fxp::cmul(xr, xi, a.F, yr, yi, b.F, host::fxp::typeOf(p), host::fxp::typeOf(acc), &re, &im, &evw);
        ASSERT_EQ(text(re), text(wantRe));
        ASSERT_EQ(text(im), text(wantIm));
        ASSERT_EQ(evw, wantEv);
        Buffer xb(a.W, a.s, 2), yb(b.W, b.s, 2);
        xb.put(0, xr);
        xb.put(1, xi);
        yb.put(0, yr);
        yb.put(1, yi);
        // Complex records with both product and accumulator lengths on the owner. The complex
        // temporary must then take the accumulator lengths, which the role name check confirms.
        std::unique_ptr<Fixpt> xv(FixptFactory::createFixpt(
            record(a.W, a.F, a.s, p, p.word_length, p.frac_length, acc.word_length, acc.frac_length, true),
            xb.bytes.data(), 1));
        std::unique_ptr<Fixpt> yv(FixptFactory::createFixpt(record(b.W, b.F, b.s, p, 0, 0, 0, 0, true), yb.bytes.data(), 1));
        Fixpt& t = xv->multiplier(true);
        t.multiply(*xv, *yv);
        ASSERT_EQ(text(exactOf(t, 0)), text(wantRe));
        ASSERT_EQ(text(exactOf(t, 1)), text(wantIm));
        ASSERT_EQ(eventsOf(t), wantEv);
        ASSERT_EQ(t.getRoleName(), "accumulator") << "complex by complex is typed by the accumulator lengths";
    }
}

// Multiply-accumulate runs through values, as a block kernel makes them:
// select, owner's product, accumulate; the logs count per write.
TEST(FixptTables, MultiplyAccumulateRuns) {
    for (const Row& row : rowsOf("mac")) {
        Fields in{row.in}, out{row.out};
        // Row layout is: x operand, coefficient operand, product type, accumulator type, count n,
        // then n interleaved pairs (x_k, c_k), expected sum, and then accumulator wraps,
        // accumulator saturations, product wraps, product saturations.
        Operand xo = operand(in), co = operand(in);
        fxp_type p = in.type(), acc = in.type();
        int n = static_cast<int>(in.i());
        Buffer xb(xo.W, xo.s, n), cb(co.W, co.s, n);
        for (int k = 0; k < n; ++k) {
            xb.put(k, in.x());
            cb.put(k, in.x());
        }
        Exact want = out.x();
        long long accWraps = out.i(), accSats = out.i(), prodWraps = out.i(), prodSats = out.i();
        SCOPED_TRACE(row.line);
        std::unique_ptr<Fixpt> x(FixptFactory::createFixpt(record(xo.W, xo.F, xo.s, p, p.word_length, p.frac_length),
                                                           xb.bytes.data(), n));
        std::unique_ptr<Fixpt> c(FixptFactory::createFixpt(record(co.W, co.F, co.s, p, p.word_length, p.frac_length),
                                                           cb.bytes.data(), n));
        // The accumulator is a signed value of the acc type with storage of its own, starting at
        // zero, so the final value is the sum of all n products.
        std::unique_ptr<Fixpt> a(FixptFactory::createFixpt(record(acc.word_length, acc.frac_length, true, acc), 1, 0));
        // The coefficients own the product only when x is unsigned and they are signed; in every
        // other case x does. The assertion below checks that formProduct picks the same temporary.
        Fixpt* owner = (!xo.s && co.s) ? c.get() : x.get();  // a signed operand owns the product
        for (int k = 0; k < n; ++k) {
            x->select(k);
            c->select(k);
            Fixpt& t = KRNDSPFixpt::formProduct(*x, *c);
            ASSERT_EQ(&t, &owner->multiplier(false));
            // The accumulator holds one element, so element 0 is selected before each accumulate.
            a->select(0);
            a->accumulate(t);
        }
        ASSERT_EQ(text(exactOf(*a, 0)), text(want));
        const fxpLogStruct& L = a->getBlockProperties()->getLogStruct();
        EXPECT_EQ(L.counts[FXP_LOG_WRAPS], accWraps);
        EXPECT_EQ(L.counts[FXP_LOG_SATURATIONS], accSats);
        // One write per accumulate, so exactly n, whatever wrapped or saturated.
        EXPECT_EQ(L.counts[FXP_LOG_WRITES], static_cast<uint32_t>(n));
        const fxpLogStruct& P = owner->multiplier(false).getBlockProperties()->getLogStruct();
        EXPECT_EQ(P.counts[FXP_LOG_WRAPS], prodWraps);
        EXPECT_EQ(P.counts[FXP_LOG_SATURATIONS], prodSats);
        // The product temporary is written once per term, so its write count is also n.
        EXPECT_EQ(P.counts[FXP_LOG_WRITES], static_cast<uint32_t>(n));
    }
}

}  // namespace
