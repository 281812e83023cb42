// NumPy .npy files: the header's dictionary, the reader (bounded header,
// every size checked against the file and the call memory limit, products
// checked for overflow) and the writers.
#include "npy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "internal.h"
#include "xtn_api.h"

namespace host {
namespace npy {

namespace {

// The reader compares a file's first six bytes against these, and headerFor writes them at the
// start of every header it builds.
const char kMagic[6] = {'\x93', 'N', 'U', 'M', 'P', 'Y'};
constexpr size_t kAlign = 64;        // header + prefix lengths are multiples of this
// The space in the header is sized against the digits of the growing dimension. A dimension of 0
// is one digit, so it gets 20 spaces and can later be rewritten with up to 21 digits without
// moving the data.
constexpr size_t kGrowthDigits = 21; // room kept in a header for the growing dimension
// Reads and writes go through buffers of at most this many bytes (1048576), so a large array never
// needs a second full-size copy.
constexpr size_t kChunkBytes = size_t(1) << 20;
// value() refuses to go deeper than this, so a header of many nested brackets cannot recurse
// without bound.
constexpr int kMaxDepth = 16;

// ---- The header: a Python dictionary literal ------------------------------------------------

struct PyValue {
    // The default kind None is also what a parsed `None` yields, so value() needs no extra step
    // for it.
    enum Kind { Str, Int, Bool, None, Tuple, List, Dict } kind = None;
    std::string str;
    bool negative = false;
    size_t number = 0;  // magnitude of an Int
    // This is set once the digits exceed size_t, and number then stops growing. Callers must check
    // it before trusting number.
    bool tooLarge = false;
    bool flag = false;
    std::vector<PyValue> items;  // Tuple, List; Dict: key, value, key, value, ...
};

class HeaderParser {
public:
    // Only references to the text and name are kept, so both must outlive the parser; readFrom
    // uses it as a temporary within one expression.
    HeaderParser(const std::string& text, const std::string& name) : s_(text), name_(name) {}

    // Parses exactly one value and then allows only whitespace to follow, so "{...} x" is refused.
    PyValue whole() {
        PyValue v = value(0);
        skipSpace();
        if (pos_ != s_.size()) bad("text after the dictionary");
        return v;
    }

private:
    const std::string& s_;
    const std::string& name_;
    size_t pos_ = 0;

    [[noreturn]] void bad(const std::string& why) const {
        throw std::invalid_argument(name_ + ": not a .npy header (" + why + ")");
    }
    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    // Skips whitespace first, so separators such as ':' and ',' may have spaces before them.
    bool take(char c) {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Does not skip whitespace, because value() has already done so. A name followed by a letter,
    // digit or '_' is not a match, so "Truex" is not read as True and ends in bad().
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        const size_t e = pos_ + n;
        if (e < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[e])) || s_[e] == '_')) return false;
        pos_ = e;
        return true;
    }

    // Items up to `close`, separated by commas, a trailing comma allowed.
    // Dictionaries take key: value pairs. Returns whether a comma followed
    // the last item.
    bool sequence(PyValue& v, char close, bool pairs, int depth) {
        // The returned comma flag tells "(3,)" (one item, true) from "(3)" (one item, false). An
        // empty "()" returns false with no items and stays an empty tuple.
        bool comma = false;
        for (;;) {
            if (take(close)) return comma;
            v.items.push_back(value(depth + 1));
            if (pairs) {
                if (!take(':')) bad("expected ':'");
                v.items.push_back(value(depth + 1));
            }
            comma = take(',');
            // Without a comma after an item, the next thing must be the closing bracket, so "(1
            // 2)" is refused.
            if (!comma) {
                if (take(close)) return false;
                bad(std::string("expected ',' or '") + close + "'");
            }
        }
    }

