// The .npy reader and writers: files numpy wrote (tests/host/npy, made by
// make_fixtures.py) against the values it wrote, hostile headers, writing
// and reading back, frames(L, n) and '@' file names.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "calvora_test.h"
#include "npy.h"
#include "special_files.h"
#include "temp_dir.h"

using calvora_test::lit;
using calvora_test::TempDir;

namespace {

// Ends in a slash so that fixture names can be appended directly.
const std::string kFixtures = std::string(CALVORA_SOURCE_DIR) + "/tests/host/npy/";

std::string bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A version 1 file with the given header dictionary and data bytes.
std::string npyFile(const std::string& dict, const std::string& data, int major = 1) {
    // The header text ends in a newline, as the format requires. No padding is added, so the data
    // starts at whatever offset follows, and the reader is expected to accept that.
    std::string header = dict + "\n";
    // Six magic bytes, then the major version and a minor version that is always 0.
    std::string out = std::string("\x93NUMPY", 6) + static_cast<char>(major) + '\0';
    // Version 1 stores the header length in two little-endian bytes; for example, 300 becomes 0x2C
    // then 0x01. Lengths above 65535 do not fit in that field.
    if (major == 1) {
        out += static_cast<char>(header.size() & 0xFF);
        out += static_cast<char>(header.size() >> 8);
    } else {
        // Versions 2 and above, including the unsupported 4 used in the refusal cases, store the
        // length in four little-endian bytes.
        for (int k = 0; k < 4; ++k) out += static_cast<char>((header.size() >> (8 * k)) & 0xFF);
    }
    return out + header + data;
}

host::Array readText(const std::string& bytes) {
    // "test.npy" is the name the reader puts at the start of its error messages, and refusedWith
    // checks for that prefix.
    return host::npy::readBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.npy");
}

::testing::AssertionResult refusedWith(const std::string& bytes, const std::string& words) {
    // Succeeds only when the reader throws std::invalid_argument whose message starts with
    // "test.npy: " and contains words. An empty words string matches any such message, and other
    // exception types propagate out.
    try {
        readText(bytes);
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        if (what.find(words) == std::string::npos || what.rfind("test.npy: ", 0) != 0)
            return ::testing::AssertionFailure() << "refused with '" << what << "', expected '" << words << "'";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "read; expected a refusal with '" << words << "'";
}

std::string doubles(std::initializer_list<double> v) {
    std::string s;
    // Appends each double's native bytes, which is the data layout the '<f8' headers in these
    // tests describe.
    for (double x : v) s.append(reinterpret_cast<const char*>(&x), sizeof x);
    return s;
}

}  // namespace

TEST(Npy, ReadsWhatNumpyWrote) {
    std::ifstream expected(kFixtures + "expected.txt");
    ASSERT_TRUE(expected) << "missing " << kFixtures << "expected.txt";
    std::string line;
    int readCases = 0, refusedCases = 0;
    while (std::getline(expected, line)) {
        const size_t space = line.find(' ');
        // Each line of expected.txt is a fixture name, one space, and then either a literal for
        // the expected array or '!' followed by words the refusal must contain.
        const std::string name = line.substr(0, space), what = line.substr(space + 1);
        const std::string path = kFixtures + name + ".npy";
        if (what[0] == '!') {
            ++refusedCases;
            try {
                host::npy::read(path);
                ADD_FAILURE() << name << " was read; expected a refusal";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(what.substr(1)), std::string::npos) << name << ": " << e.what();
                // The reader's message must begin with the full path and a colon.
                EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
            }
            continue;
        }
        ++readCases;
        host::Array want = lit(what);
        host::Array got = host::npy::read(path);
        EXPECT_TRUE(host::arraysEqual(got.get(), want.get()))
            << name << ": read " << host::formatLiteral(got.get()) << "\nexpected " << host::formatLiteral(want.get());
        // '@' in a literal reads the same array.
        host::Array viaLiteral = lit("@" + path);
        EXPECT_TRUE(host::arraysEqual(viaLiteral.get(), want.get())) << name;
    }
    // Minimum counts keep a truncated or empty expected.txt from passing with few or no checks.
    EXPECT_GE(readCases, 20);
    EXPECT_GE(refusedCases, 7);
}

