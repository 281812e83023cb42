// tileread through the host, on image segments that a small generator here
// writes into a temporary directory: the four image modes, blocked and
// single-block images, 1 to 64-bit samples, regions, and bad layouts.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "calvora_test.h"
#include "heap_peak.h"
#include "special_files.h"

using namespace calvora_test;

namespace {

std::shared_ptr<host::Module> mod() {
    static std::shared_ptr<host::Module> m = loadModule("tileread");
    return m;
}

// Calls tileread with exactly one output slot, so a write past it is seen.
host::CallResult callStrict(std::initializer_list<const vxArray*> in) {
    host::CallOptions o;
    o.strictSlots = true;
    return call(*mod(), 1, in, o);
}

std::string& tempDirPath() {
    static std::string dir;
    return dir;
}

// Removes the fixture files and their directory when the tests end.
void removeTempDir() {
    const std::string& dir = tempDirPath();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// A fresh directory for the fixture files of this run.
std::string tempDir() {
    std::string& dir = tempDirPath();
    if (dir.empty()) {
        char tmpl[] = "/tmp/tileread_test_XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a temporary directory");
        dir = tmpl;
        std::atexit(removeTempDir);
    }
    return dir;
}

struct Layout {
    char mode;
    unsigned bits;
    int pixelType;
    uint32_t width, height;  // image columns and rows
    uint32_t tileWidth, tileHeight;
    unsigned bands;
    uint64_t offset = 37;  // header bytes before the first block
};

// The sample of image row r, column c, band s: a pattern that fills all
// b bits and differs between neighbours.
uint64_t sampleValue(const Layout& L, uint64_t r, uint64_t c, uint64_t s) {
    uint64_t v = (r * 0x9E3779B97F4A7C15ull) ^ (c * 0xC2B2AE3D27D4EB4Full) ^ (s * 0x165667B19E3779F9ull);
    v ^= v >> 29;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 32;
    return L.bits == 64 ? v : v & ((uint64_t(1) << L.bits) - 1);
}

// Bits appended most significant first.
struct BitWriter {
    std::string bytes;
    unsigned used = 0;  // bits used in the last byte (0 = none open)
    void put(uint64_t v, unsigned b) {
        for (unsigned k = b; k-- > 0;) {
            if (used == 0) bytes.push_back(0);
            if ((v >> k) & 1) bytes.back() |= static_cast<char>(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    // Ends the stream at a byte boundary and pads it to n bytes with filler.
    std::string take(uint64_t n) {
        std::string s = bytes;
        s.resize(n, '\xA5');
        bytes.clear();
        used = 0;
        return s;
    }
};

// Samples outside the image still occupy their place in a block.
uint64_t blockSample(const Layout& L, uint64_t r, uint64_t c, uint64_t s) {
    return (r < L.height && c < L.width) ? sampleValue(L, r, c, s) : 0x5A5A5A5A5A5A5A5Aull & (L.bits == 64 ? ~0ull : ((uint64_t(1) << L.bits) - 1));
}

std::string segmentBytes(const Layout& L) {
    const uint64_t tw = L.tileWidth, th = L.tileHeight, b = L.bits, n = L.bands;
    const uint64_t blockBytes = (tw * th * b + 7) / 8, rowBytes = (tw * b + 7) / 8;
    std::string out(L.offset, '\x11');
    BitWriter w;
    auto bandBlock = [&](uint64_t x, uint64_t y, uint64_t s) {
        for (uint64_t r = y; r < y + th; ++r)
            for (uint64_t c = x; c < x + tw; ++c) w.put(blockSample(L, r, c, s), L.bits);
        out += w.take(blockBytes);
    };
    auto blocks = [&](auto fn) {
        for (uint64_t y = 0; y < L.height; y += th)
            for (uint64_t x = 0; x < L.width; x += tw) fn(x, y);
    };
    switch (L.mode) {
        case 'B':
            blocks([&](uint64_t x, uint64_t y) {
                for (uint64_t s = 0; s < n; ++s) bandBlock(x, y, s);
            });
            break;
        case 'S':
            for (uint64_t s = 0; s < n; ++s) blocks([&](uint64_t x, uint64_t y) { bandBlock(x, y, s); });
            break;
        case 'P':
            blocks([&](uint64_t x, uint64_t y) {
                for (uint64_t r = y; r < y + th; ++r)
                    for (uint64_t c = x; c < x + tw; ++c)
                        for (uint64_t s = 0; s < n; ++s) w.put(blockSample(L, r, c, s), L.bits);
                out += w.take(n * blockBytes);
            });
            break;
        case 'R':
            blocks([&](uint64_t x, uint64_t y) {
                for (uint64_t r = y; r < y + th; ++r)
                    for (uint64_t s = 0; s < n; ++s) {
                        for (uint64_t c = x; c < x + tw; ++c) w.put(blockSample(L, r, c, s), L.bits);
                        out += w.take(rowBytes);
                    }
            });
            break;
    }
    return out;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = tempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f != nullptr) << path;
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

host::Array infoStruct(const Layout& L, const std::string& path) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "struct('filename', %s, 'imageWidth', %u, 'imageHeight', %u, 'samplesPerPixel', %u, "
                  "'bitsPerSample', %u, 'planarConfiguration', '%c', 'offsetStart', %llu, 'tileWidth', %u, "
                  "'tileHeight', %u, 'pixelType', %d)",
                  quote(path).c_str(), L.width, L.height, L.bands, L.bits, L.mode,
                  static_cast<unsigned long long>(L.offset), L.tileWidth, L.tileHeight, L.pixelType);
    return lit(buf);
}

// Sets one field of a struct literal's array (replacing its value).
void setField(host::Array& s, const char* name, const std::string& literal) {
    vxSetField(s.get(), 0, name, lit(literal).release());
}

struct Axis {
    double start, incr, stop;
};

host::Array regionStruct(Axis rows, Axis cols) {
    const char* names[] = {"start", "incr", "stop"};
    host::Array r(vxCreateStructMatrix(1, 2, 3, names));
    const Axis ax[2] = {rows, cols};
    for (size_t e = 0; e < 2; ++e) {
        vxSetField(r.get(), e, "start", vxCreateDoubleScalar(ax[e].start));
        vxSetField(r.get(), e, "incr", vxCreateDoubleScalar(ax[e].incr));
        vxSetField(r.get(), e, "stop", vxCreateDoubleScalar(ax[e].stop));
    }
    return r;
}

vxClassID expectedClass(const Layout& L) {
    if (L.bits == 1) return vxLOGICAL_CLASS;
    const int col = L.pixelType == 2 ? 0 : L.pixelType == 1 ? 1 : 2;
    const vxClassID t[5][3] = {{vxINT8_CLASS, vxUINT8_CLASS, vxUNKNOWN_CLASS},
                               {vxINT16_CLASS, vxUINT16_CLASS, vxUNKNOWN_CLASS},
                               {vxINT32_CLASS, vxUINT32_CLASS, vxSINGLE_CLASS},
                               {vxINT32_CLASS, vxUINT32_CLASS, vxSINGLE_CLASS},
                               {vxINT64_CLASS, vxUINT64_CLASS, vxDOUBLE_CLASS}};
    return t[L.bits == 64 ? 4 : (L.bits + 7) / 8 - 1][col];
}

// The element bits tileread must produce for a sample: 16, 32 and 64-bit
// samples keep the file's (most significant first) byte order in memory;
// other depths are assembled as numbers.
uint64_t expectedBits(const Layout& L, uint64_t v) {
    switch (L.bits) {
        case 16: return __builtin_bswap16(static_cast<uint16_t>(v));
        case 32: return __builtin_bswap32(static_cast<uint32_t>(v));
        case 64: return __builtin_bswap64(v);
        default: return v;
    }
}

uint64_t elementBits(const vxArray* a, size_t i) {
    const size_t es = vxGetElementSize(a);
    uint64_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(a->pr) + i * es, es);
    return v;
}

// Reads the segment and compares every element with the generator's
// samples at the region's positions.
void checkRead(const Layout& L, const std::string& path, const Axis* rows = nullptr, const Axis* cols = nullptr,
               const std::string& what = "") {
    auto info = infoStruct(L, path);
    host::CallResult r;
    if (rows) {
        auto region = regionStruct(*rows, *cols);
        r = callStrict({info.get(), region.get()});
    } else {
        r = callStrict({info.get()});
    }
    ASSERT_CALL_OK(r) << what;
    const vxArray* a = r.outputs[0].get();
    ASSERT_EQ(vxGetClassID(a), expectedClass(L)) << what;
    auto clampStop = [](double stop, uint32_t D) { return std::isinf(stop) || stop > D - 1 ? D - 1.0 : stop; };
    auto clampStart = [](double start, uint32_t D) { return start > D - 1 ? D - 1.0 : start; };
    const Axis R = rows ? Axis{clampStart(rows->start, L.height), rows->incr, clampStop(rows->stop, L.height)}
                        : Axis{0, 1, L.height - 1.0};
    const Axis C = cols ? Axis{clampStart(cols->start, L.width), cols->incr, clampStop(cols->stop, L.width)}
                        : Axis{0, 1, L.width - 1.0};
    const size_t nr = static_cast<size_t>((R.stop - R.start) / R.incr) + 1;
    const size_t nc = static_cast<size_t>((C.stop - C.start) / C.incr) + 1;
    std::vector<size_t> want = {nr, nc};
    if (L.bands > 1) want.push_back(L.bands);
    ASSERT_EQ(dims(a), want) << what;
    size_t bad = 0;
    for (size_t s = 0; s < L.bands; ++s)
        for (size_t j = 0; j < nc; ++j)
            for (size_t i = 0; i < nr; ++i) {
                const uint64_t r0 = static_cast<uint64_t>(R.start + i * R.incr);
                const uint64_t c0 = static_cast<uint64_t>(C.start + j * C.incr);
                const uint64_t got = elementBits(a, (s * nc + j) * nr + i);
                const uint64_t exp = expectedBits(L, sampleValue(L, r0, c0, s));
                if (got != exp && bad++ < 3)
                    ADD_FAILURE() << what << ": row " << r0 << " col " << c0 << " band " << s << " got " << std::hex
                                  << got << " want " << exp;
            }
    EXPECT_EQ(bad, 0u) << what;
}

std::string describe(const Layout& L) {
    char b[160];
    std::snprintf(b, sizeof b, "mode %c, %u bits, type %d, %ux%u image, %ux%u blocks, %u bands", L.mode, L.bits,
                  L.pixelType, L.height, L.width, L.tileHeight, L.tileWidth, L.bands);
    return b;
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

// Whole images in every mode, depth and sample format, blocked with partial
// edge blocks and as one block, with one and several bands.
TEST(Tileread, EveryModeAndDepthGivesTheWrittenSamples) {
    const Layout layouts[] = {
        {'B', 8, 1, 100, 70, 64, 64, 3},   {'S', 8, 2, 100, 70, 64, 64, 3},  {'P', 8, 1, 100, 70, 64, 64, 3},
        {'R', 8, 1, 100, 70, 64, 64, 3},   {'B', 16, 2, 21, 13, 8, 4, 2},   {'S', 16, 1, 21, 13, 8, 4, 2},
        {'P', 16, 1, 21, 13, 8, 4, 2},     {'R', 16, 2, 21, 13, 8, 4, 2},   {'B', 32, 3, 9, 11, 4, 4, 1},
        {'S', 32, 1, 9, 11, 4, 4, 2},      {'P', 32, 2, 9, 11, 4, 4, 2},    {'R', 32, 3, 9, 11, 4, 4, 2},
        {'B', 64, 3, 7, 5, 4, 2, 2},       {'S', 64, 1, 7, 5, 4, 2, 1},     {'P', 64, 2, 7, 5, 4, 2, 3},
        {'R', 64, 3, 7, 5, 4, 2, 2},       {'B', 1, 7, 13, 11, 8, 8, 1},    {'S', 1, 1, 13, 11, 8, 8, 2},
        {'P', 1, 0, 13, 11, 8, 8, 3},      {'R', 1, 1, 13, 11, 8, 3, 2},    {'B', 12, 2, 10, 9, 5, 3, 2},
        {'S', 12, 1, 10, 9, 5, 3, 2},      {'P', 12, 1, 10, 9, 5, 3, 3},    {'R', 12, 2, 10, 9, 4, 3, 3},
        {'B', 5, 1, 6, 7, 3, 3, 1},        {'P', 24, 3, 6, 7, 3, 3, 2},     {'S', 24, 2, 6, 7, 3, 3, 1},
        {'B', 31, 1, 5, 4, 3, 3, 1},       {'R', 9, 1, 6, 7, 8, 3, 1},
        // Single-block images.
        {'B', 8, 1, 80, 100, 80, 100, 3},  {'S', 16, 2, 17, 9, 17, 9, 2},   {'P', 8, 1, 12, 10, 12, 10, 3},
        {'R', 12, 2, 12, 10, 12, 10, 1},
    };
    int k = 0;
    for (const auto& L : layouts) {
        std::string path = writeFile("seg" + std::to_string(k++), segmentBytes(L));
        checkRead(L, path, nullptr, nullptr, describe(L));
    }
}

// "imageWidth" 80, "imageHeight" 100, 3 bands give a 100 x 80 x 3 result.
TEST(Tileread, ResultShapeIsRowsColumnsBands) {
    Layout L{'B', 8, 1, 80, 100, 64, 64, 3};
    auto info = infoStruct(L, writeFile("shape", segmentBytes(L)));
    auto r = callStrict({info.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{100, 80, 3}));
}

// Regions: steps, starts inside and beyond the first block, clamped starts
// and infinite stops, in every mode.
TEST(Tileread, RegionsSampleRowsAndColumns) {
    struct RegionCase {
        Axis rows, cols;
    };
    const RegionCase regions[] = {
        {{0, 2, INFINITY}, {0, 2, INFINITY}},  // steps only: every second row and column
        {{10, 1, 20}, {0, 1, INFINITY}},       // rows 10..20: the first block row only
        {{2, 3, INFINITY}, {5, 7, 90}},        // rows 2, 5, 8, ... also inside the first block
        {{65, 3, INFINITY}, {3, 1, 3}},        // rows 65 and 68 of the second block row
        {{500, 1, INFINITY}, {0, 5, 1e12}},    // start beyond the image: clamped to the last row
        {{69, 1, 69}, {99, 4, 99}},            // a single sample in the last block
    };
    for (char mode : {'B', 'S', 'P', 'R'})
        for (unsigned bits : {8u, 12u}) {
            Layout L{mode, bits, 1, 100, 70, 64, 64, 2};
            std::string path = writeFile(std::string("region_") + mode + std::to_string(bits), segmentBytes(L));
            for (const auto& rc : regions)
                checkRead(L, path, &rc.rows, &rc.cols,
                          describe(L) + " region rows " + std::to_string(rc.rows.start) + ":" +
                              std::to_string(rc.rows.incr));
        }
}

// The bit layouts of the depth table, byte by byte.
TEST(Tileread, SampleUnpackingOfHandWrittenBytes) {
    struct Case {
        unsigned bits;
        int pixelType;
        std::string bytes;
        uint32_t width;
        std::vector<double> want;
    };
    const Case cases[] = {
        {12, 2, std::string("\xAB\xCD\xEF", 3), 2, {0xABC, 0xDEF}},
        {1, 1, std::string("\x80", 1), 8, {1, 0, 0, 0, 0, 0, 0, 0}},
        {4, 1, std::string("\x1F", 1), 2, {1, 15}},
    };
    int k = 0;
    for (const auto& c : cases) {
        Layout L{'B', c.bits, c.pixelType, c.width, 1, c.width, 1, 1};
        L.offset = 0;
        auto info = infoStruct(L, writeFile("bytes" + std::to_string(k++), c.bytes));
        auto r = callStrict({info.get()});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[0].get()), c.want) << c.bits << " bits";
    }
    // 16-bit samples keep the file's bytes: 0x01 0x02 is the element whose
    // first byte in memory is 0x01.
    Layout L{'B', 16, 1, 1, 1, 1, 1, 1};
    L.offset = 0;
    auto info = infoStruct(L, writeFile("bytes16", std::string("\x01\x02", 2)));
    auto r = callStrict({info.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(static_cast<const uint8_t*>(r.outputs[0]->pr)[0], 0x01);
    EXPECT_EQ(static_cast<const uint8_t*>(r.outputs[0]->pr)[1], 0x02);
}

// Every refusal with its identifier; none leaves a file open.
TEST(Tileread, ErrorsAndTheFileIsAlwaysClosed) {
    const Layout good{'B', 8, 1, 10, 6, 4, 4, 2};
    const std::string bytes = segmentBytes(good);
    const std::string path = writeFile("good", bytes);
    const std::string shortPath = writeFile("short", bytes.substr(0, bytes.size() - 1));
    const std::string missing = tempDir() + "/no_such_file";

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> fields;  // replaced fields (literals)
        const char* id;
        const char* textHas;
    };
    const Case cases[] = {
        {"depth 33 before opening", {{"bitsPerSample", "33"}, {"filename", quote(missing)}},
         "images:tielread:unsupportedBitDepth", "33 bits per sample"},
        {"depth 0", {{"bitsPerSample", "0"}}, "images:tielread:unsupportedBitDepth", "0 bits per sample"},
        {"missing file", {{"filename", quote(missing)}}, "images:tileread:fileOpenNoMessage", "no_such_file"},
        {"mode letter", {{"planarConfiguration", "'X'"}}, "images:tileread:badPlanarConfiguration", "'X'"},
        {"empty mode", {{"planarConfiguration", "''"}}, "images:tileread:badPlanarConfiguration", ""},
        {"sample format 4", {{"pixelType", "4"}}, "images:tileread:badSampleFormat", ""},
        {"12-bit float", {{"bitsPerSample", "12"}, {"pixelType", "3"}}, "images:tileread:badBitsPluSampleCombo", ""},
        {"8-bit float", {{"pixelType", "3"}}, "images:tileread:badBitsPluSampleCombo", ""},
        {"truncated file", {{"filename", quote(shortPath)}}, "images:tileread:fileTruncated", "short"},
        {"offset past the end", {{"offsetStart", "100000"}}, "images:tileread:fileTruncated", ""},
        {"layout larger than the file", {{"imageHeight", "9"}}, "images:tileread:fileTruncated", ""},
        {"huge image, tiny file", {{"imageHeight", "4294967295"}, {"imageWidth", "4294967295"}},
         "images:tileread:fileTruncated", ""},
        {"huge blocks", {{"tileHeight", "1048576"}, {"tileWidth", "1048576"}}, "images:tileread:fileTruncated", ""},
        {"overflowing blocks",
         {{"tileHeight", "4294967295"}, {"tileWidth", "4294967295"}, {"bitsPerSample", "64"}},
         "images:tileread:badTileSize", ""},
        {"zero tile width", {{"tileWidth", "0"}}, "images:tileread:badTileSize", ""},
        {"zero tile height", {{"tileHeight", "0"}}, "images:tileread:badTileSize", ""},
        {"negative width", {{"imageWidth", "[-5]"}}, "images:tileread:badInfo", "imageWidth"},
        {"NaN height", {{"imageHeight", "NaN"}}, "images:tileread:badInfo", "imageHeight"},
        {"width of 2^32", {{"imageWidth", "4294967296"}}, "images:tileread:badInfo", "imageWidth"},
        {"text offset", {{"offsetStart", "'abc'"}}, "images:tileread:badInfo", "offsetStart"},
        {"numeric file name", {{"filename", "3"}}, "images:tileread:badInfo", "filename"},
    };
    const int fdsBefore = openDescriptors();
    for (const auto& c : cases) {
        auto info = infoStruct(good, path);
        for (const auto& f : c.fields) setField(info, f.first, f.second);
        auto r = callStrict({info.get()});
        EXPECT_CALL_ERROR(r, c.id) << c.what;
        EXPECT_NE(r.errorText.find(c.textHas), std::string::npos) << c.what << ": " << r.errorText;
    }
    // Missing fields and a non-struct information argument.
    {
        auto r = callStrict({lit("struct('filename', 'x')").get()});
        EXPECT_CALL_ERROR(r, "images:tileread:badInfo");
        r = callStrict({lit("3").get()});
        EXPECT_CALL_ERROR(r, "images:tileread:badInfo");
    }
    // Bad regions.
    const struct {
        Axis rows, cols;
    } badRegions[] = {
        {{0, 0, INFINITY}, {0, 1, INFINITY}},  // zero step
        {{0, 1, INFINITY}, {0, 0.5, INFINITY}},
        {{4, 1, 2}, {0, 1, INFINITY}},         // start after stop
        {{-1, 1, 3}, {0, 1, INFINITY}},
        {{NAN, 1, 3}, {0, 1, INFINITY}},
        {{0, 1, NAN}, {0, 1, INFINITY}},
    };
    auto info = infoStruct(good, path);
    for (const auto& b : badRegions) {
        auto region = regionStruct(b.rows, b.cols);
        auto r = callStrict({info.get(), region.get()});
        EXPECT_CALL_ERROR(r, "images:tileread:badRegion");
    }
    {
        auto r = callStrict({info.get(), lit("struct('start', 0, 'incr', 1, 'stop', 1)").get()});
        EXPECT_CALL_ERROR(r, "images:tileread:badRegion");
    }
    // A good call after all of them, then the descriptor count.
    checkRead(good, path);
    EXPECT_EQ(openDescriptors(), fdsBefore);
}

// An image without rows, columns or bands reads nothing and gives an empty
// result of its class, even when its block grid would be huge; a region
// cannot be taken from an empty dimension.
TEST(Tileread, EmptyImagesGiveEmptyResults) {
    const Layout good{'B', 12, 2, 10, 6, 4, 4, 2};
    const std::string path = writeFile("empty", segmentBytes(good));
    struct Case {
        std::vector<std::pair<const char*, std::string>> fields;
        std::vector<size_t> dims;
    };
    const Case cases[] = {
        {{{"imageWidth", "0"}}, {6, 0, 2}},
        {{{"imageHeight", "0"}}, {0, 10, 2}},
        {{{"samplesPerPixel", "0"}}, {6, 10, 0}},
        {{{"samplesPerPixel", "65536"}, {"planarConfiguration", "'P'"}}, {6, 10, 0}},
        {{{"samplesPerPixel", "0"}, {"imageWidth", "4294967295"}, {"imageHeight", "4294967295"}, {"tileWidth", "1"},
          {"tileHeight", "1"}},
         {4294967295u, 4294967295u, 0}},
    };
    for (const auto& c : cases) {
        for (char mode : {'B', 'S', 'P', 'R'}) {
            auto info = infoStruct(good, path);
            setField(info, "planarConfiguration", std::string("'") + mode + "'");
            for (const auto& f : c.fields) setField(info, f.first, f.second);
            auto r = callStrict({info.get()});
            ASSERT_CALL_OK(r) << mode << " " << c.fields[0].first;
            EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxINT16_CLASS);
            EXPECT_EQ(dims(r.outputs[0].get()), c.dims) << mode << " " << c.fields[0].first;
        }
    }
    for (const char* field : {"imageWidth", "imageHeight"}) {
        auto info = infoStruct(good, path);
        setField(info, field, "0");
        auto region = regionStruct({0, 1, INFINITY}, {0, 1, INFINITY});
        auto r = callStrict({info.get(), region.get()});
        EXPECT_CALL_ERROR(r, "images:tileread:badRegion") << field;
    }
}