    PyValue value(int depth) {
        // The depth grows by one for each container level, because sequence() calls value(depth +
        // 1) for every item.
        if (depth > kMaxDepth) bad("nested too deeply");
        skipSpace();
        if (pos_ >= s_.size()) bad("it ends early");
        PyValue v;
        const char c = s_[pos_];
        if (c == '{' || c == '(' || c == '[') {
            ++pos_;
            v.kind = c == '{' ? PyValue::Dict : c == '(' ? PyValue::Tuple : PyValue::List;
            // Only '{' parses key: value pairs. Its items alternate key, value, which readFrom
            // walks two at a time.
            const bool comma = sequence(v, c == '{' ? '}' : c == '(' ? ')' : ']', c == '{', depth);
            // (x) without a comma is x itself, not a tuple.
            if (v.kind == PyValue::Tuple && v.items.size() == 1 && !comma) {
                // "(5)" therefore yields the Int 5 and not a tuple, so a 'shape' written that way
                // is refused later as "not a tuple".
                PyValue inner = std::move(v.items[0]);
                return inner;
            }
            return v;
        }
        // The closing quote must match the opening one. Newlines and backslashes are refused, so
        // the text is taken byte for byte with no unescaping.
        if (c == '\'' || c == '"') {
            ++pos_;
            v.kind = PyValue::Str;
            for (;;) {
                if (pos_ >= s_.size() || s_[pos_] == '\n') bad("unterminated text");
                const char d = s_[pos_++];
                if (d == c) break;
                if (d == '\\') bad("escapes in text");
                v.str.push_back(d);
            }
            return v;
        }
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = PyValue::Int;
            // The sign is recorded apart from the magnitude. readFrom accepts a minus only on 0,
            // so "-0" reads as a size of 0.
            if (c == '-' || c == '+') {
                v.negative = c == '-';
                ++pos_;
            }
            size_t digits = 0;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
                const size_t d = static_cast<size_t>(s_[pos_++] - '0');
                // number * 10 + d fits exactly when number <= (max - d) / 10, so this test is done
                // before the multiplication ever overflows.
                if (v.number > (std::numeric_limits<size_t>::max() - d) / 10) v.tooLarge = true;
                else v.number = v.number * 10 + d;
                ++digits;
            }
            if (digits == 0) bad("malformed number");
            if (pos_ < s_.size() && (s_[pos_] == 'L' || s_[pos_] == 'l')) ++pos_;  // older writers' long integers
            // Digits followed by '.', a letter or a digit are refused, so "3.5", "3e2" and "0x10"
            // are not read as integers.
            if (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
                bad("malformed number");
            return v;
        }
        if (word("True")) {
            v.kind = PyValue::Bool;
            v.flag = true;
            return v;
        }
        if (word("False")) {
            v.kind = PyValue::Bool;
            return v;
        }
        if (word("None")) return v;
        // bad() never returns, so falling off the end of value() cannot happen.
        bad(std::string("unexpected '") + c + "'");
    }
};

// ---- The element type --------------------------------------------------------------------------

struct ClassOf {
    char kind;
    // This is the byte count of a whole element. For complex entries it covers both parts, so 'c'
    // 16 is two 8-byte doubles.
    size_t size;
    vxClassID cls;
    bool complex;
};
// Each (kind, size) pair and each (class, complex) pair appears once. That lets the same table map
// a file's dtype to a class when reading and a class back to a dtype when writing.
const ClassOf kClasses[] = {
    {'f', 8, vxDOUBLE_CLASS, false}, {'f', 4, vxSINGLE_CLASS, false}, {'c', 16, vxDOUBLE_CLASS, true},
    {'c', 8, vxSINGLE_CLASS, true},  {'b', 1, vxLOGICAL_CLASS, false}, {'i', 1, vxINT8_CLASS, false},
    {'u', 1, vxUINT8_CLASS, false},  {'i', 2, vxINT16_CLASS, false},  {'u', 2, vxUINT16_CLASS, false},
    {'i', 4, vxINT32_CLASS, false},  {'u', 4, vxUINT32_CLASS, false}, {'i', 8, vxINT64_CLASS, false},
    {'u', 8, vxUINT64_CLASS, false},
};