TEST(Npy, HeadersOfOtherFormsAreRead) {
    const std::string data = doubles({1, 2, 3, 4, 5, 6});
    // In C order the six values fill the (3, 2) shape row by row, giving the rows 1 2, 3 4 and 5
    // 6.
    const host::Array want = lit("[1 2; 3 4; 5 6]");  // C order: row by row
    const char* dicts[] = {
        "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2), }",
        "{\"shape\": (3, 2), \"fortran_order\": False, \"descr\": \"<f8\"}",  // keys in another order, double quotes
        "  { 'descr' : '<f8' ,'fortran_order':False,'shape':(3L,2L)}   ",     // older writers' long integers
        "{'descr': '<f8', 'fortran_order': False, 'shape': ((3), 2), }",       // (3) is 3
    };
    for (const char* d : dicts) {
        host::Array got = readText(npyFile(d, data));
        EXPECT_TRUE(host::arraysEqual(got.get(), want.get())) << d << ": " << host::formatLiteral(got.get());
    }
    // Version 2 and 3 headers, and bytes after the data, which are ignored.
    for (int major : {2, 3}) {
        host::Array got = readText(npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2)}", data, major));
        EXPECT_TRUE(host::arraysEqual(got.get(), want.get())) << major;
    }
    host::Array trailing = readText(npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2)}", data + "xyz"));
    EXPECT_TRUE(host::arraysEqual(trailing.get(), want.get()));
    // Boolean bytes other than 0 read as true.
    host::Array b = readText(npyFile("{'descr': '|b1', 'fortran_order': False, 'shape': (4,)}", std::string("\0\1\2\xff", 4)));
    EXPECT_TRUE(host::arraysEqual(b.get(), lit("logical([0; 1; 1; 1])").get())) << host::formatLiteral(b.get());
}

