// runlengthseg against the decoding rules taken step by step: a header
// byte, then its run, until the input or the output is used up.
#include "fuzz_common.h"

FUZZ_TARGET_MODULE("runlengthseg")

namespace {

struct Expected {
    std::vector<uint8_t> out;
    bool ranOut = false;
};

// The decoder as the steps state it: p and q index the next input and
// output byte; a run goes on past the output's end without writing there.
Expected decode(const std::string& in, size_t n) {
    Expected e;
    e.out.assign(n, 0);
    const size_t m = in.size();
    if (n == 0) return e;
    auto at = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
    size_t p = 0, q = 0;
    int h = static_cast<int8_t>(at(p++));
    if (m == 1) {
        e.ranOut = true;
        return e;
    }
    for (;;) {
        if (h >= 0) {
            for (int k = 0; k <= h; ++k) {
                if (p >= m) return e;  // the literal run is cut by the end of the input
                if (q < n) e.out[q] = at(p);
                ++q, ++p;
            }
        } else if (h != -128) {
            const uint8_t v = at(p++);
            for (int k = 0; k < 1 - h; ++k, ++q)
                if (q < n) e.out[q] = v;
        }
        if (p >= m || q >= n) return e;
        h = static_cast<int8_t>(at(p++));
        if (p >= m) {
            e.ranOut = true;
            return e;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes b(data, size);
    const size_t n = b.u16();
    const uint8_t flags = b.byte();
    const bool warnedIn = flags & 1, column = flags & 2;
    const int nlhs = flags & 4 ? 1 : 2;
    const std::string seg = b.rest();

    host::Array segment(column ? vxCreateNumericMatrix(seg.size(), 1, vxUINT8_CLASS, vxREAL)
                               : vxCreateNumericMatrix(1, seg.size(), vxUINT8_CLASS, vxREAL));
    if (!seg.empty()) std::memcpy(vxGetData(segment.get()), seg.data(), seg.size());
    host::Array length = fuzz::number(static_cast<double>(n));
    host::Array warned(vxCreateLogicalScalar(warnedIn));
    host::CallResult r =
        fuzz::call(targetModule(), nlhs, {segment.get(), length.get(), warned.get()});

    if (seg.empty()) {
        FUZZ_CHECK(!r.ok && r.errorId == "images:runlengthseg:segmentMustBeUint8Vector", "empty segment: %s",
                   r.errorId.c_str());
        return 0;
    }
    FUZZ_CHECK(r.ok, "error %s: %s", r.errorId.c_str(), r.errorText.c_str());
    const Expected e = decode(seg, n);
    const vxArray* out = r.outputs[0].get();
    FUZZ_CHECK(vxGetClassID(out) == vxUINT8_CLASS && fuzz::dims(out) == (std::vector<size_t>{1, n}),
               "output is not a 1-by-%zu uint8 row", n);
    FUZZ_CHECK(n == 0 || std::memcmp(vxGetData(out), e.out.data(), n) == 0, "decoded bytes differ");
    const bool warns = e.ranOut && !warnedIn;
    FUZZ_CHECK(r.warnings.size() == (warns ? 1u : 0u), "%zu warnings, expected %d", r.warnings.size(), warns);
    if (warns) FUZZ_CHECK(r.warnings[0].id == "images:runlengthseg:passedInputEnd", "warning %s", r.warnings[0].id.c_str());
    if (nlhs == 2) {
        FUZZ_CHECK(vxIsLogicalScalarTrue(r.outputs[1].get()) == (warnedIn || e.ranOut), "warned flag differs");
    }
    return 0;
}