// The class of a descr text such as "<f8"; throws with the reason for the
// types the host has no class for.
ClassOf classOfDescr(const std::string& descr, const std::string& name) {
    // A local callable whose message carries both the file name and the dtype text, so every
    // refusal below names both.
    struct Refusal {
        const std::string& descr;
        const std::string& name;
        [[noreturn]] void operator()(const std::string& why) const {
            throw std::invalid_argument(name + ": " + why + " (dtype '" + descr + "')");
        }
    } refuse{descr, name};
    size_t p = 0;
    char order = '=';
    // The byte-order character is optional. Without one, order stays '=' and the text starts with
    // the kind.
    if (!descr.empty() && std::strchr("<>|=", descr[0])) order = descr[p++];
    if (p >= descr.size()) refuse("an unknown dtype");
    const char kind = descr[p++];
    size_t size = 0, digits = 0;
    // Digits are capped at six so size cannot overflow. For "<f1234567" the seventh digit stays in
    // rest, and the dtype is refused as unknown.
    while (p < descr.size() && std::isdigit(static_cast<unsigned char>(descr[p])) && digits < 6) {
        size = size * 10 + static_cast<size_t>(descr[p++] - '0');
        ++digits;
    }
    const std::string rest = descr.substr(p);
    // These kinds are checked before rest and digits, so "<U10" gets the text-array message rather
    // than "unknown".
    if (kind == 'O') refuse("object arrays hold pickled Python objects and are not read");
    if (kind == 'U' || kind == 'S' || kind == 'a') refuse("text arrays are not read");
    if (kind == 'V') refuse("structured and void dtypes are not read");
    if (kind == 'M' || kind == 'm') refuse("datetime and timedelta arrays are not read");
    if (!rest.empty() || digits == 0) refuse("an unknown dtype");
    if (kind == 'f' && size == 2) refuse("float16 has no class here; convert it with astype('<f4')");
    if ((kind == 'f' && size > 8) || (kind == 'c' && size > 16)) refuse("extended precision has no class here");
    for (const ClassOf& c : kClasses)
        if (c.kind == kind && c.size == size) {
            // Single-byte types are accepted with any order mark, since one byte has no byte
            // order; ">u1" reads like "|u1".
            if (order == '>' && size > 1)
                refuse("big-endian data is not read; convert it with astype('<" + std::string(1, kind) +
                       std::to_string(size) + "')");
            return c;
        }
    refuse("an unknown dtype");
}

// ---- Walking an array in C order -----------------------------------------------------------

// Visits the elements of an array of the given dimensions in C order
// (the last index fastest) and gives each one's column-major index.
class RowMajorWalk {
public:
    // stride_[k] is the column-major stride, the product of the dimensions before k. For dims {2,
    // 3} the strides are {1, 2}.
    explicit RowMajorWalk(const std::vector<size_t>& dims) : dims_(dims), idx_(dims.size(), 0), stride_(dims.size()) {
        size_t s = 1;
        for (size_t k = 0; k < dims.size(); ++k) {
            stride_[k] = s;
            s *= dims[k];
        }
    }
    size_t index() const { return at_; }
    // Steps the last index first. For dims {2, 3} index() gives 0, 2, 4, 1, 3, 5: each C-order
    // position's place in column-major storage.
    void next() {
        for (size_t k = dims_.size(); k-- > 0;) {
            at_ += stride_[k];
            if (++idx_[k] < dims_[k]) return;
            at_ -= dims_[k] * stride_[k];
            idx_[k] = 0;
        }
    }

private:
    std::vector<size_t> dims_, idx_, stride_;
    size_t at_ = 0;
};

// Copies n file elements (each `parts` parts of S bytes) to their places in
// re (and im): consecutive places, or those a walk gives.
template <size_t S>
void scatter(const uint8_t* in, size_t n, int parts, size_t first, RowMajorWalk* walk, uint8_t* re, uint8_t* im) {
    // With no walk the places are first, first + 1, and so on. With a walk, its position carries
    // over between calls, so one walk spans all chunks.
    for (size_t k = 0; k < n; ++k) {
        const size_t at = walk ? walk->index() : first + k;
        std::memcpy(re + at * S, in, S);
        // File elements hold real then imaginary parts side by side. The host keeps them in
        // separate re and im buffers at the same place.
        if (parts == 2) std::memcpy(im + at * S, in + S, S);
        in += parts * S;
        if (walk) walk->next();
    }
}

// ---- Byte sources ----------------------------------------------------------------------------

