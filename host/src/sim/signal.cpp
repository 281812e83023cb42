// Signal literals: frames of block signals written in the array notation,
// fixed(SIGNED, WL, FL, STORED) for fixed point, and {f1, f2, ...} for one
// frame per hit.
#include <cctype>
#include <climits>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "block.h"

namespace host {
namespace sim {

namespace {

typedef __int128 i128;

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument(why); }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits the text between an opening bracket at `open` and its partner,
// which must end the text, at the commas of the outer level.
std::vector<std::string> splitArgs(const std::string& s, size_t open, char close) {
    std::vector<std::string> parts;
    int depth = 0;
    bool quoted = false;
    size_t start = open + 1;
    for (size_t k = open + 1; k < s.size(); ++k) {
        char c = s[k];
        if (quoted) {
            if (c == '\'') quoted = false;
            continue;
        }
        if (c == '\'') quoted = true;
        else if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        else if (depth == 0 && c == ',') {
            parts.push_back(trim(s.substr(start, k - start)));
            start = k + 1;
        } else if (depth == 0 && c == close) {
            if (trim(s.substr(k + 1)) != "") fail("unexpected '" + trim(s.substr(k + 1)).substr(0, 10) + "' after '" + close + "'");
            std::string last = trim(s.substr(start, k - start));
            if (!last.empty() || !parts.empty()) parts.push_back(last);
            return parts;
        }
    }
    fail(std::string("unterminated '") + s[open] + "'");
}

// A scalar integer argument of fixed(...).
long long integerArg(const std::string& text, const char* what) {
    Array a = parseLiteral(text);
    if (!(vxIsNumeric(a.get()) || vxIsLogical(a.get())) || vxIsComplex(a.get()) || vxGetNumberOfElements(a.get()) != 1)
        fail(std::string("fixed(): ") + what + " must be a real scalar");
    double v = host::detail::readAsDouble(a.get(), a->pr, 0);
    if (!std::isfinite(v) || v != std::floor(v)) fail(std::string("fixed(): ") + what + " must be a whole number");
    // Beyond every range checked below, and within long long.
    return static_cast<long long>(std::fmax(-1e15, std::fmin(v, 1e15)));
}

// The fraction lengths a fixed-point signal literal takes.
const long long kMaxSignalFracLength = 1000000;

// Element i of a stored-integer array, exactly.
i128 storedElement(const vxArray* a, const void* data, size_t i) {
    switch (vxGetClassID(a)) {
        case vxINT64_CLASS: return static_cast<const int64_t*>(data)[i];
        case vxUINT64_CLASS: return static_cast<const uint64_t*>(data)[i];
        default: {
            double v = host::detail::readAsDouble(a, data, i);
            if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) >= 9.2e18)
                fail("fixed(): STORED must hold whole numbers");
            return static_cast<i128>(v);
        }
    }
}

void putStored(uint8_t* dst, int size, i128 v) { std::memcpy(dst, &v, static_cast<size_t>(size)); }

i128 getStored(const uint8_t* src, int size, bool isSigned) {
    i128 v = 0;
    std::memcpy(&v, src, static_cast<size_t>(size));
    if (isSigned && size < 16) {
        const int shift = 128 - 8 * size;
        v = static_cast<i128>(static_cast<unsigned __int128>(v) << shift) >> shift;
    }
    return v;
}

std::string text128(i128 v) {
    if (v == 0) return "0";
    bool neg = v < 0;
    unsigned __int128 u = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    std::string s;
    while (u) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return neg ? "-" + s : s;
}

// One fixed-point frame of type t from an array of stored integers.
Signal fixedFromStored(const TypeSpec& t, const vxArray* stored) {
    if (!vxIsNumeric(stored) && !vxIsLogical(stored)) fail("fixed(): STORED must be numeric");
    Signal s;
    s.type = t;
    s.complex = vxIsComplex(stored);
    for (size_t k = 0; k < stored->ndim; ++k) {
        if (stored->dims[k] > static_cast<size_t>(INT_MAX)) fail("fixed(): STORED is too large");
        s.dims.push_back(static_cast<int>(stored->dims[k]));
    }
    const int size = typeSize(s.type);
    const size_t n = vxGetNumberOfElements(stored);
    const int parts = s.complex ? 2 : 1;
    // The range of the word, formed without signed overflow: the largest
    // magnitude 2^(WL - 1) - 1 (signed) or 2^WL - 1 (unsigned), held at the
    // largest i128 for a 128-bit unsigned word, whose stored values never
    // pass it here (they come from at most 64-bit classes).
    const int magnitudeBits = t.isSigned ? t.wordLength - 1 : t.wordLength;
    const unsigned __int128 top = magnitudeBits >= 127 ? ~static_cast<unsigned __int128>(0) >> 1
                                                       : (static_cast<unsigned __int128>(1) << magnitudeBits) - 1;
    const i128 hi = static_cast<i128>(top);
    const i128 lo = t.isSigned ? -hi - 1 : 0;
    s.bytes.assign(n * static_cast<size_t>(parts * size), 0);
    for (size_t i = 0; i < n; ++i)
        for (int part = 0; part < parts; ++part) {
            i128 v = storedElement(stored, part ? stored->pi : stored->pr, i);
            if (v < lo || v > hi) fail("fixed(): STORED value " + text128(v) + " does not fit the word length");
            putStored(s.bytes.data() + (i * static_cast<size_t>(parts) + static_cast<size_t>(part)) * static_cast<size_t>(size),
                      size, v);
        }
    return s;
}

