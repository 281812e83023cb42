// binaryexpand against the stored bits read byte by byte: output element
// i L + b is bit b of element i's bytes (least significant byte first).
#include "fuzz_common.h"

FUZZ_TARGET_MODULE("binaryexpand")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    static const vxClassID classes[] = {vxINT8_CLASS,  vxUINT8_CLASS,  vxINT16_CLASS,  vxUINT16_CLASS,
                                        vxINT32_CLASS, vxUINT32_CLASS, vxINT64_CLASS,  vxUINT64_CLASS,
                                        vxSINGLE_CLASS, vxDOUBLE_CLASS, vxLOGICAL_CLASS, vxCHAR_CLASS};
    // Missing bytes read as zero, so a short input gives int8 in a row.
    const uint8_t sel = in.byte(), shape = in.byte();
    const vxClassID cls = classes[sel % 12];
    const std::string bytes = in.rest();
    // Bytes per element: logical and char are sized here, numeric classes by vxGetClassSize; bytes
    // that do not fill a whole element are dropped by the division below.
    const size_t es = cls == vxLOGICAL_CLASS ? 1 : cls == vxCHAR_CLASS ? 2 : vxGetClassSize(cls);
    const size_t count = bytes.size() / es;
    // A row, a column, a 2-by-k matrix or a 1-by-1-by-k array; and whether
    // it carries an imaginary part, which is not read.
    size_t d[3] = {1, count, 1};
    switch (shape % 4) {
        case 1: d[0] = count, d[1] = 1; break;
        // An odd count loses its last element here: 5 int16 values give a 2-by-2 matrix, and only
        // 8 of the 10 bytes are copied.
        case 2: d[0] = 2, d[1] = count / 2; break;
        case 3: d[1] = 1, d[2] = count; break;
    }
    const size_t elements = d[0] * d[1] * d[2];
    const bool complex = (shape & 4) && cls != vxLOGICAL_CLASS && cls != vxCHAR_CLASS;
    host::Array a(cls == vxLOGICAL_CLASS ? vxCreateLogicalArray(3, d)
                  : cls == vxCHAR_CLASS  ? vxCreateCharArray(3, d)
                                         : vxCreateNumericArray(3, d, cls, complex ? vxCOMPLEX : vxREAL));
    if (elements) std::memcpy(a->pr, bytes.data(), elements * es);
    // Filling the imaginary part with a fixed pattern makes any of its bits that reach the result
    // show up as a mismatch.
    if (complex && elements) std::memset(a->pi, 0xA5, elements * es);
    host::CallResult r = fuzz::call(targetModule(), 1, {a.get()});

    if (cls == vxLOGICAL_CLASS || cls == vxCHAR_CLASS) {
        FUZZ_CHECK(!r.ok && r.errorId == "images:binaryExpand:firstArgMustBeFullNumArray", "class %d: %s", int(cls),
                   r.errorId.c_str());
        return 0;
    }
    const size_t M = vxGetM(a.get()), N = vxGetN(a.get());
    // The host drops trailing ones, so a 1-by-1-by-1 array counts as a 2-D vector, while
    // 1-by-1-by-k with k above 1 keeps three dimensions and must be refused.
    const bool vector = vxGetNumberOfDimensions(a.get()) == 2 && (M == 1 || N == 1);
    if (elements != 0 && !vector) {
        FUZZ_CHECK(!r.ok && r.errorId == "images:binaryExpand:firstArgMustBeVector", "%zux%zu: %s", M, N,
                   r.errorId.c_str());
        return 0;
    }
    FUZZ_CHECK(r.ok, "error %s: %s", r.errorId.c_str(), r.errorText.c_str());
    const size_t L = 8 * es;
    const vxArray* out = r.outputs[0].get();
    // A column stretches rows, anything else columns; an empty 2-by-0 uint8 input has M > N and so
    // expects a 16-by-1 result of zeros.
    const std::vector<size_t> want = M > N ? std::vector<size_t>{M * L, 1} : std::vector<size_t>{1, N * L};
    FUZZ_CHECK(vxGetClassID(out) == vxLOGICAL_CLASS && fuzz::dims(out) == want, "result shape or class");
    const uint8_t* bits = static_cast<const uint8_t*>(out->pr);
    const size_t total = want[0] * want[1];
    for (size_t k = 0; k < total; ++k) {
        // Example for int16, L = 16: k = 19 gives i = 1 and b = 3, which is bit 3 of bytes[2].
        const size_t i = k / L, b = k % L;
        const uint8_t expected = i < elements ? (static_cast<uint8_t>(bytes[i * es + b / 8]) >> (b % 8)) & 1 : 0;
        FUZZ_CHECK(bits[k] == expected, "bit %zu of element %zu", b, i);
    }
    return 0;
}