class Source {
public:
    virtual ~Source() = default;
    size_t size() const { return size_; }
    size_t left() const { return size_ - pos_; }
    // Every read is checked against the declared size before fetch runs, so a subclass is never
    // asked for bytes past the end.
    void get(void* dst, size_t n) {
        if (n > left()) throw std::invalid_argument(name_ + ": the file ends early");
        fetch(dst, n);
        pos_ += n;
    }

protected:
    Source(size_t size, const std::string& name) : name_(name), size_(size) {}
    virtual void fetch(void* dst, size_t n) = 0;
    std::string name_;

private:
    size_t size_;
    size_t pos_ = 0;
};

class MemorySource : public Source {
public:
    MemorySource(const uint8_t* p, size_t n, const std::string& name) : Source(n, name), p_(p) {}

private:
    void fetch(void* dst, size_t n) override {
        // The copy is skipped for zero bytes, and p_ still advances by n.
        if (n) std::memcpy(dst, p_, n);
        p_ += n;
    }
    const uint8_t* p_;
};

class FileSource : public Source {
public:
    FileSource(std::FILE* f, size_t n, const std::string& name) : Source(n, name), f_(f) {}

private:
    void fetch(void* dst, size_t n) override {
        // A short read, for example from a file that shrank after its size was taken, is reported
        // rather than returning partial data.
        if (std::fread(dst, 1, n, f_) != n) throw std::invalid_argument(name_ + ": cannot read the file");
    }
    std::FILE* f_;
};

uint32_t littleEndian(const uint8_t* b, int n) {
    uint32_t v = 0;
    // Builds the value from the last byte down. For the two bytes 0x76 0x00 it gives 0x0076 = 118.
    for (int k = n; k-- > 0;) v = v << 8 | b[k];
    return v;
}

// A shape as a Python tuple, as numpy writes it.
std::string shapeText(const std::vector<size_t>& shape) {
    // Gives "(3,)" for one dimension, "()" for none, and "(2, 3)" otherwise, the same spelling the
    // header parser reads back.
    std::string s = "(";
    for (size_t k = 0; k < shape.size(); ++k) s += (k ? ", " : "") + std::to_string(shape[k]);
    return s + (shape.size() == 1 ? ",)" : ")");
}

// The shape of the header as host dimensions.
std::vector<size_t> hostDims(const std::vector<size_t>& shape) {
    // A 0-d array becomes 1x1 and a 1-D array of n becomes an n-by-1 column; two or more
    // dimensions are kept.
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {shape[0], 1};
    return shape;
}

