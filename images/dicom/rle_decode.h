// Decoding of one byte-oriented run-length segment (PackBits headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rle {

// Decodes in[0..m) into out[0..n), which the caller has zero-filled; bytes
// that no run reaches stay 0 and no run writes at or beyond out[n]. Returns
// true when the input ran out: its last byte was a run header (or the
// segment is that one byte). m >= 1.
//
// Header h (signed): 0..127 copies the next h + 1 bytes (a copy cut short by
// the end of the input keeps what it copied, without running out);
// -127..-1 repeats the next byte 1 - h times; -128 does nothing.
inline bool decodeSegment(const uint8_t* in, size_t m, uint8_t* out, size_t n) {
    if (n == 0) return false;
    size_t p = 1, q = 0;  // next input byte, next output byte
    int h = static_cast<int8_t>(in[0]);
    if (m == 1) return true;
    for (;;) {
        // Here p < m and q < n.
        if (h >= 0) {
            size_t count = static_cast<size_t>(h) + 1;
            if (count > m - p) count = m - p;  // the input ends inside the run
            size_t room = n - q;
            std::memcpy(out + q, in + p, count < room ? count : room);
            p += count;
            q += count;
        } else if (h != -128) {
            size_t count = static_cast<size_t>(1 - h);
            size_t room = n - q;
            std::memset(out + q, in[p], count < room ? count : room);
            p += 1;
            q += count;
        }
        if (p >= m || q >= n) return false;  // input used up, or output full
        h = static_cast<int8_t>(in[p]);
        ++p;
        if (p >= m) return true;
    }
}

}  // namespace rle
