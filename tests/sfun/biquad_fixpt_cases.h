// The fixed-point biquad cases that biquad_fixpt_cases.py writes from the
// exact model (see that script for the format), and stored integers in their
// containers.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace biquad_test {

struct ValueType {
    uint32_t W = 0;
    int32_t F = 0;
    bool complex = false;
    uint32_t prodW = 0, accW = 0;
    int32_t prodF = 0, accF = 0;
};

struct FixptCase {
    int id = 0, structure = 0, M = 0, N = 0, L = 0, frames = 0, rounding = 0, overflow = 0;
    bool unity = false, hasFlags = false;
    std::vector<uint8_t> flags;
    std::map<std::string, ValueType> types;
    std::map<std::string, std::vector<int64_t>> data, expect;
};

inline std::vector<FixptCase> readFixptCases(const char* path)
{
    std::vector<FixptCase> cases;
    std::ifstream f(path);
    std::string line;
    FixptCase c;
    // Each line is read as a tag word followed by space-separated fields, so an unreadable file or
    // one with no complete case yields an empty vector.
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "case") {
            // Each case line starts a fresh case, so flags, types, data and expect lines that
            // follow add only to that case.
            c = FixptCase();
            int unity, flags;
            s >> c.id >> c.structure >> c.M >> c.N >> c.L >> c.frames >> c.rounding >> c.overflow >> unity >> flags;
            c.unity = unity != 0, c.hasFlags = flags != 0;
        } else if (tag == "flags") {
            int v;
            while (s >> v) c.flags.push_back(static_cast<uint8_t>(v));
        } else if (tag == "type") {
            std::string name;
            ValueType t;
            int cplx;
            // Fields are read in the order W, F, complex flag, prodW, prodF, accW, accF; a
            // repeated type name replaces the earlier entry.
            s >> name >> t.W >> t.F >> cplx >> t.prodW >> t.prodF >> t.accW >> t.accF;
            t.complex = cplx != 0;
            c.types[name] = t;
        } else if (tag == "data" || tag == "expect") {
            std::string name;
            s >> name;
            std::vector<int64_t> v;
            int64_t x;
            while (s >> x) v.push_back(x);
            (tag == "data" ? c.data : c.expect)[name] = v;
        } else if (tag == "end") {
            // A case is kept only when its end line is reached; the copy lets the next case line
            // reset the working case.
            cases.push_back(c);
        }
    }
    return cases;
}

// For example, W = 12 gives 2 bytes, W = 20 gives 4, and any W above 32 gives 8.
inline int containerBytes(uint32_t W) { return W <= 8 ? 1 : W <= 16 ? 2 : W <= 32 ? 4 : 8; }

// Stored integers in their containers, and back.
inline std::vector<uint8_t> pack(const std::vector<int64_t>& v, uint32_t W)
{
    const int b = containerBytes(W);
    std::vector<uint8_t> out(v.size() * static_cast<size_t>(b));
    // This copies the low b bytes of each 64-bit value, which holds the stored integer only on a
    // little-endian host; -1 at W = 12 becomes FF FF.
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(&out[i * b], &v[i], static_cast<size_t>(b));  // little-endian
    return out;
}
inline std::vector<int64_t> unpack(const std::vector<uint8_t>& bytes, uint32_t W)
{
    const int b = containerBytes(W);
    // Trailing bytes that do not fill a whole container are ignored.
    std::vector<int64_t> out(bytes.size() / static_cast<size_t>(b));
    for (size_t i = 0; i < out.size(); ++i) {
        int64_t x = 0;
        std::memcpy(&x, &bytes[i * b], static_cast<size_t>(b));
        // For b = 2 the shift is 48, so 0xFFFF moves to the top bits and shifts back down as -1;
        // for b = 8 the shift is 0 and is skipped, because shifting by 64 is undefined.
        const int shift = 64 - 8 * b;
        out[i] = shift ? (x << shift) >> shift : x;  // sign-extend the container
    }
    return out;
}

}  // namespace biquad_test