Array readFrom(Source& src, const std::string& name) {
    auto bad = [&](const std::string& why) { throw std::invalid_argument(name + ": " + why); };
    // Twelve bytes hold the 8-byte magic and version plus the longest (4-byte) header length.
    uint8_t prefix[12];
    // Ten bytes is the smallest prefix, version 1's magic, version and 2-byte length.
    if (src.size() < 10) bad("not a .npy file");
    src.get(prefix, 8);
    if (std::memcmp(prefix, kMagic, 6) != 0) bad("not a .npy file");
    const int major = prefix[6], minor = prefix[7];
    if (major < 1 || major > 3 || minor != 0)
        bad("format version " + std::to_string(major) + "." + std::to_string(minor) + " is not read");
    // Version 1 stores the header length in 2 bytes; versions 2 and 3 store it in 4.
    const int lengthBytes = major == 1 ? 2 : 4;
    src.get(prefix + 8, static_cast<size_t>(lengthBytes));
    const size_t headerLength = littleEndian(prefix + 8, lengthBytes);
    // The length is bounded before the string is allocated, so a 4-byte length cannot force a huge
    // allocation ahead of the file-size check in get().
    if (headerLength > kMaxHeaderBytes)
        bad("the header is " + std::to_string(headerLength) + " bytes, more than " + std::to_string(kMaxHeaderBytes));
    std::string header(headerLength, '\0');
    src.get(&header[0], headerLength);

    const PyValue d = HeaderParser(header, name).whole();
    if (d.kind != PyValue::Dict) bad("the header is not a dictionary");
    const PyValue *descr = nullptr, *fortran = nullptr, *shapeValue = nullptr;
    for (size_t k = 0; k + 1 < d.items.size(); k += 2) {
        const PyValue& key = d.items[k];
        const PyValue* v = &d.items[k + 1];
        if (key.kind != PyValue::Str) bad("a header key is not text");
        // A repeated key finds its pointer already set and falls through to the unexpected-key
        // refusal, so duplicates are rejected.
        if (key.str == "descr" && !descr) descr = v;
        else if (key.str == "fortran_order" && !fortran) fortran = v;
        else if (key.str == "shape" && !shapeValue) shapeValue = v;
        else bad("unexpected header key '" + key.str + "'");
    }
    if (!descr || !fortran || !shapeValue) bad("the header lacks 'descr', 'fortran_order' or 'shape'");
    // A list descr is how structured dtypes are written, so it gets its own message.
    if (descr->kind == PyValue::List) bad("structured dtypes are not read");
    if (descr->kind != PyValue::Str) bad("'descr' is not a dtype text");
    if (fortran->kind != PyValue::Bool) bad("'fortran_order' is not True or False");
    if (shapeValue->kind != PyValue::Tuple) bad("'shape' is not a tuple");
    if (shapeValue->items.size() > kMaxDims)
        bad("more than " + std::to_string(kMaxDims) + " dimensions");
    std::vector<size_t> shape;
    for (const PyValue& e : shapeValue->items) {
        if (e.kind != PyValue::Int || (e.negative && e.number != 0)) bad("'shape' holds something other than sizes");
        if (e.tooLarge) bad("a dimension is too large");
        shape.push_back(e.number);
    }
    const ClassOf cls = classOfDescr(descr->str, name);
    // The size check comes before the products below, which is what makes them safe to compute.
    const std::string tooBig = sizeRefusal(shape, cls.size);
    if (!tooBig.empty()) bad(tooBig);

    // The shape fits kMaxArrayBytes, so neither product overflows.
    size_t count = 1;
    // A shape holding a 0 gives count 0 and dataBytes 0.
    for (size_t x : shape) count *= x;
    const size_t dataBytes = count * cls.size;
    // Only a shortfall is refused. Bytes after the data are left unread.
    if (dataBytes > src.left())
        bad("the shape needs " + std::to_string(dataBytes) + " bytes of data; the file holds " +
            std::to_string(src.left()));
    const size_t limit = detail::callMemoryLimit();
    if (dataBytes > limit)
        bad("the array needs " + std::to_string(dataBytes) + " bytes, more than the call memory limit of " +
            std::to_string(limit) + " (CALVORA_CALL_MEMORY_LIMIT)");

    const std::vector<size_t> dims = hostDims(shape);
    Array a;
    try {
        // A host allocation failure is rethrown with the file name, like the other refusals.
        a.reset(vxCreateUninitNumericArray(dims.size(), dims.data(), cls.cls, cls.complex ? vxCOMPLEX : vxREAL));
    } catch (const HostError& e) {
        bad(e.text());
    }
    const int parts = cls.complex ? 2 : 1;
    const size_t part = cls.size / static_cast<size_t>(parts);
    uint8_t* re = static_cast<uint8_t*>(a->pr);
    uint8_t* im = static_cast<uint8_t*>(a->pi);
    // With fewer than two dimensions the C and Fortran layouts agree, so only multi-dimensional
    // C-order data needs reordering.
    const bool cOrder = !fortran->flag && shape.size() > 1;
    if (!cOrder && parts == 1) {
        // Real data already in column-major order is read straight into the array in chunks.
        for (size_t off = 0; off < dataBytes; off += kChunkBytes)
            src.get(re + off, std::min(kChunkBytes, dataBytes - off));
    } else if (count > 0) {
        // Complex data or C-order data goes through a chunk buffer and scatter. With no elements,
        // nothing is read.
        RowMajorWalk walk(shape);
        // The buffer holds whole elements, the largest multiple of the element size within
        // kChunkBytes, or just dataBytes when smaller. Three c16 elements give 48 bytes and
        // perChunk 3.
        std::vector<uint8_t> chunk(std::min(dataBytes, kChunkBytes / cls.size * cls.size));
        const size_t perChunk = chunk.size() / cls.size;
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(perChunk, count - done);
            src.get(chunk.data(), n * cls.size);
            RowMajorWalk* w = cOrder ? &walk : nullptr;
            // Part sizes in kClasses are 1, 2, 4 or 8, the complex ones being 8 and 4, so the
            // default case handles 8.
            switch (part) {
                case 1: scatter<1>(chunk.data(), n, parts, done, w, re, im); break;
                case 2: scatter<2>(chunk.data(), n, parts, done, w, re, im); break;
                case 4: scatter<4>(chunk.data(), n, parts, done, w, re, im); break;
                default: scatter<8>(chunk.data(), n, parts, done, w, re, im); break;
            }
            done += n;
        }
    }
    // A stored logical byte may hold any value, and each is narrowed to 0 or 1.
    if (cls.cls == vxLOGICAL_CLASS)
        for (size_t k = 0; k < count; ++k) re[k] = re[k] != 0;
    return a;
}

