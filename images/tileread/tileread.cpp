// tileread: reads the pixels of one NITF image segment, blocked or not,
// into a rows x columns x bands array.
//
//   A = tileread(INFO [, REGION])
//
// INFO comes from the caller's parse of the file headers: file name, offset
// of the first block, image and block sizes, bits per sample, sample format
// and image mode (B, S, P or R). REGION (a 2-element struct array, rows then
// columns, fields start/incr/stop, 0-based) picks a sub-grid.
//
// Every size and offset is the caller's and may be wrong: sizes are
// computed in 64 bits, the layout must fit in the file before anything is
// allocated, and every read must deliver all its bytes.
#include <sys/types.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "call_allocator.h"
#include "catalog/tileread.h"
#include "regular_file.h"
#include "xtn_api.h"

namespace {

using namespace images::tileread;

// The open file; set only while a call reads it. The guard of the call
// closes it on every way out, errors included.
FILE* gFile = nullptr;

struct FileGuard {
    ~FileGuard() {
        if (gFile) std::fclose(gFile);
        gFile = nullptr;
    }
};

// The texts are the caller's, of any length: call-scoped copies.
struct Info {
    host::CallString filename;
    uint32_t imageWidth, imageHeight;
    uint16_t samplesPerPixel, bitsPerSample;
    host::CallString planarConfiguration;
    uint64_t offsetStart;
    uint32_t tileWidth, tileHeight;
    int16_t pixelType;
};

// Sampled positions of one dimension: start, start + step, ... up to stop.
struct Axis {
    uint32_t start, stop, step;
    uint64_t count() const { return (stop - start) / step + 1; }
    // First sampled position at or after lo (may lie beyond stop).
    uint64_t firstFrom(uint64_t lo) const {
        if (lo <= start) return start;
        return start + (lo - start + step - 1) / step * step;
    }
};

// ---- Reading the structures ------------------------------------------------

const vxArray* infoField(const vxArray* info, const char* name) {
    const vxArray* f = nullptr;
    if (info && vxIsStruct(info) && vxGetNumberOfElements(info) >= 1) f = vxGetField(info, 0, name);
    if (!f) xtnErrMsgIdAndTxt("images:tileread:badInfo", "The image information has no field \"%s\".", name);
    return f;
}

double infoNumber(const vxArray* info, const char* name) {
    const vxArray* f = infoField(info, name);
    if (!(vxIsNumeric(f) || vxIsLogical(f)) || vxIsEmpty(f))
        xtnErrMsgIdAndTxt("images:tileread:badInfo", "The field \"%s\" of the image information must be a number.",
                          name);
    return vxGetScalar(f);
}

host::CallString infoText(const vxArray* info, const char* name) {
    char* t = vxArrayToString(infoField(info, name));
    if (!t)
        xtnErrMsgIdAndTxt("images:tileread:badInfo", "The field \"%s\" of the image information must be text.", name);
    host::CallString s(t);
    vxFree(t);
    return s;
}

// A count or size: truncated toward zero, from 0 to 2^32 - 1.
uint32_t infoU32(const vxArray* info, const char* name) {
    double x = infoNumber(info, name);
    if (!(x > -1.0 && x < 4294967296.0))
        xtnErrMsgIdAndTxt("images:tileread:badInfo",
                          "The field \"%s\" of the image information must lie from 0 to 4294967295.", name);
    return static_cast<uint32_t>(x);
}

// A 16-bit field: truncated toward zero, then wrapped to 16 bits.
int64_t infoWrapped(const vxArray* info, const char* name) {
    double x = infoNumber(info, name);
    if (!(std::fabs(x) < 9.0e18))
        xtnErrMsgIdAndTxt("images:tileread:badInfo", "The field \"%s\" of the image information must be finite.",
                          name);
    return static_cast<int64_t>(x);
}

Info readInfo(const vxArray* info) {
    Info r;
    r.filename = infoText(info, "filename");
    r.imageWidth = infoU32(info, "imageWidth");
    r.imageHeight = infoU32(info, "imageHeight");
    r.samplesPerPixel = static_cast<uint16_t>(infoWrapped(info, "samplesPerPixel"));
    r.bitsPerSample = static_cast<uint16_t>(infoWrapped(info, "bitsPerSample"));
    r.planarConfiguration = infoText(info, "planarConfiguration");
    // File offsets are 64-bit; any whole number a double holds exactly.
    double off = infoNumber(info, "offsetStart");
    if (!(off > -1.0 && off <= 9007199254740992.0))
        xtnErrMsgIdAndTxt("images:tileread:badInfo",
                          "The field \"offsetStart\" of the image information must lie from 0 to 2^53.");
    r.offsetStart = static_cast<uint64_t>(off);
    r.tileWidth = infoU32(info, "tileWidth");
    r.tileHeight = infoU32(info, "tileHeight");
    r.pixelType = static_cast<int16_t>(static_cast<uint16_t>(infoWrapped(info, "pixelType")));
    return r;
}

[[noreturn]] void badRegion(const char* what) {
    xtnErrMsgIdAndTxt("images:tileread:badRegion", "The region is invalid: %s.", what);
}

double regionNumber(const vxArray* region, size_t el, const char* name) {
    const vxArray* f = vxGetField(region, el, name);
    if (!f || !(vxIsNumeric(f) || vxIsLogical(f)) || vxIsEmpty(f))
        badRegion("each element needs numeric fields \"start\", \"incr\" and \"stop\"");
    return vxGetScalar(f);
}

// One dimension of size D: start and stop clamped to D - 1, an infinite
// stop meaning D - 1. An empty dimension has no position to start from.
Axis readAxis(const vxArray* region, size_t el, uint32_t D) {
    if (D == 0) badRegion("the image has no rows or no columns to take it from");
    const double last = static_cast<double>(D - 1);
    Axis a;
    double start = regionNumber(region, el, "start");
    double incr = regionNumber(region, el, "incr");
    double stop = regionNumber(region, el, "stop");
    if (!(start > -1.0) || std::isinf(start)) badRegion("\"start\" must be a number of at least 0");
    a.start = start >= last ? D - 1 : static_cast<uint32_t>(start);
    if (!(incr >= 1.0) || std::isinf(incr)) badRegion("\"incr\" must be a whole number of at least 1");
    a.step = incr >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(incr);
    if (vxIsInf(stop)) {
        a.stop = D - 1;
    } else {
        if (!(stop > -1.0)) badRegion("\"stop\" must be a number of at least 0 or Inf");
        a.stop = stop >= last ? D - 1 : static_cast<uint32_t>(stop);
    }
    if (a.start > a.stop) badRegion("\"start\" lies after \"stop\"");
    return a;
}

// ---- Sample unpackers --------------------------------------------------------
// Each writes output element idx from sample i of the buffer. Bits are
// taken most significant first; multi-byte samples keep the file's byte
// order.

typedef void (*Unpacker)(void* out, uint64_t idx, const uint8_t* buf, uint64_t i, unsigned b);

void unpackBit(void* out, uint64_t idx, const uint8_t* buf, uint64_t i, unsigned) {
    static_cast<uint8_t*>(out)[idx] = (buf[i >> 3] >> (7 - (i & 7))) & 1;
}
void unpackByte(void* out, uint64_t idx, const uint8_t* buf, uint64_t i, unsigned) {
    static_cast<uint8_t*>(out)[idx] = buf[i];
}
template <size_t Bytes>
void unpackCopy(void* out, uint64_t idx, const uint8_t* buf, uint64_t i, unsigned) {
    std::memcpy(static_cast<uint8_t*>(out) + idx * Bytes, buf + i * Bytes, Bytes);
}
// Depths other than 1, 8, 16, 32: bits i*b .. i*b+b-1 of the stream, the
// first bit most significant, no sign extension.
template <typename Elem>
void unpackBits(void* out, uint64_t idx, const uint8_t* buf, uint64_t i, unsigned b) {
    const uint64_t first = i * b, end = first + b;
    const uint64_t q0 = first >> 3, q1 = (end - 1) >> 3;  // at most 5 bytes for b <= 32
    uint64_t acc = 0;
    for (uint64_t q = q0; q <= q1; ++q) acc = (acc << 8) | buf[q];
    acc >>= (q1 + 1) * 8 - end;
    static_cast<Elem*>(out)[idx] = static_cast<Elem>(acc & ((uint64_t(1) << b) - 1));
}

Unpacker chooseUnpacker(unsigned b) {
    switch (b) {
        case 1: return unpackBit;
        case 8: return unpackByte;
        case 16: return unpackCopy<2>;
        case 32: return unpackCopy<4>;
        case 64: return unpackCopy<8>;
        default: return b <= 8 ? unpackBits<uint8_t> : b <= 16 ? unpackBits<uint16_t> : unpackBits<uint32_t>;
    }
}

// Result class by depth row and sample format (2 signed, 1 unsigned, 3 float).
vxClassID resultClass(unsigned b, int pixelType) {
    static const vxClassID table[5][3] = {
        {vxINT8_CLASS, vxUINT8_CLASS, vxUNKNOWN_CLASS},
        {vxINT16_CLASS, vxUINT16_CLASS, vxUNKNOWN_CLASS},
        {vxINT32_CLASS, vxUINT32_CLASS, vxSINGLE_CLASS},
        {vxINT32_CLASS, vxUINT32_CLASS, vxSINGLE_CLASS},
        {vxINT64_CLASS, vxUINT64_CLASS, vxDOUBLE_CLASS},
    };
    if (b == 1) return vxLOGICAL_CLASS;
    int col;
    switch (pixelType) {
        case 2: col = 0; break;
        case 1: col = 1; break;
        case 3: col = 2; break;
        default: vxErrMsgId(badSampleFormat());
    }
    const unsigned rowIdx = b == 64 ? 4 : (b + 7) / 8 - 1;
    vxClassID c = table[rowIdx][col];
    if (c == vxUNKNOWN_CLASS) vxErrMsgId(badBitsPluSampleCombo());
    return c;
}

// ---- Block walks ----------------------------------------------------------------

// Visits the index of every block of one dimension that holds a sampled
// position, in increasing order, found by jumping from sample to sample: the
// cost follows the blocks read, never the size of the grid, and no list of
// them is kept (there may be as many as there are pixels in a row).
template <typename Fn>
void forSampledBlocks(const Axis& a, uint32_t tile, Fn fn) {
    for (uint64_t p = a.start; p <= a.stop;) {
        const uint64_t b = p / tile;
        fn(b);
        p = a.firstFrom((b + 1) * tile);
    }
}

struct Walk {
    const Info& info;
    Axis rows, cols;
    uint64_t outRows, outCols;
    void* out;
    Unpacker unpack;
    uint8_t* buf;
    uint64_t blockBytes, rowBytes;
    uint64_t position = UINT64_MAX;  // of the file after the last read; unknown at first