TEST(Npy, HostileFilesAreRefused) {
    const std::string six = doubles({1, 2, 3, 4, 5, 6});
    auto dict = [](const std::string& descr, const std::string& shape, const std::string& fortran = "False") {
        return "{'descr': " + descr + ", 'fortran_order': " + fortran + ", 'shape': " + shape + "}";
    };
    // Forty nested brackets under an extra key. The expected "nested too deeply" shows that
    // nesting is limited while the header is parsed, before the keys are checked.
    std::string deep = "{'descr': '<f8', 'fortran_order': False, 'shape': (1,), 'x': " + std::string(40, '[') +
                       std::string(40, ']') + "}";
    // Builds a tuple of 65 ones with a trailing comma, one more dimension than the 64 allowed. No
    // data is given, because the refusal must come first.
    std::string many = "(";
    for (int k = 0; k < 65; ++k) many += "1, ";
    many += ")";
    // A version 2 prefix whose length field is 65537, followed by 70000 spaces. The file holds
    // enough bytes, so the refusal has to come from the length itself.
    std::string longHeader(std::string("\x93NUMPY\x02\x00", 8) + std::string("\x01\x00\x01\x00", 4));  // 65537 bytes
    longHeader += std::string(70000, ' ');
    struct Case {
        std::string bytes;
        const char* words;
    } cases[] = {
        {"", "not a .npy file"},
        {"\x93NUMPX\x01\x00\x10\x00{}", "not a .npy file"},
        {npyFile(dict("'<f8'", "(6,)"), six, 4), "format version 4.0"},
        {npyFile(dict("'<f8'", "(6,)"), six).replace(7, 1, "\x01"), "format version 1.1"},
        {longHeader, "the header is 65537 bytes"},
        {npyFile(dict("'<f8'", "(6,)"), six).substr(0, 30), "ends early"},
        {npyFile("[1, 2]", six), "not a dictionary"},
        {npyFile("{'descr': '<f8', 'shape': (6,)}", six), "lacks"},
        {npyFile(dict("'<f8'", "(6,)").replace(1, 0, "'extra': 1, "), six), "unexpected header key 'extra'"},
        {npyFile("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (6,)}", six),
         "unexpected header key 'descr'"},
        {npyFile(dict("[('a', '<f8')]", "(6,)"), six), "structured"},
        {npyFile(dict("8", "(6,)"), six), "'descr' is not a dtype text"},
        {npyFile(dict("'<f8'", "(6,)", "1"), six), "'fortran_order' is not True or False"},
        {npyFile(dict("'<f8'", "[6]"), six), "'shape' is not a tuple"},
        {npyFile(dict("'<f8'", "(-6,)"), six), "other than sizes"},
        {npyFile(dict("'<f8'", "(6.0,)"), six), "malformed number"},
        {npyFile(dict("'<f8'", "(99999999999999999999999,)"), six), "too large"},
        {npyFile(dict("'<f8'", "(4294967296, 4294967296)"), six), "too big for numpy"},
        {npyFile(dict("'<f8'", "(2305843009213693952,)"), six), "too big for numpy"},
        {npyFile(dict("'<f8'", "(7,)"), six), "needs 56 bytes of data; the file holds 48"},
        {npyFile(dict("'<f8'", many), ""), "more than 64 dimensions"},
        {npyFile(deep, six), "nested too deeply"},
        {npyFile(dict("'<f\\x38'", "(6,)"), six), "escapes"},
        {npyFile("{'descr': '<f8", six), "unterminated text"},
        {npyFile(dict("'<f8'", "(6,)") + " x", six), "text after the dictionary"},
        {npyFile(dict("'<q8'", "(6,)"), six), "an unknown dtype"},
        {npyFile(dict("'<f'", "(6,)"), six), "an unknown dtype"},
        {npyFile(dict("'<i3'", "(6,)"), six), "an unknown dtype"},
        {npyFile(dict("'>i4'", "(6,)"), six), "big-endian data is not read; convert it with astype('<i4')"},
    };
    // Cases worth tracing: replace(7, 1, ...) sets the minor version byte to 1. substr(0, 30) cuts
    // the file inside its header. (7,) needs 7 * 8 = 56 bytes where six doubles give 48.
    // 4294967296 squared and 2305843009213693952 * 8 each reach 2^64, which is past numpy's size
    // limit.
    for (const auto& c : cases) EXPECT_TRUE(refusedWith(c.bytes, c.words)) << c.words;
    // One-byte classes have no byte order.
    EXPECT_EQ(vxGetClassID(readText(npyFile(dict("'>u1'", "(2,)"), "ab")).get()), vxUINT8_CLASS);

    // Arrays larger than the call memory limit are refused before allocation.
    host::testing::setCallMemoryLimit(40);
    EXPECT_TRUE(refusedWith(npyFile(dict("'<f8'", "(6,)"), six), "needs 48 bytes, more than the call memory limit of 40"));
    host::testing::setCallMemoryLimit(0);
}