// The frames a parsed value gives: one per element of a cell (frames(L, n)
// makes one) where cells are allowed, else the value itself. Each element is
// released once converted, so a long signal is not held twice over.
template <typename Convert>
std::vector<Signal> framesOf(Array value, bool cellAllowed, Convert convert) {
    if (!vxIsCell(value.get()) || !cellAllowed) return {convert(value.get())};
    const size_t n = vxGetNumberOfElements(value.get());
    if (n == 0) fail("a cell of frames needs at least one frame");
    std::vector<Signal> frames;
    for (size_t k = 0; k < n; ++k) {
        const vxArray* e = vxGetCell(value.get(), k);
        if (!e) fail("an empty frame in the cell");
        frames.push_back(convert(e));
        vxSetCell(value.get(), k, nullptr);
    }
    return frames;
}

// fixed(SIGNED, WL, FL, STORED): one frame, or one per frame of a cell STORED.
std::vector<Signal> fixedFrames(const std::string& text, bool cellAllowed) {
    size_t open = text.find('(');
    std::vector<std::string> args = splitArgs(text, open, ')');
    if (args.size() != 4) fail("fixed() takes SIGNED, WL, FL and STORED");
    const long long isSigned = integerArg(args[0], "SIGNED");
    const long long wl = integerArg(args[1], "WL");
    const long long fl = integerArg(args[2], "FL");
    if (isSigned != 0 && isSigned != 1) fail("fixed(): SIGNED must be 0 or 1");
    if (wl < (isSigned ? 2 : 1) || wl > 128) fail("fixed(): WL must be from 1 (2 signed) to 128");
    if (fl < -kMaxSignalFracLength || fl > kMaxSignalFracLength)
        fail("fixed(): FL must be from -" + std::to_string(kMaxSignalFracLength) + " to " +
             std::to_string(kMaxSignalFracLength));
    const TypeSpec t = TypeSpec::fixedPoint(isSigned != 0, static_cast<int>(wl), static_cast<int>(fl));
    return framesOf(parseLiteral(args[3]), cellAllowed, [&](const vxArray* stored) { return fixedFromStored(t, stored); });
}

bool startsWithCall(const std::string& s, const char* name) {
    size_t n = std::strlen(name);
    if (s.compare(0, n, name) != 0) return false;
    size_t k = n;
    while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
    return k < s.size() && s[k] == '(';
}

// The frames of one literal. Where cells are allowed (a whole input, not a
// frame of {f1, f2, ...}), a cell value such as frames(L, n) or a cell read
// from a file gives one frame per element.
std::vector<Signal> literalFrames(const std::string& raw, bool cellAllowed) {
    std::string text = trim(raw);
    if (startsWithCall(text, "fixed")) return fixedFrames(text, cellAllowed);
    return framesOf(parseLiteral(text), cellAllowed, [](const vxArray* a) { return signalFromArray(a); });
}

// The integers of a fixed-point part in the array notation.
std::string integerMatrix(const std::vector<i128>& v, const std::vector<int>& dims) {
    auto list = [&](size_t from, size_t step, size_t count) {
        std::string s;
        for (size_t k = 0; k < count; ++k) s += (k ? " " : "") + text128(v[from + k * step]);
        return s;
    };
    if (dims.size() == 2 && dims[0] == 1 && dims[1] == 1) return text128(v[0]);
    if (dims.size() == 2 && dims[0] * dims[1] > 0) {
        std::string s = "[";
        for (int r = 0; r < dims[0]; ++r)
            s += (r ? "; " : "") + list(static_cast<size_t>(r), static_cast<size_t>(dims[0]), static_cast<size_t>(dims[1]));
        return s + "]";
    }
    if (dims.size() == 2 && dims[0] == 0 && dims[1] == 0) return "[]";
    std::string shape = "[";
    for (size_t k = 0; k < dims.size(); ++k) shape += (k ? " " : "") + std::to_string(dims[k]);
    return "reshape([" + list(0, 1, v.size()) + "], " + shape + "])";
}

}  // namespace