    uint64_t outIndex(uint64_t r, uint64_t c, uint64_t s) const {
        return (s * outCols + (c - cols.start) / cols.step) * outRows + (r - rows.start) / rows.step;
    }

    [[noreturn]] void truncated(uint64_t n, unsigned __int128 at) const {
        xtnErrMsgIdAndTxt("images:tileread:fileTruncated",
                          "The file %s ends before the %" PRIu64 " bytes at byte %.0f that its image layout describes.",
                          info.filename.c_str(), n, static_cast<double>(at));
    }
    // Reads n bytes at file position at (computed in 128 bits, so a layout
    // that reaches past 2^64 is a file too short for it). A piece that
    // follows the previous one is read without a seek.
    void readAt(unsigned __int128 at, uint64_t n) {
        if (at > UINT64_MAX - n) truncated(n, at);
        const uint64_t pos = static_cast<uint64_t>(at);
        if (pos != position && (pos > uint64_t(INT64_MAX) || fseeko(gFile, static_cast<off_t>(pos), SEEK_SET) != 0))
            truncated(n, at);
        position = UINT64_MAX;
        if (std::fread(buf, 1, n, gFile) != n) truncated(n, at);
        position = pos + n;
    }

    // Visits the sampled (r, c) of block (x, y) inside the image.
    template <typename Fn>
    void forSampled(uint64_t x, uint64_t y, Fn fn) const {
        const uint64_t rEnd = std::min<uint64_t>(info.imageHeight, y + info.tileHeight);
        const uint64_t cEnd = std::min<uint64_t>(info.imageWidth, x + info.tileWidth);
        for (uint64_t r = rows.firstFrom(y); r < rEnd && r <= rows.stop; r += rows.step)
            for (uint64_t c = cols.firstFrom(x); c < cEnd && c <= cols.stop; c += cols.step) fn(r, c);
    }
    void unpackBandBlock(uint64_t x, uint64_t y, uint64_t s) {
        const unsigned b = info.bitsPerSample;
        forSampled(x, y, [&](uint64_t r, uint64_t c) {
            unpack(out, outIndex(r, c, s), buf, (c - x) + uint64_t(info.tileWidth) * (r - y), b);
        });
    }
    void unpackPixelBlock(uint64_t x, uint64_t y) {
        const unsigned b = info.bitsPerSample;
        const uint64_t n = info.samplesPerPixel;
        forSampled(x, y, [&](uint64_t r, uint64_t c) {
            const uint64_t pix = (c - x) + uint64_t(info.tileWidth) * (r - y);
            for (uint64_t s = 0; s < n; ++s) unpack(out, outIndex(r, c, s), buf, s + n * pix, b);
        });
    }
    void unpackBlockRow(uint64_t x, uint64_t r, uint64_t s) {
        const unsigned b = info.bitsPerSample;
        const uint64_t cEnd = std::min<uint64_t>(info.imageWidth, x + info.tileWidth);
        for (uint64_t c = cols.firstFrom(x); c < cEnd && c <= cols.stop; c += cols.step)
            unpack(out, outIndex(r, c, s), buf, c - x, b);
    }