namespace {

// A line of size_limits.txt.
struct SizeCase {
    // True only when the line's verdict word is "loads"; any other word means numpy refuses the
    // shape.
    bool loads;
    // shapeText keeps the tuple exactly as written, because the expected error messages quote it.
    std::string descr, shapeText;
    std::vector<size_t> shape;
};

// Each line reads: verdict, descr, then the shape tuple to the end of the line. Empty lines and
// lines starting with '#' are skipped, and a missing file yields no cases, which the size
// assertion at the call site catches.
std::vector<SizeCase> sizeCases() {
    std::ifstream in(kFixtures + "size_limits.txt");
    std::vector<SizeCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        SizeCase c;
        std::string verdict;
        words >> verdict >> c.descr;
        std::getline(words >> std::ws, c.shapeText);
        c.loads = verdict == "loads";
        // Starts at 1 to skip the '('. Each number is read with stoull, the commas and spaces
        // after it are skipped, and parsing stops at ')'. For example, "(0, 5)" gives {0, 5}.
        for (size_t at = 1; at < c.shapeText.size();) {
            size_t end = 0;
            c.shape.push_back(std::stoull(c.shapeText.substr(at), &end));
            at += end;
            while (at < c.shapeText.size() && (c.shapeText[at] == ',' || c.shapeText[at] == ' ')) ++at;
            if (c.shapeText[at] == ')') break;
        }
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

// numpy refuses shapes whose dimensions other than 0 times the element size
// pass the largest signed size, elements or not (size_limits.txt, whose
// verdicts check_written.py confirms with numpy). The reader refuses them,
// and the writers refuse them instead of writing a file numpy cannot load;
// the shapes numpy loads pass through the reader and both writers.
TEST(Npy, ShapesTooBigForNumpyAreRefusedEverywhere) {
    const std::map<std::string, std::pair<vxClassID, bool>> classOf = {
        {"|u1", {vxUINT8_CLASS, false}},  {"|b1", {vxLOGICAL_CLASS, false}}, {"<i2", {vxINT16_CLASS, false}},
        {"<f4", {vxSINGLE_CLASS, false}}, {"<f8", {vxDOUBLE_CLASS, false}},  {"<c8", {vxSINGLE_CLASS, true}},
        {"<c16", {vxDOUBLE_CLASS, true}},
    };
    const std::vector<SizeCase> cases = sizeCases();
    ASSERT_GE(cases.size(), 16u);
    TempDir dir;
    const std::string file = dir.path("w.npy"), joined = dir.path("a.npy");
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.descr + " " + c.shapeText);
        ASSERT_EQ(classOf.count(c.descr), 1u);
        const vxClassID cls = classOf.at(c.descr).first;
        const bool cplx = classOf.at(c.descr).second;
        const host::npy::Dtype dtype = host::npy::dtypeOf(cls, cplx);
        // dtypeOf must rebuild the descr without its byte-order character: '<c16' becomes kind 'c'
        // and size 16.
        ASSERT_EQ(std::string(1, dtype.kind) + std::to_string(dtype.size), c.descr.substr(1));
        // Maps the numpy shape to the dimensions the host reports: a 1-D shape gains a trailing 1,
        // so (5,) becomes 5x1, and trailing 1s beyond two dimensions are dropped, so (0, 3, 1)
        // becomes 0x3.
        std::vector<size_t> hostDims = c.shape;
        if (hostDims.size() == 1) hostDims.push_back(1);
        while (hostDims.size() > 2 && hostDims.back() == 1) hostDims.pop_back();

        // Headers are written with no data, so every shape that is expected to load must have no
        // elements; both memory orders must give the same verdict.
        for (const char* fortran : {"False", "True"}) {
            const std::string bytes =
                npyFile("{'descr': '" + c.descr + "', 'fortran_order': " + fortran + ", 'shape': " + c.shapeText + "}",
                        "");
            if (c.loads)
                EXPECT_EQ(calvora_test::dims(readText(bytes).get()), hostDims) << fortran;
            else
                EXPECT_TRUE(refusedWith(bytes, "the shape " + c.shapeText + " is too big for numpy")) << fortran;
        }

        // The whole-array writer, given an array of this shape when it has no elements.
        std::filesystem::remove(file);
        // Only a shape with a zero dimension can be built as an array without allocating its
        // elements.
        if (std::count(c.shape.begin(), c.shape.end(), size_t(0)) > 0) {
            host::Array empty(vxCreateNumericArray(hostDims.size(), hostDims.data(), cls, cplx ? vxCOMPLEX : vxREAL));
            try {
                host::npy::write(file, empty.get());
                EXPECT_TRUE(c.loads) << "written";
                EXPECT_TRUE(host::arraysEqual(host::npy::read(file).get(), empty.get()));
            } catch (const std::runtime_error& e) {
                EXPECT_FALSE(c.loads) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind("cannot write " + file + ": the shape (", 0), 0u) << e.what();
                EXPECT_NE(std::string(e.what()).find("is too big for numpy"), std::string::npos) << e.what();
                // A refused write must leave no file behind.
                EXPECT_FALSE(std::filesystem::exists(file));
            }
        }
        // The appender, given the other dimensions and then the rows (no
        // bytes: the shapes with rows have no elements, or are refused).
        std::filesystem::remove(joined);
        try {
            // The Appender takes the dimensions after the first. The first dimension is supplied
            // as a row count through append, with a null pointer because these shapes carry no
            // bytes.
            host::npy::Appender out(joined, dtype, std::vector<size_t>(c.shape.begin() + 1, c.shape.end()));
            out.append(nullptr, c.shape[0]);
            out.close();
            EXPECT_TRUE(c.loads) << "appended";
            EXPECT_EQ(calvora_test::dims(host::npy::read(joined).get()), hostDims);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.loads) << e.what();
            EXPECT_NE(std::string(e.what()).find("is too big for numpy"), std::string::npos) << e.what();
        }
    }
}