// ---- Writing ----------------------------------------------------------------------------------

// The prefix and header of a version 1 file: the dictionary, room for the
// growing dimension (first in C order, last in Fortran order) to reach
// kGrowthDigits digits, and spaces to a multiple of kAlign, then '\n'.
// With `total` set, pads to exactly that many bytes instead.
std::string headerFor(const Dtype& dtype, bool fortranOrder, const std::vector<size_t>& shape, size_t total = 0) {
    // For '<f8', Fortran order and shape (2, 3), the dictionary is 58 characters. The last
    // dimension is one digit, so room is 20, giving 10 + 58 + 20 + 1 = 89, rounded up to 128, with
    // a header length of 118.
    std::string dict = "{'descr': '" + dtype.descr() + "', 'fortran_order': " + (fortranOrder ? "True" : "False") +
                       ", 'shape': " + shapeText(shape) + ", }";
    size_t room = 0;
    if (!shape.empty()) {
        const size_t digits = std::to_string(fortranOrder ? shape.back() : shape.front()).size();
        room = digits < kGrowthDigits ? kGrowthDigits - digits : 0;
    }
    size_t length = 10 + dict.size() + room + 1;
    length = total ? total : (length + kAlign - 1) / kAlign * kAlign;
    // A given total too small for the dictionary and its '\n', or a header longer than the 2-byte
    // length field can hold, is refused.
    if (length < 10 + dict.size() + 1 || length - 10 > 65535) throw std::runtime_error("the .npy header does not fit");
    const size_t headerLength = length - 10;
    std::string out(kMagic, 6);
    out.push_back('\x01');
    out.push_back('\x00');
    out.push_back(static_cast<char>(headerLength & 0xFF));
    out.push_back(static_cast<char>(headerLength >> 8));
    out += dict;
    // Spaces fill everything up to the final byte, which is the '\n'.
    out.append(length - out.size() - 1, ' ');
    out.push_back('\n');
    return out;
}

[[noreturn]] void cannotWrite(const std::string& path, int err) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

void putBytes(std::FILE* f, const void* p, size_t n, const std::string& path) {
    // Zero-byte writes are skipped, so empty arrays and empty appends write nothing.
    if (n && std::fwrite(p, 1, n, f) != n) cannotWrite(path, errno);
}

}  // namespace

// Multiplies the element size by each non-zero dimension and stops at the first overflow or excess
// over kMaxArrayBytes. Zeros are skipped, so (0, huge) is still refused when huge alone is too
// big. An empty result means the shape fits.
std::string sizeRefusal(const std::vector<size_t>& shape, size_t elementBytes) {
    size_t bytes = elementBytes;
    bool fits = bytes <= kMaxArrayBytes;
    for (size_t d : shape)
        if (fits && d != 0) fits = !__builtin_mul_overflow(bytes, d, &bytes) && bytes <= kMaxArrayBytes;
    if (fits) return "";
    return "the shape " + shapeText(shape) + " is too big for numpy: its dimensions other than 0 times its " +
           std::to_string(elementBytes) + "-byte elements come to more than " + std::to_string(kMaxArrayBytes) +
           " bytes";
}

std::string Dtype::descr() const {
    // One-byte types get '|' (no byte order) and others '<', so int16 gives "<i2" and logical
    // gives "|b1".
    return std::string(size == 1 ? "|" : "<") + kind + std::to_string(size);
}