// Mode R with rows that end inside a byte: a skipped block advances by the
// whole-block size, a read block row by row. The reader reads what the
// generator wrote for the blocks it reads.
TEST(Tileread, RowModeWithUnalignedRows) {
    Layout L{'R', 12, 1, 5, 6, 5, 3, 2};  // 5 x 12 = 60 bits per row: 8 bytes, block 23 bytes
    const std::string path = writeFile("unaligned_r", segmentBytes(L));
    checkRead(L, path, nullptr, nullptr, "all blocks read");
}

// Rows that end inside a byte make a mode R block longer than one bit
// stream per band: a file that holds its blocks only at that shorter size
// is too short for its rows whatever the column step, also for a step that
// reads only the first block (which lies in the file), and a file that holds
// them whole reads alike with every step.
TEST(Tileread, RowModeFileTooShortForItsRowsWhateverTheStep) {
    Layout L{'R', 4, 1, 12, 2, 3, 13, 2};  // a row: 3 x 4 bits in 2 bytes; a band of a block: 26 bytes, or 20
    L.offset = 64;
    const std::string bytes = segmentBytes(L);
    ASSERT_EQ(bytes.size(), 64u + 4 * 2 * 26);
    const std::string whole = writeFile("rows_whole", bytes);
    const std::string streams = writeFile("rows_streams", bytes.substr(0, 64 + 4 * 2 * 20));  // 224 bytes
    for (double step : {1.0, 3.0, 16.0}) {
        SCOPED_TRACE(step);
        const Axis rows{0, 1, INFINITY}, cols{0, step, 11};
        checkRead(L, whole, &rows, &cols, "whole blocks");
        auto info = infoStruct(L, streams);
        auto region = regionStruct(rows, cols);
        EXPECT_CALL_ERROR(callStrict({info.get(), region.get()}), "images:tileread:fileTruncated");
    }
    auto info = infoStruct(L, streams);
    EXPECT_CALL_ERROR(callStrict({info.get()}), "images:tileread:fileTruncated");
}