    // The blocks lie in file order, block row by block row, each band of a
    // block (modes B, P, R) or each band plane (mode S) after the other.
    // Only blocks that hold a sampled position are read, each straight at
    // its place in the file; the rest of the grid is never visited.
    void run(char mode) {
        typedef unsigned __int128 u128;
        const uint64_t n = info.samplesPerPixel;
        const uint64_t gridColumns = (uint64_t(info.imageWidth) + info.tileWidth - 1) / info.tileWidth;
        const u128 gridBlocks = u128((uint64_t(info.imageHeight) + info.tileHeight - 1) / info.tileHeight) * gridColumns;
        const u128 start = info.offsetStart;
        // Mode R: a block that meets the region is consumed row by row
        // (tileHeight * n * rowBytes), any other one skipped whole
        // (n * blockBytes); the two differ when rows end inside a byte, so a
        // block lies further on by that difference for every block before
        // it in file order that meets the region.
        const uint64_t firstRow = rows.start / info.tileHeight;
        const uint64_t firstCol = cols.start / info.tileWidth, lastCol = cols.stop / info.tileWidth;
        const u128 rowModeExtra = u128(info.tileHeight) * n * rowBytes - u128(n) * blockBytes;

        // Each sampled block of the region, row of blocks by row of blocks.
        auto forBlocks = [&](auto fn) {
            forSampledBlocks(rows, info.tileHeight, [&](uint64_t by) {
                forSampledBlocks(cols, info.tileWidth, [&](uint64_t bx) { fn(by, bx); });
            });
        };
        if (mode == 'S') {
            for (uint64_t s = 0; s < n; ++s)
                forBlocks([&](uint64_t by, uint64_t bx) {
                    readAt(start + (s * gridBlocks + u128(by) * gridColumns + bx) * blockBytes, blockBytes);
                    unpackBandBlock(bx * info.tileWidth, by * info.tileHeight, s);
                });
            return;
        }
        forBlocks([&](uint64_t by, uint64_t bx) {
            const uint64_t x = bx * info.tileWidth, y = by * info.tileHeight;
            const u128 block = start + (u128(by) * gridColumns + bx) * n * blockBytes;
            switch (mode) {
                case 'B':
                    for (uint64_t s = 0; s < n; ++s) {
                        readAt(block + u128(s) * blockBytes, blockBytes);
                        unpackBandBlock(x, y, s);
                    }
                    break;
                case 'P':
                    readAt(block, n * blockBytes);
                    unpackPixelBlock(x, y);
                    break;
                case 'R': {
                    const u128 metBefore = u128(by - firstRow) * (lastCol - firstCol + 1) + (bx - firstCol);
                    const u128 first = block + metBefore * rowModeExtra;
                    const uint64_t rEnd = std::min<uint64_t>(info.imageHeight, y + info.tileHeight);
                    for (uint64_t r = rows.firstFrom(y); r < rEnd && r <= rows.stop; r += rows.step)
                        for (uint64_t s = 0; s < n; ++s) {
                            readAt(first + (u128(r - y) * n + s) * rowBytes, rowBytes);
                            unpackBlockRow(x, r, s);
                        }
                    break;
                }
            }
        });
    }
};

// a * b, or false when the product overflows 64 bits.
bool mul(uint64_t a, uint64_t b, uint64_t& r) { return !__builtin_mul_overflow(a, b, &r); }

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    FileGuard guard;
    const Info info = readInfo(nrhs >= 1 ? prhs[0] : nullptr);
    const unsigned b = info.bitsPerSample;
    if (b == 0 || (b > 32 && b != 64)) vxErrMsgId(images::tielread::unsupportedBitDepth(b));
    if (info.tileWidth == 0 || info.tileHeight == 0)
        xtnErrMsgIdAndTxt("images:tileread:badTileSize", "The block size %u x %u must not be zero.",
                          unsigned(info.tileHeight), unsigned(info.tileWidth));
    const Unpacker unpack = chooseUnpacker(b);