TEST(Npy, SpecialAndMissingFilesAreRefused) {
    calvora_test::SpecialFiles special;
    for (const auto& f : special.files()) {
        EXPECT_THROW(host::npy::read(f.second), std::invalid_argument) << f.first;
    }
    try {
        host::npy::read("/nonexistent/x.npy");
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::invalid_argument& e) {
        // The message is compared exactly, including the system's error text.
        EXPECT_EQ(std::string(e.what()), "cannot read '/nonexistent/x.npy': No such file or directory");
    }
}

TEST(Npy, WritesWhatItReadsBack) {
    TempDir dir;
    const char* arrays[] = {
        "[1 2 3; 4 5 6]", "single(complex([1 2; 3 4], [-1 0; 0.5 NaN]))", "int16(-7)", "logical([1 0 1])",
        "uint64(18446744073709551615)", "reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 3 2])", "reshape([], [0 3])",
        "reshape(complex([1 2 3 4 5 6 7 8], [8 7 6 5 4 3 2 1]), [2 2 2])",
    };
    for (const char* text : arrays) {
        host::Array a = lit(text);
        const std::string path = dir.path("a.npy");
        host::npy::write(path, a.get());
        const std::string bytes = bytesOf(path);
        // A version 1 header padded to 64 bytes, Fortran order.
        const size_t header = 10 + static_cast<uint8_t>(bytes[8]) + 256 * static_cast<uint8_t>(bytes[9]);
        EXPECT_EQ(header % 64, 0u) << text;
        EXPECT_EQ(bytes[header - 1], '\n') << text;
        EXPECT_NE(bytes.find("'fortran_order': True"), std::string::npos) << text;
        host::Array back = host::npy::read(path);
        EXPECT_TRUE(host::arraysEqual(back.get(), a.get())) << text << " -> " << host::formatLiteral(back.get());
    }
    // Char data, complex int8 and a missing folder must all fail with runtime_error, not
    // invalid_argument.
    EXPECT_THROW(host::npy::write(dir.path("t.npy"), lit("'text'").get()), std::runtime_error);
    EXPECT_THROW(host::npy::write(dir.path("c.npy"), lit("int8(complex(1, 2))").get()), std::runtime_error);
    EXPECT_THROW(host::npy::write(dir.path("no/such/folder.npy"), lit("1").get()), std::runtime_error);
}