// A read buffer the allocator refuses raises the allocation message with
// its size; other failed allocations end the call cleanly.
TEST(Tileread, AllocationFailures) {
    Layout L{'P', 8, 1, 10, 6, 4, 4, 3};  // buffer: 3 bands x 16 bytes
    const std::string path = writeFile("alloc", segmentBytes(L));
    bool sawBuffer = false;
    for (int k = 1; k <= 8; ++k) {
        auto info = infoStruct(L, path);
        host::testing::failAllocation(k, true);
        auto r = callStrict({info.get()});
        host::testing::failAllocation(0);
        if (r.errorId == "images:tileread:memoryAllocation") {
            sawBuffer = true;
            EXPECT_NE(r.errorText.find("48 bytes"), std::string::npos) << r.errorText;
        } else if (!r.ok) {
            EXPECT_TRUE(r.errorId == "images:tileread:badInfo" || r.errorId == "Calvora:nomem") << k << r.errorId;
        }
    }
    EXPECT_TRUE(sawBuffer);
}

// Random information and regions against small files: every call either
// succeeds or ends with one of the reader's messages, and (under the
// sanitizers) never reads or writes outside its buffers.
TEST(Tileread, RandomLayoutsNeverMisbehave) {
    std::mt19937 rng(1234);
    std::string bytes;
    for (int k = 0; k < 700; ++k) bytes.push_back(static_cast<char>(rng()));
    const std::string path = writeFile("random", bytes);
    auto pick = [&](std::initializer_list<double> v) { return *(v.begin() + rng() % v.size()); };
    const char modes[] = {'B', 'S', 'P', 'R'};
    int ok = 0;
    for (int t = 0; t < 400; ++t) {
        Layout L{modes[rng() % 4],
                 static_cast<unsigned>(pick({1, 2, 7, 8, 12, 16, 24, 31, 32, 64})),
                 static_cast<int>(pick({1, 2, 3})),
                 static_cast<uint32_t>(pick({1, 2, 3, 5, 8, 13, 40})),
                 static_cast<uint32_t>(pick({1, 2, 3, 5, 8, 13, 40})),
                 static_cast<uint32_t>(pick({1, 2, 3, 4, 7, 16, 64})),
                 static_cast<uint32_t>(pick({1, 2, 3, 4, 7, 16, 64})),
                 static_cast<unsigned>(pick({1, 2, 3})),
                 static_cast<uint64_t>(pick({0, 1, 7, 100, 690}))};
        auto info = infoStruct(L, path);
        host::CallResult r;
        if (rng() % 2) {
            Axis rows{pick({0, 1, 3, 50}), pick({1, 2, 5}), pick({0, 4, 39, INFINITY})};
            Axis cols{pick({0, 2, 7}), pick({1, 3}), pick({1, 12, 1e10, INFINITY})};
            auto region = regionStruct(rows, cols);
            r = callStrict({info.get(), region.get()});
        } else {
            r = callStrict({info.get()});
        }
        if (r.ok) {
            ++ok;
            continue;
        }
        const std::string id = r.errorId;
        EXPECT_TRUE(id == "images:tileread:fileTruncated" || id == "images:tileread:badBitsPluSampleCombo" ||
                    id == "images:tileread:badRegion")
            << describe(L) << ": " << id << " " << r.errorText;
    }
    EXPECT_GT(ok, 20);
}

