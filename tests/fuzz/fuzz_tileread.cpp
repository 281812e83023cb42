// tileread against a walk of the image segment written from the layout
// rules: every block in file order with a running file position, the
// pieces of the blocks that hold sampled pixels taken from the file's bytes
// and their samples cut out bit by bit. The segment lies in an in-memory
// file; its layout and region come from the first bytes of the input.
#include <cmath>

#include "fuzz_common.h"

FUZZ_TARGET_MODULE("tileread")

namespace {

// An inclusive sub-grid of one dimension: start 2, step 3, stop 10 samples 2, 5 and 8, so count is
// 8 / 3 + 1 = 3 and index(8) is 2.
struct Axis {
    uint64_t start, step, stop;
    bool sampled(uint64_t p) const { return p >= start && p <= stop && (p - start) % step == 0; }
    uint64_t count() const { return (stop - start) / step + 1; }
    uint64_t index(uint64_t p) const { return (p - start) / step; }
};

// One test case drawn from the input's first bytes: mode goes to planarConfiguration, and rs, ri,
// rstop and cs, ci, cstop are the row and column start, step and stop of the region.
struct Case {
    char mode;
    unsigned bits;
    int pixelType;
    uint64_t width, height, tileWidth, tileHeight, bands, offset;
    bool region;
    double rs, ri, rstop, cs, ci, cstop;
};

Case readCase(fuzz::Bytes& in) {
    static const char modes[] = {'B', 'S', 'P', 'R', 'X'};
    static const unsigned depths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 64, 0, 33};
    // Only 1, 2 and 3 are valid (unsigned, signed and float in expect); 0 and 4 lead to
    // badSampleFormat unless the depth is 1 or an earlier check fails.
    static const int types[] = {1, 2, 3, 1, 2, 3, 0, 4};
    Case c;
    c.mode = modes[in.byte() % 5];
    c.bits = depths[in.byte() % 18];
    c.pixelType = types[in.byte() % 8];
    c.width = in.byte() % 24;
    c.height = in.byte() % 24;
    c.tileWidth = in.byte() % 12;
    c.tileHeight = in.byte() % 12;
    c.bands = in.byte() % 5;
    c.offset = in.byte() % 40;
    c.region = in.byte() & 1;
    auto start = [&] { return static_cast<double>(in.byte() % 30); };
    auto step = [&] { return static_cast<double>(in.byte() % 7); };
    auto stop = [&] {
        const uint8_t v = in.byte();
        // Bytes 240 to 255 give an infinite stop, 16 values in 256.
        return v >= 240 ? INFINITY : static_cast<double>(v % 30);
    };
    c.rs = start(), c.ri = step(), c.rstop = stop();
    c.cs = start(), c.ci = step(), c.cstop = stop();
    return c;
}

// A dimension of size D from a region's numbers: start and stop clamped to
// D - 1, an infinite stop meaning D - 1; false when no sub-grid results.
bool axisOf(double start, double step, double stop, uint64_t D, Axis& a) {
    // A step below 1, which includes 0 from the input, and an empty dimension both give no grid.
    if (D == 0 || step < 1) return false;
    // A start past the end is clamped: start 25 with D = 10 becomes 9, and start 5 with stop 3
    // fails the test below.
    a.start = std::min<uint64_t>(static_cast<uint64_t>(start), D - 1);
    a.step = static_cast<uint64_t>(step);
    a.stop = std::isinf(stop) ? D - 1 : std::min<uint64_t>(static_cast<uint64_t>(stop), D - 1);
    return a.start <= a.stop;
}

// Bits first .. first + b - 1 of a byte string, the first the most significant.
uint64_t bitsAt(const std::string& s, uint64_t first, unsigned b) {
    uint64_t v = 0;
    for (unsigned k = 0; k < b; ++k) {
        const uint64_t j = first + k;
        // Bit j is counted from the top of byte j / 8: first = 3, b = 4 takes bits 4 down to 1 of
        // byte 0.
        v = v << 1 | ((static_cast<uint8_t>(s[j / 8]) >> (7 - j % 8)) & 1);
    }
    return v;
}

