// fieldsplit against sample extraction bit by bit: sample k is the sum of
// bit (k b + i) of the stream times 2^i, bit j being bit j mod 8 of byte
// j / 8.
#include <cmath>

#include "fuzz_common.h"

FUZZ_TARGET_MODULE("fieldsplit")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const uint8_t sel = in.byte(), flags = in.byte();
    const bool column = flags & 1, fraction = flags & 2;
    const std::string bytes = in.rest();
    const size_t K = bytes.size();

    // Widths -3 .. 40, a NaN, and fractions that truncate toward zero.
    double width = sel == 255 ? NAN : static_cast<double>(sel % 44) - 3.0;
    // The 0.75 is added away from zero, so truncation gives the integer back: 7 becomes 7.75 and
    // -3 becomes -3.75, and both test the same width as without it.
    if (fraction && !std::isnan(width)) width += width < 0 ? -0.75 : 0.75;
    host::Array packed(column ? vxCreateNumericMatrix(K, 1, vxUINT8_CLASS, vxREAL)
                              : vxCreateNumericMatrix(1, K, vxUINT8_CLASS, vxREAL));
    if (K) std::memcpy(vxGetData(packed.get()), bytes.data(), K);
    host::Array b = fuzz::number(width);
    host::CallResult r = fuzz::call(targetModule(), 1, {packed.get(), b.get()});

    // NaN maps to a negative width, so it passes both checks below and must succeed with no
    // samples.
    const long long bits = std::isnan(width) ? INT32_MIN : static_cast<long long>(std::trunc(width));
    if (bits > 32) {
        FUZZ_CHECK(!r.ok && r.errorId == "images:fieldsplit:unsupportedBPS", "width %lld: %s", bits, r.errorId.c_str());
        return 0;
    }
    // Only the failure is required here, not its identifier.
    if (bits == 0) {
        FUZZ_CHECK(!r.ok, "a width of 0 gave a result");
        return 0;
    }
    FUZZ_CHECK(r.ok, "width %lld: error %s: %s", bits, r.errorId.c_str(), r.errorText.c_str());
    // Leftover bits are dropped: 3 bytes at width 5 give 24 / 5 = 4 samples and 4 unused bits.
    const size_t n = bits < 0 ? 0 : 8 * K / static_cast<size_t>(bits);
    const vxArray* out = r.outputs[0].get();
    const vxClassID cls = bits <= 8 ? vxUINT8_CLASS : bits <= 16 ? vxUINT16_CLASS : vxUINT32_CLASS;
    FUZZ_CHECK(vxGetClassID(out) == cls, "class %d for width %lld", int(vxGetClassID(out)), bits);
    // A column of one byte is 1-by-1, so only a longer column expects an n-by-1 result.
    const std::vector<size_t> want = (column && K > 1) ? std::vector<size_t>{n, 1} : std::vector<size_t>{1, n};
    FUZZ_CHECK(fuzz::dims(out) == want, "shape for %zu bytes of width %lld", K, bits);
    for (size_t k = 0; k < n; ++k) {
        uint64_t v = 0;
        for (long long i = 0; i < bits; ++i) {
            // j counts bits across the whole stream, least significant bit of each byte first.
            const uint64_t j = k * static_cast<uint64_t>(bits) + static_cast<uint64_t>(i);
            const uint64_t bit = (static_cast<uint8_t>(bytes[j / 8]) >> (j % 8)) & 1;
            v += bit << i;
        }
        uint64_t got = 0;
        // Only the element's own bytes are copied into the zeroed value, so widths above 8 compare
        // as 16- or 32-bit values.
        std::memcpy(&got, static_cast<const uint8_t*>(vxGetData(out)) + k * vxGetElementSize(out),
                    vxGetElementSize(out));
        FUZZ_CHECK(got == v, "sample %zu of width %lld: %llu, expected %llu", k, bits,
                   static_cast<unsigned long long>(got), static_cast<unsigned long long>(v));
    }
    return 0;
}