// Only a regular file is read: a directory (even one whose size the file
// system reports as huge), a FIFO without a writer and a device give the
// open error at once, with or without a region.
TEST(Tileread, SpecialFilesAreRefused) {
    SpecialFiles special;
    ASSERT_GE(special.files().size(), 2u);
    const int fdsBefore = openDescriptors();
    for (const auto& f : special.files()) {
        Layout L{'B', 8, 1, 2147483648u, 2147483648u, 1, 1, 1};
        auto info = infoStruct(L, f.second);
        auto region = regionStruct({2147483647.0, 1, INFINITY}, {2147483647.0, 1, INFINITY});
        for (bool withRegion : {true, false}) {
            auto r = withRegion ? callStrict({info.get(), region.get()}) : callStrict({info.get()});
            EXPECT_CALL_ERROR(r, "images:tileread:fileOpenNoMessage") << f.first;
            EXPECT_NE(r.errorText.find(f.second), std::string::npos) << r.errorText;
        }
    }
    EXPECT_EQ(openDescriptors(), fdsBefore);
}

// A sparse file of the given size whose bytes at the given positions are
// set; empty when the file system cannot hold it.
std::string sparseFile(const std::string& name, uint64_t size, const std::vector<std::pair<uint64_t, uint8_t>>& bytes) {
    const std::string path = tempDir() + "/" + name;
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return std::string();
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const auto& b : bytes) ok = ok && pwrite(fd, &b.second, 1, static_cast<off_t>(b.first)) == 1;
    close(fd);
    if (!ok) unlink(path.c_str());
    return ok ? path : std::string();
}