    // Only a regular file is read: a directory, a FIFO or a device counts
    // as a file that cannot be opened.
    gFile = images::openRegularFile(info.filename.c_str(), "rb");
    if (!gFile) vxErrMsgId(fileOpenNoMessage(std::string(info.filename.data(), info.filename.size())));

    Axis rows{0, info.imageHeight - 1, 1}, cols{0, info.imageWidth - 1, 1};
    if (nrhs >= 2) {
        const vxArray* region = prhs[1];
        if (!vxIsStruct(region) || vxGetNumberOfElements(region) < 2)
            badRegion("it must be a struct array of two elements (rows, columns)");
        rows = readAxis(region, 0, info.imageHeight);
        cols = readAxis(region, 1, info.imageWidth);
    }

    const char mode = info.planarConfiguration.empty() ? '\0' : info.planarConfiguration[0];
    if (mode != 'P' && mode != 'S' && mode != 'B' && mode != 'R')
        vxErrMsgId(badPlanarConfiguration(mode ? std::string(1, mode) : std::string()));

    // Sizes of one band of one block and of one block row, in bytes.
    uint64_t blockBits;
    if (!mul(uint64_t(info.tileWidth) * info.tileHeight, b, blockBits) || blockBits > UINT64_MAX - 7)
        xtnErrMsgIdAndTxt("images:tileread:badTileSize", "The block size %u x %u at %u bits is too large.",
                          unsigned(info.tileHeight), unsigned(info.tileWidth), b);
    const uint64_t blockBytes = (blockBits + 7) / 8;
    const uint64_t rowBytes = (uint64_t(info.tileWidth) * b + 7) / 8;