Dtype dtypeOf(vxClassID cls, bool complex) {
    // The first entry matching both class and complex wins; the table has at most one.
    for (const ClassOf& c : kClasses)
        if (c.cls == cls && c.complex == complex) {
            Dtype d;
            d.kind = c.kind;
            d.size = c.size;
            return d;
        }
    throw std::invalid_argument(std::string(complex ? "this complex" : "this") + " class has no .npy dtype");
}

bool writable(const vxArray* a) {
    // Uses the same table lookup as dtypeOf, but answers instead of throwing.
    for (const ClassOf& c : kClasses)
        if (c.cls == a->classID && c.complex == vxIsComplex(a)) return true;
    return false;
}

void columnToRowMajor(const void* src, size_t elementBytes, const std::vector<size_t>& dims, void* dst) {
    // dst must hold the product of dims times elementBytes. The product is not checked here.
    size_t count = 1;
    for (size_t d : dims) count *= d;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t longDims = 0;
    // Counts dimensions longer than 1. With at most one, every element keeps its place in either
    // order.
    for (size_t d : dims) longDims += d > 1;
    if (count == 0) return;
    if (longDims <= 1) {  // the same order either way
        std::memcpy(out, in, count * elementBytes);
        return;
    }
    // For dims {2, 3}, out receives in[0], in[2], in[4], in[1], in[3], in[5], the reverse of the
    // reader's scatter.
    RowMajorWalk walk(dims);
    for (size_t k = 0; k < count; ++k, walk.next())
        std::memcpy(out + k * elementBytes, in + walk.index() * elementBytes, elementBytes);
}

Array readBytes(const uint8_t* data, size_t size, const std::string& name) {
    MemorySource src(data, size, name);
    return readFrom(src, name);
}

Array read(const std::string& path) {
    // Opened without blocking (a FIFO without a writer would wait forever)
    // and read only when it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opened without blocking so that fstat can check the file type first.
    if (fd < 0) throw std::invalid_argument("cannot read '" + path + "': " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::invalid_argument("cannot read '" + path + "': not a regular file");
    }
    // From here on the stream owns the descriptor, so only fclose (through Closer) closes it.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        throw std::invalid_argument("cannot read '" + path + "': " + std::strerror(errno));
    }
    // Closes the stream whether readFrom returns or throws.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // The size taken by fstat is the limit for every read, even if the file grows later.
    FileSource src(f, static_cast<size_t>(st.st_size), path);
    return readFrom(src, path);
}

void write(const std::string& path, const vxArray* a) {
    if (!writable(a))
        throw std::runtime_error(std::string("cannot write ") + path + ": " + (vxIsComplex(a) ? "complex " : "") +
                                 vxGetClassName(a) + " arrays have no .npy dtype");
    const Dtype dtype = dtypeOf(a->classID, vxIsComplex(a));
    const std::vector<size_t> shape(a->dims, a->dims + a->ndim);
    const std::string tooBig = sizeRefusal(shape, dtype.size);
    if (!tooBig.empty()) throw std::runtime_error("cannot write " + path + ": " + tooBig);
    // Files are always written in Fortran order, so real host data goes out as one block with no
    // reordering.
    const std::string header = headerFor(dtype, true, shape);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) cannotWrite(path, errno);
    try {
        putBytes(f, header.data(), header.size(), path);
        const size_t count = vxGetNumberOfElements(a);
        const size_t part = vxGetElementSize(a);
        if (!vxIsComplex(a)) {
            putBytes(f, a->pr, count * part, path);
        } else {
            // Complex elements are interleaved real then imaginary into the chunk. With 8-byte
            // parts, each chunk takes 65536 elements.
            std::vector<uint8_t> chunk(kChunkBytes);
            const size_t perChunk = kChunkBytes / (2 * part);
            const uint8_t* re = static_cast<const uint8_t*>(a->pr);
            const uint8_t* im = static_cast<const uint8_t*>(a->pi);
            for (size_t done = 0; done < count;) {
                const size_t n = std::min(perChunk, count - done);
                for (size_t k = 0; k < n; ++k) {
                    std::memcpy(&chunk[2 * k * part], re + (done + k) * part, part);
                    std::memcpy(&chunk[(2 * k + 1) * part], im + (done + k) * part, part);
                }
                putBytes(f, chunk.data(), 2 * n * part, path);
                done += n;
            }
        }
    } catch (...) {
        std::fclose(f);
        throw;
    }
    // Buffered data may fail to reach the file only at close, so that failure is reported too.
    if (std::fclose(f) != 0) cannotWrite(path, errno);
}