// The walk goes straight to the blocks the region needs: reading a few
// pixels of huge sparse segments costs the blocks read, never the block
// grid (2^40 blocks here) nor the rows of a block below the image (2^32 - 1
// per block here).
TEST(Tileread, HugeGridsCostOnlyTheBlocksRead) {
    {   // 2^20 x 2^20 pixels in 1 x 1 blocks, 1 TiB: the last pixel, and a
        // sampled grid of four pixels in each mode that has blocks per band.
        const uint64_t side = 1u << 20, size = side * side;
        const std::string path = sparseFile("terabyte", size, {{size - 1, 0x5A}, {side * 7 + 5, 0x11}});
        if (path.empty()) GTEST_SKIP() << "the file system cannot hold a 1 TiB sparse file";
        Layout L{'B', 8, 1, uint32_t(side), uint32_t(side), 1, 1, 1};
        L.offset = 0;
        for (char mode : {'B', 'S', 'P', 'R'}) {
            L.mode = mode;
            auto info = infoStruct(L, path);
            auto last = regionStruct({side - 1.0, 1, INFINITY}, {side - 1.0, 1, INFINITY});
            auto r = callStrict({info.get(), last.get()});
            ASSERT_CALL_OK(r) << mode;
            EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0x5A})) << mode;
            auto grid = regionStruct({5, 524287, INFINITY}, {7, 524288, INFINITY});  // rows 5, 524292; columns 7, 524295
            r = callStrict({info.get(), grid.get()});
            ASSERT_CALL_OK(r) << mode;
            EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0, 0, 0, 0})) << mode;
            auto cross = regionStruct({7, 1, 7}, {5, 1, 5});
            r = callStrict({info.get(), cross.get()});
            ASSERT_CALL_OK(r) << mode;
            EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0x11})) << mode;
        }
        unlink(path.c_str());
    }
    {   // Mode R, blocks of one column and 2^32 - 1 rows, an image of one
        // row and 1000 columns: 1000 blocks of 4 GiB each (4 TiB).
        const uint64_t columns = 1000, block = 4294967295u;
        std::vector<std::pair<uint64_t, uint8_t>> firstRow;
        for (uint64_t c = 0; c < columns; ++c) firstRow.emplace_back(c * block, static_cast<uint8_t>(c * 7));
        const std::string path = sparseFile("row_blocks", columns * block, firstRow);
        if (path.empty()) GTEST_SKIP() << "the file system cannot hold a 4 TiB sparse file";
        Layout L{'R', 8, 1, uint32_t(columns), 1, 1, uint32_t(block), 1};
        L.offset = 0;
        auto info = infoStruct(L, path);
        auto r = callStrict({info.get()});
        ASSERT_CALL_OK(r);
        std::vector<double> want;
        for (uint64_t c = 0; c < columns; ++c) want.push_back(static_cast<uint8_t>(c * 7));
        EXPECT_EQ(re(r.outputs[0].get()), want);
        unlink(path.c_str());
    }
}