    const vxClassID cls = resultClass(b, info.pixelType);

    // The whole layout (every band of every block) must lie in the file;
    // this also bounds the buffer, the output and the number of blocks walked.
    // A band of a block takes blockBytes, but tileHeight rows of rowBytes in
    // mode R, where every row starts on a byte: a block the region meets is
    // read row by row, so the file must hold each block at that size, and
    // whether it is too short then never depends on the region.
    off_t end = -1;
    if (fseeko(gFile, 0, SEEK_END) == 0) end = ftello(gFile);
    const uint64_t blocks = (uint64_t(info.imageHeight) + info.tileHeight - 1) / info.tileHeight *
                            ((uint64_t(info.imageWidth) + info.tileWidth - 1) / info.tileWidth);
    uint64_t bandBytes = blockBytes, layout;
    const bool layoutFits = (mode != 'R' || mul(info.tileHeight, rowBytes, bandBytes)) &&
                            mul(blocks, info.samplesPerPixel, layout) && mul(layout, bandBytes, layout) &&
                            end >= 0 && info.offsetStart <= uint64_t(end) &&
                            layout <= uint64_t(end) - info.offsetStart;
    if (!layoutFits)
        xtnErrMsgIdAndTxt("images:tileread:fileTruncated",
                          "The file %s is too short for its image layout: %u x %u x %u samples of %u bits in "
                          "blocks of %u x %u from byte %" PRIu64 ".",
                          info.filename.c_str(), unsigned(info.imageHeight), unsigned(info.imageWidth),
                          unsigned(info.samplesPerPixel), b, unsigned(info.tileHeight), unsigned(info.tileWidth),
                          info.offsetStart);

    // An image without rows, columns or bands gives an empty result and
    // nothing is read (with no bands the layout bounds no block count).
    const uint64_t outRows = info.imageHeight ? rows.count() : 0, outCols = info.imageWidth ? cols.count() : 0;
    const size_t dims[3] = {size_t(outRows), size_t(outCols), size_t(info.samplesPerPixel)};
    vxArray* out = cls == vxLOGICAL_CLASS ? vxCreateLogicalArray(3, dims) : vxCreateNumericArray(3, dims, cls, vxREAL);

    if (outRows != 0 && outCols != 0 && info.samplesPerPixel != 0) {
        uint64_t bufBytes = mode == 'P' ? info.samplesPerPixel * blockBytes : mode == 'R' ? rowBytes : blockBytes;
        uint8_t* buf = static_cast<uint8_t*>(vxMalloc(bufBytes));
        if (!buf) vxErrMsgId(memoryAllocation(static_cast<int64_t>(bufBytes)));

        Walk w{info, rows, cols, outRows, outCols, vxGetData(out), unpack, buf, blockBytes, rowBytes};
        w.run(mode);

        vxFree(buf);
    }
    plhs[0] = out;
}
