// Array literals (the runner's and the tests' notation), deep equality and
// the byte serialisation of arrays.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_testing.h"
#include "internal.h"
#include "npy.h"
#include "xtn_api.h"

namespace host {
namespace detail {
// Builds a 1x1 object array of class className whose properties are named by props, in that order.
// call() and deserializeFrom then fill element 0's properties by number, in the same order.
vxArray* newObject(const std::string& className, const std::vector<std::string>& props);
}  // namespace detail

namespace {

// Every parse, conversion and deserialisation error leaves as std::invalid_argument carrying only
// the message. parseLiteral also turns a HostError into this form, so callers catch one exception
// type.
[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument(why); }

struct ClassName {
    const char* name;
    vxClassID id;
};
// The names a literal may use as class wrapper functions, such as int8([1 2]). call() searches
// this list by exact, case-sensitive name; a name that is neither here nor one of its built-ins is
// an unknown function.
const ClassName kNumericClasses[] = {
    {"double", vxDOUBLE_CLASS}, {"single", vxSINGLE_CLASS}, {"int8", vxINT8_CLASS},
    {"uint8", vxUINT8_CLASS},   {"int16", vxINT16_CLASS},   {"uint16", vxUINT16_CLASS},
    {"int32", vxINT32_CLASS},   {"uint32", vxUINT32_CLASS}, {"int64", vxINT64_CLASS},
    {"uint64", vxUINT64_CLASS}, {"logical", vxLOGICAL_CLASS},
};

// A parsed value: either a numeric matrix still held as number texts (so
// that a class wrapper converts each text exactly) or a finished array.
struct Value {
    // True while the value is still number texts, so that rows, cols, re and im describe it. False
    // once array holds the finished result.
    bool raw = false;
    size_t rows = 0, cols = 0;
    // Element (i, j) sits at i + j * rows. For example, [1 2; 3 4] gives re = {"1", "3", "2",
    // "4"}.
    std::vector<std::string> re, im;  // column-major texts; im empty when real
    Array array;
};

// Converts one number text to class cls, rounding half away from zero and
// saturating for integers; 64-bit integers are read from the text itself.
void storeText(vxClassID cls, void* data, size_t i, const std::string& t) {
    // double and single parse the text directly, so 0.1 becomes the nearest float rather than a
    // double rounded a second time.
    if (cls == vxDOUBLE_CLASS) {
        static_cast<double*>(data)[i] = std::strtod(t.c_str(), nullptr);
        return;
    }
    if (cls == vxSINGLE_CLASS) {
        static_cast<float*>(data)[i] = std::strtof(t.c_str(), nullptr);
        return;
    }
    // A text with a point, an exponent, Inf or NaN is not a plain integer. For example, int64(1e3)
    // goes through the double path below.
    bool plainInteger = t.find_first_of(".eEIN") == std::string::npos;
    // 64-bit integers are read from the digits because a double holds whole numbers exactly only
    // up to 2^53. Through strtod, 9007199254740993 would come back as ...992.
    if (plainInteger && (cls == vxINT64_CLASS || cls == vxUINT64_CLASS)) {
        errno = 0;
        if (cls == vxINT64_CLASS) {
            long long v = std::strtoll(t.c_str(), nullptr, 10);
            static_cast<int64_t*>(data)[i] = v;  // strtoll saturates
        } else {
            // A negative text saturates to 0 for uint64. strtoull would negate it modulo 2^64
            // instead, so -1 would become 18446744073709551615.
            if (!t.empty() && t[0] == '-') {
                static_cast<uint64_t*>(data)[i] = 0;
            } else {
                unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
                static_cast<uint64_t*>(data)[i] = v;
            }
        }
        return;
    }
    // All other integer and logical classes go through a double and are rounded and saturated
    // there. For example, uint8(300) stores 255 and int8(-2.5) stores -3.
    detail::writeFromDouble(cls, data, i, std::strtod(t.c_str(), nullptr));
}

// A finished array is passed through untouched whatever cls is, so a wrapper around one has to use
// convertArray instead. Raw texts become a rows x cols matrix of cls. Both paths move out of v.
Array materialize(Value& v, vxClassID cls) {
    if (!v.raw) return std::move(v.array);
    size_t dims[2] = {v.rows, v.cols};
    bool cplx = !v.im.empty();
    // Logical arrays have no imaginary part, so complex(...) inside logical(...) is refused here
    // and in convertArray.
    if (cls == vxLOGICAL_CLASS && cplx) fail("logical values cannot be complex");
    Array a(vxCreateNumericArray(2, dims, cls, cplx ? vxCOMPLEX : vxREAL));
    for (size_t i = 0; i < v.re.size(); ++i) {
        storeText(cls, a->pr, i, v.re[i]);
        if (cplx) storeText(cls, a->pi, i, v.im[i]);
    }
    return a;
}

// Converts a finished array to cls (numeric, logical or char sources only).
Array convertArray(const vxArray* src, vxClassID cls) {
    // A class size of 0 marks containers and other classes with no element data, and those have
    // nothing to convert element by element.
    if (vxGetClassSize(src->classID) == 0) fail("only numeric, logical or char values can be converted");
    bool cplx = vxIsComplex(src);
    if (cls == vxLOGICAL_CLASS && cplx) fail("logical values cannot be complex");
    // The shape, N-D included, is kept. Each element passes through a double, so int64 values
    // beyond 2^53 lose their low digits when converted this way.
    Array a(vxCreateNumericArray(src->ndim, src->dims, cls, cplx ? vxCOMPLEX : vxREAL));
    size_t n = vxGetNumberOfElements(src);
    for (size_t i = 0; i < n; ++i) {
        detail::writeFromDouble(cls, a->pr, i, detail::readAsDouble(src, src->pr, i));
        if (cplx) detail::writeFromDouble(cls, a->pi, i, detail::readAsDouble(src, src->pi, i));
    }
    return a;
}

// frames(L, n): the rows of L in consecutive frames of n rows, the last
// one shorter when n does not divide them; a 1 x k cell (0 x 0 for no rows).
Array cutFrames(const vxArray* whole, const vxArray* count) {
    // Char arrays are refused explicitly because they do have an element size.
    if (vxGetClassSize(whole->classID) == 0 || vxIsChar(whole))
        fail("frames() cuts numeric or logical values");
    if (!vxIsDouble(count) || vxIsComplex(count) || vxGetNumberOfElements(count) != 1)
        fail("frames() needs a whole number of rows above 0");
    const double n = vxGetPr(count)[0];
    // The count must be a real double scalar that is whole and lies from 1 to 1e15. A count of
    // 2.5, 0 or NaN fails here.
    if (!(n >= 1 && n <= 1e15 && n == std::floor(n))) fail("frames() needs a whole number of rows above 0");
    const size_t rows = whole->dims[0], frameRows = static_cast<size_t>(n);
    const size_t columns = vxGetN(whole);  // every dimension after the first
    const size_t size = vxGetElementSize(whole);
    const bool cplx = vxIsComplex(whole);
    // The number of frames is the row count divided by n, rounded up. For 10 rows and n = 4 that
    // is k = 3, with frames of 4, 4 and 2 rows. With 0 rows k is 0 and the cell is 0x0.
    const size_t k = (rows + frameRows - 1) / frameRows;
    Array c(vxCreateCellMatrix(k ? 1 : 0, k));
    std::vector<size_t> dims(whole->dims, whole->dims + whole->ndim);
    for (size_t f = 0; f < k; ++f) {
        const size_t r0 = f * frameRows, r = std::min(frameRows, rows - r0);
        dims[0] = r;
        // Each frame keeps every trailing dimension of the whole array; only the first one shrinks
        // to the frame's row count.
        vxArray* frame = vxCreateUninitNumericArray(dims.size(), dims.data(), whole->classID, cplx ? vxCOMPLEX : vxREAL);
        // The frame goes into the cell before its data is copied, so it is freed with c if a later
        // creation throws.
        vxSetCell(c.get(), f, frame);
        for (int part = 0; part < (cplx ? 2 : 1); ++part) {
            // Part 0 copies the real data and part 1 the imaginary data, with the same byte
            // layout.
            const uint8_t* from = static_cast<const uint8_t*>(part ? whole->pi : whole->pr);
            uint8_t* to = static_cast<uint8_t*>(part ? frame->pi : frame->pr);
            // Column j of frame f starts at element j * rows + r0 of the source. For example, with
            // rows = 10, r0 = 4 and r = 4, column 1 copies source elements 14 to 17 into frame
            // elements 4 to 7.
            for (size_t j = 0; j < columns; ++j)
                std::memcpy(to + j * r * size, from + (j * rows + r0) * size, r * size);
        }
    }
    return c;
}

// The file name of an @ reference whose name starts at `at`: quoted
// ('it''s here.npy'), or up to the end of the text or the first ',', ';',
// ')', ']' or '}', without trailing spaces. Returns where the reference ends.
size_t filePathAt(const std::string& s, size_t at, std::string& path) {
    path.clear();
    size_t end;
    // A quoted name runs to the closing quote, and a missing closing quote fails as an
    // unterminated text.
    if (at < s.size() && s[at] == '\'') {
        for (end = at + 1;; ++end) {
            if (end >= s.size()) fail("unterminated text");
            if (s[end] != '\'') {
                path.push_back(s[end]);
            } else if (end + 1 < s.size() && s[end + 1] == '\'') {
                path.push_back('\'');
                ++end;
            } else {
                break;
            }
        }
        // Step past the closing quote, so that the returned end points just after the reference.
        ++end;
    } else {
        // An unquoted name may hold inner spaces, and only trailing ones are dropped. For example,
        // "@a b.npy ]" gives the name "a b.npy", and the reference ends at the ']'.
        end = std::min(s.find_first_of(",;)]}", at), s.size());
        path = s.substr(at, end - at);
        while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
    }
    // A bare '@', or '@' right before a delimiter or before '', has no name and fails.
    if (path.empty()) fail("'@' needs a file name");
    return end;
}

// The extension test is case-insensitive, so data.NPY counts too. A name shorter than four
// characters cannot end in .npy.
bool isNpyPath(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".npy";
}

bool isStructOrObject(const vxArray* a) { return a->classID == vxSTRUCT_CLASS || a->classID == vxOBJECT_CLASS; }

// Joins struct or object arrays the way [a, b; c, d] joins matrices: the
// arrays of a row side by side (equal row counts), the rows one above the
// other (equal column counts). All must be of one class with the same
// fields in the same order (objects: of the same class name).
Array joinContainers(const std::vector<std::vector<Array>>& rows) {
    // The caller passes at least one row and drops empty rows, so rows[0][0] exists and serves as
    // the model every block is checked against.
    const vxArray* first = rows[0][0].get();
    const size_t nf = first->container->fieldNames.size();
    size_t R = 0, C = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        size_t cols = 0;
        for (const Array& b : rows[r]) {
            // Class, field names in their order, and class name must all match the first block. A
            // struct with fields {a, b} will not join one with {b, a}.
            if (b->classID != first->classID || b->container->fieldNames != first->container->fieldNames ||
                b->container->className != first->container->className)
                fail("joined struct or object arrays must have the same class and fields");
            // Within one row, each block must be 2-D and as tall as the row's first block.
            if (b->ndim != 2 || b->dims[0] != rows[r][0]->dims[0]) fail("joined arrays differ in rows");
            cols += b->dims[1];
        }
        // The first row fixes the total width C, and every later row must add up to the same
        // width.
        if (r == 0) C = cols;
        if (cols != C) fail("joined rows differ in length");
        R += rows[r][0]->dims[0];
    }
    Array out;
    if (first->classID == vxOBJECT_CLASS) {
        // Object arrays are made through the testing helper, while struct arrays get their field
        // names as C strings. Either way the result is an R x C array with all fields unset.
        out.reset(testing::newObjectArray(first->container->className, R, C, first->container->fieldNames));
    } else {
        std::vector<const char*> names;
        for (const auto& f : first->container->fieldNames) names.push_back(f.c_str());
        out.reset(vxCreateStructMatrix(R, C, static_cast<int>(nf), names.data()));
    }
    size_t r0 = 0;
    for (const auto& row : rows) {
        size_t c0 = 0;
        for (const Array& b : row) {
            const size_t m = b->dims[0], n = b->dims[1];
            // Element (i, j) of a block lands at (r0 + i) + (c0 + j) * R in the result. For
            // example, joining a 1x2 and a 1x1 block gives R = 1 and C = 3, and the second block's
            // only element goes to index 2.
            for (size_t j = 0; j < n; ++j)
                for (size_t i = 0; i < m; ++i)
                    for (size_t k = 0; k < nf; ++k) {
                        const vxArray* f = vxGetFieldByNumber(b.get(), i + j * m, static_cast<int>(k));
                        // Unset fields stay unset. Set ones are duplicated, so each block keeps
                        // its own values and is freed on its own.
                        if (f)
                            vxSetFieldByNumber(out.get(), (r0 + i) + (c0 + j) * R, static_cast<int>(k),
                                               vxDuplicateArray(f));
                    }
            c0 += n;
        }
        // Move down by the height of the row just placed, which the checks above made the same for
        // every block in it.
        r0 += row[0]->dims[0];
    }
    return out;
}

// A recursive-descent parser over one literal text. Each rule returns a Value, and parseWhole
// finishes the top value as double.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    Array parseWhole() {
        Value v = literal();
        skipSpace();
        // Anything but whitespace after the literal fails, quoting at most the next 10 characters.
        if (pos_ != s_.size()) fail("unexpected '" + s_.substr(pos_, 10) + "' after the literal");
        return materialize(v, vxDOUBLE_CLASS);
    }