// A row of 2^21 blocks of one pixel, read whole under a call memory limit
// of 4 MiB: the result takes 2 MiB, and the walk keeps no list of the
// blocks to read (one per pixel), so the heap the call holds stays within
// the limit.
TEST(Tileread, ManyBlocksCostNoMemoryOfTheirOwn) {
    const uint32_t columns = 1u << 21;
    const std::string path = sparseFile("one_row", columns, {{0, 0x21}, {columns - 1, 0x7E}});
    if (path.empty()) GTEST_SKIP() << "the file system cannot hold the sparse file";
    Layout L{'B', 8, 1, columns, 1, 1, 1, 1};
    L.offset = 0;
    auto info = infoStruct(L, path);
    host::testing::setCallMemoryLimit(size_t(4) << 20);
    host::CallResult r;
    size_t heapPeak = 0;
    {
        HeapPeak heap;
        r = callStrict({info.get()});
        heapPeak = heap.peak();
    }
    host::testing::setCallMemoryLimit(0);
    ASSERT_CALL_OK(r);
    const auto* data = static_cast<const uint8_t*>(vxGetData(r.outputs[0].get()));
    ASSERT_EQ(vxGetNumberOfElements(r.outputs[0].get()), columns);
    EXPECT_EQ(data[0], 0x21);
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(data[columns - 1], 0x7E);
    if (HeapPeak::available()) {
        EXPECT_LE(heapPeak, size_t(4) << 20);
    }
    unlink(path.c_str());
}

// A file name with characters above 127 reaches the file system as UTF-8.
TEST(Tileread, FileNamesBeyondAscii) {
    Layout L{'B', 8, 1, 5, 4, 3, 3, 1};
    const std::string path = writeFile("bild \xC3\xA4\xE2\x82\xAC", segmentBytes(L));
    checkRead(L, path, nullptr, nullptr, "UTF-8 name");
}