// Blocks of rows, each converted from column-major to C order and appended,
// read back as the whole matrix. The file passes the reader's chunk size,
// so its C-order walk goes on across chunks.
TEST(Npy, AppenderJoinsBlocksOfRows) {
    TempDir dir;
    // A fixed seed makes the values the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (bool cplx : {false, true}) {
        // Each row holds cols * depth elements: 300 doubles, or 150 complex doubles of 16 bytes.
        // Either way a row is 2400 bytes, so 700 rows make 1.68 MB.
        const size_t rows = 700, cols = 3, depth = cplx ? 50 : 100;
        const size_t dims[3] = {rows, cols, depth};
        host::Array whole(vxCreateNumericArray(3, dims, vxDOUBLE_CLASS, cplx ? vxCOMPLEX : vxREAL));
        const size_t n = rows * cols * depth;
        for (size_t k = 0; k < n; ++k) {
            vxGetPr(whole.get())[k] = value(rng);
            if (cplx) vxGetPi(whole.get())[k] = value(rng);
        }
        const std::string path = dir.path("joined.npy");
        host::npy::Appender out(path, host::npy::dtypeOf(vxDOUBLE_CLASS, cplx), {cols, depth});
        // Blocks of 1, 0, 64 and 635 rows.
        size_t r0 = 0;
        // The block sizes 1 + 0 + 64 + 635 add up to the 700 rows; the empty block checks that
        // appending zero rows is harmless.
        for (size_t r : {size_t(1), size_t(0), size_t(64), size_t(635)}) {
            const size_t elem = cplx ? 16 : 8;
            std::vector<uint8_t> block(r * cols * depth * elem), rowMajor(block.size());
            for (size_t j = 0; j < cols * depth; ++j)
                for (size_t i = 0; i < r; ++i) {
                    // from indexes whole in column-major order (row r0 + i of slab j, with slabs
                    // of height rows). to indexes the same element inside a block of height r.
                    const size_t from = (r0 + i) + j * rows, to = i + j * r;
                    // A complex element is 16 bytes: the real part, then the imaginary part.
                    std::memcpy(&block[to * elem], vxGetPr(whole.get()) + from, 8);
                    if (cplx) std::memcpy(&block[to * elem + 8], vxGetPi(whole.get()) + from, 8);
                }
            // Converts the r-row block from column-major to C order, so each row's elements become
            // contiguous before the block is appended.
            host::npy::columnToRowMajor(block.data(), elem, {r, cols, depth}, rowMajor.data());
            out.append(rowMajor.data(), r);
            r0 += r;
        }
        ASSERT_EQ(r0, rows);
        out.close();
        host::Array back = host::npy::read(path);
        EXPECT_TRUE(host::arraysEqual(back.get(), whole.get())) << cplx;
        // The header kept its length while the row count grew.
        const std::string bytes = bytesOf(path);
        // The file is exactly the header plus the data, which shows the final shape was written
        // into the header without changing its length.
        EXPECT_EQ(bytes.size(), out.headerBytes() + n * (cplx ? 16 : 8));
        EXPECT_NE(bytes.find("'shape': (700, 3, " + std::to_string(depth) + ")"), std::string::npos);
    }
}