Signal signalFromArray(const vxArray* a) {
    static const struct {
        vxClassID cls;
        int id;
    } kClasses[] = {{vxDOUBLE_CLASS, 0}, {vxSINGLE_CLASS, 1}, {vxINT8_CLASS, 2},  {vxUINT8_CLASS, 3},
                    {vxINT16_CLASS, 4},  {vxUINT16_CLASS, 5}, {vxINT32_CLASS, 6}, {vxUINT32_CLASS, 7},
                    {vxLOGICAL_CLASS, 8}};
    int id = -1;
    for (const auto& c : kClasses)
        if (c.cls == vxGetClassID(a)) id = c.id;
    if (id < 0) fail(std::string("class ") + vxGetClassName(a) + " has no block data type");
    if (vxIsSparse(a)) fail("sparse values have no block data type");
    Signal s;
    s.type = TypeSpec::builtIn(id);
    s.complex = vxIsComplex(a);
    for (size_t k = 0; k < a->ndim; ++k) {
        if (a->dims[k] > static_cast<size_t>(INT_MAX)) fail("the value is too large");
        s.dims.push_back(static_cast<int>(a->dims[k]));
    }
    const size_t n = vxGetNumberOfElements(a), size = vxGetElementSize(a);
    s.bytes.resize(n * size * (s.complex ? 2 : 1));
    if (!s.complex) {
        if (n) std::memcpy(s.bytes.data(), a->pr, n * size);
        return s;
    }
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(s.bytes.data() + 2 * i * size, static_cast<const uint8_t*>(a->pr) + i * size, size);
        std::memcpy(s.bytes.data() + (2 * i + 1) * size, static_cast<const uint8_t*>(a->pi) + i * size, size);
    }
    return s;
}

std::vector<Signal> parseSignalLiteral(const std::string& raw) {
    std::string text = trim(host::detail::expandFileReferences(raw));
    if (text.empty()) fail("empty input");
    if (text[0] != '{') return literalFrames(text, true);
    std::vector<std::string> parts = splitArgs(text, 0, '}');
    if (parts.empty()) fail("a cell of frames needs at least one frame");
    std::vector<Signal> frames;
    for (const std::string& p : parts) {
        if (p.empty()) fail("an empty frame in the cell");
        frames.push_back(std::move(literalFrames(p, false)[0]));
    }
    return frames;
}

std::string formatSignal(const Signal& s) {
    const size_t n = s.elementCount();
    const int parts = s.complex ? 2 : 1;
    const int size = typeSize(s.type);
    if (s.bytes.size() < n * static_cast<size_t>(parts * size)) return "<short signal>";
    std::vector<int> dims = s.dims;
    if (dims.empty()) dims = {0, 0};
    if (dims.size() == 1) dims.push_back(1);
    if (s.type.fixed) {
        std::vector<i128> re(n), im(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = s.bytes.data() + i * static_cast<size_t>(parts * size);
            re[i] = getStored(e, size, s.type.isSigned);
            if (s.complex) im[i] = getStored(e + size, size, s.type.isSigned);
        }
        std::string stored = s.complex ? "complex(" + integerMatrix(re, dims) + ", " + integerMatrix(im, dims) + ")"
                                       : integerMatrix(re, dims);
        // Doubles hold integers exactly up to 2^53; beyond, a 64-bit class
        // keeps the literal exact.
        i128 lo = 0, hi = 0;
        for (size_t i = 0; i < n; ++i)
            for (i128 v : {re[i], im[i]}) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const i128 exact = i128(1) << 53;
        if (lo < -exact || hi > exact)
            stored = (lo >= INT64_MIN && hi <= INT64_MAX ? "int64(" : "uint64(") + stored + ")";
        return "fixed(" + std::to_string(s.type.isSigned ? 1 : 0) + ", " + std::to_string(s.type.wordLength) + ", " +
               std::to_string(s.type.fracLength) + ", " + stored + ")";
    }
    static const vxClassID kClass[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,  vxUINT8_CLASS,  vxINT16_CLASS,
                                       vxUINT16_CLASS, vxINT32_CLASS,  vxUINT32_CLASS, vxLOGICAL_CLASS};
    if (s.type.builtin < 0 || s.type.builtin > 8) return "<unknown type>";
    std::vector<size_t> d(dims.begin(), dims.end());
    const vxClassID cls = kClass[s.type.builtin];
    Array a(cls == vxLOGICAL_CLASS ? vxCreateLogicalArray(d.size(), d.data())
                                   : vxCreateNumericArray(d.size(), d.data(), cls, s.complex ? vxCOMPLEX : vxREAL));
    const size_t es = static_cast<size_t>(size);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = s.bytes.data() + i * es * static_cast<size_t>(parts);
        std::memcpy(static_cast<uint8_t*>(a->pr) + i * es, e, es);
        if (s.complex) std::memcpy(static_cast<uint8_t*>(a->pi) + i * es, e + es, es);
    }
    return formatLiteral(a.get());
}

}  // namespace sim
}  // namespace host