// ---- Appender ----------------------------------------------------------------------------------

Appender::Appender(const std::string& path, const Dtype& dtype, const std::vector<size_t>& inner)
    : path_(path), dtype_(dtype), inner_(inner) {
    // The array starts with 0 rows in C order, so the growing row count is the first dimension and
    // gets the header's spare room.
    std::vector<size_t> shape = {0};
    shape.insert(shape.end(), inner.begin(), inner.end());
    const std::string tooBig = sizeRefusal(shape, dtype.size);
    if (!tooBig.empty()) throw std::runtime_error("cannot write " + path + ": " + tooBig);
    // At most kMaxArrayBytes, as the shape fits; so is the size of a row
    // without its dimensions of 0, which bounds the rows numpy takes.
    rowBytes_ = dtype.size;
    // rowBytes_ becomes 0 when an inner dimension is 0, while nonzeroBytes leaves zeros out, so
    // maxRows_ stays a finite bound. For 8-byte elements and inner {3}, rowBytes_ is 24 and
    // maxRows_ is kMaxArrayBytes / 24.
    size_t nonzeroBytes = dtype.size;
    for (size_t d : inner) {
        rowBytes_ *= d;
        if (d != 0) nonzeroBytes *= d;
    }
    maxRows_ = kMaxArrayBytes / nonzeroBytes;
    // The header is built before the file is opened, so a shape too big for it is refused without
    // creating a file.
    const std::string header = headerFor(dtype, false, shape);
    headerBytes_ = header.size();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) cannotWrite(path, errno);
    try {
        putBytes(file_, header.data(), header.size(), path_);
    } catch (...) {
        std::fclose(file_);
        // Clearing file_ keeps the destructor from closing the stream a second time.
        file_ = nullptr;
        throw;
    }
}

// Errors from the final close are swallowed here, so callers wanting them must call close()
// themselves.
Appender::~Appender() {
    if (file_) {
        try {
            close();
        } catch (const std::exception&) {
        }
    }
}

void Appender::append(const void* rowMajor, size_t rows) {
    // Once close() has run, file_ is null and further appends are refused.
    if (!file_) throw std::runtime_error("cannot write " + path_ + ": the file is closed");
    // rows_ <= maxRows_ always; a total within it also bounds
    // rows * rowBytes_.
    if (rows > maxRows_ - rows_) {
        // The reason, for the total or (past the largest size) its
        // saturation, which is too big whatever the element.
        size_t total;
        // A sum that wraps is replaced by the largest size_t, which sizeRefusal refuses for any
        // element size.
        if (__builtin_add_overflow(rows_, rows, &total)) total = std::numeric_limits<size_t>::max();
        std::vector<size_t> shape = {total};
        shape.insert(shape.end(), inner_.begin(), inner_.end());
        throw std::runtime_error("cannot write " + path_ + ": " + sizeRefusal(shape, dtype_.size));
    }
    // rowMajor must hold rows * rowBytes_ bytes in C order.
    putBytes(file_, rowMajor, rows * rowBytes_, path_);
    rows_ += rows;
}

void Appender::close() {
    if (!file_) return;
    std::FILE* f = file_;
    // file_ is cleared first, so a second close() or the destructor does nothing even if this
    // close throws.
    file_ = nullptr;
    std::vector<size_t> shape = {rows_};
    shape.insert(shape.end(), inner_.begin(), inner_.end());
    try {
        // The header is rebuilt at its original length, so the data after it does not move. The
        // row count may grow to kGrowthDigits digits before it no longer fits.
        const std::string header = headerFor(dtype_, false, shape, headerBytes_);
        // Buffered rows are flushed before seeking back, and the new header then overwrites the
        // old one in place.
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) cannotWrite(path_, errno);
        putBytes(f, header.data(), header.size(), path_);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    if (std::fclose(f) != 0) cannotWrite(path_, errno);
}

}  // namespace npy
}  // namespace host