TEST(Literals, FramesCutRows) {
    struct Case {
        const char* text;
        const char* frames;
    } cases[] = {
        {"frames([1 2; 3 4; 5 6], 2)", "{[1 2; 3 4], [5 6]}"},
        {"frames([1 2; 3 4; 5 6], 3)", "{[1 2; 3 4; 5 6]}"},
        {"frames([1 2; 3 4; 5 6], 10)", "{[1 2; 3 4; 5 6]}"},
        {"frames(int8([1; 2; 3]), 1)", "{int8(1), int8(2), int8(3)}"},
        {"frames(complex([1; 2; 3], [4; 5; 6]), 2)", "{complex([1; 2], [4; 5]), complex(3, 6)}"},
        {"frames(logical([1 0; 0 1]), 1)", "{logical([1 0]), logical([0 1])}"},
        {"frames(reshape([], [0 2]), 4)", "{}"},
    };
    // frames(L, n) cuts the first dimension into pieces of n rows, with a shorter last piece. An n
    // larger than the row count gives one frame, and zero rows give an empty cell.
    for (const auto& c : cases) {
        host::Array got = lit(c.text);
        EXPECT_EQ(host::formatLiteral(got.get()), c.frames) << c.text;
    }
    // N-D: rows are the first dimension, every other dimension kept.
    host::Array nd = lit("frames(reshape([1 2 3 4 5 6 7 8 9 10 11 12], [3 2 2]), 2)");
    // Rows 1 and 2 of the 3x2x2 array give the first frame, row 3 gives the second. Read
    // column-major, rows 1-2 of 1..12 are 1 2 4 5 7 8 10 11.
    ASSERT_EQ(vxGetNumberOfElements(nd.get()), 2u);
    EXPECT_EQ(host::formatLiteral(vxGetCell(nd.get(), 0)), "reshape([1 2 4 5 7 8 10 11], [2 2 2])");
    EXPECT_EQ(host::formatLiteral(vxGetCell(nd.get(), 1)), "reshape([3 6 9 12], [1 2 2])");
    // Refused: an n that is zero, fractional, negative, non-scalar, NaN or missing, and a cell or
    // char first argument.
    for (const char* bad : {"frames([1 2], 0)", "frames([1 2], 1.5)", "frames([1 2], -1)", "frames([1 2], [1 2])",
                            "frames({1}, 1)", "frames('ab', 1)", "frames([1 2])", "frames([1 2], NaN)"})
        EXPECT_THROW(lit(bad), std::invalid_argument) << bad;
}

TEST(Literals, FileNamesEndAtTheEnclosingSyntax) {
    TempDir dir;
    host::Array a = lit("[1 2; 3 4; 5 6]");
    host::npy::write(dir.path("x.npy"), a.get());
    host::npy::write(dir.path("a, b.npy"), a.get());
    host::npy::write(dir.path("with space.npy"), a.get());
    // An unquoted name stops at the enclosing ',' or ')', and the space before " , 7" is not part
    // of it. Spaces inside a name are kept, as in "with space.npy". A name that itself contains ",
    // " must be quoted.
    EXPECT_EQ(host::formatLiteral(lit("frames(@" + dir.path("x.npy") + ", 2)").get()), "{[1 2; 3 4], [5 6]}");
    EXPECT_EQ(host::formatLiteral(lit("{@" + dir.path("x.npy") + " , 7}").get()), "{[1 2; 3 4; 5 6], 7}");
    EXPECT_EQ(host::formatLiteral(lit("@'" + dir.path("a, b.npy") + "'").get()), "[1 2; 3 4; 5 6]");
    EXPECT_EQ(host::formatLiteral(lit("single(@" + dir.path("with space.npy") + ")").get()),
              "single([1 2; 3 4; 5 6])");
    // Other files hold a literal, as before.
    std::ofstream(dir.path("text.lit")) << "{1, 'x'}";
    EXPECT_EQ(host::formatLiteral(lit("@" + dir.path("text.lit")).get()), "{1, 'x'}");
    for (const char* bad : {"@", "frames(@, 2)", "@''"}) EXPECT_THROW(lit(bad), std::invalid_argument) << bad;
}

namespace {
// Runs the xtnrun program against the test module folder and returns its status and output.
calvora_test::ProgramOutput xtnrun(const std::string& args) {
    return calvora_test::runProgram(std::string(XTNRUN_PATH) + " --modules " + CALVORA_TEST_MODULE_DIR + " " + args);
}
}  // namespace