private:
    // Only a reference is held, so the text must outlive the parser; in parseLiteral the temporary
    // lives until parseWhole returns.
    const std::string& s_;
    size_t pos_ = 0;
    // Counts the nested literal() calls currently active; the limit of 64 keeps recursion on
    // hostile input bounded.
    int depth_ = 0;

    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // Peeking also skips whitespace, which moves pos_ even when the answer is false.
    bool peek(char c) {
        skipSpace();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    void expect(char c) {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != c)
            fail(std::string("expected '") + c + "' at position " + std::to_string(pos_ + 1));
        ++pos_;
    }
    // May return an empty name when no letter, digit or '_' follows; literal() checks for this.
    std::string identifier() {
        skipSpace();
        size_t b = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        return s_.substr(b, pos_ - b);
    }

    // [+-]? (digits [. digits] [e [+-] digits] | Inf | NaN)
    bool numberToken(std::string& out) {
        skipSpace();
        size_t b = pos_, p = pos_;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
        if (s_.compare(p, 3, "Inf") == 0 || s_.compare(p, 3, "NaN") == 0) {
            p += 3;
        } else {
            size_t digits = 0;
            while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p, ++digits;
            if (p < s_.size() && s_[p] == '.') {
                ++p;
                while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p, ++digits;
            }
            // Digits on both sides of the point are counted together, so ".5" and "5." are numbers
            // but "." is not.
            if (digits == 0) return false;
            if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
                size_t q = p + 1;
                if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
                size_t expDigits = 0;
                while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q, ++expDigits;
                // An 'e' with no digits after it, as in 1.5e or 2e+, is an error rather than the
                // end of the number.
                if (expDigits == 0) fail("malformed exponent at position " + std::to_string(p + 1));
                p = q;
            }
        }
        // A letter or '_' right after a number fails rather than starting a new token. So "2x",
        // "Inff" and "1i" are rejected, and complex values are written with complex().
        if (p < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[p])) || s_[p] == '_'))
            fail("malformed number at position " + std::to_string(b + 1));
        out = s_.substr(b, p - b);
        // A leading '+' is dropped, so "+3" and "3" give the same text, while '-' stays for
        // storeText to see. "+Inf" becomes "Inf".
        if (out[0] == '+') out.erase(0, 1);
        pos_ = p;
        return true;
    }

    Value literal() {
        // The 65th nested level fails.
        if (++depth_ > 64) fail("literal nested too deeply");
        skipSpace();
        if (pos_ >= s_.size()) fail("missing literal");
        Value v;
        char c = s_[pos_];
        std::string num;
        if (c == '[') {
            v = matrix();
        } else if (c == '{') {
            v.array = cell();
        } else if (c == '\'') {
            v.array = text();
        } else if (c == '@') {
            // Text files were read in place before parsing; what is left
            // is a .npy file, whose array is the value.
            std::string path;
            // Whitespace before the name is not skipped, so the name starts right after '@'.
            pos_ = filePathAt(s_, pos_ + 1, path);
            // Text files were already replaced by expandFileReferences, so any reference left that
            // is not .npy cannot be read.
            if (!isNpyPath(path)) fail("cannot read literal file '" + path + "'");
            v.array = npy::read(path);
        } else if (numberToken(num)) {
            // A single number is a raw 1x1 value, so a wrapper around it still converts the text
            // exactly.
            v.raw = true;
            v.rows = v.cols = 1;
            v.re.push_back(num);
        } else {
            // Anything else must be a function name, and call() parses its parenthesised
            // arguments.
            std::string id = identifier();
            if (id.empty()) fail(std::string("unexpected '") + c + "' at position " + std::to_string(pos_ + 1));
            v = call(id);
        }
        --depth_;
        return v;
    }

    // A matrix of numbers, or struct or object arrays joined into one.
    Value matrix() {
        expect('[');
        Value v;
        v.raw = true;
        // rows and blocks grow in step, with one entry for each ';'-separated row, so the two
        // kinds can be checked for mixing afterwards.
        std::vector<std::vector<std::string>> rows(1);
        std::vector<std::vector<Array>> blocks(1);
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size()) fail("unterminated '['");
            char c = s_[pos_];
            if (c == ']') {
                ++pos_;
                break;
            }
            if (c == ';') {
                ++pos_;
                rows.emplace_back();
                blocks.emplace_back();
                continue;
            }
            // Commas and whitespace both separate elements, so [1,2] and [1 2] are the same.
            // Repeated commas add nothing.
            if (c == ',') {
                ++pos_;
                continue;
            }
            std::string t;
            if (numberToken(t)) {
                rows.back().push_back(t);
                continue;
            }
            const size_t at = pos_;
            // Only a name can start a nested value here, as with struct(...) or object(...). A
            // nested '[', cell, text or '@' is refused at once.
            if (c == '[' || !std::isalpha(static_cast<unsigned char>(c)))
                fail("matrices hold numbers, or struct or object values (position " + std::to_string(at + 1) + ")");
            Value e = literal();
            Array a = materialize(e, vxDOUBLE_CLASS);
            // A name that yields anything else, such as int8(5), is refused after it has been
            // parsed.
            if (!isStructOrObject(a.get()))
                fail("matrices hold numbers, or struct or object values (position " + std::to_string(at + 1) + ")");
            blocks.back().push_back(std::move(a));
        }
        bool anyNumber = false, anyBlock = false;
        for (auto& r : rows) anyNumber = anyNumber || !r.empty();
        for (auto& b : blocks) anyBlock = anyBlock || !b.empty();
        if (anyNumber && anyBlock) fail("a matrix cannot mix numbers with struct or object values");
        if (anyBlock) {
            // An empty row adds nothing here either.
            std::vector<std::vector<Array>> keptBlocks;
            // Empty rows are dropped before joining, so [s; ; t] stacks s on t.
            for (auto& b : blocks)
                if (!b.empty()) keptBlocks.push_back(std::move(b));
            v.raw = false;
            v.array = joinContainers(keptBlocks);
            return v;
        }
        // A trailing ';' or an empty row adds nothing.
        std::vector<std::vector<std::string>> kept;
        for (auto& r : rows)
            if (!r.empty()) kept.push_back(std::move(r));
        v.rows = kept.size();
        v.cols = kept.empty() ? 0 : kept[0].size();
        for (auto& r : kept)
            if (r.size() != v.cols) fail("matrix rows differ in length");
        // The texts were read row by row and are stored column-major, as storeText's index
        // expects.
        for (size_t j = 0; j < v.cols; ++j)
            for (size_t i = 0; i < v.rows; ++i) v.re.push_back(kept[i][j]);
        return v;
    }

    // A cell literal is always a 1 x n row, and {} is 0x0. Each element is finished as double
    // unless it was wrapped.
    Array cell() {
        expect('{');
        std::vector<Array> items;
        if (!peek('}')) {
            for (;;) {
                Value e = literal();
                items.push_back(materialize(e, vxDOUBLE_CLASS));
                // After a comma another element must follow, so {1,} fails at the '}'.
                if (peek(',')) {
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        expect('}');
        Array c(vxCreateCellMatrix(items.empty() ? 0 : 1, items.size()));
        for (size_t k = 0; k < items.size(); ++k) vxSetCell(c.get(), k, items[k].release());
        return c;
    }

    // Bytes are gathered first and decoded once, so a multi-byte UTF-8 character stays whole. For
    // example, '€' is 3 bytes, one UTF-16 unit and a 1x1 char array. An empty text gives 0x0.
    Array text() {
        expect('\'');
        std::string bytes;  // UTF-8
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated text");
            char c = s_[pos_++];
            if (c == '\'') {
                // A doubled quote inside a text stands for one quote, matching quoteText.
                if (pos_ < s_.size() && s_[pos_] == '\'') {
                    bytes.push_back('\'');
                    ++pos_;
                    continue;
                }
                break;
            }
            bytes.push_back(c);
        }
        const std::u16string chars = detail::utf8ToUtf16(bytes.data(), bytes.size());
        size_t dims[2] = {chars.empty() ? 0u : 1u, chars.size()};
        Array a(vxCreateCharArray(2, dims));
        for (size_t k = 0; k < chars.size(); ++k) vxGetChars(a.get())[k] = chars[k];
        return a;
    }

    Value call(const std::string& name) {
        expect('(');
        Value v;
        // Both parts must be raw real texts of the same shape. The result stays raw with re's
        // shape, so int16(complex([1 2], [3 4])) still converts each text exactly.
        if (name == "complex") {
            Value re = literal();
            expect(',');
            Value im = literal();
            if (!re.raw || !im.raw || !re.im.empty() || !im.im.empty())
                fail("complex() takes two real numeric literals");
            if (re.rows != im.rows || re.cols != im.cols) fail("complex() parts differ in size");
            v = std::move(re);
            v.im = std::move(im.re);
        } else if (name == "reshape") {
            Value src = literal();
            expect(',');
            Value d = literal();
            Array dimsArr = materialize(d, vxDOUBLE_CLASS);
            std::vector<size_t> dims;
            size_t n = vxGetNumberOfElements(dimsArr.get());
            // The dimensions come from any literal with at least two elements, each a whole number
            // from 0 to 1e12. A NaN fails the first test.
            if (n < 2) fail("reshape() needs at least two dimensions");
            for (size_t k = 0; k < n; ++k) {
                double x = vxGetPr(dimsArr.get())[k];
                if (!(x >= 0) || x != std::floor(x) || x > 1e12)
                    fail("reshape() dimensions must be whole numbers from 0 to 1e12");
                dims.push_back(static_cast<size_t>(x));
            }
            if (src.raw) {
                size_t count = 1;
                for (size_t x : dims) count *= x;
                if (count != src.re.size()) fail("reshape() changes the number of elements");
                // A 2-D reshape of texts stays raw, only changing rows and cols, so
                // int64(reshape([1 2 3 4], [2 2])) stays exact.
                if (dims.size() == 2) {
                    v = std::move(src);
                    v.rows = dims[0];
                    v.cols = dims[1];
                } else {
                    // N-D arrays are finished as double here; a wrapper converts them.
                    v.array = materialize(src, vxDOUBLE_CLASS);
                    if (!vxSetDimensions(v.array.get(), dims.data(), dims.size()))
                        fail("reshape() changes the number of elements");
                    v.raw = false;
                }
            } else {
                // A finished array is reshaped in place; vxSetDimensions returning false is taken
                // as a change in element count.
                v.array = std::move(src.array);
                if (!vxSetDimensions(v.array.get(), dims.data(), dims.size()))
                    fail("reshape() changes the number of elements");
            }
        } else if (name == "frames") {
            Value src = literal();
            expect(',');
            Value n = literal();
            Array whole = materialize(src, vxDOUBLE_CLASS);
            Array count = materialize(n, vxDOUBLE_CLASS);
            // Both arguments are finished as double, so the count is a plain number and the frames
            // keep the class of a wrapped source.
            v.array = cutFrames(whole.get(), count.get());
        } else if (name == "struct") {
            std::vector<std::pair<std::string, Array>> fields;
            if (!peek(')')) {
                for (;;) {
                    Value key = literal();
                    Array k = materialize(key, vxDOUBLE_CLASS);
                    if (!vxIsChar(k.get())) fail("struct() field names must be text");
                    char* kn = vxArrayToString(k.get());
                    std::string fieldName(kn);
                    vxFree(kn);
                    expect(',');
                    Value val = literal();
                    fields.emplace_back(fieldName, materialize(val, vxDOUBLE_CLASS));
                    if (peek(',')) {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            std::vector<const char*> names;
            for (auto& f : fields) names.push_back(f.first.c_str());
            // The fields are created in argument order, so field k receives the k-th value.
            v.array.reset(vxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
            for (size_t k = 0; k < fields.size(); ++k)
                vxSetFieldByNumber(v.array.get(), 0, static_cast<int>(k), fields[k].second.release());
        } else if (name == "object") {
            // object('ClassName', 'prop', L, ...): a 1x1 object with properties.
            Value cn = literal();
            Array cls = materialize(cn, vxDOUBLE_CLASS);
            if (!vxIsChar(cls.get())) fail("object() needs a class name");
            char* cname = vxArrayToString(cls.get());
            std::string className(cname);
            vxFree(cname);
            std::vector<std::pair<std::string, Array>> props;
            // Each further comma starts a name and value pair, and object('C') gives an object
            // with no properties.
            while (peek(',')) {
                ++pos_;
                Value key = literal();
                Array k = materialize(key, vxDOUBLE_CLASS);
                if (!vxIsChar(k.get())) fail("object() property names must be text");
                char* kn = vxArrayToString(k.get());
                std::string propName(kn);
                vxFree(kn);
                expect(',');
                Value val = literal();
                props.emplace_back(propName, materialize(val, vxDOUBLE_CLASS));
            }
            std::vector<std::string> names;
            for (auto& p : props) names.push_back(p.first);
            v.array.reset(detail::newObject(className, names));
            for (size_t k = 0; k < props.size(); ++k)
                vxSetFieldByNumber(v.array.get(), 0, static_cast<int>(k), props[k].second.release());
        } else {
            // Any other name must be a class wrapper from kNumericClasses.
            const ClassName* cls = nullptr;
            for (const auto& c : kNumericClasses)
                if (name == c.name) cls = &c;
            if (!cls) fail("unknown function '" + name + "'");
            Value inner = literal();
            // Raw texts are converted straight from the text. Finished values, such as N-D
            // reshapes, texts or nested wrappers, go through convertArray; int8('A') gives 65 that
            // way.
            if (inner.raw) {
                v.array = materialize(inner, cls->id);
            } else {
                v.array = convertArray(inner.array.get(), cls->id);
            }
        }
        // Every function form ends with ')'; extra arguments fail here.
        expect(')');
        return v;
    }
};

// Shortest text of at most maxDigits significant digits that reads back as v.
std::string numberText(double v, int minDigits, int maxDigits, bool isSingle) {
    // NaN and the infinities print as the literal words the parser reads.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[64];
    // Whole numbers as integers: 10, not 1e+01.
    if (v == std::floor(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // Tries 1, 2, ... digits until the text reads back as the same value. For example, 0.1 stops
    // at "%.1g", giving "0.1". For single the test is made in float, so 0.1f also prints as "0.1".
    for (int d = minDigits; d <= maxDigits; ++d) {
        std::snprintf(buf, sizeof buf, "%.*g", d, v);
        if (isSingle ? (std::strtof(buf, nullptr) == static_cast<float>(v)) : (std::strtod(buf, nullptr) == v))
            break;
    }
    return buf;
}

std::string elementText(const vxArray* a, const void* data, size_t i) {
    switch (a->classID) {
        // 17 significant digits always bring a double back and 9 a float, so the loop ends with an
        // exact text.
        case vxDOUBLE_CLASS: return numberText(static_cast<const double*>(data)[i], 1, 17, false);
        case vxSINGLE_CLASS: return numberText(static_cast<const float*>(data)[i], 1, 9, true);
        case vxINT64_CLASS: return std::to_string(static_cast<const int64_t*>(data)[i]);
        case vxUINT64_CLASS: return std::to_string(static_cast<const uint64_t*>(data)[i]);
        // The remaining classes, the smaller integers and logical, fit in a double exactly and
        // print as whole numbers.
        default: {
            double x = detail::readAsDouble(a, data, i);
            return std::to_string(static_cast<long long>(x));
        }
    }
}

// "[a b; c d]" for a 2-D block of elements, or "a" for one element.
std::string matrixText(const vxArray* a, const void* data, size_t rows, size_t cols, bool bracketScalar) {
    // For example, a 2x2 block stored as 1 3 2 4 prints as "[1 2; 3 4]". A single element prints
    // bare unless bracketScalar is set.
    if (rows * cols == 1 && !bracketScalar) return elementText(a, data, 0);
    std::string s = "[";
    for (size_t i = 0; i < rows; ++i) {
        if (i) s += "; ";
        for (size_t j = 0; j < cols; ++j) {
            if (j) s += " ";
            s += elementText(a, data, i + j * rows);
        }
    }
    return s + "]";
}

std::string dimsText(const vxArray* a) {
    std::string s = "[";
    // For example, a 2x3x4 array gives "[2 3 4]", which reshape() reads as its dimensions.
    for (size_t k = 0; k < a->ndim; ++k) s += (k ? " " : "") + std::to_string(a->dims[k]);
    return s + "]";
}

std::string quoteText(const std::string& s) {
    std::string q = "'";
    // Quotes are doubled as text() and filePathAt expect.
    for (char c : s) q += (c == '\'') ? "''" : std::string(1, c);
    return q + "'";
}

std::string formatValue(const vxArray* a);

// Element i of a struct or object array as struct(...) or object(...).
std::string containerElementText(const vxArray* a, size_t i) {
    int nf = vxGetNumberOfFields(a);
    // A struct starts with "struct(" and its first field has no leading comma. An object starts
    // with its quoted class name, and every property follows a comma. For example, a struct with a
    // = 1 prints as struct('a', 1), and an object of class C with p = 2 prints as object('C', 'p',
    // 2).
    std::string s = a->classID == vxSTRUCT_CLASS ? "struct(" : "object(" + quoteText(vxGetObjectClassName(a));
    for (int k = 0; k < nf; ++k) {
        if (k || a->classID == vxOBJECT_CLASS) s += ", ";
        s += quoteText(vxGetFieldNameByNumber(a, k)) + ", ";
        vxArray* f = vxGetFieldByNumber(a, i, k);
        // An unset field prints as [], which reads back as an empty double.
        s += f ? formatValue(f) : "[]";
    }
    return s + ")";
}

std::string formatNumeric(const vxArray* a) {
    size_t rows = a->dims[0], cols = vxGetN(a);
    bool twoD = a->ndim == 2;
    bool cplx = vxIsComplex(a);
    size_t n = vxGetNumberOfElements(a);
    // N-D or empty non-0x0 arrays go through reshape of a row.
    bool viaReshape = !twoD || (n == 0 && !(rows == 0 && cols == 0));
    size_t r = viaReshape ? (n ? 1 : 0) : rows, c = viaReshape ? n : cols;
    std::string body;
    if (cplx)
        body = "complex(" + matrixText(a, a->pr, r, c, false) + ", " + matrixText(a, a->pi, r, c, false) + ")";
    else
        body = matrixText(a, a->pr, r, c, false);
    // The class wrapper sits inside reshape, so the parser converts first and reshapes the
    // finished array, as call() supports.
    if (a->classID != vxDOUBLE_CLASS) body = std::string(vxGetClassName(a)) + "(" + body + ")";
    if (viaReshape) body = "reshape(" + body + ", " + dimsText(a) + ")";
    return body;
}

std::string formatValue(const vxArray* a) {
    if (!a) return "<none>";
    switch (a->classID) {
        case vxCHAR_CLASS: {
            const std::string s = detail::utf16ToUtf8(vxGetChars(a), vxGetNumberOfElements(a));
            // Only 1 x N or 0x0 char arrays print as a bare text; any other shape goes through
            // reshape of the text.
            bool row = a->ndim == 2 && (a->dims[0] == 1 || (a->dims[0] == 0 && a->dims[1] == 0));
            return row ? quoteText(s) : "reshape(" + quoteText(s) + ", " + dimsText(a) + ")";
        }
        case vxCELL_CLASS: {
            size_t n = vxGetNumberOfElements(a);
            std::string s = "{";
            for (size_t k = 0; k < n; ++k) s += (k ? ", " : "") + formatValue(vxGetCell(a, k));
            s += "}";
            bool row = a->ndim == 2 && (a->dims[0] == 1 || (a->dims[0] == 0 && a->dims[1] == 0));
            return row ? s : "reshape(" + s + ", " + dimsText(a) + ")";
        }
        case vxSTRUCT_CLASS:
        case vxOBJECT_CLASS: {
            // One element as struct(...) or object(...); a matrix of them as
            // [e, e; e, e]; more dimensions as reshape of the row of elements.
            // No literal holds an empty struct or object array with its fields.
            size_t n = vxGetNumberOfElements(a);
            if (n == 1) return containerElementText(a, 0);
            // Empty struct and object arrays print in angle brackets, which is no literal syntax.
            if (n == 0) return std::string("<") + vxGetClassName(a) + " array " + dimsText(a) + ">";
            // A 2-D array prints as a bracketed matrix of elements. Any other shape prints as one
            // row of all n elements in storage order, wrapped in reshape.
            size_t rows = a->ndim == 2 ? a->dims[0] : 1, cols = a->ndim == 2 ? a->dims[1] : n;
            std::string s = "[";
            for (size_t i = 0; i < rows; ++i) {
                if (i) s += "; ";
                for (size_t j = 0; j < cols; ++j) s += (j ? ", " : "") + containerElementText(a, i + j * rows);
            }
            s += "]";
            return a->ndim == 2 ? s : "reshape(" + s + ", " + dimsText(a) + ")";
        }
        default:
            // Other classes without element data print only their class name.
            if (vxGetClassSize(a->classID) == 0) return std::string("<") + vxGetClassName(a) + ">";
            return formatNumeric(a);
    }
}

// ---- Serialisation -----------------------------------------------------------------
void put(std::vector<uint8_t>& b, const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    // Bytes are appended as they lie in memory, so putU64 writes in this machine's byte order.
    b.insert(b.end(), q, q + n);
}
void putU64(std::vector<uint8_t>& b, uint64_t v) { put(b, &v, 8); }
void putString(std::vector<uint8_t>& b, const std::string& s) {
    // A text is an 8-byte length followed by its bytes, with no terminator.
    putU64(b, s.size());
    put(b, s.data(), s.size());
}

// Layout: a presence byte; if set, then class id, complex and sparse bytes, ndim and each
// dimension as u64. Then, for containers, the class name, the field names and each element in
// turn; otherwise the real and then imaginary data. A real 1x1 double takes 1 + 3 + 8 + 16 + 8 =
// 36 bytes.
void serializeInto(std::vector<uint8_t>& b, const vxArray* a) {
    uint8_t present = a != nullptr;
    put(b, &present, 1);
    if (!a) return;
    uint8_t head[3] = {static_cast<uint8_t>(a->classID), static_cast<uint8_t>(vxIsComplex(a)),
                       static_cast<uint8_t>(a->sparseFlag)};
    put(b, head, 3);
    putU64(b, a->ndim);
    for (size_t k = 0; k < a->ndim; ++k) putU64(b, a->dims[k]);
    // Cells take this branch too, with an empty class name and zero fields, writing one element
    // per cell.
    if (a->container) {
        putString(b, a->container->className);
        putU64(b, a->container->fieldNames.size());
        for (const auto& f : a->container->fieldNames) putString(b, f);
        putU64(b, a->container->elems.size());
        for (vxArray* e : a->container->elems) serializeInto(b, e);
    } else {
        size_t bytes = vxGetNumberOfElements(a) * vxGetElementSize(a);
        put(b, a->pr, bytes);
        if (vxIsComplex(a)) put(b, a->pi, bytes);
    }
}

struct Reader {
    const uint8_t* p;
    // The cursor never passes n, so n - pos cannot wrap in the bounds checks.
    size_t n, pos = 0;
    void get(void* out, size_t k) {
        if (k > n - pos) fail("serialised bytes end early");
        std::memcpy(out, p + pos, k);
        pos += k;
    }
    uint64_t u64() {
        uint64_t v;
        get(&v, 8);
        return v;
    }
    std::string str() {
        uint64_t k = u64();
        // The length is checked before the string is built, so a huge length fails instead of
        // allocating.
        if (k > n - pos) fail("serialised bytes end early");
        std::string s(reinterpret_cast<const char*>(p + pos), k);
        pos += k;
        return s;
    }
};

Array deserializeFrom(Reader& r, int depth) {
    // Nesting is capped at 64, like the parser, to bound recursion.
    if (depth > 64) fail("serialised value nested too deeply");
    uint8_t present;
    r.get(&present, 1);
    // An absent element comes back empty and is left unset by the caller.
    if (!present) return Array();
    uint8_t head[3];
    r.get(head, 3);
    uint64_t ndim = r.u64();
    // Only 2 to 64 dimensions are accepted.
    if (ndim < 2 || ndim > 64) fail("bad serialised dimensions");
    std::vector<size_t> dims(ndim);
    for (auto& d : dims) d = r.u64();
    vxClassID cls = static_cast<vxClassID>(head[0]);
    if (cls == vxCELL_CLASS || cls == vxSTRUCT_CLASS || cls == vxOBJECT_CLASS) {
        std::string className = r.str();
        uint64_t nf = r.u64();
        // Each name needs at least 8 bytes, so a field count above the total byte count cannot be
        // real; this stops a huge names vector before it is allocated.
        if (nf > r.n) fail("bad serialised field count");
        std::vector<std::string> names(nf);
        for (auto& s : names) s = r.str();
        std::vector<const char*> cn;
        for (auto& s : names) cn.push_back(s.c_str());
        Array a;
        if (cls == vxCELL_CLASS)
            a.reset(vxCreateCellArray(ndim, dims.data()));
        else if (cls == vxSTRUCT_CLASS)
            a.reset(vxCreateStructArray(ndim, dims.data(), static_cast<int>(nf), cn.data()));
        else {
            if (ndim != 2 || dims[0] != 1 || dims[1] != 1) fail("serialised objects must be 1x1");
            a.reset(detail::newObject(className, names));
        }
        uint64_t ne = r.u64();
        // The stored element count must equal the one the new array has: one per cell, or elements
        // times fields for a struct.
        if (ne != a->container->elems.size()) fail("bad serialised element count");
        for (uint64_t k = 0; k < ne; ++k) {
            Array e = deserializeFrom(r, depth + 1);
            if (!e) continue;
            if (cls == vxCELL_CLASS)
                vxSetCell(a.get(), k, e.release());
            else
                vxSetFieldByNumber(a.get(), k / (nf ? nf : 1), static_cast<int>(k % (nf ? nf : 1)), e.release());
        }
        return a;
    }
    // A numeric class id with no element size is refused. Otherwise the data follows as raw
    // element bytes.
    if (vxGetClassSize(cls) == 0) fail("bad serialised class");
    Array a(vxCreateNumericArray(ndim, dims.data(), cls, head[1] ? vxCOMPLEX : vxREAL));
    // The sparse flag is restored as written, while the data is read as dense bytes.
    a->sparseFlag = head[2] != 0;
    size_t bytes = vxGetNumberOfElements(a.get()) * vxGetElementSize(a.get());
    r.get(a->pr, bytes);
    if (head[1]) r.get(a->pi, bytes);
    return a;
}

}  // namespace

namespace detail {

std::string expandFileReferences(const std::string& text) {
    std::string s = text;
    int inclusions = 0;
    bool quoted = false;
    // Only '@' outside a quoted text starts a reference. An '@' inside 'a@b' stays part of the
    // text.
    for (size_t k = 0; k < s.size();) {
        const char c = s[k];
        if (quoted || c != '@') {
            // 'it''s' toggles the flag off and straight back on, so the scan stays inside the
            // text.
            if (c == '\'') quoted = !quoted;  // a doubled quote closes and reopens
            ++k;
            continue;
        }
        std::string path;
        const size_t end = filePathAt(s, k + 1, path);
        // A .npy reference is skipped over whole and left in the text for the parser's '@' branch.
        if (isNpyPath(path)) {  // an array, read by the parser
            k = end;
            continue;
        }
        // Every inclusion counts, nested ones too, so a file that names itself fails after 256
        // rounds instead of looping forever.
        if (++inclusions > 256) fail("more than 256 @file inclusions (does a file name itself?)");
        std::ifstream f(path, std::ios::binary);
        std::string inner;
        bool read = f.is_open();
        try {
            if (read) inner.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            read = false;  // a folder, or an error while reading
        }
        if (!read || f.bad()) fail("cannot read literal file '" + path + "'");
        // Leading and trailing whitespace, such as the newline at the end of a file, is trimmed
        // before the text is inserted. For example, "@a.txt" with a.txt holding "[1 2]\n" becomes
        // "[1 2]".
        size_t b = 0, e = inner.size();
        while (b < e && std::isspace(static_cast<unsigned char>(inner[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(inner[e - 1]))) --e;
        // The file's text takes the place of the reference and is read on
        // from there, so references in it mean what they would mean inline.
        s.replace(k, end - k, inner, b, e - b);
    }
    return s;
}

}  // namespace detail

// File references are expanded first, then the whole text is parsed. A HostError raised while
// building arrays becomes std::invalid_argument like every other parse error.
Array parseLiteral(const std::string& text) {
    try {
        return Parser(detail::expandFileReferences(text)).parseWhole();
    } catch (const HostError& e) {
        fail(e.text());
    }
}

// The angle-bracket forms have no literal syntax and do not parse back.
std::string formatLiteral(const vxArray* a) { return formatValue(a); }

Array deserialize(const uint8_t* bytes, size_t n) {
    static const char kMagic[4] = {'V', 'X', 'S', '1'};
    // Only bytes that start with the tag vxSerialize writes are accepted.
    if (n < 4 || std::memcmp(bytes, kMagic, 4) != 0) fail("not serialised array bytes");
    Reader r{bytes + 4, n - 4};
    Array a = deserializeFrom(r, 0);
    // Exactly one value must fill the rest of the bytes.
    if (r.pos != r.n) fail("trailing bytes after the serialised array");
    return a;
}

// Compares class, complexity, shape, and for containers the field names, class name and each
// element recursively. Element data is compared bitwise, so NaNs with the same bits match and 0
// differs from -0.
bool arraysEqual(const vxArray* a, const vxArray* b) {
    // Two absent values are equal, but an absent one never equals a present one.
    if (!a || !b) return a == b;
    if (a->classID != b->classID || vxIsComplex(a) != vxIsComplex(b) || a->ndim != b->ndim) return false;
    for (size_t k = 0; k < a->ndim; ++k)
        if (a->dims[k] != b->dims[k]) return false;
    if (a->container) {
        if (a->container->fieldNames != b->container->fieldNames ||
            a->container->className != b->container->className)
            return false;
        for (size_t k = 0; k < a->container->elems.size(); ++k)
            if (!arraysEqual(a->container->elems[k], b->container->elems[k])) return false;
        return true;
    }
    size_t bytes = vxGetNumberOfElements(a) * vxGetElementSize(a);
    if (std::memcmp(a->pr, b->pr, bytes) != 0) return false;
    return !vxIsComplex(a) || std::memcmp(a->pi, b->pi, bytes) == 0;
}

}  // namespace host

// Returns a 1 x N uint8 row holding the tag and the bytes serializeInto writes, which deserialize
// reads back. A null a gives 5 bytes: the tag and a zero presence byte.
extern "C" vxArray* vxSerialize(const vxArray* a) {
    std::vector<uint8_t> b = {'V', 'X', 'S', '1'};
    host::serializeInto(b, a);
    vxArray* out = vxCreateNumericMatrix(1, b.size(), vxUINT8_CLASS, vxREAL);
    std::memcpy(out->pr, b.data(), b.size());
    return out;
}