struct Expected {
    std::string id;  // empty: success
    vxClassID cls = vxUNKNOWN_CLASS;
    std::vector<size_t> dims;
    std::string bytes;  // the result's elements
};

Expected expect(const Case& c, const std::string& file) {
    Expected e;
    const unsigned b = c.bits;
    // The checks run in this order, so when several apply the first one decides which identifier
    // is expected.
    if (b == 0 || (b > 32 && b != 64)) return e.id = "images:tielread:unsupportedBitDepth", e;
    if (c.tileWidth == 0 || c.tileHeight == 0) return e.id = "images:tileread:badTileSize", e;
    // Without a region the axes cover the whole image; an empty dimension still gets stop 0, and
    // its count is forced to 0 further down.
    Axis rows{0, 1, c.height ? c.height - 1 : 0}, cols{0, 1, c.width ? c.width - 1 : 0};
    if (c.region && (!axisOf(c.rs, c.ri, c.rstop, c.height, rows) || !axisOf(c.cs, c.ci, c.cstop, c.width, cols)))
        return e.id = "images:tileread:badRegion", e;
    if (c.mode == 'X') return e.id = "images:tileread:badPlanarConfiguration", e;
    // A depth of 1 gives logical whatever the pixel type.
    if (b == 1) {
        e.cls = vxLOGICAL_CLASS;
    } else {
        if (c.pixelType < 1 || c.pixelType > 3) return e.id = "images:tileread:badSampleFormat", e;
        const bool isFloat = c.pixelType == 3, isSigned = c.pixelType == 2;
        // Float needs more than 16 bits: 17 to 32 give single, 64 double.
        if (isFloat && b < 17) return e.id = "images:tileread:badBitsPluSampleCombo", e;
        if (b <= 8) e.cls = isSigned ? vxINT8_CLASS : vxUINT8_CLASS;
        else if (b <= 16) e.cls = isSigned ? vxINT16_CLASS : vxUINT16_CLASS;
        else if (b <= 32) e.cls = isFloat ? vxSINGLE_CLASS : isSigned ? vxINT32_CLASS : vxUINT32_CLASS;
        else e.cls = isFloat ? vxDOUBLE_CLASS : isSigned ? vxINT64_CLASS : vxUINT64_CLASS;
    }
    const uint64_t W = c.width, H = c.height, tw = c.tileWidth, th = c.tileHeight, n = c.bands;
    // blockBytes rounds the whole tile up to a byte, rowBytes each row: with tileWidth 1,
    // tileHeight 3 and 1 bit, a block is 1 byte but mode R needs 3.
    const uint64_t blockBytes = (tw * th * b + 7) / 8, rowBytes = (tw * b + 7) / 8;
    // Partial blocks at the right and bottom count whole: height 5 with tileHeight 2 gives 3 rows
    // of blocks; an empty image has none.
    const uint64_t blocks = (H + th - 1) / th * ((W + tw - 1) / tw);
    // Every block must lie in the file, whatever the region: in mode R at
    // tileHeight rows of rowBytes per band (each row from a byte boundary),
    // in the others at blockBytes per band. Then every read below does too.
    const uint64_t bandBytes = c.mode == 'R' ? th * rowBytes : blockBytes;
    // The offset is tested first so that file.size() - c.offset cannot wrap.
    if (c.offset > file.size() || blocks * n * bandBytes > file.size() - c.offset)
        return e.id = "images:tileread:fileTruncated", e;

    const uint64_t outRows = H ? rows.count() : 0, outCols = W ? cols.count() : 0;
    // hostDims drops a band count of 1, so a single-band 3-by-4 result is expected as 3-by-4.
    e.dims = fuzz::hostDims({outRows, outCols, n});
    const size_t es = vxGetClassSize(e.cls);
    e.bytes.assign(outRows * outCols * n * es, '\0');
    if (outRows == 0 || outCols == 0 || n == 0) return e;

    // Element (r, c, s) from sample i of a piece of the file.
    auto put = [&](const std::string& piece, uint64_t i, uint64_t r, uint64_t col, uint64_t s) {
        // The result is column-major: row fastest, then column, then band.
        char* el = &e.bytes[((s * outCols + cols.index(col)) * outRows + rows.index(r)) * es];
        // Depths 8, 16, 32 and 64 are copied byte for byte; 24 and non-multiples of 8 are read
        // most significant bit first and stored low byte first, so a 12-bit sample fills 2 bytes
        // and a 24-bit one leaves the top byte of 4 at zero.
        if (b % 8 == 0 && b != 24) {
            std::memcpy(el, piece.data() + i * (b / 8), b / 8);  // the file's bytes as they are
        } else {
            const uint64_t v = bitsAt(piece, i * b, b);
            for (size_t k = 0; k < es; ++k) el[k] = static_cast<char>(v >> (8 * k));
        }
    };
    // Rows and columns are sampled independently, so a sampled row and a sampled column within the
    // image give at least one sampled pixel.
    auto holdsSample = [&](uint64_t x, uint64_t y) {
        bool row = false, col = false;
        for (uint64_t r = y; r < std::min(H, y + th); ++r) row = row || rows.sampled(r);
        for (uint64_t q = x; q < std::min(W, x + tw); ++q) col = col || cols.sampled(q);
        return row && col;
    };
    // Overlap of the block's full extent, padding included, with the region's bounding box; a
    // block can meet the region yet hold no sample when the step skips it.
    auto meets = [&](uint64_t x, uint64_t y) {
        return x <= cols.stop && x + tw - 1 >= cols.start && y <= rows.stop && y + th - 1 >= rows.start;
    };
    auto read = [&](uint64_t P, uint64_t len) { return file.substr(P, len); };
    // Sampled pixels of a block within the image.
    auto forSampled = [&](uint64_t x, uint64_t y, auto fn) {
        for (uint64_t r = y; r < std::min(H, y + th); ++r)
            for (uint64_t q = x; q < std::min(W, x + tw); ++q)
                if (rows.sampled(r) && cols.sampled(q)) fn(r, q);
    };
    // P is the running file position and moves past every block, read or not, so later blocks are
    // found at the right place.
    uint64_t P = c.offset;
    // Blocks go left to right within a row of blocks, top row first.
    auto blockWalk = [&](auto fn) {
        for (uint64_t y = 0; y < H; y += th)
            for (uint64_t x = 0; x < W; x += tw) fn(x, y);
    };
    switch (c.mode) {
        case 'B':
            blockWalk([&](uint64_t x, uint64_t y) {
                // Mode B stores each block's bands one after another; P advances on continue too,
                // since the increment sits in the for.
                for (uint64_t s = 0; s < n; ++s, P += blockBytes) {
                    if (!meets(x, y) || !holdsSample(x, y)) continue;
                    const std::string piece = read(P, blockBytes);
                    // The sample index counts row-major within the tile, including columns past
                    // the image's edge: pixel (r, q) is (q - x) + tileWidth (r - y).
                    forSampled(x, y, [&](uint64_t r, uint64_t q) { put(piece, (q - x) + tw * (r - y), r, q, s); });
                }
            });
            break;
        case 'S':
            // Mode S stores all blocks of band 0, then all of band 1, and so on.
            for (uint64_t s = 0; s < n; ++s)
                blockWalk([&](uint64_t x, uint64_t y) {
                    if (meets(x, y) && holdsSample(x, y)) {
                        const std::string piece = read(P, blockBytes);
                        forSampled(x, y, [&](uint64_t r, uint64_t q) { put(piece, (q - x) + tw * (r - y), r, q, s); });
                    }
                    P += blockBytes;
                });
            break;
        case 'P':
            blockWalk([&](uint64_t x, uint64_t y) {
                if (meets(x, y) && holdsSample(x, y)) {
                    // Mode P interleaves bands within one block of n times blockBytes, so sample s
                    // of a pixel sits at s + n times the pixel's index.
                    const std::string piece = read(P, n * blockBytes);
                    forSampled(x, y, [&](uint64_t r, uint64_t q) {
                        for (uint64_t s = 0; s < n; ++s) put(piece, s + n * ((q - x) + tw * (r - y)), r, q, s);
                    });
                }
                P += n * blockBytes;
            });
            break;
        case 'R':
            // A block that meets the region is consumed row by row, any
            // other skipped whole; the two sizes differ when rows end
            // inside a byte.
            blockWalk([&](uint64_t x, uint64_t y) {
                if (!meets(x, y)) {
                    P += n * blockBytes;
                    return;
                }
                const bool holds = holdsSample(x, y);
                // All tileHeight rows are walked, even past the image's bottom, one row per band
                // in turn, so a met block uses tileHeight times n times rowBytes bytes.
                for (uint64_t r = y; r < y + th; ++r)
                    for (uint64_t s = 0; s < n; ++s, P += rowBytes) {
                        if (!holds || !rows.sampled(r)) continue;
                        const std::string piece = read(P, rowBytes);
                        for (uint64_t q = x; q < std::min(W, x + tw); ++q)
                            if (cols.sampled(q)) put(piece, q - x, r, q, s);
                    }
            });
            break;
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const Case c = readCase(in);
    const std::string bytes = in.rest();
    const fuzz::MemoryFile file(bytes);

    const char* names[] = {"filename",   "imageWidth", "imageHeight", "samplesPerPixel", "bitsPerSample",
                           "planarConfiguration", "offsetStart", "tileWidth", "tileHeight", "pixelType"};
    host::Array info(vxCreateStructMatrix(1, 1, 10, names));
    const char mode[2] = {c.mode, '\0'};
    vxArray* values[] = {vxCreateString(file.path().c_str()), vxCreateDoubleScalar(double(c.width)),
                         vxCreateDoubleScalar(double(c.height)), vxCreateDoubleScalar(double(c.bands)),
                         vxCreateDoubleScalar(c.bits), vxCreateString(mode), vxCreateDoubleScalar(double(c.offset)),
                         vxCreateDoubleScalar(double(c.tileWidth)), vxCreateDoubleScalar(double(c.tileHeight)),
                         vxCreateDoubleScalar(c.pixelType)};
    for (int k = 0; k < 10; ++k) vxSetFieldByNumber(info.get(), 0, k, values[k]);
    const char* axisNames[] = {"start", "incr", "stop"};
    // Element 0 of the region holds the row numbers, element 1 the column numbers.
    host::Array region(vxCreateStructMatrix(1, 2, 3, axisNames));
    const double axes[2][3] = {{c.rs, c.ri, c.rstop}, {c.cs, c.ci, c.cstop}};
    for (size_t e = 0; e < 2; ++e)
        for (int k = 0; k < 3; ++k) vxSetFieldByNumber(region.get(), e, k, vxCreateDoubleScalar(axes[e][k]));

    host::Module& m = targetModule();
    // The region argument is passed only when the case asks for one.
    host::CallResult r = c.region ? fuzz::call(m, 1, {info.get(), region.get()}) : fuzz::call(m, 1, {info.get()});
    const Expected e = expect(c, bytes);
    if (!e.id.empty()) {
        // Errors must match the expected identifier exactly.
        FUZZ_CHECK(!r.ok && r.errorId == e.id, "expected %s, got %s: %s", e.id.c_str(),
                   r.ok ? "a result" : r.errorId.c_str(), r.errorText.c_str());
        return 0;
    }
    FUZZ_CHECK(r.ok, "error %s: %s", r.errorId.c_str(), r.errorText.c_str());
    const vxArray* out = r.outputs[0].get();
    FUZZ_CHECK(vxGetClassID(out) == e.cls, "class %d, expected %d", int(vxGetClassID(out)), int(e.cls));
    FUZZ_CHECK(fuzz::dims(out) == e.dims, "result dimensions differ");
    // The raw data is compared with the expected column-major bytes; an empty result needs no
    // comparison.
    FUZZ_CHECK(e.bytes.empty() || std::memcmp(out->pr, e.bytes.data(), e.bytes.size()) == 0, "samples differ");
    return 0;
}