TEST(Runner, HelpPrintsTheUsageAndTheNotation) {
    // --help works whether it comes alone or after other arguments, and always exits with status
    // 0.
    for (const char* args : {"--help", "--nargout 2 --help hostprobe 1"}) {
        calvora_test::ProgramOutput r = xtnrun(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out.rfind("usage: xtnrun [--nargout N] [--modules DIR] [--out DIR] MODULE ARG...\n", 0), 0u) << r.out;
        for (const char* topic : {"--out DIR", "frames(L, n)", "@name.npy", "Exit status"})
            EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
    }
}

TEST(Runner, OutWritesNumericResultsAsNpyFiles) {
    TempDir dir;
    host::npy::write(dir.path("x.npy"), lit("int32([1 2; 3 4])").get());
    const std::string out = dir.path("out");
    // Numeric outputs go to files; text and cells still print.
    calvora_test::ProgramOutput r =
        xtnrun("--out " + out + " --nargout 3 hostprobe \"'echo'\" @" + dir.path("x.npy") + " \"'text'\" \"{1}\"");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "out2 = 'text'\nout3 = {1}\n");
    EXPECT_TRUE(host::arraysEqual(host::npy::read(out + "/out1.npy").get(), lit("int32([1 2; 3 4])").get()));
    EXPECT_FALSE(std::filesystem::exists(out + "/out2.npy"));
    // An input the call changed is written too.
    r = xtnrun("--out " + out + " hostprobe \"'inplace'\" [-0.5]");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(host::arraysEqual(host::npy::read(out + "/in2.npy").get(), lit("0.5").get()));
    // Errors still print; a folder that cannot be made is refused first.
    r = xtnrun("--out " + out + " hostprobe \"'msgerror'\"");
    // A call error exits with status 1. The runner's own refusals below exit with status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error images:hostprobe:badThing: Message images:hostprobe:badThing (42)\n");
    // Passing an existing file as --out is refused before the module is called.
    r = xtnrun("--out " + dir.path("x.npy") + " hostprobe \"'echo'\" 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "xtnrun: " + dir.path("x.npy") + " is not a folder\n");
    r = xtnrun("hostprobe \"'echo'\" @" + dir.path("missing.npy"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "xtnrun: argument 2: cannot read '" + dir.path("missing.npy") + "': No such file or directory\n");
}

// Files numpy refuses as too big are refused as arguments with the reader's
// reason, and an output of such a shape is not written.
TEST(Runner, RefusesShapesTooBigForNumpy) {
    TempDir dir;
    const std::string tooBig = " is too big for numpy: its dimensions other than 0 times its 16-byte elements come "
                               "to more than 9223372036854775807 bytes";
    // Both shapes start with 0, so they hold no elements, but their other dimensions times 16
    // bytes go past 9223372036854775807. The message must quote each shape exactly.
    for (const char* shape : {"(0, 77777777772, 2, 82, 2, 7777772, 2, 82, 2, 83)",
                              "(0, 4611686018427387904, 4611686018427387904)"}) {
        std::ofstream(dir.path("big.npy"), std::ios::binary)
            << npyFile(std::string("{'descr': '<c16', 'fortran_order': False, 'shape': ") + shape + "}", "");
        calvora_test::ProgramOutput r = xtnrun("hostprobe \"'echo'\" @" + dir.path("big.npy"));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "xtnrun: argument 2: " + dir.path("big.npy") + ": the shape " + shape + tooBig + "\n");
    }
    const std::string out = dir.path("out");
    calvora_test::ProgramOutput r =
        xtnrun("--out " + out + " hostprobe \"'echo'\" \"reshape([], [0 1000000000000 1000000000000])\"");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "xtnrun: cannot write " + out +
                         "/out1.npy: the shape (0, 1000000000000, 1000000000000) is too big for numpy: its dimensions "
                         "other than 0 times its 8-byte elements come to more than 9223372036854775807 bytes\n");
    EXPECT_FALSE(std::filesystem::exists(out + "/out1.npy"));
}
